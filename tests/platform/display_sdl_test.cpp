#include "platform/display_sdl.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/memory.h"
#include "core/status.h"
#include "player/audio.h"
#include "player/driver.h"
#include "player/playback.h"
#include "tests/support/music_files.h"
#include "tests/support/temp_dir.h"

namespace mirvak {
namespace {

int occurrences(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

SDL_Event keyDown(SDL_Keycode sym, Uint16 mod = KMOD_NONE) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    return e;
}

SDL_Event mouseButton(Uint32 type, Uint8 button, int x, int y) {
    SDL_Event e{};
    e.type = type;
    e.button.button = button;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = x;
    e.button.y = y;
    return e;
}

SDL_Event mouseMotion(int x, int y, int xrel, int yrel) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    e.motion.xrel = xrel;
    e.motion.yrel = yrel;
    return e;
}

SDL_Event wheelTurn(int steps, bool flipped = false) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = steps;
    e.wheel.direction = flipped ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
    return e;
}

// The name is SDL's to hand over and the display's to free, as with a real drop.
SDL_Event fileDrop(const std::string& path) {
    SDL_Event e{};
    e.type = SDL_DROPFILE;
    e.drop.file = SDL_strdup(path.c_str());
    return e;
}

SDL_Event windowEvent(Uint8 what) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = what;
    return e;
}

// The SDL display with a user at the keyboard: before frame n the scripted events
// are pushed into SDL's queue, as the window system would deliver them. Restoring
// a minimised window happens while the loop waits.
class ScriptedDisplay final : public DisplayPort {
public:
    ScriptedDisplay() : sdl(SdlDisplay::Options{false}) {}
    bool create(const DisplayMode& mode) override { return sdl.create(mode); }
    DisplayEvent poll(DisplayInput& input) override {
        for (auto it = script.begin(); it != script.end() && it->first <= frames;) {
            SDL_Event e = it->second;
            SDL_PushEvent(&e);
            it = script.erase(it);
        }
        const DisplayEvent event = sdl.poll(input);
        if (event == DisplayEvent::kKey) keys.push_back(input.key);
        if (event == DisplayEvent::kPointer || event == DisplayEvent::kDrop) inputs.push_back({event, input});
        return event;
    }
    void waitForEvent() override {
        ++waits;
        framesWhenMinimised = frames;
        SDL_Event restored = windowEvent(SDL_WINDOWEVENT_RESTORED);
        SDL_PushEvent(&restored);
        sdl.waitForEvent();
    }
    bool lockFrame(FrameLock& frame) override { return sdl.lockFrame(frame); }
    bool presentFrame() override {
        const bool ok = sdl.presentFrame();
        ++frames;
        fullScreenAt.push_back(sdl.fullScreen());
        return ok;
    }
    std::uint32_t timerMs() override { return ++timer; }  // every turn of the loop is a new millisecond
    void destroy() override { sdl.destroy(); }

    void at(int frame, SDL_Event e) { script.insert({frame, e}); }

    SdlDisplay sdl;
    std::multimap<int, SDL_Event> script;
    std::vector<std::int32_t> keys;
    std::vector<std::pair<DisplayEvent, DisplayInput>> inputs;  // pointer events and drops
    std::vector<bool> fullScreenAt;
    int frames = 0, waits = 0, framesWhenMinimised = -1;
    std::uint32_t timer = 0;
};

struct Snapshot {
    std::vector<std::uint8_t> rgb;
    int width = 0, height = 0, taken = 0;
};
Snapshot gSnapshot;

int captureSnapshot(const std::uint8_t* rgb, int w, int h, char (&path)[192]) {
    gSnapshot.rgb.assign(rgb, rgb + std::size_t(w) * h * 3);
    gSnapshot.width = w;
    gSnapshot.height = h;
    std::snprintf(path, sizeof path, "%sMirvak_%03d.tga", moduleDirectory().c_str(), ++gSnapshot.taken);
    return 0;
}

std::int32_t fixedTick() { return 500000; }  // unloaded scenes are never skipped by the clock

// A whole playback under SDL's dummy video driver and disk audio driver.
class SdlSession : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", (home / "audio.raw").c_str(), 1);
        trackedFreeAll();
        gSnapshot = Snapshot{};
        request.width = 160;
        request.height = 120;
        request.scenes = {"first.lws", "second.lws"};
        request.music = music;
    }
    void TearDown() override {
        player.reset();
        trackedFreeAll();
        SDL_Quit();
        for (const char* v : {"SDL_VIDEODRIVER", "SDL_AUDIODRIVER", "SDL_DISKAUDIOFILE"}) unsetenv(v);
    }
    // What the launcher's Start does, then the run.
    int play(ScriptedDisplay& display) {
        player = std::make_unique<Player>(request);
        EXPECT_EQ(player->status, kOk);
        player->hooks.tick = fixedTick;
        player->hooks.writeSnapshot = captureSnapshot;
        return runPlayer(*player, display);
    }
    std::string log() const { return home.read("Mirvak.log"); }

    test::TempDir home;
    std::string music = home.write("song.mod", test::trackerModule());
    PlaybackRequest request;
    std::unique_ptr<Player> player;
};

TEST_F(SdlSession, KeysSnapshotsAndTeardownTwice) {
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ScriptedDisplay display;
        std::vector<int> cursorAt;                   // playlist cursor during each frame
        std::vector<std::vector<std::uint32_t>> shown;  // every frame as presented
        std::vector<MusicSource> musicAt;
        display.sdl.onFrame = [&](const std::uint32_t* pixels, int w, int h, int pitch) {
            cursorAt.push_back(player->playlist.cursor);
            musicAt.push_back(musicSource());
            std::vector<std::uint32_t> frame;
            for (int y = 0; y < h; ++y) frame.insert(frame.end(), pixels + y * pitch, pixels + y * pitch + w);
            shown.push_back(std::move(frame));
        };
        display.at(2, keyDown(SDLK_SPACE));
        display.at(4, keyDown(SDLK_s));
        display.at(6, keyDown(SDLK_l));
        display.at(8, keyDown(SDLK_t));
        display.at(9, keyDown(SDLK_s, KMOD_LALT));  // Alt+S is the system's, not the player's
        display.at(10, keyDown(SDLK_ESCAPE));
        display.at(10, keyDown(SDLK_SPACE));         // after Escape: never delivered

        EXPECT_EQ(play(display), kOk);

        EXPECT_EQ(display.frames, 10);
        EXPECT_EQ(display.keys, (std::vector<std::int32_t>{kKeySpace, kKeyS, kKeyL, kKeyT}));
        ASSERT_EQ(cursorAt.size(), 10u);
        EXPECT_EQ(cursorAt[1], 0);  // every run starts at the first scene
        EXPECT_EQ(cursorAt[2], 1);  // Space skipped to the second
        EXPECT_EQ(musicAt[0], MusicSource::kModule);

        // S: the snapshot holds the frame on screen when it was taken (frame 4),
        // status lines included, bottom row first.
        ASSERT_EQ(gSnapshot.taken, 1);
        ASSERT_EQ(gSnapshot.width, 160);
        const std::vector<std::uint32_t>& frame = shown[4];
        int lit = 0, mismatches = 0;
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 160; ++x) {
                const std::uint32_t p = frame[std::size_t(y) * 160 + x];
                const std::uint8_t* s = &gSnapshot.rgb[(std::size_t(119 - y) * 160 + x) * 3];
                mismatches += s[0] != std::uint8_t(p >> 16) || s[1] != std::uint8_t(p >> 8) || s[2] != std::uint8_t(p);
                lit += (p & 0xFFFFFF) != 0;
            }
        EXPECT_EQ(mismatches, 0);
        EXPECT_GT(lit, 50);  // "invalid scene (check log window)" is drawn
        // L and T toggle their switches; a frame without a scene shows only its notice.
        EXPECT_EQ(shown[6], shown[5]);
        EXPECT_EQ(shown[8], shown[7]);
        EXPECT_EQ(player->state.linesMode, 1);
        EXPECT_EQ(player->state.textOn, 0);

        // Escape: teardown once, music stopped, every tracked block back.
        const std::string text = log();
        EXPECT_EQ(occurrences(text, "Done."), 1) << text;
        EXPECT_EQ(occurrences(text, "Loading audio file"), 1);
        EXPECT_NE(text.find("Snapshot created (" + moduleDirectory() + "Mirvak_001.tga)"), std::string::npos);
        EXPECT_EQ(musicSource(), MusicSource::kSilent);
        EXPECT_EQ(memoryTracker().head, nullptr);  // the depth buffer included
        gSnapshot = Snapshot{};
    }
}

TEST_F(SdlSession, MinimisedWindowDrawsNothingUntilRestored) {
    ScriptedDisplay display;
    display.at(3, windowEvent(SDL_WINDOWEVENT_MINIMIZED));
    display.at(6, keyDown(SDLK_ESCAPE));
    EXPECT_EQ(play(display), kOk);
    EXPECT_EQ(display.waits, 1);
    EXPECT_EQ(display.framesWhenMinimised, 3);
    EXPECT_EQ(display.frames, 6);  // drawing resumed after the restore
}

TEST_F(SdlSession, AltEnterSwitchesToFullScreenAndBack) {
    ScriptedDisplay display;
    display.at(2, keyDown(SDLK_RETURN, KMOD_LALT));
    display.at(4, keyDown(SDLK_RETURN, KMOD_RALT));
    display.at(5, keyDown(SDLK_ESCAPE));
    EXPECT_EQ(play(display), kOk);
    EXPECT_EQ(display.fullScreenAt, (std::vector<bool>{false, false, true, true, false}));
    EXPECT_TRUE(display.keys.empty());  // the switch never reaches the key callback
}

TEST_F(SdlSession, StartsInFullScreenWhenAsked) {
    request.fullScreen = true;
    ScriptedDisplay display;
    display.at(1, keyDown(SDLK_ESCAPE));
    EXPECT_EQ(play(display), kOk);
    EXPECT_EQ(display.fullScreenAt, (std::vector<bool>{true}));
}

TEST_F(SdlSession, ClosingTheWindowEndsThePlay) {
    ScriptedDisplay display;
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    display.at(2, quit);
    EXPECT_EQ(play(display), kOk);
    EXPECT_EQ(display.frames, 2);
    EXPECT_EQ(occurrences(log(), "Done."), 1);
}

TEST_F(SdlSession, AWindowThatCannotBeMadeEndsTheRunAndTearsDown) {
    request.width = 0;  // no window of no size
    ScriptedDisplay display;
    EXPECT_EQ(play(display), kFailed);
    EXPECT_EQ(display.frames, 0);
    EXPECT_EQ(occurrences(log(), "Done."), 1);
    EXPECT_EQ(memoryTracker().head, nullptr);
}

TEST_F(SdlSession, TheMouseTheWheelAndDroppedFilesReachThePlayer) {
    ScriptedDisplay display;
    const std::string dice = std::string(MIRVAK_SOURCE_DIR) + "/demo/Objects/dice.lwo";
    display.at(1, mouseButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 10, 20));
    display.at(1, mouseMotion(30, 25, 20, 5));
    display.at(1, mouseButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 30, 25));
    display.at(1, mouseButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_X1, 30, 25));  // not one the player knows
    display.at(2, wheelTurn(2));
    display.at(2, wheelTurn(1, true));
    display.at(3, fileDrop(dice));
    display.at(5, keyDown(SDLK_ESCAPE));
    EXPECT_EQ(play(display), kOk);
    ASSERT_EQ(display.inputs.size(), 6u);
    const auto& [pressed, press] = display.inputs[0];
    EXPECT_EQ(pressed, DisplayEvent::kPointer);
    EXPECT_EQ(press.action, PointerAction::kPress);
    EXPECT_EQ(press.button, PointerButton::kRight);
    EXPECT_EQ(press.x, 10.0f);
    EXPECT_EQ(press.y, 20.0f);
    const DisplayInput& move = display.inputs[1].second;
    EXPECT_EQ(move.action, PointerAction::kMove);
    EXPECT_EQ(move.dx, 20.0f);
    EXPECT_EQ(move.dy, 5.0f);
    EXPECT_EQ(display.inputs[2].second.action, PointerAction::kRelease);
    EXPECT_EQ(display.inputs[3].second.action, PointerAction::kWheel);
    EXPECT_EQ(display.inputs[3].second.wheel, 2);
    EXPECT_EQ(display.inputs[4].second.wheel, -1) << "a flipped wheel turns the other way";
    EXPECT_EQ(display.inputs[5].first, DisplayEvent::kDrop);
    EXPECT_EQ(display.inputs[5].second.path, dice);
    EXPECT_STREQ(player->playlist.entries[0].path, dice.c_str()) << "the dropped object played";
    EXPECT_EQ(player->playlist.count, 1);
}

SDL_Window* onlyWindow() {
    for (Uint32 id = 1; id < 1000; ++id)
        if (SDL_Window* w = SDL_GetWindowFromID(id)) return w;
    return nullptr;
}

// A window's pixels take the frame itself; a screen the frame must be scaled to
// shows it scaled with its aspect kept and black bars, and the window afterwards
// takes it directly again.
TEST_F(SdlSession, FramesAreTheWindowsPixelsUnlessScaled) {
    SdlDisplay sdl(SdlDisplay::Options{false});
    ASSERT_TRUE(sdl.create(DisplayMode{"frames", 200, 100, false}));
    SDL_Window* window = onlyWindow();
    ASSERT_NE(window, nullptr);
    const std::uint32_t kLeft = 0x00FF0000, kRight = 0x000000FF;
    auto drawAndShow = [&] {
        FrameLock f;
        ASSERT_TRUE(sdl.lockFrame(f));
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 200; ++x) f.pixels[y * f.pitch + x] = x < 100 ? kLeft : kRight;
        ASSERT_TRUE(sdl.presentFrame());
    };
    auto shownAt = [&](int x, int y) {
        SDL_Surface* s = SDL_GetWindowSurface(window);
        std::uint32_t p = 0;
        std::memcpy(&p, static_cast<std::uint8_t*>(s->pixels) + y * s->pitch + x * 4, 4);
        Uint8 r = 0, g = 0, b = 0;
        SDL_GetRGB(p, s->format, &r, &g, &b);
        return std::uint32_t(r) << 16 | std::uint32_t(g) << 8 | b;
    };

    drawAndShow();
    EXPECT_TRUE(sdl.presentsDirectly());
    EXPECT_EQ(shownAt(99, 50), kLeft);
    EXPECT_EQ(shownAt(100, 50), kRight);

    ASSERT_TRUE(sdl.toggleFullScreen());  // the dummy screen offers only its desktop mode
    drawAndShow();
    EXPECT_FALSE(sdl.presentsDirectly());
    SDL_Surface* screen = SDL_GetWindowSurface(window);
    ASSERT_GT(screen->w, 200);
    const SDL_Rect inside{0, (screen->h - screen->w / 2) / 2, screen->w, screen->w / 2};
    ASSERT_GT(inside.y, 0);  // a 2:1 frame on a 4:3 screen
    EXPECT_EQ(shownAt(screen->w / 2, inside.y / 2), 0u);
    EXPECT_EQ(shownAt(screen->w / 4, screen->h / 2), kLeft);
    EXPECT_EQ(shownAt(screen->w * 3 / 4, screen->h / 2), kRight);

    // The pointer over the scaled frame is reported in the frame's own pixels.
    SDL_Event over = mouseMotion(screen->w / 2, inside.y + inside.h / 4, 4, 0);
    SDL_PushEvent(&over);
    DisplayInput input;
    ASSERT_EQ(sdl.poll(input), DisplayEvent::kPointer);
    EXPECT_NEAR(input.x, 100.0f, 0.5f);
    EXPECT_NEAR(input.y, 25.0f, 0.5f);
    EXPECT_NEAR(input.dx, 4.0f * 200.0f / float(screen->w), 1e-4f);

    ASSERT_TRUE(sdl.toggleFullScreen());
    drawAndShow();
    EXPECT_TRUE(sdl.presentsDirectly());
    EXPECT_EQ(shownAt(150, 99), kRight);
    sdl.destroy();
}

// The user is told what failed and why, in the program's own words, and the log
// keeps the same line.
TEST_F(SdlSession, AFrameThatCannotBeShownSaysWhatFailedAndWhy) {
    SdlDisplay sdl(SdlDisplay::Options{false});
    SDL_SetError("no texture");
    FrameLock frame;
    EXPECT_FALSE(sdl.lockFrame(frame));  // never created: nothing to lock
    const std::string line = "The next frame could not be displayed (no texture). Mirvak will now stop.\n";
    EXPECT_EQ(occurrences(log(), line), 1);
}

TEST(SdlKeys, VirtualKeyCodes) {
    const struct { SDL_Keycode sdl; std::int32_t vk; } cases[] = {
        {SDLK_SPACE, kKeySpace}, {SDLK_l, kKeyL},  {SDLK_s, kKeyS},   {SDLK_t, kKeyT},   {SDLK_a, 'A'},
        {SDLK_z, 'Z'},           {SDLK_0, '0'},    {SDLK_9, '9'},     {SDLK_F1, 0x70},   {SDLK_F12, 0x7B},
        {SDLK_LEFT, 0x25},       {SDLK_DOWN, 0x28}, {SDLK_RETURN, 0x0D}, {SDLK_KP_0, 0x60}, {SDLK_KP_9, 0x69},
        {SDLK_ESCAPE, 0x1B},     {SDLK_LSHIFT, 0}, {SDLK_CAPSLOCK, 0}, {SDLK_WWW, 0},
        {SDLK_HOME, kKeyHome},   {SDLK_COMMA, kKeyComma}, {SDLK_PERIOD, kKeyPeriod},
        {SDLK_LEFTBRACKET, kKeyLeftBracket}, {SDLK_RIGHTBRACKET, kKeyRightBracket}, {SDLK_p, kKeyP},
    };
    for (const auto& c : cases) EXPECT_EQ(virtualKeyFromSdl(c.sdl), c.vk) << SDL_GetKeyName(c.sdl);
}

}  // namespace
}  // namespace mirvak
