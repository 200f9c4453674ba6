#include "shell/runtime_script.hpp"

#include "base/json_record.hpp"

namespace {
// Messages to the host are JSON texts posted to the "launcher" handler, which answers each with a
// promise: for an operation, "" when it has no result, else the result's JSON text.
constexpr const char* kRuntime = R"js((() => {
  const handler = window.webkit.messageHandlers.launcher;
  const send = (message) => handler.postMessage(JSON.stringify(message));
  const app = {};
  for (const name of OPERATIONS) {
    app[name] = (...args) => send({ op: name, args }).then((r) => (r === '' ? undefined : JSON.parse(r)));
  }
  const subscriptions = new Map();
  const launcher = {
    app: Object.freeze(app),
    automation: AUTOMATION,
    window: Object.freeze({
      show: () => send({ shell: 'show' }),
      minimise: () => send({ shell: 'minimise' }),
      quit: () => send({ shell: 'quit' }),
    }),
    openInBrowser: (url) => send({ shell: 'openInBrowser', url: url == null ? '' : String(url) }),
    onEvent: (name, callback) => {
      if (!subscriptions.has(name)) subscriptions.set(name, []);
      subscriptions.get(name).push(callback);
    },
    deliverEvent: (name, values) => {
      for (const callback of subscriptions.get(name) || []) {
        try { callback(...values); } catch (e) { console.error(e); }
      }
    },
  };
  Object.defineProperty(window, 'launcher', { value: Object.freeze(launcher) });
  document.addEventListener('mousedown', (event) => {
    if (event.button !== 0 || !(event.target instanceof Element)) return;
    if (event.target.closest('[data-drag-region]')) send({ shell: 'drag' });
  }, true);
})();
)js";
}  // namespace

std::string runtimeScript(const std::vector<std::string>& operationNames, bool automation) {
    std::string script = kRuntime;
    std::string names = dumpJson(toJson(operationNames));
    script.replace(script.find("OPERATIONS"), 10, names);
    script.replace(script.find("AUTOMATION"), 10, automation ? "true" : "false");
    return script;
}
