// Precache files of any content: the seek and the bit reads of a frame, and a
// small scene drawn with the file, must stay inside the bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "renderer/frame.h"
#include "renderer/precache.h"
#include "tests/renderer/render_support.h"
#include "tests/renderer/scene_builder.h"

using namespace mirvak;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const float fraction = float(data[0]) / 256.0f;
    // An exact copy, so that any read past the end is seen.
    const std::vector<std::uint8_t> file(data + 1, data + size);
    PrecacheReader reader;
    seekPrecacheFrame(reader, file, fraction);
    for (int i = 0; i < 256 && precacheActive(reader); ++i) readPrecacheBits(reader, i % 33);

    static bool ready = false;
    if (!ready) {
        fillTrigTables();
        ready = true;
    }
    test::Canvas canvas(32, 32);
    static RenderContext context;
    context.viewport = canvas.viewport();
    test::TestScene scene;
    auto quad = test::makeQuad(1, -5);
    quad.addSurface(test::quadTriangles(), 255, 0, 0);
    quad.addSurface(test::reversedQuadTriangles(), 0, 255, 0).transparent = 1;
    scene.addObject(quad.get());
    scene.addObject(nullptr);
    scene.get()->hasPrecache = 1;
    scene.get()->precacheFile.data = const_cast<std::uint8_t*>(file.data());
    scene.get()->precacheFile.size = std::int32_t(file.size());
    FrameOptions options;
    options.frameFraction = fraction;
    renderFrame(context, *scene.get(), canvas.target(), options);
    scene.get()->precacheFile.data = nullptr;
    return 0;
}
