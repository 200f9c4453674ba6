import { Dropdown } from 'antd';
import { ops } from '../host.js';
import { i18n, LANGUAGES, setBodyLanguageClass, useLang } from '../i18n/index.js';
import { reportFailure } from './flows.js';

// Switches the page language, then tells the host (without waiting), then moves the body class.
export function switchLanguage(code) {
  if (code === i18n.language) return Promise.resolve();
  return i18n.changeLanguage(code).then(() => {
    ops.SetLanguage(code).catch(reportFailure('SetLanguage'));
    setBodyLanguageClass(code);
  }, reportFailure('changeLanguage'));
}

// The language chooser: a full-width button with the current language's name and a hover menu of
// the ten languages, each named in the current language.
export default function LanguageChooser() {
  const { t, lang } = useLang();
  const items = LANGUAGES.map((code) => ({ key: code, label: t(code), className: 'app-language-item' }));
  return (
    <Dropdown
      trigger={['hover']}
      placement="bottom"
      classNames={{ root: 'app-language-menu' }}
      menu={{ items, onClick: ({ key }) => switchLanguage(key), selectable: false }}
    >
      <button type="button" className="app-language-button">
        <span className="app-language-name">{t(lang)}</span>
        <span className="app-language-arrow" aria-hidden="true" />
      </button>
    </Dropdown>
  );
}
