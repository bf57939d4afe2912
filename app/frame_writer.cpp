#include "app/frame_writer.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

namespace mirvak::app {

FrameWriter::FrameWriter(FrameFileWriter write, FrameEncoder encode, int workers)
    : write_(std::move(write)), encode_(std::move(encode)) {
    const int count = encode_ ? std::max(1, workers) : 1;
    // Every frame in flight can come back at once; more are never asked for.
    sparesKept_ = kQueuedFrames + std::size_t(count) + 1;
    for (int w = 0; w < count; ++w) workers_.emplace_back([this, w] { run(w); });
}

FrameWriter::~FrameWriter() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
        drawing_ = false;  // nothing is drawn once the writer goes
    }
    changed_.notify_all();
    for (std::thread& worker : workers_) worker.join();
}

bool FrameWriter::push(FrameFile frame) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return queue_.size() < kQueuedFrames || !failure_.empty(); });
    if (!failure_.empty()) return false;
    queue_.push_back(std::move(frame));
    lock.unlock();
    changed_.notify_all();
    return true;
}

bool FrameWriter::finish() {
    std::unique_lock lock(mutex_);
    // After a failure the workers still empty the queue, without writing.
    changed_.wait(lock, [this] { return queue_.empty() && settled_ == taken_; });
    return failure_.empty();
}

void FrameWriter::drawing(bool on) {
    {
        std::lock_guard lock(mutex_);
        drawing_ = on;
    }
    if (!on) changed_.notify_all();
}

void FrameWriter::waitWhileDrawing() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !drawing_; });
}

int FrameWriter::written() const {
    std::lock_guard lock(mutex_);
    return written_;
}

FrameFile FrameWriter::spare() {
    std::lock_guard lock(mutex_);
    if (spares_.empty()) return FrameFile{};
    FrameFile frame = std::move(spares_.back());
    spares_.pop_back();
    return frame;
}

std::string FrameWriter::failedPath() const {
    std::lock_guard lock(mutex_);
    return failedPath_;
}

std::string FrameWriter::failure() const {
    std::lock_guard lock(mutex_);
    return failure_;
}

void FrameWriter::keepSpare(FrameFile frame) {
    if (spares_.size() < sparesKept_) spares_.push_back(std::move(frame));
}

void FrameWriter::run(int worker) {
    // The drawing threads come first. Besides pausing while a frame is drawn,
    // the workers run at a lower priority for the work that cannot pause (a
    // PNG's compression); the bounded queue holds the drawing back when they
    // fall behind, and then they have the processors to themselves.
    setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), 10);
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return !queue_.empty() || closing_; });
        if (queue_.empty()) return;  // closing, and nothing left to write
        FrameFile frame = std::move(queue_.front());
        queue_.pop_front();
        const long sequence = taken_++;
        changed_.notify_all();  // room in the queue
        std::string error;
        if (encode_ && failure_.empty()) {
            lock.unlock();
            waitWhileDrawing();
            error = encode_(frame, worker);
            lock.lock();
        }
        settle(lock, frame, sequence, std::move(error));
    }
}

void FrameWriter::settle(std::unique_lock<std::mutex>& lock, FrameFile& frame, long sequence,
                         std::string error) {
    changed_.wait(lock, [&] { return settled_ == sequence; });
    if (!failure_.empty()) {
        // A frame after a failed one is given up, never written.
    } else if (!error.empty()) {
        failedPath_ = frame.path;
        failure_ = std::move(error);
    } else {
        lock.unlock();
        error = write_(frame, [this] { waitWhileDrawing(); });
        lock.lock();
        if (error.empty()) {
            ++written_;
        } else {
            failedPath_ = frame.path;
            failure_ = std::move(error);
        }
    }
    ++settled_;
    keepSpare(std::move(frame));
    changed_.notify_all();
}

}  // namespace mirvak::app
