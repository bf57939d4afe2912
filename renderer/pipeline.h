// Mesh pipeline: draws one object of a draw list with its model-view matrix
// (surfaces.cpp, setup.cpp, record.cpp; their shared parts in pipeline_parts.h).
// Points are transformed and projected once per object and pass; surface by
// surface the triangles are culled, near-clipped at z = 1, projected, cut to the
// context's viewport and handed to one of the four rasterisers.
//
// Everything it works with comes from the context it is handed: the work
// storage, the frame set up by beginDrawing, the precache reader, the counters.
#pragma once

#include <cstdint>

#include "renderer/render_context.h"

namespace mirvak {

struct Mesh;
struct Scene;
struct Vec3;
struct TexCoord;
struct SurfaceTriangle;

// ---- Work storage -------------------------------------------------------------

// Storage for objects of up to points points, surface vertex lists of up to
// surfaceVertices entries and surfaces of up to triangles triangles; keeps what
// is already big enough. With recordTriangles, the triangle list also has room
// for that many triangles' worst case together (up to kRecordListEntries
// entries): a frame recorded for several threads then holds many surfaces at
// once. 0; -5 when tracked memory runs out (old storage kept).
int sizeRenderBuffers(RenderBuffers& buffers, std::int64_t points, std::int64_t surfaceVertices,
                      std::int64_t triangles, std::int64_t recordTriangles = 0);
// sizeRenderBuffers for the largest mesh of every loaded scene in scenes; with
// recorded (a context drawing with several threads), the list for all the
// triangles of the scene that has most, together.
int sizeRenderBuffersForScenes(RenderBuffers& buffers, Scene* const* scenes, int count, bool recorded = false);
// The compact list of a recorded frame's unlit entries (RenderBuffers::records),
// and with lit that of its lit ones (litRecords), beside the triangle list, if
// there is none yet; sizeRenderBuffers makes the unlit one with a record's
// room, and both grow with the list from then on. 0; -5 out of memory.
int growRecords(RenderBuffers& buffers, bool lit = false);
// Lighting's storage for objects of up to smoothVertices smoothing vertices;
// keeps what is already big enough. 0; -5 when tracked memory runs out.
int sizeLightingBuffers(RenderBuffers& buffers, std::int64_t smoothVertices);
// Gives the storage back and forgets it (before the tracked memory is swept).
void releaseRenderBuffers(RenderBuffers& buffers);

// ---- Stages -------------------------------------------------------------------

// The texture offset a surface's scrolling image adds to its coordinates.
struct ScrollOffset {
    float u = 0.0f;
    float v = 0.0f;
};

// Sets c up to draw list into target: the projection, the target's centre, the
// options; the triangle counter restarts at 0; with more than one worker thread
// the frame's rasteriser calls are recorded from here on. The options' clear is
// done here with one thread, else by each band before it first draws.
void beginDrawing(RenderContext& c, const DrawList& list, const RenderTarget& target, const FrameOptions& options);
// Draws what was recorded since beginDrawing (or the last call), band by band
// on the context's workers, and forgets it. Nothing when nothing is recorded
// and no clear is pending.
// Every band draws the recorded calls in their order, so each pixel sees the
// same writes in the same order as with one thread.
void drawRecorded(RenderContext& c);
// Ends the frame begun by beginDrawing: drawRecorded, then recording stops.
void endDrawing(RenderContext& c);
// Draws a draw-list item in pass 0 (opaque) or 1 (additive). In pass 0 with the
// list's precache on, it reads the item's surface and triangle bits. 0 drawn or
// nothing to draw; -2 no mesh; -14 morph-target mesh; -5 no room for its points.
int drawObject(RenderContext& c, const DrawList& list, const DrawItem& item, int pass);
// eye := M·p with x and z negated, q = 0; with normals, nx and ny := the normal
// turned by M's 3×3 part; then projectVertices(c, eye, projected, count).
void transformVertices(const RenderContext& c, const Matrix& modelView, const Vec3* positions, const Vec3* normals,
                       RenderVertex* eye, RenderVertex* projected, int count);
// projected[i] := the screen position, depth and 1/w of eye[i] (uq, vq untouched).
void projectVertices(const RenderContext& c, const RenderVertex* eye, RenderVertex* projected, int count);
// uq, vq of eye[i] := (scroll + uv[i]) × q, or reflection coordinates from the
// normal × q, or 0 when neither is given; q from projected[i].
void computeTextureCoords(RenderVertex* eye, const RenderVertex* projected, int count, const TexCoord* uv,
                          int reflection, ScrollOffset scroll);
// Culls, near-clips and projects count triangles indexing eye and projected into
// the context's triangle list from entry c.listStart on, then cuts them to the
// viewport. Returns the entries written (removed ones included). With triangleBits and the
// precache reader active, one bit per triangle replaces the two geometric tests.
// With shades (lighting), each corner's shade (shades[SurfaceTriangle::smoothA..C],
// shadeCount entries) goes into its vertex's nx, ny, nz and is carried through clipping.
int setupTriangles(RenderContext& c, const RenderVertex* eye, RenderVertex* projected,
                   const SurfaceTriangle* triangles, int count, int cull, int textured, bool triangleBits,
                   const Shade* shades = nullptr, std::int32_t shadeCount = 0);
// Projects the three clipped eye-space vertices (true u, v in uq, vq) into out.
void projectClippedTriangle(const RenderContext& c, const RenderVertex in[3], ScreenTriangle& out, int textured);

}  // namespace mirvak
