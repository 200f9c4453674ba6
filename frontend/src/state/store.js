import { useSyncExternalStore } from 'react';

// A tiny store: the reducer runs at once on dispatch, so the flows can read the state they just
// changed without waiting for a render.
export function createStore(reducer, initial) {
  let state = initial;
  const listeners = new Set();
  return {
    getState: () => state,
    dispatch(action) {
      const next = reducer(state, action);
      if (next === state) return;
      state = next;
      for (const listener of [...listeners]) listener();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

export function useStoreState(store) {
  return useSyncExternalStore(store.subscribe, store.getState, store.getState);
}
