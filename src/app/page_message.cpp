#include "app/page_message.hpp"

namespace {
// The text under key: empty when the key is absent, a failure when its value is not a text.
bool takeText(json& message, const char* key, std::string& out) {
    auto it = message.find(key);
    if (it == message.end()) return true;
    if (!it->is_string()) return false;
    out = std::move(it->get_ref<std::string&>());
    return true;
}
}  // namespace

Result<PageMessage> decodePageMessage(std::string_view text) {
    bool tooDeep = false;
    // Depth is counted by the parser as it goes, so a deep text never reaches code that recurses.
    json message = json::parse(
        text.begin(), text.end(),
        [&tooDeep](int depth, json::parse_event_t event, json&) {
            if (depth >= kMaxPageMessageDepth &&
                (event == json::parse_event_t::object_start || event == json::parse_event_t::array_start))
                tooDeep = true;
            return !tooDeep;
        },
        false);
    if (tooDeep) return fail("message nested too deeply");
    if (message.is_discarded() || !message.is_object()) return fail("malformed message");
    PageMessage decoded;
    bool isShell = message.contains("shell");
    if (!takeText(message, "shell", decoded.shell) || !takeText(message, "url", decoded.url) ||
        !takeText(message, "op", decoded.op))
        return fail("malformed message");
    if (isShell) {
        if (decoded.shell.empty()) return fail("malformed message");
        return decoded;
    }
    if (decoded.op.empty()) return fail("malformed message");
    if (auto it = message.find("args"); it != message.end()) decoded.args = std::move(*it);
    return decoded;
}
