// Frame renderer: time, item and camera transforms, ancestors, morphs,
// default camera, precache decisions and dissolve, on scenes built in memory.
#include <gtest/gtest.h>

#include <cmath>

#include "core/status.h"
#include "render_support.h"
#include "renderer/frame.h"
#include "scene_builder.h"

namespace mirvak {
namespace {

using test::Canvas;
using test::makeQuad;
using test::quadTriangles;
using test::TestScene;

// The canvas is 64 by 64, so centre() reads pixel (32, 32).
constexpr int kSize = 64;
constexpr std::uint32_t kBlack = 0xFF000000u;
// A quarter turn in radians (π / 2), used for the rotation cases.
constexpr float kQuarter = 3.1415927f / 2.0f;

class FrameTest : public ::testing::Test {
protected:
    // The trig tables are filled before any transform is built, and the canvas is cleared to black
    // so each test starts with the same background.
    void SetUp() override {
        fillTrigTables();
        ctx.viewport = canvas.viewport();
        canvas.fill(kBlack, 0xFFFFFFFFu);
    }
    // The render buffers live in ctx and are kept across the render calls within a test, so they
    // are released once at the end.
    void TearDown() override { releaseRenderBuffers(ctx.buffers); }

    // Evaluates and draws scene at fraction, as the player does.
    int render(Scene* scene, float fraction = 0.0f) {
        // Only the frame fraction differs from the default options; every other setting keeps its
        // default.
        FrameOptions options;
        options.frameFraction = fraction;
        return renderFrame(ctx, *scene, canvas.target(), options);
    }
    // A matrix applied to a point.
    static Vec3 apply(const Matrix& m, const Vec3& p) {
        // The matrix is read row by row as three rows of four: elements 3, 7 and 11 are the
        // translation and the fourth row is not used.
        return {m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3], m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7],
                m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11]};
    }
    // The model-view matrix of the frame's draw-list item i applied to a point.
    Vec3 applyItem(int i, const Vec3& p) const { return apply(ctx.drawList.items[i].modelView, p); }
    // Builds the item's transform record with unit scale s at time 0 and pushes it onto a fresh
    // transform state, so the result has no camera, parent or rendering in it.
    static Vec3 itemApplied(const SceneItem& item, const Vec3& p, float s = 1.0f) {
        ItemTransform record;
        fillItemTransform(record, item, s, 0.0f);
        TransformState t;
        applyItemTransform(t, record, s);
        return apply(*topMatrix(t, kModelViewMode), p);
    }
    std::uint32_t centre() { return canvas.pixel(kSize / 2, kSize / 2); }

    Canvas canvas{kSize, kSize};
    RenderContext ctx;
};

// Each axis is allowed an error of 2e-3.
void expectNear(const Vec3& a, const Vec3& b, const char* what) {
    EXPECT_NEAR(a.x, b.x, 2e-3f) << what;
    EXPECT_NEAR(a.y, b.y, 2e-3f) << what;
    EXPECT_NEAR(a.z, b.z, 2e-3f) << what;
}

TEST_F(FrameTest, FractionZeroAndOneTimes) {
    TestScene s;
    s.get()->PreviewFirstFrame = 30;  // does not matter
    auto quad = makeQuad(1, -5);
    quad.addSurface(quadTriangles(), 255, 255, 255);
    SceneItem& item = s.addObject(quad.get());
    s.setLinear(item.channels[0], 0.0f, 4.0f, 2.0f);  // x: 0 at 0 s, 4 at 2 s (frame 60 at 30 fps)
    // The linear channel maps fraction to x: 0 gives 0, 1 gives 4 and 0.5 gives 2, so the middle
    // case checks interpolation rather than only the ends.
    for (auto [fraction, x] : {std::pair{0.0f, 0.0f}, std::pair{1.0f, 4.0f}, std::pair{0.5f, 2.0f}}) {
        ASSERT_EQ(render(s.get(), fraction), kOk);
        // The camera sits at the origin: the item's origin lands at its position.
        EXPECT_NEAR(applyItem(0, {0, 0, 0}).x, x, 1e-5f) << "fraction " << fraction;
    }
}

TEST_F(FrameTest, ItemRotations) {
    TestScene s;
    struct Case {
        int channel;
        float radians;
        Vec3 in, out;
        const char* what;
    };
    // Channels 3, 4 and 5 are the three rotations; channel 3 is the one the camera test later sets
    // as heading.
    const Case cases[] = {
        {5, kQuarter, {1, 0, 0}, {0, 1, 0}, "bank 90 turns +x onto +y"},
        {4, kQuarter, {0, 1, 0}, {0, 0, -1}, "pitch 90 turns +y onto -z of the stored frame"},
        {3, 0.0f, {1, 2, 3}, {1, 2, 3}, "no motion is the identity"},
    };
    for (const Case& c : cases) {
        // Each case adds its own item without a mesh, because only the transform is checked.
        SceneItem& item = s.addObject(nullptr);
        s.setConstant(item.channels[c.channel], c.radians);
        expectNear(itemApplied(item, c.in), c.out, c.what);
    }
}

TEST_F(FrameTest, PositionIsScaledAndZNegated) {
    TestScene s;
    SceneItem& item = s.addObject(nullptr, {1, 2, 3, 0, 0, 0, 1, 1, 1});
    // Position (1, 2, 3) times unitScale 2 gives (2, 4, 6) with z negated to -6; the point (1, 0,
    // 0) moves a further 2 in x, so the item scale of 1 is also multiplied by 2.
    expectNear(itemApplied(item, {0, 0, 0}, 2.0f), {2, 4, -6}, "position × unitScale, z negated");
    expectNear(itemApplied(item, {1, 0, 0}, 2.0f), {4, 4, -6}, "scale includes unitScale");
}

TEST_F(FrameTest, ChildOfAScaledParent) {
    TestScene s;
    auto quad = makeQuad(1, -5);
    quad.addSurface(quadTriangles(), 255, 255, 255);
    // The parent is at (3, 0, 0) with scale 2 and pivot x 1; the child refers to it by its
    // position in the item list.
    SceneItem& parent = s.addObject(nullptr, {3, 0, 0, 0, 0, 0, 2, 2, 2});
    parent.pivot[0] = 1.0f;
    SceneItem& child = s.addObject(quad.get());
    child.parent = s.positionOf(parent);
    ASSERT_EQ(render(s.get()), kOk);
    // The child's model-view matrix (camera at the origin: identity).
    // A child point p goes to (p − pivot) × 2 + (3, 0, 0).
    expectNear(applyItem(1, {0, 0, 0}), {1, 0, 0}, "origin");
    // Worked through: (1, 1, -1) minus pivot (1, 0, 0) is (0, 1, -1), times 2 is (0, 2, -2), plus
    // (3, 0, 0) gives (3, 2, -2).
    expectNear(applyItem(1, {1, 1, -1}), {3, 2, -2}, "scaled about the pivot, then moved");
}

TEST_F(FrameTest, ParentLoopsAndSelfParentsStop) {
    TestScene s;
    auto quad = makeQuad(1, -5);
    quad.addSurface(quadTriangles(), 255, 255, 255);
    SceneItem& a = s.addObject(quad.get());
    SceneItem& b = s.addObject(nullptr, {1, 0, 0, 0, 0, 0, 1, 1, 1});
    SceneItem& c = s.addObject(nullptr, {0, 1, 0, 0, 0, 0, 1, 1, 1});
    a.parent = s.positionOf(b);
    b.parent = s.positionOf(c);
    c.parent = s.positionOf(b);  // b and c name each other
    // A cycle between b and c must not hang the ancestor walk; the render still returns kOk.
    ASSERT_EQ(render(s.get()), kOk);
    a.parent = s.positionOf(a);  // names itself
    ASSERT_EQ(render(s.get()), kOk);
    // With a naming itself, no ancestor transform is applied, so its origin stays at the camera
    // origin.
    expectNear(applyItem(0, {0, 0, 0}), {0, 0, 0}, "drawn without ancestors");
    // An index past the end of the items is also tolerated.
    a.parent = 1000;  // past the items
    ASSERT_EQ(render(s.get()), kOk);
}

TEST_F(FrameTest, DefaultZoomAndDefaultCamera) {
    TestScene s;
    auto quad = makeQuad(1, -5);
    quad.addSurface(quadTriangles(), 255, 255, 255);
    s.addObject(quad.get());
    ASSERT_EQ(s.get()->firstCamera, nullptr);
    ASSERT_EQ(render(s.get()), kOk);
    EXPECT_EQ(centre(), 0xFFFFFFFFu) << "seen from the origin looking down +z";
    const Matrix& p = ctx.drawList.projection;
    // Half the 64-pixel canvas (32) times zoom 3.2 gives 102.4; p[0] has the opposite sign, so x
    // is mirrored.
    EXPECT_NEAR(p[5], 32.0f * 3.2f, 1e-3f) << "zoom 3.2";
    EXPECT_NEAR(p[0], -32.0f * 3.2f, 1e-3f);
}

TEST_F(FrameTest, CameraPoseMovesTheView) {
    TestScene s;
    auto quad = makeQuad(1, -5);
    quad.addSurface(quadTriangles(), 255, 255, 255);
    s.addObject(quad.get());
    // Heading π turns the camera away from the quad, which leaves the centre black.
    SceneItem& cam = s.addItem(kItemCamera, {0, 0, 0, 3.1415927f, 0, 0, 1, 1, 1});  // heading 180: looks away
    ASSERT_EQ(render(s.get()), kOk);
    EXPECT_EQ(centre(), kBlack);
    s.setConstant(cam.channels[3], 0.0f);
    s.setConstant(cam.channels[0], 10.0f);  // moved aside
    // The canvas keeps the previous frame, so it is cleared again before each render whose result
    // is checked.
    canvas.fill(kBlack, 0xFFFFFFFFu);
    ASSERT_EQ(render(s.get()), kOk);
    EXPECT_EQ(centre(), kBlack);
    s.setConstant(cam.channels[0], 0.0f);
    canvas.fill(kBlack, 0xFFFFFFFFu);
    ASSERT_EQ(render(s.get()), kOk);
    EXPECT_EQ(centre(), 0xFFFFFFFFu);
}

TEST_F(FrameTest, PrecacheObjectBitZeroSkipsBothPasses) {
    for (int bit : {0, 1}) {
        TestScene s;
        auto quad = makeQuad(1, -5);
        Surface& surface = quad.addSurface(quadTriangles(), 0, 0, 200);
        // With the surface transparent, the record for this object holds only the object bit: 0
        // gives a black centre, 1 draws the quad.
        surface.transparent = 1;  // drawn in the additive pass only, no surface bits
        s.addObject(quad.get());
        const auto file = test::makePrecache(1, 1, {0}, {{bit}});
        s.get()->hasPrecache = 1;
        s.get()->precacheFile.data = const_cast<std::uint8_t*>(file.data());
        s.get()->precacheFile.size = std::int32_t(file.size());
        canvas.fill(kBlack, 0xFFFFFFFFu);
        ASSERT_EQ(render(s.get()), kOk);
        EXPECT_EQ(centre() == kBlack, bit == 0) << "object bit " << bit;
        // The scene's pointer into the local file buffer is cleared before that buffer goes out of
        // scope.
        s.get()->precacheFile.data = nullptr;
    }
}

TEST_F(FrameTest, PrecacheBitsPerItem) {
    // Items: hidden (bit 0, nothing more), a null (bit 1, no surface bits), a
    // quad with an opaque surface (1; surface 1, spare 0, triangles 1 0) and a
    // transparent one (no bits), then a second quad (1; surface 0).
    TestScene s;
    auto hidden = makeQuad(1, -5);
    hidden.addSurface(quadTriangles(), 255, 0, 0);
    auto shown = makeQuad(1, -5);
    shown.addSurface(quadTriangles(), 0, 255, 0);
    shown.addSurface(quadTriangles(), 0, 0, 255).transparent = 1;
    auto skipped = makeQuad(2, -4);
    skipped.addSurface(quadTriangles(), 255, 255, 0);
    s.addObject(hidden.get());
    SceneItem& null = s.addObject(nullptr);
    static Mesh nullMesh;
    nullMesh.isNull = 1;
    null.mesh = &nullMesh;
    s.addObject(shown.get());
    s.addObject(skipped.get());
    // The bits read in item order: 0 for hidden; 1 for the null; 1, 1, 0, 1, 0 for shown (object,
    // surface, spare, two triangles); nothing for its transparent surface; 1, 0 for skipped
    // (object, surface).
    const auto file = test::makePrecache(1, 1, {0}, {{0, 1, 1, 1, 0, 1, 0, 1, 0}});
    s.get()->hasPrecache = 1;
    s.get()->precacheFile.data = const_cast<std::uint8_t*>(file.data());
    s.get()->precacheFile.size = std::int32_t(file.size());
    ASSERT_EQ(render(s.get()), kOk);
    // Only the first triangle of the green surface, plus the blue one added.
    EXPECT_EQ(canvas.pixel(40, 40), 0xFF00FFFFu) << "green triangle and blue added";
    EXPECT_EQ(canvas.pixel(24, 24), 0xFF0000FFu) << "second triangle skipped: blue only";
    // (5, 5) lies only inside the larger quad, whose surface bit is 0.
    EXPECT_EQ(canvas.pixel(5, 5), kBlack) << "the big quad's surface bit was 0";
    EXPECT_TRUE(precacheActive(ctx.precache));
    EXPECT_EQ(readPrecacheBits(ctx.precache, 1), 0u) << "every bit of the record consumed, no more";
    s.get()->precacheFile.data = nullptr;
}

TEST_F(FrameTest, DissolveOneHidesTheObject) {
    TestScene s;
    auto quad = makeQuad(1, -5);
    quad.addSurface(quadTriangles(), 255, 255, 255);
    SceneItem& item = s.addObject(quad.get());
    // The dissolve value has an effect only while hasDissolve is set: 1 hides the object and 0
    // draws it in full.
    item.hasDissolve = 1;
    item.dissolve = 1.0f;
    ASSERT_EQ(render(s.get()), kOk);
    EXPECT_EQ(centre(), kBlack);
    item.dissolve = 0.0f;
    ASSERT_EQ(render(s.get()), kOk);
    EXPECT_EQ(centre(), 0xFFFFFFFFu);
}

TEST_F(FrameTest, MorphTargetWithFewerPoints) {
    auto mesh = makeQuad(1, -5);
    // At weight 0.5, point 0 (-1, -1, -5) and its partner (3, 3, -5) blend to (1, 1, -5), and
    // point 1 (1, -1, -5) with (5, 5, -5) gives (3, 2, -5); points 2 and 3 have no partner.
    test::TestMesh target({{3, 3, -5}, {5, 5, -5}});
    blendMorphTarget(mesh.get(), target.get(), 0.5f);
    expectNear(mesh.points[0], {1, 1, -5}, "blended");
    expectNear(mesh.points[1], {3, 2, -5}, "blended");
    expectNear(mesh.points[2], {1, 1, -5}, "no partner: loaded position");
    expectNear(mesh.points[3], {-1, 1, -5}, "no partner: loaded position");
}

TEST_F(FrameTest, MorphWeightsAndEndomorphs) {
    auto mesh = makeQuad(1, -5);
    Mesh& m = *mesh.get();
    // Both maps share the same offset of (0, 1, 0) for every point.
    std::vector<Vec3> offsets(4, Vec3{0, 1, 0});
    std::strcpy(m.morphMaps[0].name, "smile");
    std::strcpy(m.morphMaps[1].name, "Face.blink");
    m.morphMaps[0].offsets = offsets.data();
    m.morphMaps[1].offsets = offsets.data();
    m.morphMapCount = 2;
    setMorphWeight(&m, "Face.smile", 0.5f);  // the group prefix is dropped for "smile"
    setMorphWeight(&m, "Face.blink", 0.25f);
    setMorphWeight(&m, "blink", 9.0f);       // whole-name compare: no match
    setMorphWeight(&m, "Other", 9.0f);
    EXPECT_FLOAT_EQ(m.morphMaps[0].weight, 0.5f);
    EXPECT_FLOAT_EQ(m.morphMaps[1].weight, 0.25f);
    applyEndomorphs(&m);
    // y is -1 + 0.5 × 1 + 0.25 × 1 = -0.25; the weights of 9 matched no map, so they add nothing.
    expectNear(mesh.points[0], {-1, -1 + 0.75f, -5}, "loaded + Σ weight × offset");
}

TEST_F(FrameTest, MissingChannelsReadAsRest) {
    TestScene s;
    SceneItem& item = s.addObject(nullptr);
    // With only three channels present, the record still comes out with a scale of 1 and a heading
    // of 180 for the missing channels.
    item.channelCount = 3;  // positions only
    ItemTransform record;
    fillItemTransform(record, item, 1.0f, 0.0f);
    EXPECT_FLOAT_EQ(record.sx, 1.0f);
    EXPECT_FLOAT_EQ(record.heading, 180.0f);
}

}  // namespace
}  // namespace mirvak
