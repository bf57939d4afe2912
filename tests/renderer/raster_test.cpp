/*
 * Tests for the unshaded rasteriser that draw a few triangles into small test canvases and check
 * what lands in the frame and depth buffers. They cover span coverage and rounding, vertex order,
 * degenerate shapes, fixed-point depth and its clamp, the depth tie rule, additive blending, texel
 * lookup wrap and bilinear filtering, frame clearing, the viewport cut-off and refused input.
 * Coverage is compared as strings: coverage() turns a canvas into rows of '#' and '.', and
 * expectedCoverage() builds the same rows from edge formulas per row. Each test builds its own
 * Canvas, so no state carries over between tests.
 */
#include "renderer/raster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/renderer/render_support.h"

namespace mirvak {
namespace {

using test::Canvas;
using test::Corner;
using test::makeTriangle;

// The depth value of an untouched pixel, and also the value that depths past the fixed-point range
// clamp to (see DepthsPastTheFixedRangeClampToTheFarthest).
constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
constexpr std::uint32_t kRed = 0xFFFF0000u;  // what drawFlatTriangles(c.raster(), …, 255, 0, 0) writes

// Depth as the rasteriser stores it, in 16.16 fixed point rounded to nearest: 4.0 gives 262144 and
// 3.5 gives 229376. The product is taken in double so that large depths such as 65535 keep their
// low bits.
std::uint32_t fixed(float depth) { return std::uint32_t(double(depth) * 65536.0 + 0.5); }

// Draws one triangle through the flat path, red by default, using the canvas's own raster state.
void drawFlat(Canvas& c, const ScreenTriangle& t, int r = 255, int g = 0, int b = 0) {
    drawFlatTriangles(c.raster(), &t, 1, r, g, b);
}

// The covered pixels of a canvas as rows of '#' (written) and '.' (background 0).
std::vector<std::string> coverage(Canvas& c) {
    // Any nonzero pixel counts as written, so this only works on a canvas whose background is 0
    // and a colour that isn't 0.
    std::vector<std::string> rows;
    for (int y = 0; y < c.height(); ++y) {
        std::string row;
        for (int x = 0; x < c.width(); ++x) row += c.pixel(x, y) != 0 ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}

// Rows whose spans are given by two functions of the row number: pixel x is
// covered when left(y) ≤ x < right(y) and first ≤ y < last.
template <typename L, typename R>
std::vector<std::string> expectedCoverage(int width, int height, int first, int last, L left, R right) {
    // The left bound is inclusive and the right one exclusive, the same way the rasteriser ends
    // its spans.
    std::vector<std::string> rows;
    for (int y = 0; y < height; ++y) {
        std::string row;
        for (int x = 0; x < width; ++x) row += (y >= first && y < last && x >= left(y) && x < right(y)) ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}

// x rounded to the nearest pixel, halves up, as the spans do.
int roundHalfUp(double x) { return int(std::floor(x + 0.5)); }

// Corners (0,0), (8,0) and (0,8): row y spans x from 0 up to but not including 8 − y. Row 0 has 8
// pixels, row 7 has one, and row 8, the bottom corner's row, has none.
TEST(Raster, FlatTopTriangle) {
    Canvas c(10, 10);
    drawFlat(c, makeTriangle({0, 0}, {8, 0}, {0, 8}));
    const std::vector<std::string> expected = {
        "########..", "#######...", "######....", "#####.....", "####......",
        "###.......", "##........", "#.........", "..........", "..........",
    };
    EXPECT_EQ(coverage(c), expected);
    EXPECT_EQ(c.pixel(0, 0), kRed);
}

TEST(Raster, FlatBottomTriangleDrawsInOnePart) {
    Canvas c(10, 10);
    drawFlat(c, makeTriangle({4, 0}, {0, 8}, {8, 8}));
    // The left edge runs x = 4 − 0.5y. At y = 1 it gives 3.5 → 4 and the right edge 4.5 → 5, so
    // one pixel. At y = 0 both round to 4, so the apex row is empty.
    EXPECT_EQ(coverage(c), expectedCoverage(
                               10, 10, 0, 8, [](int y) { return roundHalfUp(4 - 0.5 * y); },
                               [](int y) { return roundHalfUp(4 + 0.5 * y); }));
}

// The edge from the top corner to the middle one stops at y = 4, and the middle-to-bottom edge
// takes its place. On the right side the slope goes from +2 to −1.5 per row, while the long edge
// keeps its 0.25 slope throughout.
TEST(Raster, SecondPartReplacesTheEdgeThatEnded) {
    {
        SCOPED_TRACE("middle vertex on the right");
        Canvas c(12, 10);
        drawFlat(c, makeTriangle({2, 0}, {10, 4}, {4, 8}));
        EXPECT_EQ(coverage(c), expectedCoverage(
                                   12, 10, 0, 8, [](int y) { return roundHalfUp(2 + 0.25 * y); },
                                   [](int y) { return roundHalfUp(y < 4 ? 2 + 2.0 * y : 10 - 1.5 * (y - 4)); }));
    }
    {
        SCOPED_TRACE("middle vertex on the left");
        Canvas c(12, 10);
        drawFlat(c, makeTriangle({10, 0}, {2, 4}, {8, 8}));
        EXPECT_EQ(coverage(c), expectedCoverage(
                                   12, 10, 0, 8,
                                   [](int y) { return roundHalfUp(y < 4 ? 10 - 2.0 * y : 2 + 1.5 * (y - 4)); },
                                   [](int y) { return roundHalfUp(10 - 0.25 * y); }));
    }
}

TEST(Raster, VertexOrderDoesNotMatter) {
    const Corner a{2, 0}, b{10, 4}, d{4, 8};
    Canvas reference(12, 10);
    drawFlat(reference, makeTriangle(a, b, d));
    const auto expected = coverage(reference);
    // Together with the reference order these are all six permutations, so the corner sort must
    // not depend on the order the corners come in.
    const Corner orders[][3] = {{a, d, b}, {b, a, d}, {b, d, a}, {d, a, b}, {d, b, a}};
    for (const auto& o : orders) {
        Canvas c(12, 10);
        drawFlat(c, makeTriangle(o[0], o[1], o[2]));
        EXPECT_EQ(coverage(c), expected);
    }
}

TEST(Raster, SpansRoundHalvesUpAndExcludeTheirRightEnd) {
    Canvas c(16, 8);
    // A vertical left edge at x = 10.5 starts every span at pixel 11.
    drawFlat(c, makeTriangle({10.5f, 0}, {10.5f, 6}, {14.5f, 6}));
    for (int y = 0; y < 6; ++y) {
        EXPECT_EQ(c.pixel(10, y), 0u) << y;
    }
    EXPECT_EQ(c.pixel(11, 3), kRed);
    // A triangle whose spans all round to one pixel position draws nothing.
    Canvas thin(16, 8);
    // Both ends of every span round to pixel 11 (10.6 and anything up to 10.9 give 11), so each
    // span is empty.
    drawFlat(thin, makeTriangle({10.6f, 0}, {10.9f, 0}, {10.6f, 7}));
    for (const auto& row : coverage(thin)) EXPECT_EQ(row, std::string(16, '.'));
}

TEST(Raster, DegenerateTrianglesDrawNothing) {
    // None of these cases has any area. Each one must give an empty canvas, not a stray row or a
    // division blow-up.
    const ScreenTriangle cases[] = {
        makeTriangle({1, 5}, {9, 5}, {4, 5}),      // one row: its height becomes 0.0000001
        makeTriangle({1, 5.5f}, {9, 5.5f}, {4, 5.5f}),
        makeTriangle({0, 0}, {4, 4}, {8, 8}),      // collinear
        makeTriangle({3, 3}, {3, 3}, {9, 9}),      // two corners in one place
        makeTriangle({3, 3}, {3, 3}, {3, 3}),
    };
    for (const ScreenTriangle& t : cases) {
        Canvas c(10, 10);
        drawFlat(c, t);
        for (const auto& row : coverage(c)) EXPECT_EQ(row, std::string(10, '.'));
    }
}

TEST(Raster, DepthStepsInFixedPointAcrossSpans) {
    Canvas c(10, 10);
    // Depth 3 on the left edge, 11 at the right corner: depth = 3 + x exactly.
    drawFlat(c, makeTriangle({0, 0, 3}, {8, 0, 11}, {0, 8, 3}));
    for (int y = 0; y < 8; ++y) {
        // The span ends at 8 − y exclusive, so at y = 0 pixels 0..7 have depths 3..10. Pixel 8 − y
        // keeps kEmpty.
        for (int x = 0; x < 8 - y; ++x) EXPECT_EQ(c.depth(x, y), fixed(3.0f + float(x))) << x << "," << y;
        EXPECT_EQ(c.depth(8 - y, y), kEmpty);
    }
}

TEST(Raster, NearCollinearSliverKeepsItsDepthsInRange) {
    // Three almost equal edge slopes: the edge that ends at the middle vertex must
    // stop there, or its depth runs on below the nearest corner's.
    Canvas c(80, 60);
    drawFlat(c, makeTriangle({18.6466064f, 47.2440872f, 178.647598f}, {8, 53.9838409f, 377.588318f},
                          {72, 13.4691172f, 395.869659f}));
    // The one-unit margin allows for rounding when the depth is stepped in fixed point.
    for (std::uint32_t d : c.depths()) {
        if (d == kEmpty) continue;
        EXPECT_GE(d, fixed(178.647598f) - 1);
        EXPECT_LE(d, fixed(395.869659f) + 1);
    }
}

// The depth test passes on less-or-equal. A farther triangle is hidden, while one at the same
// depth replaces what is there and rewrites the same depth.
TEST(Raster, NearerWinsAndEqualDepthGoesToTheLaterTriangle) {
    Canvas c(10, 10);
    drawFlat(c, makeTriangle({0, 0, 4}, {9, 0, 4}, {0, 9, 4}), 255, 0, 0);
    drawFlat(c, makeTriangle({0, 0, 6}, {9, 0, 6}, {0, 9, 6}), 0, 255, 0);  // behind: hidden
    EXPECT_EQ(c.pixel(1, 1), kRed);
    drawFlat(c, makeTriangle({0, 0, 4}, {9, 0, 4}, {0, 9, 4}), 0, 0, 255);  // equal: wins
    EXPECT_EQ(c.pixel(1, 1), 0xFF0000FFu);
    EXPECT_EQ(c.depth(1, 1), fixed(4.0f));
}

// The same rule in every opaque variant, over spans long enough for the
// groups of four and eight and their tails: a row at a time, since each
// group tests its pixels together.
TEST(Raster, EqualDepthGoesToTheLaterTriangleInEveryVariant) {
    const std::uint32_t first = 0xFF112233u, second = 0xFF445566u;
    struct Case {
        const char* name;
        bool textured, bilinear;
    } const cases[] = {{"flat", false, false}, {"nearest", true, false}, {"bilinear", true, true}};
    // Each variant runs the same four draws. Afterwards every covered pixel must hold the second
    // colour, which only the equal-depth redraw of the near triangle can write.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Canvas c(40, 24);
        // Spans of 1 to 39 pixels, one per row, at one depth along each row.
        const ScreenTriangle near = makeTriangle({0, 0, 4}, {40, 24, 4}, {0, 24, 4});
        const ScreenTriangle far = makeTriangle({0, 0, 6}, {40, 24, 6}, {0, 24, 6});
        c.setBilinear(k.bilinear);
        const auto draw = [&](const ScreenTriangle& t, std::uint32_t colour) {
            // A 1 × 1 texture of the colour makes the textured paths draw the same colour as the
            // flat one.
            if (k.textured) drawTexturedTriangles(c.raster(), &t, 1, TextureView{&colour, 1, 1});
            else drawFlat(c, t, int(colour >> 16 & 255), int(colour >> 8 & 255), int(colour & 255));
        };
        // A bilinear sample has no alpha.
        const std::uint32_t shown = k.bilinear ? 0x00FFFFFFu : 0xFFFFFFFFu;
        draw(near, first);
        draw(far, second);  // behind: hidden
        draw(near, second);  // equal: wins
        draw(far, first);
        for (int y = 0; y < 24; ++y) {
            for (int x = 0; x < 40; ++x) {
                // Pixels the triangle never covered are skipped, as they have no colour to check.
                if (c.depth(x, y) == kEmpty) continue;
                ASSERT_EQ(c.pixel(x, y), second & shown) << x << ", " << y;
                ASSERT_EQ(c.depth(x, y), fixed(4.0f)) << x << ", " << y;
            }
        }
        // Row 23's span runs from 0 to about 38, so pixel 30 is reached only through the longest
        // spans, past the groups of eight.
        EXPECT_NE(c.depth(30, 23), kEmpty);  // the long spans were drawn
    }
}

// 70000 × 65536 does not fit in 32 bits, so the depth clamps to kEmpty. The draw still happens
// because equal depth passes against the cleared buffer.
TEST(Raster, DepthsPastTheFixedRangeClampToTheFarthest) {
    Canvas c(10, 10);
    drawFlat(c, makeTriangle({0, 0, 70000}, {9, 0, 70000}, {0, 9, 70000}), 255, 0, 0);
    EXPECT_EQ(c.pixel(1, 1), kRed);  // the cleared value passes: equal
    EXPECT_EQ(c.depth(1, 1), kEmpty);
    // Huge, NaN and infinite depths clamp the same way, and again win by equality.
    drawFlat(c, makeTriangle({0, 0, 1e30f}, {9, 0, NAN}, {0, 9, INFINITY}), 0, 255, 0);
    EXPECT_EQ(c.pixel(1, 1), 0xFF00FF00u);
    EXPECT_EQ(c.depth(1, 1), kEmpty);
    // Just inside the range: stored as is, and nearer than the clamped ones.
    drawFlat(c, makeTriangle({0, 0, 65535}, {9, 0, 65535}, {0, 9, 65535}), 0, 0, 255);
    // 65535 × 65536 = 4294901760, just under kEmpty, so it is stored unclamped.
    EXPECT_EQ(c.depth(1, 1), fixed(65535.0f));
}

// Each channel adds and saturates at 255. Flat: 0xF0+0x20 and 0x80+0x90 both overflow to 0xFF,
// while 0x10+0x05 = 0x15, with alpha set to 0xFF.
TEST(Raster, AdditiveBytesSaturate) {
    Canvas c(10, 10);
    c.fill(0x00F08010u, kEmpty);
    const ScreenTriangle t = makeTriangle({0, 0, 5}, {9, 0, 5}, {0, 9, 5});
    drawFlatAdditiveTriangles(c.raster(), &t, 1, 0x20, 0x90, 0x05);
    EXPECT_EQ(c.pixel(1, 1), 0xFFFFFF15u);  // alpha 0 + 255
    EXPECT_EQ(c.depth(1, 1), fixed(5.0f));  // flat additive writes depth

    Canvas d(10, 10);
    d.fill(0x00E0C010u, kEmpty);
    const std::uint32_t texel = 0xFF304050u;
    // Textured: 0xE0+0x30 and 0xC0+0x40 saturate, 0x10+0x50 = 0x60, and alpha stays 0.
    drawTexturedAdditiveTriangles(d.raster(), &t, 1, TextureView{&texel, 1, 1});
    EXPECT_EQ(d.pixel(1, 1), 0x00FFFF60u);  // R, G, B saturate; alpha 0
    EXPECT_EQ(d.depth(1, 1), kEmpty);       // textured additive writes none
}

// Textured additive triangles are depth-tested but write no depth. A farther one is rejected, and
// a nearer one leaves later geometry free to draw over it. Flat additive writes depth, so it hides
// what comes after.
TEST(Raster, AdditiveTexturedNeitherShowsBehindNorHides) {
    const std::uint32_t texel = 0xFF102030u;
    const TextureView tex{&texel, 1, 1};
    const ScreenTriangle near = makeTriangle({0, 0, 4}, {9, 0, 4}, {0, 9, 4});
    const ScreenTriangle far = makeTriangle({0, 0, 6}, {9, 0, 6}, {0, 9, 6});
    {
        SCOPED_TRACE("behind an opaque triangle");
        Canvas c(10, 10);
        drawFlat(c, near);
        drawTexturedAdditiveTriangles(c.raster(), &far, 1, tex);
        EXPECT_EQ(c.pixel(1, 1), kRed);
    }
    {
        SCOPED_TRACE("in front of later geometry");
        Canvas c(10, 10);
        drawTexturedAdditiveTriangles(c.raster(), &near, 1, tex);
        drawFlat(c, far);
        EXPECT_EQ(c.pixel(1, 1), kRed);
    }
    {
        SCOPED_TRACE("flat additive hides what comes later");
        Canvas c(10, 10);
        drawFlatAdditiveTriangles(c.raster(), &near, 1, 0, 0, 255);
        drawFlat(c, far);
        EXPECT_EQ(c.pixel(1, 1), 0xFF0000FFu);
    }
}

// A 4 × 3 texture whose texel (x, y) is 0xFF000000 | y·256 | x.
std::vector<std::uint32_t> indexTexture(int w, int h) {
    // Each texel encodes its own column in the low byte and its row in the next byte, so a sampled
    // pixel shows exactly which texel was read.
    std::vector<std::uint32_t> t;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) t.push_back(0xFF000000u | std::uint32_t(y) << 8 | std::uint32_t(x));
    }
    return t;
}

// One lookup case. The texture coordinate is uq / q, and wrapping and filtering follow from it.
struct LookupCase {
    std::string name;
    bool bilinear;
    float uq, vq, q;  // the same at every corner: one lookup for the whole triangle
    int w, h;
    std::uint32_t expected;
};

TEST(Raster, TexelLookupsWrapAndFilter) {
    // The cases show u = 1 landing on column W − 1 and wrapping by W − 1. For example u = 4/3 on W
    // = 4 gives 4, which wraps to 1, and u = −1/3 gives −1, which wraps to 2. Bilinear results
    // carry no alpha.
    const LookupCase cases[] = {
        {"origin", false, 0, 0, 1, 4, 3, 0xFF000000u},
        {"u = 1 is the last column", false, 1, 0, 1, 4, 3, 0xFF000003u},
        {"past the last column wraps by W - 1", false, 1 + 1.0f / 3, 0, 1, 4, 3, 0xFF000001u},
        {"below zero wraps up by W - 1", false, -1.0f / 3, 0, 1, 4, 3, 0xFF000002u},
        {"v = 1 is the last row", false, 0.5f, 1, 1, 4, 3, 0xFF000201u},
        {"perspective divide", false, 2, 0, 2, 4, 3, 0xFF000003u},
        {"q = 0 samples the origin", false, 0.5f, 0.5f, 0, 4, 3, 0xFF000000u},
        {"one texel wide", false, 0.7f, 0.5f, 1, 1, 3, 0xFF000100u},
        {"one texel high", false, 0.7f, 0.9f, 1, 4, 1, 0xFF000002u},
        {"far past the texture", false, 1e9f, -1e9f, 1, 4, 3, 0xFF000000u | 0},
        {"bilinear on a texel centre drops alpha", true, 1, 0, 1, 4, 3, 0x00000003u},
        {"bilinear q = 0", true, 0.5f, 0.5f, 0, 4, 3, 0x00000000u},
        {"bilinear half way along a row", true, 0.5f / 3, 0, 1, 4, 3, 0x00000000u},
        {"bilinear one texel wide", true, 0.7f, 0.5f, 1, 1, 3, 0x00000100u},
    };
    for (const LookupCase& k : cases) {
        SCOPED_TRACE(k.name);
        const auto texels = indexTexture(k.w, k.h);
        Canvas c(8, 8);
        c.setBilinear(k.bilinear);
        const Corner a{0, 0, 5, k.q, k.uq, k.vq}, b{7, 0, 5, k.q, k.uq, k.vq}, d{0, 7, 5, k.q, k.uq, k.vq};
        const ScreenTriangle t = makeTriangle(a, b, d);
        drawTexturedTriangles(c.raster(), &t, 1, TextureView{texels.data(), k.w, k.h});
        // Values this large lose their fraction in float, so the test only checks that the result
        // is some texel of the 4 × 3 texture.
        if (k.name == "far past the texture") {
            // Whatever texel the wrap picks, it is one of the texture's.
            EXPECT_EQ(c.pixel(1, 1) & 0xFF000000u, 0xFF000000u);
            EXPECT_LE(c.pixel(1, 1) & 0xFFu, 3u);
            EXPECT_LE((c.pixel(1, 1) >> 8) & 0xFFu, 2u);
            continue;
        }
        EXPECT_EQ(c.pixel(1, 1), k.expected);
        EXPECT_EQ(c.pixel(3, 2), k.expected);
        EXPECT_EQ(c.depth(1, 1), fixed(5.0f));
    }
}

TEST(Raster, NearestWrapMatchesRepeatedSubtraction) {
    // wrapNearest(i, m) is checked against bringing i into 0..m inclusive: for m = 3, 4 gives 1
    // and −1 gives 2. m = 0 always gives 0, and INT_MIN must wrap without overflow.
    for (int m : {1, 2, 3, 7}) {
        for (int i = -40; i <= 40; ++i) {
            int expected = i;
            while (expected < 0) expected += m;
            while (expected > m) expected -= m;
            EXPECT_EQ(wrapNearest(i, m), expected) << i << " " << m;
        }
    }
    EXPECT_EQ(wrapNearest(12345, 0), 0);
    EXPECT_EQ(wrapNearest(-12345, 0), 0);
    EXPECT_EQ(wrapNearest(INT_MIN, 3), ((INT_MIN % 3) + 3) % 3);
    // wrapPeriod(i, p) is checked against the half-open range 0..p−1, using periods one below a
    // power of two.
    for (int p : {255, 511, 1023}) {
        for (int i = -3000; i <= 3000; i += 7) {
            int expected = i;
            while (expected < 0) expected += p;
            while (expected >= p) expected -= p;
            EXPECT_EQ(wrapPeriod(i, p), expected);
        }
    }
}

// su and sv are texel positions in 1/256 steps: 256 is one texel across and 128 is half a texel.
struct BilinearCase {
    std::string name;
    int su, sv;
    std::uint32_t expected;
};

TEST(Raster, BilinearNeighboursWrapToTheRowAndTextureStart) {
    // 4 × 2: blue 10·(x + 1), green 20·(y + 1), red 200 everywhere; alpha 0xFF.
    std::vector<std::uint32_t> p;
    for (int y = 0; y < 2; ++y) {
        // Every channel is known in each texel, so a blend can be checked exactly. Half way
        // between blue 10 and 20 gives 15.
        for (int x = 0; x < 4; ++x) p.push_back(0xFFC80000u | std::uint32_t(20 * (y + 1)) << 8 | std::uint32_t(10 * (x + 1)));
    }
    auto colour = [](int r, int g, int b) { return std::uint32_t(r) << 16 | std::uint32_t(g) << 8 | std::uint32_t(b); };
    // At the last column the right-hand neighbour is the row's first texel: blue (40 + 10) / 2 =
    // 25. At the last row the lower neighbour is row 0.
    const BilinearCase cases[] = {
        {"texel centre", 256 + 0, 0, colour(200, 20, 20)},
        {"half way across", 128, 0, colour(200, 20, 15)},
        {"half way down", 0, 128, colour(200, 30, 10)},
        {"last column takes the row's first texel", 3 * 256 + 128, 0, colour(200, 20, 25)},
        {"last row takes the first row", 256, 256 + 128, colour(200, 30, 20)},
        {"last column and row take texel 0", 3 * 256 + 128, 256 + 128, colour(200, 30, 25)},
        {"lower right of the last column is the next row's first", 3 * 256 + 255, 255,
         colour(200, 39, 10)},
    };
    for (const BilinearCase& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(bilinearSample(p.data(), 4, 1, k.su, k.sv), k.expected);
    }
}

TEST(Raster, ClearFillsWholeRowsAndEmptiesDepth) {
    Canvas c(6, 4, 9, 0, 0, 6, 4);
    c.fill(0x12345678u, 0);
    clearFrame(c.target(), 300, 2, 3, 0);
    // Only the low byte of each channel is kept, and the last argument becomes alpha.
    for (std::uint32_t v : c.frame()) EXPECT_EQ(v, 0x002C0203u);  // 300 mod 256 = 44
    for (std::uint32_t v : c.depths()) EXPECT_EQ(v, kEmpty);
    clearFrame(c.target(), 1, 2, 3, 0x80);
    EXPECT_EQ(c.pixel(5, 3), 0x80010203u);

    RenderTarget noPixels = c.target();
    noPixels.pixels = nullptr;  // no pixels: frame left alone, depth still cleared
    c.fill(7, 0);
    clearFrame(noPixels, 1, 2, 3, 0);
    EXPECT_EQ(c.pixel(0, 0), 7u);
    EXPECT_EQ(c.depth(0, 0), kEmpty);
}

// The inside test below puts the viewport at x 4..14 and y 5..12. Everything outside must keep its
// fill, in both colour and depth.
TEST(Raster, NothingIsWrittenOutsideTheViewportEvenUnclipped) {
    // A list that never went through the clipper is cut pixel by pixel.
    Canvas c(20, 20, 24, 4, 5, 15, 13);
    c.fill(0, 0x12345678u);
    const ScreenTriangle huge[] = {
        makeTriangle({-1000, -1000, 5}, {3000, -20, 5}, {10, 4000, 5}),
        makeTriangle({-1e7f, 5, 5}, {1e7f, 6, 5}, {10, 12, 5}),  // past 2^20: skipped
        makeTriangle({10, -5, 5}, {12, 30, 5}, {-3, 8, 5}),
    };
    for (const ScreenTriangle& t : huge) drawFlatTriangles(c.raster(), &t, 1, 255, 0, 0);
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 24; ++x) {
            const bool inside = x >= 4 && x < 15 && y >= 5 && y < 13;
            if (!inside) {
                EXPECT_EQ(c.pixel(x, y), 0u) << x << "," << y;
                EXPECT_EQ(c.depth(x, y), 0x12345678u) << x << "," << y;
            }
        }
    }
    // A pixel well inside the viewport is still drawn, so the cut-off does not drop whole
    // triangles that reach into it.
    EXPECT_EQ(c.pixel(8, 8), kRed);
}

// Each call here must draw nothing. The inputs are a count of 0 or below, a null list, a texture
// with null texels, a zero width or height, a width of 70000, and a triangle flagged removed. The
// canvas must stay empty after all of them.
TEST(Raster, NothingToDrawIsRefused) {
    Canvas c(8, 8);
    ScreenTriangle t = makeTriangle({0, 0}, {7, 0}, {0, 7});
    const std::uint32_t texel = 0xFFFFFFFFu;
    drawFlatTriangles(c.raster(), &t, 0, 255, 0, 0);
    drawFlatTriangles(c.raster(), &t, -3, 255, 0, 0);
    drawFlatTriangles(c.raster(), static_cast<const ScreenTriangle*>(nullptr), 1, 255, 0, 0);
    drawTexturedTriangles(c.raster(), static_cast<const RecordTriangle*>(nullptr), 1,
                          TextureView{&texel, 1, 1});
    drawTexturedTriangles(c.raster(), &t, 1, TextureView{nullptr, 4, 4});
    drawTexturedTriangles(c.raster(), &t, 1, TextureView{&texel, 0, 1});
    drawTexturedTriangles(c.raster(), &t, 1, TextureView{&texel, 1, 0});
    drawTexturedTriangles(c.raster(), &t, 1, TextureView{&texel, 70000, 1});
    t.v[0].removed = 1;
    drawFlatTriangles(c.raster(), &t, 1, 255, 0, 0);
    for (const auto& row : coverage(c)) EXPECT_EQ(row, std::string(8, '.'));

    RasterState noDepth = c.raster();
    noDepth.target.depth = nullptr;  // no depth buffer: nothing drawn
    t.v[0].removed = 0;
    drawFlatTriangles(noDepth, &t, 1, 255, 0, 0);
    EXPECT_EQ(c.pixel(0, 0), 0u);
}

}  // namespace
}  // namespace mirvak
