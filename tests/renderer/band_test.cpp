// A frame drawn by several threads, each in its own band of rows, against the
// same frame drawn by one: every pixel and depth entry identical, with
// triangles that straddle every band boundary, all four rasterisers, dissolve,
// lines mode and a record that fills up and is drawn in the middle of a frame;
// and surfaces big enough to be set up by the workers range by range.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <iterator>
#include <random>
#include <vector>

#include "core/status.h"
#include "core/worker_pool.h"
#include "render_support.h"
#include "objects/mesh.h"
#include "renderer/lighting.h"
#include "renderer/pipeline.h"
#include "scene_builder.h"

namespace mirvak {
namespace {

using test::Canvas;
using test::TestImage;
using test::TestMesh;

// 61 rows: no thread count from 2 to 7 divides them evenly.
constexpr int kWidth = 72, kHeight = 61;

struct Picture {
    std::vector<std::uint32_t> frame, depth;
    std::int64_t triangles = 0;  // live triangles handed to the rasterisers
};

// A mesh whose triangles run from above the top row to below the bottom one
// (so they cross every boundary whatever the band count), overlapping at
// equal and different depths, in several surfaces of every kind.
struct Scenery {
    TestImage image{5, 3, 0};
    TestImage glow{4, 4, 0};
    TestMesh mesh{{}};
    std::vector<TestMesh> extra;

    Scenery() {
        std::mt19937 rng(7);
        for (std::uint32_t& t : image.texels) t = std::uint32_t(rng()) | 0xFF000000u;
        for (std::uint32_t& t : glow.texels) t = std::uint32_t(rng()) & 0x3F3F3Fu;
        std::vector<Vec3> points;
        auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
        // Tall slivers and wide triangles, all reaching past the top and bottom
        // of the view (1.2 at depth 5 is beyond the frame's edges).
        for (int i = 0; i < 60; ++i) {
            const float z = -uniform(4.0f, 7.0f);
            points.push_back({uniform(-1.5f, 1.5f), uniform(1.3f, 2.0f), z});
            points.push_back({uniform(-1.5f, 1.5f), -uniform(1.3f, 2.0f), z - uniform(-1.0f, 1.0f)});
            points.push_back({uniform(-1.5f, 1.5f), uniform(-0.5f, 0.5f), z + uniform(-1.0f, 1.0f)});
        }
        mesh.points = points;
        mesh.rest = points;
        Mesh* m = mesh.get();
        m->pointCount = std::int32_t(points.size());
        m->points = mesh.points.data();
        m->restPoints = mesh.rest.data();
        std::vector<TexCoord> uv;
        for (std::size_t i = 0; i < points.size(); ++i) uv.push_back({uniform(-1, 2), uniform(-1, 2)});
        // Both windings, double-sided, so every triangle is drawn.
        auto slice = [](int from, int to) {
            std::vector<SurfaceTriangle> t;
            for (int i = from; i < to; ++i) t.push_back({3 * i, 3 * i + 1, 3 * i + 2});
            return t;
        };
        Surface& flat = mesh.addSurface(slice(0, 15), 200, 40, 90);
        flat.doubleSided = 1;
        Surface& textured = mesh.addSurface(slice(15, 30), 0, 0, 0);
        textured.doubleSided = 1;
        textured.image = &image.image;
        mesh.setPointUVs(textured, uv);
        Surface& added = mesh.addSurface(slice(30, 45), 30, 60, 90);
        added.doubleSided = 1;
        added.transparent = 1;
        Surface& glowing = mesh.addSurface(slice(45, 60), 0, 0, 0);
        glowing.doubleSided = 1;
        glowing.transparent = 1;
        glowing.image = &glow.image;
        glowing.pointUVs = mesh.surfaces[1].pointUVs;
        glowing.projection = kProjectionPlanar;
    }
};

// Draws items, opaque pass then additive, by threads threads (0: no pool at
// all) into a canvas filled with colour and depth; nothing may stay recorded.
Picture drawItems(int threads, std::uint32_t colour, std::uint32_t depth, DrawList& list,
                  const FrameOptions& options, std::initializer_list<DrawItem> items) {
    Canvas canvas(kWidth, kHeight);
    canvas.fill(colour, depth);
    RenderContext c;
    c.viewport = canvas.viewport();
    WorkerPool pool(threads < 1 ? 1 : threads);
    if (threads > 0) c.workers = &pool;
    test::setUpFrame(c, list, canvas.target(), 3.2f, options);
    EXPECT_EQ(c.recording, threads > 1);
    for (int pass = 0; pass < 2; ++pass) {
        for (const DrawItem& item : items) EXPECT_EQ(drawObject(c, list, item, pass), kOk);
    }
    endDrawing(c);
    EXPECT_EQ(c.recorded, 0);
    releaseRenderBuffers(c.buffers);
    return {canvas.frame(), canvas.depths(), c.stats.trianglesDrawn};
}

// The scenery at full opacity and half dissolved, optionally as lines. With
// clear, the canvas starts as garbage and the renderer clears it.
Picture drawScenery(Scenery& s, int threads, bool lines, bool clear = false) {
    DrawList list;
    FrameOptions options;
    options.linesMode = lines;
    options.clear = clear;
    options.clearColour = 0xFF102030u;
    return drawItems(threads, clear ? 0x12345678u : 0xFF102030u, clear ? 0x9ABCu : 0xFFFFFFFFu, list, options,
                     {test::itemOf(s.mesh.get()), test::itemOf(s.mesh.get(), 0.5f)});
}

TEST(Bands, TrianglesAcrossEveryBandBoundaryDrawAsWithOneThread) {
    Scenery scenery;
    for (bool lines : {false, true}) {
        const Picture one = drawScenery(scenery, 0, lines);
        int drawn = 0;
        for (std::uint32_t p : one.frame) drawn += p != 0xFF102030u;
        ASSERT_GT(drawn, kWidth * kHeight / 4) << "the scenery covers much of the frame";
        for (int threads : {1, 2, 3, 4, 5, 7}) {
            SCOPED_TRACE(::testing::Message() << threads << " threads" << (lines ? ", lines" : ""));
            const Picture many = drawScenery(scenery, threads, lines);
            EXPECT_EQ(many.frame, one.frame);
            EXPECT_EQ(many.depth, one.depth);
            // The clear done by the renderer (by the bands with several threads).
            const Picture cleared = drawScenery(scenery, threads, lines, true);
            EXPECT_EQ(cleared.frame, one.frame);
            EXPECT_EQ(cleared.depth, one.depth);
        }
    }
}

// More surfaces than the record holds: it is drawn when full and taken up
// again, and the order of the surfaces survives.
TEST(Bands, AFullRecordIsDrawnInTheMiddleOfAFrame) {
    constexpr int kSurfaces = kDrawCommandCapacity + 300;
    std::vector<Vec3> points;
    for (int i = 0; i < kSurfaces; ++i) {
        // Each surface one triangle over the same spot at the same depth: the
        // last one drawn owns the pixels (on equal depth the later wins).
        const float shift = float(i % 7) * 0.01f;
        points.push_back({-1.0f + shift, 1.5f, -5.0f});
        points.push_back({1.5f, -1.5f, -5.0f});
        points.push_back({-1.0f, -1.5f + shift, -5.0f});
    }
    TestMesh mesh(points);
    for (int i = 0; i < kSurfaces; ++i) {
        Surface& s = mesh.addSurface({{3 * i, 3 * i + 1, 3 * i + 2}}, std::uint8_t(i), std::uint8_t(i >> 8), 77);
        s.doubleSided = 1;
    }
    auto draw = [&](int threads) {
        Canvas canvas(kWidth, kHeight);
        canvas.fill(0, 0xFFFFFFFFu);
        RenderContext c;
        c.viewport = canvas.viewport();
        WorkerPool pool(threads);
        c.workers = &pool;
        DrawList list;
        test::setUpFrame(c, list, canvas.target());
        EXPECT_EQ(drawObject(c, list, test::itemOf(mesh.get()), 0), kOk);
        EXPECT_LT(c.recorded, kDrawCommandCapacity);
        endDrawing(c);
        releaseRenderBuffers(c.buffers);
        return canvas.frame();
    };
    const std::vector<std::uint32_t> one = draw(1);
    const std::uint32_t k = kSurfaces - 1;
    const std::uint32_t last = 0xFF000000u | (k & 255u) << 16 | ((k >> 8) & 255u) << 8 | 77u;
    EXPECT_EQ(one[std::size_t(kHeight / 2 * kWidth + kWidth / 2)], last);
    EXPECT_EQ(draw(3), one);
}

// Surfaces of thousands of triangles (so that their setup, and the texture
// coordinates of their tens of thousands of points, are shared among the
// workers, range by range) in every kind: small ones scattered over the view,
// some reaching past its edges, some cut by the near plane, single- and
// double-sided; and a surface of slivers crossing the top and bottom edges and
// most the side ones, whose viewport pieces outnumber the room beside the ranges.
struct Crowd {
    TestImage image{7, 5, 0};
    TestImage glow{4, 4, 0};
    TestMesh mesh{{}};

    Crowd() {
        std::mt19937 rng(11);
        for (std::uint32_t& t : image.texels) t = std::uint32_t(rng()) | 0xFF000000u;
        for (std::uint32_t& t : glow.texels) t = std::uint32_t(rng()) & 0x3F3F3Fu;
        auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
        std::vector<Vec3> points;
        std::vector<TexCoord> uv;
        auto triangles = [&](int count, bool slivers) {
            std::vector<SurfaceTriangle> list;
            for (int i = 0; i < count; ++i) {
                const int first = int(points.size());
                if (slivers) {
                    const float z = -uniform(4.0f, 7.0f);
                    points.push_back({uniform(-3.0f, 3.0f), uniform(1.3f, 2.0f), z});
                    points.push_back({uniform(-3.0f, 3.0f), -uniform(1.3f, 2.0f), z - uniform(-1.0f, 1.0f)});
                    points.push_back({uniform(-1.5f, 1.5f), uniform(-0.5f, 0.5f), z + uniform(-1.0f, 1.0f)});
                } else {
                    // Depth 0.6 to 9: the nearest ones are cut by the near plane.
                    const Vec3 centre{uniform(-3.0f, 3.0f), uniform(-2.5f, 2.5f), -uniform(0.6f, 9.0f)};
                    const float size = uniform(0.05f, 0.6f);
                    for (int k = 0; k < 3; ++k)
                        points.push_back({centre.x + uniform(-size, size), centre.y + uniform(-size, size),
                                          centre.z + uniform(-size, size)});
                }
                for (int k = 0; k < 3; ++k) uv.push_back({uniform(-1, 2), uniform(-1, 2)});
                list.push_back({first, first + 1, first + 2});
            }
            return list;
        };
        const auto flatList = triangles(2600, false);
        const auto texturedList = triangles(3100, false);
        const auto backList = triangles(2300, false);
        const auto addedList = triangles(2200, false);
        const auto glowList = triangles(2100, false);
        const auto sliverList = triangles(8000, true);
        mesh.points = points;
        mesh.rest = points;
        Mesh* m = mesh.get();
        m->pointCount = std::int32_t(points.size());
        m->points = mesh.points.data();
        m->restPoints = mesh.rest.data();
        Surface& flat = mesh.addSurface(flatList, 200, 40, 90);
        flat.doubleSided = 1;
        Surface& textured = mesh.addSurface(texturedList, 0, 0, 0);
        textured.doubleSided = 1;
        textured.image = &image.image;
        mesh.setPointUVs(textured, uv);
        mesh.addSurface(backList, 20, 220, 90);  // single-sided: about half turn their backs
        Surface& added = mesh.addSurface(addedList, 30, 60, 90);
        added.doubleSided = 1;
        added.transparent = 1;
        Surface& glowing = mesh.addSurface(glowList, 0, 0, 0);
        glowing.doubleSided = 1;
        glowing.transparent = 1;
        glowing.image = &glow.image;
        glowing.pointUVs = mesh.surfaces[1].pointUVs;
        glowing.projection = kProjectionPlanar;
        Surface& slivers = mesh.addSurface(sliverList, 0, 0, 0);
        slivers.doubleSided = 1;
        slivers.image = &image.image;
        slivers.pointUVs = mesh.surfaces[1].pointUVs;
        slivers.projection = kProjectionPlanar;
        for (std::int32_t s = 0; s < m->surfaceCount; ++s) m->surfaces[s].smoothingAngle = 1.0f;
        EXPECT_EQ(computeSmoothing(m), kOk);
    }
};

// The crowd drawn as three objects (one half dissolved, one moved aside).
Picture drawCrowd(Crowd& crowd, int threads, bool lines, bool lit) {
    DrawList list;
    list.lights.count = 1;
    list.lights.lights[0] = defaultEyeLight(identityMatrix());
    list.lights.ambient[0] = list.lights.ambient[1] = list.lights.ambient[2] = 0.2f;
    FrameOptions options;
    options.linesMode = lines;
    options.lighting = lit;
    DrawItem aside = test::itemOf(crowd.mesh.get());
    aside.modelView[3] = 0.7f;
    aside.modelView[7] = -0.4f;
    return drawItems(threads, 0xFF102030u, 0xFFFFFFFFu, list, options,
                     {test::itemOf(crowd.mesh.get()), test::itemOf(crowd.mesh.get(), 0.5f), aside});
}

TEST(Bands, SurfacesSetUpRangeByRangeDrawAsWithOneThread) {
    Crowd crowd;
    for (const auto& [lines, lit] : {std::pair{false, false}, {false, true}, {true, false}}) {
        const Picture one = drawCrowd(crowd, 0, lines, lit);
        int drawn = 0;
        for (std::uint32_t p : one.frame) drawn += p != 0xFF102030u;
        ASSERT_GT(drawn, kWidth * kHeight / 2) << "the crowd covers most of the frame";
        for (int threads = 1; threads <= 7; ++threads) {
            SCOPED_TRACE(::testing::Message() << threads << " threads" << (lines ? ", lines" : "")
                                              << (lit ? ", lit" : ""));
            const Picture many = drawCrowd(crowd, threads, lines, lit);
            EXPECT_EQ(many.frame, one.frame);
            EXPECT_EQ(many.depth, one.depth);
            EXPECT_EQ(many.triangles, one.triangles);
        }
    }
}

// The rows a recorded entry carries skip it in a band exactly when its
// corners' rows would: near band edges, at fractions and whole rows, below row
// 0 (where truncation goes toward zero) and far beyond the 16 bits they are
// held to.
TEST(Bands, PackedRowsSkipExactlyWhatTheCornersWould) {
    const float ys[] = {-70000.0f, -32769.5f, -32768.0f, -3.5f, -1.0f, -0.99f, -0.0f, 0.0f, 0.5f, 7.0f,
                        7.99f, 8.0f, 60.999f, 61.0f, 32766.5f, 32767.0f, 32768.0f, 1.0e6f};
    const std::pair<int, int> bands[] = {{0, 1}, {0, 8}, {7, 8}, {8, 9}, {8, 61}, {60, 61}, {0, 32767}, {32766, 32767}};
    std::mt19937 rng(3);
    for (float a : ys) {
        for (float b : ys) {
            const float c = ys[rng() % std::size(ys)];
            const std::int32_t rows = packRows(a, b, c);
            const int low = int(std::trunc(std::min({a, b, c}))), high = int(std::trunc(std::max({a, b, c})));
            for (const auto& [top, bottom] : bands) {
                EXPECT_EQ(rowsMiss(rows, top, bottom), high < top || low >= bottom)
                    << a << ", " << b << ", " << c << " in rows " << top << " to " << bottom - 1;
            }
        }
    }
}

}  // namespace
}  // namespace mirvak
