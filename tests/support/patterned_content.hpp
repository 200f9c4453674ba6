#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Deterministic file content of a given size: the same seed always gives the same bytes.
inline std::string patternedContent(size_t size, unsigned seed = 1) {
    std::string out(size, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (auto& c : out) {
        x = x * 1664525u + 1013904223u;
        c = static_cast<char>(x >> 24);
    }
    return out;
}
