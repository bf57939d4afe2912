// Polygons into triangles: the fan from the first corner where it covers the
// polygon exactly (none of its triangles faces against the polygon), ear
// clipping where it does not.
//
// A concave polygon is cut in its own plane: the Newell normal (M. Newell's method, as
// in Sutherland, Sproull and Schumacker's "A characterization of ten
// hidden-surface algorithms", 1974) picks the axis along which the polygon is
// largest, and the corners are projected onto the plane of the other two axes,
// flipped when needed so that the projected outline winds counter-clockwise.
// Every triangle is written with its corners in the polygon's own order, so it
// faces the way the polygon faces, as the fan's triangles do.
//
// Ear clipping (Meisters, "Polygons have ears", 1975): a corner whose turn is
// convex and whose triangle holds no other corner is cut off, until three
// corners remain; flat corners (repeated points, collinear runs) are cut off as
// they are met, with triangles of no area. An outline that has no ear left (one
// that crosses itself) loses a convex corner, else the next one: every whole
// turn cuts a triangle, so a polygon of n corners always gives n - 2 triangles
// after at most n² steps. Such an outline has no exact cut: it keeps the fan
// unless the ears overlap less.
#include <algorithm>
#include <cmath>

#include "objects/mesh.h"
#include "objects/object_reader.h"
#include "core/memory.h"

namespace mirvak {

namespace {

// Turns (twice a triangle's area) closer to 0 than this share of the polygon's
// extent times (extent + the largest coordinate) are flat: float noise, not a
// shape. So a fan triangle along a collinear run through the first corner does
// not turn backwards, and a corner of a straight run is neither convex nor reflex.
constexpr double kTolerance = 1e-6;
// Point-in-triangle tests one polygon may spend, per corner squared; past them
// an ear is any convex corner. Real outlines stay far below it.
constexpr std::int64_t kTestsPerCornerSquared = 16;

// Twice the signed area of (a, b, c) in the projection: positive when they turn counter-clockwise.
inline double turn(const PolygonCutter& c, int a, int b, int p) {
    return (c.u[b] - c.u[a]) * (c.v[p] - c.v[a]) - (c.v[b] - c.v[a]) * (c.u[p] - c.u[a]);
}

struct Vec3d {
    double x = 0, y = 0, z = 0;
};

inline bool samePlace(const PolygonCutter& c, int a, int b) { return c.u[a] == c.u[b] && c.v[a] == c.v[b]; }

void writeFan(const std::int32_t* corners, int n, Triangle* out) {
    for (int k = 2; k < n; ++k) {
        out[k - 2].pointA = corners[0];
        out[k - 2].pointB = corners[k - 1];
        out[k - 2].pointC = corners[k];
    }
}

// The polygon's Newell normal: twice its vector area, the sum of its fan's
// triangle normals.
Vec3d newellNormal(const Vec3* points, const std::int32_t* corners, int n) {
    Vec3d normal;
    for (int i = 0; i < n; ++i) {
        const Vec3& p = points[corners[i]];
        const Vec3& q = points[corners[i + 1 < n ? i + 1 : 0]];
        normal.x += (double(p.y) - q.y) * (double(p.z) + q.z);
        normal.y += (double(p.z) - q.z) * (double(p.x) + q.x);
        normal.z += (double(p.x) - q.x) * (double(p.y) + q.y);
    }
    return normal;
}

// The tolerance of the polygon's turns: positions are floats, each off by up
// to a few 1e-7 of its magnitude, which moves a turn by about that times the
// polygon's extent.
double turnTolerance(const Vec3* points, const std::int32_t* corners, int n) {
    const Vec3& first = points[corners[0]];
    Vec3d lo{first.x, first.y, first.z}, hi = lo;
    for (int i = 1; i < n; ++i) {
        const Vec3& p = points[corners[i]];
        lo = {p.x < lo.x ? p.x : lo.x, p.y < lo.y ? p.y : lo.y, p.z < lo.z ? p.z : lo.z};
        hi = {p.x > hi.x ? p.x : hi.x, p.y > hi.y ? p.y : hi.y, p.z > hi.z ? p.z : hi.z};
    }
    auto larger = [](double a, double b) { return a > b ? a : b; };
    const double extent = larger(larger(hi.x - lo.x, hi.y - lo.y), hi.z - lo.z);
    const double magnitude = larger(larger(larger(-lo.x, hi.x), larger(-lo.y, hi.y)), larger(-lo.z, hi.z));
    return kTolerance * extent * (extent + magnitude);
}

// The fan covers the polygon exactly when none of its triangles faces against
// the polygon: every convex polygon, and a concave one whose first corner sees
// all the others. Taken in space rather than in a projection, so that a
// twisted quad keeps the fan whose two triangles both face the polygon's way.
bool fanCovers(const Vec3* points, const std::int32_t* corners, int n, const Vec3d& normal, double tolerance) {
    const double limit = -tolerance * std::sqrt(normal.x * normal.x + normal.y * normal.y + normal.z * normal.z);
    const Vec3& o = points[corners[0]];
    for (int k = 1; k + 1 < n; ++k) {
        const Vec3& p = points[corners[k]];
        const Vec3& q = points[corners[k + 1]];
        const double ex = double(p.x) - o.x, ey = double(p.y) - o.y, ez = double(p.z) - o.z;
        const double fx = double(q.x) - o.x, fy = double(q.y) - o.y, fz = double(q.z) - o.z;
        const double facing = (ey * fz - ez * fy) * normal.x + (ez * fx - ex * fz) * normal.y +
                              (ex * fy - ey * fx) * normal.z;
        if (facing < limit) return false;
    }
    return true;
}

// Twice the area the triangles cover across the polygon's plane, each counted
// whatever side it faces, in units of |normal|: the polygon's own twice-area when
// they tile it, more when they overlap or reach outside it.
double coverage(const Vec3* points, const Triangle* triangles, int count, const Vec3d& normal) {
    double sum = 0;
    for (int t = 0; t < count; ++t) {
        const Vec3& o = points[triangles[t].pointA];
        const Vec3& p = points[triangles[t].pointB];
        const Vec3& q = points[triangles[t].pointC];
        const double ex = double(p.x) - o.x, ey = double(p.y) - o.y, ez = double(p.z) - o.z;
        const double fx = double(q.x) - o.x, fy = double(q.y) - o.y, fz = double(q.z) - o.z;
        sum += std::fabs((ey * fz - ez * fy) * normal.x + (ez * fx - ex * fz) * normal.y + (ex * fy - ey * fx) * normal.z);
    }
    return sum / std::sqrt(normal.x * normal.x + normal.y * normal.y + normal.z * normal.z);
}

// The same for the fan from the first corner.
double fanCoverage(const Vec3* points, const std::int32_t* corners, int n, const Vec3d& normal) {
    double sum = 0;
    Triangle t;
    for (int k = 1; k + 1 < n; ++k) {
        t.pointA = corners[0], t.pointB = corners[k], t.pointC = corners[k + 1];
        sum += coverage(points, &t, 1, normal);
    }
    return sum;
}

// The common case, first: a quad's fan covers it when its two triangles face
// the same side. Their normals n1 and n2 sum to the quad's Newell normal, and
// n1 · n2 > 0 keeps both n1 · (n1 + n2) and n2 · (n1 + n2) above 0.
bool quadFanCovers(const Vec3* points, const std::int32_t* corners) {
    const Vec3& o = points[corners[0]];
    const Vec3& a = points[corners[1]];
    const Vec3& b = points[corners[2]];
    const Vec3& c = points[corners[3]];
    const double ax = double(a.x) - o.x, ay = double(a.y) - o.y, az = double(a.z) - o.z;
    const double bx = double(b.x) - o.x, by = double(b.y) - o.y, bz = double(b.z) - o.z;
    const double cx = double(c.x) - o.x, cy = double(c.y) - o.y, cz = double(c.z) - o.z;
    const double n1x = ay * bz - az * by, n1y = az * bx - ax * bz, n1z = ax * by - ay * bx;
    const double n2x = by * cz - bz * cy, n2y = bz * cx - bx * cz, n2z = bx * cy - by * cx;
    return n1x * n2x + n1y * n2y + n1z * n2z > 0;
}

// Projects the corners into cutter.u, v (relative to the first corner) on the
// plane across the normal's largest component, counter-clockwise.
void project(PolygonCutter& c, const Vec3* points, const std::int32_t* corners, int n, const Vec3d& normal) {
    // The dominant axis k and the other two in cyclic order (k+1, k+2): the
    // projected area then has the sign of the normal's k component.
    const double ax = std::fabs(normal.x), ay = std::fabs(normal.y), az = std::fabs(normal.z);
    int axis = 2;
    double along = normal.z;
    if (ax >= ay && ax >= az) axis = 0, along = normal.x;
    else if (ay >= az) axis = 1, along = normal.y;
    const double flip = along > 0 ? 1.0 : -1.0;
    auto component = [](const Vec3& p, int k) { return double(k == 0 ? p.x : k == 1 ? p.y : p.z); };
    const Vec3& origin = points[corners[0]];
    const double u0 = component(origin, (axis + 1) % 3), v0 = component(origin, (axis + 2) % 3);
    for (int i = 0; i < n; ++i) {
        const Vec3& p = points[corners[i]];
        c.u[i] = component(p, (axis + 1) % 3) - u0;
        c.v[i] = (component(p, (axis + 2) % 3) - v0) * flip;
    }
}

// Whether the edge from corner `at` of the counter-clockwise triangle (a, b, p)
// towards q leaves it into the triangle: q's direction lies strictly between
// the triangle's two edges at that corner.
bool entersCorner(const PolygonCutter& c, int a, int b, int p, int at, int q) {
    const int after = at == a ? b : at == b ? p : a;   // the triangle's corners after `at`,
    const int before = at == a ? p : at == b ? a : b;  // counter-clockwise
    return turn(c, at, after, q) > c.tolerance && turn(c, at, q, before) > c.tolerance;
}

// Whether corner b, with its neighbours in the remaining outline, is cut now: a
// flat corner (a repeated point, a collinear run, a spike) always, since its
// triangle has no area and leaves the outline's shape as it was; a convex one
// when its triangle holds no other corner. Corners at the place of one of the
// three (repeated points, an outline touching itself) do not block it.
bool isEar(const PolygonCutter& c, int b, std::int64_t& budget) {
    const int a = c.prev[b], p = c.next[b];
    const double t = turn(c, a, b, p);
    if (std::fabs(t) <= c.tolerance) return true;
    if (!(t > 0)) return false;
    if (budget <= 0) return true;
    for (int j = c.next[p]; j != a; j = c.next[j]) {
        --budget;
        const int at = samePlace(c, j, a) ? a : samePlace(c, j, b) ? b : samePlace(c, j, p) ? p : -1;
        if (at < 0) {
            // Inside or on an edge: a corner on the new diagonal blocks it too.
            if (turn(c, a, b, j) >= -c.tolerance && turn(c, b, p, j) >= -c.tolerance &&
                turn(c, p, a, j) >= -c.tolerance)
                return false;
        } else if (entersCorner(c, a, b, p, at, c.prev[j]) || entersCorner(c, a, b, p, at, c.next[j])) {
            return false;  // the outline touches itself there and runs into the triangle
        }
    }
    return true;
}

// When a whole turn of the outline found no ear (a crossing outline): the
// first convex corner from b, else b itself.
int cornerWithoutEar(const PolygonCutter& c, int b, int remaining) {
    int i = b;
    for (int k = 0; k < remaining; ++k, i = c.next[i])
        if (turn(c, c.prev[i], i, c.next[i]) > 0) return i;
    return b;
}

void clipEars(PolygonCutter& c, const std::int32_t* corners, int n, Triangle* out) {
    for (int i = 0; i < n; ++i) {
        c.prev[i] = std::int16_t(i == 0 ? n - 1 : i - 1);
        c.next[i] = std::int16_t(i == n - 1 ? 0 : i + 1);
    }
    const std::int64_t own = std::min<std::int64_t>(kTestsPerCornerSquared * n * n, c.testsLeft);
    std::int64_t budget = own;
    int remaining = n, written = 0, b = 0, missed = 0;
    auto cut = [&](int at) {
        Triangle& t = out[written++];
        t.pointA = corners[c.prev[at]];
        t.pointB = corners[at];
        t.pointC = corners[c.next[at]];
    };
    // Each step cuts a triangle or counts a miss; a whole turn of misses forces a cut.
    while (remaining > 3) {
        if (!isEar(c, b, budget)) {
            if (++missed < remaining) {
                b = c.next[b];
                continue;
            }
            b = cornerWithoutEar(c, b, remaining);
        }
        cut(b);
        c.next[c.prev[b]] = c.next[b];
        c.prev[c.next[b]] = c.prev[b];
        b = c.next[b];
        --remaining;
        missed = 0;
    }
    cut(b);
    c.testsLeft -= own - std::max<std::int64_t>(budget, 0);
}

}  // namespace

PolygonCutter* newPolygonCutter() { return static_cast<PolygonCutter*>(trackedAlloc(sizeof(PolygonCutter))); }

int cutPolygon(PolygonCutter& cutter, const Vec3* points, std::int32_t pointCount, const std::int32_t* corners, int n,
               Triangle* out) {
    if (n <= 0) return 0;
    if (n <= 2) {  // a line or a point: one flat triangle, drawn as nothing
        out[0].pointA = out[0].pointB = corners[0];
        out[0].pointC = corners[n - 1];
        return 1;
    }
    // A polygon the object's ear tests cannot pay for, even at one turn of its outline, takes the fan.
    bool fan = n == 3 || n > kMaxClippedCorners || !points || cutter.testsLeft < n;
    for (int i = 0; i < n && !fan; ++i) fan = corners[i] < 0 || corners[i] >= pointCount;
    Vec3d normal;
    if (!fan && n == 4) fan = quadFanCovers(points, corners);
    if (!fan) {
        // An outline without area or not finite has no plane to cut it in: the
        // fan is as good as any cut. Most polygons are convex and show it
        // without a tolerance, which only the doubtful ones pay for.
        normal = newellNormal(points, corners, n);
        const double area = normal.x * normal.x + normal.y * normal.y + normal.z * normal.z;
        fan = !(area > 0) || !std::isfinite(area) || fanCovers(points, corners, n, normal, 0.0);
        if (!fan) {
            cutter.tolerance = turnTolerance(points, corners, n);
            fan = !std::isfinite(cutter.tolerance) || fanCovers(points, corners, n, normal, cutter.tolerance);
        }
    }
    if (fan) {
        writeFan(corners, n, out);
    } else {
        project(cutter, points, corners, n, normal);
        clipEars(cutter, corners, n, out);
        // An outline that crosses itself (a twisted quad, a bow tie) has no
        // exact cut: it keeps the fan unless the ears cover it with less overlap.
        if (!(coverage(points, out, n - 2, normal) < fanCoverage(points, corners, n, normal) - cutter.tolerance))
            writeFan(corners, n, out);
    }
    return n - 2;
}

void appendPolygon(Mesh& mesh, PolygonCutter& cutter, std::int32_t polygon, int n, std::int64_t room,
                   std::int32_t& count) {
    const int made = n <= 0 ? 0 : n <= 2 ? 1 : n - 2;
    if (made == 0 || made > room - count) return;
    Triangle* out = mesh.triangles + count;
    cutPolygon(cutter, mesh.points, mesh.points ? mesh.pointCount : 0, cutter.corners, n, out);
    for (int k = 0; k < made; ++k) out[k].polygon = polygon;
    count += made;
}

}  // namespace mirvak
