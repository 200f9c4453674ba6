// @vitest-environment node
// The guards of index.html, run in a document of their own as the web view would run them.
import { readFileSync } from 'node:fs';
import { JSDOM } from 'jsdom';
import { describe, expect, it } from 'vitest';

const html = readFileSync(new URL('../index.html', import.meta.url), 'utf8');

function openDocument() {
  const dom = new JSDOM(html, { runScripts: 'dangerously', pretendToBeVisual: true });
  return dom.window;
}

function cancelled(window, event) {
  window.dispatchEvent(event);
  return event.defaultPrevented;
}

describe('document guards', () => {
  it('sets the zoom only on resize, to the inner width over 1300', () => {
    const window = openDocument();
    expect(window.document.body.style.zoom ?? '').toBe('');
    Object.defineProperty(window, 'innerWidth', { configurable: true, value: 1950 });
    window.dispatchEvent(new window.Event('resize'));
    expect(Number(window.document.body.style.zoom)).toBe(1.5);
  });

  it('cancels the wheel only with Ctrl held', () => {
    const window = openDocument();
    const wheel = (ctrlKey) => new window.WheelEvent('wheel', { ctrlKey, cancelable: true, bubbles: true });
    expect(cancelled(window, wheel(true))).toBe(true);
    expect(cancelled(window, wheel(false))).toBe(false);
  });

  it.each([
    [{ ctrlKey: true, keyCode: 61 }, true],
    [{ ctrlKey: true, keyCode: 187 }, true],
    [{ ctrlKey: true, keyCode: 173 }, true],
    [{ ctrlKey: true, keyCode: 189 }, true],
    [{ ctrlKey: true, keyCode: 107 }, true],
    [{ metaKey: true, keyCode: 109 }, true],
    [{ ctrlKey: true, keyCode: 48 }, false],
    [{ ctrlKey: true, keyCode: 65 }, false],
    [{ keyCode: 187 }, false],
  ])('keydown %o cancelled: %s', (init, expected) => {
    const window = openDocument();
    const event = new window.KeyboardEvent('keydown', { ...init, cancelable: true, bubbles: true });
    expect(cancelled(window, event)).toBe(expected);
  });

  it('cancels drag start and the context menu on the body', () => {
    const window = openDocument();
    for (const type of ['dragstart', 'contextmenu']) {
      const event = new window.MouseEvent(type, { cancelable: true, bubbles: true });
      window.document.getElementById('root').dispatchEvent(event);
      expect(event.defaultPrevented).toBe(true);
    }
  });
});

// The build puts the first view of the document's language where the placeholder stands.
function documentWithView() {
  const shown = [];
  const dom = new JSDOM(html.replace('<!--first-view-->', '<p class="view">en_US</p>'), {
    runScripts: 'dangerously',
    pretendToBeVisual: true,
    beforeParse(window) {
      window.launcher = { language: 'en_US', window: { show: () => shown.push(window.document.readyState) } };
    },
  });
  return { window: dom.window, shown };
}

describe('first view and start of the bundle', () => {
  it('shows the window once at load, then starts the bundle after the next frame', async () => {
    const { window, shown } = documentWithView();
    const bundle = () => window.document.querySelector('script[src="/js/app.bundle.js"]');
    expect(window.document.querySelector('#root > .view').textContent).toBe('en_US');
    expect(bundle()).toBeNull();
    await new Promise((resolve) => window.addEventListener('load', resolve));
    window.dispatchEvent(new window.Event('load'));
    expect(shown).toEqual(['complete']);
    expect(window.document.documentElement.hasAttribute('data-window-shown')).toBe(true);
    // The next frame: a busy machine may hold it back a while.
    for (let i = 0; i < 100 && !bundle(); i++) await new Promise((resolve) => setTimeout(resolve, 20));
    expect(bundle()).not.toBeNull();
    const body = [...window.document.body.children];
    expect(body.map((element) => element.id || element.getAttribute('src') || element.tagName)).toEqual([
      'root',
      'SCRIPT',
      '/js/app.bundle.js',
    ]);
  });
});
