// The pipeline's geometry: points transformed and projected, texture
// coordinates, and triangle setup (culling, near clipping at z = 1,
// projection of the pieces) up to the viewport clipper.
#include <algorithm>
#include <cstring>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "core/worker_pool.h"
#include "objects/mesh.h"
#include "renderer/pipeline_parts.h"
#include "renderer/precache.h"
#include "renderer/transform.h"

namespace mirvak {

using namespace pipeline;

namespace {

// ---- Points -----------------------------------------------------------------------

// Points per task when an object's points are shared out among the workers:
// enough to outweigh handing a task over, few enough to share small objects.
constexpr int kPointsPerTask = 4096;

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

inline void textureCoordOf(RenderVertex& eye, const RenderVertex& projected, const TexCoord& uv, ScrollOffset scroll) {
    const float q = projected.q;
    eye.uq = (scroll.u + uv.u) * q;
    eye.vq = (scroll.v + uv.v) * q;
}

// ---- Near clipping ----------------------------------------------------------------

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

// ---- Streaming ------------------------------------------------------------------

// A range's records and keys go straight to memory, past this processor's
// caches. Another processor draws most of them, so the lines they land on were
// last read there, a frame ago; a plain store would first have to fetch each
// line back from it. The range's task ends with finishStreaming, which makes
// them visible before the pool hands them on.
using StreamWord = long long __attribute__((may_alias));
template <class Record>
inline void streamRecord(Record& to, const Record& from) {
#if defined(__x86_64__)
    // Eight bytes a store, and the four a size such as the lit record's 108
    // leaves over in one more: four-byte stores throughout would take twice
    // as many, and each a turn of a loop.
    static_assert(sizeof(Record) % sizeof(int) == 0);
    constexpr std::size_t kWords = sizeof(Record) / sizeof(StreamWord);
    StreamWord words[kWords];
    std::memcpy(words, &from, sizeof words);
    auto* out = reinterpret_cast<StreamWord*>(&to);
#pragma GCC unroll 16
    for (std::size_t k = 0; k < kWords; ++k) _mm_stream_si64(out + k, words[k]);
    if constexpr (sizeof(Record) % sizeof(StreamWord) != 0) {
        using StreamInt = int __attribute__((may_alias));
        StreamInt last;
        std::memcpy(&last, reinterpret_cast<const char*>(&from) + sizeof words, sizeof last);
        _mm_stream_si32(reinterpret_cast<StreamInt*>(out + kWords), last);
    }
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

// ---- Triangle setup ---------------------------------------------------------------

// One range's setup: the tests and writes of setupRange, its counters and
// copies of what it reads, all inline into setupRange's loop. Worked on in
// these copies and handed back at the end: the entries written through the
// out pointers (streamed ones through types that may alias anything) might
// alias the caller's records, so the compiler would otherwise load and store
// them for every triangle.
template <SetupMode kMode>
class RangeSetup {
public:
    RangeSetup(const RenderContext& c, const SetupSource& src, const SetupOut& out)
        : c_(c), src_(src), out_(out), x0_(c.viewport.x0), y0_(c.viewport.y0), x1_(c.viewport.x1),
          y1_(c.viewport.y1) {}

    // Whether triangle (e0, e1, e2) is drawn: its precache bit while the
    // reader lasts, else in front of the near plane at least in part and (with
    // culling) facing the eye in the stored eye coordinates (a triple product
    // of exactly 0 does not cull).
    bool kept(PrecacheReader* bits, const RenderVertex& e0, const RenderVertex& e1, const RenderVertex& e2) const {
        if (bits && precacheActive(*bits)) return precacheBit(*bits) != 0;
        if (e0.z < 1.0f && e1.z < 1.0f && e2.z < 1.0f) return false;
        if (!src_.cull) return true;
        const float cx = e1.y * e2.z - e1.z * e2.y;
        const float cy = e1.z * e2.x - e1.x * e2.z;
        const float cz = e1.x * e2.y - e1.y * e2.x;
        return !(e0.x * cx + e0.y * cy + e0.z * cz < 0.0f);
    }

    // Room for the two entries a triangle can make at most (none lacks it
    // with storage sized for the surface).
    bool full() const { return counts_.written + counts_.crossing + 2 > out_.capacity; }

    inline void inFront(const SurfaceTriangle& tri, std::int32_t id, const std::int32_t (&index)[3]);
    inline void nearClipped(const SurfaceTriangle& tri, std::int32_t id, const std::int32_t (&index)[3]);
    SetupCounts counts() const { return counts_; }

private:
    bool inside(const RenderVertex& v) const { return v.x >= x0_ && v.x < x1_ && v.y >= y0_ && v.y < y1_; }
    // A smoothing vertex's shade; a corner without one is black.
    Shade shadeAt(std::int32_t index) const {
        return std::uint32_t(index) < std::uint32_t(src_.shadeCount) ? src_.shades[index] : Shade{};
    }
    // A corner's shade into nx, ny, nz.
    void putShade(RenderVertex& v, std::int32_t index) const {
        const Shade s = shadeAt(index);
        v.nx = s.r;
        v.ny = s.g;
        v.nz = s.b;
    }
    void putShades(RenderVertex (&v)[3], const SurfaceTriangle& tri) const {
        putShade(v[0], tri.smoothA);
        putShade(v[1], tri.smoothB);
        putShade(v[2], tri.smoothC);
    }
    void compact(const RenderVertex* const (&points)[3], const RenderVertex* const (&corners)[3],
                 const SurfaceTriangle& tri);
    void place(const ScreenTriangle& t, std::int32_t id);
    void pieces(RenderVertex (&v)[3], std::int32_t id);

    const RenderContext& c_;
    const SetupSource src_;
    const SetupOut out_;
    const float x0_, y0_, x1_, y1_;  // the viewport as the clipper sees it: inside is x0 ≤ x < x1, y0 ≤ y < y1
    SetupCounts counts_;
};

// A corner wholly in front of the near plane, from its projection (and, when
// textured, its eye record's coordinates).
template <SetupMode kMode>
[[gnu::always_inline]] inline void RangeSetup<kMode>::inFront(const SurfaceTriangle& tri, std::int32_t id, const std::int32_t (&index)[3]) {
    const RenderVertex& p0 = src_.projected[index[0]];
    const RenderVertex& p1 = src_.projected[index[1]];
    const RenderVertex& p2 = src_.projected[index[2]];
    // Wholly beyond one edge of the viewport: the clipper would leave
    // nothing of it (its pieces lie beyond that edge too).
    if ((p0.x < x0_ && p1.x < x0_ && p2.x < x0_) || (p0.y < y0_ && p1.y < y0_ && p2.y < y0_) ||
        (p0.x >= x1_ && p1.x >= x1_ && p2.x >= x1_) || (p0.y >= y1_ && p1.y >= y1_ && p2.y >= y1_)) {
        return;
    }
    const RenderVertex* const corners[3] = {&src_.eye[index[0]], &src_.eye[index[1]], &src_.eye[index[2]]};
    const bool allInside = inside(p0) && inside(p1) && inside(p2);
    if constexpr (kMode == SetupMode::kCompact) {
        if (allInside) {
            const RenderVertex* const points[3] = {&p0, &p1, &p2};
            compact(points, corners, tri);
            return;
        }
    } else {
        if (counts_.firstCrossing < 0 && !allInside) counts_.firstCrossing = counts_.written;
    }
    const int at = kMode == SetupMode::kCompact ? counts_.crossing++ : counts_.written++;
    ScreenTriangle& t = out_.list[at];
    for (int k = 0; k < 3; ++k) {
        t.v[k] = src_.projected[index[k]];
        if (src_.textured) {
            t.v[k].uq = corners[k]->uq;
            t.v[k].vq = corners[k]->vq;
        }
        t.v[k].removed = 0;
    }
    if (src_.shades) putShades(t.v, tri);
    t.v[0].id = id;
    if constexpr (kMode != SetupMode::kDirect) counts_.span.add(p0.y, p1.y, p2.y);
    if constexpr (kMode == SetupMode::kKeyed) out_.keys[at] = packRows(p0.y, p1.y, p2.y);
}

// A triangle wholly inside the viewport, straight from its projected points
// into the record, streamed.
template <SetupMode kMode>
[[gnu::always_inline]] inline void RangeSetup<kMode>::compact(const RenderVertex* const (&points)[3], const RenderVertex* const (&corners)[3],
                                const SurfaceTriangle& tri) {
    const int n = counts_.written++;
    const RenderVertex& p0 = *points[0];
    const RenderVertex& p1 = *points[1];
    const RenderVertex& p2 = *points[2];
    // Untextured entries carry what the projected points hold there, as the
    // ScreenTriangle made from them would.
    const RenderVertex& uv0 = src_.textured ? *corners[0] : p0;
    const RenderVertex& uv1 = src_.textured ? *corners[1] : p1;
    const RenderVertex& uv2 = src_.textured ? *corners[2] : p2;
    if (src_.shades) {
        const Shade s0 = shadeAt(tri.smoothA), s1 = shadeAt(tri.smoothB), s2 = shadeAt(tri.smoothC);
        const LitRecordTriangle r{{{p0.x, p0.y, p0.z, p0.q, uv0.uq, uv0.vq, s0.r, s0.g, s0.b},
                                   {p1.x, p1.y, p1.z, p1.q, uv1.uq, uv1.vq, s1.r, s1.g, s1.b},
                                   {p2.x, p2.y, p2.z, p2.q, uv2.uq, uv2.vq, s2.r, s2.g, s2.b}}};
        streamRecord(out_.litRecords[n], r);
    } else {
        const RecordTriangle r{{{p0.x, p0.y, p0.z, p0.q, uv0.uq, uv0.vq},
                                {p1.x, p1.y, p1.z, p1.q, uv1.uq, uv1.vq},
                                {p2.x, p2.y, p2.z, p2.q, uv2.uq, uv2.vq}}};
        streamRecord(out_.records[n], r);
    }
    const float y0 = points[0]->y, y1 = points[1]->y, y2 = points[2]->y;
    counts_.span.add(y0, y1, y2);
    streamKey(out_.keys[n], packRows(y0, y1, y2));
}

// kCompact: a near-clipped piece, to the record when it lies wholly inside,
// else whole to the list for the viewport clipper. Which pieces those are is
// known only once they are made.
template <SetupMode kMode>
[[gnu::always_inline]] inline void RangeSetup<kMode>::place(const ScreenTriangle& t, std::int32_t id) {
    if (inside(t.v[0]) && inside(t.v[1]) && inside(t.v[2])) {
        const int n = counts_.written++;
        if (src_.shades) out_.litRecords[n] = litCompactEntry(t);
        else out_.records[n] = compactEntry(t);
        counts_.span.add(t);
        out_.keys[n] = packRows(t.v[0].y, t.v[1].y, t.v[2].y);
    } else {
        counts_.span.add(t);
        ScreenTriangle& entry = out_.list[counts_.crossing++];
        entry = t;
        entry.v[0].id = id;
    }
}

// A triangle reaching behind the near plane, cut at z = 1 into one or two
// pieces in front of it, projected.
template <SetupMode kMode>
[[gnu::always_inline]] inline void RangeSetup<kMode>::nearClipped(const SurfaceTriangle& tri, std::int32_t id, const std::int32_t (&index)[3]) {
    // Near-clipped pieces go to the viewport clipper whatever they cover.
    if (kMode != SetupMode::kCompact && counts_.firstCrossing < 0) counts_.firstCrossing = counts_.written;
    RenderVertex v[3] = {src_.eye[index[0]], src_.eye[index[1]], src_.eye[index[2]]};
    if (src_.shades) putShades(v, tri);
    for (int k = 0; k < 3; ++k) {
        const float q = src_.projected[index[k]].q;
        if (src_.textured) trueCoordinates(v[k], q);
        else v[k].q = q;
    }
    pieces(v, id);
}

// The pieces of a near-clipped triangle: with its corners ordered by z,
// largest first (F, M, N), two in front give two triangles (F, M, I1) and
// (M, I1, I2), I1 on F→N and I2 on M→N; one in front gives (F, I_N, I_M).
template <SetupMode kMode>
[[gnu::always_inline]] inline void RangeSetup<kMode>::pieces(RenderVertex (&v)[3], std::int32_t id) {
    auto order = [&](int first, int second) {
        if (v[first].z < v[second].z) std::swap(v[first], v[second]);
    };
    order(1, 2);
    order(0, 1);
    order(1, 2);
    const RenderVertex& f = v[0];
    const RenderVertex& m = v[1];
    const RenderVertex& nv = v[2];
    const bool textured = src_.textured;
    RenderVertex made[2][3];
    int count = 0;
    if (m.z >= 1.0f) {
        const RenderVertex i1 = intersect(f, nv, textured);
        const RenderVertex i2 = intersect(m, nv, textured);
        made[0][0] = f, made[0][1] = m, made[0][2] = i1;
        made[1][0] = m, made[1][1] = i1, made[1][2] = i2;
        count = 2;
    } else if (f.z >= 1.0f) {
        made[0][0] = f, made[0][1] = intersect(f, nv, textured), made[0][2] = intersect(f, m, textured);
        count = 1;
    }
    for (int k = 0; k < count; ++k) {
        if constexpr (kMode == SetupMode::kCompact) {
            ScreenTriangle piece;
            projectClippedTriangle(c_, made[k], piece, textured);
            place(piece, id);
        } else {
            const int n = counts_.written++;
            projectClippedTriangle(c_, made[k], out_.list[n], textured);
            if constexpr (kMode == SetupMode::kKeyed) {
                const ScreenTriangle& t = out_.list[n];
                counts_.span.add(t);
                out_.keys[n] = packRows(t.v[0].y, t.v[1].y, t.v[2].y);
            }
            out_.list[n].v[0].id = id;
        }
    }
}

}  // namespace

namespace pipeline {

template <SetupMode kMode>
SetupCounts setupRange(const RenderContext& c, const SetupSource& src, PrecacheReader* bits, int from, int to,
                       const SetupOut& out) {
    RangeSetup<kMode> range(c, src, out);
    for (int i = from; i < to; ++i) {
        const SurfaceTriangle& tri = src.triangles[i];
        const std::int32_t index[3] = {tri.pointA, tri.pointB, tri.pointC};
        const RenderVertex& e0 = src.eye[index[0]];
        const RenderVertex& e1 = src.eye[index[1]];
        const RenderVertex& e2 = src.eye[index[2]];
        if (!range.kept(bits, e0, e1, e2)) continue;
        if (range.full()) break;
        if (e0.z >= 1.0f && e1.z >= 1.0f && e2.z >= 1.0f) {
            range.inFront(tri, i, index);
        } else {
            range.nearClipped(tri, i, index);
        }
    }
    return range.counts();
}

template SetupCounts setupRange<SetupMode::kDirect>(const RenderContext&, const SetupSource&, PrecacheReader*, int,
                                                    int, const SetupOut&);
template SetupCounts setupRange<SetupMode::kKeyed>(const RenderContext&, const SetupSource&, PrecacheReader*, int,
                                                   int, const SetupOut&);
template SetupCounts setupRange<SetupMode::kCompact>(const RenderContext&, const SetupSource&, PrecacheReader*,
                                                     int, int, const SetupOut&);

void finishStreaming() {
#if defined(__x86_64__)
    _mm_sfence();
#endif
}

void keyEntries(const ScreenTriangle* list, std::int32_t* keys, int count) {
    for (int i = 0; i < count; ++i) keys[i] = packRows(list[i].v[0].y, list[i].v[1].y, list[i].v[2].y);
}

RecordTriangle compactEntry(const ScreenTriangle& t) {
    RecordTriangle r;
    for (int k = 0; k < 3; ++k) {
        const RenderVertex& v = t.v[k];
        r.v[k] = RecordCorner{v.x, v.y, v.z, v.q, v.uq, v.vq};
    }
    return r;
}

LitRecordTriangle litCompactEntry(const ScreenTriangle& t) {
    LitRecordTriangle r;
    for (int k = 0; k < 3; ++k) {
        const RenderVertex& v = t.v[k];
        r.v[k] = LitRecordCorner{v.x, v.y, v.z, v.q, v.uq, v.vq, v.nx, v.ny, v.nz};
    }
    return r;
}

int liveTriangles(const ScreenTriangle* list, int n) {
    int live = 0;
    for (int i = 0; i < n; ++i) live += list[i].v[0].removed == 0;
    return live;
}

int setupWhole(RenderContext& c, const SetupSource& src, bool triangleBits, RowSpan& span, int& live) {
    RenderBuffers& b = c.buffers;
    live = 0;
    if (!src.eye || !src.projected || !src.triangles || !b.triangles || c.listStart >= b.triangleCapacity) return 0;
    SetupOut out;
    out.list = b.triangles + c.listStart;
    out.keys = c.recording ? b.rowKeys + c.listStart : nullptr;
    out.capacity = b.triangleCapacity - c.listStart;
    PrecacheReader* bits = triangleBits ? &c.precache : nullptr;
    // Only a recorded command is skipped by bands: drawn at once it needs no rows.
    const SetupCounts counts = c.recording ? setupRange<SetupMode::kKeyed>(c, src, bits, 0, src.count, out)
                                           : setupRange<SetupMode::kDirect>(c, src, bits, 0, src.count, out);
    span = counts.span;
    const int n = counts.written;
    if (n == 0) return 0;
    if (counts.firstCrossing < 0) {
        live = n;
        return n;
    }
    // Entries before the first one reaching past the viewport (or not finite)
    // are left alone by the clipper, so it is handed only the rest. Its pieces
    // lie inside the triangles they cut: the span holds them.
    const int first = counts.firstCrossing;
    const int total = first + clipToViewport(out.list + first, n - first, out.capacity - first, src.textured,
                                             c.viewport);
    if (c.recording) keyEntries(out.list + n, out.keys + n, total - n);
    live = first + liveTriangles(out.list + first, total - first);
    return total;
}

int pointTasks(const RenderContext& c, int count, int& chunk) {
    // The same split each time keeps each thread's points (and the triangles
    // set up from them) on one core, and the threads finish together.
    const int threads = c.workers ? c.workers->threads() : 1;
    int tasks = (std::max(count, 0) + kPointsPerTask - 1) / kPointsPerTask;
    tasks = (tasks + threads - 1) / threads * threads;
    chunk = tasks > 0 ? (count + tasks - 1) / tasks : 0;
    return chunk > 0 ? (count + chunk - 1) / chunk : 0;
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

}  // namespace pipeline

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

int setupTriangles(RenderContext& c, const RenderVertex* eye, RenderVertex* projected,
                   const SurfaceTriangle* triangles, int count, int cull, int textured, bool triangleBits,
                   const Shade* shades, std::int32_t shadeCount) {
    SetupSource src;
    src.eye = eye;
    src.projected = projected;
    src.triangles = triangles;
    src.count = count;
    src.cull = cull != 0;
    src.textured = textured != 0;
    src.shades = shades;
    src.shadeCount = shadeCount;
    RowSpan span;
    int live = 0;
    return setupWhole(c, src, triangleBits, span, live);
}

}  // namespace mirvak
