/*
 * Tests the LightWave scene loader: its number readers, scene settings, items and their per-kind
 * lists, channel envelopes, parenting, morph forms, size limits, line endings, refused files, and
 * loading from disk with objects, images, precache files and subpatch levels. The SceneParser
 * fixture sends log lines and progress percentages into its own vectors through two file-level
 * pointers, because the sinks take plain functions with a void* context. Scenes live in tracked
 * memory that trackedFreeAll releases in bulk, so a test only frees them itself when it builds
 * many in a loop. Most cases pass text through parse, which adds the header, and then check
 * fields, return codes and exact log lines.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/memory.h"
#include "objects/mesh.h"
#include "scene/scene.h"
#include "storage/file_image.h"
#include "images/image.h"
#include "tests/objects/lwo_writer.h"
#include "storage/content.h"
#include "tests/support/temp_dir.h"

namespace mirvak {
namespace {

using namespace std::string_literals;

// Lets the capture-free log lambda and the static progress callback reach the running fixture's
// vectors; SetUp points them there and TearDown clears them, so a callback after TearDown would
// dereference null.
std::vector<std::string>* gLines = nullptr;
std::vector<int>* gProgress = nullptr;

// Each test gets a fresh temporary folder as its content directory, empty log and progress
// records, and a clean tracked heap.
class SceneParser : public ::testing::Test {
protected:
    void SetUp() override {
        // Resets every sink first, so nothing a previous test installed is still called.
        logSinks() = LogSinks{};
        gLines = &lines;
        gProgress = &progress;
        logSinks().line = [](const char* t, void*) { gLines->push_back(t); };
        // The test's own folder: a missing object is not looked for in the rest of /tmp.
        content.contentDirectory = dir.path();
    }
    // Resetting the sinks before freeing means nothing logged during the release lands in vectors
    // that belong to a finished test.
    void TearDown() override {
        logSinks() = LogSinks{};
        gLines = nullptr;
        gProgress = nullptr;
        // Frees every block from trackedAlloc, which includes each Scene from newScene and
        // whatever the loader allocated for it.
        trackedFreeAll();
    }
    // Records each percentage the loader reports; SceneSettings expects just {0} for a scene with
    // no objects.
    static void recordPercent(int percent, void*) { gProgress->push_back(percent); }
    static constexpr ProgressFn record{recordPercent, nullptr};

    // Placement-new into tracked memory ties the scene's lifetime to the next trackedFreeAll, not
    // to a delete.
    Scene* newScene() {
        void* block = trackedAlloc(sizeof(Scene));
        return new (block) Scene();
    }
    // Parses a scene given as its lines after the header.
    Scene* parse(const std::string& body, int version = 3, int* rc = nullptr) {
        // The blank third line follows the header and version, so body starts where a scene's
        // keywords would; for example, version 5 yields "LWSC\n5\n\n" + body.
        return parseText("LWSC\n" + std::to_string(version) + "\n\n" + body, rc);
    }
    // Returns the scene even when loading fails, so tests can check what was filled before the
    // failure; rc is written only when a pointer is given.
    Scene* parseText(const std::string& text, int* rc = nullptr) {
        Scene* s = newScene();
        const int r = loadSceneFromText(content, s, text, "test.lws", record);
        if (rc) *rc = r;
        return s;
    }
    // Compares whole lines, so expected messages must match exactly, including spacing and the
    // trailing " !".
    bool logged(const std::string& line) const {
        for (const std::string& l : lines)
            if (l == line) return true;
        return false;
    }

    // Declared before content so dir exists when SetUp hands its path to content.
    test::TempDir dir;
    std::vector<std::string> lines;
    std::vector<int> progress;
    Content content;
};

// Reads leading decimal digits with an optional minus sign: "29.97" and "12abc" stop at the first
// non-digit, and a leading "+" or no digits gives 0. Overflow wraps in 32 bits: 4294967297 is 2^32
// + 1, which wraps to 1, and 2147483648 wraps to INT32_MIN.
TEST(SceneNumbers, Integers) {
    const struct { const char* text; std::int32_t value; } cases[] = {
        {"12", 12}, {"  7", 7}, {"-3", -3}, {"29.97", 29}, {"12abc", 12}, {"+3", 0}, {"", 0},
        {"-", 0}, {"abc", 0}, {"4294967297", 1}, {"2147483648", INT32_MIN},
    };
    for (const auto& c : cases) EXPECT_EQ(parseIntToken(c.text), c.value) << c.text;
}

// Accepts an optional minus sign, a missing integer or fraction part (".5", "3."), and only e or E
// as the exponent: "1d3" stops at 'd' and reads 1. A leading "+" or a non-numeric start reads 0,
// and "12x5" stops at x.
TEST(SceneNumbers, Reals) {
    const struct { const char* text; float value; } cases[] = {
        {"2.5", 2.5f}, {"1e3", 1000.0f}, {"-1.5", -1.5f}, {"1E-2", 0.01f}, {"1d3", 1.0f}, {"0.05", 0.05f},
        {".5", 0.5f}, {"-.25", -0.25f}, {"3.", 3.0f}, {"+3", 0.0f}, {"abc", 0.0f}, {"", 0.0f},
        {"12x5", 12.0f}, {"(envelope)", 0.0f}, {"  4.0", 4.0f}, {"2.5e1", 25.0f},
    };
    for (const auto& c : cases) EXPECT_FLOAT_EQ(parseFloatToken(c.text), c.value) << c.text;
    // 0.1 multiplied per decimal, as the files were written to be read.
    EXPECT_EQ(parseFloatToken("0.3"), 3.0f * 0.1f);
    // Overflow gives an infinity of the right sign rather than an error; both a huge exponent and
    // a 60-digit mantissa do.
    EXPECT_EQ(parseFloatToken("1e999"), INFINITY);
    EXPECT_EQ(parseFloatToken("-1e999"), -INFINITY);
    EXPECT_EQ(parseFloatToken("1e-999"), 0.0f);
    EXPECT_EQ(parseFloatToken(std::string(60, '9').c_str()), INFINITY);
}

// Frame values and rates are cut to whole numbers: 120.9 reads as 120 and 29.97 as 29. MotionBlur
// 1 with Antialiasing 0 gives renderFlags 1. ZoomFactor reads 3.2 here from the view zoom, with no
// camera zoom line.
TEST_F(SceneParser, SceneSettings) {
    Scene* s = parse(
        "PreviewFirstFrame 10\nPreviewLastFrame 120.9\nPreviewFrameStep 2\nFramesPerSecond 29.97\n"
        "FrameSize 640 480\nBackdropColor 0.5 0.25 1\nAmbientColor 1 0.5 0\nAmbientIntensity 0.05\n"
        "MotionBlur 1\nAntialiasing 0\nViewZoomFactor 3.2\nGridNumber 80\nGridSize 1\n");
    EXPECT_EQ(s->PreviewFirstFrame, 10.0f);
    EXPECT_EQ(s->PreviewLastFrame, 120.0f);
    EXPECT_EQ(s->PreviewFrameStep, 2.0f);
    EXPECT_EQ(s->FramesPerSecond, 29.0f);
    EXPECT_EQ(s->frameWidth, 640);
    EXPECT_EQ(s->frameHeight, 480);
    EXPECT_FLOAT_EQ(s->BackdropColor[1], 0.25f);
    EXPECT_FLOAT_EQ(s->AmbientColor[1], 0.5f);
    EXPECT_FLOAT_EQ(s->AmbientIntensity, 0.05f);
    EXPECT_EQ(s->renderFlags, 1);
    EXPECT_EQ(s->GridNumber, 80.0f);
    EXPECT_FLOAT_EQ(s->unitScale, 32.0f);
    EXPECT_FLOAT_EQ(s->ZoomFactor, 3.2f);
    EXPECT_EQ(s->zoomEnvelope, nullptr);
    EXPECT_EQ(progress, std::vector<int>{0});
}

// unitScale uses the view zoom only if it came before GridSize. The expected values fit zoom × 10
// / grid: 3.2 × 10 / 1 = 32 and 4 × 10 / 0.5 = 80. A grid of 0, or no grid line, leaves it 0.
TEST_F(SceneParser, UnitScaleTakesTheViewZoomReadBeforeTheGrid) {
    const struct { const char* name; const char* body; float unitScale; } cases[] = {
        {"grid before zoom", "GridSize 1\nViewZoomFactor 3.2\n", 0.0f},
        {"zoom before grid", "ViewZoomFactor 3.2\nGridSize 1\n", 32.0f},
        {"grid of 0.5", "ViewZoomFactor 4\nGridSize 0.5\n", 80.0f},
        {"grid of 0", "ViewZoomFactor 4\nGridSize 0\n", 0.0f},
        {"no grid", "ViewZoomFactor 4\n", 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FLOAT_EQ(parse(c.body)->unitScale, c.unitScale);
    }
}

// Lights, cameras and objects share one items array in file order, and each kind is also chained
// through next in that order. Null objects get a mesh in objects like loaded ones, marked isNull.
// Light lines override the defaults checked below, and LightType 0 is expected to read as
// lightType 3.
TEST_F(SceneParser, ItemsListsAndRecords) {
    int rc = 0;
    Scene* s = parse(
        "AddLight\nLightName Sun\nLightMotion\nLightColor 1 0.5 0.25\nLightIntensity 0.8\nLightType 0\n"
        "AddNullObject Pivot\nObjectMotion\nAddCamera\nCameraName Cam\nCameraMotion\nZoomFactor 2\n"
        "AddLight\nLightType 2\nLightConeAngle 20\nLightEdgeAngle 4.5\nAddNullObject Other\nAddCamera\nZoomFactor 5\n",
        3, &rc);
    ASSERT_EQ(rc, kOk);
    ASSERT_EQ(s->itemCount, 6);
    ASSERT_EQ(s->objectCount, 2);
    EXPECT_EQ(s->items[0]->kind, kItemLight);
    EXPECT_EQ(s->items[1]->kind, kItemObject);
    EXPECT_EQ(s->items[2]->kind, kItemCamera);
    // A light's kind comes from its LightMotion line; the second light has none and stays
    // kItemNone, though its light record is still filled.
    EXPECT_EQ(s->items[3]->kind, kItemNone);  // no motion line
    EXPECT_STREQ(s->items[0]->light->name, "Sun");
    EXPECT_EQ(s->items[0]->light->lightType, 3);
    EXPECT_FLOAT_EQ(s->items[0]->light->color[2], 0.25f);
    EXPECT_FLOAT_EQ(s->items[0]->light->intensity, 0.8f);
    EXPECT_EQ(s->items[3]->light->lightType, 2);
    EXPECT_FLOAT_EQ(s->items[3]->light->coneAngle, 20.0f);
    EXPECT_FLOAT_EQ(s->items[3]->light->edgeAngle, 4.5f);
    EXPECT_FLOAT_EQ(s->items[0]->light->coneAngle, 30.0f);  // LightWave's defaults without the lines
    EXPECT_FLOAT_EQ(s->items[0]->light->edgeAngle, 5.0f);
    EXPECT_FLOAT_EQ(s->items[3]->light->intensity, 1.0f);
    EXPECT_FLOAT_EQ(s->items[3]->light->color[1], 1.0f);
    EXPECT_STREQ(s->items[2]->camera->name, "Cam");
    EXPECT_EQ(s->firstLight, s->items[0]);
    EXPECT_EQ(s->firstLight->next, s->items[3]);
    EXPECT_EQ(s->firstObject, s->items[1]);
    EXPECT_EQ(s->firstObject->next, s->items[4]);
    EXPECT_EQ(s->firstCamera->next, s->items[5]);
    EXPECT_EQ(s->objects[0], s->items[1]->mesh);
    EXPECT_EQ(s->objects[1], s->items[4]->mesh);
    EXPECT_EQ(s->objects[0]->isNull, 1);
    EXPECT_STREQ(s->objects[1]->name, "Other");
    EXPECT_FLOAT_EQ(s->ZoomFactor, 5.0f);  // one zoom per scene: the last line wins
    EXPECT_EQ(s->triangleTotal, 0);
}

// Keywords that arrive before any item, or that belong to another kind (light lines after
// AddCamera), are dropped along with any envelope block they open. Otherwise the block's lines
// would be read as keywords, or would land on the camera.
TEST_F(SceneParser, KeywordsWithoutTheirItemAreSkipped) {
    int rc = 0;
    Scene* s = parse(
        "LightName Early\nPivotPosition 1 2 3\nChannel 0\n{ Envelope\n  1\n  Key 5 0 0 0 0 0 0 0 0\n"
        "  Behaviors 1 1\n}\nParentItem 10000000\nMorphTarget 1\nObjectDissolve 0.5\n"
        "AddCamera\nLightName Wrong\nLightIntensity (envelope)\n{ Envelope\n  1\n  Key 1 0 0 0 0 0 0 0 0\n"
        "  Behaviors 1 1\n}\nLightType 1\nLightColor 1 1 1\nChannel 0\n",
        3, &rc);
    ASSERT_EQ(rc, kOk);
    ASSERT_EQ(s->itemCount, 1);
    // The camera's name stays empty because LightName must not be read into it.
    EXPECT_STREQ(s->items[0]->camera->name, "");
    EXPECT_EQ(s->items[0]->light, nullptr);
    EXPECT_EQ(s->items[0]->channels, nullptr);
}

// A Key line holds value, time, shape, three tension/continuity/bias fields and two more fields.
// Channel 0 goes from value 1 at time 0 to value 3 at time 2, so at time 1 it evaluates to 2.
// Channels 10 and -1 fall outside NumChannels 9 and are skipped with their blocks.
TEST_F(SceneParser, ChannelsAndEnvelopes) {
    int rc = 0;
    Scene* s = parse(
        "ViewZoomFactor 2\nGridSize 10\nAddNullObject N\nObjectMotion\nNumChannels 9\n"
        "Channel 0\n{ Envelope\n  2\n  Key 1 0 3 0 0 0 0 0 0\n  Key 3 2 3 0 0 0 0 0 0\n  Behaviors 1 2\n}\n"
        "Channel 10\n{ Envelope\n  1\n  Key 9 0 0 0 0 0 0 0 0\n  Behaviors 1 1\n}\n"
        "Channel -1\n{ Envelope\n  1\n  Key 9 0 0 0 0 0 0 0 0\n  Behaviors 1 1\n}\n"
        "Channel 1\n{ Envelope\n  0\n  Key 4 0 0 0.5 0.25 -1 0 0 0\n  Behaviors 3 4\n}\n"
        "Channel 2\n{ Envelope\n  1\n  Key 7 1 1 0 0 0 0.5 0.75 0\n  Behaviors 1 1\n}\n"
        "Channel 3\n{ Envelope\n  1\n  Key 7 1 5 0.1 0.2 0.3 0.4 0 0\n  Behaviors 1 1\n}\n"
        "PivotPosition 1 2 3\n",
        3, &rc);
    ASSERT_EQ(rc, kOk);
    const SceneItem* it = s->items[0];
    ASSERT_EQ(it->channelCount, 9);
    const Envelope& x = it->channels[0];
    ASSERT_EQ(x.keyCount, 2);
    EXPECT_EQ(x.preBehavior, kBehaviorConstant);
    EXPECT_EQ(x.postBehavior, kBehaviorRepeat);
    EXPECT_FLOAT_EQ(evaluateEnvelope(x, 1.0f), 2.0f);
    // A key count of 0 reads one key line.
    const Envelope& y = it->channels[1];
    ASSERT_EQ(y.keyCount, 1);
    EXPECT_EQ(y.firstKey->value, 4.0f);
    EXPECT_EQ(y.firstKey->tension, 0.5f);
    EXPECT_EQ(y.firstKey->continuity, 0.25f);
    EXPECT_EQ(y.firstKey->bias, -1.0f);
    // Behaviour codes other than those with named constants are kept raw.
    EXPECT_EQ(y.preBehavior, 3);
    EXPECT_EQ(y.postBehavior, 4);
    // With shape 1 the last two fields fill params and the tension slot stays 0; with shape 5, in
    // channel 3, params are read from the four fields that follow the shape.
    EXPECT_EQ(it->channels[2].firstKey->shape, kShapeHermite);
    EXPECT_EQ(it->channels[2].firstKey->params[0], 0.5f);
    EXPECT_EQ(it->channels[2].firstKey->params[1], 0.75f);
    EXPECT_EQ(it->channels[2].firstKey->tension, 0.0f);
    const Key& b2 = *it->channels[3].firstKey;
    EXPECT_FLOAT_EQ(b2.params[0], 0.1f);
    EXPECT_FLOAT_EQ(b2.params[3], 0.4f);
    // Channels 10 and -1 were skipped with their blocks; nothing else was filled.
    for (int i = 4; i < 9; ++i) EXPECT_EQ(it->channels[i].keyCount, 0) << i;
    EXPECT_FLOAT_EQ(it->pivot[2], 3.0f * 2.0f);  // × unitScale 10 / 10 × 2
}

// A bone's NumChannels, Channel blocks and ParentItem must not touch the null object before it,
// and the bone adds no item: two items remain, and the null keeps its 9 channels and key value 4.
TEST_F(SceneParser, BoneBlocksLeaveTheirObjectAlone) {
    int rc = 0;
    Scene* s = parse("AddNullObject N\nNumChannels 9\nChannel 0\n{ Envelope\n  1\n  Key 4 0 0 0 0 0 0 0 0\n"
                     "  Behaviors 1 1\n}\nAddBone\nBoneName B\nBoneMotion\nNumChannels 3\nChannel 0\n{ Envelope\n"
                     "  1\n  Key 9 0 0 0 0 0 0 0 0\n  Behaviors 1 1\n}\nParentItem 10000000\nAddLight\nLightName L\n",
                     3, &rc);
    ASSERT_EQ(rc, kOk);
    ASSERT_EQ(s->itemCount, 2);
    EXPECT_EQ(s->items[0]->channelCount, 9);
    EXPECT_EQ(evaluateEnvelope(s->items[0]->channels[0], 0.0f), 4.0f);
    EXPECT_EQ(s->items[0]->parent, 0);
    EXPECT_STREQ(s->items[1]->light->name, "L");
}

// NumChannels is held to the range 0 to 10: -4 gives 0 and 2000000000 gives 10. With 10 channels
// the Channel 9 block is kept; with 6 or fewer it is skipped.
TEST_F(SceneParser, ChannelCountsAreHeld) {
    const struct { const char* count; int expect; } cases[] = {{"-4", 0}, {"0", 0}, {"6", 6}, {"2000000000", 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        int rc = 0;
        Scene* s = parse(std::string("AddNullObject N\nNumChannels ") + c.count +
                             "\nChannel 9\n{ Envelope\n  1\n  Key 2 0 0 0 0 0 0 0 0\n  Behaviors 1 1\n}\n",
                         3, &rc);
        ASSERT_EQ(rc, kOk);
        EXPECT_EQ(s->items[0]->channelCount, c.expect);
        if (c.expect == 10) {
            EXPECT_EQ(s->items[0]->channels[9].keyCount, 1);
        }
    }
}

// The "(envelope)" form reads the following block as the value's envelope. AmbientIntensity has no
// envelope slot, so its block is skipped and the value stays 0. Dissolve sets hasDissolve in both
// forms, and ZoomFactor's envelope goes to the scene, not to an item.
TEST_F(SceneParser, EnvelopeValues) {
    int rc = 0;
    const std::string block = "{ Envelope\n  1\n  Key 0.5 0 0 0 0 0 0 0 0\n  Behaviors 1 1\n}\n";
    Scene* s = parse("AmbientIntensity (envelope)\n" + block + "AddLight\nLightIntensity (envelope)\n" + block +
                         "AddNullObject N\nMorphAmount (envelope)\n" + block + "ObjectDissolve (envelope)\n" + block +
                         "AddNullObject M\nMorphAmount 0.25\nObjectDissolve 0.75\nZoomFactor (envelope)\n" + block,
                     3, &rc);
    ASSERT_EQ(rc, kOk);
    EXPECT_EQ(s->AmbientIntensity, 0.0f);  // there is no envelope form for it
    ASSERT_NE(s->items[0]->light->intensityEnvelope, nullptr);
    EXPECT_EQ(evaluateEnvelope(*s->items[0]->light->intensityEnvelope, 3.0f), 0.5f);
    ASSERT_NE(s->items[1]->morphAmountEnvelope, nullptr);
    ASSERT_NE(s->items[1]->dissolveEnvelope, nullptr);
    EXPECT_EQ(s->items[1]->hasDissolve, 1);
    EXPECT_EQ(s->items[2]->morphAmount, 0.25f);
    EXPECT_EQ(s->items[2]->dissolve, 0.75f);
    EXPECT_EQ(s->items[2]->hasDissolve, 1);
    ASSERT_NE(s->zoomEnvelope, nullptr);
    EXPECT_EQ(s->zoomEnvelope->firstKey->value, 0.5f);
}

// Each case names an object that does not exist, so the load fails and the logged path shows the
// path as it was given to the loader. Forward slashes are expected to become backslashes in the
// first and third cases, and a name with spaces stays whole after the layer number.
TEST_F(SceneParser, ObjectPathsAreNormalisedBeforeLoading) {
    const struct { const char* line; const char* path; } cases[] = {
        {"LoadObjectLayer 1 Objects/Robot/arm.lwo", "Objects\\Robot\\arm.lwo"},
        {"LoadObjectLayer 1 ../x/y.lwo", "../x/y.lwo"},
        {"LoadObjectLayer 2 My Objects/a b.lwo", "My Objects\\a b.lwo"},
        {"LoadObjectLayer 1 x/y.lwo", "x\\\\y.lwo"},
        {"LoadObjectLayer 1", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Clears the log so each case's lines are checked alone.
        lines.clear();
        int rc = 0;
        Scene* s = parse(std::string(c.line) + "\nAddLight\n", 3, &rc);
        EXPECT_EQ(rc, kFailed);
        EXPECT_TRUE(logged(std::string("Error : can not load ") + c.path + " !"));
        EXPECT_TRUE(logged("Error : there is a parsing problem with test.lws !"));
        EXPECT_EQ(s->itemCount, 1);  // the lines after the failing object are not read
        EXPECT_EQ(s->objectCount, 0);
    }
}

// Each case adds 150 null objects before the ParentItem line, so parent positions up to 150 exist.
// The stored parent is one-based, with 0 for none, and these cases pin the result for mixed-case,
// short and empty IDs.
TEST_F(SceneParser, ParentItemDecoding) {
    const struct { const char* id; int parent; } cases[] = {
        {"1000000b", 12}, {"1000000B", 1}, {"100000a0", 1}, {"10000010", 17}, {"10000002", 3},
        {"1000001", 17}, {"", 1}, {"10000091", 146},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        std::string body;
        for (int i = 0; i < 150; ++i) body += "AddNullObject N\n";
        body += std::string("ParentItem ") + c.id + "\n";
        Scene* s = parse(body);
        EXPECT_EQ(s->items[149]->parent, c.parent);
    }
}

// Positions in ParentItem count every item, whatever its kind: 10000001 names the camera, the
// second item, stored as 2. MorphTarget counts the same way; it also marks the target's mesh as a
// morph target, and values outside 1 to the item count give 0.
TEST_F(SceneParser, ParentsCountOverEveryKindAndOutOfRangeResolvesToNone) {
    int rc = 0;
    Scene* s = parse(
        "AddLight\nAddCamera\nAddNullObject A\nParentItem 10000001\nAddNullObject B\nParentItem 10000009\n"
        "MorphTarget 1\nAddNullObject C\nMorphTarget 7\nAddNullObject D\nMorphTarget -2\n",
        3, &rc);
    ASSERT_EQ(rc, kOk);
    EXPECT_EQ(s->items[2]->parent, 2);  // the camera: positions count lights and cameras too
    EXPECT_EQ(s->items[3]->parent, 0);  // position 10 of 6 items
    EXPECT_EQ(s->items[3]->morphTarget, 1);
    EXPECT_EQ(s->objects[0]->isMorphTarget, 1);
    EXPECT_EQ(s->objects[1]->isMorphTarget, 0);
    EXPECT_EQ(s->items[4]->morphTarget, 0);
    EXPECT_EQ(s->items[5]->morphTarget, 0);
}

// A parent chain that comes back to its start is cut at the item where the loop is found. A points
// to B and B back to A, so A loses its parent and B keeps A. C naming itself also gets 0, while
// D's parent A is left alone.
TEST_F(SceneParser, ParentLoopsAreCut) {
    int rc = 0;
    Scene* s = parse("AddNullObject A\nParentItem 10000001\nAddNullObject B\nParentItem 10000000\n"
                     "AddNullObject C\nParentItem 10000002\nAddNullObject D\nParentItem 10000000\n",
                     3, &rc);
    ASSERT_EQ(rc, kOk);
    EXPECT_EQ(s->items[0]->parent, 0);
    EXPECT_EQ(s->items[1]->parent, 1);
    EXPECT_EQ(s->items[2]->parent, 0);  // its own parent
    EXPECT_EQ(s->items[3]->parent, 1);
    EXPECT_TRUE(logged("Warning : item 1 of test.lws is its own ancestor, its parent is dropped"));
}

// Each MorfForm name is prefixed with the current Group name and a dot, and each form carries its
// own envelope. The long and unterminated names show how the quoted name is cut.
TEST_F(SceneParser, MorphGroupsAndForms) {
    const std::string env = "{ Envelope\n  1\n  Key 0.5 0 0 0 0 0 0 0 0\n  Behaviors 1 1\n}\n";
    int rc = 0;
    Scene* s = parse("AddNullObject N\n{ Group\n  0\n  \"Face\"\n}\n"
                     "{ MorfForm\n  \"Smile\"\n  1\n" + env + "}\n"
                     "{ MorfForm\n  \"Big grin\"\n  1\n" + env + "}\n"
                     "{ MorfForm\n  \"Very big grin\"\n  1\n" + env + "}\n"
                     "{ MorfForm\n  \"\n  1\n" + env + "}\n",
                     3, &rc);
    ASSERT_EQ(rc, kOk);
    const SceneItem* it = s->items[0];
    ASSERT_EQ(it->morfFormCount, 4);
    EXPECT_STREQ(it->morfForms[0].name, "Face.Smile");
    EXPECT_STREQ(it->morfForms[1].name, "Face.Big grin");
    EXPECT_STREQ(it->morfForms[2].name, "Face.Very bi");  // the third word is lost
    // Every form still parses its envelope, even after an odd name.
    EXPECT_STREQ(it->morfForms[3].name, "Face.");         // a lone quote
    for (int i = 0; i < 4; ++i) {
        ASSERT_NE(it->morfForms[i].envelope, nullptr);
        EXPECT_EQ(evaluateEnvelope(*it->morfForms[i].envelope, 0.0f), 0.5f);
    }
}

// LF, CR LF and lone CR all end a line, and a last line without a terminator is still read. LF
// followed by CR yields an empty line after the header, which is taken as the version and refused.
// Only spaces end a keyword, so "AddLight\t" is not recognised.
TEST_F(SceneParser, LineEndingsAndTheLastLine) {
    const struct { const char* name; std::string text; int items; } cases[] = {
        {"LF", "LWSC\n3\nAddLight\nAddLight\n", 2},
        {"CR LF", "LWSC\r\n3\r\nAddLight\r\nAddLight\r\n", 2},
        {"CR", "LWSC\r3\rAddLight\rAddLight\r", 2},
        {"no terminator", "LWSC\n3\nAddLight\nAddLight", 2},
        {"LF CR", "LWSC\n\r3\n\rAddLight\n\rAddLight", 0},  // the version line is empty: refused
        {"tab is part of the token", "LWSC\n3\nAddLight\t\nAddLight \n", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scene* s = parseText(c.text);
        EXPECT_EQ(s->itemCount, c.items);
    }
    // An envelope whose last line has no terminator.
    int rc = 0;
    // The closing brace is missing here, and Behaviors is the last line with no terminator; the
    // parser still reads it.
    Scene* s = parse("AddNullObject N\nNumChannels 1\nChannel 0\n{ Envelope\n  1\n  Key 6 0 0 0 0 0 0 0 0\n"
                     "  Behaviors 2 3",
                     3, &rc);
    ASSERT_EQ(rc, kOk);
    EXPECT_EQ(s->items[0]->channels[0].postBehavior, 3);
}

// The light name is cut to kNameMax minus the keyword and its space, which fits a line buffer of
// kNameMax. Tokens past the three colours are ignored, and a 5000-space line does not upset the
// lines after it: LightType 2 and AddCamera still count.
TEST_F(SceneParser, LongLinesAndManyTokensAreCut) {
    const std::string longName(400, 'n');
    std::string many = "LightColor 1 2 3";
    for (int i = 0; i < 40; ++i) many += " 9";
    int rc = 0;
    Scene* s = parse("AddLight\nLightName " + longName + "\n" + many + "\nLightType 2\n" + std::string(5000, ' ') +
                         "\nAddCamera\n",
                     3, &rc);
    ASSERT_EQ(rc, kOk);
    EXPECT_EQ(std::strlen(s->items[0]->light->name), std::size_t(kNameMax - std::strlen("LightName ")));
    EXPECT_EQ(s->items[0]->light->color[2], 3.0f);
    EXPECT_EQ(s->items[0]->light->lightType, 2);
    EXPECT_EQ(s->itemCount, 2);
}

// The declared key count is far beyond the lines present, and the block never closes. The envelope
// keeps the keys actually read, up to 64, instead of trusting the count.
TEST_F(SceneParser, HugeKeyCountsReadWhatIsThere) {
    int rc = 0;
    Scene* s = parse("AddNullObject N\nNumChannels 1\nChannel 0\n{ Envelope\n  2000000000\n"
                     "  Key 1 0 0 0 0 0 0 0 0\n  Key 2 1 0 0 0 0 0 0 0\n",
                     3, &rc);
    ASSERT_EQ(rc, kOk);
    const Envelope& e = s->items[0]->channels[0];
    EXPECT_GE(e.keyCount, 2);
    EXPECT_LE(e.keyCount, 64);
    EXPECT_EQ(e.firstKey->next->value, 2.0f);
}

// 301 items of either kind, or 65 MorfForm blocks on one item, fail the load with a specific line
// followed by the general parsing-error line. The short three-field Key lines are accepted inside
// these forms.
TEST_F(SceneParser, TooManyItemsOrFormsFailWithALogLine) {
    std::string items;
    for (int i = 0; i < 301; ++i) items += "AddLight\n";
    std::string objects;
    for (int i = 0; i < 301; ++i) objects += "AddNullObject N\n";
    std::string forms = "AddNullObject N\n";
    for (int i = 0; i < 65; ++i) forms += "{ MorfForm\n\"m\"\n1\n{ Envelope\n1\nKey 0 0 0\nBehaviors 1 1\n}\n}\n";
    const struct { const char* name; std::string body; const char* line; } cases[] = {
        {"items", items, "Error : test.lws has more than 300 items !"},
        {"objects", objects, "Error : test.lws has more than 300 items !"},
        {"forms", forms, "Error : an item of test.lws has more than 64 morph forms !"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lines.clear();
        int rc = 0;
        Scene* s = parse(c.body, 3, &rc);
        EXPECT_EQ(rc, kFailed);
        EXPECT_TRUE(logged(c.line));
        EXPECT_TRUE(logged("Error : there is a parsing problem with test.lws !"));
        // Whatever was added before the limit stayed in the scene, and it never exceeds 300 items.
        EXPECT_LE(s->itemCount, 300);
    }
    // 300 of each fit.
    int rc = 0;
    // Drops the first line of the 301 objects, so exactly 300 remain.
    Scene* s = parse(objects.substr(std::strlen("AddNullObject N\n")), 3, &rc);
    EXPECT_EQ(rc, kOk);
    EXPECT_EQ(s->objectCount, 300);
}

// From version 5 each Add line carries an ID before the name, and ParentItem names an item by that
// ID rather than by position. So the light's parent 30000000 resolves to the camera added after
// it, at position 4. An ID with no matching item, here 40000000, gives 0.
TEST_F(SceneParser, NewerFormatsCarryItemIds) {
    int rc = 0;
    Scene* s = parse("AddNullObject 10000000 Root\nAddNullObject 10000001 Child\nParentItem 30000000\n"
                     "AddLight 20000000\nParentItem 10000001\nAddCamera 30000000\nCameraName Cam\n"
                     "ParentItem 10000000\nAddLight 20000001\nParentItem 40000000\n",
                     5, &rc);
    ASSERT_EQ(rc, kOk);
    ASSERT_EQ(s->itemCount, 5);
    EXPECT_STREQ(s->objects[0]->name, "Root");
    EXPECT_STREQ(s->objects[1]->name, "Child");
    EXPECT_EQ(s->items[1]->parent, 4);  // the camera, which comes later in the file
    EXPECT_EQ(s->items[2]->parent, 2);
    EXPECT_EQ(s->items[3]->parent, 1);
    EXPECT_EQ(s->items[4]->parent, 0);  // a bone: not an item here
    // The object path follows the ID.
    lines.clear();
    // Version 4 puts an ID after the layer number; the path is taken from the token after it.
    parse("LoadObjectLayer 1 10000000 Objects/box.lwo\n", 4, &rc);
    EXPECT_EQ(rc, kFailed);
    EXPECT_TRUE(logged("Error : can not load Objects\\box.lwo !"));
}

// A scene must start with LWSC and have a format number of at least 3. Format 1 or 2, or a missing
// version, gives the "older than LightWave 6" line with the number read, 0 when none; any other
// start, including empty input, gives "not a LightWave scene".
TEST_F(SceneParser, OldAndForeignFilesAreRefused) {
    const struct { const char* name; std::string text; const char* line; } cases[] = {
        {"version 2", "LWSC\n2\n\nLoadObject box.lwo\n", "Error : test.lws is a scene of format 2, older than LightWave 6 !"},
        {"version 1", "LWSC\n1\n", "Error : test.lws is a scene of format 1, older than LightWave 6 !"},
        {"no version", "LWSC\n", "Error : test.lws is a scene of format 0, older than LightWave 6 !"},
        {"not a scene", "FORM\0\0\0\x10LWO2"s, "Error : test.lws is not a LightWave scene !"},
        {"empty", "", "Error : test.lws is not a LightWave scene !"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lines.clear();
        int rc = 0;
        parseText(c.text, &rc);
        EXPECT_EQ(rc, kFailed);
        EXPECT_TRUE(logged(c.line));
    }
}

// Cuts a valid scene at every byte, covering cuts inside tokens, envelopes, groups and morph
// forms. Each cut must give kOk or kFailed, with every channel still evaluable. Memory is freed
// each round because the loop builds thousands of scenes.
TEST_F(SceneParser, EveryPrefixOfAValidSceneParsesCleanly) {
    const std::string text =
        "LWSC\r\n3\r\n\r\nFramesPerSecond 30\r\nAddNullObject A\r\nObjectMotion\r\nNumChannels 9\r\n"
        "Channel 0\r\n{ Envelope\r\n  2\r\n  Key 1 0 5 0.1 0.2 0.3 0.4 0 0\r\n  Key 3 2 5 -0.1 0 0.1 0 0 0\r\n"
        "  Behaviors 1 2\r\n}\r\n{ Group\r\n 0\r\n \"G\"\r\n}\r\n{ MorfForm\r\n \"a b\"\r\n 1\r\n{ Envelope\r\n"
        "  1\r\n  Key 0 0 0 0 0 0 0 0 0\r\n  Behaviors 1 1\r\n}\r\n}\r\nParentItem 10000001\r\nMorphTarget 1\r\n"
        "AddLight\r\nLightIntensity (envelope)\r\n{ Envelope\r\n  1\r\n  Key 1 0 0 0 0 0 0 0 0\r\n"
        "  Behaviors 1 1\r\n}\r\nAddCamera\r\nZoomFactor 3\r\n";
    for (std::size_t n = 0; n <= text.size(); ++n) {
        Scene* s = newScene();
        // With no progress callback, the loader must run without reporting.
        const int rc = loadSceneFromText(content, s, std::string_view(text).substr(0, n), "prefix.lws", nullptr);
        EXPECT_TRUE(rc == kOk || rc == kFailed) << n;
        for (int i = 0; i < s->itemCount; ++i) {
            const SceneItem* it = s->items[i];
            for (int c = 0; c < it->channelCount; ++c) (void)evaluateEnvelope(it->channels[c], 0.5f);
        }
        trackedFreeAll();
    }
}

TEST_F(SceneParser, LoadSceneFromDisk) {
    // A null scene or a null path is refused with kMissingArgument before anything is opened.
    EXPECT_EQ(loadScene(content, nullptr, "x.lws", record), kMissingArgument);
    EXPECT_EQ(loadScene(content, newScene(), nullptr, record), kMissingArgument);
    Scene* s = newScene();
    EXPECT_EQ(loadScene(content, s, "missing.lws", record), kSceneCannotOpen);
    EXPECT_TRUE(logged("Error : missing.lws can not be opened !"));
    // The path is stored even when opening fails, so the caller can still tell which scene failed.
    EXPECT_STREQ(s->path, "missing.lws");

    dir.write("Scenes/a.lws", "LWSC\r\n3\r\n\r\nFramesPerSecond 25\r\nAddLight\r\n");
    s = newScene();
    ASSERT_EQ(loadScene(content, s, "Scenes/a.lws", record), kOk);
    EXPECT_EQ(s->FramesPerSecond, 25.0f);
    EXPECT_EQ(s->itemCount, 1);
    EXPECT_GE(s->loadTime, 0);
    // scenePlace is used only while a load runs and is emptied before loadScene returns.
    EXPECT_TRUE(content.scenePlace.empty());  // given back after the load
    EXPECT_EQ(releaseSceneObjects(s), kOk);
    EXPECT_EQ(releaseSceneObjects(nullptr), kMissingArgument);
}

// A content tree as LightWave lays it out, the scene named by its bare file name
// from inside Scenes/: its objects and their images are found from the tree's
// root, which only the scene's real place tells.
TEST_F(SceneParser, BareSceneNameFindsItsContentTree) {
    using namespace test;
    // With no content directory, the loader must find Objects/ and Images/ from the scene's own
    // location.
    content.contentDirectory.clear();  // the scene's own folders stand in
    // The image reader is set up first so the object's texture can be read during the load.
    ASSERT_EQ(setUpPlayerImages(content), kOk);
    dir.write("Images/t.tga", std::string{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 24, 0, 10, 20, 30});
    const Bytes box = form({tags({"T"}), pnts({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}), pols({{0, 1, 2}}),
                            clip(1, "Images/t.tga"),
                            surf("T", {blok({imap(), u2Sub("PROJ", 0), vxSub("IMAG", 1)})})});
    dir.write("Objects/box.lwo", std::string(box.begin(), box.end()));
    dir.write("Scenes/ship.lws", "LWSC\n3\n\nLoadObjectLayer 1 Objects/box.lwo\nObjectMotion\n");
    // Runs the load from inside Scenes/, so the bare name "ship.lws" is all that places the scene
    // in the tree.
    std::filesystem::current_path(dir / "Scenes");
    Scene* s = newScene();
    // Shows the last log line, if any, when the load fails.
    ASSERT_EQ(loadScene(content, s, "ship.lws", record), kOk) << (lines.empty() ? "(no line)" : lines.back());
    ASSERT_EQ(s->objectCount, 1);
    EXPECT_EQ(s->objects[0]->triangleCount, 1);
    // The surface's texture block refers to clip 1, which loads Images/t.tga relative to the
    // tree's root.
    EXPECT_EQ(s->objects[0]->surfaces[0].textured, 1);
    EXPECT_NE(s->objects[0]->images[0].pixels, nullptr);
    EXPECT_TRUE(content.scenePlace.empty());
    EXPECT_EQ(releaseSceneObjects(s), kOk);
    releaseContent(content);
}

// A null scene or path is refused, but an empty path or a missing file is accepted and leaves
// hasPrecache at 0. Once the file exists, its bytes are held in precacheFile until
// releaseSceneObjects clears them.
TEST_F(SceneParser, Precache) {
    Scene* s = newScene();
    EXPECT_EQ(attachPrecache(content, nullptr, "a.prk"), kMissingArgument);
    EXPECT_EQ(attachPrecache(content, s, nullptr), kMissingArgument);
    EXPECT_EQ(attachPrecache(content, s, ""), kOk);
    EXPECT_EQ(s->hasPrecache, 0);
    EXPECT_EQ(attachPrecache(content, s, "a.prk"), kOk);
    EXPECT_EQ(s->hasPrecache, 0);
    EXPECT_TRUE(lines.empty());  // a missing precache is not worth a line
    dir.write("a.PRK", "\x01\x02\x03");
    // The extension's case is kept, so the file written as a.PRK is found under that same name.
    EXPECT_EQ(attachPrecache(content, s, "a.PRK"), kOk);
    EXPECT_EQ(s->hasPrecache, 1);
    EXPECT_EQ(s->precacheFile.size, 3);
    EXPECT_TRUE(logged("Precaching file found"));
    EXPECT_EQ(releaseSceneObjects(s), kOk);
    EXPECT_EQ(s->precacheFile.data, nullptr);
}

// The renderer rewrites an item's points from their rest shape every frame when
// it morphs towards a target; a static object shares the two arrays, so such an
// item's mesh must get a rest copy of its own, or each frame would blend from
// the last one.
TEST_F(SceneParser, ItemsMorphingTowardsATargetKeepTheirOwnRestShape) {
    using namespace test;
    const Bytes box = form({tags({"S"}), pnts({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}), pols({{0, 1, 2}}),
                            surf("S", {sman(1.0f)})});
    dir.write("Objects/box.lwo", std::string(box.begin(), box.end()));
    Scene* s = parse("LoadObjectLayer 1 Objects/box.lwo\nObjectMotion\n"
                     "LoadObjectLayer 1 Objects/box.lwo\nObjectMotion\nMorphTarget 1\n");
    ASSERT_EQ(s->objectCount, 2);
    const Mesh& target = *s->objects[0];
    const Mesh& morphing = *s->objects[1];
    // The first box is only a target, so it keeps a single array for both its points and its rest
    // points.
    EXPECT_EQ(target.restPoints, target.points);  // never rewritten: shared
    ASSERT_NE(morphing.restPoints, nullptr);
    EXPECT_NE(morphing.restPoints, morphing.points);
    EXPECT_NE(morphing.restNormals, morphing.normals);
    // The copy is made at load time, so it starts equal to the live points and normals.
    EXPECT_EQ(morphing.restPoints[1].x, morphing.points[1].x);
    EXPECT_EQ(morphing.restNormals[0].z, morphing.normals[0].z);
    EXPECT_EQ(releaseSceneObjects(s), kOk);
}

// A subpatch object is refined to the display level of its own "SubPatchLevel"
// line, which follows its load line; without one, to the default level; and a
// level given to the load overrides every object's.
TEST_F(SceneParser, SubpatchLevelsOfEachObject) {
    using namespace test;
    const Bytes cage = form({pnts({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}), pols({{0, 1, 2, 3}}, "PTCH")});
    dir.write("Objects/cage.lwo", std::string(cage.begin(), cage.end()));
    const std::string body = "LoadObjectLayer 1 Objects/cage.lwo\nObjectMotion\nSubPatchLevel 1 4\n"
                             "AddNullObject Null\nSubPatchLevel 2 2\n"
                             "LoadObjectLayer 1 Objects/cage.lwo\nObjectMotion\n"
                             "LoadObjectLayer 1 Objects/cage.lwo\r\nSubPatchLevel 0 0\r\n";
    // override is the level passed to the load; levels holds the expected level of the first,
    // third and fourth meshes, skipping the null.
    struct Case {
        int override;
        int levels[3];
    };
    // kSceneSubpatchLevel keeps each object's own line: the first number of "SubPatchLevel 1 4"
    // gives 1, no line gives the default, and "SubPatchLevel 0 0" after a CR LF load line gives 0.
    // Any other value overrides all three.
    const Case cases[] = {{kSceneSubpatchLevel, {1, kDefaultSubpatchLevel, 0}}, {2, {2, 2, 2}}, {0, {0, 0, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.override);
        Scene* s = newScene();
        ASSERT_EQ(loadSceneFromText(content, s, "LWSC\n3\n\n" + body, "test.lws", record, c.override), kOk);
        ASSERT_EQ(s->objectCount, 4);
        const Mesh* meshes[3] = {s->objects[0], s->objects[2], s->objects[3]};
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(meshes[k]->subpatchLevel, c.levels[k]) << k;
            EXPECT_EQ(meshes[k]->cageFaceCount, 1);
            // A quad cage gives 2 triangles unrefined and 2 << 2L at level L: level 1 gives 8,
            // level 2 gives 32.
            EXPECT_EQ(meshes[k]->triangleCount, c.levels[k] == 0 ? 2 : 2 << (2 * c.levels[k])) << k;
        }
        EXPECT_EQ(releaseSceneObjects(s), kOk);
    }
}

}  // namespace
}  // namespace mirvak
