// The page's flows over the store: start-up, launcher re-check, game check, update, launch,
// pause and music. Nothing here waits for a usage report; an operation that fails at the shell
// level, without a result, changes nothing but what it must bring back (the busy overlay, the
// launch's music and interactive flags) and is written to the console.
import { INFORMATION_EVENT, logFailure, onHostEvent, ops, quitApp, showWindow } from '../host.js';
import { recordConfig, recordPreference } from '../debug.js';
import { fill, switchLanguage, t } from '../i18n/index.js';
import { gateDialogInput, openDialog, tr } from '../shell/dialog.jsx';
import { reportUsage } from '../usage/report.js';
import { createInFlight } from './inflight.js';
import { acceptsDialogInput, eventCounts } from './rules.js';
import { GameUpdateState, wholePercent } from './page.js';
import { formatSize } from './size.js';

export const PROGRESS_EVENTS = ['game-check-progress', 'game-update-progress'];

// What the failure dialog says when the check or the download failed in the shell itself,
// without an answer of the host: the texts of an unreachable server, with Retry and Quit.
const CHECK_FAILED = 'Tip_Error2';
const UPDATE_FAILED = 'Tip_Error3';

// Runs `run` once when the document has loaded, at once if it already has.
export function whenDocumentLoaded(run) {
  if (document.readyState === 'complete') {
    run();
    return;
  }
  const onLoad = () => {
    window.removeEventListener('load', onLoad);
    run();
  };
  window.addEventListener('load', onLoad);
}

// The progress fields of one delivery of either progress event, as numbers (state/page.js).
export function progressOf(name, payload) {
  const values = payload ?? {};
  if (name === 'game-check-progress') {
    return {
      percent: wholePercent(values.verified, values.total),
      progress: { unit: 'files', done: Number(values.verified) || 0, total: Number(values.total) || 0 },
      speed: '',
    };
  }
  return {
    percent: wholePercent(values.downloaded, values.total),
    progress: { unit: 'bytes', done: Number(values.downloaded) || 0, total: Number(values.total) || 0 },
    speed: Number(values.speed) || 0,
  };
}

// Every flow asks inFlight (by the table of state/rules.js) before it talks to the host, and
// holds its operation until the outcome is settled: a failure dialog keeps it in flight until
// Retry (which starts the next one) or Quit.
export function createPageActions(store) {
  const { getState, dispatch } = store;
  const inFlight = createInFlight((change) => dispatch({ type: 'inFlight', ...change }));
  gateDialogInput(() => acceptsDialogInput(inFlight.busy()));

  // One launcher check at a time, from start-up, the drawer or a retry; busyKey shows the overlay.
  const askLauncher = (busyKey, onCode) => {
    const operation = inFlight.begin('launcherCheck');
    if (!operation) return;
    const endBusy = busyKey ? inFlight.holdBusy(busyKey) : () => {};
    const done = () => {
      endBusy();
      operation.end();
    };
    ops.CheckAppUpdate().then(
      (code) => {
        done();
        onCode(code);
      },
      (error) => {
        done();
        logFailure('CheckAppUpdate')(error);
      },
    );
  };

  const actions = {
    // Shows the busy overlay with the text of `key` until the answered release function is called.
    setBusy(key) {
      return inFlight.holdBusy(key);
    },
    // An operation of `kind` (state/rules.js), or null when it is refused or joined.
    begin(kind) {
      return inFlight.begin(kind);
    },
    setDrawerOpen(open) {
      dispatch({ type: 'drawerOpen', value: open });
    },
    resetAfterErase() {
      dispatch({ type: 'resetAfterErase' });
    },

    // A progress event moves the panel only while the operation it reports on is in flight.
    progressEvent(name, payload) {
      if (eventCounts(name, inFlight.running())) dispatch({ type: 'progress', ...progressOf(name, payload) });
    },

    // gameCheck(flag) passes the full-check flag; gameCheck() is the retry form without one.
    // A quick check joins a running full check; otherwise the newest check wins.
    gameCheck(...flag) {
      if (getState().updateState === GameUpdateState.Updating) return;
      const operation = inFlight.begin(flag[0] === true ? 'fullCheck' : 'quickCheck');
      if (!operation) return;
      dispatch({ type: 'checkStart' });
      const failed = (key) =>
        retryOrQuit(key, () => {
          operation.end();
          actions.gameCheck();
        });
      ops.CheckGameUpdate(...flag.slice(0, 1)).then(
        (answer) => {
          if (!operation.current()) return;
          if (answer?.error) {
            failed(answer.error);
            return;
          }
          operation.end();
          dispatch({ type: 'checkAnswer', value: answer });
        },
        (error) => {
          if (!operation.current()) return;
          logFailure('CheckGameUpdate')(error);
          failed(CHECK_FAILED);
        },
      );
    },

    // The start-up launcher check: no overlay; 0 or 3 start the first quick check.
    launcherCheckAtStart() {
      askLauncher(null, (code) => {
        if (code === 1) updateQuestion();
        else if (code === 2) retryOrQuit('Tip_Error2', () => actions.launcherRecheck(true));
        else if (code === 0 || code === 3) actions.gameCheck(false);
      });
    },

    launcherRecheck(followUp) {
      askLauncher('Tip_Updating', (code) => {
        if (code === 1) updateQuestion();
        else if (code === 2) retryOrQuit('Tip_Error2', () => actions.launcherRecheck(false));
        else if (code === 3) {
          openDialog({ content: tr('checkVersionTip'), okText: tr('confirm') });
          if (followUp) actions.gameCheck(false);
        }
      });
    },

    // One download at a time; starting it drops the answers of any check still out.
    update() {
      const operation = inFlight.begin('update');
      if (!operation) return;
      dispatch({ type: 'updateStart' });
      reportUsage('launcher.download_begin', 'download start', '0');
      const failed = (key) =>
        retryOrQuit(key, () => {
          operation.end();
          actions.update();
        });
      ops.UpdateGame().then(
        (answer) => {
          if (answer?.isFailed) {
            failed(answer.data);
            reportUsage('launcher.download_fail', 'download fail', '0', [['fail_code', t(answer.data)]]);
            return;
          }
          operation.end();
          dispatch({ type: 'updateDone', version: answer?.data });
          reportUsage('launcher.download_complete', 'download over', '0');
        },
        (error) => {
          logFailure('UpdateGame')(error);
          failed(UPDATE_FAILED);
        },
      );
    },

    // One launch at a time, from the first click until the game has ended (or nothing started);
    // no check or data-folder operation starts meanwhile, so the pre-launch check is the only one.
    launch() {
      const operation = inFlight.begin('launch');
      if (!operation) return;
      ops.GameRunCheck().then((running) => {
        if (running) {
          operation.end();
          openDialog({ content: tr('Tip_Error7') });
          return;
        }
        ops.CheckGameUpdate(false).then(
          (answer) => {
            if ((Number(answer?.totalUpdateSize) || 0) === 0) {
              const musicOn = getState().musicOn;
              if (musicOn) dispatch({ type: 'musicOn', value: false });
              const back = () => {
                dispatch({ type: 'musicOn', value: musicOn });
                operation.end();
              };
              ops.StartGame().then(back, (error) => {
                back();
                logFailure('StartGame')(error);
              });
              return;
            }
            operation.end();
            if (answer.error) retryOrQuit(answer.error, () => actions.gameCheck());
            else dispatch({ type: 'checkAnswer', value: answer });
          },
          (error) => {
            operation.end();
            logFailure('CheckGameUpdate')(error);
          },
        );
      }, (error) => {
        operation.end();
        logFailure('GameRunCheck')(error);
      });
    },

    // The update question stands once: a second click while it is open adds no second dialog. Its
    // size is formatted as it is shown, in the page language of the moment.
    majorButton() {
      const state = getState();
      if (state.updateState === GameUpdateState.FirstFetch || state.updateState === GameUpdateState.Ready) {
        const operation = inFlight.begin('updateQuestion');
        if (!operation) return;
        const size = state.totalUpdateSize;
        openDialog({
          content: (lookup) => fill(lookup('confirmTip_Update'), formatSize(size, lookup)),
          onOk: () => {
            operation.end();
            actions.update();
          },
          cancelText: tr('quit'),
          onCancel: () => {
            operation.end();
            quitApp();
          },
        });
      } else if (state.updateState === GameUpdateState.Done) {
        actions.launch();
      }
    },

    // Only during a download. The host's answer decides what shows; a click while one is
    // outstanding is refused, so two answers can never arrive out of order.
    togglePause() {
      const operation = inFlight.begin('pause');
      if (!operation) return;
      ops.PauseOrResumeUpdateGame().then(
        (paused) => {
          operation.end();
          if (getState().updateState === GameUpdateState.Updating) dispatch({ type: 'paused', value: paused });
        },
        (error) => {
          operation.end();
          logFailure('PauseOrResumeUpdateGame')(error);
        },
      );
    },

    toggleMusic() {
      ops.SetAudioMute(!getState().musicOn).then(
        (musicOn) => dispatch({ type: 'musicOn', value: musicOn }),
        logFailure('SetAudioMute'),
      );
    },
  };
  return actions;
}

// The start-up after the first render; none of the first steps waits for another.
export function startPage(store, actions) {
  const { dispatch } = store;

  ops.GetPreference().then((preference) => {
    recordPreference(preference);
    dispatch({ type: 'preference', value: preference });
    const lang = preference?.lang;
    switchLanguage(lang, { onError: logFailure(`language ${lang}`) });
  }, logFailure('GetPreference'));

  ops.GetConfig().then((config) => {
    recordConfig(config);
    dispatch({ type: 'config', value: config });
  }, (error) => {
    logFailure('GetConfig')(error);
    dispatch({ type: 'config', value: {} });
  });

  for (const name of PROGRESS_EVENTS) {
    onHostEvent(name, (payload) => actions.progressEvent(name, payload));
  }
  // Recorded for the tests of the real window; the information panel subscribes on its own.
  onHostEvent(INFORMATION_EVENT, () => {});

  whenDocumentLoaded(() => {
    showWindow();
    reportUsage('launcher.connect', 'open launcher', '0');
    actions.launcherCheckAtStart();
  });
}

// A failure the user can only retry or answer by quitting.
function retryOrQuit(key, retry) {
  openDialog({ content: tr(key), okText: tr('retry'), onOk: retry, cancelText: tr('quit'), onCancel: quitApp });
}

// The launcher has been replaced: OK quits, and so does Escape.
function updateQuestion() {
  openDialog({ content: tr('Tip_Update'), onOk: quitApp, onEscape: quitApp });
}
