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
          return new Promise((resolve, reject) => pending.push({ name, args, resolve, reject }));
        };
      },
    },
  );

  const settle = (index, name, value) => {
    if (index === -1) throw new Error(`no outstanding call of ${name} (outstanding: ${fake.pendingNames()})`);
    const [call] = pending.splice(index, 1);
    if (value instanceof Error) call.reject(value);
    else call.resolve(value);
  };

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
    // The operations still waiting for an answer, oldest first.
    pendingNames: () => pending.map((call) => String(call.name)),
    // Arguments of the oldest outstanding call of `name`.
    argsOf: (name) => pending.find((call) => call.name === name)?.args,
    // Arguments of every outstanding call of `name`, oldest first.
    pendingArgs: (name) => pending.filter((call) => call.name === name).map((call) => call.args),
    // Answers (or fails) the oldest outstanding call of `name`; throws when there is none. The host
    // runs each call on a thread of its own, so answerNewest answers the latest call first.
    answer(name, value) {
      settle(pending.findIndex((call) => call.name === name), name, value);
    },
    answerNewest(name, value) {
      settle(pending.findLastIndex((call) => call.name === name), name, value);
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
