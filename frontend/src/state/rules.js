// What may run together on the page: the one rule every flow, control, dialog and progress event
// follows. The host runs each operation on a thread of its own and answers in any order, so the
// page keeps a list of the operations it has in flight (state/inflight.js) and asks this table
// before it starts another.
//
// An operation of a kind is in flight from the click that starts it until its outcome is settled:
// a check or a download whose failure dialog waits for Retry or Quit is still in flight (the panel
// stays Checking or Updating), a launch runs from the first click until the game has ended, the
// data-folder operations from the click (with their question) until the host has answered.
//
//   kind            refused while one of these runs         supersedes      joins
//   launcherCheck   launcherCheck                           -               -
//   quickCheck      launch, update                          quickCheck      fullCheck
//   fullCheck       launch, update                          quick, full     -
//   launch          launch, quick/fullCheck, update,        -               -
//                   dataFolder
//   update          update, launch, dataFolder              quick, full     -
//   updateQuestion  updateQuestion                          -               -
//   pause           pause; runs only during an update       -               -
//   dataFolder      dataFolder, launch, update              -               -
//   speedLimit,     -                                       their own kind  -
//   maxSpeed
//
// refused:    nothing is sent; the click does nothing (its control is closed, see CONTROLS).
// supersedes: the older operation's late answer is dropped; the newest decides.
// joins:      nothing is sent; the running operation's answer decides (a full check covers the
//             quick one, so the start-up check does not replace the player's repair).
// waits for:  not the page's business. The host's content lock makes a check, a download, an erase
//             and a data-folder move wait for each other, so a download started over a check
//             begins after that check has ended on the host.
//
// Controls are closed while an operation of a listed kind is in flight (CONTROLS). Progress events
// count only while the operation they report on owns the panel (EVENT_OWNERS): a superseded check
// still running on the host does not move the download bar. Dialogs take keys only while no busy
// overlay stands over them (acceptsDialogInput).

const CHECKS = ['quickCheck', 'fullCheck'];

export const RULES = Object.freeze({
  launcherCheck: { refusedWhile: ['launcherCheck'] },
  quickCheck: { refusedWhile: ['launch', 'update'], supersedes: ['quickCheck'], joins: ['fullCheck'] },
  fullCheck: { refusedWhile: ['launch', 'update'], supersedes: CHECKS },
  launch: { refusedWhile: ['launch', ...CHECKS, 'update', 'dataFolder'] },
  update: { refusedWhile: ['update', 'launch', 'dataFolder'], supersedes: CHECKS },
  updateQuestion: { refusedWhile: ['updateQuestion'] },
  pause: { refusedWhile: ['pause'], runsOnlyWith: ['update'] },
  dataFolder: { refusedWhile: ['dataFolder', 'launch', 'update'] },
  speedLimit: { supersedes: ['speedLimit'] },
  maxSpeed: { supersedes: ['maxSpeed'] },
});

// Each control and the kinds in flight that close it.
export const CONTROLS = Object.freeze({
  gear: ['launch'],
  maintenanceMenu: ['launch', ...CHECKS, 'update'],
  checkUpdate: ['launcherCheck'],
  versionNotes: ['update'],
  changePath: ['update', 'launch', 'dataFolder'],
  clearData: ['update', 'launch', 'dataFolder'],
});

// Each progress event and the kinds whose operation it reports on (the pre-launch check is the
// launch's own).
export const EVENT_OWNERS = Object.freeze({
  'game-check-progress': [...CHECKS, 'launch'],
  'game-update-progress': ['update'],
});

const anyOf = (kinds, running) => kinds.some((kind) => running.includes(kind));

// What starting an operation of `kind` does while `running` (kinds) are in flight:
// 'refuse', 'join' or 'start'.
export function decide(kind, running) {
  const rule = RULES[kind];
  if (!rule) throw new Error(`no rule for ${kind}`);
  if (anyOf(rule.refusedWhile ?? [], running)) return 'refuse';
  if (rule.runsOnlyWith && !anyOf(rule.runsOnlyWith, running)) return 'refuse';
  if (anyOf(rule.joins ?? [], running)) return 'join';
  return 'start';
}

export function supersedes(kind, other) {
  return (RULES[kind].supersedes ?? []).includes(other);
}

// The control is closed while any kind that closes it is in flight.
export function isClosed(control, running) {
  return anyOf(CONTROLS[control], running ?? []);
}

// A progress event changes the panel only while an operation it reports on is in flight.
export function eventCounts(name, running) {
  return anyOf(EVENT_OWNERS[name] ?? [], running);
}

// Dialogs sit under the busy overlay: while it stands, their keys do nothing (nor can they be
// clicked).
export function acceptsDialogInput(busy) {
  return !busy;
}
