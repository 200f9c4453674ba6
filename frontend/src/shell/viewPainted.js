// Work that waits until the live view's first frame is on screen (the major button painted): what
// the player cannot see yet is left out of the view's first commit and made after it.
let painted = false;
const waiting = [];

// Called once, when that frame has been drawn (src/main.jsx).
export function viewPainted() {
  painted = true;
  for (const callback of waiting.splice(0)) callback();
}

// Runs `callback` after that frame, at once when it has already been drawn.
export function afterViewPainted(callback) {
  if (painted) callback();
  else waiting.push(callback);
}
