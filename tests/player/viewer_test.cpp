// The player as a viewer, driven as a user would through the headless display:
// keys, drags, the wheel and dropped files before chosen frames, on a clock
// that advances a fixed step per frame. Objects are boxes written here and the
// demo's own objects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/status.h"
#include "platform/music.h"
#include "platform/null_display.h"
#include "player/driver.h"
#include "renderer/frame.h"
#include "scene/scene.h"
#include "storage/archive.h"
#include "tests/objects/lwo_writer.h"
#include "tests/support/archive_bytes.h"
#include "tests/support/music_files.h"
#include "tests/support/temp_dir.h"

namespace mirvak {
namespace {

// Frame size for every request made here.
constexpr int kWidth = 160;
constexpr int kHeight = 120;
const std::string kDemo = std::string(MIRVAK_SOURCE_DIR) + "/demo/";

// A box of the given sides about centre, each face its own colour (so a turn shows).
std::string boxObject(test::P3 size, test::P3 centre) {
    using namespace test;
    // Lower and upper bounds on each axis.
    const float x0 = centre.x - size.x / 2, x1 = centre.x + size.x / 2;
    const float y0 = centre.y - size.y / 2, y1 = centre.y + size.y / 2;
    const float z0 = centre.z - size.z / 2, z1 = centre.z + size.z / 2;
    // Corners 0 to 3 go round the face at z0, and 4 to 7 do the same at z1, so corner i + 4 is
    // behind corner i.
    const std::vector<P3> corners = {{x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0},
                                     {x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}};
    // Clockwise seen from outside, as LightWave's front faces are.
    const std::vector<std::vector<std::uint32_t>> faces = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 4, 7, 3},
                                                           {1, 2, 6, 5}, {3, 7, 6, 2}, {0, 1, 5, 4}};
    // One tag per face, with ptag giving polygon i tag i, so each face gets the surface of the
    // same letter and its own colour.
    const Bytes bytes = form({tags({"A", "B", "C", "D", "E", "F"}), layr(0), pnts(corners), pols(faces),
                              ptag({{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}}),
                              surf("A", {colr(0.9f, 0.2f, 0.2f)}), surf("B", {colr(0.2f, 0.9f, 0.2f)}),
                              surf("C", {colr(0.2f, 0.2f, 0.9f)}), surf("D", {colr(0.9f, 0.9f, 0.2f)}),
                              surf("E", {colr(0.2f, 0.9f, 0.9f)}), surf("F", {colr(0.9f, 0.2f, 0.9f)})});
    return std::string(bytes.begin(), bytes.end());
}

// What a frame showed and where the player stood.
struct Shown {
    std::vector<std::uint32_t> pixels;
    double positionMs = 0.0;
    float fraction = 0.0f;
    float speed = 1.0f;
    bool paused = false;
    FreeCamera camera;
    // Lines reported by the overlay hook while this frame was drawn.
    std::vector<std::string> lines;  // the overlay's lines
};

// Overlay hook that appends each line to the vector given as user data.
void collectLine(const RenderTarget&, const char* text, int, int, void* user) {
    static_cast<std::vector<std::string>*>(user)->push_back(text);
}

float distance(const float a[3], float x, float y, float z) {
    return std::sqrt((a[0] - x) * (a[0] - x) + (a[1] - y) * (a[1] - y) + (a[2] - z) * (a[2] - z));
}
// Distance from the orbit's centre to the camera's position.
float cameraDistance(const FreeCamera& c) { return distance(c.centre, c.pose.x, c.pose.y, c.pose.z); }

// Rows holding anything but the backdrop (its colour taken from the frame's top-left corner).
double filledHeight(const std::vector<std::uint32_t>& pixels) {
    // Alpha is masked off. The backdrop is taken from pixel 0, so that corner must be empty.
    const std::uint32_t backdrop = pixels[0] & 0xFFFFFFu;
    int top = -1, bottom = -1;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if ((pixels[std::size_t(y) * kWidth + x] & 0xFFFFFFu) != backdrop) {
                if (top < 0) top = y;
                bottom = y;
                // One differing pixel is enough to mark the row, so the rest of it is skipped.
                break;
            }
    // Share of the frame height from the first to the last filled row, gaps included. For example,
    // rows 30 to 89 give 60 / 120 = 0.5.
    return top < 0 ? 0.0 : double(bottom - top + 1) / kHeight;
}

class Viewer : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_EQ(playbacksOpen(), 0) << "every player closed"; }

    // Status lines are off and one thread is used. play() still collects the lines through its own
    // hook.
    PlaybackRequest requestFor(const std::string& path) const {
        PlaybackRequest r;
        r.scenes = {path};
        r.width = kWidth;
        r.height = kHeight;
        r.statusLines = false;
        r.threads = 1;
        return r;
    }
    // Plays the request on display, recording every frame.
    std::vector<Shown> play(const PlaybackRequest& request, NullDisplay& display) {
        Player player(request);
        EXPECT_EQ(player.status, kOk);
        std::vector<std::string> lines;
        // Set after construction, so every overlay line of a frame reaches lines.
        player.hooks.overlayText = collectLine;
        player.hooks.overlayUser = &lines;
        std::vector<Shown> shown;
        // Called after each frame. It copies the player's state at that moment, then clears lines
        // so the next frame starts empty.
        display.onFrame = [&](int, const std::vector<std::uint32_t>& pixels) {
            const PlayerState& s = player.state;
            shown.push_back({pixels, s.transport.positionMs, s.lastFrame.frameFraction,
                             kPlaySpeeds[s.transport.speed], s.transport.paused, s.camera, lines});
            lines.clear();
        };
        EXPECT_EQ(runPlayer(player, display), kOk);
        // The playlist is copied before the player goes out of scope and closes.
        played = player.playlist;
        return shown;
    }

    test::TempDir home;
    Playlist played;  // the playlist as the last play ended (its scenes gone)
};

TEST_F(Viewer, PauseHoldsTheFrameAndTheClockAndResumeGoesOnFromThere) {
    // Ten frames, 100 ms of clock apart.
    NullDisplay display(10, 100);
    display.scheduleKey(3, kKeyP);
    display.scheduleKey(7, 'p');
    const std::vector<Shown> shown = play(requestFor(kDemo + "Objects/dice.lwo"), display);
    ASSERT_EQ(shown.size(), 10u);
    // P before frame 3 holds the position at 200 until 'p' before frame 7. Play then resumes from
    // 200, so the paused wall time is not counted.
    const double expected[] = {0, 100, 200, 200, 200, 200, 200, 300, 400, 500};
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(shown[i].positionMs, expected[i]) << i;
        EXPECT_EQ(shown[i].paused, i >= 3 && i < 7) << i;
    }
    for (int i = 3; i < 7; ++i) EXPECT_EQ(shown[i].pixels, shown[2].pixels) << "paused frame " << i;
    EXPECT_NE(shown[7].pixels, shown[2].pixels) << "turning again";
    EXPECT_NE(shown[1].pixels, shown[0].pixels) << "the turntable turns";
    // The transport's line says so whatever T says.
    auto says = [](const Shown& s, const std::string& what) {
        return std::any_of(s.lines.begin(), s.lines.end(),
                           [&](const std::string& l) { return l.find(what) != std::string::npos; });
    };
    // 200 ms into the 8 s turntable, at normal speed.
    EXPECT_TRUE(says(shown[4], "Time 0.20/8.00 s, speed 1x, paused"));
    EXPECT_FALSE(says(shown[8], "paused"));
}

TEST_F(Viewer, SeekingAndSteppingLandOnSceneTimes) {
    // A turn of 8 s in 240 frames: frame f is at f / 30 s.
    NullDisplay display(12, 40);
    display.scheduleKey(1, kKeyP);
    display.scheduleKey(2, kKeyRight);                      // 1 s
    display.scheduleKey(3, kKeyPeriod);                     // frame 31
    display.scheduleKey(4, kKeyComma);
    display.scheduleKey(4, kKeyComma);                      // frame 29
    display.scheduleKey(5, kKeyLeft);                       // held at the start
    display.scheduleKey(6, kKeyRight);
    display.scheduleKey(6, kKeyRight);
    display.scheduleKey(6, kKeyRight);                      // 3 s
    display.scheduleKey(7, kKeyHome);                       // 0 s
    display.scheduleKey(8, kKeyRight);
    display.scheduleKey(8, kKeyRight);                      // 2 s
    display.scheduleKey(9, kKeyP);                          // plays on: 2 s + 40 ms
    // Playing from 2 s, frames 9 and 10 are at 2.04 and 2.08 s. 2.08 s is frame 62.4, so the step
    // lands on frame 63, 2.1 s.
    display.scheduleKey(11, kKeyPeriod);                    // pauses, on the frame after 2.08 s: 63 / 30 s
    const std::vector<Shown> shown = play(requestFor(kDemo + "Objects/dice.lwo"), display);
    ASSERT_EQ(shown.size(), 12u);
    const double seconds[] = {0, 0, 1, 31 / 30.0, 29 / 30.0, 0, 3, 0, 2, 2.04, 2.08, 63 / 30.0};
    for (int i = 0; i < 12; ++i) {
        // The scene time is the frame fraction times the turntable's length.
        const double t = double(shown[i].fraction) * kTurntableSeconds;  // the renderer's scene time
        EXPECT_NEAR(t, seconds[i], 1e-5) << "frame " << i;
    }
    EXPECT_TRUE(shown[11].paused) << "stepping pauses";
}

TEST_F(Viewer, SpeedChangesTheFrameTimes) {
    NullDisplay display(10, 100);
    display.scheduleKey(2, kKeyRightBracket);
    display.scheduleKey(4, kKeyRightBracket);
    display.scheduleKey(6, kKeyRightBracket);  // already at 4x
    // At 4x, two more halvings than needed: 4, 2, 1, 0.5, 0.25, then 0.25 again.
    for (int i = 0; i < 5; ++i) display.scheduleKey(8, kKeyLeftBracket);  // down to 0.25x, no further
    const std::vector<Shown> shown = play(requestFor(kDemo + "Objects/dice.lwo"), display);
    ASSERT_EQ(shown.size(), 10u);
    // Change in position between frames. A key before frame i already sets the speed for the
    // interval ending at frame i: 100 ms of clock gives 200 at 2x, 400 at 4x and 25 at 0.25x.
    const double steps[] = {100, 200, 200, 400, 400, 400, 400, 25, 25};
    for (int i = 1; i < 10; ++i) EXPECT_EQ(shown[i].positionMs - shown[i - 1].positionMs, steps[i - 1]) << i;
    EXPECT_EQ(shown[3].speed, 2.0f);
    EXPECT_EQ(shown[9].speed, 0.25f);
    // Frame 3 is at 0 + 100 + 200 + 200 = 500 ms.
    EXPECT_TRUE(std::find(shown[3].lines.begin(), shown[3].lines.end(), "Time 0.50/8.00 s, speed 2x") !=
                shown[3].lines.end());
}

TEST_F(Viewer, TheFreeCameraOrbitsKeepingItsDistanceToTheCentre) {
    NullDisplay display(9, 40);
    display.scheduleKey(1, kKeyP);  // the turntable stands still: only the camera moves
    display.scheduleKey(2, kKeyC);
    display.scheduleDrag(3, PointerButton::kLeft, 80, 60, 40, -25);
    display.scheduleDrag(4, PointerButton::kLeft, 80, 60, -120, 500);  // past the pitch's limit
    display.scheduleWheel(5, 2);
    display.scheduleDrag(6, PointerButton::kRight, 80, 60, 0, 30);
    display.scheduleDrag(7, PointerButton::kMiddle, 80, 60, 20, 10);
    display.scheduleDrag(8, PointerButton::kLeft, 80, 60, 0, 0);
    const std::vector<Shown> shown = play(requestFor(kDemo + "Objects/crate.lwo"), display);
    ASSERT_EQ(shown.size(), 9u);
    EXPECT_FALSE(shown[1].camera.on);
    const FreeCamera& first = shown[2].camera;
    ASSERT_TRUE(first.on);
    // Turning the free camera on changes nothing in the picture until it moves.
    EXPECT_EQ(shown[2].pixels, shown[1].pixels) << "it starts where the scene's camera is";
    // It orbits what is visible: the crate, turned about the origin at the turntable's radius.
    EXPECT_LT(distance(first.centre, 0, 0, 0), kTurntableRadius);
    const float d0 = first.distance;
    for (int i = 2; i < 9; ++i) {
        const FreeCamera& c = shown[i].camera;
        // On every frame the camera's pose stays at its stored distance from the centre, within
        // 0.1 %.
        EXPECT_NEAR(cameraDistance(c), c.distance, 1e-3f * c.distance) << "frame " << i;
    }
    EXPECT_NEAR(shown[3].camera.distance, d0, 1e-6f) << "the orbit keeps the distance";
    EXPECT_NE(shown[3].pixels, shown[2].pixels);
    EXPECT_NEAR(shown[4].camera.pitch, 89.0f, 1e-4f) << "never over the top";
    // Each wheel step scales the distance by 0.85. For example, d0 = 10 becomes 10 * 0.85 * 0.85 =
    // 7.225.
    EXPECT_NEAR(shown[5].camera.distance, d0 * 0.85f * 0.85f, 1e-3f * d0) << "two wheel steps closer";
    EXPECT_GT(shown[6].camera.distance, shown[5].camera.distance) << "a right drag down backs away";
    EXPECT_NEAR(shown[7].camera.distance, shown[6].camera.distance, 1e-6f) << "a pan keeps the distance";
    EXPECT_GT(distance(shown[7].camera.centre, shown[6].camera.centre[0], shown[6].camera.centre[1],
                       shown[6].camera.centre[2]),
              0.0f);
    EXPECT_EQ(shown[8].pixels, shown[7].pixels) << "a drag that does not move changes nothing";
    // Every frame from the P key on is paused.
    for (std::size_t i = 1; i < shown.size(); ++i) EXPECT_TRUE(shown[i].paused) << i;
}

TEST_F(Viewer, TheCentreOfAnOrbitStaysInTheMiddleOfTheFrame) {
    // A small box alone ahead of the camera: after any orbit it is still drawn
    // round the frame's centre pixel.
    const std::string box = home.write("box.lwo", boxObject({1, 1, 1}, {0, 0, 0}));
    NullDisplay display(5, 40);
    display.scheduleKey(1, kKeyP);
    display.scheduleKey(2, kKeyC);
    display.scheduleDrag(3, PointerButton::kLeft, 80, 60, 90, 30);
    display.scheduleDrag(4, PointerButton::kLeft, 80, 60, -200, -60);
    const std::vector<Shown> shown = play(requestFor(box), display);
    ASSERT_EQ(shown.size(), 5u);
    for (int i = 2; i < 5; ++i) {
        const std::vector<std::uint32_t>& p = shown[i].pixels;
        // The box is in the middle of the frame, so the centre pixel is not backdrop.
        EXPECT_NE(p[std::size_t(kHeight / 2) * kWidth + kWidth / 2] & 0xFFFFFFu, p[0] & 0xFFFFFFu) << i;
    }
    EXPECT_NE(shown[3].pixels, shown[2].pixels);
    EXPECT_NE(shown[4].pixels, shown[3].pixels);
}

// The centre of what differs from the backdrop, in pixels.
std::pair<double, double> centroid(const std::vector<std::uint32_t>& pixels) {
    // Average pixel coordinates of everything that is not backdrop.
    const std::uint32_t backdrop = pixels[0] & 0xFFFFFFu;
    double sx = 0, sy = 0, n = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if ((pixels[std::size_t(y) * kWidth + x] & 0xFFFFFFu) != backdrop) sx += x, sy += y, n += 1;
    return {sx / n, sy / n};
}

TEST_F(Viewer, APanMovesThePictureWithThePointer) {
    const std::string box = home.write("box.lwo", boxObject({1, 1, 1}, {0, 0, 0}));
    NullDisplay display(5, 40);
    display.scheduleKey(1, kKeyP);
    display.scheduleKey(2, kKeyC);
    display.scheduleDrag(3, PointerButton::kMiddle, 80, 60, 20, 0);
    // The second drag starts where the first one left the pointer, 20 pixels right of the centre.
    display.scheduleDrag(4, PointerButton::kMiddle, 100, 60, 0, -15);
    const std::vector<Shown> shown = play(requestFor(box), display);
    ASSERT_EQ(shown.size(), 5u);
    const auto [x2, y2] = centroid(shown[2].pixels);
    const auto [x3, y3] = centroid(shown[3].pixels);
    const auto [x4, y4] = centroid(shown[4].pixels);
    // The point at the centre's depth (the box's near side) follows the pointer
    // exactly; the box's middle, a little farther, a little less.
    EXPECT_GT(x3 - x2, 14.0);
    EXPECT_LT(x3 - x2, 21.0);
    EXPECT_NEAR(y3, y2, 1.0);
    EXPECT_LT(y4 - y3, -10.0);
    EXPECT_GT(y4 - y3, -16.0);
    EXPECT_NEAR(x4, x3, 1.0);
}

TEST_F(Viewer, RGivesBackTheScenesCameraAndItsPicture) {
    NullDisplay display(8, 40);
    display.scheduleKey(1, kKeyP);
    display.scheduleKey(2, kKeyC);
    display.scheduleDrag(3, PointerButton::kLeft, 80, 60, 60, 20);
    display.scheduleWheel(3, -3);
    display.scheduleKey(4, kKeyR);
    display.scheduleKey(5, kKeyC);
    display.scheduleDrag(6, PointerButton::kMiddle, 80, 60, 30, 0);
    display.scheduleKey(7, kKeyC);  // C again: the scene's camera as well
    // The demo scene's first frame under its own camera is the reference. Frame 1 is paused, so
    // later frames can be compared with it.
    const std::vector<Shown> shown = play(requestFor(kDemo + "demo.lws"), display);
    ASSERT_EQ(shown.size(), 8u);
    EXPECT_NE(shown[3].pixels, shown[1].pixels);
    EXPECT_FALSE(shown[4].camera.on);
    // R turns the free camera off and brings the scene camera's picture back exactly.
    EXPECT_EQ(shown[4].pixels, shown[1].pixels);
    EXPECT_NE(shown[6].pixels, shown[1].pixels);
    // C while the free camera is on returns to the scene camera's picture too, even after a pan.
    EXPECT_EQ(shown[7].pixels, shown[1].pixels);
}

TEST_F(Viewer, TimeGoesOnWhileTheFreeCameraLooksAround) {
    NullDisplay display(5, 100);
    display.scheduleKey(1, kKeyC);
    display.scheduleDrag(2, PointerButton::kLeft, 80, 60, 30, 0);
    const std::vector<Shown> shown = play(requestFor(kDemo + "demo.lws"), display);
    ASSERT_EQ(shown.size(), 5u);
    // The free camera doesn't pause the show: each frame still adds 100 ms.
    for (int i = 1; i < 5; ++i) EXPECT_EQ(shown[i].positionMs, 100.0 * i);
    EXPECT_TRUE(shown[4].camera.on);
}

TEST_F(Viewer, TheTurntableFramesSmallAndHugeObjectsAlike) {
    const struct {
        const char* name;
        test::P3 size, centre;
    } objects[] = {
        {"tiny.lwo", {0.01f, 0.01f, 0.01f}, {0.2f, -0.1f, 0.05f}},
        {"huge.lwo", {1000, 1000, 1000}, {-300, 2000, 50}},
        {"tall.lwo", {1, 3, 1}, {0, 1.5f, 0}},
    };
    std::vector<std::vector<std::uint32_t>> firstTurn;
    for (const auto& o : objects) {
        SCOPED_TRACE(o.name);
        // The box is written to the temp home and played as a single object.
        Player player(requestFor(home.write(o.name, boxObject(o.size, o.centre))));
        ASSERT_EQ(player.status, kOk);
        ASSERT_EQ(player.playlist.entries[0].loaded, 1);
        EXPECT_EQ(player.playlist.entries[0].object, 1);
        playerStart(player);
        std::vector<std::uint32_t> pixels(std::size_t(kWidth) * kHeight), depth(pixels.size());
        const RenderTarget target{pixels.data(), kWidth, depth.data(), kWidth, kWidth, kHeight};
        for (int k = 0; k < 8; ++k) {
            Transport& t = player.state.transport;
            // Setting started and paused directly lets playerFrame draw at the chosen position
            // without a clock.
            t.started = t.paused = true;
            // A 1000 ms step is an eighth of the 8 s turn.
            t.positionMs = k * 1000.0;  // every eighth of a turn
            playerFrame(player, target);
            EXPECT_TRUE(player.state.lastFrame.lighting) << "objects are lit";
            const double fill = filledHeight(pixels);
            // At every angle the object's rows fill between 40 % and 90 % of the frame's height,
            // whatever its size or offset.
            EXPECT_GE(fill, 0.4) << "angle " << k;
            EXPECT_LE(fill, 0.9) << "angle " << k;
            if (k == 0) firstTurn.push_back(pixels);
        }
    }
    // The tiny and the huge cube are the same picture, but for rounding.
    int differing = 0;
    for (std::size_t i = 0; i < firstTurn[0].size(); ++i) differing += firstTurn[0][i] != firstTurn[1][i];
    // Fewer than 1 % of the 160 * 120 pixels, that is under 192, may differ between the tiny and
    // the huge box.
    EXPECT_LT(differing, int(firstTurn[0].size() / 100));
}

TEST_F(Viewer, ObjectsAreLitUnlessAskedNotAndScenesOnlyWhenAsked) {
    const struct {
        const char* file;
        bool lighting, objectLighting, lit;
    } cases[] = {
        {"Objects/dice.lwo", false, true, true},
        {"Objects/dice.lwo", false, false, false},
        {"demo.lws", false, true, false},
        {"demo.lws", true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.lighting ? " --lighting" : "") +
                     (c.objectLighting ? "" : " --no-lighting"));
        PlaybackRequest r = requestFor(kDemo + c.file);
        r.lighting = c.lighting;
        r.objectLighting = c.objectLighting;
        // Starts as the opposite of the expected value, so the check fails if no frame is drawn.
        bool lit = !c.lit;
        NullDisplay display(1, 40);
        Player player(r);
        display.onFrame = [&](int, const std::vector<std::uint32_t>&) {
            lit = player.state.lastFrame.lighting;
        };
        EXPECT_EQ(runPlayer(player, display), kOk);
        EXPECT_EQ(lit, c.lit);
    }
}

// Two players made side by side, their frames drawn in turn: each shows what it
// shows alone, whatever the other does, and one closing leaves the other's
// textures alone.
std::int32_t gClockA = 0, gClockB = 0;
// Each player gets its own clock, so moving one doesn't move the other.
std::int32_t clockA() { return gClockA; }
std::int32_t clockB() { return gClockB; }

TEST_F(Viewer, TwoPlayersSideBySideDoNotInterfere) {
    auto frames = [](Player& p, std::int32_t& clock, int count, const std::function<void(int)>& between) {
        std::vector<std::vector<std::uint32_t>> out;
        std::vector<std::uint32_t> pixels(std::size_t(kWidth) * kHeight), depth(pixels.size());
        const RenderTarget target{pixels.data(), kWidth, depth.data(), kWidth, kWidth, kHeight};
        for (int i = 0; i < count; ++i) {
            // The clock is set before the callback and the frame, to 1000, 1250, 1500 and so on.
            clock = 1000 + 250 * i;
            if (between) between(i);
            playerFrame(p, target);
            out.push_back(pixels);
        }
        return out;
    };
    std::vector<std::vector<std::uint32_t>> alone;
    {
        Player a(requestFor(kDemo + "Objects/dice.lwo"));
        a.hooks.tick = clockA;
        gClockA = 1000;
        playerStart(a);
        alone = frames(a, gClockA, 6, nullptr);
    }
    Player a(requestFor(kDemo + "Objects/dice.lwo"));
    auto b = std::make_unique<Player>(requestFor(kDemo + "Objects/crate.lwo"));
    ASSERT_EQ(a.status, kOk);
    ASSERT_EQ(b->status, kOk);
    EXPECT_EQ(playbacksOpen(), 2);
    a.hooks.tick = clockA;
    b->hooks.tick = clockB;
    gClockA = gClockB = 1000;
    // B starts first, so A is started after another player is already open.
    playerStart(*b);
    playerStart(a);
    std::vector<std::uint32_t> bPixels(std::size_t(kWidth) * kHeight), bDepth(bPixels.size());
    const RenderTarget bTarget{bPixels.data(), kWidth, bDepth.data(), kWidth, kWidth, kHeight};
    std::vector<std::uint32_t> bBefore;
    // B draws between A's frames on its own clock, pausing at i = 1 and turning its free camera on
    // at i = 2. At i = 3 it closes, and later calls return early.
    const auto together = frames(a, gClockA, 6, [&](int i) {
        if (!b) return;
        gClockB = 1000 + 100 * i;
        if (i == 1) playerKey(*b, kKeyP);     // B pauses; A plays on
        if (i == 2) playerKey(*b, kKeyC);     // B's free camera; A's stays
        playerFrame(*b, bTarget);
        if (i == 0) bBefore = bPixels;
        if (i == 3) b.reset();                // B closes while A plays
    });
    // A's six frames equal its frames when it played alone, pixel for pixel.
    EXPECT_EQ(together, alone);
    EXPECT_FALSE(a.state.transport.paused);
    EXPECT_FALSE(a.state.camera.on);
    EXPECT_NE(bBefore, alone[0]) << "B showed its own object";
    EXPECT_EQ(playbacksOpen(), 1);
}

TEST_F(Viewer, ADroppedFilePlaysAtOnce) {
    const std::string box = home.write("Drop/box.lwo", boxObject({1, 1, 1}, {0, 0, 0}));
    const std::string archive =
        home.write("show.mvk", test::archiveBytes({{"intro.lws", "LWSC\n3\n\nPreviewLastFrame 30\n"},
                                                   {"outro.lws", "LWSC\n3\n"}}));
    const std::string notes = home.write("notes.txt", "not a scene");
    NullDisplay display(9, 100);
    display.scheduleDrop(3, box);
    // A text file is refused and logged, and the box goes on playing.
    display.scheduleDrop(5, notes);  // not played: the box goes on
    display.scheduleDrop(7, archive);
    std::vector<std::string> paths;
    bool archiveOpen = false;
    PlaybackRequest r = requestFor(kDemo + "Objects/dice.lwo");
    Player player(r);
    ASSERT_EQ(player.status, kOk);
    std::vector<Shown> shown;
    display.onFrame = [&](int, const std::vector<std::uint32_t>& pixels) {
        const PlaylistEntry& e = playlistCurrent(player.playlist);
        paths.push_back(std::string(e.path) + (e.loaded ? "" : " (not loaded)"));
        Shown frame;
        frame.pixels = pixels;
        frame.positionMs = player.state.transport.positionMs;
        shown.push_back(std::move(frame));
        archiveOpen = archiveIsLoaded(player.content.archive) == 1;
    };
    EXPECT_EQ(runPlayer(player, display), kOk);
    ASSERT_EQ(paths.size(), 9u);
    EXPECT_EQ(paths[2], kDemo + "Objects/dice.lwo");
    EXPECT_EQ(paths[3], box);
    // A dropped file replaces the current scene and starts from 0, then plays on at 100 ms a
    // frame.
    EXPECT_EQ(shown[3].positionMs, 0.0) << "from its start";
    EXPECT_EQ(shown[4].positionMs, 100.0);
    EXPECT_NE(shown[3].pixels, shown[2].pixels);
    EXPECT_EQ(paths[5], box);
    // Frames 3 to 6 are all the box: 0, 100, 200, 300, so the refused drop did not restart it.
    EXPECT_EQ(shown[6].positionMs, 300.0);
    EXPECT_EQ(paths[7], "outro.lws") << "the archive's scenes, its last one first";
    EXPECT_TRUE(archiveOpen);
    // The archive's two scenes replace the playlist, and the archive stays open for them.
    EXPECT_EQ(player.playlist.count, 2);
    const std::string log = home.read("Mirvak.log");
    EXPECT_NE(log.find("notes.txt is not a scene, an object or an archive"), std::string::npos) << log;
    EXPECT_EQ(memoryTracker().head, nullptr);
}

TEST_F(Viewer, HShowsEveryKeyAndTheStatusLinesHintAtIt) {
    PlaybackRequest r = requestFor(kDemo + "Objects/dice.lwo");
    NullDisplay display(3, 40);
    display.scheduleKey(1, kKeyH);
    display.scheduleKey(2, kKeyH);
    const std::vector<Shown> shown = play(r, display);
    ASSERT_EQ(shown.size(), 3u);
    auto has = [](const Shown& s, const std::string& what) {
        return std::any_of(s.lines.begin(), s.lines.end(),
                           [&](const std::string& l) { return l.find(what) != std::string::npos; });
    };
    EXPECT_TRUE(has(shown[0], "<H> all keys"));
    EXPECT_FALSE(has(shown[0], "Keys (H hides them)"));
    EXPECT_TRUE(has(shown[1], "Keys (H hides them)"));
    // The help lists the action of every entry in kPlayerKeys.
    for (const KeyHelp& k : kPlayerKeys) EXPECT_TRUE(has(shown[1], k.action)) << k.keys;
    EXPECT_FALSE(has(shown[2], "Keys (H hides them)"));
}

TEST_F(Viewer, PauseHoldsTheMusicAndSeekingMovesIt) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    PlaybackRequest r = requestFor(kDemo + "Objects/dice.lwo");
    r.music = kDemo + "music.mod";
    NullDisplay display(6, 100);
    display.scheduleKey(2, kKeyP);
    display.scheduleKey(3, kKeyRight);
    display.scheduleKey(4, kKeyP);
    std::vector<bool> paused;
    std::vector<double> music, show;
    Player player(r);
    display.onFrame = [&](int, const std::vector<std::uint32_t>&) {
        paused.push_back(musicPaused());
        music.push_back(player.state.transport.musicMs);
        show.push_back(player.state.transport.showMs);
    };
    EXPECT_EQ(runPlayer(player, display), kOk);
    unsetenv("SDL_AUDIODRIVER");
    // P before frames 2 and 4 pauses the music for frames 2 and 3.
    EXPECT_EQ(paused, (std::vector<bool>{false, false, true, true, false, false}));
    // The show and the music go together at normal speed, the seek included.
    EXPECT_EQ(music, show);
    // Frame 1 is at 100 ms, frame 2 is held there by the pause, and the seek before frame 3 adds
    // 1000 ms while still paused.
    EXPECT_EQ(show[3], 1100.0);
    EXPECT_EQ(musicSource(), MusicSource::kSilent) << "stopped by the close";
}

}  // namespace
}  // namespace mirvak
