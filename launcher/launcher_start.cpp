#include "launcher/launcher_start.h"

#include <string>

#include "core/log.h"
#include "core/status.h"
#include "platform/display_sdl.h"
#include "platform/null_display.h"
#include "player/driver.h"

namespace mirvak {

std::unique_ptr<DisplayPort> makeLauncherDisplay() {
    std::string reason;
    if (sdlVideoAvailable(&reason)) return std::make_unique<SdlDisplay>();
    // No video device: five seconds of frames on the simulated clock, then the
    // run ends as if the player window had been closed.
    logLine("Warning : no display for the player window (%s), drawing headlessly", reason.c_str());
    return std::make_unique<NullDisplay>(150, 33);
}

int playLauncherRequest(const PlaybackRequest& request, const PlayerDisplayFactory& makeDisplay) {
    // Loading: the log list and the bar follow, through the sinks.
    auto player = std::make_unique<Player>(request);
    if (player->status != kOk) return kFailed;
    std::unique_ptr<DisplayPort> display = makeDisplay ? makeDisplay(*player) : makeLauncherDisplay();
    return runPlayer(*player, *display);
}

}  // namespace mirvak
