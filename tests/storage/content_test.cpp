// Finding the files of scenes made on other machines: the lookup a to d over a
// content tree on disk and over an archive, its bounded index, and the reads.
#include "storage/content.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/memory.h"
#include "tests/support/archive_bytes.h"
#include "tests/support/temp_dir.h"

namespace mirvak {
namespace {

TEST(NameTails, ForeignRootsAreDroppedThenEachFolderInTurn) {
    struct Case {
        const char* name;
        std::vector<std::string> tails;
    };
    const Case cases[] = {
        {"C:\\LW\\Objects\\box.lwo", {"LW/Objects/box.lwo", "Objects/box.lwo", "box.lwo"}},
        {"Z:Dev/build/cube.lwo", {"Dev/build/cube.lwo", "build/cube.lwo", "cube.lwo"}},
        {"Macintosh HD:Users/me/tex.png", {"Users/me/tex.png", "me/tex.png", "tex.png"}},
        {"Macintosh HD:Folder:tex.png", {"Folder/tex.png", "tex.png"}},  // the old Mac's separator
        {"\\\\server\\share\\maps\\a.tga", {"share/maps/a.tga", "maps/a.tga", "a.tga"}},
        {"\\\\\\server\\share\\a.tga", {"share/a.tga", "a.tga"}},  // as the scene parser doubles a second '\'
        {"Users/me/Dev/x.lwo", {"Users/me/Dev/x.lwo", "me/Dev/x.lwo", "Dev/x.lwo", "x.lwo"}},
        {"/Users/me/x.lwo", {"Users/me/x.lwo", "me/x.lwo", "x.lwo"}},
        {"../images/./a.tga", {"images/a.tga", "a.tga"}},
        {"box.lwo", {"box.lwo"}},
        {"C:", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(nameTails(c.name, 16), c.tails);
    }
    EXPECT_EQ(nameTails("a/b/c/d.lwo", 2), (std::vector<std::string>{"c/d.lwo", "d.lwo"}));
}

class ContentLookup : public ::testing::Test {
protected:
    void SetUp() override {
        logSinks() = LogSinks{};
        logSinks().user = &lines;
        logSinks().line = [](const char* t, void* u) { static_cast<std::vector<std::string>*>(u)->push_back(t); };
    }
    void TearDown() override {
        releaseContent(content);
        logSinks() = LogSinks{};
        trackedFreeAll();
    }
    // A show as it came from another machine: the scene in Show/Scenes, its
    // objects in sibling folders, names in another case, a picture converted.
    void makeShow() {
        for (const char* file : {"Show/Scenes/cube.lwo", "Show/Objects/Wheel.LWO", "Show/models/track-road1.lwo",
                                 "Show/images/DiffMap.tga", "Show/textures/road-straighttex1A.png",
                                 "Show/textures/loop.png", "Show/Objects/sub/lid.lwo", "Show/other/lid.lwo"})
            dir.write(file, file);
        dir.write("Show/Scenes/scene.lws", "LWSC\n3\n");
    }
    bool logged(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }

    test::TempDir dir;
    std::vector<std::string> lines;
    Content content;
};

struct LookupCase {
    const char* name;
    FileKind kind;
    const char* place;  // under the test's directory; null when missing
    FoundBy by;
};

TEST_F(ContentLookup, NamesFromOtherMachinesAreFoundInTheShow) {
    makeShow();
    const LookupCase cases[] = {
        // a: as named, from the scene's folder up, in any case
        {"Objects\\wheel.lwo", FileKind::kObject, "Show/Objects/Wheel.LWO", FoundBy::kName},
        {"OBJECTS/WHEEL.LWO", FileKind::kObject, "Show/Objects/Wheel.LWO", FoundBy::kName},
        // b: without the foreign root, a tail under the content root or beside the scene
        {"Z:Dev/project/build/Debug/cube.lwo", FileKind::kObject, "Show/Scenes/cube.lwo", FoundBy::kTail},
        {"C:\\LW\\Objects\\Wheel.lwo", FileKind::kObject, "Show/Objects/Wheel.LWO", FoundBy::kTail},
        {"\\\\fileserver\\share\\Objects\\wheel.lwo", FileKind::kObject, "Show/Objects/Wheel.LWO", FoundBy::kTail},
        // c: the file name anywhere under the scene folder's parent
        {"Users/name/Dev/project/resources/objects/track/track-road1.lwo", FileKind::kObject,
         "Show/models/track-road1.lwo", FoundBy::kIndex},
        {"z:\\dev\\x\\content\\gamedata\\diffmap.tga", FileKind::kPicture, "Show/images/DiffMap.tga", FoundBy::kIndex},
        {"Macintosh HD:Users/name/game/road-straighttex1A.png", FileKind::kPicture,
         "Show/textures/road-straighttex1A.png", FoundBy::kIndex},
        // of two files of one name, the one that keeps more of the path given,
        // else the shallower
        {"Q:\\nowhere\\SUB\\lid.lwo", FileKind::kObject, "Show/Objects/sub/lid.lwo", FoundBy::kIndex},
        {"Q:\\nowhere\\else\\lid.lwo", FileKind::kObject, "Show/other/lid.lwo", FoundBy::kIndex},
        {"D:\\work\\Other\\LID.LWO", FileKind::kObject, "Show/other/lid.lwo", FoundBy::kTail},
        // d: pictures only, another extension
        {"D:LightWave_3D_7.0/loop.bmp", FileKind::kPicture, "Show/textures/loop.png", FoundBy::kStandIn},
        {"D:LightWave_3D_7.0/loop.bmp", FileKind::kObject, nullptr, FoundBy::kMissing},
        {"Objects/gone.lwo", FileKind::kObject, nullptr, FoundBy::kMissing},
    };
    SceneLookups scene(content, dir / "Show/Scenes/scene.lws", "scene.lws");
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(c.name);
        lines.clear();
        const FoundFile found = findContentFile(content, c.kind, c.name, "");
        EXPECT_EQ(found.by, c.by);
        EXPECT_EQ(found.place, c.place ? dir / c.place : "");
        if (c.by == FoundBy::kTail || c.by == FoundBy::kIndex) {
            EXPECT_EQ(lines, std::vector<std::string>{std::string(c.name) + " found at " + found.place});
        } else if (c.by == FoundBy::kMissing) {
            ASSERT_FALSE(lines.empty());
            for (const std::string& line : lines) EXPECT_EQ(line.rfind("Not found: ", 0), 0u) << line;
        } else if (c.by == FoundBy::kName) {
            EXPECT_TRUE(lines.empty());
        }
    }
}

// Two shows side by side under one parent share its index: of two files of one
// name, the one beside the asking scene or object is taken.
TEST_F(ContentLookup, TheNearestOfTwoFilesOfOneName) {
    for (const char* show : {"A", "B"}) {
        dir.write(std::string(show) + "/textures/loop.png", show);
        dir.write(std::string(show) + "/track.lws", "LWSC\n3\n");
        dir.write(std::string(show) + "/models/road.lwo", show);
    }
    for (const char* show : {"A", "B"}) {
        SCOPED_TRACE(show);
        SceneLookups scene(content, dir / (std::string(show) + "/track.lws"), "track.lws");
        EXPECT_EQ(findContentFile(content, FileKind::kObject, "Users/me/objects/road.lwo", "").place,
                  dir / (std::string(show) + "/models/road.lwo"));
        EXPECT_EQ(findContentFile(content, FileKind::kPicture, "D:LW/loop.bmp",
                                  dir / (std::string(show) + "/models/road.lwo")).place,
                  dir / (std::string(show) + "/textures/loop.png"));
    }
    EXPECT_EQ(content.counters.indexBuilds, 1);
}

// Steps b and c go by the content directory when one is given, and start from
// the object that asks as well as from the scene.
TEST_F(ContentLookup, ContentDirectoryAndTheAskingObjectsFolder) {
    makeShow();
    dir.write("Elsewhere/Objects/pod.lwo", "pod");
    dir.write("Elsewhere/Objects/pod.tga", "pod picture");
    content.contentDirectory = dir / "Show";
    EXPECT_EQ(findContentFile(content, FileKind::kObject, "models\\track-road1.lwo", "").place,
              dir / "Show/models/track-road1.lwo");
    // No scene: the picture beside the object that names it.
    const FoundFile pic = findContentFile(content, FileKind::kPicture, "C:\\tex\\pod.tga", dir / "Elsewhere/Objects/pod.lwo");
    EXPECT_EQ(pic.by, FoundBy::kTail);
    EXPECT_EQ(pic.place, dir / "Elsewhere/Objects/pod.tga");
    // The index is the content directory's, not the scene's.
    EXPECT_EQ(findContentFile(content, FileKind::kPicture, "X:diffmap.TGA", "").place, dir / "Show/images/DiffMap.tga");
    EXPECT_EQ(findContentFile(content, FileKind::kObject, "x:pod.lwo", "").by, FoundBy::kMissing);
}

// A lookup is made once per content: the same name again costs nothing and
// says nothing; another content knows nothing of it.
TEST_F(ContentLookup, LookupsAreCachedPerContent) {
    makeShow();
    SceneLookups scene(content, dir / "Show/Scenes/scene.lws", "scene.lws");
    const FoundFile first = findContentFile(content, FileKind::kObject, "C:track-road1.lwo", "");
    ASSERT_EQ(first.by, FoundBy::kIndex);
    EXPECT_EQ(content.counters.lookups, 1);
    EXPECT_EQ(content.counters.indexBuilds, 1);
    lines.clear();
    for (int i = 0; i < 50; ++i) EXPECT_EQ(findContentFile(content, FileKind::kObject, "C:track-road1.lwo", "").place, first.place);
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(content.counters.lookups, 1);
    EXPECT_EQ(findContentFile(content, FileKind::kObject, "C:\\work\\cube.lwo", "").by, FoundBy::kTail);
    EXPECT_EQ(content.counters.indexBuilds, 1) << "one index for the scene's tree";

    FileImage file;
    ASSERT_EQ(readFoundFile(content, first, "C:track-road1.lwo", &file), kOk);
    EXPECT_EQ(std::string(file.data, file.data + file.size), "Show/models/track-road1.lwo");
    EXPECT_STREQ(file.path, "C:track-road1.lwo");
    releaseFileImage(&file);
    EXPECT_EQ(content.counters.fileReads, 1);
    EXPECT_EQ(content.counters.readsByPlace[first.place], 1);

    Content other;  // side by side, a show of its own
    dir.write("Other/Scenes/scene.lws", "LWSC\n3\n");
    dir.write("Other/models/track-road1.lwo", "the other one");
    SceneLookups otherScene(other, dir / "Other/Scenes/scene.lws", "scene.lws");
    EXPECT_EQ(findContentFile(other, FileKind::kObject, "C:track-road1.lwo", "").place,
              dir / "Other/models/track-road1.lwo");
    EXPECT_EQ(findContentFile(content, FileKind::kObject, "C:track-road1.lwo", "").place, first.place);
}

// Starting from a home folder or the root never crawls: the index stops at its
// bounds, with one warning, and what lies beyond is not found.
TEST_F(ContentLookup, TheIndexIsBounded) {
    for (int i = 0; i < 30; ++i) dir.write("Wide/Scenes/f" + std::to_string(i) + ".txt", "x");
    dir.write("Wide/Scenes/scene.lws", "LWSC\n3\n");
    dir.write("Wide/zz/last.lwo", "x");
    std::string deep = "Deep";
    for (int i = 0; i < 9; ++i) deep += "/d" + std::to_string(i);
    dir.write(deep + "/bottom.lwo", "x");
    dir.write("Deep/Scenes/scene.lws", "LWSC\n3\n");
    dir.write("Deep/d0/d1/top.lwo", "x");

    content.rules.indexEntries = 20;
    {
        SceneLookups scene(content, dir / "Wide/Scenes/scene.lws", "scene.lws");
        lines.clear();
        EXPECT_EQ(findContentFile(content, FileKind::kObject, "C:last.lwo", "").by, FoundBy::kMissing);
        EXPECT_EQ(std::count(lines.begin(), lines.end(),
                             "Warning : " + (dir / "Wide") +
                                 " holds more than 20 files and folders, the files beyond them are not searched !"),
                  1);
        EXPECT_EQ(content.counters.indexEntries, 20);
        lines.clear();
        EXPECT_EQ(findContentFile(content, FileKind::kObject, "C:other.lwo", "").by, FoundBy::kMissing);
        EXPECT_TRUE(std::none_of(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("Warning", 0) == 0; }))
            << "one warning per index";
    }
    content.rules = ContentRules{};
    {
        SceneLookups scene(content, dir / "Deep/Scenes/scene.lws", "scene.lws");
        lines.clear();
        EXPECT_EQ(findContentFile(content, FileKind::kObject, "C:top.lwo", "").place, dir / "Deep/d0/d1/top.lwo");
        EXPECT_TRUE(logged("Warning : " + (dir / "Deep") +
                           " has folders more than 8 levels deep, the files in them are not searched !"));
        EXPECT_EQ(findContentFile(content, FileKind::kObject, "C:bottom.lwo", "").by, FoundBy::kMissing);
    }
}

TEST_F(ContentLookup, TheSameStepsRunOverAnArchiveAndNeverTheDisk) {
    dir.write("Show/Objects/disk.lwo", "on disk only");
    const std::string bytes = test::archiveBytes({
        {"Show\\Scenes\\scene.lws", "LWSC\n3\n"},
        {"Show\\Scenes\\cube.lwo", "cube"},
        {"Show\\Objects\\Wheel.lwo", "wheel"},
        {"Show\\models\\track-road1.lwo", "track"},
        {"Show\\textures\\loop.png", "loop"},
    });
    ASSERT_EQ(openArchiveBytes(content.archive, test::asBytes(bytes)), kOk);
    SceneLookups scene(content, "Show\\Scenes\\scene.lws", "Show\\Scenes\\scene.lws");
    const LookupCase cases[] = {
        {"Objects\\wheel.lwo", FileKind::kObject, "Show\\Objects\\Wheel.lwo", FoundBy::kName},
        {"Z:Dev/build/cube.lwo", FileKind::kObject, "Show\\Scenes\\cube.lwo", FoundBy::kTail},
        {"Users/me/objects/track/TRACK-ROAD1.LWO", FileKind::kObject, "Show\\models\\track-road1.lwo",
         FoundBy::kIndex},
        {"D:LightWave/loop.bmp", FileKind::kPicture, "Show\\textures\\loop.png", FoundBy::kStandIn},
        {"Objects\\disk.lwo", FileKind::kObject, nullptr, FoundBy::kMissing},
    };
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(c.name);
        const FoundFile found = findContentFile(content, c.kind, c.name, "");
        EXPECT_EQ(found.by, c.by);
        EXPECT_EQ(found.place, c.place ? c.place : "");
    }
    FileImage file;
    const FoundFile wheel = findContentFile(content, FileKind::kObject, "Objects\\wheel.lwo", "");
    ASSERT_EQ(readFoundFile(content, wheel, "Objects\\wheel.lwo", &file), kOk);
    EXPECT_EQ(std::string(file.data, file.data + file.size), "wheel");
    releaseFileImage(&file);
    EXPECT_EQ(content.counters.fileReads, 1);
}

TEST_F(ContentLookup, RecordsAndWarningsOncePerScene) {
    recordContentFile(content, FileKind::kPicture, "a.tga", "x.lwo", {});
    recordContentFile(content, FileKind::kPicture, "a.tga", "x.lwo", {});
    recordContentFile(content, FileKind::kPicture, "a.tga", "y.lwo", {});
    EXPECT_EQ(content.records.size(), 2u);
    {
        SceneLookups scene(content, "one.lws", "one.lws");
        EXPECT_TRUE(firstReportOfMissing(content, FileKind::kPicture, "Images\\A.tga"));
        EXPECT_FALSE(firstReportOfMissing(content, FileKind::kPicture, "images\\a.TGA"));
        EXPECT_TRUE(firstReportOfMissing(content, FileKind::kObject, "images\\a.TGA"));
    }
    SceneLookups next(content, "two.lws", "two.lws");
    EXPECT_TRUE(firstReportOfMissing(content, FileKind::kPicture, "Images\\A.tga")) << "each scene says it again";
}

}  // namespace
}  // namespace mirvak
