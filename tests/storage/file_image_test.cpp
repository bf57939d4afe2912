/*
 * Tests for loading, reading and writing whole files through a content, and for the path rules
 * those loads depend on. `loadFileImage` is given a fixed-size name buffer that it can rewrite in
 * place. It finds the file under the content directory, or under the folders of a scene while a
 * `SceneLookups` object lives, and logs where it found the file or each place it tried. The
 * fixture captures every log line so that tests can check what was said. Host paths are split by
 * `splitWindowsPath` into a drive flag and a slash-separated rest.
 */
#include "storage/file_image.h"

#include <gtest/gtest.h>

#include "storage/content.h"

#include <cstring>
#include <vector>

#include "core/log.h"
#include "core/memory.h"
#include "storage/host_path.h"
#include "tests/support/temp_dir.h"

namespace mirvak {
namespace {

// Each test gets its own temporary directory and an empty `Content`. SetUp points the log sink's
// user pointer at `lines`, so each logged line is appended there. TearDown resets the sinks and
// frees every tracked allocation, so buffers from a failed load do not outlive the test.
class FileLayer : public ::testing::Test {
protected:
    void SetUp() override {
        logSinks() = LogSinks{};
        logSinks().user = &lines;
        logSinks().line = [](const char* t, void* u) { static_cast<std::vector<std::string>*>(u)->push_back(t); };
    }
    void TearDown() override {
        logSinks() = LogSinks{};
        trackedFreeAll();
    }
    // Loads path through a 192-character buffer as the callers do.
    int load(const std::string& path, FileImage& image, std::string* repaired = nullptr) {
        // The buffer is zeroed and `strncpy` copies at most `kPathMax` characters, so the last
        // byte stays a terminator even for an overlong path. Because the loader may rewrite `buf`
        // in place, it is copied back into `repaired` afterwards.
        char buf[kPathMax + 1] = {};
        std::strncpy(buf, path.c_str(), kPathMax);
        const int rc = loadFileImage(content, &image, buf);
        if (repaired) *repaired = buf;
        return rc;
    }
    test::TempDir dir;
    std::vector<std::string> lines;
    Content content;
};

TEST_F(FileLayer, DriveRepairs) {
    // None of these files exist, so each load fails, but the repair is still done. A leading
    // backslash gains drive `C:`, and a drive with no separator gains one: `"E:box.lwo"` becomes
    // `"E:\box.lwo"`. The repaired name is written back to the buffer, stored in `image.path` and
    // used in the error line.
    const struct { const char* in; const char* out; } cases[] = {
        {"\\objects\\box.lwo", "C:\\objects\\box.lwo"},
        {"E:box.lwo", "E:\\box.lwo"},
        {"E:\\box.lwo", "E:\\box.lwo"},
        {"box.lwo", "box.lwo"},
        {"C:", "C:\\"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        FileImage image;
        std::string repaired;
        EXPECT_EQ(load(c.in, image, &repaired), kCannotOpen);
        EXPECT_EQ(repaired, c.out);
        EXPECT_STREQ(image.path, c.out);
        EXPECT_EQ(lines.back(), std::string("Error while opening ") + c.out + " !");
    }
}

TEST_F(FileLayer, ReadsWholeFilesAndZeroLength) {
    dir.write("data.bin", std::string("\0\1\2abc", 6));
    dir.write("empty.bin", "");
    FileImage image;
    ASSERT_EQ(load("data.bin", image), kOk);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(image.data), std::size_t(image.size)), std::string("\0\1\2abc", 6));
    EXPECT_EQ(releaseFileImage(&image), kOk);
    EXPECT_EQ(image.data, nullptr);
    EXPECT_EQ(releaseFileImage(&image), kOk);  // already released: no change
    FileImage empty;
    ASSERT_EQ(load("empty.bin", empty), kOk);
    EXPECT_EQ(empty.size, 0);
    // A null image or a null name is refused before any lookup.
    EXPECT_EQ(loadFileImage(content, nullptr, nullptr), kMissingArgument);
    FileImage disk;
    EXPECT_EQ(readDiskFile(&disk, "DATA.BIN"), kOk);  // any case, no lookup
    EXPECT_EQ(disk.size, 6);
    EXPECT_EQ(readDiskFile(&disk, "nowhere.bin"), kCannotOpen);
    EXPECT_EQ(readDiskFile(nullptr, "data.bin"), kMissingArgument);
    EXPECT_EQ(releaseFileImage(nullptr), kMissingArgument);
    EXPECT_EQ(openStdioFile("data.bin", 2), nullptr);
}

TEST_F(FileLayer, ContentPathAndCaseInsensitiveNames) {
    dir.write("LW/Objects/Box.lwo", "box");
    dir.write("LW/Images/Wood.JPG", "wood");
    content.contentDirectory = dir / "LW";
    // Forward slashes, backslashes, a drive prefix and a leading separator all resolve under the
    // content directory, whatever the case of the letters.
    const char* found[] = {"Objects\\box.lwo", "objects/BOX.LWO", "C:\\objects\\box.lwo", "C:images/wood.jpg",
                           "\\Images\\Wood.JPG"};
    for (const char* name : found) {
        SCOPED_TRACE(name);
        FileImage image;
        EXPECT_EQ(load(name, image), kOk);
        EXPECT_GT(image.size, 0);
    }
    FileImage image;
    EXPECT_EQ(load("Objects\\missing.lwo", image), kCannotOpen);
    EXPECT_EQ(image.data, nullptr);
}

TEST_F(FileLayer, SceneFoldersWhenNoContentPath) {
    dir.write("Content/Objects/ball.lwo", "ball");
    FileImage image;
    // With neither a content directory nor a scene, a relative name is searched only where it was
    // asked for.
    EXPECT_EQ(load("Objects/ball.lwo", image), kCannotOpen);
    {
        // While a scene loads, its folder and the folders above it stand in.
        SceneLookups scene(content, dir / "Content/Scenes/x.lws", "x.lws");
        lines.clear();
        EXPECT_EQ(load("Objects/ball.lwo", image), kOk);
        // Found under a fallback: one plain line saying where, nothing about the misses.
        EXPECT_EQ(lines, (std::vector<std::string>{"Objects/ball.lwo found at " + (dir / "Content/Objects/ball.lwo")}));
        releaseFileImage(&image);
        lines.clear();
        EXPECT_EQ(load("Objects\\gone.lwo", image), kCannotOpen);
        // On a miss, each place tried is logged in order. First comes the name with its
        // backslashes turned to slashes, then the scene's folder, then its parent. The error line
        // last keeps the name exactly as it was asked.
        ASSERT_GE(lines.size(), 4u);
        EXPECT_EQ(lines[0], "Not found: Objects/gone.lwo");
        EXPECT_EQ(lines[1], "Not found: " + (dir / "Content/Scenes/Objects/gone.lwo"));
        EXPECT_EQ(lines[2], "Not found: " + (dir / "Content/Objects/gone.lwo"));
        EXPECT_EQ(lines.back(), "Error while opening Objects\\gone.lwo !");
    }
    EXPECT_EQ(load("Objects/ball.lwo", image), kCannotOpen);  // the scene's folders went with it
    lines.clear();
    dir.write("here.bin", "x");
    EXPECT_EQ(load("here.bin", image), kOk);
    EXPECT_TRUE(lines.empty()) << "found where it was asked for: nothing to say";
    releaseFileImage(&image);
}

TEST_F(FileLayer, PrecacheNamesAreSilent) {
    FileImage image;
    // A failed load of a name ending in `.PRK` or `.prk` logs nothing, while `.Prk` still logs.
    EXPECT_EQ(load("scene.PRK", image), kCannotOpen);
    EXPECT_EQ(load("scene.prk", image), kCannotOpen);
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(load("scene.Prk", image), kCannotOpen);  // the test is case-sensitive
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Error while opening scene.Prk !");
}

TEST_F(FileLayer, OverlongComposedPathsAreNotFound) {
    // The file exists on disk, so only the length of the composed path makes it unfound: a
    // 120-character folder, a slash and a 100-character name.
    const std::string deep(120, 'd');
    dir.write(deep + "/" + std::string(100, 'f'), "x");
    content.contentDirectory = dir / deep;
    FileImage image;
    EXPECT_EQ(load(std::string(100, 'f'), image), kCannotOpen);  // content path would pass 191
}

TEST_F(FileLayer, WriteCreatesAndReportsFailure) {
    // The write puts `size` bytes from `data` at `path`. A missing parent folder yields
    // `kCannotWrite` and a log line.
    FileImage out;
    std::strcpy(out.path, "snap.tga");
    std::uint8_t bytes[3] = {1, 2, 3};
    out.data = bytes;
    out.size = 3;
    EXPECT_EQ(writeFileImage(&out), kOk);
    EXPECT_EQ(dir.read("snap.tga"), "\1\2\3");
    std::strcpy(out.path, "no/such/dir/snap.tga");
    EXPECT_EQ(writeFileImage(&out), kCannotWrite);
    EXPECT_EQ(lines.back(), "Cannot write file");
    EXPECT_EQ(writeFileImage(nullptr), kMissingArgument);
}

TEST(HostPath, SplitsDrivesAndSeparators) {
    const struct { const char* in; bool drive; const char* rest; } cases[] = {
        {"C:\\dir\\file.lwo", true, "dir/file.lwo"},
        {"C:dir/file.lwo", true, "dir/file.lwo"},
        {"Objects\\a.lwo", false, "Objects/a.lwo"},
        {"/abs/a.lwo", false, "/abs/a.lwo"},
    };
    for (const auto& c : cases) {
        // A drive prefix is stripped whether or not a backslash follows it. Backslashes become
        // slashes, and a leading slash with no drive is kept.
        const HostPath hp = splitWindowsPath(c.in);
        EXPECT_EQ(hp.hadDrive, c.drive) << c.in;
        EXPECT_EQ(hp.rest, c.rest) << c.in;
    }
}

}  // namespace
}  // namespace mirvak
