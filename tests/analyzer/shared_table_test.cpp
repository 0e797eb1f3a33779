#include "analyzer/shared_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

std::atomic<int> builds{0};
std::atomic<int> frees{0};
std::atomic<bool> failBuild{false};

void* buildCounted() {
    if (failBuild.load())
        return nullptr;
    builds.fetch_add(1);
    std::this_thread::yield();
    return new int(42);
}

void freeCounted(void* p) {
    frees.fetch_add(1);
    delete static_cast<int*>(p);
}

class SharedTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        builds = 0;
        frees = 0;
        failBuild = false;
    }
    analyzer::SharedTable slot{buildCounted, freeCounted};
};

}  // namespace

TEST_F(SharedTableTest, ConcurrentOwnersShareOneTable) {
    // A first wave holds its references while the others come and go, so
    // exactly one table serves all of them; the last owner frees it.
    constexpr int kThreads = 8;
    std::atomic<int> wrong{0};
    std::atomic<int> arrived{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            const void* mine = slot.acquire();
            arrived.fetch_add(1);
            while (arrived.load() < kThreads) std::this_thread::yield();
            for (int i = 0; i < 200; ++i) {
                analyzer::SharedRef<int> ref(slot);
                if (!ref || *ref.get() != 42 || ref.get() != mine)
                    wrong.fetch_add(1);
            }
            slot.release();
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(slot.owners(), 0u);
    EXPECT_EQ(slot.table(), nullptr);
    EXPECT_EQ(builds.load(), 1);
    EXPECT_EQ(frees.load(), 1);
}

TEST_F(SharedTableTest, ChurnNeverHandsOutAFreedTable) {
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                analyzer::SharedRef<int> ref(slot);
                if (!ref || *ref.get() != 42)
                    wrong.fetch_add(1);
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(builds.load(), frees.load());
    EXPECT_EQ(slot.table(), nullptr);
}

TEST_F(SharedTableTest, FailedBuildLeavesNobodyWaitingAndRetries) {
    failBuild = true;
    std::vector<std::thread> threads;
    std::atomic<int> got{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            analyzer::SharedRef<int> ref;
            if (ref.acquire(slot))
                got.fetch_add(1);
            EXPECT_TRUE(ref.released());
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(got.load(), 0);
    EXPECT_EQ(slot.owners(), 0u);
    failBuild = false;
    analyzer::SharedRef<int> ref(slot);
    ASSERT_TRUE(ref);
    EXPECT_EQ(*ref.get(), 42);
}
