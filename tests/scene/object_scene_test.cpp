// An object file made into a turntable scene.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/status.h"
#include "objects/mesh.h"
#include "scene/scene.h"
#include "storage/content.h"
#include "tests/objects/lwo_writer.h"
#include "tests/support/temp_dir.h"

namespace mirvak {
namespace {

// Single-precision pi for turning the expected headings and the camera elevation, given in
// degrees, into radians.
constexpr float kPi = 3.1415927f;

// The expected results take .lwo in any letter case and also .LWOB. They refuse a bare "lwo", a
// trailing ".bak", ".lw", other extensions and the empty path.
TEST(ObjectScene, ObjectsAreTheLwoExtensionInAnyCase) {
    const struct {
        const char* path;
        bool object;
    } cases[] = {{"car.lwo", true},   {"Objects/CAR.LWO", true}, {"a.Lwo", true}, {"scene.lws", false},
                 {"lwo", false},      {".lwo", true},            {"car.lwo.bak", false}, {"", false},
                 {"show.mvk", false}, {"car.lw", false},    {"old.LWOB", true}};
    for (const auto& c : cases) EXPECT_EQ(isObjectPath(c.path), c.object) << c.path;
}

// The box spans x 1..3, y 2..6 and z -7..-3, so its centre is (2, 4, -5). Every corner point lies
// at distance 3 from it, for example (1,2,-3) - (2,4,-5) = (-1,-2,2). The expectations require the
// NaN point to change neither the box nor the radius.
TEST(ObjectScene, BoundsAreTheBoxCentreAndTheFarthestPoint) {
    std::vector<Vec3> points = {{1, 2, -3}, {3, 2, -3}, {1, 6, -3}, {1, 2, -7},
                                {std::numeric_limits<float>::quiet_NaN(), 0, 0}};
    Mesh mesh;
    mesh.points = points.data();
    mesh.pointCount = std::int32_t(points.size());
    const ObjectBounds b = objectBounds(mesh);
    EXPECT_FLOAT_EQ(b.centre[0], 2.0f);
    EXPECT_FLOAT_EQ(b.centre[1], 4.0f);
    EXPECT_FLOAT_EQ(b.centre[2], 5.0f) << "LightWave's z: the stored one negated";
    EXPECT_FLOAT_EQ(b.radius, std::sqrt(1.0f + 4.0f + 4.0f));
    // With no points the radius must come out as zero rather than anything read from the point
    // array.
    mesh.pointCount = 0;
    EXPECT_EQ(objectBounds(mesh).radius, 0.0f);
}

class ObjectSceneLoad : public ::testing::Test {
protected:
    void SetUp() override { trackedFreeAll(); }
    // Scene objects and content are released before the sweep because both hold tracked memory
    // that trackedFreeAll would otherwise free underneath them.
    void TearDown() override {
        releaseSceneObjects(&scene);
        releaseContent(content);
        trackedFreeAll();
    }
    test::TempDir home;
    Content content;
    Scene scene;
};

TEST_F(ObjectSceneLoad, AnObjectTurnsOnceInEightSecondsFramedByTheCamera) {
    using namespace test;
    // A square of side 4 about (10, 0, 20) in the file.
    const Bytes bytes = form({tags({"A"}), layr(0), pnts({{8, -2, 20}, {12, -2, 20}, {12, 2, 20}, {8, 2, 20}}),
                              pols({{0, 1, 2, 3}}), ptag({{0, 0}}), surf("A", {colr(1, 1, 1)})});
    const std::string path = home.write("Objects/square.lwo", std::string(bytes.begin(), bytes.end()));
    // A missing or unreadable file must produce an error status; only a successful load fills the
    // scene checked below.
    ASSERT_EQ(loadObjectScene(content, &scene, path.c_str(), nullptr, kSceneSubpatchLevel, 320, 240), kOk);
    EXPECT_STREQ(scene.path, path.c_str());
    // There are two items: the object and the camera that frames it. No light item is added, since
    // firstLight stays null.
    EXPECT_EQ(scene.itemCount, 2);
    EXPECT_EQ(scene.objectCount, 1);
    // The one four-sided polygon is split into two triangles.
    EXPECT_EQ(scene.triangleTotal, 2);
    EXPECT_EQ(scene.PreviewLastFrame, kTurntableSeconds * kTurntableFramesPerSecond);
    // The rendered range stops one frame short of the preview range, so frame 0 and the last
    // preview frame, which show the same pose, are not both rendered.
    EXPECT_EQ(scene.LastFrame, scene.PreviewLastFrame - 1) << "a loop when rendered";
    EXPECT_EQ(scene.firstLight, nullptr) << "LightWave's default light";
    const SceneItem& object = *scene.firstObject;
    // The pivot is the square's centre as stored in the file, z 20, without the z negation that
    // objectBounds applies to its centre.
    EXPECT_FLOAT_EQ(object.pivot[0], 10.0f);
    EXPECT_FLOAT_EQ(object.pivot[1], 0.0f);
    EXPECT_FLOAT_EQ(object.pivot[2], 20.0f);
    // The square's farthest point is half a diagonal from the centre, sqrt(2² + 2²) = sqrt(8).
    // Scale channels 6 to 8 hold the factor that brings that radius to kTurntableRadius, at any
    // time.
    const float scale = kTurntableRadius / std::sqrt(8.0f);
    for (int k = 6; k < 9; ++k) EXPECT_FLOAT_EQ(evaluateEnvelope(object.channels[k], 3.0f), scale);
    const struct {
        float seconds, heading;
    } turn[] = {{0, 0}, {2, kPi / 2}, {4, kPi}, {6, 1.5f * kPi}, {8, 0}, {10, kPi / 2}};
    for (const auto& t : turn) {  // the same direction: a whole turn more or less is no matter
        // Heading channel 3 gains 2π every 8 s: π/2 at 2 s, 2π at 8 s and 2.5π at 10 s.
        // std::remainder folds the difference into [-π, π], so whole turns cancel out.
        const float off = std::remainder(evaluateEnvelope(object.channels[3], t.seconds) - t.heading, 2 * kPi);
        EXPECT_NEAR(off, 0.0f, 1e-5f) << t.seconds << " s";
    }
    // The camera looks down at the origin from its elevation.
    const SceneItem& camera = *scene.firstCamera;
    const float y = evaluateEnvelope(camera.channels[1], 0), z = evaluateEnvelope(camera.channels[2], 0);
    // With the camera on the negative z side, atan2(y, -z) is its angle above the horizontal.
    // Pitch channel 4 must match that angle so the camera faces the origin.
    EXPECT_NEAR(std::atan2(y, -z), kTurntableElevation * kPi / 180.0f, 1e-5f);
    EXPECT_NEAR(evaluateEnvelope(camera.channels[4], 0), kTurntableElevation * kPi / 180.0f, 1e-6f);
}

TEST_F(ObjectSceneLoad, AMissingObjectIsAnError) {
    EXPECT_EQ(loadObjectScene(content, &scene, (home / "nothing.lwo").c_str(), nullptr, kSceneSubpatchLevel, 320, 240),
              kObjectCannotOpen);
    // The failure is also written to Mirvak.log in the test's home directory.
    EXPECT_NE(home.read("Mirvak.log").find("Error : can not load"), std::string::npos);
    // A null scene is refused as a missing argument, before any file name is looked at.
    EXPECT_EQ(loadObjectScene(content, nullptr, "x.lwo", nullptr, 0, 320, 240), kMissingArgument);
}

}  // namespace
}  // namespace mirvak
