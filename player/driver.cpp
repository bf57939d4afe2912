#include "player/driver.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/maths.h"
#include "core/memory.h"
#include "core/worker_pool.h"
#include "images/image.h"
#include "objects/mesh.h"
#include "platform/display.h"
#include "player/audio.h"
#include "player/overlay.h"
#include "renderer/clip.h"
#include "renderer/frame.h"
#include "renderer/pipeline.h"
#include "renderer/precache.h"
#include "renderer/raster.h"
#include "scene/scene.h"
#include "storage/content.h"

namespace mirvak {

namespace {

constexpr std::int32_t kInvalidSceneMs = 2000;
constexpr const char* kInvalidScene = "invalid scene (check log window)";
constexpr const char* kKeysLine =
    "Keys: <space bar> skip scene, <L> lines mode, <S> snapshot, <T> text, <H> all keys";

// The free camera's feel: degrees of orbit per frame pixel dragged, the
// distance's factor per pixel of a right drag and per wheel step, and how far
// it may go from where it started (a factor either way).
constexpr float kOrbitDegreesPerPixel = 0.4f;
constexpr float kDollyPerPixel = 0.01f;
constexpr float kDollyPerWheelStep = 0.85f;
constexpr float kDollyRange = 1000.0f;
constexpr float kPitchLimit = 89.0f;
// When nothing is visible the camera orbits a point this far ahead (world units × unitScale).
constexpr float kDefaultCentreDistance = 10.0f;
// Depth entries sampled, at most, to find the centre of what is visible.
constexpr int kCentreSamples = 20000;

std::int32_t monotonicTick() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Wraps like a 32-bit tick count; comparisons below are on signed differences.
    return std::int32_t(std::uint32_t(std::uint64_t(ts.tv_sec) * 1000u + std::uint64_t(ts.tv_nsec) / 1000000u));
}

// ---- Status lines ----------------------------------------------------------------

void overlayText(const Player& player, const RenderTarget& frame, int x, int y, const char* fmt,
                 std::va_list args) __attribute__((format(printf, 5, 0)));
void overlayText(const Player& player, const RenderTarget& frame, int x, int y, const char* fmt,
                 std::va_list args) {
    const PlayerHooks& hooks = player.hooks;
    if (!hooks.overlayText) return;
    char text[192];
    std::vsnprintf(text, sizeof text, fmt, args);
    hooks.overlayText(frame, text, x, y, hooks.overlayUser);
}

// A line at (x, y) of the frame.
void overlayLine(const Player& player, const RenderTarget& frame, int x, int y, const char* fmt, ...)
    __attribute__((format(printf, 5, 6)));
void overlayLine(const Player& player, const RenderTarget& frame, int x, int y, const char* fmt, ...) {
    std::va_list args;
    va_start(args, fmt);
    overlayText(player, frame, x, y, fmt, args);
    va_end(args);
}

// Status line `line`, counted upwards from the bottom of the frame.
void statusLine(const Player& player, const RenderTarget& frame, int line, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));
void statusLine(const Player& player, const RenderTarget& frame, int line, const char* fmt, ...) {
    std::va_list args;
    va_start(args, fmt);
    overlayText(player, frame, 8, player.config.height - (line + 2) * kOverlayLineHeight, fmt, args);
    va_end(args);
}

// H: every key, from the top of the frame down, the actions in a column of
// their own (the font is proportional).
void composeHelp(const Player& player, const RenderTarget& frame) {
    int keysWidth = 0;
    for (const KeyHelp& k : kPlayerKeys) keysWidth = std::max(keysWidth, overlayTextWidth(k.keys));
    int y = 8;
    overlayLine(player, frame, 8, y, "%s", "Keys (H hides them)");
    for (const KeyHelp& k : kPlayerKeys) {
        y += kOverlayLineHeight;
        overlayLine(player, frame, 8, y, "%s", k.keys);
        overlayLine(player, frame, 8 + keysWidth + 12, y, "%s", k.action);
    }
}

// ---- Loading ------------------------------------------------------------------------

void progressCallback(int percent, void* user) {
    const PlayerState& s = *static_cast<const PlayerState*>(user);
    if (s.sceneCount <= 0) return;
    const int value = percent / s.sceneCount + int(float(s.loadingIndex) / float(s.sceneCount) * 100.0f);
    setProgress(value);
}

bool entryLit(const Player& player, const PlaylistEntry& entry) {
    return entry.object ? player.config.objectLighting != 0 : player.config.lighting != 0;
}

void loadPlaylist(Player& player) {
    PlayerState& s = player.state;
    Playlist& list = player.playlist;
    s.sceneCount = list.count;
    playlistSelect(list, 0);
    for (int i = 0; i < s.sceneCount; ++i) {
        PlaylistEntry& entry = playlistCurrent(list);
        logLine("Loading %s", entry.path);
        entry.scene = static_cast<Scene*>(trackedAlloc(sizeof(Scene)));
        entry.loaded = 0;
        entry.object = isObjectPath(entry.path) ? 1 : 0;
        s.loadingIndex = i;
        if (entry.scene) {
            new (entry.scene) Scene();
            EntryLoad how;
            how.width = player.config.width;
            how.height = player.config.height;
            how.subpatchLevel = player.config.subpatchLevel;
            how.lit = entryLit(player, entry);
            how.progress = ProgressFn{progressCallback, &s};
            if (loadPlaylistScene(player.content, entry.scene, entry.path, how) == kOk) entry.loaded = 1;
        } else {
            logLine("Not enough memory");
        }
        int ignored = 0;
        playlistNext(list, &ignored);
    }
    setProgress(0);
    // The renderer's work storage, once, for the largest object of the playlist.
    Scene* scenes[kPlaylistSlots] = {};
    for (int i = 0; i < s.sceneCount && i < kPlaylistSlots; ++i)
        scenes[i] = list.entries[i].loaded ? list.entries[i].scene : nullptr;
    const bool recorded = player.render.workers && player.render.workers->threads() > 1;
    if (sizeRenderBuffersForScenes(player.render.buffers, scenes, s.sceneCount, recorded) != kOk)
        logLine("Not enough memory");
}

// Gives back what the playlist's scenes hold; their records go with the sweep
// of the tracked memory when the last playback ends.
void releasePlaylist(Player& player) {
    Playlist& list = player.playlist;
    playlistSelect(list, 0);
    for (int i = 0; i < player.state.sceneCount; ++i) {
        PlaylistEntry& entry = playlistCurrent(list);
        logLine("Freeing %s", entry.path);
        releaseSceneObjects(entry.scene);
        entry.scene = nullptr;
        entry.loaded = 0;
        int ignored = 0;
        playlistNext(list, &ignored);
    }
    player.state.sceneCount = 0;
}

// ---- Music ------------------------------------------------------------------------------

bool musicIsOurs(const Player& player) {
    return player.music.file.data && musicPlaysFrom(player.music.file.data);
}

// Brings the music to where the show is, at normal speed, where the format
// can seek; otherwise it goes on from where it is.
void syncMusic(Player& player) {
    Transport& t = player.state.transport;
    if (!musicIsOurs(player) || t.speed != kNormalSpeed) return;
    if (std::fabs(t.showMs - t.musicMs) < 20.0) return;  // a seek's own hiccup is worse than that
    if (seekMusic(t.showMs / 1000.0)) t.musicMs = t.showMs;
}

// ---- The clock and the transport -----------------------------------------------------

// The frame's tick moves the clocks by what passed since the last frame.
void advanceClocks(Player& player, std::int32_t now) {
    Transport& t = player.state.transport;
    const std::int32_t passed = t.clockRunning ? std::max(now - t.lastTick, 0) : 0;
    t.lastTick = now;
    t.clockRunning = true;
    if (t.paused) return;
    const double moved = double(passed) * double(kPlaySpeeds[t.speed]);
    t.showMs += moved;
    t.musicMs += double(passed);
    if (t.started) t.positionMs += moved;
}

const Scene* currentScene(Player& player) {
    if (player.playlist.count == 0) return nullptr;
    const PlaylistEntry& e = playlistCurrent(player.playlist);
    return e.loaded ? e.scene : nullptr;
}

// The current scene begins, when it has not, at the clock's last tick.
void ensureStarted(Player& player) {
    Transport& t = player.state.transport;
    if (t.started) return;
    t.started = true;
    t.positionMs = 0.0;
}

// The position moved to `to` (held to the scene), the show and the music with it.
void moveTo(Player& player, double to) {
    const Scene* scene = currentScene(player);
    if (!scene) return;
    Transport& t = player.state.transport;
    ensureStarted(player);
    const double duration = sceneDurationMs(*scene);
    to = std::clamp(to, 0.0, duration);
    t.showMs = std::max(t.showMs + (to - t.positionMs), 0.0);
    t.positionMs = to;
    syncMusic(player);
}

void setPaused(Player& player, bool paused) {
    Transport& t = player.state.transport;
    if (t.paused == paused) return;
    t.paused = paused;
    if (!musicIsOurs(player)) return;
    if (paused) {
        pauseMusic();
    } else {
        resumeMusic();
        syncMusic(player);
    }
}

// One frame back or forward as the status line counts them (the preview
// range's frames), landing on the frame's time exactly.
void stepFrame(Player& player, int direction) {
    const Scene* scene = currentScene(player);
    if (!scene) return;
    setPaused(player, true);
    const double frames = double(scene->PreviewLastFrame) - double(scene->PreviewFirstFrame);
    if (!(frames > 0.0)) return;
    ensureStarted(player);
    const double duration = sceneDurationMs(*scene);
    const double at = player.state.transport.positionMs / duration * frames;
    // A position a rounding away from a frame counts as on it.
    double target = direction > 0 ? std::floor(at + 1e-4) + 1.0 : std::ceil(at - 1e-4) - 1.0;
    target = std::clamp(target, 0.0, frames);
    moveTo(player, duration * target / frames);
}

void changeSpeed(Player& player, int direction) {
    Transport& t = player.state.transport;
    const int last = int(std::size(kPlaySpeeds)) - 1;
    t.speed = std::clamp(t.speed + direction, 0, last);
    syncMusic(player);
}

// ---- Free camera --------------------------------------------------------------------

struct Basis {
    float right[3], up[3], forward[3];  // the frame's right, up and viewing directions in the world
};

// The directions a pose sees along, from the renderer's own camera transform:
// eye space is the world turned by it with x and z negated (the pipeline's),
// the world's z is the file's negated, screen x grows against eye x, screen y
// against eye y.
Basis basisOf(const CameraPose& pose) {
    TransformState t;
    CameraPose turned = pose;
    turned.x = turned.y = turned.z = 0.0f;
    applyCameraTransform(t, turned);
    const Matrix& m = t.modelView;
    Basis b{};
    for (int k = 0; k < 3; ++k) {
        const float flip = k == 2 ? -1.0f : 1.0f;  // the file's z from the stored frame's
        b.right[k] = m[k] * flip;
        b.up[k] = m[4 + k] * flip;
        b.forward[k] = -m[8 + k] * flip;
    }
    return b;
}

void updatePose(FreeCamera& cam) {
    CameraPose pose;
    pose.pitch = cam.pitch;
    pose.negHeading = -cam.heading;
    pose.bank = cam.bank;
    const Basis b = basisOf(pose);
    pose.x = cam.centre[0] - b.forward[0] * cam.distance;
    pose.y = cam.centre[1] - b.forward[1] * cam.distance;
    pose.z = cam.centre[2] - b.forward[2] * cam.distance;
    cam.pose = pose;
}

// The median eye depth of what the last frame drew, or 0 when it drew nothing.
// Depth entries are 16.16 fixed point of (eye depth + 2); a sample of them is enough.
float visibleDepth(const RenderTarget& frame) {
    if (!frame.depth || frame.width <= 0 || frame.height <= 0) return 0.0f;
    const std::int64_t all = std::int64_t(frame.width) * frame.height;
    const int step = std::max(1, int(std::sqrt(double(all) / kCentreSamples)));
    std::vector<float> depths;
    depths.reserve(std::size_t(kCentreSamples) * 2);
    for (int y = step / 2; y < frame.height; y += step) {
        const std::uint32_t* row = frame.depth + std::ptrdiff_t(y) * frame.depthPitch;
        for (int x = step / 2; x < frame.width; x += step) {
            if (row[x] == 0xFFFFFFFFu) continue;
            const float z = float(row[x]) / 65536.0f - 2.0f;
            if (z > 0.0f) depths.push_back(z);
        }
    }
    if (depths.empty()) return 0.0f;
    auto middle = depths.begin() + std::ptrdiff_t(depths.size() / 2);
    std::nth_element(depths.begin(), middle, depths.end());
    return *middle;
}

// The free camera starts where the scene's camera is, looking the same way,
// and orbits the point ahead of it at the depth of the middle of what is visible.
void startFreeCamera(Player& player) {
    const Scene* scene = currentScene(player);
    if (!scene) return;
    PlayerState& s = player.state;
    FreeCamera& cam = s.camera;
    const CameraPose from = sceneCameraPose(*scene, s.lastFrame.frameFraction);
    float depth = visibleDepth(s.lastTarget);
    if (!(depth > 0.0f)) depth = kDefaultCentreDistance;
    const Basis b = basisOf(from);
    const float position[3] = {from.x, from.y, from.z};
    for (int k = 0; k < 3; ++k) cam.centre[k] = position[k] + b.forward[k] * depth;
    cam.distance = depth;
    cam.nearest = depth / kDollyRange;
    cam.farthest = depth * kDollyRange;
    cam.heading = -from.negHeading;
    cam.pitch = std::clamp(from.pitch, -kPitchLimit, kPitchLimit);
    cam.bank = from.bank;
    cam.on = true;
    // Exactly the scene's pose until the first move: the same picture.
    cam.pose = from;
}

void orbit(FreeCamera& cam, float dx, float dy) {
    cam.heading = std::remainder(cam.heading + dx * kOrbitDegreesPerPixel, 360.0f);
    cam.pitch = std::clamp(cam.pitch + dy * kOrbitDegreesPerPixel, -kPitchLimit, kPitchLimit);
}

void dolly(FreeCamera& cam, float factor) {
    if (!(factor > 0.0f) || !std::isfinite(factor)) return;
    cam.distance = std::clamp(cam.distance * factor, cam.nearest, cam.farthest);
}

// The centre moves with the pointer: a point at the centre's depth follows it.
void pan(Player& player, float dx, float dy) {
    FreeCamera& cam = player.state.camera;
    // Pixels per world unit at depth 1: the projection's vertical scale. The
    // renderer projects from one unit behind the camera (w is the depth + 1).
    float perUnit = player.render.drawList.projection[5];
    if (!(perUnit > 0.0f)) perUnit = float(player.config.height) * 0.5f * kTurntableZoom;
    const float worldPerPixel = (cam.distance + 1.0f) / perUnit;
    const Basis b = basisOf(cam.pose);
    for (int k = 0; k < 3; ++k) cam.centre[k] += (-dx * b.right[k] + dy * b.up[k]) * worldPerPixel;
}

// ---- Snapshot ----------------------------------------------------------------------

// The frame (24-bit, bottom row first) for the snapshot writer, from the locked buffer.
void takeSnapshot(const Player& player, const RenderTarget& frame) {
    const int w = player.config.width, h = player.config.height;
    auto* rgb = static_cast<std::uint8_t*>(trackedAlloc(std::int64_t(w) * h * 3));
    if (!rgb) {
        logLine("Not enough memory");
        return;
    }
    if (frame.pixels) {
        for (int y = 0; y < h; ++y) {
            const std::uint32_t* row = frame.pixels + std::ptrdiff_t(h - 1 - y) * frame.pitch;
            std::uint8_t* out = rgb + std::ptrdiff_t(y) * w * 3;
            for (int x = 0; x < w; ++x) {
                out[3 * x + 0] = std::uint8_t(row[x] >> 16);
                out[3 * x + 1] = std::uint8_t(row[x] >> 8);
                out[3 * x + 2] = std::uint8_t(row[x]);
            }
        }
    }
    char path[192] = {};
    if (player.hooks.writeSnapshot && player.hooks.writeSnapshot(rgb, w, h, path) == kOk)
        logLine("Snapshot created (%s)", path);
    else
        logLine("Error : snapshot could not be written");
    trackedFree(rgb);
}

// ---- The frame ----------------------------------------------------------------------

// The transport's line: time, speed, pause and camera. Shown with the status
// lines, and whatever T says while the picture is not the plain playing one.
void composeTransport(const Player& player, const RenderTarget& frame, const Scene& scene, float fraction) {
    const PlayerState& s = player.state;
    const Transport& t = s.transport;
    const bool unusual = t.paused || t.speed != kNormalSpeed || s.camera.on;
    if (s.textOn != 1 && !unusual) return;
    const float fps = scene.FramesPerSecond > 0.0f ? scene.FramesPerSecond : 30.0f;
    const float end = scene.PreviewLastFrame / fps;
    statusLine(player, frame, 6, "Time %.2f/%.2f s, speed %gx%s%s", double(end * fraction), double(end),
                double(kPlaySpeeds[t.speed]), t.paused ? ", paused" : "",
                s.camera.on ? ", free camera (<R> the scene's)" : "");
}

// The frame's work, up to the status lines; returns early on frames that show no scene.
void composeFrame(Player& player, const RenderTarget& frame) {
    PlayerState& s = player.state;
    Playlist& list = player.playlist;
    const std::int32_t tick = playerTick(player);
    advanceClocks(player, tick);
    if (list.count == 0 || !playlistCurrent(list).loaded) {
        clearFrame(frame, 0, 0, 0, 0);
        statusLine(player, frame, 0, "%s", kInvalidScene);
        if (list.count == 0) return;
        if (s.invalidDeadline == 0) s.invalidDeadline = tick + kInvalidSceneMs;
        else if (s.invalidDeadline - tick < 0) skipScene(player);
        return;
    }
    // The backdrop of the scene current now, even when it is skipped below; the
    // renderer clears with it (by bands, beside the drawing) unless nothing is drawn.
    std::uint32_t backdrop = 0;
    {
        const Scene* current = playlistCurrent(list).scene;
        auto byte = [](float c) { return int(c * 255.0f); };
        backdrop = clearColour(byte(current->BackdropColor[0]), byte(current->BackdropColor[1]),
                               byte(current->BackdropColor[2]), 0);
    }
    s.now = tick;
    if (const int fps = frameRateCounter(s, s.now); fps > 0) s.shownFps = fps;

    Transport& t = s.transport;
    PlaylistEntry* entry = &playlistCurrent(list);
    if (t.started && t.positionMs >= double(sceneDurationMs(*entry->scene)) && !t.paused) {
        skipScene(player);
        if (!playlistCurrent(list).loaded) {
            clearRows(frame, backdrop, 0, frame.height);
            return;
        }
        entry = &playlistCurrent(list);
    }
    Scene* scene = entry->scene;
    ensureStarted(player);
    const double duration = sceneDurationMs(*scene);
    t.positionMs = std::clamp(t.positionMs, 0.0, duration);
    const float frames = scene->PreviewLastFrame - scene->PreviewFirstFrame;
    FrameOptions options;
    options.frameFraction = float(t.positionMs / duration);
    // Textures scroll with the show's time, from just below 1 falling to 0 in its
    // first two seconds, then 0 to -1 every two: held while paused, faster or
    // slower with the speed. The remainder keeps the dividend's sign.
    options.scrollPhase = float(std::fmod(2000.0 - t.showMs, 2000.0) / 2000.0);
    options.bilinear = player.config.bilinear != 0;
    options.lighting = entryLit(player, *entry);
    options.linesMode = s.linesMode != 0;
    options.clear = true;
    options.clearColour = backdrop;
    options.camera = s.camera.on ? &s.camera.pose : nullptr;
    s.lastFrame = options;
    s.lastTarget = frame;
    renderFrame(player.render, *scene, frame, options);

    if (s.textOn == 1) {
        statusLine(player, frame, 0, "%s", kKeysLine);
        statusLine(player, frame, 1, "%s", scene->path);
        statusLine(player, frame, 2, "Frame %d/%d (%d %%)", int(frames * options.frameFraction),
                    int(scene->PreviewLastFrame), int(options.frameFraction * 100.0f));
        statusLine(player, frame, 3, "%d triangles", scene->triangleTotal);
        statusLine(player, frame, 4, "%d fps", s.shownFps);
    }
    if (s.linesMode == 1) statusLine(player, frame, 5, "Lines mode");
    composeTransport(player, frame, *scene, options.frameFraction);
}

}  // namespace

// ---- Playlist -----------------------------------------------------------------

int playlistAdd(Playlist& p, const char* path) {
    if (!path || std::strlen(path) >= sizeof p.entries[0].path) return kMissingArgument;
    if (p.count >= kPlaylistSlots) return kFullStore;
    PlaylistEntry& e = p.entries[p.count];
    std::strcpy(e.path, path);
    e.scene = nullptr;
    e.loaded = 0;
    e.object = 0;
    ++p.count;
    return kOk;
}

int playlistReset(Playlist& p) {
    if (p.count == 0) return kEmptyStore;
    for (PlaylistEntry& e : p.entries) e = PlaylistEntry{};
    p.count = 0;
    return kOk;
}

int playlistSelect(Playlist& p, int i) {
    if (i < 0 || i >= p.count) return kFailed;
    p.cursor = i;
    return kOk;
}

int playlistNext(Playlist& p, int* out) {
    if (!out) return kMissingArgument;
    ++p.cursor;
    if (p.cursor >= p.count) p.cursor = 0;
    *out = p.cursor;
    return kOk;
}

PlaylistEntry& playlistCurrent(Playlist& p) {
    return p.entries[p.cursor >= 0 && p.cursor < kPlaylistSlots ? p.cursor : 0];
}

// ---- Clock and timing ------------------------------------------------------------

std::int32_t playerTick(const Player& player) {
    if (player.hooks.tick) return player.hooks.tick();
    std::int32_t now = 0;
    if (player.display && player.display->clockMs(now)) return now;
    return monotonicTick();
}

int frameRateCounter(PlayerState& s, std::int32_t tickMs) {
    const float seconds = float(tickMs) / 1000.0f;
    s.fpsFrames += 1;
    if (seconds - s.fpsLastReport > 1.0f) {
        s.fpsLastReport = seconds;
        const int result = int(s.fpsFrames);
        s.fpsFrames = 0;
        return result;
    }
    return 0;
}

std::int32_t sceneDurationMs(const Scene& scene) {
    // A missing FramesPerSecond or PreviewFrameStep line leaves 0: use LightWave's defaults.
    const float fps = scene.FramesPerSecond > 0 ? scene.FramesPerSecond : 30.0f;
    const float step = scene.PreviewFrameStep > 0 ? scene.PreviewFrameStep : 1.0f;
    const float frames = scene.PreviewLastFrame - scene.PreviewFirstFrame;
    if (!(frames > 0)) return kInvalidSceneMs;  // empty or reversed range: one frame of 2 s
    const float ms = (frames / fps) * (1000.0f / step);
    if (!(ms >= 1.0f)) return 1;
    if (ms > float(INT32_MAX / 2)) return INT32_MAX / 2;
    return std::int32_t(ms);
}

void skipScene(Player& player) {
    if (player.playlist.count == 0) return;
    int ignored = 0;
    playlistNext(player.playlist, &ignored);
    Transport& t = player.state.transport;
    t.started = false;
    t.positionMs = 0.0;
    player.state.invalidDeadline = 0;
}

// ---- Loading ----------------------------------------------------------------------

int loadPlaylistScene(Content& content, Scene* scene, const char* path, const EntryLoad& how) {
    if (!scene || !path) return kMissingArgument;
    int rc = kOk;
    if (isObjectPath(path)) {
        rc = loadObjectScene(content, scene, path, how.progress, how.subpatchLevel, how.width, how.height);
    } else {
        rc = loadScene(content, scene, path, how.progress, how.subpatchLevel);
        // Failed loads too: the scene record is there either way.
        char prk[192];
        if (precachePath(path, prk)) attachPrecache(content, scene, prk);
        setPrecacheRecording(0, 0, 0, 0, 0, 0);
    }
    // Smoothing vertices are read by lighting alone, so objects load without them.
    for (std::int32_t k = 0; rc == kOk && how.lit && k < scene->objectCount && k < kMaxSceneObjects; ++k) {
        if (scene->objects[k] && computeSmoothing(scene->objects[k]) != kOk) logLine("Not enough memory");
    }
    return rc;
}

// ---- Making, starting, closing -----------------------------------------------------

Player::Player() = default;

Player::Player(const PlaybackRequest& request) { status = openPlayer(*this, request); }

Player::~Player() { closePlayer(*this); }

int openPlayer(Player& player, const PlaybackRequest& request) {
    closePlayer(player);
    PlayerConfig& config = player.config;
    config = PlayerConfig{};
    config.width = request.width;
    config.height = request.height;
    config.fullScreen = request.fullScreen ? 1 : 0;
    config.bilinear = request.bilinear ? 1 : 0;
    config.threads = request.threads;
    config.lighting = request.lighting ? 1 : 0;
    config.objectLighting = request.objectLighting ? 1 : 0;
    config.subpatchLevel = request.subpatchLevel;
    PlayerHooks& hooks = player.hooks;
    hooks.overlayText = request.statusLines ? drawStatusLine : nullptr;
    hooks.overlayUser = nullptr;
    hooks.writeSnapshot = writePlayerSnapshot;

    playlistReset(player.playlist);
    for (const std::string& scene : request.scenes)
        playlistAdd(player.playlist, scene.c_str());  // a full playlist drops the rest
    std::snprintf(player.music.path, sizeof player.music.path, "%s", request.music.c_str());
    if (beginPlayback(request, player.content) != kOk) return player.status = kFailed;
    player.open = true;

    logLine("%s", "");
    logLine("Initializing math");
    RenderContext& render = player.render;
    render = RenderContext{};
    initTransformState(render.transform);
    // --threads arrives here, and only here: the pool the context draws with.
    const int threads = threadCountFor(config.threads);
    if (!player.workers || player.workers->threads() != threads)
        player.workers = std::make_unique<WorkerPool>(threads);
    render.workers = player.workers.get();
    player.state = PlayerState{};
    player.state.linesMode = request.linesMode ? 1 : 0;
    loadPlaylist(player);
    logLine("Initializing window");
    std::snprintf(config.title, sizeof config.title, "%s", "Mirvak - Playing..");
    Viewport viewport{0, 0, std::int16_t(config.width), std::int16_t(config.height)};
    setViewport(render.viewport, &viewport);
    return player.status = kOk;
}

void playerStart(Player& player) {
    PlayerState& s = player.state;
    logLine("Managing textures");
    registerTextures(player.content);
    s.now = 0;
    s.invalidDeadline = 0;
    playlistSelect(player.playlist, 0);
    s.shownFps = 0;
    s.camera = FreeCamera{};
    // The show's clock runs from here, as the music does.
    s.transport = Transport{};
    s.transport.lastTick = playerTick(player);
    s.transport.clockRunning = true;
    startAudio(player.music, player.content);
    s.textOn = 1;
    logLine("Playing");
}

void closePlayer(Player& player) {
    if (!player.open) return;
    stopAudio(player.music);
    releasePlaylist(player);
    logLine("textures");
    logLine("misc");
    releaseRenderBuffers(player.render.buffers);
    trackedFree(player.depthBuffer);
    player.depthBuffer = nullptr;
    player.state.lastTarget = RenderTarget{};
    player.open = false;
    // The pictures, the shared objects and the archive go; the last playback to
    // end also gives back whatever the loaders left in the tracked memory.
    endPlayback(player.content);
    for (PlaylistEntry& e : player.playlist.entries) e.scene = nullptr;
    logLine("Done.");
}

// ---- Frames, keys, the mouse, dropped files -------------------------------------------

void playerFrame(Player& player, const RenderTarget& frame) {
    composeFrame(player, frame);
    if (player.state.helpOn) composeHelp(player, frame);
    // Whatever the frame showed (an invalid scene's notice included) is what S captures.
    PlayerState& s = player.state;
    if (s.snapshotPending) {
        s.snapshotPending = 0;
        takeSnapshot(player, frame);
    }
}

void playerKey(Player& player, std::int32_t key) {
    PlayerState& s = player.state;
    Transport& t = s.transport;
    // Letters arrive as upper-case virtual keys whatever Shift or Caps Lock say.
    if (key >= 'a' && key <= 'z') key -= 'a' - 'A';
    switch (key) {
    case kKeySpace: skipScene(player); break;
    case kKeyL: s.linesMode ^= 1; break;
    case kKeyS: s.snapshotPending = 1; break;
    case kKeyT: s.textOn ^= 1; break;
    case kKeyH: s.helpOn ^= 1; break;
    case kKeyP: setPaused(player, !t.paused); break;
    case kKeyLeft: moveTo(player, t.positionMs - kSeekMs); break;
    case kKeyRight: moveTo(player, t.positionMs + kSeekMs); break;
    case kKeyHome: moveTo(player, 0.0); break;
    case kKeyComma: stepFrame(player, -1); break;
    case kKeyPeriod: stepFrame(player, +1); break;
    case kKeyLeftBracket: changeSpeed(player, -1); break;
    case kKeyRightBracket: changeSpeed(player, +1); break;
    case kKeyC:
        if (s.camera.on) s.camera.on = false;
        else startFreeCamera(player);
        break;
    case kKeyR: s.camera.on = false; break;
    default: break;
    }
}

void playerPointer(Player& player, const DisplayInput& input) {
    FreeCamera& cam = player.state.camera;
    const int button = int(input.button);
    switch (input.action) {
    case PointerAction::kPress:
    case PointerAction::kRelease:
        if (button > 0 && button < 4) cam.held[button] = input.action == PointerAction::kPress;
        return;
    case PointerAction::kWheel:
        if (cam.on) dolly(cam, std::pow(kDollyPerWheelStep, float(input.wheel)));
        break;
    case PointerAction::kMove:
        if (!cam.on) return;
        if (cam.held[int(PointerButton::kLeft)]) {
            orbit(cam, input.dx, input.dy);
        } else if (cam.held[int(PointerButton::kMiddle)]) {
            pan(player, input.dx, input.dy);
        } else if (cam.held[int(PointerButton::kRight)]) {
            dolly(cam, std::exp(input.dy * kDollyPerPixel));
        } else {
            return;
        }
        break;
    }
    updatePose(cam);
}

int playerPlayFile(Player& player, const char* path) {
    if (!player.open || !path || !*path) return kFailed;
    const std::string name = path;
    std::string lower = name;
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    auto endsWith = [&](const char* ext) {
        const std::size_t n = std::strlen(ext);
        return lower.size() >= n && lower.compare(lower.size() - n, n, ext) == 0;
    };
    const bool archive = endsWith(".mvk");
    if (!archive && !endsWith(".lws") && !isObjectPath(name)) {
        logLine("Warning : %s is not a scene, an object or an archive, it is not played", path);
        return kFailed;
    }
    if (name.size() > std::size_t(kPathMax)) {
        logLine("Warning : %s is too long a path to play", path);
        return kFailed;
    }
    // A file dropped lies on the disk: it is read, and a dropped archive opened,
    // through a fresh content, which takes over only when that worked.
    Content next;
    next.contentDirectory = player.content.contentDirectory;
    ArchiveListing listing;
    if (archive) {
        FileImage file;
        char copy[kPathMax + 1];
        std::snprintf(copy, sizeof copy, "%s", path);
        const int rc = loadFileImage(next, &file, copy) == kOk ? listArchive(file.bytes(), listing) : kCannotOpen;
        releaseFileImage(&file);
        if (rc != kOk || openArchive(next.archive, path) != kOk) {
            logLine("Warning : %s cannot be read as an archive, it is not played", path);
            return kFailed;
        }
    } else {
        listing.scenes = {name};
    }
    logLine("Playing %s", path);
    releasePlaylist(player);
    // The given-up scenes' objects and pictures go with their content.
    releaseContent(player.content);
    player.content = std::move(next);
    if (setUpPlayerImages(player.content) != kOk) logLine("Error : the image readers could not be registered");
    playlistReset(player.playlist);
    for (const std::string& scene : listing.scenes) playlistAdd(player.playlist, scene.c_str());
    loadPlaylist(player);
    registerTextures(player.content);
    playlistSelect(player.playlist, 0);
    PlayerState& s = player.state;
    s.invalidDeadline = 0;
    s.camera.on = false;
    Transport& t = s.transport;
    t.started = false;
    t.positionMs = 0.0;
    // An archive's music takes over; otherwise the music plays on.
    if (archive && !listing.music.empty()) {
        stopAudio(player.music);
        std::snprintf(player.music.path, sizeof player.music.path, "%s", listing.music.c_str());
        startAudio(player.music, player.content);
        t.showMs = t.musicMs = 0.0;
        if (t.paused && musicIsOurs(player)) pauseMusic();
    }
    return kOk;
}

// ---- The run --------------------------------------------------------------------------

int runPlayer(Player& player, DisplayPort& display) {
    if (!player.open) return kFailed;
    const PlayerConfig& config = player.config;
    player.depthBuffer = trackedAllocArray<std::uint32_t>(std::int64_t(config.width) * config.height);
    player.display = &display;

    playerStart(player);
    int result = kOk;
    const DisplayMode mode{config.title, config.width, config.height, config.fullScreen == 1};
    if (!display.create(mode)) {
        result = kFailed;
    } else {
        std::uint32_t lastFrame = display.timerMs();
        DisplayInput input;
        for (;;) {
            const DisplayEvent event = display.poll(input);
            if (event == DisplayEvent::kQuit) break;
            if (event == DisplayEvent::kKey) {
                playerKey(player, input.key);
                continue;
            }
            if (event == DisplayEvent::kPointer) {
                playerPointer(player, input);
                continue;
            }
            if (event == DisplayEvent::kDrop) {
                playerPlayFile(player, input.path.c_str());
                continue;
            }
            if (event == DisplayEvent::kIdle) {
                // Minimised: no frames until something happens; the scene clock runs on.
                display.waitForEvent();
                lastFrame = display.timerMs();
                continue;
            }
            const std::uint32_t t = display.timerMs();
            if (t == lastFrame) continue;  // at most one frame per millisecond
            lastFrame = t;
            // Lock, draw, present: the display only hands over its buffer and shows it.
            FrameLock lock;
            if (!display.lockFrame(lock)) {
                result = kFailed;
                break;
            }
            const RenderTarget frame{lock.pixels, lock.pitch, player.depthBuffer, config.width, config.width,
                                     config.height};
            playerFrame(player, frame);
            if (!display.presentFrame()) {
                result = kFailed;
                break;
            }
        }
        display.destroy();
    }
    // Closed also after a display failure: the music must stop and memory go back.
    closePlayer(player);
    player.display = nullptr;
    return result;
}

}  // namespace mirvak
