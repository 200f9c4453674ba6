// The start-up chain, the game check, the update and the launch over the fake host, with the real
// message dialogs.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act } from 'react';
import { createPageActions, startPage } from '../src/state/flows.js';
import { GameUpdateState as S, initialState, pageReducer } from '../src/state/page.js';
import { createStore } from '../src/state/store.js';
import { i18n } from '../src/i18n/index.js';
import { installFakeHost } from './fakeHost.js';
import { fireEvent } from './dom.js';

globalThis.IS_REACT_ACT_ENVIRONMENT = true;

let host;
let store;
let actions;

const dialogTexts = () => [...document.querySelectorAll('.app-dialog-content')].map((e) => e.textContent);
const buttonsOfTop = () => {
  const all = [...document.querySelectorAll('.app-dialog')];
  const top = all.at(-1);
  return [...top.querySelectorAll('button')].map((b) => b.textContent);
};
const settle = () => act(async () => {});
async function answer(name, value) {
  await act(async () => host.answer(name, value));
}
async function press(which) {
  const all = [...document.querySelectorAll('.app-dialog')];
  await act(async () => fireEvent.click(all.at(-1).querySelector(`.app-dialog-btn-${which}`)));
}
// The calls made since the last look, without the usage reports' own calls.
let seen = 0;
function newCalls() {
  const calls = host.log.slice(seen).filter((entry) => !/GetMac|GetExtendArgs|GetGameVersion|GoFetch/.test(entry));
  seen = host.log.length;
  return calls;
}

beforeEach(() => {
  host = installFakeHost();
  store = createStore(pageReducer, initialState);
  actions = createPageActions(store);
  seen = 0;
  Object.defineProperty(document, 'readyState', { configurable: true, get: () => 'complete' });
});

afterEach(async () => {
  while (document.querySelector('.app-dialog')) {
    await act(async () => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' })));
  }
  delete document.readyState;
  vi.restoreAllMocks();
});

async function startUp() {
  await act(async () => startPage(store, actions));
  newCalls();
}

describe('start-up chain', () => {
  it.each([0, 3])('launcher check %i starts the quick game check', async (code) => {
    await startUp();
    await answer('CheckAppUpdate', code);
    expect(newCalls()).toEqual(['app.CheckGameUpdate']);
    expect(host.argsOf('CheckGameUpdate')).toEqual([false]);
    expect(store.getState().updateState).toBe(S.Checking);
  });

  it('launcher check 1 leaves only an OK that quits', async () => {
    await startUp();
    await answer('CheckAppUpdate', 1);
    expect(dialogTexts()).toEqual(['软件更新完成，请关闭软件重新启动']);
    expect(buttonsOfTop()).toEqual(['确定']);
    await press('confirm');
    expect(newCalls()).toEqual(['window.quit']);
  });

  it('launcher check 2, retry answering 3: busy, the latest-version dialog and at once the game check', async () => {
    await startUp();
    await answer('CheckAppUpdate', 2);
    expect(buttonsOfTop()).toEqual(['退出', '重试']);
    await press('confirm');
    expect(store.getState()).toMatchObject({ busy: true, busyText: 'Tip_Updating' });
    await answer('CheckAppUpdate', 3);
    expect(store.getState().busy).toBe(false);
    expect(dialogTexts()).toEqual(['当前已是最新版本']);
    expect(newCalls()).toEqual(['app.CheckAppUpdate', 'app.CheckGameUpdate']);
  });

  it('a second retry carries no follow-up: success then starts no game check', async () => {
    await startUp();
    await answer('CheckAppUpdate', 2);
    await press('confirm');
    await answer('CheckAppUpdate', 2);
    await press('confirm');
    await answer('CheckAppUpdate', 3);
    expect(newCalls()).toEqual(['app.CheckAppUpdate', 'app.CheckAppUpdate']);
    expect(store.getState().updateState).toBe(S.None);
  });

  it('quit of the failed launcher check quits; a shell-level failure of the re-check still ends busy', async () => {
    await startUp();
    await answer('CheckAppUpdate', 2);
    await press('cancel');
    expect(newCalls()).toEqual(['window.quit']);

    vi.spyOn(console, 'error').mockImplementation(() => {});
    actions.launcherRecheck(true);
    expect(store.getState().busy).toBe(true);
    await answer('CheckAppUpdate', new Error('shell gone'));
    expect(store.getState().busy).toBe(false);
  });
});

describe('start-up preference', () => {
  it('switches to the stored language, gives the body exactly one language class, and mutes the music', async () => {
    document.body.classList.add('body-zh_CN');
    await startUp();
    await answer('GetPreference', { mute: true, lang: 'en_US' });
    await vi.waitFor(() => expect(document.body.className).toBe('body-en_US'));
    expect(i18n.language).toBe('en_US');
    expect(store.getState().musicOn).toBe(false);
    await i18n.changeLanguage('zh_CN');
    document.body.className = '';
  });
});

describe('game check and update', () => {
  it('a failed check stays Checking; retry runs a check without a flag', async () => {
    actions.gameCheck(true);
    expect(host.argsOf('CheckGameUpdate')).toEqual([true]);
    await answer('CheckGameUpdate', { error: 'Tip_Error0', totalUpdateSize: 0 });
    expect(dialogTexts()).toEqual(['解析资源列表失败']);
    expect(store.getState().updateState).toBe(S.Checking);
    await press('confirm');
    expect(host.argsOf('CheckGameUpdate')).toEqual([]);
    await answer('CheckGameUpdate', { error: '', totalUpdateSize: 3 << 20, isFirstFetch: true, currentVersion: '--' });
    expect(store.getState().updateState).toBe(S.FirstFetch);
  });

  it('confirms the size, downloads, retries a failure and reports each moment', async () => {
    await i18n.changeLanguage('en_US');
    store.dispatch({ type: 'checkAnswer', value: { totalUpdateSize: 25 * 1073741824, currentVersion: '1.0' } });
    actions.majorButton();
    await settle();
    expect(dialogTexts()).toEqual(['This update contains 25.00GB of content, update now?']);
    expect(buttonsOfTop()).toEqual(['Quit', 'Confirm']);
    await press('confirm');
    expect(store.getState().updateState).toBe(S.Updating);
    expect(newCalls()).toEqual(['app.GetConfig', 'app.UpdateGame']);

    await answer('UpdateGame', { isFailed: true, data: 'Tip_Error6' });
    expect(dialogTexts()).toEqual(['Insufficient disk space, please install on a drive with sufficient space.']);
    expect(store.getState().updateState).toBe(S.Updating);
    await press('confirm');
    await answer('UpdateGame', { isFailed: false, data: '1.1' });
    expect(store.getState()).toMatchObject({ updateState: S.Done, contentVersion: '1.1' });
    // begin, fail, begin again, complete: each report starts by reading the configuration.
    expect(host.log.filter((entry) => entry === 'app.GetConfig')).toHaveLength(4);
    await i18n.changeLanguage('zh_CN');
  });

  it('cancelling the update question quits', async () => {
    store.dispatch({ type: 'checkAnswer', value: { totalUpdateSize: 10 } });
    actions.majorButton();
    await settle();
    await press('cancel');
    expect(newCalls()).toEqual(['window.quit']);
  });

  it('pauses only while updating; the answer decides', async () => {
    actions.togglePause();
    expect(newCalls()).toEqual([]);
    actions.update();
    actions.togglePause();
    await answer('PauseOrResumeUpdateGame', true);
    expect(store.getState().paused).toBe(true);
    actions.togglePause();
    await answer('PauseOrResumeUpdateGame', false);
    expect(store.getState().paused).toBe(false);
  });

  it('a game check during an update does nothing', async () => {
    store.dispatch({ type: 'updateStart' });
    actions.gameCheck(true);
    expect(newCalls()).toEqual([]);
  });
});

describe('launch', () => {
  const done = () => store.dispatch({ type: 'checkAnswer', value: { totalUpdateSize: 0, currentVersion: '1.0' } });

  it('an already running game shows Tip_Error7 and nothing else', async () => {
    done();
    actions.majorButton();
    await answer('GameRunCheck', true);
    expect(dialogTexts()).toEqual(['游戏正在运行中']);
    expect(newCalls()).toEqual(['app.GameRunCheck']);
  });

  it('size 0 with an error still launches; music is silent and interaction off until the game ends', async () => {
    done();
    actions.majorButton();
    await answer('GameRunCheck', false);
    expect(store.getState().interactive).toBe(false);
    expect(host.argsOf('CheckGameUpdate')).toEqual([false]);
    await answer('CheckGameUpdate', { error: 'Tip_Error2', totalUpdateSize: 0 });
    expect(store.getState()).toMatchObject({ musicOn: false, interactive: false, updateState: S.Done });
    expect(dialogTexts()).toEqual([]);
    await answer('StartGame', null);
    expect(store.getState()).toMatchObject({ musicOn: true, interactive: true, updateState: S.Done });
  });

  it('with the music off it stays off after the game', async () => {
    done();
    store.dispatch({ type: 'musicOn', value: false });
    actions.launch();
    await answer('GameRunCheck', false);
    await answer('CheckGameUpdate', { error: '', totalUpdateSize: 0 });
    await answer('StartGame', null);
    expect(store.getState().musicOn).toBe(false);
  });

  it('new content found before the launch: Ready with the new size, nothing started', async () => {
    done();
    actions.launch();
    await answer('GameRunCheck', false);
    await answer('CheckGameUpdate', { error: '', totalUpdateSize: 5000, isFirstFetch: false, currentVersion: '1.2' });
    expect(store.getState()).toMatchObject({ updateState: S.Ready, totalUpdateSize: 5000, interactive: true });
    expect(newCalls()).not.toContain('app.StartGame');
  });

  it('an error with content to fetch shows the check failure dialog', async () => {
    done();
    actions.launch();
    await answer('GameRunCheck', false);
    await answer('CheckGameUpdate', { error: 'Tip_Error2', totalUpdateSize: 10 });
    expect(store.getState().interactive).toBe(true);
    expect(buttonsOfTop()).toEqual(['退出', '重试']);
  });
});

describe('music', () => {
  it('sends the new music-on flag and shows what the host answers', async () => {
    store.dispatch({ type: 'preference', value: { mute: true } });
    actions.toggleMusic();
    expect(host.argsOf('SetAudioMute')).toEqual([true]);
    await answer('SetAudioMute', true);
    expect(store.getState().musicOn).toBe(true);
  });
});

// How often the page has called a host operation so far.
const count = (name) => host.log.filter((entry) => entry === `app.${name}`).length;

describe('operations in flight', () => {
  it('an answer of a superseded game check moves nothing; the newest decides', async () => {
    // Start-up check running; the drawer's launcher check answers 3 and starts a second one.
    actions.gameCheck(false);
    actions.launcherRecheck(true);
    await answer('CheckAppUpdate', 3);
    expect(count('CheckGameUpdate')).toBe(2);
    await answer('CheckGameUpdate', { error: '', totalUpdateSize: 100, isFirstFetch: false });
    expect(store.getState().updateState).toBe(S.Checking);
    await answer('CheckGameUpdate', { error: '', totalUpdateSize: 200, isFirstFetch: false });
    expect(store.getState()).toMatchObject({ updateState: S.Ready, totalUpdateSize: 200 });
  });

  it('a check answer that arrives after the download started does not offer a second download', async () => {
    actions.gameCheck(false);
    actions.launcherRecheck(true);
    await answer('CheckAppUpdate', 3);
    await answer('CheckGameUpdate', { error: '', totalUpdateSize: 100 });
    await answer('CheckGameUpdate', { error: '', totalUpdateSize: 100 });
    actions.majorButton();
    actions.majorButton();
    await settle();
    // The launcher check's own note, and one update question.
    expect(dialogTexts()).toHaveLength(2);
    await press('confirm');
    actions.majorButton();
    actions.update();
    expect(count('UpdateGame')).toBe(1);
    expect(store.getState().updateState).toBe(S.Updating);
  });

  it('a double click on the launch runs one GameRunCheck and one StartGame', async () => {
    store.dispatch({ type: 'checkAnswer', value: { totalUpdateSize: 0 } });
    actions.majorButton();
    actions.majorButton();
    await answer('GameRunCheck', false);
    actions.majorButton();
    await answer('CheckGameUpdate', { error: '', totalUpdateSize: 0 });
    actions.majorButton();
    expect([count('GameRunCheck'), count('StartGame')]).toEqual([1, 1]);
    expect(store.getState()).toMatchObject({ musicOn: false, interactive: false });
    await answer('StartGame', null);
    expect(store.getState()).toMatchObject({ musicOn: true, interactive: true });
    actions.majorButton();
    expect(count('GameRunCheck')).toBe(2);
  });

  it('a second pause click while the first is outstanding sends nothing, so answers cannot cross', async () => {
    actions.update();
    actions.togglePause();
    actions.togglePause();
    expect(count('PauseOrResumeUpdateGame')).toBe(1);
    await answer('PauseOrResumeUpdateGame', true);
    expect(store.getState().paused).toBe(true);
    actions.togglePause();
    await answer('PauseOrResumeUpdateGame', false);
    expect(store.getState().paused).toBe(false);
  });

  it('a double click on Check for Updates asks once', async () => {
    actions.launcherRecheck(true);
    actions.launcherRecheck(true);
    expect(count('CheckAppUpdate')).toBe(1);
    await answer('CheckAppUpdate', 0);
    actions.launcherRecheck(true);
    expect(count('CheckAppUpdate')).toBe(2);
  });

  it('the busy overlay stays while any owner holds it, with the text of the newest', async () => {
    const endErase = actions.setBusy('clearData');
    actions.launcherRecheck(false);
    expect(store.getState()).toMatchObject({ busy: true, busyText: 'Tip_Updating' });
    await answer('CheckAppUpdate', 0);
    expect(store.getState()).toMatchObject({ busy: true, busyText: 'clearData' });
    endErase();
    endErase();
    expect(store.getState().busy).toBe(false);
  });
});

describe('no state without a way out', () => {
  beforeEach(() => vi.spyOn(console, 'error').mockImplementation(() => {}));

  it('a shell-level failure of the check opens the failure dialog; retry checks again', async () => {
    actions.gameCheck(false);
    await answer('CheckGameUpdate', new Error('shell gone'));
    expect(buttonsOfTop()).toEqual(['退出', '重试']);
    await press('confirm');
    expect(count('CheckGameUpdate')).toBe(2);
  });

  it('a shell-level failure of the download opens the failure dialog; retry downloads again', async () => {
    store.dispatch({ type: 'checkAnswer', value: { totalUpdateSize: 10 } });
    actions.update();
    await answer('UpdateGame', new Error('shell gone'));
    expect(buttonsOfTop()).toEqual(['退出', '重试']);
    await press('confirm');
    expect(count('UpdateGame')).toBe(2);
  });

  it('Escape on the "launcher replaced" dialog quits', async () => {
    await startUp();
    await answer('CheckAppUpdate', 1);
    await act(async () => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' })));
    expect(newCalls()).toEqual(['window.quit']);
  });

  it('a dialog open while the language changes shows the new language', async () => {
    actions.gameCheck(false);
    await answer('CheckGameUpdate', { error: 'Tip_Error2', totalUpdateSize: 0 });
    expect(dialogTexts()).toEqual(['下载更新列表失败，请检测网络连接']);
    await act(async () => i18n.changeLanguage('en_US'));
    expect(dialogTexts()).toEqual(['Update list failed to download. Please check your network connection']);
    expect(buttonsOfTop()).toEqual(['Quit', 'Retry']);
    await act(async () => i18n.changeLanguage('zh_CN'));
  });
});
