/*
 * Turns a byte range into one or more scheduler transfers, run one after another until the range
 * is complete. The head callback accepts or refuses an answer, the data callback feeds the sink
 * and advances the count, and the way the transfer ended decides between finishing, asking again
 * and failing. Callbacks refer to locals of the running call, so everything relies on a transfer
 * being over when runOneTransfer returns.
 */
#include "content/delta/engine_fetch.hpp"

#include <memory>
#include <optional>

#include "base/log.hpp"

Result<SoloClient> soloClient() {
    auto pool = makeTransferPool(1);
    if (!pool) return fail(pool.error());
    SoloClient client{std::move(*pool), {}};
    client.rules.clock = systemClock();
    client.rules.inFlight = 1;
    return client;
}

// The caller's own onEnd is wrapped, not replaced: the outcome is copied out first, then passed
// on.
TransferOutcome runOneTransfer(TransferPool& pool, const TransferRules& rules, Transfer transfer) {
    TransferOutcome outcome;
    auto onEnd = std::move(transfer.onEnd);
    transfer.onEnd = [&](const TransferOutcome& o) {
        outcome = o;
        if (onEnd) onEnd(o);
    };
    std::optional<Transfer> pending(std::move(transfer));
    runTransfers(
        pool, rules,
        [&]() -> std::optional<Transfer> {
            auto t = std::move(pending);
            // A moved-from optional still counts as holding a value; without the reset, the next
            // call would hand out an emptied transfer instead of saying there are no more.
            pending.reset();
            return t;
        },
        [] { return false; });
    return outcome;
}

// pool and rules are held by reference and must outlive the returned fetcher, while url and
// onBytes are its own. A length of zero or less is Delivered without a request.
RangeFetch engineRangeFetch(TransferPool& pool, const TransferRules& rules, std::string url,
                            std::function<void(int64_t)> onBytes) {
    return [&pool, &rules, url = std::move(url), onBytes = std::move(onBytes)](
               int64_t offset, int64_t length, const RangeSink& sink) -> Result<RangeAnswer> {
        int64_t got = 0;
        while (got < length) {
            // With offset 1000, length 500 and 200 bytes already taken, the next request covers
            // 1200 to 1499.
            const int64_t first = offset + got;
            bool whole = false;
            long badStatus = 0;
            Transfer t;
            t.request.url = url;
            t.request.first = first;
            t.request.last = offset + length - 1;
            t.onHead = [&](const ResponseHead& head) {
                // Only the start is compared here; an answer that ends too early shows up as a
                // short count at Done.
                if (head.status == 206 && head.rangeFirst == first) return true;
                if (head.status == 200) {
                    whole = true;
                } else {
                    badStatus = head.status;
                }
                return false;
            };
            t.onData = [&](const char* data, size_t size) -> Status {
                if (auto taken = sink(data, size); !taken) return taken;
                // Counted only once the sink has accepted the bytes, so a repeated request neither
                // skips nor repeats any.
                got += static_cast<int64_t>(size);
                if (onBytes) onBytes(static_cast<int64_t>(size));
                return {};
            };
            auto outcome = runOneTransfer(pool, rules, std::move(t));
            switch (outcome.end) {
                case TransferEnd::Done:
                    if (got < length) return fail("range answer shorter than asked");
                    break;
                case TransferEnd::Refused:
                    if (whole) return RangeAnswer::NotSupported;
                    logLine("download", url, "Bad HTTP CODE", badStatus);
                    return fail("range answer with HTTP " + std::to_string(badStatus));
                case TransferEnd::PausedTooLong:
                    logLine("Paused too long", url);
                    break;  // asked again from the first byte still missing
                case TransferEnd::RequestFailed:
                    logLine("download", url, outcome.error);
                    return fail(outcome.error);
                case TransferEnd::BodyFailed:
                    return fail(outcome.error);
                case TransferEnd::Stalled:
                    return fail("range request stalled");
                case TransferEnd::Cancelled:
                    return fail("range request cancelled");
            }
        }
        return RangeAnswer::Delivered;
    };
}
