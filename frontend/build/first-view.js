// The document's first view, made when the page is built: the top-level view's first render in
// every page language (src/shell/first-view.server.jsx renders the real components, so the two
// cannot drift), each in a <template> of the document's head, and the page's styles with the
// kit's styles of that render in one <style> element in front of them. The document's own script
// puts the template of the host's language into the root before the first frame; the bundle,
// started after that frame, mounts the live view over it.
import { createServer } from 'vite';

const PLACEHOLDER = '<!--first-view-->';
const SERVER_ENTRY = '/src/shell/first-view.server.jsx';

// Renders every language through Vite's server-side module loader with the page's own plugins.
async function renderAll(root, plugins, define) {
  const server = await createServer({
    root,
    configFile: false,
    plugins,
    define,
    logLevel: 'error',
    appType: 'custom',
    server: { middlewareMode: true, hmr: false, watch: null },
    optimizeDeps: { noDiscovery: true, include: [] },
  });
  try {
    const { LANGUAGES, renderFirstView } = await server.ssrLoadModule(SERVER_ENTRY);
    return LANGUAGES.map((lang) => ({ lang, ...renderFirstView(lang) }));
  } finally {
    await server.close();
  }
}

// The top-level blocks of a style sheet: [prelude, body] pairs (body without its braces).
function blocks(css) {
  const out = [];
  let depth = 0;
  let start = 0;
  let open = -1;
  let quote = null;
  for (let i = 0; i < css.length; i++) {
    const c = css[i];
    if (quote) {
      if (c === '\\') i++;
      else if (c === quote) quote = null;
    } else if (c === '"' || c === "'") {
      quote = c;
    } else if (c === '{') {
      if (depth++ === 0) open = i;
    } else if (c === '}') {
      if (--depth === 0) {
        out.push([css.slice(start, open).trim(), css.slice(open + 1, i)]);
        start = i + 1;
      }
    }
  }
  return out;
}

// The kit's rules that can match the first view: every class a selector names is on one of its
// elements (at-rules keep what is left of their own rules; animations are left to the bundle).
export function criticalKitCss(css, classes) {
  const matches = (selector) => [...selector.matchAll(/\.([\w-]+)/g)].every(([, name]) => classes.has(name));
  let out = '';
  for (const [prelude, body] of blocks(css)) {
    if (prelude.startsWith('@')) {
      if (!/^@(media|supports|layer)\b/.test(prelude)) continue;
      const inner = criticalKitCss(body, classes);
      if (inner) out += `${prelude}{${inner}}`;
      continue;
    }
    const kept = prelude.split(',').filter(matches);
    if (kept.length) out += `${kept.join(',')}{${body}}`;
  }
  return out;
}

function classesOf(html) {
  const classes = new Set();
  for (const [, list] of html.matchAll(/class="([^"]*)"/g)) for (const name of list.split(/\s+/)) if (name) classes.add(name);
  return classes;
}

// React adds preload hints for the pictures it renders; the document loads them itself.
const withoutPreloads = (html) => html.replace(/<link rel="preload"[^>]*\/>/g, '');

export function firstViewDocument({ indexHtml, readDocument, plugins, define }) {
  return {
    name: 'launcher:first-view-document',
    apply: 'build',
    enforce: 'post',
    buildStart() {
      this.addWatchFile(indexHtml);
    },
    async generateBundle(_options, bundle) {
      const sheets = Object.values(bundle).filter((file) => file.type === 'asset' && file.fileName.endsWith('.css'));
      const pageCss = sheets
        .map((file) => (typeof file.source === 'string' ? file.source : new TextDecoder().decode(file.source)))
        .join('\n');
      for (const file of sheets) delete bundle[file.fileName];

      const views = await renderAll(process.cwd(), plugins, define);
      const classes = new Set();
      for (const view of views) for (const name of classesOf(view.html)) classes.add(name);
      const kitCss = criticalKitCss([...new Set(views.map((view) => view.kitCss))].join(''), classes);
      const templates = views
        .map(({ lang, html }) => `<template id="first-view-${lang}">${withoutPreloads(html)}</template>`)
        .join('\n');
      const style = `<style>${(pageCss + '\n' + kitCss).replaceAll('</style', '<\\/style')}</style>`;

      const document = readDocument();
      if (!document.includes(PLACEHOLDER)) this.error(`index.html has no ${PLACEHOLDER}`);
      this.emitFile({ type: 'asset', fileName: 'index.html', source: document.replace(PLACEHOLDER, `${style}\n${templates}`) });
    },
  };
}
