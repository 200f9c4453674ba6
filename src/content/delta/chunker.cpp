#include "content/delta/chunker.hpp"

#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include "base/task_thread.hpp"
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

Status chunkFile(const std::filesystem::path& file, const ChunkVisitor& chunk, const ChunkLengthFilter& wantsHash) {
    // Two buffers. While one is read and cut here, the chunks of the other are hashed on a worker
    // thread; once cut, this thread joins the hashing of the other, then hands it to chunk in order.
    // Hashing costs more than reading and cutting together, so sharing it keeps both threads busy.
    // The bytes after the last whole chunk of a buffer are carried to the front of the next.
    constexpr size_t kBuffer = 8 << 20;
    struct Batch {
        std::unique_ptr<uint8_t[]> bytes = std::make_unique_for_overwrite<uint8_t[]>(kBuffer);
        size_t size = 0;
        int64_t offset = 0;              // file offset of bytes[0]
        std::vector<size_t> cuts;        // chunk ends within bytes
        std::vector<ChunkHash> hashes;   // one per chunk, where wanted
        std::atomic<size_t> next = 0;    // the next chunk to be taken for hashing
        std::span<const uint8_t> at(size_t i) const {
            size_t start = i ? cuts[i - 1] : 0;
            return {bytes.get() + start, cuts[i] - start};
        }
    } batches[2];
    auto wanted = [&wantsHash](size_t length) { return !wantsHash || wantsHash(length); };
    // Takes chunks of b not yet taken by the other thread and hashes them.
    auto share = [&wanted](Batch& b, ChunkHasher& hasher) {
        for (size_t i; (i = b.next.fetch_add(1, std::memory_order_relaxed)) < b.cuts.size();)
            if (auto bytes = b.at(i); wanted(bytes.size())) b.hashes[i] = hasher(bytes);
    };
    ChunkHasher ownHasher, workerHasher;
    // Declared last, so it is ended (and its task done) before the buffers go.
    TaskThread worker(1);
    // Hashes what the worker has not taken of b and waits for the worker.
    auto hashAll = [&](Batch& b) {
        share(b, ownHasher);
        worker.drain();
    };
    auto visit = [&](const Batch& b) -> Status {
        for (size_t i = 0; i < b.cuts.size(); ++i) {
            auto bytes = b.at(i);
            int64_t offset = b.offset + (bytes.data() - b.bytes.get());
            if (auto done = chunk(offset, bytes, wanted(bytes.size()) ? &b.hashes[i] : nullptr); !done) return done;
        }
        return {};
    };

    auto in = platform::openForReading(file);
    if (!in) return fail(in.error());
    platform::adviseSequential(*in);
    bool atEnd = false;
    Batch* unvisited = nullptr;  // cut and being hashed, not yet handed to chunk
    size_t carry = 0;
    int64_t offset = 0;
    for (int turn = 0; !atEnd; turn ^= 1) {
        Batch& b = batches[turn];
        const Batch& previous = batches[turn ^ 1];
        // The worker only reads the previous batch, which this one no longer touches.
        std::memcpy(b.bytes.get(), previous.bytes.get() + previous.size - carry, carry);
        b.size = carry;
        b.offset = offset;
        while (!atEnd && b.size < kBuffer) {
            auto n = platform::readSome(*in, reinterpret_cast<char*>(b.bytes.get() + b.size), kBuffer - b.size);
            if (!n) return fail(n.error() + " " + file.string());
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
        // The previous batch is hashed whole; the worker starts on this one while it is visited.
        if (unvisited) hashAll(*unvisited);
        b.hashes.resize(b.cuts.size());
        b.next = 0;
        worker.submit([&share, &b, &workerHasher] {
            share(b, workerHasher);
            return TaskThread::FollowUp{};
        });
        if (unvisited)
            if (auto done = visit(*unvisited); !done) return done;
        unvisited = &b;
    }
    hashAll(*unvisited);
    if (auto done = visit(*unvisited); !done) return done;
    return platform::closeFile(*in);
}
