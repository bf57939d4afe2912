// A player's configuration record, filled from the request of the front end
// (launcher or command line) when the player is made, and read by its run.
#pragma once

#include <cstdint>

namespace mirvak {

struct PlayerConfig {
    char title[768] = {};               // player window title
    std::int32_t width = 640;           // frame size in pixels
    std::int32_t height = 480;
    std::int32_t fullScreen = 0;        // 1 = full screen, 0 = window
    std::int32_t bilinear = 0;          // 1 = bilinear texture filtering
    std::int32_t threads = 0;           // threads drawing each frame; 0 or less = one per core
    std::int32_t lighting = 0;          // 1 = scenes' surfaces lit by their lights
    std::int32_t objectLighting = 1;    // 1 = objects shown on their own lit by the default light
    std::int32_t subpatchLevel = -1;    // subpatch objects' level for every scene; -1 = each scene's own
};

}  // namespace mirvak
