// The frame renderer is not written yet: frames stay as cleared.
#include "renderer/frame.h"

#include "player/status.h"

namespace mirvak {

int renderFrame(Scene* scene) { return scene ? kOk : kMissingArgument; }

}  // namespace mirvak
