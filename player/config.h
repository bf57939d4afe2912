// The player's one configuration record, filled by the launcher (or the command
// line) before the player entry, and read by everything that draws.
#pragma once

#include <cstdint>

namespace mirvak {

struct PlayerConfig {
    char title[768] = {};               // player window title
    std::int32_t width = 640;           // frame size in pixels
    std::int32_t height = 480;
    std::int32_t fullScreen = 0;        // 1 = full screen, 0 = window
    std::int32_t bilinear = 0;          // 1 = bilinear texture filtering
    std::uint32_t* frameBuffer = nullptr;  // locked back buffer, 0xAARRGGBB; valid only during the frame callback
    std::int32_t framePitch = 0;           // 32-bit pixels per frame-buffer row
    std::uint32_t* depthBuffer = nullptr;  // width × height entries, 16.16 of (eye distance + 2); run-owned
    std::int32_t depthPitch = 0;           // entries per depth row (= width)
};

// Copies the display's latest lock (publishFrameBuffer) into frameBuffer and
// framePitch, then returns the one record.
PlayerConfig& getConfiguration();
// Called by the display around the frame callback: the locked buffer and its
// pitch in 32-bit pixels (null, 0 once unlocked).
void publishFrameBuffer(std::uint32_t* pixels, std::int32_t pitch);

}  // namespace mirvak
