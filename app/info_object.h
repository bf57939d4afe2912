// mirvak info for LightWave objects (.lwo): the summary of one object load.
#pragma once

#include <cstdio>
#include <string>

namespace mirvak::app {

// Loads the object at path (its first layer, or layer as a scene's
// "LoadObjectLayer" number when layer > 0), with the player's image set-up, and
// prints its summary to out: counts, surfaces, maps, images, the load time and
// the log lines of the load; as JSON when json is set. The object's directory
// and its ancestors are tried as content directories for its images.
// Subpatch polygons are refined to subpatchLevel (0 = the cage; below 0 the
// default level). Returns an exit code: 0 loaded, 1 refused or unreadable.
int printObjectInfo(const std::string& path, bool json, int layer, std::FILE* out, int subpatchLevel = -1);

}  // namespace mirvak::app
