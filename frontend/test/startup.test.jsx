import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { fireEvent } from './dom.js';
import App from '../src/App.jsx';
import { pageState } from '../src/debug.js';
import { installFakeHost } from './fakeHost.js';

globalThis.IS_REACT_ACT_ENVIRONMENT = true;

const preference = { mute: true, lang: 'en_US' };
const config = { appVersion: '1.4.2', sdk: 'default', isMainland: false };

let container;
let root;

function setReadyState(value) {
  Object.defineProperty(document, 'readyState', { configurable: true, get: () => value });
}

async function renderApp() {
  container = document.createElement('div');
  document.body.appendChild(container);
  root = createRoot(container);
  await act(async () => root.render(<App />));
}

beforeEach(() => {
  pageState.config = null;
  pageState.preference = null;
  pageState.events.length = 0;
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
  delete document.readyState;
  vi.restoreAllMocks();
});

describe('start-up', () => {
  it('asks for the preference and configuration, subscribes, and shows the window only after load', async () => {
    setReadyState('interactive');
    const host = installFakeHost({ GetPreference: preference, GetConfig: config });
    await renderApp();

    expect(host.log).toEqual([
      // The information panel's own subscription; its first request waits for the configuration.
      'onEvent fetch-dynamic-information',
      'app.GetPreference', // the settings drawer's speed-limit fields, read as it is created
      'app.GetPreference',
      'app.GetConfig',
      'onEvent game-check-progress',
      'onEvent game-update-progress',
      'onEvent fetch-dynamic-information',
    ]);
    expect(container.textContent).toContain('检查更新');

    setReadyState('complete');
    window.dispatchEvent(new Event('load'));
    window.dispatchEvent(new Event('load'));
    expect(host.log.filter((entry) => entry === 'window.show')).toHaveLength(1);

    await act(async () => host.answerAll());
    expect(pageState.preference).toEqual(preference);
    expect(pageState.config).toEqual(config);
    expect(container.textContent).toContain('Check for Updates');
  });

  it('shows the window at once when the document has already loaded', async () => {
    setReadyState('complete');
    const host = installFakeHost();
    await renderApp();
    expect(host.log.slice(-3)).toEqual(['window.show', 'app.GetConfig', 'app.CheckAppUpdate']);
  });

  it('records every progress delivery with its values, the last one kept in the view state', async () => {
    setReadyState('complete');
    const host = installFakeHost();
    await renderApp();

    await act(async () => {
      host.emit('game-check-progress', { verified: 1, total: 10 });
      host.emit('game-update-progress', { downloaded: 5, total: 9, speed: 3 });
      host.emit('game-check-progress', { verified: 2, total: 10 });
    });

    expect(pageState.events).toEqual([
      { name: 'game-check-progress', values: [{ verified: 1, total: 10 }] },
      { name: 'game-update-progress', values: [{ downloaded: 5, total: 9, speed: 3 }] },
      { name: 'game-check-progress', values: [{ verified: 2, total: 10 }] },
    ]);
  });

  it('keeps running when an operation fails at the shell level', async () => {
    setReadyState('complete');
    const host = installFakeHost();
    host.app = { GetPreference: () => Promise.reject(new Error('gone')), GetConfig: () => { throw new Error('gone'); } };
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    await renderApp();
    await act(async () => {});
    expect(host.log).toContain('window.show');
    expect(logged.mock.calls.map((call) => call[0])).toEqual(
      expect.arrayContaining(['GetPreference failed:', 'GetConfig failed:']),
    );
  });
});

describe('busy overlay', () => {
  it('makes everything beneath it inert, so neither pointer nor keyboard reaches the page', async () => {
    setReadyState('complete');
    const host = installFakeHost();
    await renderApp();
    const main = container.querySelector('main.app-content');
    expect(main.hasAttribute('inert')).toBe(false);
    // The launcher check fails; Retry runs the re-check under the overlay.
    await act(async () => host.answer('CheckAppUpdate', 2));
    await act(async () => fireEvent.click([...document.querySelectorAll('.app-dialog-btn-confirm')].at(-1)));
    expect(container.querySelector('.app-busy')).not.toBeNull();
    expect(main.hasAttribute('inert')).toBe(true);
    expect(container.querySelector('.app-header').closest('[inert]')).toBeNull();
    await act(async () => host.answer('CheckAppUpdate', 0));
    expect(main.hasAttribute('inert')).toBe(false);
  });
});

describe('header bar', () => {
  it('minimises and quits through the shell, and marks the title and middle as drag regions', async () => {
    setReadyState('complete');
    const host = installFakeHost();
    await renderApp();

    fireEvent.click(container.querySelector('.app-window-btn-minimise'));
    fireEvent.click(container.querySelector('.app-window-btn-close'));
    expect(host.log.slice(-2)).toEqual(['window.minimise', 'window.quit']);

    const dragRegions = [...container.querySelectorAll('[data-drag-region]')];
    expect(dragRegions.map((element) => element.className)).toEqual(['app-header-title', 'app-header-middle']);
    expect(dragRegions[0].textContent).toBe('Veldrin');
  });
});
