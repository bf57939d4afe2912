// mirvak play: loads a playlist and plays it. Without a display the frames are
// drawn headlessly on a simulated clock and the playlist's summary is printed.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>
#include <vector>

#include "app/commands.h"
#include "launcher/settings.h"
#include "platform/null_display.h"
#include "player/driver.h"
#include "player/log.h"
#include "player/memory.h"
#include "scene/scene.h"

namespace mirvak::app {

namespace {

struct PlayOptions {
    std::vector<std::string> scenes;
    std::string size = "640x480";
    int frames = 60;
    int frameMs = 33;
};

bool parseSize(const std::string& text, int& w, int& h) {
    return std::sscanf(text.c_str(), "%dx%d", &w, &h) == 2 && w > 0 && h > 0 && w <= 8192 && h <= 8192;
}

int runPlay(const PlayOptions& o) {
    int w = 0, h = 0;
    if (!parseSize(o.size, w, h)) {
        std::fprintf(stderr, "mirvak play: bad --size '%s' (expected WxH, for example 640x480)\n", o.size.c_str());
        return kExitUsage;
    }
    playlistReset();
    for (const std::string& s : o.scenes) {
        if (playlistAdd(s.c_str()) != kOk) {
            std::fprintf(stderr, "mirvak play: cannot add '%s' (playlist full or path too long)\n", s.c_str());
            return kExitUsage;
        }
    }
    PlayerConfig& config = getConfiguration();
    config.width = w;
    config.height = h;
    config.fullScreen = 0;
    deleteLog();
    trackedReset();

    NullDisplay display(o.frames, o.frameMs);
    preparePlayer();
    // Summarise before the run's teardown frees the scenes.
    int loaded = 0;
    for (int i = 0; i < playlistCount(); ++i) {
        const PlaylistEntry& e = playlist().entries[i];
        const Scene* sc = e.scene;
        std::printf("%2d  %-8s %s", i + 1, e.loaded ? "loaded" : "invalid", e.path);
        if (e.loaded && sc)
            std::printf("  (frames %d-%d at %d fps, %d objects, %d triangles)", int(sc->PreviewFirstFrame),
                        int(sc->PreviewLastFrame), int(sc->FramesPerSecond), sc->objectCount, sc->triangleTotal);
        std::printf("\n");
        loaded += e.loaded;
    }
    const int rc = runPlayer(display);
    std::printf("%d of %d scenes loaded; %d frames drawn headlessly\n", loaded, playlistCount(),
                display.framesDrawn());
    return rc == kOk && loaded == playlistCount() ? kExitOk : kExitFailed;
}

}  // namespace

void addPlayCommand(CLI::App& app, int& result) {
    auto opts = std::make_shared<PlayOptions>();
    CLI::App* cmd = app.add_subcommand("play", "Play a playlist of scenes (headless until a display is available)");
    cmd->add_option("scenes", opts->scenes, "Scene files (.lws), played in order")->required();
    cmd->add_option("--size", opts->size, "Frame size WxH")->capture_default_str();
    cmd->add_option("--frames", opts->frames, "Headless: frames to draw")->check(CLI::Range(1, 1000000))
        ->capture_default_str();
    cmd->add_option("--frame-ms", opts->frameMs, "Headless: simulated milliseconds per frame")
        ->check(CLI::Range(1, 60000))->capture_default_str();
    cmd->callback([opts, &result] { result = runPlay(*opts); });
}

}  // namespace mirvak::app
