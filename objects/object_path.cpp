#include <cstring>

#include "objects/mesh.h"

namespace mirvak {

void normaliseObjectPath(char* path) {
    if (!path) return;
    for (int i = 0; i < kObjectNameMax && path[i] != '\0' && path[i] != '.'; ++i) {
        if (path[i + 1] == '/') path[i + 1] = '\\';
    }
    // A separator in second place ("x/..." after the rewrite above) is doubled.
    if (path[0] != '\0' && path[1] == '\\') {
        const std::size_t len = strnlen(path, kObjectNameMax);
        if (len + 1 > std::size_t(kObjectNameMax)) return;  // no room for the inserted separator
        std::memmove(path + 3, path + 2, len - 2 + 1);
        path[2] = '\\';
    }
}

}  // namespace mirvak
