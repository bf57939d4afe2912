// What the launcher's Start is connected to: the player it makes from its
// request and the display that player runs on. The launcher logic stays free of
// these; the view takes them from here.
#pragma once

#include <functional>
#include <memory>

#include "launcher/launcher_model.h"
#include "platform/display.h"

namespace mirvak {

struct Player;

// The display a player made by Start runs on, made once the player is loaded
// (tests look at the player through it).
using PlayerDisplayFactory = std::function<std::unique_ptr<DisplayPort>(Player& player)>;

// The display the launcher's player run opens its window on: the SDL window, or
// without a video device five seconds of headless frames.
std::unique_ptr<DisplayPort> makeLauncherDisplay();

// What Start does with its request: a player made from it, then its run on the
// display makeDisplay gives (makeLauncherDisplay when empty). The run's result;
// -1 when the player could not be made.
int playLauncherRequest(const PlaybackRequest& request, const PlayerDisplayFactory& makeDisplay);

}  // namespace mirvak
