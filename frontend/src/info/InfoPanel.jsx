// The information panel: the banner carousel and the notice tabs of the news record that the host
// answers for the information key. Invisible, but keeping its place, while there is no record.
import { useEffect, useRef, useState } from 'react';
import { onHostEvent, ops } from '../host.js';
import { useLang } from '../i18n/index.js';
import { usePage } from '../state/context.js';
import BannerCarousel from './BannerCarousel.jsx';
import NoticeTabs from './NoticeTabs.jsx';
import { informationKey } from './rules.js';
import './info.css';

export const LARKSPUR = 'larkspur';
const INFORMATION_EVENT = 'fetch-dynamic-information';

export default function InfoPanel() {
  const { state } = usePage();
  const { lang } = useLang();
  const [record, setRecord] = useState(null);
  const key = informationKey(state.mainland, lang);
  const { sdkChannel } = state;
  // Counts the host's "fetch-dynamic-information" events. The host offers no way to unsubscribe,
  // so the one subscription stays for the page's life and does nothing once the panel is gone.
  const [announcements, setAnnouncements] = useState(0);
  const subscribed = useRef(false);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    if (!subscribed.current) {
      subscribed.current = true;
      onHostEvent(INFORMATION_EVENT, () => {
        if (mounted.current) setAnnouncements((count) => count + 1);
      });
    }
    return () => {
      mounted.current = false;
    };
  }, []);

  // The key is known only once the configuration has answered: asking earlier would ask for the
  // mainland record on every edition, and the host keeps the first record it obtains for the run.
  // Asked when first shown, on a change of the key or the sdk value, and at each host event.
  // An answer that arrives after a newer request went out is still applied: the host keeps the
  // first record it obtains, so every answer carries the same record once there is one.
  const { configKnown } = state;
  useEffect(() => {
    if (!configKnown) return undefined;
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
  }, [configKnown, key, sdkChannel, announcements]);

  if (sdkChannel === LARKSPUR) return <div className="app-game-contents-area app-game-contents-blank" />;

  // Without a record the panel draws nothing but keeps its place.
  if (!record) return <div className="app-game-contents-area app-game-contents-empty" />;
  return (
    <div className="app-game-contents-area">
      <BannerCarousel banners={record.banner ?? []} />
      <div className="app-game-notifications">
        <NoticeTabs record={record} />
      </div>
    </div>
  );
}
