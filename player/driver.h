// The player: a value made from a playback request, which owns its playlist,
// its renderer context, the threads that draw with it, its depth buffer, its
// music and, while it runs, the display it is given. Several can exist at once
// (tests play two side by side); what they share is the process's content
// (player/playback.h).
//
// One frame of the run: the display's back buffer is locked, the frame is
// cleared, the current scene drawn into it at the transport's position (from
// the free camera when it is on) and the status lines put over it, then the
// display presents it. Between frames the player takes the display's keys,
// mouse events and dropped files.
#pragma once

#include <cstdint>
#include <memory>

#include "player/audio.h"
#include "player/config.h"
#include "player/playback.h"
#include "renderer/render_context.h"
#include "storage/content.h"

namespace mirvak {

class DisplayPort;
class WorkerPool;
struct DisplayInput;
struct Scene;

// ---- Playlist ---------------------------------------------------------------

constexpr int kPlaylistSlots = 64;
constexpr int kPlaylistPathMax = 767;  // characters of a playlist path

struct PlaylistEntry {
    char path[kPlaylistPathMax + 1] = {};  // a disk path, or an archive entry name
    Scene* scene = nullptr;   // tracked, zeroed when the playlist is loaded
    std::int32_t loaded = 0;  // 1 when the scene loaded without error
    std::int32_t object = 0;  // 1 for an object file shown on its turntable
};

struct Playlist {
    PlaylistEntry entries[kPlaylistSlots];
    std::int32_t count = 0;
    std::int32_t cursor = 0;
};

// -2 null path; -11 full (the path is dropped); else appended with loaded = 0. A
// path over 767 characters is refused (-2) rather than cut into another name.
int playlistAdd(Playlist& p, const char* path);
// -10 when empty; else every slot cleared and count 0 (the cursor stays).
int playlistReset(Playlist& p);
// -1 unless 0 <= i < count; else the cursor moves to i.
int playlistSelect(Playlist& p, int i);
// -2 for null out; else the cursor advances, wrapping to 0 at count, into *out.
int playlistNext(Playlist& p, int* out);
PlaylistEntry& playlistCurrent(Playlist& p);

// ---- Keys -----------------------------------------------------------------------

// Virtual-key codes the player understands (Windows values, kept by every display).
constexpr std::int32_t kKeySpace = 0x20;
constexpr std::int32_t kKeyHome = 0x24;
constexpr std::int32_t kKeyLeft = 0x25;
constexpr std::int32_t kKeyRight = 0x27;
constexpr std::int32_t kKeyC = 0x43;
constexpr std::int32_t kKeyH = 0x48;
constexpr std::int32_t kKeyL = 0x4C;
constexpr std::int32_t kKeyP = 0x50;
constexpr std::int32_t kKeyR = 0x52;
constexpr std::int32_t kKeyS = 0x53;
constexpr std::int32_t kKeyT = 0x54;
constexpr std::int32_t kKeyComma = 0xBC;
constexpr std::int32_t kKeyPeriod = 0xBE;
constexpr std::int32_t kKeyLeftBracket = 0xDB;
constexpr std::int32_t kKeyRightBracket = 0xDD;

// Every key and mouse action while playing, as H shows them, "mirvak play
// --help" lists them and the README's table holds them.
struct KeyHelp {
    const char* keys;
    const char* action;
};
inline constexpr KeyHelp kPlayerKeys[] = {
    {"Space", "next scene"},
    {"P", "pause, resume (the music too)"},
    {"Left, Right", "one second back, forward"},
    {", .", "one frame back, forward (pauses)"},
    {"Home", "the scene's start"},
    {"[ ]", "half, double speed (0.25x to 4x)"},
    {"C", "free camera on, off"},
    {"left drag", "free camera: orbit round what is visible"},
    {"right drag, wheel", "free camera: closer, farther"},
    {"middle drag", "free camera: pan"},
    {"R", "the scene's camera again"},
    {"L", "lines mode"},
    {"S", "snapshot"},
    {"T", "status lines on, off"},
    {"H", "these keys"},
    {"Alt+Enter", "window, full screen"},
    {"Escape", "stop"},
    {"drop a file", "play a .lws, .lwo or .mvk at once"},
};

constexpr int kOverlayLineHeight = 12;  // pixels per status line of the overlay font

// ---- Hooks ------------------------------------------------------------------------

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

// ---- Transport ----------------------------------------------------------------------

// Playing speeds, [ and ] step through them.
inline constexpr float kPlaySpeeds[] = {0.25f, 0.5f, 1.0f, 2.0f, 4.0f};
constexpr int kNormalSpeed = 2;
constexpr double kSeekMs = 1000.0;  // Left and Right

// Where the current scene stands and how time moves it. Positions are in ms of
// the scene's playing time (sceneDurationMs), which a speed other than 1 runs
// through faster or slower than the clock.
struct Transport {
    bool started = false;        // the current scene has shown a frame; it starts on the next when false
    double positionMs = 0.0;     // 0 .. the scene's duration
    bool clockRunning = false;   // lastTick holds a frame's tick
    std::int32_t lastTick = 0;   // the clock at the last frame
    bool paused = false;
    std::int32_t speed = kNormalSpeed;  // index into kPlaySpeeds
    // Where the music should be (the playing time since the start, seeks and
    // speed included; textures scroll with it too) and where it is, as far as
    // the player knows: they part while the speed is not 1 and meet again when it is.
    double showMs = 0.0;
    double musicMs = 0.0;
};

// ---- Free camera ----------------------------------------------------------------------

// A camera the user steers with the mouse. Positions are in the scene's world
// (LightWave's axes, × unitScale), angles in degrees as LightWave's.
struct FreeCamera {
    bool on = false;
    float centre[3] = {};        // what it orbits round
    float distance = 1.0f;       // from the camera to the centre
    float heading = 0.0f, pitch = 0.0f, bank = 0.0f;
    float nearest = 0.0f, farthest = 0.0f;  // how close and how far it may go
    bool held[4] = {};           // mouse buttons down, by PointerButton
    CameraPose pose;             // what frames are seen from while on
};

// ---- Player state -------------------------------------------------------------------

struct PlayerState {
    std::int32_t textOn = 1;           // status lines composed (key T)
    std::int32_t linesMode = 0;        // key L
    std::int32_t helpOn = 0;           // every key shown (key H)
    std::int32_t now = 0;              // tick of the current frame, ms
    std::int32_t invalidDeadline = 0;  // when an unloaded entry is skipped; 0 = not armed
    float fpsFrames = 0;
    float fpsLastReport = 0;           // seconds
    std::int32_t shownFps = 0;
    std::int32_t loadingIndex = 0;
    std::int32_t sceneCount = 0;
    std::int32_t snapshotPending = 0;  // key S: taken at the end of the next frame
    Transport transport;
    FreeCamera camera;
    FrameOptions lastFrame;            // what the last frame that showed a scene was drawn with
    // The depth buffer the last frame was drawn with: what the free camera
    // starts from. Valid while its owner keeps it (the run's, a test's).
    RenderTarget lastTarget;
};

// ---- The player ------------------------------------------------------------------

struct Player {
    Player();
    // openPlayer(*this, request); its result is in status.
    explicit Player(const PlaybackRequest& request);
    // closePlayer when it is still open.
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    PlayerConfig config;
    Playlist playlist;
    PlayerHooks hooks;
    PlayerState state;
    RenderContext render;
    // The threads that draw each frame with the player's renderer context.
    std::unique_ptr<WorkerPool> workers;
    std::uint32_t* depthBuffer = nullptr;  // width × height entries, tracked; while it runs
    DisplayPort* display = nullptr;        // while it runs
    PlayerMusic music;
    Content content;                       // where its files are found, the archive, loaded objects, pictures
    int status = -1;                       // openPlayer's result
    bool open = false;                     // between openPlayer and closePlayer
};

// ---- Operations ---------------------------------------------------------------

// Hands the request over and loads, in this order: the configuration (size,
// switches, threads, status lines), the playlist (lines beyond its 64 slots, or
// longer than 767 characters, are dropped), the music path, the playback's
// content (beginPlayback: log, tracked memory, content directory, archive,
// image readers), the renderer context and its threads, every entry of the
// playlist (scenes, and objects on their turntable) with the launcher's log and
// progress bar following through the log sinks, the title and the viewport.
// 0 loaded (entries that failed are in the playlist, not loaded); -1 the
// archive could not be loaded (logged; nothing was loaded, the player is not open).
[[nodiscard]] int openPlayer(Player& player, const PlaybackRequest& request);
// Starts playing: textures numbered, the clocks and the playlist's cursor
// reset, the music started.
void playerStart(Player& player);
// Clears frame (the scene's backdrop, or black without a scene), draws the
// current scene at the transport's position, composes the status lines and
// takes a pending snapshot.
void playerFrame(Player& player, const RenderTarget& frame);
// A key-down (a virtual-key code): the transport, the cameras, the switches.
void playerKey(Player& player, std::int32_t virtualKey);
// The mouse: drags and the wheel steer the free camera while it is on.
void playerPointer(Player& player, const DisplayInput& input);
// A file dropped on the window: a scene (.lws) or object (.lwo) becomes the
// playlist, an archive (.mvk) gives its scenes (and its music, when it has
// one), and play begins with it at once. 0; -1 not one of those kinds, or an
// archive that cannot be read (logged; play goes on as before).
int playerPlayFile(Player& player, const char* path);
// Stops the music, gives back the scenes, the renderer's storage and the depth
// buffer, and ends the playback (the last to end sweeps the tracked memory).
// Nothing when the player is not open.
void closePlayer(Player& player);
// Advances to the next entry (Space, end of scene, unloaded entry after 2 s).
void skipScene(Player& player);
// Frame-rate counter: a positive result is the frames of the last second.
int frameRateCounter(PlayerState& state, std::int32_t tickMs);
// The playing time of a scene in ms: the frame range at its rate and step, with
// LightWave's defaults (30 fps, step 1) for missing values; an empty or reversed
// range plays as one frame of 2000 ms.
std::int32_t sceneDurationMs(const Scene& scene);
// The player's clock: its hook, the run's display clock, or the system's.
std::int32_t playerTick(const Player& player);

// The run: depth buffer, the start, the display, the loop (events to the
// player; lock the display's frame, draw, present), the close. 0 after a
// normal close; -1 when the display could not be created or failed to lock or
// present a frame, or the player is not open. The player is closed either way,
// so the music stops and the memory goes back.
int runPlayer(Player& player, DisplayPort& display);

// One entry of a playlist into a zeroed scene: a scene file with its precache,
// or an object file on its turntable seen in a frame of width × height; lit
// scenes and objects get their smoothing. The loader's result.
struct EntryLoad {
    std::int32_t width = 640, height = 480;
    std::int32_t subpatchLevel = -1;
    bool lit = false;
    ProgressFn progress;
};
[[nodiscard]] int loadPlaylistScene(Content& content, Scene* scene, const char* path, const EntryLoad& how);

}  // namespace mirvak
