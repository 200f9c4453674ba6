#include "content/delta/index_fetch.hpp"

#include "base/http.hpp"
#include "content/delta/engine_fetch.hpp"

FetchedIndex fetchChunkIndex(const std::string& url, int64_t fileSize, uint32_t fileCrc, const Clock& clock) {
    FetchedIndex out;
    // The content client with its stall rule: an index that does not come (no connection, no
    // answer, a body that stops) costs at most the chunk time limit, and the file counts whole.
    auto client = soloClient(clock);
    if (!client) {
        out.why = client.error();
        return out;
    }
    const int64_t most = chunkIndexBytesAtMost(fileSize);
    long status = 0;
    std::string body;
    Transfer t;
    t.request.url = url;
    t.onHead = [&](const ResponseHead& head) {
        status = head.status;
        return status == 200;
    };
    t.onData = [&](const char* data, size_t size) -> Status {
        out.bytes += static_cast<int64_t>(size);
        if (static_cast<int64_t>(body.size() + size) > most) return fail("chunk index larger than " + std::to_string(most) + " bytes");
        body.append(data, size);
        return {};
    };
    auto outcome = runOneTransfer(*client->pool, client->rules, std::move(t), answerDeadlineMs(static_cast<uint64_t>(most)));
    if (outcome.end == TransferEnd::Refused) {
        out.why = "no chunk index (HTTP " + std::to_string(status) + ")";
        return out;
    }
    if (outcome.end != TransferEnd::Done) {
        out.why = outcome.error.empty() ? "chunk index request ended early" : outcome.error;
        return out;
    }
    auto index = readChunkIndex(body, fileSize, fileCrc);
    if (!index) {
        out.why = index.error();
        return out;
    }
    out.index = std::move(*index);
    return out;
}
