// The banner carousel: one slide per banner, stepped only by the arrow strips and the dots,
// wrapping both ways. The click area over the middle opens the link of the banner on show.
import { useRef, useState } from 'react';
import { Carousel } from 'antd';
import { openInBrowser } from '../host.js';

const ARROW = '/assets/images/notice-arrow.png';
const FRAME = '/assets/images/notice-mask.png';

export default function BannerCarousel({ banners }) {
  const carousel = useRef(null);
  const [shown, setShown] = useState({ index: 0, count: banners.length });
  // A new number of banners starts again at the first; the same number keeps the position.
  const index = shown.count === banners.length ? shown.index : 0;
  const link = banners[index]?.link || '';

  const openBanner = () => {
    if (link) openInBrowser(link);
  };

  return (
    <div className="app-game-banner">
      <div className="app-game-banner-bgi">
        <Carousel
          key={banners.length}
          ref={carousel}
          autoplay={false}
          draggable={false}
          swipe={false}
          infinite
          dots
          afterChange={(next) => setShown({ index: next, count: banners.length })}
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
