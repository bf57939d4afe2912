// A few threads made once and reused for the parts of one frame that can run
// side by side. A job is a number of tasks; the workers and the calling thread
// take them one at a time until none is left, and run returns when every task
// has finished. Nothing is allocated and no thread is started per job.
//
// One caller at a time: run is not re-entrant, and a task must not call run on
// the same pool.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace mirvak {

class WorkerPool {
public:
    using Task = void (*)(void* context, int index);

    // threads counts the caller: 1 makes no thread and runs every task on the
    // caller; less than 1 is taken as 1.
    explicit WorkerPool(int threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    int threads() const { return int(workers_.size()) + 1; }
    // task(context, i) once for every i in [0, tasks), in no particular order
    // and on any of the threads; returns when all have returned.
    void run(int tasks, Task task, void* context);

private:
    void work();
    // Takes and runs tasks of the current job until none is left.
    void drain(Task task, void* context, int tasks);

    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_;      // a job was opened, or the pool is closing
    std::condition_variable finished_;  // the last worker in a job left it
    // The open job, guarded by mutex_ (next_ is taken without it while open).
    Task task_ = nullptr;
    void* context_ = nullptr;
    int tasks_ = 0;
    std::uint64_t generation_ = 0;      // counts jobs, so a worker joins each at most once
    bool open_ = false;                 // workers may still join the current job
    int inside_ = 0;                    // workers that joined it and have not left
    bool closing_ = false;
    std::atomic<int> next_{0};
};

// The threads a pool should have when the user asked for requested: the
// machine's cores for 0 or less, else requested, at most kMaxThreads.
constexpr int kMaxThreads = 64;
int threadCountFor(int requested);

}  // namespace mirvak
