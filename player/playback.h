// What a front end asks a playback for (the launcher's Start, "mirvak play",
// "mirvak render"), and the content every playback reads from.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mirvak {

struct Content;

struct PlaybackRequest {
    std::vector<std::string> scenes;   // the playlist in play order: scenes (.lws) and objects (.lwo), disk
                                       // paths or entry names of the archive
    std::string archive;               // an MVK archive every file is read from; "" = files from disk
    std::string music;                 // music path (an entry name with an archive); "" = no music
    std::string lightWavePath;         // content directory for names that are not found as given; "" = none
    std::int32_t width = 640;          // frame size in pixels
    std::int32_t height = 480;
    bool fullScreen = false;
    bool bilinear = false;
    std::int32_t threads = 0;          // threads drawing each frame; 0 = one per core, 1 = all on the player's thread
    bool lighting = false;             // light the scenes' surfaces by their lights
    bool objectLighting = true;        // light objects shown on their own by the default light
    bool linesMode = false;            // start in lines mode (key L)
    bool statusLines = true;           // draw the status lines over the frames
    std::int32_t subpatchLevel = -1;   // every subpatch object refined to this level; -1 = each scene's own
};

// ---- The content a playback reads from -----------------------------------------
//
// Each playback reads its files through its own Content (content directory,
// archive, image readers, loaded objects and decoded pictures). The log file,
// the tracked memory, the trig tables and the snapshot writer are the process's
// own, one of each: the first playback to begin sets them up and the last one
// to end gives them back; playbacks open side by side share them.

// The first playback: the log file deleted, the tracked memory reset, the trig
// tables filled and the snapshot writer registered. Every playback: content
// made afresh with the content directory, the archive loaded, the image readers
// registered. 0; -1 the archive could not be loaded (logged; the playback has
// not begun).
[[nodiscard]] int beginPlayback(const PlaybackRequest& request, Content& content);
// The content's pictures, objects and archive given back; the last playback to
// end also sweeps the tracked memory.
void endPlayback(Content& content);
// The playbacks begun and not yet ended.
int playbacksOpen();

}  // namespace mirvak
