import { useEffect, useReducer, useRef } from 'react';
import { ConfigProvider } from 'antd';
import HeaderBar from './HeaderBar.jsx';
import { initialState, pageReducer } from './state.js';
import { startPage } from './startup.js';

export default function App() {
  const [state, dispatch] = useReducer(pageReducer, initialState);

  // The host's subscriptions cannot be undone, so the start-up must run exactly once.
  const started = useRef(false);
  useEffect(() => {
    if (started.current) return;
    started.current = true;
    startPage(dispatch);
  }, []);

  return (
    <ConfigProvider theme={{ token: { borderRadius: 6 } }}>
      <div className="app-view">
        <HeaderBar title="Veldrin" />
        <main className="app-body">
          <div className="app-version">{state.launcherVersion}</div>
        </main>
      </div>
    </ConfigProvider>
  );
}
