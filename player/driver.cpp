#include "player/driver.h"

#include <time.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/log.h"
#include "core/maths.h"
#include "core/memory.h"
#include "core/worker_pool.h"
#include "images/image.h"
#include "objects/mesh.h"
#include "platform/display.h"
#include "player/audio.h"
#include "renderer/clip.h"
#include "renderer/frame.h"
#include "renderer/pipeline.h"
#include "renderer/precache.h"
#include "renderer/raster.h"
#include "scene/scene.h"
#include "storage/content.h"

namespace mirvak {

namespace {

// The player's process-wide state, all in one place. The configuration and the
// playlist are filled by startPlayback; the rest is reset by the player entry
// and the start callback, and lives until the next Start. The depth buffer and
// the display are the run's, valid between the start of runPlayer and its end.
struct Driver {
    PlayerConfig config;
    Playlist playlist;
    PlayerCallbacks callbacks;
    PlayerHooks hooks;
    PlayerState state;
    RenderContext render;
    // The threads that draw each frame with the player's own, made when a
    // playback asks for a count the pool does not have and kept between runs.
    std::unique_ptr<WorkerPool> workers;
    std::uint32_t* depthBuffer = nullptr;  // width × height entries, tracked
    DisplayPort* display = nullptr;
    Content content;                       // the playback's files, from startPlayback to the teardown
};
Driver gDriver;

constexpr std::int32_t kInvalidSceneMs = 2000;
constexpr const char* kInvalidScene = "invalid scene (check log window)";
constexpr const char* kKeysLine = "Keys: <space bar> skip scene, <L> lines mode, <S> snapshot, <T> text";

std::int32_t monotonicTick() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Wraps like a 32-bit tick count; comparisons below are on signed differences.
    return std::int32_t(std::uint32_t(std::uint64_t(ts.tv_sec) * 1000u + std::uint64_t(ts.tv_nsec) / 1000000u));
}

void statusLine(const RenderTarget& frame, int line, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
void statusLine(const RenderTarget& frame, int line, const char* fmt, ...) {
    PlayerHooks& hooks = gDriver.hooks;
    if (!hooks.overlayText) return;
    char text[192];
    std::va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    const int height = gDriver.config.height;
    hooks.overlayText(frame, text, 8, height - (line + 2) * kOverlayLineHeight, hooks.overlayUser);
}

void progressCallback(int percent, void*) {
    const PlayerState& s = gDriver.state;
    if (s.sceneCount <= 0) return;
    const int value = percent / s.sceneCount + int(float(s.loadingIndex) / float(s.sceneCount) * 100.0f);
    setProgress(value);
}

void loadPlaylist() {
    PlayerState& s = gDriver.state;
    s.linesMode = 0;
    s.sceneCount = playlistCount();
    playlistSelect(0);
    for (int i = 0; i < s.sceneCount; ++i) {
        PlaylistEntry& entry = playlistCurrent();
        logLine("Loading %s", entry.path);
        entry.scene = static_cast<Scene*>(trackedAlloc(sizeof(Scene)));
        entry.loaded = 0;
        s.loadingIndex = i;
        if (entry.scene) {
            new (entry.scene) Scene();
            if (loadScene(gDriver.content, entry.scene, entry.path, ProgressFn{progressCallback, nullptr},
                          getConfiguration().subpatchLevel) == kOk)
                entry.loaded = 1;
            // Failed loads too: the scene record is there either way.
            char prk[192];
            if (precachePath(entry.path, prk)) attachPrecache(gDriver.content, entry.scene, prk);
            setPrecacheRecording(0, 0, 0, 0, 0, 0);
        } else {
            logLine("Not enough memory");
        }
        int ignored = 0;
        playlistNext(&ignored);
    }
    setProgress(0);
    // The renderer's work storage, once, for the largest object of the playlist.
    Scene* scenes[kPlaylistSlots] = {};
    for (int i = 0; i < s.sceneCount && i < kPlaylistSlots; ++i)
        scenes[i] = gDriver.playlist.entries[i].loaded ? gDriver.playlist.entries[i].scene : nullptr;
    // Smoothing vertices are read by lighting alone, so objects load without them.
    for (int i = 0; gDriver.config.lighting && i < s.sceneCount && i < kPlaylistSlots; ++i) {
        for (std::int32_t k = 0; scenes[i] && k < scenes[i]->objectCount && k < kMaxSceneObjects; ++k) {
            if (scenes[i]->objects[k] && computeSmoothing(scenes[i]->objects[k]) != kOk) logLine("Not enough memory");
        }
    }
    const bool recorded = gDriver.render.workers && gDriver.render.workers->threads() > 1;
    if (sizeRenderBuffersForScenes(gDriver.render.buffers, scenes, s.sceneCount, recorded) != kOk)
        logLine("Not enough memory");
}

// The frame (24-bit, bottom row first) for the snapshot writer, from the locked buffer.
void takeSnapshot(const RenderTarget& frame) {
    const PlayerConfig& config = gDriver.config;
    const int w = config.width, h = config.height;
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
    if (gDriver.hooks.writeSnapshot && gDriver.hooks.writeSnapshot(rgb, w, h, path) == kOk)
        logLine("Snapshot created (%s)", path);
    else
        logLine("Error : snapshot could not be written");
    trackedFree(rgb);
}

}  // namespace

// ---- Playlist -----------------------------------------------------------------

PlayerConfig& getConfiguration() { return gDriver.config; }
Playlist& playlist() { return gDriver.playlist; }

int playlistAdd(const char* path) {
    Playlist& p = gDriver.playlist;
    if (!path || std::strlen(path) >= sizeof p.entries[0].path) return kMissingArgument;
    if (p.count >= kPlaylistSlots) return kFullStore;
    PlaylistEntry& e = p.entries[p.count];
    std::strcpy(e.path, path);
    e.scene = nullptr;
    e.loaded = 0;
    ++p.count;
    return kOk;
}

int playlistReset() {
    Playlist& p = gDriver.playlist;
    if (p.count == 0) return kEmptyStore;
    for (PlaylistEntry& e : p.entries) e = PlaylistEntry{};
    p.count = 0;
    return kOk;
}

int playlistSelect(int i) {
    Playlist& p = gDriver.playlist;
    if (i < 0 || i >= p.count) return kFailed;
    p.cursor = i;
    return kOk;
}

int playlistNext(int* out) {
    if (!out) return kMissingArgument;
    Playlist& p = gDriver.playlist;
    ++p.cursor;
    if (p.cursor >= p.count) p.cursor = 0;
    *out = p.cursor;
    return kOk;
}

int playlistCount() { return gDriver.playlist.count; }
PlaylistEntry& playlistCurrent() {
    Playlist& p = gDriver.playlist;
    return p.entries[p.cursor >= 0 && p.cursor < kPlaylistSlots ? p.cursor : 0];
}

// ---- Callbacks and hooks --------------------------------------------------------

int registerStartCallback(VoidCallback fn) { return fn ? (gDriver.callbacks.start = fn, kOk) : kMissingArgument; }
int registerFrameCallback(FrameCallback fn, void* user) {
    if (!fn) return kMissingArgument;
    gDriver.callbacks.frame = fn;
    gDriver.callbacks.frameUser = user;
    return kOk;
}
int registerTeardownCallback(VoidCallback fn) {
    return fn ? (gDriver.callbacks.teardown = fn, kOk) : kMissingArgument;
}
int registerKeyCallback(KeyCallback fn) { return fn ? (gDriver.callbacks.key = fn, kOk) : kMissingArgument; }
PlayerCallbacks& playerCallbacks() { return gDriver.callbacks; }
PlayerHooks& playerHooks() { return gDriver.hooks; }
PlayerState& playerState() { return gDriver.state; }
RenderContext& playerRenderContext() { return gDriver.render; }
Content& playerContent() { return gDriver.content; }

std::int32_t systemTick() {
    if (gDriver.hooks.tick) return gDriver.hooks.tick();
    std::int32_t now = 0;
    if (gDriver.display && gDriver.display->clockMs(now)) return now;
    return monotonicTick();
}

// ---- Timing -------------------------------------------------------------------

int frameRateCounter(std::int32_t tickMs) {
    PlayerState& s = gDriver.state;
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

void skipScene() {
    if (playlistCount() == 0) return;
    int ignored = 0;
    playlistNext(&ignored);
    playlistCurrent().startTick = 0;
    gDriver.state.invalidDeadline = 0;
}

// ---- Callbacks --------------------------------------------------------------------

void playerStart() {
    PlayerState& s = gDriver.state;
    logLine("Managing textures");
    registerTextures(gDriver.content);
    s.now = 0;
    s.scrollBase = systemTick() + 2000;
    s.invalidDeadline = 0;
    playlistSelect(0);
    s.shownFps = 0;
    startAudio(gDriver.content);
    s.textOn = 1;
    logLine("Playing");
}

namespace {

// The frame callback's work, up to the status lines; returns early on frames
// that show no scene.
void composeFrame(const RenderTarget& frame) {
    PlayerState& s = gDriver.state;
    const PlayerConfig& config = gDriver.config;
    if (playlistCount() == 0 || !playlistCurrent().loaded) {
        clearFrame(frame, 0, 0, 0, 0);
        statusLine(frame, 0, "%s", kInvalidScene);
        if (playlistCount() == 0) return;
        const std::int32_t tick = systemTick();
        if (s.invalidDeadline == 0) s.invalidDeadline = tick + kInvalidSceneMs;
        else if (s.invalidDeadline - tick < 0) skipScene();
        return;
    }
    // The backdrop of the scene current now, even when it is skipped below; the
    // renderer clears with it (by bands, beside the drawing) unless nothing is drawn.
    std::uint32_t backdrop = 0;
    {
        const Scene* current = playlistCurrent().scene;
        auto byte = [](float c) { return int(c * 255.0f); };
        backdrop = clearColour(byte(current->BackdropColor[0]), byte(current->BackdropColor[1]),
                               byte(current->BackdropColor[2]), 0);
    }
    s.now = systemTick();
    if (const int fps = frameRateCounter(s.now); fps > 0) s.shownFps = fps;

    PlaylistEntry* entry = &playlistCurrent();
    if (entry->startTick > 0 && s.now - entry->endTick >= 0) {
        skipScene();
        if (!playlistCurrent().loaded) {
            clearRows(frame, backdrop, 0, frame.height);
            return;
        }
        entry = &playlistCurrent();
    }
    Scene* scene = entry->scene;
    const float frames = scene->PreviewLastFrame - scene->PreviewFirstFrame;
    if (entry->startTick == 0) {
        entry->startTick = s.now;
        entry->endTick = entry->startTick + sceneDurationMs(*scene);
    }
    FrameOptions options;
    options.frameFraction = s.fixedFraction >= 0.0f
                                ? s.fixedFraction
                                : float(s.now - entry->startTick) / float(entry->endTick - entry->startTick);
    // The remainder keeps the dividend's sign, so the phase falls through 0 toward -1.
    options.scrollPhase = float((s.scrollBase - s.now) % 2000) / 2000.0f;
    options.bilinear = config.bilinear != 0;
    options.lighting = config.lighting != 0;
    options.linesMode = s.linesMode != 0;
    options.clear = true;
    options.clearColour = backdrop;
    s.lastFrame = options;
    renderFrame(gDriver.render, *scene, frame, options);

    if (s.textOn == 1) {
        statusLine(frame, 0, "%s", kKeysLine);
        statusLine(frame, 1, "%s", scene->path);
        statusLine(frame, 2, "Frame %d/%d (%d %%)", int(frames * options.frameFraction), int(scene->PreviewLastFrame),
                   int(options.frameFraction * 100.0f));
        statusLine(frame, 3, "%d triangles", scene->triangleTotal);
        statusLine(frame, 4, "%d fps", s.shownFps);
    }
    if (s.linesMode == 1) statusLine(frame, 5, "Lines mode");
}

}  // namespace

void playerFrame(const RenderTarget& frame, void*) {
    composeFrame(frame);
    // Whatever the frame showed (an invalid scene's notice included) is what S captures.
    PlayerState& s = gDriver.state;
    if (s.snapshotPending) {
        s.snapshotPending = 0;
        takeSnapshot(frame);
    }
}

void playerTeardown() {
    PlayerState& s = gDriver.state;
    stopAudio();
    playlistSelect(0);
    for (int i = 0; i < s.sceneCount; ++i) {
        PlaylistEntry& entry = playlistCurrent();
        logLine("Freeing %s", entry.path);
        releaseSceneObjects(entry.scene);
        int ignored = 0;
        playlistNext(&ignored);
    }
    // Pictures, the objects the scenes' items shared and the archive: before
    // free-all, which would leave the content pointing at freed blocks.
    logLine("textures");
    releaseContent(gDriver.content);
    logLine("misc");
    releaseRenderBuffers(gDriver.render.buffers);
    trackedFreeAll();
    for (PlaylistEntry& e : gDriver.playlist.entries) e.scene = nullptr;  // gone with free-all
    logLine("Done.");
}

void playerKey(std::int32_t key) {
    PlayerState& s = gDriver.state;
    // Letters arrive as upper-case virtual keys whatever Shift or Caps Lock say.
    if (key >= 'a' && key <= 'z') key -= 'a' - 'A';
    switch (key) {
    case kKeySpace: skipScene(); break;
    case kKeyL: s.linesMode ^= 1; break;
    case kKeyS: s.snapshotPending = 1; break;
    case kKeyT: s.textOn ^= 1; break;
    default: break;
    }
}

// ---- Entry and run ---------------------------------------------------------------

int preparePlayer() {
    logLine("%s", "");
    fillTrigTables();
    logLine("Initializing math");
    // Everything the last run's images and work storage held went with its free-all.
    RenderContext& render = gDriver.render;
    releaseRenderBuffers(render.buffers);
    render = RenderContext{};
    initTransformState(render.transform);
    const int threads = threadCountFor(gDriver.config.threads);
    if (!gDriver.workers || gDriver.workers->threads() != threads)
        gDriver.workers = std::make_unique<WorkerPool>(threads);
    render.workers = gDriver.workers.get();
    if (setUpPlayerImages(gDriver.content) != kOk || registerSnapshotCodec(writeTgaSnapshot) != kOk)
        logLine("Error : the image readers could not be registered");
    gDriver.hooks.writeSnapshot = writePlayerSnapshot;
    gDriver.state = PlayerState{};
    loadPlaylist();
    logLine("Initializing window");
    PlayerConfig& config = gDriver.config;
    std::snprintf(config.title, sizeof config.title, "%s", "Mirvak - Playing..");
    Viewport viewport{0, 0, std::int16_t(config.width), std::int16_t(config.height)};
    setViewport(render.viewport, &viewport);
    registerStartCallback(playerStart);
    registerFrameCallback(playerFrame);
    registerTeardownCallback(playerTeardown);
    registerKeyCallback(playerKey);
    return kOk;
}

int runPlayer(DisplayPort& display) {
    const PlayerConfig& config = gDriver.config;
    PlayerCallbacks& cb = gDriver.callbacks;
    gDriver.depthBuffer = trackedAllocArray<std::uint32_t>(std::int64_t(config.width) * config.height);
    gDriver.display = &display;

    if (cb.start) cb.start();
    int result = kOk;
    const DisplayMode mode{config.title, config.width, config.height, config.fullScreen == 1};
    if (!display.create(mode)) {
        result = kFailed;
    } else {
        std::uint32_t lastFrame = display.timerMs();
        for (;;) {
            std::int32_t key = 0;
            const DisplayEvent event = display.poll(key);
            if (event == DisplayEvent::kQuit) break;
            if (event == DisplayEvent::kKey) {
                if (cb.key) cb.key(key);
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
            const RenderTarget frame{lock.pixels, lock.pitch, gDriver.depthBuffer, config.width,
                                     config.width, config.height};
            if (cb.frame) cb.frame(frame, cb.frameUser);
            if (!display.presentFrame()) {
                result = kFailed;
                break;
            }
        }
        display.destroy();
    }
    // Teardown also after a display failure: the music must stop and memory go back.
    if (cb.teardown) cb.teardown();
    trackedFree(gDriver.depthBuffer);
    gDriver.depthBuffer = nullptr;
    gDriver.display = nullptr;
    return result;
}

int playerEntry(DisplayPort& display) {
    preparePlayer();
    return runPlayer(display);
}

}  // namespace mirvak
