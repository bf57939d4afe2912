// The render's frame writer: every frame written in order, at most two waiting,
// after a failed file nothing more written, and no writing while a frame is drawn.
#include "app/frame_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace mirvak::app {
namespace {

// snprintf rather than string sums, which g++ 12 at -O3 warns about falsely.
std::string nameOf(int n) {
    char name[32];
    std::snprintf(name, sizeof name, "f%d.png", n);
    return name;
}

FrameFile frameNumber(int n) { return FrameFile{nameOf(n), {std::uint32_t(n)}, 1, 1, {}}; }

struct WriterLog {
    std::mutex mutex;
    std::vector<std::string> written;  // names, in the order the writer took them
    std::atomic<int> pushed{0};
    std::atomic<int> done{0};
    int mostInFlight = 0;              // frames pushed and not yet finished, seen by the writer
};

TEST(FrameWriter, WritesEveryFrameInOrderWithFewInFlight) {
    WriterLog log;
    {
        FrameWriter writer([&](const FrameFile& f, const WritePause&) {
            std::lock_guard lock(log.mutex);
            log.mostInFlight = std::max(log.mostInFlight, log.pushed.load() - log.done.load());
            log.written.push_back(f.path);
            ++log.done;
            return std::string();
        });
        for (int i = 0; i < 200; ++i) {
            ASSERT_TRUE(writer.push(frameNumber(i)));
            ++log.pushed;
        }
        EXPECT_TRUE(writer.finish());
        EXPECT_EQ(writer.written(), 200);
        EXPECT_EQ(writer.failure(), "");
    }
    ASSERT_EQ(log.written.size(), 200u);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(log.written[std::size_t(i)], nameOf(i));
    // Two queued and the one being written; the producer counts its push just after it.
    EXPECT_LE(log.mostInFlight, int(FrameWriter::kQueuedFrames) + 1);
}

TEST(FrameWriter, AFailedFileStopsTheWritingAndIsNamed) {
    std::vector<std::string> tried;
    FrameWriter writer([&](const FrameFile& f, const WritePause&) {
        tried.push_back(f.path);  // the writer thread alone touches it until finish
        return f.path == "f3.png" ? std::string("No space left on device") : std::string();
    });
    int accepted = 0;
    for (int i = 0; i < 50 && writer.push(frameNumber(i)); ++i) ++accepted;
    EXPECT_FALSE(writer.finish());
    EXPECT_LT(accepted, 50) << "the render is told to stop";
    EXPECT_EQ(writer.written(), 3);
    EXPECT_EQ(writer.failedPath(), "f3.png");
    EXPECT_EQ(writer.failure(), "No space left on device");
    EXPECT_EQ(tried, (std::vector<std::string>{"f0.png", "f1.png", "f2.png", "f3.png"}))
        << "frames queued behind the failed one are never written";
    EXPECT_FALSE(writer.push(frameNumber(99)));
}

TEST(FrameWriter, SpareFramesComeBackWithTheirStorage) {
    FrameWriter writer([](const FrameFile&, const WritePause&) { return std::string(); });
    EXPECT_TRUE(writer.spare().pixels.empty()) << "nothing written yet: an empty frame";
    for (int i = 0; i < 10; ++i) {
        FrameFile frame = writer.spare();
        frame.path = nameOf(i);
        frame.pixels.assign(4096, std::uint32_t(i));
        frame.bytes.assign(100, 0);
        ASSERT_TRUE(writer.push(std::move(frame)));
    }
    ASSERT_TRUE(writer.finish());
    const FrameFile spare = writer.spare();
    EXPECT_GE(spare.pixels.capacity(), 4096u);
    EXPECT_GE(spare.bytes.capacity(), 100u);
}

TEST(FrameWriter, WritesNothingWhileAFrameIsDrawn) {
    std::atomic<int> paused{0}, wrote{0};
    FrameWriter writer([&](const FrameFile&, const WritePause& pause) {
        ++paused;
        pause();
        ++wrote;
        return std::string();
    });
    writer.drawing(true);
    ASSERT_TRUE(writer.push(frameNumber(0)));
    // The writer reaches its pause and stays there for as long as the frame is drawn.
    while (paused.load() == 0) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(wrote.load(), 0);
    writer.drawing(false);
    EXPECT_TRUE(writer.finish());
    EXPECT_EQ(wrote.load(), 1);
    EXPECT_EQ(writer.written(), 1);
}

}  // namespace
}  // namespace mirvak::app
