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
