import { afterEach, describe, expect, it, vi } from 'vitest';
import { act } from 'react';
import { openDialog } from '../src/shell/dialog.jsx';
import { fireEvent } from './dom.js';

globalThis.IS_REACT_ACT_ENVIRONMENT = true;

const dialogs = () => [...document.querySelectorAll('.app-dialog')];
const texts = (selector) => [...document.querySelectorAll(selector)].map((element) => element.textContent);
const press = (key) => window.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));

async function open(options) {
  await act(async () => openDialog(options));
}

afterEach(async () => {
  // Close whatever a test left open.
  while (dialogs().length) await act(async () => press('Escape'));
});

describe('message dialog', () => {
  it('has OK only without a cancel action, with the default texts, and no close mark', async () => {
    await open({ content: 'Hello' });
    expect(texts('.app-dialog-content')).toEqual(['Hello']);
    expect(texts('.app-dialog-btn-confirm')).toEqual(['确定']);
    expect(document.querySelector('.app-dialog-btn-cancel')).toBeNull();
    expect(document.querySelector('.ant-modal-close')).toBeNull();
  });

  it('stacks: each opening stands on its own, and closing the upper leaves the lower', async () => {
    const first = vi.fn();
    const second = vi.fn();
    await open({ content: 'lower', onOk: first, onCancel: () => {} });
    await open({ content: 'upper', okText: 'Yes', onOk: second, cancelText: 'No', onCancel: () => {} });
    expect(texts('.app-dialog-content')).toEqual(['lower', 'upper']);
    expect(texts('.app-dialog-btn-cancel')).toEqual(['取消', 'No']);

    await act(async () => fireEvent.click(document.querySelectorAll('.app-dialog-btn-confirm')[1]));
    expect(second).toHaveBeenCalledTimes(1);
    expect(first).not.toHaveBeenCalled();
    expect(texts('.app-dialog-content')).toEqual(['lower']);
  });

  it('Enter is OK and Escape is cancel, on the dialog on top only; Escape without cancel runs nothing', async () => {
    const calls = [];
    await open({ content: 'a', onOk: () => calls.push('a ok'), onCancel: () => calls.push('a cancel') });
    await open({ content: 'b', onOk: () => calls.push('b ok') });
    await act(async () => press('Escape'));
    expect(texts('.app-dialog-content')).toEqual(['a']);
    await act(async () => press('Enter'));
    expect(dialogs()).toHaveLength(0);
    expect(calls).toEqual(['a ok']);

    await open({ content: 'c', onOk: () => calls.push('c ok'), onCancel: () => calls.push('c cancel') });
    await act(async () => press('Escape'));
    expect(calls).toEqual(['a ok', 'c cancel']);
  });

  it('ignores clicks on the dimmed page around it', async () => {
    const cancel = vi.fn();
    await open({ content: 'stay', onCancel: cancel });
    const wrap = document.querySelector('.ant-modal-wrap');
    await act(async () => {
      wrap.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
      wrap.dispatchEvent(new MouseEvent('mouseup', { bubbles: true }));
      fireEvent.click(wrap);
    });
    expect(texts('.app-dialog-content')).toEqual(['stay']);
    expect(cancel).not.toHaveBeenCalled();
  });
});
