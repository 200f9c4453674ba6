import { recordEvent } from './debug.js';

// The page's only access to the desktop shell. The shell defines `window.launcher` before any
// page script runs; it is looked up on every use so that tests can install a fake one.

// Every host operation the page calls. Calling a name that is not listed fails at once.
export const OPERATIONS = [
  'GetPreference',
  'GetConfig',
  'CheckAppUpdate',
  'CheckGameUpdate',
  'UpdateGame',
  'PauseOrResumeUpdateGame',
  'GameRunCheck',
  'StartGame',
  'ExploreDataDir',
  'ChangeDataDir',
  'ClearData',
  'SetEnableSpeedLimit',
  'SetMaxDownloadSpeed',
  'SetLanguage',
  'SetAudioMute',
  'GetVersionInfo',
  'FetchDynamicInformations',
  'GetMac',
  'GetExtendArgs',
  'GetGameVersion',
  'GoFetch',
];

function shell() {
  const launcher = window.launcher;
  if (!launcher) throw new Error('the launcher shell object is missing');
  return launcher;
}

// Runs a host operation; always answers a promise, also when the shell itself fails.
export function callHost(name, ...args) {
  try {
    if (!OPERATIONS.includes(name)) throw new Error(`unknown host operation ${name}`);
    return Promise.resolve(shell().app[name](...args));
  } catch (error) {
    return Promise.reject(error);
  }
}

// One wrapper per operation: ops.GetConfig(), ops.SetAudioMute(true), ...
export const ops = Object.freeze(
  Object.fromEntries(OPERATIONS.map((name) => [name, (...args) => callHost(name, ...args)])),
);

// The document shows the window itself when it has loaded (index.html), before the bundle runs;
// the window is shown only once.
export function showWindow() {
  if (document.documentElement.hasAttribute('data-window-shown')) return;
  shell().window.show();
}

export function minimiseWindow() {
  shell().window.minimise();
}

export function quitApp() {
  shell().window.quit();
}

export function openInBrowser(url) {
  shell().openInBrowser(url ?? '');
}

// Subscribes for the life of the page; the shell offers no way to unsubscribe.
export function onHostEvent(name, callback) {
  shell().onEvent(name, (...values) => {
    recordEvent(name, values);
    callback(...values);
  });
}

// The host's event that says the news document may have changed.
export const INFORMATION_EVENT = 'fetch-dynamic-information';

// The console line of a host call that failed at the shell level (no result to inspect).
export function logFailure(operation) {
  return (error) => console.error(`${operation} failed:`, error);
}

// Attribute that makes an element a window-drag region (handled by the shell's own script).
export const DRAG_REGION = { 'data-drag-region': '' };
