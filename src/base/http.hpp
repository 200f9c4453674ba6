#pragma once
// The host's shared HTTP client (libcurl). Every request carries the host's User-Agent; callers
// decide which status counts as success (as a rule only 200).
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/result.hpp"

inline constexpr const char* kUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/110.0.0.0 "
    "Safari/537.36";

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::string body;                  // sent when method is POST
    std::vector<std::string> headers;  // "Name: value"
    bool userAgent = true;             // false only for the second copy's request to the first
};

struct HttpResponse {
    long status = 0;
    std::string body;
};

// Sends the request and reads the whole answer. A failure text when no answer came.
Result<HttpResponse> httpRequest(const HttpRequest& request);
Result<HttpResponse> httpGet(const std::string& url);

// Streams the answer's body into file (created or replaced) and answers the status. Unless the
// status is 200, the file is removed again.
Result<long> httpGetToFile(const std::string& url, const std::filesystem::path& file);

// Percent-encodes text as a URL query value.
std::string queryEscape(const std::string& text);
