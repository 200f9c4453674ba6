// The one place that knows which operations are in flight; what may run together is decided by
// the table of state/rules.js. Every flow that talks to the host for longer than a click goes
// through begin(kind):
//   null         refused, or joined to a running operation that answers for it: send nothing.
//   an operation { current(), end() }: current() stays true until a later operation supersedes it
//                (its late answers are then dropped); end() takes it out of flight (again: nothing).
// running() lists the kinds in flight; onChange hears every change of that list and of the busy
// overlay.
// The busy overlay is owned the same way: holdBusy(text) answers a release function, and the
// overlay shows while any holder is left, with the text of the newest one.
import { decide, supersedes } from './rules.js';

export function createInFlight(onChange = () => {}) {
  const flying = [];
  const holders = [];

  const running = () => [...new Set(flying.map((operation) => operation.kind))];
  const changed = () => {
    const top = holders.at(-1);
    onChange({ running: running(), busy: holders.length > 0, busyText: top ? top.text : '' });
  };
  const land = (operation) => {
    const index = flying.indexOf(operation);
    if (index === -1) return false;
    flying.splice(index, 1);
    return true;
  };

  return {
    begin(kind) {
      if (decide(kind, running()) !== 'start') return null;
      for (const older of flying.filter((operation) => supersedes(kind, operation.kind))) {
        older.superseded = true;
        land(older);
      }
      const operation = { kind, superseded: false };
      flying.push(operation);
      changed();
      return {
        current: () => !operation.superseded,
        end: () => {
          if (land(operation)) changed();
        },
      };
    },

    running,

    busy: () => holders.length > 0,

    holdBusy(text) {
      const holder = { text };
      holders.push(holder);
      changed();
      let released = false;
      return () => {
        if (released) return;
        released = true;
        holders.splice(holders.indexOf(holder), 1);
        changed();
      };
    },
  };
}
