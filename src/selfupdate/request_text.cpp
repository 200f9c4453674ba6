/*
 * Trims Unicode white space from both ends of a text and formats the current time for a request.
 * Both trimming loops share one UTF-8 decoder, whose -1 for malformed bytes is not a space, so
 * such bytes stop the trim and are kept. The time text joins local wall-clock time with the
 * seconds elapsed since static initialization.
 */
#include <chrono>
#include <cstdio>
#include <ctime>

#include "platform/platform.hpp"
#include "selfupdate/selfupdate.hpp"

namespace {

const auto processStart = std::chrono::steady_clock::now();

// The code point starting at text[i] and its length in bytes; -1 for a malformed sequence.
std::pair<long, size_t> decodeAt(std::string_view text, size_t i) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
    if (length == 0 || i + length > text.size()) return {-1, 1};
    if (length == 1) return {lead, 1};
    // The mask keeps the lead byte's payload bits: E3 80 80 gives 3, then 0xc0, then 0x3000.
    long cp = lead & (0x7f >> length);
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xc0) != 0x80) return {-1, 1};
        cp = (cp << 6) | (byte(i + k) & 0x3f);
    }
    return {cp, length};
}

bool isUnicodeSpace(long cp) {
    return (cp >= 0x09 && cp <= 0x0d) || cp == 0x20 || cp == 0x85 || cp == 0xa0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200a) || cp == 0x2028 || cp == 0x2029 || cp == 0x202f || cp == 0x205f ||
           cp == 0x3000;
}

}  // namespace

std::string trimUnicodeSpace(std::string_view text) {
    size_t begin = 0;
    while (begin < text.size()) {
        auto [cp, length] = decodeAt(text, begin);
        if (!isUnicodeSpace(cp)) break;
        begin += length;
    }
    size_t end = text.size();
    while (end > begin) {
        // Steps back over continuation bytes to where the last character may start, at most four
        // bytes in all.
        size_t start = end - 1;
        while (start > begin && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xc0) == 0x80) --start;
        auto [cp, length] = decodeAt(text, start);
        // A stray continuation byte after a space makes the decoded length fall short of end, so
        // both stay.
        if (start + length != end || !isUnicodeSpace(cp)) break;
        end = start;
    }
    return std::string(text.substr(begin, end - begin));
}

std::string requestTimeValue() {
    using namespace std::chrono;
    auto now = system_clock::now();
    auto sinceEpoch = duration_cast<nanoseconds>(now.time_since_epoch()).count();
    std::time_t seconds = static_cast<std::time_t>(sinceEpoch / 1'000'000'000);
    long nanos = static_cast<long>(sinceEpoch % 1'000'000'000);
    std::tm local = platform::localTime(seconds);
    char date[64], zone[64];
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &local);
    std::strftime(zone, sizeof zone, "%z %Z", &local);
    double elapsed = duration<double>(steady_clock::now() - processStart).count();
    char text[192];
    // Nanoseconds are zero-padded to nine digits: 5000000 prints as .005000000.
    std::snprintf(text, sizeof text, "%s.%09ld %s m=+%.9f", date, nanos, zone, elapsed);
    return text;
}
