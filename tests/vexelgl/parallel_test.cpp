// parallel_test.cpp: work spread over threads (kept or started per call),
// and reports muted per thread.
#include "parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "log.h"
#include "vxtest.h"
#include "zel/logger.h"

namespace {

// Threads started per call, or kept by a pool (a second pool stays unused),
// and the pool reused call after call.
TEST(ParallelFor, CallsEveryIndexExactlyOnce) {
    const struct {
        size_t count, grain;
    } cases[] = {{0, 1}, {1, 1}, {2, 1}, {7, 64}, {1000, 1}, {1000, 64}, {5000, 0}};
    for (int pools = 0; pools <= 2; ++pools) {
        std::unique_ptr<vx::WorkerPool> first, second;
        if (pools >= 1) first = std::make_unique<vx::WorkerPool>();
        if (pools >= 2) second = std::make_unique<vx::WorkerPool>();
        for (int round = 0; round < 3; ++round)
            for (const auto& c : cases) {
                SCOPED_TRACE(testing::Message()
                             << pools << " pools, " << c.count << " items, grain " << c.grain);
                std::vector<std::atomic<int>> calls(c.count);
                vx::parallelFor(c.count, c.grain, [&](size_t i) { ++calls[i]; });
                int wrong = 0;
                for (const auto& n : calls) wrong += n.load() == 1 ? 0 : 1;
                EXPECT_EQ(wrong, 0);
            }
    }
}

TEST(ParallelFor, RethrowsWhatAnItemThrows) {
    for (bool pool : {false, true}) {
        SCOPED_TRACE(pool ? "pool" : "no pool");
        std::unique_ptr<vx::WorkerPool> kept;
        if (pool) kept = std::make_unique<vx::WorkerPool>();
        std::atomic<int> calls{0};
        EXPECT_THROW(vx::parallelFor(10000, 1,
                                     [&](size_t i) {
                                         ++calls;
                                         if (i == 3) throw std::runtime_error("item 3");
                                     }),
                     std::runtime_error);
        EXPECT_GE(calls.load(), 4);
        // The pool still works after a failed call.
        std::atomic<size_t> sum{0};
        vx::parallelFor(100, 1, [&](size_t i) { sum += i; });
        EXPECT_EQ(sum.load(), 4950u);
    }
}

TEST(MutedReports, DropOnlyTheirThreadsReportsWhileTheyLive) {
    constexpr const char* kLogSource = "src\\test";
    loggerClear();
    {
        const vx::MutedReports quiet;
        VX_ERROR();
        { const vx::MutedReports nested; }
        VX_ERROR();  // still muted after a nested guard ends
        std::thread([] { VX_ERROR(); }).join();
    }
    VX_ERROR();
    EXPECT_EQ(vxtest::countLogs(4, kLogSource), 2);
}

}  // namespace
