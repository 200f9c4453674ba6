// The per-language logo, title artwork and, in Korean, the age-rating mark.
import { useLang } from '../i18n/index.js';
import { KOREAN_RATING_MARK, languagePictures } from './pictures.js';
import './info.css';

export default function LanguagePictures() {
  const { lang } = useLang();
  const { logo, title } = languagePictures(lang);
  return (
    <>
      {logo && <img className="app-top-logo" src={logo} alt="" draggable={false} />}
      <div className="app-game-main-theme">
        {title && <img className="app-game-main-theme-title" src={title} alt="" draggable={false} />}
      </div>
      {lang === 'ko_KR' && (
        <img className="app-game-main-theme-komark" src={KOREAN_RATING_MARK} alt="" draggable={false} />
      )}
    </>
  );
}
