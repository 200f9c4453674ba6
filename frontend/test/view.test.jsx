// The panels of the view rendered over a given page state.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import MainPanel from '../src/main-panel/MainPanel.jsx';
import HeaderBar from '../src/shell/HeaderBar.jsx';
import BusyOverlay from '../src/shell/BusyOverlay.jsx';
import { MusicButton } from '../src/shell/Music.jsx';
import { PageContext } from '../src/state/context.js';
import { GameUpdateState as S, initialState } from '../src/state/page.js';
import { i18n } from '../src/i18n/index.js';
import { fireEvent } from './dom.js';

globalThis.IS_REACT_ACT_ENVIRONMENT = true;

let container;
let root;

async function render(element, state, actions = {}) {
  container = document.createElement('div');
  document.body.appendChild(container);
  root = createRoot(container);
  await act(async () =>
    root.render(
      <PageContext.Provider value={{ state: { ...initialState, ...state }, dispatch: () => {}, actions }}>
        {element}
      </PageContext.Provider>,
    ),
  );
}

afterEach(() => {
  act(() => root.unmount());
  container.remove();
});

const $ = (selector) => container.querySelector(selector);

describe('main panel', () => {
  it.each([
    [S.None, '检查更新', true, false, false],
    [S.Checking, '检查更新', true, true, false],
    [S.FirstFetch, '获取游戏', false, false, false],
    [S.Ready, '获取更新', false, false, false],
    [S.Updating, '更新中...', true, true, true],
    [S.Done, '开始游戏', false, false, false],
  ])('state %i shows %s (disabled %s, progress %s, pause %s)', async (updateState, text, disabled, progress, pause) => {
    await render(<MainPanel />, { updateState, percent: 66, progress: { unit: 'files', done: 2, total: 3 } });
    expect($('.app-game-gameUpdateState-textFiled').textContent).toBe(text);
    expect($('.app-game-entry-btn').disabled).toBe(disabled);
    expect($('.app-game-entry-btn').classList.contains('zh_CN')).toBe(true);
    expect(Boolean($('.app-game-update-progress'))).toBe(progress);
    expect(Boolean($('.app-game-pause-btn'))).toBe(pause);
    expect($('.app-game-bottom-space').classList.contains('waiting')).toBe(updateState === S.Updating);
  });

  it('shows the check progress line with an empty third line', async () => {
    await render(<MainPanel />, { updateState: S.Checking, percent: 66, progress: { unit: 'files', done: 2, total: 3 } });
    expect($('.app-game-update-progress-title').textContent).toBe('校验本地资源 66 %');
    expect($('.app-game-update-progress-desc').textContent).toBe(' (2 / 3)');
    expect($('.app-game-update-speed')).toBeNull();
  });

  it('leaves out the empty brackets before the first progress event', async () => {
    await render(<MainPanel />, { updateState: S.Checking, percent: 0, progress: null });
    expect($('.app-game-update-progress-line').textContent).toBe('校验本地资源 0 %');
  });

  it('shows the speed while downloading and the paused text and resume image while paused', async () => {
    await i18n.changeLanguage('en_US');
    await render(<MainPanel />, { updateState: S.Updating, speed: 2 * 1048576 });
    expect($('.app-game-update-speed').textContent).toBe('Download Speed：2.00MB/s');
    expect($('.app-game-entry-btn').classList.contains('en_US')).toBe(true);
    expect($('.app-game-pause-btn img').getAttribute('src')).toBe('/assets/images/app-update-pause.png');
    act(() => root.unmount());
    container.remove();
    await render(<MainPanel />, { updateState: S.Updating, paused: true });
    expect($('.app-game-update-speed').textContent).toBe('Paused');
    expect($('.app-game-pause-btn img').getAttribute('src')).toBe('/assets/images/app-update-resume.png');
    await i18n.changeLanguage('zh_CN');
  });
});

describe('header bar, music button and busy overlay', () => {
  it('the gear toggles the drawer, shows the open look and is disabled while a launch is in flight', async () => {
    const setDrawerOpen = vi.fn();
    await render(<HeaderBar />, { drawerOpen: true }, { setDrawerOpen });
    fireEvent.click($('.app-window-btn-gear'));
    expect(setDrawerOpen).toHaveBeenCalledWith(false);
    expect($('.app-window-btn-gear').classList.contains('open')).toBe(true);
    act(() => root.unmount());
    container.remove();
    await render(<HeaderBar />, { interactive: false, running: ['launch'] }, { setDrawerOpen });
    expect($('.app-window-btn-gear').disabled).toBe(true);
  });

  it('the music button shows the play icon while the music is off, and its tooltip in the page language', async () => {
    const toggleMusic = vi.fn();
    await i18n.changeLanguage('fr_FR');
    await render(<MusicButton />, { musicOn: false }, { toggleMusic });
    expect($('img').getAttribute('src')).toBe('/assets/images/app-music-play.png');
    expect($('button').title).toBe('Musique');
    await i18n.changeLanguage('zh_CN');
    fireEvent.click($('button'));
    expect(toggleMusic).toHaveBeenCalled();
  });

  it('the busy overlay shows the text of its key', async () => {
    await render(<BusyOverlay />, { busy: true, busyText: 'Tip_Updating' });
    expect($('.app-busy-text').textContent).toBe('启动器更新中...');
  });
});
