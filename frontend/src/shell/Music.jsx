import { useEffect, useRef } from 'react';
import { useLang } from '../i18n/index.js';
import { usePage } from '../state/context.js';
import { useBlobUrl, usePausedWhileHidden } from './media.js';

// The background music loops from the start at half volume and is muted (still playing) while
// music on is false; it pauses while the window is hidden or minimised.
export function MusicPlayer() {
  const { state } = usePage();
  const src = useBlobUrl('/assets/audios/music.ogg');
  const audio = useRef(null);
  usePausedWhileHidden(audio, src);
  useEffect(() => {
    if (audio.current) audio.current.muted = !state.musicOn;
  }, [state.musicOn, src]);
  if (!src) return null;
  return (
    <audio
      ref={audio}
      className="app-music"
      src={src}
      loop
      autoPlay
      preload="auto"
      onCanPlay={(event) => {
        event.currentTarget.volume = 0.5;
      }}
    />
  );
}

export function MusicButton() {
  const { t } = useLang();
  const { state, actions } = usePage();
  const icon = state.musicOn ? '/assets/images/app-music-pause.png' : '/assets/images/app-music-play.png';
  return (
    <button type="button" className="app-music-btn" title={t('musicTip')} onClick={actions.toggleMusic}>
      <img src={icon} alt="" />
    </button>
  );
}
