// The banner carousel: one slide per banner, stepped only by the arrow strips and the dots,
// wrapping both ways. The click area over the middle opens the link of the banner on show.
import { useRef, useState } from 'react';
import { Carousel } from 'antd';
import { openInBrowser } from '../host.js';

const ARROW = '/assets/images/notice-arrow.png';
const FRAME = '/assets/images/notice-mask.png';

// A new number of banners starts again at the first (a fresh carousel and a fresh position); the
// same number keeps the position.
export default function BannerCarousel({ banners }) {
  return <Slides key={banners.length} banners={banners} />;
}

function Slides({ banners }) {
  const carousel = useRef(null);
  const [index, setIndex] = useState(0);
  const link = banners[index]?.link || '';

  const openBanner = () => {
    if (link) openInBrowser(link);
  };

  return (
    <div className="app-game-banner">
      <div className="app-game-banner-bgi">
        <Carousel
          ref={carousel}
          autoplay={false}
          draggable={false}
          swipe={false}
          infinite
          dots
          afterChange={setIndex}
        >
          {banners.map((banner, i) => (
            <div key={i} className="app-game-banner-slide">
              <img src={banner.img} alt="" draggable={false} />
            </div>
          ))}
        </Carousel>
        <div className="app-game-banner-clickarea" onClick={openBanner} />
        <img className="app-game-banner-frame" src={FRAME} alt="" draggable={false} />
      </div>
      <div className="app-game-banner-prev" onClick={() => carousel.current?.prev()}>
        <img src={ARROW} alt="" draggable={false} />
      </div>
      <div className="app-game-banner-next" onClick={() => carousel.current?.next()}>
        <img src={ARROW} alt="" draggable={false} />
      </div>
    </div>
  );
}
