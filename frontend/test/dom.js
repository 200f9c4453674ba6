export const fireEvent = {
  click(element) {
    element.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true }));
  },
};
