#pragma once
// STAND-IN range fetcher for tests and the benchmark: one plain libcurl ranged GET per range on one
// reused connection. The update engine replaces it with range requests over its own content client
// and scheduler (pause, speed limit, stall rule, progress); nothing else in delta/ depends on it.
#include <cstdint>
#include <string>

#include "content/delta/patch_build.hpp"

// Fetches ranges of the file at url, each request within timeoutMs. A 200 answer (the whole file)
// ends the request at once with NotSupported; any status but 206, or a 206 for other bytes than
// asked, is a failure.
RangeFetch curlRangeFetch(const std::string& url, int64_t timeoutMs);
