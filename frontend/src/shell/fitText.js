import { useLayoutEffect } from 'react';

// Shrinks the type of ref's element 1 px at a time, down to `min`, until its content fits its box
// (no overflow either way); where the text fits, the style sheet's size stays. Measured again
// whenever one of `deps` changes, when the box changes size and once the page's fonts have loaded.
export function useFitText(ref, deps, min = 10) {
  useLayoutEffect(() => {
    const element = ref.current;
    if (!element) return undefined;
    let current = true;
    const fit = () => {
      if (!current || !element.isConnected) return;
      element.style.fontSize = '';
      let size = parseFloat(getComputedStyle(element).fontSize);
      const overflows = () =>
        element.scrollWidth > element.clientWidth + 0.5 || element.scrollHeight > element.clientHeight + 0.5;
      while (size > min && overflows()) {
        size -= 1;
        element.style.fontSize = `${size}px`;
      }
    };
    fit();
    document.fonts?.ready.then(fit);
    // A box measured while hidden (the drawer is made closed) is measured again once it shows.
    const observer = typeof ResizeObserver === 'function' ? new ResizeObserver(() => fit()) : null;
    observer?.observe(element);
    return () => {
      current = false;
      observer?.disconnect();
    };
  }, deps); // the caller names what the text depends on
}
