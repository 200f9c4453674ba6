// The message dialog. openDialog returns at once; each call opens its own dialog, so dialogs stack.
//   openDialog({ content, okText, onOk, cancelText, onCancel, onEscape })
// content, okText and cancelText are texts or, to follow a change of the page language while the
// dialog stands open, functions of the lookup (see `tr`); okText defaults to the text of
// `confirm`, cancelText to the text of `cancel`; the cancel button exists only when onCancel is
// given. Enter acts as OK on the dialog on top, Escape as cancel, or runs onEscape when given (a
// dialog without a cancel button may still need Escape to do something); there is no close mark
// and a click on the dimmed page does nothing. While the busy overlay stands, no dialog takes keys.
import { createRoot } from 'react-dom/client';
import { ConfigProvider, Modal } from 'antd';
import { fill, useLang } from '../i18n/index.js';
import { pageTheme } from './theme.js';
import './dialog.css';

const open = [];

// Whether dialogs take keys at the moment: the page's rule (state/rules.js) says no while the busy
// overlay stands over them.
let takesInput = () => true;
export function gateDialogInput(gate) {
  takesInput = gate;
}
export function dialogsTakeInput() {
  return takesInput();
}

function onKeyDown(event) {
  const top = open.at(-1);
  if (!top || !takesInput()) return;
  if (event.key === 'Enter') {
    event.preventDefault();
    event.stopPropagation();
    top.ok();
  } else if (event.key === 'Escape') {
    event.preventDefault();
    event.stopPropagation();
    top.escape();
  }
}

// A dialog text in the page language of the moment: tr('confirmTip_Update', size).
export function tr(key, ...args) {
  return (t) => fill(t(key), ...args);
}

function MessageDialog({ content, okText, cancelText, onOk, onCancel, hasCancel }) {
  const { t } = useLang();
  const show = (text) => (typeof text === 'function' ? text(t) : text);
  return (
    <Modal
      open
      centered
      width={520}
      closable={false}
      keyboard={false}
      mask={{ closable: false }}
      title={null}
      footer={null}
      transitionName=""
      maskTransitionName=""
      rootClassName="app-dialog-root"
      className="app-dialog"
      onCancel={() => {}}
    >
      <div className="app-dialog-content">{show(content)}</div>
      <div className="app-dialog-buttons">
        {hasCancel && (
          <button type="button" className="app-dialog-btn-cancel" onClick={onCancel}>
            {show(cancelText)}
          </button>
        )}
        <button type="button" className="app-dialog-btn-confirm" onClick={onOk}>
          {show(okText)}
        </button>
      </div>
    </Modal>
  );
}

export function openDialog({ content, okText, onOk, cancelText, onCancel, onEscape } = {}) {
  const host = document.createElement('div');
  host.className = 'app-dialog-host';
  document.body.appendChild(host);
  const root = createRoot(host);

  let closed = false;
  const close = () => {
    if (closed) return false;
    closed = true;
    const index = open.indexOf(entry);
    if (index !== -1) open.splice(index, 1);
    if (open.length === 0) window.removeEventListener('keydown', onKeyDown, true);
    // Unmount outside the click or key handler that closes the dialog.
    queueMicrotask(() => {
      root.unmount();
      host.remove();
    });
    return true;
  };
  const entry = {
    ok: () => {
      if (close()) onOk?.();
    },
    cancel: () => {
      if (close()) onCancel?.();
    },
    escape: () => {
      if (onEscape && !onCancel) {
        if (close()) onEscape();
      } else entry.cancel();
    },
  };

  if (open.length === 0) window.addEventListener('keydown', onKeyDown, true);
  open.push(entry);
  root.render(
    <ConfigProvider theme={pageTheme}>
      <MessageDialog
        content={content}
        okText={okText ?? tr('confirm')}
        cancelText={cancelText ?? tr('cancel')}
        hasCancel={typeof onCancel === 'function'}
        onOk={entry.ok}
        onCancel={entry.cancel}
      />
    </ConfigProvider>,
  );
}

// How many dialogs stand open (for the tests of the real window).
export function openDialogCount() {
  return open.length;
}
