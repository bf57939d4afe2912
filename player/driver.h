// The player driver: playlist, start-up, frame timing, scene cycling, keys,
// status lines and teardown. Everything runs on one thread, nested in the
// front end's Start (launcher) or in a command.
#pragma once

#include <cstdint>

#include "player/config.h"

namespace mirvak {

struct Scene;

// ---- Playlist ---------------------------------------------------------------

constexpr int kPlaylistSlots = 64;

struct PlaylistEntry {
    char path[768] = {};      // scene path: a disk path, or an archive entry name
    Scene* scene = nullptr;   // tracked, zeroed when the playlist is loaded
    std::int32_t loaded = 0;  // 1 when the scene loaded without error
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
using KeyCallback = void (*)(std::int32_t virtualKey);

// -2 for a null function, else 0.
int registerStartCallback(VoidCallback fn);
int registerFrameCallback(VoidCallback fn);
int registerTeardownCallback(VoidCallback fn);
int registerKeyCallback(KeyCallback fn);

struct PlayerCallbacks {
    VoidCallback start = nullptr;
    VoidCallback frame = nullptr;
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
    // System tick in milliseconds (monotonic). Tests install a fake clock.
    std::int32_t (*tick)() = nullptr;
    // Receives each status line with its position; the front end draws it.
    void (*overlayText)(const char* text, int x, int y, void* user) = nullptr;
    void* overlayUser = nullptr;
    // Writes a snapshot of width × height 24-bit pixels (red, green, blue, bottom
    // row first); returns 0 and the written path, or a negative code.
    int (*writeSnapshot)(const std::uint8_t* rgb, int width, int height, char (&path)[192]) = nullptr;
    // When set, gives each frame's fraction of the scene (0..1) instead of the
    // clock: headless rendering of chosen moments.
    float (*frameFraction)() = nullptr;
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
};
PlayerState& playerState();

// ---- Operations ---------------------------------------------------------------

// The start-up sequence up to the run: tables, image machinery, playlist loading,
// title, viewport, callbacks. Returns 0.
int preparePlayer();
// The four callbacks of the driver, callable directly by tests and front ends.
void playerStart();
void playerFrame();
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

// What the run needs of a display: the SDL window, or a headless one.
enum class DisplayEvent { kNone, kQuit, kKey, kIdle };
class DisplayPort {
public:
    virtual ~DisplayPort() = default;
    // Creates the window and presentation; false on failure (message shown by the port).
    virtual bool create(const PlayerConfig& config) = 0;
    // The next pending event: kKey fills key; kIdle = nothing pending and the
    // window minimised (do not draw); kNone = nothing pending, draw a frame.
    virtual DisplayEvent poll(std::int32_t& key) = 0;
    // Blocks until an event is pending; called after kIdle.
    virtual void waitForEvent() {}
    // One frame: lock, publishFrameBuffer, the frame callback, unlock, present.
    virtual bool processFrame() = 0;
    // The millisecond timer of frame pacing.
    virtual std::uint32_t timerMs() = 0;
    virtual void destroy() = 0;
};

// The run: depth buffer, message loop, teardown. 0 after a normal close; -1 when
// the display failed (the teardown callback then does not run).
int runPlayer(DisplayPort& display);
// preparePlayer then runPlayer: the player entry.
int playerEntry(DisplayPort& display);

}  // namespace mirvak
