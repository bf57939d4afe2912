// mirvak render: draws frames of a scene (or of an object on its turntable)
// headlessly, with the renderer and the loading a playback uses, and writes them
// as PNG or TGA pictures, or pipes them to ffmpeg for a video.
#include <CLI/CLI.hpp>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/commands.h"
#include "app/frame_writer.h"
#include "core/settings.h"
#include "core/worker_pool.h"
#include "core/log.h"
#include "core/memory.h"
#include "images/image.h"
#include "objects/mesh.h"
#include "player/driver.h"
#include "player/playback.h"
#include "renderer/clip.h"
#include "renderer/frame.h"
#include "renderer/pipeline.h"
#include "renderer/raster.h"
#include "scene/scene.h"

extern char** environ;

namespace mirvak::app {

namespace {

struct RenderOptions {
    std::string scene;
    std::string out;
    std::string size = "640x480";
    int frames = 0;     // 0: every frame of the scene's range, at its own rate
    float at = -1.0f;
    int pngLevel = 1;   // deflate level of PNG frames
    bool bilinear = false;
    int threads = -1;  // -1: the Threads setting
    bool lighting = false;
    bool noLighting = false;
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

// The frame files of one render, written on its writer thread. Each file is
// handed to the disk as soon as it is written, and a few files later its pages,
// clean by then, leave the page cache: a render writes gigabytes that nothing
// here reads back, which would push out what is worth keeping. Where memory is
// tight every page they take must first be reclaimed from others, which cost
// the build machine 3.6 ms of processor time per 1024 × 768 TGA frame, against
// 0.6 ms this way, beside drawing threads that needed the core.
class FrameFiles {
public:
    // Writes size bytes to a new file; "" when written, else the system's
    // reason. A failed close counts: a full disk may only show there. Pauses
    // (see WritePause) before each piece, the disk's hint and the letting go.
    std::string write(const std::string& path, const std::uint8_t* bytes, std::size_t size, const WritePause& pause) {
        pause();
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0) return std::strerror(errno);
        for (std::size_t done = 0; done < size;) {
            if (done > 0) pause();
            const ssize_t n = ::write(fd, bytes + done, std::min(size - done, kPiece));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                const int error = n < 0 ? errno : EIO;
                ::close(fd);
                return std::strerror(error);
            }
            done += std::size_t(n);
        }
        pause();
        ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);  // a hint: some file systems have no such thing
        if (::close(fd) != 0) return std::strerror(errno);
        recent_.push_back(path);
        if (recent_.size() > kKept) {
            pause();
            // Pages still on their way to the disk stay; this only lets go of clean ones.
            if (const int old = ::open(recent_.front().c_str(), O_RDONLY | O_CLOEXEC); old >= 0) {
                ::posix_fadvise(old, 0, 0, POSIX_FADV_DONTNEED);
                ::close(old);
            }
            recent_.pop_front();
        }
        return std::string();
    }

private:
    static constexpr std::size_t kKept = 4;  // files whose pages may still be on their way
    // A piece of a file written at once: a tenth of a millisecond or so of
    // copying, so a frame's drawing that starts meanwhile is barely held up.
    static constexpr std::size_t kPiece = std::size_t(256) << 10;
    std::deque<std::string> recent_;
};

// PNG frames are encoded by as many workers as there are processors, each
// with its encoder, but never more than a 64-megapixel frame's worth at once:
// every worker holds a frame and its filtered copy.
int pngWorkers(int width, int height) {
    const std::int64_t pixels = std::int64_t(width) * height;
    const std::int64_t budget = std::int64_t(64) << 20;  // pixels
    const int byMemory = int(std::clamp<std::int64_t>(budget / std::max<std::int64_t>(1, pixels), 1, 16));
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    return std::clamp(std::min(cores, byMemory), 1, 16);
}

// Uncompressed 24-bit TGA, bottom row first, made into out (whose storage is
// kept from frame to frame). Made on the drawing thread while it hands the
// frame over, in place of a copy of the frame: one pass over the pixels
// instead of a copy and then a conversion on the writer, which runs beside the
// next frame's drawing.
void encodeTga(const std::uint32_t* pixels, int w, int h, std::vector<std::uint8_t>& out) {
    std::uint8_t header[18] = {};
    header[2] = 2;
    header[12] = std::uint8_t(w);
    header[13] = std::uint8_t(w >> 8);
    header[14] = std::uint8_t(h);
    header[15] = std::uint8_t(h >> 8);
    header[16] = 24;
    out.resize(18 + std::size_t(w) * std::size_t(h) * 3);
    std::copy(header, header + 18, out.begin());
    std::uint8_t* o = out.data() + 18;
    for (int y = h - 1; y >= 0; --y) {
        const std::uint32_t* row = pixels + std::size_t(y) * std::size_t(w);
        int x = 0;
        if constexpr (std::endian::native == std::endian::little) {
            // Four pixels' B, G, R into twelve bytes with two stores.
            for (; x + 4 <= w; x += 4, o += 12) {
                const std::uint64_t first = std::uint64_t(row[x] & 0xFFFFFFu) |
                                            std::uint64_t(row[x + 1] & 0xFFFFFFu) << 24 |
                                            std::uint64_t(row[x + 2]) << 48;
                const std::uint32_t second = (row[x + 2] >> 16 & 0xFFu) | row[x + 3] << 8;
                std::memcpy(o, &first, 8);
                std::memcpy(o + 8, &second, 4);
            }
        }
        for (; x < w; ++x, o += 3) {
            const std::uint32_t p = row[x];
            o[0] = std::uint8_t(p);
            o[1] = std::uint8_t(p >> 8);
            o[2] = std::uint8_t(p >> 16);
        }
    }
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
// stderr is a terminal and more than errors are echoed there (not with -q): a pipe or a
// file gets no carriage returns. A log line echoed meanwhile first erases the
// progress line, so it starts at the left margin; the next frame redraws it.
class ProgressLine {
public:
    ProgressLine(int total) : total_(total) {
        const LogEcho echo = logSinks().echo;
        if (echo == LogEcho::kNone || echo == LogEcho::kErrors || !isatty(STDERR_FILENO)) return;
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
    std::vector<int> numbers;  // each frame's number in its file name
    std::vector<double> seconds;
    std::vector<std::int64_t> triangles;
};

// Tells the frame writer that a frame is being drawn, for as long as it lives.
class DrawingFrame {
public:
    explicit DrawingFrame(FrameWriter* writer) : writer_(writer) {
        if (writer_) writer_->drawing(true);
    }
    ~DrawingFrame() {
        if (writer_) writer_->drawing(false);
    }
    DrawingFrame(const DrawingFrame&) = delete;
    DrawingFrame& operator=(const DrawingFrame&) = delete;

private:
    FrameWriter* writer_;
};

// What a render draws with: its one scene, a renderer context with its threads,
// a frame and its depth buffer. Given back, scene included, when it ends.
struct RenderSetup {
    Scene* scene = nullptr;  // tracked
    Content content;         // where the scene's files are found, its objects and pictures
    RenderContext context;
    std::unique_ptr<WorkerPool> workers;
    std::vector<std::uint32_t> pixels, depth;
    RenderTarget target;
    bool begun = false;

    RenderSetup() = default;
    RenderSetup(const RenderSetup&) = delete;
    RenderSetup& operator=(const RenderSetup&) = delete;
    ~RenderSetup() {
        if (scene) releaseSceneObjects(scene);
        releaseRenderBuffers(context.buffers);
        if (begun) endPlayback(content);
    }
};

// The frames of the scene's own range, as it is rendered: FirstFrame to
// LastFrame by FrameStep (the preview range when the scene has no render range),
// each at its time in the scene. false when the range holds more frames than
// kMaxSceneFrames.
constexpr double kMaxSceneFrames = 1000000;

bool sceneFrames(const Scene& scene, RenderRun& run, double& framesPerSecond) {
    const bool renderRange = scene.FrameStep >= 1.0f;
    const double first = renderRange ? scene.FirstFrame : scene.PreviewFirstFrame;
    const double last = renderRange ? scene.LastFrame : scene.PreviewLastFrame;
    double step = renderRange ? scene.FrameStep : scene.PreviewFrameStep;
    if (!(step >= 1.0)) step = 1.0;
    // A reversed range renders its first frame.
    const double count = last >= first ? std::floor((last - first) / step) + 1.0 : 1.0;
    if (!(count <= kMaxSceneFrames)) return false;
    const double fps = scene.FramesPerSecond > 0.0f ? scene.FramesPerSecond : 30.0;
    framesPerSecond = fps / step;
    // The renderer's time is PreviewLastFrame / FramesPerSecond × fraction, so
    // frame f, at f / FramesPerSecond seconds, is at fraction f / PreviewLastFrame.
    const double end = scene.PreviewLastFrame;
    for (int i = 0; i < int(count); ++i) {
        const double frame = first + double(i) * step;
        run.numbers.push_back(int(frame));
        run.fractions.push_back(end > 0.0 ? float(frame / end) : 0.0f);
    }
    return true;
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
    const bool sceneTime = o.at < 0.0f && o.frames <= 0;
    if (kind != OutputKind::kVideo && !sceneTime && o.at < 0.0f && o.frames > 1 && fields == 0) {
        std::fprintf(stderr, "mirvak render: --out needs a frame number field (%%04d) for %d frames\n", o.frames);
        return kExitUsage;
    }
    RenderRun run;
    if (!sceneTime) {
        const int asked = o.at >= 0.0f ? 1 : o.frames;
        for (int i = 0; i < asked; ++i) {
            run.fractions.push_back(o.at >= 0.0f ? o.at : float(i) / float(asked));
            run.numbers.push_back(i);
        }
    }

    if (o.scene.size() > std::size_t(kPlaylistPathMax)) {
        std::fprintf(stderr, "mirvak render: scene path too long\n");
        return kExitUsage;
    }
    PlaybackRequest request;
    request.scenes = {o.archive.empty() ? withInstalledFallback(o.scene) : o.scene};
    request.archive = o.archive;
    request.lightWavePath = o.lwpath.empty() ? readSetting(SettingKey::LWPath) : o.lwpath;
    request.width = w;
    request.height = h;
    request.bilinear = o.bilinear;
    request.threads = threadsWanted(o.threads);
    request.lighting = o.lighting;
    request.objectLighting = !o.noLighting;
    request.subpatchLevel = o.subpatchLevel;
    RenderSetup setup;
    if (beginPlayback(request, setup.content) != kOk) {
        std::fprintf(stderr, "mirvak render: cannot open archive '%s'\n", o.archive.c_str());
        return kExitFailed;
    }
    setup.begun = true;
    const std::string& scenePath = request.scenes[0];
    logLine("Loading %s", scenePath.c_str());
    const bool object = isObjectPath(scenePath);
    setup.scene = static_cast<Scene*>(trackedAlloc(sizeof(Scene)));
    if (setup.scene) new (setup.scene) Scene();
    EntryLoad how;
    how.width = w;
    how.height = h;
    how.subpatchLevel = o.subpatchLevel;
    how.lit = object ? request.objectLighting : request.lighting;
    if (!setup.scene || loadPlaylistScene(setup.content, setup.scene, scenePath.c_str(), how) != kOk) {
        std::fprintf(stderr, "mirvak render: '%s' did not load (see the log lines above)\n", o.scene.c_str());
        return kExitFailed;
    }
    Scene& scene = *setup.scene;
    registerTextures(setup.content);
    double fps = 0.0;
    if (sceneTime && !sceneFrames(scene, run, fps)) {
        std::fprintf(stderr, "mirvak render: the scene's range holds more than %.0f frames; give --frames\n",
                     kMaxSceneFrames);
        return kExitUsage;
    }
    const int count = int(run.fractions.size());
    if (kind != OutputKind::kVideo && count > 1 && fields == 0) {
        std::fprintf(stderr, "mirvak render: --out needs a frame number field (%%04d) for %d frames\n", count);
        return kExitUsage;
    }
    // The pattern's folder is made when missing (frames/%04d.png on a first run).
    if (const std::filesystem::path folder = std::filesystem::path(o.out).parent_path(); !folder.empty()) {
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
    }
    const std::int32_t durationMs = sceneDurationMs(scene);
    const int stepMs = std::max(1, int(double(durationMs) / double(count)));
    if (!sceneTime) fps = double(count) / (double(durationMs) / 1000.0);

    // The renderer: its context, its threads (--threads ends here), its frame.
    RenderContext& context = setup.context;
    initTransformState(context.transform);
    setup.workers = std::make_unique<WorkerPool>(threadCountFor(request.threads));
    context.workers = setup.workers.get();
    Viewport viewport{0, 0, std::int16_t(w), std::int16_t(h)};
    setViewport(context.viewport, &viewport);
    Scene* scenes[1] = {&scene};
    if (sizeRenderBuffersForScenes(context.buffers, scenes, 1, setup.workers->threads() > 1) != kOk)
        logLine("Not enough memory");
    setup.pixels.assign(std::size_t(w) * std::size_t(h), 0);
    setup.depth.assign(std::size_t(w) * std::size_t(h), 0xFFFFFFFFu);
    setup.target = RenderTarget{setup.pixels.data(), w, setup.depth.data(), w, w, h};
    auto byte = [](float c) { return int(c * 255.0f); };
    FrameOptions options;
    options.bilinear = o.bilinear;
    options.lighting = how.lit;
    options.linesMode = o.lines;
    options.clear = true;
    const float* backdrop = scene.BackdropColor;
    options.clearColour = clearColour(byte(backdrop[0]), byte(backdrop[1]), byte(backdrop[2]), 0);

    VideoPipe video;
    if (kind == OutputKind::kVideo && !startVideo(video, o.out, w, h, std::max(fps, 1.0))) {
        std::fprintf(stderr, "mirvak render: cannot start ffmpeg (is it installed?)\n");
        return kExitFailed;
    }
    bool written = true;
    std::optional<ProgressLine> progress(std::in_place, count);
    // Frame files are compressed and written by the frame writer's workers while
    // the next frame is drawn; a video goes down ffmpeg's pipe, which ffmpeg
    // drains meanwhile. The encoders outlive the writer that uses them.
    std::vector<PngEncoder> pngEncoders(kind == OutputKind::kPng ? std::size_t(pngWorkers(w, h)) : 0);
    std::optional<FrameWriter> files;
    FrameFileWriter writeBytes = [out = FrameFiles()](const FrameFile& f, const WritePause& pause) mutable {
        return out.write(f.path, f.bytes.data(), f.bytes.size(), pause);
    };
    if (kind == OutputKind::kPng) {
        FrameEncoder encode = [level = o.pngLevel, &pngEncoders](FrameFile& f, int worker) {
            PngEncoder& encoder = pngEncoders[std::size_t(worker)];
            const int rc = encodePng(encoder, f.pixels.data(), f.width, f.height, level, &f.bytes);
            return rc == kOk ? std::string() : std::string("PNG encoding failed");
        };
        files.emplace(std::move(writeBytes), std::move(encode), int(pngEncoders.size()));
    } else if (kind == OutputKind::kTga) {
        files.emplace(std::move(writeBytes));
    }
    // Each frame at its fraction of the scene, its texture scroll where a
    // playback started with the first frame would have it, stepMs apart.
    for (int frame = 0; frame < count; ++frame) {
        options.frameFraction = run.fractions[std::size_t(frame)];
        // The remainder keeps the dividend's sign, so the phase falls through 0 toward -1.
        options.scrollPhase = float((2000 - std::int64_t(frame) * stepMs) % 2000) / 2000.0f;
        {
            const DrawingFrame drawing(files ? &*files : nullptr);
            const auto start = std::chrono::steady_clock::now();
            renderFrame(context, scene, setup.target, options);
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            run.seconds.push_back(took.count());
            run.triangles.push_back(context.stats.trianglesDrawn);
        }
        const std::vector<std::uint32_t>& pixels = setup.pixels;
        if (kind == OutputKind::kVideo) {
            if (video.in && std::fwrite(pixels.data(), 4, pixels.size(), video.in) != pixels.size()) written = false;
        } else {
            FrameFile file = files->spare();
            file.path = framePath(o.out, run.numbers[std::size_t(frame)]);
            file.width = w;
            file.height = h;
            if (kind == OutputKind::kPng) file.pixels.assign(pixels.begin(), pixels.end());
            else encodeTga(pixels.data(), w, h, file.bytes);
            if (!files->push(std::move(file))) break;
        }
        progress->frameDone();
    }
    int framesWritten = 0;
    if (files) {
        written = files->finish();
        framesWritten = files->written();
    }
    progress.reset();  // erased before ffmpeg's own messages and the statistics
    if (kind == OutputKind::kVideo) {
        if (!finishVideo(video)) {
            std::fprintf(stderr, "mirvak render: ffmpeg failed\n");
            written = false;
        } else if (written) {
            framesWritten = int(run.seconds.size());
        }
    }
    if (files && !written) {
        std::fprintf(stderr, "mirvak render: cannot write '%s' (%s); %d frame%s written before it\n",
                     files->failedPath().c_str(), files->failure().c_str(), framesWritten,
                     framesWritten == 1 ? "" : "s");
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
    const bool complete = written && framesWritten == count;
    // The result line; -q keeps a render that went well silent.
    if (complete && logSinks().echo != LogEcho::kErrors)
        std::printf("%d frame%s written (%s)\n", count, count == 1 ? "" : "s", o.out.c_str());
    return complete ? kExitOk : kExitFailed;
}

}  // namespace

void addRenderCommand(CLI::App& app, int& result) {
    auto opts = std::make_shared<RenderOptions>();
    CLI::App* cmd = app.add_subcommand("render", "Render frames of a scene, or of an object on a turntable, "
                                                 "to PNG or TGA files (or a video via ffmpeg)");
    cmd->add_option("scene", opts->scene,
                    "Scene file (.lws) or object file (.lwo, one turn in 8 s), or an entry of --archive")
        ->required();
    cmd->add_option("--out", opts->out, "Output pattern: frames/%04d.png, shot.tga, movie.mp4 (.webm, .gif)")
        ->required();
    cmd->add_option("--size", opts->size, "Frame size WxH")->capture_default_str();
    auto* frames = cmd->add_option("--frames", opts->frames,
                                   "Frames at fractions 0, 1/N, 2/N, ... of the scene (default: every frame of the "
                                   "scene's range, FirstFrame to LastFrame by FrameStep, at its own rate)")
                       ->check(CLI::Range(1, 1000000));
    cmd->add_option("--at", opts->at, "One frame at this fraction of the scene (0 to 1)")
        ->check(CLI::Range(0.0f, 1.0f))
        ->excludes(frames);
    cmd->add_option("--png-level", opts->pngLevel,
                    "Compression of PNG frames: 0 stores, 1 fastest, 9 smallest (the same pixels at any)")
        ->check(CLI::Range(0, 9))
        ->capture_default_str();
    cmd->add_flag("--bilinear", opts->bilinear, "Bilinear texture filtering");
    cmd->add_option("--threads", opts->threads,
                    "Threads drawing each frame (0 = one per core, 1 = all on one; default: the Threads setting, "
                    "else one per core)")
        ->check(CLI::Range(0, kMaxThreads));
    auto* lit = cmd->add_flag("--lighting", opts->lighting,
                              "Light the scene's surfaces by its lights (off: colours and textures as they "
                              "are; an object on its own is lit anyway)");
    cmd->add_flag("--no-lighting", opts->noLighting, "An object on its own unlit too")->excludes(lit);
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
