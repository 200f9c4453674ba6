// The document's first view, made when the page is built: the top-level view's first render
// (src/shell/first-view.server.jsx renders the real components, so the two cannot drift) in the
// root of one document per page language, "index.<lang>.html", and in "index.html" in the page's
// initial language; the host serves the player's language. Each document's head carries one
// <style> element: the page's styles, the kit's styles of that render, and the page fonts cut
// down to the characters of the first views, so that the window shows at the load event without
// waiting for the whole fonts (they come in when the live view needs them). The bundle, started
// after that first frame, mounts the live view over the first view.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { createServer } from 'vite';
import subsetFont from 'subset-font';

const STYLE_PLACEHOLDER = '<!--first-view-style-->';
const VIEW_PLACEHOLDER = '<!--first-view-->';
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
    const { INITIAL_LANGUAGE, LANGUAGES, renderFirstView } = await server.ssrLoadModule(SERVER_ENTRY);
    return { initial: INITIAL_LANGUAGE, views: LANGUAGES.map((lang) => ({ lang, ...renderFirstView(lang) })) };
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

// Thai; the other page languages write precomposed letters.
const COMBINING_SCRIPTS = [[0x0e00, 0x0e7f]];

const ENTITIES = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'", nbsp: '\u00a0' };

// The characters of the markup's text, printable ASCII always among them (figures and signs that
// the first view may show before its data has arrived).
export function textCharacters(htmls) {
  const chars = new Set();
  for (let c = 0x20; c < 0x7f; c++) chars.add(String.fromCodePoint(c));
  for (const html of htmls) {
    const text = html
      .replace(/<[^>]*>/g, '')
      .replace(/&(#x[0-9a-f]+|#\d+|\w+);/gi, (entity, name) =>
        name[0] === '#'
          ? String.fromCodePoint(name[1] === 'x' || name[1] === 'X' ? parseInt(name.slice(2), 16) : Number(name.slice(1)))
          : (ENTITIES[name] ?? entity),
      );
    for (const c of text) chars.add(c);
  }
  // A script whose marks combine with the letter before them is taken whole: a mark drawn from the
  // whole font on a letter from the small copy would be placed by neither font's rules.
  for (const [first, last] of COMBINING_SCRIPTS)
    if ([...chars].some((c) => c.codePointAt(0) >= first && c.codePointAt(0) <= last))
      for (let p = first; p <= last; p++) chars.add(String.fromCodePoint(p));
  return [...chars].sort((a, b) => a.codePointAt(0) - b.codePointAt(0));
}

// "U+20-7E,U+4E0A,..." for a sorted list of characters.
export function unicodeRange(chars) {
  const points = chars.map((c) => c.codePointAt(0));
  const hex = (n) => n.toString(16).toUpperCase();
  const out = [];
  for (let i = 0; i < points.length; ) {
    let j = i;
    while (j + 1 < points.length && points[j + 1] === points[j] + 1) j++;
    out.push(j > i ? `U+${hex(points[i])}-${hex(points[j])}` : `U+${hex(points[i])}`);
    i = j + 1;
  }
  return out.join(',');
}

// The page's font faces: [family, file URL] of each @font-face rule of the page's styles.
function fontFaces(css) {
  return blocks(css)
    .filter(([prelude]) => prelude === '@font-face')
    .map(([, body]) => [body.match(/font-family:\s*['"]?([^'";]+)/)?.[1], body.match(/url\(['"]?([^'")]+)/)?.[1]])
    .filter(([family, url]) => family && url?.startsWith('/'));
}

// For each page font, a copy with only `chars`, declared after the whole font under the same family
// with those characters as its range: the engine takes a character from the last declared face
// whose range holds it, so the first view needs only the small copies, and the whole font is read
// only for a character that they lack.
async function firstViewFonts(css, chars, publicDir, emitFile) {
  const rules = [];
  for (const [family, url] of fontFaces(css)) {
    const name = url.split('/').pop();
    const subset = await subsetFont(readFileSync(join(publicDir, url)), chars.join(''), { targetFormat: 'truetype' });
    const fileName = `assets/fonts/first-view/${name}`;
    emitFile({ type: 'asset', fileName, source: subset });
    rules.push(`@font-face{font-family:'${family}';src:url('/${fileName}') format('truetype');unicode-range:${unicodeRange(chars)}}`);
  }
  return rules.join('\n');
}

export function firstViewDocument({ indexHtml, publicDir, readDocument, plugins, define }) {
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

      const { initial, views } = await renderAll(process.cwd(), plugins, define);
      const classes = new Set();
      for (const view of views) for (const name of classesOf(view.html)) classes.add(name);
      const kitCss = criticalKitCss([...new Set(views.map((view) => view.kitCss))].join(''), classes);
      const fontCss = await firstViewFonts(pageCss, textCharacters(views.map((view) => view.html)), publicDir, (file) =>
        this.emitFile(file),
      );
      const style = `<style>${[pageCss, fontCss, kitCss].join('\n').replaceAll('</style', '<\\/style')}</style>`;

      const document = readDocument();
      for (const placeholder of [STYLE_PLACEHOLDER, VIEW_PLACEHOLDER])
        if (!document.includes(placeholder)) this.error(`index.html has no ${placeholder}`);
      const withView = (html) =>
        document.replace(STYLE_PLACEHOLDER, () => style).replace(VIEW_PLACEHOLDER, () => withoutPreloads(html));
      for (const { lang, html } of views) {
        this.emitFile({ type: 'asset', fileName: `index.${lang}.html`, source: withView(html) });
        if (lang === initial) this.emitFile({ type: 'asset', fileName: 'index.html', source: withView(html) });
      }
    },
  };
}
