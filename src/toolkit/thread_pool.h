// Threads and the worker pool that computes the display pictures off the GUI
// thread. The pool is a fixed ring of 32 task pointers guarded by four
// semaphores; its workers take the tasks in submission order.
//
// Process-wide state: one visuals pool per process, shared by every open
// editor through a reference-counted holder (visualsPoolHolder()). Nothing
// here joins a thread from DllMain or a static destructor: the last
// releaseVisualsPool() stops the worker, on the caller's thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/platform.h"
#include "platform/thread.h"

namespace CoreQarn {

class NonCopyable {
protected:
    NonCopyable() = default;
    ~NonCopyable() = default;

public:
    NonCopyable(const NonCopyable&) = delete;
    NonCopyable& operator=(const NonCopyable&) = delete;
};

// Work for a pool. The pool does not own it: the submitter keeps it alive
// until it has run (or until the pool is destroyed). run: worker thread.
class ThreadTask {
public:
    virtual void run() = 0;

protected:
    ~ThreadTask() = default;
};

// An OS thread that calls run(). start and join: any thread but this one.
// The destructor does not wait: join before the derived object goes away.
class Thread : NonCopyable {
public:
    virtual ~Thread();
    // The new thread's body.
    virtual void run() = 0;
    // False when the thread could not be created or is already running.
    bool start();
    // Waits without time-out for run() to return.
    void join();
    bool started() const { return thread_.started(); }
    std::uint64_t id() const { return thread_.id(); }

private:
    static void entry(void* self);
    platform::Thread thread_;
};

// A fixed set of worker threads taking tasks from a 32-entry ring.
class ThreadPool : NonCopyable {
public:
    static constexpr std::uint32_t kQueueSize = 32;

    // Starts `workerCount` (at least 1) workers, each named `name`, which must
    // outlive the pool. Any thread; allocates.
    ThreadPool(const char* name, std::uint32_t workerCount);
    // Stops and joins the workers; tasks still queued never run. Any thread
    // but a worker, with no submit under way.
    virtual ~ThreadPool();

    // Queues `task` for a worker. Any thread; blocks while 32 tasks are queued.
    // No allocation.
    void submit(ThreadTask* task);

    const char* name() const { return name_; }
    std::uint32_t workerCount() const { return workerCount_; }
    // Workers the OS let us start; 0 means submitted tasks would never run.
    std::uint32_t startedWorkers() const { return startedWorkers_; }
    // OS id of worker `index` (see platform::Thread::id).
    std::uint64_t workerId(std::uint32_t index) const { return workers_[index].id(); }

private:
    class Worker : public Thread {
    public:
        void run() override;
        ThreadPool* owner = nullptr;
    };

    platform::Semaphore itemsAvailable_;  // queued tasks and shutdown wake-ups
    platform::Semaphore freeSlots_;       // free ring entries
    platform::Semaphore consumerLock_;    // guards head_
    platform::Semaphore producerLock_;    // guards tail_
    std::atomic<bool> stopping_{false};
    Worker* workers_ = nullptr;
    std::uint32_t workerCount_;
    std::uint32_t startedWorkers_ = 0;
    const char* name_;
    ThreadTask* queue_[kQueueSize] = {};
    std::uint32_t head_ = 0;  // next entry to take
    std::uint32_t tail_ = 0;  // next entry to fill
};

}  // namespace CoreQarn

namespace QarnNUT {

// The pool that computes the display pictures of every editor.
class IVisualsPool : public CoreQarn::ThreadPool {
public:
    using ThreadPool::ThreadPool;
};

constexpr const char* kVisualsPoolName = "Qarn visuals";

// Process-wide, reference-counted holder of the visuals pool: `pool` is set
// exactly while `refCount` is at least 1. Plain atomics without a destructor,
// so process exit never joins a thread. Use only through the calls below.
struct VisualsPoolHolder {
    std::atomic<std::uint32_t> refCount{0};
    std::atomic<IVisualsPool*> pool{nullptr};
};

// The process's holder.
VisualsPoolHolder& visualsPoolHolder();

// Takes a reference and returns the pool, creating it (one worker named
// kVisualsPoolName) for the first reference. While a last release is still
// destroying the previous pool, waits for it to be gone. GUI thread (any
// thread is safe); allocates and starts a thread for the first reference.
IVisualsPool* acquireVisualsPool(VisualsPoolHolder& holder);

// Drops a reference; the last one deletes the pool, which joins its worker
// (so it waits for the running task). GUI thread (any thread but the worker).
void releaseVisualsPool(VisualsPoolHolder& holder);

}  // namespace QarnNUT
