// Polygons into triangles: convex outlines keep the fan, concave ones are cut
// into triangles that cover them exactly, facing the way they face.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "objects/mesh.h"
#include "objects/object_reader.h"
#include "core/memory.h"
#include "tests/objects/object_fixture.h"

namespace mirvak::test {
namespace {

struct P2 {
    double x, y;
};

// Twice the signed area of an outline (shoelace).
double area2(const std::vector<P2>& p) {
    double a = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        const P2& q = p[i];
        const P2& r = p[(i + 1) % p.size()];
        a += q.x * r.y - r.x * q.y;
    }
    return a;
}

double triangleArea2(P2 a, P2 b, P2 c) { return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x); }

// Even-odd test, for points well inside or outside (samples, not corners).
bool inside(const std::vector<P2>& poly, P2 p) {
    bool in = false;
    for (std::size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        const P2 a = poly[i], b = poly[j];
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) in = !in;
    }
    return in;
}

std::vector<P2> star(int tips, double outer, double inner, bool startInside) {
    std::vector<P2> p;
    for (int i = 0; i < 2 * tips; ++i) {
        const double r = (i % 2 == 0) != startInside ? outer : inner;
        const double a = 3.14159265358979 * i / tips;
        p.push_back({r * std::cos(a), r * std::sin(a)});
    }
    return p;
}

// A bar along the bottom with `teeth` teeth of width 1 standing on it, 1 apart: 4 × teeth corners.
std::vector<P2> comb(int teeth) {
    std::vector<P2> p{{0, 0}, {2.0 * teeth - 1, 0}};
    for (int t = teeth - 1; t >= 0; --t) {  // right to left: up a tooth's right side, across, down its left
        p.push_back({2.0 * t + 1, 3});
        p.push_back({2.0 * t, 3});
        if (t > 0) {
            p.push_back({2.0 * t, 1});
            p.push_back({2.0 * t - 1, 1});
        }
    }
    return p;
}

std::vector<P2> regular(int n) {
    std::vector<P2> p;
    for (int i = 0; i < n; ++i) p.push_back({std::cos(6.283185307 * i / n), std::sin(6.283185307 * i / n)});
    return p;
}

struct Case {
    const char* name;
    std::vector<P2> outline;
    bool convex;         // the fan must come out unchanged
    bool simple = true;  // false: the outline crosses itself, and no cut covers it exactly
};

std::vector<Case> cases() {
    return {
        {"square", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, true},
        {"regular 40-gon", regular(40), true},
        {"convex with collinear runs", {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 1}, {3, 2}, {1.5, 2}, {0, 2}}, true},
        {"concave quad, reflex corner not first", {{0, 0}, {2, 0}, {1, 0.5}, {1, 3}}, false},
        {"L", {{2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}, {0, 0}}, false},
        {"L seen from its inner corner (the fan covers it)", {{1, 1}, {1, 2}, {0, 2}, {0, 0}, {2, 0}, {2, 1}}, false},
        {"U", {{0, 0}, {3, 0}, {3, 3}, {2, 3}, {2, 1}, {1, 1}, {1, 3}, {0, 3}}, false},
        {"comb", comb(6), false},
        {"star from a tip", star(5, 1, 0.4, false), false},
        {"star from a notch", star(7, 1, 0.3, true), false},
        {"collinear runs in a notch", {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {1.5, 1}, {1, 0.5}, {0.5, 1}, {0, 2}, {0, 1}},
         false},
        {"repeated points", {{0, 0}, {2, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 1}, {1, 2}, {0, 2}, {0, 0}}, false},
        {"self-touching outline", {{0, 0}, {1, 0}, {1, 1}, {2, 1}, {2, 2}, {1, 2}, {1, 1}, {0, 1}}, false},
        {"spike", {{0, 0}, {2, 0}, {2, 1}, {3, 1}, {2, 1}, {2, 2}, {0, 2}}, false},
        {"bow tie", {{0, 0}, {3, 2}, {3, 0}, {0, 1}}, false, false},
        {"pentagram", {{1, 0}, {-0.809, 0.588}, {0.309, -0.951}, {0.309, 0.951}, {-0.809, -0.588}}, false, false},
        {"figure of eight with a notch", {{0, 0}, {2, 2}, {2, 1}, {1.5, 1.2}, {2, 0}, {0, 2}}, false, false},
    };
}

// How an outline is placed in space: the plane and the direction it faces.
struct Placement {
    const char* name;
    bool reversed;
    Vec3 (*place)(P2);
};
const Placement kPlacements[] = {
    {"xy", false, [](P2 p) { return Vec3{float(p.x), float(p.y), 0}; }},
    {"xy reversed", true, [](P2 p) { return Vec3{float(p.x), float(p.y), 0}; }},
    {"yz", false, [](P2 p) { return Vec3{5, float(p.x), float(p.y)}; }},
    {"zx reversed", true, [](P2 p) { return Vec3{float(p.y), -1, float(p.x)}; }},
    {"tilted", false, [](P2 p) { return Vec3{float(p.x), float(p.y * 0.6), float(p.y * 0.8 + p.x * 0.1)}; }},
};

Vec3 cross(Vec3 a, Vec3 b, Vec3 c) {
    const Vec3 e{b.x - a.x, b.y - a.y, b.z - a.z}, f{c.x - a.x, c.y - a.y, c.z - a.z};
    return {e.y * f.z - e.z * f.y, e.z * f.x - e.x * f.z, e.x * f.y - e.y * f.x};
}

class Triangulate : public ::testing::Test {
protected:
    void TearDown() override { trackedFreeAll(); }
    std::unique_ptr<PolygonCutter> cutter = std::make_unique<PolygonCutter>();
};

TEST_F(Triangulate, CutsEveryOutlineIntoTrianglesThatCoverItExactly) {
    for (const Case& c : cases()) {
        for (const Placement& place : kPlacements) {
            SCOPED_TRACE(std::string(c.name) + ", " + place.name);
            std::vector<P2> outline = c.outline;
            const int n = int(outline.size());
            std::vector<Vec3> points;
            std::vector<std::int32_t> corners;
            // Points in shuffled order, so corner and point numbers differ: point
            // j holds outline corner (j × 11 + 3) mod n (11 is prime to every size used).
            ASSERT_NE(n % 11, 0);
            auto cornerOf = [n](int j) { return (j * 11 + 3) % n; };
            for (int j = 0; j < n; ++j) points.push_back(place.place(outline[std::size_t(cornerOf(j))]));
            for (int i = 0; i < n; ++i) {
                const int k = place.reversed ? (n - i) % n : i;
                for (int j = 0; j < n; ++j)
                    if (cornerOf(j) == k) corners.push_back(j);
            }
            ASSERT_EQ(int(corners.size()), n);
            std::vector<P2> ordered;
            for (const std::int32_t j : corners) ordered.push_back(outline[std::size_t(cornerOf(j))]);

            std::vector<Triangle> out(static_cast<std::size_t>(n));
            ASSERT_EQ(cutPolygon(*cutter, points.data(), n, corners.data(), n, out.data()), n - 2);
            out.resize(std::size_t(n - 2));
            if (c.convex) {
                for (int k = 0; k < n - 2; ++k) {
                    EXPECT_EQ(out[k].pointA, corners[0]) << k;
                    EXPECT_EQ(out[k].pointB, corners[k + 1]) << k;
                    EXPECT_EQ(out[k].pointC, corners[k + 2]) << k;
                }
            }
            // The outline's own facing, from the 2D winding and the placement.
            const Vec3 facing = cross(place.place({0, 0}), place.place({1, 0}), place.place({0, 1}));
            const double sign = area2(ordered) > 0 ? 1 : -1;
            auto at = [&](std::int32_t point) {
                for (int i = 0; i < n; ++i)
                    if (corners[i] == point) return ordered[std::size_t(i)];
                ADD_FAILURE() << "point " << point << " is no corner";
                return P2{};
            };
            // Whatever the outline, the cut covers no more than the fan would.
            auto coverage = [&](const std::vector<std::array<P2, 3>>& triangles) {
                double sum = 0;
                for (const auto& t : triangles) sum += std::fabs(triangleArea2(t[0], t[1], t[2]));
                return sum;
            };
            std::vector<std::array<P2, 3>> cut, fan;
            for (const Triangle& t : out) cut.push_back({at(t.pointA), at(t.pointB), at(t.pointC)});
            for (int k = 1; k + 1 < n; ++k) fan.push_back({ordered[0], ordered[std::size_t(k)], ordered[std::size_t(k + 1)]});
            EXPECT_LE(coverage(cut), coverage(fan) + 1e-6);
            if (!c.simple) continue;
            double covered = 0;
            for (const Triangle& t : out) {
                const P2 a = at(t.pointA), b = at(t.pointB), p = at(t.pointC);
                const double area = triangleArea2(a, b, p) * sign;
                EXPECT_GE(area, -1e-9) << "a triangle turns against the polygon";
                covered += std::fabs(area);
                if (area > 1e-9) {
                    // Faces the way the polygon does (the back-face test of the renderer depends on it).
                    const Vec3 normal = cross(points[t.pointA], points[t.pointB], points[t.pointC]);
                    EXPECT_GT((normal.x * facing.x + normal.y * facing.y + normal.z * facing.z) * sign, 0);
                    for (const auto& w : {std::array<double, 3>{1, 1, 1}, {4, 1, 1}, {1, 4, 1}, {1, 1, 4}}) {
                        const double s = w[0] + w[1] + w[2];
                        const P2 q{(w[0] * a.x + w[1] * b.x + w[2] * p.x) / s, (w[0] * a.y + w[1] * b.y + w[2] * p.y) / s};
                        EXPECT_TRUE(inside(outline, q)) << "a triangle reaches outside at " << q.x << ", " << q.y;
                    }
                }
            }
            EXPECT_NEAR(covered, std::fabs(area2(outline)), 1e-6);
        }
    }
}

TEST_F(Triangulate, LinesPointsAndMissingPointsKeepTheirShapes) {
    const std::vector<Vec3> points{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5f, 0.2f, 0}};
    struct Shape {
        const char* name;
        std::vector<std::int32_t> corners;
        std::vector<std::array<int, 3>> triangles;
    };
    const Shape shapes[] = {
        {"nothing", {}, {}},
        {"point", {2}, {{2, 2, 2}}},
        {"line", {1, 3}, {{1, 1, 3}}},
        {"triangle", {0, 1, 2}, {{0, 1, 2}}},
        // A concave outline with a corner beyond the points cannot be placed in a plane: the fan.
        {"corner beyond the points", {0, 1, 4, 9, 3}, {{0, 1, 4}, {0, 4, 9}, {0, 9, 3}}},
        {"all points in one place", {0, 0, 0, 0}, {{0, 0, 0}, {0, 0, 0}}},
    };
    for (const Shape& s : shapes) {
        SCOPED_TRACE(s.name);
        std::vector<Triangle> out(s.corners.size() + 1);
        ASSERT_EQ(cutPolygon(*cutter, points.data(), 5, s.corners.data(), int(s.corners.size()), out.data()),
                  int(s.triangles.size()));
        for (std::size_t k = 0; k < s.triangles.size(); ++k)
            EXPECT_EQ((std::array<int, 3>{out[k].pointA, out[k].pointB, out[k].pointC}), s.triangles[k]) << k;
    }
}

// The largest outlines end, with n - 2 triangles, whatever their shape: a comb of
// 1020 corners, a crumpled outline of random points, and one past the clipper's
// size (a fan).
TEST_F(Triangulate, LargeOutlinesEnd) {
    std::vector<P2> outlines[3];
    outlines[0] = comb(255);
    std::uint32_t seed = 12345;
    for (int i = 0; i < kMaxClippedCorners; ++i) {
        seed = seed * 1664525u + 1013904223u;
        outlines[1].push_back({double(seed >> 16 & 1023), double(seed & 1023)});
    }
    outlines[2] = star(kMaxClippedCorners, 1, 0.5, false);
    for (const auto& outline : outlines) {
        const int n = int(outline.size());
        std::vector<Vec3> points;
        std::vector<std::int32_t> corners;
        for (int i = 0; i < n; ++i) {
            points.push_back({float(outline[std::size_t(i)].x), float(outline[std::size_t(i)].y), 0});
            corners.push_back(i);
        }
        std::vector<Triangle> out(static_cast<std::size_t>(n));
        EXPECT_EQ(cutPolygon(*cutter, points.data(), n, corners.data(), n, out.data()), n - 2);
        if (n <= kMaxClippedCorners) {
            // Each corner is cut once, the last three end together.
            std::vector<int> uses(static_cast<std::size_t>(n));
            for (int k = 0; k < n - 2; ++k) ++uses[std::size_t(out[std::size_t(k)].pointB)];
            for (int i = 0; i < n; ++i) EXPECT_LE(uses[std::size_t(i)], 1) << i;
        }
    }
}

// Through the reader: a concave polygon of an object is cut in its plane, a
// convex one keeps the fan, and each polygon keeps its n - 2 triangles.
TEST_F(ObjectTest, ConcavePolygonsOfAnObjectAreCutInTheirPlane) {
    const std::vector<P3> points{{2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {1, 2, 0}, {0, 2, 0}, {0, 0, 0},
                                 {0, 0, 5}, {1, 0, 5}, {1, 1, 5}, {0, 1, 5}};
    ASSERT_EQ(load(form({pnts(points), pols({{0, 1, 2, 3, 4, 5}, {6, 7, 8, 9}})})), kOk);
    ASSERT_EQ(mesh->triangleCount, 6);
    EXPECT_EQ(mesh->polygons[0].triangleCount, 4);
    EXPECT_EQ(mesh->polygons[1].firstTriangle, 4);
    // The L's fan from (2, 0) would cover (1.5, 1.5); none of its cut triangles does.
    for (int t = 0; t < 4; ++t) {
        const Triangle& tri = mesh->triangles[t];
        const Vec3 a = mesh->points[tri.pointA], b = mesh->points[tri.pointB], c = mesh->points[tri.pointC];
        const Vec3 n = cross(a, b, c);
        EXPECT_GT(n.z, 0) << t;  // faces as the polygon does
        const float cx = (a.x + b.x + c.x) / 3, cy = (a.y + b.y + c.y) / 3;
        EXPECT_FALSE(cx > 1 && cy > 1) << t;
    }
    const Triangle& last = mesh->triangles[5];
    EXPECT_EQ((std::array<int, 3>{last.pointA, last.pointB, last.pointC}), (std::array<int, 3>{6, 8, 9}));
}

// An object's ear tests are bounded by its file's size (cutTestBudget): a
// concave polygon the budget cannot pay for takes the fan, and what one
// polygon spends the next one no longer has.
TEST_F(Triangulate, ConcavePolygonsTakeTheFanOnceTheObjectsEarTestsAreSpent) {
    // A comb: 40 teeth, each a reflex corner the fan would cross.
    std::vector<Vec3> points;
    for (int i = 0; i < 40; ++i) points.push_back({float(i), i % 2 ? 1.0f : 4.0f, 0});
    for (int i = 39; i >= 0; --i) points.push_back({float(i), -1.0f, 0});
    const int n = int(points.size());
    std::vector<std::int32_t> corners(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) corners[std::size_t(i)] = i;
    auto isFan = [&](const std::vector<Triangle>& out) {
        for (int k = 0; k < n - 2; ++k)
            if (out[std::size_t(k)].pointA != 0 || out[std::size_t(k)].pointB != k + 1 || out[std::size_t(k)].pointC != k + 2)
                return false;
        return true;
    };
    std::vector<Triangle> out(static_cast<std::size_t>(n));
    ASSERT_EQ(cutPolygon(*cutter, points.data(), n, corners.data(), n, out.data()), n - 2);
    EXPECT_FALSE(isFan(out)) << "clipped while tests are left";
    const std::int64_t spent = kFreeCutTests - cutter->testsLeft;
    EXPECT_GT(spent, 0);
    EXPECT_LE(spent, 16 * n * n);
    cutter->testsLeft = n - 1;
    ASSERT_EQ(cutPolygon(*cutter, points.data(), n, corners.data(), n, out.data()), n - 2);
    EXPECT_TRUE(isFan(out)) << "nothing left to pay for the ears";
    EXPECT_EQ(cutter->testsLeft, n - 1);
    EXPECT_EQ(cutTestBudget(65536), kFreeCutTests + 16 * 65536);
}

}  // namespace
}  // namespace mirvak::test
