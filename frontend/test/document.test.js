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

  it('cancels drag start and the context menu on the body, and loads the bundle after the root', () => {
    const window = openDocument();
    const { body } = window.document;
    for (const type of ['dragstart', 'contextmenu']) {
      const event = new window.MouseEvent(type, { cancelable: true, bubbles: true });
      window.document.getElementById('root').dispatchEvent(event);
      expect(event.defaultPrevented).toBe(true);
    }
    expect([...body.children].map((element) => element.id || element.getAttribute('src'))).toEqual([
      'root',
      '/js/app.bundle.js',
    ]);
    expect(window.document.head.querySelectorAll('script')).toHaveLength(1);
  });
});
