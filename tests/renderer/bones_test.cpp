// Bones: objects whose points follow the bones of their own or of another item,
// read from scenes as LightWave 7 writes them and drawn through the frame
// renderer. Each case compares with what the same motion gives an object that
// moves as a whole, or with the weights worked out by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/maths.h"
#include "core/memory.h"
#include "core/status.h"
#include "core/worker_pool.h"
#include "images/image.h"
#include "objects/mesh.h"
#include "render_support.h"
#include "renderer/frame.h"
#include "renderer/pipeline.h"
#include "scene/scene.h"
#include "storage/content.h"
#include "tests/objects/lwo_writer.h"
#include "tests/support/temp_dir.h"

namespace mirvak {
namespace {

using test::Bytes;
using test::MapEntry;
using test::P3;

constexpr float kPi = 3.14159265f;

// A ribbon two units tall, five rows of two points (y = 0, 0.5 .. 2) five units
// in front of the camera: the lower rows weigh on "lower", the upper on "upper",
// the middle row half on each; "all" weighs every point fully.
Bytes ribbon(bool split = false) {
    std::vector<P3> points;
    for (int row = 0; row < 5; ++row) {
        points.push_back({-0.25f, 0.5f * float(row) - 1.0f, 5.0f});
        points.push_back({0.25f, 0.5f * float(row) - 1.0f, 5.0f});
    }
    std::vector<MapEntry> lower, upper, all;
    for (std::uint32_t i = 0; i < 10; ++i) {
        const int row = int(i / 2);
        all.push_back({i, {1.0f}});
        if (row <= 2) lower.push_back({i, {row == 2 ? 0.5f : 1.0f}});
        if (row >= 2) upper.push_back({i, {row == 2 ? 0.5f : 1.0f}});
    }
    // Split: two quads that share no points, lower and upper, for the picture test.
    if (split) {
        points = {{-0.5f, -1, 5}, {0.5f, -1, 5}, {0.5f, 0, 5}, {-0.5f, 0, 5},
                  {-0.5f, 0, 5},  {0.5f, 0, 5},  {0.5f, 1, 5}, {-0.5f, 1, 5}};
        lower = {{0, {1}}, {1, {1}}, {2, {1}}, {3, {1}}};
        upper = {{4, {1}}, {5, {1}}, {6, {1}}, {7, {1}}};
        return test::form({test::tags({"Skin"}), test::pnts(points), test::vmap("WGHT", 1, "lower", lower),
                           test::vmap("WGHT", 1, "upper", upper), test::pols({{3, 2, 1, 0}, {7, 6, 5, 4}}),
                           test::ptag({{0, 0}, {1, 0}}), test::surf("Skin", {test::colr(1, 0.5f, 0.25f)})});
    }
    return test::form({test::tags({"Skin"}), test::pnts(points), test::vmap("WGHT", 1, "lower", lower),
                       test::vmap("WGHT", 1, "upper", upper), test::vmap("WGHT", 1, "all", all),
                       test::pols({{0, 1, 3, 2}, {2, 3, 5, 4}, {4, 5, 7, 6}, {6, 7, 9, 8}}),
                       test::ptag({{0, 0}, {1, 0}, {2, 0}, {3, 0}}),
                       test::surf("Skin", {test::colr(1, 1, 1)})});
}

// Constant channels as LightWave writes them: x y z (file units), heading pitch
// bank (radians), scale x y z.
std::string motion(const char* keyword, std::vector<float> v) {
    while (v.size() < 6)
        v.push_back(0.0f);
    v.resize(6);
    v.insert(v.end(), {1.0f, 1.0f, 1.0f});
    std::string s = std::string(keyword) + "\nNumChannels 9\n";
    for (int k = 0; k < 9; ++k) {
        char line[160];
        std::snprintf(line, sizeof line,
                      "Channel %d\n{ Envelope\n  1\n  Key %g 0 0 0 0 0 0 0 0\n  Behaviors 1 1\n}\n", k,
                      double(v[std::size_t(k)]));
        s += line;
    }
    return s;
}

struct BoneText {
    std::string name = "Bone";
    std::string map; // weight map name; "" none
    int mapOnly = 1;
    int active = 1;
    int normalization = 0;
    P3 restPosition{0, 0, 0};
    P3 restDirection{0, 0, 0}; // degrees
    float length = 1.0f;
    float strength = 1.0f;
    std::vector<float> channels; // x y z h p b; empty: at rest
    std::string parent;          // ParentItem ID; "" none
};

// A bone block in the order LightWave 7 writes it.
std::string bone(const BoneText& b) {
    char text[1024];
    std::snprintf(
        text, sizeof text,
        "\nAddBone\nBoneName %s\nShowBone 1 -1\nBoneActive %d\nBoneStrength %g\nScaleBoneStrength 0\n"
        "BoneRestPosition %g %g %g\nBoneRestDirection %g %g %g\nBoneRestLength %g\n",
        b.name.c_str(), b.active, double(b.strength), double(b.restPosition.x), double(b.restPosition.y),
        double(b.restPosition.z), double(b.restDirection.x), double(b.restDirection.y),
        double(b.restDirection.z), double(b.length));
    std::string s = text;
    if (!b.map.empty())
        s += "BoneWeightMapName " + b.map + "\nBoneWeightMapOnly " + std::to_string(b.mapOnly) + "\n";
    s += "BoneNormalization " + std::to_string(b.normalization) + "\n";
    std::vector<float> at = b.channels;
    if (at.empty()) {
        const float d = kPi / 180.0f;
        at = {b.restPosition.x,      b.restPosition.y,      b.restPosition.z,
              b.restDirection.x * d, b.restDirection.y * d, b.restDirection.z * d};
    }
    s += motion("BoneMotion", at);
    if (!b.parent.empty()) s += "ParentItem " + b.parent + "\n";
    return s;
}

const char* kHeader = "LWSC\n3\n\nFirstFrame 1\nLastFrame 30\nPreviewFirstFrame 0\nPreviewLastFrame 30\n"
                      "PreviewFrameStep 1\nFramesPerSecond 30\n\n";

Vec3 apply(const Matrix& m, const Vec3& p) {
    return {m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3], m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7],
            m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11]};
}

class Bones : public ::testing::Test {
  protected:
    void SetUp() override {
        fillTrigTables();
        logSinks() = LogSinks{};
        logSinks().user = &lines;
        logSinks().line = [](const char* t, void* u) {
            static_cast<std::vector<std::string>*>(u)->push_back(t);
        };
        ASSERT_EQ(setUpPlayerImages(content), kOk);
        lines.clear();
        ctx.viewport = canvas.viewport();
        dir.write("Objects/ribbon.lwo", std::string(ribbonBytes.begin(), ribbonBytes.end()));
    }
    void TearDown() override {
        for (Scene* s : scenes)
            releaseSceneObjects(s);
        releaseContent(content);
        releaseRenderBuffers(ctx.buffers);
        logSinks() = LogSinks{};
        trackedFreeAll();
    }
    Scene* load(const std::string& text, int* rc = nullptr) {
        const std::string name = "Scenes/s" + std::to_string(scenes.size()) + ".lws";
        dir.write(name, text);
        Scene* s = new (trackedAlloc(sizeof(Scene))) Scene();
        scenes.push_back(s);
        const int r = loadScene(content, s, (dir / name).c_str(), nullptr);
        if (rc)
            *rc = r;
        else
            EXPECT_EQ(r, kOk) << all();
        return s;
    }
    int render(Scene& s, float fraction = 0.0f) {
        FrameOptions options;
        options.frameFraction = fraction;
        options.clear = true;
        Scene* list[1] = {&s};
        sizeRenderBuffersForScenes(ctx.buffers, list, 1, false);
        return renderFrame(ctx, s, canvas.target(), options);
    }
    // Where each point of object item k stands in eye space after the last render.
    std::vector<Vec3> eyePoints(const Scene& s, int k) {
        const Mesh& m = *s.objects[k];
        std::vector<Vec3> out;
        for (std::int32_t i = 0; i < m.pointCount; ++i)
            out.push_back(apply(ctx.drawList.items[k].modelView, m.points[i]));
        return out;
    }
    // Displacement of each point of object k from its rest position, object space, file axes.
    std::vector<Vec3> moved(const Scene& s, int k) {
        const Mesh& m = *s.objects[k];
        std::vector<Vec3> out;
        for (std::int32_t i = 0; i < m.pointCount; ++i)
            out.push_back({m.points[i].x - m.restPoints[i].x, m.points[i].y - m.restPoints[i].y,
                           -(m.points[i].z - m.restPoints[i].z)});
        return out;
    }
    std::string all() const {
        std::string t;
        for (const std::string& l : lines)
            t += l + "\n";
        return t;
    }
    int count(const std::string& prefix) const {
        return int(std::count_if(lines.begin(), lines.end(),
                                 [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
    }

    Bytes ribbonBytes = ribbon();
    test::TempDir dir;
    std::vector<std::string> lines;
    Content content;
    std::vector<Scene*> scenes;
    test::Canvas canvas{96, 72};
    RenderContext ctx;
};

// One bone carrying the whole object (by a full weight map, or alone by
// distance) moves it exactly as the object's own motion would.
TEST_F(Bones, OneBoneCarriesTheObjectAsItsOwnMotion) {
    const std::vector<float> move = {0.5f, -0.25f, 1.0f, 0.4f, -0.3f, 0.2f};
    struct Case {
        const char* name;
        std::string map;
        P3 rest;
        P3 direction;
    };
    const Case cases[] = {
        {"full weight map", "all", {0, 0, 0}, {0, 0, 0}},
        {"distance alone", "", {0, 0, 0}, {0, 0, 0}},
        {"bone rested elsewhere", "all", {0.5f, 1, 5}, {30, -20, 10}},
    };
    Scene* reference = load(std::string(kHeader) + "LoadObjectLayer 1 Objects/ribbon.lwo\nShowObject 6 3\n" +
                            motion("ObjectMotion", move));
    ASSERT_EQ(render(*reference), kOk);
    const std::vector<Vec3> want = eyePoints(*reference, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BoneText b;
        b.map = c.map;
        b.restPosition = c.rest;
        b.restDirection = c.direction;
        // Moved by as much as the object was, from where it rests.
        b.channels = move;
        if (c.rest.x != 0 || c.direction.x != 0) {
            // A rested bone keyed at its rest pose and then moved, as a child of a
            // bone at the origin that makes the whole motion.
            BoneText root;
            root.name = "Root";
            root.map = "";
            root.active = 0;
            root.channels = move;
            b.channels = {};
            b.parent = "40000000";
            Scene* s = load(std::string(kHeader) + "LoadObjectLayer 1 Objects/ribbon.lwo\nShowObject 6 3\n" +
                            motion("ObjectMotion", {}) + bone(root) + bone(b));
            ASSERT_EQ(render(*s), kOk);
            const std::vector<Vec3> got = eyePoints(*s, 0);
            for (std::size_t i = 0; i < want.size(); ++i) {
                EXPECT_NEAR(got[i].x, want[i].x, 2e-5f) << i;
                EXPECT_NEAR(got[i].y, want[i].y, 2e-5f) << i;
                EXPECT_NEAR(got[i].z, want[i].z, 2e-5f) << i;
            }
            continue;
        }
        Scene* s = load(std::string(kHeader) + "LoadObjectLayer 1 Objects/ribbon.lwo\nShowObject 6 3\n" +
                        motion("ObjectMotion", {}) + bone(b));
        ASSERT_EQ(render(*s), kOk);
        const std::vector<Vec3> got = eyePoints(*s, 0);
        for (std::size_t i = 0; i < want.size(); ++i) {
            EXPECT_NEAR(got[i].x, want[i].x, 2e-5f) << i;
            EXPECT_NEAR(got[i].y, want[i].y, 2e-5f) << i;
            EXPECT_NEAR(got[i].z, want[i].z, 2e-5f) << i;
        }
    }
    EXPECT_EQ(count("Warning"), 0) << all();
}

// Weights by hand: each half of the ribbon follows its own bone, the middle row
// half-way; normalisation and weights summing above one divide by the sum;
// inactive bones and the item's own points that no bone weighs stay.
TEST_F(Bones, WeightsAsTable) {
    struct Case {
        const char* name;
        std::vector<BoneText> bones;
        std::vector<float> wantX; // x displacement of rows 0..4
    };
    auto lower = [](float x, int normalization = 0, float strength = 1) {
        BoneText b;
        b.name = "Lower";
        b.map = "lower";
        b.normalization = normalization;
        b.strength = strength;
        b.channels = {x, 0, 0};
        return b;
    };
    auto upper = [](float x, int active = 1) {
        BoneText b;
        b.name = "Upper";
        b.map = "upper";
        b.active = active;
        b.channels = {x, 0, 0};
        return b;
    };
    const Case cases[] = {
        {"two bones on two maps", {lower(0), upper(1)}, {0, 0, 0.5f, 1, 1}},
        {"one map, not normalised: the rest stays", {upper(2)}, {0, 0, 1, 2, 2}},
        {"normalised over a half weight", {lower(2, 1, 0.5f)}, {2, 2, 2, 0, 0}},
        {"half strength, not normalised", {lower(2, 0, 0.5f)}, {1, 1, 0.5f, 0, 0}},
        {"weights above one are divided", {lower(2, 0, 2), upper(0)}, {2, 2, 4.0f / 3.0f, 0, 0}},
        {"an inactive bone moves nothing", {lower(0), upper(1, 0)}, {0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text =
            std::string(kHeader) + "LoadObjectLayer 1 Objects/ribbon.lwo\n" + motion("ObjectMotion", {});
        for (const BoneText& b : c.bones)
            text += bone(b);
        Scene* s = load(text);
        ASSERT_EQ(render(*s), kOk);
        const std::vector<Vec3> d = moved(*s, 0);
        for (int row = 0; row < 5; ++row) {
            for (int side = 0; side < 2; ++side) {
                EXPECT_NEAR(d[std::size_t(row * 2 + side)].x, c.wantX[std::size_t(row)], 1e-5f)
                    << "row " << row;
                EXPECT_NEAR(d[std::size_t(row * 2 + side)].y, 0.0f, 1e-5f) << "row " << row;
            }
        }
    }
}

// Two bones at distances 1 and 2 from a point, the nearer moved one unit up:
// the point follows it by its share, 1/1^k ÷ (1/1^k + 1/2^k) with k = 2^type.
TEST_F(Bones, FalloffTypes) {
    dir.write("Objects/dot.lwo", [] {
        const Bytes b =
            test::form({test::tags({"Skin"}), test::pnts({{0, 0, 0.5f}, {0.1f, 0, 0.5f}, {0, 0.1f, 0.5f}}),
                        test::pols({{0, 1, 2}}), test::surf("Skin", {test::colr(1, 1, 1)})});
        return std::string(b.begin(), b.end());
    }());
    for (int type : {0, 1, 2, 3, 4, 5, 6, 7, 9, -1}) {
        SCOPED_TRACE(type);
        BoneText near, far;
        near.name = "Near";
        near.restPosition = {1, 0, 0};
        near.channels = {1, 1, 0};
        far.name = "Far";
        far.restPosition = {-2, 0, 0};
        Scene* s =
            load(std::string(kHeader) + "LoadObjectLayer 1 Objects/dot.lwo\n" + motion("ObjectMotion", {}) +
                 "BoneFalloffType " + std::to_string(type) + "\n" + bone(near) + bone(far));
        ASSERT_EQ(render(*s), kOk);
        const double k = std::pow(2.0, std::clamp(type, 0, 7));
        const double share = 1.0 / (1.0 + std::pow(0.5, k));
        EXPECT_NEAR(moved(*s, 0)[0].y, share, 1e-5) << "k " << k;
        EXPECT_FLOAT_EQ(boneFalloffExponent(type), float(k));
    }
}

// A child bone at rest on its parent's tip follows the parent's turn; an object
// with no bones of its own follows another's; a bone named before any object is
// nobody's.
TEST_F(Bones, HierarchyAndBorrowedBones) {
    BoneText parent, child;
    parent.name = "Thigh";
    parent.active = 0;                          // it weighs nothing, and still carries its child
    parent.channels = {0, 0, 0, kPi / 2, 0, 0}; // heading 90°: +z turns onto +x
    child.name = "Shin";
    child.map = "all";
    child.restPosition = {0, 0, 1};
    child.parent = "40000000";
    // The ribbon's points stand at z 5: four units beyond the shin's root at z 1.
    Scene* s = load(std::string(kHeader) + "AddBone\nBoneName Stray\n" +
                    "LoadObjectLayer 1 Objects/ribbon.lwo\n" + motion("ObjectMotion", {}) + bone(parent) +
                    bone(child) + "AddNullObject Rig\n" + motion("ObjectMotion", {}) + bone([] {
                        BoneText b;
                        b.name = "Lift";
                        b.channels = {0, 3, 0};
                        return b;
                    }()) +
                    "LoadObjectLayer 1 Objects/ribbon.lwo\nUseBonesFrom 2\n" + motion("ObjectMotion", {}));
    ASSERT_EQ(s->boneCount, 3);
    EXPECT_EQ(s->items[0]->boneCount, 2);
    EXPECT_EQ(s->bones[1]->bone->parentBone, 1);
    EXPECT_EQ(s->bones[0]->bone->parentBone, 0);
    EXPECT_EQ(
        count("Warning : " + (dir / "Scenes/s0.lws") + " has a bone before any object, it is skipped !"), 1)
        << all();
    ASSERT_EQ(render(*s), kOk);
    const Mesh& m = *s->objects[0];
    for (std::int32_t i = 0; i < m.pointCount; ++i) {
        // File (x, y, 5) turned 90° about y: (5, y, −x); stored z is negated.
        EXPECT_NEAR(m.points[i].x, 5.0f, 2e-3f) << i;
        EXPECT_NEAR(m.points[i].y, m.restPoints[i].y, 1e-5f) << i;
        EXPECT_NEAR(m.points[i].z, m.restPoints[i].x, 2e-3f) << i;
    }
    EXPECT_EQ(s->objects[1]->isNull, 1);
    for (const Vec3& d : moved(*s, 2))
        EXPECT_NEAR(d.y, 3.0f, 1e-5f);
}

// A weight map the object lacks is named once, and its bone weighs by distance;
// a parent loop is cut with a warning and the scene still plays.
TEST_F(Bones, MissingMapAndParentLoop) {
    BoneText a, b;
    a.name = "A";
    a.map = "gone";
    a.channels = {1, 0, 0};
    a.parent = "40010000";
    b.name = "B";
    b.active = 0;
    b.parent = "40000000";
    Scene* s = load(std::string(kHeader) + "LoadObjectLayer 1 Objects/ribbon.lwo\n" +
                    motion("ObjectMotion", {}) + bone(a) + bone(b));
    const std::string path = dir / "Scenes/s0.lws";
    EXPECT_EQ(count("Warning : bone A of " + path + " is its own ancestor, its parent is dropped"), 1)
        << all();
    EXPECT_EQ(count("Warning : bone A of " + path +
                    " names the weight map gone, which Objects\\ribbon.lwo does not "
                    "have !"),
              1)
        << all();
    EXPECT_EQ(s->bones[0]->bone->parentBone, 0);
    EXPECT_EQ(s->bones[1]->bone->parentBone, 1);
    ASSERT_EQ(render(*s), kOk);
    for (const Vec3& d : moved(*s, 0))
        EXPECT_NEAR(d.x, 1.0f, 1e-5f); // by distance, the only active bone: all of it
}

// The two-bone ribbon drawn is the picture of its two halves as two objects,
// one moving as the upper bone does.
TEST_F(Bones, TwoBonesDrawAsTwoMovingObjects) {
    const Bytes split = ribbon(true);
    dir.write("Objects/split.lwo", std::string(split.begin(), split.end()));
    auto half = [](float y0) {
        const Bytes b =
            test::form({test::tags({"Skin"}),
                        test::pnts({{-0.5f, y0, 5}, {0.5f, y0, 5}, {0.5f, y0 + 1, 5}, {-0.5f, y0 + 1, 5}}),
                        test::pols({{3, 2, 1, 0}}), test::ptag({{0, 0}}),
                        test::surf("Skin", {test::colr(1, 0.5f, 0.25f)})});
        return std::string(b.begin(), b.end());
    };
    dir.write("Objects/lower.lwo", half(-1));
    dir.write("Objects/upper.lwo", half(0));
    const std::vector<float> bend = {0.25f, 0.1f, 0.5f, 0.0f, 0.0f, 0.6f};
    BoneText lo, up;
    lo.name = "Lower";
    lo.map = "lower";
    up.name = "Upper";
    up.map = "upper";
    up.channels = bend;
    Scene* boned = load(std::string(kHeader) + "LoadObjectLayer 1 Objects/split.lwo\n" +
                        motion("ObjectMotion", {}) + bone(lo) + bone(up));
    Scene* pair =
        load(std::string(kHeader) + "LoadObjectLayer 1 Objects/lower.lwo\n" + motion("ObjectMotion", {}) +
             "LoadObjectLayer 1 Objects/upper.lwo\n" + motion("ObjectMotion", bend));
    ASSERT_EQ(render(*pair), kOk);
    const std::vector<std::uint32_t> want = canvas.frame();
    ASSERT_EQ(render(*boned), kOk);
    const std::vector<std::uint32_t>& got = canvas.frame();
    int lit = 0, differ = 0;
    for (std::size_t i = 0; i < want.size(); ++i) {
        lit += want[i] != want[0];
        differ += got[i] != want[i];
    }
    EXPECT_GT(lit, 500);
    // The same picture, but for a pixel or two on the edges the float sums round differently.
    EXPECT_LE(differ, 4) << "of " << lit;
}

// A character as LightWave 7 saves it: a skelegon layer loaded first (no
// geometry), its 34 bones in a hierarchy, and the skin layer using its bones.
// Bones on a worker pool give the points the caller alone gives.
TEST_F(Bones, CharacterOfThirtyFourBones) {
    std::vector<P3> points;
    std::vector<std::vector<std::uint32_t>> faces;
    for (int row = 0; row <= 40; ++row) {
        for (int col = 0; col <= 40; ++col)
            points.push_back({0.1f * float(col) - 2, 0.1f * float(row), 0.2f * float(col % 3)});
    }
    for (std::uint32_t row = 0; row < 40; ++row)
        for (std::uint32_t col = 0; col < 40; ++col)
            faces.push_back(
                {row * 41 + col, row * 41 + col + 1, (row + 1) * 41 + col + 1, (row + 1) * 41 + col});
    const Bytes body =
        test::form({test::layr(0), test::tags({"Skin"}), test::pnts(points), test::pols(faces),
                    test::surf("Skin", {test::colr(1, 1, 1)}), test::layr(1),
                    test::pnts({{0, 0, 0}, {0, 1, 0}, {0, 2, 0}}), test::pols({{0, 1}, {1, 2}}, "BONE")});
    dir.write("Objects/Hero/hero.lwo", std::string(body.begin(), body.end()));
    std::string text = std::string(kHeader) + "LoadObjectLayer 2 Objects/Hero/hero.lwo\nShowObject 6 3\n" +
                       motion("ObjectMotion", {}) + "BoneFalloffType 5\nFasterBones 1\n";
    const char* limbs[] = {"Spine", "Arm_L", "Arm_R", "Leg_L", "Leg_R", "Neck"};
    int n = 0;
    auto id = [](int number) {
        char s[16];
        std::snprintf(s, sizeof s, "4%03X0000", unsigned(number));
        return std::string(s);
    };
    BoneText pelvis;
    pelvis.name = "Pelvis";
    pelvis.restPosition = {0, 1, 0};
    pelvis.restDirection = {0, -90, 0};
    pelvis.length = 0.3f;
    text += bone(pelvis);
    ++n;
    for (const char* limb : limbs) {
        int parent = 0;
        for (int seg = 0; seg < (limb == limbs[5] ? 3 : 6) && n < 34; ++seg) {
            BoneText b;
            b.name = std::string(limb) + "_" + std::to_string(seg + 1);
            b.restPosition = {seg == 0 ? 0.1f : 0.0f, 0.0f, seg == 0 ? 0.0f : 0.3f};
            b.restDirection = {seg == 0 ? 15.0f : 0.0f, 0, 0};
            b.length = 0.3f;
            b.parent = id(parent);
            if (seg == 2) {
                b.channels = {b.restPosition.x, b.restPosition.y, b.restPosition.z, 0.3f, 0.2f, 0.0f};
            }
            parent = n;
            text += bone(b);
            ++n;
        }
    }
    ASSERT_EQ(n, 34);
    text += "\nLoadObjectLayer 1 Objects/Hero/hero.lwo\nShowObject 6 3\n" + motion("ObjectMotion", {}) +
            "UseBonesFrom 1\nBoneFalloffType 5\nFasterBones 1\n";
    Scene* s = load(text);
    ASSERT_EQ(s->objectCount, 2);
    EXPECT_EQ(s->objects[0]->isNull, 1);
    EXPECT_EQ(s->objects[0]->bonePolygonCount, 2);
    ASSERT_EQ(s->boneCount, 34);
    EXPECT_EQ(s->items[0]->boneCount, 34);
    EXPECT_EQ(s->items[1]->UseBonesFrom, 1);
    int roots = 0;
    for (int i = 0; i < s->boneCount; ++i)
        roots += s->bones[i]->bone->parentBone == 0;
    EXPECT_EQ(roots, 1);
    EXPECT_STREQ(s->bones[33]->bone->name, "Neck_3");
    ASSERT_NE(s->items[1]->boneBinding, nullptr);
    EXPECT_EQ(s->items[0]->boneBinding, nullptr) << "the skelegon layer has nothing to deform";
    const BoneBinding& binding = *s->items[1]->boneBinding;
    for (std::int32_t i = 0; i < binding.pointCount; ++i)
        EXPECT_LE(binding.offsets[i + 1] - binding.offsets[i], 4) << "faster bones";
    ASSERT_EQ(render(*s, 0.5f), kOk);
    const std::vector<Vec3> alone(s->objects[1]->points, s->objects[1]->points + s->objects[1]->pointCount);
    int movedPoints = 0;
    for (std::int32_t i = 0; i < s->objects[1]->pointCount; ++i)
        movedPoints += std::fabs(alone[std::size_t(i)].x - s->objects[1]->restPoints[i].x) > 1e-3f;
    EXPECT_GT(movedPoints, 10);
    WorkerPool pool(2);
    ctx.workers = &pool;
    ASSERT_EQ(render(*s, 0.5f), kOk);
    ctx.workers = nullptr;
    for (std::int32_t i = 0; i < s->objects[1]->pointCount; ++i) {
        EXPECT_EQ(s->objects[1]->points[i].x, alone[std::size_t(i)].x) << i;
        EXPECT_EQ(s->objects[1]->points[i].z, alone[std::size_t(i)].z) << i;
    }
    EXPECT_EQ(count("Error"), 0) << all();
}

// Endomorphs: added after the bones by default, deformed with the points when
// the object uses morphed positions; a subpatch cage deforms before it is
// refined, and the refined surface follows.
TEST_F(Bones, MorphsAndSubpatchCages) {
    std::vector<P3> quad = {{-1, -1, 5}, {1, -1, 5}, {1, 1, 5}, {-1, 1, 5}};
    std::vector<MapEntry> shift;
    for (std::uint32_t i = 0; i < 4; ++i)
        shift.push_back({i, {1, 0, 0}});
    const Bytes morphing =
        test::form({test::tags({"Skin"}), test::pnts(quad), test::vmap("MORF", 3, "shift", shift),
                    test::pols({{3, 2, 1, 0}}), test::surf("Skin", {test::colr(1, 1, 1)})});
    dir.write("Objects/morphing.lwo", std::string(morphing.begin(), morphing.end()));
    const std::string mixer = "Plugin DisplacementHandler 1 LW_MorphMixer\n1\n1\n{ Group\n  1\n  \"G\"\n}\n"
                              "{ MorfForm\n  \"shift\"\n  0\n  { Envelope\n    1\n    Key 1 0 0 0 0 0 0 0 0\n"
                              "    Behaviors 1 1\n  }\n}\nEndPlugin\n";
    BoneText turn;
    turn.channels = {0, 0, 0, kPi / 2, 0, 0}; // heading 90°: file (x, y, z) to (z, y, −x)
    for (int morphed : {0, 1}) {
        SCOPED_TRACE(morphed);
        Scene* s = load(std::string(kHeader) + "LoadObjectLayer 1 Objects/morphing.lwo\n" +
                        motion("ObjectMotion", {}) + mixer + "UseMorphedPositions " +
                        std::to_string(morphed) + "\n" + bone(turn));
        ASSERT_EQ(render(*s), kOk);
        const Mesh& m = *s->objects[0];
        for (std::int32_t i = 0; i < m.pointCount; ++i) {
            const Vec3& r = m.restPoints[i]; // stored: z negated
            const float fx = r.x + (morphed ? 1.0f : 0.0f);
            // Turned: file x' = z = −stored z, file z' = −x; stored z' = x.
            const float wantX = -r.z + (morphed ? 0.0f : 1.0f);
            EXPECT_NEAR(m.points[i].x, wantX, 2e-3f) << i;
            EXPECT_NEAR(m.points[i].z, fx, 2e-3f) << i;
        }
    }

    const Bytes cage = test::form({test::tags({"Skin"}), test::pnts(quad), test::pols({{3, 2, 1, 0}}, "PTCH"),
                                   test::surf("Skin", {test::colr(1, 1, 1)})});
    dir.write("Objects/cage.lwo", std::string(cage.begin(), cage.end()));
    BoneText lift;
    lift.channels = {0, 2, 0};
    Scene* s = load(std::string(kHeader) + "LoadObjectLayer 1 Objects/cage.lwo\n" +
                    motion("ObjectMotion", {}) + "SubPatchLevel 2 2\n" + bone(lift));
    const Mesh& m = *s->objects[0];
    ASSERT_GT(m.cagePointCount, 0);
    ASSERT_GT(m.pointCount, m.cagePointCount);
    ASSERT_EQ(s->items[0]->boneBinding->pointCount, m.cagePointCount);
    ASSERT_EQ(render(*s), kOk);
    for (std::int32_t i = 0; i < m.pointCount; ++i)
        EXPECT_NEAR(m.points[i].y - m.restPoints[i].y, 2.0f, 1e-4f) << i;
}

} // namespace
} // namespace mirvak
