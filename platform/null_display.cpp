#include "platform/null_display.h"

namespace mirvak {

NullDisplay::NullDisplay(int frameLimit, int frameStepMs, std::int32_t startMs)
    : frameLimit_(frameLimit), frameStepMs_(frameStepMs > 0 ? frameStepMs : 1), clockMs_(startMs) {}

bool NullDisplay::create(const DisplayMode& mode) {
    if (mode.width <= 0 || mode.height <= 0) return false;
    width_ = mode.width;
    height_ = mode.height;
    pixels_.assign(std::size_t(width_) * std::size_t(height_), 0);
    return true;
}

DisplayEvent NullDisplay::poll(std::int32_t& key) {
    for (auto it = keys_.begin(); it != keys_.end(); ++it) {
        if (it->frame <= frames_) {
            key = it->key;
            keys_.erase(it);
            return DisplayEvent::kKey;
        }
    }
    return frames_ >= frameLimit_ ? DisplayEvent::kQuit : DisplayEvent::kNone;
}

bool NullDisplay::lockFrame(FrameLock& frame) {
    if (pixels_.empty()) return false;
    frame = FrameLock{pixels_.data(), width_};
    return true;
}

bool NullDisplay::presentFrame() {
    if (onFrame) onFrame(frames_, pixels_);
    ++frames_;
    clockMs_ += frameStepMs_;
    return true;
}

}  // namespace mirvak
