import dayjs from 'dayjs';
import customParseFormat from 'dayjs/plugin/customParseFormat';

dayjs.extend(customParseFormat);

// The languages whose information panel, channel bar and logo come from the en_US edition.
export const ENGLISH_EDITION = ['es_ES', 'fr_FR', 'th_TH', 'id_ID', 'de_DE'];

// The key the news record and the channel row are chosen by.
export function informationKey(mainland, lang) {
  if (mainland) return 'mainland';
  if (ENGLISH_EDITION.includes(lang)) return 'en_US';
  return lang;
}

const DATE_FORMATS = ['YYYY-MM-DD', 'YYYY-M-D'];

// A notice's date as shown: month-day in the current year, the full date otherwise. A text that
// is not a year-month-day date is shown as it is.
export function noticeDate(time, now = dayjs()) {
  const text = typeof time === 'string' ? time.trim() : '';
  const date = dayjs(text, DATE_FORMATS, true);
  if (!date.isValid()) return text;
  return date.year() === now.year() ? date.format('MM-DD') : date.format('YYYY-MM-DD');
}

// Grid spans (of 24) of the date and title cells: a month-day date is narrower than the rest.
export function noticeSpans(dateText) {
  return [...dateText].length === 5 ? [3, 21] : [6, 18];
}
