// mirvak render run as the user runs it: which frames a scene renders to, and a
// frame file that cannot be written.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/status.h"
#include "images/image.h"
#include "tests/objects/lwo_writer.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"

namespace mirvak {
namespace {

using test::CommandRun;

// No -q is added, unlike the pack tests, so each test chooses its own echo level.
CommandRun mirvak(const std::string& args) {
    return test::runCommand(std::string(MIRVAK_BINARY) + " " + args);
}

// Lists one directory without recursing. The set makes comparisons independent of order, and it
// throws if the directory does not exist.
std::set<std::string> filesIn(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

// Frames 0 to 60 rendered every second frame; previewed every frame.
constexpr const char* kScene =
    "LWSC\n3\n\nFirstFrame 0\nLastFrame 60\nFrameStep 2\nPreviewFirstFrame 0\nPreviewLastFrame 60\n"
    "PreviewFrameStep 1\nFramesPerSecond 30\n\nAddCamera\nCameraName Camera\n";

TEST(RenderCommand, FramesOfTheScenesRangeOrAsAsked) {
    struct Case {
        const char* name;
        const char* options;
        std::set<std::string> files;
    };
    // Frames 0, 2, …, 60 make 31 names, formatted the way the --out pattern %02d prints them.
    std::set<std::string> everySecond;
    for (int f = 0; f <= 60; f += 2) {
        char name[16];
        std::snprintf(name, sizeof name, "%02d.png", f);  // not a string sum: g++ 12 warns about those falsely
        everySecond.insert(name);
    }
    // --frames 3 is expected to give three files, 00 to 02. --at 0.5 gives a single file named 00,
    // not the scene frame 15 that 0.5 s is at 30 fps, so files are numbered by a counter from
    // zero.
    const Case cases[] = {
        {"the scene's own range", "", everySecond},
        {"--frames", "--frames 3", {"00.png", "01.png", "02.png"}},
        {"--at", "--at 0.5", {"00.png"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        dir.write("s.lws", kScene);
        // The trailing space lets the options be appended directly; an empty option string leaves
        // only a harmless space.
        std::string args = "render s.lws --size 16x12 --out out/%02d.png ";
        args += c.options;
        const CommandRun run = mirvak(args);
        ASSERT_EQ(run.exitCode, 0) << run.out;
        EXPECT_EQ(filesIn(dir / "out"), c.files);
        char result[32];
        // Searching for "<count> frame" matches both "1 frame" and "31 frames" in the summary.
        std::snprintf(result, sizeof result, "%zu frame", c.files.size());
        EXPECT_NE(run.out.find(result), std::string::npos) << run.out;
    }
}

// The fifth frame's file is the full device: writing it fails as on a full disk.
TEST(RenderCommand, AFrameThatCannotBeWrittenStopsTheRenderWithItsName) {
    test::TempDir dir;
    dir.write("s.lws", kScene);
    std::filesystem::create_directories(dir / "out");
    // Writes to /dev/full fail with ENOSPC. Frame 8 comes fifth in 0, 2, 4, 6, 8.
    std::filesystem::create_symlink("/dev/full", dir / "out/0008.png");
    const CommandRun run = mirvak("-q render s.lws --size 16x12 --out out/%04d.png");
    EXPECT_EQ(run.exitCode, 1) << run.out;
    EXPECT_NE(run.out.find("cannot write 'out/0008.png'"), std::string::npos) << run.out;
    // Frames 0, 2, 4 and 6 are written; the full count of 31 must never be reported.
    EXPECT_NE(run.out.find("4 frames written before it"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("31 frames written"), std::string::npos) << run.out;
    // 0008.png still shows up because the symlink stays even though the write failed.
    EXPECT_EQ(filesIn(dir / "out"), (std::set<std::string>{"0000.png", "0002.png", "0004.png", "0006.png", "0008.png"}))
        << "no frame after the failed one";
}

TEST(RenderCommand, PngLevelIsChecked) {
    test::TempDir dir;
    dir.write("s.lws", kScene);
    // Level 10 is expected to be rejected as a usage error, exit code 2, so 0 and 9 are the
    // accepted ends tried next.
    EXPECT_EQ(mirvak("render s.lws --out a.png --at 0 --png-level 10").exitCode, 2);
    const CommandRun stored = mirvak("render s.lws --size 64x48 --out stored.png --at 0 --png-level 0");
    const CommandRun small = mirvak("render s.lws --size 64x48 --out small.png --at 0 --png-level 9");
    ASSERT_EQ(stored.exitCode, 0) << stored.out;
    ASSERT_EQ(small.exitCode, 0) << small.out;
    // Both files hold the same 64x48 frame, so only the compression level differs, and level 0
    // must come out larger.
    EXPECT_GT(std::filesystem::file_size(dir / "stored.png"), std::filesystem::file_size(dir / "small.png"));
}

// A TGA frame holds the same picture as a PNG of the same frame: rows bottom
// first, bytes blue, green, red.
TEST(RenderCommand, TgaFramesMatchPngFrames) {
    test::TempDir dir;
    // The shipped demo scene is used so the frame has visible content.
    const std::string demo = std::string(MIRVAK_SOURCE_DIR) + "/demo/demo.lws";
    for (const char* out : {"a.tga", "a.png"}) {
        const CommandRun run = mirvak("-q render " + demo + " --size 64x48 --at 0.3 --out " + out);
        ASSERT_EQ(run.exitCode, 0) << run.out;
    }
    const auto bytesOf = [&](const char* name) {
        const std::string text = dir.read(name);
        return std::vector<std::uint8_t>(text.begin(), text.end());
    };
    Image tga, png;
    // The index-by-index comparison below only passes if decodeTga has turned the file's
    // bottom-first, blue-first layout into the row and channel order decodePng gives.
    ASSERT_EQ(decodeTga(bytesOf("a.tga"), &tga), kOk);
    ASSERT_EQ(decodePng(bytesOf("a.png"), &png), kOk);
    ASSERT_EQ(tga.width, 64);
    ASSERT_EQ(tga.height, 48);
    ASSERT_EQ(png.width, 64);
    ASSERT_EQ(png.height, 48);
    std::set<std::uint32_t> colours;
    for (int i = 0; i < 64 * 48; ++i) {
        // Only channels 0 to 2 are compared; channel 3 is left out.
        for (int c = 0; c < 3; ++c) ASSERT_EQ(tga.pixels[i * 4 + c], png.pixels[i * 4 + c]) << "pixel " << i;
        // Each pixel's three channels are packed into one 24-bit key so distinct colours can be
        // counted.
        colours.insert(std::uint32_t(tga.pixels[i * 4]) | std::uint32_t(tga.pixels[i * 4 + 1]) << 8 |
                       std::uint32_t(tga.pixels[i * 4 + 2]) << 16);
    }
    // Two blank or flat frames would also match each other; requiring more than 20 colours rules
    // that out.
    EXPECT_GT(colours.size(), 20u) << "a frame with something in it";
    // Decoded pixels come from the tracked allocator and are released the same way.
    trackedFree(tga.pixels);
    trackedFree(png.pixels);
}

// The log echo, run through the binary: a missing scene shows the places tried
// and the errors by default, the errors alone with -q and every line with -v.
TEST(RenderCommand, EchoesTheLogByLevel) {
    test::TempDir dir;
    struct Level {
        const char* flag;
        bool placesTried, errors, plainLines;
    };
    // The default and -q both show errors but not the places tried or plain lines; -v shows
    // everything.
    const Level levels[] = {{"", false, true, false}, {"-q", false, true, false}, {"-v", true, true, true}};
    for (const Level& level : levels) {
        SCOPED_TRACE(level.flag);
        std::string args = level.flag;
        args += " render missing.lws --out a.png --at 0";
        const CommandRun run = mirvak(args);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out.find("Not found: missing.lws") != std::string::npos, level.placesTried) << run.out;
        EXPECT_EQ(run.out.find("Error while opening missing.lws !") != std::string::npos, level.errors) << run.out;
        EXPECT_EQ(run.out.find("Loading missing.lws") != std::string::npos, level.plainLines) << run.out;
        // The final "did not load" message is expected at every level, -q included.
        EXPECT_NE(run.out.find("mirvak render: 'missing.lws' did not load"), std::string::npos) << run.out;
    }
    // All three runs append to the same Mirvak.log, which is expected to hold the plain "Loading"
    // line that the quieter levels hid.
    EXPECT_NE(dir.read("Mirvak.log").find("Loading missing.lws"), std::string::npos)
        << "the file keeps every line";
    const CommandRun help = mirvak("--help");
    EXPECT_NE(help.out.find("-v shows every line"), std::string::npos) << help.out;
}

// What a user sees of a show made on another machine, by level: an object
// found under a shorter path (a plain line), a picture missing and a picture
// converted since (a warning each), and in another scene a missing object (an
// error). The places looked at show only with -v; every line is in Mirvak.log.
TEST(RenderCommand, TheMessagesOfAShowFromAnotherMachine) {
    using namespace test;
    TempDir dir;
    const std::string tga{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 24, 0, 10, 20, 30};
    dir.write("Show/Images/hull.tga", tga);
    dir.write("Show/Images/loop.tga", tga);
    // Each block maps one clip with PROJ 0, so the three surfaces differ only in their picture.
    auto block = [](unsigned clip) { return blok({imap(), u2Sub("PROJ", 0), vxSub("IMAG", clip)}); };
    // ptag gives polygon 0 surface Hull, polygon 1 Dish and polygon 2 Loop. Clip 1 exists, clip 2
    // does not, and clip 3's drive path and .bmp name are expected to be replaced by the loop.tga
    // found in Images.
    const Bytes ship = form({tags({"Hull", "Dish", "Loop"}), pnts({{-1, -1, 5}, {1, -1, 5}, {1, 1, 5}, {-1, 1, 5}}),
                             pols({{0, 1, 2}, {0, 2, 3}, {1, 2, 3}}), ptag({{0, 0}, {1, 1}, {2, 2}}),
                             clip(1, "Images\\hull.tga"), clip(2, "Images\\gone.tga"), clip(3, "D:LW\\loop.bmp"),
                             surf("Hull", {block(1)}), surf("Dish", {block(2)}), surf("Loop", {block(3)})});
    dir.write("Show/Objects/ship.lwo", std::string(ship.begin(), ship.end()));
    std::string found = "LWSC\n3\n\nPreviewLastFrame 30\nFramesPerSecond 30\n";
    // The same object is loaded three times under a path from another machine, yet each warning is
    // expected only once (checked at the default level below).
    for (int i = 0; i < 3; ++i) found += "LoadObjectLayer 1 C:\\Work\\Objects\\ship.lwo\nObjectMotion\n";
    dir.write("Show/Scenes/found.lws", found);
    // This scene names an object that exists nowhere, which is expected to make the scene fail to
    // load.
    dir.write("Show/Scenes/lost.lws", "LWSC\n3\n\nLoadObjectLayer 1 Objects\\gone.lwo\nObjectMotion\n");

    // Warnings name the object by the path the scene gave, not by where it was found.
    const std::string gone = "Warning : picture Images\\gone.tga (C:\\Work\\Objects\\ship.lwo: Dish) not found, drawn untextured !";
    const std::string loop = "Warning : picture D:LW\\loop.bmp (C:\\Work\\Objects\\ship.lwo: Loop) not found, " +
                             (dir / "Show/Images/loop.tga") + " stands in !";
    const std::string shipFound = "C:\\Work\\Objects\\ship.lwo found at " + (dir / "Show/Objects/ship.lwo");
    const std::string lostScene = dir / "Show/Scenes/lost.lws";
    const std::vector<std::string> lostErrors = {
        "Error : object Objects\\gone.lwo (" + lostScene + ") not found !",
        "Error : can not load Objects\\gone.lwo !",
        "Error : there is a parsing problem with " + lostScene + " !",
        "mirvak render: '" + lostScene + "' did not load (see the log lines above)"};
    auto linesOf = [](const std::string& text) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    };
    auto has = [](const std::vector<std::string>& lines, const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    struct Level {
        const char* flag;
        bool warnings, plainLines, result;
    };
    // The default level shows warnings but not plain lines, -q hides both, and -v shows all.
    for (const Level level : {Level{"", true, false, true}, Level{"-q", false, false, false}, Level{"-v", true, true, true}}) {
        SCOPED_TRACE(level.flag);
        const std::string flag = level.flag;
        const CommandRun ok = mirvak(flag + " render " + (dir / "Show/Scenes/found.lws") + " --size 16x12 --at 0.5 --out " +
                                     (dir / "out/%02d.png"));
        EXPECT_EQ(ok.exitCode, 0) << ok.out;
        const std::vector<std::string> lines = linesOf(ok.out);
        EXPECT_EQ(has(lines, gone), level.warnings) << ok.out;
        EXPECT_EQ(has(lines, loop), level.warnings) << ok.out;
        EXPECT_EQ(has(lines, shipFound), level.plainLines) << ok.out;
        EXPECT_EQ(std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("Not found: ", 0) == 0; }),
                  level.plainLines)
            << ok.out;
        if (flag.empty()) {
            // At the default level, the two warnings and the summary line are the entire output,
            // even though the object was loaded three times.
            EXPECT_EQ(lines, (std::vector<std::string>{gone, loop, "1 frame written (" + (dir / "out/%02d.png") + ")"}));
        }
        if (flag == "-q") {
            // With -q a successful render prints nothing at all.
            EXPECT_TRUE(lines.empty()) << ok.out;
        }

        const CommandRun lost = mirvak(flag + " render " + lostScene + " --size 16x12 --at 0.5 --out " + (dir / "out/%02d.png"));
        EXPECT_EQ(lost.exitCode, 1);
        const std::vector<std::string> lostLines = linesOf(lost.out);
        for (const std::string& e : lostErrors) EXPECT_TRUE(has(lostLines, e)) << e << "\n" << lost.out;
        if (!level.plainLines) {
            // Without plain lines, the four error lines make up the whole output, in this order.
            EXPECT_EQ(lostLines, lostErrors);
        }
    }
    const std::string log = dir.read("Mirvak.log");
    // The file keeps the "Not found" lines even though only -v printed them.
    EXPECT_NE(log.find("Not found: "), std::string::npos) << "the log keeps the places looked at";
}

}  // namespace
}  // namespace mirvak
