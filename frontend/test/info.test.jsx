import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import dayjs from 'dayjs';
import { fireEvent } from './dom.js';
import { installFakeHost } from './fakeHost.js';
import { i18n } from '../src/i18n/index.js';
import { PageContext } from '../src/state/context.js';
import InfoPanel from '../src/info/InfoPanel.jsx';
import ChannelBar from '../src/info/ChannelBar.jsx';
import LanguagePictures from '../src/info/LanguagePictures.jsx';
import { informationKey, noticeDate, noticeSpans } from '../src/info/rules.js';
import { CHANNELS } from '../src/info/channels.js';

globalThis.IS_REACT_ACT_ENVIRONMENT = true;

// jsdom lays nothing out; the kit's tabs and carousel only need the observer to exist.
globalThis.ResizeObserver ??= class {
  observe() {}
  unobserve() {}
  disconnect() {}
};

const baseState = { mainland: false, sdkChannel: 'default', configKnown: true };

let container;
let root;
let host;

async function render(element, state = baseState) {
  const view = (s) => (
    <PageContext.Provider value={{ state: s, dispatch: () => {}, actions: {} }}>{element}</PageContext.Provider>
  );
  await act(async () => root.render(view(state)));
  return { rerender: (next) => act(async () => root.render(view(next))) };
}

// The panel's requests: every key asked, and the answers still owed.
let asked;
let owed;

async function answer(value) {
  await act(async () => {
    for (const resolve of owed.splice(0)) resolve(value);
  });
}

function fetchCalls() {
  return asked;
}

beforeEach(async () => {
  host = installFakeHost({});
  asked = [];
  owed = [];
  host.app = {
    FetchDynamicInformations: (key) => {
      asked.push(key);
      return new Promise((resolve) => owed.push(resolve));
    },
  };
  container = document.createElement('div');
  document.body.appendChild(container);
  root = createRoot(container);
  await act(async () => i18n.changeLanguage('zh_CN'));
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
  vi.useRealTimers();
});

describe('information key', () => {
  it.each([
    [true, 'zh_CN', 'mainland'],
    [true, 'de_DE', 'mainland'],
    [false, 'zh_CN', 'zh_CN'],
    [false, 'zh_TW', 'zh_TW'],
    [false, 'en_US', 'en_US'],
    [false, 'ja_JP', 'ja_JP'],
    [false, 'ko_KR', 'ko_KR'],
    [false, 'es_ES', 'en_US'],
    [false, 'fr_FR', 'en_US'],
    [false, 'th_TH', 'en_US'],
    [false, 'id_ID', 'en_US'],
    [false, 'de_DE', 'en_US'],
  ])('mainland %s, language %s -> %s', (mainland, lang, key) => {
    expect(informationKey(mainland, lang)).toBe(key);
  });
});

describe('notice date', () => {
  const now = dayjs('2026-12-15');
  it.each([
    ['2026-07-13', '07-13', [3, 21]],
    ['2026-7-3', '07-03', [3, 21]],
    ['2022-08-03', '2022-08-03', [6, 18]],
    ['2027-01-02', '2027-01-02', [6, 18]],
    ['soon', 'soon', [6, 18]],
    ['2026-02-30', '2026-02-30', [6, 18]],
    ['', '', [6, 18]],
    [null, '', [6, 18]],
  ])('%s shows as %s', (time, shown, spans) => {
    expect(noticeDate(time, now)).toBe(shown);
    expect(noticeSpans(noticeDate(time, now))).toEqual(spans);
  });
});

const record = {
  banner: [
    { img: '/b1.png', link: 'https://veldrin.example/b1' },
    { img: '/b2.png', link: 'https://veldrin.example/b2' },
  ],
  activities: [{ title: 'Event one', link: 'https://veldrin.example/a1', time: '2022-08-03' }],
  announcement: [{ title: 'Notice one', link: 'https://veldrin.example/n1', time: `${dayjs().year()}-07-13` }],
  news: [{ title: 'News one', link: 'https://veldrin.example/w1', time: '2022-01-01' }],
};

describe('information panel', () => {
  it('asks with the key on first show, on each change of its inputs and at each host event', async () => {
    const view = await render(<InfoPanel />, { ...baseState, mainland: true });
    expect(fetchCalls()).toEqual(['mainland']);
    await view.rerender({ ...baseState });
    await act(async () => i18n.changeLanguage('es_ES'));
    await view.rerender({ ...baseState, sdkChannel: 'other' });
    await act(async () => host.emit('fetch-dynamic-information'));
    expect(fetchCalls()).toEqual(['mainland', 'zh_CN', 'en_US', 'en_US', 'en_US']);
    expect(host.log.filter((entry) => entry === 'onEvent fetch-dynamic-information')).toHaveLength(1);
  });

  it('waits for the configuration before the first request, so the key is the edition\'s', async () => {
    const view = await render(<InfoPanel />, { mainland: true, sdkChannel: '--', configKnown: false });
    expect(fetchCalls()).toEqual([]);
    await view.rerender({ ...baseState, mainland: false });
    expect(fetchCalls()).toEqual(['zh_CN']);
  });

  it('stays invisible without a record and shows the tabs of the non-empty lists, announcements first', async () => {
    await act(async () => i18n.changeLanguage('ja_JP'));
    await render(<InfoPanel />);
    const panel = container.querySelector('.app-game-contents-area');
    expect(panel.classList).toContain('app-game-contents-empty');

    await answer(record);
    expect(panel.classList).not.toContain('app-game-contents-empty');
    const labels = [...container.querySelectorAll('.app-announcements-tab-content')].map((el) => el.textContent);
    expect(labels).toEqual(['イベント', 'お知らせ', 'ニュース']);
    expect(container.querySelector('.ant-tabs-tab-active').textContent).toBe('お知らせ');
    const line = container.querySelector('.ant-tabs-content-active .app-game-notifications-link');
    expect(line.querySelector('.app-game-notifications-time').textContent).toBe('07-13');
    expect(line.querySelector('.app-game-notifications-time').className).toContain('ant-col-3');
    fireEvent.click(line.querySelector('.app-game-notifications-title'));
    expect(host.log.at(-1)).toBe('openInBrowser https://veldrin.example/n1');

    await act(async () => host.emit('fetch-dynamic-information'));
    await answer(null);
    expect(panel.classList).toContain('app-game-contents-empty');
  });

  it('selects the only tab when the record has news alone, and shows no tab for empty lists', async () => {
    await act(async () => i18n.changeLanguage('de_DE'));
    await render(<InfoPanel />);
    await answer({ banner: null, activities: [], announcement: null, news: record.news });
    expect([...container.querySelectorAll('.ant-tabs-tab')].map((el) => el.textContent)).toEqual(['Neuigkeiten']);
    expect(container.querySelector('.ant-tabs-tab-active').textContent).toBe('Neuigkeiten');
    const time = container.querySelector('.app-game-notifications-time');
    expect(time.textContent).toBe('2022-01-01');
    expect(time.className).toContain('ant-col-6');

    await act(async () => host.emit('fetch-dynamic-information'));
    await answer({ banner: [], activities: [], announcement: [], news: [] });
    expect(container.querySelectorAll('.ant-tabs-tab')).toHaveLength(0);
  });

  it('steps the banners both ways with wrap, and a click opens the link of the banner on show', async () => {
    vi.useFakeTimers();
    await render(<InfoPanel />);
    await answer(record);
    const click = async (selector) => {
      await act(async () => fireEvent.click(container.querySelector(selector)));
      // The carousel steps on a timer and reports the new slide when its animation ends.
      for (let i = 0; i < 4; i += 1) await act(async () => vi.advanceTimersByTime(600));
    };
    const opened = () => host.log.filter((entry) => entry.startsWith('openInBrowser')).at(-1);

    await click('.app-game-banner-clickarea');
    expect(opened()).toBe('openInBrowser https://veldrin.example/b1');
    await click('.app-game-banner-next');
    await click('.app-game-banner-clickarea');
    expect(opened()).toBe('openInBrowser https://veldrin.example/b2');
    await click('.app-game-banner-next');
    await click('.app-game-banner-clickarea');
    expect(opened()).toBe('openInBrowser https://veldrin.example/b1');
    await click('.app-game-banner-prev');
    await click('.app-game-banner-clickarea');
    expect(opened()).toBe('openInBrowser https://veldrin.example/b2');
  });

  it('after the banner count changes 3 -> 2 -> 3, a click opens the banner on show', async () => {
    vi.useFakeTimers();
    const banners = (n) => ({ ...record, banner: [1, 2, 3].slice(0, n).map((i) => ({ img: `/b${i}.png`, link: `https://veldrin.example/b${i}` })) });
    await render(<InfoPanel />);
    await answer(banners(3));
    const click = async (selector) => {
      await act(async () => fireEvent.click(container.querySelector(selector)));
      for (let i = 0; i < 4; i += 1) await act(async () => vi.advanceTimersByTime(600));
    };
    await click('.app-game-banner-next');
    await click('.app-game-banner-next');
    for (const n of [2, 3]) {
      await act(async () => host.emit('fetch-dynamic-information'));
      await answer(banners(n));
    }
    await click('.app-game-banner-clickarea');
    expect(host.log.filter((entry) => entry.startsWith('openInBrowser')).at(-1)).toBe('openInBrowser https://veldrin.example/b1');
  });

  it('asks again on every language change, also when the key stays, and shows only the newest answer', async () => {
    await render(<InfoPanel />);
    await act(async () => i18n.changeLanguage('es_ES'));
    await act(async () => i18n.changeLanguage('fr_FR'));
    expect(fetchCalls()).toEqual(['zh_CN', 'en_US', 'en_US']);
    // The answers arrive oldest first: only the last one counts.
    const [first, , last] = owed.splice(0);
    await act(async () => last({ news: [{ title: 'Newest', link: '', time: '2022-01-01' }] }));
    await act(async () => first({ news: [{ title: 'Stale', link: '', time: '2022-01-01' }] }));
    expect(container.textContent).toContain('Newest');
    expect(container.textContent).not.toContain('Stale');
  });

  it('does nothing on a click without banners', async () => {
    await render(<InfoPanel />);
    await answer({ ...record, banner: null });
    fireEvent.click(container.querySelector('.app-game-banner-clickarea'));
    expect(host.log.some((entry) => entry.startsWith('openInBrowser'))).toBe(false);
  });

  it('larkspur: an empty block in the panel place and no channel icons, while the record is still asked', async () => {
    const state = { ...baseState, sdkChannel: 'larkspur' };
    await render(
      <>
        <ChannelBar />
        <InfoPanel />
      </>,
      state,
    );
    await answer(record);
    expect(fetchCalls()).toEqual(['zh_CN']);
    const panel = container.querySelector('.app-game-contents-area');
    expect(panel.classList).toContain('app-game-contents-blank');
    expect(panel.childElementCount).toBe(0);
    expect(container.querySelector('.app-channel-bar').childElementCount).toBe(0);
  });
});

describe('channel bar', () => {
  it('shows the row of the information key as external links', async () => {
    const view = await render(<ChannelBar />);
    await act(async () => i18n.changeLanguage('es_ES'));
    const links = [...container.querySelectorAll('.app-channel-bar a')].map((a) => a.getAttribute('href'));
    expect(links).toEqual(CHANNELS.en_US.map((entry) => entry.link));
    expect(links.every((link) => link.startsWith('https://veldrin.example/'))).toBe(true);
    fireEvent.click(container.querySelector('.app-channel-bar a'));
    expect(host.log.at(-1)).toBe(`openInBrowser ${CHANNELS.en_US[0].link}`);

    await act(async () => i18n.changeLanguage('ko_KR'));
    expect(container.querySelector('.app-channel-lounge')).not.toBeNull();
    await act(async () => i18n.changeLanguage('xx_XX'));
    await view.rerender({ ...baseState });
    expect(container.querySelector('.app-channel-bar').childElementCount).toBe(0);
  });

  it('mainland: WeChat shows its QR picture on hover after 0.1 s and opens nothing', async () => {
    vi.useFakeTimers();
    await render(<ChannelBar />, { ...baseState, mainland: true });
    const entries = [...container.querySelectorAll('.app-channel-entry')];
    expect(entries.map((el) => el.className.split('app-channel-')[2])).toEqual(
      CHANNELS.mainland.map((entry) => entry.id),
    );
    const wechat = container.querySelector('.app-channel-wechat');
    expect(wechat.querySelector('a')).toBeNull();
    fireEvent.click(wechat);
    expect(host.log.some((entry) => entry.startsWith('openInBrowser'))).toBe(false);

    await act(async () => wechat.dispatchEvent(new MouseEvent('mouseover', { bubbles: true })));
    await act(async () => vi.advanceTimersByTime(50));
    expect(document.querySelector('.app-channel-qr-picture')).toBeNull();
    await act(async () => vi.advanceTimersByTime(100));
    expect(document.querySelector('.app-channel-qr-picture').getAttribute('src')).toBe(
      '/assets/images/channel-wechat-qr.png',
    );
  });
});

describe('per-language pictures', () => {
  it('switch together with the language, the Korean mark only in ko_KR', async () => {
    await render(<LanguagePictures />);
    const shown = () => ({
      logo: container.querySelector('.app-top-logo')?.getAttribute('src'),
      title: container.querySelector('.app-game-main-theme-title')?.getAttribute('src'),
      mark: container.querySelector('.app-game-main-theme-komark') !== null,
    });
    expect(shown()).toEqual({ logo: '/assets/images/app-logo.png', title: '/assets/images/app-theme-title.png', mark: false });
    await act(async () => i18n.changeLanguage('ko_KR'));
    expect(shown()).toEqual({ logo: '/assets/images/app-logo-ko.png', title: '/assets/images/app-theme-title-ko.png', mark: true });
    await act(async () => i18n.changeLanguage('es_ES'));
    expect(shown()).toEqual({ logo: '/assets/images/app-logo-en.png', title: '/assets/images/app-theme-title-es.png', mark: false });
    await act(async () => i18n.changeLanguage('de_DE'));
    expect(shown()).toEqual({ logo: '/assets/images/app-logo-en.png', title: '/assets/images/app-theme-title-de.png', mark: false });
  });
});
