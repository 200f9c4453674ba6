import { DRAG_REGION, minimiseWindow, quitApp } from './host.js';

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

export default function HeaderBar({ title }) {
  return (
    <header className="app-header">
      <div className="app-header-title" {...DRAG_REGION}>
        {title}
      </div>
      <div className="app-header-middle" {...DRAG_REGION} />
      <div className="app-header-buttons">
        <button type="button" className="app-window-btn" title="minimise" onClick={minimiseWindow}>
          <MinusIcon />
        </button>
        <button type="button" className="app-window-btn app-window-btn-close" title="close" onClick={quitApp}>
          <CrossIcon />
        </button>
      </div>
    </header>
  );
}
