// Renders the settings components inside a page context with fake actions and a host whose
// operations answer from a table; every host call, action and dialog goes into one ordered trail.
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { vi } from 'vitest';
import { PageContext } from '../../src/state/context.js';
import { createInFlight } from '../../src/state/inflight.js';
import { GameUpdateState } from '../../src/state/page.js';
import { installFakeHost } from '../fakeHost.js';

globalThis.IS_REACT_ACT_ENVIRONMENT = true;

// jsdom lacks the layout observer the kit's pop-ups and tabs use.
globalThis.ResizeObserver ??= class {
  observe() {}
  unobserve() {}
  disconnect() {}
};

export const pageState = (overrides = {}) => ({
  drawerOpen: true,
  interactive: true,
  musicOn: true,
  mainland: true,
  busy: false,
  busyText: '',
  updateState: GameUpdateState.Done,
  totalUpdateSize: 0,
  percent: 0,
  progress: null,
  speed: '-',
  launcherVersion: '1.1.41',
  contentVersion: '7.3.0',
  sdkChannel: 'default',
  paused: false,
  running: [],
  ...overrides,
});

// answers: operation name -> value, or function of the arguments answering a value or a promise.
// An operation without an entry never answers.
export function installHost(trail, answers = {}) {
  const host = installFakeHost();
  host.calls = [];
  host.app = new Proxy(
    {},
    {
      get(_target, name) {
        return (...args) => {
          trail.push(args.length ? `${String(name)} ${JSON.stringify(args)}` : String(name));
          host.calls.push({ name: String(name), args });
          if (!(name in answers)) return new Promise(() => {});
          const answer = answers[name];
          return Promise.resolve(typeof answer === 'function' ? answer(...args) : answer);
        };
      },
    },
  );
  return host;
}

// The page's actions as trail entries; begin is the page's own (what may run together is decided
// by its rules), and setBusy answers the release that notes "action.endBusy".
export function fakeActions(trail) {
  const names = ['gameCheck', 'launcherRecheck', 'setDrawerOpen', 'resetAfterErase'];
  const note = (name, args) => trail.push(args.length ? `action.${name} ${JSON.stringify(args)}` : `action.${name}`);
  const inFlight = createInFlight();
  return {
    ...Object.fromEntries(names.map((name) => [name, vi.fn((...args) => note(name, args))])),
    setBusy: vi.fn((...args) => {
      note('setBusy', args);
      let released = false;
      return () => {
        if (released) return;
        released = true;
        note('endBusy', []);
      };
    }),
    begin: (kind) => inFlight.begin(kind),
  };
}

// Mounts element inside the page context; rerender(state) swaps the state.
export async function mount(element, state, actions) {
  const container = document.createElement('div');
  document.body.appendChild(container);
  const root = createRoot(container);
  const view = (s) => (
    <PageContext.Provider value={{ state: s, dispatch: () => {}, actions }}>{element}</PageContext.Provider>
  );
  await act(async () => root.render(view(state)));
  return {
    container,
    rerender: (next) => act(async () => root.render(view(next))),
    unmount: () => {
      act(() => root.unmount());
      container.remove();
    },
  };
}

export async function click(element) {
  await act(async () => {
    element.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true }));
  });
}

// Lets pending promise callbacks run.
export async function settle() {
  await act(async () => {
    for (let i = 0; i < 5; i += 1) await Promise.resolve();
  });
}

export async function typeInto(input, text) {
  const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
  await act(async () => {
    input.focus();
    setValue.call(input, text);
    input.dispatchEvent(new Event('input', { bubbles: true }));
  });
}

export async function blur(input) {
  await act(async () => input.blur());
}

export function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
}

export function buttonWithText(root, text) {
  return [...root.querySelectorAll('button')].find((button) => button.textContent.trim() === text);
}
