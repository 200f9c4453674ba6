import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act } from 'react';
import { i18n, LANGUAGES, t } from '../../src/i18n/index.js';
import SettingsDrawer from '../../src/settings/SettingsDrawer.jsx';
import { viewPainted } from '../../src/shell/viewPainted.js';
import MaintenanceMenu from '../../src/settings/MaintenanceMenu.jsx';
import { MAINLAND_EDITION } from '../../src/settings/edition.js';
import { versionNoteItems } from '../../src/settings/flows.js';
import { GameUpdateState } from '../../src/state/page.js';
import {
  blur,
  buttonWithText,
  click,
  deferred,
  fakeActions,
  installHost,
  mount,
  pageState,
  settle,
  typeInto,
} from './harness.jsx';

// Every dialog the flows open, in the same trail as the host calls and the page actions.
const dialogs = vi.hoisted(() => ({ trail: null, opened: [] }));
vi.mock('../../src/shell/dialog.jsx', async () => {
  const { fill, t: lookup } = await import('../../src/i18n/index.js');
  return {
    tr: (key, ...args) => (tt) => fill(tt(key), ...args),
    openDialog: (options) => {
      const content = typeof options.content === 'function' ? options.content(lookup) : options.content;
      dialogs.trail.push(`dialog ${content}${options.onCancel ? ' +cancel' : ''}`);
      dialogs.opened.push(options);
    },
  };
});

const defaultPreference = { dataPath: '/games/data', mute: false, lang: 'zh_CN', enableSpeedLimit: false, maxDownloadSpeed: 1024 };

let trail;
let view;

beforeEach(async () => {
  trail = [];
  dialogs.trail = trail;
  dialogs.opened = [];
  await i18n.changeLanguage('zh_CN');
});

afterEach(() => {
  view?.unmount();
  view = null;
  document.body.innerHTML = '';
  vi.restoreAllMocks();
});

async function mountDrawer(state = pageState(), answers = {}) {
  const host = installHost(trail, { GetPreference: defaultPreference, ...answers });
  const actions = fakeActions(trail);
  view = await mount(<SettingsDrawer />, state, actions);
  await settle();
  trail.length = 0; // the drawer's own preference read at creation
  return { host, actions };
}

const drawerButton = (key) => buttonWithText(document.body, t(key));
const speedField = () => document.querySelector('.app-speed-limit-number input');
const sentSpeeds = (host) => host.calls.filter((c) => c.name === 'SetMaxDownloadSpeed').map((c) => c.args[0]);

describe('speed limit', () => {
  it('starts from the preference: 1024, field disabled until the limit option is chosen', async () => {
    const { host } = await mountDrawer(pageState(), { SetEnableSpeedLimit: (on) => on });
    expect(host.calls.filter((c) => c.name === 'GetPreference')).toHaveLength(1);
    expect(speedField().value).toBe('1024');
    expect(speedField().disabled).toBe(true);
    expect(document.querySelector('.app-speed-limit-number').textContent).toContain('KB/s');

    await click(document.querySelector('.app-speed-limit-on input[type=radio]'));
    await settle();
    expect(trail).toEqual(['SetEnableSpeedLimit [true]']);
    expect(speedField().disabled).toBe(false);

    await click(document.querySelector('.app-speed-limit-off input[type=radio]'));
    await settle();
    expect(trail.at(-1)).toBe('SetEnableSpeedLimit [false]');
    expect(speedField().disabled).toBe(true);
  });

  it.each([
    // typed text, sent while typing, sent after leaving the field (the last one counts)
    ['', [1024], 1024],
    ['100', [], 512],
    ['20000', [], 10240],
    ['4096', [4096], 4096],
    ['512', [512], 512],
  ])('typing %j sends %j, leaving the field ends at %j', async (text, whileTyping, last) => {
    const { host } = await mountDrawer(pageState(), {
      GetPreference: { ...defaultPreference, enableSpeedLimit: true, maxDownloadSpeed: 2048 },
      SetMaxDownloadSpeed: (kb) => kb,
    });
    expect(speedField().value).toBe('2048');
    await typeInto(speedField(), text);
    await settle();
    expect(sentSpeeds(host)).toEqual(whileTyping);
    await blur(speedField());
    await settle();
    expect(sentSpeeds(host).at(-1)).toBe(last);
    expect(sentSpeeds(host).every((kb) => kb >= 512 && kb <= 10240)).toBe(true);
    expect(speedField().value).toBe(String(last));
  });

  it('stays usable while an update runs', async () => {
    await mountDrawer(pageState({ updateState: GameUpdateState.Updating }), {
      GetPreference: { ...defaultPreference, enableSpeedLimit: true },
    });
    expect(speedField().disabled).toBe(false);
    expect([...document.querySelectorAll('.app-speed-limit input[type=radio]')].every((r) => !r.disabled)).toBe(true);
  });
});

describe('settings drawer', () => {
  it.each([
    [GameUpdateState.None, [], false],
    [GameUpdateState.Checking, ['quickCheck'], false],
    [GameUpdateState.Ready, [], false],
    [GameUpdateState.Updating, ['update'], true],
    [GameUpdateState.Done, [], false],
  ])('in state %i (in flight %j) the update-bound buttons are disabled: %s', async (updateState, running, disabled) => {
    await mountDrawer(pageState({ updateState, running }));
    const notes = document.querySelector('.app-setting-version-notes');
    expect(notes.disabled).toBe(disabled);
    expect(drawerButton('changePath').disabled).toBe(disabled);
    expect(drawerButton('clearData').disabled).toBe(disabled);
    expect(drawerButton('clearData').className).toContain('ant-btn-dangerous');
    // Always available: the launcher re-check and opening the data folder.
    expect(drawerButton('CheckUpdate').disabled).toBe(false);
    expect(document.querySelector('.app-setting-open-path').disabled).toBe(false);
  });

  it('shows the sections in order with both versions; the re-check carries the follow-up flag', async () => {
    const { actions } = await mountDrawer();
    const titles = [...document.querySelectorAll('.app-setting-title, .app-setting-lang-title')].map((e) => e.textContent);
    expect(titles).toEqual([t('AppContentTitle'), t('AppupdateTitle'), t('gameContent'), t('about')]);
    expect(document.querySelector('.app-setting-launcher-version').textContent).toBe('1.1.41');
    expect(document.querySelector('.app-setting-content-version').textContent).toBe('7.3.0');
    const buttons = [...document.querySelectorAll('.app-setting-path-buttons button')].map((b) => b.textContent);
    expect(buttons).toEqual([t('logViewer'), t('changePath'), t('clearData')]);
    await click(drawerButton('CheckUpdate'));
    expect(actions.launcherRecheck).toHaveBeenCalledWith(true);
  });

  it('mainland: no language chooser, the edition links and company line', async () => {
    await mountDrawer(pageState({ mainland: true }));
    expect(document.querySelector('.app-setting-lang-title')).toBeNull();
    expect(document.querySelector('.app-language-button')).toBeNull();
    const links = [...document.querySelectorAll('.app-setting-links a')];
    expect(links.map((a) => a.getAttribute('href'))).toEqual([MAINLAND_EDITION.userAgreement, MAINLAND_EDITION.privacyPolicy]);
    expect(document.querySelector('.app-setting-company').textContent).toBe(MAINLAND_EDITION.company);
    await click(links[1]);
    expect(window.launcher.log.at(-1)).toBe(`openInBrowser ${MAINLAND_EDITION.privacyPolicy}`);
  });

  it('other editions: language chooser and the links and company line of the translation tables', async () => {
    await i18n.changeLanguage('en_US');
    await mountDrawer(pageState({ mainland: false }));
    expect(document.querySelector('.app-setting-lang-title').textContent).toBe(t('langSwitch'));
    expect(document.querySelector('.app-language-button').textContent).toBe(t('en_US'));
    const links = [...document.querySelectorAll('.app-setting-links a')];
    expect(links.map((a) => a.getAttribute('href'))).toEqual([t('userAgreement_Link'), t('privacyPolicy_Link')]);
    expect(links.map((a) => a.textContent)).toEqual([t('userAgreement'), t('privacyPolicy')]);
    expect(document.querySelector('.app-setting-company').textContent).toBe(t('company'));
  });

  it('reads the preference at creation, is made while closed after the first frame of the view, closes through its mask', async () => {
    const { host, actions } = await mountDrawer(pageState({ drawerOpen: false }));
    expect(host.calls.map((c) => c.name)).toEqual(['GetPreference']);
    expect(document.querySelector('.app-setting-launcher-version')).toBeNull();
    await act(async () => viewPainted());
    expect(document.querySelector('.app-setting-launcher-version')).not.toBeNull();
    await view.rerender(pageState({ drawerOpen: true }));
    await click(document.querySelector('.app-setting-drawer .ant-drawer-mask'));
    expect(actions.setDrawerOpen).toHaveBeenCalledWith(false);
  });

  it('opens the data folder without showing anything', async () => {
    await mountDrawer(pageState(), { ExploreDataDir: null });
    await click(document.querySelector('.app-setting-open-path'));
    await settle();
    expect(trail).toEqual(['ExploreDataDir']);
  });
});

describe('erase the game data', () => {
  it('is refused during an update with the UpdateGame text', async () => {
    const page = { state: pageState({ updateState: GameUpdateState.Updating }), actions: fakeActions(trail) };
    installHost(trail);
    const { eraseGameData } = await import('../../src/settings/flows.js');
    eraseGameData(page);
    expect(trail).toEqual([`dialog ${t('UpdateGame')}`]);
  });

  it('does nothing more when the confirmation is cancelled', async () => {
    await mountDrawer(pageState(), { ClearData: null });
    await click(drawerButton('clearData'));
    expect(trail).toEqual([`dialog ${t('confirmTip_Clear')} +cancel`]);
    dialogs.opened[0].onCancel();
    await settle();
    expect(trail).toHaveLength(1);
  });

  it('confirmed: busy while the host erases, reset, Tip_Clean and a full check at once', async () => {
    const erased = deferred();
    await mountDrawer(pageState(), { ClearData: () => erased.promise });
    await click(drawerButton('clearData'));
    const finished = dialogs.opened[0].onOk();
    await settle();
    expect(trail.slice(1)).toEqual(['action.setBusy ["clearData"]', 'ClearData']);
    erased.resolve(null);
    await finished;
    expect(trail.slice(3)).toEqual([
      'action.endBusy',
      'action.resetAfterErase',
      `dialog ${t('Tip_Clean')}`,
      'action.gameCheck [true]',
    ]);
  });

  it('a shell-level failure of ClearData only takes the busy overlay down', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await mountDrawer(pageState(), { ClearData: () => Promise.reject(new Error('gone')) });
    await click(drawerButton('clearData'));
    await dialogs.opened[0].onOk();
    expect(trail.slice(1)).toEqual(['action.setBusy ["clearData"]', 'ClearData', 'action.endBusy']);
  });
});

describe('change the data folder', () => {
  it.each([
    ['moved', { isSuccess: true, newPath: '/games/new' }, '/games/new', [`dialog ${t('Tip_ChangePathSuccessed')}`]],
    ['picker cancelled', { isSuccess: true, newPath: '/games/data' }, '/games/data', []],
    ['move failed', { isSuccess: false, newPath: '/games/data' }, '/games/data', [`dialog ${t('Tip_ChangePathFailed')}`]],
  ])('%s', async (_name, result, pathAfter, shown) => {
    let preferenceReads = 0;
    const moved = deferred();
    await mountDrawer(pageState(), {
      GetPreference: () => ({ ...defaultPreference, dataPath: preferenceReads++ < 2 ? '/games/data' : pathAfter }),
      ChangeDataDir: () => moved.promise,
    });
    await click(drawerButton('changePath'));
    await settle();
    expect(trail).toEqual(['action.setBusy ["changePath"]', 'GetPreference', `ChangeDataDir ${JSON.stringify([t('changePath')])}`]);
    moved.resolve(result);
    await settle();
    const after = result.isSuccess ? ['GetPreference', ...shown] : shown;
    expect(trail.slice(3)).toEqual([...after, 'action.endBusy']);
  });
});

describe('one data-folder operation at a time', () => {
  it('a double click, or Enter on the button still in focus, starts one move', async () => {
    const moved = deferred();
    await mountDrawer(pageState(), { ChangeDataDir: () => moved.promise });
    const button = drawerButton('changePath');
    await click(button);
    // Busy before the first answer of the host.
    expect(trail.slice(0, 2)).toEqual(['action.setBusy ["changePath"]', 'GetPreference']);
    await click(button);
    await act(async () => {
      button.focus();
      button.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
      button.dispatchEvent(new MouseEvent('click', { bubbles: true, detail: 0 }));
    });
    await click(drawerButton('clearData'));
    await settle();
    expect(trail.filter((entry) => entry.startsWith('ChangeDataDir'))).toHaveLength(1);
    expect(trail.filter((entry) => entry.startsWith('dialog'))).toEqual([]);
    moved.resolve({ isSuccess: false });
    await settle();
    await click(button);
    await settle();
    expect(trail.filter((entry) => entry.startsWith('ChangeDataDir'))).toHaveLength(2);
  });

  it('the erase question stands once: a second click while it is open asks nothing more', async () => {
    await mountDrawer(pageState(), { ClearData: null });
    await click(drawerButton('clearData'));
    await click(drawerButton('clearData'));
    await click(drawerButton('changePath'));
    expect(trail).toEqual([`dialog ${t('confirmTip_Clear')} +cancel`]);
    dialogs.opened[0].onCancel();
    await click(drawerButton('clearData'));
    expect(trail).toHaveLength(2);
  });
});

describe('version notes', () => {
  const answer = {
    info: {
      '1.1.39': { mainland: { date: 'm39', content: 'M39' }, en_US: { date: 'e39', content: 'E39' } },
      '1.1.40': { mainland: { date: 'm40', content: 'M40' }, en_US: { date: 'e40', content: 'E40' } },
      '1.1.41': { mainland: { date: 'm41', content: 'M41' }, en_US: { date: 'e41', content: '' } },
    },
  };

  it('takes the edition entry per version, the version listed last first', () => {
    expect(versionNoteItems(answer, true, 'en_US').map((i) => i.version + i.date)).toEqual(['1.1.41m41', '1.1.40m40', '1.1.39m39']);
    expect(versionNoteItems(answer, false, 'en_US')[0]).toEqual({ version: '1.1.41', date: 'e41', content: '' });
    expect(versionNoteItems(answer, false, 'de_DE')[2]).toEqual({ version: '1.1.39', date: '', content: '' });
    for (const unusable of [null, undefined, {}, { info: null }, { info: [] }, { info: 'x' }, { info: {} }])
      expect(versionNoteItems(unusable, true, 'zh_CN')).toBeNull();
  });

  it('opens with the last listed version selected and closes on OK', async () => {
    await i18n.changeLanguage('en_US');
    await mountDrawer(pageState({ mainland: false }), { GetVersionInfo: answer });
    await click(document.querySelector('.app-setting-version-notes'));
    await settle();
    const dialog = document.querySelector('.app-updatelog-dialog');
    const tabs = [...dialog.querySelectorAll('.ant-tabs-tab')];
    expect(tabs.map((tab) => tab.textContent)).toEqual(['1.1.41', '1.1.40', '1.1.39']);
    expect(tabs[0].className).toContain('ant-tabs-tab-active');
    expect(dialog.querySelector('[role=tabpanel][aria-hidden=false]').textContent).toContain('e41');
    await click(dialog.querySelector('.app-updatelog-confirm'));
    await settle();
    expect(document.querySelector('.app-updatelog-dialog .ant-tabs')).toBeNull();
  });

  it('opens nothing for an unusable answer', async () => {
    await mountDrawer(pageState(), { GetVersionInfo: null });
    await click(document.querySelector('.app-setting-version-notes'));
    await settle();
    expect(document.querySelector('.app-updatelog-dialog')).toBeNull();
  });
});

async function hoverOpen(element) {
  await act(async () => {
    element.dispatchEvent(new MouseEvent('mouseover', { bubbles: true }));
    element.dispatchEvent(new MouseEvent('mouseenter', { bubbles: false }));
    await new Promise((resolve) => setTimeout(resolve, 300));
  });
}

describe('language chooser', () => {
  it('lists the ten languages in the current language; the current one sends nothing, another switches', async () => {
    await i18n.changeLanguage('en_US');
    const { host } = await mountDrawer(pageState({ mainland: false }), { SetLanguage: (code) => code });
    await hoverOpen(document.querySelector('.app-language-button'));
    const entries = () => [...document.querySelectorAll('.app-language-menu .ant-dropdown-menu-item')];
    expect(entries().map((e) => e.textContent)).toEqual(LANGUAGES.map((code) => t(code)));

    await click(entries()[2]); // en_US, the current language
    await settle();
    expect(host.calls.filter((c) => c.name === 'SetLanguage')).toEqual([]);
    expect(i18n.language).toBe('en_US');

    document.body.classList.add('body-en_US');
    await hoverOpen(document.querySelector('.app-language-button'));
    await click(entries()[9]); // de_DE
    await settle();
    expect(i18n.language).toBe('de_DE');
    expect(trail).toEqual(['SetLanguage ["de_DE"]']);
    expect([...document.body.classList].filter((c) => c.startsWith('body-'))).toEqual(['body-de_DE']);
    expect(document.querySelector('.app-language-button').textContent).toBe(t('de_DE'));
  });
});

describe('maintenance menu', () => {
  async function mountMenu(state) {
    const host = installHost(trail, { ExploreDataDir: null });
    const actions = fakeActions(trail);
    view = await mount(<MaintenanceMenu />, state, actions);
    return { host, actions };
  }

  it.each([
    ['checking', true, 'app-major-btn-menu.png', { updateState: GameUpdateState.Checking, running: ['fullCheck'] }],
    ['updating', true, 'app-major-btn-menu-ban.png', { updateState: GameUpdateState.Updating, running: ['update'] }],
    ['launching', true, 'app-major-btn-menu.png', { interactive: false, running: ['launch'] }],
    ['ready', false, 'app-major-btn-menu.png', { updateState: GameUpdateState.Ready }],
    ['done', false, 'app-major-btn-menu.png', {}],
  ])('%s: disabled %s, image %s', async (_name, disabled, image, overrides) => {
    await mountMenu(pageState(overrides));
    const trigger = document.querySelector('.app-game-entry-menu-trigger');
    expect(trigger.disabled).toBe(disabled);
    expect(trigger.querySelector('img').getAttribute('src')).toBe(`/assets/images/${image}`);
    if (disabled) {
      await click(trigger);
      expect(document.querySelector('.app-game-entry-menu-item')).toBeNull();
    }
  });

  it('opens on click with the three entries; each runs its flow', async () => {
    await i18n.changeLanguage('ja_JP');
    const { actions } = await mountMenu(pageState());
    const open = async () => {
      await click(document.querySelector('.app-game-entry-menu-trigger'));
      return [...document.querySelectorAll('.app-game-entry-menu .ant-dropdown-menu-item')];
    };
    let entries = await open();
    expect(entries.map((e) => e.textContent)).toEqual([t('InstallPath'), t('click2repair'), t('DlSourceClear')]);
    expect(entries[0].querySelector('.app-game-entry-menu-item').className).toBe('app-game-entry-menu-item ja_JP');

    await click(entries[0]);
    await settle();
    entries = await open();
    await click(entries[1]);
    entries = await open();
    await click(entries[2]);
    expect(trail).toEqual(['ExploreDataDir', 'action.gameCheck [true]', `dialog ${t('confirmTip_Clear')} +cancel`]);
    expect(actions.gameCheck).toHaveBeenCalledTimes(1);
  });
});
