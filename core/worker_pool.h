// A few threads made once and reused for the parts of one frame that can run
// side by side. A job is a number of tasks; the workers and the calling thread
// take them one at a time until none is left, and run returns when every task
// has finished. Nothing is allocated and no thread is started per job.
//
// Of T threads (the caller is thread 0), thread t takes the t-th run of
// adjacent tasks first, [t·n/T, (t + 1)·n/T) of n, in order, and only then
// helps with the others' remaining ones. A job of the same shape as the last
// one thus gives each thread mostly the same tasks as before: the same rows of
// a frame, the same points, which stay in that core's caches instead of
// passing between cores.
//
// A frame runs several short jobs in quick succession, so a worker that runs
// out of tasks watches for the next job a little while (kSpinMicroseconds)
// before it goes to sleep, and the caller likewise watches for the workers to
// leave before it sleeps: waking a sleeping thread takes the system tens of
// microseconds, on a virtual machine more, and every job would pay it twice on
// its critical path. Only the brief watching costs processor time, and only
// while frames are being drawn.
//
// One caller at a time: run is not re-entrant, and a task must not call run on
// the same pool.
#pragma once

#include <atomic>
#include <chrono>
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
    void work(int self);
    // Takes and runs tasks of the current job until none is left: thread
    // self's own first, then any other thread's.
    void drain(int self, Task task, void* context, int tasks);

    // Thread t's share of a job: its k-th task is t·n/T + k.
    struct alignas(64) Share {
        std::atomic<int> taken{0};  // k of the next one to take
    };

    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_;      // a job was opened, or the pool is closing
    std::condition_variable finished_;  // the last worker in a job left it
    // The open job, guarded by mutex_ (shares_ are taken from without it while open).
    Task task_ = nullptr;
    void* context_ = nullptr;
    int tasks_ = 0;
    // Counts jobs, so a worker joins each at most once. Written under mutex_;
    // watched without it.
    std::atomic<std::uint64_t> generation_{0};
    bool open_ = false;                 // workers may still join the current job
    // Workers that joined it and have not left: joined under mutex_, left
    // without it (the last to leave then notifies under mutex_).
    std::atomic<int> inside_{0};
    std::atomic<bool> closing_{false};  // written under mutex_
    std::vector<Share> shares_;         // one per thread, sized once
};

// How long a thread of a pool watches for what it waits on before it sleeps.
constexpr std::chrono::microseconds kSpinMicroseconds{100};

// The threads a pool should have when the user asked for requested: the
// machine's cores for 0 or less, else requested, at most kMaxThreads.
constexpr int kMaxThreads = 64;
int threadCountFor(int requested);

}  // namespace mirvak
