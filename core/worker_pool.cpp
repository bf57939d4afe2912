#include "core/worker_pool.h"

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace mirvak {

namespace {

// One beat of watching: tells the core (and a sibling hyperthread) that this is a wait.
inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}

// Watches until done() or kSpinMicroseconds have passed; done()'s last answer.
template <class Done>
bool watch(Done done) {
    const auto until = std::chrono::steady_clock::now() + kSpinMicroseconds;
    for (;;) {
        for (int i = 0; i < 64; ++i) {
            if (done()) return true;
            relax();
        }
        if (std::chrono::steady_clock::now() >= until) return done();
    }
}

}  // namespace

WorkerPool::WorkerPool(int threads) : shares_(std::size_t(std::clamp(threads, 1, kMaxThreads))) {
    const int extra = std::clamp(threads, 1, kMaxThreads) - 1;
    workers_.reserve(std::size_t(extra));
    for (int i = 0; i < extra; ++i) workers_.emplace_back([this, i] { work(i + 1); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        closing_.store(true, std::memory_order_relaxed);
    }
    wake_.notify_all();
    for (std::thread& t : workers_) t.join();
}

void WorkerPool::drain(int self, Task task, void* context, int tasks) {
    const int threads = int(shares_.size());
    for (int k = 0; k < threads; ++k) {
        const int owner = (self + k) % threads;
        std::atomic<int>& taken = shares_[std::size_t(owner)].taken;
        const std::int64_t begin = std::int64_t(tasks) * owner / threads;
        const std::int64_t end = std::int64_t(tasks) * (owner + 1) / threads;
        for (;;) {
            const std::int64_t i = begin + taken.fetch_add(1, std::memory_order_relaxed);
            if (i >= end) break;
            task(context, int(i));
        }
    }
}

void WorkerPool::run(int tasks, Task task, void* context) {
    if (tasks <= 0 || !task) return;
    if (workers_.empty() || tasks == 1) {
        for (int i = 0; i < tasks; ++i) task(context, i);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        task_ = task;
        context_ = context;
        tasks_ = tasks;
        for (Share& share : shares_) share.taken.store(0, std::memory_order_relaxed);
        generation_.fetch_add(1, std::memory_order_relaxed);
        open_ = true;
    }
    wake_.notify_all();  // no system call when every worker is watching instead of sleeping
    drain(0, task, context, tasks);
    // Every task has been taken. Closing the job keeps late joiners out of it;
    // the ones inside may still be finishing theirs.
    {
        std::lock_guard lock(mutex_);
        open_ = false;
    }
    if (watch([this] { return inside_.load(std::memory_order_acquire) == 0; })) return;
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [this] { return inside_.load(std::memory_order_acquire) == 0; });
}

void WorkerPool::work(int self) {
    std::uint64_t seen = 0;
    const auto news = [&] {
        return closing_.load(std::memory_order_relaxed) || generation_.load(std::memory_order_relaxed) != seen;
    };
    for (;;) {
        watch(news);
        std::unique_lock lock(mutex_);
        wake_.wait(lock, news);
        if (closing_) return;
        seen = generation_;
        if (!open_) continue;  // came after that job closed
        const Task task = task_;
        void* const context = context_;
        const int tasks = tasks_;
        inside_.fetch_add(1, std::memory_order_relaxed);
        lock.unlock();
        drain(self, task, context, tasks);
        // The caller may be watching inside_ without the lock, or asleep:
        // the last to leave notifies under the lock, so the sleeper cannot miss it.
        if (inside_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            lock.lock();
            finished_.notify_one();
        }
    }
}

int threadCountFor(int requested) {
    if (requested > 0) return std::min(requested, kMaxThreads);
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(int(cores), 1, kMaxThreads);
}

}  // namespace mirvak
