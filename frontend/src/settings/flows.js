// The flows behind the settings drawer and the maintenance menu. Each takes the page's
// { state, actions } at the moment of the click; none throws to its caller.
import { ops } from '../host.js';
import { t } from '../i18n/index.js';
import { openDialog } from '../shell/dialog.jsx';
import { GameUpdateState } from '../state/page.js';

// Host calls that fail at the shell level change nothing; the page only notes them.
export function reportFailure(operation) {
  return (error) => console.error(`${operation} failed:`, error);
}

// Opens the data folder in the system's file manager; nothing is shown on the page.
export function openDataFolder() {
  return ops.ExploreDataDir().then(() => {}, reportFailure('ExploreDataDir'));
}

// Erases the game folder after a confirmation, then starts a full check at once.
export function eraseGameData({ state, actions }) {
  if (state.updateState === GameUpdateState.Updating) {
    openDialog({ content: t('UpdateGame') });
    return;
  }
  openDialog({
    content: t('confirmTip_Clear'),
    onOk: async () => {
      actions.setBusy('clearData');
      try {
        await ops.ClearData();
      } catch (error) {
        reportFailure('ClearData')(error);
        return;
      } finally {
        actions.endBusy();
      }
      actions.resetAfterErase();
      openDialog({ content: t('Tip_Clean') });
      actions.gameCheck(true);
    },
    onCancel: () => {},
  });
}

// Lets the user pick a new data folder; the host moves the installation. No game check follows.
export async function changeDataFolder({ actions }) {
  let oldPath;
  try {
    oldPath = (await ops.GetPreference())?.dataPath;
  } catch (error) {
    reportFailure('GetPreference')(error);
    return;
  }
  actions.setBusy('changePath');
  try {
    const result = await ops.ChangeDataDir(t('changePath'));
    if (result?.isSuccess) {
      const newPath = (await ops.GetPreference())?.dataPath;
      if (newPath !== oldPath) openDialog({ content: t('Tip_ChangePathSuccessed') });
    } else {
      openDialog({ content: t('Tip_ChangePathFailed') });
    }
  } catch (error) {
    reportFailure('ChangeDataDir')(error);
  } finally {
    actions.endBusy();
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

// Asks the host for its version notes; answers the items to show, or null.
export async function loadVersionNotes(mainland, lang) {
  try {
    return versionNoteItems(await ops.GetVersionInfo(), mainland, lang);
  } catch (error) {
    reportFailure('GetVersionInfo')(error);
    return null;
  }
}
