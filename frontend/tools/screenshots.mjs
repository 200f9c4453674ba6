// Screenshots of the major button in every state and of the settings drawer, in all ten
// languages, for a person to look at (text readable, nothing cut or overlapping).
//
//   npm run build && xvfb-run -a -s "-screen 0 1920x1080x24" node tools/screenshots.mjs [OUT [sheets|STATES]]
//
// With "sheets" the contact sheets are laid out again from the views of an earlier run; a comma
// list of states (checking,firstFetch,ready,updating,paused,done) takes only those.
//
// The built page (dist/) is served on loopback with a stand-in host whose answers lead the real
// flows into each state, and shown in WebKitGTK's MiniBrowser driven by WebKitWebDriver (the
// engine of the launcher window). Each state's buttons and each drawer are cut
// out of whole-view screenshots (OUT/views/) and laid out on contact sheets: OUT/major-<state>.png,
// OUT/drawer-<n>.png (default OUT: ../build/screenshots-page).
import { spawn } from 'node:child_process';
import { mkdirSync, readFileSync, existsSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join, normalize } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = fileURLToPath(new URL('..', import.meta.url));
const dist = join(here, 'dist');
const out = process.argv[2] ?? join(here, '..', 'build', 'screenshots-page');
const BROWSER = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
const LANGUAGES = ['zh_CN', 'zh_TW', 'en_US', 'ja_JP', 'ko_KR', 'es_ES', 'fr_FR', 'th_TH', 'id_ID', 'de_DE'];
const STATES = ['checking', 'firstFetch', 'ready', 'updating', 'paused', 'done'];

// The stand-in host: answers from the query (?lang=..&state=..); the game check never answers in
// "checking"; the download never ends.
const FAKE_HOST = `(() => {
  const q = new URLSearchParams(location.search);
  const lang = q.get('lang');
  const state = q.get('state');
  const GiB = 1073741824;
  const check = state === 'checking' ? null : {
    error: '', totalUpdateSize: state === 'done' ? 0 : (state === 'firstFetch' ? 25 : 3) * GiB,
    isFirstFetch: state === 'firstFetch', currentVersion: state === 'firstFetch' ? '--' : '7.3.0' };
  const answers = {
    GetPreference: { lang, mute: true, dataPath: '/home/player/Veldrin/data', enableSpeedLimit: true, maxDownloadSpeed: 2048 },
    GetConfig: { appVersion: '1.1.41', sdk: 'tamsel', isMainland: false },
    CheckAppUpdate: 0, CheckGameUpdate: check, PauseOrResumeUpdateGame: true, GetMac: 'a0b1c2d3e4f5',
    GetExtendArgs: [], GetGameVersion: '7.3.0', GoFetch: 200, FetchDynamicInformations: null, SetAudioMute: false,
    GameRunCheck: false,
  };
  const listeners = new Map();
  const app = new Proxy({}, { get: (_t, name) => () =>
    name in answers && answers[name] !== null ? Promise.resolve(answers[name]) : new Promise(() => {}) });
  window.launcher = {
    app, automation: true,
    window: { show() {}, minimise() {}, quit() {} },
    openInBrowser() {},
    onEvent(name, cb) { if (!listeners.has(name)) listeners.set(name, []); listeners.get(name).push(cb); },
    deliverEvent(name, values) { for (const cb of listeners.get(name) || []) cb(...values); },
  };
})();`;

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.png': 'image/png', '.ttf': 'font/ttf', '.mp4': 'video/mp4', '.ogg': 'audio/ogg' };

function serve() {
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    if (path === '/sheet.html') {
      res.writeHead(200, { 'content-type': 'text/html' });
      res.end('<!DOCTYPE html><body style="margin:0;background:#888"><div id="sheet"></div></body>');
      return;
    }
    if (path.startsWith('/shots/')) {
      const shot = join(out, 'views', path.slice('/shots/'.length).replace(/[^\w.-]/g, ''));
      res.writeHead(existsSync(shot) ? 200 : 404, { 'content-type': 'image/png' });
      res.end(existsSync(shot) ? readFileSync(shot) : undefined);
      return;
    }
    const file = normalize(join(dist, path === '/' ? 'index.html' : path));
    if (!file.startsWith(dist) || !existsSync(file)) {
      res.writeHead(404).end();
      return;
    }
    let body = readFileSync(file);
    if (file.endsWith('index.html')) body = String(body).replace('<head>', `<head><script>${FAKE_HOST}</script>`);
    res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' });
    res.end(body);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function webDriver() {
  const port = 40000 + Math.floor(Math.random() * 20000);
  const driver = spawn('/usr/bin/WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], { stdio: 'ignore' });
  // The driver (and its browser) must not outlive the tool, also when it is stopped.
  process.on('exit', () => driver.kill());
  for (const signal of ['SIGINT', 'SIGTERM']) process.on(signal, () => process.exit(1));
  const base = `http://127.0.0.1:${port}`;
  const command = async (method, path, body) => {
    const res = await fetch(base + path, { method, headers: { 'content-type': 'application/json' }, body: body && JSON.stringify(body) });
    const answer = await res.json();
    if (res.status !== 200) throw new Error(`${path}: ${JSON.stringify(answer)}`);
    return answer.value;
  };
  for (let i = 0; ; i += 1) {
    try {
      await fetch(`${base}/status`);
      break;
    } catch (error) {
      if (i > 100) throw error;
      await sleep(100);
    }
  }
  const caps = { capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: BROWSER, args: ['--automation'] } } } };
  const session = (await command('POST', '/session', caps)).sessionId;
  const s = `/session/${session}`;
  const wd = {
    go: (url) => command('POST', `${s}/url`, { url }),
    js: (script, args = []) => command('POST', `${s}/execute/sync`, { script, args }),
    find: async (css) => Object.values(await command('POST', `${s}/element`, { using: 'css selector', value: css }))[0],
    // The whole view and the place of the first match in it (element screenshots come out black
    // over the page's video layer, so the sheet cuts the element out of the view instead).
    shotOf: async (css, name) => ({
      png: (writeFileSync(join(out, 'views', `${name}.png`), Buffer.from(await command('GET', `${s}/screenshot`), 'base64')), `/shots/${name}.png`),
      rect: await wd.js(`const r = document.querySelector(arguments[0]).getBoundingClientRect();
        return { left: r.left, top: r.top, width: r.width, height: r.height }`, [css]),
    }),
    shot: () => command('GET', `${s}/screenshot`),
    rect: (width, height) => command('POST', `${s}/window/rect`, { width, height }),
    async waitFor(condition, limit = 60000) {
      const end = Date.now() + limit;
      while (Date.now() < end) {
        if (await wd.js(`return Boolean(${condition})`)) return true;
        await sleep(100);
      }
      throw new Error(`timed out waiting for ${condition}`);
    },
    close: async () => {
      await command('DELETE', s).catch(() => {});
      driver.kill();
    },
  };
  // An element click: the driver clicks at the element's middle, as a player does.
  wd.click = async (css) => command('POST', `${s}/element/${await wd.find(css)}/click`, {});
  return wd;
}

// The type size an element is set in (after useFitText), with the style sheet's own.
const fontSize = (wd, css) =>
  wd.js(`const e = document.querySelector(arguments[0]); const set = e.style.fontSize; e.style.fontSize = '';
    const own = getComputedStyle(e).fontSize; e.style.fontSize = set;
    return getComputedStyle(e).fontSize + (set ? ' (shrunk from ' + own + ')' : '')`, [css]);

const majorText = "document.querySelector('.app-game-gameUpdateState-textFiled')?.textContent";

async function showState(wd, origin, lang, state) {
  await wd.go(`${origin}/?lang=${lang}&state=${state}`);
  await wd.waitFor(`document.body.classList.contains('body-${lang}')`);
  if (state === 'checking') {
    await wd.waitFor("document.querySelector('.app-game-update-progress')");
    return;
  }
  await wd.waitFor(`${majorText} && !document.querySelector('.app-game-entry-btn').disabled`);
  if (state === 'updating' || state === 'paused') {
    await wd.click('.app-game-entry-btn');
    await wd.waitFor("document.querySelector('.app-dialog-btn-confirm')");
    await wd.click('.app-dialog-btn-confirm');
    await wd.waitFor("document.querySelector('.app-game-pause-btn')");
    await wd.js("window.launcher.deliverEvent('game-update-progress', [{ downloaded: 1288490189, total: 3221225472, speed: 3145728 }]); return null");
    if (state === 'paused') {
      await wd.click('.app-game-pause-btn');
      await wd.waitFor("document.querySelector('.app-game-pause-btn img').src.endsWith('resume.png')");
    }
  }
  // Fonts in, and time for a loaded machine to paint the frame.
  await wd.waitFor("document.fonts.status === 'loaded'");
  await sleep(1500);
}

// Lays shots out on the sheet page, `columns` a row, each with its label, cut to its element's
// place (its right `width` px when given), and screenshots it.
async function sheet(wd, origin, shots, columns, file, width = 0) {
  await wd.go(`${origin}/sheet.html`);
  await wd.js(
    `const [shots, columns, width] = arguments;
     const sheet = document.getElementById('sheet');
     sheet.style.cssText = 'display:grid;gap:6px;padding:6px;grid-template-columns:repeat(' + columns + ',max-content)';
     for (const [label, { png, rect }] of shots) {
       const cell = document.createElement('div');
       cell.style.cssText = 'font:12px sans-serif;color:#fff';
       cell.textContent = label;
       const img = document.createElement('img');
       img.src = png;
       const w = width || rect.width;
       const left = rect.left + rect.width - w;
       img.style.cssText = 'display:block;position:relative;left:' + -left + 'px;top:' + -rect.top + 'px';
       const frame = document.createElement('div');
       frame.style.cssText = 'overflow:hidden;width:' + w + 'px;height:' + rect.height + 'px';
       frame.appendChild(img);
       cell.appendChild(frame);
       sheet.appendChild(cell);
     }
     return null;`,
    [shots, columns, width],
  );
  await wd.waitFor('[...document.images].every((i) => i.complete && i.naturalWidth > 0)');
  await sleep(3000);
  writeFileSync(join(out, file), Buffer.from(await wd.shot(), 'base64'));
}

async function main() {
  if (!existsSync(join(dist, 'index.html'))) throw new Error('build the page first (npm run build)');
  mkdirSync(join(out, 'views'), { recursive: true });
  const server = await serve();
  const origin = `http://127.0.0.1:${server.address().port}`;
  const wd = await webDriver();
  try {
    await wd.rect(1300, 1000);
    await wd.go(`${origin}/?lang=en_US&state=done`);
    // The page's own size: its zoom guard scales it to the window's width.
    await wd.js("document.documentElement.style.width = '1300px'; document.documentElement.style.height = '778px'; return null");
    const saved = join(out, 'views', 'shots.json');
    if (process.argv[3] === 'sheets') {
      // Lays out the shots of an earlier run again.
      const { majors, drawers } = JSON.parse(readFileSync(saved, 'utf8'));
      for (const [state, shots] of Object.entries(majors)) await sheet(wd, origin, shots, 2, `major-${state}.png`, 600);
      for (let i = 0; i < drawers.length; i += 2) await sheet(wd, origin, drawers.slice(i, i + 2), 2, `drawer-${i / 2 + 1}.png`);
      return;
    }
    const drawers = [];
    const majors = {};
    const sizes = [];
    // A list of states as the third argument limits the run to them ("done" also takes the drawers).
    const states = process.argv[3] ? process.argv[3].split(',') : STATES;
    for (const state of states) {
      const shots = [];
      for (const lang of LANGUAGES) {
        await showState(wd, origin, lang, state);
        shots.push([`${lang} ${state}`, await wd.shotOf('.app-game-main-panel', `${state}-${lang}`)]);
        sizes.push(`${lang} ${state}: major button text ${await fontSize(wd, '.app-game-gameUpdateState-textFiled')}`);
        if (state === 'done') {
          await wd.click('.app-window-btn-gear');
          await wd.waitFor("document.querySelector('.app-setting-container-open')");
          await sleep(600);
          for (const css of ['.app-setting-path-buttons', '.app-language-name'])
            sizes.push(`${lang} drawer: ${css} ${await fontSize(wd, css)}`);
          drawers.push([lang, await wd.shotOf('.app-setting-drawer .ant-drawer-content-wrapper', `drawer-${lang}`)]);
        }
      }
      // The pause and major button columns: the right 600 px of the strip.
      majors[state] = shots;
      writeFileSync(saved, JSON.stringify({ majors, drawers }));
      await sheet(wd, origin, shots, 2, `major-${state}.png`, 600);
    }
    writeFileSync(join(out, 'sizes.txt'), `${sizes.join('\n')}\n`);
    for (let i = 0; i < drawers.length; i += 2) await sheet(wd, origin, drawers.slice(i, i + 2), 2, `drawer-${i / 2 + 1}.png`);
  } finally {
    await wd.close();
    server.close();
  }
  console.log(`screenshots in ${out}`);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
