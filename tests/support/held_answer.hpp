#pragma once
// Servers that hold their answer back or never end it, and a call run across the stall limit on a
// drivable clock.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "base/clock.hpp"
#include "base/http.hpp"

// A port on 127.0.0.1 that accepts connections (the system completes them) and never answers:
// nothing ever takes them from the queue.
struct SilentListener {
    intptr_t fd = -1;
    int port = 0;
    SilentListener();  // held_answer_posix.cpp, held_answer_windows.cpp
    ~SilentListener();
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    std::string url(const std::string& path = "/") const { return "http://127.0.0.1:" + std::to_string(port) + path; }
};

// Time as a dripping server makes it pass: a second for every drip (dripped() counts them; the
// server really drips every few milliseconds). Deadlines of minutes then pass in a few seconds, and
// the host's stall limit never does: each drip comes a second after the last. Sleeping takes no time.
inline Clock dripClock(std::function<int64_t()> dripped) {
    return Clock{[dripped] { return dripped() * 1000; }, [](int64_t) {}};
}

template <class T>
struct StalledCall {
    bool waitedForTheClock = false;  // still waiting a while after it began, the clock standing still
    std::optional<T> answer;         // its answer once the clock passed the stall limit
};

// Starts call on a thread of its own while clock stands still, checks that it is still waiting after
// a moment, then moves clock past the stall limit and waits (really) for the answer. The request
// may begin its wait only after that first move (the first request of a process sets up the
// transfer library, which takes seconds in a sanitizer build on a busy machine; a request that
// follows another starts later still), so the clock moves past the limit again each second until
// the answer comes, for up to 15 s.
template <class Fn>
auto callAcrossTheStallLimit(ManualClock& clock, Fn call) {
    using namespace std::chrono_literals;
    using T = decltype(call());
    StalledCall<T> out;
    auto running = std::async(std::launch::async, call);
    out.waitedForTheClock = running.wait_for(1500ms) == std::future_status::timeout;
    for (int second = 0; second < 15; ++second) {
        clock.advance(kStallLimitMs);
        if (running.wait_for(1s) == std::future_status::ready) {
            out.answer = running.get();
            break;
        }
    }
    return out;
}

// A server on 127.0.0.1 that answers every connection with head and then piece over and over
// without end: one piece every gapMs, or (gapMs 0) as fast as the client takes them; until the
// client goes or the server is destroyed. One connection at a time.
struct EndlessAnswer {
    std::string head, piece;
    int64_t gapMs = 0;
    std::atomic<int64_t> sent{0};  // bytes after the head handed to the system
    std::atomic<bool> stopping{false};
    SilentListener socket;
    std::thread thread;

    explicit EndlessAnswer(std::string headText, std::string pieceText = "x", int64_t gap = 0)
        : head(std::move(headText)), piece(std::move(pieceText)), gapMs(gap) {
        thread = std::thread([this] { serve(); });
    }
    ~EndlessAnswer() {
        stopping = true;
        thread.join();
    }
    EndlessAnswer(const EndlessAnswer&) = delete;
    EndlessAnswer& operator=(const EndlessAnswer&) = delete;
    std::string url(const std::string& path = "/") const { return socket.url(path); }

private:
    void serve();  // held_answer_posix.cpp, held_answer_windows.cpp
};
