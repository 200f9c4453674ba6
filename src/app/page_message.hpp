#pragma once
// The messages the page posts to the host: a request to the shell ({"shell": name, "url": address})
// or an operation call ({"op": name, "args": [...]}).
#include <string>
#include <string_view>

#include "base/json_record.hpp"
#include "base/result.hpp"

struct PageMessage {
    std::string shell;  // the shell facility asked for; empty for an operation call
    std::string url;    // the address for "openInBrowser"
    std::string op;     // the operation's name
    json args = json::array();
};

// Operation arguments are flags, numbers and texts; a message nesting more containers than this is
// refused before anything else looks at it.
inline constexpr int kMaxPageMessageDepth = 32;

// Decodes a message text. A failure for text that is not a JSON object, that nests deeper than
// kMaxPageMessageDepth, or whose "shell", "url" or "op" is not a text.
Result<PageMessage> decodePageMessage(std::string_view text);
