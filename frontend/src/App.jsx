import { useEffect, useMemo, useRef } from 'react';
import { ConfigProvider } from 'antd';
import HeaderBar from './shell/HeaderBar.jsx';
import Background from './shell/Background.jsx';
import BusyOverlay from './shell/BusyOverlay.jsx';
import { MusicButton, MusicPlayer } from './shell/Music.jsx';
import { pageTheme } from './shell/theme.js';
import MainPanel from './main-panel/MainPanel.jsx';
import SettingsDrawer from './settings/SettingsDrawer.jsx';
import InfoPanel from './info/InfoPanel.jsx';
import ChannelBar from './info/ChannelBar.jsx';
import LanguagePictures from './info/LanguagePictures.jsx';
import { PageContext } from './state/context.js';
import { createPageActions, startPage } from './state/flows.js';
import { initialState, pageReducer } from './state/page.js';
import { createStore, useStoreState } from './state/store.js';

// The single top-level view: it owns the page state and lays out every panel.
//   header bar (28 px)
//   content: background layers; per-language pictures; top row (channel bar, music button);
//            information panel 170 px below the top; main panel 45 px below it; settings drawer
//   busy overlay over everything below the header bar
export default function App() {
  const store = useMemo(() => createStore(pageReducer, initialState), []);
  const actions = useMemo(() => createPageActions(store), [store]);
  const state = useStoreState(store);
  const page = useMemo(() => ({ state, dispatch: store.dispatch, actions }), [state, store, actions]);

  // The host's subscriptions cannot be undone, so the start-up must run exactly once.
  const started = useRef(false);
  useEffect(() => {
    if (started.current) return;
    started.current = true;
    startPage(store, actions);
  }, [store, actions]);

  return (
    <ConfigProvider theme={pageTheme}>
      <PageContext.Provider value={page}>
        <div className="app-view">
          <HeaderBar />
          {/* While busy, what lies beneath the overlay takes neither pointer nor keyboard. */}
          <main className="app-content" inert={state.busy}>
            <Background />
            <MusicPlayer />
            <div className="app-content-layer">
              <LanguagePictures />
              <div className="app-top-row">
                <ChannelBar />
                <MusicButton />
              </div>
              <div className="app-info-slot">
                <InfoPanel />
              </div>
              <MainPanel />
            </div>
            <SettingsDrawer />
          </main>
          <BusyOverlay />
        </div>
      </PageContext.Provider>
    </ConfigProvider>
  );
}
