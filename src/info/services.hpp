#pragma once
// The information services: the news document with its cache, the built-in version notes, the
// request relay for the page's usage reports, and the device identifier.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "info/records.hpp"

struct App;

// A news document is a few kilobytes of lists and addresses; anything longer is not one.
inline constexpr uint64_t kMaxNewsBytes = 16 << 20;

// The news record for key (or "default"). The document is fetched until a call obtains a record
// from it and then kept: later calls answer from it without a request, each key its own record
// (or "default", or else the first record obtained). Nothing is logged.
std::optional<DynamicInformations> fetchDynamicInformations(App& app, const std::string& key);

// Reads the first JSON value of a news document body: its records by information key.
std::optional<std::map<std::string, DynamicInformations>> readNewsDocument(const std::string& body);
// The same, picking the record for key, or "default".
std::optional<DynamicInformations> pickNewsRecord(const std::string& body, const std::string& key);

// The DOM-ready task: tries with the preference language every 10 seconds until a record comes
// back, then emits "fetch-dynamic-information".
void runInformationTask(App& app);

// The built-in version notes, read afresh; nullopt (logged) when they do not read.
std::optional<VersionJson> getVersionInfo();
// The same from a given text.
std::optional<VersionJson> readVersionNotes(const std::string& text);

// POSTs body to url as JSON and answers the status, or 500 when no answer came; the answer's body
// is not read. The request's stall limit runs on clock.
int64_t goFetch(const Clock& clock, const std::string& url, const std::string& body);

// The first network interface's hardware address as lowercase hex, or the failure's text.
std::string getMac();
std::string hexHardwareAddress(const std::vector<unsigned char>& bytes);
