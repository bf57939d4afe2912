#include "renderer/pipeline.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "core/memory.h"
#include "core/status.h"
#include "core/worker_pool.h"
#include "images/image.h"
#include "objects/mesh.h"
#include "renderer/precache.h"
#include "renderer/lighting.h"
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
    void into(DrawCommand& d) const {
        constexpr float kFar = 1.0e9f;  // rows beyond any target: no need to narrow
        // Nothing taken in (low above high, a span not kept) could be anywhere too.
        if (wild || !(low >= -kFar && low <= high && high <= kFar)) {
            d.rowFirst = std::numeric_limits<std::int32_t>::min();
            d.rowLast = std::numeric_limits<std::int32_t>::max();
            return;
        }
        d.rowFirst = std::int32_t(std::floor(low)) - 2;
        d.rowLast = std::int32_t(std::floor(high)) + 2;
    }
};

// A recorded entry's rows: into its key, for the bands, and into span, for its command.
void keyEntry(const ScreenTriangle& t, std::int32_t& key, RowSpan& span) {
    span.add(t);
    key = packRows(t.v[0].y, t.v[1].y, t.v[2].y);
}

// An entry wholly inside the viewport as its record draws it.
RecordTriangle compactEntry(const ScreenTriangle& t) {
    RecordTriangle r;
    for (int k = 0; k < 3; ++k) {
        const RenderVertex& v = t.v[k];
        r.v[k] = RecordCorner{v.x, v.y, v.z, v.q, v.uq, v.vq};
    }
    return r;
}

// A range's records and keys go straight to memory, past this processor's
// caches. Another processor draws most of them, so the lines they land on were
// last read there, a frame ago; a plain store would first have to fetch each
// line back from it. The range's task ends with finishStreaming, which makes
// them visible before the pool hands them on.
using StreamWord = long long __attribute__((may_alias));
inline void streamRecord(RecordTriangle& to, const RecordTriangle& from) {
#if defined(__x86_64__)
    static_assert(sizeof(RecordTriangle) % sizeof(StreamWord) == 0);
    StreamWord words[sizeof(RecordTriangle) / sizeof(StreamWord)];
    std::memcpy(words, &from, sizeof from);
    auto* out = reinterpret_cast<StreamWord*>(&to);
    for (std::size_t k = 0; k < std::size(words); ++k) _mm_stream_si64(out + k, words[k]);
#else
    to = from;
#endif
}

inline void streamKey(std::int32_t& to, std::int32_t key) {
#if defined(__x86_64__)
    _mm_stream_si32(&to, key);
#else
    to = key;
#endif
}

inline void finishStreaming() {
#if defined(__x86_64__)
    _mm_sfence();
#endif
}

// The keys of entries the viewport clipper appended.
void keyEntries(const ScreenTriangle* list, std::int32_t* keys, int count) {
    for (int i = 0; i < count; ++i) keys[i] = packRows(list[i].v[0].y, list[i].v[1].y, list[i].v[2].y);
}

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

// A line's pixels in the rows of state's band (and inside its viewport).
void drawLine(const RasterState& state, float x0, float y0, float x1, float y1, std::uint32_t colour) {
    const RenderTarget& target = state.target;
    const Viewport& vp = state.viewport;
    if (!target.pixels) return;
    const int left = std::max<int>(vp.x0, 0), top = std::max({int(vp.y0), 0, int(state.band.top)});
    const int right = std::min<int>({vp.x1, target.width, target.pitch});
    const int bottom = std::min({int(vp.y1), int(target.height), int(state.band.bottom)});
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

void drawEdges(const RasterState& state, const ScreenTriangle* list, int n, const std::uint8_t rgb[3]) {
    const std::uint32_t colour = 0xFF000000u | std::uint32_t(rgb[0]) << 16 | std::uint32_t(rgb[1]) << 8 | rgb[2];
    for (int i = 0; i < n; ++i) {
        const ScreenTriangle& t = list[i];
        if (t.v[0].removed) continue;
        for (int k = 0; k < 3; ++k) {
            const RenderVertex& a = t.v[k];
            const RenderVertex& b = t.v[(k + 1) % 3];
            drawLine(state, a.x, a.y, b.x, b.y, colour);
        }
    }
}

int liveTriangles(const ScreenTriangle* list, int n) {
    int live = 0;
    for (int i = 0; i < n; ++i) live += list[i].v[0].removed == 0;
    return live;
}

// One rasteriser call, made now or drawn later from the record; records: the
// compact entries beside list, for a compact command.
void dispatch(const DrawCommand& d, const ScreenTriangle* list, const RecordTriangle* records) {
    const int r = d.rgb[0], g = d.rgb[1], b = d.rgb[2];
    if (d.compact) {
        switch (d.kind) {
        case DrawKind::kFlat: drawFlatTriangles(d.state, records, d.count, r, g, b); break;
        case DrawKind::kFlatAdditive: drawFlatAdditiveTriangles(d.state, records, d.count, r, g, b); break;
        case DrawKind::kTextured: drawTexturedTriangles(d.state, records, d.count, d.texture); break;
        case DrawKind::kTexturedAdditive:
            drawTexturedAdditiveTriangles(d.state, records, d.count, d.texture);
            break;
        default: break;  // only the unlit kinds are recorded compact
        }
        return;
    }
    switch (d.kind) {
    case DrawKind::kFlat: drawFlatTriangles(d.state, list, d.count, r, g, b); break;
    case DrawKind::kFlatAdditive: drawFlatAdditiveTriangles(d.state, list, d.count, r, g, b); break;
    case DrawKind::kTextured: drawTexturedTriangles(d.state, list, d.count, d.texture); break;
    case DrawKind::kTexturedAdditive: drawTexturedAdditiveTriangles(d.state, list, d.count, d.texture); break;
    case DrawKind::kEdges: drawEdges(d.state, list, d.count, d.rgb); break;
    case DrawKind::kShadedFlat: drawShadedFlatTriangles(d.state, list, d.count); break;
    case DrawKind::kShadedTextured: drawShadedTexturedTriangles(d.state, list, d.count, d.texture); break;
    }
}

// Bands per thread at most: the threads take them one at a time, so one that
// wakes late or has a quiet part of the frame still finds work. Bands stay a
// few rows tall at least, for every band walks all the commands that reach
// into it.
constexpr int kBandsPerThread = 4;
constexpr int kMinBandRows = 8;

// Band heights within a thread's run of n bands are in the ratio n : n − 1 : … : 1;
// the first k of them weigh this much (of n·(n + 1)/2 in all).
std::int64_t runWeight(std::int64_t n, std::int64_t k) { return k * n - k * (k - 1) / 2; }

// Rows of band `band` of `bands` over rows [first, last), shared by `threads`
// threads. Each thread's run of bands (the pool hands thread t the t-th run
// first) covers an equal share of the rows, in bands that get shorter down the
// run: the last bands left for either thread to take are short, so the threads
// finish close together, while the bands stay few. Equal bands, the first ones
// a row taller, when the bands are not a whole number per thread.
void bandRows(std::int32_t first, std::int32_t last, int band, int bands, int threads, std::int32_t& top,
              std::int32_t& bottom) {
    const std::int64_t rows = std::max(0, last - first);
    const int perThread = threads > 0 ? bands / threads : 0;
    if (perThread < 1 || perThread * threads != bands) {
        top = std::int32_t(first + rows * band / bands);
        bottom = std::int32_t(first + rows * (band + 1) / bands);
        return;
    }
    const int run = band / perThread, k = band % perThread;
    const std::int64_t runFirst = first + rows * run / threads;
    const std::int64_t runRows = first + rows * (run + 1) / threads - runFirst;
    const std::int64_t total = runWeight(perThread, perThread);
    top = std::int32_t(runFirst + runRows * runWeight(perThread, k) / total);
    bottom = std::int32_t(runFirst + runRows * runWeight(perThread, k + 1) / total);
}

// A whole number of bands per thread, as many as keep the shortest of a run
// kMinBandRows tall.
int bandCount(int threads, int rows) {
    if (threads <= 1) return 1;
    const std::int64_t runRows = std::max(rows, 0) / threads;
    int perThread = kBandsPerThread;
    while (perThread > 1 && runRows < kMinBandRows * runWeight(perThread, perThread)) --perThread;
    return threads * perThread;
}

struct BandJob {
    const RenderContext* c;
    std::int32_t first, last;  // the rows shared out: the viewport's, or those the record reaches
    int bands, threads;
    bool clear;  // the frame's clear, each band's share of the target's rows first
};

void drawBand(void* context, int band) {
    const BandJob& job = *static_cast<const BandJob*>(context);
    const RenderContext& c = *job.c;
    std::int32_t top = 0, bottom = 0;
    bandRows(job.first, job.last, band, job.bands, job.threads, top, bottom);
    if (job.clear) {
        // The bands' rows, the first and last stretched to the target's edges,
        // tile every row of the target once.
        const int height = c.target.height;
        const int from = band == 0 ? 0 : std::clamp<int>(top, 0, height);
        const int to = band == job.bands - 1 ? height : std::clamp<int>(bottom, 0, height);
        clearRows(c.target, c.options.clearColour, from, to);
    }
    if (top >= bottom) return;
    for (std::int32_t i = 0; i < c.recorded; ++i) {
        const DrawCommand& recorded = c.buffers.commands[i];
        if (recorded.rowLast < top || recorded.rowFirst >= bottom) continue;  // none of its rows here
        DrawCommand d = recorded;
        d.state.band = RowBand{top, bottom};
        d.state.rowKeys = c.buffers.rowKeys + d.first;  // every recorded entry was keyed by its setup
        dispatch(d, c.buffers.triangles + d.first, c.buffers.records ? c.buffers.records + d.first : nullptr);
    }
}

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

inline void textureCoordOf(RenderVertex& eye, const RenderVertex& projected, const TexCoord& uv, ScrollOffset scroll) {
    const float q = projected.q;
    eye.uq = (scroll.u + uv.u) * q;
    eye.vq = (scroll.v + uv.v) * q;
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
            if (textured) textureCoordOf(b.surfaceEye[i], b.surfaceProjected[i], set.uvs[i], scroll);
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

// Triangles below this many per task are set up on the drawing thread alone:
// handing them over would cost about what they do.
constexpr int kSetupTrianglesPerTask = 1024;
// Tasks of one surface's parallel setup at most; each records its own command.
constexpr int kMaxSetupTasks = 64;

int setupTasksFor(const RenderContext& c, int triangles) {
    if (!c.workers || c.workers->threads() < 2) return 1;
    return std::clamp(triangles / kSetupTrianglesPerTask, 1, kMaxSetupTasks);
}

void setupAndRecord(RenderContext& c, const DrawCommand& proto, int tasks, const RenderVertex* eye,
                    const RenderVertex* projected, const SurfaceTriangle* triangles, int count, int cull,
                    int textured, const Shade* shades, std::int32_t shadeCount);

int setupWhole(RenderContext& c, bool triangleBits, const RenderVertex* eye, const RenderVertex* projected,
               const SurfaceTriangle* triangles, int count, int cull, int textured, const Shade* shades,
               std::int32_t shadeCount, RowSpan& span, int& live);
void objectTextureCoords(const RenderContext& c, RenderVertex* eye, const RenderVertex* projected, int count,
                         const TexCoord* uv, int reflection, ScrollOffset scroll);

void drawSurfaces(RenderContext& c, const DrawList& list, const Mesh& mesh, int pass, std::uint32_t keep,
                  const ObjectLight& light) {
    RenderBuffers& b = c.buffers;
    const bool precache = pass == 0 && list.usePrecache;
    // How many triangles a subpatch object has depends on the level it is played
    // at, so its precache entry holds its object and surface bits only.
    const bool triangleBits = precache && mesh.cageFaceCount == 0;
    RasterState raster;
    raster.target = c.target;
    raster.viewport = c.viewport;
    raster.bilinear = c.options.bilinear;
    raster.dissolveKeep = keep;
    raster.simd = c.simd;
    for (std::int32_t s = 0; s < mesh.surfaceCount; ++s) {
        const Surface& surface = mesh.surfaces[s];
        if (precache && !surface.transparent && precacheActive(c.precache)) {
            if (precacheBit(c.precache) == 0) continue;
            precacheBit(c.precache);  // spare bit: triangles are always cut to the viewport
        }
        const Image* main = surface.image;
        if (!drawnInPass(surface, pass)) continue;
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
                gatherUsedVertices(c, *set, mesh.pointCount, surface, textured, scroll);
                eye = b.surfaceEye;
                projected = b.surfaceProjected;
            } else if (textured) {
                const bool reflect = surface.reflection && (pass == 1 || !surface.secondImage);
                const TexCoord* uv = reflect ? nullptr : surface.pointUVs;
                objectTextureCoords(c, b.objectEye, projected, mesh.pointCount, uv, reflect && mesh.normals ? 1 : 0,
                                    scroll);
            }
        }
        if (surface.triangleCount <= 0) continue;
        // ---- Lighting: the surface's smoothing vertices shaded once for this frame.
        const bool lit = litSurface(c, light, mesh, surface, pass);
        if (lit) {
            StageTimer timer(c.stats, c.stats.transformSeconds);
            const std::int32_t first = surface.firstSmoothVertex;
            shadeVertices(list.lights, surfaceLight(surface, textured), *light.modelView, b.objectEye,
                          mesh.pointCount, mesh.smoothPoints + first, light.normals + first, b.shades + first,
                          surface.smoothVertexCount);
        }
        // ---- end of lighting
        // A record that could not take this surface's worst case is drawn first.
        const bool record = c.recording && b.commands;
        // Set up by the workers, range by range, unless the precache's triangle
        // bits (read one after the other) decide what is drawn.
        const int tasks = record && !(triangleBits && precacheActive(c.precache))
                              ? setupTasksFor(c, surface.triangleCount)
                              : 1;
        const int commands = tasks > 1 ? tasks + 1 : 1;  // one per range and one for the viewport cuts
        if (record && (c.recorded + commands > kDrawCommandCapacity ||
                       b.triangleCapacity - c.listStart < triangleCapacityFor(surface.triangleCount))) {
            drawRecorded(c);
        }
        DrawCommand d;
        d.state = raster;
        // A texture without pixels draws in the surface's own colour.
        for (int k = 0; k < 3; ++k) d.rgb[k] = surface.color[k];
        if (c.options.linesMode) {
            d.kind = DrawKind::kEdges;
        } else if (textured) {
            d.texture = {reinterpret_cast<const std::uint32_t*>(image->pixels), image->width, image->height};
            // Lit surfaces are opaque: their shades travel in the triangles' vertices.
            d.kind = lit ? DrawKind::kShadedTextured : pass == 0 ? DrawKind::kTextured : DrawKind::kTexturedAdditive;
        } else {
            d.kind = lit ? DrawKind::kShadedFlat : pass == 0 ? DrawKind::kFlat : DrawKind::kFlatAdditive;
        }
        if (tasks > 1) {
            StageTimer timer(c.stats, c.stats.setupSeconds);
            setupAndRecord(c, d, tasks, eye, projected, surface.triangleList, surface.triangleCount,
                           surface.doubleSided ? 0 : 1, textured ? 1 : 0, lit ? b.shades : nullptr,
                           mesh.smoothVertexCount);
            continue;
        }
        int n = 0, live = 0;
        RowSpan span;
        {
            StageTimer timer(c.stats, c.stats.setupSeconds);
            n = setupWhole(c, triangleBits, eye, projected, surface.triangleList, surface.triangleCount,
                           surface.doubleSided ? 0 : 1, textured ? 1 : 0, lit ? b.shades : nullptr,
                           mesh.smoothVertexCount, span, live);
        }
        if (n <= 0) continue;
        const ScreenTriangle* triangles = b.triangles + c.listStart;
        c.stats.trianglesDrawn += live;
        d.first = c.listStart;
        d.count = n;
        span.into(d);
        if (record) {
            b.commands[c.recorded++] = d;
            c.listStart += n;
            continue;
        }
        StageTimer timer(c.stats, c.stats.rasterSeconds);
        dispatch(d, triangles, nullptr);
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
    // Shades of lit triangles; the normals they replace are not read after setup.
    out.nx = x.nx + s * (n.nx - x.nx);
    out.ny = x.ny + s * (n.ny - x.ny);
    out.nz = x.nz + s * (n.nz - x.nz);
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
        if (!list || !keys || (compact && !records)) {
            trackedFree(list);
            trackedFree(keys);
            trackedFree(records);
            return kOutOfMemory;
        }
        trackedFree(b.triangles);
        trackedFree(b.rowKeys);
        trackedFree(b.records);
        b.triangles = list;
        b.rowKeys = keys;
        b.records = records;
        b.triangleCapacity = std::int32_t(listEntries);
    } else if (recordEntries > 0 && growRecords(b) != kOk) {
        return kOutOfMemory;
    }
    return kOk;
}

int growRecords(RenderBuffers& b) {
    if (b.records || !b.triangles || b.triangleCapacity <= 0) return kOk;
    b.records = trackedAllocArray<RecordTriangle>(b.triangleCapacity);
    return b.records ? kOk : kOutOfMemory;
}

namespace {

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

}  // namespace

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

void beginDrawing(RenderContext& c, const DrawList& list, const RenderTarget& target, const FrameOptions& options) {
    c.target = target;
    c.options = options;
    c.projection = list.projection;
    c.centreX = float(target.width / 2);
    c.centreY = float(target.height / 2);
    c.stats.trianglesDrawn = 0;
    c.recording = c.workers && c.workers->threads() > 1;
    c.listStart = 0;
    c.recorded = 0;
    c.clearPending = false;
    if (options.clear) {
        // Recorded frames clear band by band with their first drawing.
        if (c.recording) c.clearPending = true;
        else clearRows(target, options.clearColour, 0, target.height);
    }
}

void drawRecorded(RenderContext& c) {
    const bool draw = c.recorded > 0 && c.buffers.commands && c.buffers.triangles;
    if (draw || c.clearPending) {
        StageTimer timer(c.stats, c.stats.rasterSeconds);
        if (!draw) c.recorded = 0;
        // Without the clear, the bands share out only the rows the record
        // reaches: one object drawn on its own (as when the list filled up)
        // would otherwise leave most bands empty and one thread with the work.
        std::int32_t first = c.viewport.y0, last = c.viewport.y1;
        if (!c.clearPending) {
            std::int32_t low = INT32_MAX, high = INT32_MIN;
            for (std::int32_t i = 0; i < c.recorded; ++i) {
                low = std::min(low, c.buffers.commands[i].rowFirst);
                high = std::max(high, c.buffers.commands[i].rowLast);
            }
            first = std::clamp(low, first, last);
            last = std::clamp(high < INT32_MAX ? high + 1 : high, first, last);
        }
        const int threads = c.workers ? c.workers->threads() : 1;
        BandJob job{&c, first, last, bandCount(threads, last - first), threads, c.clearPending};
        if (c.workers) {
            c.workers->run(job.bands, drawBand, &job);
        } else {
            drawBand(&job, 0);
        }
    }
    c.clearPending = false;
    c.recorded = 0;
    c.listStart = 0;
}

void endDrawing(RenderContext& c) {
    drawRecorded(c);
    c.recording = false;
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
            drawRecorded(c);  // the record points into the storage about to be replaced
            if (sizeRenderBuffers(c.buffers, points, vertices, triangles) != kOk) return kOutOfMemory;
        }
        // Without them a recorded frame keeps whole entries, as a single thread does.
        if (c.recording && !b.records) growRecords(c.buffers);
    }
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
    // ---- Lighting: normals of the shape as it stands this frame, in pass 0 only
    // (no surface is lit in the additive pass).
    ObjectLight light;
    if (c.options.lighting && pass == 0 && mesh->smoothVertexCount > 0 && mesh->smoothPoints && mesh->smoothNormals &&
        sizeLightingBuffers(c.buffers, mesh->smoothVertexCount) == kOk) {
        light.modelView = &item.modelView;
        light.normals = mesh->smoothNormals;
        if (item.morphed) {
            StageTimer timer(c.stats, c.stats.transformSeconds);
            smoothingNormals(*mesh, mesh->points, c.buffers.smoothNormals);
            light.normals = c.buffers.smoothNormals;
        }
    }
    // ---- end of lighting
    drawSurfaces(c, list, *mesh, pass, dissolveKeep(keep), light);
    return kOk;
}

namespace {

// Points per task when an object's points are shared out among the workers:
// enough to outweigh handing a task over, few enough to share small objects.
constexpr int kPointsPerTask = 4096;

// An object's points in tasks of equal size, as many for every thread: the
// threads finish together, and the same split each time keeps each thread's
// points (and the triangles set up from them) on one core. chunk: points per task.
int pointTasks(const RenderContext& c, int count, int& chunk) {
    const int threads = c.workers ? c.workers->threads() : 1;
    int tasks = (std::max(count, 0) + kPointsPerTask - 1) / kPointsPerTask;
    tasks = (tasks + threads - 1) / threads * threads;
    chunk = tasks > 0 ? (count + tasks - 1) / tasks : 0;
    return chunk > 0 ? (count + chunk - 1) / chunk : 0;
}

struct TransformJob {
    const RenderContext* c;
    const Matrix* modelView;
    const Vec3* positions;
    const Vec3* normals;
    RenderVertex* eye;
    RenderVertex* projected;
    int count;
    int chunk;
};

// Points [from, to) of a transform: every point is worked out on its own, so
// any split gives the same records.
void transformRange(const TransformJob& j, int from, int to) {
    const Matrix& m = *j.modelView;
    RenderVertex* eye = j.eye;
    transformPoints(eye + from, sizeof(RenderVertex), m, j.positions + from, sizeof(Vec3), to - from);
    for (int i = from; i < to; ++i) {
        eye[i].x = -eye[i].x;
        eye[i].z = -eye[i].z;
        eye[i].q = 0.0f;
    }
    if (j.normals) {
        for (int i = from; i < to; ++i) {
            float out[2];
            rotateNormalXY(out, &j.normals[i].x, m);
            eye[i].nx = out[0];
            eye[i].ny = out[1];
        }
    }
    if (j.projected) {
        for (int i = from; i < to; ++i) projectOne(*j.c, j.c->projection, eye[i], j.projected[i]);
    }
}

void transformTask(void* context, int task) {
    const TransformJob& j = *static_cast<const TransformJob*>(context);
    const int from = task * j.chunk;
    transformRange(j, from, std::min(j.count, from + j.chunk));
}

// A surface's texture coordinates over its object's points, shared out as the
// transform was: each point's are worked out on their own.
struct TextureCoordJob {
    RenderVertex* eye;
    const RenderVertex* projected;
    const TexCoord* uv;
    int reflection;
    ScrollOffset scroll;
    int count;
    int chunk;
};

void textureCoordTask(void* context, int task) {
    const TextureCoordJob& j = *static_cast<const TextureCoordJob*>(context);
    const int from = task * j.chunk;
    computeTextureCoords(j.eye + from, j.projected + from, std::min(j.count - from, j.chunk),
                         j.uv ? j.uv + from : nullptr, j.reflection, j.scroll);
}

void objectTextureCoords(const RenderContext& c, RenderVertex* eye, const RenderVertex* projected, int count,
                         const TexCoord* uv, int reflection, ScrollOffset scroll) {
    int chunk = 0;
    const int tasks = pointTasks(c, count, chunk);
    if (!eye || !projected || !c.workers || c.workers->threads() < 2 || tasks < 2) {
        computeTextureCoords(eye, projected, count, uv, reflection, scroll);
        return;
    }
    TextureCoordJob job{eye, projected, uv, reflection, scroll, count, chunk};
    c.workers->run(tasks, textureCoordTask, &job);
}

}  // namespace

void transformVertices(const RenderContext& c, const Matrix& modelView, const Vec3* positions, const Vec3* normals,
                       RenderVertex* eye, RenderVertex* projected, int count) {
    if (!positions || !eye || count <= 0) return;
    int chunk = 0;
    const int tasks = pointTasks(c, count, chunk);
    TransformJob job{&c, &modelView, positions, normals, eye, projected, count, chunk};
    if (c.workers && c.workers->threads() > 1 && tasks > 1) {
        c.workers->run(tasks, transformTask, &job);
    } else {
        transformRange(job, 0, count);
    }
}

void projectVertices(const RenderContext& c, const RenderVertex* eye, RenderVertex* projected, int count) {
    if (!eye || !projected) return;
    for (int i = 0; i < count; ++i) projectOne(c, c.projection, eye[i], projected[i]);
}

void computeTextureCoords(RenderVertex* eye, const RenderVertex* projected, int count, const TexCoord* uv,
                          int reflection, ScrollOffset scroll) {
    if (!eye || !projected) return;
    if (uv) {
        for (int i = 0; i < count; ++i) textureCoordOf(eye[i], projected[i], uv[i], scroll);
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
        v.nx = in[k].nx;  // shades of lit triangles
        v.ny = in[k].ny;
        v.nz = in[k].nz;
        if (textured) {
            v.uq = in[k].uq * v.q;
            v.vq = in[k].vq * v.q;
        }
    }
    out.v[0].removed = 0;
}

namespace {

// Triangles [from, to) of a surface set up into list (capacity entries): culled,
// near-clipped and projected, not yet cut to the viewport. Returns the entries
// written; firstCrossing := the first of them reaching past the viewport (or not
// finite), −1 when none does. With bits, one precache bit per triangle replaces
// the two geometric tests while the reader lasts. Entries carry their
// triangle's index in the surface, whatever range they were set up in. kSpan:
// span takes in the corners' rows of every entry, and keys (beside list) its key.
// kCompact (with kSpan, unlit): the entries wholly inside the viewport go in
// order to records instead, keyed, and are what it returns; the others, every
// one of which the viewport clipper would take out and cut, go in order to list
// (crossingOut of them, unkeyed), firstCrossingOut left −1.
template <bool kSpan, bool kCompact = false>
int setupRange(const RenderContext& c, PrecacheReader* bits, const RenderVertex* eye, const RenderVertex* projected,
               const SurfaceTriangle* triangles, int from, int to, int cull, int textured, const Shade* shades,
               std::int32_t shadeCount, ScreenTriangle* list, std::int32_t* keys, int capacity,
               int& firstCrossingOut, RowSpan& spanOut, RecordTriangle* records = nullptr,
               int* crossingOut = nullptr) {
    static_assert(kSpan || !kCompact);
    // Worked on in copies handed back at the end: the entries written through
    // list might alias the caller's, so the compiler would otherwise load and
    // store both for every triangle.
    RowSpan span = spanOut;
    // A corner's shade into nx, ny, nz; a corner without a smoothing vertex is black.
    auto putShade = [&](RenderVertex& v, std::int32_t index) {
        const Shade s = std::uint32_t(index) < std::uint32_t(shadeCount) ? shades[index] : Shade{};
        v.nx = s.r;
        v.ny = s.g;
        v.nz = s.b;
    };
    // The viewport as the clipper sees it: inside is x0 ≤ x < x1, y0 ≤ y < y1.
    const float x0 = c.viewport.x0, y0 = c.viewport.y0, x1 = c.viewport.x1, y1 = c.viewport.y1;
    auto inside = [&](const RenderVertex& v) { return v.x >= x0 && v.x < x1 && v.y >= y0 && v.y < y1; };
    // Entries before the first one reaching past the viewport (or not finite)
    // are left alone by the clipper, so it is handed only the rest.
    int firstCrossing = -1;
    int n = 0;
    int crossing = 0;  // kCompact: entries in list
    // kCompact: an entry made in full, to records when it lies wholly inside.
    [[maybe_unused]] auto place = [&](const ScreenTriangle& t, std::int32_t id) {
        if (inside(t.v[0]) && inside(t.v[1]) && inside(t.v[2])) {
            records[n] = compactEntry(t);
            keyEntry(t, keys[n++], span);
        } else {
            span.add(t);
            list[crossing] = t;
            list[crossing++].v[0].id = id;
        }
    };
    for (int i = from; i < to; ++i) {
        const SurfaceTriangle& tri = triangles[i];
        const std::int32_t index[3] = {tri.pointA, tri.pointB, tri.pointC};
        const RenderVertex& e0 = eye[index[0]];
        const RenderVertex& e1 = eye[index[1]];
        const RenderVertex& e2 = eye[index[2]];
        if (bits && precacheActive(*bits)) {
            if (precacheBit(*bits) == 0) continue;
        } else {
            if (e0.z < 1.0f && e1.z < 1.0f && e2.z < 1.0f) continue;
            if (cull) {
                const float cx = e1.y * e2.z - e1.z * e2.y;
                const float cy = e1.z * e2.x - e1.x * e2.z;
                const float cz = e1.x * e2.y - e1.y * e2.x;
                if (e0.x * cx + e0.y * cy + e0.z * cz < 0.0f) continue;
            }
        }
        if (n + crossing + 2 > capacity) break;  // cannot happen with storage sized for the surface
        if (e0.z >= 1.0f && e1.z >= 1.0f && e2.z >= 1.0f) {
            const RenderVertex& p0 = projected[index[0]];
            const RenderVertex& p1 = projected[index[1]];
            const RenderVertex& p2 = projected[index[2]];
            // Wholly beyond one edge of the viewport: the clipper would leave
            // nothing of it (its pieces lie beyond that edge too).
            if ((p0.x < x0 && p1.x < x0 && p2.x < x0) || (p0.y < y0 && p1.y < y0 && p2.y < y0) ||
                (p0.x >= x1 && p1.x >= x1 && p2.x >= x1) || (p0.y >= y1 && p1.y >= y1 && p2.y >= y1)) {
                continue;
            }
            if constexpr (kCompact) {
                if (inside(p0) && inside(p1) && inside(p2)) {
                    RecordTriangle r;
                    const RenderVertex* points[3] = {&p0, &p1, &p2};
                    const RenderVertex* corners[3] = {&e0, &e1, &e2};
                    for (int k = 0; k < 3; ++k) {
                        const RenderVertex& p = *points[k];
                        const RenderVertex& uv = textured ? *corners[k] : p;
                        r.v[k] = RecordCorner{p.x, p.y, p.z, p.q, uv.uq, uv.vq};
                    }
                    streamRecord(records[n], r);
                    span.add(p0.y, p1.y, p2.y);
                    streamKey(keys[n], packRows(p0.y, p1.y, p2.y));
                    ++n;
                    continue;
                }
            }
            if (!kCompact && firstCrossing < 0 && !(inside(p0) && inside(p1) && inside(p2))) {
                firstCrossing = n;
            }
            const int at = kCompact ? crossing++ : n++;
            ScreenTriangle& t = list[at];
            const RenderVertex* corners[3] = {&e0, &e1, &e2};
            for (int k = 0; k < 3; ++k) {
                t.v[k] = projected[index[k]];
                if (textured) {
                    t.v[k].uq = corners[k]->uq;
                    t.v[k].vq = corners[k]->vq;
                }
                t.v[k].removed = 0;
            }
            if (shades) {
                putShade(t.v[0], tri.smoothA);
                putShade(t.v[1], tri.smoothB);
                putShade(t.v[2], tri.smoothC);
            }
            t.v[0].id = i;
            if constexpr (kCompact) {
                span.add(p0.y, p1.y, p2.y);
            } else if constexpr (kSpan) {  // the entry's corners
                span.add(p0.y, p1.y, p2.y);
                keys[at] = packRows(p0.y, p1.y, p2.y);
            }
            continue;
        }
        // Near-clipped pieces go to the viewport clipper whatever they cover.
        if (!kCompact && firstCrossing < 0) firstCrossing = n;
        RenderVertex v[3] = {e0, e1, e2};
        if (shades) {
            putShade(v[0], tri.smoothA);
            putShade(v[1], tri.smoothB);
            putShade(v[2], tri.smoothC);
        }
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
        if constexpr (kCompact) {
            // Which of the pieces the clipper would leave alone is known only now.
            ScreenTriangle piece;
            if (m.z >= 1.0f) {
                const RenderVertex i1 = intersect(f, nv, tex);
                const RenderVertex i2 = intersect(m, nv, tex);
                const RenderVertex first[3] = {f, m, i1};
                const RenderVertex second[3] = {m, i1, i2};
                projectClippedTriangle(c, first, piece, textured);
                place(piece, i);
                projectClippedTriangle(c, second, piece, textured);
                place(piece, i);
            } else if (f.z >= 1.0f) {
                const RenderVertex in = intersect(f, nv, tex);
                const RenderVertex im = intersect(f, m, tex);
                const RenderVertex one[3] = {f, in, im};
                projectClippedTriangle(c, one, piece, textured);
                place(piece, i);
            }
            continue;
        }
        if (m.z >= 1.0f) {
            const RenderVertex i1 = intersect(f, nv, tex);
            const RenderVertex i2 = intersect(m, nv, tex);
            const RenderVertex first[3] = {f, m, i1};
            const RenderVertex second[3] = {m, i1, i2};
            projectClippedTriangle(c, first, list[n], textured);
            if constexpr (kSpan) keyEntry(list[n], keys[n], span);
            list[n++].v[0].id = i;
            projectClippedTriangle(c, second, list[n], textured);
            if constexpr (kSpan) keyEntry(list[n], keys[n], span);
            list[n++].v[0].id = i;
        } else if (f.z >= 1.0f) {
            const RenderVertex in = intersect(f, nv, tex);
            const RenderVertex im = intersect(f, m, tex);
            const RenderVertex one[3] = {f, in, im};
            projectClippedTriangle(c, one, list[n], textured);
            if constexpr (kSpan) keyEntry(list[n], keys[n], span);
            list[n++].v[0].id = i;
        }
    }
    firstCrossingOut = firstCrossing;
    if (crossingOut) *crossingOut = crossing;
    spanOut = span;
    return n;
}

// setupTriangles, with the rows its entries can touch and how many of them are
// left to draw (live).
int setupWhole(RenderContext& c, bool triangleBits, const RenderVertex* eye, const RenderVertex* projected,
               const SurfaceTriangle* triangles, int count, int cull, int textured, const Shade* shades,
               std::int32_t shadeCount, RowSpan& span, int& live) {
    RenderBuffers& b = c.buffers;
    live = 0;
    if (!eye || !projected || !triangles || !b.triangles || c.listStart >= b.triangleCapacity) return 0;
    ScreenTriangle* list = b.triangles + c.listStart;
    std::int32_t* keys = c.recording ? b.rowKeys + c.listStart : nullptr;
    const int capacity = b.triangleCapacity - c.listStart;
    int firstCrossing = -1;
    // Only a recorded command is skipped by bands: drawn at once it needs no rows.
    PrecacheReader* bits = triangleBits ? &c.precache : nullptr;
    const int n = c.recording ? setupRange<true>(c, bits, eye, projected, triangles, 0, count, cull, textured, shades,
                                                 shadeCount, list, keys, capacity, firstCrossing, span)
                              : setupRange<false>(c, bits, eye, projected, triangles, 0, count, cull, textured,
                                                  shades, shadeCount, list, nullptr, capacity, firstCrossing,
                                                  span);
    if (n == 0) return 0;
    if (firstCrossing < 0) {
        live = n;
        return n;
    }
    // The viewport's pieces lie inside the triangles they cut: the span holds them.
    const int total = firstCrossing + clipToViewport(list + firstCrossing, n - firstCrossing,
                                                     capacity - firstCrossing, textured, c.viewport);
    if (c.recording) keyEntries(list + n, keys + n, total - n);
    live = firstCrossing + liveTriangles(list + firstCrossing, total - firstCrossing);
    return total;
}

// One surface's setup shared out among the workers: task k sets up triangles
// [k·chunk, (k + 1)·chunk) into its own entries [2·k·chunk, …) of the list
// (near clipping at most doubles them), the chunks side by side.
struct SetupJob {
    const RenderContext* c;
    const RenderVertex* eye;
    const RenderVertex* projected;
    const SurfaceTriangle* triangles;
    int count, chunk, cull, textured;
    const Shade* shades;
    std::int32_t shadeCount;
    ScreenTriangle* list;
    std::int32_t* keys;        // beside list
    RecordTriangle* records;   // beside list too: compact entries, when not null (unlit only)
    int written[kMaxSetupTasks];
    int firstCrossing[kMaxSetupTasks];
    int crossing[kMaxSetupTasks];  // with records: the entries in list
    RowSpan spans[kMaxSetupTasks];
};

void setupTask(void* context, int task) {
    SetupJob& j = *static_cast<SetupJob*>(context);
    const int from = std::min(j.count, task * j.chunk), to = std::min(j.count, from + j.chunk);
    const std::int64_t at = 2 * std::int64_t(from);
    if (j.records) {
        j.written[task] = setupRange<true, true>(*j.c, nullptr, j.eye, j.projected, j.triangles, from, to,
                                                 j.cull, j.textured, nullptr, 0, j.list + at, j.keys + at,
                                                 2 * (to - from), j.firstCrossing[task], j.spans[task],
                                                 j.records + at, &j.crossing[task]);
        finishStreaming();
        return;
    }
    j.written[task] = setupRange<true>(*j.c, nullptr, j.eye, j.projected, j.triangles, from, to, j.cull,
                                       j.textured, j.shades, j.shadeCount, j.list + at, j.keys + at,
                                       2 * (to - from), j.firstCrossing[task], j.spans[task]);
}

// Whether the clipper could touch an entry: one not removed with a corner
// outside the viewport (or not finite). The others it neither cuts nor flags.
bool mayCross(const ScreenTriangle& t, const Viewport& vp) {
    if (t.v[0].removed) return false;
    const float x0 = vp.x0, y0 = vp.y0, x1 = vp.x1, y1 = vp.y1;
    for (const RenderVertex& v : t.v) {
        if (!(v.x >= x0 && v.x < x1 && v.y >= y0 && v.y < y1)) return true;
    }
    return false;
}

// The record this makes draws exactly what one setupTriangles call over the
// whole surface and one command would: the chunks' entries in triangle order,
// then the pieces the viewport clipper appends. The clipper only touches
// entries reaching past the viewport, and appends their pieces in their order,
// so it is run on copies of just those (after the chunks, in order) with the
// room it would have had after the whole list, and their flags are copied back.
void setupAndRecord(RenderContext& c, const DrawCommand& proto, int tasks, const RenderVertex* eye,
                    const RenderVertex* projected, const SurfaceTriangle* triangles, int count, int cull,
                    int textured, const Shade* shades, std::int32_t shadeCount) {
    RenderBuffers& b = c.buffers;
    if (!eye || !projected || !triangles || !b.triangles || count <= 0) return;
    const std::int64_t room = std::int64_t(b.triangleCapacity) - c.listStart;  // as setupTriangles would have
    ScreenTriangle* list = b.triangles + c.listStart;
    // The whole surface in one range on this thread, as without workers.
    auto inOne = [&] {
        RowSpan span;
        int live = 0;
        const int n = setupWhole(c, false, eye, projected, triangles, count, cull, textured, shades, shadeCount, span,
                                 live);
        if (n <= 0) return;
        c.stats.trianglesDrawn += live;
        DrawCommand d = proto;
        d.first = c.listStart;
        d.count = n;
        span.into(d);
        b.commands[c.recorded++] = d;
        c.listStart += n;
    };
    // Storage capped below a surface's worst case (only a huge one) has no room for the chunks.
    if (room < triangleCapacityFor(count)) return inOne();
    // Unlit entries go compact where there are records for them.
    const bool compact = b.records && !shades &&
                         (proto.kind == DrawKind::kFlat || proto.kind == DrawKind::kFlatAdditive ||
                          proto.kind == DrawKind::kTextured || proto.kind == DrawKind::kTexturedAdditive);
    RecordTriangle* records = compact ? b.records + c.listStart : nullptr;
    SetupJob job{&c, eye, projected, triangles, count, (count + tasks - 1) / tasks, cull, textured, shades,
                 shadeCount, list, b.rowKeys + c.listStart, records, {}, {}, {}, {}};
    tasks = (count + job.chunk - 1) / job.chunk;
    c.workers->run(tasks, setupTask, &job);

    const std::int64_t chunkEnd = 2 * std::int64_t(count);
    if (compact) {
        // The ranges' entries that reach past the viewport, in order, go to the
        // clipper as one list would have them, with the room it would have
        // had after the whole surface's entries; the ranges' compact entries
        // are the rest of that list, which the clipper would leave alone.
        std::int64_t inside = 0, crossing = 0;
        for (int k = 0; k < tasks; ++k) {
            inside += job.written[k];
            crossing += job.crossing[k];
        }
        ScreenTriangle* copies = list + chunkEnd;
        const std::int64_t spare = room - chunkEnd;
        RecordTriangle* pieces = b.records + c.listStart + chunkEnd + crossing;
        std::int32_t* pieceKeys = b.rowKeys + c.listStart + chunkEnd + crossing;
        int live = 0;
        if (crossing > 0) {
            if (crossing >= spare) return inOne();
            int next = 0;
            for (int k = 0; k < tasks; ++k) {
                const ScreenTriangle* chunk = list + 2 * std::int64_t(k) * job.chunk;
                for (int i = 0; i < job.crossing[k]; ++i) copies[next++] = chunk[i];
            }
            const std::int64_t wanted = room - inside;
            const int capacity = int(std::min(wanted, spare));
            const int total = clipToViewport(copies, next, capacity, textured, c.viewport);
            if (capacity < wanted && total + 2 > capacity) return inOne();
            // Every entry handed over reaches past an edge, so the clipper took
            // each one out; what it appended and kept is drawn after the ranges.
            for (int i = next; i < total; ++i) {
                if (copies[i].v[0].removed) continue;
                pieces[live] = compactEntry(copies[i]);
                pieceKeys[live] = packRows(copies[i].v[0].y, copies[i].v[1].y, copies[i].v[2].y);
                ++live;
            }
        }
        c.stats.trianglesDrawn += inside + live;
        RowSpan all;
        for (int k = 0; k < tasks; ++k) {
            all.add(job.spans[k]);
            if (job.written[k] <= 0) continue;
            DrawCommand d = proto;
            d.compact = true;
            d.first = std::int32_t(c.listStart + 2 * std::int64_t(k) * job.chunk);
            d.count = job.written[k];
            job.spans[k].into(d);
            b.commands[c.recorded++] = d;
        }
        if (live > 0) {
            // The pieces lie inside the triangles they cut.
            DrawCommand d = proto;
            d.compact = true;
            d.first = std::int32_t(c.listStart + chunkEnd + crossing);
            d.count = live;
            all.into(d);
            b.commands[c.recorded++] = d;
        }
        c.listStart += std::int32_t(chunkEnd + crossing + live);
        return;
    }
    std::int64_t written = 0;
    int crossing = 0;
    ScreenTriangle* copies = list + chunkEnd;
    const std::int64_t spare = room - chunkEnd;
    for (int k = 0; k < tasks; ++k) {
        written += job.written[k];
        if (job.firstCrossing[k] < 0) continue;
        const ScreenTriangle* chunk = list + 2 * std::int64_t(k) * job.chunk;
        for (int i = job.firstCrossing[k]; i < job.written[k]; ++i) {
            if (!mayCross(chunk[i], c.viewport)) continue;
            if (crossing >= spare) break;
            copies[crossing++] = chunk[i];
        }
    }
    int pieces = 0;
    if (crossing > 0) {
        // One list: its entries after the written ones go up to room.
        const std::int64_t wanted = room - written + crossing;
        const int capacity = int(std::min(wanted, spare));
        const int total = crossing >= spare ? -1 : clipToViewport(copies, crossing, capacity, textured, c.viewport);
        if (total < 0 || (capacity < wanted && total + 2 > capacity)) {
            // Too little room to be sure the clipper dropped nothing it would
            // keep in one list: the whole surface again, in one.
            return inOne();
        }
        int next = 0;
        for (int k = 0; k < tasks && next < crossing; ++k) {
            if (job.firstCrossing[k] < 0) continue;
            ScreenTriangle* chunk = list + 2 * std::int64_t(k) * job.chunk;
            for (int i = job.firstCrossing[k]; i < job.written[k] && next < crossing; ++i) {
                if (mayCross(chunk[i], c.viewport)) chunk[i].v[0].removed = copies[next++].v[0].removed;
            }
        }
        pieces = total - crossing;
        keyEntries(copies + crossing, b.rowKeys + c.listStart + chunkEnd + crossing, pieces);
    }
    // Every entry a range wrote is live but for those the clipper flagged.
    std::int64_t live = written + liveTriangles(copies + crossing, pieces);
    for (int i = 0; i < crossing; ++i) live -= copies[i].v[0].removed != 0;
    c.stats.trianglesDrawn += live;
    RowSpan all;
    for (int k = 0; k < tasks; ++k) {
        if (job.written[k] <= 0) continue;
        DrawCommand d = proto;
        d.first = std::int32_t(c.listStart + 2 * std::int64_t(k) * job.chunk);
        d.count = job.written[k];
        job.spans[k].into(d);
        all.add(job.spans[k]);
        b.commands[c.recorded++] = d;
    }
    if (pieces > 0) {
        // The pieces lie inside the triangles they cut.
        DrawCommand d = proto;
        d.first = std::int32_t(c.listStart + chunkEnd + crossing);
        d.count = pieces;
        all.into(d);
        b.commands[c.recorded++] = d;
    }
    c.listStart += std::int32_t(chunkEnd + crossing + pieces);
}

}  // namespace

int setupTriangles(RenderContext& c, const RenderVertex* eye, RenderVertex* projected,
                   const SurfaceTriangle* triangles, int count, int cull, int textured, bool triangleBits,
                   const Shade* shades, std::int32_t shadeCount) {
    RowSpan span;
    int live = 0;
    return setupWhole(c, triangleBits, eye, projected, triangles, count, cull, textured, shades, shadeCount, span,
                      live);
}

}  // namespace mirvak
