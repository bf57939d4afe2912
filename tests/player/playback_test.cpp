// Making a player: the one hand-over of a playback, whoever asks for it.
#include "player/playback.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/memory.h"
#include "core/status.h"
#include "core/worker_pool.h"
#include "player/driver.h"
#include "storage/archive.h"
#include "storage/file_image.h"
#include "tests/support/archive_bytes.h"
#include "storage/content.h"
#include "tests/support/temp_dir.h"

namespace mirvak {
namespace {

// Each test gets its own temporary home. The player writes Mirvak.log there, and the tests read it
// back.
class Playback : public ::testing::Test {
protected:
    test::TempDir home;
};

TEST_F(Playback, HandsEverythingOverAndLoads) {
    // Written before the player is made, so the test can check that making a player drops it from
    // the log.
    logLine("a line of an earlier playback");
    trackedFreeAll();
    PlaybackRequest request;
    // Asks for kPlaylistSlots + 6 scenes. Only the first kPlaylistSlots fit.
    for (int i = 0; i < kPlaylistSlots + 6; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "s%d.lws", i);
        request.scenes.push_back(name);
    }
    // The overlong path at index 1 is refused, so s1.lws still lands in slot 1.
    request.scenes.insert(request.scenes.begin() + 1, std::string(kPlaylistPathMax + 1, 'p'));  // refused: too long
    request.music = "Music/tune.ogg";
    request.lightWavePath = home / "Content";
    request.width = 320;
    request.height = 200;
    request.fullScreen = true;
    request.bilinear = true;
    request.threads = 2;
    Player player(request);
    ASSERT_EQ(player.status, kOk);

    const PlayerConfig& config = player.config;
    EXPECT_EQ(config.width, 320);
    EXPECT_EQ(config.height, 200);
    EXPECT_EQ(config.fullScreen, 1);
    EXPECT_EQ(config.bilinear, 1);
    EXPECT_STREQ(config.title, "Mirvak - Playing..");
    ASSERT_NE(player.workers, nullptr);
    EXPECT_EQ(player.workers->threads(), 2) << "--threads reaches the pool";
    EXPECT_EQ(player.render.workers, player.workers.get());
    const Playlist& list = player.playlist;
    ASSERT_EQ(list.count, kPlaylistSlots) << "lines beyond the 64 slots are dropped";
    EXPECT_STREQ(list.entries[0].path, "s0.lws");
    EXPECT_STREQ(list.entries[1].path, "s1.lws");
    EXPECT_STREQ(list.entries[63].path, "s63.lws");
    // None of the files exist, so each entry has a scene but none is loaded.
    for (int i = 0; i < list.count; ++i) {
        EXPECT_NE(list.entries[i].scene, nullptr) << i;  // loaded, or tried
        EXPECT_EQ(list.entries[i].loaded, 0) << i;
    }
    EXPECT_STREQ(player.music.path, "Music/tune.ogg");
    EXPECT_EQ(player.content.contentDirectory, home / "Content");
    const std::string log = home.read("Mirvak.log");
    EXPECT_EQ(log.find("an earlier playback"), std::string::npos) << "the log starts afresh";
    EXPECT_NE(log.find("Loading s0.lws"), std::string::npos);
    EXPECT_NE(player.hooks.overlayText, nullptr) << "status lines asked for";
    // Making the player opens one playback, and closePlayer ends it and frees every tracked
    // allocation.
    EXPECT_EQ(playbacksOpen(), 1);
    closePlayer(player);
    EXPECT_EQ(playbacksOpen(), 0);
    EXPECT_EQ(memoryTracker().head, nullptr);
}

TEST_F(Playback, TheMusicPathIsCutToItsField) {
    PlaybackRequest request;
    request.music = std::string(300, 'm');
    Player player(request);
    // A 300-character path keeps 191 characters in the music field.
    EXPECT_EQ(std::string(player.music.path).size(), 191u);
}

TEST_F(Playback, AnArchiveIsLoadedForTheRun) {
    const std::string archive = home.write("show.mvk", test::archiveBytes({{"intro.lws", "LWSC\n3\n"}}));
    PlaybackRequest request;
    request.scenes = {"intro.lws"};
    request.archive = archive;
    // With status lines turned off, no overlay hook is installed.
    request.statusLines = false;
    Player player(request);
    ASSERT_EQ(player.status, kOk);
    EXPECT_EQ(archiveIsLoaded(player.content.archive), 1);
    EXPECT_EQ(player.playlist.entries[0].loaded, 1) << "read from the archive";
    EXPECT_EQ(player.hooks.overlayText, nullptr);
    closePlayer(player);
    // The archive is open while the player is, and closes with it.
    EXPECT_EQ(archiveIsLoaded(player.content.archive), 0) << "the close ends the playback, which closes it";
    EXPECT_EQ(memoryTracker().head, nullptr);
}

TEST_F(Playback, AnArchiveThatCannotBeLoadedStopsBeforeLoading) {
    PlaybackRequest request;
    request.scenes = {"intro.lws"};
    request.archive = home / "missing.mvk";
    Player player(request);
    // A missing archive fails the player before any scene is tried, and the failure is logged.
    EXPECT_EQ(player.status, kFailed);
    EXPECT_FALSE(player.open);
    EXPECT_EQ(playbacksOpen(), 0);
    EXPECT_EQ(archiveIsLoaded(player.content.archive), 0);
    EXPECT_EQ(player.playlist.entries[0].scene, nullptr) << "nothing was loaded";
    EXPECT_NE(home.read("Mirvak.log").find("Cannot open archive file"), std::string::npos);
}

}  // namespace
}  // namespace mirvak
