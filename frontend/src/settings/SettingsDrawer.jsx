import { useCallback, useEffect, useRef, useState } from 'react';
import { Button, Col, Drawer, Row } from 'antd';
import { useLang } from '../i18n/index.js';
import ExternalLink from '../shell/ExternalLink.jsx';
import { useFitText } from '../shell/fitText.js';
import { afterViewPainted } from '../shell/viewPainted.js';
import { usePage } from '../state/context.js';
import { isClosed } from '../state/rules.js';
import { aboutLinks } from './edition.js';
import { changeDataFolder, eraseGameData, loadVersionInfo, openDataFolder } from './flows.js';
import LanguageChooser from './LanguageChooser.jsx';
import SpeedLimit, { useSpeedLimit } from './SpeedLimit.jsx';
import VersionNotes from './VersionNotes.jsx';
import './settings.css';

function SettingRow({ label, wide = false, className = '', children }) {
  return (
    <Row className={`app-setting-row ${className}`.trim()} align="middle">
      <Col span={8} className="app-setting-label">
        {label}
      </Col>
      <Col span={wide ? 16 : 10} className="app-setting-value">
        {children}
      </Col>
    </Row>
  );
}

// The settings drawer: created hidden with the page and never destroyed. Mask, gear and Escape
// close it. Until the configuration has arrived the mainland variants show. Its kit elements are
// made after the live view's first frame (or at once when it is opened before that), so that the
// first commit has less to do; the speed-limit preference is read at creation all the same.
export default function SettingsDrawer() {
  const { t, lang } = useLang();
  const page = usePage();
  const { state, actions } = page;
  const closed = (control) => isClosed(control, state.running);
  const limit = useSpeedLimit();
  const [made, setMade] = useState(false);
  useEffect(() => afterViewPainted(() => setMade(true)), []);
  const shown = made || state.drawerOpen;
  const about = aboutLinks(state.mainland, t);

  // The three path buttons share one row; long translations are set smaller to stay inside it.
  const pathButtons = useRef(null);
  useFitText(pathButtons, [lang, shown]);

  const [notes, setNotes] = useState(null);
  const closeNotes = useCallback(() => setNotes(null), []);
  const showNotes = () => loadVersionInfo().then((answer) => answer && setNotes(answer));

  return (
    <div className={state.drawerOpen ? 'app-setting-container app-setting-container-open' : 'app-setting-container'}>
      {shown && (
        <Drawer
          rootClassName="app-setting-drawer"
          open={state.drawerOpen}
          onClose={() => actions.setDrawerOpen(false)}
          placement="right"
          size={500}
          closable={false}
          title={null}
          mask={{ enabled: true, closable: true, blur: false }}
          getContainer={false}
          forceRender
        >
          <div className="app-setting-title">{t('AppContentTitle')}</div>
          <SettingRow label={t('launcherVersion')} wide>
            <span className="app-setting-launcher-version">{state.launcherVersion}</span>
          </SettingRow>
          <SettingRow label={t('fetchUpdate')} wide className="app-setting-row-fetch">
            <Button
              autoInsertSpace={false}
              size="small"
              className="app-setting-check-update"
              disabled={closed('checkUpdate')}
              onClick={() => actions.launcherRecheck(true)}
            >
              {t('CheckUpdate')}
            </Button>
          </SettingRow>

          <div className="app-setting-title">{t('AppupdateTitle')}</div>
          <SettingRow label={t('AppupdateLog')}>
            <Button autoInsertSpace={false} className="app-setting-version-notes" disabled={closed('versionNotes')} onClick={showNotes}>
              {t('logViewer')}
            </Button>
          </SettingRow>

          <div className="app-setting-title">{t('gameContent')}</div>
          <SettingRow label={t('contentVersion')} wide>
            <span className="app-setting-content-version">{state.contentVersion}</span>
          </SettingRow>
          <SettingRow label={t('downloadLimiter')} wide className="app-setting-row-limiter">
            <SpeedLimit limit={limit} />
          </SettingRow>
          <SettingRow label={t('savePath')} wide>
            <div ref={pathButtons} className="app-setting-path-buttons">
              <Button autoInsertSpace={false} size="small" className="app-setting-open-path" onClick={openDataFolder}>
                {t('logViewer')}
              </Button>
              <Button
                autoInsertSpace={false}
                size="small"
                className="app-setting-change-path"
                disabled={closed('changePath')}
                onClick={() => changeDataFolder(page)}
              >
                {t('changePath')}
              </Button>
              <Button
                autoInsertSpace={false}
                size="small"
                danger
                className="app-setting-clear-data"
                disabled={closed('clearData')}
                onClick={() => eraseGameData(page)}
              >
                {t('clearData')}
              </Button>
            </div>
          </SettingRow>

          {!state.mainland && (
            <>
              <div className="app-setting-lang-title">{t('langSwitch')}</div>
              <SettingRow label={t('launcherLanguage')}>
                <LanguageChooser />
              </SettingRow>
            </>
          )}

          <div className="app-setting-title">{t('about')}</div>
          <Row className="app-setting-row app-setting-links">
            <ExternalLink href={about.userAgreement} className="app-setting-link">
              {t('userAgreement')}
            </ExternalLink>
            <ExternalLink href={about.privacyPolicy} className="app-setting-link">
              {t('privacyPolicy')}
            </ExternalLink>
          </Row>
          <Row className="app-setting-row app-setting-company">{about.company}</Row>
        </Drawer>
      )}
      <VersionNotes answer={notes} mainland={state.mainland} onClose={closeNotes} />
    </div>
  );
}
