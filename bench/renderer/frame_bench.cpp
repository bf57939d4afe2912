// Whole frames: the demo scene at 640 × 480 and 1024 × 768, nearest and
// bilinear, a generated scene of about 200 000 textured triangles and the real
// swing set object (125 742 triangles, JPEG textures), each with 1 thread, 2
// threads and one per core (threads = 0); and (BM_Modes) nearest, bilinear and
// lit bilinear at every instruction set level. Each iteration clears and renders one
// frame, stepping through the animation. Counters: frames per second, triangles drawn per frame, and the
// share of the pipeline's time spent transforming (points, projections,
// texture coordinates), in setup (culling, near and viewport clipping) and
// rasterising.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <memory>
#include <vector>

#include "core/maths.h"
#include "core/memory.h"
#include "core/worker_pool.h"
#include "images/image.h"
#include "objects/mesh.h"
#include "renderer/clip.h"
#include "renderer/frame.h"
#include "renderer/pipeline.h"
#include "renderer/precache.h"
#include "renderer/raster.h"
#include "renderer/simd.h"
#include "renderer/transform.h"
#include "scene/scene.h"
#include "storage/content.h"
#include "storage/file_image.h"
#include "tests/renderer/scene_builder.h"

namespace mirvak {
namespace {

// A frame and depth buffer of w × h and the renderer context that draws into
// them, with the whole frame as its viewport, drawn by threads threads (0: one
// per core).
struct Screen {
    std::vector<std::uint32_t> frame;
    std::vector<std::uint32_t> depth;
    RenderTarget target;
    std::unique_ptr<RenderContext> context = std::make_unique<RenderContext>();
    WorkerPool workers;
    Screen(int w, int h, int threads)
        : frame(std::size_t(w) * h), depth(std::size_t(w) * h, 0xFFFFFFFFu), workers(threadCountFor(threads)) {
        target = RenderTarget{frame.data(), w, depth.data(), w, w, h};
        context->viewport = Viewport{0, 0, std::int16_t(w), std::int16_t(h)};
        context->workers = &workers;
    }
    ~Screen() { releaseRenderBuffers(context->buffers); }
};

void runFrames(benchmark::State& state, Scene* scene, Screen& screen, bool bilinear, bool lighting = false) {
    RenderContext& c = *screen.context;
    PipelineStats& stats = c.stats;
    stats = PipelineStats{};
    stats.timing = true;
    FrameOptions options;
    options.bilinear = bilinear;
    options.lighting = lighting;
    // What a lit playback does once its scenes are loaded: objects load without smoothing vertices.
    for (std::int32_t k = 0; lighting && k < scene->objectCount && k < kMaxSceneObjects; ++k) {
        if (scene->objects[k]) computeSmoothing(scene->objects[k]);
    }
    std::int64_t frames = 0, triangles = 0;
    for (auto _ : state) {
        options.frameFraction = float(frames % 90) / 90.0f;
        options.clear = true;  // by the bands, as the player does
        options.clearColour = clearColour(int(scene->BackdropColor[0] * 255), int(scene->BackdropColor[1] * 255),
                                          int(scene->BackdropColor[2] * 255), 0);
        renderFrame(c, *scene, screen.target, options);
        triangles += stats.trianglesDrawn;
        ++frames;
        benchmark::ClobberMemory();
    }
    const double total = stats.transformSeconds + stats.setupSeconds + stats.rasterSeconds;
    state.counters["threads"] = c.workers ? c.workers->threads() : 1;
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    state.counters["triangles"] = double(triangles) / double(std::max<std::int64_t>(frames, 1));
    if (total > 0) {
        state.counters["transform%"] = 100.0 * stats.transformSeconds / total;
        state.counters["setup%"] = 100.0 * stats.setupSeconds / total;
        state.counters["raster%"] = 100.0 * stats.rasterSeconds / total;
    }
    stats.timing = false;
}

void startUp(Content& content) {
    trackedFreeAll();
    trackedReset();
    fillTrigTables();
    setUpPlayerImages(content);
}

// For scenes built in memory, which read no files.
void startUp() {
    Content none;
    startUp(none);
}

// Draws frames of scene into a w × h screen drawn by threads threads, its
// buffers sized for the scene's objects, with the context's own instruction
// set or the one given.
void drawFrames(benchmark::State& state, Scene* scene, int w, int h, int threads, bool bilinear,
                bool lighting = false, const SimdLevel* simd = nullptr) {
    Screen screen(w, h, threads);
    if (simd) screen.context->simd = *simd;
    Scene* scenes[1] = {scene};
    sizeRenderBuffersForScenes(screen.context->buffers, scenes, 1, screen.workers.threads() > 1);
    runFrames(state, scene, screen, bilinear, lighting);
}

// A scene file of the repository, loaded with its textures (the demo with its
// precache), and everything given back when done. loaded is false after the
// benchmark was told why.
struct FileScene {
    std::unique_ptr<Scene> scene = std::make_unique<Scene>();
    Content files;
    bool loaded = false;

    // content: the content directory for the scene's relative names, or empty.
    FileScene(benchmark::State& state, const std::string& path, const std::string& content) {
        startUp(files);
        files.contentDirectory = content;
        if (loadScene(files, scene.get(), path.c_str(), nullptr) != 0) {
            state.SkipWithError((path + " did not load").c_str());
            return;
        }
        char prk[192];
        if (precachePath(path.c_str(), prk)) attachPrecache(files, scene.get(), prk);
        registerTextures(files);
        loaded = true;
    }
    ~FileScene() {
        if (loaded) releaseSceneObjects(scene.get());
        releaseContent(files);
        trackedFreeAll();
    }
    FileScene(const FileScene&) = delete;
    FileScene& operator=(const FileScene&) = delete;
};

const std::string kDemoScene = std::string(MIRVAK_SOURCE_DIR) + "/demo/demo.lws";
const std::string kSwingSetScene = std::string(MIRVAK_SOURCE_DIR) + "/tests/renderer/scenes/swingset.lws";
const std::string kSwingSetContent = std::string(MIRVAK_TESTDATA) + "/onthez";

void BM_DemoFrame(benchmark::State& state) {
    FileScene demo(state, kDemoScene, "");
    if (demo.loaded)
        drawFrames(state, demo.scene.get(), int(state.range(0)), int(state.range(1)), int(state.range(3)),
                   state.range(2) != 0);
}
BENCHMARK(BM_DemoFrame)
    ->ArgNames({"w", "h", "bilinear", "threads"})
    ->ArgsProduct({{640}, {480}, {0, 1}, {1}})
    ->ArgsProduct({{1024}, {768}, {0, 1}, {1, 2, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The real swing set object at 1024 × 768, bilinear like its golden picture.
void swingSetFrames(benchmark::State& state, int threads) {
    FileScene swingSet(state, kSwingSetScene, kSwingSetContent);
    if (swingSet.loaded) drawFrames(state, swingSet.scene.get(), 1024, 768, threads, true);
}
void BM_SwingSetFrame(benchmark::State& state) { swingSetFrames(state, int(state.range(0))); }
BENCHMARK(BM_SwingSetFrame)->ArgNames({"threads"})->Arg(1)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// Any scene file, named by MIRVAK_BENCH_SCENE (its folder is the content
// directory), at 1024 × 768: for measuring scenes kept outside the repository,
// such as generated ones, without a frame writer beside the renderer.
void BM_SceneFile(benchmark::State& state) {
    const char* path = std::getenv("MIRVAK_BENCH_SCENE");
    if (!path || !*path) {
        state.SkipWithError("MIRVAK_BENCH_SCENE names no scene");
        return;
    }
    const std::string scene(path);
    const std::size_t slash = scene.find_last_of('/');
    FileScene file(state, scene, slash == std::string::npos ? "." : scene.substr(0, slash));
    if (file.loaded) drawFrames(state, file.scene.get(), 1024, 768, int(state.range(1)), state.range(0) != 0);
}
BENCHMARK(BM_SceneFile)
    ->ArgNames({"bilinear", "threads"})
    ->ArgsProduct({{0, 1}, {1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Frame time by mode, threads and instruction set: the demo (scene 0), the
// swing set (1), and the generated s100k (2) and fill4 (3) of the side-by-side
// yardstick, read from the folder MIRVAK_BENCH_SCENES names (made there by
// gen_lw.py; without it those two are skipped), at 1024 × 768. Modes: 0
// nearest, 1 bilinear, 2 lit bilinear. Levels: 0 SSE2, 1 AVX2, 2 AVX-512; a
// level the processor lacks is skipped.
void BM_Modes(benchmark::State& state) {
    const int which = int(state.range(0)), mode = int(state.range(1)), threads = int(state.range(2));
    const SimdLevel level = SimdLevel(state.range(3));
    if (!simdAvailable(level)) {
        state.SkipWithError((std::string("this processor has no ") + simdName(level)).c_str());
        return;
    }
    std::string path = which == 0 ? kDemoScene : kSwingSetScene, content = which == 1 ? kSwingSetContent : "";
    if (which >= 2) {
        const char* folder = std::getenv("MIRVAK_BENCH_SCENES");
        if (!folder || !*folder) {
            state.SkipWithError("MIRVAK_BENCH_SCENES names no folder of generated scenes");
            return;
        }
        content = folder;
        path = content + (which == 2 ? "/s100k.lws" : "/fill4.lws");
    }
    FileScene file(state, path, content);
    if (file.loaded) drawFrames(state, file.scene.get(), 1024, 768, threads, mode >= 1, mode == 2, &level);
}
BENCHMARK(BM_Modes)
    ->ArgNames({"scene", "mode", "threads", "simd"})
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1, 2}, {1, 2}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The demo at 640 × 480 with and without its subpatch object: without, the
// object is turned into a null after loading, so it is neither moved nor drawn.
void BM_DemoFrameSubpatch(benchmark::State& state) {
    FileScene demo(state, kDemoScene, "");
    if (!demo.loaded) return;
    Scene* scene = demo.scene.get();
    for (std::int32_t i = 0; i < scene->objectCount; ++i)
        if (state.range(0) == 0 && scene->objects[i]->cageFaceCount > 0) scene->objects[i]->isNull = 1;
    drawFrames(state, scene, 640, 480, 1, false);
}
BENCHMARK(BM_DemoFrameSubpatch)->ArgName("subpatch")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A rippled sheet of (n × n quads) × 2 triangles (199 712 by default, or the
// first `triangles` of them) with a planar 256 × 256 texture, filling most of
// the view, as the one object of a scene in which it banks slowly.
struct HeavySheet {
    int n = 316;
    std::vector<SurfaceTriangle> tris;
    std::unique_ptr<test::TestMesh> mesh;
    test::TestImage image{256, 256, 0};
    Surface* surface = nullptr;
    test::TestScene scene;

    explicit HeavySheet(int quads = 316, std::size_t triangles = 0) : n(quads) {
        std::vector<Vec3> points;
        std::vector<TexCoord> uvs;
        for (int y = 0; y <= n; ++y) {
            for (int x = 0; x <= n; ++x) {
                const float u = float(x) / n, v = float(y) / n;
                points.push_back(
                    {(u - 0.5f) * 4.0f, (v - 0.5f) * 3.0f, -6.0f - 0.1f * std::sin(u * 40.0f) * std::cos(v * 30.0f)});
                uvs.push_back({u * 4.0f, v * 3.0f});
            }
        }
        mesh = std::make_unique<test::TestMesh>(points);
        for (int y = 0; y < n; ++y) {
            for (int x = 0; x < n; ++x) {
                const int a = y * (n + 1) + x, b = a + 1, c = a + n + 1, d = c + 1;
                tris.push_back({a, c, b});
                tris.push_back({b, c, d});
            }
        }
        if (triangles > 0 && triangles < tris.size()) tris.resize(triangles);
        surface = &mesh->addSurface(tris, 200, 200, 200);
        surface->doubleSided = 1;
        mesh->setPointUVs(*surface, uvs);
        for (int i = 0; i < 256 * 256; ++i)
            image.texels[std::size_t(i)] = 0xFF000000u | std::uint32_t((i * 2654435761u) >> 8 & 0xFFFFFF);
        surface->image = &image.image;
        scene.get()->frameWidth = 640;
        scene.get()->frameHeight = 480;
        SceneItem& item = scene.addObject(mesh->get());
        scene.setLinear(item.channels[5], -0.2f, 0.2f, 2.0f);  // bank
    }
};

// The swing set (scene 0) beside a generated sheet (1) that draws as many
// triangles per frame (62 981), both bilinear at 1024 × 768: the real object's
// many surfaces, own vertex lists and flat colours against one plain textured
// surface.
void BM_SwingSetVersusSheet(benchmark::State& state) {
    const int threads = int(state.range(1));
    if (state.range(0) == 0) {
        swingSetFrames(state, threads);
        return;
    }
    startUp();
    {
        HeavySheet heavy(178, 62981);
        drawFrames(state, heavy.scene.get(), 1024, 768, threads, true);
    }
    trackedFreeAll();
}
BENCHMARK(BM_SwingSetVersusSheet)
    ->ArgNames({"sheet", "threads"})
    ->ArgsProduct({{0, 1}, {1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The heavy sheet, turning slowly.
void BM_HeavyFrame(benchmark::State& state) {
    startUp();
    {
        HeavySheet sheet;
        drawFrames(state, sheet.scene.get(), 640, 480, int(state.range(1)), state.range(0) != 0);
    }
    trackedFreeAll();
}
BENCHMARK(BM_HeavyFrame)
    ->ArgNames({"bilinear", "threads"})
    ->ArgsProduct({{0, 1}, {1, 2, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Lighting off and on at 1024 × 768 for the demo (scene 0), the generated heavy
// sheet (1) and the real swing set object of 125 742 triangles (2).
void BM_Lighting(benchmark::State& state) {
    constexpr int w = 1024, h = 768;
    const int which = int(state.range(0));
    const bool bilinear = state.range(1) != 0;
    const bool lighting = state.range(2) != 0;
    if (which != 1) {
        FileScene file(state, which == 0 ? kDemoScene : kSwingSetScene, which == 2 ? kSwingSetContent : "");
        if (file.loaded) drawFrames(state, file.scene.get(), w, h, 1, bilinear, lighting);
        return;
    }
    startUp();
    {
        HeavySheet sheet;
        sheet.surface->smoothingAngle = 1.5620696f;  // 89.5°
        sheet.surface->specular = 0.3f;
        if (computeSmoothing(sheet.mesh->get()) != 0) {
            state.SkipWithError("no memory for smoothing");
            return;
        }
        Scene& scene = *sheet.scene.get();
        scene.AmbientColor[0] = scene.AmbientColor[1] = scene.AmbientColor[2] = 1.0f;
        scene.AmbientIntensity = 0.2f;
        drawFrames(state, &scene, w, h, 1, bilinear, lighting);
    }
    trackedFreeAll();
}
BENCHMARK(BM_Lighting)
    ->ArgNames({"scene", "bilinear", "lighting"})
    ->ArgsProduct({{0, 1, 2}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mirvak
