import { useBlobUrl } from './media.js';

// Bottom to top: the looping muted video, the mask picture and the left gradient.
export default function Background() {
  const video = useBlobUrl('/assets/movies/spine.mp4');
  return (
    <div className="app-background">
      {video && <video className="app-background-video" src={video} autoPlay loop muted playsInline />}
      <img className="app-background-mask" src="/assets/images/app-mask.png" alt="" />
      <div className="app-background-gradient" />
    </div>
  );
}
