// The information panel: the banner carousel and the notice tabs of the news record that the host
// answers for the information key. Invisible, but keeping its place, while there is no record.
import { useEffect, useRef, useState } from 'react';
import { INFORMATION_EVENT, logFailure, onHostEvent, ops } from '../host.js';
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
  // mainland record on every edition. Asked when first shown, on every change of the page
  // language (not only of the key: the host answers each key its own record), of the mainland
  // flag or the sdk value, and at each host event. The newest request wins: an answer that
  // arrives after a newer request went out is dropped, so a slow answer for the language left
  // behind cannot replace the record of the language shown.
  const { configKnown, mainland } = state;
  useEffect(() => {
    if (!configKnown) return undefined;
    let current = true;
    ops.FetchDynamicInformations(informationKey(mainland, lang)).then((answer) => {
      if (current) setRecord(answer ?? null);
    }, logFailure('FetchDynamicInformations'));
    return () => {
      current = false;
    };
  }, [configKnown, mainland, lang, sdkChannel, announcements]);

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
