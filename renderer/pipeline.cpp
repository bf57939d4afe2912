#include "renderer/pipeline.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "core/memory.h"
#include "core/status.h"
#include "images/image.h"
#include "objects/mesh.h"
#include "renderer/precache.h"
#include "renderer/raster.h"
#include "renderer/transform.h"
#include "scene/scene.h"

namespace mirvak {

namespace {

// Near clipping doubles a surface's triangles at most; the viewport clipper
// appends replacements for those crossing an edge, which are few.
std::int64_t triangleCapacityFor(std::int64_t triangles) { return 2 * triangles + triangles + 4096; }

using Clock = std::chrono::steady_clock;

// Adds the time since start to one stage's total when timing is on.
struct StageTimer {
    double* total;
    Clock::time_point start;
    StageTimer(const PipelineStats& stats, double& t) : total(stats.timing ? &t : nullptr) {
        if (total) start = Clock::now();
    }
    ~StageTimer() {
        if (total) *total += std::chrono::duration<double>(Clock::now() - start).count();
    }
    StageTimer(const StageTimer&) = delete;
    StageTimer& operator=(const StageTimer&) = delete;
};

// Projection of one eye record with P (element 14 already +1): x, y in pixels,
// z the depth, q = 1/w (1 when w is 0 or 1).
void projectOne(const RenderContext& c, const Matrix& p, const RenderVertex& e, RenderVertex& out) {
    float v[4];
    projectPoints(v, 16, p, &e, sizeof(RenderVertex), 1);
    float q = 1.0f;
    if (v[3] != 0.0f && v[3] != 1.0f) {
        q = 1.0f / v[3];
        v[0] *= q;
        v[1] *= q;
    }
    out.x = c.centreX + v[0];
    out.y = c.centreY - v[1];
    out.z = -v[2];
    out.q = q;
}

void drawLine(const RenderContext& c, float x0, float y0, float x1, float y1, std::uint32_t colour) {
    const RenderTarget& target = c.target;
    const Viewport& vp = c.viewport;
    if (!target.pixels) return;
    const int left = std::max<int>(vp.x0, 0), top = std::max<int>(vp.y0, 0);
    const int right = std::min<int>({vp.x1, target.width, target.pitch});
    const int bottom = std::min<int>(vp.y1, target.height);
    const float dx = x1 - x0, dy = y1 - y0;
    const float length = std::max(std::fabs(dx), std::fabs(dy));
    if (!(length < 1.0e6f)) return;  // not finite, or absurdly long
    const int steps = int(length) + 1;
    for (int i = 0; i <= steps; ++i) {
        const float s = float(i) / float(steps);
        const int x = int(x0 + dx * s), y = int(y0 + dy * s);
        if (x >= left && x < right && y >= top && y < bottom)
            target.pixels[std::ptrdiff_t(y) * target.pitch + x] = colour;
    }
}

void drawEdges(const RenderContext& c, const ScreenTriangle* list, int n, const std::uint8_t rgb[3]) {
    const std::uint32_t colour = 0xFF000000u | std::uint32_t(rgb[0]) << 16 | std::uint32_t(rgb[1]) << 8 | rgb[2];
    for (int i = 0; i < n; ++i) {
        const ScreenTriangle& t = list[i];
        if (t.v[0].removed) continue;
        for (int k = 0; k < 3; ++k) {
            const RenderVertex& a = t.v[k];
            const RenderVertex& b = t.v[(k + 1) % 3];
            drawLine(c, a.x, a.y, b.x, b.y, colour);
        }
    }
}

int liveTriangles(const ScreenTriangle* list, int n) {
    int live = 0;
    for (int i = 0; i < n; ++i) live += list[i].v[0].removed == 0;
    return live;
}

// Eye records of a surface's own vertex list from the object's (already
// transformed, so morphs and endomorphs are followed), then projected.
void gatherSurfaceVertices(RenderContext& c, const TextureVertexSet& set, int pointCount) {
    RenderBuffers& b = c.buffers;
    for (std::int32_t i = 0; i < set.vertexCount; ++i) {
        const std::int32_t source = set.sources[i];
        RenderVertex& out = b.surfaceEye[i];
        if (source >= 0 && source < pointCount) {
            const RenderVertex& in = b.objectEye[source];
            out.x = in.x;
            out.y = in.y;
            out.z = in.z;
        } else {
            out.x = out.y = out.z = 0.0f;
        }
        out.q = 0.0f;
    }
    projectVertices(c, b.surfaceEye, b.surfaceProjected, set.vertexCount);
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

void drawSurfaces(RenderContext& c, const DrawList& list, const Mesh& mesh, int pass, std::uint32_t keep) {
    RenderBuffers& b = c.buffers;
    const bool precache = pass == 0 && list.usePrecache;
    // How many triangles a subpatch object has depends on the level it is played
    // at, so its precache entry holds its object and surface bits only.
    const bool triangleBits = precache && mesh.cageFaceCount == 0;
    const RasterState raster{c.target, c.viewport, c.options.bilinear, keep};
    for (std::int32_t s = 0; s < mesh.surfaceCount; ++s) {
        const Surface& surface = mesh.surfaces[s];
        if (precache && !surface.transparent && precacheActive(c.precache)) {
            if (precacheBit(c.precache) == 0) continue;
            precacheBit(c.precache);  // spare bit: triangles are always cut to the viewport
        }
        const Image* main = surface.image;
        const bool drawn = pass == 0 ? surface.transparent == 0 : surface.transparent != 0 || surface.secondImage;
        if (!drawn) continue;
        // Only surfaces with a projection have coordinates to offset.
        const ScrollOffset scroll =
            surface.projection != kProjectionNone ? scrollOffset(main, list.scrollPhase) : ScrollOffset{};

        const RenderVertex* eye = b.objectEye;
        RenderVertex* projected = b.objectProjected;
        const Image* image = nullptr;
        bool textured = false;
        if (surface.projection != kProjectionNone) {
            image = pass == 1 && surface.secondImage ? surface.secondImage : main;
            textured = image && image->pixels && image->width > 0 && image->height > 0;
        }
        {
            StageTimer timer(c.stats, c.stats.transformSeconds);
            // Cylindrical, spherical, cubic and UV-mapped surfaces index their own
            // vertex list, textured or not.
            const TextureVertexSet* set = surface.textureVertices;
            const bool ownList = (surface.projection == kProjectionCylindrical ||
                                  surface.projection == kProjectionSpherical ||
                                  surface.projection == kProjectionCubic || surface.projection == kProjectionUVMap) &&
                                 set && set->sources && set->uvs && set->vertexCount <= b.surfaceVertexCapacity;
            if (ownList) {
                gatherSurfaceVertices(c, *set, mesh.pointCount);
                eye = b.surfaceEye;
                projected = b.surfaceProjected;
                if (textured) computeTextureCoords(b.surfaceEye, projected, set->vertexCount, set->uvs, 0, scroll);
            } else if (textured) {
                const bool reflect = surface.reflection && (pass == 1 || !surface.secondImage);
                const TexCoord* uv = reflect ? nullptr : surface.pointUVs;
                computeTextureCoords(b.objectEye, projected, mesh.pointCount, uv, reflect && mesh.normals ? 1 : 0,
                                     scroll);
            }
        }
        if (surface.triangleCount <= 0) continue;
        int n = 0;
        {
            StageTimer timer(c.stats, c.stats.setupSeconds);
            n = setupTriangles(c, eye, projected, surface.triangleList, surface.triangleCount,
                               surface.doubleSided ? 0 : 1, textured ? 1 : 0, triangleBits);
        }
        if (n <= 0) continue;
        StageTimer timer(c.stats, c.stats.rasterSeconds);
        c.stats.trianglesDrawn += liveTriangles(b.triangles, n);
        if (c.options.linesMode) {
            drawEdges(c, b.triangles, n, surface.color);
            continue;
        }
        // A texture without pixels draws in the surface's own colour.
        const int r = surface.color[0], g = surface.color[1], bl = surface.color[2];
        if (textured) {
            const TextureView view{reinterpret_cast<const std::uint32_t*>(image->pixels), image->width, image->height};
            if (pass == 0) drawTexturedTriangles(raster, b.triangles, n, view);
            else drawTexturedAdditiveTriangles(raster, b.triangles, n, view);
        } else {
            if (pass == 0) drawFlatTriangles(raster, b.triangles, n, r, g, bl);
            else drawFlatAdditiveTriangles(raster, b.triangles, n, r, g, bl);
        }
    }
}

// Texture coordinates of a clipped vertex: the true u, v (divided by q).
void trueCoordinates(RenderVertex& v, float q) {
    v.q = q;
    if (q != 0.0f) {
        v.uq /= q;
        v.vq /= q;
    } else {
        v.uq = v.vq = 0.0f;
    }
}

RenderVertex intersect(const RenderVertex& x, const RenderVertex& n, bool textured) {
    const float s = (x.z - 1.0f) / (x.z - n.z);
    RenderVertex out = x;
    out.x = x.x + s * (n.x - x.x);
    out.y = x.y + s * (n.y - x.y);
    out.z = 1.0f;
    if (textured) {
        out.uq = x.uq + s * (n.uq - x.uq);
        out.vq = x.vq + s * (n.vq - x.vq);
    }
    return out;
}

}  // namespace

// Grows an eye/projected vertex pair to needed entries; the old pair stays when
// either new block cannot be had. Smaller requests keep what is there.
static bool growVertexPair(RenderVertex*& eye, RenderVertex*& projected, std::int32_t& capacity, std::int64_t needed) {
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

int sizeRenderBuffers(RenderBuffers& b, std::int64_t points, std::int64_t surfaceVertices, std::int64_t triangles) {
    constexpr std::int64_t kLimit = 1 << 26;  // keeps every count and byte size inside the tracked block size
    points = std::clamp<std::int64_t>(points, 0, kLimit);
    surfaceVertices = std::clamp<std::int64_t>(surfaceVertices, 0, kLimit);
    const std::int64_t listEntries = std::min<std::int64_t>(triangleCapacityFor(std::clamp<std::int64_t>(triangles, 0, kLimit)), 1 << 23);
    if (!growVertexPair(b.objectEye, b.objectProjected, b.pointCapacity, points) ||
        !growVertexPair(b.surfaceEye, b.surfaceProjected, b.surfaceVertexCapacity, surfaceVertices))
        return kOutOfMemory;
    if (listEntries > b.triangleCapacity) {
        auto* list = trackedAllocArray<ScreenTriangle>(listEntries);
        if (!list) return kOutOfMemory;
        trackedFree(b.triangles);
        b.triangles = list;
        b.triangleCapacity = std::int32_t(listEntries);
    }
    return kOk;
}

namespace {

void largestOf(const Mesh& mesh, std::int64_t& points, std::int64_t& vertices, std::int64_t& triangles) {
    points = std::max<std::int64_t>(points, mesh.pointCount);
    for (std::int32_t s = 0; mesh.surfaces && s < mesh.surfaceCount; ++s) {
        const Surface& surface = mesh.surfaces[s];
        triangles = std::max<std::int64_t>(triangles, surface.triangleCount);
        if (surface.textureVertices)
            vertices = std::max<std::int64_t>(vertices, surface.textureVertices->vertexCount);
    }
}

}  // namespace

int sizeRenderBuffersForScenes(RenderBuffers& buffers, Scene* const* scenes, int count) {
    std::int64_t points = 0, vertices = 0, triangles = 0;
    for (int i = 0; scenes && i < count; ++i) {
        const Scene* scene = scenes[i];
        if (!scene) continue;
        for (std::int32_t k = 0; k < scene->objectCount && k < kMaxSceneObjects; ++k) {
            if (scene->objects[k]) largestOf(*scene->objects[k], points, vertices, triangles);
        }
    }
    return sizeRenderBuffers(buffers, points, vertices, triangles);
}

void releaseRenderBuffers(RenderBuffers& b) {
    trackedFree(b.objectEye);
    trackedFree(b.objectProjected);
    trackedFree(b.surfaceEye);
    trackedFree(b.surfaceProjected);
    trackedFree(b.triangles);
    b = RenderBuffers{};
}

void beginDrawing(RenderContext& c, const DrawList& list, const RenderTarget& target, const FrameOptions& options) {
    c.target = target;
    c.options = options;
    c.projection = list.projection;
    c.centreX = float(target.width / 2);
    c.centreY = float(target.height / 2);
    c.stats.trianglesDrawn = 0;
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
    {
        std::int64_t points = 0, vertices = 0, triangles = 0;
        largestOf(*mesh, points, vertices, triangles);
        const RenderBuffers& b = c.buffers;
        if (points > b.pointCapacity || vertices > b.surfaceVertexCapacity ||
            triangleCapacityFor(triangles) > b.triangleCapacity) {
            if (sizeRenderBuffers(c.buffers, points, vertices, triangles) != kOk) return kOutOfMemory;
        }
    }
    bool normals = false;
    for (std::int32_t s = 0; s < mesh->surfaceCount; ++s) normals = normals || mesh->surfaces[s].reflection;
    {
        StageTimer timer(c.stats, c.stats.transformSeconds);
        transformVertices(c, item.modelView, mesh->points, normals ? mesh->normals : nullptr, c.buffers.objectEye,
                          c.buffers.objectProjected, mesh->pointCount);
    }
    drawSurfaces(c, list, *mesh, pass, dissolveKeep(keep));
    return kOk;
}

void transformVertices(const RenderContext& c, const Matrix& modelView, const Vec3* positions, const Vec3* normals,
                       RenderVertex* eye, RenderVertex* projected, int count) {
    const Matrix& m = modelView;
    if (!positions || !eye || count <= 0) return;
    transformPoints(eye, sizeof(RenderVertex), m, positions, sizeof(Vec3), count);
    for (int i = 0; i < count; ++i) {
        eye[i].x = -eye[i].x;
        eye[i].z = -eye[i].z;
        eye[i].q = 0.0f;
    }
    if (normals) {
        for (int i = 0; i < count; ++i) {
            float out[2];
            rotateNormalXY(out, &normals[i].x, m);
            eye[i].nx = out[0];
            eye[i].ny = out[1];
        }
    }
    projectVertices(c, eye, projected, count);
}

void projectVertices(const RenderContext& c, const RenderVertex* eye, RenderVertex* projected, int count) {
    if (!eye || !projected) return;
    for (int i = 0; i < count; ++i) projectOne(c, c.projection, eye[i], projected[i]);
}

void computeTextureCoords(RenderVertex* eye, const RenderVertex* projected, int count, const TexCoord* uv,
                          int reflection, ScrollOffset scroll) {
    if (!eye || !projected) return;
    const float su = scroll.u, sv = scroll.v;
    if (uv) {
        for (int i = 0; i < count; ++i) {
            const float q = projected[i].q;
            eye[i].uq = (su + uv[i].u) * q;
            eye[i].vq = (sv + uv[i].v) * q;
        }
    } else if (reflection) {
        for (int i = 0; i < count; ++i) {
            const float q = projected[i].q;
            eye[i].uq = (eye[i].nx * 0.499999f + 0.5f) * q;
            eye[i].vq = (eye[i].ny * 0.499999f + 0.5f) * q;
        }
    } else {
        for (int i = 0; i < count; ++i) eye[i].uq = eye[i].vq = 0.0f;
    }
}

void projectClippedTriangle(const RenderContext& c, const RenderVertex in[3], ScreenTriangle& out, int textured) {
    for (int k = 0; k < 3; ++k) {
        RenderVertex& v = out.v[k];
        v = RenderVertex{};
        projectOne(c, c.projection, in[k], v);
        if (textured) {
            v.uq = in[k].uq * v.q;
            v.vq = in[k].vq * v.q;
        }
    }
    out.v[0].removed = 0;
}

int setupTriangles(RenderContext& c, const RenderVertex* eye, RenderVertex* projected,
                   const SurfaceTriangle* triangles, int count, int cull, int textured, bool triangleBits) {
    RenderBuffers& b = c.buffers;
    if (!eye || !projected || !triangles || !b.triangles) return 0;
    ScreenTriangle* list = b.triangles;
    const int capacity = b.triangleCapacity;
    int n = 0;
    for (int i = 0; i < count; ++i) {
        const SurfaceTriangle& tri = triangles[i];
        const std::int32_t index[3] = {tri.pointA, tri.pointB, tri.pointC};
        const RenderVertex& e0 = eye[index[0]];
        const RenderVertex& e1 = eye[index[1]];
        const RenderVertex& e2 = eye[index[2]];
        if (triangleBits && precacheActive(c.precache)) {
            if (precacheBit(c.precache) == 0) continue;
        } else {
            if (e0.z < 1.0f && e1.z < 1.0f && e2.z < 1.0f) continue;
            if (cull) {
                const float cx = e1.y * e2.z - e1.z * e2.y;
                const float cy = e1.z * e2.x - e1.x * e2.z;
                const float cz = e1.x * e2.y - e1.y * e2.x;
                if (e0.x * cx + e0.y * cy + e0.z * cz < 0.0f) continue;
            }
        }
        if (n + 2 > capacity) break;  // cannot happen with storage sized for the surface
        if (e0.z >= 1.0f && e1.z >= 1.0f && e2.z >= 1.0f) {
            ScreenTriangle& t = list[n++];
            const RenderVertex* corners[3] = {&e0, &e1, &e2};
            for (int k = 0; k < 3; ++k) {
                t.v[k] = projected[index[k]];
                if (textured) {
                    t.v[k].uq = corners[k]->uq;
                    t.v[k].vq = corners[k]->vq;
                }
                t.v[k].removed = 0;
            }
            t.v[0].id = i;
            continue;
        }
        RenderVertex v[3] = {e0, e1, e2};
        for (int k = 0; k < 3; ++k) {
            const float q = projected[index[k]].q;
            if (textured) trueCoordinates(v[k], q);
            else v[k].q = q;
        }
        // Largest z first: F, M, N.
        auto order = [&](int first, int second) {
            if (v[first].z < v[second].z) std::swap(v[first], v[second]);
        };
        order(1, 2);
        order(0, 1);
        order(1, 2);
        const RenderVertex& f = v[0];
        const RenderVertex& m = v[1];
        const RenderVertex& nv = v[2];
        const bool tex = textured != 0;
        if (m.z >= 1.0f) {
            const RenderVertex i1 = intersect(f, nv, tex);
            const RenderVertex i2 = intersect(m, nv, tex);
            const RenderVertex first[3] = {f, m, i1};
            const RenderVertex second[3] = {m, i1, i2};
            projectClippedTriangle(c, first, list[n], textured);
            list[n++].v[0].id = i;
            projectClippedTriangle(c, second, list[n], textured);
            list[n++].v[0].id = i;
        } else if (f.z >= 1.0f) {
            const RenderVertex in = intersect(f, nv, tex);
            const RenderVertex im = intersect(f, m, tex);
            const RenderVertex one[3] = {f, in, im};
            projectClippedTriangle(c, one, list[n], textured);
            list[n++].v[0].id = i;
        }
    }
    if (n == 0) return 0;
    return clipToViewport(list, n, capacity, textured, c.viewport);
}

}  // namespace mirvak
