// Byte counts as the page shows them: two decimals, the unit text right after the number.
const KIB = 1024;
const MIB = 1048576;
const TEN_GIB = 10737418240;
const GIB = 1073741824;

export function formatSize(bytes, t) {
  const n = Number(bytes) || 0;
  if (n < KIB) return t('less1kb');
  if (n < MIB) return (n / KIB).toFixed(2) + t('kbyte');
  if (n < TEN_GIB) return (n / MIB).toFixed(2) + t('mbyte');
  return (n / GIB).toFixed(2) + t('gbyte');
}

// The figures beside the percent: file counts of a check, sizes of a download; empty before the
// first delivery.
export function progressText(progress, t) {
  if (!progress) return '';
  if (progress.unit === 'files') return `${progress.done} / ${progress.total}`;
  return `${formatSize(progress.done, t)} / ${formatSize(progress.total, t)}`;
}

// The download speed: formatted bytes per second, or the text held before a download reported one.
export function speedText(speed, t) {
  return typeof speed === 'number' ? formatSize(speed, t) : speed;
}
