// The page state of the top-level view, shared with every panel through one context.
//
// usePage() gives { state, dispatch, actions }:
//   state: drawerOpen, interactive, musicOn, mainland, busy, busyText, updateState,
//          totalUpdateSize, percent, progressText, speedText, launcherVersion, contentVersion,
//          sdkChannel, paused
//   actions:
//     gameCheck(fullCheck)       the game check; gameCheck() without an argument is the retry form
//     launcherRecheck(followUp)  the launcher re-check with its follow-up flag
//     setBusy(key) / endBusy()   the busy overlay with the text of a translation key
//     setDrawerOpen(open)
//     resetAfterErase()          total size 0, progress text empty, percent 0, content version "--"
import { createContext, useContext } from 'react';

export const PageContext = createContext(null);

export function usePage() {
  return useContext(PageContext);
}
