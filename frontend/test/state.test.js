import { describe, expect, it } from 'vitest';
import { GameUpdateState as S, initialState, pageReducer } from '../src/state/page.js';
import { formatSize, progressText, speedText } from '../src/state/size.js';
import { progressOf } from '../src/state/flows.js';
import { i18n, t } from '../src/i18n/index.js';

const units = (key) => ({ less1kb: '<1K', kbyte: 'K', mbyte: 'M', gbyte: 'G' })[key];

describe('size formatter', () => {
  it.each([
    [0, '<1K'],
    [1023, '<1K'],
    [1024, '1.00K'],
    [1048575, '1024.00K'],
    [1048576, '1.00M'],
    [5 * 1073741824, '5120.00M'],
    [10737418239, '10240.00M'],
    [10737418240, '10.00G'],
    [25 * 1073741824, '25.00G'],
  ])('%d bytes -> %s', (bytes, shown) => {
    expect(formatSize(bytes, units)).toBe(shown);
  });
});

describe('page reducer', () => {
  const at = (updateState, extra = {}) => ({ ...initialState, updateState, ...extra });
  const answer = (totalUpdateSize, isFirstFetch = false) => ({
    type: 'checkAnswer',
    value: { totalUpdateSize, isFirstFetch, currentVersion: '2.0.1' },
  });

  it.each([
    ['check starts', at(S.None, { percent: 40, progress: { unit: 'files', done: 1, total: 2 } }), { type: 'checkStart' }, S.Checking],
    ['check finds nothing', at(S.Checking), answer(0, true), S.Done],
    ['check on a first fetch', at(S.Checking), answer(10, true), S.FirstFetch],
    ['check finds an update', at(S.Checking), answer(10), S.Ready],
    ['pre-launch check finds content', at(S.Done), answer(7), S.Ready],
    ['update starts', at(S.Ready, { paused: true, percent: 70 }), { type: 'updateStart' }, S.Updating],
    ['update ends', at(S.Updating), { type: 'updateDone', version: '2.0.2' }, S.Done],
  ])('%s', (_name, before, action, after) => {
    const next = pageReducer(before, action);
    expect(next.updateState).toBe(after);
    if (action.type === 'checkStart' || action.type === 'updateStart') {
      expect([next.percent, next.progress]).toEqual([0, null]);
    }
    if (action.type === 'updateStart') expect(next.paused).toBe(false);
    if (action.type === 'checkAnswer') {
      expect([next.contentVersion, next.totalUpdateSize]).toEqual(['2.0.1', action.value.totalUpdateSize]);
    }
    if (action.type === 'updateDone') expect(next.contentVersion).toBe('2.0.2');
  });

  it('keeps the speed until the first progress delivery and resets what erasing resets', () => {
    const updating = pageReducer(at(S.Ready, { speed: 3145728 }), { type: 'updateStart' });
    expect(updating.speed).toBe(3145728);
    const erased = pageReducer(
      { ...initialState, totalUpdateSize: 9, progress: { unit: 'files', done: 1, total: 2 }, percent: 50, contentVersion: '1.0' },
      { type: 'resetAfterErase' },
    );
    expect(erased).toMatchObject({ totalUpdateSize: 0, progress: null, percent: 0, contentVersion: '--' });
  });

  it('takes music on from the preference and the configuration fields', () => {
    expect(pageReducer(initialState, { type: 'preference', value: { mute: true } }).musicOn).toBe(false);
    const configured = pageReducer(initialState, {
      type: 'config',
      value: { appVersion: '1.1.41', sdk: 'larkspur', isMainland: false },
    });
    expect(configured).toMatchObject({ launcherVersion: '1.1.41', sdkChannel: 'larkspur', mainland: false });
  });
});

describe('progress deliveries', () => {
  it('turns check and download payloads into percent and figures, formatted where shown', async () => {
    await i18n.changeLanguage('en_US');
    const check = progressOf('game-check-progress', { verified: 2, total: 3 });
    expect([check.percent, progressText(check.progress, t), check.speed]).toEqual([66, '2 / 3', '']);
    const download = progressOf('game-update-progress', { downloaded: 1048576, total: 4194304, speed: 2048 });
    expect([download.percent, progressText(download.progress, t), speedText(download.speed, t)]).toEqual([
      25,
      '1.00MB / 4.00MB',
      '2.00KB',
    ]);
    expect(progressOf('game-check-progress', { verified: 0, total: 0 }).percent).toBe(0);
    expect([progressText(null, t), speedText('-', t)]).toEqual(['', '-']);
    await i18n.changeLanguage('zh_CN');
  });
});
