#include "base/task_thread.hpp"

#include <algorithm>

TaskThread::TaskThread(int depth) : depth(std::max(0, depth)) {
    if (this->depth > 0) worker = std::thread([this] { work(); });
}

TaskThread::~TaskThread() {
    if (!worker.joinable()) return;
    drain();
    {
        std::lock_guard guard(lock);
        ending = true;
    }
    changed.notify_all();
    worker.join();
}

void TaskThread::submit(Task task) {
    if (!worker.joinable()) {
        if (auto followUp = task()) followUp();
        return;
    }
    {
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return pending.load() < depth; });
        tasks.push_back(std::move(task));
        ++pending;
    }
    changed.notify_all();
}

void TaskThread::runFollowUps() {
    if (!done.load()) return;
    std::deque<FollowUp> ready;
    {
        std::lock_guard guard(lock);
        ready.swap(followUps);
        done = false;
    }
    for (auto& f : ready)
        if (f) f();
}

void TaskThread::drain() {
    {
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return pending.load() == 0; });
    }
    runFollowUps();
}

void TaskThread::work() {
    for (;;) {
        Task task;
        {
            std::unique_lock guard(lock);
            changed.wait(guard, [&] { return ending || !tasks.empty(); });
            if (tasks.empty()) return;
            task = std::move(tasks.front());
            tasks.pop_front();
        }
        auto followUp = task();
        {
            std::lock_guard guard(lock);
            followUps.push_back(std::move(followUp));
            done = true;
            --pending;
        }
        changed.notify_all();
    }
}
