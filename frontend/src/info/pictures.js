// The per-language pictures: logo and title artwork. The English-edition languages share the
// English logo but each has its own title artwork.
const IMAGES = '/assets/images';

const SUFFIX = { zh_CN: '', zh_TW: '-tw', en_US: '-en', ja_JP: '-ja', ko_KR: '-ko' };
const TITLE_SUFFIX = { ...SUFFIX, es_ES: '-es', fr_FR: '-fr', th_TH: '-th', id_ID: '-id', de_DE: '-de' };

export const KOREAN_RATING_MARK = `${IMAGES}/ko_mark.png`;

// { logo, title } for a page language; a code outside the ten has no pictures.
export function languagePictures(lang) {
  if (!Object.hasOwn(TITLE_SUFFIX, lang)) return { logo: null, title: null };
  const logoSuffix = Object.hasOwn(SUFFIX, lang) ? SUFFIX[lang] : SUFFIX.en_US;
  return {
    logo: `${IMAGES}/app-logo${logoSuffix}.png`,
    title: `${IMAGES}/app-theme-title${TITLE_SUFFIX[lang]}.png`,
  };
}
