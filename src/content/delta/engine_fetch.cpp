/*
 * Wraps the transfer scheduler for delta patching in two ways: one transfer run to its end, and a
 * set of byte ranges fetched together. Both hand runTransfers a source of transfers and a stop
 * check, then read the result from local variables that the callbacks filled in. Those callbacks
 * hold references to the locals, which works because runTransfers is called within the same scope.
 */
#include "content/delta/engine_fetch.hpp"

#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "base/log.hpp"

Result<SoloClient> soloClient(const Clock& clock) {
    auto pool = makeTransferPool(1);
    if (!pool) return fail(pool.error());
    SoloClient client{std::move(*pool), {}};
    client.rules.clock = clock;
    client.rules.inFlight = 1;
    return client;
}

TransferOutcome runOneTransfer(TransferPool& pool, const TransferRules& rules, Transfer transfer, int64_t deadlineMs) {
    TransferOutcome outcome;
    const int64_t start = rules.clock.nowMs();
    bool overdue = false;
    // The caller's onEnd is wrapped, not replaced: the outcome is copied first, then passed on.
    auto onEnd = std::move(transfer.onEnd);
    transfer.onEnd = [&](const TransferOutcome& o) {
        outcome = o;
        if (onEnd) onEnd(o);
    };
    std::optional<Transfer> pending(std::move(transfer));
    runTransfers(
        pool, rules,
        [&]() -> std::optional<Transfer> {
            // Moving out of an optional leaves it engaged, so without the reset the next call
            // would hand out the emptied transfer again instead of nullopt.
            auto t = std::move(pending);
            pending.reset();
            return t;
        },
        [&] {
            // Once set, overdue stays set. A deadlineMs of 0 turns the limit off.
            if (deadlineMs > 0 && rules.clock.nowMs() - start >= deadlineMs) overdue = true;
            return overdue;
        });
    // A transfer that ended some other way keeps its own outcome, even when the deadline passed as
    // well.
    if (overdue && outcome.end == TransferEnd::Cancelled) outcome.error = "not ended within " + std::to_string(deadlineMs) + " ms";
    return outcome;
}

RangeFetch engineRangeFetch(TransferPool& pool, const TransferRules& rules, std::string url,
                            std::function<void(int64_t)> onBytes) {
    // The returned function keeps references to pool and rules, so both must outlive it; url and
    // onBytes are its own. Progress is local to each call.
    return [&pool, &rules, url = std::move(url), onBytes = std::move(onBytes)](
               const std::vector<ByteRange>& ranges, const RangeSink& sink) -> Result<RangeAnswer> {
        std::vector<int64_t> got(ranges.size(), 0);
        std::deque<size_t> toAsk;  // ranges not asked for yet, or to be asked again for the bytes they lack
        for (size_t i = 0; i < ranges.size(); ++i) toAsk.push_back(i);
        bool refused = false;
        std::optional<std::string> failure;
        auto next = [&]() -> std::optional<Transfer> {
            if (toAsk.empty()) return std::nullopt;
            const size_t i = toAsk.front();
            toAsk.pop_front();
            // Resumes after the bytes already taken: for offset 1000, length 500 and got 200 this
            // asks for 1200 to 1499, a sizeHint of 300.
            const int64_t first = ranges[i].offset + got[i], last = ranges[i].offset + ranges[i].length - 1;
            Transfer t;
            t.request.url = url;
            t.request.first = first;
            t.request.last = last;
            t.request.sizeHint = last - first + 1;
            // first is captured by value because it is gone once next returns, before the head
            // arrives.
            t.onHead = [&, first](const ResponseHead& head) {
                if (head.status == 206 && head.rangeFirst == first) return true;
                if (head.status != 200) logLine("download", url, "Bad HTTP CODE", head.status);
                refused = true;
                return false;
            };
            t.onData = [&, i](const char* data, size_t size) -> Status {
                if (auto taken = sink(i, data, size); !taken) return taken;
                // Counted only after sink accepted the bytes, so a repeated request starts at the
                // first byte not yet handed over.
                got[i] += static_cast<int64_t>(size);
                if (onBytes) onBytes(static_cast<int64_t>(size));
                return {};
            };
            t.onEnd = [&, i](const TransferOutcome& outcome) {
                switch (outcome.end) {
                    case TransferEnd::Done:
                        if (got[i] < ranges[i].length) failure = "range answer shorter than asked";
                        break;
                    // onHead has already set refused.
                    case TransferEnd::Refused:
                        break;
                    case TransferEnd::PausedTooLong:
                        logLine("Paused too long", url);
                        toAsk.push_back(i);  // asked again from the first byte still missing
                        break;
                    case TransferEnd::RequestFailed:
                        logLine("download", url, outcome.error);
                        failure = outcome.error;
                        break;
                    case TransferEnd::BodyFailed:
                        failure = outcome.error;
                        break;
                    case TransferEnd::Stalled:
                        failure = "range request stalled: " + outcome.error;
                        break;
                    case TransferEnd::Cancelled:
                        // The others' end once one was refused or failed; by itself, a failure.
                        if (!refused && !failure) failure = "range request cancelled";
                        break;
                }
            };
            return t;
        };
        // One refusal or failure stops the remaining ranges too.
        runTransfers(pool, rules, next, [&] { return refused || failure.has_value(); });
        // A refused range makes the file come whole, whatever else went wrong meanwhile.
        if (refused) return RangeAnswer::NotSupported;
        if (failure) return fail(*failure);
        return RangeAnswer::Delivered;
    };
}
