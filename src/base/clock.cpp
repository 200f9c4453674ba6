/*
 * Supplies the real clock and a manual one whose sleep moves time instead of waiting.
 */
#include "base/clock.hpp"

#include <chrono>
#include <thread>

Clock systemClock() {
    return Clock{
        [] {
            using namespace std::chrono;
            return static_cast<int64_t>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
        },
        [](int64_t ms) {
            if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        },
    };
}

Clock ManualClock::clock() const {
    // The lambdas share ownership of the counter, so they stay valid after the ManualClock is
    // gone.
    auto n = now;
    return Clock{[n] { return n->load(); }, [n](int64_t ms) { *n += ms > 0 ? ms : 0; }};
}
