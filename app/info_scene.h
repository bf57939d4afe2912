// mirvak info for LightWave scenes (.lws): what the scene parser made of a scene.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "storage/content.h"

namespace mirvak::app {

// Loads the scene at path with its objects through content (the player's image
// set-up; its content directory, or the scene's folders) and prints to out:
// frame range, rate, unit scale, zoom, frame size, backdrop; every item with kind, name or object path, parent, pivot, channels
// and key counts, morph and dissolve settings; per object its points, triangles
// and surfaces; every object and picture looked for, and where it was found or
// that it is missing; the load time and the log lines of the load. The content
// is released afterwards. With at (seconds),
// each item's channels evaluated at that time: position in file units, heading,
// pitch and bank (radians in JSON, degrees in the text), scale. As JSON when json
// is set. Subpatch objects are refined to subpatchLevel, or each to its scene's
// level when it is below 0. Returns an exit code: 0 loaded, 1 refused or unreadable.
int printSceneInfo(Content& content, const std::string& path, bool json, std::optional<float> at, std::FILE* out,
                   int subpatchLevel = -1);

}  // namespace mirvak::app
