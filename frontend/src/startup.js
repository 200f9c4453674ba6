import { onHostEvent, ops, showWindow } from './host.js';
import { recordConfig, recordPreference } from './debug.js';

export const PROGRESS_EVENTS = ['game-check-progress', 'game-update-progress'];
export const INFORMATION_EVENT = 'fetch-dynamic-information';

// Runs `run` once when the document has loaded, at once if it already has.
export function whenDocumentLoaded(run) {
  if (document.readyState === 'complete') {
    run();
    return;
  }
  const onLoad = () => {
    window.removeEventListener('load', onLoad);
    run();
  };
  window.addEventListener('load', onLoad);
}

function reportFailure(operation) {
  return (error) => console.error(`${operation} failed:`, error);
}

// The start-up steps after the first render. None waits for another; answers that fail at the
// shell level change nothing.
export function startPage(dispatch) {
  ops.GetPreference().then((preference) => {
    recordPreference(preference);
    dispatch({ type: 'preference', value: preference });
  }, reportFailure('GetPreference'));

  ops.GetConfig().then((config) => {
    recordConfig(config);
    dispatch({ type: 'config', value: config });
  }, reportFailure('GetConfig'));

  for (const name of PROGRESS_EVENTS) {
    onHostEvent(name, (payload) => dispatch({ type: name, value: payload }));
  }
  // The host announces that its news record is ready; the information panel reads it then.
  onHostEvent(INFORMATION_EVENT, () => dispatch({ type: INFORMATION_EVENT }));

  whenDocumentLoaded(() => {
    showWindow();
  });
}
