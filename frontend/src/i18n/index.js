// Translation tables and the page language. Tables are flat: a key is looked up as a whole string,
// so a key holding "." or ":" is still a plain key. A key missing from the page language's table
// shows as the key itself; there is no fallback language.
import i18next from 'i18next';
import { initReactI18next, useTranslation } from 'react-i18next';
import zh_CN from './zh_CN.json';
import zh_TW from './zh_TW.json';
import en_US from './en_US.json';
import ja_JP from './ja_JP.json';
import ko_KR from './ko_KR.json';
import es_ES from './es_ES.json';
import fr_FR from './fr_FR.json';
import th_TH from './th_TH.json';
import id_ID from './id_ID.json';
import de_DE from './de_DE.json';

// The ten languages in the order of the language menu.
export const LANGUAGES = ['zh_CN', 'zh_TW', 'en_US', 'ja_JP', 'ko_KR', 'es_ES', 'fr_FR', 'th_TH', 'id_ID', 'de_DE'];

export const TABLES = { zh_CN, zh_TW, en_US, ja_JP, ko_KR, es_ES, fr_FR, th_TH, id_ID, de_DE };

export const INITIAL_LANGUAGE = 'zh_CN';

export const i18n = i18next.createInstance();
i18n.use(initReactI18next).init({
  lng: INITIAL_LANGUAGE,
  resources: Object.fromEntries(Object.entries(TABLES).map(([code, table]) => [code, { translation: table }])),
  fallbackLng: false,
  keySeparator: false,
  nsSeparator: false,
  interpolation: { escapeValue: false, skipOnVariables: true, prefix: '\u0000{{', suffix: '}}\u0000' },
  returnNull: false,
  returnEmptyString: true,
  initImmediate: false,
  initAsync: false,
  react: { useSuspense: false },
});

// The text of `key` in the page language, or the key itself.
export function t(key) {
  return i18n.t(key);
}

// Replaces every "{i}" with the i-th argument.
export function fill(text, ...args) {
  return args.reduce((out, arg, i) => out.split(`{${i}}`).join(String(arg)), String(text));
}

// Hook for components: re-renders on a language change; gives { t, lang }.
export function useLang() {
  const { t: translate, i18n: instance } = useTranslation();
  return { t: translate, lang: instance.language };
}

// The one way the page language changes (the stored preference at start-up, the chooser later):
// change the lookup, then move the body class; `then` runs after both (the chooser tells the host).
// Answers a promise that never fails: true when the language changed. The language already shown
// only gets its body class.
export function switchLanguage(code, { then = () => {}, onError = () => {} } = {}) {
  if (typeof code !== 'string' || code === '') return Promise.resolve(false);
  if (code === i18n.language) {
    setBodyLanguageClass(code);
    return Promise.resolve(false);
  }
  return i18n.changeLanguage(code).then(
    () => {
      setBodyLanguageClass(code);
      then(code);
      return true;
    },
    (error) => {
      onError(error);
      return false;
    },
  );
}

// The body carries exactly one "body-<code>" class once the page language is known.
export function setBodyLanguageClass(code) {
  const body = document.body;
  for (const name of [...body.classList]) if (name.startsWith('body-')) body.classList.remove(name);
  body.classList.add(`body-${code}`);
}
