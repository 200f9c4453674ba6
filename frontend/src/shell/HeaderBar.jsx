import { DRAG_REGION, minimiseWindow, quitApp } from '../host.js';
import { useLang } from '../i18n/index.js';
import { usePage } from '../state/context.js';
import { isClosed } from '../state/rules.js';

function GearIcon() {
  return (
    <svg width="14" height="14" viewBox="0 0 24 24" aria-hidden="true" fill="none" stroke="currentColor" strokeWidth="1.6">
      <circle cx="12" cy="12" r="3.2" />
      <path d="M12 2.5v3M12 18.5v3M2.5 12h3M18.5 12h3M5.3 5.3l2.1 2.1M16.6 16.6l2.1 2.1M5.3 18.7l2.1-2.1M16.6 7.4l2.1-2.1" />
      <circle cx="12" cy="12" r="6.5" />
    </svg>
  );
}

function MinusIcon() {
  return (
    <svg width="10" height="10" viewBox="0 0 10 10" aria-hidden="true">
      <path d="M0 5.5h10" stroke="currentColor" strokeWidth="1" />
    </svg>
  );
}

function CrossIcon() {
  return (
    <svg width="10" height="10" viewBox="0 0 10 10" aria-hidden="true">
      <path d="M0 0l10 10M10 0L0 10" stroke="currentColor" strokeWidth="1" />
    </svg>
  );
}

// The title bar: icon and name (a drag region with the middle), gear, minimise and quit.
export default function HeaderBar() {
  const { t } = useLang();
  const { state, actions } = usePage();
  const gearClass = state.drawerOpen ? 'app-window-btn app-window-btn-gear open' : 'app-window-btn app-window-btn-gear';
  return (
    <header className="app-header">
      <div className="app-header-title" {...DRAG_REGION}>
        <img className="app-header-icon" src="/assets/images/app-icon.png" alt="" width="16" height="16" />
        {t('name')}
      </div>
      <div className="app-header-middle" {...DRAG_REGION} />
      <div className="app-header-buttons">
        <button
          type="button"
          className={gearClass}
          title={t('settingsTip')}
          disabled={isClosed('gear', state.running)}
          onClick={() => actions.setDrawerOpen(!state.drawerOpen)}
        >
          <GearIcon />
        </button>
        <button type="button" className="app-window-btn app-window-btn-minimise" title={t('minimiseTip')} onClick={minimiseWindow}>
          <MinusIcon />
        </button>
        <button type="button" className="app-window-btn app-window-btn-close" title={t('closeTip')} onClick={quitApp}>
          <CrossIcon />
        </button>
      </div>
    </header>
  );
}
