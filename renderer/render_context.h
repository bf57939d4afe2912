// The renderer's state, all of it: what one drawer of frames owns (the render
// context) and what one frame's evaluation of a scene produces (the draw list).
//
// Nothing in the renderer is process-wide: every operation reaches its state
// through the context it is handed. A context is a plain value, so several can
// exist at once, each drawing its own part of a frame; a draw list is written
// once per frame by renderFrame's evaluation and only read while drawing, so
// contexts could share one. The trig tables (core/maths.h) are the one shared
// input, filled before any frame and read-only afterwards.
#pragma once

#include <cstdint>

#include "renderer/clip.h"
#include "renderer/lighting.h"
#include "renderer/precache.h"
#include "renderer/raster.h"
#include "renderer/transform.h"
#include "scene/scene.h"

namespace mirvak {

struct Mesh;
struct Vec3;
class WorkerPool;

// ---- Drawing by bands -----------------------------------------------------------

// One rasteriser call of a frame, recorded instead of made when the frame is
// drawn by several threads; the recorded calls are drawn in their order once
// per band (RasterState's band), each band by one thread at a time.
enum class DrawKind : std::uint8_t {
    kFlat, kFlatAdditive, kTextured, kTexturedAdditive, kEdges, kShadedFlat, kShadedTextured
};

struct DrawCommand {
    DrawKind kind = DrawKind::kFlat;
    RasterState state;                 // the band is set when drawn
    TextureView texture;               // textured kinds
    std::uint8_t rgb[3] = {};          // flat kinds and edges: the surface colour
    std::int32_t first = 0;            // entries [first, first + count) of the work storage's triangle list
    std::int32_t count = 0;
    bool compact = false;              // of its compact list (records) instead: an unlit kind, recorded
    // Rows its entries can touch at most: a band that shares none with them skips it.
    std::int32_t rowFirst = INT32_MIN;
    std::int32_t rowLast = INT32_MAX;
};
constexpr std::int32_t kDrawCommandCapacity = 1024;  // a full record is drawn before more are taken
// Entries of the triangle list a recorded frame may have beyond one surface's
// worst case (55 MB with their row keys and compact entries): enough for a
// frame of about 80 000 triangles to be drawn in one go. Drawing the record surface by surface costs a wait for the
// slowest thread each time, in narrower bands that more triangles straddle.
constexpr std::int32_t kRecordListEntries = 1 << 18;

// ---- Work storage -------------------------------------------------------------

// Tracked blocks sized once after loading (sizeRenderBuffers) to the largest
// object, surface vertex list and triangle list to be drawn; a frame allocates
// nothing. An object bigger than the storage makes it grow once. The owner gives
// them back with releaseRenderBuffers before the tracked memory is swept.
struct RenderBuffers {
    RenderVertex* objectEye = nullptr;        // eye-space points of the object being drawn
    RenderVertex* objectProjected = nullptr;  // their screen-space projections
    RenderVertex* surfaceEye = nullptr;       // a surface's own vertex list, eye space
    RenderVertex* surfaceProjected = nullptr; // and projected
    // Triangles of the surface being drawn; while a frame is recorded, of every
    // surface recorded since the last time the record was drawn.
    ScreenTriangle* triangles = nullptr;
    // Beside triangles, entry for entry: the rows of each recorded entry
    // (packRows), which the bands test before they read the entry itself.
    std::int32_t* rowKeys = nullptr;
    // Beside triangles too, once a frame is recorded (growRecords): the unlit
    // entries wholly inside the viewport, recorded compact.
    RecordTriangle* records = nullptr;
    DrawCommand* commands = nullptr;          // kDrawCommandCapacity entries
    // Lighting only, sized when a lit object first needs them (sizeLightingBuffers).
    Shade* shades = nullptr;                  // the object's smoothing vertices' shades this frame
    Vec3* smoothNormals = nullptr;            // their normals when the object morphs this frame
    std::int32_t smoothVertexCapacity = 0;
    std::int32_t pointCapacity = 0;
    std::int32_t surfaceVertexCapacity = 0;
    std::int32_t triangleCapacity = 0;        // entries: near clipping doubles, viewport cuts add
    // One mark per surface vertex list entry: the entry is filled for the
    // surface being drawn when its mark is surfaceMark (only the entries its
    // triangles use are filled).
    std::uint32_t* surfaceMarks = nullptr;
    std::uint32_t surfaceMark = 0;
    std::int32_t surfaceMarkCapacity = 0;
};

// ---- Counters -------------------------------------------------------------------

struct PipelineStats {
    std::int64_t trianglesDrawn = 0;  // live triangles handed to the rasterisers in the last frame
    bool timing = false;              // measure the stages below (benchmarks, --stats)
    double transformSeconds = 0;      // transforms, projections, texture coordinates
    double setupSeconds = 0;          // culling, near and viewport clipping
    double rasterSeconds = 0;         // the rasterisers
};

// ---- One frame ------------------------------------------------------------------

// Where a frame is seen from: a camera's evaluated pose.
struct CameraPose {
    float pitch = 0;            // degrees
    float negHeading = 0;       // minus the heading, degrees
    float bank = 0;             // degrees
    float x = 0, y = 0, z = 0;  // position × unitScale, z not negated
};

// What the caller decides about a frame; everything else comes from the scene.
struct FrameOptions {
    float frameFraction = 0.0f;  // 0..1 of the scene's playing time
    float scrollPhase = 0.0f;    // texture scroll cycle: just below 1 falling to 0, then 0 to −1 every 2 s
    bool bilinear = false;       // bilinear texture filtering
    bool linesMode = false;      // triangle edges in their surface colour instead of filled triangles
    bool lighting = false;       // shade opaque surfaces by the scene's lights; off, pixels as without it
    // Fill the target with clearColour (and its depth with the farthest value)
    // before anything is drawn, as clearFrame would; with several threads each
    // band clears its own rows.
    bool clear = false;
    std::uint32_t clearColour = 0;  // 0xAARRGGBB, as clearColour makes it
    // Seen from this pose instead of the scene's camera (a free camera); null
    // for the scene's own. Not owned.
    const CameraPose* camera = nullptr;
};

// One object item of the scene as this frame draws it.
struct DrawItem {
    Mesh* mesh = nullptr;   // null for an item without a mesh (it still owns a precache object bit)
    Matrix modelView;       // object space → eye space, camera included; set for meshes that are not null objects
    float opacity = 1.0f;   // 1 − dissolve; values outside 0..1 are clamped when drawn, NaN draws opaque
    bool morphed = false;   // its points are rewritten by morphs this frame (lighting renews its normals)
};

// The scene evaluated at one moment: camera, every object's channels, morphs,
// dissolve and ancestors. Morphs go into each mesh's working points and normals
// (evaluation results the renderer owns); the rest is here.
struct DrawList {
    std::int32_t count = 0;            // object items, in the scene's list order
    DrawItem items[kMaxSceneItems];
    Matrix projection;                 // the camera's, element 14 set to +1: the pipeline looks along +z
    float scrollPhase = 0.0f;          // FrameOptions::scrollPhase
    bool usePrecache = false;          // the scene has a precache: one object bit per item in the opaque pass
    LightSet lights;                   // the scene's lights and ambient light, eye space
};

// ---- The context ----------------------------------------------------------------

struct RenderContext {
    TransformState transform;          // the camera projection and each object's composition
    RenderBuffers buffers;
    Viewport viewport;                 // where this context draws, set by its owner
    PrecacheReader precache;           // positioned at the frame's record by renderFrame
    PipelineStats stats;
    DrawList drawList;                 // renderFrame's evaluation of the current frame
    // The frame being drawn, set by beginDrawing.
    RenderTarget target;
    FrameOptions options;
    Matrix projection;                 // the draw list's
    float centreX = 0.0f;              // the target's centre pixel: width / 2, height / 2
    float centreY = 0.0f;
    bool skipped[kMaxSceneItems] = {}; // items whose precache object bit was 0 in this frame's opaque pass
    // Threads lent by the owner for drawing a frame: with more than one, the
    // frame's rasteriser calls are recorded, then drawn band by band (a few
    // bands per thread), each band in its own rows, and big surfaces are set
    // up by all of them. Null or one thread: drawn at once on the caller's thread.
    WorkerPool* workers = nullptr;
    bool recording = false;            // this frame's calls are being recorded (set by beginDrawing)
    std::int32_t listStart = 0;        // where triangle setup writes in the triangle list: after what is recorded
    std::int32_t recorded = 0;         // commands recorded and not yet drawn
    bool clearPending = false;         // options.clear: the bands clear their rows when they next draw
};

}  // namespace mirvak
