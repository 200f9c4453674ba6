import { useEffect, useState } from 'react';

// The background video and the music start only once the view's first frame is on screen
// (main.jsx calls startMedia), so that their set-up does not delay it.
let releaseMedia;
const mediaStarted = new Promise((resolve) => {
  releaseMedia = resolve;
});

export function startMedia() {
  releaseMedia();
}

// Media elements cannot load from the page's own scheme: the file is fetched and played from a
// blob URL. Gives null until the media may start and the blob is ready (or when the file cannot
// be read).
export function useBlobUrl(path) {
  const [url, setUrl] = useState(null);
  useEffect(() => {
    let made = null;
    let live = true;
    mediaStarted
      .then(() => (live ? fetch(path) : null))
      .then((response) => {
        if (!response) return null;
        if (!response.ok) throw new Error(`status ${response.status}`);
        return response.blob();
      })
      .then((blob) => {
        if (!blob) return;
        made = URL.createObjectURL(blob);
        if (live) setUrl(made);
        else URL.revokeObjectURL(made);
      })
      .catch((error) => console.error(`${path} not loaded:`, error));
    return () => {
      live = false;
      if (made) URL.revokeObjectURL(made);
    };
  }, [path]);
  return url;
}

// A playing media element pauses while the window is hidden (a game runs) or minimised, and
// plays on when the window is back; `src` restarts the watch when the element is replaced.
export function usePausedWhileHidden(element, src) {
  useEffect(() => {
    const media = element.current;
    if (!media) return undefined;
    const follow = () => {
      if (document.hidden) media.pause();
      else media.play().catch(() => {});
    };
    if (document.hidden) media.pause();
    document.addEventListener('visibilitychange', follow);
    return () => document.removeEventListener('visibilitychange', follow);
  }, [element, src]);
}
