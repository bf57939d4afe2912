/*
 * Tests that load small synthetic objects through the ObjectTest fixture and check how each
 * surface's texture projection becomes texture coordinates. Planar, front and projection-less
 * surfaces keep per-point UVs in pointUVs. Cylindrical, spherical, cubic and UV-map surfaces get a
 * separate texture vertex set whose triangles may be renumbered. Other tests check how clips,
 * missing pictures and bad clip numbers are logged. mappedObject builds the shared one-surface
 * object, and tests that load more than once call freeImages(content) between loads.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "tests/objects/object_fixture.h"

namespace mirvak::test {
namespace {

using TextureCoordinates = ObjectTest;

// One surface "T" mapped with the image of clip 1, over the given geometry.
Bytes mappedObject(const std::vector<P3>& points, const std::vector<std::vector<std::uint32_t>>& polygons,
                   unsigned proj, unsigned axis, P3 size, P3 center) {
    // The block lists PROJ and AXIS before IMAG. ProjectionAfterTheImageHasNoEffect shows that a
    // PROJ placed after IMAG is ignored, so this order is what makes the projection apply.
    return form({tags({"T"}), pnts(points), pols(polygons), clip(1, "t.xyz"),
                 surf("T", {blok({imap(), tmap(size, center), u2Sub("PROJ", proj), u2Sub("AXIS", axis),
                                  vxSub("IMAG", 1)})})});
}

// Absolute tolerance of 1e-6 on each component.
void expectUV(const TexCoord& uv, float u, float v) {
    EXPECT_NEAR(uv.u, u, 1e-6);
    EXPECT_NEAR(uv.v, v, 1e-6);
}

// With size 2 centred at the origin, each planar coordinate is position / 2 + 0.5. For axis 2,
// point (1, 1, 0) gives (1, 1) and (0.5, 0.5) gives (0.75, 0.75). For axis 0, u follows the file
// z, so the third point's file z of 1 gives u = 1 / 2 + 0.5 = 1.
TEST_F(TextureCoordinates, PlanarPerPoint) {
    // File points; the third is stored with z = -1.
    const std::vector<P3> points{{1, 1, 0}, {-1, -1, 0}, {0.5f, 0.5f, 1}};
    struct Case {
        unsigned axis;
        TexCoord expect[3];
    };
    const Case cases[] = {
        {2, {{1, 1}, {0, 0}, {0.75f, 0.75f}}},
        {0, {{0.5f, 1}, {0.5f, 0}, {1.0f, 0.75f}}},
        {1, {{1, 0.5f}, {0, 0.5f}, {0.75f, 1.0f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.axis);
        // PROJ 0 is planar, with a size of 2 and the centre at the origin.
        ASSERT_EQ(load(mappedObject(points, {{0, 1, 2}}, 0, c.axis, {2, 2, 2}, {0, 0, 0})), kOk);
        const Surface& s = surface(0);
        EXPECT_EQ(s.projection, kProjectionPlanar);
        EXPECT_EQ(s.textured, 1);
        // Planar mapping makes no separate vertex set; UVs are read from pointUVs, indexed by
        // point.
        EXPECT_EQ(s.textureVertices, nullptr);
        for (int i = 0; i < 3; ++i) expectUV(s.pointUVs[i], c.expect[i].u, c.expect[i].v);
        // Releases the pictures this load registered before the next iteration loads the object
        // again.
        freeImages(content);
    }
}

// With size 2, v = y / 2 + 0.5, so y = 1 gives 1. u follows the heading around Y: the point at
// stored z 1 gives 0.5 and the point at x 1 gives 0.75.
TEST_F(TextureCoordinates, CylindricalAroundY) {
    // Stored (0, 1, 1) and (1, 1, 0): the file's z is the negated stored one.
    ASSERT_EQ(load(mappedObject({{0, 1, -1}, {1, 1, 0}, {0, 0, 0}}, {{0, 1, 2}}, 1, 1, {2, 2, 2}, {0, 0, 0})), kOk);
    const Surface& s = surface(0);
    ASSERT_EQ(s.projection, kProjectionCylindrical);
    ASSERT_NE(s.textureVertices, nullptr);
    const TextureVertexSet& set = *s.textureVertices;
    // baseCount counts the object's points. A single triangle splits no corner, so vertexCount
    // stays at 3.
    EXPECT_EQ(set.baseCount, 3);
    EXPECT_EQ(set.vertexCount, 3);
    expectUV(set.uvs[0], 0.5f, 1.0f);
    expectUV(set.uvs[1], 0.75f, 1.0f);
    // Vertex positions keep the stored z (1), not the file's -1.
    EXPECT_EQ(set.positions[0].z, 1.0f);
}

// With size 1, v = y + 0.5. A v below 0 is raised to at least 0, while a v above 1 is left alone.
// The -1e30 point makes a loop that adds 1 at a time useless, because at that magnitude adding 1
// does not change the float.
TEST_F(TextureCoordinates, CylindricalWrapsVFromBelowOnly) {
    ASSERT_EQ(load(mappedObject({{0, -3.5f, 1}, {0, 5, 1}, {1, 0, 0}, {0, -1e30f, 1}}, {{0, 1, 2}, {3, 1, 2}}, 1, 1,
                                {1, 1, 1}, {0, 0, 0})),
              kOk);
    const TextureVertexSet& set = *surface(0).textureVertices;
    EXPECT_NEAR(set.uvs[0].v, 0.0f, 1e-6);  // -3.5 + 0.5 = -3, wrapped up to 0
    EXPECT_NEAR(set.uvs[1].v, 5.5f, 1e-6);  // above 1: left as it is
    EXPECT_GE(set.uvs[3].v, 0.0f);          // far below: still brought up, in a bounded number of steps
}

TEST_F(TextureCoordinates, SphericalAroundY) {
    // PROJ 2 is spherical around axis 1. Point (1, 0, 0) has heading giving u 0.75 and pitch 0
    // giving v 0.5; point (0, 1, 0) is straight up, giving v 1.
    ASSERT_EQ(load(mappedObject({{1, 0, 0}, {0, 1, 0}, {0, 0, 0}}, {{0, 1, 2}}, 2, 1, {1, 1, 1}, {0, 0, 0})), kOk);
    const TextureVertexSet& set = *surface(0).textureVertices;
    expectUV(set.uvs[0], 0.75f, 0.5f);
    expectUV(set.uvs[1], 1.0f, 1.0f);
    expectUV(set.uvs[2], 1.0f, 0.5f);  // the centre itself: heading and pitch 0
}

// Each case puts a triangle in one coordinate plane. Size 2 maps the corner at (1, 1) in the
// chosen plane to UV (1, 1). The AXIS value passed is 0 in every case, yet the chosen face
// differs, so the triangle's dominant axis decides.
TEST_F(TextureCoordinates, CubicPicksTheDominantAxis) {
    struct Case {
        const char* name;
        std::vector<P3> points;
        TexCoord first;
    };
    const Case cases[] = {
        // In the plane z = 0: the Z axis, so (px, py).
        {"z = 0", {{1, 1, 0}, {-1, 1, 0}, {-1, -1, 0}}, {1, 1}},
        // In the plane x = 0: the X axis, so (pz, py); stored z of the first corner is -1.
        {"x = 0", {{0, 1, 1}, {0, -1, 1}, {0, -1, -1}}, {1, 1}},
        // In the plane y = 0: the Y axis, so (px, pz).
        {"y = 0", {{1, 0, 1}, {-1, 0, 1}, {-1, 0, -1}}, {1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(load(mappedObject(c.points, {{0, 1, 2}}, 3, 0, {2, 2, 2}, {0, 0, 0})), kOk);
        const Surface& s = surface(0);
        ASSERT_EQ(s.projection, kProjectionCubic);
        EXPECT_EQ(mesh->needsNormals, 1);  // cubic projection asks for normals
        expectUV(s.textureVertices->uvs[0], c.first.u, c.first.v);
        freeImages(content);
    }
}

// Once a point has been used by one corner, each later corner that uses it gets a new vertex. For
// two quads, the triangles are (0,1,2), (0,2,3), (3,2,1) and (3,1,0). The first two triangles add
// 2 (points 0 and 2 again), and the last two add 3 each, for 8 in all.
TEST_F(TextureCoordinates, CornerSplittingGivesLaterCornersTheirOwnVertices) {
    struct Case {
        const char* name;
        std::vector<std::vector<std::uint32_t>> polygons;
        int added;
    };
    const Case cases[] = {
        {"one triangle", {{0, 1, 2}}, 0},
        {"one quad", {{0, 1, 2, 3}}, 2},           // second triangle's a and c
        {"two triangles sharing an edge", {{0, 1, 2}, {0, 2, 3}}, 2},
        {"a 1-point polygon", {{2}}, 2},           // (a, a, a): two later corners
        {"two quads", {{0, 1, 2, 3}, {3, 2, 1, 0}}, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(load(mappedObject(squarePoints(), c.polygons, 1, 1, {1, 1, 1}, {0, 0, 0})), kOk);
        const Surface& s = surface(0);
        ASSERT_NE(s.textureVertices, nullptr);
        // The 4 square points come first, then the added vertices.
        EXPECT_EQ(s.textureVertices->vertexCount, 4 + c.added);
        // Every added vertex is a copy of the point its corner had.
        for (int e = 0; e < s.triangleCount; ++e) {
            const Triangle& tri = mesh->triangles[e];
            const SurfaceTriangle& st = s.triangleList[e];
            // The triangle's corners in the mesh are compared with the renumbered corners of the
            // same triangle in the surface's list.
            const std::int32_t original[3] = {tri.pointA, tri.pointB, tri.pointC};
            const std::int32_t now[3] = {st.pointA, st.pointB, st.pointC};
            for (int k = 0; k < 3; ++k) {
                ASSERT_LT(now[k], s.textureVertices->vertexCount);
                EXPECT_EQ(s.textureVertices->positions[now[k]].x, mesh->points[original[k]].x);
                EXPECT_EQ(s.textureVertices->positions[now[k]].y, mesh->points[original[k]].y);
            }
        }
        freeImages(content);
    }
    // The quad: (a, b, c) keeps its points, (a, c, d) gets 4 and 5 for a and c.
    ASSERT_EQ(load(mappedObject(squarePoints(), {{0, 1, 2, 3}}, 1, 1, {1, 1, 1}, {0, 0, 0})), kOk);
    // New vertices are numbered after the 4 points in the order their corners come. Point 0
    // becomes 4, point 2 becomes 5, and point 3, used here for the first time, keeps its number.
    const SurfaceTriangle& second = surface(0).triangleList[1];
    EXPECT_EQ(second.pointA, 4);
    EXPECT_EQ(second.pointB, 5);
    EXPECT_EQ(second.pointC, 3);
}

// PROJ comes after IMAG here. The image still binds and the surface counts as textured, but the
// projection stays none and the UVs stay zero.
TEST_F(TextureCoordinates, ProjectionAfterTheImageHasNoEffect) {
    ASSERT_EQ(load(form({tags({"T"}), pnts(squarePoints()), pols({{0, 1, 2}}), clip(1, "t.xyz"),
                         surf("T", {blok({imap(), tmap({1, 1, 1}, {0, 0, 0}), vxSub("IMAG", 1), u2Sub("PROJ", 0)})})})),
              kOk);
    const Surface& s = surface(0);
    EXPECT_EQ(s.projection, kProjectionNone);
    EXPECT_EQ(s.textured, 1);
    EXPECT_EQ(s.image, &mesh->images[0]);
    EXPECT_EQ(s.textureVertices, nullptr);
    expectUV(s.pointUVs[0], 0, 0);
}

TEST_F(TextureCoordinates, FrontProjectionMakesNothing) {
    // PROJ 4 is front projection. It records the projection but computes no coordinates.
    ASSERT_EQ(load(mappedObject(squarePoints(), {{0, 1, 2}}, 4, 2, {1, 1, 1}, {0, 0, 0})), kOk);
    EXPECT_EQ(surface(0).projection, kProjectionFront);
    EXPECT_EQ(surface(0).textureVertices, nullptr);
    expectUV(surface(0).pointUVs[1], 0, 0);
}

// Each vmad entry is (point, polygon, uv). Point 1 has one UV in polygon 0 (surface A) and another
// in polygon 1 (surface B). Plain corner reuse does not split vertices under a UV map; only these
// discontinuities add vertices, and only within their own surface's set.
TEST_F(TextureCoordinates, UVDiscontinuitiesRenumberOnlyTheirSurfacesCorners) {
    const std::vector<P3> points{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}, {2, 1, 0}};
    std::vector<MapEntry> uvs;
    // Point i gets u = i / 10 and v = 0.5, so point 2 has (0.2, 0.5).
    for (std::uint32_t i = 0; i < 6; ++i) uvs.push_back({i, {float(i) / 10, 0.5f}});
    const Bytes uvBlock = blok({imap(), u2Sub("PROJ", 5), vxSub("IMAG", 1), s0Sub("VMAP", "uv")});
    ASSERT_EQ(load(form({tags({"A", "B"}), pnts(points), vmap("TXUV", 2, "uv", uvs),
                         pols({{0, 1, 2, 3}, {1, 4, 5, 2}}), ptag({{0, 0}, {1, 1}}),
                         vmad("TXUV", 2, "uv", {{1, 1, {0.9f, 0.9f}}, {1, 0, {0.1f, 0.1f}}}), clip(1, "t.xyz"),
                         surf("A", {uvBlock}), surf("B", {uvBlock})})),
              kOk);
    const Surface& a = surface(0);
    const Surface& b = surface(1);
    ASSERT_EQ(a.projection, kProjectionUVMap);
    ASSERT_NE(a.textureVertices, b.textureVertices);
    // A: triangles (0, 1, 2), (0, 2, 3); only the discontinuity in polygon 0 is its own.
    EXPECT_EQ(a.textureVertices->vertexCount, 7);
    EXPECT_EQ(a.triangleList[0].pointB, 6);
    EXPECT_EQ(a.triangleList[1].pointA, 0);
    expectUV(a.textureVertices->uvs[6], 0.1f, 0.1f);
    expectUV(a.textureVertices->uvs[2], 0.2f, 0.5f);
    // B: triangles (1, 4, 5), (1, 5, 2); both corners at point 1 get vertices of their own.
    EXPECT_EQ(b.textureVertices->vertexCount, 8);
    EXPECT_EQ(b.triangleList[0].pointA, 6);
    EXPECT_EQ(b.triangleList[1].pointA, 7);
    EXPECT_EQ(b.triangleList[1].pointC, 2);
    expectUV(b.textureVertices->uvs[7], 0.9f, 0.9f);
    EXPECT_EQ(b.textureVertices->positions[7].x, 1.0f);
}

// The VMAP names "none", which the object does not contain. The projection is still recorded, but
// no vertex set is made.
TEST_F(TextureCoordinates, UVProjectionWithoutItsMapKeepsZeroes) {
    ASSERT_EQ(load(form({tags({"T"}), pnts(squarePoints()), pols({{0, 1, 2}}), clip(1, "t.xyz"),
                         surf("T", {blok({imap(), u2Sub("PROJ", 5), vxSub("IMAG", 1), s0Sub("VMAP", "none")})})})),
              kOk);
    EXPECT_EQ(surface(0).projection, kProjectionUVMap);
    EXPECT_EQ(surface(0).textureVertices, nullptr);
}

TEST_F(TextureCoordinates, ClipWithoutStillIsATextureProblem) {
    // The clip's still name is empty, and the image map is a REFL one. The surface is drawn
    // untextured, the reflection flag stays 0, and smoothing keeps its value.
    ASSERT_EQ(load(form({tags({"T"}), pnts(squarePoints()), pols({{0, 1, 2}}), clip(1, ""),
                         surf("T", {blok({imap("REFL"), u2Sub("PROJ", 0), vxSub("IMAG", 1)})})})),
              kOk);
    EXPECT_EQ(lines, std::vector<std::string>{
                         "Warning : test.lwo (T) names a clip without a still picture, drawn untextured !"});
    const Surface& s = surface(0);
    EXPECT_EQ(s.smoothing, 1);
    EXPECT_EQ(s.textured, 0);
    EXPECT_EQ(s.reflection, 0);
    EXPECT_EQ(s.image, nullptr);
}

TEST_F(TextureCoordinates, MissingImageLeavesTheSurfaceUntextured) {
    ASSERT_EQ(setUpPlayerImages(content), kOk);
    // Drops whatever setUpPlayerImages logged, so the checks below see only this load's lines.
    lines.clear();
    ASSERT_EQ(load(form({tags({"T"}), pnts(squarePoints()), pols({{0, 1, 2}}), clip(1, "C:nowhere/missing.tga"),
                         surf("T", {blok({imap(), u2Sub("PROJ", 0), vxSub("IMAG", 1)})})})),
              kOk);
    // One warning naming who wanted it; the places tried are plain lines for the log.
    EXPECT_TRUE(logged("Warning : picture C:nowhere\\missing.tga (test.lwo: T) not found, drawn untextured !"));
    EXPECT_FALSE(loggedPart("texture problem"));
    for (const std::string& line : lines)
        EXPECT_TRUE(line.rfind("Not found: ", 0) == 0 || line.rfind("Warning : picture", 0) == 0) << line;
    EXPECT_EQ(surface(0).textured, 0);
    // A picture that fails to load leaves its name empty and adds nothing to the registry.
    EXPECT_EQ(mesh->images[0].name[0], '\0');
    EXPECT_EQ(imageRegistry(content).imageCount, 0);
}

// An object made on another machine names its picture by a path of that machine;
// the picture sits beside the object. Found there, it leaves one plain line and
// no error; missing everywhere, one warning, and the places tried as plain lines.
TEST_F(TextureCoordinates, PictureFoundBesideTheObjectRaisesNoError) {
    ASSERT_EQ(setUpPlayerImages(content), kOk);
    const Bytes object = form({tags({"T"}), pnts(squarePoints()), pols({{0, 1, 2}}),
                               clip(1, "q:\\some\\dir\\earthspherical.jpg"),
                               surf("T", {blok({imap(), u2Sub("PROJ", 0), vxSub("IMAG", 1)})})});
    // The object is written to a temporary directory so that "beside the object" has a real place
    // on disk.
    const std::string objectPath = dir.write("obj/ball.lwo", std::string(object.begin(), object.end()));
    auto countWith = [&](const std::string& part) {
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != l.npos; });
    };

    // Missing: the places tried, then one warning.
    ASSERT_EQ(loadObject(content, mesh.get(), objectPath.c_str(), 1.0f, nullptr), kOk);
    EXPECT_EQ(surface(0).textured, 0);
    // The foreign path is tried with its drive dropped and '\' turned into '/', and then under the
    // object's own directory.
    EXPECT_TRUE(logged("Not found: /some/dir/earthspherical.jpg"));
    EXPECT_TRUE(logged("Not found: " + (dir / "obj/earthspherical.jpg")));
    EXPECT_TRUE(logged("Warning : picture q:\\some\\dir\\earthspherical.jpg (" + objectPath +
                       ": T) not found, drawn untextured !"));
    EXPECT_EQ(countWith("Error"), 0);
    EXPECT_EQ(countWith("Warning"), 1);
    EXPECT_EQ(countWith("found at"), 0);
    // The mesh and images are released and the image search is set up again, so the second load
    // starts from scratch.
    releaseMesh(mesh.get());
    sweep();
    ASSERT_EQ(setUpPlayerImages(content), kOk);

    // Beside the object: no error, no place tried, one line saying where.
    std::ifstream jpeg(std::string(MIRVAK_TESTDATA) + "/onthez/Images/swingSet/Canopy.jpg", std::ios::binary);
    // A real JPEG from the test data is copied beside the object under the name the clip asks for.
    const std::string besideObject =
        dir.write("obj/earthspherical.jpg", {std::istreambuf_iterator<char>(jpeg), std::istreambuf_iterator<char>()});
    ASSERT_EQ(loadObject(content, mesh.get(), objectPath.c_str(), 1.0f, nullptr), kOk);
    EXPECT_EQ(surface(0).textured, 1);
    // The registry head holds the decoded picture, which has a nonzero width.
    EXPECT_GT(imageRegistry(content).head->width, 0);
    EXPECT_EQ(countWith("Error"), 0);
    EXPECT_EQ(countWith("Not found"), 0);
    ASSERT_EQ(countWith("found at"), 1);
    EXPECT_TRUE(logged("q:\\some\\dir\\earthspherical.jpg found at " + besideObject));
    releaseMesh(mesh.get());
}

TEST_F(TextureCoordinates, ClipNumbersOutOfRangeOrRepeatedAreIgnored) {
    // Three clips are declared, so clip number 7 is out of range. Clip 1 appears twice, and only
    // the first ("b.xyz") is kept. IMAG 9 matches no clip, so the surface ends with no image while
    // one picture is still registered.
    ASSERT_EQ(load(form({tags({"T"}), pnts(squarePoints()), pols({{0, 1, 2}}), clip(7, "a.xyz"), clip(1, "b.xyz"),
                         clip(1, "c.xyz"), surf("T", {blok({imap(), vxSub("IMAG", 9)})})})),
              kOk);
    EXPECT_TRUE(logged("Warning : test.lwo has a clip numbered 7, beyond its 3 clips !"));
    EXPECT_TRUE(logged("Warning : test.lwo names clip 1 twice, the first is kept !"));
    EXPECT_STREQ(mesh->images[0].name, "b.xyz");
    EXPECT_EQ(imageRegistry(content).imageCount, 1);
    EXPECT_EQ(surface(0).image, nullptr);
}

}  // namespace
}  // namespace mirvak::test
