// Mesh pipeline: near clipping, culling, passes, texture coordinates, scroll,
// precache triangle bits, dissolve, lines mode and the work storage.
#include <gtest/gtest.h>

#include <cmath>

#include "core/status.h"
#include "render_support.h"
#include "renderer/frame.h"
#include "renderer/raster.h"
#include "scene_builder.h"

namespace mirvak {
namespace {

using test::Canvas;
using test::makeQuad;
using test::quadTriangles;
using test::reversedQuadTriangles;
using test::TestImage;

// The canvas is 64 by 64, so centre() reads pixel (32, 32), which the test quad covers.
constexpr int kSize = 64;
// Opaque black is the clear colour, so a pixel still equal to kBlack was never drawn.
constexpr std::uint32_t kBlack = 0xFF000000u;

// Each test gets a fresh canvas, context and draw list. Every draw or setup call writes into the
// same ctx.buffers, so a check must read those buffers before the next draw overwrites them.
class PipelineTest : public ::testing::Test {
protected:
    // The viewport is set before setUpFrame. The depth buffer is cleared to 0xFFFFFFFF, the value
    // DissolveFadesAndHides treats as "no depth written".
    void SetUp() override {
        ctx.viewport = canvas.viewport();
        test::setUpFrame(ctx, list, canvas.target());
        ASSERT_EQ(sizeRenderBuffers(ctx.buffers, 64, 64, 64), kOk);
        canvas.fill(kBlack, 0xFFFFFFFFu);
    }
    // Releases the buffers sized in SetUp, including any growth a test caused, as in
    // StorageGrowsPastTheOldFixedLimit.
    void TearDown() override { releaseRenderBuffers(ctx.buffers); }

    // Draws mesh at the identity model-view with an opacity, in a pass.
    int draw(Mesh* mesh, int pass, float opacity = 100.0f) {
        // An opacity of 100 is the value as loaded, which draws with no dissolve at all (see
        // DissolveFadesAndHides). The status code is returned so tests can expect kOk or a
        // refusal.
        return drawObject(ctx, list, test::itemOf(mesh, opacity), pass);
    }
    // Eye records of three vertices with the given distances, projected.
    int setupOne(const float (&z)[3], int cull = 0) {
        // Writes eye records into slots 0 to 2 of objectEye, projects them, and sets up the one
        // triangle {0, 1, 2}. It returns how many screen triangles were written, which can include
        // dropped ones, so callers count survivors with live().
        RenderBuffers& b = ctx.buffers;
        const float xy[3][2] = {{0.2f, 0.2f}, {-0.2f, 0.2f}, {0.0f, -0.2f}};
        for (int k = 0; k < 3; ++k) {
            // The record is reset first so values left by an earlier case in the same loop do not
            // carry over.
            b.objectEye[k] = RenderVertex{};
            b.objectEye[k].x = xy[k][0];
            b.objectEye[k].y = xy[k][1];
            b.objectEye[k].z = z[k];
        }
        projectVertices(ctx, b.objectEye, b.objectProjected, 3);
        const SurfaceTriangle tri{0, 1, 2};
        return setupTriangles(ctx, b.objectEye, b.objectProjected, &tri, 1, cull, 0, false);
    }
    // A written triangle counts as dropped when its first vertex's removed flag is set.
    int live(int n) {
        int count = 0;
        for (int i = 0; i < n; ++i) count += ctx.buffers.triangles[i].v[0].removed == 0;
        return count;
    }
    std::uint32_t centre() { return canvas.pixel(kSize / 2, kSize / 2); }

    Canvas canvas{kSize, kSize};
    RenderContext ctx;
    DrawList list;
};

// The near plane is at distance 1 and depth is distance + 2. For example, in {0.5, 5, 5} one
// vertex is behind, so clipping leaves a four-sided piece, cut into two triangles. Every kept
// vertex must then have depth of at least 1 + 2 = 3.
TEST_F(PipelineTest, NearPlaneClipping) {
    struct Case {
        float z[3];
        int triangles;
        const char* what;
    };
    const Case cases[] = {
        {{5, 5, 5}, 1, "all in front"},
        {{1, 5, 5}, 1, "z = 1 counts as in front"},
        {{0.5f, 5, 5}, 2, "one behind: two triangles"},
        {{5, 0.5f, 0.5f}, 1, "two behind: one triangle"},
        {{0.5f, 0.5f, 0.5f}, 0, "all behind: dropped"},
        {{-3, 5, -2}, 1, "behind the camera itself"},
    };
    for (const Case& c : cases) {
        // setupOne rewrites slots 0 to 2 for each case, so cases do not mix.
        const int n = setupOne(c.z);
        EXPECT_EQ(live(n), c.triangles) << c.what;
        for (int i = 0; i < n; ++i) {
            const ScreenTriangle& t = ctx.buffers.triangles[i];
            // Dropped triangles keep stale vertices, so only live ones are checked.
            if (t.v[0].removed) continue;
            for (const RenderVertex& v : t.v) EXPECT_GE(v.z, 3.0f - 1e-5f) << c.what << ": depth is distance + 2";
        }
    }
}

TEST_F(PipelineTest, UnclippedTriangleKeepsItsProjectedVertices) {
    // A vertex exactly at distance 1 is not clipped. It keeps its projected x and y, with z = 1 +
    // 2 = 3 and q = 1 / w = 1 / 2.
    const float z[3] = {1, 5, 5};
    ASSERT_EQ(setupOne(z), 1);
    const RenderBuffers& b = ctx.buffers;
    for (int k = 0; k < 3; ++k) {
        EXPECT_FLOAT_EQ(b.triangles[0].v[k].x, b.objectProjected[k].x);
        EXPECT_FLOAT_EQ(b.triangles[0].v[k].y, b.objectProjected[k].y);
    }
    EXPECT_FLOAT_EQ(b.objectProjected[0].q, 0.5f) << "on the near plane w = 2";
    EXPECT_FLOAT_EQ(b.objectProjected[0].z, 3.0f);
}

// Reversed winding on a single-sided surface is culled. A double-sided surface is drawn either
// way. Colour (200, 10, 10) packs to 0xFFC80A0A.
TEST_F(PipelineTest, BackFacesCulledOnlyOnSingleSidedSurfaces) {
    struct Case {
        bool reversed;
        int doubleSided;
        bool drawn;
    };
    const Case cases[] = {{false, 0, true}, {true, 0, false}, {false, 1, true}, {true, 1, true}};
    for (const Case& c : cases) {
        canvas.fill(kBlack, 0xFFFFFFFFu);
        auto quad = makeQuad(1, -5);
        Surface& s = quad.addSurface(c.reversed ? reversedQuadTriangles() : quadTriangles(), 200, 10, 10);
        s.doubleSided = c.doubleSided;
        ASSERT_EQ(draw(quad.get(), 0), kOk);
        EXPECT_EQ(centre() == 0xFFC80A0Au, c.drawn) << "reversed " << c.reversed << " double " << c.doubleSided;
    }
}

TEST_F(PipelineTest, QuadLandsWhereTheProjectionSays) {
    // The depth 7 checked below is distance 5 + 2, so this quad lies at distance 5.
    auto quad = makeQuad(1, -5);
    quad.addSurface(quadTriangles(), 255, 255, 255);
    ASSERT_EQ(draw(quad.get(), 0), kOk);
    // x = 32 ± 32 × 3.2 × 1 / 6 ≈ 32 ± 17.
    EXPECT_EQ(canvas.pixel(32, 32), 0xFFFFFFFFu);
    // Column 16 is inside the quad's left edge (about 32 − 17 = 15), and column 12 is outside it.
    EXPECT_EQ(canvas.pixel(16, 32), 0xFFFFFFFFu);
    EXPECT_EQ(canvas.pixel(12, 32), kBlack);
    EXPECT_EQ(canvas.pixel(32, 12), kBlack);
    // Depth is 16.16 fixed point, so its integer part is read by shifting right 16.
    EXPECT_EQ(canvas.depth(32, 32) >> 16, 7u) << "16.16 depth of distance 5 + 2";
}

TEST_F(PipelineTest, SecondImageWithReflectionDrawnAddedInTheAdditivePass) {
    TestImage main(2, 2, 0xFF800000u);
    // The second image has alpha 0. Added over the main texel 0xFF800000, the result 0x00804000
    // shows the colours summed and the alpha cleared.
    TestImage second(2, 2, 0x00004000u);
    auto quad = makeQuad(1, -5);
    Surface& s = quad.addSurface(quadTriangles(), 1, 2, 3);
    quad.setPointUVs(s, {{0.1f, 0.1f}, {0.9f, 0.1f}, {0.9f, 0.9f}, {0.1f, 0.9f}});
    quad.setNormals({{0, 0, -1}, {0, 0, -1}, {0, 0, -1}, {0, 0, -1}});
    s.image = &main.image;
    s.secondImage = &second.image;
    s.reflection = 1;
    ASSERT_EQ(draw(quad.get(), 0), kOk);
    EXPECT_EQ(centre(), 0xFF800000u) << "main image in the opaque pass";
    // Opaque pass: UV coordinates, not reflection ones.
    const RenderBuffers& b = ctx.buffers;
    // Vertices carry u·q, so dividing by q gives back u. This check must come before the second
    // draw overwrites objectEye.
    EXPECT_NEAR(b.objectEye[0].uq / b.objectProjected[0].q, 0.1f, 1e-5f);
    ASSERT_EQ(draw(quad.get(), 1), kOk);
    EXPECT_EQ(centre(), 0x00804000u) << "second image added (alpha cleared)";
    // Additive pass: reflection coordinates from the normal (0, 0): 0.5.
    EXPECT_NEAR(b.objectEye[0].uq / b.objectProjected[0].q, 0.5f, 1e-5f);
    EXPECT_NEAR(b.objectEye[0].vq / b.objectProjected[0].q, 0.5f, 1e-5f);
}

TEST_F(PipelineTest, TransparentSurfaceOnlyInTheAdditivePass) {
    // A red background of 0x32 lets the added blue 100 (0x64) show as 0xFF320064. The opaque pass
    // must leave the background untouched.
    canvas.fill(0xFF320000u, 0xFFFFFFFFu);
    auto quad = makeQuad(1, -5);
    Surface& s = quad.addSurface(quadTriangles(), 0, 0, 100);
    s.transparent = 1;
    ASSERT_EQ(draw(quad.get(), 0), kOk);
    EXPECT_EQ(centre(), 0xFF320000u);
    ASSERT_EQ(draw(quad.get(), 1), kOk);
    EXPECT_EQ(centre(), 0xFF320064u);
}

TEST_F(PipelineTest, OpaqueSurfaceWithoutSecondImageSkipsTheAdditivePass) {
    auto quad = makeQuad(1, -5);
    quad.addSurface(quadTriangles(), 9, 9, 9);
    // Pass 1 draws nothing for an opaque surface with no second image, so the pixel stays clear.
    ASSERT_EQ(draw(quad.get(), 1), kOk);
    EXPECT_EQ(centre(), kBlack);
}

TEST_F(PipelineTest, ScrollPhaseOffsetsTextureCoordinates) {
    struct Case {
        std::int32_t scroll;
        float u, v;
    };
    // With scrollPhase 0.25, each direction moves one coordinate by 0.25 from 0.5. Up raises v,
    // down lowers v, left lowers u and right raises u.
    const Case cases[] = {{kScrollNone, 0.5f, 0.5f},
                          {kScrollUp, 0.5f, 0.75f},
                          {kScrollDown, 0.5f, 0.25f},
                          {kScrollLeft, 0.25f, 0.5f},
                          {kScrollRight, 0.75f, 0.5f}};
    for (const Case& c : cases) {
        TestImage image(4, 4, 0xFF123456u, c.scroll);
        auto quad = makeQuad(1, -5);
        Surface& s = quad.addSurface(quadTriangles(), 0, 0, 0);
        quad.setPointUVs(s, {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}});
        s.image = &image.image;
        // Set per case, because the list is shared across the loop.
        list.scrollPhase = 0.25f;
        ASSERT_EQ(draw(quad.get(), 0), kOk);
        const RenderBuffers& b = ctx.buffers;
        EXPECT_NEAR(b.objectEye[2].uq / b.objectProjected[2].q, c.u, 1e-6f) << "scroll " << c.scroll;
        EXPECT_NEAR(b.objectEye[2].vq / b.objectProjected[2].q, c.v, 1e-6f) << "scroll " << c.scroll;
    }
}

// Culling is on (cull = 1), yet with either winding exactly one triangle survives. That is the one
// whose precache bit is 1, in slot 0 with id 0.
TEST_F(PipelineTest, TriangleBitsOverrideCulling) {
    // One frame whose record is: triangle bits 1, 0.
    const std::vector<std::uint8_t> file = test::makePrecache(1, 1, {0}, {{1, 0}});
    struct Case {
        bool reversed;
        int expected;
    };
    for (const Case c : {Case{true, 1}, Case{false, 1}}) {
        // Each case seeks frame 0 again, so the precache starts from the same record.
        seekPrecacheFrame(ctx.precache, file, 0.0f);
        ASSERT_TRUE(precacheActive(ctx.precache));
        auto quad = makeQuad(1, -5);
        quad.addSurface(c.reversed ? reversedQuadTriangles() : quadTriangles(), 0, 0, 0);
        RenderBuffers& b = ctx.buffers;
        transformVertices(ctx, identityMatrix(), quad.get()->points, nullptr, b.objectEye, b.objectProjected, 4);
        const int n = setupTriangles(ctx, b.objectEye, b.objectProjected, quad.surfaces[0].triangleList, 2, 1, 0, true);
        EXPECT_EQ(live(n), c.expected) << "the first triangle's bit is 1, the second's 0";
        EXPECT_EQ(b.triangles[0].v[0].id, 0);
    }
}

TEST_F(PipelineTest, TextureWithoutPixelsDrawsInTheSurfaceColour) {
    Image empty;  // no pixels
    auto quad = makeQuad(1, -5);
    Surface& s = quad.addSurface(quadTriangles(), 10, 20, 30);
    quad.setPointUVs(s, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    s.image = &empty;
    ASSERT_EQ(draw(quad.get(), 0), kOk);
    // An image with no pixels falls back to the flat surface colour, (10, 20, 30) = 0x0A141E.
    EXPECT_EQ(centre(), 0xFF0A141Eu);
}

TEST_F(PipelineTest, DissolveFadesAndHides) {
    struct Case {
        float opacity;
        std::uint32_t pixel;
        bool depthWritten;
    };
    // White over a grey frame.
    const Case cases[] = {{100.0f, 0xFFFFFFFFu, true},  // as loaded: no dissolve
                          {1.0f, 0xFFFFFFFFu, true},
                          {0.5f, 0xFFBFBFBFu, false},
                          {0.0f, 0xFF808080u, false}};
    for (const Case& c : cases) {
        canvas.fill(0xFF808080u, 0xFFFFFFFFu);
        auto quad = makeQuad(1, -5);
        quad.addSurface(quadTriangles(), 255, 255, 255);
        ASSERT_EQ(draw(quad.get(), 0, c.opacity), kOk);
        const std::uint32_t p = centre();
        EXPECT_NEAR(double(p & 0xFF), double(c.pixel & 0xFF), 1.0) << "opacity " << c.opacity;
        // Depth is written only at full opacity, so a dissolving surface does not hide what is
        // drawn after it.
        EXPECT_EQ(canvas.depth(32, 32) != 0xFFFFFFFFu, c.depthWritten) << "opacity " << c.opacity;
    }
}

TEST_F(PipelineTest, LinesModeDrawsEdgesInTheSurfaceColour) {
    TestImage image(2, 2, 0xFF0000FFu);
    auto quad = makeQuad(1, -5);
    Surface& s = quad.addSurface(quadTriangles(), 0, 255, 0);
    quad.setPointUVs(s, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    s.image = &image.image;
    FrameOptions lines;
    lines.linesMode = true;
    // Re-begins the frame with lines mode on, overriding the options from SetUp.
    beginDrawing(ctx, list, canvas.target(), lines);
    ASSERT_EQ(draw(quad.get(), 0), kOk);
    int green = 0, blue = 0;
    for (std::uint32_t p : canvas.frame()) {
        green += p == 0xFF00FF00u;
        blue += p == 0xFF0000FFu;
    }
    // More than 60 pure green pixels means the edges were drawn in the surface colour, not the
    // texture's blue.
    EXPECT_GT(green, 60) << "the outline and the diagonal";
    EXPECT_EQ(blue, 0) << "no texels";
    EXPECT_EQ(centre(), kBlack) << "the inside stays";
}

TEST_F(PipelineTest, OwnVertexListsFollowMorphedPoints) {
    TestImage image(2, 2, 0xFF00FF00u);
    auto quad = makeQuad(1, -5);
    // Triangle {4, 3, 2} uses vertex 4. This is an extra vertex that setOwnVertices maps to point
    // 0, with its own UV of (0.5, 0.5).
    Surface& s = quad.addSurface({{0, 2, 1}, {4, 3, 2}}, 0, 0, 0);
    s.projection = kProjectionCylindrical;
    s.image = &image.image;
    // Vertex 4 is a copy of point 0 (a seam split).
    quad.setOwnVertices(s, {0}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0.5f, 0.5f}});
    // Points are moved after the surface is built. The surface's eye records must therefore be
    // taken from the moved points, not from copies made earlier.
    for (Vec3& p : quad.points) p.x += 0.5f;  // the working points moved (a morph)
    ASSERT_EQ(draw(quad.get(), 0), kOk);
    const RenderBuffers& b = ctx.buffers;
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(b.surfaceEye[i].x, b.objectEye[i].x);
        EXPECT_FLOAT_EQ(b.surfaceEye[i].z, b.objectEye[i].z);
    }
    EXPECT_FLOAT_EQ(b.surfaceEye[4].x, b.objectEye[0].x) << "the copy follows its point";
    // Point 0 starts at x = −1. After the shift it is −0.5, and eye space negates x, giving 0.5.
    EXPECT_FLOAT_EQ(b.objectEye[0].x, -(-1.0f + 0.5f));
    // The object's own projections were left for the surfaces drawn after it.
    EXPECT_FLOAT_EQ(b.objectProjected[0].x, b.surfaceProjected[0].x);
}

TEST_F(PipelineTest, RefusedMeshes) {
    // A null mesh and a morph-target mesh are both refused with their own codes, and nothing is
    // drawn.
    EXPECT_EQ(draw(nullptr, 0), kMissingArgument);
    auto quad = makeQuad(1, -5);
    quad.addSurface(quadTriangles(), 255, 0, 0);
    quad.get()->isMorphTarget = 1;
    EXPECT_EQ(draw(quad.get(), 0), kMorphTargetMesh);
    EXPECT_EQ(centre(), kBlack);
}

TEST_F(PipelineTest, StorageGrowsPastTheOldFixedLimit) {
    constexpr int kPoints = 60000;
    // Only the first three points form a visible triangle. The other 19 999 triangles collapse
    // onto one point but still need storage.
    std::vector<Vec3> points(kPoints, Vec3{0, 0, -5});
    points[0] = {-1, -1, -5};
    points[1] = {1, -1, -5};
    points[2] = {1, 1, -5};
    test::TestMesh mesh(points);
    std::vector<SurfaceTriangle> tris(kPoints / 3);
    for (int i = 0; i < kPoints / 3; ++i) tris[std::size_t(i)] = {3 * i, 3 * i + 2, 3 * i + 1};
    mesh.addSurface(tris, 255, 255, 255);
    ASSERT_EQ(draw(mesh.get(), 0), kOk);
    EXPECT_GE(ctx.buffers.pointCapacity, kPoints);
    // Room is expected for two triangles per input triangle, since near clipping can cut one into
    // two.
    EXPECT_GE(ctx.buffers.triangleCapacity, 2 * (kPoints / 3));
    EXPECT_EQ(canvas.pixel(40, 30), 0xFFFFFFFFu);
}

TEST_F(PipelineTest, ClippedTriangleVerticesOnTheNearPlane) {
    // The vertex at distance 0 is behind the near plane, so the triangle is cut into two. The two
    // crossing points lie at depth 3 with q = 0.5. One of them is shared by both triangles, which
    // makes three on-plane vertices in all.
    const float z[3] = {0.0f, 3.0f, 3.0f};
    const int n = setupOne(z);
    ASSERT_EQ(live(n), 2);
    int onPlane = 0;
    for (int i = 0; i < n; ++i) {
        for (const RenderVertex& v : ctx.buffers.triangles[i].v) {
            if (std::fabs(v.z - 3.0f) < 1e-5f) {
                EXPECT_FLOAT_EQ(v.q, 0.5f);
                ++onPlane;
            }
        }
    }
    EXPECT_EQ(onPlane, 3) << "I1 twice, I2 once";
}

}  // namespace
}  // namespace mirvak
