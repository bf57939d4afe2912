#include "renderer/clip.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <utility>

#include "core/status.h"

namespace mirvak {

namespace {

// One edge of the viewport. A vertex is outside when its coordinate lies below
// the boundary (lower edges) or at or past it (upper edges): x0 and y0 are the
// first pixels inside, x1 and y1 the first outside.
struct ClipStage {
    int axis;    // 0: x, 1: y
    bool upper;  // false: outside when c < boundary; true: outside when c >= boundary
};

// The order is the policy: left, top, right, bottom.
constexpr ClipStage kStages[4] = {{0, false}, {1, false}, {0, true}, {1, true}};

float coord(const RenderVertex& v, int axis) { return axis == 0 ? v.x : v.y; }
float& coord(RenderVertex& v, int axis) { return axis == 0 ? v.x : v.y; }

bool outside(const RenderVertex& v, const ClipStage& stage, float boundary) {
    const float c = coord(v, stage.axis);
    return stage.upper ? c >= boundary : c < boundary;
}

// Linear in screen space, in double so that differences of huge coordinates
// neither overflow nor cancel; the result is rounded once.
float lerp(float p, float q, double s) { return float(double(p) + s * (double(q) - double(p))); }

// The point where the edge from inside vertex p to outside vertex o meets the
// boundary. Interpolating always from the inside vertex gives identical points
// for an edge shared by two triangles, whichever triangle is clipped first.
RenderVertex intersect(const RenderVertex& p, const RenderVertex& o, int axis, float boundary, bool textured) {
    const double pc = coord(p, axis);
    const double oc = coord(o, axis);
    double denominator = std::fabs(oc - pc);
    if (denominator == 0.0) denominator += 0.000001;
    const double s = std::fabs(double(boundary) - pc) / denominator;
    RenderVertex r = p;
    coord(r, axis) = boundary;
    // The other coordinate stays between its two ends: rounding must not carry it
    // past an edge that an earlier stage has already settled.
    const int other = 1 - axis;
    const float po = coord(p, other);
    const float oo = coord(o, other);
    coord(r, other) = std::clamp(lerp(po, oo, s), std::min(po, oo), std::max(po, oo));
    r.z = lerp(p.z, o.z, s);
    if (textured) {
        r.q = lerp(p.q, o.q, s);
        r.uq = lerp(p.uq, o.uq, s);
        r.vq = lerp(p.vq, o.vq, s);
    }
    // Shades of lit triangles (meaningless but harmless otherwise), linear on
    // screen as the rasterisers step them.
    r.nx = lerp(p.nx, o.nx, s);
    r.ny = lerp(p.ny, o.ny, s);
    r.nz = lerp(p.nz, o.nz, s);
    return r;
}

bool finiteTriangle(const ScreenTriangle& t) {
    for (const RenderVertex& v : t.v) {
        if (!std::isfinite(v.x) || !std::isfinite(v.y)) return false;
    }
    return true;
}

void append(ScreenTriangle* list, int& count, const RenderVertex& a, const RenderVertex& b, const RenderVertex& c,
            std::int32_t id) {
    ScreenTriangle& t = list[count++];
    t.v[0] = a;
    t.v[1] = b;
    t.v[2] = c;
    t.v[0].removed = 0;
    t.v[0].id = id;
}

}  // namespace

int setViewport(Viewport& current, Viewport* viewport) {
    if (!viewport) return kMissingArgument;
    if (viewport->x1 < viewport->x0) std::swap(viewport->x0, viewport->x1);
    if (viewport->y1 < viewport->y0) std::swap(viewport->y0, viewport->y1);
    current = *viewport;
    return kOk;
}

int clipToViewport(ScreenTriangle* list, int count, int capacity, int textured, const Viewport& vp) {
    assert(count <= capacity && "list holds more than its capacity");
    if (!list || count <= 0) return 0;
    count = std::min(count, capacity);
    const float boundaries[4] = {float(vp.x0), float(vp.y0), float(vp.x1), float(vp.y1)};
    const bool isTextured = textured != 0;

    // NaN compares as inside every edge and infinities cannot be interpolated:
    // such a triangle has no meaningful part to keep.
    for (int i = 0; i < count; ++i) {
        ScreenTriangle& t = list[i];
        if (!t.v[0].removed && !finiteTriangle(t)) t.v[0].removed = 1;
    }

    for (int si = 0; si < 4; ++si) {
        const ClipStage& stage = kStages[si];
        const float b = boundaries[si];
        const int n = count;  // what this stage appends is left to the next one
        for (int i = 0; i < n; ++i) {
            ScreenTriangle& t = list[i];
            if (t.v[0].removed) continue;
            const int outCount = int(outside(t.v[0], stage, b)) + int(outside(t.v[1], stage, b)) +
                                 int(outside(t.v[2], stage, b));
            if (outCount == 0) continue;
            t.v[0].removed = 1;
            const std::int32_t id = t.v[0].id;
            // Smallest coordinate first: outside vertices are then at the low end
            // for lower edges and at the high end for upper edges.
            RenderVertex v[3] = {t.v[0], t.v[1], t.v[2]};
            auto order = [&](int a, int c) {
                if (coord(v[c], stage.axis) < coord(v[a], stage.axis)) std::swap(v[a], v[c]);
            };
            order(0, 1);
            order(1, 2);
            order(0, 1);
            if (outCount == 1) {
                // Two inside: the quadrilateral left over is cut along the diagonal
                // from the nearer inside vertex to the far intersection.
                const RenderVertex& out = stage.upper ? v[2] : v[0];
                const RenderVertex& nearer = v[1];
                const RenderVertex& farther = stage.upper ? v[0] : v[2];
                if (count + 2 > capacity) continue;  // no room: dropped, never drawn unclipped
                const RenderVertex farCut = intersect(farther, out, stage.axis, b, isTextured);
                const RenderVertex nearCut = intersect(nearer, out, stage.axis, b, isTextured);
                append(list, count, nearer, farther, farCut, id);
                append(list, count, nearCut, nearer, farCut, id);
            } else if (outCount == 2) {
                // One inside: the tip that is left becomes one smaller triangle.
                const RenderVertex& in = stage.upper ? v[0] : v[2];
                const RenderVertex& outA = v[1];
                const RenderVertex& outB = stage.upper ? v[2] : v[0];
                if (count + 1 > capacity) continue;
                append(list, count, in, intersect(in, outA, stage.axis, b, isTextured),
                       intersect(in, outB, stage.axis, b, isTextured), id);
            }
            // None inside: the triangle disappears.
        }
    }
    return count;
}

}  // namespace mirvak
