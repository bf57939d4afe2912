// libFuzzer entry for the object reader: any bytes, read as an object from
// memory (LWO2, or LightWave 5 "LWOB"), single-layer and layered; concave
// polygons go through the ear clipper. Images named by clips get no codec, so the
// run never touches the disk for them.
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/log.h"
#include "core/memory.h"
#include "images/image.h"
#include "objects/mesh.h"

using namespace mirvak;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 20) return 0;
    static bool quiet = [] {
        logSinks() = LogSinks{};
        setenv("MIRVAK_HOME", "/nonexistent-mirvak-fuzz/", 1);  // no log file: lines have nowhere to go
        return true;
    }();
    (void)quiet;
    for (const int layer : {kSingleLayer, 2}) {
        std::vector<std::uint8_t> bytes(data, data + size);  // the reader may rearrange its bytes
        auto* mesh = new Mesh();
        resetImageRegistry();
        (void)loadObjectFromBytes(mesh, bytes.data(), std::int32_t(bytes.size()), "fuzz.lwo", 1.0f, nullptr, layer);
        releaseMesh(mesh);
        freeImages();
        trackedFreeAll();
        delete mesh;
    }
    return 0;
}
