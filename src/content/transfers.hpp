#pragma once
// The concurrent scheduler on the content client: keeps up to N ranged GETs in flight on one
// libcurl multi handle (HTTP/2 streams on one connection where the server offers it, else up to N
// HTTP/1.1 connections), and applies the run's rules to all of them at once: the pause flag, one
// speed-limit budget shared by every transfer, and the stall rule (below).
//
// Callers describe each transfer by its byte range and three callbacks; whole files are the range
// from byte 0, a resume starts further in behind If-Range, and other callers can fetch any range of
// any address through the same rules.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/clock.hpp"
#include "base/result.hpp"

struct RangeRequest {
    std::string url;
    int64_t first = 0;    // first byte wanted
    int64_t last = -1;    // last byte wanted (inclusive); -1: to the end
    std::string ifRange;  // validator guarding the range (ETag or Last-Modified); empty: none
    int64_t sizeHint = -1;  // body bytes expected, when known (a small answer gets a small buffer)
};

// The final answer's status and the headers a resume needs.
struct ResponseHead {
    long status = 0;
    std::string etag;
    std::string lastModified;
    int64_t rangeFirst = -1;  // first byte of a 206 answer's Content-Range
    int64_t contentLength = -1;  // the body's announced length, when announced
};

enum class TransferEnd {
    Done,           // the whole body arrived
    RequestFailed,  // no answer: the request could not be made or failed in transport
    Refused,        // onHead refused the answer
    BodyFailed,     // the body broke off (transport) or onData failed; see error
    Stalled,        // the stall rule ended it
    PausedTooLong,  // paused for the restart allowance or more: the caller sends it again
    Cancelled,      // ended because the run stops
};

struct TransferOutcome {
    TransferEnd end = TransferEnd::Done;
    std::string error;
    int64_t bytes = 0;  // body bytes handed to onData
};

struct Transfer {
    RangeRequest request;
    // Once, with the final answer's head, before any body byte; false refuses the body.
    std::function<bool(const ResponseHead&)> onHead;
    // Body bytes in order; a failure ends the transfer (BodyFailed with its text).
    std::function<Status(const char* data, size_t size)> onData;
    // Once, when the transfer has ended; nothing touches its callbacks afterwards.
    std::function<void(const TransferOutcome&)> onEnd;
};

struct TransferRules {
    Clock clock;
    const std::atomic<bool>* pause = nullptr;
    // (limit on, KiB per second), read afresh as data arrives.
    std::function<std::pair<bool, int64_t>()> speedLimit;
    int inFlight = 8;
    // After each completed chunk of any transfer and after each transfer's end.
    std::function<void()> onChunk;
    // When a pause begins (before its first step).
    std::function<void()> onPauseBegins;
    // Files of ended transfers their owner is still finishing (verifying, installing): they count
    // towards inFlight, so no more than inFlight files are unrecorded at once (when inFlight is
    // larger than that number; one transfer always keeps its place).
    std::function<int()> finishing;
};

// Measured on the far-link stand-in (bench/README.md): small files need about one transfer per
// round trip's worth of them in flight; 32 reach the link's speed at 50 ms and stay within reach
// at 150 ms, while a big file is unaffected.
inline constexpr int kDefaultTransfersInFlight = 32;
// A server that answers within kNearAnswerMs of a request (the same machine or network) keeps the
// link busy with kNearInFlight transfers; more only cost connections and processor time. A run
// starts with kNearInFlight and opens up to its whole number once the fastest answer has taken
// longer (a far server: every answer waits at least a round trip).
inline constexpr int64_t kNearAnswerMs = 2;
inline constexpr int kNearInFlight = 2;
// Bytes of one chunk: progress is reported per chunk.
inline constexpr int64_t kTransferChunk = 1048576;
// The stall rule: a transfer has stalled when no byte has come for kTransferChunkTimeMs to any
// transfer of the run, or for kLoneStallMs to it alone, while the run is neither paused nor held
// back by the speed limit. Any steady link, however slow, keeps a run going.
inline constexpr int64_t kTransferChunkTimeMs = 5000;
inline constexpr int64_t kLoneStallMs = 30000;
inline constexpr int64_t kTransferPauseStepMs = 100;
inline constexpr int kTransferPauseStepsBeforeRestart = 100;

struct TransferPool;
struct TransferPoolDeleter {
    void operator()(TransferPool* pool) const;
};
using TransferPoolPtr = std::unique_ptr<TransferPool, TransferPoolDeleter>;

// The content client of one run: no proxy, keep-alive, idle connections not reused after an
// hour, at most max(8, inFlight) idle connections kept, at most inFlight connections to a host.
Result<TransferPoolPtr> makeTransferPool(int inFlight);

// Runs transfers until next has none left and every transfer has ended, or until stop answers
// true (checked after every callback); the transfers still in flight then end Cancelled, and so do
// those that had come off the network but whose onEnd had not been called yet. next is asked
// whenever a place is free: up to rules.inFlight places, kNearInFlight while the fastest answer so
// far (from the request's sending to its first byte) came within kNearAnswerMs or none has come
// yet. When transfers have ended, the free places are filled and the new requests sent before the
// ended ones' onEnd is called, so the server works while their owners verify and install; a
// transfer counts towards rules.inFlight until its onEnd has been called.
void runTransfers(TransferPool& pool, const TransferRules& rules, const std::function<std::optional<Transfer>()>& next,
                  const std::function<bool()>& stop);

// Connections the pool has opened so far.
long connectionsOpened(const TransferPool& pool);
