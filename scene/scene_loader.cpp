// Scene loading is not written yet: every scene fails to load, after the file
// itself has been looked for so that a missing file is reported as such.
#include <cstring>

#include "player/log.h"
#include "scene/scene.h"

namespace mirvak {

int loadScene(Scene* scene, const char* path, ProgressFn) {
    if (!scene || !path) return kMissingArgument;
    std::strncpy(scene->path, path, kNameMax);
    FileImage file;
    char name[kPathMax + 1] = {};
    std::strncpy(name, path, kPathMax);
    if (loadFileImage(&file, name) != kOk) {
        logLine("Error : %s can not be opened !", path);
        return kSceneCannotOpen;
    }
    releaseFileImage(&file);
    logLine("Error : %s can not be played yet (no scene reader)", path);
    return kFailed;
}

int attachPrecache(Scene* scene, const char*) { return scene ? kFailed : kMissingArgument; }
int releaseSceneObjects(Scene* scene) { return scene ? kOk : kMissingArgument; }

}  // namespace mirvak
