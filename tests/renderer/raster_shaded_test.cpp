#include "renderer/raster.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "tests/renderer/render_support.h"

namespace mirvak {
namespace {

using test::Canvas;
using test::makeTriangle;

// Corners' shades into nx, ny, nz as triangle setup leaves them.
ScreenTriangle shaded(ScreenTriangle t, float a, float b, float c) {
    const float s[3] = {a, b, c};
    for (int k = 0; k < 3; ++k) t.v[k].nx = t.v[k].ny = t.v[k].nz = s[k];
    return t;
}

const std::vector<std::uint32_t> kChecker = {0xFF102030u, 0xFFF0E0D0u, 0xFF808080u, 0xFF00FF00u};

// A few triangles that cover, overlap, cross the viewport's corners and sit at
// different depths, with perspective coordinates.
std::vector<ScreenTriangle> scene() {
    return {
        makeTriangle({1.2f, 0.5f, 5.0f, 1.0f, 0.0f, 0.0f}, {30.7f, 3.1f, 6.0f, 0.5f, 0.5f, 0.0f},
                     {4.3f, 22.8f, 4.0f, 0.8f, 0.0f, 0.8f}),
        makeTriangle({-5.0f, 10.0f, 3.0f, 1.0f, 1.0f, 0.0f}, {20.0f, -4.0f, 3.5f, 1.0f, 2.0f, 1.0f},
                     {25.0f, 30.0f, 8.0f, 0.3f, 0.0f, 0.9f}),
    };
}

// Equal shades take the unshaded path: a flat triangle shaded 255, 0, 255
// everywhere draws what drawFlatTriangles draws with that colour, and a
// textured one shaded 255 everywhere draws the unshaded texels, whatever the
// filter or dissolve.
TEST(ShadedRaster, EqualShadesDrawAsTheUnshadedVariants) {
    for (const bool bilinear : {false, true}) {
        for (const std::uint32_t keep : {0u, 100u}) {
            SCOPED_TRACE(std::to_string(bilinear) + " keep " + std::to_string(keep));
            Canvas plain(24, 20), lit(24, 20);
            for (Canvas* c : {&plain, &lit}) {
                c->setBilinear(bilinear);
                c->fill(0xFF445566u, 0xFFFFFFFFu);
            }
            std::vector<ScreenTriangle> list = scene();
            drawFlatTriangles(plain.raster(keep), list.data(), 1, 200, 0, 200);
            std::vector<ScreenTriangle> flat = {shaded(list[0], 200, 200, 200)};
            for (RenderVertex& v : flat[0].v) v.ny = 0;
            drawShadedFlatTriangles(lit.raster(keep), flat.data(), 1);
            const TextureView texture{kChecker.data(), 2, 2};
            drawTexturedTriangles(plain.raster(keep), list.data() + 1, 1, texture);
            std::vector<ScreenTriangle> textured = {shaded(list[1], 255, 255, 255)};
            drawShadedTexturedTriangles(lit.raster(keep), textured.data(), 1, texture);
            EXPECT_EQ(plain.frame(), lit.frame());
            EXPECT_EQ(plain.depths(), lit.depths());
        }
    }
}

// The same on random perspective triangles over a busy background, with texture
// coordinates that wrap, at every instruction set level the processor has:
// the shaded spans' groups against the unshaded rasteriser, itself held to the
// reference one. Random shades besides must draw the same from a record's
// compact lit entries as from the ScreenTriangles they are made from.
TEST(ShadedRaster, EqualShadesDrawRandomTexturedTrianglesAsUnshaded) {
    constexpr int kW = 61, kH = 47;
    std::mt19937 rng(21);
    auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    std::vector<std::uint32_t> texels(7 * 5);
    for (std::uint32_t& t : texels) t = std::uint32_t(rng());
    const TextureView texture{texels.data(), 7, 5};
    const std::vector<SimdLevel> levels = test::simdLevels();
    for (int iteration = 0; iteration < 600; ++iteration) {
        SCOPED_TRACE(iteration);
        const SimdLevel level = levels[std::size_t(iteration) % levels.size()];
        SCOPED_TRACE(simdName(level));
        const bool bilinear = rng() % 2 == 1;
        const std::uint32_t keep = rng() % 4 == 0 ? 90u : 0u;
        Canvas plain(kW, kH), lit(kW, kH), record(kW, kH);
        const std::uint32_t background = std::uint32_t(rng());
        for (Canvas* c : {&plain, &lit, &record}) {
            c->setBilinear(bilinear);
            c->setSimd(level);
            c->fill(background, 0xFFFFFFFFu);
        }
        std::vector<ScreenTriangle> list(6);
        for (ScreenTriangle& t : list) {
            for (RenderVertex& v : t.v) {
                v = RenderVertex{};
                v.x = uniform(-5, kW + 5);
                v.y = uniform(-5, kH + 5);
                v.z = uniform(3, 700);
                v.q = uniform(0.05f, 1.0f);
                v.uq = uniform(-3, 3) * v.q;
                v.vq = uniform(-3, 3) * v.q;
                v.nx = v.ny = v.nz = 255.0f;
            }
        }
        const int n = clipToViewport(list.data(), 3, int(list.size()), true, plain.viewport());
        drawTexturedTriangles(plain.raster(keep), list.data(), n, texture);
        drawShadedTexturedTriangles(lit.raster(keep), list.data(), n, texture);
        ASSERT_EQ(plain.frame(), lit.frame());
        ASSERT_EQ(plain.depths(), lit.depths());

        // Random shades (grey, coloured, one for all), from whole entries and
        // from compact ones, flat and textured.
        std::vector<LitRecordTriangle> records;
        for (int i = 0; i < n; ++i) {
            ScreenTriangle& t = list[std::size_t(i)];
            const int kind = int(rng() % 3);
            const float one = float(rng() % 256);
            for (RenderVertex& v : t.v) {
                const float grey = uniform(0, 255);
                v.nx = kind == 2 ? one : grey;
                v.ny = kind == 2 ? one : kind == 1 ? grey : uniform(0, 255);
                v.nz = kind == 2 ? one : kind == 1 ? grey : uniform(0, 255);
            }
            if (t.v[0].removed) continue;
            LitRecordTriangle r;
            for (int k = 0; k < 3; ++k) {
                const RenderVertex& v = t.v[k];
                r.v[k] = LitRecordCorner{v.x, v.y, v.z, v.q, v.uq, v.vq, v.nx, v.ny, v.nz};
            }
            records.push_back(r);
        }
        lit.fill(background, 0xFFFFFFFFu);
        const bool textured = rng() % 2 == 1;
        if (textured) {
            drawShadedTexturedTriangles(lit.raster(keep), list.data(), n, texture);
            drawShadedTexturedTriangles(record.raster(keep), records.data(), int(records.size()), texture);
        } else {
            drawShadedFlatTriangles(lit.raster(keep), list.data(), n);
            drawShadedFlatTriangles(record.raster(keep), records.data(), int(records.size()));
        }
        ASSERT_EQ(lit.frame(), record.frame());
        ASSERT_EQ(lit.depths(), record.depths());
    }
}

// Every level draws random shaded triangles as the lowest one does.
TEST(ShadedRaster, EveryLevelDrawsTheSameShades) {
    constexpr int kW = 83, kH = 59;
    std::mt19937 rng(33);
    auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    std::vector<std::uint32_t> texels(9 * 6);
    for (std::uint32_t& t : texels) t = std::uint32_t(rng());
    const TextureView texture{texels.data(), 9, 6};
    const std::vector<SimdLevel> levels = test::simdLevels();
    for (int iteration = 0; iteration < 300; ++iteration) {
        SCOPED_TRACE(iteration);
        const bool bilinear = rng() % 2 == 1;
        const std::uint32_t keep = rng() % 5 == 0 ? 60u : 0u;
        std::vector<ScreenTriangle> list(8);
        for (ScreenTriangle& t : list) {
            const int kind = int(rng() % 3);
            const float one = float(rng() % 256);
            for (RenderVertex& v : t.v) {
                v = RenderVertex{};
                v.x = uniform(-10, kW + 10);
                v.y = uniform(-10, kH + 10);
                v.z = uniform(3, 700);
                v.q = uniform(0.05f, 1.0f);
                v.uq = uniform(-4, 4) * v.q;
                v.vq = uniform(-4, 4) * v.q;
                const float grey = uniform(0, 255);
                v.nx = kind == 2 ? one : grey;
                v.ny = kind == 2 ? one : kind == 1 ? grey : uniform(0, 255);
                v.nz = kind == 2 ? one : kind == 1 ? grey : uniform(0, 255);
            }
        }
        Canvas first(kW, kH);
        const int n = clipToViewport(list.data(), 4, int(list.size()), true, first.viewport());
        const std::uint32_t background = std::uint32_t(rng());
        std::vector<std::uint32_t> frame, depth;
        for (const SimdLevel level : levels) {
            SCOPED_TRACE(simdName(level));
            Canvas c(kW, kH);
            c.setBilinear(bilinear);
            c.setSimd(level);
            c.fill(background, 0xFFFFFFFFu);
            drawShadedTexturedTriangles(c.raster(keep), list.data(), n, texture);
            if (level == levels.front()) {
                frame = c.frame();
                depth = c.depths();
                continue;
            }
            ASSERT_EQ(c.frame(), frame);
            ASSERT_EQ(c.depths(), depth);
        }
    }
}

// Across a row the flat shade runs from one corner's value to the other's, never
// leaving the range between them; a shade of 0 on every corner of a textured
// triangle blackens its texels.
TEST(ShadedRaster, ShadesAreInterpolatedBetweenCorners) {
    Canvas c(40, 8);
    const ScreenTriangle t = shaded(makeTriangle({0, 0}, {40, 0}, {0, 8}), 0, 255, 0);
    drawShadedFlatTriangles(c.raster(), &t, 1);
    int previous = -1;
    for (int x = 0; x < 36; ++x) {
        const std::uint32_t p = c.pixel(x, 0);
        ASSERT_EQ(p >> 24, 0xFFu);
        const int red = int((p >> 16) & 255u);
        EXPECT_GE(red, previous) << x;
        EXPECT_EQ(red, int(p & 255u));  // all three channels carry the same shade here
        previous = red;
    }
    EXPECT_LE((c.pixel(0, 0) >> 16) & 255u, 1u);
    EXPECT_GE((c.pixel(35, 0) >> 16) & 255u, 220u);

    Canvas dark(8, 8);
    const TextureView texture{kChecker.data(), 2, 2};
    const ScreenTriangle black = shaded(makeTriangle({0, 0, 5, 1, 0, 0}, {8, 0, 5, 1, 1, 0}, {0, 8, 5, 1, 0, 1}), 0, 0, 0);
    drawShadedTexturedTriangles(dark.raster(), &black, 1, texture);
    EXPECT_EQ(dark.pixel(1, 1) & 0x00FFFFFFu, 0u);
    EXPECT_NE(dark.depth(1, 1), 0xFFFFFFFFu);
}

// A row band limits the rows drawn on top of the viewport; drawing the bands
// one after the other gives the whole picture.
TEST(ShadedRaster, RowBandsDrawOnlyTheirRowsAndAddUpToTheWhole) {
    for (const bool textured : {false, true}) {
        SCOPED_TRACE(textured ? "textured" : "flat");
        Canvas whole(32, 32), banded(32, 32), band(32, 32);
        std::vector<ScreenTriangle> list = scene();
        list[0] = shaded(list[0], 10, 120, 250);
        list[1] = shaded(list[1], 250, 30, 90);
        const TextureView texture{kChecker.data(), 2, 2};
        auto draw = [&](Canvas& c, RowBand rows) {
            RasterState state = c.raster();
            state.band = rows;
            if (textured) drawShadedTexturedTriangles(state, list.data(), 2, texture);
            else drawShadedFlatTriangles(state, list.data(), 2);
        };
        draw(whole, RowBand{});
        for (int top = 0; top < 32; top += 7) draw(banded, RowBand{top, top + 7});
        EXPECT_EQ(whole.frame(), banded.frame());
        EXPECT_EQ(whole.depths(), banded.depths());
        draw(band, RowBand{5, 9});
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 32; ++x) {
                if (y >= 5 && y < 9) EXPECT_EQ(band.pixel(x, y), whole.pixel(x, y)) << x << "," << y;
                else EXPECT_EQ(band.pixel(x, y), 0u) << x << "," << y;
            }
        }
    }
}

// Shades outside 0..255 (or not numbers) are held to that range.
TEST(ShadedRaster, WildShadesAreHeld) {
    Canvas c(16, 16);
    ScreenTriangle t = shaded(makeTriangle({0, 0}, {16, 0}, {0, 16}), -1000.0f, 1e9f, std::nanf(""));
    drawShadedFlatTriangles(c.raster(), &t, 1);
    for (int x = 0; x < 10; ++x) EXPECT_EQ(c.pixel(x, 1) >> 24, 0xFFu);
    t = shaded(makeTriangle({0, 0}, {16, 0}, {0, 16}), 300.0f, 300.0f, 300.0f);
    Canvas d(16, 16);
    drawShadedFlatTriangles(d.raster(), &t, 1);
    EXPECT_EQ(d.pixel(2, 2), 0xFFFFFFFFu);
}

}  // namespace
}  // namespace mirvak
