#include "toolkit/thread_pool.h"

namespace CoreQarn {

static_assert((ThreadPool::kQueueSize & (ThreadPool::kQueueSize - 1)) == 0, "ring indices wrap with a mask");

Thread::~Thread() = default;

bool Thread::start() {
    return thread_.start(&Thread::entry, this);
}

void Thread::join() {
    thread_.join();
}

void Thread::entry(void* self) {
    static_cast<Thread*>(self)->run();
}

ThreadPool::ThreadPool(const char* name, std::uint32_t workerCount)
    : itemsAvailable_(0, 0x7FFFFFFF),
      freeSlots_(0, kQueueSize),
      consumerLock_(1, 1),
      producerLock_(1, 1),
      workers_(new Worker[workerCount]),
      workerCount_(workerCount),
      name_(name) {
    for (std::uint32_t i = 0; i < kQueueSize; ++i) freeSlots_.post();
    for (std::uint32_t i = 0; i < workerCount_; ++i) workers_[i].owner = this;
    // Started only once every field and owner is set, so no worker sees a
    // half-built pool.
    for (std::uint32_t i = 0; i < workerCount_; ++i)
        if (workers_[i].start())
            ++startedWorkers_;
}

ThreadPool::~ThreadPool() {
    stopping_.store(true, std::memory_order_release);
    // One wake-up per worker; a worker woken by a queued task stops as well.
    for (std::uint32_t i = 0; i < workerCount_; ++i) itemsAvailable_.post();
    for (std::uint32_t i = 0; i < workerCount_; ++i) workers_[i].join();
    delete[] workers_;
    // Not waited for: nobody may be inside submit now, and a caller who
    // breaks that must not hang the close.
    producerLock_.tryWait();
    consumerLock_.tryWait();
}

void ThreadPool::submit(ThreadTask* task) {
    producerLock_.wait();
    freeSlots_.wait();
    queue_[tail_] = task;
    tail_ = (tail_ + 1) & (kQueueSize - 1);
    itemsAvailable_.post();
    producerLock_.post();
}

void ThreadPool::Worker::run() {
    ThreadPool& pool = *owner;
    platform::setCurrentThreadName(pool.name_);
    for (;;) {
        pool.itemsAvailable_.wait();
        if (pool.stopping_.load(std::memory_order_acquire))
            return;
        pool.consumerLock_.wait();
        ThreadTask* task = pool.queue_[pool.head_];
        pool.head_ = (pool.head_ + 1) & (kQueueSize - 1);
        pool.consumerLock_.post();
        pool.freeSlots_.post();
        task->run();
    }
}

}  // namespace CoreQarn

namespace QarnNUT {

namespace {

// refCount while the last owner destroys the pool: acquirers wait until the
// old pool is gone instead of taking a reference to it.
constexpr std::uint32_t kClosing = 0xFFFFFFFFu;

// Constant-initialised and trivially destroyed: no static constructor or
// destructor touches the pool.
VisualsPoolHolder g_visualsPoolHolder;

}  // namespace

VisualsPoolHolder& visualsPoolHolder() {
    return g_visualsPoolHolder;
}

IVisualsPool* acquireVisualsPool(VisualsPoolHolder& holder) {
    std::uint32_t count = holder.refCount.load(std::memory_order_acquire);
    for (;;) {
        if (count == kClosing) {
            platform::yieldThread();
            count = holder.refCount.load(std::memory_order_acquire);
        } else if (holder.refCount.compare_exchange_weak(count, count + 1, std::memory_order_acq_rel,
                                                         std::memory_order_acquire)) {
            break;
        }
    }
    if (count == 0) {
        // Outside any lock: the other acquirers spin until it is published.
        auto* pool = new IVisualsPool(kVisualsPoolName, 1);
        holder.pool.store(pool, std::memory_order_release);
        return pool;
    }
    IVisualsPool* pool;
    while ((pool = holder.pool.load(std::memory_order_acquire)) == nullptr) platform::yieldThread();
    return pool;
}

void releaseVisualsPool(VisualsPoolHolder& holder) {
    std::uint32_t count = holder.refCount.load(std::memory_order_acquire);
    for (;;) {
        if (count == 0 || count == kClosing)
            return;  // not holding a reference
        std::uint32_t next = count == 1 ? kClosing : count - 1;
        if (holder.refCount.compare_exchange_weak(count, next, std::memory_order_acq_rel, std::memory_order_acquire))
            break;
    }
    if (count != 1)
        return;
    // Joins the worker, so this waits for the task it is running.
    delete holder.pool.load(std::memory_order_acquire);
    holder.pool.store(nullptr, std::memory_order_release);
    holder.refCount.store(0, std::memory_order_release);
}

}  // namespace QarnNUT
