// The settings drawer: created hidden with the page and never destroyed.
export default function SettingsDrawer() {
  return null;
}
