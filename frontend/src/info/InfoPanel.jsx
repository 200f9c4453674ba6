// The information panel: the banner carousel and the notice tabs of the news record that the host
// answers for the information key. Invisible, but keeping its place, while there is no record.
import { useEffect, useState } from 'react';
import { ops } from '../host.js';
import { useLang } from '../i18n/index.js';
import { usePage } from '../state/context.js';
import BannerCarousel from './BannerCarousel.jsx';
import NoticeTabs from './NoticeTabs.jsx';
import { informationKey } from './rules.js';
import './info.css';

export const LARKSPUR = 'larkspur';

export default function InfoPanel() {
  const { state } = usePage();
  const { lang } = useLang();
  const [record, setRecord] = useState(null);
  const key = informationKey(state.mainland, lang);
  const { sdkChannel } = state;
  // Bumped by the page shell at each "fetch-dynamic-information" event of the host.
  const announcements = state.informationAnnouncements ?? 0;

  // Asked when first shown, on a change of the key or the sdk value, and at each host event.
  // An answer that arrives after a newer request went out is still applied: the host keeps the
  // first record it obtains, so every answer carries the same record once there is one.
  useEffect(() => {
    let current = true;
    ops.FetchDynamicInformations(key).then(
      (answer) => {
        if (current || answer) setRecord(answer ?? null);
      },
      (error) => console.error('FetchDynamicInformations failed:', error),
    );
    return () => {
      current = false;
    };
  }, [key, sdkChannel, announcements]);

  if (sdkChannel === LARKSPUR) return <div className="app-game-contents-area app-game-contents-blank" />;

  return (
    <div className={record ? 'app-game-contents-area' : 'app-game-contents-area app-game-contents-empty'}>
      <BannerCarousel banners={record?.banner ?? []} />
      <div className="app-game-notifications">
        <NoticeTabs record={record} />
      </div>
    </div>
  );
}
