#pragma once
// The launcher's self-update: asks the update server for the latest launcher version and, when it
// differs from the running one, downloads that executable, checks its code signature and puts it in
// place of the running executable (effective at the next start).
#include <cstdint>
#include <filesystem>
#include <string>

#include "base/http.hpp"
#include "base/result.hpp"
#include "platform/service.hpp"
#include "platform/signature.hpp"

struct App;

// The longest answer to the version request: a version name and a line break, with room to spare.
inline constexpr uint64_t kMaxVersionAnswerBytes = 64 * 1024;

// What the self-update works on besides the App: the running executable (its folder receives the
// ".<name>.new" and ".<name>.old" companions), the trust anchors of the signature check and the
// command that stops the protection service.
struct SelfUpdateSetup {
    Result<std::filesystem::path> runningExe;
    platform::SignatureTrust trust;
    platform::Command stopService;
};

// The process's own: its executable, the build's trust anchors, the protection-service stop.
SelfUpdateSetup processSelfUpdateSetup();

// Answers 0 (switched off, or the executable's folder is not writable: an installed package that
// its package manager updates), 1 (replaced), 2 (failed) or 3 (up to date). At most one runs at a time
// in the process; a second call waits for the first.
int64_t CheckAppUpdate(App& app, const SelfUpdateSetup& setup);

// The latest version named by the answer to the version request, trimmed of white space.
std::string getLatestVersion(const App& app, const HttpResponse& response);

// Downloads version's executable and puts it in place; true when it was.
bool updateApp(App& app, const std::string& version, const SelfUpdateSetup& setup);

// The steps after the download: writes bytes to the ".new" companion, checks its signature and
// swaps it in. On failure the running executable is untouched and no ".new" file is left behind.
Status placeExecutable(std::string bytes, const SelfUpdateSetup& setup);

// The swap itself: fresh is synced to disk, the executable gets the second name old (a hard link),
// fresh is renamed over the executable's name, the folder is synced, and old is removed (or hidden
// where the system refuses). The name never stands empty: a kill or a power cut at any step leaves
// the previous or the new executable under it.
Status swapExecutable(const std::filesystem::path& executable, const std::filesystem::path& fresh,
                      const std::filesystem::path& old);

// The value of the "t" query parameter: the local time with fraction, offset and zone, and the
// seconds since the process started, e.g. "2026-12-15 05:01:02.123456789 +0100 CET m=+3.500000000".
std::string requestTimeValue();

// text without white space (as Unicode defines it, line breaks included) at either end.
std::string trimUnicodeSpace(std::string_view text);
