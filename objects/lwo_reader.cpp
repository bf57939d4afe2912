// The LWO2 reader is being written: every object is refused for now.
#include "objects/mesh.h"
#include "player/status.h"

namespace mirvak {

int loadObject(Mesh* mesh, const char* path, float unitScale, ProgressFn progress) {
    return loadObject(mesh, path, unitScale, progress, kSingleLayer);
}
int loadObject(Mesh* mesh, const char* path, float, ProgressFn, int) {
    return mesh && path ? kFailed : kMissingArgument;
}
int loadObjectFromBytes(Mesh* mesh, std::uint8_t* data, std::int32_t, const char* path, float, ProgressFn, int) {
    return mesh && data && path ? kFailed : kMissingArgument;
}
int releaseMesh(Mesh* mesh) { return mesh ? kOk : kMissingArgument; }
int setOpacity(Mesh* mesh, float value) {
    if (!mesh) return kMissingArgument;
    mesh->opacity = value;
    return kOk;
}

}  // namespace mirvak
