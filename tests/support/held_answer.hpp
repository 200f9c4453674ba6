#pragma once
// Servers that hold their answer back, and a call run across the stall limit on a drivable clock.
#include <chrono>
#include <cstdint>
#include <future>
#include <optional>

#include "base/clock.hpp"
#include "base/http.hpp"

// A port on 127.0.0.1 that accepts connections (the system completes them) and never answers:
// nothing ever takes them from the queue.
struct SilentListener {
    intptr_t fd = -1;
    int port = 0;
    SilentListener();  // silent_listener_posix.cpp, silent_listener_windows.cpp
    ~SilentListener();
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    std::string url(const std::string& path = "/") const { return "http://127.0.0.1:" + std::to_string(port) + path; }
};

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
