// Deformation by bones: a 100 000-point object moved by 32 bones with up to four
// weights a point, on one thread and on two (the frame's worker pool).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "core/worker_pool.h"
#include "objects/mesh.h"
#include "scene/scene.h"

namespace {

using namespace mirvak;

void BM_DeformByBones(benchmark::State& state) {
    const int points = 100'000, bones = 32;
    const int threads = int(state.range(0));
    std::vector<Vec3> rest(points), working(points);
    for (int i = 0; i < points; ++i)
        rest[std::size_t(i)] = {float(i % 100) * 0.01f, float(i / 100) * 0.01f, 0.5f};
    working = rest;
    Mesh mesh;
    mesh.pointCount = points;
    mesh.points = working.data();
    mesh.restPoints = rest.data();

    // Points along a chain of bones: each weighs on its nearest bone and up to
    // three neighbours (1 to 4 influences, 2.5 on average).
    std::vector<std::int32_t> offsets(points + 1), influenceBones;
    std::vector<float> influenceWeights, keep(points, 0.0f);
    for (int i = 0; i < points; ++i) {
        const int nearest = int(std::int64_t(i) * bones / points);
        const int n = 1 + i % 4;
        for (int k = 0; k < n; ++k) {
            influenceBones.push_back((nearest + k) % bones);
            influenceWeights.push_back(1.0f / float(n));
        }
        offsets[std::size_t(i) + 1] = std::int32_t(influenceBones.size());
    }
    std::vector<float> matrices(std::size_t(bones) * 12);
    for (int b = 0; b < bones; ++b) {
        const float a = 0.05f * float(b), c = std::cos(a), s = std::sin(a);
        const float m[12] = {c, -s, 0, 0.01f * float(b), s, c, 0, 0, 0, 0, 1, 0};
        std::copy(m, m + 12, matrices.begin() + b * 12);
    }
    BoneBinding binding;
    binding.boneCount = bones;
    binding.pointCount = points;
    binding.offsets = offsets.data();
    binding.influenceBones = influenceBones.data();
    binding.influenceWeights = influenceWeights.data();
    binding.influenceCount = std::int32_t(influenceBones.size());
    binding.keep = keep.data();
    binding.matrices = reinterpret_cast<float(*)[12]>(matrices.data());

    WorkerPool pool(threads);
    for (auto _ : state) {
        deformByBones(mesh, binding, false, false, &pool);
        benchmark::DoNotOptimize(working.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * points);
    state.counters["influences"] = double(binding.influenceCount);
}
BENCHMARK(BM_DeformByBones)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
