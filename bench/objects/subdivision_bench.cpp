// Subpatch objects: a generated closed cage of 2 000 quads (a torus of 50 × 40)
// with one endomorph, refined at levels 1 to 4. Load: the whole object read
// from memory, refinement and stencils included. Per frame: what the renderer
// does for it each frame, the endomorph weight changed and the refined points
// and normals remade from the moved cage through the stencils.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "core/log.h"
#include "core/memory.h"
#include "images/image.h"
#include "objects/mesh.h"
#include "storage/content.h"
#include "tests/objects/lwo_writer.h"

namespace mirvak {
namespace {

using test::Bytes;

constexpr std::uint32_t kAround = 50, kAcross = 40;  // 2 000 quads

Bytes torusCage() {
    std::vector<test::P3> points;
    std::vector<test::MapEntry> swell;
    for (std::uint32_t i = 0; i < kAround; ++i) {
        const float a = 6.2831853f * float(i) / kAround;
        for (std::uint32_t j = 0; j < kAcross; ++j) {
            const float b = 6.2831853f * float(j) / kAcross;
            const float r = 3.0f + std::cos(b);
            points.push_back({r * std::cos(a), std::sin(b), r * std::sin(a)});
            // The endomorph swells the outer side of the ring.
            const float out = 0.3f * std::cos(b);
            if (out > 0) swell.push_back({i * kAcross + j, {out * std::cos(a), 0.0f, out * std::sin(a)}});
        }
    }
    std::vector<std::vector<std::uint32_t>> quads;
    for (std::uint32_t i = 0; i < kAround; ++i) {
        for (std::uint32_t j = 0; j < kAcross; ++j) {
            const std::uint32_t i1 = (i + 1) % kAround, j1 = (j + 1) % kAcross;
            quads.push_back({i * kAcross + j, i * kAcross + j1, i1 * kAcross + j1, i1 * kAcross + j});
        }
    }
    return test::form({test::tags({"Skin"}), test::layr(0), test::pnts(points),
                       test::vmap("MORF", 3, "swell", swell), test::pols(quads, "PTCH"),
                       test::surf("Skin", {test::sman(1.0f)})});
}

void quietLog() {
    logSinks() = LogSinks{};
    setenv("MIRVAK_HOME", "/nonexistent-mirvak-bench/", 1);  // no log file
}

void BM_SubpatchLoad(benchmark::State& state) {
    quietLog();
    const int level = int(state.range(0));
    const Bytes object = torusCage();
    Bytes copy;
    std::int64_t triangles = 0;
    for (auto _ : state) {
        state.PauseTiming();
        copy = object;
        Content content;
        Mesh* mesh = new Mesh();
        state.ResumeTiming();
        if (loadObjectFromBytes(content, mesh, copy.data(), std::int32_t(copy.size()), "torus.lwo", 1.0f, nullptr,
                                kSingleLayer, level) != 0) {
            state.SkipWithError("the cage did not load");
            delete mesh;
            break;
        }
        triangles = mesh->triangleCount;
        state.PauseTiming();
        releaseMesh(mesh);
        delete mesh;
        trackedFreeAll();
        state.ResumeTiming();
    }
    state.counters["triangles"] = double(triangles);
}
BENCHMARK(BM_SubpatchLoad)->ArgName("level")->DenseRange(1, 4)->Unit(benchmark::kMillisecond);

// Arg 1 chooses whether the surface keeps normals (smoothing on), which adds
// their recomputation over the refined triangles.
void BM_SubpatchFrame(benchmark::State& state) {
    quietLog();
    const int level = int(state.range(0));
    Bytes copy = torusCage();
    Content content;
    Mesh* mesh = new Mesh();
    if (loadObjectFromBytes(content, mesh, copy.data(), std::int32_t(copy.size()), "torus.lwo", 1.0f, nullptr,
                            kSingleLayer, level) != 0) {
        state.SkipWithError("the cage did not load");
        delete mesh;
        return;
    }
    if (state.range(1) == 0) mesh->needsNormals = 0;
    std::int64_t frames = 0;
    for (auto _ : state) {
        // A new weight every frame, so the cage always moves.
        mesh->morphMaps[0].weight = 0.5f + 0.5f * std::sin(float(frames) * 0.1f);
        followCage(*mesh, nullptr, 0.0f);
        benchmark::DoNotOptimize(mesh->points[mesh->pointCount - 1]);
        ++frames;
    }
    state.counters["points"] = double(mesh->pointCount - mesh->cagePointCount);
    state.counters["triangles"] = double(mesh->triangleCount);
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    releaseMesh(mesh);
    delete mesh;
    trackedFreeAll();
}
BENCHMARK(BM_SubpatchFrame)
    ->ArgNames({"level", "normals"})
    ->ArgsProduct({{1, 2, 3, 4}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace mirvak
