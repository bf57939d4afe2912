// A display without a window: frames are drawn into memory on a simulated clock
// that advances a fixed step per frame. Headless runs and tests use it; tests
// script what a user would do (keys, the mouse, a file dropped) frame by frame.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/display.h"

namespace mirvak {

class NullDisplay final : public DisplayPort {
public:
    // Runs frameLimit frames, frameStepMs of simulated time apart, starting at startMs.
    NullDisplay(int frameLimit, int frameStepMs, std::int32_t startMs = 100000);

    bool create(const DisplayMode& mode) override;
    DisplayEvent poll(DisplayInput& input) override;
    bool lockFrame(FrameLock& frame) override;
    // Hands the frame to onFrame, then advances the frame count and the clock.
    bool presentFrame() override;
    // Advances on every call, as real time does while the loop turns.
    std::uint32_t timerMs() override { return ++timerCalls_; }
    // The simulated clock is the player's animation clock.
    bool clockMs(std::int32_t& now) override {
        now = clockMs_;
        return true;
    }
    void destroy() override {}

    // Events delivered before the given frame (0-based), in the order scheduled.
    void schedule(int beforeFrame, DisplayEvent event, const DisplayInput& input) {
        script_.push_back({beforeFrame, event, input});
    }
    void scheduleKey(int beforeFrame, std::int32_t key);
    // A drag with button from (x, y) by (dx, dy) in steps moves: press, the moves, release.
    void scheduleDrag(int beforeFrame, PointerButton button, float x, float y, float dx, float dy,
                      int steps = 4);
    void scheduleWheel(int beforeFrame, std::int32_t steps);
    void scheduleDrop(int beforeFrame, const std::string& path);
    // Called after each frame with the frame's pixels (width × height, pitch = width).
    std::function<void(int frame, const std::vector<std::uint32_t>& pixels)> onFrame;

    // Ends the run early: the next poll after the frame being drawn says quit.
    void stop() { frameLimit_ = frames_; }
    int framesDrawn() const { return frames_; }
    std::int32_t clock() const { return clockMs_; }

private:
    struct Scheduled {
        int frame;
        DisplayEvent event;
        DisplayInput input;
    };
    int frameLimit_, frameStepMs_;
    std::int32_t clockMs_;
    int frames_ = 0;
    std::uint32_t timerCalls_ = 0;
    int width_ = 0, height_ = 0;
    std::vector<std::uint32_t> pixels_;
    std::vector<Scheduled> script_;
};

}  // namespace mirvak
