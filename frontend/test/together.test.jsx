// What may run together, through the whole view: the player clicks the real controls while the
// fake host holds its answers and gives them in any order (newest first where that is the hard case).
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import App from '../src/App.jsx';
import { i18n } from '../src/i18n/index.js';
import { viewPainted } from '../src/shell/viewPainted.js';
import { installFakeHost } from './fakeHost.js';

globalThis.IS_REACT_ACT_ENVIRONMENT = true;
globalThis.ResizeObserver ??= class {
  observe() {}
  unobserve() {}
  disconnect() {}
};

const MIB = 1048576;
const preference = { mute: false, lang: 'zh_CN', enableSpeedLimit: true, maxDownloadSpeed: 1024, dataPath: '/games/data' };
const config = { appVersion: '1.4.2', sdk: 'default', isMainland: false };
const found = (size) => ({ error: '', totalUpdateSize: size, isFirstFetch: false, currentVersion: '1.0' });

let host;
let container;
let root;

const $ = (selector) => document.querySelector(selector);
const count = (name) => host.log.filter((entry) => entry === `app.${name}`).length;
const dialogTexts = () => [...document.querySelectorAll('.app-dialog-content')].map((e) => e.textContent);
const major = () => $('.app-game-entry-btn');
const menuTrigger = () => $('.app-game-entry-menu-trigger');

async function click(element) {
  await act(async () => element.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true })));
}
async function key(name) {
  await act(async () => window.dispatchEvent(new KeyboardEvent('keydown', { key: name, bubbles: true })));
}
async function answer(name, value) {
  await act(async () => host.answer(name, value));
}
async function answerNewest(name, value) {
  await act(async () => host.answerNewest(name, value));
}
async function answerEvery(name, value) {
  while (host.pendingArgs(name).length > 0) await answer(name, value);
}
// Answers the outstanding game checks newest first: a full check finds `full`, a quick one `quick`.
async function answerChecks({ full = found(0), quick = found(0) } = {}) {
  while (host.pendingArgs('CheckGameUpdate').length > 0) {
    const [flag] = host.pendingArgs('CheckGameUpdate').at(-1);
    await answerNewest('CheckGameUpdate', flag === true ? full : quick);
  }
}
// The repair entry of the maintenance menu, as far as the player gets with it.
async function repair() {
  await click(menuTrigger());
  const entry = document.querySelectorAll(
    '.app-game-entry-menu-popup:not(.ant-dropdown-hidden) .ant-dropdown-menu-item',
  )[1];
  if (entry) await click(entry);
}
async function pressTop(which) {
  await click([...document.querySelectorAll('.app-dialog')].at(-1).querySelector(`.app-dialog-btn-${which}`));
}
// Clicks the major button; in Done it launches up to the running game.
async function launchUntilGameRuns() {
  await click(major());
  await answer('GameRunCheck', false);
  await answerNewest('CheckGameUpdate', found(0));
}

// The view after its first frame, the preference and configuration answered; the start-up
// launcher check is outstanding.
async function start(lang = 'zh_CN') {
  Object.defineProperty(document, 'readyState', { configurable: true, get: () => 'complete' });
  host = installFakeHost();
  container = document.createElement('div');
  document.body.appendChild(container);
  root = createRoot(container);
  await act(async () => root.render(<App />));
  await act(async () => viewPainted());
  await answerEvery('GetPreference', { ...preference, lang });
  await answerEvery('GetConfig', config);
  await vi.waitFor(() => expect(i18n.language).toBe(lang));
}

beforeEach(() => vi.spyOn(console, 'error').mockImplementation(() => {}));

afterEach(async () => {
  while ($('.app-dialog')) await key('Escape');
  act(() => root.unmount());
  container.remove();
  document.body.innerHTML = '';
  delete document.readyState;
  await i18n.changeLanguage('zh_CN');
  vi.restoreAllMocks();
});

describe('controls closed to what runs', () => {
  const drawerButton = (name) => $(`.app-setting-${name}`);
  const closed = () => ({
    gear: $('.app-window-btn-gear').disabled,
    menu: menuTrigger().disabled,
    checkUpdate: drawerButton('check-update').disabled,
    changePath: drawerButton('change-path').disabled,
  });

  it.each([
    ['the start-up launcher check', async () => {}, { gear: false, menu: false, checkUpdate: true, changePath: false }],
    [
      'a launch waiting for GameRunCheck',
      async () => {
        await answer('CheckAppUpdate', 0);
        await answer('CheckGameUpdate', found(0));
        await click(major());
      },
      { gear: true, menu: true, checkUpdate: false, changePath: true },
    ],
    [
      'a repair',
      async () => {
        await answer('CheckAppUpdate', 0);
        await answer('CheckGameUpdate', found(0));
        await repair();
      },
      { gear: false, menu: true, checkUpdate: false, changePath: false },
    ],
    [
      'a download',
      async () => {
        await answer('CheckAppUpdate', 0);
        await answer('CheckGameUpdate', found(MIB));
        await click(major());
        await pressTop('confirm');
      },
      { gear: false, menu: true, checkUpdate: false, changePath: true },
    ],
  ])('while %s', async (_name, run, expected) => {
    await start();
    await run();
    expect(closed()).toEqual(expected);
  });
});

describe('no check takes over what runs', () => {
  it.each([
    [
      'a repair clicked while the launch waits for GameRunCheck',
      async () => {
        await answer('CheckAppUpdate', 0);
        await answer('CheckGameUpdate', found(0));
        await click(major());
        await repair();
        await answer('GameRunCheck', false);
        await answerChecks();
        await answer('StartGame', null);
      },
      '开始游戏',
    ],
    [
      'the start-up launcher check answering while the game runs',
      async () => {
        await repair();
        await answer('CheckGameUpdate', found(0));
        await launchUntilGameRuns();
        const checks = count('CheckGameUpdate');
        await answer('CheckAppUpdate', 3);
        expect(count('CheckGameUpdate')).toBe(checks);
        await answer('StartGame', null);
      },
      '开始游戏',
    ],
    [
      'the start-up quick check after a repair clicked before it (the repair finds a damaged file)',
      async () => {
        await repair();
        await answer('CheckAppUpdate', 3);
        await answerChecks({ full: found(5000), quick: found(0) });
      },
      '获取更新',
    ],
  ])('%s', async (_name, play, majorText) => {
    await start();
    await play();
    await answerChecks();
    expect(host.pendingArgs('CheckGameUpdate')).toEqual([]);
    expect(major().textContent).toBe(majorText);
    expect(major().disabled).toBe(false);
    expect(menuTrigger().disabled).toBe(false);
  });
});

describe('one launcher check at a time', () => {
  it('the drawer cannot ask while the start-up check is out, so one answer opens one dialog', async () => {
    await start();
    await click($('.app-window-btn-gear'));
    await click($('.app-setting-check-update'));
    expect(count('CheckAppUpdate')).toBe(1);
    await answerNewest('CheckAppUpdate', 1);
    expect(dialogTexts()).toEqual(['软件更新完成，请关闭软件重新启动']);
  });
});

describe('dialogs under the busy overlay', () => {
  it('take no keys until the overlay is gone', async () => {
    await start();
    await answer('CheckAppUpdate', 0);
    await click($('.app-setting-change-path'));
    await answer('GetPreference', preference);
    expect(host.pendingNames()).toContain('ChangeDataDir');
    await answer('CheckGameUpdate', { error: 'Tip_Error2', totalUpdateSize: 0 });
    expect(dialogTexts()).toEqual(['下载更新列表失败，请检测网络连接']);

    await key('Enter');
    await key('Escape');
    expect([count('CheckGameUpdate'), host.log.includes('window.quit')]).toEqual([1, false]);
    expect(dialogTexts()).toHaveLength(1);

    await answer('ChangeDataDir', { isSuccess: false });
    expect($('.app-busy')).toBeNull();
    await key('Enter'); // the move's own notice, on top
    await key('Enter'); // retry of the check
    expect(count('CheckGameUpdate')).toBe(2);
  });
});

describe('progress events', () => {
  it('a check still running on the host while the download waits for it does not move the download bar', async () => {
    await start();
    await repair();
    await answer('CheckGameUpdate', found(4 * MIB));
    await click(major()); // the update question
    await answer('CheckAppUpdate', 3); // the start-up chain's quick check begins
    await pressTop('confirm'); // the download supersedes it; the host runs it first
    expect(host.pendingNames()).toEqual(expect.arrayContaining(['CheckGameUpdate', 'UpdateGame']));

    await act(async () => host.emit('game-check-progress', { verified: 9, total: 10 }));
    expect($('.app-game-update-progress-line').textContent).toBe('下载中 0 %');
    await act(async () => host.emit('game-update-progress', { downloaded: MIB, total: 4 * MIB, speed: 2048 }));
    expect($('.app-game-update-progress-line').textContent).toBe('下载中 25 % (1.00兆 / 4.00兆)');
  });
});

describe('texts asked for before a language change', () => {
  it('the update question, a paused download and the version notes show the new language', async () => {
    await start('en_US');
    await answer('CheckAppUpdate', 0);
    await answer('CheckGameUpdate', found(3 * MIB));

    await click($('.app-setting-version-notes'));
    await act(async () => i18n.changeLanguage('de_DE'));
    await answer('GetVersionInfo', {
      info: { '1.0': { en_US: { date: 'd-en', content: 'notes-en' }, de_DE: { date: 'd-de', content: 'notes-de' } } },
    });
    expect($('.app-updatelog-dialog [role=tabpanel]').textContent).toContain('notes-de');
    await click($('.app-updatelog-confirm'));

    await act(async () => i18n.changeLanguage('zh_CN'));
    await click(major());
    expect(dialogTexts()).toEqual(['本次更新需要下载3.00兆，是否继续？']);
    await act(async () => i18n.changeLanguage('en_US'));
    expect(dialogTexts()).toEqual(['This update contains 3.00MB of content, update now?']);

    await pressTop('confirm');
    await act(async () => host.emit('game-update-progress', { downloaded: MIB, total: 4 * MIB, speed: 0 }));
    await click($('.app-game-pause-btn'));
    await answer('PauseOrResumeUpdateGame', true);
    await act(async () => i18n.changeLanguage('fr_FR'));
    expect($('.app-game-update-progress-desc').textContent).toBe(' (1.00Mo / 4.00Mo)');
  });
});

describe('the speed field', () => {
  it('shows the answer of the newest request, whatever order the answers come in', async () => {
    await start();
    const field = () => $('.app-speed-limit-number input');
    const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
    for (const text of ['512', '5120']) {
      await act(async () => {
        field().focus();
        setValue.call(field(), text);
        field().dispatchEvent(new Event('input', { bubbles: true }));
      });
    }
    expect(host.pendingArgs('SetMaxDownloadSpeed')).toEqual([[512], [5120]]);
    await answerNewest('SetMaxDownloadSpeed', 5120);
    await answer('SetMaxDownloadSpeed', 512);
    await act(async () => field().blur());
    expect(field().value).toBe('5120');
  });
});
