// Smoothing vertices and the surface values lighting reads.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/objects/object_fixture.h"

namespace mirvak::test {
namespace {

// Objects load without smoothing vertices (only lighting reads them): these
// tests make them after each load, as a lit playback does.
class Smoothing : public ObjectTest {
protected:
    int load(const Bytes& bytes) {
        const int rc = ObjectTest::load(bytes);
        return rc == kOk ? computeSmoothing(mesh.get()) : rc;
    }
};

constexpr float kDegrees = 3.1415927f / 180.0f;

// The polygon with its corners ordered so that its front faces away from
// centre: LightWave's fronts wind so that (b − a) × (c − a) points out in the
// file's coordinates.
std::vector<std::uint32_t> outward(const std::vector<P3>& points, std::vector<std::uint32_t> polygon, P3 centre) {
    const P3 a = points[polygon[0]], b = points[polygon[1]], c = points[polygon[2]];
    const float e1[3] = {b.x - a.x, b.y - a.y, b.z - a.z};
    const float e2[3] = {c.x - a.x, c.y - a.y, c.z - a.z};
    const float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    float mid[3] = {};
    for (std::uint32_t i : polygon) {
        mid[0] += points[i].x - centre.x;
        mid[1] += points[i].y - centre.y;
        mid[2] += points[i].z - centre.z;
    }
    if (n[0] * mid[0] + n[1] * mid[1] + n[2] * mid[2] < 0) std::reverse(polygon.begin() + 1, polygon.end());
    return polygon;
}

Bytes fSub(const char* tag, float v) {
    Bytes b;
    putF4(b, v);
    putVx(b, 0);
    return sub(tag, b);
}

// A cube of side 1 about the origin, one surface, with the given sub-chunks.
Bytes cube(std::initializer_list<Bytes> surfaceSubs) {
    std::vector<P3> p;
    for (int i = 0; i < 8; ++i) p.push_back({i & 1 ? 0.5f : -0.5f, i & 2 ? 0.5f : -0.5f, i & 4 ? 0.5f : -0.5f});
    const std::vector<std::vector<std::uint32_t>> faces = {{0, 1, 3, 2}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                                           {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 3, 7, 5}};
    std::vector<std::vector<std::uint32_t>> polygons;
    for (const auto& f : faces) polygons.push_back(outward(p, f, {0, 0, 0}));
    std::vector<std::pair<std::uint32_t, unsigned>> tagsOf;
    for (std::uint32_t i = 0; i < 6; ++i) tagsOf.push_back({i, 0});
    return form({tags({"Cube"}), layr(0), pnts(p), pols(polygons), ptag(tagsOf), surf("Cube", surfaceSubs)});
}

// A sphere of radius 1: rings × segments quads with triangle fans at the poles.
Bytes sphere(int rings, int segments, float smoothingDegrees) {
    std::vector<P3> p = {{0, 1, 0}, {0, -1, 0}};
    for (int r = 1; r < rings; ++r) {
        const float lat = 3.1415927f * float(r) / float(rings);
        for (int s = 0; s < segments; ++s) {
            const float lon = 2.0f * 3.1415927f * float(s) / float(segments);
            p.push_back({std::sin(lat) * std::cos(lon), std::cos(lat), std::sin(lat) * std::sin(lon)});
        }
    }
    auto at = [&](int r, int s) { return std::uint32_t(2 + (r - 1) * segments + (s % segments)); };
    std::vector<std::vector<std::uint32_t>> polygons;
    for (int s = 0; s < segments; ++s) {
        polygons.push_back(outward(p, {0, at(1, s), at(1, s + 1)}, {0, 0, 0}));
        polygons.push_back(outward(p, {1, at(rings - 1, s), at(rings - 1, s + 1)}, {0, 0, 0}));
        for (int r = 1; r < rings - 1; ++r)
            polygons.push_back(outward(p, {at(r, s), at(r, s + 1), at(r + 1, s + 1), at(r + 1, s)}, {0, 0, 0}));
    }
    std::vector<std::pair<std::uint32_t, unsigned>> tagsOf;
    for (std::uint32_t i = 0; i < polygons.size(); ++i) tagsOf.push_back({i, 0});
    return form({tags({"Ball"}), layr(0), pnts(p), pols(polygons), ptag(tagsOf),
                 surf("Ball", {sman(smoothingDegrees * kDegrees)})});
}

float dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float length(const Vec3& a) { return std::sqrt(dot(a, a)); }

// A cube's corners meet at 90°: below that smoothing angle (or without
// smoothing) each corner is three vertices with the faces' own normals; above
// it, one vertex per corner with a normal along the diagonal. Every normal
// points out of the cube, in stored coordinates (z negated).
TEST_F(Smoothing, CubeCornersSplitBelowTheirAngle) {
    struct Case {
        const char* name;
        float degrees;  // 0: no "SMAN"
        int vertices;
    };
    const Case cases[] = {{"flat", 0.0f, 24}, {"89.5°", 89.5f, 24}, {"100°", 100.0f, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(load(c.degrees > 0 ? cube({sman(c.degrees * kDegrees)}) : cube({})), kOk);
        ASSERT_EQ(mesh->smoothVertexCount, c.vertices);
        EXPECT_EQ(surface(0).firstSmoothVertex, 0);
        EXPECT_EQ(surface(0).smoothVertexCount, c.vertices);
        for (int i = 0; i < mesh->smoothVertexCount; ++i) {
            const Vec3 n = mesh->smoothNormals[i];
            const Vec3 p = mesh->points[mesh->smoothPoints[i]];
            EXPECT_NEAR(length(n), 1.0f, 1e-5f);
            const float along = dot(n, p) / length(p);
            // A face normal makes 54.7° with the diagonal (cos = 1/√3), the corner's own 0°.
            EXPECT_NEAR(along, c.vertices == 8 ? 1.0f : 0.57735f, 1e-4f) << i;
        }
        // Every triangle corner uses a vertex standing on its own point.
        for (int t = 0; t < surface(0).triangleCount; ++t) {
            const SurfaceTriangle& tri = surface(0).triangleList[t];
            EXPECT_EQ(mesh->smoothPoints[tri.smoothA], tri.pointA);
            EXPECT_EQ(mesh->smoothPoints[tri.smoothB], tri.pointB);
            EXPECT_EQ(mesh->smoothPoints[tri.smoothC], tri.pointC);
        }
        sweep();
    }
}

// Only lighting reads smoothing vertices: a load makes none, and they are made
// when asked for.
TEST_F(Smoothing, LoadingAloneMakesNone) {
    ASSERT_EQ(ObjectTest::load(cube({sman(100.0f * kDegrees)})), kOk);
    EXPECT_EQ(mesh->smoothVertexCount, 0);
    EXPECT_EQ(mesh->smoothPoints, nullptr);
    EXPECT_EQ(mesh->smoothNormals, nullptr);
    ASSERT_EQ(computeSmoothing(mesh.get()), kOk);
    EXPECT_EQ(mesh->smoothVertexCount, 8);
}

// Neighbouring faces of a sphere meet at small angles: every point is one
// smoothing vertex with a normal close to the radius. Without smoothing the
// faces stay flat: more vertices, normals further from the radius.
TEST_F(Smoothing, SphereJoinsIntoOneVertexPerPoint) {
    ASSERT_EQ(load(sphere(8, 12, 89.5f)), kOk);
    EXPECT_EQ(mesh->smoothVertexCount, mesh->pointCount);
    for (int i = 0; i < mesh->smoothVertexCount; ++i) {
        const Vec3 p = mesh->points[mesh->smoothPoints[i]];
        EXPECT_GT(dot(mesh->smoothNormals[i], p) / length(p), 0.99f) << i;
    }
    const int smooth = mesh->smoothVertexCount;
    sweep();
    ASSERT_EQ(load(sphere(8, 12, 0.0f)), kOk);
    EXPECT_GT(mesh->smoothVertexCount, 3 * smooth);
}

// Normals follow the shape they are computed for: a turned copy of the points
// gives the turned normals (what a morphing object gets each frame).
TEST_F(Smoothing, NormalsFollowMovedPoints) {
    ASSERT_EQ(load(cube({sman(100.0f * kDegrees)})), kOk);
    std::vector<Vec3> turned(std::size_t(mesh->pointCount));
    for (int i = 0; i < mesh->pointCount; ++i) {
        const Vec3 p = mesh->points[i];
        turned[std::size_t(i)] = {-p.y, p.x, p.z};  // 90° about z
    }
    std::vector<Vec3> normals(std::size_t(mesh->smoothVertexCount));
    smoothingNormals(*mesh, turned.data(), normals.data());
    for (int i = 0; i < mesh->smoothVertexCount; ++i) {
        const Vec3 n = mesh->smoothNormals[i];
        EXPECT_NEAR(normals[std::size_t(i)].x, -n.y, 1e-5f);
        EXPECT_NEAR(normals[std::size_t(i)].y, n.x, 1e-5f);
        EXPECT_NEAR(normals[std::size_t(i)].z, n.z, 1e-5f);
    }
}

TEST_F(Smoothing, SurfaceLightValuesAndTheirDefaults) {
    ASSERT_EQ(load(cube({})), kOk);
    EXPECT_FLOAT_EQ(surface(0).diffuse, 1.0f);
    EXPECT_FLOAT_EQ(surface(0).luminosity, 0.0f);
    EXPECT_FLOAT_EQ(surface(0).specular, 0.0f);
    EXPECT_FLOAT_EQ(surface(0).glossiness, 0.4f);
    EXPECT_FLOAT_EQ(surface(0).smoothingAngle, 0.0f);
    sweep();
    ASSERT_EQ(load(cube({fSub("DIFF", 0.75f), fSub("LUMI", 0.5f), fSub("SPEC", 0.25f), fSub("GLOS", 0.6f),
                         sman(45.0f * kDegrees), fSub("DIFF", std::nanf(""))})),
              kOk);
    EXPECT_FLOAT_EQ(surface(0).diffuse, 0.0f);  // the last one counts; not a number reads as 0
    EXPECT_FLOAT_EQ(surface(0).luminosity, 0.5f);
    EXPECT_FLOAT_EQ(surface(0).specular, 0.25f);
    EXPECT_FLOAT_EQ(surface(0).glossiness, 0.6f);
    EXPECT_NEAR(surface(0).smoothingAngle, 45.0f * kDegrees, 1e-6f);
    EXPECT_EQ(surface(0).smoothing, 1);
}

}  // namespace
}  // namespace mirvak::test
