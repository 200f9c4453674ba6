#pragma once
// The diagnostic log: one line per call on standard error, "YYYY/MM/DD hh:mm:ss " then the parts
// separated by single spaces; a list is written in square brackets.
#include <cstdint>
#include <ctime>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace logdetail {
inline void put(std::ostringstream& out, std::string_view s) { out << s; }
inline void put(std::ostringstream& out, const std::string& s) { out << s; }
inline void put(std::ostringstream& out, const char* s) { out << s; }
inline void put(std::ostringstream& out, bool b) { out << (b ? "true" : "false"); }
template <class T>
    requires std::is_arithmetic_v<T>
void put(std::ostringstream& out, T v) { out << +v; }
template <class T>
void put(std::ostringstream& out, const std::vector<T>& list) {
    out << '[';
    for (size_t i = 0; i < list.size(); ++i) {
        if (i) out << ' ';
        put(out, list[i]);
    }
    out << ']';
}
}  // namespace logdetail

// The parts of one line, without the time stamp.
template <class... Parts>
std::string joinLogParts(const Parts&... parts) {
    std::ostringstream out;
    bool first = true;
    ((out << (first ? "" : " "), first = false, logdetail::put(out, parts)), ...);
    return out.str();
}

// "2006/01/02 15:04:05 " for the given local time.
std::string logTimeStamp(std::time_t t);

// Where finished lines go; standard error unless a test replaces it. Returns the previous sink.
using LogSink = std::function<void(const std::string& line)>;
LogSink setLogSink(LogSink sink);

void writeLogLine(const std::string& partsText);
[[noreturn]] void writeFatalLine(const std::string& partsText);

template <class... Parts>
void logLine(const Parts&... parts) { writeLogLine(joinLogParts(parts...)); }

// Writes the line and ends the process with exit code 1.
template <class... Parts>
[[noreturn]] void logFatal(const Parts&... parts) { writeFatalLine(joinLogParts(parts...)); }

// Some fetch failures go to standard output instead of the log.
void printLine(const std::string& text);
