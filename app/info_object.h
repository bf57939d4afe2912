// mirvak info for LightWave objects (.lwo): the summary of one object load.
#pragma once

#include <cstdio>
#include <string>

#include "storage/content.h"

namespace mirvak::app {

// Loads the object at path (its first layer, or layer as a scene's
// "LoadObjectLayer" number when layer > 0), with the player's image set-up, and
// prints its summary to out: counts, surfaces, maps, images, the load time and
// the log lines of the load, and where each of its pictures was found; as JSON
// when json is set. Its pictures are looked for through content: from the
// object's folder when no content directory is set. The content is released afterwards.
// Subpatch polygons are refined to subpatchLevel (0 = the cage; below 0 the
// default level). Returns an exit code: 0 loaded, 1 refused or unreadable.
int printObjectInfo(Content& content, const std::string& path, bool json, int layer, std::FILE* out,
                    int subpatchLevel = -1);

}  // namespace mirvak::app
