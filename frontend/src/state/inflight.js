// The one place that knows which operations are in flight. Every flow that talks to the host
// for longer than a click goes through it:
//   latest(kind)  a new request of `kind` supersedes the earlier ones: ticket.current() is false
//                 for every ticket but the newest, so late answers of older requests are dropped.
//   claim(kind)   a second request while one of `kind` runs is refused: null, else a release
//                 function (calling it again does nothing).
// The busy overlay is owned the same way: holdBusy(text) answers a release function, and the
// overlay shows while any holder is left, with the text of the newest one.
export function createInFlight(onBusyChange = () => {}) {
  const newest = new Map();
  const running = new Set();
  const holders = [];

  const busyChanged = () => {
    const top = holders.at(-1);
    onBusyChange({ busy: holders.length > 0, busyText: top ? top.text : '' });
  };

  return {
    latest(kind) {
      const ticket = (newest.get(kind) ?? 0) + 1;
      newest.set(kind, ticket);
      return { current: () => newest.get(kind) === ticket };
    },

    claim(kind) {
      if (running.has(kind)) return null;
      running.add(kind);
      let released = false;
      return () => {
        if (released) return;
        released = true;
        running.delete(kind);
      };
    },

    running: (kind) => running.has(kind),

    holdBusy(text) {
      const holder = { text };
      holders.push(holder);
      busyChanged();
      let released = false;
      return () => {
        if (released) return;
        released = true;
        holders.splice(holders.indexOf(holder), 1);
        busyChanged();
      };
    },
  };
}
