/*
 * Computes a file's content hash in two levels: the bytes are cut into blocks of kHashBlockBytes,
 * each block gets its own SHA-256, and a last SHA-256 runs over the total length and the block
 * digests in order. Short input is hashed on the caller's thread; past kInlineHashBytes, buffers
 * are handed to lane threads and come back for reuse. A block stays with one lane, so its pieces
 * are hashed in order without a lock on the context. One thread at a time may call the methods.
 */
#include "content/file_hash.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/disk.hpp"

namespace {

// Two lanes hash about 4 GB/s, twice a loopback download; more only compete with the transfer
// thread for the cores (measured with content_bench engines verify).
size_t laneCount() { return std::clamp<size_t>(std::thread::hardware_concurrency(), 2, 3) - 1; }

}  // namespace

// Bytes of one block (a block may come in several pieces, of consecutive buffers).
struct FileHash::Piece {
    // Shared by the pieces cut from one buffer; the last one dropped sends it back to the spares.
    std::shared_ptr<std::vector<char>> buffer;
    size_t from = 0;
    size_t size = 0;
    int64_t block = 0;
    bool ends = false;  // the piece completes its block
};

struct FileHash::Pipe {
    std::mutex lock;
    std::vector<std::condition_variable> wake;  // by lane: a piece or the stop came
    std::condition_variable settled;            // a piece was hashed, a buffer came back
    std::vector<std::deque<Piece>> queues;      // by lane
    std::vector<std::vector<char>> spare;       // buffers back from the lanes
    size_t out = 0;                             // buffers handed over, not yet back
    size_t busy = 0;                            // lanes hashing a piece now
    bool stop = false;
    std::vector<std::thread> lanes;
    // To be called with the lock held. A popped piece still counts, through busy, until its lane
    // is done with it.
    bool idle() const {
        if (busy) return false;
        for (const auto& q : queues)
            if (!q.empty()) return false;
        return true;
    }
};

FileHash::FileHash() = default;

// Pieces still queued are dropped, not hashed. The lanes are joined first, since they use the
// queues and contexts.
FileHash::~FileHash() {
    if (!pipe_) return;
    {
        std::lock_guard guard(pipe_->lock);
        pipe_->stop = true;
    }
    for (auto& w : pipe_->wake) w.notify_all();
    for (auto& t : pipe_->lanes) t.join();
    // Pieces left give their buffers back, which takes the lock: not held here.
    for (auto& q : pipe_->queues) q.clear();
}

// Once this returns, the caller may use contexts and digests without the lock: only its own next
// add can give the lanes work.
void FileHash::drain() {
    if (!pipe_) return;
    std::unique_lock guard(pipe_->lock);
    pipe_->settled.wait(guard, [&] { return pipe_->idle(); });
}

// The lanes stay, so after a reset even a short file goes through them.
void FileHash::reset() {
    drain();
    here_.reset();
    for (auto& sha : lane_) sha.reset();
    blocks_.clear();
    added_ = 0;
}

// With two lanes, block 5 belongs to lane 1. Before the lanes exist, one context serves the blocks
// in turn.
Sha256& FileHash::contextOf(int64_t block) {
    return lane_.empty() ? here_ : lane_[static_cast<size_t>(block) % lane_.size()];
}

void FileHash::hashInBlock(const char* data, size_t size, int64_t block, bool ends) {
    Sha256& sha = contextOf(block);
    sha.update(data, size);
    if (!ends) return;
    auto digest = sha.digest();
    sha.reset();
    // Lanes finish blocks in any order and may resize the vector, hence the lock; without lanes
    // the guard holds nothing.
    std::unique_lock guard = pipe_ ? std::unique_lock(pipe_->lock) : std::unique_lock<std::mutex>();
    if (blocks_.size() <= static_cast<size_t>(block)) blocks_.resize(static_cast<size_t>(block) + 1);
    blocks_[static_cast<size_t>(block)] = digest;
}

// Cuts at block borders: 30 bytes starting 10 before a border become 10 that end one block and 20
// that begin the next.
void FileHash::hashHere(const char* data, size_t size, int64_t at) {
    while (size > 0) {
        const int64_t block = at / kHashBlockBytes, offset = at % kHashBlockBytes;
        const auto n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(size), kHashBlockBytes - offset));
        hashInBlock(data, n, block, offset + static_cast<int64_t>(n) == kHashBlockBytes);
        data += n, size -= n, at += static_cast<int64_t>(n);
    }
}

void FileHash::add(const char* data, size_t size) {
    drain();
    hashHere(data, size, added_);
    added_ += static_cast<int64_t>(size);
}

// The caller's buffer may be swapped for another of the same size, so its contents and data
// pointer are not to be relied on afterwards. size must not exceed the buffer's.
void FileHash::add(std::vector<char>& buffer, size_t size) {
    int64_t at = added_;
    added_ += static_cast<int64_t>(size);
    if (!pipe_ && added_ <= kInlineHashBytes) {
        hashHere(buffer.data(), size, at);
        return;
    }
    if (!pipe_) {
        // The lanes take over; the block begun here goes on in its lane.
        lane_.resize(laneCount());
        std::swap(lane_[static_cast<size_t>(at / kHashBlockBytes) % lane_.size()], here_);
        pipe_ = std::make_unique<Pipe>();
        // Built at full length and moved in whole, because a condition variable cannot be moved as
        // resize would need.
        pipe_->wake = std::vector<std::condition_variable>(lane_.size());
        pipe_->queues.resize(lane_.size());
        for (size_t k = 0; k < lane_.size(); ++k) {
            pipe_->lanes.emplace_back([this, k, pipe = pipe_.get()] {
                std::unique_lock guard(pipe->lock);
                for (;;) {
                    pipe->wake[k].wait(guard, [&] { return pipe->stop || !pipe->queues[k].empty(); });
                    if (pipe->stop) return;
                    Piece piece = std::move(pipe->queues[k].front());
                    pipe->queues[k].pop_front();
                    ++pipe->busy;
                    // Released for the next two steps: finishing a block and giving a buffer back
                    // both take this same lock.
                    guard.unlock();
                    hashInBlock(piece.buffer->data() + piece.from, piece.size, piece.block, piece.ends);
                    piece.buffer.reset();  // may give the buffer back, under the lock
                    guard.lock();
                    --pipe->busy;
                    pipe->settled.notify_all();
                }
            });
        }
    }
    Pipe* pipe = pipe_.get();
    std::vector<char> next;
    {
        std::unique_lock guard(pipe->lock);
        // Holds the caller back when the lanes lag: with two lanes, at most 8 buffers circulate
        // besides the caller's own.
        pipe->settled.wait(guard, [&] { return !pipe->spare.empty() || pipe->out < 4 * lane_.size(); });
        if (!pipe->spare.empty()) {
            next = std::move(pipe->spare.back());
            pipe->spare.pop_back();
        }
        ++pipe->out;
    }
    next.resize(buffer.size());
    // The deleter keeps the storage as a spare, on whichever thread drops the last reference.
    std::shared_ptr<std::vector<char>> held(new std::vector<char>(std::move(buffer)), [pipe](std::vector<char>* v) {
        {
            std::lock_guard guard(pipe->lock);
            pipe->spare.push_back(std::move(*v));
            --pipe->out;
        }
        delete v;
        pipe->settled.notify_all();
    });
    buffer = std::move(next);
    std::vector<size_t> woken;
    {
        std::lock_guard guard(pipe->lock);
        for (size_t from = 0; from < size;) {
            const int64_t block = at / kHashBlockBytes, offset = at % kHashBlockBytes;
            const auto n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(size - from), kHashBlockBytes - offset));
            if (blocks_.size() <= static_cast<size_t>(block)) blocks_.resize(static_cast<size_t>(block) + 1);
            const size_t lane = static_cast<size_t>(block) % lane_.size();
            pipe->queues[lane].push_back({held, from, n, block, offset + static_cast<int64_t>(n) == kHashBlockBytes});
            woken.push_back(lane);
            from += n, at += static_cast<int64_t>(n);
        }
    }
    held.reset();  // the pieces hold it now
    // A lane may be listed twice; the extra wake is harmless, as it checks its queue before each
    // wait.
    for (size_t lane : woken) pipe->wake[lane].notify_one();
}

// Ends the file: an unfinished last block's context is emptied here, so reset() must come before
// more bytes or another digest. An empty file hashes just its zero length.
Sha256Digest FileHash::digest() {
    drain();
    if (added_ % kHashBlockBytes != 0) {
        // At two and a half blocks this is 2, the slot of the half block.
        const auto last = static_cast<size_t>(added_ / kHashBlockBytes);
        Sha256& sha = contextOf(static_cast<int64_t>(last));
        if (blocks_.size() <= last) blocks_.resize(last + 1);
        blocks_[last] = sha.digest();
        sha.reset();
    }
    // The blocks' context serves for the whole: every block is done.
    Sha256& top = here_;
    top.reset();
    uint8_t size[8];
    // Lowest byte first on any machine: a length of 300 gives 44, 1, then six zeros.
    for (int i = 0; i < 8; ++i) size[i] = static_cast<uint8_t>(static_cast<uint64_t>(added_) >> (8 * i));
    top.update(size, sizeof size);
    for (const auto& block : blocks_) top.update(block.data(), block.size());
    auto whole = top.digest();
    top.reset();
    return whole;
}

Result<Sha256Digest> hashFile(const std::filesystem::path& file) {
    auto in = platform::openForReading(file);
    if (!in) return fail(in.error());
    FileHash hash;
    std::vector<char> buffer(1 << 20);
    for (;;) {
        auto n = platform::readSome(*in, buffer.data(), buffer.size());
        if (!n) return fail(n.error());
        if (*n == 0) break;
        // May replace the buffer, so the loop takes its data pointer anew at each read.
        hash.add(buffer, *n);
    }
    return hash.digest();
}
