// mirvak play: makes a player as the launcher's Start does, and plays in a
// window (or full screen) with music. Without a display the frames are drawn
// headlessly on a simulated clock.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/commands.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/worker_pool.h"
#include "platform/display_sdl.h"
#include "platform/null_display.h"
#include "player/driver.h"
#include "player/playback.h"
#include "objects/mesh.h"
#include "scene/scene.h"
#include "storage/archive.h"
#include "storage/file_image.h"

namespace mirvak::app {

namespace {

struct PlayOptions {
    std::vector<std::string> scenes;
    std::string music;
    std::string size = "640x480";
    std::string lwPath;
    bool fullScreen = false;
    bool bilinear = false;
    int threads = -1;  // -1: the Threads setting
    bool lighting = false;
    bool noLighting = false;
    bool lines = false;
    bool headless = false;
    int frames = 60;
    int frameMs = 33;
    int subpatchLevel = -1;
};

// Succeeds only when sscanf reads both numbers, and each side lies between 1 and 8192. Text after
// the height is ignored, so "640x480junk" gives 640 by 480, while "640" alone fails.
bool parseSize(const std::string& text, int& w, int& h) {
    return std::sscanf(text.c_str(), "%dx%d", &w, &h) == 2 && w > 0 && h > 0 && w <= 8192 && h <= 8192;
}

// The last four characters are compared without regard to case, so "SHOW.MVK" counts as an
// archive. A path of exactly ".mvk" does too, and anything shorter never does.
bool isArchive(const std::string& path) {
    if (path.size() < 4) return false;
    std::string ext = path.substr(path.size() - 4);
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".mvk";
}

// The archive's scenes and music, read from disk before it becomes the archive.
bool readArchiveListing(const std::string& path, ArchiveListing& listing) {
    // The buffer holds kPathMax characters plus the terminator. The length check before snprintf
    // means the path is never cut short.
    char name[kPathMax + 1];
    if (path.size() > std::size_t(kPathMax)) {
        std::fprintf(stderr, "mirvak play: archive path too long: %s\n", path.c_str());
        return false;
    }
    std::snprintf(name, sizeof name, "%s", path.c_str());
    FileImage file;
    if (readDiskFile(&file, name) != kOk) {
        std::fprintf(stderr, "mirvak play: cannot read archive %s\n", path.c_str());
        return false;
    }
    // The file image is released as soon as the listing is made, whether or not that succeeded.
    // Only rc then chooses which message is printed.
    const int rc = listArchive(file.bytes(), listing);
    releaseFileImage(&file);
    if (rc != kOk) {
        std::fprintf(stderr, "mirvak play: %s is not a readable archive (%s)\n", path.c_str(),
                     rc == kWrongSignature ? "no DAT1 signature" : "damaged directory");
        return false;
    }
    return true;
}

}  // namespace

// Builds the help footer of play, one line per kPlayerKeys entry, with the keys padded to 18
// columns. snprintf cuts any line longer than 159 characters.
std::string playerKeysText() {
    std::string text = "Keys while playing:\n";
    for (const KeyHelp& k : kPlayerKeys) {
        char line[160];
        std::snprintf(line, sizeof line, "  %-18s %s\n", k.keys, k.action);
        text += line;
    }
    return text;
}

// An explicit option of 0 or more wins as it is. Otherwise the Threads setting is parsed with
// strtol. A non-number, zero, a negative or anything above kMaxThreads gives 0: "8" gives 8 when
// kMaxThreads is at least 8, and "abc" gives 0.
int threadsWanted(int option) {
    if (option >= 0) return option;
    const long stored = std::strtol(readSetting(SettingKey::Threads).c_str(), nullptr, 10);
    return stored > 0 && stored <= kMaxThreads ? int(stored) : 0;
}

namespace {

// Checks the size, builds the PlaybackRequest and expands a lone archive into its scenes. It then
// checks the playlist limits, picks a window or a headless display, makes the Player, prints its
// playlist and runs it. Bad arguments return kExitUsage, and other failures return kExitFailed.
int runPlay(const PlayOptions& o) {
    int w = 0, h = 0;
    if (!parseSize(o.size, w, h)) {
        std::fprintf(stderr, "mirvak play: bad --size '%s' (expected WxH, for example 640x480)\n", o.size.c_str());
        return kExitUsage;
    }
    PlaybackRequest request;
    request.width = w;
    request.height = h;
    request.fullScreen = o.fullScreen;
    request.bilinear = o.bilinear;
    request.threads = threadsWanted(o.threads);
    request.lighting = o.lighting;
    request.objectLighting = !o.noLighting;
    request.linesMode = o.lines;
    request.subpatchLevel = o.subpatchLevel;
    request.music = o.music;
    // One archive alone, or scene files: the launcher's two kinds of playlist.
    request.scenes = o.scenes;
    // Fallbacks are resolved before the archive test, so isArchive sees the resolved path.
    for (std::string& s : request.scenes) s = withInstalledFallback(s);
    if (!request.music.empty()) request.music = withInstalledFallback(request.music);
    // Any archive next to other scenes is a usage error. With a single scene that is an archive,
    // that scene becomes request.archive.
    for (const std::string& s : request.scenes) {
        if (!isArchive(s)) continue;
        if (request.scenes.size() != 1) {
            std::fprintf(stderr, "mirvak play: an archive (%s) plays alone, without other scenes or archives\n",
                         s.c_str());
            return kExitUsage;
        }
        request.archive = s;
    }
    if (!request.archive.empty()) {
        ArchiveListing listing;
        if (!readArchiveListing(request.archive, listing)) return kExitFailed;
        // The archive's own scenes replace the command-line list. Its music is used only when
        // --music was not given.
        request.scenes = listing.scenes;
        if (request.music.empty()) request.music = listing.music;
        std::printf("archive %s: %zu scenes%s%s\n", request.archive.c_str(), request.scenes.size(),
                    request.music.empty() ? "" : ", music ", request.music.c_str());
    }
    // These limits are checked after the archive is expanded, so they cover an archive's listing
    // as well.
    if (request.music.size() > std::size_t(kPathMax)) {
        std::fprintf(stderr, "mirvak play: music path too long (191 characters at most)\n");
        return kExitUsage;
    }
    if (request.scenes.size() > std::size_t(kPlaylistSlots)) {
        std::fprintf(stderr, "mirvak play: cannot add '%s' (playlist full or path too long)\n",
                     request.scenes[kPlaylistSlots].c_str());
        return kExitUsage;
    }
    for (const std::string& s : request.scenes) {
        if (s.size() > std::size_t(kPlaylistPathMax)) {
            std::fprintf(stderr, "mirvak play: cannot add '%s' (playlist full or path too long)\n", s.c_str());
            return kExitUsage;
        }
    }
    // A failure to store the path only warns; the given path is still used for this run.
    if (!o.lwPath.empty() && !writeSetting(SettingKey::LWPath, o.lwPath.c_str()))
        std::fprintf(stderr, "mirvak play: could not store --lwpath in %s\n", settingsPath().c_str());
    request.lightWavePath = o.lwPath.empty() ? readSetting(SettingKey::LWPath) : o.lwPath;

    std::string why;
    // Drawing is headless when --headless is given or when sdlVideoAvailable fails. In the second
    // case why holds the reason that is printed.
    const bool windowed = !o.headless && sdlVideoAvailable(&why);
    if (!o.headless && !windowed)
        std::printf("mirvak play: no display available (%s); drawing %d frames headlessly instead "
                    "(mirvak render writes frames as pictures)\n",
                    why.c_str(), o.frames);
    std::unique_ptr<DisplayPort> display;
    // display owns the NullDisplay. This raw pointer is kept only to read framesDrawn after the
    // run, while display still lives.
    NullDisplay* headless = nullptr;
    if (windowed) {
        display = std::make_unique<SdlDisplay>();
    } else {
        auto null = std::make_unique<NullDisplay>(o.frames, o.frameMs);
        headless = null.get();
        display = std::move(null);
    }
    auto player = std::make_unique<Player>(request);
    if (player->status != kOk) {
        std::fprintf(stderr, "mirvak play: cannot load archive %s\n", request.archive.c_str());
        return kExitFailed;
    }
    // Summarise before the run's close frees the scenes.
    const Playlist& list = player->playlist;
    int loaded = 0;
    for (int i = 0; i < list.count; ++i) {
        const PlaylistEntry& e = list.entries[i];
        const Scene* sc = e.scene;
        // An object on its turntable shows only its triangle count. A scene also shows its preview
        // frame range, rate and object count.
        std::printf("%2d  %-8s %s", i + 1, e.loaded ? "loaded" : "invalid", e.path);
        if (e.loaded && sc && e.object)
            std::printf("  (object on a turntable, %d triangles)", sc->triangleTotal);
        else if (e.loaded && sc)
            std::printf("  (frames %d-%d at %d fps, %d objects, %d triangles)", int(sc->PreviewFirstFrame),
                        int(sc->PreviewLastFrame), int(sc->FramesPerSecond), sc->objectCount, sc->triangleTotal);
        std::printf("\n");
        loaded += e.loaded;
    }
    const int count = list.count;
    // Flushed so the summary appears before anything the player prints while it runs.
    std::fflush(stdout);
    const int rc = runPlayer(*player, *display);
    if (headless)
        std::printf("%d of %d scenes loaded; %d frames drawn headlessly\n", loaded, count,
                    headless->framesDrawn());
    else
        std::printf("%d of %d scenes loaded\n", loaded, count);
    // Success needs runPlayer to return kOk and every entry to have loaded. If 3 of 4 scenes load,
    // the result is kExitFailed even when playback finished.
    return rc == kOk && loaded == count ? kExitOk : kExitFailed;
}

}  // namespace

// Plays the given files with the default options: 640 by 480, windowed when a display exists,
// otherwise 60 headless frames 33 ms apart.
int playFiles(const std::vector<std::string>& files) {
    PlayOptions options;
    options.scenes = files;
    return runPlay(options);
}

void addPlayCommand(CLI::App& app, int& result) {
    // Shared so the options outlive this function. The callback keeps them, and it writes result
    // by reference, so result must outlive parsing.
    auto opts = std::make_shared<PlayOptions>();
    CLI::App* cmd = app.add_subcommand("play", "Play scenes and objects (or the scenes of one .mvk archive) "
                                               "in a window with music; headless without a display");
    cmd->add_option("scenes", opts->scenes,
                    "Scene files (.lws) and object files (.lwo, shown on a turntable), played in order, or "
                    "one archive (.mvk)")
        ->required();
    cmd->add_option("--music", opts->music, "Music file: a tracker module or MIDI, or WAV, MP3, Ogg, FLAC");
    cmd->add_option("--size", opts->size, "Frame size WxH (the window's client area, the full-screen mode)")
        ->capture_default_str();
    cmd->add_flag("--fullscreen", opts->fullScreen, "Start in full screen (Alt+Enter switches)");
    cmd->add_flag("--bilinear", opts->bilinear, "Bilinear texture filtering");
    cmd->add_option("--threads", opts->threads,
                    "Threads drawing each frame (0 = one per core, 1 = all on one; default: the Threads setting, "
                    "else one per core)")
        ->check(CLI::Range(0, kMaxThreads));
    auto* lit = cmd->add_flag("--lighting", opts->lighting,
                              "Light the scenes' surfaces by their lights (off: colours and textures as they "
                              "are; objects on their own are lit anyway)");
    // --lighting and --no-lighting together are a command-line error. --no-lighting is inverted
    // into request.objectLighting.
    cmd->add_flag("--no-lighting", opts->noLighting, "Objects on their own unlit too")->excludes(lit);
    cmd->add_flag("--lines", opts->lines,
                  "Start in lines mode: triangle edges in their surface colour (key L)");
    cmd->add_option("--subpatch-level", opts->subpatchLevel,
                    "Refine every subpatch object to this level (0 draws the cage; default each scene's own)")
        ->check(CLI::Range(0, kMaxSubpatchLevel));
    cmd->add_option("--lwpath", opts->lwPath, "LightWave content directory (stored in Mirvak.ini, like the launcher's)");
    cmd->add_flag("--headless", opts->headless, "Draw without a window even when a display is available");
    // These ranges keep the headless run at least one frame long and each simulated frame at least
    // 1 ms.
    cmd->add_option("--frames", opts->frames, "Headless: frames to draw")->check(CLI::Range(1, 1000000))
        ->capture_default_str();
    cmd->add_option("--frame-ms", opts->frameMs, "Headless: simulated milliseconds per frame")
        ->check(CLI::Range(1, 60000))->capture_default_str();
    cmd->footer(playerKeysText());
    // Runs only when the play subcommand was parsed, and leaves result unchanged otherwise.
    cmd->callback([opts, &result] { result = runPlay(*opts); });
}

}  // namespace mirvak::app
