// Bones: how an object's points follow the bones that deform it.
//
// A point's weight for each bone comes from the rest pose alone, so it is worked
// out once, when the scene is loaded; every frame then moves each point by the
// weighted sum of its bones' deformation matrices (current · rest⁻¹), which the
// frame renderer evaluates from the bones' channels.
//
// The weight of bone b for point p (LightWave's bone influence):
//   strength        BoneStrength, × BoneRestLength with ScaleBoneStrength
//   × map           the bone's weight map value at p (0 where it lists none),
//                   when the bone names a map the object has
//   × falloff       1 / d^k, d the distance from p to the bone's rest segment and
//                   k = 2^BoneFalloffType, unless the bone uses its map alone
//   × range         with BoneLimitedRange: 1 within BoneMinRange of the segment,
//                   0 beyond BoneMaxRange, straight between
// Distance falloff only makes sense relative to the other bones, so a point that
// some bone weighs by distance divides by the sum of its weights, as does a point
// of a bone with BoneNormalization, or whose weights sum above 1. Otherwise (map
// weights summing to less than 1) the rest of the point stays where it rests.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "core/log.h"
#include "core/memory.h"
#include "core/status.h"
#include "core/worker_pool.h"
#include "objects/mesh.h"
#include "scene/scene.h"

namespace mirvak {

namespace {

constexpr double kRadiansPerDegree = 3.14159265358979323846 / 180.0;
constexpr int kFasterBonesLimit = 4;
// Nearer than this a point counts as on the bone: 1/d^k stays finite.
constexpr double kNearestDistance = 1e-6;
// A bone whose share of a point is below this moves it by less than a millionth
// of the way: not kept, so an object far from most bones stores few influences.
constexpr double kSmallestShare = 1e-6;
constexpr int kPointsPerTask = 4096;
// Bounds on binding: the bones a point keeps (its strongest; the others are
// dropped as Faster Bones drops all but four), and the point-bone pairs one
// object may weigh at load (a million-point object under 64 bones), beyond which
// a damaged or hostile scene would cost minutes and gigabytes.
constexpr std::size_t kMostBonesAPoint = 32;
constexpr std::int64_t kMostPairs = 64'000'000;

using Affine = double[12]; // 3 rows × 4, the translation in the 4th column

// out := a · b (b acts first).
void multiply(const double* a, const double* b, double* out) {
    double r[12];
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 4; ++col) {
            double v = a[row * 4 + 0] * b[col] + a[row * 4 + 1] * b[4 + col] + a[row * 4 + 2] * b[8 + col];
            if (col == 3) v += a[row * 4 + 3];
            r[row * 4 + col] = v;
        }
    }
    std::memcpy(out, r, sizeof r);
}

// A bone's rest transform within its parent, as an item's transform places it
// (renderer/frame.cpp): turned by bank about z, by −pitch about x, by −heading
// about y, then moved to the rest position with z negated.
void localRest(const BoneRecord& b, double* out) {
    const double h = -double(b.BoneRestDirection[0]) * kRadiansPerDegree;
    const double p = -double(b.BoneRestDirection[1]) * kRadiansPerDegree;
    const double r = double(b.BoneRestDirection[2]) * kRadiansPerDegree;
    const double ch = std::cos(h), sh = std::sin(h), cp = std::cos(p), sp = std::sin(p), cr = std::cos(r),
                 sr = std::sin(r);
    const double rz[12] = {cr, -sr, 0, 0, sr, cr, 0, 0, 0, 0, 1, 0};
    const double rx[12] = {1, 0, 0, 0, 0, cp, -sp, 0, 0, sp, cp, 0};
    const double ry[12] = {ch, 0, sh, 0, 0, 1, 0, 0, -sh, 0, ch, 0};
    double m[12];
    multiply(rx, rz, m);
    multiply(ry, m, m);
    m[3] = b.BoneRestPosition[0];
    m[7] = b.BoneRestPosition[1];
    m[11] = -double(b.BoneRestPosition[2]);
    std::memcpy(out, m, sizeof m);
}

void restMatrix(const Scene& scene, std::int32_t bone, double* out) {
    double m[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    // Parent loops were cut when the scene was read; the bound is for safety alone.
    for (int steps = 0; bone >= 0 && bone < scene.boneCount && steps <= scene.boneCount; ++steps) {
        const BoneRecord* b = scene.bones[bone] ? scene.bones[bone]->bone : nullptr;
        if (!b) break;
        double local[12];
        localRest(*b, local);
        multiply(local, m, m);
        bone = b->parentBone - 1;
    }
    std::memcpy(out, m, sizeof m);
}

struct RestSegment {
    double start[3], end[3];
};

double distanceToSegment(const RestSegment& s, const Vec3& p) {
    const double d[3] = {s.end[0] - s.start[0], s.end[1] - s.start[1], s.end[2] - s.start[2]};
    const double v[3] = {p.x - s.start[0], p.y - s.start[1], p.z - s.start[2]};
    const double dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    double u = dd > 0.0 ? (v[0] * d[0] + v[1] * d[1] + v[2] * d[2]) / dd : 0.0;
    u = std::clamp(u, 0.0, 1.0);
    const double w[3] = {v[0] - u * d[0], v[1] - u * d[1], v[2] - u * d[2]};
    return std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
}

// What binding needs of one bone, worked out once.
struct BoneInfluence {
    RestSegment segment;
    double strength = 0;        // strength × rest length when scaled; 0 for an inactive bone
    const float* map = nullptr; // weight map values, or none
    std::int32_t mapCount = 0;
    bool distance = true;   // weighs by distance falloff
    bool normalise = false; // BoneNormalization
    bool limited = false;
    double minRange = 0, maxRange = 0;
};

SceneItem* objectItem(const Scene& scene, std::int32_t position) {
    std::int32_t n = 1;
    for (SceneItem* it = scene.firstObject; it; it = it->next, ++n)
        if (n == position) return it;
    return nullptr;
}

struct Candidate {
    std::int32_t bone;
    double logWeight;
    bool distance;
    bool normalise;
};

// Binds item's mesh to the bones [first, first + count) of the scene.
int bindItem(Scene& scene, SceneItem& item, std::int32_t first, std::int32_t count) {
    Mesh& mesh = *item.mesh;
    const std::int32_t points = mesh.subdivision ? mesh.cagePointCount : mesh.pointCount;
    if (points <= 0 || !mesh.restPoints || count <= 0) return kOk;

    const double exponent = boneFalloffExponent(item.BoneFalloffType);
    std::vector<BoneInfluence> bones(std::size_t(count), BoneInfluence{});
    bool anyActive = false;
    for (std::int32_t j = 0; j < count; ++j) {
        const BoneRecord& b = *scene.bones[first + j]->bone;
        BoneInfluence& f = bones[std::size_t(j)];
        double rest[12];
        restMatrix(scene, first + j, rest);
        const double length = std::max(0.0, double(b.BoneRestLength));
        // A bone lies along its +z, which the stored frame (z negated) holds as −z.
        for (int k = 0; k < 3; ++k) {
            f.segment.start[k] = rest[k * 4 + 3];
            f.segment.end[k] = rest[k * 4 + 3] - rest[k * 4 + 2] * length;
        }
        if (!b.BoneActive) continue;
        f.strength = double(b.BoneStrength) * (b.ScaleBoneStrength ? length : 1.0);
        if (!(f.strength > 0.0) || !std::isfinite(f.strength)) {
            f.strength = 0;
            continue;
        }
        anyActive = true;
        if (b.BoneWeightMapName[0]) {
            const WeightMap* map = findWeightMap(mesh, b.BoneWeightMapName);
            if (map && map->values) {
                f.map = map->values;
                f.mapCount = map->valueCount;
            } else {
                logLine("Warning : bone %s of %s names the weight map %s, which %s does not have !", b.name,
                        scene.path, b.BoneWeightMapName, mesh.name);
            }
        }
        f.distance = !(f.map && b.BoneWeightMapOnly);
        f.normalise = b.BoneNormalization != 0;
        f.limited = b.BoneLimitedRange != 0 && b.BoneMaxRange > 0.0f;
        f.minRange = std::max(0.0, double(b.BoneMinRange));
        f.maxRange = double(b.BoneMaxRange);
    }
    if (!anyActive) return kOk;
    if (std::int64_t(points) * count > kMostPairs) {
        logLine("Warning : %s has too many points for its %d bones, it is not deformed !", mesh.name, count);
        return kOk;
    }

    // Each point's influences, counted and weighed in one go into growing lists;
    // copied into tracked arrays of the exact size at the end.
    std::vector<std::int32_t> offsets(std::size_t(points) + 1, 0);
    std::vector<std::int32_t> influenceBones;
    std::vector<float> influenceWeights;
    std::vector<float> keep(std::size_t(points), 1.0f);
    std::vector<Candidate> candidates;
    candidates.reserve(std::size_t(count));
    for (std::int32_t i = 0; i < points; ++i) {
        const Vec3& p = mesh.restPoints[i];
        candidates.clear();
        for (std::int32_t j = 0; j < count; ++j) {
            const BoneInfluence& f = bones[std::size_t(j)];
            if (f.strength <= 0.0) continue;
            double base = f.strength;
            if (f.map)
                base *=
                    i < f.mapCount ? std::max(0.0, double(f.map[i])) : 0.0; // negative weights count as none
            if (!(base > 0.0)) continue;
            double logWeight = std::log(base);
            if (f.distance || f.limited) {
                const double d = distanceToSegment(f.segment, p);
                if (f.limited) {
                    if (d >= f.maxRange) continue;
                    if (d > f.minRange) logWeight += std::log((f.maxRange - d) / (f.maxRange - f.minRange));
                }
                if (f.distance) logWeight -= exponent * std::log(std::max(d, kNearestDistance));
            }
            if (!std::isfinite(logWeight)) continue;
            candidates.push_back({j, logWeight, f.distance, f.normalise});
        }
        const std::size_t most = item.FasterBones ? std::size_t(kFasterBonesLimit) : kMostBonesAPoint;
        if (candidates.size() > most) {
            std::partial_sort(
                candidates.begin(), candidates.begin() + std::ptrdiff_t(most), candidates.end(),
                [](const Candidate& a, const Candidate& b) { return a.logWeight > b.logWeight; });
            candidates.resize(most);
        }
        bool divide = false;
        double largest = -INFINITY;
        for (const Candidate& c : candidates) {
            divide = divide || c.distance || c.normalise;
            largest = std::max(largest, c.logWeight);
        }
        // Weights by distance are relative: scaled by the largest, they stay finite
        // for any exponent, and the division below takes the scale out again.
        const double shift = divide ? largest : 0.0;
        double sum = 0.0;
        for (Candidate& c : candidates) {
            c.logWeight = std::exp(c.logWeight - shift);
            sum += c.logWeight;
        }
        if (sum > 1.0) divide = true;
        const std::size_t start = influenceBones.size();
        double kept = 0.0;
        for (const Candidate& c : candidates) {
            if (divide && c.logWeight < kSmallestShare * sum) continue;
            influenceBones.push_back(c.bone);
            influenceWeights.push_back(float(c.logWeight));
            kept += c.logWeight;
        }
        if (divide && kept > 0.0) {
            for (std::size_t k = start; k < influenceWeights.size(); ++k)
                influenceWeights[k] = float(double(influenceWeights[k]) / kept);
            keep[std::size_t(i)] = 0.0f;
        } else {
            keep[std::size_t(i)] = float(1.0 - kept);
        }
        offsets[std::size_t(i) + 1] = std::int32_t(influenceBones.size());
    }

    auto* binding = static_cast<BoneBinding*>(trackedAlloc(sizeof(BoneBinding)));
    if (!binding) return kOutOfMemory;
    new (binding) BoneBinding();
    item.boneBinding = binding;
    binding->firstBone = first;
    binding->boneCount = count;
    binding->pointCount = points;
    binding->influenceCount = std::int32_t(influenceBones.size());
    binding->offsets = trackedAllocArray<std::int32_t>(points + 1);
    binding->influenceBones =
        trackedAllocArray<std::int32_t>(std::max<std::int64_t>(1, influenceBones.size()));
    binding->influenceWeights = trackedAllocArray<float>(std::max<std::int64_t>(1, influenceWeights.size()));
    binding->keep = trackedAllocArray<float>(points);
    binding->matrices = static_cast<float(*)[12]>(trackedAlloc(std::int64_t(sizeof(float[12])) * count));
    if (mesh.needsNormals && mesh.normals && !mesh.subdivision)
        binding->normalCounters = trackedAllocArray<std::int32_t>(mesh.pointCount);
    if (!binding->offsets || !binding->influenceBones || !binding->influenceWeights || !binding->keep ||
        !binding->matrices ||
        (mesh.needsNormals && mesh.normals && !mesh.subdivision && !binding->normalCounters))
        return kOutOfMemory;
    std::copy(offsets.begin(), offsets.end(), binding->offsets);
    std::copy(influenceBones.begin(), influenceBones.end(), binding->influenceBones);
    std::copy(influenceWeights.begin(), influenceWeights.end(), binding->influenceWeights);
    std::copy(keep.begin(), keep.end(), binding->keep);
    for (std::int32_t j = 0; j < count; ++j) {
        float* m = binding->matrices[j];
        std::fill(m, m + 12, 0.0f);
        m[0] = m[5] = m[10] = 1.0f;
    }
    // Its points move every frame: they become its own, the rest shape stays.
    return keepRestShape(&mesh) == kOk ? kOk : kOutOfMemory;
}

struct DeformJob {
    Vec3* points;
    const Vec3* rest;
    const BoneBinding* binding;
    bool fromWorking; // bones move the working (morphed) points
    bool addOffsets;  // morph offsets added after the bones
    std::int32_t count;
    std::int32_t chunk;
};

// Points [from, to): each is worked out on its own, so any split gives the same.
void deformRange(const DeformJob& j, std::int32_t from, std::int32_t to) {
    const BoneBinding& b = *j.binding;
    for (std::int32_t i = from; i < to; ++i) {
        const Vec3 working = j.points[i];
        const Vec3 src = j.fromWorking ? working : j.rest[i];
        const float k = b.keep[i];
        float x = k * src.x, y = k * src.y, z = k * src.z;
        for (std::int32_t e = b.offsets[i]; e < b.offsets[i + 1]; ++e) {
            const float* m = b.matrices[b.influenceBones[e]];
            const float w = b.influenceWeights[e];
            x += w * (m[0] * src.x + m[1] * src.y + m[2] * src.z + m[3]);
            y += w * (m[4] * src.x + m[5] * src.y + m[6] * src.z + m[7]);
            z += w * (m[8] * src.x + m[9] * src.y + m[10] * src.z + m[11]);
        }
        if (j.addOffsets) {
            x += working.x - j.rest[i].x;
            y += working.y - j.rest[i].y;
            z += working.z - j.rest[i].z;
        }
        j.points[i] = {x, y, z};
    }
}

void deformTask(void* context, int task) {
    const DeformJob& j = *static_cast<const DeformJob*>(context);
    const std::int32_t from = std::int32_t(task) * j.chunk;
    deformRange(j, from, std::min(j.count, from + j.chunk));
}

} // namespace

float boneFalloffExponent(std::int32_t type) {
    return float(1 << std::clamp(type, 0, 7));
}

void boneRestMatrix(const Scene& scene, std::int32_t bone, float out[12]) {
    double m[12];
    restMatrix(scene, bone, m);
    for (int k = 0; k < 12; ++k)
        out[k] = float(m[k]);
}

int bindSceneBones(Scene& scene) {
    std::int32_t position = 0;
    for (SceneItem* it = scene.firstObject; it; it = it->next) {
        ++position;
        if (!it->mesh || it->mesh->isNull || it->mesh->isMorphTarget || it->boneBinding) continue;
        const SceneItem* source = it;
        if (it->UseBonesFrom > 0 && it->UseBonesFrom != position) {
            source = objectItem(scene, it->UseBonesFrom);
            if (!source) {
                logLine("Warning : an object of %s uses the bones of object %d, which it does not have !",
                        scene.path, it->UseBonesFrom);
                continue;
            }
        }
        if (source->boneCount <= 0) continue;
        if (bindItem(scene, *it, source->firstBone, source->boneCount) != kOk) {
            logLine("Error : not enough memory to bind %s to its bones !", it->mesh->name);
            return kOutOfMemory;
        }
    }
    return kOk;
}

void releaseSceneBones(Scene* scene) {
    if (!scene) return;
    for (SceneItem* it = scene->firstObject; it; it = it->next) {
        BoneBinding* b = it->boneBinding;
        if (!b) continue;
        trackedFree(b->offsets);
        trackedFree(b->influenceBones);
        trackedFree(b->influenceWeights);
        trackedFree(b->keep);
        trackedFree(b->matrices);
        trackedFree(b->normalCounters);
        trackedFree(b);
        it->boneBinding = nullptr;
    }
}

void deformByBones(Mesh& mesh, const BoneBinding& binding, bool morphed, bool useMorphed,
                   WorkerPool* workers) {
    const std::int32_t count = binding.pointCount;
    if (count <= 0 || !mesh.points || !mesh.restPoints || !binding.offsets) return;
    DeformJob job{
        mesh.points, mesh.restPoints, &binding, morphed && useMorphed, morphed && !useMorphed, count, count};
    if (!workers || workers->threads() <= 1 || count < 2 * kPointsPerTask) {
        deformRange(job, 0, count);
        return;
    }
    // Tasks of equal size, as many for every thread: the threads finish together.
    const int threads = workers->threads();
    int tasks = (count + kPointsPerTask - 1) / kPointsPerTask;
    tasks = (tasks + threads - 1) / threads * threads;
    job.chunk = (count + tasks - 1) / tasks;
    workers->run((count + job.chunk - 1) / job.chunk, deformTask, &job);
}

} // namespace mirvak
