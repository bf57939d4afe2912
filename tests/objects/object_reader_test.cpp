/*
 * Exercises the object reader through the fixture's load, which copies LWO2 bytes built by the
 * writer helpers into a fresh mesh and returns a status. Each test then inspects mesh fields and
 * the captured log lines. The byte reader is tested directly first; later tests cover polygon
 * fanning, layer choice, vertex maps, surface sub-chunks, IFF padding, normals, memory cost,
 * progress callbacks, loading by file name and path normalisation. Table-driven tests clear lines
 * before each case, so a logged check sees only that case's messages. The damage test calls sweep
 * after every load so that content, tracked memory and lines do not pile up over hundreds of
 * loads.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>

#include "core/byte_reader.h"
#include "tests/objects/object_fixture.h"

namespace mirvak::test {
namespace {

using ObjectReader = ObjectTest;

// One square quad on surface Default, coloured (0.5, 1, 0).
// NoNormalsWithoutSmoothingReflectionOrCubic and ArgumentsAndFiles both reuse it, and the latter
// expects the 0.5 red channel as 127, so changing this colour changes that test too.
Bytes squareObject() {
    return form({tags({"Default"}), layr(0), pnts(squarePoints()), pols({{0, 1, 2, 3}}), ptag({{0, 0}}),
                 surf("Default", {colr(0.5f, 1.0f, 0.0f)})});
}

TEST(ByteReaderTest, ReadsBigEndianValuesAndVariableIndices) {
    const std::uint8_t bytes[] = {0xFF, 0x00, 0x01, 0x02, 0x00, 0x05, 0x3F, 0x80, 0x00, 0x00, 0x12};
    ByteReader r{bytes, sizeof bytes};
    // The four reads take 4, 2, 4 and 1 bytes, exactly the 11 given. So the first index is in the
    // long form led by 0xFF, and the second is in the short two-byte form.
    EXPECT_EQ(r.vx(), 258);
    EXPECT_EQ(r.vx(), 5);
    EXPECT_EQ(r.f4(), 1.0f);
    EXPECT_EQ(r.u1(), 0x12);
    // Nothing has gone past the end yet, so failed is still clear. Only the next read sets it.
    EXPECT_FALSE(r.failed);
    EXPECT_EQ(r.u2(), 0);  // past the end: 0, and the reader fails for good
    EXPECT_TRUE(r.failed);
    // The failed read leaves pos at the end instead of moving it past the end.
    EXPECT_EQ(r.pos, std::int64_t(sizeof bytes));
}

TEST(ByteReaderTest, StringsArePaddedAndBounded) {
    const std::uint8_t bytes[] = {'a', 'b', 0, 0, 'c', 0, 'd', 'e'};
    ByteReader r{bytes, sizeof bytes};
    char out[8];
    // s0 reads up to the terminator and then moves to an even offset. "ab" plus its zero is 3
    // bytes, padded to 4. "c" plus its zero is 2 bytes, so pos moves from 4 to 6.
    r.s0(out, sizeof out);
    EXPECT_STREQ(out, "ab");
    EXPECT_EQ(r.pos, 4);
    r.s0(out, sizeof out);
    EXPECT_STREQ(out, "c");
    EXPECT_EQ(r.pos, 6);
    r.s0(out, 2);  // unterminated at the end, and cut to the room given
    EXPECT_STREQ(out, "d");
    // The cut read still takes both remaining bytes, leaving the reader at its end. An
    // unterminated last string does not set failed.
    EXPECT_TRUE(r.atEnd());
    EXPECT_FALSE(r.failed);
}

TEST_F(ObjectReader, FansPolygonsIntoTriangles) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> polygon;
        unsigned flags;
        std::vector<std::array<int, 3>> triangles;
    };
    // Each polygon fans from its first vertex, so n vertices give n − 2 triangles. The pentagon
    // that starts at 4 gives (4,0,1), (4,1,2) and (4,2,3). A polygon with only one or two points
    // still gives one degenerate triangle, repeating points to fill three slots. Flags written
    // beside the count must leave the quad's fan unchanged.
    const Case cases[] = {
        {"triangle", {0, 1, 2}, 0, {{0, 1, 2}}},
        {"quad", {0, 1, 2, 3}, 0, {{0, 1, 2}, {0, 2, 3}}},
        {"pentagon", {4, 0, 1, 2, 3}, 0, {{4, 0, 1}, {4, 1, 2}, {4, 2, 3}}},
        {"2-point", {1, 3}, 0, {{1, 1, 3}}},
        {"1-point", {2}, 0, {{2, 2, 2}}},
        {"flag bits above bit 9", {0, 1, 2, 3}, 0x3F, {{0, 1, 2}, {0, 2, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto points = squarePoints();
        // A fifth point, off the plane, gives the pentagon's index 4 a point to name.
        points.push_back({0.5f, 0.5f, 1});
        // There is no TAGS, LAYR or PTAG here. Bare PNTS and POLS must load on their own.
        ASSERT_EQ(load(form({pnts(points), pols({c.polygon}, "FACE", c.flags)})), kOk);
        ASSERT_EQ(mesh->polygonCount, 1);
        ASSERT_EQ(mesh->triangleCount, int(c.triangles.size()));
        EXPECT_EQ(mesh->polygons[0].firstTriangle, 0);
        EXPECT_EQ(mesh->polygons[0].triangleCount, int(c.triangles.size()));
        for (std::size_t t = 0; t < c.triangles.size(); ++t) {
            const Triangle& tri = mesh->triangles[t];
            EXPECT_EQ(tri.polygon, 0);
            EXPECT_EQ((std::array<int, 3>{tri.pointA, tri.pointB, tri.pointC}), c.triangles[t]);
        }
    }
}

TEST_F(ObjectReader, ZeroVertexPolygonConsumesNothing) {
    // The empty polygons keep their slots in polygons. The middle polygon stays at index 1, yet
    // its triangle is the first one written.
    ASSERT_EQ(load(form({pnts(squarePoints()), pols({{}, {0, 1, 2}, {}})})), kOk);
    ASSERT_EQ(mesh->polygonCount, 3);
    EXPECT_EQ(mesh->polygons[0].triangleCount, 0);
    EXPECT_EQ(mesh->polygons[1].firstTriangle, 0);
    EXPECT_EQ(mesh->polygons[1].triangleCount, 1);
    ASSERT_EQ(mesh->triangleCount, 1);
    EXPECT_EQ(mesh->triangles[0].polygon, 1);
    EXPECT_EQ(mesh->triangles[0].pointC, 2);
}

TEST_F(ObjectReader, ReadsLongIndices) {
    std::vector<P3> points(260);
    points[258] = {7, 8, 9};
    // The last pols argument sets the writer's index option. Index 258 and the small indices 1 and
    // 2 must all come back unchanged.
    ASSERT_EQ(load(form({pnts(points), pols({{258, 1, 2}}, "FACE", 0, true)})), kOk);
    ASSERT_EQ(mesh->triangleCount, 1);
    EXPECT_EQ(mesh->triangles[0].pointA, 258);
    EXPECT_EQ(mesh->triangles[0].pointB, 1);
}

TEST_F(ObjectReader, NegatesZOfPointsAndMorphOffsets) {
    // Points are stored with z negated: 3 becomes −3 in both points and restPoints, and the morph
    // offset 6 becomes −6. Point 1, which the map does not list, gets a zero offset. Opacity is
    // 100 after a load.
    ASSERT_EQ(load(form({pnts({{1, 2, 3}, {0, 0, 0}, {0, 1, 0}}), vmap("MORF", 3, "smile", {{0, {4, 5, 6}}}),
                         pols({{0, 1, 2}})})),
              kOk);
    ASSERT_EQ(mesh->pointCount, 3);
    EXPECT_EQ(mesh->points[0].x, 1);
    EXPECT_EQ(mesh->points[0].y, 2);
    EXPECT_EQ(mesh->points[0].z, -3);
    EXPECT_EQ(mesh->restPoints[0].z, -3);
    ASSERT_EQ(mesh->morphMapCount, 1);
    EXPECT_STREQ(mesh->morphMaps[0].name, "smile");
    EXPECT_EQ(mesh->morphMaps[0].offsets[0].z, -6);
    EXPECT_EQ(mesh->morphMaps[0].offsets[1].x, 0);
    EXPECT_EQ(mesh->opacity, 100.0f);
}

TEST_F(ObjectReader, RefusesWhatItCannotShow) {
    struct Case {
        const char* name;
        Bytes bytes;
        const char* message;
    };
    // Each case must fail with its exact message, which shows which check caught the damage. In
    // the damaged cases a header states more bytes than remain in the file, or in the enclosing
    // SURF. For odd sizes, the pad byte counts as part of the room needed. The POLS case has a
    // record whose vertices run past its chunk, while a valid POLS follows it.
    const Case cases[] = {
        {"empty", {}, "Error : test.lwo is not a LWO2 file (LW 6.X+) !"},
        {"newer format", form({pnts(squarePoints())}, "LWO3"), "Error : test.lwo is not a LWO2 file (LW 6.X+) !"},
        {"a picture", form({pnts(squarePoints())}, "ILBM"), "Error : test.lwo is not a LWO2 file (LW 6.X+) !"},
        {"second layer", form({layr(0), pnts(squarePoints()), pols({{0, 1, 2}}), layr(1)}),
         "Error : test.lwo has more than 1 layer !"},
        {"chunk past the end", cat({form({pnts(squarePoints()), pols({{0, 1, 2}})}), {'P', 'N', 'T', 'S', 0, 0, 1, 0}}),
         "Error : test.lwo is damaged, its PNTS chunk runs past the end of the file !"},
        {"bytes after the last chunk", cat({form({pnts(squarePoints()), pols({{0, 1, 2}})}), {0, 0, 0}}),
         "Error : test.lwo is damaged, 3 bytes at its end are no chunk !"},
        {"sub-chunk past its surface",
         form({tags({"A"}), pnts(squarePoints()), pols({{0, 1, 2}}),
               chunk("SURF", cat({{'A', 0}, {'C', 'O', 'L', 'R', 0, 20, 0, 0}}))}),
         "Error : test.lwo is damaged, a COLR sub-chunk runs past the end of its SURF !"},
        {"odd sub-chunk without room for its pad",
         form({tags({"A"}), pnts(squarePoints()), pols({{0, 1, 2}}),
               chunk("SURF", cat({{'A', 0}, {'A', 'U', 'V', 'N', 0, 3, 1, 2, 3}}))}),
         "Error : test.lwo is damaged, a AUVN sub-chunk runs past the end of its SURF !"},
        {"odd chunk without its pad at the end of the file",
         cat({form({pnts(squarePoints()), pols({{0, 1, 2}})}), {'X', 'X', 'X', 'X', 0, 0, 0, 1, 7}}),
         "Error : test.lwo is damaged, its XXXX chunk runs past the end of the file !"},
        {"polygon cut at its chunk's end",
         form({pnts(squarePoints()), chunk("POLS", {'F', 'A', 'C', 'E', 0, 3, 0, 0, 0, 1}), pols({{0, 1, 2}}, "FACE")}),
         "Error : test.lwo is damaged, its POLS chunk ends inside a record !"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lines.clear();
        // The streamed text shows the last logged line when the expected message is absent.
        EXPECT_EQ(load(c.bytes), kFailed);
        EXPECT_TRUE(logged(c.message)) << (lines.empty() ? "(no line)" : lines.back());
    }
}

// Layers that hold nothing a renderer draws: bones (skelegons), curves, points
// alone, nothing at all. Each loads as an item without geometry, with one
// warning that says what it held; the skelegons are counted for the bones to come.
TEST_F(ObjectReader, LayersWithNothingToDrawLoadWithoutGeometry) {
    struct Case {
        const char* name;
        Bytes bytes;
        int layer;
        std::int32_t bones;
        std::string warning;
    };
    // Layer 1 has one drawable face. Layer 2 holds only three BONE polygons, so asking for layer 2
    // gives a null mesh with bonePolygonCount 3, and layer 1 loads normally.
    const Bytes character = form({layr(0), pnts(squarePoints()), pols({{0, 1, 2}}), layr(1), pnts(squarePoints()),
                                  pols({{0, 1}, {1, 2}, {2, 3}}, "BONE")});
    // Layer numbers here are 1-based, as a scene asks for them: layer 2 is the second LAYR,
    // written as layr(1). The warning names what the layer held: which polygon types, points with
    // no polygons, or no points at all.
    const Case cases[] = {
        {"bones only", form({pnts(squarePoints()), pols({{0, 1}, {1, 2}}, "BONE")}), kSingleLayer, 2,
         "Warning : test.lwo has nothing to draw (only BONE polygons), it is kept without geometry !"},
        {"curves only", form({pnts(squarePoints()), pols({{0, 1, 2, 3}}, "CURV")}), kSingleLayer, 0,
         "Warning : test.lwo has nothing to draw (only CURV polygons), it is kept without geometry !"},
        {"bones and curves", form({pnts(squarePoints()), pols({{0, 1}}, "BONE"), pols({{0, 1, 2}}, "CURV")}),
         kSingleLayer, 1,
         "Warning : test.lwo has nothing to draw (only BONE, CURV polygons), it is kept without geometry !"},
        {"points only", form({pnts(squarePoints())}), kSingleLayer, 0,
         "Warning : test.lwo has nothing to draw (points without polygons), it is kept without geometry !"},
        {"nothing", form({tags({"A"})}), kSingleLayer, 0,
         "Warning : test.lwo has nothing to draw (no points), it is kept without geometry !"},
        {"a character's skelegon layer", character, 2, 3,
         "Warning : test.lwo layer 2 has nothing to draw (only BONE polygons), it is kept without geometry !"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lines.clear();
        ASSERT_EQ(load(c.bytes, 1.0f, nullptr, c.layer), kOk);
        EXPECT_EQ(mesh->isNull, 1);
        EXPECT_EQ(mesh->triangleCount, 0);
        EXPECT_EQ(mesh->polygonCount, 0);
        EXPECT_EQ(mesh->bonePolygonCount, c.bones);
        // The warning must be the only line, so nothing else may be logged for a layer without
        // geometry.
        EXPECT_EQ(lines, std::vector<std::string>{c.warning});
    }
    // The character's other layer draws, and its bones are one warning away.
    lines.clear();
    ASSERT_EQ(load(character, 1.0f, nullptr, 1), kOk);
    EXPECT_EQ(mesh->isNull, 0);
    EXPECT_EQ(mesh->triangleCount, 1);
    EXPECT_TRUE(lines.empty());
    // Faces beside bones in one layer: the faces draw, one line says the rest do not.
    ASSERT_EQ(load(form({pnts(squarePoints()), pols({{0, 1, 2}}), pols({{0, 1}}, "BONE")})), kOk);
    EXPECT_EQ(mesh->isNull, 0);
    // The bone is counted even though the mesh draws, so bonePolygonCount does not depend on
    // isNull.
    EXPECT_EQ(mesh->bonePolygonCount, 1);
    EXPECT_TRUE(logged("Warning : test.lwo holds BONE polygons, they are not drawn !"));
}

TEST_F(ObjectReader, SecondLayerIsRefusedEvenWhenEmpty) {
    // With load's default kSingleLayer request, a second LAYR fails the load even when no points
    // or polygons follow it.
    EXPECT_EQ(load(form({layr(0), pnts(squarePoints()), pols({{0, 1, 2}}), layr(1)})), kFailed);
    EXPECT_TRUE(logged("Error : test.lwo has more than 1 layer !"));
}

TEST_F(ObjectReader, BuildsTheLayerAScenesAsksFor) {
    const Bytes object = form({tags({"A"}), layr(0), pnts(squarePoints()), pols({{0, 1, 2}}), layr(4),
                               pnts({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 2, 2}}),
                               pols({{0, 1, 2, 3}, {4, 0, 1}}), ptag({{1, 0}})});
    struct Case {
        int layer;
        int points, triangles;
        const char* warning;
    };
    // Layer 5 selects layr(4): its quad fans into two triangles plus one more, 3 in all, over its
    // own 5 points. A request for a layer that does not exist falls back to layer 1 with a
    // warning. kFirstLayer also loads layer 1 and warns how many layers the file has.
    const Case cases[] = {
        {1, 4, 1, nullptr},
        {5, 5, 3, nullptr},
        {2, 4, 1, "Warning : test.lwo has no layer 2, its layer 1 is loaded !"},
        {kFirstLayer, 4, 1, "Warning : test.lwo has 2 layers, only layer 1 is loaded !"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layer);
        lines.clear();
        ASSERT_EQ(load(object, 1.0f, nullptr, c.layer), kOk);
        EXPECT_EQ(mesh->pointCount, c.points);
        EXPECT_EQ(mesh->triangleCount, c.triangles);
        if (c.warning) {
            EXPECT_TRUE(logged(c.warning));
        } else {
            EXPECT_TRUE(lines.empty());
        }
    }
}

TEST_F(ObjectReader, SkipsVertexMapsOfOtherTypes) {
    // Only the TXUV, MORF and WGHT map types are kept here; the RGB and PICK maps leave no trace
    // in the mesh counts.
    ASSERT_EQ(load(form({pnts(squarePoints()), vmap("RGB ", 3, "paint", {{0, {1, 0, 0}}, {1, {0, 1, 0}}}),
                         vmap("WGHT", 1, "weight", {{2, {0.5f}}}), vmap("PICK", 0, "selection", {{3, {}}}),
                         vmap("TXUV", 2, "uv", {{2, {0.25f, 0.75f}}}), pols({{0, 1, 2}})})),
              kOk);
    EXPECT_EQ(mesh->morphMapCount, 0);
    EXPECT_EQ(mesh->weightMapCount, 1);
    ASSERT_EQ(mesh->uvMapCount, 1);
    EXPECT_STREQ(mesh->uvMaps[0].name, "uv");
    EXPECT_EQ(mesh->uvMaps[0].uvs[2].u, 0.25f);
    EXPECT_EQ(mesh->uvMaps[0].uvs[2].v, 0.75f);
    // Points that the UV map does not list read as 0, like point 1 here.
    EXPECT_EQ(mesh->uvMaps[0].uvs[1].u, 0.0f);
}

// Weight maps, what bones read: one value a point, 0 where the map lists none;
// a value that is not a number weighs nothing; points past the count are skipped.
TEST_F(ObjectReader, ReadsWeightMaps) {
    ASSERT_EQ(load(form({pnts(squarePoints()),
                         vmap("WGHT", 1, "Arm", {{1, {0.25f}}, {3, {1.0f}}, {9, {1.0f}}, {2, {std::nanf("")}}}),
                         vmap("WGHT", 2, "Wide", {{0, {0.5f, 7.0f}}}), pols({{0, 1, 2}})})),
              kOk);
    ASSERT_EQ(mesh->weightMapCount, 2);
    const WeightMap* arm = findWeightMap(*mesh, "Arm");
    ASSERT_NE(arm, nullptr);
    // valueCount equals the mesh's point count, 4, not the number of entries written.
    EXPECT_EQ(arm->valueCount, 4);
    EXPECT_EQ(arm->values[0], 0.0f);
    EXPECT_EQ(arm->values[1], 0.25f);
    EXPECT_EQ(arm->values[2], 0.0f);
    EXPECT_EQ(arm->values[3], 1.0f);
    EXPECT_EQ(findWeightMap(*mesh, "Wide")->values[0], 0.5f) << "the first of its values";
    EXPECT_EQ(findWeightMap(*mesh, "arm"), nullptr) << "names are compared exactly";
}

TEST_F(ObjectReader, WarnsOfMorphDiscontinuitiesOncePerChunk) {
    // Each MORF VMAD chunk logs the warning once, so two chunks give exactly two lines, and the
    // load still succeeds.
    ASSERT_EQ(load(form({pnts(squarePoints()), pols({{0, 1, 2}}), vmad("MORF", 3, "m", {{0, 0, {1, 1, 1}}}),
                         vmad("MORF", 3, "m", {{1, 0, {1, 1, 1}}})})),
              kOk);
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "Warning : UVMAP mapping AND EndoMorph used simultaneously are not supported !"),
              2);
}

TEST_F(ObjectReader, ReadsUVDiscontinuitiesIntoTheirMap) {
    // VMAD entries join the TXUV map of the same name; each entry gives point, polygon, u and v.
    // Map b, at index 1, receives both of its entries and map a receives none. The entry for nomap
    // names no map, and it is dropped without failing the load.
    ASSERT_EQ(load(form({pnts(squarePoints()), vmap("TXUV", 2, "a", {}), vmap("TXUV", 2, "b", {}),
                         pols({{0, 1, 2}, {0, 2, 3}}),
                         vmad("TXUV", 2, "b", {{2, 1, {0.5f, 0.25f}}, {3, 0, {1, 1}}}),
                         vmad("TXUV", 2, "nomap", {{1, 1, {0, 0}}})})),
              kOk);
    EXPECT_EQ(mesh->uvMaps[0].discontinuityCount, 0);
    ASSERT_EQ(mesh->uvMaps[1].discontinuityCount, 2);
    const UVDiscontinuity& d = mesh->uvMaps[1].discontinuities[0];
    EXPECT_EQ(d.point, 2);
    EXPECT_EQ(d.polygon, 1);
    EXPECT_EQ(d.u, 0.5f);
    EXPECT_EQ(d.v, 0.25f);
}

TEST_F(ObjectReader, SkipsIndicesBeyondTheirCounts) {
    // Out-of-range indices are skipped, not fatal. That covers the UV entry for point 9, the morph
    // entry for point 70000, the VMAD entries for polygon 7 and point 8, and the PTAG entry for
    // polygon 5. Polygon 1 names point 9 when only 4 points exist, so its triangle is dropped and
    // logged.
    ASSERT_EQ(load(form({tags({"A", "B"}), pnts(squarePoints()), vmap("TXUV", 2, "uv", {{9, {1, 1}}, {1, {0.5f, 0.5f}}}),
                         vmap("MORF", 3, "m", {{70000, {1, 1, 1}}}), pols({{0, 1, 2}, {0, 2, 9}, {3, 2, 1}}),
                         ptag({{1, 1}, {5, 1}, {2, 1}}), vmad("TXUV", 2, "uv", {{1, 7, {1, 1}}, {8, 0, {1, 1}}})})),
              kOk);
    EXPECT_EQ(mesh->uvMaps[0].uvs[1].u, 0.5f);
    EXPECT_EQ(mesh->uvMaps[0].discontinuityCount, 0);
    // The polygon naming point 9 gives no triangle; the others keep theirs, renumbered.
    ASSERT_EQ(mesh->triangleCount, 2);
    EXPECT_EQ(mesh->polygons[1].triangleCount, 0);
    EXPECT_EQ(mesh->polygons[2].firstTriangle, 1);
    EXPECT_EQ(mesh->triangles[1].polygon, 2);
    EXPECT_TRUE(logged("Warning : test.lwo has 1 triangles with points out of range, they are dropped !"));
    // PTAG puts polygons 1 and 2 on surface B, while untagged polygon 0 stays on surface 0. With
    // polygon 1's triangle gone, B keeps only (3,2,1), whose pointA is 3.
    EXPECT_EQ(surface(0).triangleCount, 1);
    EXPECT_EQ(surface(1).triangleCount, 1);
    EXPECT_EQ(surface(1).triangleList[0].pointA, 3);
}

TEST_F(ObjectReader, TagsAfterPolygonsReachTheirPolygons) {
    // The last PTAG follows the last POLS, with a vertex map between them.
    ASSERT_EQ(load(form({tags({"A", "B"}), pnts(squarePoints()), pols({{0, 1, 2}, {0, 2, 3}}),
                         vmap("TXUV", 2, "uv", {{0, {1, 1}}}), ptag({{1, 1}})})),
              kOk);
    EXPECT_EQ(mesh->polygons[0].surface, 0);
    EXPECT_EQ(mesh->polygons[1].surface, 1);
    EXPECT_EQ(mesh->uvMapCount, 1);
    EXPECT_EQ(surface(0).triangleCount, 1);
    ASSERT_EQ(surface(1).triangleCount, 1);
    EXPECT_EQ(surface(1).triangleList[0].pointC, 3);
}

TEST_F(ObjectReader, ReadsSurfaceAttributes) {
    // Surfaces follow the TAGS order, and Plain, which has no SURF, stays black and unsmoothed.
    // Colours are scaled by 255 and truncated, so 0.5 becomes 127. Out-of-range and NaN channels
    // end up between 0 and 255. SIDE 3 makes a surface double-sided and SIDE 1 does not. TRAN 0.25
    // marks Glass transparent. The unknown XXXX sub-chunk and the untagged Nobody surface must not
    // stop the load.
    ASSERT_EQ(load(form({tags({"Plain", "Shiny", "Glass", "Odd"}), pnts(squarePoints()), pols({{0, 1, 2}}),
                         surf("Shiny", {colr(1.0f, 0.5f, 0.0f), sman(0.5f), u2Sub("SIDE", 3)}),
                         surf("Glass", {tran(0.25f), u2Sub("SIDE", 1), sman(-0.0f)}),
                         surf("Odd", {colr(2.0f, -1.0f, NAN), sub("XXXX", {})}),
                         surf("Nobody", {colr(1, 1, 1)})})),
              kOk);
    const Surface& plain = surface(0);
    EXPECT_STREQ(plain.name, "Plain");
    EXPECT_EQ(plain.color[0], 0);
    EXPECT_EQ(plain.smoothing, 0);
    const Surface& shiny = surface(1);
    EXPECT_EQ(shiny.color[0], 255);
    EXPECT_EQ(shiny.color[1], 127);
    EXPECT_EQ(shiny.color[2], 0);
    EXPECT_EQ(shiny.smoothing, 1);
    EXPECT_EQ(shiny.doubleSided, 1);
    EXPECT_EQ(shiny.transparent, 0);
    const Surface& glass = surface(2);
    EXPECT_EQ(glass.transparent, 1);
    EXPECT_EQ(glass.doubleSided, 0);
    EXPECT_EQ(glass.smoothing, 1);  // -0.0 has a bit set
    const Surface& odd = surface(3);  // colours outside 0..1 stay within a byte
    EXPECT_EQ(odd.color[0], 255);
    EXPECT_EQ(odd.color[1], 0);
    EXPECT_EQ(odd.color[2], 0);
    // Smoothed surfaces exist here, and needsNormals is set for them.
    EXPECT_EQ(mesh->needsNormals, 1);
}

// IFF pads every chunk and sub-chunk of odd size with a byte its size does not
// count. LightWave writes plugin sub-chunks of odd size into texture blocks; a
// reader that steps by the size alone takes the pad for the next ID.
TEST_F(ObjectReader, OddSizedChunksAndSubChunksAreFollowedByTheirPad) {
    // The content is prepared for picture loading first, so the CLIP's TGA in dir can become the
    // surface image.
    ASSERT_EQ(setUpPlayerImages(content), kOk);
    // A 1 × 1 uncompressed 24-bit TGA.
    dir.write("t.tga", std::string{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 24, 0, 10, 20, 30});
    const Bytes odd(29, 0xAB);  // as the plugin data of LightWave's own texture blocks
    Bytes header;               // a block header with an odd-sized sub-chunk before its channel
    // The IMAP header opens with an ordinal string. The odd-sized AUVU inside it, before CHAN,
    // tests padding inside a block header as well.
    putS0(header, "\x80");
    append(header, sub("AUVU", Bytes(21, 0x5A)));
    append(header, sub("CHAN", {'C', 'O', 'L', 'R'}));
    // There are odd sizes at every level: ODDC at chunk level, AUVO in the surface and AUVN in the
    // block. If any pad byte were read as the start of an ID, the SIDE, PROJ, AXIS or IMAG that
    // follows would be misread, and the checks below would fail.
    const Bytes object =
        form({tags({"T"}), pnts(squarePoints()), chunk("ODDC", Bytes(3, 1)), pols({{0, 1, 2}}),
              clip(1, "t.tga"),
              surf("T", {sub("AUVO", odd), u2Sub("SIDE", 3),
                         blok({sub("IMAP", header), sub("AUVN", odd), u2Sub("PROJ", 0), u2Sub("AXIS", 2),
                               sub("AUVU", Bytes(21, 0)), vxSub("IMAG", 1)})})});
    ASSERT_EQ(load(object), kOk) << (lines.empty() ? "(no line)" : lines.back());
    const Surface& s = surface(0);
    EXPECT_EQ(s.doubleSided, 1);
    EXPECT_EQ(s.projection, kProjectionPlanar);
    EXPECT_EQ(s.axis, 2);
    EXPECT_EQ(s.textured, 1);
    // The surface's image points into mesh->images, which holds the picture loaded for clip 1.
    ASSERT_EQ(s.image, &mesh->images[0]);
    EXPECT_EQ(s.image->width, 1);
    EXPECT_NE(s.image->pixels, nullptr);
}

TEST_F(ObjectReader, SubChunksBeginAtTheFirstNonZeroByteAfterTheName) {
    // No source name at all: what would be its first character begins a sub-chunk.
    Bytes body;
    putS0(body, "A");
    append(body, u2Sub("SIDE", 3));
    append(body, colr(1, 1, 1));
    ASSERT_EQ(load(form({tags({"A"}), pnts(squarePoints()), pols({{0, 1, 2}}), chunk("SURF", body)})), kOk);
    // Both SIDE and COLR took effect, so no sub-chunk bytes were consumed as a source name.
    EXPECT_EQ(surface(0).doubleSided, 1);
    EXPECT_EQ(surface(0).color[0], 255);
}

TEST_F(ObjectReader, NormalsHaveLengthOneOverUnitScale) {
    // A pyramid, smoothed so that normals are computed.
    const Bytes object = form({tags({"S"}), pnts({{0, 0, 0}, {2, 0, 0}, {0, 3, 0}, {0, 0, 4}, {5, 5, 5}}),
                               pols({{0, 1, 2}, {0, 3, 1}, {0, 2, 3}, {1, 3, 2}}), surf("S", {sman(1.0f)})});
    // A unitScale of 2 gives every face normal a length of 1/2.
    ASSERT_EQ(load(object, 2.0f), kOk);
    ASSERT_EQ(mesh->needsNormals, 1);
    // normalCount is the point count, unused points included.
    ASSERT_EQ(mesh->normalCount, 5);
    // Face normals are not kept; made again the loader's way, with the vertex normals they average into.
    std::vector<Vec3> faces(std::size_t(mesh->triangleCount)), again(5);
    std::vector<std::int32_t> counters(5);
    // computeVertexNormals fills the vertex normals, the per-point face counters and the face
    // normals. Running it again recovers the face normals that the loader does not keep.
    computeVertexNormals(*mesh, again.data(), counters.data(), faces.data());
    for (int t = 0; t < mesh->triangleCount; ++t) {
        const Vec3& n = faces[std::size_t(t)];
        EXPECT_NEAR(std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z), 0.5, 1e-6) << t;
    }
    for (int i = 0; i < 4; ++i) {
        const Vec3& n = mesh->normals[i];
        // Vertex normals combine face normals of length 0.5, so none is longer than 0.5. They also
        // match both restNormals and the recomputed set.
        EXPECT_LE(std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z), 0.5 + 1e-6) << i;
        EXPECT_EQ(n.x, mesh->restNormals[i].x);
        EXPECT_EQ(n.x, again[std::size_t(i)].x);
    }
    // The unused point keeps a zero normal; the first face, in the plane z = 0, faces +z.
    EXPECT_EQ(mesh->normals[4].x, 0);
    EXPECT_EQ(mesh->normals[4].z, 0);
    EXPECT_NEAR(faces[0].z, 0.5, 1e-6);
}

TEST_F(ObjectReader, MorphNormalsFollowTheirOffsets) {
    const Bytes object = form({tags({"S"}), pnts({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}),
                               vmap("MORF", 3, "tilt", {{2, {0, -1, 1}}}), pols({{0, 1, 2}}), surf("S", {sman(1.0f)})});
    ASSERT_EQ(load(object), kOk);
    // The base triangle lies in z = 0 at unitScale 1, so its normal has unit length along z.
    const Vec3 base = mesh->normals[0];
    const Vec3 morphed = mesh->morphMaps[0].morphNormals[0];
    EXPECT_NEAR(base.z, 1.0, 1e-6);
    // Point 2 moves to (0, 0, -1) stored (offset z negated): the face turns to +y.
    EXPECT_NEAR(morphed.y, 1.0, 1e-6);
    EXPECT_NEAR(morphed.z, 0.0, 1e-6);
    Vec3 face, vertex[3];
    std::int32_t counters[3];
    computeVertexNormals(*mesh, vertex, counters, &face);
    // Only morphNormals reflect the morph; the normals recomputed from the mesh come from the base
    // points.
    EXPECT_EQ(face.z, base.z);  // face normals are the base shape's
}

// What a loaded object costs in tracked memory, kept and at most during the
// load, per triangle. A grid of smoothed quads with every point in a UV map and
// 4-byte point indices (the case where sizing the triangles by the polygon
// chunk's bytes took seven times the room they need). Kept per triangle: its
// Triangle (16 bytes) and SurfaceTriangle (24), half a Polygon (6), and per
// point (half a triangle each) position, normal and UV (32); at most, while
// reading, the polygon cutter's fixed scratch besides.
TEST_F(ObjectReader, KeepsAFewTensOfBytesPerTriangle) {
    // 60 × 60 quads on a 61 × 61 grid give 3721 points and 7200 triangles.
    constexpr std::uint32_t kSide = 60, kRow = kSide + 1;
    std::vector<P3> points;
    std::vector<MapEntry> uvs;
    for (std::uint32_t y = 0; y < kRow; ++y) {
        for (std::uint32_t x = 0; x < kRow; ++x) {
            points.push_back({float(x), float(y), float((x * 7 + y * 3) % 5)});
            uvs.push_back({y * kRow + x, {float(x) / kSide, float(y) / kSide}});
        }
    }
    std::vector<std::vector<std::uint32_t>> quads;
    for (std::uint32_t y = 0; y < kSide; ++y)
        for (std::uint32_t x = 0; x < kSide; ++x)
            quads.push_back({y * kRow + x, y * kRow + x + 1, (y + 1) * kRow + x + 1, (y + 1) * kRow + x});
    const Bytes object = form({tags({"Ground"}), pnts(points), vmap("TXUV", 2, "uv", uvs), pols(quads, "FACE", 0, true),
                               surf("Ground", {sman(1.0f)})});
    // Anything tracked before this point is freed first, so the totals below measure this load.
    trackedFreeAll();
    ASSERT_EQ(load(object), kOk);
    const std::int64_t triangles = mesh->triangleCount;
    ASSERT_EQ(triangles, 2 * kSide * kSide);
    // By the sum above, 16 + 24 + 6 + 16 (32 bytes per point at half a point per triangle) is 62
    // bytes. The limit allows 70, which is 504000 bytes for 7200 triangles.
    EXPECT_LE(memoryTracker().total, 70 * triangles);
    // The peak may exceed what is kept by 10 bytes a triangle for the reader's scratch, for a
    // limit of 576000 bytes here.
    EXPECT_LE(memoryTracker().peak, 80 * triangles);
}

TEST_F(ObjectReader, NoNormalsWithoutSmoothingReflectionOrCubic) {
    // The square's surface sets no smoothing, no reflection and no cubic projection. normals is
    // still allocated but stays zero, and restNormals stays null.
    ASSERT_EQ(load(squareObject()), kOk);
    EXPECT_EQ(mesh->needsNormals, 0);
    EXPECT_EQ(mesh->restNormals, nullptr);
    ASSERT_NE(mesh->normals, nullptr);
    for (int i = 0; i < mesh->pointCount; ++i) EXPECT_EQ(mesh->normals[i].z, 0) << i;
}

// Collects the percentages passed to the callback. Each case clears it before loading.
std::vector<int> gProgress;
void recordProgress(int percent, void*) { gProgress.push_back(percent); }

TEST_F(ObjectReader, ReportsProgressBySurfacesAndClips) {
    ASSERT_EQ(setUpPlayerImages(content), kOk);
    struct Case {
        const char* name;
        Bytes bytes;
        std::vector<int> expect;
    };
    const Bytes geometry = cat({pnts(squarePoints()), pols({{0, 1, 2}})});
    // Steps are the SURF chunks plus the CLIP chunks in any order, each reported as a truncated
    // percent: three steps give 33, 66 and 100. A SURF with no matching tag still counts, and a
    // file with neither kind makes no calls.
    const Case cases[] = {
        {"two surfaces, two clips",
         form({tags({"A", "B"}), geometry, surf("A", {}), surf("B", {}), clip(1, ""), clip(2, "")}), {25, 50, 75, 100}},
        {"four surfaces", form({tags({"A"}), geometry, surf("A", {}), surf("B", {}), surf("C", {}), surf("D", {})}),
         {25, 50, 75, 100}},
        {"clips first", form({geometry, clip(1, ""), clip(2, ""), surf("A", {}), surf("B", {})}), {25, 50, 75, 100}},
        {"three surfaces", form({geometry, surf("A", {}), surf("B", {}), surf("C", {})}), {33, 66, 100}},
        {"no surfaces or clips", form({geometry}), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gProgress.clear();
        ASSERT_EQ(load(c.bytes, 1.0f, ProgressFn{recordProgress, nullptr}), kOk);
        EXPECT_EQ(gProgress, c.expect);
    }
}

TEST_F(ObjectReader, ArgumentsAndFiles) {
    // A null mesh or a null name returns kMissingArgument before any file is looked for.
    EXPECT_EQ(loadObject(content, nullptr, "x.lwo", 1.0f, nullptr), kMissingArgument);
    EXPECT_EQ(loadObject(content, mesh.get(), nullptr, 1.0f, nullptr), kMissingArgument);
    EXPECT_EQ(releaseMesh(nullptr), kMissingArgument);
    EXPECT_EQ(setOpacity(nullptr, 0.5f), kMissingArgument);
    EXPECT_EQ(setOpacity(mesh.get(), 0.5f), kOk);
    EXPECT_EQ(mesh->opacity, 0.5f);

    // A missing file has its own status and its own log line, apart from the damaged-file errors.
    EXPECT_EQ(loadObject(content, mesh.get(), "missing.lwo", 1.0f, nullptr), kObjectCannotOpen);
    EXPECT_TRUE(logged("Error : object missing.lwo not found !"));

    const Bytes bytes = squareObject();
    // loadObject finds the object under dir, where this fixture writes it.
    dir.write("square.lwo", std::string(bytes.begin(), bytes.end()));
    ASSERT_EQ(loadObject(content, mesh.get(), "square.lwo", 1.0f, nullptr), kOk);
    EXPECT_STREQ(mesh->name, "square.lwo");
    EXPECT_EQ(mesh->triangleCount, 2);
    // The red channel of 0.5 is scaled to 127.5 and truncated to 127.
    EXPECT_EQ(surface(0).color[0], 127);
    EXPECT_EQ(surface(0).triangleCount, 2);

    // After a release every array pointer is null, and a second call returns kOk.
    EXPECT_EQ(releaseMesh(mesh.get()), kOk);
    EXPECT_EQ(mesh->points, nullptr);
    EXPECT_EQ(mesh->restPoints, nullptr);
    EXPECT_EQ(mesh->triangles, nullptr);
    EXPECT_EQ(mesh->polygons, nullptr);
    EXPECT_EQ(mesh->surfaces, nullptr);
    EXPECT_EQ(mesh->normals, nullptr);
    EXPECT_EQ(releaseMesh(mesh.get()), kOk);  // a second release finds nothing to give back
}

// A rich object that touches every chunk and sub-chunk the reader interprets.
Bytes richObject() {
    // The polygons are two quads, a 2-point polygon, a 1-point polygon and an empty one, so 2 + 2
    // + 1 + 1 + 0 gives 6 triangles. The PTAG leaves polygons 3 and 4 untagged. Cloth has two
    // blocks; the second, an IMAP for REFL, gives it a reflection image apart from its main one.
    return form({tags({"Skin", "Cloth", "Metal"}), layr(0),
                 pnts({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}}), chunk("BBOX", Bytes(24)),
                 vmap("TXUV", 2, "uv", {{0, {0, 0}}, {1, {1, 0}}, {2, {1, 1}}, {3, {0, 1}}}),
                 vmap("MORF", 3, "bulge", {{4, {0, 0, 1}}}),
                 pols({{0, 1, 2, 3}, {0, 4, 5, 1}, {2, 3}, {5}, {}}), ptag({{0, 0}, {1, 1}, {2, 2}}),
                 vmad("TXUV", 2, "uv", {{0, 1, {0.5f, 0.5f}}}), clip(1, "skin.xyz"), clip(2, ""),
                 surf("Skin", {colr(1, 0.5f, 0.25f), sman(1),
                               blok({imap(), tmap({1, 1, 1}, {0, 0, 0}), u2Sub("PROJ", 5), u2Sub("AXIS", 2),
                                     vxSub("IMAG", 1), s0Sub("VMAP", "uv")})}),
                 surf("Cloth", {blok({imap(), tmap({2, 2, 2}, {0.5f, 0.5f, 0}), u2Sub("PROJ", 1), u2Sub("AXIS", 1),
                                      vxSub("IMAG", 1)}),
                                blok({imap("REFL"), u2Sub("PROJ", 2), vxSub("IMAG", 1)})}),
                 surf("Metal", {tran(0.5f), blok({imap(), u2Sub("PROJ", 3), vxSub("IMAG", 1)})})});
}

TEST_F(ObjectReader, RichObjectLoads) {
    ASSERT_EQ(load(richObject()), kOk);
    EXPECT_EQ(mesh->pointCount, 6);
    EXPECT_EQ(mesh->polygonCount, 5);
    EXPECT_EQ(mesh->triangleCount, 6);
    // PROJ 5 reads as the UV-map projection, 1 as cylindrical and 3 as cubic; the pad test shows 0
    // as planar.
    EXPECT_EQ(surface(0).projection, kProjectionUVMap);
    EXPECT_EQ(surface(1).projection, kProjectionCylindrical);
    EXPECT_EQ(surface(1).reflection, 1);
    EXPECT_EQ(surface(1).secondImage, &mesh->images[0]);
    EXPECT_EQ(surface(2).projection, kProjectionCubic);
    EXPECT_EQ(surface(2).transparent, 1);
}

// Every prefix of a valid object, and the object with any one byte flipped, is
// read without a fault: prefixes cut inside a chunk are refused.
TEST_F(ObjectReader, DamagedFilesFailCleanly) {
    const Bytes whole = richObject();
    ASSERT_EQ(load(whole), kOk);
    // Offset 12 is just past the FORM ID, its size and its type, which is where the first chunk
    // begins.
    std::vector<std::size_t> chunkEnds{12};
    for (std::size_t at = 12; at + 8 <= whole.size();) {
        // Each chunk size is the big-endian word after its four-byte ID.
        const std::size_t size = std::size_t(whole[at + 4]) << 24 | std::size_t(whole[at + 5]) << 16 |
                                 std::size_t(whole[at + 6]) << 8 | whole[at + 7];
        // Each step moves past the 8-byte header, the stated size, and one pad byte when the size
        // is odd.
        at += 8 + size + (size & 1);
        chunkEnds.push_back(at);
    }
    for (std::size_t n = 0; n < whole.size(); ++n) {
        SCOPED_TRACE(n);
        const int rc = load(Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(n)));
        // A prefix that ends on a chunk boundary is a file with fewer chunks, so it may load or
        // fail. Any other length cuts a chunk and must fail.
        const bool onBoundary = std::find(chunkEnds.begin(), chunkEnds.end(), n) != chunkEnds.end();
        if (!onBoundary) {
            EXPECT_EQ(rc, kFailed);
        } else {
            EXPECT_TRUE(rc == kOk || rc == kFailed);
        }
        // The sweep keeps memory and content from growing across about one load per byte.
        sweep();
    }
    for (std::size_t at = 0; at < whole.size(); ++at) {
        // The masks flip the low bit, the high bit or all eight bits of each byte. Any status is
        // allowed; the test only demands kOk or kFailed.
        for (const std::uint8_t mask : {0x01, 0x80, 0xFF}) {
            Bytes flipped = whole;
            flipped[at] ^= mask;
            const int rc = load(flipped);
            EXPECT_TRUE(rc == kOk || rc == kFailed) << at;
            sweep();
        }
    }
}

TEST(ObjectPath, NormalisesSeparatorsBeforeTheExtension) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"Objects/box.lwo", "Objects\\box.lwo"},
        {"/Objects/box.lwo", "/Objects\\box.lwo"},     // a first "/" stays
        {"a/b/c.d/e.lwo", "a\\\\b\\c.d/e.lwo"},         // after the first "." nothing changes
        {"C:\\x\\y.lwo", "C:\\x\\y.lwo"},
        {"x\\y.lwo", "x\\\\y.lwo"},                    // a separator in second place is doubled
        {"images/swingSet/Rope.jpg", "images\\swingSet\\Rope.jpg"},
        {"", ""},
        {"a", "a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        // The buffer holds a full-length name and its terminator, and normalisation must not write
        // past it.
        char path[kObjectNameMax + 1] = {};
        std::strcpy(path, c.in);
        normaliseObjectPath(path);
        EXPECT_STREQ(path, c.out);
    }
}

TEST(ObjectPath, InsertionNeverOverflows) {
    char path[kObjectNameMax + 1];
    std::memset(path, 'a', kObjectNameMax);
    path[1] = '/';
    path[kObjectNameMax] = '\0';
    // The name is already full length, so the separator at index 1 becomes a backslash and the
    // length stays kObjectNameMax.
    normaliseObjectPath(path);
    EXPECT_EQ(path[1], '\\');
    EXPECT_EQ(std::strlen(path), std::size_t(kObjectNameMax));
    path[kObjectNameMax - 1] = '\0';
    // One character shorter, there is room to double the backslash at index 1. The copy lands at
    // index 2 and the length returns to kObjectNameMax.
    normaliseObjectPath(path);
    EXPECT_EQ(std::strlen(path), std::size_t(kObjectNameMax));
    EXPECT_EQ(path[2], '\\');
}

}  // namespace
}  // namespace mirvak::test
