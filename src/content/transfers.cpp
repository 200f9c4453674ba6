#include "content/transfers.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <list>
#include <vector>

#include "base/http.hpp"
#include "base/json_record.hpp"
#include "base/log.hpp"

namespace {

constexpr long kReceiveBuffer = 256L * 1024;
constexpr int64_t kSmallAnswer = 192 * 1024;
constexpr long kSmallAnswerBuffer = 68L * 1024;  // a 64 KiB body with its head in one read

struct Running {
    Transfer transfer;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    std::string range;
    ResponseHead head;
    bool redirecting = false;
    bool headDone = false;
    bool refused = false;
    std::string dataError;
    int64_t bytes = 0;
    int64_t chunkBytes = 0;  // bytes of the current progress chunk
    int64_t stallStart = 0;  // when this transfer last received a byte (or started)
    int pauseSteps = 0;
    bool held = false;  // the write callback paused it: the speed limit's schedule is ahead
    int64_t heldSince = 0;
    struct Run* run = nullptr;
};

}  // namespace

struct TransferPool {
    CURLM* multi = nullptr;
    std::vector<CURL*> idle;  // easy handles ready for another transfer
    long connections = 0;
};

namespace {

struct Run {
    TransferPool* pool;
    const TransferRules* rules;
    std::list<Running> active;
    double scheduleMs = 0;  // the shared speed-limit schedule
    bool limitOn = false;
    std::pair<bool, int64_t> limitSeen{false, 0};  // the setting the schedule was last counted at
    int64_t fastestAnswerUs = INT64_MAX;  // from request sent to answer, the least of the run so far
    int64_t turnStart = 0;  // the clock at the start of this turn of the loop
    int64_t lastByteAt = 0;  // when any transfer last received a byte (or the run started)
};

// A byte (of a head or a body) arrived in this turn.
void noteByte(Running& r) {
    r.stallStart = r.run->turnStart;
    r.run->lastByteAt = r.run->turnStart;
}

void trimLine(std::string_view& v) {
    while (!v.empty() && (v.back() == '\r' || v.back() == '\n' || v.back() == ' ')) v.remove_suffix(1);
    while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
}

bool headerIs(std::string_view line, std::string_view name, std::string_view& value) {
    if (line.size() <= name.size() || !keyEqualsFold(line.substr(0, name.size()), name)) return false;
    value = line.substr(name.size());
    trimLine(value);
    return true;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* r = static_cast<Running*>(user);
    size_t total = size * count;
    std::string_view line(data, total), value;
    if (line.starts_with("HTTP/")) {
        r->redirecting = false;
        r->head = ResponseHead{};
    } else if (headerIs(line, "location:", value)) {
        r->redirecting = true;
    } else if (headerIs(line, "etag:", value)) {
        r->head.etag = value;
    } else if (headerIs(line, "last-modified:", value)) {
        r->head.lastModified = value;
    } else if (headerIs(line, "content-length:", value)) {
        int64_t length = -1;
        if (std::from_chars(value.data(), value.data() + value.size(), length).ec == std::errc{}) r->head.contentLength = length;
    } else if (headerIs(line, "content-range:", value)) {
        if (value.starts_with("bytes ")) {
            value.remove_prefix(6);
            int64_t first = -1;
            if (std::from_chars(value.data(), value.data() + value.size(), first).ec == std::errc{}) r->head.rangeFirst = first;
        }
    } else if (line == "\r\n" || line == "\n") {
        long status = 0;
        curl_easy_getinfo(r->easy, CURLINFO_RESPONSE_CODE, &status);
        // Interim answers and followed redirects are not the answer.
        if (status >= 200 && !(status >= 300 && status < 400 && r->redirecting)) {
            r->head.status = status;
            r->headDone = true;
            noteByte(*r);
            // From the request's sending to its answer's first byte: a connection's set-up (a
            // round trip more, or TLS) and time queued for a connection do not count.
            curl_off_t sent = 0, answered = 0;
            if (curl_easy_getinfo(r->easy, CURLINFO_PRETRANSFER_TIME_T, &sent) == CURLE_OK &&
                curl_easy_getinfo(r->easy, CURLINFO_STARTTRANSFER_TIME_T, &answered) == CURLE_OK && answered >= sent)
                r->run->fastestAnswerUs = std::min<int64_t>(r->run->fastestAnswerUs, answered - sent);
            if (r->transfer.onHead && !r->transfer.onHead(r->head)) {
                r->refused = true;
                return 0;
            }
        }
    }
    return total;
}

void noteChunks(Running& r, size_t n) {
    const auto& rules = *r.run->rules;
    r.chunkBytes += static_cast<int64_t>(n);
    if (n > 0) noteByte(r);
    while (r.chunkBytes >= kTransferChunk) {
        r.chunkBytes -= kTransferChunk;
        if (rules.onChunk) rules.onChunk();
    }
    {
        // The setting as the transfer loop read it before this turn of curl's.
        auto [on, kib] = r.run->limitSeen;
        // 1024000 / limit milliseconds per chunk (whole milliseconds, as the setting has always
        // meant); a limit of 0, below 0 or above 1,024,000 never waits.
        if (on && kib > 0) {
            int64_t budget = 1024000 / kib;
            r.run->scheduleMs += static_cast<double>(n) * static_cast<double>(budget) / static_cast<double>(kTransferChunk);
        }
    }
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* r = static_cast<Running*>(user);
    size_t total = size * count;
    if (!r->headDone) return total;  // the body of an interim answer or a redirect
    // Ahead of the limit's schedule: curl keeps these bytes and reads no more until released.
    if (r->run->limitOn && total > 0 && r->run->scheduleMs > static_cast<double>(r->run->rules->clock.nowMs())) {
        r->held = true;
        r->heldSince = r->run->rules->clock.nowMs();
        return CURL_WRITEFUNC_PAUSE;
    }
    if (r->transfer.onData && total > 0) {
        if (auto written = r->transfer.onData(data, total); !written) {
            r->dataError = written.error();
            return 0;
        }
    }
    r->bytes += static_cast<int64_t>(total);
    noteChunks(*r, total);
    return total;
}

CURL* takeEasy(TransferPool& pool) {
    if (!pool.idle.empty()) {
        CURL* e = pool.idle.back();
        pool.idle.pop_back();
        return e;
    }
    CURL* e = curl_easy_init();
    if (!e) return nullptr;
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(e, CURLOPT_PROXY, "");
    applyTransferRules(e);
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(e, CURLOPT_MAXAGE_CONN, 3600L);
    curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeader);
    return e;
}

void start(Run& run, Transfer transfer) {
    run.active.emplace_back();
    Running& r = run.active.back();
    r.transfer = std::move(transfer);
    r.run = &run;
    r.stallStart = run.rules->clock.nowMs();
    r.easy = takeEasy(*run.pool);
    if (!r.easy) return;
    const auto& q = r.transfer.request;
    curl_easy_setopt(r.easy, CURLOPT_URL, q.url.c_str());
    // curl allocates its receive buffer for each transfer and frees it at the end. A big one
    // saves calls on a big body; for small bodies, a big buffer given back after every transfer
    // makes the allocator return memory to the system and fault it in again each time.
    bool small = q.sizeHint >= 0 && q.sizeHint <= kSmallAnswer;
    curl_easy_setopt(r.easy, CURLOPT_BUFFERSIZE, small ? kSmallAnswerBuffer : kReceiveBuffer);
    // Over https the server may offer HTTP/2: wait for the first connection to learn whether it
    // multiplexes rather than open one per transfer.
    curl_easy_setopt(r.easy, CURLOPT_PIPEWAIT, q.url.starts_with("https:") ? 1L : 0L);
    curl_easy_setopt(r.easy, CURLOPT_WRITEDATA, &r);
    curl_easy_setopt(r.easy, CURLOPT_HEADERDATA, &r);
    if (q.first > 0 || q.last >= 0) {
        r.range = std::to_string(q.first) + "-" + (q.last >= 0 ? std::to_string(q.last) : "");
        curl_easy_setopt(r.easy, CURLOPT_RANGE, r.range.c_str());
    } else {
        curl_easy_setopt(r.easy, CURLOPT_RANGE, nullptr);
    }
    if (!q.ifRange.empty()) r.headers = curl_slist_append(nullptr, ("If-Range: " + q.ifRange).c_str());
    curl_easy_setopt(r.easy, CURLOPT_HTTPHEADER, r.headers);
    if (curl_multi_add_handle(run.pool->multi, r.easy) != CURLM_OK) {
        curl_easy_cleanup(r.easy);
        r.easy = nullptr;
    }
}

// A transfer off the network whose owner has not been told yet.
struct Ended {
    std::function<void(const TransferOutcome&)> onEnd;
    TransferOutcome outcome;
};

// Takes one transfer off the network: gives its handle back; its owner is told later (tell).
Ended release(Run& run, std::list<Running>::iterator it, TransferOutcome outcome) {
    Running& r = *it;
    if (r.easy) {
        long opened = 0;
        if (curl_easy_getinfo(r.easy, CURLINFO_NUM_CONNECTS, &opened) == CURLE_OK) run.pool->connections += opened;
        curl_multi_remove_handle(run.pool->multi, r.easy);
        curl_easy_setopt(r.easy, CURLOPT_HTTPHEADER, nullptr);
        run.pool->idle.push_back(r.easy);
    }
    if (r.headers) curl_slist_free_all(r.headers);
    outcome.bytes = r.bytes;
    Ended ended{std::move(r.transfer.onEnd), std::move(outcome)};
    run.active.erase(it);
    return ended;
}

void tell(Run& run, Ended& ended) {
    if (ended.onEnd) ended.onEnd(ended.outcome);
    if (run.rules->onChunk) run.rules->onChunk();
}

// Ends one transfer: gives its handle back and tells its owner.
void finish(Run& run, std::list<Running>::iterator it, TransferOutcome outcome) {
    auto ended = release(run, it, std::move(outcome));
    tell(run, ended);
}

TransferOutcome outcomeOf(const Running& r, CURLcode code) {
    if (r.refused) return {TransferEnd::Refused, {}};
    if (!r.dataError.empty()) return {TransferEnd::BodyFailed, r.dataError};
    if (code == CURLE_OK && r.headDone) return {TransferEnd::Done, {}};
    std::string error = curl_easy_strerror(code);
    return {r.headDone ? TransferEnd::BodyFailed : TransferEnd::RequestFailed, error};
}

// Takes the transfers curl has finished off the network; their owners are told by the caller.
void collect(Run& run, std::vector<Ended>& ended) {
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(run.pool->multi, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        auto it = std::find_if(run.active.begin(), run.active.end(), [&](const Running& r) { return r.easy == msg->easy_handle; });
        if (it == run.active.end()) continue;
        ended.push_back(release(run, it, outcomeOf(*it, msg->data.result)));
    }
}

void endAll(Run& run, TransferEnd end, const std::function<bool(const Running&)>& which) {
    for (auto it = run.active.begin(); it != run.active.end();) {
        auto next = std::next(it);
        if (which(*it)) finish(run, it, {end, {}});
        it = next;
    }
}

// The stall rule: a transfer has stalled when no byte has come for kTransferChunkTimeMs, neither
// to it nor to any other transfer of the run (the link carries nothing), or when it alone has
// received nothing for kLoneStallMs while others go on (a connection that died on its own). A slow
// link, on which each of many transfers gets a byte only now and then, never stalls. Ends the
// stalled transfers, saying why, until the run stops.
void endStalled(Run& run, int64_t now, const std::function<bool()>& stop) {
    const bool linkIdle = now - run.lastByteAt >= kTransferChunkTimeMs;
    for (auto it = run.active.begin(); it != run.active.end();) {
        auto next = std::next(it);
        const int64_t idle = now - it->stallStart;
        if ((linkIdle && idle >= kTransferChunkTimeMs) || idle >= kLoneStallMs) {
            std::string why = it->headDone ? joinLogParts("no byte in", idle, "ms after", it->bytes)
                                           : joinLogParts("no answer in", idle, "ms");
            finish(run, it, {TransferEnd::Stalled, why});
            if (stop()) return;
        }
        it = next;
    }
}

// Moves every stall window on by ms: time the run spent waiting is no transfer's fault.
void forgive(Run& run, int64_t ms) {
    run.lastByteAt += ms;
    for (auto& r : run.active)
        if (!r.held) r.stallStart += ms;  // a held transfer is forgiven its whole hold at release
}

// Places for transfers now: kNearInFlight while the fastest answer so far came within
// kNearAnswerMs of its request or none has come yet, else inFlight; less the files still being
// finished, but always one.
int placesNow(const Run& run, int inFlight) {
    bool farLink = run.fastestAnswerUs != INT64_MAX && run.fastestAnswerUs > kNearAnswerMs * 1000;
    int places = farLink ? inFlight : std::min(inFlight, kNearInFlight);
    int finishing = run.rules->finishing ? run.rules->finishing() : 0;
    return std::max(1, std::min(places, inFlight - finishing));
}

// Starts transfers from next while room answers true and next has one; false once the run stops.
bool fill(Run& run, const std::function<std::optional<Transfer>()>& next, const std::function<bool()>& stop,
          const std::function<bool()>& room) {
    while (room()) {
        auto t = next();
        if (!t) break;
        start(run, std::move(*t));
        if (!run.active.back().easy) {
            finish(run, std::prev(run.active.end()), {TransferEnd::RequestFailed, "cannot start the request"});
            if (stop()) return false;
        }
    }
    return true;
}

}  // namespace

void TransferPoolDeleter::operator()(TransferPool* pool) const {
    if (!pool) return;
    for (CURL* e : pool->idle) curl_easy_cleanup(e);
    if (pool->multi) curl_multi_cleanup(pool->multi);
    delete pool;
}

Result<TransferPoolPtr> makeTransferPool(int inFlight) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    TransferPoolPtr pool(new TransferPool);
    pool->multi = curl_multi_init();
    if (!pool->multi) return fail("curl init failed");
    long n = std::max(1, inFlight);
    curl_multi_setopt(pool->multi, CURLMOPT_MAXCONNECTS, std::max(8L, n));
    curl_multi_setopt(pool->multi, CURLMOPT_MAX_HOST_CONNECTIONS, n);
    curl_multi_setopt(pool->multi, CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_MULTIPLEX));
    return pool;
}

long connectionsOpened(const TransferPool& pool) { return pool.connections; }

void runTransfers(TransferPool& pool, const TransferRules& rules, const std::function<std::optional<Transfer>()>& next,
                  const std::function<bool()>& stop) {
    Run run{&pool, &rules, {}, static_cast<double>(rules.clock.nowMs())};
    run.turnStart = run.lastByteAt = rules.clock.nowMs();
    const int inFlight = std::max(1, rules.inFlight);
    bool paused = false;
    std::vector<Ended> ended;
    for (;;) {
        if (stop()) break;
        // Fill the free places; next is asked again every round, since a transfer that ended may
        // have put a file back (a long pause, a resume that failed its check).
        const int places = placesNow(run, inFlight);
        if (!fill(run, next, stop, [&] { return static_cast<int>(run.active.size()) < places; })) break;
        if (stop() || run.active.empty()) break;
        int64_t now = rules.clock.nowMs();
        run.turnStart = now;
        if (rules.pause && rules.pause->load()) {
            if (!paused && rules.onPauseBegins) rules.onPauseBegins();
            paused = true;
            rules.clock.sleepMs(kTransferPauseStepMs);
            for (auto& r : run.active) ++r.pauseSteps;
            forgive(run, rules.clock.nowMs() - now);
            continue;
        }
        if (paused) {
            paused = false;
            endAll(run, TransferEnd::PausedTooLong, [](const Running& r) { return r.pauseSteps >= kTransferPauseStepsBeforeRestart; });
            continue;
        }
        auto limit = rules.speedLimit ? rules.speedLimit() : std::pair<bool, int64_t>{false, 0};
        // A changed setting starts a new schedule from now: bytes counted at a value the player
        // only passed through (typing a new limit) must not hold the run at the old pace.
        if (limit != run.limitSeen) {
            run.limitSeen = limit;
            run.scheduleMs = std::min(run.scheduleMs, static_cast<double>(now));
        }
        run.limitOn = limit.first;
        if (run.limitOn && run.scheduleMs > static_cast<double>(now)) {
            auto wait = std::min<int64_t>(kTransferPauseStepMs, static_cast<int64_t>(std::ceil(run.scheduleMs - static_cast<double>(now))));
            rules.clock.sleepMs(wait);
            forgive(run, rules.clock.nowMs() - now);
            continue;
        }
        // Release what the limit held (curl may hand the kept bytes over at once). Time held by the
        // limit is no stall of the transfer's own, and the transfers take turns at going first, so
        // one of them cannot take the whole budget while the others wait.
        if (run.active.size() > 1) run.active.splice(run.active.end(), run.active, run.active.begin());
        for (auto& r : run.active) {
            if (!r.held) continue;
            r.held = false;
            r.stallStart += now - r.heldSince;
            curl_easy_pause(r.easy, CURLPAUSE_CONT);
        }
        int running = 0;
        curl_multi_perform(pool.multi, &running);
        collect(run, ended);
        const bool someEnded = !ended.empty();
        if (someEnded) {
            // The next requests go out before the owners of the ended transfers are told (who verify
            // and install their files), so a near server works on them meanwhile instead of waiting
            // for the next turn. Ended transfers still hold their places until told. After a failure
            // nothing new starts: the run is about to stop.
            bool allDone = std::all_of(ended.begin(), ended.end(), [](const Ended& e) { return e.outcome.end == TransferEnd::Done; });
            if (allDone &&
                fill(run, next, stop, [&] {
                    auto n = static_cast<int>(run.active.size());
                    return n < places && n + static_cast<int>(ended.size()) < inFlight;
                })) {
                curl_multi_perform(pool.multi, &running);
                collect(run, ended);
            }
            // Once the run stops, the rest are told they were cancelled, as those still in flight.
            for (auto& e : ended) {
                if (stop()) e.outcome.end = TransferEnd::Cancelled, e.outcome.error.clear();
                tell(run, e);
            }
            ended.clear();
        }
        if (stop()) break;
        // The time of this turn's start: a stall is seen at most one turn later, never early (a
        // transfer's window only moves on), and the clock is asked once per turn.
        endStalled(run, now, stop);
        if (stop()) break;
        // Places were freed: fill them before waiting.
        if (someEnded) continue;
        if (!run.active.empty() && running == static_cast<int>(run.active.size()))
            curl_multi_poll(pool.multi, nullptr, 0, 50, nullptr);
    }
    endAll(run, TransferEnd::Cancelled, [](const Running&) { return true; });
}
