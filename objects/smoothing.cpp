// Smoothing vertices: where lighting takes its normals from. A corner of a
// triangle shares a normal with the corners of the same surface at the same
// point whose faces turn from its own by less than the surface's smoothing
// angle; a surface without smoothing keeps each face flat (only coplanar
// neighbours share). Built from the surfaces' triangle lists alone, so a mesh
// made some other way than from "POLS" gets the same treatment.
#include <algorithm>
#include <cmath>

#include "core/memory.h"
#include "core/status.h"
#include "objects/mesh.h"

namespace mirvak {

namespace {

// Groups of corners met at one point beyond this many join the nearest group,
// so that a point shared by a huge fan costs a bounded amount of work.
constexpr int kMaxGroupsPerPoint = 64;
// Faces this close to parallel are one plane for a flat surface (about 0.26°):
// the two triangles of a cut quad differ by rounding only.
constexpr float kCoplanarCosine = 0.99999f;

// The mesh point a surface triangle's index stands on; -1 when out of range.
std::int32_t pointOf(const Mesh& mesh, const Surface& s, std::int32_t index) {
    const TextureVertexSet* set = s.textureVertices;
    if (set && set->sources) {
        if (index < 0 || index >= set->vertexCount) return -1;
        index = set->sources[index];
    }
    return index >= 0 && index < mesh.pointCount ? index : -1;
}

// The outward face normal, unnormalised (its length is twice the area). The
// file's front faces wind so that (b − a) × (c − a) points out in its
// left-handed space; with z stored negated the same product points in, hence
// (c − a) × (b − a) here.
Vec3 faceNormal(const Vec3& a, const Vec3& b, const Vec3& c) {
    const Vec3 e1{c.x - a.x, c.y - a.y, c.z - a.z};
    const Vec3 e2{b.x - a.x, b.y - a.y, b.z - a.z};
    return {e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
}

Vec3 unit(const Vec3& v) {
    const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (!(l > 0.0f)) return {};
    return {v.x / l, v.y / l, v.z / l};
}

float dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The angle of a triangle at corner p between its edges to q and r, radians; 0
// for a degenerate corner. Weighting face normals by it makes a vertex normal
// independent of how the polygons around it were cut into triangles.
float cornerAngle(const Vec3& p, const Vec3& q, const Vec3& r) {
    const Vec3 e1 = unit({q.x - p.x, q.y - p.y, q.z - p.z});
    const Vec3 e2 = unit({r.x - p.x, r.y - p.y, r.z - p.z});
    return std::acos(std::clamp(dot(e1, e2), -1.0f, 1.0f));
}

}  // namespace

void smoothingNormals(const Mesh& mesh, const Vec3* positions, Vec3* out) {
    if (!positions || !out || mesh.smoothVertexCount <= 0) return;
    std::fill(out, out + mesh.smoothVertexCount, Vec3{});
    const std::uint32_t vertices = std::uint32_t(mesh.smoothVertexCount);
    for (std::int32_t s = 0; mesh.surfaces && s < mesh.surfaceCount; ++s) {
        const Surface& surface = mesh.surfaces[s];
        for (std::int32_t t = 0; surface.triangleList && t < surface.triangleCount; ++t) {
            const SurfaceTriangle& tri = surface.triangleList[t];
            const std::int32_t a = pointOf(mesh, surface, tri.pointA);
            const std::int32_t b = pointOf(mesh, surface, tri.pointB);
            const std::int32_t c = pointOf(mesh, surface, tri.pointC);
            if (a < 0 || b < 0 || c < 0) continue;
            const Vec3 f = unit(faceNormal(positions[a], positions[b], positions[c]));
            const Vec3* corner[3] = {&positions[a], &positions[b], &positions[c]};
            const std::int32_t smooth[3] = {tri.smoothA, tri.smoothB, tri.smoothC};
            for (int k = 0; k < 3; ++k) {
                const std::int32_t v = smooth[k];
                if (std::uint32_t(v) >= vertices) continue;
                const float w = cornerAngle(*corner[k], *corner[(k + 1) % 3], *corner[(k + 2) % 3]);
                out[v].x += f.x * w;
                out[v].y += f.y * w;
                out[v].z += f.z * w;
            }
        }
    }
    for (std::int32_t i = 0; i < mesh.smoothVertexCount; ++i) out[i] = unit(out[i]);
}

// How the corners at one point are grouped: walking them in the order of the
// surfaces' triangle lists, a corner joins the newest group of its surface at
// that point whose opening face turns from its own face by less than the
// surface's limit, else opens a group of its own (at most kMaxGroupsPerPoint,
// then it joins the nearest). Groups are numbered in the order they open.
//
// Done point by point over a list of every point's corners, so that the scratch
// is one index a corner (and one a point) whatever the number of groups: a
// corner is named by its id, 3 × the place of its triangle in the surfaces'
// lists taken one after the other + its corner 0..2.
int computeSmoothing(Mesh* meshPointer) {
    if (!meshPointer) return kMissingArgument;
    Mesh& mesh = *meshPointer;
    // An instance smooths as the mesh it shares its surfaces with: made once, there.
    if (Mesh* loaded = mesh.instanceOf) {
        if (!loaded->smoothPoints) {
            if (const int rc = computeSmoothing(loaded); rc != kOk) return rc;
        }
        mesh.smoothVertexCount = loaded->smoothVertexCount;
        mesh.smoothPoints = loaded->smoothPoints;
        mesh.smoothNormals = loaded->smoothNormals;
        return kOk;
    }
    trackedFree(mesh.smoothPoints);
    trackedFree(mesh.smoothNormals);
    mesh.smoothPoints = nullptr;
    mesh.smoothNormals = nullptr;
    mesh.smoothVertexCount = 0;
    const std::int32_t surfaces = mesh.surfaces ? mesh.surfaceCount : 0;
    std::int64_t corners = 0;
    for (std::int32_t s = 0; s < surfaces; ++s) {
        if (mesh.surfaces[s].triangleList) corners += 3 * std::int64_t(mesh.surfaces[s].triangleCount);
    }
    if (corners > INT32_MAX) return kOutOfMemory;

    // triangleBase[s]: the place of surface s's first triangle; firstCorner[p]:
    // where point p's corners begin in cornerList (p + 1: where they end).
    std::int32_t* triangleBase = trackedAllocArray<std::int32_t>(std::int64_t(surfaces) + 1);
    std::int32_t* firstCorner = trackedAllocArray<std::int32_t>(std::int64_t(mesh.pointCount) + 1);
    std::int32_t* cornerList = trackedAllocArray<std::int32_t>(corners);
    auto freeScratch = [&] {
        trackedFree(triangleBase);
        trackedFree(firstCorner);
        trackedFree(cornerList);
    };
    if (!triangleBase || !firstCorner || (corners > 0 && !cornerList)) {
        freeScratch();
        return kOutOfMemory;
    }
    for (std::int32_t s = 0; s < surfaces; ++s) {
        const Surface& surface = mesh.surfaces[s];
        triangleBase[s + 1] = triangleBase[s] + (surface.triangleList ? surface.triangleCount : 0);
    }
    auto cornerPoints = [&](const Surface& surface, const SurfaceTriangle& tri, std::int32_t out[3]) {
        out[0] = pointOf(mesh, surface, tri.pointA);
        out[1] = pointOf(mesh, surface, tri.pointB);
        out[2] = pointOf(mesh, surface, tri.pointC);
        return out[0] >= 0 && out[1] >= 0 && out[2] >= 0;
    };
    // The surface and the entry of a corner id.
    auto entryOf = [&](std::int32_t id, std::int32_t& s) -> SurfaceTriangle& {
        const std::int32_t place = id / 3;
        s = std::int32_t(std::upper_bound(triangleBase, triangleBase + surfaces + 1, place) - triangleBase) - 1;
        return mesh.surfaces[s].triangleList[place - triangleBase[s]];
    };
    auto smoothField = [](SurfaceTriangle& tri, int k) -> std::int32_t& {
        return k == 0 ? tri.smoothA : k == 1 ? tri.smoothB : tri.smoothC;
    };

    // Each point's corners, in id order.
    for (int pass = 0; pass < 2; ++pass) {
        for (std::int32_t s = 0; s < surfaces; ++s) {
            Surface& surface = mesh.surfaces[s];
            for (std::int32_t t = 0; surface.triangleList && t < surface.triangleCount; ++t) {
                SurfaceTriangle& tri = surface.triangleList[t];
                std::int32_t points[3];
                if (!cornerPoints(surface, tri, points)) {
                    tri.smoothA = tri.smoothB = tri.smoothC = -1;  // never drawn lit: the pipeline skips it
                    continue;
                }
                for (int k = 0; k < 3; ++k) {
                    if (pass == 0) ++firstCorner[points[k] + 1];
                    else cornerList[firstCorner[points[k]]++] = 3 * (triangleBase[s] + t) + k;
                }
            }
        }
        if (pass == 0) {
            for (std::int32_t p = 0; p < mesh.pointCount; ++p) firstCorner[p + 1] += firstCorner[p];
        } else {  // each entry moved on to where the next point's corners begin
            for (std::int32_t p = mesh.pointCount; p > 0; --p) firstCorner[p] = firstCorner[p - 1];
            firstCorner[0] = 0;
        }
    }

    // Group the corners at each point; a corner's smoothing field holds, for
    // now, the id of the corner that opened its group.
    for (std::int32_t p = 0; p < mesh.pointCount; ++p) {
        Vec3 groupFace[kMaxGroupsPerPoint];     // the unit normal of the face that opened each
        std::int32_t opener[kMaxGroupsPerPoint];
        std::int32_t open = 0, surfaceNow = -1;
        float limit = 0.0f;
        for (std::int32_t i = firstCorner[p]; i < firstCorner[p + 1]; ++i) {
            const std::int32_t id = cornerList[i];
            std::int32_t s = 0;
            SurfaceTriangle& tri = entryOf(id, s);
            const Surface& surface = mesh.surfaces[s];
            if (s != surfaceNow) {  // groups are made within one surface
                surfaceNow = s;
                open = 0;
                // Faces within the angle join; a surface without smoothing joins coplanar faces only.
                const float angle = surface.smoothingAngle;
                limit = angle > 0.0f && angle < 3.1415927f ? std::max(std::cos(angle), -1.0f)
                        : angle > 0.0f                   ? -1.0f
                                                         : kCoplanarCosine;
            }
            std::int32_t points[3];
            cornerPoints(surface, tri, points);
            const Vec3 face = unit(faceNormal(mesh.points[points[0]], mesh.points[points[1]], mesh.points[points[2]]));
            std::int32_t chosen = -1, nearest = -1;
            float best = -2.0f;
            for (std::int32_t g = open - 1; g >= 0; --g) {  // newest first
                const float d = dot(face, groupFace[g]);
                if (d >= limit) {
                    chosen = g;
                    break;
                }
                if (d > best) {
                    best = d;
                    nearest = g;
                }
            }
            if (chosen < 0 && open >= kMaxGroupsPerPoint) chosen = nearest;
            if (chosen < 0) {
                chosen = open++;
                groupFace[chosen] = face;
                opener[chosen] = id;
            }
            smoothField(tri, id % 3) = opener[chosen];
        }
    }

    // Number the groups in the order they opened: walking the corners in id
    // order, an opener takes the next number, and any other corner its
    // opener's, which came before it and already holds its number.
    std::int32_t groups = 0;
    for (std::int32_t s = 0; s < surfaces; ++s) {
        Surface& surface = mesh.surfaces[s];
        surface.firstSmoothVertex = groups;
        for (std::int32_t t = 0; surface.triangleList && t < surface.triangleCount; ++t) {
            SurfaceTriangle& tri = surface.triangleList[t];
            if (tri.smoothA < 0) continue;
            for (int k = 0; k < 3; ++k) {
                const std::int32_t id = 3 * (triangleBase[s] + t) + k;
                std::int32_t& field = smoothField(tri, k);
                if (field == id) {
                    field = groups++;
                } else {
                    std::int32_t openerSurface = 0;
                    field = smoothField(entryOf(field, openerSurface), field % 3);
                }
            }
        }
        surface.smoothVertexCount = groups - surface.firstSmoothVertex;
    }
    freeScratch();

    mesh.smoothPoints = trackedAllocArray<std::int32_t>(groups);
    mesh.smoothNormals = trackedAllocArray<Vec3>(groups);
    if (groups > 0 && (!mesh.smoothPoints || !mesh.smoothNormals)) {
        trackedFree(mesh.smoothPoints);
        trackedFree(mesh.smoothNormals);
        mesh.smoothPoints = nullptr;
        mesh.smoothNormals = nullptr;
        return kOutOfMemory;
    }
    // Each vertex stands on the point of every corner that uses it.
    for (std::int32_t s = 0; s < surfaces; ++s) {
        const Surface& surface = mesh.surfaces[s];
        for (std::int32_t t = 0; surface.triangleList && t < surface.triangleCount; ++t) {
            const SurfaceTriangle& tri = surface.triangleList[t];
            if (tri.smoothA < 0) continue;
            mesh.smoothPoints[tri.smoothA] = pointOf(mesh, surface, tri.pointA);
            mesh.smoothPoints[tri.smoothB] = pointOf(mesh, surface, tri.pointB);
            mesh.smoothPoints[tri.smoothC] = pointOf(mesh, surface, tri.pointC);
        }
    }
    mesh.smoothVertexCount = groups;
    smoothingNormals(mesh, mesh.points, mesh.smoothNormals);
    return kOk;
}

}  // namespace mirvak
