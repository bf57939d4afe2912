// What the launcher's Start is connected to: the music hand-over, the archive,
// and the display the player runs on. The launcher logic stays free of these;
// the view takes them from here.
#pragma once

#include <memory>

#include "launcher/launcher_model.h"
#include "player/driver.h"

namespace mirvak {

// The audio path handed over at Start, kept here until the music layer takes it.
void handAudioPathToPlayer(const char* path);
// The last path handed over ("" = no music).
const char* handedAudioPath();

// The display the launcher's player run opens its window on.
std::unique_ptr<DisplayPort> makeLauncherDisplay();

// setAudioPath = handAudioPathToPlayer; openArchive and closeArchive = the
// storage layer's; play stays null (the view supplies it).
StartServices defaultStartServices();

}  // namespace mirvak
