// The flows behind the settings drawer and the maintenance menu. Each takes the page's
// { state, actions } at the moment of the click; none throws to its caller.
// Host calls that fail at the shell level change nothing; the page only notes them (logFailure).
import { logFailure, ops } from '../host.js';
import { t } from '../i18n/index.js';
import { openDialog, tr } from '../shell/dialog.jsx';
import { GameUpdateState } from '../state/page.js';

// Opens the data folder in the system's file manager; nothing is shown on the page.
export function openDataFolder() {
  return ops.ExploreDataDir().then(() => {}, logFailure('ExploreDataDir'));
}

// The data folder is moved or erased by one operation at a time ("dataFolder", state/rules.js): a
// second click, or Enter or Space on the button still in focus, is refused while the first runs,
// including while its confirmation stands open, and so is either during a launch.

// Erases the game folder after a confirmation, then starts a full check at once.
export function eraseGameData({ state, actions }) {
  if (state.updateState === GameUpdateState.Updating) {
    openDialog({ content: tr('UpdateGame') });
    return;
  }
  const operation = actions.begin('dataFolder');
  if (!operation) return;
  const release = operation.end;
  openDialog({
    content: tr('confirmTip_Clear'),
    onOk: async () => {
      const endBusy = actions.setBusy('clearData');
      try {
        await ops.ClearData();
      } catch (error) {
        logFailure('ClearData')(error);
        return;
      } finally {
        endBusy();
        release();
      }
      actions.resetAfterErase();
      openDialog({ content: tr('Tip_Clean') });
      actions.gameCheck(true);
    },
    onCancel: release,
  });
}

// Lets the user pick a new data folder; the host moves the installation. No game check follows.
// Busy from the click on, before the first question to the host.
export async function changeDataFolder({ actions }) {
  const operation = actions.begin('dataFolder');
  if (!operation) return;
  const release = operation.end;
  const endBusy = actions.setBusy('changePath');
  try {
    const oldPath = (await ops.GetPreference())?.dataPath;
    const result = await ops.ChangeDataDir(t('changePath'));
    if (result?.isSuccess) {
      const newPath = (await ops.GetPreference())?.dataPath;
      if (newPath !== oldPath) openDialog({ content: tr('Tip_ChangePathSuccessed') });
    } else {
      openDialog({ content: tr('Tip_ChangePathFailed') });
    }
  } catch (error) {
    logFailure('ChangeDataDir')(error);
  } finally {
    endBusy();
    release();
  }
}

// The version-notes items from an answer of GetVersionInfo: one per version, the edition's entry
// (mainland, or the page language), the version listed last first. null when the answer is unusable.
export function versionNoteItems(answer, mainland, lang) {
  const info = answer?.info;
  if (!info || typeof info !== 'object' || Array.isArray(info)) return null;
  const edition = mainland ? 'mainland' : lang;
  const items = Object.entries(info).map(([version, entries]) => {
    const entry = entries?.[edition] ?? {};
    return { version, date: String(entry.date ?? ''), content: String(entry.content ?? '') };
  });
  return items.length > 0 ? items.reverse() : null;
}

// Asks the host for its version notes; answers the answer when it holds notes, else null. The
// dialog takes the entries of the edition and language when it shows them.
export async function loadVersionInfo() {
  try {
    const answer = await ops.GetVersionInfo();
    return versionNoteItems(answer, true, '') ? answer : null;
  } catch (error) {
    logFailure('GetVersionInfo')(error);
    return null;
  }
}
