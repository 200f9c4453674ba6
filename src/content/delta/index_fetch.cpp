#include "content/delta/index_fetch.hpp"

#include "base/http.hpp"

FetchedIndex fetchChunkIndex(const std::string& url, int64_t fileSize, uint32_t fileCrc) {
    FetchedIndex out;
    auto response = httpGet(url, static_cast<uint64_t>(chunkIndexBytesAtMost(fileSize)));
    if (!response) {
        out.why = response.error();
        return out;
    }
    out.bytes = static_cast<int64_t>(response->body.size());
    if (response->status != 200) {
        out.why = "no chunk index (HTTP " + std::to_string(response->status) + ")";
        return out;
    }
    auto index = readChunkIndex(response->body, fileSize, fileCrc);
    if (!index) {
        out.why = index.error();
        return out;
    }
    out.index = std::move(*index);
    return out;
}
