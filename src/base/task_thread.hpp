#pragma once
// One worker thread that runs tasks in the order given, for an owner thread that goes on meanwhile.
// Each task answers a follow-up, which runs on the owner's thread when it calls runFollowUps (or
// drain): what the worker did is taken up where the owner's state lives, with no lock of its own.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

struct TaskThread {
    using FollowUp = std::function<void()>;
    using Task = std::function<FollowUp()>;

    // At most depth tasks wait or run at once: submit waits for a place beyond that. Depth 0 makes
    // no thread: submit runs the task and its follow-up at once, on the owner's thread.
    explicit TaskThread(int depth);
    ~TaskThread();  // drains, then ends the thread
    TaskThread(const TaskThread&) = delete;
    TaskThread& operator=(const TaskThread&) = delete;

    void submit(Task task);
    // Runs the follow-ups of the tasks done so far, in order.
    void runFollowUps();
    // Waits until every task given has run, then runs their follow-ups.
    void drain();
    // Tasks given and not yet done.
    int unfinished() const { return pending.load(); }

private:
    void work();

    const int depth;
    std::mutex lock;
    // Each side is woken only when it waits: the worker for tasks, the owner for a place or the end.
    std::condition_variable tasksGiven, tasksDone;
    bool workerWaits = false, ownerWaits = false;
    std::deque<Task> tasks;
    std::deque<FollowUp> followUps;
    std::atomic<int> pending{0};
    std::atomic<bool> done{false};  // follow-ups are waiting
    bool ending = false;
    std::thread worker;
};
