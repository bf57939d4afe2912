/*
 * Implements the windowless display: create sizes a zeroed pixel buffer, the schedule helpers
 * queue scripted input, poll hands each entry out once its frame is reached and reports quit at
 * the frame limit, and presentFrame gives the pixels to onFrame before advancing the frame count
 * and clock. lockFrame fails until create has succeeded.
 */
#include "platform/null_display.h"

namespace mirvak {

// A step of 0 or less becomes 1, so the simulated clock always moves forward.
NullDisplay::NullDisplay(int frameLimit, int frameStepMs, std::int32_t startMs)
    : frameLimit_(frameLimit), frameStepMs_(frameStepMs > 0 ? frameStepMs : 1), clockMs_(startMs) {}

bool NullDisplay::create(const DisplayMode& mode) {
    if (mode.width <= 0 || mode.height <= 0) return false;
    width_ = mode.width;
    height_ = mode.height;
    pixels_.assign(std::size_t(width_) * std::size_t(height_), 0);
    return true;
}

void NullDisplay::scheduleKey(int beforeFrame, std::int32_t key) {
    DisplayInput input;
    input.key = key;
    schedule(beforeFrame, DisplayEvent::kKey, input);
}

void NullDisplay::scheduleDrag(int beforeFrame, PointerButton button, float x, float y, float dx, float dy,
                               int steps) {
    DisplayInput input;
    input.button = button;
    input.x = x;
    input.y = y;
    input.action = PointerAction::kPress;
    schedule(beforeFrame, DisplayEvent::kPointer, input);
    // Zero or negative steps make one move; dx 8 over 4 steps gives four moves of 2, ending at x +
    // 8.
    steps = steps > 0 ? steps : 1;
    input.action = PointerAction::kMove;
    // Moves carry no button; the release restores it.
    input.button = PointerButton::kNone;
    input.dx = dx / float(steps);
    input.dy = dy / float(steps);
    for (int i = 0; i < steps; ++i) {
        input.x += input.dx;
        input.y += input.dy;
        schedule(beforeFrame, DisplayEvent::kPointer, input);
    }
    input.action = PointerAction::kRelease;
    input.button = button;
    input.dx = input.dy = 0.0f;
    schedule(beforeFrame, DisplayEvent::kPointer, input);
}

void NullDisplay::scheduleWheel(int beforeFrame, std::int32_t steps) {
    DisplayInput input;
    input.action = PointerAction::kWheel;
    input.wheel = steps;
    // The wheel acts at the frame's centre, which is (0, 0) before create.
    input.x = float(width_) / 2.0f;
    input.y = float(height_) / 2.0f;
    schedule(beforeFrame, DisplayEvent::kPointer, input);
}

void NullDisplay::scheduleDrop(int beforeFrame, const std::string& path) {
    DisplayInput input;
    input.path = path;
    schedule(beforeFrame, DisplayEvent::kDrop, input);
}

DisplayEvent NullDisplay::poll(DisplayInput& input) {
    // Returns one event per call, the earliest scheduled whose frame has been reached; erase keeps
    // the rest in order.
    for (auto it = script_.begin(); it != script_.end(); ++it) {
        if (it->frame <= frames_) {
            const DisplayEvent event = it->event;
            input = std::move(it->input);
            script_.erase(it);
            return event;
        }
    }
    // With a frame limit of 0 the first poll already says quit.
    return frames_ >= frameLimit_ ? DisplayEvent::kQuit : DisplayEvent::kNone;
}

bool NullDisplay::lockFrame(FrameLock& frame) {
    if (pixels_.empty()) return false;
    frame = FrameLock{pixels_.data(), width_};
    return true;
}

bool NullDisplay::presentFrame() {
    // The frame index passed is the one just drawn, so the first frame is 0.
    if (onFrame) onFrame(frames_, pixels_);
    ++frames_;
    clockMs_ += frameStepMs_;
    return true;
}

}  // namespace mirvak
