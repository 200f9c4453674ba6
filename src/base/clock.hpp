#pragma once
// Wall-clock time in milliseconds since the Unix epoch, behind a record that tests can drive.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

struct Clock {
    std::function<int64_t()> nowMs;
    std::function<void(int64_t ms)> sleepMs;
};

Clock systemClock();

// A clock that only moves when told to; sleeping advances it at once.
struct ManualClock {
    std::shared_ptr<std::atomic<int64_t>> now = std::make_shared<std::atomic<int64_t>>(0);
    void advance(int64_t ms) { *now += ms; }
    Clock clock() const;
};
