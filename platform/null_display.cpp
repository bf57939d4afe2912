#include "platform/null_display.h"

namespace mirvak {

namespace {
const NullDisplay* gActive = nullptr;  // the display whose clock the player reads
std::int32_t activeClock() { return gActive ? gActive->clock() : 0; }
}  // namespace

NullDisplay::NullDisplay(int frameLimit, int frameStepMs, std::int32_t startMs)
    : frameLimit_(frameLimit), frameStepMs_(frameStepMs > 0 ? frameStepMs : 1), clockMs_(startMs) {
    gActive = this;
    playerHooks().tick = activeClock;
}

NullDisplay::~NullDisplay() {
    if (gActive == this) {
        gActive = nullptr;
        playerHooks().tick = nullptr;
    }
}

bool NullDisplay::create(const PlayerConfig& config) {
    if (config.width <= 0 || config.height <= 0) return false;
    width_ = config.width;
    height_ = config.height;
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

bool NullDisplay::processFrame() {
    std::fill(pixels_.begin(), pixels_.end(), 0xFF000000u);
    publishFrameBuffer(pixels_.data(), width_);
    if (auto frame = playerCallbacks().frame) frame();
    publishFrameBuffer(nullptr, 0);
    if (onFrame) onFrame(frames_, pixels_);
    ++frames_;
    clockMs_ += frameStepMs_;
    return true;
}

}  // namespace mirvak
