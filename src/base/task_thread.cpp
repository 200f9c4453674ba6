/*
 * Tasks pass from the owner through a bounded queue to one worker, and their follow-ups return
 * through a second queue that the owner empties. One mutex guards both queues and the waiting
 * flags, which tell each side whether a notify is needed. With depth 0 there is no worker and
 * submit does everything itself.
 */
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
    tasksGiven.notify_one();
    worker.join();
}

void TaskThread::submit(Task task) {
    if (!worker.joinable()) {
        if (auto followUp = task()) followUp();
        return;
    }
    bool wake = false;
    {
        std::unique_lock guard(lock);
        // pending also counts the running task: at depth 2, one running and one queued make submit
        // wait until the running one ends.
        if (pending.load() >= depth) {
            ownerWaits = true;
            tasksDone.wait(guard, [&] { return pending.load() < depth; });
            ownerWaits = false;
        }
        tasks.push_back(std::move(task));
        ++pending;
        wake = workerWaits;
    }
    if (wake) tasksGiven.notify_one();
}

void TaskThread::runFollowUps() {
    if (!done.load()) return;
    std::deque<FollowUp> ready;
    {
        std::lock_guard guard(lock);
        // Swapped out so that follow-ups run without the lock and may call submit.
        ready.swap(followUps);
        done = false;
    }
    for (auto& f : ready)
        if (f) f();
}

void TaskThread::drain() {
    if (worker.joinable()) {
        std::unique_lock guard(lock);
        ownerWaits = true;
        tasksDone.wait(guard, [&] { return pending.load() == 0; });
        ownerWaits = false;
    }
    runFollowUps();
}

void TaskThread::work() {
    for (;;) {
        Task task;
        {
            std::unique_lock guard(lock);
            if (tasks.empty() && !ending) {
                workerWaits = true;
                tasksGiven.wait(guard, [&] { return ending || !tasks.empty(); });
                workerWaits = false;
            }
            if (tasks.empty()) return;
            task = std::move(tasks.front());
            tasks.pop_front();
        }
        auto followUp = task();
        bool wake = false;
        {
            std::lock_guard guard(lock);
            followUps.push_back(std::move(followUp));
            // Set before pending falls, so an owner reading unfinished() as 0 without the lock
            // still finds done true.
            done = true;
            --pending;
            wake = ownerWaits;
        }
        if (wake) tasksDone.notify_one();
    }
}
