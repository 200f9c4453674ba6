#pragma once
// Fetching a content file's chunk index from the store for the check.
#include <cstdint>
#include <optional>
#include <string>

#include "base/clock.hpp"

#include "content/delta/chunk_index.hpp"

struct FetchedIndex {
    std::optional<ChunkIndex> index;  // none: no usable index; the file is fetched whole
    int64_t bytes = 0;                // body bytes that crossed the network, a refused index's too
    std::string why;                  // why there is none (no index in the store, a refused one, ...)
};

// GETs the index at url (the file's address + ".chunks") on the content client, at most
// chunkIndexBytesAtMost(fileSize) bytes, and reads it strictly against the manifest entry's size and
// CRC-32. Only a 200 answer counts; any other (a store without indexes answers 404) is "no index".
// Besides the stall rule the request has the deadline of a small request of that size
// (answerDeadlineMs), timed on clock: a server that drips the index does not hold the check.
FetchedIndex fetchChunkIndex(const std::string& url, int64_t fileSize, uint32_t fileCrc, const Clock& clock = systemClock());
