// The page state held by the top-level view, and the changes the start-up makes to it.

export const GameUpdateState = Object.freeze({
  None: 0,
  Checking: 1,
  FirstFetch: 2,
  Ready: 3,
  Updating: 4,
  Done: 5,
});

export const initialState = {
  musicOn: true,
  mainland: true,
  launcherVersion: '--',
  sdkChannel: '--',
  language: null,
  updateState: GameUpdateState.None,
  checkProgress: null,
  updateProgress: null,
  informationAnnouncements: 0,
};

export function pageReducer(state, action) {
  switch (action.type) {
    case 'preference': {
      const preference = action.value ?? {};
      return { ...state, musicOn: !preference.mute, language: preference.lang ?? state.language };
    }
    case 'config': {
      const config = action.value ?? {};
      return {
        ...state,
        launcherVersion: config.appVersion ?? state.launcherVersion,
        sdkChannel: config.sdk ?? state.sdkChannel,
        mainland: config.isMainland ?? state.mainland,
      };
    }
    case 'fetch-dynamic-information':
      return { ...state, informationAnnouncements: state.informationAnnouncements + 1 };
    case 'game-check-progress':
      return { ...state, checkProgress: action.value };
    case 'game-update-progress':
      return { ...state, updateProgress: action.value };
    default:
      return state;
  }
}
