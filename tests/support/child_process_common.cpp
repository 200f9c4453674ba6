/*
 * Waits by polling on the steady clock, which changes to the system time do not move.
 */
#include "support/child_process.hpp"

#include <thread>

bool waitUntil(const std::function<bool()>& check, std::chrono::milliseconds limit) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (check()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // A last look after the limit, so even a zero limit checks once.
    return check();
}
