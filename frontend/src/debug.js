// A read-only look at what the page received from the host, for the end-to-end tests of the
// real window (read through the web driver as window.__pageState).

const MAX_EVENTS = 500;

export const pageState = { config: null, preference: null, events: [] };

if (typeof window !== 'undefined') window.__pageState = pageState;

export function recordConfig(config) {
  pageState.config = config;
}

export function recordPreference(preference) {
  pageState.preference = preference;
}

// Progress events arrive up to ten times a second for hours: keep only the latest ones.
export function recordEvent(name, values) {
  pageState.events.push({ name, values });
  if (pageState.events.length > MAX_EVENTS) pageState.events.splice(0, pageState.events.length - MAX_EVENTS);
}
