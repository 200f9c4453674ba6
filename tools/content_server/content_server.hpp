#pragma once
// A static file server on 127.0.0.1 for tests, benchmarks and the demo: serves one folder (the
// content store, launcher updates, a news document) and injects faults on request.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

// One fault, applied to the next `times` requests of `path` (0: every request).
struct Fault {
    std::string path{};          // request path, e.g. "/v1/data/a.pak"; empty matches every file
    int status = 0;              // answer this status with a short text body instead of the file
    int64_t stallAfter = -1;     // after this many body bytes, send nothing for stallMs
    int64_t stallMs = 0;
    int64_t resetAfter = -1;     // after this many body bytes, reset the connection (TCP RST)
    int64_t shortBy = 0;         // announce the full length, send this many bytes fewer, then close
    int64_t rate = 0;            // send at most this many bytes per second
    int64_t dripMs = 0;          // send the body one byte at a time, this many milliseconds apart
    int64_t corruptAt = -1;      // flip every bit of the byte at this offset
    bool ignoreRange = false;    // answer a Range request with the whole file (200)
    bool endless = false;        // answer 200 with the file, then zeros without end (no length)
    bool noValidator = false;    // answer without an ETag (the server gives no validator)
    int times = 1;
};

struct ServerStats {
    std::map<std::string, int> requests;  // by path
    std::set<std::string> userAgents;     // every User-Agent header seen
    int connections = 0;                  // distinct client connections seen
    int stallsStarted = 0;                // stalls that have begun sending nothing
    std::map<std::string, std::vector<std::string>> ranges;  // by path: the Range header of each request ("" for none)
    std::map<std::string, int64_t> bytesSent;  // by path: file body bytes handed to the connections
};

struct ContentServer;
struct ContentServerDeleter {
    void operator()(ContentServer* server) const;
};
using ContentServerPtr = std::unique_ptr<ContentServer, ContentServerDeleter>;

// Serves root on 127.0.0.1:port (0: a free port) from threads of its own until destroyed.
ContentServerPtr startContentServer(const std::filesystem::path& root, int port = 0);
int serverPort(const ContentServer& server);
std::string serverUrl(const ContentServer& server, const std::string& path = "/");
void addFault(ContentServer& server, Fault fault);
void clearFaults(ContentServer& server);
ServerStats serverStats(const ContentServer& server);
// Runs until the process ends (the executable).
void waitForever(ContentServer& server);

// Reads a fault from query parameters (path, status, stall_after, stall_ms, reset_after, short_by,
// rate, drip_ms, corrupt_at, ignore_range, endless, no_validator, times), as the control endpoint does.
Fault faultFromParams(const std::multimap<std::string, std::string>& params);
