// The page's flows over the store: start-up, launcher re-check, game check, update, launch,
// pause and music. Nothing here waits for a usage report; an operation that fails at the shell
// level, without a result, changes nothing but what it must bring back (the busy overlay, the
// launch's music and interactive flags) and is written to the console.
import { onHostEvent, ops, quitApp, showWindow } from '../host.js';
import { recordConfig, recordPreference } from '../debug.js';
import { fill, i18n, setBodyLanguageClass, t } from '../i18n/index.js';
import { openDialog } from '../shell/dialog.jsx';
import { reportUsage } from '../usage/report.js';
import { GameUpdateState, wholePercent } from './page.js';
import { formatSize } from './size.js';

export const PROGRESS_EVENTS = ['game-check-progress', 'game-update-progress'];
export const INFORMATION_EVENT = 'fetch-dynamic-information';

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

function logFailure(operation) {
  return (error) => console.error(`${operation} failed:`, error);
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

  const checkFailed = (error) => retryOrQuit(error, () => actions.gameCheck());

  const actions = {
    setBusy(key) {
      dispatch({ type: 'busy', text: key });
    },
    endBusy() {
      dispatch({ type: 'endBusy' });
    },
    setDrawerOpen(open) {
      dispatch({ type: 'drawerOpen', value: open });
    },
    resetAfterErase() {
      dispatch({ type: 'resetAfterErase' });
    },

    // gameCheck(flag) passes the full-check flag; gameCheck() is the retry form without one.
    gameCheck(...flag) {
      if (getState().updateState === GameUpdateState.Updating) return;
      dispatch({ type: 'checkStart' });
      ops.CheckGameUpdate(...flag.slice(0, 1)).then((answer) => {
        if (answer?.error) {
          checkFailed(answer.error);
          return;
        }
        dispatch({ type: 'checkAnswer', value: answer });
      }, logFailure('CheckGameUpdate'));
    },

    launcherRecheck(followUp) {
      actions.setBusy('Tip_Updating');
      ops.CheckAppUpdate().then(
        (code) => {
          actions.endBusy();
          if (code === 1) updateQuestion();
          else if (code === 2) retryOrQuit('Tip_Error2', () => actions.launcherRecheck(false));
          else if (code === 3) {
            openDialog({ content: t('checkVersionTip'), okText: t('confirm') });
            if (followUp) actions.gameCheck(false);
          }
        },
        (error) => {
          actions.endBusy();
          logFailure('CheckAppUpdate')(error);
        },
      );
    },

    update() {
      dispatch({ type: 'updateStart' });
      reportUsage('launcher.download_begin', 'download start', '0');
      ops.UpdateGame().then((answer) => {
        if (answer?.isFailed) {
          retryOrQuit(answer.data, () => actions.update());
          reportUsage('launcher.download_fail', 'download fail', '0', [['fail_code', t(answer.data)]]);
          return;
        }
        dispatch({ type: 'updateDone', version: answer?.data });
        reportUsage('launcher.download_complete', 'download over', '0');
      }, logFailure('UpdateGame'));
    },

    launch() {
      ops.GameRunCheck().then((running) => {
        if (running) {
          openDialog({ content: t('Tip_Error7') });
          return;
        }
        dispatch({ type: 'interactive', value: false });
        ops.CheckGameUpdate(false).then(
          (answer) => {
            if ((Number(answer?.totalUpdateSize) || 0) === 0) {
              const musicOn = getState().musicOn;
              if (musicOn) dispatch({ type: 'musicOn', value: false });
              const back = () => {
                dispatch({ type: 'musicOn', value: musicOn });
                dispatch({ type: 'interactive', value: true });
              };
              ops.StartGame().then(back, (error) => {
                back();
                logFailure('StartGame')(error);
              });
              return;
            }
            dispatch({ type: 'interactive', value: true });
            if (answer.error) checkFailed(answer.error);
            else dispatch({ type: 'checkAnswer', value: answer });
          },
          (error) => {
            dispatch({ type: 'interactive', value: true });
            logFailure('CheckGameUpdate')(error);
          },
        );
      }, logFailure('GameRunCheck'));
    },

    majorButton() {
      const state = getState();
      if (state.updateState === GameUpdateState.FirstFetch || state.updateState === GameUpdateState.Ready) {
        openDialog({
          content: fill(t('confirmTip_Update'), formatSize(state.totalUpdateSize, t)),
          onOk: () => actions.update(),
          cancelText: t('quit'),
          onCancel: quitApp,
        });
      } else if (state.updateState === GameUpdateState.Done) {
        actions.launch();
      }
    },

    togglePause() {
      if (getState().updateState !== GameUpdateState.Updating) return;
      ops.PauseOrResumeUpdateGame().then(
        (paused) => dispatch({ type: 'paused', value: paused }),
        logFailure('PauseOrResumeUpdateGame'),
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
    if (typeof lang === 'string' && lang !== '') {
      i18n
        .changeLanguage(lang)
        .then(() => setBodyLanguageClass(lang))
        .catch(logFailure(`language ${lang}`));
    }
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
  openDialog({ content: t(key), okText: t('retry'), onOk: retry, cancelText: t('quit'), onCancel: quitApp });
}

// The launcher has been replaced: OK quits.
function updateQuestion() {
  openDialog({ content: t('Tip_Update'), onOk: quitApp });
}
