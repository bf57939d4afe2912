/*
 * Tests the player's frame loop without a window: a fixture builds in-memory scenes into the
 * playlist, swaps the clock and overlay hooks for fakes, then calls playerStart, playerFrame and
 * playerKey at chosen times. frameAt sets the fake clock before each frame and clears the overlay,
 * so each test reads only the status lines that frame drew. Other tests call playlist functions,
 * sceneDurationMs and frameRateCounter directly. Full runs through runPlayer use a NullDisplay and
 * check the log, the memory tracker and the open-playback count after the close.
 */
#include "player/driver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include <map>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/maths.h"
#include "core/memory.h"
#include "platform/null_display.h"
#include "player/audio.h"
#include "player/playback.h"
#include "scene/scene.h"
#include "tests/support/music_files.h"
#include "tests/support/temp_dir.h"

namespace mirvak {
namespace {

// Fake clock read through fakeTick. SetUp sets it to 50000 and frameAt moves it before each frame.
std::int32_t gNow = 0;
std::int32_t fakeTick() { return gNow; }

// Keeps the text of each status line by line index, so a test can look a line up by its position.
struct Overlay {
    std::map<int, std::string> byLine;  // status line number → text of the last frame
    static void sink(const RenderTarget& frame, const char* text, int, int y, void* user) {
        const int line = (frame.height - y) / kOverlayLineHeight - 2;
        // A later draw on the same line replaces the earlier text.
        static_cast<Overlay*>(user)->byLine[line] = text;
    }
};

// Drives a player frame by frame on a fake clock, with scenes made in memory.
class Driver : public ::testing::Test {
protected:
    // trackedFreeAll empties the memory tracker so that allocations from earlier tests don't stay
    // in it. The hooks must be set before start() so the player reads the fake clock and reports
    // its lines here.
    void SetUp() override {
        trackedFreeAll();
        player.hooks.tick = fakeTick;
        player.hooks.overlayText = Overlay::sink;
        player.hooks.overlayUser = &overlay;
        player.config.width = 320;
        player.config.height = 240;
        gNow = 50000;
    }
    void TearDown() override { trackedFreeAll(); }
    // A loaded scene of frames first..last at fps and step.
    void addScene(const char* name, float first, float last, float fps = 30, float step = 1, bool loaded = true) {
        // A fatal assertion here leaves only this helper, not the test that called it.
        ASSERT_EQ(playlistAdd(player.playlist, name), kOk);
        PlaylistEntry& e = player.playlist.entries[player.playlist.count - 1];
        // The fixture owns each scene through unique_ptr. The entry only points at it, and the
        // scene's address stays the same when more scenes are pushed.
        scenes.push_back(std::make_unique<Scene>());
        Scene& s = *scenes.back();
        std::snprintf(s.path, sizeof s.path, "%s", name);
        s.PreviewFirstFrame = first;
        s.PreviewLastFrame = last;
        s.FramesPerSecond = fps;
        s.PreviewFrameStep = step;
        e.scene = &s;
        // An entry with loaded 0 is the one the player announces as an invalid scene and later
        // skips.
        e.loaded = loaded ? 1 : 0;
    }
    void start() {
        // The scene count is copied from the playlist before playerStart, because scenes are added
        // straight into the playlist instead of being loaded.
        player.state.sceneCount = player.playlist.count;
        playerStart(player);
    }
    void frameAt(std::int32_t t) {
        gNow = t;
        // Cleared before each frame so overlay holds only this frame's lines.
        overlay.byLine.clear();
        playerFrame(player, frame);
    }
    void key(std::int32_t k) { playerKey(player, k); }
    int current() const { return player.playlist.cursor; }
    const PlaylistEntry& entry(int i) const { return player.playlist.entries[i]; }
    const Transport& transport() const { return player.state.transport; }
    float fraction() const { return player.state.lastFrame.frameFraction; }

    test::TempDir home;
    Overlay overlay;
    Player player;  // never opened: its playlist holds the scenes made here
    std::vector<std::unique_ptr<Scene>> scenes;
    // The locked frame of every call, with the run's depth buffer.
    std::vector<std::uint32_t> pixels = std::vector<std::uint32_t>(320 * 240, 0xFF102030u);
    std::vector<std::uint32_t> depth = std::vector<std::uint32_t>(320 * 240);
    // The pixel and depth pitches equal the width, so rows are packed. The pixels start filled so
    // a test can see what a frame overwrote.
    RenderTarget frame{pixels.data(), 320, depth.data(), 320, 320, 240};
};

TEST_F(Driver, PlaylistOperations) {
    Playlist& list = player.playlist;
    // Resetting an empty list reports kEmptyStore, and selecting in it fails.
    EXPECT_EQ(playlistReset(list), kEmptyStore);
    EXPECT_EQ(playlistSelect(list, 0), kFailed);
    EXPECT_EQ(playlistAdd(list, nullptr), kMissingArgument);
    for (int i = 0; i < kPlaylistSlots; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "s%d", i);
        ASSERT_EQ(playlistAdd(list, name), kOk);
    }
    // After kPlaylistSlots entries, the last at index 63, one more add reports kFullStore and the
    // count stays the same.
    EXPECT_EQ(playlistAdd(list, "one too many"), kFullStore);
    EXPECT_EQ(list.count, kPlaylistSlots);
    EXPECT_STREQ(list.entries[63].path, "s63");
    for (int i : {5, 0, 63, 17}) {
        EXPECT_EQ(playlistSelect(list, i), kOk);
        EXPECT_EQ(current(), i);
    }
    EXPECT_EQ(playlistSelect(list, 64), kFailed);
    EXPECT_EQ(playlistSelect(list, -1), kFailed);
    EXPECT_EQ(playlistNext(list, nullptr), kMissingArgument);
    playlistSelect(list, 63);
    int out = -1;
    // Next from the last slot, 63, wraps to 0.
    EXPECT_EQ(playlistNext(list, &out), kOk);
    EXPECT_EQ(out, 0);
    // A path that would not fit is refused, not cut.
    EXPECT_EQ(playlistAdd(list, std::string(800, 'p').c_str()), kMissingArgument);
    EXPECT_EQ(playlistReset(list), kOk);
    EXPECT_EQ(list.count, 0);
    EXPECT_STREQ(list.entries[0].path, "");
}

TEST_F(Driver, SceneDurations) {
    // Expected length in ms. For example, frames 0..60 at 30 fps with step 1 take 60 / 30 = 2 s;
    // step 2 halves that to 1000. The last case, one frame at a million fps, comes out as at least
    // 1 ms.
    const struct { float first, last, fps, step; std::int32_t ms; } cases[] = {
        {0, 60, 30, 1, 2000},
        {0, 60, 30, 2, 1000},
        {0, 60, 0, 0, 2000},     // missing lines: 30 fps, step 1
        {10, 10, 30, 1, 2000},   // empty range: one frame of 2 s
        {60, 0, 30, 1, 2000},    // reversed range
        {0, 1, 1000000, 1, 1},   // shorter than a millisecond still ends
    };
    for (const auto& c : cases) {
        Scene s;
        s.PreviewFirstFrame = c.first;
        s.PreviewLastFrame = c.last;
        s.FramesPerSecond = c.fps;
        s.PreviewFrameStep = c.step;
        EXPECT_EQ(sceneDurationMs(s), c.ms) << c.first << ".." << c.last << " at " << c.fps << "/" << c.step;
    }
}

// Frames 0..60 at 30 fps last 2000 ms from the first frame at 50000. At 51000 the fraction is 1000
// / 2000 = 0.5, shown as frame 30 of 60.
TEST_F(Driver, SceneEndsAfterItsLengthAndOneEntryWraps) {
    addScene("a.lws", 0, 60);
    start();
    frameAt(50000);
    EXPECT_TRUE(transport().started);
    EXPECT_EQ(transport().positionMs, 0.0);
    frameAt(51000);
    EXPECT_FLOAT_EQ(fraction(), 0.5f);
    EXPECT_EQ(overlay.byLine[2], "Frame 30/60 (50 %)");
    frameAt(51999);
    EXPECT_EQ(transport().positionMs, 1999.0);
    // At exactly 2000 ms the scene is over, so position 2000 is never shown. With one entry,
    // next() comes back to it.
    frameAt(52000);  // over: next() wraps to the same scene, which restarts on this tick
    EXPECT_EQ(current(), 0);
    EXPECT_EQ(transport().positionMs, 0.0);
    EXPECT_FLOAT_EQ(fraction(), 0.0f);
    frameAt(52500);
    // The restart happened at 52000, so 500 / 2000 = 0.25.
    EXPECT_FLOAT_EQ(fraction(), 0.25f);
}

TEST_F(Driver, SpaceOnTheLastEntryGoesToTheFirst) {
    addScene("a.lws", 0, 60);
    addScene("b.lws", 0, 60);
    start();
    frameAt(50000);
    // Space moves the cursor at once. The new scene's transport starts only on the next frame.
    key(kKeySpace);
    EXPECT_EQ(current(), 1);
    frameAt(50100);
    EXPECT_TRUE(transport().started);
    EXPECT_FLOAT_EQ(fraction(), 0.0f);  // starts on the frame after the skip
    key(kKeySpace);
    // Space on the last of two entries wraps to index 0.
    EXPECT_EQ(current(), 0);
    EXPECT_FALSE(transport().started);  // starts again on its next frame
}

TEST_F(Driver, UnloadedEntryIsAnnouncedForTwoSecondsThenSkipped) {
    addScene("good.lws", 0, 60);
    addScene("bad.lws", 0, 60, 30, 1, false);
    addScene("next.lws", 0, 60);
    start();
    // Selecting the unloaded entry directly makes the first frame, at 60000, start its 2 s
    // announcement.
    playlistSelect(player.playlist, 1);
    frameAt(60000);
    EXPECT_EQ(overlay.byLine[0], "invalid scene (check log window)");
    frameAt(62000);  // deadline reached but not passed
    EXPECT_EQ(current(), 1);
    // The skip needs the clock to pass the deadline of 62000, not just reach it.
    frameAt(62001);
    EXPECT_EQ(current(), 2);
    frameAt(62002);
    EXPECT_EQ(overlay.byLine[1], "next.lws");
}

// With no entries, every frame shows the invalid-scene line, however much time passes.
TEST_F(Driver, EmptyPlaylistShowsInvalidSceneForEver) {
    start();
    for (int t : {50000, 60000, 90000}) {
        frameAt(t);
        EXPECT_EQ(overlay.byLine[0], "invalid scene (check log window)");
    }
}

// The phase follows 1 - t / 2000 over the show's time t. For example, t = 1 gives 0.9995 and t =
// 3000 gives -0.5.
TEST_F(Driver, ScrollPhaseFollowsTheShowsTime) {
    addScene("a.lws", 0, 6000);
    gNow = 50000;
    start();  // the show's time starts here
    const struct { std::int32_t after; float phase; } cases[] = {
        {1, 0.9995f}, {1000, 0.5f}, {2000, 0.0f}, {3000, -0.5f}};
    for (const auto& c : cases) {
        frameAt(50000 + c.after);
        EXPECT_FLOAT_EQ(player.state.lastFrame.scrollPhase, c.phase) << c.after;
    }
    key(kKeyP);  // held while paused
    // A full wall second passes while paused, and the phase stays at -0.5.
    frameAt(54000);
    EXPECT_FLOAT_EQ(player.state.lastFrame.scrollPhase, -0.5f);
    key(kKeyP);
    key(kKeyRightBracket);  // twice as fast
    frameAt(54250);
    // After resuming at 54000 at 2x, 250 ms of wall time adds 500 ms of show time. That makes t =
    // 3500, and 1 - 3500 / 2000 = -0.75.
    EXPECT_FLOAT_EQ(player.state.lastFrame.scrollPhase, -0.75f);
}

TEST_F(Driver, KeysToggleTextAndLinesMode) {
    addScene("a.lws", 0, 60);
    start();
    frameAt(50000);
    EXPECT_EQ(overlay.byLine.count(5), 0u);
    key('l');  // lower case acts like upper case
    frameAt(50010);
    EXPECT_EQ(overlay.byLine[5], "Lines mode");
    EXPECT_TRUE(player.state.lastFrame.linesMode);
    key(kKeyT);
    frameAt(50020);
    EXPECT_EQ(overlay.byLine.size(), 1u);  // only lines mode left
    key(kKeyT);
    key(kKeyL);
    key('X');  // ignored
    frameAt(50030);
    EXPECT_EQ(overlay.byLine.size(), 6u);
    EXPECT_EQ(overlay.byLine[0],
              "Keys: <space bar> skip scene, <L> lines mode, <S> snapshot, <T> text, <H> all keys");
    EXPECT_EQ(overlay.byLine[3], "0 triangles");
    // 30 ms have passed since the start at 50000, shown against the scene's 2.00 s.
    EXPECT_EQ(overlay.byLine[6], "Time 0.03/2.00 s, speed 1x");
}

TEST_F(Driver, FrameRateCounterReportsOncePerSecond) {
    PlayerState state;
    // The first call reports 1 and starts a one-second window at 5000.
    EXPECT_EQ(frameRateCounter(state, 5000), 1);  // first call reports at once
    EXPECT_EQ(frameRateCounter(state, 5500), 0);
    EXPECT_EQ(frameRateCounter(state, 5900), 0);
    // 6001 is more than 1000 ms after 5000, so the calls at 5500, 5900 and 6001 are reported as 3.
    EXPECT_EQ(frameRateCounter(state, 6001), 3);
}

TEST_F(Driver, SnapshotCarriesTheFrame) {
    addScene("a.lws", 0, 60);
    start();
    // Static, because the lambda captures nothing so that it can become a plain function pointer
    // for the hook.
    static std::vector<std::uint8_t> written;
    // The hook gets the frame as packed 8-bit RGB, three bytes a pixel, and fills in the path that
    // the log line reports.
    player.hooks.writeSnapshot = [](const std::uint8_t* rgb, int w, int h, char (&path)[192]) {
        written.assign(rgb, rgb + w * h * 3);
        std::snprintf(path, sizeof path, "snap.tga");
        return 0;
    };
    // The frame is cleared with the backdrop colour and drawn (nothing here to draw).
    Scene* scene = player.playlist.entries[0].scene;
    ASSERT_NE(scene, nullptr);
    scene->BackdropColor[0] = 1.0f;
    scene->BackdropColor[1] = 0.5f;
    scene->BackdropColor[2] = 0.0f;
    key(kKeyS);
    frameAt(50000);
    ASSERT_EQ(written.size(), 320u * 240u * 3u);
    // Backdrop 1.0, 0.5, 0.0 becomes 255, 127 and 0; 0.5 * 255 = 127.5 is cut to 127.
    EXPECT_EQ(written[0], 255);
    EXPECT_EQ(written[1], 127);
    EXPECT_EQ(written[2], 0);
    // Offset of the first pixel of row 239, the last row of the written buffer.
    const std::size_t topLeft = std::size_t(239) * 320 * 3;
    EXPECT_EQ(written[topLeft], 255);
    EXPECT_NE(home.read("Mirvak.log").find("Snapshot created (snap.tga)"), std::string::npos);
}

// Each round makes a player from a request whose scene file is absent. It is looked up but not
// loaded, and the run still draws its three frames.
TEST_F(Driver, RunTearsDownOnceAndCanStartAgain) {
    int teardowns = 0;
    for (int round = 0; round < 2; ++round) {
        PlaybackRequest request;
        request.scenes = {"missing.lws"};
        // NullDisplay(frames, ms per frame): three frames, 10 ms apart.
        NullDisplay display(3, 10);
        Player played(request);
        ASSERT_EQ(played.status, kOk);
        EXPECT_NE(played.playlist.entries[0].scene, nullptr);
        EXPECT_EQ(played.playlist.entries[0].loaded, 0);
        EXPECT_EQ(runPlayer(played, display), kOk);
        EXPECT_FALSE(played.open);
        EXPECT_EQ(display.framesDrawn(), 3);
        EXPECT_EQ(memoryTracker().head, nullptr);  // everything went with the sweep
        EXPECT_EQ(playbacksOpen(), 0);
        // Each new player starts the log afresh, so one "Done." per round gives 2. A second
        // teardown in any run would raise the count.
        const std::string log = home.read("Mirvak.log");
        std::size_t at = 0;
        while ((at = log.find("Done.", at)) != std::string::npos) {
            ++teardowns;
            ++at;
        }
    }
    EXPECT_EQ(teardowns, 2);
}

TEST_F(Driver, MusicStartsWithThePlayAndStopsFirstAtTheClose) {
    // The dummy SDL audio driver lets the music open without a sound device.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    PlaybackRequest request;
    request.scenes = {"missing.lws"};
    request.music = home.write("song.mod", test::trackerModule());
    NullDisplay display(2, 10);
    Player played(request);
    ASSERT_EQ(played.status, kOk);
    EXPECT_EQ(runPlayer(played, display), kOk);
    unsetenv("SDL_AUDIODRIVER");
    const std::string log = home.read("Mirvak.log");
    // Positions in the log give the order of steps: textures are managed, then audio loads, then
    // plays, and only then is the scene freed.
    const std::size_t textures = log.find("Managing textures"), audio = log.find("Loading audio file"),
                      playing = log.find("Playing"), freeing = log.find("Freeing missing.lws");
    ASSERT_NE(audio, std::string::npos) << log;
    EXPECT_LT(textures, audio);
    EXPECT_LT(audio, playing);
    EXPECT_LT(playing, freeing);
    // After the run, the music source is back to kSilent.
    EXPECT_EQ(musicSource(), MusicSource::kSilent);  // stopped by the close
    EXPECT_EQ(memoryTracker().head, nullptr);
}

}  // namespace
}  // namespace mirvak
