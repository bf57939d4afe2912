/*
 * Runs app::printObjectInfo on object files that the fixture helpers build in memory and write
 * into a TempDir. It then checks the summary printed, as JSON or as text, along with the return
 * code. runInfo sends the output to an anonymous temporary stdio file and reads it back, so each
 * test can parse the output or search it. The cases are a two-layer object summarised from its
 * first layer with a warning, an older-format object whose picture lies in a sibling folder, a
 * refused LWO3 file, and a subpatch cage at several levels.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "app/info_object.h"
#include "tests/images/image_fixtures.h"
#include "tests/objects/object_fixture.h"

namespace mirvak::test {
namespace {

// Each call gets a fresh Content, so nothing carries over between runs. rc receives
// printObjectInfo's return value, and json picks the form the caller will parse. The output is
// read back in 4096-byte chunks until fread returns 0.
std::string runInfo(const std::string& path, bool json, int& rc) {
    std::FILE* out = std::tmpfile();
    Content content;
    rc = app::printObjectInfo(content, path, json, 0, out);
    // After printing, the stream position sits at the end of the file, so without the rewind the
    // read loop would get nothing.
    std::rewind(out);
    std::string text;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;) text.append(buffer, n);
    std::fclose(out);
    return text;
}

TEST(ObjectInfo, SummarisesAnObjectAsJson) {
    TempDir dir;
    // One quad with a UV map, a morph map and clip 1, plus a surface whose block uses that clip
    // through the "uv" map. The trailing layr(1) gives the object two layers, and the log check
    // below expects that.
    const Bytes object =
        form({tags({"Body"}), layr(0), pnts(squarePoints()), vmap("TXUV", 2, "uv", {{0, {0, 0}}}),
              vmap("MORF", 3, "bend", {{1, {0, 0, 1}}}), pols({{0, 1, 2, 3}}), clip(1, "pic.xyz"),
              surf("Body", {colr(1, 0, 0), sman(1), blok({imap(), u2Sub("PROJ", 5), vxSub("IMAG", 1), s0Sub("VMAP", "uv")})}),
              layr(1)});
    const std::string path = dir.write("thing.lwo", std::string(object.begin(), object.end()));
    int rc = -1;
    const auto j = nlohmann::json::parse(runInfo(path, true, rc));
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(j["loaded"], true);
    EXPECT_EQ(j["points"], 4);
    EXPECT_EQ(j["polygons"], 1);
    // The single four-point polygon is expected to be counted as two triangles.
    EXPECT_EQ(j["triangles"], 2);
    ASSERT_EQ(j["surfaces"].size(), 1u);
    const auto& s = j["surfaces"][0];
    EXPECT_EQ(s["name"], "Body");
    // The colour is given as floats 1, 0, 0 and is expected back as bytes 255, 0, 0.
    EXPECT_EQ(s["color"], nlohmann::json({255, 0, 0}));
    EXPECT_EQ(s["projection"], "uv");
    EXPECT_EQ(s["image"]["name"], "pic.xyz");
    EXPECT_EQ(s["uvMap"], "uv");
    // 1.0 is compared exactly, but glossiness goes through EXPECT_FLOAT_EQ because 0.4 is not
    // exact in binary floating point.
    EXPECT_EQ(s["light"]["diffuse"], 1.0);  // the defaults, with no DIFF or GLOS in the file
    EXPECT_FLOAT_EQ(s["light"]["glossiness"].get<float>(), 0.4f);
    EXPECT_EQ(j["uvMaps"][0]["name"], "uv");
    EXPECT_EQ(j["morphMaps"][0], "bend");
    EXPECT_EQ(j["images"].size(), 1u);
    ASSERT_EQ(j["log"].size(), 1u);  // the object has two layers: the first is shown
    EXPECT_EQ(j["log"][0], "Warning : " + path + " has 2 layers, only layer 1 is loaded !");
    EXPECT_GE(j["loadMs"].get<double>(), 0.0);
}

// A LightWave 5 object whose surface maps LightWave's own IFF picture, found
// beside it through the content directories, as the player would load it.
TEST(ObjectInfo, SummarisesALightWaveFiveObjectWithAnIffTexture) {
    TempDir dir;
    // A 2x2 picture of four RGBA pixels. It is written under Images/ while the object goes under
    // Objects/, so the lookup has to reach the sibling folder.
    const Picture picture{2, 2, {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {9, 9, 9, 255}}};
    const Bytes iff = ilbmFile(picture, true, true);
    dir.write("Images/wood.iff", std::string(iff.begin(), iff.end()));
    // The surface is given as raw chunks. COLR bytes 200, 150, 100, 0 are expected as the colour
    // 200, 150, 100; the CTEX "Planar Image Map" is expected as "planar"; TFLG 4 is expected as
    // axis Z.
    const Bytes object = form({srfs({"Wood"}), pnts(squarePoints()), lwobPols({{{0, 1, 2, 3}, 1, {}}}),
                               lwobSurf("Wood", {bytesSub("COLR", {200, 150, 100, 0}), s0Sub("CTEX", "Planar Image Map"),
                                                 u2Sub("TFLG", 4), vec12Sub("TSIZ", {1, 1, 1}),
                                                 s0Sub("TIMG", "Images/wood.iff")})},
                              "LWOB");
    const std::string path = dir.write("Objects/old.lwo", std::string(object.begin(), object.end()));
    int rc = -1;
    const auto j = nlohmann::json::parse(runInfo(path, true, rc));
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(j["loaded"], true);
    EXPECT_EQ(j["triangles"], 2);
    const auto& s = j["surfaces"][0];
    EXPECT_EQ(s["color"], nlohmann::json({200, 150, 100}));
    EXPECT_EQ(s["projection"], "planar");
    EXPECT_EQ(s["axis"], "Z");
    EXPECT_EQ(s["image"]["width"], 2);
    ASSERT_EQ(j["images"].size(), 1u);
    EXPECT_EQ(j["images"][0]["loaded"], true);
    // The source has four channels per pixel, and the summary is expected to report 32 bits per
    // pixel.
    EXPECT_EQ(j["images"][0]["bitsPerPixel"], 32);  // converted to the texture format
    EXPECT_TRUE(j["log"].empty()) << j["log"].dump();
}

TEST(ObjectInfo, ReportsARefusalWithItsReason) {
    TempDir dir;
    // A points chunk under an LWO3 form type; text output is used here, so the reason is searched
    // for as a substring.
    const Bytes object = form({pnts(squarePoints())}, "LWO3");
    const std::string path = dir.write("newer.lwo", std::string(object.begin(), object.end()));
    int rc = -1;
    const std::string text = runInfo(path, false, rc);
    EXPECT_EQ(rc, 1);
    EXPECT_NE(text.find("refused"), std::string::npos);
    EXPECT_NE(text.find("is not a LWO2 file (LW 6.X+) !"), std::string::npos);
}

// A subpatch cage: its polygons, the level used (the default, or the one asked
// for) and the refined triangles, in JSON and in the text.
TEST(ObjectInfo, SubpatchCageLevelAndRefinedTriangles) {
    TempDir dir;
    // A single quad typed PTCH, which is expected to give exactly one cage face at every level.
    const Bytes object = form({pnts(squarePoints()), pols({{0, 1, 2, 3}}, "PTCH")});
    const std::string path = dir.write("patch.lwo", std::string(object.begin(), object.end()));
    struct Case {
        int level;
        int used, triangles;
    };
    // -1 asks for the default, which is expected to be used as level 3 with 128 triangles. Level 1
    // gives 8, so each extra level multiplies by 4 here (8, 32, 128). Level 0 is expected to give
    // no refined triangles at all.
    for (const Case c : {Case{-1, 3, 128}, Case{1, 1, 8}, Case{0, 0, 0}}) {
        SCOPED_TRACE(c.level);
        std::FILE* out = std::tmpfile();
        Content content;
        // This is the same capture as runInfo, written out here because only this call passes the
        // level argument.
        ASSERT_EQ(app::printObjectInfo(content, path, true, 0, out, c.level), 0);
        std::rewind(out);
        std::string text;
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;) text.append(buffer, n);
        std::fclose(out);
        const auto j = nlohmann::json::parse(text);
        EXPECT_EQ(j["subpatch"]["cageFaces"], 1);
        EXPECT_EQ(j["subpatch"]["level"], c.used);
        EXPECT_EQ(j["subpatch"]["refinedTriangles"], c.triangles);
    }
    int rc = -1;
    // The text form without a level argument is expected to use the default 3 and end the subpatch
    // line with a newline.
    EXPECT_NE(runInfo(path, false, rc).find("subpatches 1 cage faces, level 3, 128 refined triangles\n"),
              std::string::npos);
}

}  // namespace
}  // namespace mirvak::test
