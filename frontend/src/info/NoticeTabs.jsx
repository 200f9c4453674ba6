// The notice tabs: activities, announcements and news, each only when its list has entries.
import { useState } from 'react';
import { Col, Row, Tabs } from 'antd';
import { useLang } from '../i18n/index.js';
import ExternalLink from '../shell/ExternalLink.jsx';
import { noticeDate, noticeSpans } from './rules.js';

const TABS = [
  { key: 'activities', label: 'activities', list: 'activities' },
  { key: 'announcements', label: 'notice', list: 'announcement' },
  { key: 'news', label: 'news', list: 'news' },
];

function NoticeList({ notices }) {
  return (
    <ul className="app-game-notifications-list">
      {notices.map((notice, i) => {
        const date = noticeDate(notice.time);
        const [dateSpan, titleSpan] = noticeSpans(date);
        return (
          <li key={i} className="app-game-notifications-link">
            <ExternalLink href={notice.link}>
              <Row>
                <Col span={dateSpan} className="app-game-notifications-time">
                  {date}
                </Col>
                <Col span={titleSpan}>
                  <div className="app-game-notifications-title">{notice.title}</div>
                </Col>
              </Row>
            </ExternalLink>
          </li>
        );
      })}
    </ul>
  );
}

export default function NoticeTabs({ record }) {
  const { t, lang } = useLang();
  const [chosen, setChosen] = useState(null);
  const present = TABS.filter((tab) => (record?.[tab.list]?.length ?? 0) > 0);
  const keys = present.map((tab) => tab.key);
  const fallback = keys.includes('announcements') ? 'announcements' : keys[0];
  const active = keys.includes(chosen) ? chosen : fallback;

  return (
    <Tabs
      className="app-announcements-tabs"
      activeKey={active}
      onChange={setChosen}
      animated={false}
      items={present.map((tab) => ({
        key: tab.key,
        label: <span className={`app-announcements-tab-content app-tab-${tab.key} ${lang}`}>{t(tab.label)}</span>,
        children: <NoticeList notices={record[tab.list]} />,
      }))}
    />
  );
}
