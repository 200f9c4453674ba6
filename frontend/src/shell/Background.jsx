import { useRef, useState } from 'react';
import { useBlobUrl, usePausedWhileHidden } from './media.js';

// The video's first frame: shown from the first frame of the page until the video plays over it.
export const VIDEO_POSTER = '/assets/movies/spine-poster.jpg';

// Bottom to top: the looping muted video (its first frame as a picture until it plays; the
// picture then goes, so that no frame of the video paints it again), the mask picture and the
// left gradient.
export default function Background() {
  const video = useBlobUrl('/assets/movies/spine.mp4');
  const element = useRef(null);
  const [playing, setPlaying] = useState(false);
  usePausedWhileHidden(element, video);
  return (
    <div className="app-background">
      {!playing && <img className="app-background-video" src={VIDEO_POSTER} alt="" />}
      {video && (
        <video
          ref={element}
          className="app-background-video"
          src={video}
          poster={VIDEO_POSTER}
          autoPlay
          loop
          muted
          playsInline
          onPlaying={() => {
            if (!playing) performance.mark('background-video-playing');
            setPlaying(true);
          }}
        />
      )}
      <img className="app-background-mask" src="/assets/images/app-mask.png" alt="" />
      <div className="app-background-gradient" />
    </div>
  );
}
