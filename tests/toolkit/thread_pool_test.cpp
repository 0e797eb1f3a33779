// The worker pool and the visuals-pool holder as editors use them: order and
// thread of the tasks, the bounded ring, shutdown with queued tasks, and the
// holder's hand-over between a closing and an opening editor. Shared by the
// native tests and the Win32 program under Wine.
#include "toolkit/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/thread.h"
#include "thread_name.h"

using CoreQarn::ThreadPool;
using CoreQarn::ThreadTask;
using QarnNUT::IVisualsPool;
using QarnNUT::VisualsPoolHolder;

namespace {

// How long a thread that should stay blocked is watched before we believe it.
constexpr std::uint32_t kSettleMs = 50;

// Runs `body` on its own thread; joined at the latest by the destructor.
class Async {
public:
    explicit Async(std::function<void()> body) : body_(std::move(body)) {
        thread_.start([](void* self) { static_cast<Async*>(self)->body_(); }, this);
    }
    ~Async() { join(); }
    void join() { thread_.join(); }

private:
    std::function<void()> body_;
    platform::Thread thread_;
};

// Waits for `count` posts or about five seconds, so a lost task fails the
// test instead of hanging it.
bool waitPosts(platform::Semaphore& s, int count) {
    const std::uint32_t start = platform::milliseconds();
    while (count > 0) {
        if (s.tryWait()) {
            --count;
        } else if (platform::milliseconds() - start > 5000) {
            return false;
        } else {
            platform::sleepMilliseconds(1);
        }
    }
    return true;
}

// Notes its index, thread and thread name, then posts `done`.
struct Recorder {
    std::vector<int> order;
    std::vector<std::uint64_t> threads;
    std::vector<std::string> names;
    platform::Semaphore done{0, 1 << 20};
};

class RecordingTask final : public ThreadTask {
public:
    RecordingTask(Recorder& log, int index) : log_(log), index_(index) {}
    void run() override {
        std::string name;
        if (!readCurrentThreadName(name))
            name = "?";
        log_.order.push_back(index_);
        log_.threads.push_back(platform::currentThreadId());
        log_.names.push_back(name);
        log_.done.post();
    }

private:
    Recorder& log_;
    int index_;
};

// Holds the worker until `gate` is posted; `started` and `finished` tell
// where it is.
class BlockingTask : public ThreadTask {
public:
    void run() override {
        started.post();
        gate.wait();
        finished.store(true);
    }
    platform::Semaphore started{0, 1};
    platform::Semaphore gate{0, 1};
    std::atomic<bool> finished{false};
};

class CountingTask : public ThreadTask {
public:
    void run() override { runs.fetch_add(1); }
    std::atomic<int> runs{0};
};

std::vector<std::unique_ptr<RecordingTask>> recordingTasks(Recorder& log, int count) {
    std::vector<std::unique_ptr<RecordingTask>> tasks;
    for (int i = 0; i < count; ++i) tasks.push_back(std::make_unique<RecordingTask>(log, i));
    return tasks;
}

TEST(ThreadPoolTest, OneWorkerRunsTasksInSubmissionOrderOnTheNamedThread) {
    // More tasks than ring entries, so the ring wraps and submit waits.
    constexpr int kTasks = 100;
    Recorder log;
    auto tasks = recordingTasks(log, kTasks);
    IVisualsPool pool(QarnNUT::kVisualsPoolName, 1);
    for (auto& task : tasks) pool.submit(task.get());
    ASSERT_TRUE(waitPosts(log.done, kTasks));

    std::vector<int> expected;
    for (int i = 0; i < kTasks; ++i) expected.push_back(i);
    EXPECT_EQ(log.order, expected);
    for (int i = 0; i < kTasks; ++i) {
        EXPECT_EQ(log.threads[i], pool.workerId(0)) << "task " << i;
        EXPECT_NE(log.threads[i], platform::currentThreadId()) << "task " << i;
    }
    if (log.names[0] == "?")
        GTEST_SKIP() << "thread names cannot be read here";
    EXPECT_EQ(log.names[0], "Qarn visuals");
    EXPECT_EQ(log.names[kTasks - 1], "Qarn visuals");
}

TEST(ThreadPoolTest, SubmitWaitsWhileTheRingIsFull) {
    Recorder log;
    auto tasks = recordingTasks(log, ThreadPool::kQueueSize + 1);
    BlockingTask blocker;
    ThreadPool pool("pool test", 1);
    pool.submit(&blocker);
    ASSERT_TRUE(waitPosts(blocker.started, 1));

    // The worker holds the blocker, so these fill all 32 entries.
    for (std::uint32_t i = 0; i < ThreadPool::kQueueSize; ++i) pool.submit(tasks[i].get());
    std::atomic<bool> lastReturned{false}, submitting{false};
    Async submitter([&] {
        submitting.store(true);
        pool.submit(tasks.back().get());
        lastReturned.store(true);
    });
    // A busy machine may start the thread late: the wait counts from its call.
    while (!submitting.load()) platform::sleepMilliseconds(1);
    platform::sleepMilliseconds(kSettleMs);
    EXPECT_FALSE(lastReturned.load()) << "the 33rd queued task found room in a full ring";

    blocker.gate.post();
    submitter.join();
    EXPECT_TRUE(lastReturned.load());
    ASSERT_TRUE(waitPosts(log.done, ThreadPool::kQueueSize + 1));
    for (std::uint32_t i = 0; i <= ThreadPool::kQueueSize; ++i) EXPECT_EQ(log.order[i], static_cast<int>(i));
}

TEST(ThreadPoolTest, DestroyingWaitsForTheRunningTaskAndDropsQueuedOnes) {
    BlockingTask blocker;
    CountingTask queued;
    auto* pool = new ThreadPool("pool test", 1);
    pool->submit(&blocker);
    ASSERT_TRUE(waitPosts(blocker.started, 1));
    for (int i = 0; i < 5; ++i) pool->submit(&queued);

    std::atomic<bool> destroyed{false}, destroying{false};
    bool blockerDoneFirst = false;
    Async destroyer([&] {
        destroying.store(true);
        delete pool;
        blockerDoneFirst = blocker.finished.load();
        destroyed.store(true);
    });
    while (!destroying.load()) platform::sleepMilliseconds(1);
    platform::sleepMilliseconds(kSettleMs);
    EXPECT_FALSE(destroyed.load()) << "the pool went away under a running task";

    blocker.gate.post();
    destroyer.join();
    EXPECT_TRUE(blockerDoneFirst);
    EXPECT_EQ(queued.runs.load(), 0);
}

TEST(ThreadPoolTest, EveryTaskRunsOnceWithSeveralProducersAndWorkers) {
    constexpr int kPerProducer = 200;
    struct Tally : ThreadTask {
        void run() override {
            runs.fetch_add(1);
            done->post();
        }
        std::atomic<int> runs{0};
        platform::Semaphore* done = nullptr;
    };
    platform::Semaphore done(0, 1 << 20);
    std::vector<Tally> tallies(2 * kPerProducer);
    for (auto& t : tallies) t.done = &done;
    {
        ThreadPool pool("pool test", 3);
        Async a([&] {
            for (int i = 0; i < kPerProducer; ++i) pool.submit(&tallies[i]);
        });
        Async b([&] {
            for (int i = kPerProducer; i < 2 * kPerProducer; ++i) pool.submit(&tallies[i]);
        });
        a.join();
        b.join();
        ASSERT_TRUE(waitPosts(done, 2 * kPerProducer));
    }
    for (std::size_t i = 0; i < tallies.size(); ++i) EXPECT_EQ(tallies[i].runs.load(), 1) << "task " << i;
}

// Submits a task and waits for it: proof that a pool is alive and serving.
bool serves(ThreadPool* pool) {
    Recorder log;
    RecordingTask task(log, 0);
    pool->submit(&task);
    return waitPosts(log.done, 1);
}

TEST(VisualsPoolTest, AcquirersOpeningTogetherShareOnePool) {
    // Repeated, so the second acquirer sometimes catches the first mid-creation.
    for (int round = 0; round < 20; ++round) {
        VisualsPoolHolder holder;
        platform::Semaphore go(0, 2);
        IVisualsPool* seen[2] = {};
        Async first([&] {
            go.wait();
            seen[0] = QarnNUT::acquireVisualsPool(holder);
        });
        Async second([&] {
            go.wait();
            seen[1] = QarnNUT::acquireVisualsPool(holder);
        });
        go.post();
        go.post();
        first.join();
        second.join();

        ASSERT_NE(seen[0], nullptr);
        ASSERT_EQ(seen[0], seen[1]) << "round " << round;
        EXPECT_EQ(holder.pool.load(), seen[0]);
        EXPECT_EQ(holder.refCount.load(), 2u);
        EXPECT_TRUE(serves(seen[0]));
        QarnNUT::releaseVisualsPool(holder);
        EXPECT_EQ(holder.pool.load(), seen[0]);
        QarnNUT::releaseVisualsPool(holder);
        EXPECT_EQ(holder.pool.load(), nullptr);
        EXPECT_EQ(holder.refCount.load(), 0u);
    }
}

TEST(VisualsPoolTest, OpeningWhileTheLastCloseRunsWaitsForAFreshPool) {
    VisualsPoolHolder holder;
    IVisualsPool* old = QarnNUT::acquireVisualsPool(holder);
    BlockingTask blocker;
    old->submit(&blocker);
    ASSERT_TRUE(waitPosts(blocker.started, 1));

    // The last close now waits in the pool's destructor for the blocker.
    Async closer([&] { QarnNUT::releaseVisualsPool(holder); });
    while (holder.refCount.load() == 1) platform::yieldThread();

    // Two editors open during the close: both must wait for the old pool to
    // be gone, and then share one new pool.
    struct Opener {
        IVisualsPool* pool = nullptr;
        bool oldPoolGone = false;
        std::atomic<bool> returned{false};
    } openers[2];
    auto open = [&](Opener& o) {
        o.pool = QarnNUT::acquireVisualsPool(holder);
        o.oldPoolGone = blocker.finished.load();
        o.returned.store(true);
    };
    Async openA([&] { open(openers[0]); });
    Async openB([&] { open(openers[1]); });
    platform::sleepMilliseconds(kSettleMs);
    EXPECT_FALSE(openers[0].returned.load());
    EXPECT_FALSE(openers[1].returned.load());

    blocker.gate.post();
    closer.join();
    openA.join();
    openB.join();
    for (const Opener& o : openers) EXPECT_TRUE(o.oldPoolGone);
    ASSERT_NE(openers[0].pool, nullptr);
    EXPECT_EQ(openers[0].pool, openers[1].pool);
    EXPECT_EQ(holder.refCount.load(), 2u);
    EXPECT_TRUE(serves(openers[0].pool));
    QarnNUT::releaseVisualsPool(holder);
    QarnNUT::releaseVisualsPool(holder);
    EXPECT_EQ(holder.pool.load(), nullptr);
}

TEST(VisualsPoolTest, TheProcessHolderStartsEmpty) {
    // Every editor a test opens is closed again before the next test.
    VisualsPoolHolder& holder = QarnNUT::visualsPoolHolder();
    EXPECT_EQ(&holder, &QarnNUT::visualsPoolHolder());
    EXPECT_EQ(holder.pool.load(), nullptr);
    IVisualsPool* pool = QarnNUT::acquireVisualsPool(holder);
    EXPECT_STREQ(pool->name(), "Qarn visuals");
    EXPECT_EQ(pool->workerCount(), 1u);
    QarnNUT::releaseVisualsPool(holder);
    EXPECT_EQ(holder.pool.load(), nullptr);
}

}  // namespace
