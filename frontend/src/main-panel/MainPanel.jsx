import { useRef } from 'react';
import { Col, Progress, Row } from 'antd';
import { useFitText } from '../shell/fitText.js';
import MaintenanceMenu from '../settings/MaintenanceMenu.jsx';
import { useLang } from '../i18n/index.js';
import { usePage } from '../state/context.js';
import { GameUpdateState } from '../state/page.js';
import { progressText, speedText } from '../state/size.js';
import './main-panel.css';

const STATE_TEXT = {
  [GameUpdateState.None]: 'CheckUpdate',
  [GameUpdateState.Checking]: 'CheckUpdate',
  [GameUpdateState.FirstFetch]: 'fetchGame',
  [GameUpdateState.Ready]: 'fetchUpdate',
  [GameUpdateState.Updating]: 'UpdateGame',
  [GameUpdateState.Done]: 'StartGame',
};

const ENABLED = new Set([GameUpdateState.FirstFetch, GameUpdateState.Ready, GameUpdateState.Done]);

function ProgressArea() {
  const { t } = useLang();
  const { state } = usePage();
  const checking = state.updateState === GameUpdateState.Checking;
  if (!checking && state.updateState !== GameUpdateState.Updating) return null;
  // Formatted here, in the page language of the moment.
  const figures = progressText(state.progress, t);
  return (
    <div className="app-game-update-progress">
      <div className="app-game-update-progress-line">
        <span className="app-game-update-progress-title">
          {t(checking ? 'verifydata' : 'downloading')} {state.percent} %
        </span>
        {/* Nothing to put in the brackets until the first progress event has arrived. */}
        {figures && <span className="app-game-update-progress-desc"> ({figures})</span>}
      </div>
      <Progress
        className="app-game-update-progress-bar"
        percent={state.percent}
        showInfo={false}
        status="active"
        size={['100%', 8]}
        strokeColor="#F7BE37"
        railColor="#03061f66"
      />
      {checking ? (
        <div className="app-game-update-speed-space" />
      ) : (
        <div className="app-game-update-speed">
          {state.paused ? t('paused') : `${t('downloadSpeed')}：${speedText(state.speed, t)}${t('per_second')}`}
        </div>
      )}
    </div>
  );
}

function PauseButton() {
  const { t } = useLang();
  const { state, actions } = usePage();
  if (state.updateState !== GameUpdateState.Updating) return null;
  const icon = state.paused ? '/assets/images/app-update-resume.png' : '/assets/images/app-update-pause.png';
  return (
    <button
      type="button"
      className="app-game-pause-btn"
      title={t(state.paused ? 'resumeTip' : 'pauseTip')}
      onClick={actions.togglePause}
    >
      <img src={icon} alt="" />
    </button>
  );
}

function MajorButton() {
  const { t, lang } = useLang();
  const { state, actions } = usePage();
  const waiting = state.updateState === GameUpdateState.Updating;
  const text = t(STATE_TEXT[state.updateState]);
  const label = useRef(null);
  useFitText(label, [text, lang]);
  return (
    <div className={waiting ? 'app-game-bottom-space waiting' : 'app-game-bottom-space'}>
      <button
        type="button"
        className={`app-game-entry-btn ${lang}`}
        disabled={!ENABLED.has(state.updateState)}
        onClick={actions.majorButton}
      >
        <span ref={label} className="app-game-gameUpdateState-textFiled">
          {text}
        </span>
      </button>
      <div className="app-game-entry-menu-slot">
        <MaintenanceMenu />
      </div>
    </div>
  );
}

// The major button's column holds its whole frame (315 px and 15 px to the right edge): a
// narrower column lets the frame reach over the pause column and cover the pause button.
const MAJOR_COLUMN = 330;

// The strip at the bottom: progress, pause, and the major button with the maintenance menu.
export default function MainPanel() {
  return (
    <Row className="app-game-main-panel" wrap={false} align="middle">
      <Col flex="auto" className="app-game-progress-col">
        <ProgressArea />
      </Col>
      <Col flex="128px">
        <PauseButton />
      </Col>
      <Col flex={`${MAJOR_COLUMN}px`} className="app-game-major-col">
        <MajorButton />
      </Col>
    </Row>
  );
}
