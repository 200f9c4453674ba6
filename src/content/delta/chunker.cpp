#include "content/delta/chunker.hpp"

#include <array>
#include <cstring>
#include <memory>

#include "platform/disk.hpp"

namespace {

// 256 fixed 64-bit values (splitmix64 from seed 0x6c61756e63686572): part of the index format.
constexpr std::array<uint64_t, 256> makeGear() {
    std::array<uint64_t, 256> table{};
    uint64_t state = 0x6c61756e63686572ull;
    for (auto& value : table) {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        value = z ^ (z >> 31);
    }
    return table;
}
constexpr auto kGear = makeGear();

// The hash's top bits depend on the last 64 bytes only, so the masks take top bits: before the
// average length a cut needs 18 zero bits (rarer), after it 14 (more likely), which gathers the
// lengths around the average.
constexpr uint64_t kMaskBefore = ~0ull << (64 - 18);
constexpr uint64_t kMaskAfter = ~0ull << (64 - 14);
constexpr size_t kWindow = 64;

}  // namespace

size_t chunkLength(std::span<const uint8_t> data) {
    size_t n = data.size();
    if (n <= kChunkMin) return n;
    const uint8_t* p = data.data();
    uint64_t hash = 0;
    size_t i = kChunkMin - kWindow;
    for (; i < kChunkMin; ++i) hash = (hash << 1) + kGear[p[i]];
    size_t normal = std::min<size_t>(n, kChunkAverage);
    for (; i < normal; ++i) {
        hash = (hash << 1) + kGear[p[i]];
        if (!(hash & kMaskBefore)) return i + 1;
    }
    size_t limit = std::min<size_t>(n, kChunkMax);
    for (; i < limit; ++i) {
        hash = (hash << 1) + kGear[p[i]];
        if (!(hash & kMaskAfter)) return i + 1;
    }
    return limit;
}

Status chunkFile(const std::filesystem::path& file, const ChunkVisitor& chunk) {
    constexpr size_t kBuffer = 8 << 20;
    auto in = platform::openForReading(file);
    if (!in) return fail(in.error());
    auto buffer = std::make_unique_for_overwrite<uint8_t[]>(kBuffer);
    size_t start = 0, end = 0;
    int64_t offset = 0;
    bool atEnd = false;
    for (;;) {
        if (!atEnd && end - start < kChunkMax) {
            std::memmove(buffer.get(), buffer.get() + start, end - start);
            end -= start;
            start = 0;
            while (!atEnd && end < kBuffer) {
                auto n = platform::readSome(*in, reinterpret_cast<char*>(buffer.get() + end), kBuffer - end);
                if (!n) return fail(n.error() + " " + file.string());
                if (*n == 0) atEnd = true;
                end += *n;
            }
        }
        if (start == end) break;
        size_t length = chunkLength({buffer.get() + start, end - start});
        if (auto done = chunk(offset, {buffer.get() + start, length}); !done) return done;
        start += length;
        offset += static_cast<int64_t>(length);
    }
    return platform::closeFile(*in);
}
