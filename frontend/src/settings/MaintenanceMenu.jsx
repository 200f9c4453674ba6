import { Dropdown } from 'antd';
import { useLang } from '../i18n/index.js';
import { usePage } from '../state/context.js';
import { GameUpdateState } from '../state/page.js';
import { isClosed } from '../state/rules.js';
import { eraseGameData, openDataFolder } from './flows.js';
import './settings.css';

// The maintenance menu and its trigger beside the major button: open the data folder, repair (a full
// check), erase. Closed to checks, downloads and launches (state/rules.js).
export default function MaintenanceMenu() {
  const { t, lang } = useLang();
  const page = usePage();
  const { state, actions } = page;
  const updating = state.updateState === GameUpdateState.Updating;
  const disabled = isClosed('maintenanceMenu', state.running);

  const entries = {
    InstallPath: () => openDataFolder(),
    click2repair: () => actions.gameCheck(true),
    DlSourceClear: () => eraseGameData(page),
  };
  const items = Object.keys(entries).map((key) => ({
    key,
    label: <span className={`app-game-entry-menu-item ${lang}`}>{t(key)}</span>,
  }));

  return (
    <Dropdown
      trigger={['click']}
      placement="topRight"
      arrow={false}
      autoFocus={false}
      disabled={disabled}
      classNames={{ root: 'app-game-entry-menu-popup', menu: 'app-game-entry-menu' }}
      menu={{ items, selectable: false, onClick: ({ key }) => entries[key]() }}
    >
      <button type="button" className="app-game-entry-menu-trigger" disabled={disabled}>
        <img
          src={updating ? '/assets/images/app-major-btn-menu-ban.png' : '/assets/images/app-major-btn-menu.png'}
          alt=""
        />
      </button>
    </Dropdown>
  );
}
