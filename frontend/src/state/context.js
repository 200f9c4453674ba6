// The page state of the top-level view, shared with every panel through one context.
//
// usePage() gives { state, dispatch, actions }:
//   state: drawerOpen, interactive, musicOn, mainland, busy, busyText, updateState,
//          totalUpdateSize, percent, progress, speed, launcherVersion, contentVersion,
//          sdkChannel, paused, running (the kinds in flight; isClosed(control, state.running) of
//          state/rules.js says which controls they close)
//   actions:
//     gameCheck(fullCheck)       the game check; gameCheck() without an argument is the retry form
//     launcherRecheck(followUp)  the launcher re-check with its follow-up flag
//     setBusy(key)               the busy overlay with the text of a translation key; answers
//                                the function that ends it
//     begin(kind)                an operation of `kind` as state/inflight.js starts it, or null
//     setDrawerOpen(open)
//     resetAfterErase()          total size 0, progress figures none, percent 0, content version "--"
//     majorButton(), update(), launch(), togglePause(), toggleMusic()
import { createContext, useContext } from 'react';

export const PageContext = createContext(null);

export function usePage() {
  return useContext(PageContext);
}
