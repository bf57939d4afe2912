#include "app/info_scene.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>

#include "tests/objects/lwo_writer.h"
#include "tests/support/temp_dir.h"

namespace mirvak {
namespace {

std::string capture(const std::string& path, bool json, std::optional<float> at, int* rc) {
    std::FILE* f = std::tmpfile();
    Content content;
    *rc = app::printSceneInfo(content, path, json, at, f);
    std::rewind(f);
    std::string out;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
    std::fclose(f);
    return out;
}

TEST(SceneInfo, DescribesItemsAndPoses) {
    test::TempDir dir;
    dir.write("s.lws",
              "LWSC\n3\n\nPreviewFirstFrame 0\nPreviewLastFrame 60\nFramesPerSecond 30\nAddNullObject Root\n"
              "ObjectMotion\nNumChannels 9\nChannel 0\n{ Envelope\n  2\n  Key 0 0 3 0 0 0 0 0 0\n"
              "  Key 10 2 3 0 0 0 0 0 0\n  Behaviors 1 1\n}\nChannel 3\n{ Envelope\n  1\n"
              "  Key 1.5707964 0 0 0 0 0 0 0 0\n  Behaviors 1 1\n}\nAddLight\nLightName Sun\nParentItem 10000000\n"
              "LightType 2\nLightConeAngle 25\nAddCamera\nCameraName Cam\nZoomFactor 2\n");
    int rc = 0;
    const nlohmann::json j = nlohmann::json::parse(capture(dir / "s.lws", true, 1.0f, &rc));
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(j["loaded"].get<bool>());
    EXPECT_EQ(j["framesPerSecond"].get<float>(), 30.0f);
    ASSERT_EQ(j["items"].size(), 3u);
    EXPECT_EQ(j["items"][0]["kind"], "null");
    EXPECT_EQ(j["items"][0]["name"], "Root");
    EXPECT_FLOAT_EQ(j["items"][0]["at"]["x"].get<float>(), 5.0f);
    EXPECT_FLOAT_EQ(j["items"][0]["at"]["heading"].get<float>(), 1.5707964f);
    EXPECT_EQ(j["items"][0]["channelKeys"][0], 2);
    EXPECT_EQ(j["items"][1]["parent"]["name"], "Root");
    EXPECT_EQ(j["items"][2]["name"], "Cam");
    EXPECT_EQ(j["zoom"].get<float>(), 2.0f);

    const std::string text = capture(dir / "s.lws", false, 1.0f, &rc);
    EXPECT_NE(text.find("heading 90 deg"), std::string::npos) << text;
    EXPECT_NE(text.find("parent   1 Root"), std::string::npos) << text;
    EXPECT_NE(text.find("light    spot (type 2), colour 1 1 1, intensity 1, cone 25 deg, soft edge 5 deg"),
              std::string::npos)
        << text;
}

TEST(SceneInfo, ReportsFailures) {
    test::TempDir dir;
    int rc = 0;
    const std::string missing = capture(dir / "none.lws", false, std::nullopt, &rc);
    EXPECT_EQ(rc, 1);
    EXPECT_NE(missing.find("can not be opened"), std::string::npos) << missing;
    dir.write("old.lws", "LWSC\n2\n\nLoadObject x.lwo\n");
    const nlohmann::json j = nlohmann::json::parse(capture(dir / "old.lws", true, std::nullopt, &rc));
    EXPECT_EQ(rc, 1);
    EXPECT_FALSE(j["loaded"].get<bool>());
    EXPECT_FALSE(j["log"].empty());
}

// Where each object and picture of a scene was found, or that it is missing.
TEST(SceneInfo, SaysWhereEachFileWasFound) {
    using namespace test;
    TempDir dir;
    const std::string tga{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 24, 0, 10, 20, 30};
    dir.write("Show/textures/Hull.TGA", tga);
    const Bytes ship = form({tags({"Hull", "Dish"}), pnts({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}), pols({{0, 1, 2}}),
                             clip(1, "Macintosh HD:Users/me/game/hull.tga"), clip(2, "images\\dish.tga"),
                             surf("Hull", {blok({imap(), u2Sub("PROJ", 0), vxSub("IMAG", 1)})}),
                             surf("Dish", {blok({imap(), u2Sub("PROJ", 0), vxSub("IMAG", 2)})})});
    dir.write("Show/Objects/ship.lwo", std::string(ship.begin(), ship.end()));
    dir.write("Show/Scenes/s.lws", "LWSC\n3\n\nLoadObjectLayer 1 Z:Dev/Objects/ship.lwo\nObjectMotion\n"
                                   "LoadObjectLayer 1 Z:Dev/Objects/ship.lwo\nObjectMotion\n");
    int rc = 0;
    const nlohmann::json j = nlohmann::json::parse(capture(dir / "Show/Scenes/s.lws", true, std::nullopt, &rc));
    EXPECT_EQ(rc, 0);
    ASSERT_EQ(j["files"].size(), 3u) << j["files"].dump(1);
    const nlohmann::json& object = j["files"][0];
    EXPECT_EQ(object["kind"], "object");
    EXPECT_EQ(object["name"], "Z:Dev\\Objects\\ship.lwo");
    EXPECT_EQ(object["wantedBy"], dir / "Show/Scenes/s.lws");
    EXPECT_EQ(object["foundBy"], "tail");
    EXPECT_EQ(object["place"], dir / "Show/Objects/ship.lwo");
    const nlohmann::json& hull = j["files"][1];
    EXPECT_EQ(hull["kind"], "picture");
    EXPECT_EQ(hull["wantedBy"], "Z:Dev\\Objects\\ship.lwo");
    EXPECT_TRUE(hull["found"].get<bool>());
    EXPECT_EQ(hull["foundBy"], "index");
    EXPECT_EQ(hull["place"], dir / "Show/textures/Hull.TGA");
    const nlohmann::json& dish = j["files"][2];
    EXPECT_EQ(dish["name"], "images\\dish.tga");
    EXPECT_FALSE(dish["found"].get<bool>());
    EXPECT_EQ(dish["foundBy"], "missing");
    EXPECT_TRUE(dish["place"].is_null());

    const std::string text = capture(dir / "Show/Scenes/s.lws", false, std::nullopt, &rc);
    EXPECT_NE(text.find("picture images\\dish.tga (Z:Dev\\Objects\\ship.lwo): missing"), std::string::npos) << text;
    EXPECT_NE(text.find((dir / "Show/textures/Hull.TGA") + " (by its file name)"), std::string::npos) << text;
}

}  // namespace
}  // namespace mirvak
