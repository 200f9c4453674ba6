import { Spin } from 'antd';
import { useLang } from '../i18n/index.js';
import { usePage } from '../state/context.js';

// Covers everything below the header bar while busy; the header stays usable.
export default function BusyOverlay() {
  const { t } = useLang();
  const { state } = usePage();
  if (!state.busy) return null;
  return (
    <div className="app-busy">
      <div className="app-busy-panel">
        <div className="app-busy-text">{t(state.busyText)}</div>
        <Spin className="app-busy-spin" size="large" />
      </div>
    </div>
  );
}
