#include "platform/process.hpp"

namespace platform {

namespace {
// One argument as the Windows C runtime splits command lines.
std::string quoteArgument(const std::string& arg) {
    if (arg.empty()) return "\"\"";
    if (arg.find_first_of(" \t\"") == std::string::npos) return arg;
    std::string out = "\"";
    size_t slashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++slashes;
        } else if (c == '"') {
            out.append(slashes + 1, '\\');  // the backslashes before it doubled, then one for the quote
            slashes = 0;
        } else {
            slashes = 0;
        }
        out += c;
    }
    out.append(slashes, '\\');  // backslashes before the closing quote are doubled
    out += '"';
    return out;
}
}  // namespace

std::string windowsCommandLine(const std::string& program, const std::vector<std::string>& args) {
    std::string line = quoteArgument(program);
    for (const auto& a : args) {
        line += ' ';
        line += quoteArgument(a);
    }
    return line;
}

}  // namespace platform
