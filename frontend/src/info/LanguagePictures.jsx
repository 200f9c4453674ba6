// The per-language logo, title artwork and age-rating mark.
export default function LanguagePictures() {
  return null;
}
