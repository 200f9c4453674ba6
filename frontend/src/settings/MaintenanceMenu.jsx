// The maintenance menu and its trigger beside the major button.
export default function MaintenanceMenu() {
  return null;
}
