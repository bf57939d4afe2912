// startPlayback: the one hand-over of a playback, whoever asks for it.
#include "player/playback.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/memory.h"
#include "core/status.h"
#include "player/audio.h"
#include "player/driver.h"
#include "storage/archive.h"
#include "storage/file_image.h"
#include "tests/support/archive_bytes.h"
#include "storage/content.h"
#include "tests/support/temp_dir.h"

namespace mirvak {
namespace {

class Playback : public ::testing::Test {
protected:
    void TearDown() override {
        playerTeardown();  // what a front end does when it does not run the playback
        setAudioPath("");
        playerHooks() = PlayerHooks{};
    }
    test::TempDir home;
};

TEST_F(Playback, HandsEverythingOverAndLoads) {
    logLine("a line of an earlier playback");
    trackedFreeAll();
    PlaybackRequest request;
    for (int i = 0; i < kPlaylistSlots + 6; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "s%d.lws", i);
        request.scenes.push_back(name);
    }
    request.scenes.insert(request.scenes.begin() + 1, std::string(kPlaylistPathMax + 1, 'p'));  // refused: too long
    request.music = "Music/tune.ogg";
    request.lightWavePath = home / "Content";
    request.width = 320;
    request.height = 200;
    request.fullScreen = true;
    request.bilinear = true;
    ASSERT_EQ(startPlayback(request), kOk);

    const PlayerConfig& config = getConfiguration();
    EXPECT_EQ(config.width, 320);
    EXPECT_EQ(config.height, 200);
    EXPECT_EQ(config.fullScreen, 1);
    EXPECT_EQ(config.bilinear, 1);
    EXPECT_STREQ(config.title, "Mirvak - Playing..");
    ASSERT_EQ(playlistCount(), kPlaylistSlots) << "lines beyond the 64 slots are dropped";
    EXPECT_STREQ(playlist().entries[0].path, "s0.lws");
    EXPECT_STREQ(playlist().entries[1].path, "s1.lws");
    EXPECT_STREQ(playlist().entries[63].path, "s63.lws");
    for (int i = 0; i < playlistCount(); ++i) {
        EXPECT_NE(playlist().entries[i].scene, nullptr) << i;  // loaded, or tried
        EXPECT_EQ(playlist().entries[i].loaded, 0) << i;
    }
    EXPECT_STREQ(audioPath(), "Music/tune.ogg");
    EXPECT_EQ(playerContent().contentDirectory, home / "Content");
    const std::string log = home.read("Mirvak.log");
    EXPECT_EQ(log.find("an earlier playback"), std::string::npos) << "the log starts afresh";
    EXPECT_NE(log.find("Loading s0.lws"), std::string::npos);
    EXPECT_NE(playerHooks().overlayText, nullptr) << "status lines asked for";
}

TEST_F(Playback, AnArchiveIsLoadedForTheRun) {
    const std::string archive = home.write("show.mvk", test::archiveBytes({{"intro.lws", "LWSC\n3\n"}}));
    PlaybackRequest request;
    request.scenes = {"intro.lws"};
    request.archive = archive;
    request.statusLines = false;
    ASSERT_EQ(startPlayback(request), kOk);
    EXPECT_EQ(archiveIsLoaded(playerContent().archive), 1);
    EXPECT_EQ(playlist().entries[0].loaded, 1) << "read from the archive";
    EXPECT_EQ(playerHooks().overlayText, nullptr);
    playerTeardown();
    EXPECT_EQ(archiveIsLoaded(playerContent().archive), 0) << "the teardown closes it";
    EXPECT_EQ(memoryTracker().head, nullptr);
}

TEST_F(Playback, AnArchiveThatCannotBeLoadedStopsBeforeLoading) {
    PlaybackRequest request;
    request.scenes = {"intro.lws"};
    request.archive = home / "missing.mvk";
    EXPECT_EQ(startPlayback(request), kFailed);
    EXPECT_EQ(archiveIsLoaded(playerContent().archive), 0);
    EXPECT_EQ(playlist().entries[0].scene, nullptr) << "nothing was loaded";
    EXPECT_NE(home.read("Mirvak.log").find("Cannot open archive file"), std::string::npos);
}

}  // namespace
}  // namespace mirvak
