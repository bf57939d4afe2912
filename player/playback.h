// Starting a playback: the one hand-over every front end uses (the launcher's
// Start, "mirvak play", "mirvak render"), always in the same order, followed by
// the player entry's loading. The caller then runs it (runPlayer) on a display
// of its choice, or gives it up (playerTeardown).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mirvak {

struct PlaybackRequest {
    std::vector<std::string> scenes;   // the playlist in play order: disk paths, or entry names of the archive
    std::string archive;               // an MVK archive every file is read from; "" = files from disk
    std::string music;                 // music path (an entry name with an archive); "" = no music
    std::string lightWavePath;         // content directory for names that are not found as given; "" = none
    std::int32_t width = 640;          // frame size in pixels
    std::int32_t height = 480;
    bool fullScreen = false;
    bool bilinear = false;
    std::int32_t threads = 0;          // threads drawing each frame; 0 = one per core, 1 = all on the player's thread
    bool lighting = false;             // light the scenes' surfaces by their lights
    bool statusLines = true;           // draw the status lines over the frames (a render leaves them out)
    std::int32_t subpatchLevel = -1;   // every subpatch object refined to this level; -1 = each scene's own
};

// In this order: the configuration (size, switches, status lines); the playlist
// (lines beyond its 64 slots, or longer than 767 characters, are dropped); the
// content directory; the music path; the log file deleted; the tracked memory
// reset; the archive loaded; then the player entry's loading (preparePlayer), the
// launcher's log and progress bar following through the log sinks.
// 0 loaded (scenes that failed are in the playlist, not loaded); -1 the archive
// could not be loaded (logged; nothing was loaded, nothing needs tearing down).
[[nodiscard]] int startPlayback(const PlaybackRequest& request);

}  // namespace mirvak
