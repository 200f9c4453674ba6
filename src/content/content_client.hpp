#pragma once
// The content client of one update run, on libcurl's multi interface: at most 8 idle connections
// kept, idle connections not reused after one hour, no proxy, no overall time limit, keep-alive so
// consecutive files share a connection, and always whole files (no range requests). http and https
// only, like the shared client.
//
// The body is pulled: nothing is read from the connection except inside readBody, so a caller that
// stops calling it (a paused download) leaves the connection open and unread.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "base/clock.hpp"
#include "base/result.hpp"

struct ContentClient;
struct ContentClientDeleter {
    void operator()(ContentClient* client) const;
};
using ContentClientPtr = std::unique_ptr<ContentClient, ContentClientDeleter>;

Result<ContentClientPtr> makeContentClient();

// Sends a GET for url and waits for the answer's status line and headers. A failure text when the
// request could not be made or failed in transport. One response at a time per client.
Result<long> openResponse(ContentClient& client, const std::string& url);

enum class BodyEnd { Full, End, TimedOut, Failed };
struct BodyRead {
    size_t n = 0;         // bytes placed in the buffer
    BodyEnd end = BodyEnd::Full;
    std::string error;    // for Failed
};

// Fills up to size bytes of data from the open response's body. Ends with Full when the buffer is
// full, End at the end of the body (fewer bytes, possibly none), TimedOut when clock reaches
// deadlineMs first, Failed on a transport error.
BodyRead readBody(ContentClient& client, char* data, size_t size, const Clock& clock, int64_t deadlineMs);

// Ends the open response. A body not read to its end closes its connection; a finished one goes
// back to the client's connection cache.
void closeResponse(ContentClient& client);

// Connections the client has opened so far (reuse shows as a small number).
long connectionsOpened(const ContentClient& client);
