// The worker pool: every task of a job runs exactly once, whatever the number
// of threads and tasks, job after job on the same threads, whether the threads
// were watching for the job or asleep, and whether the caller watched or slept
// for the last task.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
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

TEST(WorkerPool, JobsFinishWholeAfterSleepingAndWithSlowTasks) {
    WorkerPool pool(3);
    const auto longer = kSpinMicroseconds * 3;  // outlasts any watching
    struct Job {
        Tally tally{4};
        std::chrono::microseconds slow{};
    };
    for (int round = 0; round < 6; ++round) {
        Job job;
        job.slow = round % 2 ? longer : std::chrono::microseconds(0);
        pool.run(4, [](void* context, int index) {
            Job& j = *static_cast<Job*>(context);
            if (index == 3) std::this_thread::sleep_for(j.slow);  // the caller waits on it
            j.tally.runs[std::size_t(index)]++;
        }, &job);
        for (int i = 0; i < 4; ++i) ASSERT_EQ(job.tally.runs[std::size_t(i)].load(), 1) << "round " << round;
        if (round % 3 == 2) std::this_thread::sleep_for(longer);  // the workers go to sleep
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
