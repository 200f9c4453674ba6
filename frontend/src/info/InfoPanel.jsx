// The information panel: banners and notice tabs from the news record.
export default function InfoPanel() {
  return null;
}
