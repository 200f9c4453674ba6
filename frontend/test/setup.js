// The page keeps its look for the tests (window.__pageState) only under window automation; the
// fake hosts that the tests install later replace this stand-in.
if (typeof window !== 'undefined') window.launcher = { automation: true };

// The page's media are fetched from its own files; in jsdom there are none, so the fetch never
// answers unless a test replaces it.
globalThis.fetch = () => new Promise(() => {});

// jsdom has no media queries; the kit's grid asks for them.
if (typeof window !== 'undefined' && !window.matchMedia) {
  window.matchMedia = (query) => ({
    matches: false,
    media: query,
    onchange: null,
    addListener() {},
    removeListener() {},
    addEventListener() {},
    removeEventListener() {},
    dispatchEvent: () => false,
  });
}

// jsdom does not know pseudo-elements; the kit measures the scroll bar through one.
if (typeof window !== 'undefined') {
  const computed = window.getComputedStyle.bind(window);
  window.getComputedStyle = (element) => computed(element);
}
