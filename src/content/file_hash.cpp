#include "content/file_hash.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace {
// Blocks handed over and not yet hashed, at most: enough to cover the hash's own pace changes.
constexpr size_t kBlocksInFlight = 3;
}  // namespace

struct FileHash::Pipe {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::pair<std::vector<char>, size_t>> queue;
    std::vector<std::vector<char>> spare;
    size_t made = 0;
    bool busy = false;
    bool stop = false;
    std::thread worker;
};

FileHash::FileHash() = default;

FileHash::~FileHash() {
    if (!pipe_) return;
    {
        std::lock_guard guard(pipe_->lock);
        pipe_->stop = true;
    }
    pipe_->changed.notify_all();
    pipe_->worker.join();
}

void FileHash::drain() {
    if (!pipe_) return;
    std::unique_lock guard(pipe_->lock);
    pipe_->changed.wait(guard, [&] { return pipe_->queue.empty() && !pipe_->busy; });
}

void FileHash::reset() {
    drain();
    sha_.reset();
    added_ = 0;
}

void FileHash::add(std::vector<char>& buffer, size_t size) {
    added_ += static_cast<int64_t>(size);
    if (added_ <= kInlineHashBytes) {
        sha_.update(buffer.data(), size);
        return;
    }
    if (!pipe_) {
        pipe_ = std::make_unique<Pipe>();
        pipe_->worker = std::thread([this, pipe = pipe_.get()] {
            std::unique_lock guard(pipe->lock);
            for (;;) {
                pipe->changed.wait(guard, [&] { return pipe->stop || !pipe->queue.empty(); });
                if (pipe->queue.empty()) return;
                auto block = std::move(pipe->queue.front());
                pipe->queue.pop_front();
                pipe->busy = true;
                guard.unlock();
                sha_.update(block.first.data(), block.second);
                guard.lock();
                pipe->spare.push_back(std::move(block.first));
                pipe->busy = false;
                pipe->changed.notify_all();
            }
        });
    }
    std::vector<char> next;
    {
        std::unique_lock guard(pipe_->lock);
        pipe_->changed.wait(guard, [&] { return !pipe_->spare.empty() || pipe_->made < kBlocksInFlight; });
        if (!pipe_->spare.empty()) {
            next = std::move(pipe_->spare.back());
            pipe_->spare.pop_back();
        } else {
            ++pipe_->made;
        }
    }
    next.resize(buffer.size());
    std::swap(next, buffer);
    {
        std::lock_guard guard(pipe_->lock);
        pipe_->queue.emplace_back(std::move(next), size);
    }
    pipe_->changed.notify_all();
}

Sha256Digest FileHash::digest() {
    drain();
    return sha_.digest();
}
