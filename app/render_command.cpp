// mirvak render: draws frames of a scene headlessly, through the same player
// driver and renderer a playback uses, and writes them as PNG or TGA pictures,
// or pipes them to ffmpeg for a video.
#include <CLI/CLI.hpp>
#include <png.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/commands.h"
#include "core/settings.h"
#include "platform/null_display.h"
#include "player/driver.h"
#include "player/playback.h"
#include "objects/mesh.h"
#include "scene/scene.h"

extern char** environ;

namespace mirvak::app {

namespace {

struct RenderOptions {
    std::string scene;
    std::string out;
    std::string size = "640x480";
    int frames = 1;
    float at = -1.0f;
    bool bilinear = false;
    std::string archive;
    std::string lwpath;
    bool stats = false;
    bool lines = false;
    int subpatchLevel = -1;
};

enum class OutputKind { kPng, kTga, kVideo };

bool endsWith(const std::string& s, const char* suffix) {
    const std::size_t n = std::strlen(suffix);
    if (s.size() < n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != suffix[i]) return false;
    }
    return true;
}

// The pattern's one frame-number field: "%d" or "%0Nd" (N up to 9), "%%" for a
// percent sign. false for anything else, so a pattern is never a format string.
bool checkPattern(const std::string& pattern, int& fields) {
    fields = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') continue;
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        if (j < pattern.size() && pattern[j] == '0') ++j;
        if (j < pattern.size() && pattern[j] >= '1' && pattern[j] <= '9') ++j;
        if (j >= pattern.size() || pattern[j] != 'd') return false;
        ++fields;
        i = j;
    }
    return fields <= 1;
}

std::string framePath(const std::string& pattern, int frame) {
    std::string out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') {
            out += pattern[i];
            continue;
        }
        if (pattern[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        bool zero = false;
        int width = 0;
        if (pattern[j] == '0') zero = true, ++j;
        if (pattern[j] >= '1' && pattern[j] <= '9') width = pattern[j++] - '0';
        std::string digits = std::to_string(frame);
        if (int(digits.size()) < width) digits.insert(0, std::size_t(width) - digits.size(), zero ? '0' : ' ');
        out += digits;
        i = j;  // the 'd'
    }
    return out;
}

// Rows of bytes red, green, blue from the frame's 0xAARRGGBB pixels, top row first.
std::vector<std::uint8_t> rgbRows(const std::vector<std::uint32_t>& pixels, int w, int h) {
    std::vector<std::uint8_t> rgb(std::size_t(w) * std::size_t(h) * 3);
    for (std::size_t i = 0; i < std::size_t(w) * std::size_t(h); ++i) {
        rgb[3 * i + 0] = std::uint8_t(pixels[i] >> 16);
        rgb[3 * i + 1] = std::uint8_t(pixels[i] >> 8);
        rgb[3 * i + 2] = std::uint8_t(pixels[i]);
    }
    return rgb;
}

bool writePng(const std::string& path, const std::vector<std::uint32_t>& pixels, int w, int h) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    const std::vector<std::uint8_t> rgb = rgbRows(pixels, w, h);
    std::vector<png_bytep> rows(static_cast<std::size_t>(h), nullptr);
    for (int y = 0; y < h; ++y) rows[std::size_t(y)] = const_cast<png_bytep>(rgb.data() + std::size_t(y) * w * 3);
    volatile bool ok = false;  // set after setjmp
    if (png && info && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, f);
        png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_set_rows(png, info, rows.data());
        png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
        ok = true;
    }
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0 && ok;
}

// Uncompressed 24-bit TGA, bottom row first.
bool writeTga(const std::string& path, const std::vector<std::uint32_t>& pixels, int w, int h) {
    std::uint8_t header[18] = {};
    header[2] = 2;
    header[12] = std::uint8_t(w);
    header[13] = std::uint8_t(w >> 8);
    header[14] = std::uint8_t(h);
    header[15] = std::uint8_t(h >> 8);
    header[16] = 24;
    std::vector<std::uint8_t> data(header, header + 18);
    data.reserve(18 + std::size_t(w) * std::size_t(h) * 3);
    for (int y = h - 1; y >= 0; --y) {
        for (int x = 0; x < w; ++x) {
            const std::uint32_t p = pixels[std::size_t(y) * std::size_t(w) + std::size_t(x)];
            data.push_back(std::uint8_t(p));
            data.push_back(std::uint8_t(p >> 8));
            data.push_back(std::uint8_t(p >> 16));
        }
    }
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    return std::fclose(f) == 0 && ok;
}

// ffmpeg reading raw frames on its standard input, started without a shell.
struct VideoPipe {
    pid_t pid = -1;
    std::FILE* in = nullptr;
};

bool startVideo(VideoPipe& video, const std::string& path, int w, int h, double fps) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.4f", fps);
    std::vector<std::string> args = {"ffmpeg", "-y", "-loglevel", "error", "-f", "rawvideo", "-pix_fmt", "bgra",
                                     "-s", size, "-r", rate, "-i", "-"};
    if (endsWith(path, ".mp4")) args.insert(args.end(), {"-pix_fmt", "yuv420p"});
    args.push_back(path);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawnp(&video.pid, "ffmpeg", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[0]);
    if (rc != 0) {
        close(fds[1]);
        video.pid = -1;
        return false;
    }
    video.in = fdopen(fds[1], "wb");
    return video.in != nullptr;
}

bool finishVideo(VideoPipe& video) {
    if (video.in) std::fclose(video.in);
    video.in = nullptr;
    if (video.pid <= 0) return false;
    int status = 0;
    waitpid(video.pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// One line on a terminal saying how far a long render is: frames done of the
// total, frames per second and the time left, rewritten in place ("\r", then
// erase to the end of the line) and erased when the render ends. Only when
// stderr is a terminal and log lines are echoed there (not with -q): a pipe or a
// file gets no carriage returns. A log line echoed meanwhile first erases the
// progress line, so it starts at the left margin; the next frame redraws it.
class ProgressLine {
public:
    ProgressLine(int total) : total_(total) {
        if (!logSinks().echoStderr || !isatty(STDERR_FILENO)) return;
        shown_ = true;
        start_ = lastDrawn_ = std::chrono::steady_clock::now();
        saved_ = logSinks();
        logSinks().user = this;
        logSinks().line = [](const char* text, void* user) {
            auto* self = static_cast<ProgressLine*>(user);
            self->erase();
            if (self->saved_.line) self->saved_.line(text, self->saved_.user);
        };
        logSinks().progress = [](int percent, void* user) {
            auto* self = static_cast<ProgressLine*>(user);
            if (self->saved_.progress) self->saved_.progress(percent, self->saved_.user);
        };
    }
    ~ProgressLine() {
        if (!shown_) return;
        erase();
        std::fflush(stderr);
        logSinks() = saved_;
    }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // Erases the line before another message; the next frame draws it again.
    void erase() {
        if (shown_) std::fputs("\r\x1b[K", stderr);
    }

    void frameDone() {
        ++done_;
        if (!shown_) return;
        const auto now = std::chrono::steady_clock::now();
        // A few redraws a second are enough to read, and cost nothing beside a frame.
        if (done_ > 1 && done_ < total_ && now - lastDrawn_ < std::chrono::milliseconds(100)) return;
        lastDrawn_ = now;
        const double elapsed = std::chrono::duration<double>(now - start_).count();
        const double fps = elapsed > 0 ? double(done_) / elapsed : 0.0;
        const long left = fps > 0 ? long(double(total_ - done_) / fps + 0.5) : 0;
        std::fprintf(stderr, "\rframe %d/%d  %.1f fps  %ld:%02ld left\x1b[K", done_, total_, fps, left / 60,
                     left % 60);
        std::fflush(stderr);
    }

private:
    int total_ = 0;
    int done_ = 0;
    bool shown_ = false;
    LogSinks saved_;
    std::chrono::steady_clock::time_point start_, lastDrawn_;
};

// The frames asked for and what drawing them took.
struct RenderRun {
    std::vector<float> fractions;
    std::size_t next = 0;
    std::vector<double> seconds;
    std::vector<std::int64_t> triangles;
};

// The player's frame callback at the next fraction asked for, timed; user is the RenderRun.
void timedFrame(const RenderTarget& frame, void* user) {
    RenderRun& run = *static_cast<RenderRun*>(user);
    playerState().fixedFraction = run.next < run.fractions.size() ? run.fractions[run.next] : 0.0f;
    const auto start = std::chrono::steady_clock::now();
    playerFrame(frame, nullptr);
    run.seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    run.triangles.push_back(playerRenderContext().stats.trianglesDrawn);
}

bool parseSize(const std::string& text, int& w, int& h) {
    return std::sscanf(text.c_str(), "%dx%d", &w, &h) == 2 && w > 0 && h > 0 && w <= 8192 && h <= 8192;
}

int runRender(const RenderOptions& o) {
    int w = 0, h = 0;
    if (!parseSize(o.size, w, h)) {
        std::fprintf(stderr, "mirvak render: bad --size '%s' (expected WxH, for example 640x480)\n", o.size.c_str());
        return kExitUsage;
    }
    int fields = 0;
    if (!checkPattern(o.out, fields)) {
        std::fprintf(stderr, "mirvak render: --out '%s' may hold one %%d or %%0Nd field and %%%% only\n",
                     o.out.c_str());
        return kExitUsage;
    }
    OutputKind kind = OutputKind::kPng;
    if (endsWith(o.out, ".png")) kind = OutputKind::kPng;
    else if (endsWith(o.out, ".tga")) kind = OutputKind::kTga;
    else if (endsWith(o.out, ".mp4") || endsWith(o.out, ".webm") || endsWith(o.out, ".gif")) kind = OutputKind::kVideo;
    else {
        std::fprintf(stderr, "mirvak render: --out must end in .png, .tga, .mp4, .webm or .gif\n");
        return kExitUsage;
    }
    const int count = o.at >= 0.0f ? 1 : o.frames;
    if (kind != OutputKind::kVideo && count > 1 && fields == 0) {
        std::fprintf(stderr, "mirvak render: --out needs a frame number field (%%04d) for %d frames\n", count);
        return kExitUsage;
    }
    // The pattern's folder is made when missing (frames/%04d.png on a first run).
    if (const std::filesystem::path folder = std::filesystem::path(o.out).parent_path(); !folder.empty()) {
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
    }
    RenderRun run;
    for (int i = 0; i < count; ++i) run.fractions.push_back(o.at >= 0.0f ? o.at : float(i) / float(count));

    if (o.scene.size() > std::size_t(kPlaylistPathMax)) {
        std::fprintf(stderr, "mirvak render: scene path too long\n");
        return kExitUsage;
    }
    PlaybackRequest request;
    request.scenes = {o.scene};
    request.archive = o.archive;
    request.lightWavePath = o.lwpath.empty() ? readSetting(SettingKey::LWPath) : o.lwpath;
    request.width = w;
    request.height = h;
    request.bilinear = o.bilinear;
    request.statusLines = false;  // pictures of the scene alone
    request.subpatchLevel = o.subpatchLevel;
    if (startPlayback(request) != kOk) {
        std::fprintf(stderr, "mirvak render: cannot open archive '%s'\n", o.archive.c_str());
        return kExitFailed;
    }
    const PlaylistEntry& entry = playlist().entries[0];
    if (!entry.loaded || !entry.scene) {
        std::fprintf(stderr, "mirvak render: '%s' did not load (see the log lines above)\n", o.scene.c_str());
        playerTeardown();
        return kExitFailed;
    }
    const std::int32_t durationMs = sceneDurationMs(*entry.scene);
    const int stepMs = std::max(1, int(double(durationMs) / double(count)));
    const double fps = double(count) / (double(durationMs) / 1000.0);
    registerFrameCallback(timedFrame, &run);
    playerState().linesMode = o.lines ? 1 : 0;

    VideoPipe video;
    if (kind == OutputKind::kVideo && !startVideo(video, o.out, w, h, std::max(fps, 1.0))) {
        std::fprintf(stderr, "mirvak render: cannot start ffmpeg (is it installed?)\n");
        playerTeardown();
        return kExitFailed;
    }
    bool written = true;
    NullDisplay display(count, stepMs);
    std::optional<ProgressLine> progress(std::in_place, count);
    display.onFrame = [&](int frame, const std::vector<std::uint32_t>& pixels) {
        ++run.next;
        if (kind == OutputKind::kVideo) {
            if (video.in && std::fwrite(pixels.data(), 4, pixels.size(), video.in) != pixels.size()) written = false;
        } else {
            const std::string path = framePath(o.out, frame);
            const bool ok =
                kind == OutputKind::kPng ? writePng(path, pixels, w, h) : writeTga(path, pixels, w, h);
            if (!ok) {
                progress->erase();
                std::fprintf(stderr, "mirvak render: cannot write '%s'\n", path.c_str());
                written = false;
            }
        }
        progress->frameDone();
    };
    const int rc = runPlayer(display);
    progress.reset();  // erased before ffmpeg's own messages and the statistics
    if (kind == OutputKind::kVideo && !finishVideo(video)) {
        std::fprintf(stderr, "mirvak render: ffmpeg failed\n");
        written = false;
    }

    if (o.stats) {
        double total = 0;
        std::int64_t triangles = 0;
        for (std::size_t i = 0; i < run.seconds.size(); ++i) {
            std::printf("frame %4zu  fraction %.4f  %8.3f ms  %8lld triangles\n", i, double(run.fractions[i]),
                        run.seconds[i] * 1000.0, static_cast<long long>(run.triangles[i]));
            total += run.seconds[i];
            triangles += run.triangles[i];
        }
        if (!run.seconds.empty()) {
            const double n = double(run.seconds.size());
            std::printf("mean %.3f ms per frame, %.1f frames per second, %.0f triangles drawn per frame\n",
                        total / n * 1000.0, total > 0 ? n / total : 0.0, double(triangles) / n);
        }
    }
    return rc == kOk && written && int(run.seconds.size()) == count ? kExitOk : kExitFailed;
}

}  // namespace

void addRenderCommand(CLI::App& app, int& result) {
    auto opts = std::make_shared<RenderOptions>();
    CLI::App* cmd = app.add_subcommand("render", "Render frames of a scene to PNG or TGA files (or a video via ffmpeg)");
    cmd->add_option("scene", opts->scene, "Scene file (.lws), or an entry of --archive")->required();
    cmd->add_option("--out", opts->out, "Output pattern: frames/%04d.png, shot.tga, movie.mp4 (.webm, .gif)")
        ->required();
    cmd->add_option("--size", opts->size, "Frame size WxH")->capture_default_str();
    auto* frames = cmd->add_option("--frames", opts->frames, "Frames at fractions 0, 1/N, 2/N, ... of the scene")
                       ->check(CLI::Range(1, 1000000))
                       ->capture_default_str();
    cmd->add_option("--at", opts->at, "One frame at this fraction of the scene (0 to 1)")
        ->check(CLI::Range(0.0f, 1.0f))
        ->excludes(frames);
    cmd->add_flag("--bilinear", opts->bilinear, "Bilinear texture filtering");
    cmd->add_option("--archive", opts->archive, "Read the scene and its files from an MVK archive");
    cmd->add_option("--lwpath", opts->lwpath,
                    "LightWave content directory for relative names (default: the one stored in Mirvak.ini)");
    cmd->add_flag("--lines", opts->lines, "Lines mode: triangle edges in their surface colour");
    cmd->add_flag("--stats", opts->stats, "Print per-frame and mean time, frames per second, triangles drawn");
    cmd->add_option("--subpatch-level", opts->subpatchLevel,
                    "Refine every subpatch object to this level (0 draws the cage; default each scene's own)")
        ->check(CLI::Range(0, kMaxSubpatchLevel));
    cmd->callback([opts, &result] { result = runRender(*opts); });
}

}  // namespace mirvak::app
