#include "content/delta/chunker.hpp"

#include <array>
#include <cstring>
#include <future>
#include <memory>
#include <vector>

#include "platform/disk.hpp"
#include "platform/file_ranges.hpp"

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
    // Two buffers: while the chunks of one are handed to chunk (hashing, mostly) on a worker
    // thread, the next is read and cut here. The bytes after the last whole chunk of a buffer are
    // carried to the front of the next.
    constexpr size_t kBuffer = 8 << 20;
    struct Batch {
        std::unique_ptr<uint8_t[]> bytes = std::make_unique_for_overwrite<uint8_t[]>(kBuffer);
        size_t size = 0;
        int64_t offset = 0;            // file offset of bytes[0]
        std::vector<size_t> cuts;      // chunk ends within bytes
    } batches[2];
    auto in = platform::openForReading(file);
    if (!in) return fail(in.error());
    platform::adviseSequential(*in);
    auto visit = [&chunk](const Batch& b) -> Status {
        size_t start = 0;
        for (size_t end : b.cuts) {
            if (auto done = chunk(b.offset + int64_t(start), {b.bytes.get() + start, end - start}); !done) return done;
            start = end;
        }
        return {};
    };
    std::future<Status> pending;
    auto wait = [&]() -> Status { return pending.valid() ? pending.get() : Status{}; };
    bool atEnd = false;
    size_t carry = 0;
    int64_t offset = 0;
    for (int turn = 0;; turn ^= 1) {
        Batch& b = batches[turn];
        const Batch& previous = batches[turn ^ 1];
        std::memcpy(b.bytes.get(), previous.bytes.get() + previous.size - carry, carry);
        b.size = carry;
        b.offset = offset;
        while (!atEnd && b.size < kBuffer) {
            // The worker only reads the previous batch, which this one no longer touches.
            auto n = platform::readSome(*in, reinterpret_cast<char*>(b.bytes.get() + b.size), kBuffer - b.size);
            if (!n) {
                (void)wait();
                return fail(n.error() + " " + file.string());
            }
            if (*n == 0) atEnd = true;
            b.size += *n;
        }
        b.cuts.clear();
        size_t start = 0;
        while (start < b.size && (atEnd || b.size - start >= kChunkMax)) {
            start += chunkLength({b.bytes.get() + start, b.size - start});
            b.cuts.push_back(start);
        }
        carry = b.size - start;
        offset += int64_t(start);
        if (auto done = wait(); !done) return done;
        if (b.cuts.empty() && atEnd) break;
        pending = std::async(std::launch::async, visit, std::cref(b));
        if (atEnd) break;
    }
    if (auto done = wait(); !done) return done;
    return platform::closeFile(*in);
}
