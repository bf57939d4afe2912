#include "player/config.h"

namespace mirvak {

namespace {
PlayerConfig gConfig;             // written by the launcher before Start, by the run while playing
std::uint32_t* gLocked = nullptr; // the display's latest lock
std::int32_t gLockedPitch = 0;
}  // namespace

PlayerConfig& getConfiguration() {
    gConfig.frameBuffer = gLocked;
    gConfig.framePitch = gLockedPitch;
    return gConfig;
}

void publishFrameBuffer(std::uint32_t* pixels, std::int32_t pitch) {
    gLocked = pixels;
    gLockedPitch = pitch;
}

}  // namespace mirvak
