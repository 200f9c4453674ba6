// The page's flows over the store: start-up, launcher re-check, game check, update, launch,
// pause and music. Nothing here waits for a usage report; an operation that fails at the shell
// level, without a result, changes nothing but what it must bring back (the busy overlay, the
// launch's music and interactive flags) and is written to the console.
import { INFORMATION_EVENT, logFailure, onHostEvent, ops, quitApp, showWindow } from '../host.js';
import { recordConfig, recordPreference } from '../debug.js';
import { switchLanguage, t } from '../i18n/index.js';
import { openDialog, tr } from '../shell/dialog.jsx';
import { reportUsage } from '../usage/report.js';
import { createInFlight } from './inflight.js';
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

// The progress fields of one delivery of either progress event.
export function progressOf(name, payload) {
  const values = payload ?? {};
  if (name === 'game-check-progress') {
    return {
      percent: wholePercent(values.verified, values.total),
      progressText: `${values.verified ?? 0} / ${values.total ?? 0}`,
      speedText: '',
    };
  }
  return {
    percent: wholePercent(values.downloaded, values.total),
    progressText: `${formatSize(values.downloaded, t)} / ${formatSize(values.total, t)}`,
    speedText: formatSize(values.speed, t),
  };
}

export function createPageActions(store) {
  const { getState, dispatch } = store;
  const inFlight = createInFlight((busy) => dispatch({ type: 'busy', ...busy }));

  const checkFailed = (error) => retryOrQuit(error, () => actions.gameCheck());

  const actions = {
    // Shows the busy overlay with the text of `key` until the answered release function is called.
    setBusy(key) {
      return inFlight.holdBusy(key);
    },
    // A second operation of `kind` while one runs is refused (null); else a release function.
    claim(kind) {
      return inFlight.claim(kind);
    },
    setDrawerOpen(open) {
      dispatch({ type: 'drawerOpen', value: open });
    },
    resetAfterErase() {
      dispatch({ type: 'resetAfterErase' });
    },

    // gameCheck(flag) passes the full-check flag; gameCheck() is the retry form without one.
    // The newest check wins: answers of a check that a later one superseded are dropped.
    gameCheck(...flag) {
      if (getState().updateState === GameUpdateState.Updating) return;
      const ticket = inFlight.latest('gameCheck');
      dispatch({ type: 'checkStart' });
      ops.CheckGameUpdate(...flag.slice(0, 1)).then(
        (answer) => {
          if (!ticket.current()) return;
          if (answer?.error) {
            checkFailed(answer.error);
            return;
          }
          dispatch({ type: 'checkAnswer', value: answer });
        },
        (error) => {
          if (!ticket.current()) return;
          logFailure('CheckGameUpdate')(error);
          checkFailed(CHECK_FAILED);
        },
      );
    },

    launcherRecheck(followUp) {
      const release = inFlight.claim('launcherCheck');
      if (!release) return;
      const endBusy = actions.setBusy('Tip_Updating');
      const done = () => {
        endBusy();
        release();
      };
      ops.CheckAppUpdate().then(
        (code) => {
          done();
          if (code === 1) updateQuestion();
          else if (code === 2) retryOrQuit('Tip_Error2', () => actions.launcherRecheck(false));
          else if (code === 3) {
            openDialog({ content: tr('checkVersionTip'), okText: tr('confirm') });
            if (followUp) actions.gameCheck(false);
          }
        },
        (error) => {
          done();
          logFailure('CheckAppUpdate')(error);
        },
      );
    },

    // One download at a time; starting it drops the answers of any check still out.
    update() {
      const release = inFlight.claim('update');
      if (!release) return;
      inFlight.latest('gameCheck');
      dispatch({ type: 'updateStart' });
      reportUsage('launcher.download_begin', 'download start', '0');
      ops.UpdateGame().then(
        (answer) => {
          release();
          if (answer?.isFailed) {
            retryOrQuit(answer.data, () => actions.update());
            reportUsage('launcher.download_fail', 'download fail', '0', [['fail_code', t(answer.data)]]);
            return;
          }
          dispatch({ type: 'updateDone', version: answer?.data });
          reportUsage('launcher.download_complete', 'download over', '0');
        },
        (error) => {
          release();
          logFailure('UpdateGame')(error);
          retryOrQuit(UPDATE_FAILED, () => actions.update());
        },
      );
    },

    // One launch at a time, from the first click until the game has ended (or nothing started).
    launch() {
      const release = inFlight.claim('launch');
      if (!release) return;
      ops.GameRunCheck().then((running) => {
        if (running) {
          release();
          openDialog({ content: tr('Tip_Error7') });
          return;
        }
        dispatch({ type: 'interactive', value: false });
        const ticket = inFlight.latest('gameCheck');
        ops.CheckGameUpdate(false).then(
          (answer) => {
            if ((Number(answer?.totalUpdateSize) || 0) === 0) {
              const musicOn = getState().musicOn;
              if (musicOn) dispatch({ type: 'musicOn', value: false });
              const back = () => {
                dispatch({ type: 'musicOn', value: musicOn });
                dispatch({ type: 'interactive', value: true });
                release();
              };
              ops.StartGame().then(back, (error) => {
                back();
                logFailure('StartGame')(error);
              });
              return;
            }
            dispatch({ type: 'interactive', value: true });
            release();
            if (!ticket.current()) return;
            if (answer.error) checkFailed(answer.error);
            else dispatch({ type: 'checkAnswer', value: answer });
          },
          (error) => {
            dispatch({ type: 'interactive', value: true });
            release();
            logFailure('CheckGameUpdate')(error);
          },
        );
      }, (error) => {
        release();
        logFailure('GameRunCheck')(error);
      });
    },

    // The update question stands once: a second click while it is open adds no second dialog.
    majorButton() {
      const state = getState();
      if (state.updateState === GameUpdateState.FirstFetch || state.updateState === GameUpdateState.Ready) {
        const release = inFlight.claim('updateQuestion');
        if (!release) return;
        openDialog({
          content: tr('confirmTip_Update', formatSize(state.totalUpdateSize, t)),
          onOk: () => {
            release();
            actions.update();
          },
          cancelText: tr('quit'),
          onCancel: () => {
            release();
            quitApp();
          },
        });
      } else if (state.updateState === GameUpdateState.Done) {
        actions.launch();
      }
    },

    // The host's answer decides what shows; a click while one is outstanding is refused, so two
    // answers can never arrive out of order.
    togglePause() {
      if (getState().updateState !== GameUpdateState.Updating) return;
      const release = inFlight.claim('pause');
      if (!release) return;
      ops.PauseOrResumeUpdateGame().then(
        (paused) => {
          release();
          if (getState().updateState === GameUpdateState.Updating) dispatch({ type: 'paused', value: paused });
        },
        (error) => {
          release();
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
    onHostEvent(name, (payload) => dispatch({ type: 'progress', ...progressOf(name, payload) }));
  }
  // Recorded for the tests of the real window; the information panel subscribes on its own.
  onHostEvent(INFORMATION_EVENT, () => {});

  whenDocumentLoaded(() => {
    showWindow();
    reportUsage('launcher.connect', 'open launcher', '0');
    ops.CheckAppUpdate().then((code) => {
      if (code === 1) updateQuestion();
      else if (code === 2) retryOrQuit('Tip_Error2', () => actions.launcherRecheck(true));
      else if (code === 0 || code === 3) actions.gameCheck(false);
    }, logFailure('CheckAppUpdate'));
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
