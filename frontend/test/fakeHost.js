// A stand-in for the shell's `window.launcher` that records every call in one ordered log and
// lets the test deliver host events and answer operations when it chooses.

export function installFakeHost(answers = {}) {
  const log = [];
  const listeners = new Map();
  const pending = [];

  const app = new Proxy(
    {},
    {
      get(_target, name) {
        return (...args) => {
          log.push(`app.${String(name)}`);
          return new Promise((resolve) => pending.push({ name, args, resolve }));
        };
      },
    },
  );

  const fake = {
    log,
    app,
    window: {
      show: () => log.push('window.show'),
      minimise: () => log.push('window.minimise'),
      quit: () => log.push('window.quit'),
    },
    openInBrowser: (url) => log.push(`openInBrowser ${url}`),
    onEvent(name, callback) {
      log.push(`onEvent ${name}`);
      if (!listeners.has(name)) listeners.set(name, []);
      listeners.get(name).push(callback);
    },
    emit(name, ...values) {
      for (const callback of listeners.get(name) ?? []) callback(...values);
    },
    // Answers every outstanding call whose operation has an entry in `answers`.
    answerAll() {
      for (const call of pending.splice(0)) {
        if (call.name in answers) call.resolve(answers[call.name]);
        else pending.push(call);
      }
    },
  };
  window.launcher = fake;
  return fake;
}
