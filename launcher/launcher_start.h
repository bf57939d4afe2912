// What the launcher's Start is connected to: the playback it hands over and the
// display the player runs on. The launcher logic stays free of these; the view
// takes them from here.
#pragma once

#include <functional>
#include <memory>

#include "launcher/launcher_model.h"
#include "platform/display.h"

namespace mirvak {

// The display the launcher's player run opens its window on: the SDL window, or
// without a video device five seconds of headless frames.
std::unique_ptr<DisplayPort> makeLauncherDisplay();

// What Start does with its request: startPlayback, then the run on the display
// makeDisplay gives (makeLauncherDisplay when empty). The run's result; -1 when
// the playback could not start.
int playLauncherRequest(const PlaybackRequest& request,
                        const std::function<std::unique_ptr<DisplayPort>()>& makeDisplay);

}  // namespace mirvak
