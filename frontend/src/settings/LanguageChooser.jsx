import { useRef } from 'react';
import { Dropdown } from 'antd';
import { useFitText } from '../shell/fitText.js';
import { logFailure, ops } from '../host.js';
import { LANGUAGES, switchLanguage, useLang } from '../i18n/index.js';

// Switches the page language, then tells the host without waiting for it.
export function chooseLanguage(code) {
  return switchLanguage(code, {
    then: () => ops.SetLanguage(code).catch(logFailure('SetLanguage')),
    onError: logFailure('changeLanguage'),
  });
}

// The language chooser: a full-width button with the current language's name and a hover menu of
// the ten languages, each named in its own script (every table has the same ten names).
export default function LanguageChooser() {
  const { t, lang } = useLang();
  const name = useRef(null);
  useFitText(name, [lang]);
  const items = LANGUAGES.map((code) => ({ key: code, label: t(code), className: 'app-language-item' }));
  return (
    <Dropdown
      trigger={['hover']}
      placement="bottom"
      classNames={{ root: 'app-language-menu' }}
      menu={{ items, onClick: ({ key }) => chooseLanguage(key), selectable: false }}
    >
      <button type="button" className="app-language-button">
        <span ref={name} className="app-language-name">{t(lang)}</span>
        <span className="app-language-arrow" aria-hidden="true" />
      </button>
    </Dropdown>
  );
}
