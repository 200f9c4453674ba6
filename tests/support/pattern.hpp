#pragma once
// Deterministic file content for tests.
#include <cstdint>
#include <string>

// Bytes of a given size from a seed, the same for the same seed.
inline std::string pattern(size_t size, unsigned seed = 1) {
    std::string out(size, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (auto& c : out) {
        x = x * 1664525u + 1013904223u;
        c = static_cast<char>(x >> 24);
    }
    return out;
}
