// Scenes written by LightWave and by other tools (the assimp test models), and
// their motion channels evaluated at chosen times against values worked out by
// hand from the keys in the files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/memory.h"
#include "objects/mesh.h"
#include "scene/scene.h"
#include "storage/content.h"
#include "storage/file_image.h"
#include "tests/support/temp_dir.h"

namespace mirvak {
namespace {

namespace fs = std::filesystem;
// Home of the assimp test models. Each test here skips when the directory is absent.
const fs::path kLwsDir = "/usr/share/assimp/models/LWS";

// The log sink and the progress callback are captureless function pointers, so they reach the
// fixture's vectors through these globals. SetUp sets them and TearDown clears them.
std::vector<std::string>* gLines = nullptr;
std::vector<int>* gProgress = nullptr;

class RealScenes : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::is_directory(kLwsDir)) GTEST_SKIP() << kLwsDir << " is missing (package assimp-testmodels)";
        // Resetting the sinks first keeps sinks installed by earlier tests from receiving this
        // test's lines.
        logSinks() = LogSinks{};
        gLines = &lines;
        gProgress = &progress;
        logSinks().line = [](const char* t, void*) { gLines->push_back(t); };
    }
    void TearDown() override {
        logSinks() = LogSinks{};
        gLines = nullptr;
        gProgress = nullptr;
        releaseContent(content);
        trackedFreeAll();
    }
    static void recordPercent(int percent, void*) { gProgress->push_back(percent); }
    // record carries a null user pointer, so recordPercent writes through gProgress instead.
    static constexpr ProgressFn record{recordPercent, nullptr};
    Scene* load(const std::string& path, int* rc) {
        // The scene is built with placement new in tracked memory and is never deleted. Callers
        // release its objects, and TearDown's trackedFreeAll frees the block itself.
        Scene* s = new (trackedAlloc(sizeof(Scene))) Scene();
        *rc = loadScene(content, s, path.c_str(), record);
        return s;
    }

    test::TempDir dir;
    std::vector<std::string> lines;
    std::vector<int> progress;
    Content content;
};

// The second line of a scene file holds its format number. atoi yields 0 for a missing or
// non-numeric line, which counts as an old scene.
int versionOf(const fs::path& file) {
    std::ifstream in(file);
    std::string first, second;
    std::getline(in, first);
    std::getline(in, second);
    return std::atoi(second.c_str());
}

TEST_F(RealScenes, EveryNewerSceneLoadsAndOlderOnesAreRefused) {
    int seen = 0;
    for (const auto& entry : fs::directory_iterator(kLwsDir)) {
        if (entry.path().extension() != ".lws") continue;
        SCOPED_TRACE(entry.path().string());
        ++seen;
        // Clearing the lines per file keeps the refusal check below from matching a message logged
        // for an earlier file.
        lines.clear();
        int rc = 0;
        Scene* s = load(entry.path().string(), &rc);
        // Format 3 and above must load into one object, a camera and a light, three items in all.
        // Lower formats must fail with the LightWave 6 message in the log.
        if (versionOf(entry.path()) >= 3) {
            ASSERT_EQ(rc, kOk);
            EXPECT_EQ(s->itemCount, 3);
            EXPECT_EQ(s->objectCount, 1);
            ASSERT_NE(s->firstObject, nullptr);
            EXPECT_EQ(s->firstObject->channelCount, 9);
            EXPECT_EQ(s->triangleTotal, 12);
            EXPECT_FLOAT_EQ(s->unitScale, 40.0f);  // ViewZoomFactor 4, GridSize 1
            EXPECT_FLOAT_EQ(s->ZoomFactor, 3.2f);
            EXPECT_EQ(s->frameWidth, 640);
            ASSERT_NE(s->firstCamera, nullptr);
            EXPECT_STREQ(s->firstCamera->camera->name, "Camera");
            EXPECT_EQ(s->firstLight->light->lightType, 3);
        } else {
            EXPECT_EQ(rc, kFailed);
            EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                                   [](const std::string& l) { return l.find("older than LightWave 6") != std::string::npos; }),
                      lines.end());
        }
        // Refused scenes are released too, and releasing must succeed either way.
        EXPECT_EQ(releaseSceneObjects(s), kOk);
    }
    // Requiring at least 14 scenes keeps an emptied or renamed model directory from passing
    // unnoticed.
    EXPECT_GE(seen, 14);
}

// Position channels of the object (0 x, 2 z) at chosen times. Expected values come
// from the keys by hand (double precision), so they carry a tolerance.
TEST_F(RealScenes, PositionChannelsAtChosenTimes) {
    // A case names the scene file, the channel index (0 x, 1 y, 2 z), the time in seconds, the
    // hand-worked value, its tolerance and a label for the trace.
    struct Case { const char* file; int channel; float t; double expect; double tolerance; const char* what; };
    const Case cases[] = {
        {"move_xz_linear.lws", 0, 1.0f, 1.3129380, 1e-5, "linear span"},
        {"move_xz_linear.lws", 0, 1.0f / 3.0f, 0.9624592, 1e-5, "linear, first span"},
        {"move_xz_stepped.lws", 0, 1.0f, 1.9249185, 1e-6, "stepped holds the earlier key"},
        {"move_xz_stepped.lws", 0, 0.5f, 0.0, 1e-6, "stepped before the first change"},
        {"move_x.lws", 0, 1.0f, 0.2541916, 1e-5, "TCB spline"},
        {"move_x.lws", 0, 0.25f, 1.0621370, 1e-5, "TCB spline, first span"},
        {"move_x.lws", 0, 2.0f / 3.0f, 2.0691125, 1e-6, "on a key"},
        {"move_xz_hermite.lws", 0, 1.0f, 1.6244654, 1e-5, "Hermite"},
        {"move_xz_bezier.lws", 0, 1.0f, 1.6135908, 1e-3, "2-D Bezier"},
        {"move_xz_bezier.lws", 0, 1.5f, 0.5828754, 1e-3, "2-D Bezier, later"},
        {"move_xz_bezier.lws", 0, 0.3f, 1.0849138, 1e-3, "2-D Bezier, first span"},
        {"move_x_post_repeat.lws", 0, 1.5f, 0.8290874, 1e-5, "repeat"},
        {"move_x_post_offset_repeat.lws", 0, 1.5f, -0.8090958, 1e-5, "offset repeat"},
        {"move_y_pre_ofrep_post_osc.lws", 1, 2.0f, 0.5041333, 1e-5, "oscillate"},
        {"move_y_pre_ofrep_post_osc.lws", 1, -0.5f, -0.7913129, 1e-5, "offset repeat before the first key"},
        {"move_x_post_constant.lws", 0, 2.0f, -1.6381832, 1e-6, "constant"},
        {"move_x_post_reset.lws", 0, 2.0f, 0.0, 1e-6, "reset"},
        {"move_x_post_linear.lws", 0, 2.0f, -5.8120650, 1e-4, "linear after the last key"},
        {"move_x_oldformat_6.lws", 0, 1.0f, 0.2541916, 1e-5, "version 3 file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + ": " + c.what);
        int rc = 0;
        // Each case loads its scene afresh into fresh content, so no envelope carries over between
        // files.
        Scene* s = load((kLwsDir / c.file).string(), &rc);
        ASSERT_EQ(rc, kOk);
        const SceneItem* object = s->firstObject;
        ASSERT_NE(object, nullptr);
        ASSERT_GT(object->channelCount, c.channel);
        EXPECT_NEAR(evaluateEnvelope(object->channels[c.channel], c.t), c.expect, c.tolerance);
        releaseSceneObjects(s);
        releaseContent(content);  // its loaded objects live in the tracked memory swept next
        trackedFreeAll();
    }
}

TEST_F(RealScenes, ProgressFollowsTheObjects) {
    const fs::path cube = kLwsDir / "simple_cube.lwo";
    if (!fs::exists(cube)) GTEST_SKIP() << cube << " is missing";
    std::string scene = "LWSC\n3\n\n";
    // Builds a format-3 scene that loads the same cube three times, each with its own motion
    // block.
    for (int i = 0; i < 3; ++i) scene += "LoadObjectLayer 1 " + cube.string() + "\nObjectMotion\n";
    dir.write("three.lws", scene);
    int rc = 0;
    Scene* s = load("three.lws", &rc);
    ASSERT_EQ(rc, kOk);
    EXPECT_EQ(s->objectCount, 3);
    // Each cube has 12 triangles, so three give 36.
    EXPECT_EQ(s->triangleTotal, 36);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), 0);
    EXPECT_EQ(progress.back(), 100);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    // 33 and 66 are 100/3 and 200/3 truncated, the points after one and two of the three objects.
    // Their presence shows progress steps once per object.
    for (int step : {33, 66}) EXPECT_NE(std::find(progress.begin(), progress.end(), step), progress.end()) << step;
    for (int p : progress) EXPECT_TRUE(p >= 0 && p <= 100) << p;
}

TEST_F(RealScenes, ObjectsAreFoundUnderTheScenesContentTree) {
    const fs::path cube = kLwsDir / "simple_cube.lwo";
    if (!fs::exists(cube)) GTEST_SKIP() << cube << " is missing";
    std::ifstream in(cube, std::ios::binary);
    // The file is written as Box.lwo while the scene asks for box.lwo, so the lookup must also
    // match a name whose case differs.
    dir.write("Content/Objects/Box.lwo", std::string(std::istreambuf_iterator<char>(in), {}));
    dir.write("Content/Scenes/Sub/box.lws",
              "LWSC\n3\n\nLoadObjectLayer 1 Objects/box.lwo\nAddNullObject N\nMorphTarget 1\n");
    // With the working directory at the root, the object can be found only from the scene's own
    // location, by climbing to its Content folder.
    fs::current_path("/");  // nothing to be found from the working directory
    int rc = 0;
    Scene* s = load(dir / "Content/Scenes/Sub/box.lws", &rc);
    ASSERT_EQ(rc, kOk);
    EXPECT_EQ(s->objects[0]->triangleCount, 12);
    // MorphTarget 1 names the first object, which must come back flagged as a morph target.
    EXPECT_EQ(s->objects[0]->isMorphTarget, 1);
    // The scene's place is recorded only while it loads and is empty again afterwards.
    EXPECT_TRUE(content.scenePlace.empty());
}

}  // namespace
}  // namespace mirvak

namespace mirvak {
namespace {

// A multi-layer object made in LightWave, loaded one layer per scene line: each
// line builds the mesh of the layer it names, and a missing layer falls back to
// the first with a warning.
TEST(SceneLayers, EachLineLoadsItsLayer) {
    // MIRVAK_TESTDATA is the test data root given to the build.
    const std::string box = std::string(MIRVAK_TESTDATA) + "/blender-lwo/LWO2/box/box2-uv.lwo";
    ASSERT_TRUE(std::filesystem::exists(box)) << box;
    test::TempDir dir;
    // Three lines ask for layers 2, 1 and 7 of the same file. The file has no layer 7.
    const std::string text = "LWSC\n3\n\nFirstFrame 0\nLastFrame 60\n"
                             "LoadObjectLayer 2 " + box + "\nObjectMotion\n"
                             "LoadObjectLayer 1 " + box + "\nObjectMotion\n"
                             "LoadObjectLayer 7 " + box + "\nObjectMotion\n";
    Scene* scene = new (trackedAlloc(sizeof(Scene))) Scene();
    Content content;
    // The scene is parsed from text in memory. The name is used only for reporting and relative
    // lookups, and no progress callback is given.
    ASSERT_EQ(loadSceneFromText(content, scene, text, "layers.lws", nullptr), kOk);
    EXPECT_EQ(content.counters.objectParses, 3);  // each layer parsed once, the first again for layer 7
    ASSERT_EQ(scene->objectCount, 3);
    // Layer 2 is the 798-point mesh and layer 1 the 8-point box. Layer 7 falls back to the first
    // layer, so it is also 8 points and 12 triangles.
    EXPECT_EQ(scene->objects[0]->pointCount, 798);
    EXPECT_EQ(scene->objects[1]->pointCount, 8);
    EXPECT_EQ(scene->objects[2]->pointCount, 8);  // no layer 7: the first, with a warning
    EXPECT_EQ(scene->triangleTotal, 1584 + 12 + 12);
    releaseSceneObjects(scene);
    trackedFreeAll();
}

}  // namespace
}  // namespace mirvak
