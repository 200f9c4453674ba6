// The page state held by the top-level view and the one reducer that changes it. The reducer is
// pure: texts that depend on the language (formatted sizes) are made by the caller.

export const GameUpdateState = Object.freeze({
  None: 0,
  Checking: 1,
  FirstFetch: 2,
  Ready: 3,
  Updating: 4,
  Done: 5,
});

export const initialState = Object.freeze({
  drawerOpen: false,
  interactive: true,
  musicOn: true,
  mainland: true,
  busy: false,
  busyText: '',
  updateState: GameUpdateState.None,
  totalUpdateSize: 0,
  percent: 0,
  progressText: '',
  speedText: '-',
  launcherVersion: '--',
  contentVersion: '--',
  sdkChannel: '--',
  paused: false,
  // The configuration has answered (or failed to): the information key is known from then on.
  configKnown: false,
});

// Whole percent of `part` in `whole`, rounded down; 0 while nothing is known.
export function wholePercent(part, whole) {
  const p = Number(part);
  const w = Number(whole);
  if (!(w > 0) || !(p > 0)) return 0;
  return Math.min(100, Math.floor((100 * p) / w));
}

// The state a finished check leads to.
export function stateAfterCheck(answer) {
  const size = Number(answer?.totalUpdateSize) || 0;
  if (size === 0) return GameUpdateState.Done;
  return answer?.isFirstFetch ? GameUpdateState.FirstFetch : GameUpdateState.Ready;
}

export function pageReducer(state, action) {
  switch (action.type) {
    case 'preference':
      return { ...state, musicOn: !action.value?.mute };
    case 'config': {
      const config = action.value ?? {};
      return {
        ...state,
        launcherVersion: config.appVersion ?? state.launcherVersion,
        sdkChannel: config.sdk ?? state.sdkChannel,
        mainland: config.isMainland ?? state.mainland,
        configKnown: true,
      };
    }
    case 'drawerOpen':
      return { ...state, drawerOpen: Boolean(action.value) };
    case 'interactive':
      return { ...state, interactive: Boolean(action.value) };
    case 'musicOn':
      return { ...state, musicOn: Boolean(action.value) };
    // The busy overlay as the operations in flight own it (state/inflight.js).
    case 'busy':
      return { ...state, busy: Boolean(action.busy), busyText: action.busyText ?? '' };
    case 'checkStart':
      return { ...state, updateState: GameUpdateState.Checking, percent: 0, progressText: '' };
    // A check without error: from the game check, or the pre-launch check that found content.
    case 'checkAnswer':
      return {
        ...state,
        contentVersion: action.value?.currentVersion ?? state.contentVersion,
        updateState: stateAfterCheck(action.value),
        totalUpdateSize: Number(action.value?.totalUpdateSize) || 0,
      };
    case 'updateStart':
      return { ...state, updateState: GameUpdateState.Updating, paused: false, percent: 0, progressText: '' };
    case 'updateDone':
      return { ...state, updateState: GameUpdateState.Done, contentVersion: action.version ?? state.contentVersion };
    case 'paused':
      return { ...state, paused: Boolean(action.value) };
    // One progress delivery: percent, progress text and speed text, in any state.
    case 'progress':
      return { ...state, percent: action.percent, progressText: action.progressText, speedText: action.speedText };
    case 'resetAfterErase':
      return { ...state, totalUpdateSize: 0, progressText: '', percent: 0, contentVersion: '--' };
    default:
      return state;
  }
}
