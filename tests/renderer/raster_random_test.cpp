// Thousands of random triangles, ordinary, huge, extreme and degenerate, through
// the clipper and the rasterisers, with every pixel and depth entry checked
// against the drawing rules after every triangle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "renderer/clip.h"
#include "renderer/raster.h"
#include "tests/renderer/render_support.h"

namespace mirvak {
namespace {

using test::Canvas;

// The pitch is four pixels wider than the canvas, and the check loop runs over the whole pitch, so
// writes into those padding columns are caught too.
constexpr int kWidth = 80, kHeight = 60, kPitch = 84;
constexpr int kX0 = 8, kY0 = 6, kX1 = 72, kY1 = 54;  // the clipping rectangle, inside a guard band
constexpr int kCapacity = 64;

// A fixed seed makes every failing iteration reproducible by its number.
struct Generator {
    std::mt19937 rng{20261216};

    float uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }
    // Returns a value from 0 to n − 1; n must be at least 1.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }

    // Kinds 0 to 3 pick a distribution; any other kind, including the 4 that triangle() passes
    // through, is uniform inside lo to hi.
    float coordinate(int kind, float lo, float hi) {
        switch (kind) {
        case 0: return uniform(lo - 30, hi + 30);                  // around the viewport
        case 1: return uniform(-1e5f, 1e5f);                       // huge
        case 2: {                                                  // extreme magnitudes
            const float m[] = {1e20f, -1e20f, 3e38f, -3e38f, 1e-30f, 0.0f};
            return m[pick(6)];
        }
        case 3: {                                                  // exactly on edges and halves
            // 53.999 sits just inside the bottom edge kY1 = 54.
            const float e[] = {float(kX0), float(kY0), float(kX1), float(kY1), 10.5f, 30.5f, 0.0f, 53.999f};
            return e[pick(8)];
        }
        default: return uniform(lo, hi);
        }
    }

    float depth() {
        // One depth in ten lands near or past 65536, one in ten is a special value (NaN, infinity,
        // just under 65536), the rest are ordinary.
        switch (pick(10)) {
        case 0: return uniform(30000, 70000);
        case 1: {
            const float e[] = {1e9f, NAN, INFINITY, 65535.99f, 3.0f};
            return e[pick(5)];
        }
        default: return uniform(3, 500);
        }
    }

    ScreenTriangle triangle(std::int32_t id) {
        ScreenTriangle t;
        // Kind 5 is drawn like kind 0 (around the viewport) and then made degenerate below.
        const int kind = pick(6);
        for (RenderVertex& v : t.v) {
            v.x = coordinate(kind == 5 ? 0 : kind, float(kX0), float(kX1));
            v.y = coordinate(kind == 5 ? 0 : kind, float(kY0), float(kY1));
            v.z = depth();
            // uq and vq are scaled by q, so each vertex's texture coordinate is uq/q in −2 to 2.
            v.q = uniform(0.01f, 1.0f);
            v.uq = uniform(-2, 2) * v.q;
            v.vq = uniform(-2, 2) * v.q;
        }
        if (kind == 5) {
            // Degenerate: collinear, one row, or two corners in one place.
            switch (pick(3)) {
            case 0: {
                // s from −2 to 3 puts v[2] on the line through v[0] and v[1], before, between or
                // beyond them.
                const float s = uniform(-2, 3);
                t.v[2].x = t.v[0].x + s * (t.v[1].x - t.v[0].x);
                t.v[2].y = t.v[0].y + s * (t.v[1].y - t.v[0].y);
                break;
            }
            case 1: t.v[1].y = t.v[2].y = t.v[0].y; break;
            default: t.v[1].x = t.v[0].x; t.v[1].y = t.v[0].y; break;
            }
        }
        // Only v[0] carries the id, which the clipper must copy to every piece it makes.
        t.v[0].id = id;
        return t;
    }
};

// Byte k counting from the low end: 0 is blue, 1 green, 2 red, 3 alpha in the ARGB colours built
// below.
std::uint32_t byteOf(std::uint32_t v, int k) { return (v >> (8 * k)) & 255u; }

// The stored depth of a vertex depth, as the rasterisers store it.
std::int64_t storedDepth(float d) {
    // NaN fails d < 65536 as well, so NaN, infinity and anything from 65536 up are stored as the
    // farthest depth.
    if (!(d < 65536.0f)) return 0xFFFFFFFF;
    if (d < 0.0f) d = 0.0f;
    // Rounded to 16.16 fixed point: 3.0 gives 196608, and the min keeps values just under 65536
    // from passing 0xFFFFFFFF.
    return std::min<std::int64_t>(std::int64_t(double(d) * 65536.0 + 0.5), 0xFFFFFFFF);
}

TEST(RasterRandom, ClippedTrianglesObeyEveryRule) {
    Generator gen;
    std::vector<std::uint32_t> texels(5 * 4);
    // Every texel is opaque, with random colour bits.
    for (std::uint32_t& t : texels) t = 0xFF000000u | std::uint32_t(gen.pick(1 << 24));
    // The per-channel range of the texture bounds what a bilinear sample may produce.
    std::uint32_t channelMin[3] = {255, 255, 255}, channelMax[3] = {0, 0, 0};
    for (std::uint32_t t : texels) {
        for (int k = 0; k < 3; ++k) {
            channelMin[k] = std::min(channelMin[k], byteOf(t, k));
            channelMax[k] = std::max(channelMax[k], byteOf(t, k));
        }
    }
    const TextureView texture{texels.data(), 5, 4};

    // The rasterisers draw into the whole canvas; only the clipper keeps them
    // inside the smaller rectangle, so the guard band shows any stray write.
    Canvas canvas(kWidth, kHeight, kPitch, 0, 0, kWidth, kHeight);
    std::vector<ScreenTriangle> list(kCapacity);
    int drawnPixels = 0;

    for (int iteration = 0; iteration < 6000; ++iteration) {
        SCOPED_TRACE(iteration);
        // Clearing every 40 triangles lets later triangles meet both cleared and overdrawn pixels.
        if (iteration % 40 == 0) clearFrame(canvas.target(), 0, 0, 0, 0);
        const ScreenTriangle original = gen.triangle(iteration);
        const int variant = gen.pick(4);
        const bool textured = variant >= 2;
        canvas.setBilinear(gen.pick(2) == 1);

        Viewport clipRect;
        clipRect.x0 = kX0;
        clipRect.y0 = kY0;
        clipRect.x1 = kX1;
        clipRect.y1 = kY1;
        list[0] = original;
        const int count = clipToViewport(list.data(), 1, kCapacity, textured ? 1 : 0, clipRect);
        ASSERT_GE(count, 1);
        ASSERT_LE(count, kCapacity);

        // The clipper's own rules.
        std::int64_t zMin = 0xFFFFFFFF, zMax = 0;
        float boxX0 = 1e9f, boxY0 = 1e9f, boxX1 = -1e9f, boxY1 = -1e9f;
        int live = 0;
        for (int i = 0; i < count; ++i) {
            const ScreenTriangle& t = list[std::size_t(i)];
            ASSERT_EQ(t.v[0].id, iteration);
            // Removed pieces must still carry the id but add nothing to the bounds.
            if (t.v[0].removed) continue;
            ++live;
            for (const RenderVertex& v : t.v) {
                ASSERT_GE(v.x, float(kX0));
                ASSERT_LE(v.x, float(kX1));
                ASSERT_GE(v.y, float(kY0));
                ASSERT_LE(v.y, float(kY1));
                zMin = std::min(zMin, storedDepth(v.z));
                zMax = std::max(zMax, storedDepth(v.z));
                boxX0 = std::min(boxX0, v.x);
                boxY0 = std::min(boxY0, v.y);
                boxX1 = std::max(boxX1, v.x);
                boxY1 = std::max(boxY1, v.y);
            }
        }
        bool modest = true;
        for (const RenderVertex& v : original.v) modest = modest && std::fabs(v.x) < 2e4f && std::fabs(v.y) < 2e4f;
        // The area comparison only runs when every original coordinate is under 2e4 in magnitude,
        // with a tolerance that grows with the original's area.
        if (modest) {
            const double expected = test::clippedArea(original, kX0, kY0, kX1, kY1);
            EXPECT_NEAR(test::liveArea(list, count), expected, 1e-3 * (1.0 + test::area(original)));
        }

        // Draw with the whole canvas as viewport (the canvas's own) and check every entry.
        const std::vector<std::uint32_t> frameBefore = canvas.frame();
        const std::vector<std::uint32_t> depthBefore = canvas.depths();
        const int r = gen.pick(256), g = gen.pick(256), b = gen.pick(256);
        // Alpha 0xFF with red, green and blue in the order byteOf numbers them (k = 2, 1, 0).
        const std::uint32_t colour = 0xFF000000u | std::uint32_t(r) << 16 | std::uint32_t(g) << 8 | std::uint32_t(b);
        switch (variant) {
        case 0: drawFlatTriangles(canvas.raster(), list.data(), count, r, g, b); break;
        case 1: drawFlatAdditiveTriangles(canvas.raster(), list.data(), count, r, g, b); break;
        case 2: drawTexturedTriangles(canvas.raster(), list.data(), count, texture); break;
        default: drawTexturedAdditiveTriangles(canvas.raster(), list.data(), count, texture); break;
        }

        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kPitch; ++x) {
                const std::size_t i = std::size_t(y * kPitch + x);
                const std::uint32_t oldF = frameBefore[i], newF = canvas.frame()[i];
                const std::uint32_t oldD = depthBefore[i], newD = canvas.depths()[i];
                // Only entries that changed are checked; a write of the same value goes unseen.
                if (oldF == newF && oldD == newD) continue;
                ++drawnPixels;
                // The rectangle is half-open: columns kX0 to kX1 − 1, rows kY0 to kY1 − 1.
                const bool inside = x >= kX0 && x < kX1 && y >= kY0 && y < kY1;
                ASSERT_TRUE(inside) << "write outside the viewport at " << x << "," << y;
                ASSERT_GT(live, 0);
                // Written pixels lie next to what is left of the triangle.
                ASSERT_GE(float(x), std::floor(boxX0) - 1);
                ASSERT_LE(float(x), std::ceil(boxX1) + 1);
                ASSERT_GE(float(y), std::floor(boxY0) - 1);
                ASSERT_LE(float(y), std::ceil(boxY1) + 1);
                if (variant == 3) {
                    ASSERT_EQ(newD, oldD) << "textured additive writes no depth";
                } else {
                    // The depth test passed, and the depth is the triangle's own.
                    ASSERT_LE(newD, oldD);
                    // One unit of slack either side of the pieces' stored depth range.
                    ASSERT_GE(std::int64_t(newD), zMin - 1);
                    ASSERT_LE(std::int64_t(newD), zMax + 1);
                }
                switch (variant) {
                case 0: ASSERT_EQ(newF, colour); break;
                case 1:
                    for (int k = 0; k < 4; ++k) {
                        const std::uint32_t o = byteOf(oldF, k), n = byteOf(newF, k), c = byteOf(colour, k);
                        // Each byte is either saturated at 255 or the old value plus a whole
                        // multiple of the colour's byte (overlapping pieces may add it more than
                        // once); a zero byte must leave it unchanged.
                        ASSERT_TRUE(n == 255 || (n >= o && (c == 0 ? n == o : (n - o) % c == 0))) << k;
                    }
                    break;
                case 2:
                    if (canvas.frame().empty()) break;
                    if (canvas.bilinear()) {
                        // Filtered pixels are expected with alpha 0 and each colour channel inside
                        // the texture's range.
                        ASSERT_EQ(newF >> 24, 0u);
                        for (int k = 0; k < 3; ++k) {
                            ASSERT_GE(byteOf(newF, k), channelMin[k]);
                            ASSERT_LE(byteOf(newF, k), channelMax[k]);
                        }
                    } else {
                        // Unfiltered sampling must return exactly one of the texels.
                        ASSERT_NE(std::find(texels.begin(), texels.end(), newF), texels.end());
                    }
                    break;
                default:
                    ASSERT_EQ(newF >> 24, 0u);
                    // Additive texturing only adds, so no channel may drop below its old value.
                    for (int k = 0; k < 3; ++k) ASSERT_GE(byteOf(newF, k), byteOf(oldF, k));
                    break;
                }
            }
        }
    }
    // Guards against the rules passing because hardly anything was drawn.
    EXPECT_GT(drawnPixels, 10000);  // the rules were actually exercised
}

}  // namespace
}  // namespace mirvak
