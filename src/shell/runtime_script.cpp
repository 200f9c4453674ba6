/*
 * Builds the JavaScript that gives a page its window.launcher object. A fixed template holds three
 * capitalised placeholders, which are swapped for JSON or boolean literals before the optional
 * mark printer is appended. In the page, operation calls and shell requests go out through one
 * send function, while deliverEvent runs the callbacks that onEvent stored under the event's name.
 */
#include "shell/runtime_script.hpp"

#include "base/json_record.hpp"

#include <string_view>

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
    language: LANGUAGE,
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

// A mark's startTime counts from performance.timeOrigin, so their sum is wall-clock time. Marks
// made before observe runs are not printed, because buffered entries are not asked for.
constexpr const char* kMarkPrinter = R"js((() => {
  new PerformanceObserver((list) => {
    for (const mark of list.getEntries()) {
      console.info('launcher-mark ' + mark.name + ' ' + Math.round(performance.timeOrigin + mark.startTime));
    }
  }).observe({ type: 'mark' });
})();
)js";

// The name must occur in the text: otherwise find gives npos and replace throws std::out_of_range.
void replaceOnce(std::string& text, std::string_view name, const std::string& value) {
    text.replace(text.find(name), name.size(), value);
}
}  // namespace

std::string runtimeScript(const std::vector<std::string>& operationNames, const std::string& language,
                          bool automation, bool printMarks) {
    std::string script = kRuntime;
    // Each search starts at the top and respects case, so "SetLanguage" in the inserted list is
    // not mistaken for LANGUAGE; an operation name holding the capitalised word would be.
    replaceOnce(script, "OPERATIONS", dumpJson(toJson(operationNames)));
    replaceOnce(script, "LANGUAGE", dumpJson(json(language)));
    replaceOnce(script, "AUTOMATION", automation ? "true" : "false");
    if (printMarks) script += kMarkPrinter;
    return script;
}
