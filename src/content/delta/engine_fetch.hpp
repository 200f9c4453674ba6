#pragma once
// Range requests of a patch, and the index request of the check, on the content client's transfer
// scheduler: they obey the pause flag, the shared speed limit and the stall rule (which also bounds
// the wait for a connection and an answer) like every whole-file transfer.
#include <cstdint>
#include <functional>
#include <string>

#include "content/delta/patch_build.hpp"
#include "content/transfers.hpp"

// A content client of its own for one transfer at a time under the stall rule only (no pause, no
// speed limit), timed on clock: the check's index requests, and tools that patch outside an update
// run. rules refers to nothing outside the record, which must stay where it is while a fetcher
// uses it.
struct SoloClient {
    TransferPoolPtr pool;
    TransferRules rules;
};
Result<SoloClient> soloClient(const Clock& clock = systemClock());

// Runs one transfer to its end on pool under rules and answers how it ended. With a deadline, a
// transfer not ended deadlineMs after its start (on rules.clock) ends Cancelled, saying so.
TransferOutcome runOneTransfer(TransferPool& pool, const TransferRules& rules, Transfer transfer, int64_t deadlineMs = 0);

// Fetches ranges of the file at url, as many in flight together as rules allow (each written
// where it belongs as it comes, so they may end in any order). Any answer but a 206 for the bytes
// asked (the whole file with 200, another status, a 206 for other bytes) is refused at its head and
// answered NotSupported: the caller fetches the file whole. A transport failure, a stall or a body
// that breaks off is a failure. A transfer restarted after a long pause asks again for the bytes
// its range still lacks. onBytes is told of every body byte as it arrives.
RangeFetch engineRangeFetch(TransferPool& pool, const TransferRules& rules, std::string url,
                            std::function<void(int64_t)> onBytes);
