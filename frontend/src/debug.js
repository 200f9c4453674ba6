// A read-only look at what the page received from the host, for the end-to-end tests of the
// real window (read through the web driver as window.__pageState). It exists only when the shell
// runs under window automation, which only the test build allows; otherwise nothing is kept.

const MAX_EVENTS = 500;

const enabled = typeof window !== 'undefined' && window.launcher?.automation === true;

export const pageState = { config: null, preference: null, events: [] };

if (enabled) window.__pageState = pageState;

export function recordConfig(config) {
  if (enabled) pageState.config = config;
}

export function recordPreference(preference) {
  if (enabled) pageState.preference = preference;
}

// Progress events arrive up to ten times a second for hours: keep only the latest ones.
export function recordEvent(name, values) {
  if (!enabled) return;
  pageState.events.push({ name, values });
  if (pageState.events.length > MAX_EVENTS) pageState.events.splice(0, pageState.events.length - MAX_EVENTS);
}
