#pragma once
// The host's shared HTTP client (libcurl). Every request carries the host's User-Agent; callers
// decide which status counts as success (as a rule only 200). Requests speak http and https only,
// redirects included. They use the proxy that the standard variables (http_proxy, https_proxy,
// all_proxy, no_proxy) name, except towards loopback addresses, which are always reached directly.
//
// No request waits for ever: the connection must stand within kConnectLimitMs, and a request during
// which no byte moves (status line, headers, body, or the request's own body going out) for its
// stall limit fails like a server that cannot be reached. A slow answer that keeps moving is never
// cut short.
//
// A request whose answer is bounded (a body limit, or the status only) must also end within its
// deadline, however its bytes come: a server that drips a byte now and then never trips the stall
// limit and would otherwise hold the request (and whatever its caller holds) for ever. The deadline
// is the time the largest answer the request accepts takes on a slow link, plus a base for the
// connection and a slow server: see answerDeadlineMs.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "base/result.hpp"

inline constexpr const char* kUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/110.0.0.0 "
    "Safari/537.36";

inline constexpr int64_t kConnectLimitMs = 10000;
inline constexpr int64_t kStallLimitMs = 10000;
// The deadline of a bounded request: kDeadlineBaseMs, plus its body limit at kSlowLinkBytesPerSecond
// (1 Mbit/s). The body limits are set well above what a server really sends (the remote manifest's
// 64 MiB against about 11 MB for 100,000 entries), so a real answer has room on links much slower
// than that: the 100,000-entry manifest in its 572 s takes about 350 s at 0.25 Mbit/s, the slowest
// link an update must still finish on. A dripping server holds the manifest for under ten minutes,
// the version request for about a minute.
inline constexpr int64_t kDeadlineBaseMs = 60000;
inline constexpr int64_t kSlowLinkBytesPerSecond = 128 * 1024;
int64_t answerDeadlineMs(uint64_t maxBodyBytes);
// HttpRequest::deadlineMs: answerDeadlineMs of the body limit, for a bounded request; none for one
// without a limit that reads its body (an answer of any length is expected).
inline constexpr int64_t kDeadlineFromLimit = -1;

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::string body;                  // sent when method is POST
    std::vector<std::string> headers;  // "Name: value"
    bool userAgent = true;             // false only for the second copy's request to the first
    uint64_t maxBodyBytes = 0;         // a longer answer (after decompression) fails; 0: no limit
    int64_t stallLimitMs = kStallLimitMs;  // no byte moving for this long fails the request
    Clock clock = systemClock();           // times the stall limit
    bool statusOnly = false;               // the body is not read: the answer ends with its headers
    int64_t deadlineMs = kDeadlineFromLimit;  // the request fails when not ended this long after its start; 0: none
};

struct HttpResponse {
    long status = 0;
    std::string body;
};

// Sends the request and reads the whole answer. A failure text when no answer came.
Result<HttpResponse> httpRequest(const HttpRequest& request);
// A GET with the default limits; its stall limit runs on clock.
Result<HttpResponse> httpGet(const std::string& url, uint64_t maxBodyBytes = 0, const Clock& clock = systemClock());

// Streams the answer's body into file (created or replaced) and answers the status. Unless the
// status is 200, the file is removed again.
Result<long> httpGetToFile(const std::string& url, const std::filesystem::path& file);

// Percent-encodes text as a URL query value.
std::string queryEscape(const std::string& text);

// Percent-encodes text as a URL path: every byte but letters, digits, "-", ".", "_", "~" and "/".
std::string pathEscape(std::string_view text);

// The no_proxy list handed to libcurl: the one from the environment (as libcurl would read it, may
// be null) with the loopback addresses added.
std::string noProxyList(const char* fromEnvironment);

// Rules every transfer of the host follows, on either client: http and https only (redirects
// too) and the trusted certificate authorities. curl is a CURL handle.
void applyTransferRules(void* curl);

// Trusts only the certificate authorities of this PEM file for https, on both clients, from now on
// (for tests with a throwaway authority); empty: the system's store again.
void setTrustedCaFile(const std::filesystem::path& file);
