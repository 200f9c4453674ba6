// The channel icons at the top right: the row of the edition's channels for the information key.
import { Avatar, Popover } from 'antd';
import { useLang } from '../i18n/index.js';
import ExternalLink from '../shell/ExternalLink.jsx';
import { usePage } from '../state/context.js';
import { channelRow } from './channels.js';
import { LARKSPUR } from './InfoPanel.jsx';
import { informationKey } from './rules.js';
import './info.css';

function ChannelIcon({ entry }) {
  return <Avatar className="app-channel-icon" size={38} src={entry.icon} alt="" draggable={false} />;
}

function ChannelEntry({ entry }) {
  if (entry.qr) {
    return (
      <Popover
        placement="bottom"
        arrow={false}
        mouseEnterDelay={0.1}
        mouseLeaveDelay={0.1}
        classNames={{ root: 'app-channel-qr' }}
        content={<img className="app-channel-qr-picture" src={entry.qr} alt="" draggable={false} />}
      >
        <span className={`app-channel-entry app-channel-${entry.id}`}>
          <ChannelIcon entry={entry} />
        </span>
      </Popover>
    );
  }
  return (
    <span className={`app-channel-entry app-channel-${entry.id}`}>
      <ExternalLink href={entry.link}>
        <ChannelIcon entry={entry} />
      </ExternalLink>
    </span>
  );
}

export default function ChannelBar() {
  const { state } = usePage();
  const { lang } = useLang();
  const entries = state.sdkChannel === LARKSPUR ? [] : channelRow(informationKey(state.mainland, lang));
  return (
    <div className="app-channel-bar">
      {entries.map((entry) => (
        <ChannelEntry key={entry.id} entry={entry} />
      ))}
    </div>
  );
}
