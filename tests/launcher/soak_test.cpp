// A hundred Starts in a row through the launcher's own Start: a two-scene
// playlist from an archive with its music, each run drawn headlessly for a few
// frames with the music going to SDL's disk audio driver, then torn down. What a
// day of Start and Escape would leave behind shows up here as tracked bytes,
// open file descriptors or resident memory that grows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/memory.h"
#include "core/status.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_start.h"
#include "platform/null_display.h"
#include "player/audio.h"
#include "player/driver.h"
#include "storage/archive.h"
#include "storage/file_image.h"
#include "storage/content.h"
#include "tests/support/archive_bytes.h"
#include "tests/support/music_files.h"
#include "tests/support/temp_dir.h"

namespace mirvak {
namespace {

std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int openDescriptors() {
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// Resident set in bytes, from the second field of /proc/self/statm (pages).
long residentBytes() {
    std::ifstream in("/proc/self/statm");
    long size = 0, resident = 0;
    in >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

// Two scenes of the same textured box (its picture named by a path of the
// machine it was made on, found by its file name), two seconds each.
std::string sceneText(int frames) {
    return "LWSC\n3\n\nFirstFrame 0\nLastFrame " + std::to_string(frames) + "\nFrameStep 1\nPreviewFirstFrame 0\n" +
           "PreviewLastFrame " + std::to_string(frames) + "\nPreviewFrameStep 1\nFramesPerSecond 30\n\n" +
           "LoadObjectLayer 1 box2-uv.lwo\nObjectMotion\nNumChannels 9\nChannel 2\n{ Envelope\n  2\n" +
           "  Key 6 0 0 0 0 0 0 0 0\n  Key 9 2 0 0 0 0 0 0 0\n  Behaviors 1 1\n}\nChannel 4\n{ Envelope\n  2\n" +
           "  Key 0 0 0 0 0 0 0 0 0\n  Key 3 2 0 0 0 0 0 0 0\n  Behaviors 1 1\n}\n\nAddCamera\nCameraName Camera\n";
}

class Soak : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", (home / "audio.raw").c_str(), 1);
        setenv("SDL_DISKAUDIODELAY", "1", 1);  // ms; the driver paces itself to real time otherwise
    }
    void TearDown() override {
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("SDL_DISKAUDIOFILE");
        unsetenv("SDL_DISKAUDIODELAY");
        logSinks() = LogSinks{};
    }
    test::TempDir home;
};

TEST_F(Soak, HundredStartsLeaveNothingBehind) {
    const std::string box = std::string(MIRVAK_TESTDATA) + "/blender-lwo/LWO2/box/";
    const std::string archive = home.write(
        "show.mvk", test::archiveBytes({{"one.lws", sceneText(60)},
                                        {"two.lws", sceneText(30)},
                                        {"box2-uv.lwo", fileBytes(box + "box2-uv.lwo")},
                                        {"cc0.png", fileBytes(box + "cc0.png")},
                                        {"tune.mod", test::trackerModule()}}));
    LauncherModel m;
    m.initialise();
    m.addChosenPath(archive);
    m.selectResolution(0);  // 320x240: the soak is about what stays, not about pixels
    ASSERT_TRUE(m.controls().startEnabled);

    struct Seen {
        int count = 0;
        bool loaded = false;
    };
    static Seen seen;
    StartServices services;
    services.play = [](const PlaybackRequest& request, void*) {
        // Enough frames on the simulated clock to play into the second scene.
        return playLauncherRequest(request, [](Player& player) {
            const Playlist& list = player.playlist;
            seen.count = list.count;
            seen.loaded = list.entries[0].loaded && list.entries[1].loaded;
            return std::unique_ptr<DisplayPort>(new NullDisplay(4, 900));
        });
    };

    constexpr int kCycles = 100;
    const int descriptorsBefore = openDescriptors();
    [[maybe_unused]] long residentAtTen = 0;  // unread under AddressSanitizer
    for (int cycle = 1; cycle <= kCycles; ++cycle) {
        SCOPED_TRACE(cycle);
        ASSERT_EQ(m.start(services), kOk);
        ASSERT_EQ(seen.count, 2);
        EXPECT_TRUE(seen.loaded);
        ASSERT_EQ(memoryTracker().total, 0) << "tracked memory left after the teardown";
        ASSERT_EQ(memoryTracker().head, nullptr);
        ASSERT_EQ(openDescriptors(), descriptorsBefore) << "a file descriptor stayed open";
        if (cycle == 10) residentAtTen = residentBytes();
    }
    const std::string log = home.read("Mirvak.log");
    EXPECT_NE(log.find("Done."), std::string::npos) << log;
    EXPECT_EQ(log.find("Error"), std::string::npos) << log;
#if defined(__SANITIZE_ADDRESS__)
    // ASan keeps freed blocks in quarantine, so the resident size says nothing
    // here; its leak checker looks at the same thing at exit.
    RecordProperty("residentGrowthBytes", "not measured under AddressSanitizer");
#else
    const long growth = residentBytes() - residentAtTen;
    RecordProperty("residentGrowthBytes", std::to_string(growth));
    EXPECT_LE(growth, 2L * 1024 * 1024) << "resident memory grew by " << growth << " bytes from cycle 10 to 100";
#endif
}

}  // namespace
}  // namespace mirvak
