// Objects made by others: the assimp test models (optional package) and the
// files in tests/data.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>

#include "tests/objects/object_fixture.h"

namespace mirvak::test {
namespace {

const std::string kAssimp = "/usr/share/assimp/models/LWO/LWO2/";
const std::string kAssimpLwob = "/usr/share/assimp/models/LWO/LWOB/";
const std::string kData = std::string(MIRVAK_TESTDATA) + "/";

class RealObjects : public ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        ASSERT_EQ(setUpPlayerImages(content), kOk);
    }
    int loadFile(const std::string& path, int layer = kSingleLayer) {
        releaseMesh(mesh.get());
        mesh = std::make_unique<Mesh>();
        return loadObject(content, mesh.get(), path.c_str(), 1.0f, nullptr, layer);
    }
    // How much more area a polygon's triangles cover than the polygon itself,
    // as a share of its area (0 when they tile it): the triangles' areas across
    // the polygon's plane, against the length of their summed normals.
    double overlap(int polygon) {
        const Polygon& p = mesh->polygons[polygon];
        std::vector<std::array<double, 3>> normals;
        std::array<double, 3> sum{};
        for (int t = p.firstTriangle; t < p.firstTriangle + p.triangleCount; ++t) {
            const Triangle& tri = mesh->triangles[t];
            const Vec3 a = mesh->points[tri.pointA], b = mesh->points[tri.pointB], c = mesh->points[tri.pointC];
            const double e[3] = {b.x - a.x, b.y - a.y, b.z - a.z}, f[3] = {c.x - a.x, c.y - a.y, c.z - a.z};
            normals.push_back({e[1] * f[2] - e[2] * f[1], e[2] * f[0] - e[0] * f[2], e[0] * f[1] - e[1] * f[0]});
            for (int k = 0; k < 3; ++k) sum[std::size_t(k)] += normals.back()[std::size_t(k)];
        }
        const double length = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
        if (length == 0) return 0;
        double covered = 0;
        for (const auto& n : normals) covered += std::fabs(n[0] * sum[0] + n[1] * sum[1] + n[2] * sum[2]) / length;
        return covered / length - 1;
    }
    const Surface* surfaceNamed(const char* name) {
        for (int i = 0; i < mesh->surfaceCount; ++i)
            if (std::string(mesh->surfaces[i].name) == name) return &mesh->surfaces[i];
        return nullptr;
    }
};

TEST_F(RealObjects, AssimpObjectsLoadOrAreRefusedByTheRules) {
    if (!std::filesystem::is_directory(kAssimp)) GTEST_SKIP() << kAssimp << " is missing (package assimp-testmodels)";
    struct Case {
        const char* file;
        int result;
        int points, triangles;
        const char* message;  // a line the load must log, or null
    };
    const Case cases[] = {
        {"boxuv.lwo", kOk, 24, 12, nullptr},
        {"uvtest.lwo", kOk, 64, 32, nullptr},
        {"concave_polygon.lwo", kOk, 64, 64, nullptr},
        {"nonplanar_polygon.lwo", kOk, 18, 16, nullptr},
        {"transparency.lwo", kOk, 274, 540, nullptr},
        {"box_2uv_1unused.lwo", kOk, 8, 12, nullptr},
        {"ModoExport_vertNormals.lwo", kOk, 266, 528, nullptr},
        {"Subdivision.lwo", kOk, 26 + 1538, 3072, nullptr},  // 24 subpatches at level 3
        {"hierarchy.lwo", kFailed, 0, 0, "has more than 1 layer !"},
        {"shader_test/CellShader.lwo", kOk, 16, 24, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        lines.clear();
        ASSERT_EQ(loadFile(kAssimp + c.file), c.result);
        if (c.result == kOk) {
            EXPECT_EQ(mesh->pointCount, c.points);
            EXPECT_EQ(mesh->triangleCount, c.triangles);
        }
        if (c.message) {
            EXPECT_TRUE(loggedPart(c.message));
        }
        freeImages(content);
    }
    // Every other object of the folder loads or is refused with a line saying why.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(kAssimp)) {
        if (entry.path().extension() != ".lwo") continue;
        SCOPED_TRACE(entry.path().string());
        lines.clear();
        const int rc = loadFile(entry.path().string());
        EXPECT_TRUE(rc == kOk || (rc == kFailed && !lines.empty()));
        freeImages(content);
    }
}

// The LightWave 5 objects of the assimp models ("FORM … LWOB"), one without
// the .lwo extension: a 66-corner polygon with a bridge to a hole in it, smooth
// spheres, a cylindrically mapped cube whose image is not there.
TEST_F(RealObjects, AssimpLightWaveFiveObjects) {
    if (!std::filesystem::is_directory(kAssimpLwob)) GTEST_SKIP() << kAssimpLwob << " is missing (package assimp-testmodels)";
    struct Case {
        const char* file;
        int points, polygons, triangles;
        int color[3];
        int smoothing, projection, axis;
        const char* message;  // a line the load must log, or null
    };
    const Case cases[] = {
        {"ConcavePolygon.lwo", 64, 1, 64, {36, 47, 105}, 1, kProjectionNone, 0, nullptr},
        {"sphere_with_mat_gloss_10pc.lwo", 266, 288, 528, {255, 128, 192}, 1, kProjectionNone, 0, nullptr},
        {"sphere_with_mat_gloss_50pc.lwo", 266, 288, 528, {255, 128, 192}, 1, kProjectionNone, 0, nullptr},
        {"formatDetection", 24, 1, 22, {200, 200, 200}, 0, kProjectionNone, 0, nullptr},
        // The image is named by a path on its author's disk and is nowhere here.
        {"MappingModes/bluewithcylindrictexz.lwo", 8, 6, 12, {0, 128, 192}, 1, kProjectionNone, 2,
         "bluewithcylindrictexz.lwo: Test) not found, drawn untextured !"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        lines.clear();
        ASSERT_EQ(loadFile(kAssimpLwob + c.file), kOk);
        EXPECT_EQ(mesh->pointCount, c.points);
        EXPECT_EQ(mesh->polygonCount, c.polygons);
        EXPECT_EQ(mesh->triangleCount, c.triangles);
        ASSERT_EQ(mesh->surfaceCount, 1);
        const Surface& s = mesh->surfaces[0];
        EXPECT_EQ(s.triangleCount, c.triangles);
        EXPECT_EQ((std::array<int, 3>{s.color[0], s.color[1], s.color[2]}),
                  (std::array<int, 3>{c.color[0], c.color[1], c.color[2]}));
        EXPECT_EQ(s.smoothing, c.smoothing);
        EXPECT_EQ(s.projection, c.projection);
        EXPECT_EQ(s.axis, c.axis);
        if (c.message) {
            EXPECT_TRUE(loggedPart(c.message));
        }
        for (int p = 0; p < mesh->polygonCount; ++p) EXPECT_LT(overlap(p), 1e-4) << "polygon " << p;
        freeImages(content);
    }
}

TEST_F(RealObjects, EarthMappingModes) {
    if (!std::filesystem::is_directory(kAssimp + "MappingModes")) GTEST_SKIP() << kAssimp << " is missing (package assimp-testmodels)";
    struct Case {
        const char* file;
        int projection;
        int axis;
    };
    const Case cases[] = {
        {"earth_planar_x.lwo", kProjectionPlanar, 0},
        {"earth_planar_y.lwo", kProjectionPlanar, 1},
        {"earth_planar_z.lwo", kProjectionPlanar, 2},
        {"earth_cylindrical_x.lwo", kProjectionCylindrical, 0},
        {"earth_cylindrical_y.lwo", kProjectionCylindrical, 1},
        {"earth_cylindrical_z.lwo", kProjectionCylindrical, 2},
        {"earth_spherical_x.lwo", kProjectionSpherical, 0},
        {"earth_spherical_y.lwo", kProjectionSpherical, 1},
        {"earth_spherical_z.lwo", kProjectionSpherical, 2},
        {"earth_uv_cylindrical_y.lwo", kProjectionUVMap, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_EQ(loadFile(kAssimp + "MappingModes/" + c.file), kOk);
        EXPECT_EQ(mesh->pointCount, 266);
        EXPECT_EQ(mesh->triangleCount, 528);
        ASSERT_NE(surfaceNamed("Default"), nullptr);
        const Surface& s = *surfaceNamed("Default");
        EXPECT_EQ(s.triangleCount, 528);
        // The image is named by a path on its author's disk; it is found beside the object.
        ASSERT_NE(s.image, nullptr);
        EXPECT_GT(s.image->width, 0);
        EXPECT_EQ(s.textured, 1);
        EXPECT_EQ(s.projection, c.projection);
        if (c.axis >= 0) {
            EXPECT_EQ(s.axis, c.axis);
        }
        if (c.projection == kProjectionPlanar) {
            EXPECT_EQ(s.textureVertices, nullptr);
        } else {
            ASSERT_NE(s.textureVertices, nullptr);
            EXPECT_GE(s.textureVertices->vertexCount, 266);
            for (int i = 0; i < s.textureVertices->vertexCount; ++i) {
                ASSERT_TRUE(std::isfinite(s.textureVertices->uvs[i].u)) << i;
                ASSERT_TRUE(std::isfinite(s.textureVertices->uvs[i].v)) << i;
            }
        }
        freeImages(content);
    }
}

TEST_F(RealObjects, ObjectsInTheTestData) {
    ASSERT_EQ(loadFile(kData + "onthez/Objects/LWO2/swingSet.lwo"), kOk);
    EXPECT_EQ(mesh->pointCount, 62006);
    EXPECT_EQ(mesh->polygonCount, 63234);
    EXPECT_EQ(mesh->surfaceChunkCount, 19);
    EXPECT_EQ(mesh->surfaceCount, 20);  // one tag string no polygon and no "SURF" uses
    EXPECT_EQ(mesh->uvMapCount, 3);
    freeImages(content);

    ASSERT_EQ(loadFile(kData + "onthez/Objects/LWO2/cube.lwo"), kOk);
    EXPECT_EQ(mesh->pointCount, 8);
    EXPECT_EQ(mesh->triangleCount, 12);
    freeImages(content);

    for (const char* file : {"Cube02-MultipleLayers.lwo", "Cube10-Morphs.lwo", "UV-Discontinuous-VMAD-Cube.lwo"}) {
        SCOPED_TRACE(file);
        lines.clear();
        const std::string path = kData + "onthez/Objects/LWO3/" + file;
        EXPECT_EQ(loadFile(path), kFailed);
        EXPECT_TRUE(logged("Error : " + path + " is not a LWO2 file (LW 6.X+) !"));
    }
}

// 104 concave polygons of up to 143 corners: the ear tests its file's size pays
// for cut every one of them as an unbounded budget does (eight outlines touch
// themselves and keep slivers of overlap whatever the budget).
TEST_F(RealObjects, ConcavePolygonsWithinTheirEarTestBudget) {
    ASSERT_EQ(loadFile(kData + "blender-lwo/LWO2/ngon/ngon2.lwo", kFirstLayer), kOk);
    ASSERT_GT(mesh->polygonCount, 3000);
    int overlapping = 0;
    for (int p = 0; p < mesh->polygonCount; ++p) overlapping += overlap(p) >= 1e-4 ? 1 : 0;
    EXPECT_EQ(overlapping, 8);
}

TEST_F(RealObjects, MultiLayerObjectsLayerByLayer) {
    const std::string path = kData + "blender-lwo/LWO2/box/box3-uv-layers.lwo";
    EXPECT_EQ(loadFile(path), kFailed);
    EXPECT_TRUE(logged("Error : " + path + " has more than 1 layer !"));
    struct Case {
        int layer;
        int points, triangles;
    };
    // Layers numbered 0, 1 and 9 in the file: scene layers 1, 2 and 10.
    const Case cases[] = {{1, 8, 12}, {2, 798, 1584}, {10, 554, 1104}, {kFirstLayer, 8, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layer);
        ASSERT_EQ(loadFile(path, c.layer), kOk);
        EXPECT_EQ(mesh->pointCount, c.points);
        EXPECT_EQ(mesh->triangleCount, c.triangles);
        freeImages(content);
    }
}

}  // namespace
}  // namespace mirvak::test
