// The render's frame writer: every frame written in order, at most two waiting,
// after a failed file nothing more written, and no writing while a frame is drawn;
// with an encoder, frames encoded several at once and still written in order.
#include "app/frame_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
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


// An encoder that makes each frame's bytes from its number, slower for some
// frames than for others so that the workers finish out of order.
std::string encodeNumber(FrameFile& f, int) {
    const std::uint32_t n = f.pixels.at(0);
    if (n % 3 == 0) std::this_thread::sleep_for(std::chrono::microseconds(300));
    f.bytes.assign(1, std::uint8_t(n));
    return std::string();
}

TEST(FrameWriter, EncodedOnSeveralWorkersAndWrittenInOrder) {
    std::vector<std::string> written;  // touched by one write at a time
    std::vector<int> bytes;
    {
        FrameWriter writer([&](const FrameFile& f, const WritePause&) {
            written.push_back(f.path);
            bytes.push_back(f.bytes.empty() ? -1 : f.bytes[0]);
            return std::string();
        }, encodeNumber, 3);
        for (int i = 0; i < 100; ++i) ASSERT_TRUE(writer.push(frameNumber(i)));
        EXPECT_TRUE(writer.finish());
        EXPECT_EQ(writer.written(), 100);
    }
    ASSERT_EQ(written.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(written[std::size_t(i)], nameOf(i));
        EXPECT_EQ(bytes[std::size_t(i)], i) << "the bytes its own encoding made";
    }
}

TEST(FrameWriter, WorkersEncodeAtOnceEachWithItsOwnState) {
    std::mutex mutex;
    std::condition_variable met;
    int encoding = 0, mostAtOnce = 0;
    std::vector<int> workersSeen;
    FrameWriter writer([](const FrameFile&, const WritePause&) { return std::string(); },
                       [&](FrameFile& f, int worker) {
                           std::unique_lock lock(mutex);
                           workersSeen.push_back(worker);
                           mostAtOnce = std::max(mostAtOnce, ++encoding);
                           met.notify_all();
                           // Wait (boundedly) for the other worker to be encoding too.
                           met.wait_for(lock, std::chrono::seconds(5), [&] { return encoding >= 2; });
                           --encoding;
                           f.bytes.assign(1, 0);
                           return std::string();
                       },
                       2);
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(writer.push(frameNumber(i)));
    EXPECT_TRUE(writer.finish());
    EXPECT_EQ(mostAtOnce, 2);
    for (const int w : workersSeen) EXPECT_TRUE(w == 0 || w == 1) << w;
}

// A frame that fails, in its encoding or its writing, is the last one tried:
// frames after it may have been encoded meanwhile, but none is written.
TEST(FrameWriter, AFailureAmongSeveralWorkersKeepsTheFilesInOrder) {
    for (const bool inEncoding : {true, false}) {
        SCOPED_TRACE(inEncoding ? "encoding fails" : "writing fails");
        std::vector<std::string> written;
        FrameWriter writer(
            [&](const FrameFile& f, const WritePause&) {
                if (!inEncoding && f.path == "f5.png") return std::string("No space left on device");
                written.push_back(f.path);
                return std::string();
            },
            [&](FrameFile& f, int worker) {
                if (inEncoding && f.path == "f5.png") return std::string("PNG encoding failed");
                return encodeNumber(f, worker);
            },
            3);
        for (int i = 0; i < 40 && writer.push(frameNumber(i)); ++i) {
        }
        EXPECT_FALSE(writer.finish());
        EXPECT_EQ(writer.written(), 5);
        EXPECT_EQ(writer.failedPath(), "f5.png");
        EXPECT_EQ(writer.failure(), inEncoding ? "PNG encoding failed" : "No space left on device");
        EXPECT_EQ(written, (std::vector<std::string>{"f0.png", "f1.png", "f2.png", "f3.png", "f4.png"}));
    }
}

}  // namespace
}  // namespace mirvak::app
