// libFuzzer entry for the object reader: any bytes, read as an object (LWO2, or
// LightWave 5 "LWOB"), single-layer and layered, through a content whose archive
// holds them beside one small picture: the clips' names are looked up (never on
// the disk), a picture named "t.tga" decodes, and the second item naming the
// object shares the first one's mesh. Concave polygons go through the ear clipper.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/memory.h"
#include "images/image.h"
#include "objects/mesh.h"
#include "storage/content.h"
#include "tests/support/archive_bytes.h"

using namespace mirvak;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 20) return 0;
    static bool quiet = [] {
        logSinks() = LogSinks{};
        setenv("MIRVAK_HOME", "/nonexistent-mirvak-fuzz/", 1);  // no log file: lines have nowhere to go
        return true;
    }();
    (void)quiet;
    static const std::string tga{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 24, 0, 10, 20, 30};
    const std::string archive = test::archiveBytes(
        {{"Objects\\fuzz.lwo", std::string(reinterpret_cast<const char*>(data), size)}, {"Images\\t.tga", tga}});
    for (const int layer : {kSingleLayer, 2}) {
        Content content;
        if (openArchiveBytes(content.archive, test::asBytes(archive)) != 0) return 0;
        if (setUpPlayerImages(content) != 0) return 0;
        auto* first = new Mesh();
        auto* second = new Mesh();
        if (loadSceneObject(content, first, "objects/fuzz.lwo", 1.0f, nullptr, layer, kDefaultSubpatchLevel) == 0) {
            if (loadSceneObject(content, second, "C:\\Work\\Objects\\FUZZ.LWO", 1.0f, nullptr, layer,
                                kDefaultSubpatchLevel) != 0 ||
                second->triangles != first->triangles || content.counters.objectParses != 1)
                std::abort();  // the second item must share what the first loaded
            (void)computeSmoothing(second);
            (void)keepRestShape(second);
        }
        releaseMesh(first);
        releaseMesh(second);
        releaseContent(content);
        trackedFreeAll();
        delete first;
        delete second;
    }
    return 0;
}
