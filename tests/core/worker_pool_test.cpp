// The worker pool: every task of a job runs exactly once, whatever the number
// of threads and tasks, job after job on the same threads.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "core/worker_pool.h"

namespace mirvak {
namespace {

struct Tally {
    std::vector<std::atomic<int>> runs;
    explicit Tally(int n) : runs(std::size_t(n)) {}
};

void count(void* context, int index) { static_cast<Tally*>(context)->runs[std::size_t(index)]++; }

TEST(WorkerPool, EveryTaskRunsOnceInEveryJob) {
    for (int threads : {0, 1, 2, 3, 8}) {
        WorkerPool pool(threads);
        EXPECT_EQ(pool.threads(), threads < 1 ? 1 : threads);
        for (int tasks : {0, 1, 2, 5, 64}) {
            for (int job = 0; job < 50; ++job) {
                Tally tally(tasks);
                pool.run(tasks, count, &tally);
                for (int i = 0; i < tasks; ++i) {
                    ASSERT_EQ(tally.runs[std::size_t(i)].load(), 1)
                        << threads << " threads, " << tasks << " tasks, job " << job << ", task " << i;
                }
            }
        }
    }
}

TEST(WorkerPool, ThreadCountForARequest) {
    EXPECT_EQ(threadCountFor(1), 1);
    EXPECT_EQ(threadCountFor(3), 3);
    EXPECT_EQ(threadCountFor(1000), kMaxThreads);
    EXPECT_GE(threadCountFor(0), 1);
    EXPECT_EQ(threadCountFor(-4), threadCountFor(0));
}

}  // namespace
}  // namespace mirvak
