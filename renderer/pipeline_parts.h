// The mesh pipeline's parts, for its own three files only:
//   setup.cpp     points transformed and projected, texture coordinates, and a
//                 surface's triangles culled, near-clipped and projected;
//   record.cpp    rasteriser calls made at once or recorded, and a recorded
//                 frame drawn band by band on the workers; a big surface set
//                 up range by range on them;
//   surfaces.cpp  objects and their surfaces, lighting, the work storage.
// renderer/pipeline.h is the module's interface.
#pragma once

#include <chrono>
#include <cstdint>
#include <limits>

#include "renderer/pipeline.h"

namespace mirvak::pipeline {

// Near clipping doubles a surface's triangles at most; the viewport clipper
// appends replacements for those crossing an edge, which are few.
inline std::int64_t triangleCapacityFor(std::int64_t triangles) { return 2 * triangles + triangles + 4096; }

// Adds the time since start to one stage's total when timing is on.
struct StageTimer {
    using Clock = std::chrono::steady_clock;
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

// The pixel rows a run of list entries can touch: from the least to the
// greatest corner y, widened by two rows so that no rasteriser's or line's
// rounding reaches past it. A band outside a command's rows skips it whole.
struct RowSpan {
    float low = std::numeric_limits<float>::infinity();
    float high = -std::numeric_limits<float>::infinity();
    bool wild = false;  // a y that is NaN: any row
    void add(float a, float b, float c) {
        low = std::min(low, std::min(a, std::min(b, c)));
        high = std::max(high, std::max(a, std::max(b, c)));
        wild = wild | (a != a) | (b != b) | (c != c);
    }
    void add(const ScreenTriangle& t) { add(t.v[0].y, t.v[1].y, t.v[2].y); }
    void add(const RowSpan& o) {
        low = std::min(low, o.low);
        high = std::max(high, o.high);
        wild = wild || o.wild;
    }
    void into(DrawCommand& d) const;
};

// Projection of one eye record with P (element 14 already +1): x, y in pixels,
// z the depth, q = 1/w (1 when w is 0 or 1). The products and sums are
// projectPoints' own, in its order, written out here so that they inline.
inline void projectOne(const RenderContext& c, const Matrix& p, const RenderVertex& e, RenderVertex& out) {
    const float x = e.x, y = e.y, z = e.z;
    float v[4] = {p[0] * x + p[1] * y + p[2] * z + p[3], p[4] * x + p[5] * y + p[6] * z + p[7],
                  p[8] * x + p[9] * y + p[10] * z + p[11], p[12] * x + p[13] * y + p[14] * z + p[15]};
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

// ---- setup.cpp ------------------------------------------------------------------

// One surface's triangles as setup reads them.
struct SetupSource {
    const RenderVertex* eye = nullptr;        // eye-space records (uq, vq set when textured)
    const RenderVertex* projected = nullptr;  // their projections, index for index
    const SurfaceTriangle* triangles = nullptr;
    int count = 0;
    bool cull = false;                        // single-sided: back faces dropped
    bool textured = false;
    // Lit: the smoothing vertices' shades (shadeCount of them), one per corner
    // by SurfaceTriangle::smoothA..C; a corner without one is black.
    const Shade* shades = nullptr;
    std::int32_t shadeCount = 0;
};

// How a range's entries are written.
enum class SetupMode : std::uint8_t {
    kDirect,   // whole entries, drawn at once: no keys, no rows
    kKeyed,    // whole entries, keyed and their rows taken in, for a record
    kCompact,  // a record's entries wholly inside the viewport compact (records or
               // litRecords, keyed), the others whole in list for the viewport clipper
};

// Where a range's entries go: capacity entries from list (and from keys,
// records, litRecords beside it, as the mode needs).
struct SetupOut {
    ScreenTriangle* list = nullptr;
    std::int32_t* keys = nullptr;
    RecordTriangle* records = nullptr;
    LitRecordTriangle* litRecords = nullptr;
    int capacity = 0;
};

// What a range wrote.
struct SetupCounts {
    int written = 0;         // entries (compact: the compact entries)
    int firstCrossing = -1;  // kDirect, kKeyed: the first entry reaching past the viewport (or not finite)
    int crossing = 0;        // kCompact: the whole entries in list, every one of which reaches past it
    RowSpan span;            // kKeyed, kCompact: the rows of all of them
};

// Triangles [from, to) of a surface set up: culled, near-clipped and
// projected, not yet cut to the viewport. Entries carry their triangle's index
// in the surface, whatever range they were set up in. With bits, one precache
// bit per triangle replaces the two geometric tests while the reader lasts.
// Compact records and their keys are written past this processor's caches:
// the task that wrote them ends with finishStreaming.
template <SetupMode kMode>
SetupCounts setupRange(const RenderContext& c, const SetupSource& src, PrecacheReader* bits, int from, int to,
                       const SetupOut& out);
void finishStreaming();
// The whole surface into the context's list from listStart on, cut to the
// viewport, keyed when the frame is recorded: returns the entries written,
// span their rows and live how many of them are drawn.
int setupWhole(RenderContext& c, const SetupSource& src, bool triangleBits, RowSpan& span, int& live);
// The keys of count whole entries (the viewport clipper's pieces).
void keyEntries(const ScreenTriangle* list, std::int32_t* keys, int count);
// An entry wholly inside the viewport as its record draws it.
RecordTriangle compactEntry(const ScreenTriangle& t);
LitRecordTriangle litCompactEntry(const ScreenTriangle& t);
// Live (not removed) entries of a list.
int liveTriangles(const ScreenTriangle* list, int n);
// A surface's texture coordinates over its object's points, shared out among
// the workers as the transform was.
void objectTextureCoords(const RenderContext& c, RenderVertex* eye, const RenderVertex* projected, int count,
                         const TexCoord* uv, int reflection, ScrollOffset scroll);
// An object's points in tasks of equal size, as many for every thread. chunk:
// points per task.
int pointTasks(const RenderContext& c, int count, int& chunk);

// ---- record.cpp -----------------------------------------------------------------

// Tasks a surface of this many triangles is set up in (1: on the drawing thread).
int setupTasksFor(const RenderContext& c, int triangles);
// One rasteriser call, made now or drawn later from the record, with the
// buffers its entries are in.
void dispatch(const DrawCommand& d, const RenderBuffers& b);
// A surface set up by the workers in tasks ranges and recorded (proto: its
// command; first, count and the rows are filled in per range); the record
// draws what one setupWhole over the surface and one command would.
void setupAndRecord(RenderContext& c, const DrawCommand& proto, int tasks, const SetupSource& src);

}  // namespace mirvak::pipeline
