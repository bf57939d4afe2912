/*
 * Runs printSceneInfo on scenes written into a temporary directory and checks its JSON and text
 * output. The cases cover items and their poses at a given time, failures to open or load, where
 * each file a scene wants was found, and the bones of a rigged character. Scenes are written as
 * LightWave text and objects with the test LWO writer.
 */
#include "app/info_scene.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/objects/lwo_writer.h"
#include "tests/support/temp_dir.h"

namespace mirvak {
namespace {

// Each call starts from an empty Content and prints into a temporary file, which is rewound and
// read back whole. The return code comes out through rc.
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
    // The null Root has an x channel with value 0 at time 0 and 10 at time 2, and a heading of
    // pi/2. A spot light is parented to Root, and a camera follows.
    dir.write("s.lws",
              "LWSC\n3\n\nPreviewFirstFrame 0\nPreviewLastFrame 60\nFramesPerSecond 30\nAddNullObject Root\n"
              "ObjectMotion\nNumChannels 9\nChannel 0\n{ Envelope\n  2\n  Key 0 0 3 0 0 0 0 0 0\n"
              "  Key 10 2 3 0 0 0 0 0 0\n  Behaviors 1 1\n}\nChannel 3\n{ Envelope\n  1\n"
              "  Key 1.5707964 0 0 0 0 0 0 0 0\n  Behaviors 1 1\n}\nAddLight\nLightName Sun\nParentItem 10000000\n"
              "LightType 2\nLightConeAngle 25\nAddCamera\nCameraName Cam\nZoomFactor 2\n");
    int rc = 0;
    // At time 1.0, halfway between the two keys, x is expected to be 5.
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
    // ParentItem 10000000 points at the first item, Root; the text lists it as number 1.
    EXPECT_EQ(j["items"][1]["parent"]["name"], "Root");
    EXPECT_EQ(j["items"][2]["name"], "Cam");
    EXPECT_EQ(j["zoom"].get<float>(), 2.0f);

    const std::string text = capture(dir / "s.lws", false, 1.0f, &rc);
    EXPECT_NE(text.find("heading 90 deg"), std::string::npos) << text;
    EXPECT_NE(text.find("parent   1 Root"), std::string::npos) << text;
    // The light sets only its type and cone, so the colour, intensity and soft edge shown are not
    // from the scene.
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
    // A version 2 scene is expected to load nothing, while its JSON still parses and its log is
    // not empty.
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
    // The picture's directory and case match neither clip path; only clip 1's file name answers to
    // it.
    dir.write("Show/textures/Hull.TGA", tga);
    // Clip 1 names the hull picture by a path from another machine. Clip 2 uses a relative path
    // that exists nowhere under the directory. Each surface maps one clip.
    const Bytes ship = form({tags({"Hull", "Dish"}), pnts({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}), pols({{0, 1, 2}}),
                             clip(1, "Macintosh HD:Users/me/game/hull.tga"), clip(2, "images\\dish.tga"),
                             surf("Hull", {blok({imap(), u2Sub("PROJ", 0), vxSub("IMAG", 1)})}),
                             surf("Dish", {blok({imap(), u2Sub("PROJ", 0), vxSub("IMAG", 2)})})});
    dir.write("Show/Objects/ship.lwo", std::string(ship.begin(), ship.end()));
    // The scene loads the same object twice by a drive path. Each file is still expected once: the
    // object and its two pictures.
    dir.write("Show/Scenes/s.lws", "LWSC\n3\n\nLoadObjectLayer 1 Z:Dev/Objects/ship.lwo\nObjectMotion\n"
                                   "LoadObjectLayer 1 Z:Dev/Objects/ship.lwo\nObjectMotion\n");
    int rc = 0;
    const nlohmann::json j = nlohmann::json::parse(capture(dir / "Show/Scenes/s.lws", true, std::nullopt, &rc));
    EXPECT_EQ(rc, 0);
    ASSERT_EQ(j["files"].size(), 3u) << j["files"].dump(1);
    const nlohmann::json& object = j["files"][0];
    EXPECT_EQ(object["kind"], "object");
    // The forward slashes the scene wrote come back as backslashes.
    EXPECT_EQ(object["name"], "Z:Dev\\Objects\\ship.lwo");
    EXPECT_EQ(object["wantedBy"], dir / "Show/Scenes/s.lws");
    // The path as written does not exist. The object is expected under Show/Objects, matching the
    // path's last two components.
    EXPECT_EQ(object["foundBy"], "tail");
    EXPECT_EQ(object["place"], dir / "Show/Objects/ship.lwo");
    const nlohmann::json& hull = j["files"][1];
    EXPECT_EQ(hull["kind"], "picture");
    EXPECT_EQ(hull["wantedBy"], "Z:Dev\\Objects\\ship.lwo");
    EXPECT_TRUE(hull["found"].get<bool>());
    // Found by file name alone, despite the different directory and case.
    EXPECT_EQ(hull["foundBy"], "index");
    EXPECT_EQ(hull["place"], dir / "Show/textures/Hull.TGA");
    const nlohmann::json& dish = j["files"][2];
    EXPECT_EQ(dish["name"], "images\\dish.tga");
    // No dish.tga exists anywhere, so place is null.
    EXPECT_FALSE(dish["found"].get<bool>());
    EXPECT_EQ(dish["foundBy"], "missing");
    EXPECT_TRUE(dish["place"].is_null());

    const std::string text = capture(dir / "Show/Scenes/s.lws", false, std::nullopt, &rc);
    EXPECT_NE(text.find("picture images\\dish.tga (Z:Dev\\Objects\\ship.lwo): missing"), std::string::npos) << text;
    EXPECT_NE(text.find((dir / "Show/textures/Hull.TGA") + " (by its file name)"), std::string::npos) << text;
}

// No real boned character was at hand: this one is laid out as LightWave 7 saves
// a rigged character, a skelegon layer loaded first (it draws nothing), its 34
// bones in a hierarchy with every bone line, and the skin layer using its bones.
std::string envelopeBlock(int channel, float value) {
    char t[200];
    std::snprintf(t, sizeof t, "Channel %d\n{ Envelope\n  1\n  Key %g 0 0 0 0 0 0 0 0\n  Behaviors 1 1\n}\n",
                  channel, double(value));
    return t;
}
std::string motionBlock(const char* keyword, const float (&v)[9]) {
    // v[c] becomes channel c's single key, at time 0.
    std::string s = std::string(keyword) + "\nNumChannels 9\n";
    for (int c = 0; c < 9; ++c)
        s += envelopeBlock(c, v[c]);
    return s;
}

TEST(SceneInfo, ListsTheBonesOfACharacter) {
    test::TempDir dir;
    std::vector<test::P3> points;
    // The corners of a unit cube lifted by 1 in y: bit 0 gives x, bit 1 gives y and bit 2 gives z.
    for (int i = 0; i < 8; ++i)
        points.push_back({float(i & 1), float((i >> 1) & 1) + 1.0f, float(i >> 2)});
    // Layer 0 is the skin: the cube's faces at z 0 and z 1, with point 0 weighted 1 in the Hip
    // map. Layer 1 holds three points on the y axis joined by two BONE polygons.
    const test::Bytes object =
        test::form({test::tags({"Skin"}), test::layr(0), test::pnts(points),
                    test::vmap("WGHT", 1, "Hip", {{0, {1.0f}}}), test::pols({{0, 1, 3, 2}, {4, 6, 7, 5}}),
                    test::ptag({{0, 0}, {1, 0}}), test::surf("Skin", {}), test::layr(1),
                    test::pnts({{0, 1, 0}, {0, 1.5f, 0}, {0, 2, 0}}), test::pols({{0, 1}, {1, 2}}, "BONE")});
    dir.write("Hero/Objects/hero.lwo", std::string(object.begin(), object.end()));
    const float still[9] = {0, 0, 0, 0, 0, 0, 1, 1, 1};
    // The object's layer 2, the skelegons, is loaded first. The bones added after it are expected
    // under that item.
    std::string text = "LWSC\n3\n\nFirstFrame 1\nLastFrame 60\nFrameStep 1\nPreviewFirstFrame 0\n"
                       "PreviewLastFrame 60\nPreviewFrameStep 1\nCurrentFrame 0\nFramesPerSecond 30\n\n"
                       "LoadObjectLayer 2 Objects/hero.lwo\nShowObject 6 3\n" +
                       motionBlock("ObjectMotion", still) +
                       "ShadowOptions 7\n\nBoneFalloffType 5\nFasterBones 0\n";
    const char* names[34] = {"Hips",     "Spine1", "Spine2",  "Chest",   "Neck",    "Head",    "Jaw",
                             "Eye_L",    "Eye_R",  "Clav_L",  "UpArm_L", "LoArm_L", "Hand_L",  "Thumb_L",
                             "Finger_L", "Clav_R", "UpArm_R", "LoArm_R", "Hand_R",  "Thumb_R", "Finger_R",
                             "Thigh_L",  "Shin_L", "Foot_L",  "Toe_L",   "Thigh_R", "Shin_R",  "Foot_R",
                             "Toe_R",    "Tail1",  "Tail2",   "Tail3",   "Tail4",   "Tail5"};
    // parents[b] is the index of bone b's parent, -1 for the root. Bone 14, Finger_L, has 12,
    // Hand_L; bone 33, Tail5, has 32, Tail4.
    const int parents[34] = {-1, 0,  1,  2,  3, 4,  5,  5,  5, 3,  9,  10, 11, 12, 12, 3,  15,
                             16, 17, 18, 18, 0, 21, 22, 23, 0, 25, 26, 27, 0,  29, 30, 31, 32};
    for (int b = 0; b < 34; ++b) {
        char lines[600];
        // Only Hips has rest height 1, direction -90 and the map Hip, which the skin has. The
        // other bones sit at 0.25 and name a map after themselves. Tail5, the last bone, is the
        // only inactive one.
        std::snprintf(
            lines, sizeof lines,
            "\nAddBone\nBoneName %s\nShowBone 1 -1\nBoneActive %d\nBoneStrength 1\nScaleBoneStrength 1\n"
            "BoneRestPosition 0 %g 0\nBoneRestDirection 0 %d 0\nBoneRestLength 0.25\n"
            "BoneWeightMapName %s\nBoneWeightMapOnly 0\nBoneNormalization 0\n",
            names[b], b == 33 ? 0 : 1, b == 0 ? 1.0 : 0.25, b == 0 ? -90 : 0, b == 0 ? "Hip" : names[b]);
        text += lines;
        // The motion keys repeat the rest pose; Hips' -90 degrees appears in radians in the fifth
        // channel.
        const float rest[9] = {0, b == 0 ? 1.0f : 0.25f, 0, 0, b == 0 ? -1.5707964f : 0.0f, 0, 1, 1, 1};
        text += motionBlock("BoneMotion", rest);
        if (parents[b] >= 0) {
            // A bone's parent id is 4, then the parent's index in three hex digits, then 0000:
            // parent 12 gives 400C0000.
            std::snprintf(lines, sizeof lines, "ParentItem 4%03X0000\n", unsigned(parents[b]));
            text += lines;
        }
        text += "IKAnchor 0\n";
    }
    // The skin layer is loaded second and takes its bones from item 1. It sets FasterBones 1,
    // where the rig set 0.
    text +=
        "\nLoadObjectLayer 1 Objects/hero.lwo\nShowObject 6 3\n" + motionBlock("ObjectMotion", still) +
        "ShadowOptions 7\n\nUseBonesFrom 1\nBoneFalloffType 5\nFasterBones 1\n\nAddLight\nLightName Light\n"
        "ShowLight 0 7\nLightMotion\nNumChannels 0\nLightColor 1 1 1\nLightIntensity 1\nLightType 0\n\n"
        "AddCamera\nCameraName Camera\nShowCamera 1 2\nCameraMotion\nNumChannels 0\nZoomFactor 3.2\n";
    dir.write("Hero/Scenes/hero.lws", text);

    int rc = 0;
    const nlohmann::json j =
        nlohmann::json::parse(capture(dir / "Hero/Scenes/hero.lws", true, std::nullopt, &rc));
    EXPECT_EQ(rc, 0) << j["log"].dump(1);
    ASSERT_EQ(j["items"].size(), 4u) << "bones are listed under their object, not as items";
    const nlohmann::json& rig = j["items"][0];
    EXPECT_EQ(rig["object"]["triangles"], 0) << "the skelegon layer draws nothing";
    ASSERT_EQ(rig["bones"].size(), 34u);
    EXPECT_EQ(rig["boneFalloffType"], 5);
    const nlohmann::json& hips = rig["bones"][0];
    EXPECT_EQ(hips["name"], "Hips");
    EXPECT_TRUE(hips["parent"].is_null());
    EXPECT_EQ(hips["restPosition"], nlohmann::json::parse("[0, 1, 0]"));
    EXPECT_EQ(hips["restDirection"], nlohmann::json::parse("[0, -90, 0]"));
    EXPECT_EQ(hips["restLength"], 0.25f);
    EXPECT_EQ(hips["weightMap"], "Hip");
    EXPECT_TRUE(hips["active"].get<bool>());
    EXPECT_EQ(rig["bones"][14]["parent"], "Hand_L");
    EXPECT_EQ(rig["bones"][33]["parent"], "Tail4");
    EXPECT_FALSE(rig["bones"][33]["active"].get<bool>());
    const nlohmann::json& skin = j["items"][1];
    // Item 1 is the first item, the skelegon load at index 0.
    EXPECT_EQ(skin["bonesFrom"]["item"], 1);
    EXPECT_TRUE(skin["fasterBones"].get<bool>());
    EXPECT_FALSE(skin.contains("bones"));
    // The skin layer names maps of every bone it lacks but one: each named once, by the bone.
    int missing = 0;
    for (const auto& line : j["log"])
        missing += line.get<std::string>().find("names the weight map") != std::string::npos;
    EXPECT_EQ(missing, 32) << j["log"].dump(1);

    const std::string listing = capture(dir / "Hero/Scenes/hero.lws", false, std::nullopt, &rc);
    EXPECT_NE(listing.find("        bones from item 1 Objects\\hero.lwo\n"), std::string::npos) << listing;
    EXPECT_NE(listing.find(
                  "        bone     Hips, parent -, rest 0 1 0, direction 0 -90 0 deg, length 0.25, weight "
                  "map Hip, active\n"),
              std::string::npos)
        << listing;
    EXPECT_NE(
        listing.find("        bone     Tail5, parent Tail4, rest 0 0.25 0, direction 0 0 0 deg, length 0.25, "
                     "weight map Tail5, inactive\n"),
        std::string::npos);
    EXPECT_NE(listing.find("        falloff  inverse distance ^32, faster bones\n"), std::string::npos);
}

}  // namespace
}  // namespace mirvak
