#include "renderer/clip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/status.h"
#include "tests/renderer/render_support.h"

namespace mirvak {
namespace {

using test::Corner;
using test::makeTriangle;

constexpr int kX0 = 10, kY0 = 20, kX1 = 110, kY1 = 100;

// The viewport every case clips against.
constexpr Viewport kViewport{kX0, kY0, kX1, kY1};

class ViewportClip : public ::testing::Test {
protected:
    // Clips one triangle in a roomy list; returns the list and its new count.
    static std::vector<ScreenTriangle> clipOne(const ScreenTriangle& t, int& count, int textured = 0) {
        std::vector<ScreenTriangle> list(64);
        list[0] = t;
        count = clipToViewport(list.data(), 1, int(list.size()), textured, kViewport);
        return list;
    }
};

void expectInside(const std::vector<ScreenTriangle>& list, int count) {
    for (int i = 0; i < count; ++i) {
        const ScreenTriangle& t = list[std::size_t(i)];
        if (t.v[0].removed) continue;
        for (const RenderVertex& v : t.v) {
            EXPECT_GE(v.x, float(kX0));
            EXPECT_LE(v.x, float(kX1));
            EXPECT_GE(v.y, float(kY0));
            EXPECT_LE(v.y, float(kY1));
        }
    }
}

int liveCount(const std::vector<ScreenTriangle>& list, int count) {
    int n = 0;
    for (int i = 0; i < count; ++i) n += list[std::size_t(i)].v[0].removed ? 0 : 1;
    return n;
}

struct ClipCase {
    std::string name;
    Corner a, b, c;
    int expectedCount;  // entries after clipping, replaced ones included
    int expectedLive;   // entries still to be drawn
};

TEST_F(ViewportClip, CasesKeepAreaAndStayInside) {
    const ClipCase cases[] = {
        {"wholly inside", {20, 30}, {60, 30}, {40, 80}, 1, 1},
        {"vertex on x0 and y0 is inside", {kX0, kY0}, {60, 30}, {40, 80}, 1, 1},
        {"vertex on x1 is outside", {kX1, 50}, {60, 30}, {40, 80}, 3, 2},
        {"vertex on y1 is outside", {50, kY1}, {60, 30}, {40, 80}, 3, 2},
        {"one vertex left: two pieces", {0, 50}, {60, 30}, {60, 80}, 3, 2},
        {"two vertices left: one piece", {0, 30}, {0, 80}, {60, 50}, 2, 1},
        {"wholly left", {0, 30}, {5, 80}, {9.99f, 50}, 1, 0},
        {"wholly below", {20, 100}, {60, 100}, {40, 180}, 1, 0},
        {"wholly right touching x1", {kX1, 30}, {200, 30}, {150, 80}, 1, 0},
    };
    for (const ClipCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ScreenTriangle t = makeTriangle(c.a, c.b, c.c, 7);
        int count = 0;
        const auto list = clipOne(t, count);
        EXPECT_EQ(count, c.expectedCount);
        EXPECT_EQ(liveCount(list, count), c.expectedLive);
        EXPECT_EQ(list[0].v[0].removed, c.expectedCount == 1 && c.expectedLive == 1 ? 0 : 1);
        expectInside(list, count);
        EXPECT_NEAR(test::liveArea(list, count), test::clippedArea(t, kX0, kY0, kX1, kY1), 1e-3);
        for (int i = 0; i < count; ++i) EXPECT_EQ(list[std::size_t(i)].v[0].id, 7);
    }
}

TEST_F(ViewportClip, VertexOnTheRightEdgeMovesOntoIt) {
    int count = 0;
    const auto list = clipOne(makeTriangle({kX1, 50}, {60, 30}, {40, 80}), count);
    ASSERT_EQ(count, 3);
    // Both cuts land on the vertex itself: the first piece keeps the whole shape
    // with that corner on x1 (which the spans exclude), the second has no area.
    int onEdge = 0;
    for (const RenderVertex& v : list[1].v) onEdge += (v.x == float(kX1) && v.y == 50.0f) ? 1 : 0;
    EXPECT_EQ(onEdge, 1);
    EXPECT_NEAR(test::area(list[1]), test::area(list[0]), 1e-3);
    EXPECT_NEAR(test::area(list[2]), 0.0, 1e-6);
}

TEST_F(ViewportClip, WideTriangleIsFlaggedByTheLeftStageOnly) {
    // Wider than the viewport on both sides but inside vertically.
    int count = 0;
    const ScreenTriangle t = makeTriangle({-100, 30}, {300, 40}, {100, 90}, 3);
    const auto list = clipOne(t, count);
    EXPECT_EQ(list[0].v[0].removed, 1);
    // Left stage: one vertex out, two pieces (entries 1 and 2). Right stage:
    // works on those pieces only and flags both ends of the chain.
    EXPECT_GT(count, 3);
    expectInside(list, count);
    EXPECT_NEAR(test::liveArea(list, count), test::clippedArea(t, kX0, kY0, kX1, kY1), 1e-3);
}

TEST_F(ViewportClip, CornerCrossingEndsAsSeveralGenerations) {
    int count = 0;
    const ScreenTriangle t = makeTriangle({-50, 60}, {60, -40}, {60, 60}, 9);
    const auto list = clipOne(t, count);
    expectInside(list, count);
    EXPECT_GE(liveCount(list, count), 2);
    EXPECT_NEAR(test::liveArea(list, count), test::clippedArea(t, kX0, kY0, kX1, kY1), 1e-3);
    for (int i = 0; i < count; ++i) EXPECT_EQ(list[std::size_t(i)].v[0].id, 9);
    // Every flagged entry was replaced by later entries: the last entry lives.
    EXPECT_EQ(list[std::size_t(count - 1)].v[0].removed, 0);
}

TEST_F(ViewportClip, TexturedListsInterpolateQAndCoordinates) {
    // Edge from (0, 50) to (20, 50): the left boundary at x = 10 is half way.
    int count = 0;
    const auto list = clipOne(makeTriangle({0, 50, 3, 1.0f, 0.0f, 2.0f}, {20, 40, 5, 3.0f, 4.0f, 0.0f},
                                           {20, 60, 5, 3.0f, 4.0f, 0.0f}),
                              count, 1);
    ASSERT_EQ(count, 3);
    int checked = 0;
    for (const RenderVertex& v : {list[1].v[0], list[1].v[1], list[1].v[2], list[2].v[0], list[2].v[1], list[2].v[2]}) {
        if (v.x != float(kX0)) continue;
        ++checked;
        EXPECT_FLOAT_EQ(v.z, 4.0f);
        EXPECT_FLOAT_EQ(v.q, 2.0f);
        EXPECT_FLOAT_EQ(v.uq, 2.0f);
        EXPECT_FLOAT_EQ(v.vq, 1.0f);
    }
    EXPECT_EQ(checked, 3);
}

TEST_F(ViewportClip, RemovedEntriesAreSkipped) {
    std::vector<ScreenTriangle> list(8);
    list[0] = makeTriangle({-50, 30}, {60, 30}, {60, 80});
    list[0].v[0].removed = 1;
    EXPECT_EQ(clipToViewport(list.data(), 1, 8, 0, kViewport), 1);
}

TEST_F(ViewportClip, NonFiniteTrianglesAreDropped) {
    const float bad[] = {NAN, INFINITY, -INFINITY};
    for (float b : bad) {
        int count = 0;
        const auto list = clipOne(makeTriangle({b, 30}, {60, 30}, {60, 80}), count);
        EXPECT_EQ(count, 1);
        EXPECT_EQ(list[0].v[0].removed, 1);
        const auto list2 = clipOne(makeTriangle({20, 30}, {60, b}, {60, 80}), count);
        EXPECT_EQ(count, 1);
        EXPECT_EQ(list2[0].v[0].removed, 1);
    }
}

TEST_F(ViewportClip, FullListDropsInsteadOfOverrunning) {
    // Room for exactly the entries given: every crossing triangle is dropped,
    // the inside one is kept, and nothing past capacity is touched.
    std::vector<ScreenTriangle> list(4);
    list[0] = makeTriangle({-50, 30}, {60, 30}, {60, 80}, 1);
    list[1] = makeTriangle({20, 30}, {60, 30}, {40, 80}, 2);
    list[2] = makeTriangle({0, 30}, {0, 80}, {60, 50}, 3);
    list[3] = makeTriangle({1e6f, -1e6f}, {60, 30}, {40, 80}, 4);
    const int count = clipToViewport(list.data(), 4, 4, 0, kViewport);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(list[0].v[0].removed, 1);
    EXPECT_EQ(list[1].v[0].removed, 0);
    EXPECT_EQ(list[2].v[0].removed, 1);
    EXPECT_EQ(list[3].v[0].removed, 1);

    // One free entry: a one-piece replacement fits, a two-piece one does not.
    std::vector<ScreenTriangle> roomy(3);
    roomy[0] = makeTriangle({0, 30}, {0, 80}, {60, 50}, 5);   // two vertices out: one piece
    roomy[1] = makeTriangle({-50, 30}, {60, 30}, {60, 80}, 6);  // one vertex out: two pieces
    EXPECT_EQ(clipToViewport(roomy.data(), 2, 3, 0, kViewport), 3);
    EXPECT_EQ(roomy[2].v[0].removed, 0);
    EXPECT_EQ(roomy[2].v[0].id, 5);
    EXPECT_EQ(roomy[1].v[0].removed, 1);
}

TEST(Viewport, SetViewportOrdersCornersInTheCallersRecordToo) {
    Viewport current;
    EXPECT_EQ(setViewport(current, nullptr), kMissingArgument);
    Viewport vp;
    vp.x0 = 640;
    vp.y0 = 480;
    vp.x1 = 0;
    vp.y1 = 0;
    EXPECT_EQ(setViewport(current, &vp), kOk);
    EXPECT_EQ(vp.x0, 0);
    EXPECT_EQ(vp.x1, 640);
    EXPECT_EQ(vp.y0, 0);
    EXPECT_EQ(vp.y1, 480);
    EXPECT_EQ(current.x1, 640);
    EXPECT_EQ(current.y1, 480);
}

}  // namespace
}  // namespace mirvak
