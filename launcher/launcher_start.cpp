#include "launcher/launcher_start.h"

#include <cstdio>
#include <string>

#include "core/log.h"
#include "platform/display_sdl.h"
#include "platform/null_display.h"
#include "player/audio.h"
#include "player/overlay.h"
#include "storage/archive.h"

namespace mirvak {

namespace {
char gAudioPath[kLauncherPathMax + 1] = {};  // set by Start, read when the music starts

int openArchiveService(const char* path) { return openArchive(path); }
}  // namespace

void handAudioPathToPlayer(const char* path) {
    if (!path) return;
    std::snprintf(gAudioPath, sizeof gAudioPath, "%s", path);
    setAudioPath(gAudioPath);
}

const char* handedAudioPath() { return gAudioPath; }

std::unique_ptr<DisplayPort> makeLauncherDisplay() {
    installOverlay();  // the status lines over the frame
    std::string reason;
    if (sdlVideoAvailable(&reason)) return std::make_unique<SdlDisplay>();
    // No video device: five seconds of frames on the simulated clock, then the
    // run ends as if the player window had been closed.
    logLine("Warning : no display for the player window (%s), drawing headlessly", reason.c_str());
    return std::make_unique<NullDisplay>(150, 33);
}

StartServices defaultStartServices() {
    StartServices s;
    s.setAudioPath = handAudioPathToPlayer;
    s.openArchive = openArchiveService;
    s.closeArchive = closeArchive;
    return s;
}

}  // namespace mirvak
