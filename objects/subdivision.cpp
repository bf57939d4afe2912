// Subpatch objects: the cage of "PTCH" (and "SUBD") polygons refined by
// Catmull-Clark subdivision through OpenSubdiv's Far layer, on the CPU.
//
// The refined object is an ordinary Mesh, so every surface feature draws it:
//   points    [cage points as read | refined points of the last level]
//   polygons  [every polygon read (cage faces without triangles) | refined faces]
//   triangles [the face polygons' triangles | two per refined quad]
// Refined faces keep their cage face's surface; UV maps gain the refined
// points' values, and a discontinuity wherever a refined corner's face-varying
// value differs from its point's, which the UV projection already handles.
//
// Motion: the cage moves (endomorphs, morph targets) and the refined points
// follow through stencils made once here: each refined point is a fixed
// weighted sum of cage points, since subdivision is linear in the positions.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <opensubdiv/far/primvarRefiner.h>
#include <opensubdiv/far/stencilTable.h>
#include <opensubdiv/far/stencilTableFactory.h>
#include <opensubdiv/far/topologyDescriptor.h>
#include <opensubdiv/far/topologyRefinerFactory.h>

#include "core/log.h"
#include "core/memory.h"
#include "objects/mesh.h"
#include "objects/object_reader.h"

namespace mirvak {

namespace {

namespace Far = OpenSubdiv::Far;
namespace Sdc = OpenSubdiv::Sdc;
// The single-precision tables through their templates: the library's
// StencilTable wrapper casts a base object down to itself, which is undefined.
using StencilTable = Far::StencilTableReal<float>;
using StencilFactory = Far::StencilTableFactoryReal<float>;

// A face-varying texture coordinate as the primvar refiner combines them.
struct FaceVaryingUV {
    float u = 0, v = 0;
    void Clear() { u = v = 0; }
    void AddWithWeight(const FaceVaryingUV& src, float weight) {
        u += weight * src.u;
        v += weight * src.v;
    }
};

// Keeps the faces the library can be given: at least 3 points, all of them
// existing points, none twice. Compacts the arrays in place, in order, so the
// indices stay one run in face order. seenIn: pointCount scratch, the last face
// each point was met in, so that a check costs one step per corner. Returns
// the faces dropped, or -1 when the scratch cannot be had.
std::int32_t dropBadCageFaces(const Mesh& mesh, CageFaces& cage) {
    const std::uint32_t points = std::uint32_t(mesh.pointCount);
    std::int32_t* seenIn = trackedAllocArray<std::int32_t>(mesh.pointCount);
    if (!seenIn) return -1;
    std::fill(seenIn, seenIn + mesh.pointCount, -1);
    std::int32_t kept = 0;
    std::int64_t written = 0;
    for (std::int32_t f = 0; f < cage.count; ++f) {
        const std::int32_t* corners = cage.indices + cage.first[f];
        const int n = cage.size[f];
        bool bad = n < 3;
        for (int k = 0; k < n && !bad; ++k) {
            bad = std::uint32_t(corners[k]) >= points || seenIn[corners[k]] == f;
            if (!bad) seenIn[corners[k]] = f;
        }
        if (bad) continue;
        std::memmove(cage.indices + written, corners, std::size_t(n) * sizeof *corners);
        cage.polygon[kept] = cage.polygon[f];
        cage.first[kept] = std::int32_t(written);
        cage.size[kept] = n;
        written += n;
        ++kept;
    }
    trackedFree(seenIn);
    const std::int32_t dropped = cage.count - kept;
    cage.count = kept;
    cage.indexCount = written;
    return dropped;
}

// Quads after `level` uniform steps: an n-sided face gives n quads, each quad 4.
std::int64_t refinedFaces(const CageFaces& cage, int level) {
    if (level <= 0) return 0;
    std::int64_t faces = 0;
    for (std::int32_t f = 0; f < cage.count; ++f)
        faces += cage.size[f];
    for (int l = 1; l < level; ++l)
        faces *= 4;
    return faces;
}

// Level 0: the cage faces are drawn as polygons.
bool cutCageFaces(Mesh& mesh, const CageFaces& cage, const char* path) {
    PolygonCutter* cutter = newPolygonCutter();
    if (!cutter) {
        logOutOfMemory(path);
        return false;
    }
    std::int32_t count = mesh.triangleCount;
    for (std::int32_t f = 0; f < cage.count; ++f) {
        const std::int32_t polygon = cage.polygon[f];
        std::copy(cage.indices + cage.first[f], cage.indices + cage.first[f] + cage.size[f], cutter->corners);
        mesh.polygons[polygon].firstTriangle = count;
        appendPolygon(mesh, *cutter, polygon, cage.size[f], cage.triangleRoom, count);
        mesh.polygons[polygon].triangleCount = count - mesh.polygons[polygon].firstTriangle;
    }
    trackedFree(cutter);
    mesh.triangleCount = count;
    return true;
}

// Each refined point as the weighted sum of cage points its stencil gives.
void evaluateStencils(const Subdivision& s, const Vec3* cage, Vec3* out) {
    for (std::int32_t i = 0; i < s.stencilCount; ++i) {
        const std::int32_t* index = s.stencilIndices + s.stencilOffsets[i];
        const float* weight = s.stencilWeights + s.stencilOffsets[i];
        float x = 0, y = 0, z = 0;
        for (std::int32_t k = 0, n = s.stencilSizes[i]; k < n; ++k) {
            const Vec3& p = cage[index[k]];
            x += weight[k] * p.x;
            y += weight[k] * p.y;
            z += weight[k] * p.z;
        }
        out[i] = {x, y, z};
    }
}

// Copies the library's stencils into tracked arrays, so that the per-frame work
// is a plain loop and the library's objects can go at the end of the load.
Subdivision* copyStencils(const StencilTable& table, std::int32_t cagePoints, std::int32_t pointCount) {
    auto* s = static_cast<Subdivision*>(trackedAlloc(sizeof(Subdivision)));
    if (!s) return nullptr;
    new (s) Subdivision();
    const std::int32_t n = table.GetNumStencils();
    const std::int64_t entries = std::int64_t(table.GetControlIndices().size());
    if (table.GetSizes().size() != std::size_t(n) || table.GetOffsets().size() != std::size_t(n) ||
        table.GetWeights().size() < std::size_t(entries))
        return nullptr;
    for (std::int32_t i = 0; i < n; ++i) {
        if (table.GetOffsets()[std::size_t(i)] < 0 || table.GetSizes()[std::size_t(i)] < 0 ||
            table.GetOffsets()[std::size_t(i)] > entries - table.GetSizes()[std::size_t(i)])
            return nullptr;
    }
    s->stencilCount = n;
    s->stencilSizes = trackedAllocArray<std::int32_t>(n);
    s->stencilOffsets = trackedAllocArray<std::int32_t>(n);
    s->stencilIndices = trackedAllocArray<std::int32_t>(entries);
    s->stencilWeights = trackedAllocArray<float>(entries);
    s->evaluatedCage = trackedAllocArray<Vec3>(cagePoints);
    s->normalCounters = trackedAllocArray<std::int32_t>(pointCount);
    if (!s->stencilSizes || !s->stencilOffsets || !s->stencilIndices || !s->stencilWeights ||
        !s->evaluatedCage || !s->normalCounters) {
        return s;  // the caller sees the missing arrays and gives everything back
    }
    // The weights vector may be longer than the indices (the factory's working
    // room): the indices count the entries.
    std::copy_n(table.GetSizes().begin(), n, s->stencilSizes);
    std::copy_n(table.GetOffsets().begin(), n, s->stencilOffsets);
    std::copy_n(table.GetControlIndices().begin(), entries, s->stencilIndices);
    std::copy_n(table.GetWeights().begin(), entries, s->stencilWeights);
    for (std::int64_t k = 0; k < entries; ++k) {
        if (std::uint32_t(s->stencilIndices[k]) >= std::uint32_t(cagePoints))
            s->stencilIndices[k] = 0;  // never
    }
    return s;
}

bool stencilsComplete(const Subdivision* s) {
    return s && s->stencilSizes && s->stencilOffsets && s->stencilIndices && s->stencilWeights &&
           s->evaluatedCage && s->normalCounters;
}

void freeSubdivision(Subdivision*& s) {
    if (!s) return;
    trackedFree(s->stencilSizes);
    trackedFree(s->stencilOffsets);
    trackedFree(s->stencilIndices);
    trackedFree(s->stencilWeights);
    trackedFree(s->evaluatedCage);
    trackedFree(s->normalCounters);
    trackedFree(s);
    s = nullptr;
}

// The refinement and everything the rebuilt mesh needs from the library; only
// alive during buildSubpatches, beside the library's own storage.
struct Refined {
    std::unique_ptr<Far::TopologyRefiner> refiner;
    std::unique_ptr<const StencilTable> stencils;
    std::vector<int> faceSurface;                      // per refined face
    std::vector<std::vector<FaceVaryingUV>> uvValues;  // per UV map: the last level's values
};

bool refine(const Mesh& mesh, const CageFaces& cage, int level, Refined& out, const char* path) {
    const std::int32_t cagePoints = mesh.pointCount;
    Far::TopologyDescriptor desc;
    desc.numVertices = cagePoints;
    desc.numFaces = cage.count;
    desc.numVertsPerFace = cage.size;
    desc.vertIndicesPerFace = cage.indices;

    // One face-varying channel per UV map: value p is point p's coordinates, and
    // value cagePoints + d the d-th discontinuity's, used by the corners it names.
    const int maps = mesh.uvMapCount;
    std::vector<int> faceOfPolygon(std::size_t(mesh.polygonCount), -1);
    for (std::int32_t f = 0; f < cage.count; ++f)
        faceOfPolygon[std::size_t(cage.polygon[f])] = f;
    std::vector<std::vector<int>> valueIndices;
    std::vector<Far::TopologyDescriptor::FVarChannel> channels;
    valueIndices.resize(std::size_t(maps));
    channels.resize(std::size_t(maps));
    for (int m = 0; m < maps; ++m) {
        const UVMap& map = mesh.uvMaps[m];
        std::vector<int>& values = valueIndices[std::size_t(m)];
        values.assign(cage.indices, cage.indices + cage.indexCount);
        for (std::int32_t d = 0; d < map.discontinuityCount; ++d) {
            const UVDiscontinuity& e = map.discontinuities[d];
            const int f = faceOfPolygon[std::size_t(e.polygon)];
            if (f < 0) continue;
            for (int k = 0; k < cage.size[f]; ++k) {
                if (cage.indices[cage.first[f] + k] == e.point)
                    values[std::size_t(cage.first[f] + k)] = cagePoints + d;
            }
        }
        channels[std::size_t(m)].numValues = cagePoints + map.discontinuityCount;
        channels[std::size_t(m)].valueIndices = values.data();
    }
    desc.numFVarChannels = maps;
    desc.fvarChannels = maps > 0 ? channels.data() : nullptr;

    using Factory = Far::TopologyRefinerFactory<Far::TopologyDescriptor>;
    Sdc::Options options;
    // LightWave's subpatches keep their open edges and corners where the cage has them.
    options.SetVtxBoundaryInterpolation(Sdc::Options::VTX_BOUNDARY_EDGE_AND_CORNER);
    // Texture coordinates are interpolated linearly across each patch, as LightWave
    // 6 and 7 did, so a seam keeps its two sides apart.
    options.SetFVarLinearInterpolation(Sdc::Options::FVAR_LINEAR_ALL);
    out.refiner.reset(Factory::Create(desc, Factory::Options(Sdc::SCHEME_CATMARK, options)));
    if (!out.refiner) {
        logLine("Error : %s has a subpatch cage that cannot be refined !", path);
        return false;
    }
    Far::TopologyRefiner::UniformOptions uniform(level);
    uniform.fullTopologyInLastLevel = true;
    out.refiner->RefineUniform(uniform);

    StencilFactory::Options stencilOptions;
    stencilOptions.generateIntermediateLevels = false;  // the last level only
    stencilOptions.generateOffsets = true;
    out.stencils.reset(StencilFactory::Create(*out.refiner, stencilOptions));

    const Far::PrimvarRefiner primvars(*out.refiner);
    std::vector<int> surfaces(std::size_t(cage.count));
    for (std::int32_t f = 0; f < cage.count; ++f)
        surfaces[std::size_t(f)] = mesh.polygons[cage.polygon[f]].surface;
    for (int l = 1; l <= level; ++l) {
        std::vector<int> next(std::size_t(out.refiner->GetLevel(l).GetNumFaces()));
        primvars.InterpolateFaceUniform(l, surfaces, next);
        surfaces.swap(next);
    }
    out.faceSurface.swap(surfaces);

    out.uvValues.resize(std::size_t(maps));
    for (int m = 0; m < maps; ++m) {
        const UVMap& map = mesh.uvMaps[m];
        std::vector<FaceVaryingUV> values(std::size_t(cagePoints + map.discontinuityCount));
        for (std::int32_t p = 0; p < cagePoints; ++p)
            values[std::size_t(p)] = {map.uvs[p].u, map.uvs[p].v};
        for (std::int32_t d = 0; d < map.discontinuityCount; ++d)
            values[std::size_t(cagePoints + d)] = {map.discontinuities[d].u, map.discontinuities[d].v};
        for (int l = 1; l <= level; ++l) {
            std::vector<FaceVaryingUV> next(std::size_t(out.refiner->GetLevel(l).GetNumFVarValues(m)));
            primvars.InterpolateFaceVarying(l, values, next, m);
            values.swap(next);
        }
        out.uvValues[std::size_t(m)].swap(values);
    }
    return true;
}

// Replaces a tracked array by a larger one holding the old entries first.
template <typename T> T* grown(T* old, std::int64_t oldCount, std::int64_t count) {
    T* fresh = trackedAllocArray<T>(count);
    if (!fresh) return nullptr;
    if (old) std::copy(old, old + oldCount, fresh);
    trackedFree(old);
    return fresh;
}

// The refined faces' texture coordinates: per refined point the value of the
// first corner met there, and a discontinuity for each corner that differs.
bool refineUVMap(UVMap& map, const Far::TopologyLevel& last, int channel,
                 const std::vector<FaceVaryingUV>& values, std::int32_t cagePoints,
                 std::int32_t refinedPoints, std::int32_t firstFace, const char* path) {
    std::vector<int> pointValue(std::size_t(refinedPoints), -1);
    std::int64_t extra = 0;
    const int faces = last.GetNumFaces();
    for (int pass = 0; pass < 2; ++pass) {
        std::fill(pointValue.begin(), pointValue.end(), -1);
        std::int32_t at = map.discontinuityCount;
        for (int f = 0; f < faces; ++f) {
            const Far::ConstIndexArray corners = last.GetFaceVertices(f);
            const Far::ConstIndexArray fvar = last.GetFaceFVarValues(f, channel);
            for (int k = 0; k < corners.size(); ++k) {
                int& seen = pointValue[std::size_t(corners[k])];
                const FaceVaryingUV& uv = values[std::size_t(fvar[k])];
                if (seen < 0) {
                    seen = fvar[k];
                    if (pass == 1) map.uvs[cagePoints + corners[k]] = {uv.u, uv.v};
                } else if (seen != fvar[k]) {
                    const FaceVaryingUV& first = values[std::size_t(seen)];
                    if (first.u == uv.u && first.v == uv.v) continue;
                    if (pass == 0) {
                        ++extra;
                    } else {
                        map.discontinuities[at++] = {cagePoints + corners[k], firstFace + f, uv.u, uv.v};
                    }
                }
            }
        }
        if (pass == 0) {
            map.uvs = grown(map.uvs, cagePoints, std::int64_t(cagePoints) + refinedPoints);
            map.discontinuities =
                grown(map.discontinuities, map.discontinuityCount, map.discontinuityCount + extra);
            if (!map.uvs || !map.discontinuities) {
                logOutOfMemory(path);
                return false;
            }
        } else {
            map.discontinuityCount = at;
        }
    }
    return true;
}

}  // namespace

std::int64_t refinedTriangleBudget(std::int64_t fileBytes) {
    return std::min(kMaxRefinedTriangles, kFreeRefinedTriangles + kRefinedTrianglesPerByte * std::max<std::int64_t>(fileBytes, 0));
}

bool buildSubpatches(Mesh& mesh, CageFaces& cage, int level, std::int64_t fileBytes, const char* path) {
    const std::int32_t dropped = dropBadCageFaces(mesh, cage);
    if (dropped < 0) {
        logOutOfMemory(path);
        return false;
    }
    if (dropped > 0)
        logLine("Warning : %s has %d subpatch polygons with repeated or missing points, they are dropped !",
                path, int(dropped));
    level = std::clamp(level, 0, kMaxSubpatchLevel);
    const int asked = level;
    const std::int64_t budget = refinedTriangleBudget(fileBytes);
    while (level > 0 && 2 * refinedFaces(cage, level) > budget)
        --level;
    if (level != asked)
        logLine("Warning : %s would have too many triangles at subpatch level %d, level %d is used !", path,
                asked, level);
    mesh.cageFaceCount = cage.count;
    mesh.subpatchLevel = level;
    if (cage.count == 0) return true;
    if (level == 0 || !mesh.points) return cutCageFaces(mesh, cage, path);

    Refined refined;
    try {
        if (!refine(mesh, cage, level, refined, path)) return false;
    } catch (const std::bad_alloc&) {
        logOutOfMemory(path);
        return false;
    }
    const Far::TopologyLevel& last = refined.refiner->GetLevel(level);
    const std::int32_t cagePoints = mesh.pointCount;
    const std::int64_t refinedPoints = last.GetNumVertices();
    const std::int64_t faces = last.GetNumFaces();
    const std::int64_t pointCount = cagePoints + refinedPoints;
    const std::int64_t polygonCount = std::int64_t(mesh.polygonCount) + faces;
    const std::int64_t triangleCount = std::int64_t(mesh.triangleCount) + 2 * faces;
    if (pointCount > INT32_MAX || polygonCount > INT32_MAX || triangleCount > INT32_MAX ||
        refined.stencils->GetNumStencils() != refinedPoints) {
        logLine("Error : %s has a subpatch cage that cannot be refined !", path);
        return false;
    }

    Subdivision* s = copyStencils(*refined.stencils, cagePoints, std::int32_t(pointCount));
    mesh.points = grown(mesh.points, cagePoints, pointCount);
    mesh.polygons = grown(mesh.polygons, mesh.polygonCount, polygonCount);
    mesh.triangles = grown(mesh.triangles, mesh.triangleCount, triangleCount);
    if (!stencilsComplete(s) || !mesh.points || !mesh.polygons || !mesh.triangles) {
        freeSubdivision(s);
        logOutOfMemory(path);
        return false;
    }
    mesh.subdivision = s;
    std::copy(mesh.points, mesh.points + cagePoints, s->evaluatedCage);
    evaluateStencils(*s, mesh.points, mesh.points + cagePoints);

    const std::int32_t firstFace = mesh.polygonCount;
    std::int32_t t = mesh.triangleCount;
    for (std::int32_t f = 0; f < std::int32_t(faces); ++f) {
        const Far::ConstIndexArray v = last.GetFaceVertices(f);
        Polygon& polygon = mesh.polygons[firstFace + f];
        polygon.surface = refined.faceSurface[std::size_t(f)];
        polygon.firstTriangle = t;
        // Catmull-Clark leaves only quads after the first step; each is cut along a-c.
        for (int k = 2; k < v.size() && k < 4; ++k) {
            Triangle& tri = mesh.triangles[t++];
            tri.polygon = firstFace + f;
            tri.pointA = cagePoints + v[0];
            tri.pointB = cagePoints + v[k - 1];
            tri.pointC = cagePoints + v[k];
        }
        polygon.triangleCount = t - polygon.firstTriangle;
    }
    mesh.refinedTriangleCount = t - mesh.triangleCount;
    mesh.triangleCount = t;
    mesh.polygonCount = std::int32_t(polygonCount);

    for (int m = 0; m < mesh.uvMapCount; ++m) {
        if (!refineUVMap(mesh.uvMaps[m], last, m, refined.uvValues[std::size_t(m)], cagePoints,
                         std::int32_t(refinedPoints), firstFace, path))
            return false;
    }
    mesh.cagePointCount = cagePoints;
    mesh.pointCount = std::int32_t(pointCount);
    return true;
}

void releaseSubdivision(Mesh& mesh) {
    freeSubdivision(mesh.subdivision);
}

void releaseCageFaces(CageFaces& cage) {
    trackedFree(cage.polygon);
    trackedFree(cage.first);
    trackedFree(cage.size);
    trackedFree(cage.indices);
    cage = CageFaces{};
}

void followCage(Mesh& mesh, const Mesh* target, float amount) {
    morphCage(mesh, target, amount);
    refineCage(mesh);
}

void morphCage(Mesh& mesh, const Mesh* target, float amount) {
    Subdivision* s = mesh.subdivision;
    if (!s || !mesh.points || !mesh.restPoints) return;
    const std::int32_t cagePoints = mesh.cagePointCount;
    const std::int32_t blended =
        target && target->restPoints && amount != 0.0f ? std::min(cagePoints, target->pointCount) : 0;
    const std::int32_t maps = std::min(mesh.morphMapCount, kMaxMorphMaps);
    for (std::int32_t i = 0; i < cagePoints; ++i) {
        Vec3 p = mesh.restPoints[i];
        if (i < blended) {
            const Vec3& b = target->restPoints[i];
            p = {p.x + amount * (b.x - p.x), p.y + amount * (b.y - p.y), p.z + amount * (b.z - p.z)};
        }
        for (std::int32_t k = 0; k < maps; ++k) {
            const MorphMap& map = mesh.morphMaps[k];
            if (!map.offsets || map.weight == 0.0f) continue;
            p.x += map.weight * map.offsets[i].x;
            p.y += map.weight * map.offsets[i].y;
            p.z += map.weight * map.offsets[i].z;
        }
        mesh.points[i] = p;
    }
}

void refineCage(Mesh& mesh) {
    Subdivision* s = mesh.subdivision;
    if (!s || !mesh.points) return;
    const std::int32_t cagePoints = mesh.cagePointCount;
    bool moved = false;
    for (std::int32_t i = 0; i < cagePoints && !moved; ++i) {
        const Vec3& a = mesh.points[i];
        const Vec3& b = s->evaluatedCage[i];
        moved = a.x != b.x || a.y != b.y || a.z != b.z;
    }
    if (!moved) return;
    std::copy(mesh.points, mesh.points + cagePoints, s->evaluatedCage);
    evaluateStencils(*s, mesh.points, mesh.points + cagePoints);
    if (mesh.needsNormals && mesh.normals)
        computeVertexNormals(mesh, mesh.normals, s->normalCounters, nullptr);
}

}  // namespace mirvak
