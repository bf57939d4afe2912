#include "app/frame_writer.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <utility>

namespace mirvak::app {

FrameWriter::FrameWriter(FrameFileWriter write) : write_(std::move(write)), thread_([this] { run(); }) {}

FrameWriter::~FrameWriter() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
        drawing_ = false;  // nothing is drawn once the writer goes
    }
    changed_.notify_all();
    thread_.join();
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
    // After a failure the writer still empties the queue, without writing.
    changed_.wait(lock, [this] { return queue_.empty() && !busy_; });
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
    // Every frame in flight can come back at once; more are never asked for.
    if (spares_.size() < kQueuedFrames + 2) spares_.push_back(std::move(frame));
}

void FrameWriter::run() {
    // The drawing threads come first. Besides pausing while a frame is drawn,
    // the writer runs at a lower priority for the work that cannot pause (a
    // PNG's compression); the bounded queue holds the drawing back when the
    // writer falls behind.
    setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), 10);
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return !queue_.empty() || closing_; });
        if (queue_.empty()) return;  // closing, and nothing left to write
        FrameFile frame = std::move(queue_.front());
        queue_.pop_front();
        if (!failure_.empty()) {  // frames after a failed one are given up, never written
            keepSpare(std::move(frame));
            changed_.notify_all();
            continue;
        }
        busy_ = true;
        changed_.notify_all();  // room in the queue
        lock.unlock();
        std::string error = write_(frame, [this] { waitWhileDrawing(); });
        lock.lock();
        busy_ = false;
        if (error.empty()) {
            ++written_;
        } else {
            failedPath_ = frame.path;
            failure_ = std::move(error);
        }
        keepSpare(std::move(frame));
        changed_.notify_all();
    }
}

}  // namespace mirvak::app
