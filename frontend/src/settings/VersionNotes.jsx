import { useEffect, useMemo, useState } from 'react';
import { Modal, Tabs } from 'antd';
import { useLang } from '../i18n/index.js';
import { dialogsTakeInput } from '../shell/dialog.jsx';
import { versionNoteItems } from './flows.js';

// The version-notes dialog for an answer of GetVersionInfo: one vertical tab per version, the first
// selected. The entries are taken in the page language of the moment, so notes asked for before a
// change of language show in the new one. OK, Enter and Escape close it; a click beside it does
// nothing.
export default function VersionNotes({ answer, mainland, onClose }) {
  const { t, lang } = useLang();
  const items = useMemo(() => versionNoteItems(answer, mainland, lang), [answer, mainland, lang]);
  const open = Array.isArray(items) && items.length > 0;
  const [selected, setSelected] = useState('0');

  useEffect(() => {
    if (!open) return undefined;
    setSelected('0');
    const onKey = (event) => {
      if (!dialogsTakeInput()) return;
      if (event.key === 'Enter' || event.key === 'Escape') {
        event.preventDefault();
        onClose();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [open, answer, onClose]);

  const tabs = (open ? items : []).map((item, index) => ({
    key: String(index),
    label: <span className="app-updatelog-version">{item.version}</span>,
    children: (
      <div className="app-updatelog-panel">
        <div className="app-updatelog-heading">{t('AppupdateTime')}</div>
        <div className="app-updatelog-text">{item.date}</div>
        <div className="app-updatelog-heading app-updatelog-heading-content">{t('AppupdateContent')}</div>
        <div className="app-updatelog-text">{item.content}</div>
      </div>
    ),
  }));

  return (
    <Modal
      open={open}
      width={582}
      centered
      closable={false}
      keyboard={false}
      mask={{ closable: false }}
      footer={null}
      className="app-dialog app-updatelog-dialog"
      destroyOnHidden
    >
      <div className="app-tipbox-area">
        <div className="app-dialog-message">
          <div className="app-updatelog">
            <div className="app-updatelog-title">{t('AppupdateLog')}</div>
            <Tabs
              className="app-updatelog-tabs"
              tabPlacement="start"
              activeKey={selected}
              onChange={setSelected}
              items={tabs}
            />
          </div>
        </div>
      </div>
      <div className="app-updatelog-buttons">
        <button type="button" className="app-dialog-btn-confirm app-updatelog-confirm" onClick={onClose}>
          {t('confirm')}
        </button>
      </div>
    </Modal>
  );
}
