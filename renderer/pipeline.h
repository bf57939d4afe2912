// Mesh pipeline: draws one object with the model-view matrix the frame renderer
// has composed. Points are transformed and projected once per object and pass;
// surface by surface the triangles are culled, near-clipped at z = 1, projected,
// cut to the viewport and handed to one of the four rasterisers.
//
// Work storage is process-wide and sized once after loading
// (sizeRenderBuffers) to the largest object, surface vertex list and triangle
// list to be drawn; a frame allocates nothing. An object bigger than the
// storage makes it grow once (never per frame once everything has been seen).
#pragma once

#include <cstdint>

#include "renderer/clip.h"

namespace mirvak {

struct Mesh;
struct Scene;
struct Vec3;
struct TexCoord;
struct SurfaceTriangle;

// ---- Work storage -------------------------------------------------------------

struct RenderBuffers {
    RenderVertex* objectEye = nullptr;        // eye-space points of the object being drawn
    RenderVertex* objectProjected = nullptr;  // their screen-space projections
    RenderVertex* surfaceEye = nullptr;       // a surface's own vertex list, eye space
    RenderVertex* surfaceProjected = nullptr; // and projected
    ScreenTriangle* triangles = nullptr;      // triangles of the surface being drawn
    std::int32_t pointCapacity = 0;
    std::int32_t surfaceVertexCapacity = 0;
    std::int32_t triangleCapacity = 0;        // entries: near clipping doubles, viewport cuts add
};
RenderBuffers& renderBuffers();

// Storage for objects of up to points points, surface vertex lists of up to
// surfaceVertices entries and surfaces of up to triangles triangles; keeps what
// is already big enough. 0; -5 when tracked memory runs out (old storage kept).
int sizeRenderBuffers(std::int64_t points, std::int64_t surfaceVertices, std::int64_t triangles);
// sizeRenderBuffers for the largest mesh of every loaded scene in scenes.
int sizeRenderBuffersForScenes(Scene* const* scenes, int count);
// Forgets the storage (before the tracked memory is swept at teardown).
void releaseRenderBuffers();

// ---- Per-frame settings and counters ------------------------------------------------

struct PipelineStats {
    std::int64_t trianglesDrawn = 0;  // live triangles handed to the rasterisers
    bool timing = false;              // measure the stages below (benchmarks, --stats)
    double transformSeconds = 0;      // transforms, projections, texture coordinates
    double setupSeconds = 0;          // culling, near and viewport clipping
    double rasterSeconds = 0;         // the rasterisers
};
PipelineStats& pipelineStats();

// 1: triangles are drawn as their edges in the surface colour (lines mode).
void setLinesMode(int on);

// ---- Stages -------------------------------------------------------------------

// Draws a mesh in pass 0 (opaque) or 1 (additive). 0 drawn or nothing to draw;
// -2 null mesh; -14 morph-target mesh; -5 no room for its points.
int drawObject(Mesh* mesh, int pass);
// eye := M·p with x and z negated, q = 0; with normals, nx and ny := the normal
// turned by M's 3×3 part; then projectVertices(eye, projected, count).
void transformVertices(const Vec3* positions, const Vec3* normals, RenderVertex* eye, RenderVertex* projected,
                       int count);
// projected[i] := the screen position, depth and 1/w of eye[i] (uq, vq untouched).
void projectVertices(const RenderVertex* eye, RenderVertex* projected, int count);
// uq, vq of eye[i] := (scroll + uv[i]) × q, or reflection coordinates from the
// normal × q, or 0 when neither is given; q from projected[i].
void computeTextureCoords(RenderVertex* eye, const RenderVertex* projected, int count, const TexCoord* uv,
                          int reflection);
// Culls, near-clips and projects count triangles indexing eye and projected into
// the triangle list, then cuts them to the viewport. Returns the entries of the
// list (removed ones included). With the precache's triangle bits on, one bit
// per triangle replaces the two geometric tests.
int setupTriangles(const RenderVertex* eye, RenderVertex* projected, const SurfaceTriangle* triangles, int count,
                   int cull, int textured);
// Projects the three clipped eye-space vertices (true u, v in uq, vq) into out.
void projectClippedTriangle(const RenderVertex in[3], ScreenTriangle& out, int textured);
// The scroll offsets of the current surface (tests).
void setScrollOffsets(float su, float sv);
// Triangle bits: 1 makes setupTriangles read one precache bit per triangle.
void setTriangleBits(int on);

}  // namespace mirvak
