// Subpatch objects: cages of "PTCH" polygons refined by Catmull-Clark, their
// surfaces, texture coordinates and morphs, and the polygon types not drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "objects/object_reader.h"
#include "tests/objects/object_fixture.h"

namespace mirvak::test {
namespace {

class Subdivision : public ObjectTest {
  protected:
    int loadAt(const Bytes& bytes, int level) {
        releaseMesh(mesh.get());
        mesh = std::make_unique<Mesh>();
        copy = bytes;
        return loadObjectFromBytes(content, mesh.get(), copy.data(), std::int32_t(copy.size()), "test.lwo", 1.0f,
                                   nullptr, kSingleLayer, level);
    }
    std::int32_t refinedPoints() const { return mesh->pointCount - mesh->cagePointCount; }
    const Vec3* refined() const { return mesh->points + mesh->cagePointCount; }
};

// A cube of side 2 around the origin, faces wound as LightWave writes them.
std::vector<P3> cubePoints() {
    return {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
            {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
}
std::vector<std::vector<std::uint32_t>> cubeFaces() {
    return {{0, 1, 2, 3}, {5, 4, 7, 6}, {4, 0, 3, 7}, {1, 5, 6, 2}, {3, 2, 6, 7}, {4, 5, 1, 0}};
}

bool hasPoint(const Vec3* points, std::int32_t n, Vec3 p, float tolerance = 1e-5f) {
    for (std::int32_t i = 0; i < n; ++i) {
        if (std::fabs(points[i].x - p.x) < tolerance && std::fabs(points[i].y - p.y) < tolerance &&
            std::fabs(points[i].z - p.z) < tolerance)
            return true;
    }
    return false;
}

// The refined point nearest the cage corner (1, 1, 1): the one that descends from it.
Vec3 cornerChild(const Vec3* points, std::int32_t n) {
    Vec3 best = points[0];
    for (std::int32_t i = 1; i < n; ++i)
        if (points[i].x + points[i].y - points[i].z > best.x + best.y - best.z) best = points[i];
    return best;
}

TEST_F(Subdivision, CubeAtEachLevel) {
    struct Case {
        int level;
        int points, triangles;
    };
    // Level 0 draws the cage: 8 points, 2 triangles per face. Level n: 6 × 4^n
    // quads, and a closed surface's V = F + 2.
    const Case cases[] = {{0, 8, 12}, {1, 26, 48}, {2, 98, 192}, {3, 386, 768}};
    const Bytes cube = form({tags({"Skin"}), pnts(cubePoints()), pols(cubeFaces(), "PTCH")});
    // Catmull-Clark's limit of a cube's corner is (n²v + 4Σ edge neighbours + Σ
    // diagonal neighbours) / n(n + 5) with n = 3: (0.5, 0.5, 0.5) for the corner at (1, 1, 1).
    float lastDistance = 1e9f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        ASSERT_EQ(loadAt(cube, c.level), kOk);
        EXPECT_EQ(mesh->subpatchLevel, c.level);
        EXPECT_EQ(mesh->cageFaceCount, 6);
        EXPECT_EQ(refinedPoints(), c.points);
        EXPECT_EQ(mesh->surfaces[0].triangleCount, c.triangles);
        if (c.level == 0) {
            EXPECT_EQ(mesh->subdivision, nullptr);
            EXPECT_EQ(mesh->triangleCount, 12);
            continue;
        }
        ASSERT_NE(mesh->subdivision, nullptr);
        EXPECT_EQ(mesh->refinedTriangleCount, c.triangles);
        // Symmetric under each axis' mirror (stored z is negated: a mirror either way).
        const Vec3* p = refined();
        for (std::int32_t i = 0; i < refinedPoints(); ++i) {
            ASSERT_TRUE(hasPoint(p, refinedPoints(), {-p[i].x, p[i].y, p[i].z}));
            ASSERT_TRUE(hasPoint(p, refinedPoints(), {p[i].x, -p[i].y, p[i].z}));
            ASSERT_TRUE(hasPoint(p, refinedPoints(), {p[i].x, p[i].y, -p[i].z}));
            ASSERT_TRUE(hasPoint(p, refinedPoints(), {p[i].y, p[i].x, p[i].z}));
        }
        // The corner's descendant moves towards its limit at every level.
        const Vec3 corner = cornerChild(p, refinedPoints());
        const float distance =
            std::fabs(corner.x - 0.5f) + std::fabs(corner.y - 0.5f) + std::fabs(corner.z + 0.5f);
        EXPECT_LT(distance, lastDistance * 0.5f);
        lastDistance = distance;
    }
    EXPECT_LT(lastDistance, 0.01f);
}

TEST_F(Subdivision, OpenCageWithATriangleAndAPentagon) {
    // A flat pentagon and a triangle sharing the edge 0-4; points 1, 2, 3 and 5
    // are corners of the open boundary, which LightWave's subpatches keep.
    const std::vector<P3> points{{0, 0, 0}, {2, 0, 0}, {3, 2, 0}, {1, 3, 0}, {-1, 2, 0}, {-2, 0, 0}};
    const Bytes cage = form({tags({"Skin"}), pnts(points), pols({{0, 1, 2, 3, 4}, {0, 4, 5}}, "PTCH")});
    struct Case {
        int level;
        int points, triangles;
    };
    // Level 1: V + E + F = 6 + 7 + 2 points, 5 + 3 quads.
    const Case cases[] = {{1, 15, 16}, {2, 0, 64}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        ASSERT_EQ(loadAt(cage, c.level), kOk);
        EXPECT_EQ(mesh->triangleCount, c.triangles);
        if (c.level == 1) {
            EXPECT_EQ(refinedPoints(), c.points);
        }
        for (std::int32_t i = 0; i < refinedPoints(); ++i)
            EXPECT_EQ(refined()[i].z, 0.0f);
        for (const P3 corner : {points[1], points[2], points[3], points[5]})
            EXPECT_TRUE(hasPoint(refined(), refinedPoints(), {corner.x, corner.y, -corner.z}));
    }
}

TEST_F(Subdivision, UVSeamKeepsItsTwoSides) {
    // Two quads side by side; the map gives u = x / 2, and polygon 1 has its own
    // u = 0 at the shared edge (points 1 and 2): a seam down the middle.
    const std::vector<P3> points{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}, {2, 1, 0}};
    std::vector<MapEntry> uvs;
    for (std::uint32_t i = 0; i < 6; ++i)
        uvs.push_back({i, {points[i].x / 2, points[i].y}});
    const Bytes uvBlock = blok({imap(), u2Sub("PROJ", 5), vxSub("IMAG", 1), s0Sub("VMAP", "uv")});
    ASSERT_EQ(loadAt(form({tags({"A", "B"}), pnts(points), vmap("TXUV", 2, "uv", uvs),
                           pols({{0, 1, 2, 3}, {1, 4, 5, 2}}, "PTCH"), ptag({{0, 0}, {1, 1}}),
                           vmad("TXUV", 2, "uv", {{1, 1, {0.0f, 0.0f}}, {2, 1, {0.0f, 1.0f}}}),
                           clip(1, "t.xyz"), surf("A", {uvBlock}), surf("B", {uvBlock})}),
                     2),
              kOk);
    struct Side {
        int surface;
        float seamU, lowU, highU;
    };
    for (const Side side : {Side{0, 0.5f, 0.0f, 0.5f}, Side{1, 0.0f, 0.0f, 1.0f}}) {
        SCOPED_TRACE(side.surface);
        const Surface& s = surface(side.surface);
        ASSERT_EQ(s.projection, kProjectionUVMap);
        ASSERT_NE(s.textureVertices, nullptr);
        ASSERT_EQ(s.triangleCount, 32);
        int seamCorners = 0;
        for (std::int32_t t = 0; t < s.triangleCount; ++t) {
            const SurfaceTriangle& tri = s.triangleList[t];
            for (const std::int32_t v : {tri.pointA, tri.pointB, tri.pointC}) {
                const TexCoord uv = s.textureVertices->uvs[v];
                EXPECT_GE(uv.u, side.lowU - 1e-6f);
                EXPECT_LE(uv.u, side.highU + 1e-6f);
                if (std::fabs(s.textureVertices->positions[v].x - 1.0f) < 1e-5f) {
                    EXPECT_NEAR(uv.u, side.seamU, 1e-6f);
                    ++seamCorners;
                }
            }
        }
        EXPECT_GT(seamCorners, 0);
    }
}

TEST_F(Subdivision, FacesAndSubpatchesInOneObject) {
    // A triangle of "FACE" polygons, then a quad of "PTCH", each chunk with its
    // own tags numbering its own polygons from 0.
    const std::vector<P3> points{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {3, 0, 0}};
    ASSERT_EQ(loadAt(form({tags({"Flat", "Smooth"}), pnts(points), pols({{1, 4, 2}}), ptag({{0, 0}}),
                           pols({{0, 1, 2, 3}}, "PTCH"), ptag({{0, 1}})}),
                     1),
              kOk);
    EXPECT_EQ(mesh->cageFaceCount, 1);
    EXPECT_EQ(mesh->cagePointCount, 5);
    EXPECT_EQ(surface(0).triangleCount, 1);
    EXPECT_EQ(surface(1).triangleCount, 8);
    // The face keeps the cage's own points, unrefined.
    const SurfaceTriangle& flat = surface(0).triangleList[0];
    EXPECT_EQ(flat.pointA, 1);
    EXPECT_EQ(flat.pointB, 4);
    EXPECT_EQ(flat.pointC, 2);
    EXPECT_EQ(mesh->points[4].x, 3.0f);
}

TEST_F(Subdivision, PolygonsThatAreNotDrawn) {
    // Bones, curves and metaballs: skipped with one line for all the types.
    ASSERT_EQ(load(form({pnts(squarePoints()), pols({{0, 1}}, "BONE"), pols({{0, 1, 2}}),
                         pols({{2, 3}}, "BONE"), pols({{0, 1, 2, 3}}, "CURV")})),
              kOk);
    EXPECT_EQ(mesh->triangleCount, 1);
    EXPECT_EQ(mesh->bonePolygonCount, 2);
    EXPECT_EQ(lines, std::vector<std::string>{"Warning : test.lwo holds BONE, CURV polygons, they are not drawn !"});
    // With nothing else there is nothing to draw: an item without geometry.
    lines.clear();
    EXPECT_EQ(load(form({pnts(squarePoints()), pols({{0, 1}}, "BONE")})), kOk);
    EXPECT_EQ(mesh->isNull, 1);
    EXPECT_TRUE(logged("Warning : test.lwo has nothing to draw (only BONE polygons), it is kept without geometry !"));
}

TEST_F(Subdivision, BadCageFacesAreDropped) {
    const std::vector<P3> points{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    for (const int level : {0, 2}) {
        SCOPED_TRACE(level);
        lines.clear();
        const Bytes cage =
            form({pnts(points), pols({{0, 1, 1, 2}, {0, 1, 2, 3}, {0, 1, 99}, {2, 3}, {3, 0, 3}}, "PTCH")});
        ASSERT_EQ(loadAt(cage, level), kOk);
        EXPECT_TRUE(
            logged("Warning : test.lwo has 4 subpatch polygons with repeated or missing points, they are "
                   "dropped !"));
        EXPECT_EQ(mesh->cageFaceCount, 1);
        EXPECT_EQ(mesh->triangleCount, level == 0 ? 2 : 32);
    }
}

TEST_F(Subdivision, MorphedCageEqualsTheRefinedMorphedCage) {
    // An endomorph pulls one corner out and another in; a morph target (another
    // subpatch cube) is squashed; the smoothed surface keeps normals, which are
    // remade from the refined points.
    const std::vector<P3> rest = cubePoints();
    const std::vector<MapEntry> offsets{{6, {0.5f, 0.25f, 1.0f}}, {0, {-0.25f, 0.0f, 0.5f}}};
    std::vector<P3> squashed = rest;
    for (P3& p : squashed)
        p.y *= 0.5f;
    const Bytes object = form({tags({"Skin"}), pnts(rest), vmap("MORF", 3, "pull", offsets),
                               pols(cubeFaces(), "PTCH"), surf("Skin", {sman(1.0f)})});
    Bytes targetBytes =
        form({tags({"Skin"}), pnts(squashed), pols(cubeFaces(), "PTCH"), surf("Skin", {sman(1.0f)})});
    Mesh target;
    ASSERT_EQ(loadObjectFromBytes(content, &target, targetBytes.data(), std::int32_t(targetBytes.size()), "target.lwo",
                                  1.0f, nullptr, kSingleLayer, 2),
              kOk);
    struct Case {
        const char* name;
        float weight, amount;
    };
    const Case cases[] = {
        {"still", 0, 0}, {"endomorph", 0.6f, 0}, {"morph target", 0, 0.5f}, {"both", 0.6f, 0.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(loadAt(object, 2), kOk);
        ASSERT_EQ(mesh->needsNormals, 1);
        const std::int32_t count = mesh->pointCount;
        mesh->morphMaps[0].weight = c.weight;
        followCage(*mesh, &target, c.amount);
        const std::vector<Vec3> morphedPoints(mesh->points, mesh->points + count);
        const std::vector<Vec3> morphedNormals(mesh->normals, mesh->normals + count);

        std::vector<P3> cage = rest;
        for (std::size_t i = 0; i < cage.size(); ++i) {
            cage[i].y += c.amount * (squashed[i].y - rest[i].y);
        }
        for (const MapEntry& e : offsets) {
            cage[e.point].x += c.weight * e.values[0];
            cage[e.point].y += c.weight * e.values[1];
            cage[e.point].z += c.weight * e.values[2];
        }
        ASSERT_EQ(
            loadAt(form({tags({"Skin"}), pnts(cage), pols(cubeFaces(), "PTCH"), surf("Skin", {sman(1.0f)})}),
                   2),
            kOk);
        ASSERT_EQ(mesh->pointCount, count);
        for (std::int32_t i = 0; i < count; ++i) {
            SCOPED_TRACE(i);
            EXPECT_NEAR(morphedPoints[i].x, mesh->points[i].x, 1e-5f);
            EXPECT_NEAR(morphedPoints[i].y, mesh->points[i].y, 1e-5f);
            EXPECT_NEAR(morphedPoints[i].z, mesh->points[i].z, 1e-5f);
            EXPECT_NEAR(morphedNormals[i].x, mesh->normals[i].x, 1e-4f);
            EXPECT_NEAR(morphedNormals[i].y, mesh->normals[i].y, 1e-4f);
            EXPECT_NEAR(morphedNormals[i].z, mesh->normals[i].z, 1e-4f);
        }
    }
    releaseMesh(&target);
}

TEST_F(Subdivision, LevelsAboveTheLargestAreHeldThere) {
    // 98 304 triangles at level 8: a file of 40 KB may have them.
    const Bytes triangle = form({pnts({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}), pols({{0, 1, 2}}, "PTCH"),
                                 chunk("XXXX", Bytes(40000, 0))});
    ASSERT_EQ(loadAt(triangle, 40), kOk);
    EXPECT_EQ(mesh->subpatchLevel, kMaxSubpatchLevel);
    EXPECT_EQ(mesh->refinedTriangleCount, 2 * 3 * (1 << (2 * (kMaxSubpatchLevel - 1))));
}

// A small file may not ask for millions of triangles: refining costs time in
// proportion to them. The level is lowered until they fit what its size pays
// for, with one warning.
TEST_F(Subdivision, TheLevelIsLoweredToWhatTheFilePaysFor) {
    struct Case {
        std::size_t padding;
        int level;
    };
    const Case cases[] = {{0, 7}, {20000, 7}, {40000, 8}};  // 24 576 and 98 304 triangles
    for (const Case& c : cases) {
        SCOPED_TRACE(c.padding);
        lines.clear();
        Bytes triangle = form({pnts({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}), pols({{0, 1, 2}}, "PTCH"),
                               chunk("XXXX", Bytes(c.padding, 0))});
        ASSERT_EQ(loadAt(triangle, 8), kOk);
        EXPECT_EQ(mesh->subpatchLevel, c.level);
        EXPECT_LE(mesh->refinedTriangleCount, refinedTriangleBudget(std::int64_t(triangle.size())));
        const std::vector<std::string> lowered = {
            "Warning : test.lwo would have too many triangles at subpatch level 8, level 7 is used !"};
        EXPECT_EQ(lines, c.level == 8 ? std::vector<std::string>{} : lowered);
    }
    EXPECT_EQ(refinedTriangleBudget(1 << 30), kMaxRefinedTriangles);
}

// Cages the library must never see: random faces over a few points (repeated,
// missing, non-manifold, inconsistently wound), and every prefix of a good file.
TEST_F(Subdivision, AnyCageLoadsOrIsRefusedCleanly) {
    std::uint32_t seed = 12345;
    auto next = [&seed](std::uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    for (int round = 0; round < 150; ++round) {
        SCOPED_TRACE(round);
        std::vector<P3> points;
        for (std::uint32_t i = 0, n = 3 + next(8); i < n; ++i)
            points.push_back({float(next(5)), float(next(5)), float(next(5))});
        std::vector<std::vector<std::uint32_t>> faces;
        for (std::uint32_t f = 0, n = 1 + next(12); f < n; ++f) {
            std::vector<std::uint32_t> face;
            for (std::uint32_t k = 0, m = 1 + next(6); k < m; ++k)
                face.push_back(
                    next(std::uint32_t(points.size()) + 1));  // one past the last point now and then
            faces.push_back(face);
        }
        const int rc = loadAt(form({pnts(points), pols(faces, "PTCH")}), 1 + round % 3);
        if (rc == kOk) {
            for (std::int32_t t = 0; t < mesh->triangleCount; ++t) {
                const Triangle& tri = mesh->triangles[t];
                ASSERT_LT(std::max({tri.pointA, tri.pointB, tri.pointC}), mesh->pointCount);
            }
        }
        sweep();
    }
    const Bytes cube = form({tags({"Skin"}), pnts(cubePoints()), vmap("MORF", 3, "m", {{1, {0, 1, 0}}}),
                             pols(cubeFaces(), "PTCH"), ptag({{0, 0}, {5, 0}})});
    for (std::size_t n = 0; n <= cube.size(); ++n) {
        const Bytes prefix(cube.begin(), cube.begin() + std::ptrdiff_t(n));
        (void)loadAt(prefix, 2);
        sweep();
    }
}

}  // namespace
}  // namespace mirvak::test
