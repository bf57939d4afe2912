// The player's one configuration record, filled by startPlayback from the
// request of the front end (launcher or command line), and read by the run.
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
    std::int32_t lighting = 0;          // 1 = surfaces lit by the scene's lights
    std::int32_t subpatchLevel = -1;    // subpatch objects' level for every scene; -1 = each scene's own
};

// The one record (part of the driver's state, player/driver.cpp).
PlayerConfig& getConfiguration();

}  // namespace mirvak
