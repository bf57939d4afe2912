// The player driver: playlist, start-up, frame timing, scene cycling, keys,
// status lines and teardown. Everything runs on one thread, nested in the
// front end's Start (launcher) or in a command, after startPlayback
// (player/playback.h) has handed the playback over.
//
// One frame of the run: the display's back buffer is locked, the frame callback
// clears it, draws the current scene into it through the player's renderer
// context and puts the status lines over it, then the display presents it.
#pragma once

#include <cstdint>

#include "player/config.h"
#include "renderer/render_context.h"

namespace mirvak {

class DisplayPort;
struct Scene;
struct Content;

// ---- Playlist ---------------------------------------------------------------

constexpr int kPlaylistSlots = 64;
constexpr int kPlaylistPathMax = 767;  // characters of a playlist path

struct PlaylistEntry {
    char path[kPlaylistPathMax + 1] = {};  // scene path: a disk path, or an archive entry name
    Scene* scene = nullptr;   // tracked, zeroed when the playlist is loaded
    std::int32_t loaded = 0;  // 1 when the scene loaded without error
    std::int32_t startTick = 0;  // tick the scene started playing at; 0 = not started
    std::int32_t endTick = 0;    // tick its playing time ends
};

struct Playlist {
    PlaylistEntry entries[kPlaylistSlots];
    std::int32_t count = 0;
    std::int32_t cursor = 0;
};

Playlist& playlist();
// -2 null path; -11 full (the path is dropped); else appended with loaded = 0. A
// path over 767 characters is refused (-2) rather than cut into another name.
int playlistAdd(const char* path);
// -10 when empty; else every slot cleared and count 0 (the cursor stays).
int playlistReset();
// -1 unless 0 <= i < count; else the cursor moves to i.
int playlistSelect(int i);
// -2 for null out; else the cursor advances, wrapping to 0 at count, into *out.
int playlistNext(int* out);
int playlistCount();
PlaylistEntry& playlistCurrent();

// ---- Callbacks, clock and front-end hooks -------------------------------------

using VoidCallback = void (*)();
// The frame callback draws one frame into the locked back buffer (with the run's
// depth buffer); user is what was registered with it.
using FrameCallback = void (*)(const RenderTarget& frame, void* user);
using KeyCallback = void (*)(std::int32_t virtualKey);

// -2 for a null function, else 0.
int registerStartCallback(VoidCallback fn);
int registerFrameCallback(FrameCallback fn, void* user = nullptr);
int registerTeardownCallback(VoidCallback fn);
int registerKeyCallback(KeyCallback fn);

struct PlayerCallbacks {
    VoidCallback start = nullptr;
    FrameCallback frame = nullptr;
    void* frameUser = nullptr;
    VoidCallback teardown = nullptr;
    KeyCallback key = nullptr;
};
PlayerCallbacks& playerCallbacks();

// Virtual-key codes the key callback understands (Windows values, kept by every display).
constexpr std::int32_t kKeySpace = 0x20;
constexpr std::int32_t kKeyL = 0x4C;
constexpr std::int32_t kKeyS = 0x53;
constexpr std::int32_t kKeyT = 0x54;

constexpr int kOverlayLineHeight = 12;  // pixels per status line of the overlay font

struct PlayerHooks {
    // System tick in milliseconds (monotonic). Tests install a fake clock; when
    // unset, the run's display clock (a headless one keeps its own) or the system's.
    std::int32_t (*tick)() = nullptr;
    // Receives each status line with its position in the frame being drawn; the
    // front end draws it there.
    void (*overlayText)(const RenderTarget& frame, const char* text, int x, int y, void* user) = nullptr;
    void* overlayUser = nullptr;
    // Writes a snapshot of width × height 24-bit pixels (red, green, blue, bottom
    // row first); returns 0 and the written path, or a negative code.
    int (*writeSnapshot)(const std::uint8_t* rgb, int width, int height, char (&path)[192]) = nullptr;
};
PlayerHooks& playerHooks();
std::int32_t systemTick();

// ---- Player state -------------------------------------------------------------

struct PlayerState {
    std::int32_t textOn = 1;           // status lines composed (key T)
    std::int32_t linesMode = 0;        // key L
    std::int32_t now = 0;              // tick of the current frame, ms
    std::int32_t invalidDeadline = 0;  // when an unloaded entry is skipped; 0 = not armed
    std::int32_t scrollBase = 0;       // start tick + 2000
    float fpsFrames = 0;
    float fpsLastReport = 0;           // seconds
    std::int32_t shownFps = 0;
    std::int32_t loadingIndex = 0;
    std::int32_t sceneCount = 0;
    std::int32_t snapshotPending = 0;  // key S: taken at the end of the next frame
    // When 0 or more, each frame shows this fraction of its scene (0..1) instead
    // of the clock's: headless rendering of chosen moments.
    float fixedFraction = -1.0f;
    FrameOptions lastFrame;            // what the last frame that showed a scene was drawn with
};
PlayerState& playerState();

// The player's renderer context: the work storage, the viewport (the whole
// frame), the counters of the last frame.
RenderContext& playerRenderContext();
// The playback's content: where its files are found, the archive, the decoded
// pictures and loaded objects. Set up by startPlayback, emptied by the teardown.
Content& playerContent();

// ---- Operations ---------------------------------------------------------------

// The start-up sequence up to the run: tables, image machinery, playlist loading,
// title, renderer context, callbacks. Returns 0.
int preparePlayer();
// The four callbacks of the driver, callable directly by tests and front ends.
void playerStart();
// Clears frame (the scene's backdrop, or black without a scene), draws the
// current scene, composes the status lines and takes a pending snapshot.
void playerFrame(const RenderTarget& frame, void* user);
void playerTeardown();
void playerKey(std::int32_t virtualKey);
// Advances to the next entry (Space, end of scene, unloaded entry after 2 s).
void skipScene();
// Frame-rate counter: a positive result is the frames of the last second.
int frameRateCounter(std::int32_t tickMs);
// The playing time of a scene in ms: the frame range at its rate and step, with
// LightWave's defaults (30 fps, step 1) for missing values; an empty or reversed
// range plays as one frame of 2000 ms.
std::int32_t sceneDurationMs(const Scene& scene);

// The run: depth buffer, the start callback, the display, the message loop
// (lock the display's frame, the frame callback, present), the teardown
// callback. 0 after a normal close; -1 when the display could not be created or
// failed to lock or present a frame. The teardown runs either way, so the music
// stops and the memory goes back.
int runPlayer(DisplayPort& display);
// preparePlayer then runPlayer: the player entry.
int playerEntry(DisplayPort& display);

}  // namespace mirvak
