// Arbitrary bytes as a viewport, a texture shape and a list of triangles (every
// float bit pattern allowed) through the clipper and one rasteriser, lit or
// unlit, at one of the instruction set levels. Any write outside the viewport,
// into the guard band around it, aborts.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "renderer/clip.h"
#include "renderer/raster.h"

using namespace mirvak;

namespace {

constexpr int kWidth = 48, kHeight = 40, kPitch = 52;
constexpr std::uint32_t kGuard = 0x5A5A5A5Au;

struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    std::uint8_t byte() {
        if (size == 0) return 0;
        --size;
        return *data++;
    }
    float real() {
        std::uint32_t bits = 0;
        for (int k = 0; k < 4; ++k) bits = bits << 8 | byte();
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in{data, size};
    static std::vector<std::uint32_t> frame(kPitch * kHeight), depth(kPitch * kHeight);
    static std::vector<std::uint32_t> texels(16 * 16, 0xFF808080u);
    std::fill(frame.begin(), frame.end(), kGuard);
    std::fill(depth.begin(), depth.end(), kGuard);

    const int vx0 = in.byte() % kWidth, vy0 = in.byte() % kHeight;
    const int vx1 = vx0 + in.byte() % (kWidth - vx0 + 1), vy1 = vy0 + in.byte() % (kHeight - vy0 + 1);
    const std::uint8_t mode = in.byte();
    const int texW = 1 + in.byte() % 16, texH = 1 + in.byte() % 16;

    RasterState state;
    state.target = RenderTarget{frame.data(), kPitch, depth.data(), kPitch, kWidth, kHeight};
    state.bilinear = ((mode >> 2) & 1) != 0;
    // Bits 3 and 4: the instruction set (any this processor lacks draws as the
    // highest it has); bit 5: lit, the shades taken from the corners' depth
    // bits (wild ones included); bit 6: a dissolve.
    state.simd = SimdLevel(((mode >> 3) & 3) % 3);
    const bool lit = ((mode >> 5) & 1) != 0;
    if ((mode >> 6) & 1) state.dissolveKeep = 97;

    ScreenTriangle list[48];
    int count = 0;
    while (in.size >= 3 * 6 * 4 && count < 8) {
        ScreenTriangle& t = list[count++];
        t = ScreenTriangle{};
        for (RenderVertex& v : t.v) {
            v.x = in.real();
            v.y = in.real();
            v.z = in.real();
            v.q = in.real();
            v.uq = in.real();
            v.vq = in.real();
            v.nx = v.z * 0.5f;
            v.ny = v.q * 300.0f;
            v.nz = v.uq;
        }
    }
    const Viewport vp{std::int16_t(vx0), std::int16_t(vy0), std::int16_t(vx1), std::int16_t(vy1)};
    const bool textured = (mode & 2) != 0;
    count = clipToViewport(list, count, 48, textured, vp);
    // Draw with the whole buffer as viewport: only the clipper keeps the
    // pixels inside the rectangle, so the guard band checks the clipper too.
    state.viewport = Viewport{0, 0, kWidth, kHeight};
    const TextureView texture{texels.data(), texW, texH};
    if (lit) {
        if (textured) drawShadedTexturedTriangles(state, list, count, texture);
        else drawShadedFlatTriangles(state, list, count);
    } else {
        switch (mode & 3) {
        case 0: drawFlatTriangles(state, list, count, 1, 2, 3); break;
        case 1: drawFlatAdditiveTriangles(state, list, count, 1, 2, 3); break;
        case 2: drawTexturedTriangles(state, list, count, texture); break;
        default: drawTexturedAdditiveTriangles(state, list, count, texture); break;
        }
    }
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kPitch; ++x) {
            const bool inside = x >= vx0 && x < vx1 && y >= vy0 && y < vy1;
            const std::size_t i = std::size_t(y * kPitch + x);
            if (!inside && (frame[i] != kGuard || depth[i] != kGuard)) std::abort();
        }
    }
    return 0;
}
