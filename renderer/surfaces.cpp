// Objects and their surfaces: which surfaces a pass draws, their vertex data
// and texture coordinates, their lighting, their rasteriser call; and the
// pipeline's work storage.
#include <algorithm>
#include <cmath>

#include "core/memory.h"
#include "core/status.h"
#include "core/worker_pool.h"
#include "images/image.h"
#include "objects/mesh.h"
#include "renderer/lighting.h"
#include "renderer/pipeline_parts.h"
#include "renderer/precache.h"
#include "scene/scene.h"

namespace mirvak {

using namespace pipeline;

namespace {

// ---- Vertex data ------------------------------------------------------------------

// Eye record i of a surface's own vertex list from the object's (already
// transformed, so morphs and endomorphs are followed), and its projection,
// which is the object's: a projection depends on the eye position alone.
inline void gatherSurfaceVertex(RenderContext& c, const TextureVertexSet& set, int pointCount, std::int32_t i) {
    RenderBuffers& b = c.buffers;
    const std::int32_t source = set.sources[i];
    RenderVertex& out = b.surfaceEye[i];
    if (source >= 0 && source < pointCount) {
        const RenderVertex& in = b.objectEye[source];
        out.x = in.x;
        out.y = in.y;
        out.z = in.z;
        out.q = 0.0f;
        b.surfaceProjected[i] = b.objectProjected[source];
    } else {
        out.x = out.y = out.z = 0.0f;
        out.q = 0.0f;
        projectOne(c, c.projection, out, b.surfaceProjected[i]);
    }
}

// The entries of a surface's own vertex list that its triangles use (a list
// holds every point of the object besides the surface's own copies, and a
// surface often uses few of them), with their texture coordinates when
// textured. Setup reads no other entry.
void gatherUsedVertices(RenderContext& c, const TextureVertexSet& set, int pointCount, const Surface& surface,
                        bool textured, ScrollOffset scroll) {
    RenderBuffers& b = c.buffers;
    if (!b.surfaceMarks || set.vertexCount > b.surfaceMarkCapacity) {
        for (std::int32_t i = 0; i < set.vertexCount; ++i) gatherSurfaceVertex(c, set, pointCount, i);
        if (textured) computeTextureCoords(b.surfaceEye, b.surfaceProjected, set.vertexCount, set.uvs, 0, scroll);
        return;
    }
    if (++b.surfaceMark == 0) {  // wrapped: every old mark could come back
        std::fill_n(b.surfaceMarks, b.surfaceMarkCapacity, 0u);
        b.surfaceMark = 1;
    }
    const std::uint32_t mark = b.surfaceMark;
    std::uint32_t* marks = b.surfaceMarks;
    const std::uint32_t count = std::uint32_t(std::max(set.vertexCount, 0));
    for (std::int32_t t = 0; t < surface.triangleCount; ++t) {
        const SurfaceTriangle& tri = surface.triangleList[t];
        for (const std::int32_t i : {tri.pointA, tri.pointB, tri.pointC}) {
            if (std::uint32_t(i) >= count || marks[i] == mark) continue;
            marks[i] = mark;
            gatherSurfaceVertex(c, set, pointCount, i);
            if (textured) {
                const float q = b.surfaceProjected[i].q;
                b.surfaceEye[i].uq = (scroll.u + set.uvs[i].u) * q;
                b.surfaceEye[i].vq = (scroll.v + set.uvs[i].v) * q;
            }
        }
    }
}

// Whether pass draws any of the mesh's surfaces (the opaque pass the opaque
// ones, the additive pass the transparent ones and those with a second image).
bool drawnInPass(const Surface& surface, int pass) {
    return pass == 0 ? surface.transparent == 0 : surface.transparent != 0 || surface.secondImage;
}

// The bits of a mesh the precache lists while it is not drawn (fully dissolved):
// read so that the items after it find theirs.
void skipSurfaceBits(PrecacheReader& r, const Mesh& mesh) {
    for (std::int32_t s = 0; s < mesh.surfaceCount && precacheActive(r); ++s) {
        const Surface& surface = mesh.surfaces[s];
        if (surface.transparent) continue;
        if (precacheBit(r) == 0) continue;
        precacheBit(r);
        if (mesh.cageFaceCount > 0) continue;  // no triangle bits (drawSurfaces says why)
        for (std::int32_t t = 0; t < surface.triangleCount && precacheActive(r); ++t) precacheBit(r);
    }
}

// The offset of a surface whose image scrolls: the frame's phase along the image's direction.
ScrollOffset scrollOffset(const Image* image, float phase) {
    switch (image ? image->scroll : kScrollNone) {
        case kScrollUp: return {0.0f, phase};
        case kScrollDown: return {0.0f, -phase};
        case kScrollLeft: return {-phase, 0.0f};
        case kScrollRight: return {phase, 0.0f};
        default: return {0.0f, 0.0f};
    }
}

// What a surface is drawn from in a pass: the vertex data its triangles index
// (with texture coordinates when textured) and its image.
struct SurfaceData {
    const RenderVertex* eye = nullptr;
    RenderVertex* projected = nullptr;
    const Image* image = nullptr;
    bool textured = false;
};

// The surface's image in this pass, and its vertex data: the object's points,
// or (cylindrical, spherical, cubic and UV-mapped surfaces, textured or not)
// its own vertex list; texture coordinates into the eye records when textured.
SurfaceData surfaceData(RenderContext& c, const DrawList& list, const Mesh& mesh, const Surface& surface, int pass) {
    RenderBuffers& b = c.buffers;
    const Image* main = surface.image;
    // Only surfaces with a projection have coordinates to offset.
    const ScrollOffset scroll =
        surface.projection != kProjectionNone ? scrollOffset(main, list.scrollPhase) : ScrollOffset{};
    SurfaceData data{b.objectEye, b.objectProjected};
    if (surface.projection != kProjectionNone) {
        data.image = pass == 1 && surface.secondImage ? surface.secondImage : main;
        data.textured = data.image && data.image->pixels && data.image->width > 0 && data.image->height > 0;
    }
    StageTimer timer(c.stats, c.stats.transformSeconds);
    const TextureVertexSet* set = surface.textureVertices;
    const bool ownList = (surface.projection == kProjectionCylindrical || surface.projection == kProjectionSpherical ||
                          surface.projection == kProjectionCubic || surface.projection == kProjectionUVMap) &&
                         set && set->sources && set->uvs && set->vertexCount <= b.surfaceVertexCapacity;
    if (ownList) {
        gatherUsedVertices(c, *set, mesh.pointCount, surface, data.textured, scroll);
        data.eye = b.surfaceEye;
        data.projected = b.surfaceProjected;
    } else if (data.textured) {
        const bool reflect = surface.reflection && (pass == 1 || !surface.secondImage);
        const TexCoord* uv = reflect ? nullptr : surface.pointUVs;
        objectTextureCoords(c, b.objectEye, b.objectProjected, mesh.pointCount, uv, reflect && mesh.normals ? 1 : 0,
                            scroll);
    }
    return data;
}

// ---- Lighting ---------------------------------------------------------------------

// Lighting of one object in one pass: the model-view its normals turn by and
// the smoothing normals of its current shape. Unlit when normals is null.
struct ObjectLight {
    const Matrix* modelView = nullptr;
    const Vec3* normals = nullptr;
};

// Whether a surface is drawn lit: opaque surfaces in the opaque pass only.
// Added (transparent) surfaces and reflection-mapped ones keep their look, as
// does lines mode.
bool litSurface(const RenderContext& c, const ObjectLight& light, const Mesh& mesh, const Surface& surface,
                int pass) {
    if (!light.normals || pass != 0 || c.options.linesMode || surface.transparent) return false;
    if (surface.reflection && !surface.secondImage) return false;
    return surface.smoothVertexCount > 0 && surface.firstSmoothVertex >= 0 &&
           surface.firstSmoothVertex <= mesh.smoothVertexCount - surface.smoothVertexCount;
}

// Smoothing vertices per task when a surface's shades are shared out among
// the workers: each vertex is shaded on its own, so any split gives the same
// shades.
constexpr int kShadesPerTask = 1024;

struct ShadeJob {
    const LightSet* lights;
    SurfaceLight surface;
    const Matrix* modelView;
    const RenderVertex* eye;
    std::int32_t eyeCount;
    const std::int32_t* points;  // the surface's smoothing vertices' points
    const Vec3* normals;         // and normals
    Shade* out;
    std::int32_t count;
};

void shadeTask(void* context, int task) {
    const ShadeJob& j = *static_cast<const ShadeJob*>(context);
    const std::int32_t from = task * kShadesPerTask, n = std::min(kShadesPerTask, j.count - from);
    shadeVertices(*j.lights, j.surface, *j.modelView, j.eye, j.eyeCount, j.points + from, j.normals + from,
                  j.out + from, n);
}

// The surface's smoothing vertices shaded once for this frame, on the workers
// when there are enough of them.
void shadeSurface(RenderContext& c, const DrawList& list, const ObjectLight& light, const Mesh& mesh,
                  const Surface& surface, bool textured) {
    StageTimer timer(c.stats, c.stats.transformSeconds);
    const std::int32_t first = surface.firstSmoothVertex;
    ShadeJob job{&list.lights, surfaceLight(surface, textured), light.modelView, c.buffers.objectEye,
                       mesh.pointCount, mesh.smoothPoints + first, light.normals + first, c.buffers.shades + first,
                       surface.smoothVertexCount};
    const int tasks = (job.count + kShadesPerTask - 1) / kShadesPerTask;
    if (c.workers && c.workers->threads() > 1 && tasks > 1) {
        c.workers->run(tasks, shadeTask, &job);
    } else {
        shadeVertices(*job.lights, job.surface, *job.modelView, job.eye, job.eyeCount, job.points, job.normals,
                      job.out, job.count);
    }
}

// ---- Surfaces ---------------------------------------------------------------------

// The rasteriser call of a surface: its kind, colour and texture.
DrawCommand surfaceCommand(const RenderContext& c, const RasterState& raster, const Surface& surface,
                           const SurfaceData& data, bool lit, int pass) {
    DrawCommand d;
    d.state = raster;
    // A texture without pixels draws in the surface's own colour.
    for (int k = 0; k < 3; ++k) d.rgb[k] = surface.color[k];
    if (c.options.linesMode) {
        d.kind = DrawKind::kEdges;
    } else if (data.textured) {
        const Image& image = *data.image;
        d.texture = {reinterpret_cast<const std::uint32_t*>(image.pixels), image.width, image.height};
        // Lit surfaces are opaque: their shades travel in the triangles' vertices.
        d.kind = lit ? DrawKind::kShadedTextured : pass == 0 ? DrawKind::kTextured : DrawKind::kTexturedAdditive;
    } else {
        d.kind = lit ? DrawKind::kShadedFlat : pass == 0 ? DrawKind::kFlat : DrawKind::kFlatAdditive;
    }
    return d;
}

// A surface's triangles set up and drawn, or recorded: by the workers range by
// range, unless the precache's triangle bits (read one after the other)
// decide what is drawn. A record that could not take this surface's worst
// case is drawn first.
void drawSurfaceTriangles(RenderContext& c, DrawCommand d, const SetupSource& src, bool triangleBits) {
    RenderBuffers& b = c.buffers;
    const bool record = c.recording && b.commands;
    const int tasks = record && !(triangleBits && precacheActive(c.precache)) ? setupTasksFor(c, src.count) : 1;
    const int commands = tasks > 1 ? tasks + 1 : 1;  // one per range and one for the viewport cuts
    if (record && (c.recorded + commands > kDrawCommandCapacity ||
                   b.triangleCapacity - c.listStart < triangleCapacityFor(src.count))) {
        drawRecorded(c);
    }
    if (tasks > 1) {
        StageTimer timer(c.stats, c.stats.setupSeconds);
        setupAndRecord(c, d, tasks, src);
        return;
    }
    int n = 0, live = 0;
    RowSpan span;
    {
        StageTimer timer(c.stats, c.stats.setupSeconds);
        n = setupWhole(c, src, triangleBits, span, live);
    }
    if (n <= 0) return;
    c.stats.trianglesDrawn += live;
    d.first = c.listStart;
    d.count = n;
    span.into(d);
    if (record) {
        b.commands[c.recorded++] = d;
        c.listStart += n;
        return;
    }
    StageTimer timer(c.stats, c.stats.rasterSeconds);
    dispatch(d, b);
}

RasterState rasterStateOf(const RenderContext& c, std::uint32_t keep) {
    RasterState raster;
    raster.target = c.target;
    raster.viewport = c.viewport;
    raster.bilinear = c.options.bilinear;
    raster.dissolveKeep = keep;
    raster.simd = c.simd;
    return raster;
}

void drawSurfaces(RenderContext& c, const DrawList& list, const Mesh& mesh, int pass, std::uint32_t keep,
                  const ObjectLight& light) {
    const bool precache = pass == 0 && list.usePrecache;
    // How many triangles a subpatch object has depends on the level it is played
    // at, so its precache entry holds its object and surface bits only.
    const bool triangleBits = precache && mesh.cageFaceCount == 0;
    const RasterState raster = rasterStateOf(c, keep);
    for (std::int32_t s = 0; s < mesh.surfaceCount; ++s) {
        const Surface& surface = mesh.surfaces[s];
        if (precache && !surface.transparent && precacheActive(c.precache)) {
            if (precacheBit(c.precache) == 0) continue;
            precacheBit(c.precache);  // spare bit: triangles are always cut to the viewport
        }
        if (!drawnInPass(surface, pass)) continue;
        const SurfaceData data = surfaceData(c, list, mesh, surface, pass);
        if (surface.triangleCount <= 0) continue;
        const bool lit = litSurface(c, light, mesh, surface, pass);
        if (lit) shadeSurface(c, list, light, mesh, surface, data.textured);
        SetupSource src;
        src.eye = data.eye;
        src.projected = data.projected;
        src.triangles = surface.triangleList;
        src.count = surface.triangleCount;
        src.cull = !surface.doubleSided;
        src.textured = data.textured;
        src.shades = lit ? c.buffers.shades : nullptr;
        src.shadeCount = mesh.smoothVertexCount;
        drawSurfaceTriangles(c, surfaceCommand(c, raster, surface, data, lit, pass), src, triangleBits);
    }
}

// ---- Work storage -----------------------------------------------------------------

// Grows an eye/projected vertex pair to needed entries; the old pair stays when
// either new block cannot be had. Smaller requests keep what is there.
bool growVertexPair(RenderVertex*& eye, RenderVertex*& projected, std::int32_t& capacity, std::int64_t needed) {
    if (needed <= capacity) return true;
    auto* newEye = trackedAllocArray<RenderVertex>(needed);
    auto* newProjected = trackedAllocArray<RenderVertex>(needed);
    if (!newEye || !newProjected) {
        trackedFree(newEye);
        trackedFree(newProjected);
        return false;
    }
    trackedFree(eye);
    trackedFree(projected);
    eye = newEye;
    projected = newProjected;
    capacity = std::int32_t(needed);
    return true;
}

void largestOf(const Mesh& mesh, std::int64_t& points, std::int64_t& vertices, std::int64_t& triangles,
               std::int64_t* objectTriangles = nullptr) {
    points = std::max<std::int64_t>(points, mesh.pointCount);
    std::int64_t all = 0;
    for (std::int32_t s = 0; mesh.surfaces && s < mesh.surfaceCount; ++s) {
        const Surface& surface = mesh.surfaces[s];
        triangles = std::max<std::int64_t>(triangles, surface.triangleCount);
        all += std::max(surface.triangleCount, 0);
        if (surface.textureVertices)
            vertices = std::max<std::int64_t>(vertices, surface.textureVertices->vertexCount);
    }
    if (objectTriangles) *objectTriangles = std::max(*objectTriangles, all);
}

// Storage for this mesh if what there is cannot hold it, drawing what is
// recorded first (the record points into the storage about to be replaced).
int makeRoomFor(RenderContext& c, const Mesh& mesh, bool lit) {
    std::int64_t points = 0, vertices = 0, triangles = 0;
    largestOf(mesh, points, vertices, triangles);
    const RenderBuffers& b = c.buffers;
    if (points > b.pointCapacity || vertices > b.surfaceVertexCapacity ||
        triangleCapacityFor(triangles) > b.triangleCapacity) {
        drawRecorded(c);
        if (sizeRenderBuffers(c.buffers, points, vertices, triangles) != kOk) return kOutOfMemory;
    }
    // Without them a recorded frame keeps whole entries, as a single thread does.
    if (c.recording) growRecords(c.buffers, lit);
    return kOk;
}

}  // namespace

int sizeRenderBuffers(RenderBuffers& b, std::int64_t points, std::int64_t surfaceVertices, std::int64_t triangles,
                      std::int64_t recordTriangles) {
    constexpr std::int64_t kLimit = 1 << 26;  // keeps every count and byte size inside the tracked block size
    points = std::clamp<std::int64_t>(points, 0, kLimit);
    surfaceVertices = std::clamp<std::int64_t>(surfaceVertices, 0, kLimit);
    const std::int64_t surfaceEntries = triangleCapacityFor(std::clamp<std::int64_t>(triangles, 0, kLimit));
    const std::int64_t recordEntries =
        recordTriangles > 0
            ? std::min<std::int64_t>(triangleCapacityFor(std::clamp<std::int64_t>(recordTriangles, 0, kLimit)),
                                     kRecordListEntries)
            : 0;
    const std::int64_t listEntries = std::min<std::int64_t>(std::max(surfaceEntries, recordEntries), 1 << 23);
    if (!growVertexPair(b.objectEye, b.objectProjected, b.pointCapacity, points) ||
        !growVertexPair(b.surfaceEye, b.surfaceProjected, b.surfaceVertexCapacity, surfaceVertices))
        return kOutOfMemory;
    if (surfaceVertices > b.surfaceMarkCapacity) {
        auto* marks = trackedAllocArray<std::uint32_t>(surfaceVertices);
        if (!marks) return kOutOfMemory;
        std::fill_n(marks, surfaceVertices, 0u);
        trackedFree(b.surfaceMarks);
        b.surfaceMarks = marks;
        b.surfaceMark = 0;
        b.surfaceMarkCapacity = std::int32_t(surfaceVertices);
    }
    if (!b.commands) {
        b.commands = trackedAllocArray<DrawCommand>(kDrawCommandCapacity);
        if (!b.commands) return kOutOfMemory;
    }
    if (listEntries > b.triangleCapacity) {
        auto* list = trackedAllocArray<ScreenTriangle>(listEntries);
        auto* keys = trackedAllocArray<std::int32_t>(listEntries);
        const bool compact = b.records || recordEntries > 0;
        auto* records = compact ? trackedAllocArray<RecordTriangle>(listEntries) : nullptr;
        auto* litRecords = b.litRecords ? trackedAllocArray<LitRecordTriangle>(listEntries) : nullptr;
        if (!list || !keys || (compact && !records) || (b.litRecords && !litRecords)) {
            trackedFree(list);
            trackedFree(keys);
            trackedFree(records);
            trackedFree(litRecords);
            return kOutOfMemory;
        }
        trackedFree(b.triangles);
        trackedFree(b.rowKeys);
        trackedFree(b.records);
        trackedFree(b.litRecords);
        b.triangles = list;
        b.rowKeys = keys;
        b.records = records;
        b.litRecords = litRecords;
        b.triangleCapacity = std::int32_t(listEntries);
    } else if (recordEntries > 0 && growRecords(b, false) != kOk) {
        return kOutOfMemory;
    }
    return kOk;
}

int growRecords(RenderBuffers& b, bool lit) {
    if (!b.triangles || b.triangleCapacity <= 0) return kOk;
    if (!b.records) {
        b.records = trackedAllocArray<RecordTriangle>(b.triangleCapacity);
        if (!b.records) return kOutOfMemory;
    }
    if (lit && !b.litRecords) {
        b.litRecords = trackedAllocArray<LitRecordTriangle>(b.triangleCapacity);
        if (!b.litRecords) return kOutOfMemory;
    }
    return kOk;
}

int sizeRenderBuffersForScenes(RenderBuffers& buffers, Scene* const* scenes, int count, bool recorded) {
    std::int64_t points = 0, vertices = 0, triangles = 0, sceneTriangles = 0;
    for (int i = 0; scenes && i < count; ++i) {
        const Scene* scene = scenes[i];
        if (!scene) continue;
        std::int64_t all = 0;
        for (std::int32_t k = 0; k < scene->objectCount && k < kMaxSceneObjects; ++k) {
            if (!scene->objects[k]) continue;
            std::int64_t objectTriangles = 0;
            largestOf(*scene->objects[k], points, vertices, triangles, &objectTriangles);
            all += objectTriangles;
        }
        sceneTriangles = std::max(sceneTriangles, all);
    }
    return sizeRenderBuffers(buffers, points, vertices, triangles, recorded ? sceneTriangles : 0);
}

void releaseRenderBuffers(RenderBuffers& b) {
    trackedFree(b.objectEye);
    trackedFree(b.objectProjected);
    trackedFree(b.surfaceEye);
    trackedFree(b.surfaceProjected);
    trackedFree(b.triangles);
    trackedFree(b.rowKeys);
    trackedFree(b.records);
    trackedFree(b.litRecords);
    trackedFree(b.commands);
    trackedFree(b.shades);
    trackedFree(b.smoothNormals);
    trackedFree(b.surfaceMarks);
    b = RenderBuffers{};
}

int sizeLightingBuffers(RenderBuffers& b, std::int64_t smoothVertices) {
    if (smoothVertices <= b.smoothVertexCapacity) return kOk;
    if (smoothVertices > (1 << 26)) return kOutOfMemory;  // inside the tracked block size, as the others
    auto* shades = trackedAllocArray<Shade>(smoothVertices);
    auto* normals = trackedAllocArray<Vec3>(smoothVertices);
    if (!shades || !normals) {
        trackedFree(shades);
        trackedFree(normals);
        return kOutOfMemory;
    }
    trackedFree(b.shades);
    trackedFree(b.smoothNormals);
    b.shades = shades;
    b.smoothNormals = normals;
    b.smoothVertexCapacity = std::int32_t(smoothVertices);
    return kOk;
}

int drawObject(RenderContext& c, const DrawList& list, const DrawItem& item, int pass) {
    const Mesh* mesh = item.mesh;
    if (!mesh) return kMissingArgument;
    if (mesh->isMorphTarget) return kMorphTargetMesh;
    // Dissolve: 1 hides the object, between 0 and 1 blends it over the frame.
    const float opacity = std::isnan(item.opacity) ? 1.0f : std::clamp(item.opacity, 0.0f, 1.0f);
    const int keep = int((1.0f - opacity) * 256.0f + 0.5f);
    if (keep >= 256) {
        if (pass == 0 && list.usePrecache && precacheActive(c.precache)) skipSurfaceBits(c.precache, *mesh);
        return kOk;
    }
    if (mesh->pointCount <= 0 || !mesh->points || !mesh->surfaces) return kOk;
    const bool lighting = c.options.lighting && pass == 0 && mesh->smoothVertexCount > 0 && mesh->smoothPoints &&
                          mesh->smoothNormals;
    if (makeRoomFor(c, *mesh, lighting) != kOk) return kOutOfMemory;
    // Nothing of the mesh in this pass: no points to transform (and no precache
    // bits, which only the surfaces drawn in the opaque pass have).
    bool drawn = false;
    for (std::int32_t s = 0; s < mesh->surfaceCount && !drawn; ++s) drawn = drawnInPass(mesh->surfaces[s], pass);
    if (!drawn) return kOk;
    bool normals = false;
    for (std::int32_t s = 0; s < mesh->surfaceCount; ++s) normals = normals || mesh->surfaces[s].reflection;
    {
        StageTimer timer(c.stats, c.stats.transformSeconds);
        transformVertices(c, item.modelView, mesh->points, normals ? mesh->normals : nullptr, c.buffers.objectEye,
                          c.buffers.objectProjected, mesh->pointCount);
    }
    // Lighting: normals of the shape as it stands this frame, in pass 0 only (no
    // surface is lit in the additive pass).
    ObjectLight light;
    if (lighting && sizeLightingBuffers(c.buffers, mesh->smoothVertexCount) == kOk) {
        light.modelView = &item.modelView;
        light.normals = mesh->smoothNormals;
        if (item.morphed) {
            StageTimer timer(c.stats, c.stats.transformSeconds);
            smoothingNormals(*mesh, mesh->points, c.buffers.smoothNormals);
            light.normals = c.buffers.smoothNormals;
        }
    }
    drawSurfaces(c, list, *mesh, pass, dissolveKeep(keep), light);
    return kOk;
}

}  // namespace mirvak
