// Object loading speed: a generated grid of about a million UV-mapped
// triangles read from memory, the largest real object from disk, and a real
// object of large concave polygons.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "core/log.h"
#include "core/memory.h"
#include "core/status.h"
#include "images/image.h"
#include "objects/mesh.h"
#include "storage/content.h"
#include "storage/file_image.h"
#include "tests/objects/lwo_writer.h"

namespace mirvak {
namespace {

using test::Bytes;

// side × side quads (2 side² triangles) over (side + 1)² points, every point in
// a UV map, one surface projecting it.
Bytes gridObject(std::uint32_t side) {
    const std::uint32_t row = side + 1;
    std::vector<test::P3> points;
    std::vector<test::MapEntry> uvs;
    for (std::uint32_t y = 0; y < row; ++y) {
        for (std::uint32_t x = 0; x < row; ++x) {
            points.push_back({float(x), float(y), float((x * 7 + y * 3) % 5)});
            uvs.push_back({y * row + x, {float(x) / float(side), float(y) / float(side)}});
        }
    }
    std::vector<std::vector<std::uint32_t>> quads;
    for (std::uint32_t y = 0; y < side; ++y)
        for (std::uint32_t x = 0; x < side; ++x)
            quads.push_back({y * row + x, y * row + x + 1, (y + 1) * row + x + 1, (y + 1) * row + x});
    return test::form({test::tags({"Ground"}), test::layr(0), test::pnts(points), test::vmap("TXUV", 2, "uv", uvs),
                       test::pols(quads), test::clip(1, "ground.xyz"),
                       test::surf("Ground", {test::sman(1.0f), test::blok({test::imap(), test::u2Sub("PROJ", 5),
                                                                           test::vxSub("IMAG", 1),
                                                                           test::s0Sub("VMAP", "uv")})})});
}

void quietLog() {
    logSinks() = LogSinks{};
    setenv("MIRVAK_HOME", "/nonexistent-mirvak-bench/", 1);  // no log file
}

// What the loads of a benchmark kept and took at most, in tracked blocks.
struct TrackedMemory {
    std::int64_t kept = 0;
    std::int64_t peak = 0;
    void start() { memoryTracker().peak = memoryTracker().total; }
    void loaded() {
        kept = std::max(kept, memoryTracker().total);
        peak = std::max(peak, memoryTracker().peak);
    }
    void report(benchmark::State& state) const {
        state.counters["keptMB"] = double(kept) / 1048576.0;
        state.counters["peakTrackedMB"] = double(peak) / 1048576.0;
    }
};

void BM_LoadGeneratedObject(benchmark::State& state) {
    quietLog();
    const Bytes object = gridObject(std::uint32_t(state.range(0)));
    Bytes copy;
    std::int64_t triangles = 0;
    TrackedMemory memory;
    for (auto _ : state) {
        state.PauseTiming();
        copy = object;  // the reader may rearrange its bytes
        Content content;
        Mesh* mesh = new Mesh();
        memory.start();
        state.ResumeTiming();
        const int rc = loadObjectFromBytes(content, mesh, copy.data(), std::int32_t(copy.size()), "grid.lwo", 1.0f, nullptr,
                                           kSingleLayer);
        state.PauseTiming();
        if (rc != kOk) state.SkipWithError("the generated object did not load");
        triangles += mesh->triangleCount;
        memory.loaded();
        releaseMesh(mesh);
        releaseContent(content);
        trackedFreeAll();
        delete mesh;
        state.ResumeTiming();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(object.size()));
    state.counters["triangles/s"] = benchmark::Counter(double(triangles), benchmark::Counter::kIsRate);
    // Memory: the file, what the loaded mesh keeps (tracked blocks), the most
    // tracked at once during the load (the file's bytes are the caller's here,
    // so not in it), and the process's peak resident size (which also holds the
    // generated file, its copy and what generating it took).
    state.counters["fileMB"] = double(object.size()) / 1048576.0;
    memory.report(state);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peakRssMB"] = double(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_LoadGeneratedObject)->Arg(708)->Unit(benchmark::kMillisecond)->UseRealTime();

// The largest real object of the tests' data, with its three JPEG textures, from disk.
void BM_LoadSwingSet(benchmark::State& state) {
    quietLog();
    const std::string root = std::string(MIRVAK_TESTDATA) + "/onthez/";
    const std::string path = root + "Objects/LWO2/swingSet.lwo";
    if (!std::filesystem::exists(path)) {
        state.SkipWithError("swingSet.lwo is not there");
        return;
    }
    const auto bytes = std::int64_t(std::filesystem::file_size(path));
    std::int64_t triangles = 0;
    TrackedMemory memory;  // the file's bytes and the images' pixels included
    for (auto _ : state) {
        Content content;
        content.contentDirectory = root;
        if (setUpPlayerImages(content) != kOk) state.SkipWithError("image set-up failed");
        Mesh* mesh = new Mesh();
        memory.start();
        if (loadObject(content, mesh, path.c_str(), 1.0f, nullptr) != kOk) state.SkipWithError("swingSet.lwo did not load");
        memory.loaded();
        triangles += mesh->triangleCount;
        releaseMesh(mesh);
        releaseContent(content);
        trackedFreeAll();
        delete mesh;
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * bytes);
    state.counters["triangles/s"] = benchmark::Counter(double(triangles), benchmark::Counter::kIsRate);
    state.counters["fileMB"] = double(bytes) / 1048576.0;
    memory.report(state);
}
BENCHMARK(BM_LoadSwingSet)->Unit(benchmark::kMillisecond)->UseRealTime();

// A real object with 104 concave polygons of up to 143 corners cut by ear
// clipping (3 492 polygons in all), from disk.
void BM_LoadConcaveObject(benchmark::State& state) {
    quietLog();
    const std::string path = std::string(MIRVAK_TESTDATA) + "/blender-lwo/LWO2/ngon/ngon2.lwo";
    if (!std::filesystem::exists(path)) {
        state.SkipWithError("ngon2.lwo is not there");
        return;
    }
    std::int64_t triangles = 0;
    for (auto _ : state) {
        Content content;
        Mesh* mesh = new Mesh();
        if (loadObject(content, mesh, path.c_str(), 1.0f, nullptr, kFirstLayer) != kOk) state.SkipWithError("ngon2.lwo did not load");
        triangles += mesh->triangleCount;
        releaseMesh(mesh);
        releaseContent(content);
        trackedFreeAll();
        delete mesh;
    }
    state.counters["triangles/s"] = benchmark::Counter(double(triangles), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LoadConcaveObject)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace mirvak
