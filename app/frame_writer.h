// Frame files written beside the drawing: the render loop hands each finished
// frame to the writer and goes on drawing the next one, while the writer's
// workers compress and write the previous ones. The queue holds two frames at
// most; a third waits for room, so no frame is dropped and memory stays bounded.
//
// A format that takes long to make (a PNG's compression) is encoded by several
// workers at once, a frame each, and the files are still written one at a time
// in the frames' order: whatever happens, the files on disk are the first
// frames, and a failure is the failure of the frame it names.
//
// The writer keeps off the processor while a frame is being drawn: the render
// loop says when it draws (drawing), and a file's writer waits between the
// pieces of its work until the drawing is done (WritePause). The drawing threads
// then have every core to themselves, and the writer takes the time between
// frames, while the finished frame is handed over and while the loop waits for
// room in the queue.
//
// The writer never logs (the log belongs to the drawing thread): its first
// failure is kept, with the file's name, for the render loop to report. After a
// failure nothing more is written, so the files on disk are the frames counted
// as written and no others.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace mirvak::app {

// One frame to write: its file and its pixels, 0xAARRGGBB, top row first,
// pitch = width; or, for a format made while the frame is handed over, the
// file's bytes already made.
struct FrameFile {
    std::string path;
    std::vector<std::uint32_t> pixels;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bytes;
};

// Returns once no frame is being drawn (at once when none is).
using WritePause = std::function<void()>;
// Writes one frame file, calling pause between pieces of its work (a quarter of
// a megabyte, say); "" when written, else why not (the caller adds the name).
// Called for one frame at a time, in the frames' order.
using FrameFileWriter = std::function<std::string(const FrameFile& frame, const WritePause& pause)>;
// Makes a frame's file bytes (frame.bytes) from its pixels before it is written;
// "" when made, else why not. Runs on several frames at once, each on its own
// worker: worker (0 to workers − 1) names what that worker keeps from frame to
// frame.
using FrameEncoder = std::function<std::string(FrameFile& frame, int worker)>;

class FrameWriter {
public:
    static constexpr std::size_t kQueuedFrames = 2;

    // workers (1 or more) matter only with an encoder: without one, the bytes
    // are made before the frame is pushed, and one worker writes them.
    explicit FrameWriter(FrameFileWriter write, FrameEncoder encode = nullptr, int workers = 1);
    // Finishes the queued frames before it returns.
    ~FrameWriter();
    FrameWriter(const FrameWriter&) = delete;
    FrameWriter& operator=(const FrameWriter&) = delete;

    // Queues a frame, waiting while two are queued. false once a write has
    // failed (the frame is not queued).
    bool push(FrameFile frame);
    // Waits until every queued frame is written or given up; true when all were written.
    bool finish();
    // A frame done with, its storage kept, for the next push to fill (an empty
    // one when none is back yet): frames of a run are all the same size, and
    // fresh storage for each cost more than the copy into it.
    FrameFile spare();

    // The render loop draws a frame (true) or is between frames (false).
    void drawing(bool on);

    // Frames written so far, in order.
    int written() const;
    // The first failure: the file's name and the reason; empty while none.
    std::string failedPath() const;
    std::string failure() const;

private:
    void run(int worker);
    // Writes a frame the worker holds once every frame before it is settled;
    // mutex_ held (through lock), released while the file is written.
    void settle(std::unique_lock<std::mutex>& lock, FrameFile& frame, long sequence, std::string error);
    void keepSpare(FrameFile frame);  // mutex_ held
    void waitWhileDrawing();

    FrameFileWriter write_;
    FrameEncoder encode_;
    std::size_t sparesKept_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<FrameFile> queue_;
    std::vector<FrameFile> spares_;  // written or given up; a few at most
    long taken_ = 0;         // frames taken off the queue by the workers, in order
    long settled_ = 0;       // frames written or given up: the first settled_ taken
    bool closing_ = false;
    bool drawing_ = false;
    int written_ = 0;
    std::string failedPath_, failure_;
    std::vector<std::thread> workers_;  // last: start after everything they read exists
};

}  // namespace mirvak::app
