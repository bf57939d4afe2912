#include "app/info_scene.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>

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

}  // namespace
}  // namespace mirvak
