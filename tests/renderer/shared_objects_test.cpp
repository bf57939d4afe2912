// Scenes loaded through a content, as they come from other machines: one object
// named by many lines is read once and shared; what moves per item stays per
// item; layers with nothing to draw still move and carry their children; two
// scenes load side by side. Content trees are made on disk by each test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/maths.h"
#include "core/memory.h"
#include "core/status.h"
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
using test::P3;

const std::string kTinyTga{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 24, 0, 10, 20, 30};

std::vector<P3> quadPoints() { return {{-1, -1, 5}, {1, -1, 5}, {1, 1, 5}, {-1, 1, 5}}; }

class SharedObjects : public ::testing::Test {
protected:
    void SetUp() override {
        fillTrigTables();
        logSinks() = LogSinks{};
        logSinks().user = &lines;
        logSinks().line = [](const char* t, void* u) { static_cast<std::vector<std::string>*>(u)->push_back(t); };
        ASSERT_EQ(setUpPlayerImages(content), kOk);
        lines.clear();
        ctx.viewport = canvas.viewport();
    }
    void TearDown() override {
        for (Scene* s : scenes) releaseSceneObjects(s);
        releaseContent(content);
        releaseRenderBuffers(ctx.buffers);
        logSinks() = LogSinks{};
        trackedFreeAll();
    }
    void writeObject(const std::string& rel, const Bytes& bytes) { dir.write(rel, std::string(bytes.begin(), bytes.end())); }
    Scene* load(Content& from, const std::string& rel, int* rc = nullptr) {
        Scene* s = new (trackedAlloc(sizeof(Scene))) Scene();
        scenes.push_back(s);
        const int r = loadScene(from, s, (dir / rel).c_str(), nullptr);
        if (rc) *rc = r;
        else EXPECT_EQ(r, kOk) << (lines.empty() ? "" : lines.back());
        return s;
    }
    int render(Scene& s, float fraction) {
        FrameOptions options;
        options.frameFraction = fraction;
        options.clear = true;
        Scene* list[1] = {&s};
        sizeRenderBuffersForScenes(ctx.buffers, list, 1, false);
        return renderFrame(ctx, s, canvas.target(), options);
    }
    std::string all() const {
        std::string t;
        for (const std::string& l : lines) t += l + "\n";
        return t;
    }
    int count(const std::string& prefix) const {
        return int(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
    }

    test::TempDir dir;
    std::vector<std::string> lines;
    Content content;
    std::vector<Scene*> scenes;
    test::Canvas canvas{64, 48};
    RenderContext ctx;
};

// The case of a scene from another machine that names one ship sixty times by
// a path of its author's disk: one read, one parse, one line about its missing
// picture, and every item draws the same geometry.
TEST_F(SharedObjects, SceneNamingOneObjectFiftyTimesReadsItOnce) {
    writeObject("Show/Objects/ship.lwo",
                test::form({test::tags({"Hull", "Dish", "Engine"}), test::pnts(quadPoints()),
                            test::pols({{0, 1, 2}, {0, 2, 3}}), test::ptag({{0, 0}, {1, 1}}),
                            test::clip(1, "Images\\hull.tga"), test::clip(2, "Images\\gone.tga"),
                            test::surf("Hull", {test::blok({test::imap(), test::u2Sub("PROJ", 0), test::vxSub("IMAG", 1)})}),
                            test::surf("Dish", {test::blok({test::imap(), test::u2Sub("PROJ", 0), test::vxSub("IMAG", 2)})}),
                            test::surf("Engine", {test::blok({test::imap(), test::u2Sub("PROJ", 0), test::vxSub("IMAG", 2)})})}));
    dir.write("Show/Images/hull.tga", kTinyTga);
    std::string text = "LWSC\n3\n\nPreviewFirstFrame 0\nPreviewLastFrame 30\nFramesPerSecond 30\n";
    for (int i = 0; i < 50; ++i) text += "LoadObjectLayer 1 C:\\Work\\Objects\\ship.lwo\nObjectMotion\n";
    dir.write("Show/Scenes/fleet.lws", text);

    Scene* s = load(content, "Show/Scenes/fleet.lws");
    ASSERT_EQ(s->objectCount, 50);
    EXPECT_EQ(content.counters.fileReads, 3) << "the scene, the object, its one picture";
    EXPECT_EQ(content.counters.objectParses, 1);
    EXPECT_EQ(content.counters.pictureDecodes, 1);
    EXPECT_EQ(content.counters.readsByPlace[dir / "Show/Objects/ship.lwo"], 1);
    EXPECT_EQ(s->triangleTotal, 100);
    for (int i = 1; i < s->objectCount; ++i) {
        EXPECT_EQ(s->objects[i]->triangles, s->objects[0]->triangles) << i;
        EXPECT_EQ(s->objects[i]->surfaces, s->objects[0]->surfaces) << i;
        EXPECT_NE(s->objects[i], s->objects[0]) << "each item its own record";
    }
    EXPECT_EQ(s->objects[0]->surfaces[0].textured, 1);
    EXPECT_NE(s->objects[0]->surfaces[0].image->pixels, nullptr);
    EXPECT_EQ(s->objects[0]->surfaces[1].textured, 0);
    // One warning for the missing picture, naming who wanted it; nothing else to see.
    EXPECT_EQ(count("Warning"), 1) << all();
    EXPECT_EQ(count("Error"), 0);
    EXPECT_EQ(count("Warning : picture Images\\gone.tga (C:\\Work\\Objects\\ship.lwo: Dish, Engine) not found, "
                    "drawn untextured !"),
              1);
    EXPECT_EQ(count("C:\\Work\\Objects\\ship.lwo found at " + (dir / "Show/Objects/ship.lwo")), 1);
    EXPECT_EQ(render(*s, 0.5f), kOk);
    EXPECT_EQ(ctx.drawList.count, 50);
}

// Endomorphs, morph targets and dissolve are the item's: two items of one
// morphing object show two shapes.
TEST_F(SharedObjects, InstancesMorphOnTheirOwn) {
    writeObject("Show/Objects/blob.lwo",
                test::form({test::tags({"Skin"}), test::pnts(quadPoints()), test::vmap("MORF", 3, "bend", {{0, {0, 0, 2}}}),
                            test::pols({{0, 1, 2, 3}}), test::surf("Skin", {test::colr(1, 1, 1)})}));
    std::vector<P3> wide = quadPoints();
    for (P3& p : wide) p.x *= 2;
    writeObject("Show/Objects/flat.lwo", test::form({test::pnts(wide), test::pols({{0, 1, 2, 3}})}));
    auto morph = [](const char* value) {
        return std::string("{ Group\n 0\n \"G\"\n}\n{ MorfForm\n \"bend\"\n 1\n{ Envelope\n  1\n  Key ") + value +
               " 0 0 0 0 0 0 0 0\n  Behaviors 1 1\n}\n}\n";
    };
    dir.write("Show/Scenes/blobs.lws", "LWSC\n3\n\nPreviewLastFrame 30\nFramesPerSecond 30\n"
                                       "LoadObjectLayer 1 Objects/blob.lwo\nObjectMotion\n" + morph("1") +
                                       "LoadObjectLayer 1 Objects/blob.lwo\nObjectMotion\n" + morph("0.5") +
                                       "LoadObjectLayer 1 Objects/flat.lwo\nObjectMotion\nObjectDissolve 0.25\n"
                                       "LoadObjectLayer 1 Objects/flat.lwo\nObjectMotion\nMorphTarget 5\nMorphAmount 1\n"
                                       "LoadObjectLayer 1 Objects/blob.lwo\nObjectMotion\n");
    Scene* s = load(content, "Show/Scenes/blobs.lws");
    ASSERT_EQ(s->objectCount, 5);
    EXPECT_EQ(content.counters.objectParses, 2);
    Mesh& a = *s->objects[0];
    Mesh& b = *s->objects[1];
    EXPECT_NE(a.points, b.points) << "working points of their own";
    EXPECT_EQ(a.restPoints, b.restPoints) << "the loaded shape, shared";
    EXPECT_EQ(s->objects[2]->points, s->objects[2]->instanceOf->points) << "a still instance shares them";
    EXPECT_EQ(s->objects[4]->isMorphTarget, 1);
    EXPECT_EQ(a.isMorphTarget, 0) << "the mark is the item's, not the file's";
    ASSERT_EQ(render(*s, 0.0f), kOk);
    EXPECT_FLOAT_EQ(a.points[0].z - a.restPoints[0].z, -2.0f);  // z negated as stored
    EXPECT_FLOAT_EQ(b.points[0].z - b.restPoints[0].z, -1.0f);
    EXPECT_FLOAT_EQ(ctx.drawList.items[2].opacity, 0.75f);
    EXPECT_FLOAT_EQ(ctx.drawList.items[3].opacity, s->objects[3]->opacity);
    // The morphing flat item took the blob's shape; the still one kept its own,
    // and so did the loaded mesh they share.
    EXPECT_NE(s->objects[3]->points, s->objects[3]->restPoints);
    EXPECT_FLOAT_EQ(s->objects[3]->points[1].x, a.restPoints[1].x);
    EXPECT_FLOAT_EQ(s->objects[2]->points[1].x, 2 * a.restPoints[1].x);
    EXPECT_FLOAT_EQ(s->objects[3]->restPoints[1].x, 2 * a.restPoints[1].x);
}

// Two shows whose scenes name the same relative paths: each finds its own files,
// in one content or in two.
TEST_F(SharedObjects, TwoScenesSideBySide) {
    writeObject("A/Objects/box.lwo", test::form({test::pnts(quadPoints()), test::pols({{0, 1, 2}})}));
    writeObject("B/Objects/box.lwo", test::form({test::pnts(quadPoints()), test::pols({{0, 1, 2}, {0, 2, 3}})}));
    for (const char* show : {"A", "B"})
        dir.write(std::string(show) + "/Scenes/s.lws", "LWSC\n3\n\nLoadObjectLayer 1 Objects\\box.lwo\nObjectMotion\n");
    Content other;
    Scene* a = load(content, "A/Scenes/s.lws");
    Scene* b = load(other, "B/Scenes/s.lws");
    EXPECT_EQ(a->objects[0]->triangleCount, 1);
    EXPECT_EQ(b->objects[0]->triangleCount, 2);
    Scene* b2 = load(content, "B/Scenes/s.lws");  // the same content, after A
    EXPECT_EQ(b2->objects[0]->triangleCount, 2);
    EXPECT_EQ(content.counters.objectParses, 2);
    releaseSceneObjects(b);
    scenes.erase(std::find(scenes.begin(), scenes.end(), b));
    releaseContent(other);
}

// A character's skelegon layer, a curve and a cloud of points: items without
// geometry that still move and carry their children; the scene plays.
TEST_F(SharedObjects, LayersWithNothingToDrawStillMoveTheirChildren) {
    writeObject("Show/Objects/rig.lwo",
                test::form({test::layr(0), test::pnts(quadPoints()), test::pols({{0, 1, 2, 3}}), test::layr(1),
                            test::pnts(quadPoints()), test::pols({{0, 1}, {1, 2}}, "BONE")}));
    writeObject("Show/Objects/curve.lwo", test::form({test::pnts(quadPoints()), test::pols({{0, 1, 2, 3}}, "CURV")}));
    writeObject("Show/Objects/dots.lwo", test::form({test::pnts(quadPoints())}));
    const std::string moving = "NumChannels 9\nChannel 0\n{ Envelope\n  2\n  Key 0 0 3 0 0 0 0 0 0\n"
                               "  Key 4 1 3 0 0 0 0 0 0\n  Behaviors 1 1\n}\n";
    dir.write("Show/Scenes/char.lws", "LWSC\n3\n\nPreviewLastFrame 30\nFramesPerSecond 30\n"
                                      "LoadObjectLayer 2 Objects/rig.lwo\nObjectMotion\n" + moving +
                                      "LoadObjectLayer 1 Objects/rig.lwo\nObjectMotion\nParentItem 10000000\n"
                                      "LoadObjectLayer 1 Objects/curve.lwo\nObjectMotion\n"
                                      "LoadObjectLayer 1 Objects/dots.lwo\nObjectMotion\n");
    Scene* s = load(content, "Show/Scenes/char.lws");
    ASSERT_EQ(s->objectCount, 4);
    EXPECT_EQ(s->objects[0]->isNull, 1);
    EXPECT_EQ(s->objects[0]->bonePolygonCount, 2);
    EXPECT_EQ(s->objects[1]->isNull, 0);
    EXPECT_EQ(s->objects[2]->isNull, 1);
    EXPECT_EQ(s->objects[3]->isNull, 1);
    EXPECT_EQ(s->items[1]->parent, 1);
    EXPECT_EQ(count("Warning"), 3) << all();
    EXPECT_EQ(count("Warning : Objects\\curve.lwo has nothing to draw (only CURV polygons), it is kept without "
                    "geometry !"),
              1);
    EXPECT_EQ(count("Warning : Objects\\rig.lwo layer 2 has nothing to draw (only BONE polygons), it is kept "
                    "without geometry !"),
              1);
    EXPECT_EQ(count("Error"), 0);
    // The child follows its skeleton: 4 units to the side at the end of the scene.
    ASSERT_EQ(render(*s, 0.0f), kOk);
    const float x0 = ctx.drawList.items[1].modelView[3];
    ASSERT_EQ(render(*s, 1.0f), kOk);
    EXPECT_NEAR(std::fabs(ctx.drawList.items[1].modelView[3] - x0), 4.0f, 1e-3f);
}

// A missing object is an error naming the scene, and the scene does not load.
TEST_F(SharedObjects, AMissingObjectNamesTheSceneThatWantedIt) {
    dir.write("Show/Scenes/s.lws", "LWSC\n3\n\nLoadObjectLayer 1 Objects\\gone.lwo\nObjectMotion\n");
    int rc = 0;
    load(content, "Show/Scenes/s.lws", &rc);
    EXPECT_EQ(rc, kFailed);
    const std::vector<std::string> errors = [&] {
        std::vector<std::string> e;
        for (const std::string& l : lines)
            if (l.rfind("Error", 0) == 0 || l.rfind("Warning", 0) == 0) e.push_back(l);
        return e;
    }();
    EXPECT_EQ(errors, (std::vector<std::string>{
                          "Error : object Objects\\gone.lwo (" + (dir / "Show/Scenes/s.lws") + ") not found !",
                          "Error : can not load Objects\\gone.lwo !",
                          "Error : there is a parsing problem with " + (dir / "Show/Scenes/s.lws") + " !"}));
}

}  // namespace
}  // namespace mirvak
