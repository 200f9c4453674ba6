// The page state held by the top-level view and the one reducer that changes it. The state holds
// numbers, never texts made in one language: sizes and counts are formatted where they are shown,
// so a change of the page language reaches them at once (a paused download gets no new progress).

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
  // The figures beside the percent: null, or { unit: 'files' | 'bytes', done, total }.
  progress: null,
  // Download speed in bytes per second; '-' until the first delivery, '' after a check delivery.
  speed: '-',
  launcherVersion: '--',
  contentVersion: '--',
  sdkChannel: '--',
  paused: false,
  // The kinds of operation in flight (state/inflight.js); the controls close by them.
  running: Object.freeze([]),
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
    case 'musicOn':
      return { ...state, musicOn: Boolean(action.value) };
    // The operations in flight and the busy overlay's owners (state/inflight.js); interactive is
    // false while a launch is in flight, from the first click until the game has ended.
    case 'inFlight':
      return {
        ...state,
        running: action.running,
        interactive: !action.running.includes('launch'),
        busy: Boolean(action.busy),
        busyText: action.busyText ?? '',
      };
    case 'checkStart':
      return { ...state, updateState: GameUpdateState.Checking, percent: 0, progress: null };
    // A check without error: from the game check, or the pre-launch check that found content.
    case 'checkAnswer':
      return {
        ...state,
        contentVersion: action.value?.currentVersion ?? state.contentVersion,
        updateState: stateAfterCheck(action.value),
        totalUpdateSize: Number(action.value?.totalUpdateSize) || 0,
      };
    case 'updateStart':
      return { ...state, updateState: GameUpdateState.Updating, paused: false, percent: 0, progress: null };
    case 'updateDone':
      return { ...state, updateState: GameUpdateState.Done, contentVersion: action.version ?? state.contentVersion };
    case 'paused':
      return { ...state, paused: Boolean(action.value) };
    // One progress delivery that counts (state/rules.js): percent, progress figures and speed.
    case 'progress':
      return { ...state, percent: action.percent, progress: action.progress, speed: action.speed };
    case 'resetAfterErase':
      return { ...state, totalUpdateSize: 0, progress: null, percent: 0, contentVersion: '--' };
    default:
      return state;
  }
}
