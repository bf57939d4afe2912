// LightWave 5 objects (FORM … LWOB): read into the same mesh as LWO2 objects.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "tests/objects/object_fixture.h"

namespace mirvak::test {
namespace {

using LwobReader = ObjectTest;

// Packs each value as one raw byte; used for the four-byte COLR of LWOB surfaces, the TWRP bytes
// and the three-byte ODDS data whose odd size forces a pad byte.
Bytes u1Bytes(std::initializer_list<unsigned> values) {
    Bytes b;
    for (const unsigned v : values) putU1(b, v);
    return b;
}

// An object that holds every chunk and surface sub-chunk the reader interprets,
// detail polygons, an unknown chunk and an unknown sub-chunk of odd sizes (so
// pad bytes follow them), and textures the reader must leave alone.
Bytes lwobObject() {
    // Seven points; the last one, at z = 2, is the one the first test reads back with z negated.
    const std::vector<P3> points{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {0.5f, 0, 2}};
    // The second polygon has details, so putLwobPolygon writes its surface 2 as 0xFFFE, then a
    // detail count of 2 and the two detail polygons (surfaces 3 and 4). The reader must recover
    // surface 2 from the negated value.
    return form(
        {srfs({"Skin", "Glass", "Chrome", "Plain"}), pnts(points),
         lwobPols({{{0, 1, 2, 3}, 1, {}},
                   {{0, 4, 5, 1}, 2, {{{4, 5, 6}, 3, {}}, {{4, 6}, 4, {}}}},
                   {{2, 3}, 3, {}},
                   {{5}, 4, {}}}),
         paddedChunk("ODDS", u1Bytes({1, 2, 3})),
         lwobSurf("Skin", {bytesSub("COLR", u1Bytes({255, 128, 64, 0})), u2Sub("FLAG", 0x104), u2Sub("LUMI", 0),
                           u2Sub("DIFF", 256), u2Sub("SPEC", 77), f4Sub("SMAN", 1.5f),
                           s0Sub("CTEX", "Planar Image Map"), u2Sub("TFLG", 2), vec12Sub("TSIZ", {2, 3, 4}),
                           vec12Sub("TCTR", {0.5f, 0.25f, 0}), bytesSub("TWRP", u1Bytes({0, 2, 0, 2})),
                           s0Sub("TIMG", "Images/skin.xyz")}),
         lwobSurf("Glass", {bytesSub("COLR", u1Bytes({10, 20, 30, 0})), u2Sub("TRAN", 128),
                            bytesSub("ODDS", u1Bytes({9, 9, 9})), s0Sub("DTEX", "Cylindrical Image Map"),
                            u2Sub("TFLG", 4), s0Sub("TIMG", "(none)")}),
         lwobSurf("Chrome", {u2Sub("FLAG", 4), f4Sub("SMAN", 0), s0Sub("CTEX", "Spherical Image Map"),
                             u2Sub("TFLG", 1), s0Sub("TIMG", "chrome.xyz"), s0Sub("RIMG", "sky.xyz")}),
         lwobSurf("Plain", {u2Sub("FLAG", 0x100), s0Sub("CTEX", "Fractal Noise"), u2Sub("TFLG", 1),
                            vec12Sub("TSIZ", {9, 9, 9}), s0Sub("TIMG", "noise.xyz"), s0Sub("STEX", "Planar Image Map"),
                            u2Sub("TFLG", 2), s0Sub("TIMG", "shine.xyz")})},
        "LWOB");
}

TEST_F(LwobReader, ReadsPointsPolygonsAndDetailPolygons) {
    ASSERT_EQ(load(lwobObject()), kOk);
    EXPECT_EQ(mesh->pointCount, 7);
    EXPECT_EQ(mesh->points[6].z, -2);  // z negated, as for LWO2
    // Four polygons at the top level plus the two details give six.
    ASSERT_EQ(mesh->polygonCount, 6);  // the two detail polygons are polygons of their own
    // Each quad gives two triangles. The detail triangle, the two-point polygons and the one-point
    // polygon are each counted as one.
    EXPECT_EQ(mesh->triangleCount, 2 + 2 + 1 + 1 + 1 + 1);
    ASSERT_EQ(mesh->surfaceCount, 4);
    // In read order the details come right after their parent: quad (1→0), quad (2→1), details
    // (3→2, 4→3), then the line (3→2) and the point (4→3).
    const int surfaces[] = {0, 1, 2, 3, 2, 3};  // numbered from 1 in the file, sign dropped
    for (int i = 0; i < 6; ++i) EXPECT_EQ(mesh->polygons[i].surface, surfaces[i]) << i;
    // Polygon 2 is the first detail, {4, 5, 6}, so its first triangle keeps those point indices in
    // file order.
    const Triangle& detail = mesh->triangles[mesh->polygons[2].firstTriangle];
    EXPECT_EQ((std::array<int, 3>{detail.pointA, detail.pointB, detail.pointC}), (std::array<int, 3>{4, 5, 6}));
    // Skin holds only the first quad (two triangles). Chrome holds the detail triangle and the
    // two-point polygon {2, 3}.
    EXPECT_EQ(surface(0).triangleCount, 2);
    EXPECT_EQ(surface(2).triangleCount, 2);
    EXPECT_EQ(mesh->surfaceChunkCount, 4);
    // The surfaces hold six TIMG and RIMG names in all, counting "(none)". The object has no CLIP
    // chunk.
    EXPECT_EQ(mesh->imageCount, 6);  // every image name may load one
    EXPECT_EQ(mesh->imageChunkCount, 0);
}

// Each surface checks what its sub-chunks should set. The unknown ODDS sub-chunk and the unused
// texture sub-chunks are there so that skipping them is tested as well.
TEST_F(LwobReader, MapsSurfaceSubChunksOntoWhatIsDrawn) {
    ASSERT_EQ(load(lwobObject()), kOk);
    const Surface& skin = surface(0);
    // COLR is four bytes (r, g, b and an unused fourth), read as integers 0 to 255.
    EXPECT_EQ((std::array<int, 3>{skin.color[0], skin.color[1], skin.color[2]}), (std::array<int, 3>{255, 128, 64}));
    EXPECT_EQ(skin.smoothing, 1);
    EXPECT_EQ(skin.doubleSided, 1);
    EXPECT_EQ(skin.transparent, 0);
    EXPECT_EQ(skin.projection, kProjectionPlanar);
    // TFLG bit values 1, 2 and 4 show up as axis 0, 1 and 2 across Chrome, Skin and Glass.
    EXPECT_EQ(skin.axis, 1);
    EXPECT_EQ((std::array<float, 3>{skin.textureSize[0], skin.textureSize[1], skin.textureSize[2]}),
              (std::array<float, 3>{2, 3, 4}));
    EXPECT_EQ(skin.textureCenter[0], 0.5f);
    EXPECT_EQ(skin.textureCenter[1], 0.25f);
    ASSERT_NE(skin.image, nullptr);
    // "Images/skin.xyz" comes back with the slash turned into a backslash and in lower case.
    EXPECT_STREQ(skin.image->name, "images\\skin.xyz");  // normalised and lower-cased as a clip's name
    EXPECT_EQ(skin.textured, 1);

    const Surface& glass = surface(1);
    EXPECT_EQ(glass.color[2], 30);
    // TRAN 128 makes the surface transparent.
    EXPECT_EQ(glass.transparent, 1);
    EXPECT_EQ(glass.axis, 2);
    // A DTEX texture named "(none)" binds no image and leaves the projection unset, though its
    // TFLG still sets the axis.
    EXPECT_EQ(glass.image, nullptr);  // "(none)": a texture without an image
    EXPECT_EQ(glass.projection, kProjectionNone);
    EXPECT_EQ(glass.smoothing, 0);

    const Surface& chrome = surface(2);
    EXPECT_EQ(chrome.smoothing, 0);  // the smoothing bit with an angle of 0
    EXPECT_EQ(chrome.projection, kProjectionSpherical);
    EXPECT_EQ(chrome.axis, 0);
    // RIMG marks the surface reflective. With a TIMG present, the RIMG picture becomes the second
    // image.
    EXPECT_EQ(chrome.reflection, 1);
    ASSERT_NE(chrome.image, nullptr);
    ASSERT_NE(chrome.secondImage, nullptr);
    EXPECT_STREQ(chrome.image->name, "chrome.xyz");
    EXPECT_STREQ(chrome.secondImage->name, "sky.xyz");
    EXPECT_NE(chrome.textureVertices, nullptr);  // spherical coordinates were made
    EXPECT_EQ(mesh->needsNormals, 1);

    // A procedural colour texture and a specular image map bind nothing.
    const Surface& plain = surface(3);
    EXPECT_EQ(plain.doubleSided, 1);
    EXPECT_EQ(plain.image, nullptr);
    EXPECT_EQ(plain.projection, kProjectionNone);
    EXPECT_EQ(plain.axis, 0);
    // The TSIZ of the procedural texture is not taken either.
    EXPECT_EQ(plain.textureSize[0], 0);
}

// Without TIMG, the RIMG picture fills the first image slot, and no projection is set.
TEST_F(LwobReader, AReflectionImageAloneIsTheSurfacesImage) {
    ASSERT_EQ(load(form({srfs({"A"}), pnts(squarePoints()), lwobPols({{{0, 1, 2}, 1, {}}}),
                         lwobSurf("A", {s0Sub("RIMG", "sky.xyz")})},
                        "LWOB")),
              kOk);
    EXPECT_EQ(surface(0).reflection, 1);
    ASSERT_NE(surface(0).image, nullptr);
    EXPECT_EQ(surface(0).secondImage, nullptr);
    EXPECT_EQ(surface(0).projection, kProjectionNone);
}

TEST_F(LwobReader, AMissingImageIsOneWarningAndTheSurfaceIsUntextured) {
    // With a TGA codec registered, missing.tga is looked up and not found. That must give exactly
    // the one warning below, naming the object and the surface.
    ASSERT_EQ(registerImageCodec(content, "TGA", decodeTga), kOk);
    ASSERT_EQ(load(form({srfs({"A"}), pnts(squarePoints()), lwobPols({{{0, 1, 2}, 1, {}}}),
                         lwobSurf("A", {s0Sub("CTEX", "Planar Image Map"), s0Sub("TIMG", "missing.tga")})},
                        "LWOB")),
              kOk);
    EXPECT_TRUE(logged("Warning : picture missing.tga (test.lwo: A) not found, drawn untextured !"));
    EXPECT_FALSE(loggedPart("texture problem"));
    EXPECT_EQ(surface(0).image, nullptr);
    EXPECT_EQ(surface(0).textured, 0);
    EXPECT_EQ(surface(0).smoothing, 1);
}

// Curves alone, or a polygon whose record is cut short: nothing to draw, but
// the item stays in its scene, without geometry.
TEST_F(LwobReader, NothingToDrawKeepsAnItemWithoutGeometry) {
    // The second case's POLS has three points and then a surface word of 0xFFFF. That is negative,
    // so a detail count should follow, but the chunk ends. It still loads with kOk, unlike a
    // record cut before its surface word.
    const Bytes cases[] = {
        form({pnts(squarePoints()), srfs({"A"})}, "LWOB"),
        form({pnts(squarePoints()), chunk("POLS", {0, 3, 0, 0, 0, 1, 0, 2, 0xFF, 0xFF})}, "LWOB"),
    };
    for (const Bytes& c : cases) {
        lines.clear();
        ASSERT_EQ(load(c), kOk);
        EXPECT_EQ(mesh->isNull, 1);
        EXPECT_EQ(mesh->triangleCount, 0);
        EXPECT_EQ(lines, std::vector<std::string>{"Warning : test.lwo has no polygons to draw, it is kept without geometry !"});
    }
}

TEST_F(LwobReader, RefusesWhatItCannotRead) {
    struct Case {
        const char* name;
        Bytes bytes;
        const char* message;
    };
    // The first case appends, after the complete FORM, a POLS header that declares 256 bytes but
    // has none. The third declares a 20-byte COLR with two bytes left in its SURF.
    const Case cases[] = {
        {"chunk past the end", cat({form({pnts(squarePoints()), lwobPols({{{0, 1, 2}, 1, {}}})}, "LWOB"),
                                    {'P', 'O', 'L', 'S', 0, 0, 1, 0}}),
         "Error : test.lwo is damaged, its POLS chunk runs past the end of the file !"},
        {"polygon cut inside its record",
         form({pnts(squarePoints()), chunk("POLS", {0, 3, 0, 0, 0, 1, 0, 2, 0, 1, 0, 3, 0, 0}),
               lwobPols({{{0, 1, 2}, 1, {}}})},
              "LWOB"),
         "Error : test.lwo is damaged, its POLS chunk ends inside a record !"},
        {"sub-chunk past its surface",
         form({srfs({"A"}), pnts(squarePoints()), lwobPols({{{0, 1, 2}, 1, {}}}),
               chunk("SURF", {'A', 0, 'C', 'O', 'L', 'R', 0, 20, 0, 0})},
              "LWOB"),
         "Error : test.lwo is damaged, a COLR sub-chunk runs past the end of its SURF !"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lines.clear();
        EXPECT_EQ(load(c.bytes), kFailed);
        EXPECT_TRUE(logged(c.message)) << (lines.empty() ? "(no line)" : lines.back());
    }
}

// An LWOB object has one layer. kFirstLayer and layer 1 load it silently. Layer 3 warns and still
// loads it, here one quad as two triangles.
TEST_F(LwobReader, OneLayerForEveryScene) {
    const Bytes object = form({pnts(squarePoints()), lwobPols({{{0, 1, 2, 3}, 1, {}}})}, "LWOB");
    ASSERT_EQ(load(object, 1.0f, nullptr, kFirstLayer), kOk);
    ASSERT_EQ(load(object, 1.0f, nullptr, 1), kOk);
    EXPECT_TRUE(lines.empty());
    ASSERT_EQ(load(object, 1.0f, nullptr, 3), kOk);
    EXPECT_TRUE(logged("Warning : test.lwo has no layer 3, its layer 1 is loaded !"));
    EXPECT_EQ(mesh->triangleCount, 2);
}

TEST_F(LwobReader, ReportsProgressBySurfaces) {
    std::vector<int> seen;
    const auto record = [](int p, void* user) { static_cast<std::vector<int>*>(user)->push_back(p); };
    ASSERT_EQ(load(lwobObject(), 1.0f, ProgressFn{record, &seen}), kOk);
    // One report per SURF chunk: four surfaces give steps of 25.
    EXPECT_EQ(seen, (std::vector<int>{25, 50, 75, 100}));
}

// Every prefix of the object, and the object with any one byte flipped, is read
// without a fault; a prefix that ends inside a chunk is refused.
TEST_F(LwobReader, DamagedFilesFailCleanly) {
    const Bytes whole = lwobObject();
    ASSERT_EQ(load(whole), kOk);
    // Offset 12 follows the FORM header (eight bytes) and the "LWOB" type. For an even size, both
    // pushes record the same offset.
    std::vector<std::size_t> chunkEnds{12};  // after the data, and after a pad byte
    for (std::size_t at = 12; at + 8 <= whole.size();) {
        // Reads the chunk's big-endian U4 size from the four bytes after its tag.
        const std::size_t size = std::size_t(whole[at + 4]) << 24 | std::size_t(whole[at + 5]) << 16 |
                                 std::size_t(whole[at + 6]) << 8 | whole[at + 7];
        at += 8 + size;
        chunkEnds.push_back(at);
        at += size & 1;
        chunkEnds.push_back(at);
    }
    for (std::size_t n = 0; n < whole.size(); ++n) {
        SCOPED_TRACE(n);
        const int rc = load(Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(n)));
        // A prefix that ends off every chunk boundary, including every prefix shorter than 12
        // bytes, must be refused. At a boundary either result is accepted.
        if (std::find(chunkEnds.begin(), chunkEnds.end(), n) == chunkEnds.end()) {
            EXPECT_EQ(rc, kFailed);
        } else {
            EXPECT_TRUE(rc == kOk || rc == kFailed);
        }
        sweep();
    }
    for (std::size_t at = 0; at < whole.size(); ++at) {
        // Flipping the low bit, the high bit or all bits of each byte only has to end in kOk or
        // kFailed, never some other code.
        for (const std::uint8_t mask : {0x01, 0x80, 0xFF}) {
            Bytes flipped = whole;
            flipped[at] ^= mask;
            const int rc = load(flipped);
            EXPECT_TRUE(rc == kOk || rc == kFailed) << at;
            sweep();
        }
    }
}

}  // namespace
}  // namespace mirvak::test
