// Build time only (build/first-view.js): the top-level view's first render as static markup, in
// each page language, with the kit's styles that this render uses. The document shows it before
// any of the page's scripts has run; the bundle then mounts the same view over it.
import { renderToStaticMarkup } from 'react-dom/server';
import { createCache, extractStyle, StyleProvider } from '@ant-design/cssinjs';
import App from '../App.jsx';
import { i18n, INITIAL_LANGUAGE, LANGUAGES } from '../i18n/index.js';

export { INITIAL_LANGUAGE, LANGUAGES };

export function renderFirstView(lang) {
  i18n.changeLanguage(lang);
  const cache = createCache();
  const html = renderToStaticMarkup(
    <StyleProvider cache={cache}>
      <App />
    </StyleProvider>,
  );
  return { html, kitCss: extractStyle(cache, { plain: true }) };
}
