// Rasteriser calls, made at once on one thread or recorded for several: a
// recorded frame is drawn band by band on the context's workers, every band
// replaying every call in order in its own rows, so each pixel sees the same
// writes in the same order as with one thread. A big surface is set up range
// by range on the workers into the record.
#include <algorithm>
#include <cmath>
#include <limits>

#include "core/worker_pool.h"
#include "renderer/pipeline_parts.h"

namespace mirvak {

using namespace pipeline;

namespace {

// ---- Lines mode -------------------------------------------------------------------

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

// A compact command's call: unlit kinds from the records, lit ones from the lit records.
void dispatchCompact(const DrawCommand& d, const RenderBuffers& b) {
    const RecordTriangle* records = b.records ? b.records + d.first : nullptr;
    const LitRecordTriangle* lit = b.litRecords ? b.litRecords + d.first : nullptr;
    const int r = d.rgb[0], g = d.rgb[1], bl = d.rgb[2];
    switch (d.kind) {
    case DrawKind::kFlat: drawFlatTriangles(d.state, records, d.count, r, g, bl); break;
    case DrawKind::kFlatAdditive: drawFlatAdditiveTriangles(d.state, records, d.count, r, g, bl); break;
    case DrawKind::kTextured: drawTexturedTriangles(d.state, records, d.count, d.texture); break;
    case DrawKind::kTexturedAdditive: drawTexturedAdditiveTriangles(d.state, records, d.count, d.texture); break;
    case DrawKind::kShadedFlat: drawShadedFlatTriangles(d.state, lit, d.count); break;
    case DrawKind::kShadedTextured: drawShadedTexturedTriangles(d.state, lit, d.count, d.texture); break;
    case DrawKind::kEdges: break;  // lines are never recorded compact
    }
}

// ---- Bands ------------------------------------------------------------------------

// Bands per thread at most: the threads take them one at a time, so one that
// wakes late or has a quiet part of the frame still finds work. Bands stay a
// few rows tall at least, for every band walks all the commands that reach
// into it.
constexpr int kBandsPerThread = 4;
constexpr int kMinBandRows = 8;

// Band heights within a thread's run of n bands are in the ratio n : n − 1 : … : 1;
// the first k of them weigh this much (of n·(n + 1)/2 in all).
std::int64_t runWeight(std::int64_t n, std::int64_t k) { return k * n - k * (k - 1) / 2; }

// The rows one band of a run of bands shares out.
struct BandRows {
    std::int32_t first, last;  // the rows shared out: [first, last)
    int bands, threads;
};

// Rows of band `band` over the rows, shared by the threads. Each thread's run
// of bands (the pool hands thread t the t-th run first) covers an equal share
// of the rows, in bands that get shorter down the run: the last bands left for
// either thread to take are short, so the threads finish close together, while
// the bands stay few. Equal bands, the first ones a row taller, when the bands
// are not a whole number per thread.
RowBand bandRows(const BandRows& b, int band) {
    const std::int64_t rows = std::max(0, b.last - b.first);
    const int perThread = b.threads > 0 ? b.bands / b.threads : 0;
    if (perThread < 1 || perThread * b.threads != b.bands) {
        return RowBand{std::int32_t(b.first + rows * band / b.bands),
                       std::int32_t(b.first + rows * (band + 1) / b.bands)};
    }
    const int run = band / perThread, k = band % perThread;
    const std::int64_t runFirst = b.first + rows * run / b.threads;
    const std::int64_t runRows = b.first + rows * (run + 1) / b.threads - runFirst;
    const std::int64_t total = runWeight(perThread, perThread);
    return RowBand{std::int32_t(runFirst + runRows * runWeight(perThread, k) / total),
                   std::int32_t(runFirst + runRows * runWeight(perThread, k + 1) / total)};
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
    BandRows rows;
    bool clear;  // the frame's clear, each band's share of the target's rows first
};

void drawBand(void* context, int band) {
    const BandJob& job = *static_cast<const BandJob*>(context);
    const RenderContext& c = *job.c;
    const RowBand rows = bandRows(job.rows, band);
    if (job.clear) {
        // The bands' rows, the first and last stretched to the target's edges,
        // tile every row of the target once.
        const int height = c.target.height;
        const int from = band == 0 ? 0 : std::clamp<int>(rows.top, 0, height);
        const int to = band == job.rows.bands - 1 ? height : std::clamp<int>(rows.bottom, 0, height);
        clearRows(c.target, c.options.clearColour, from, to);
    }
    if (rows.top >= rows.bottom) return;
    for (std::int32_t i = 0; i < c.recorded; ++i) {
        const DrawCommand& recorded = c.buffers.commands[i];
        if (recorded.rowLast < rows.top || recorded.rowFirst >= rows.bottom) continue;  // none of its rows here
        DrawCommand d = recorded;
        d.state.band = rows;
        d.state.rowKeys = c.buffers.rowKeys + d.first;  // every recorded entry was keyed by its setup
        dispatch(d, c.buffers);
    }
}

// ---- Setup on the workers ---------------------------------------------------------

// Triangles below this many per task are set up on the drawing thread alone:
// handing them over would cost about what they do.
constexpr int kSetupTrianglesPerTask = 1024;
// Tasks of one surface's parallel setup at most; each records its own command.
constexpr int kMaxSetupTasks = 64;

// One surface's setup shared out among the workers: task k sets up triangles
// [k·chunk, (k + 1)·chunk) into its own entries [2·k·chunk, …) of the list
// (near clipping at most doubles them), the chunks side by side.
struct SetupJob {
    const RenderContext* c;
    const SetupSource* src;
    SetupOut out;      // the whole surface's: entries from the context's listStart
    bool compact;      // entries wholly inside go to the records (records or litRecords)
    int chunk;
    SetupCounts counts[kMaxSetupTasks];
};

void setupTask(void* context, int task) {
    SetupJob& j = *static_cast<SetupJob*>(context);
    const int from = std::min(j.src->count, task * j.chunk), to = std::min(j.src->count, from + j.chunk);
    const std::int64_t at = 2 * std::int64_t(from);
    SetupOut out;
    out.list = j.out.list + at;
    out.keys = j.out.keys + at;
    out.records = j.out.records ? j.out.records + at : nullptr;
    out.litRecords = j.out.litRecords ? j.out.litRecords + at : nullptr;
    out.capacity = 2 * (to - from);
    if (j.compact) {
        j.counts[task] = setupRange<SetupMode::kCompact>(*j.c, *j.src, nullptr, from, to, out);
        finishStreaming();
    } else {
        j.counts[task] = setupRange<SetupMode::kKeyed>(*j.c, *j.src, nullptr, from, to, out);
    }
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

// The whole surface in one range on this thread, as without workers: the
// way out when the ranges' pieces would not find the room one list has.
void recordInOne(RenderContext& c, const DrawCommand& proto, const SetupSource& src) {
    RowSpan span;
    int live = 0;
    const int n = setupWhole(c, src, false, span, live);
    if (n <= 0) return;
    c.stats.trianglesDrawn += live;
    DrawCommand d = proto;
    d.first = c.listStart;
    d.count = n;
    span.into(d);
    c.buffers.commands[c.recorded++] = d;
    c.listStart += n;
}

// One command per range that wrote entries, with the range's rows; all takes in
// every range's rows.
void recordRanges(RenderContext& c, const DrawCommand& proto, const SetupJob& job, int tasks, RowSpan& all) {
    for (int k = 0; k < tasks; ++k) {
        all.add(job.counts[k].span);
        if (job.counts[k].written <= 0) continue;
        DrawCommand d = proto;
        d.first = std::int32_t(c.listStart + 2 * std::int64_t(k) * job.chunk);
        d.count = job.counts[k].written;
        job.counts[k].span.into(d);
        c.buffers.commands[c.recorded++] = d;
    }
}

// The command of the viewport clipper's pieces (count entries from first),
// which lie inside the triangles they cut.
void recordPieces(RenderContext& c, const DrawCommand& proto, std::int64_t first, int count, const RowSpan& all) {
    if (count <= 0) return;
    DrawCommand d = proto;
    d.first = std::int32_t(first);
    d.count = count;
    all.into(d);
    c.buffers.commands[c.recorded++] = d;
}

// The compact ranges' entries that reach past the viewport, in order, go to
// the clipper as one list would have them, with the room it would have had
// after the whole surface's entries; the ranges' compact entries are the rest
// of that list, which the clipper would leave alone. Every entry handed over
// reaches past an edge, so the clipper took each one out; what it appended
// and kept is drawn, compact, after the ranges. False when the pieces would
// not find the room one list has.
bool recordCompact(RenderContext& c, const DrawCommand& proto, const SetupSource& src, SetupJob& job, int tasks,
                   std::int64_t room) {
    RenderBuffers& b = c.buffers;
    const std::int64_t chunkEnd = 2 * std::int64_t(src.count);
    std::int64_t inside = 0, crossing = 0;
    for (int k = 0; k < tasks; ++k) {
        inside += job.counts[k].written;
        crossing += job.counts[k].crossing;
    }
    ScreenTriangle* copies = job.out.list + chunkEnd;
    const std::int64_t spare = room - chunkEnd;
    const std::int64_t piecesAt = c.listStart + chunkEnd + crossing;
    int live = 0;
    if (crossing > 0) {
        if (crossing >= spare) return false;
        int next = 0;
        for (int k = 0; k < tasks; ++k) {
            const ScreenTriangle* chunk = job.out.list + 2 * std::int64_t(k) * job.chunk;
            for (int i = 0; i < job.counts[k].crossing; ++i) copies[next++] = chunk[i];
        }
        const std::int64_t wanted = room - inside;
        const int capacity = int(std::min(wanted, spare));
        const int total = clipToViewport(copies, next, capacity, src.textured, c.viewport);
        if (capacity < wanted && total + 2 > capacity) return false;
        for (int i = next; i < total; ++i) {
            const ScreenTriangle& piece = copies[i];
            if (piece.v[0].removed) continue;
            if (src.shades) b.litRecords[piecesAt + live] = litCompactEntry(piece);
            else b.records[piecesAt + live] = compactEntry(piece);
            b.rowKeys[piecesAt + live] = packRows(piece.v[0].y, piece.v[1].y, piece.v[2].y);
            ++live;
        }
    }
    c.stats.trianglesDrawn += inside + live;
    DrawCommand compact = proto;
    compact.compact = true;
    RowSpan all;
    recordRanges(c, compact, job, tasks, all);
    recordPieces(c, compact, piecesAt, live, all);
    c.listStart += std::int32_t(chunkEnd + crossing + live);
    return true;
}

// The whole-entry ranges: the clipper is run on copies of just the entries
// reaching past the viewport (after the chunks, in order) with the room it
// would have had after the whole list, and their flags are copied back. False
// when the pieces would not find the room one list has.
bool recordWhole(RenderContext& c, const DrawCommand& proto, const SetupSource& src, SetupJob& job, int tasks,
                 std::int64_t room) {
    const std::int64_t chunkEnd = 2 * std::int64_t(src.count);
    std::int64_t written = 0;
    int crossing = 0;
    ScreenTriangle* copies = job.out.list + chunkEnd;
    const std::int64_t spare = room - chunkEnd;
    for (int k = 0; k < tasks; ++k) {
        written += job.counts[k].written;
        if (job.counts[k].firstCrossing < 0) continue;
        const ScreenTriangle* chunk = job.out.list + 2 * std::int64_t(k) * job.chunk;
        for (int i = job.counts[k].firstCrossing; i < job.counts[k].written; ++i) {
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
        if (crossing >= spare) return false;
        const int total = clipToViewport(copies, crossing, capacity, src.textured, c.viewport);
        // Too little room to be sure the clipper dropped nothing it would keep in one list.
        if (capacity < wanted && total + 2 > capacity) return false;
        int next = 0;
        for (int k = 0; k < tasks && next < crossing; ++k) {
            if (job.counts[k].firstCrossing < 0) continue;
            ScreenTriangle* chunk = job.out.list + 2 * std::int64_t(k) * job.chunk;
            for (int i = job.counts[k].firstCrossing; i < job.counts[k].written && next < crossing; ++i) {
                if (mayCross(chunk[i], c.viewport)) chunk[i].v[0].removed = copies[next++].v[0].removed;
            }
        }
        pieces = total - crossing;
        keyEntries(copies + crossing, job.out.keys + chunkEnd + crossing, pieces);
    }
    // Every entry a range wrote is live but for those the clipper flagged.
    std::int64_t live = written + liveTriangles(copies + crossing, pieces);
    for (int i = 0; i < crossing; ++i) live -= copies[i].v[0].removed != 0;
    c.stats.trianglesDrawn += live;
    RowSpan all;
    recordRanges(c, proto, job, tasks, all);
    recordPieces(c, proto, c.listStart + chunkEnd + crossing, pieces, all);
    c.listStart += std::int32_t(chunkEnd + crossing + pieces);
    return true;
}

}  // namespace

namespace pipeline {

void RowSpan::into(DrawCommand& d) const {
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

void dispatch(const DrawCommand& d, const RenderBuffers& b) {
    if (d.compact) return dispatchCompact(d, b);
    const ScreenTriangle* list = b.triangles + d.first;
    const int r = d.rgb[0], g = d.rgb[1], bl = d.rgb[2];
    switch (d.kind) {
    case DrawKind::kFlat: drawFlatTriangles(d.state, list, d.count, r, g, bl); break;
    case DrawKind::kFlatAdditive: drawFlatAdditiveTriangles(d.state, list, d.count, r, g, bl); break;
    case DrawKind::kTextured: drawTexturedTriangles(d.state, list, d.count, d.texture); break;
    case DrawKind::kTexturedAdditive: drawTexturedAdditiveTriangles(d.state, list, d.count, d.texture); break;
    case DrawKind::kEdges: drawEdges(d.state, list, d.count, d.rgb); break;
    case DrawKind::kShadedFlat: drawShadedFlatTriangles(d.state, list, d.count); break;
    case DrawKind::kShadedTextured: drawShadedTexturedTriangles(d.state, list, d.count, d.texture); break;
    }
}

int setupTasksFor(const RenderContext& c, int triangles) {
    if (!c.workers || c.workers->threads() < 2) return 1;
    return std::clamp(triangles / kSetupTrianglesPerTask, 1, kMaxSetupTasks);
}

// The record this makes draws exactly what one setupWhole call over the whole
// surface and one command would: the chunks' entries in triangle order, then
// the pieces the viewport clipper appends. The clipper only touches entries
// reaching past the viewport, and appends their pieces in their order.
void setupAndRecord(RenderContext& c, const DrawCommand& proto, int tasks, const SetupSource& src) {
    RenderBuffers& b = c.buffers;
    if (!src.eye || !src.projected || !src.triangles || !b.triangles || src.count <= 0) return;
    const std::int64_t room = std::int64_t(b.triangleCapacity) - c.listStart;  // as setupWhole would have
    // Storage capped below a surface's worst case (only a huge one) has no room for the chunks.
    if (room < triangleCapacityFor(src.count)) return recordInOne(c, proto, src);
    SetupJob job;
    job.c = &c;
    job.src = &src;
    job.out.list = b.triangles + c.listStart;
    job.out.keys = b.rowKeys + c.listStart;
    // Lit and unlit triangles go compact where there are records for them.
    const bool lit = proto.kind == DrawKind::kShadedFlat || proto.kind == DrawKind::kShadedTextured;
    const bool plain = proto.kind == DrawKind::kFlat || proto.kind == DrawKind::kFlatAdditive ||
                       proto.kind == DrawKind::kTextured || proto.kind == DrawKind::kTexturedAdditive;
    job.compact = (lit && src.shades && b.litRecords) || (plain && !src.shades && b.records);
    if (job.compact) {
        job.out.records = lit ? nullptr : b.records + c.listStart;
        job.out.litRecords = lit ? b.litRecords + c.listStart : nullptr;
    }
    job.chunk = (src.count + tasks - 1) / tasks;
    tasks = (src.count + job.chunk - 1) / job.chunk;
    c.workers->run(tasks, setupTask, &job);
    const bool recorded = job.compact ? recordCompact(c, proto, src, job, tasks, room)
                                      : recordWhole(c, proto, src, job, tasks, room);
    if (!recorded) recordInOne(c, proto, src);
}

}  // namespace pipeline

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
        BandJob job{&c, BandRows{first, last, bandCount(threads, last - first), threads}, c.clearPending};
        if (c.workers) {
            c.workers->run(job.rows.bands, drawBand, &job);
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

}  // namespace mirvak
