// Golden pictures: frames of the demo and of real LightWave scenes rendered
// through the player driver, compared exactly with checksums recorded after
// the pictures were checked by eye. Floating-point contraction is off in every
// build type, so release, debug and sanitizer builds must agree.
//
// Every shot is drawn with one, two and three threads: a frame drawn band by
// band must be the very picture one thread draws.
//
// MIRVAK_UPDATE_GOLDEN=1 rewrites golden.txt and the pictures under golden/
// (look at them before committing). A mismatch writes the picture it got as
// <name>.actual.png in the build directory.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "player/driver.h"
#include "player/playback.h"
#include "tests/support/temp_dir.h"

namespace mirvak {
namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;
const std::string kSourceDir = MIRVAK_SOURCE_DIR;
const std::string kGoldenList = kSourceDir + "/tests/renderer/golden.txt";
const std::string kAssimpScenes = "/usr/share/assimp/models/LWS/";

struct Shot {
    const char* name;
    std::string scene;
    float fraction;
    int bilinear;
    std::string content = "";  // the content directory, when the scene needs one
    int lines = 0;             // lines mode: every triangle's edges in its surface colour
    int lighting = 0;          // surfaces lit by the scene's lights
};

std::int32_t fixedTick() { return 100000; }

// One frame of the shot through the player's own start: a player made from the
// request, started, paused at the shot's fraction, one frame drawn by threads threads.
std::vector<std::uint32_t> renderShot(const Shot& shot, int threads) {
    test::TempDir home;
    PlaybackRequest request;
    request.scenes = {shot.scene};
    request.lightWavePath = shot.content;
    request.width = kWidth;
    request.height = kHeight;
    request.bilinear = shot.bilinear != 0;
    request.lighting = shot.lighting != 0;
    request.linesMode = shot.lines != 0;
    request.statusLines = false;
    request.threads = threads;
    Player player(request);
    EXPECT_EQ(player.status, 0);
    const PlaylistEntry& entry = player.playlist.entries[0];
    EXPECT_EQ(entry.loaded, 1) << shot.scene;
    if (!entry.loaded) return {};
    player.hooks.tick = fixedTick;  // the texture scroll at its start
    playerStart(player);
    Transport& t = player.state.transport;
    t.started = true;
    t.paused = true;
    t.positionMs = double(shot.fraction) * double(sceneDurationMs(*entry.scene));
    std::vector<std::uint32_t> out(std::size_t(kWidth) * kHeight), depth(out.size());
    playerFrame(player, RenderTarget{out.data(), kWidth, depth.data(), kWidth, kWidth, kHeight});
    return out;
}

// FNV-1a over the red, green and blue bytes, row by row.
std::uint64_t checksum(const std::vector<std::uint32_t>& pixels) {
    std::uint64_t h = 1469598103934665603ull;
    for (std::uint32_t p : pixels) {
        for (int s : {16, 8, 0}) {
            h ^= (p >> s) & 0xFFu;
            h *= 1099511628211ull;
        }
    }
    return h;
}

void writePng(const std::string& path, const std::vector<std::uint32_t>& pixels) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<std::uint8_t> rgb;
    for (std::uint32_t p : pixels) {
        rgb.push_back(std::uint8_t(p >> 16));
        rgb.push_back(std::uint8_t(p >> 8));
        rgb.push_back(std::uint8_t(p));
    }
    std::vector<png_bytep> rows;
    for (int y = 0; y < kHeight; ++y) rows.push_back(rgb.data() + std::size_t(y) * kWidth * 3);
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, f);
        png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_set_rows(png, info, rows.data());
        png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    }
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

std::map<std::string, std::string> readGolden() {
    std::map<std::string, std::string> out;
    std::ifstream in(kGoldenList);
    std::string name, sum;
    while (in >> name >> sum) out[name] = sum;
    return out;
}

std::string hex(std::uint64_t v) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
    return text;
}

void checkShots(const std::vector<Shot>& shots) {
    const bool update = std::getenv("MIRVAK_UPDATE_GOLDEN") != nullptr;
    const std::string buildDir = std::filesystem::current_path().string();
    std::map<std::string, std::string> golden = readGolden();
    for (const Shot& shot : shots) {
        for (int threads : {1, 2, 3}) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            const std::vector<std::uint32_t> pixels = renderShot(shot, threads);
            ASSERT_EQ(pixels.size(), std::size_t(kWidth) * kHeight) << shot.name;
            const std::string sum = hex(checksum(pixels));
            if (update) {
                golden[shot.name] = sum;
                std::filesystem::create_directories(kSourceDir + "/tests/renderer/golden");
                writePng(kSourceDir + "/tests/renderer/golden/" + shot.name + ".png", pixels);
                break;  // recorded from the one-thread picture
            }
            ASSERT_TRUE(golden.count(shot.name)) << shot.name << ": no golden checksum (MIRVAK_UPDATE_GOLDEN=1)";
            const std::string actual = shot.name + std::string(".") + std::to_string(threads) + "threads.actual.png";
            EXPECT_EQ(sum, golden[shot.name]) << shot.name << ": picture written to " << buildDir << "/" << actual;
            if (sum != golden[shot.name]) writePng(buildDir + "/" + actual, pixels);
        }
    }
    if (update) {
        std::ofstream out(kGoldenList);
        for (const auto& [name, sum] : golden) out << name << " " << sum << "\n";
    }
}

TEST(Golden, DemoFrames) {
    const std::string demo = kSourceDir + "/demo/demo.lws";
    ASSERT_TRUE(std::filesystem::exists(demo)) << demo;
    checkShots({
        {"demo_000", demo, 0.0f, 0},
        {"demo_030", demo, 0.3f, 0},
        {"demo_055_dissolving", demo, 0.55f, 0},
        {"demo_065_dissolved", demo, 0.65f, 0},
        {"demo_080_bilinear", demo, 0.8f, 1},
    });
}

// Lighting on, checked by eye: the demo's key light from the upper left and
// its fill from the right; the swing set under the default light, textures
// darker on the faces turned from it.
TEST(Golden, LitFrames) {
    const std::string demo = kSourceDir + "/demo/demo.lws";
    const std::string content = std::string(MIRVAK_TESTDATA) + "/onthez";
    ASSERT_TRUE(std::filesystem::exists(demo)) << demo;
    ASSERT_TRUE(std::filesystem::exists(content + "/Objects/LWO2/swingSet.lwo")) << content;
    checkShots({
        {"demo_030_lit", demo, 0.3f, 0, "", 0, 1},
        {"swingset_050_lit", kSourceDir + "/tests/renderer/scenes/swingset.lws", 0.5f, 1, content, 0, 1},
    });
}

TEST(Golden, RealScenes) {
    if (!std::filesystem::exists(kAssimpScenes + "move_x.lws")) GTEST_SKIP() << "no assimp test scenes (package assimp-testmodels)";
    checkShots({
        {"move_x_050", kAssimpScenes + "move_x.lws", 0.5f, 0},
        {"move_xz_bezier_030", kAssimpScenes + "move_xz_bezier.lws", 0.3f, 0},
        {"move_y_pre_ofrep_post_osc_070", kAssimpScenes + "move_y_pre_ofrep_post_osc.lws", 0.7f, 0},
    });
}

// A real object of 125 742 triangles with JPEG textures named "images/swingSet/..."
// for a folder "Images/": loaded through the content directory and the
// case-insensitive lookup, and drawn from a scene of our own.
TEST(Golden, SwingSet) {
    const std::string content = std::string(MIRVAK_TESTDATA) + "/onthez";
    ASSERT_TRUE(std::filesystem::exists(content + "/Objects/LWO2/swingSet.lwo")) << content;
    checkShots({{"swingset_050", kSourceDir + "/tests/renderer/scenes/swingset.lws", 0.5f, 1, content}});
}

// A real object with polygons of up to 143 corners (a deck with cut-outs, wheel
// rims), seen from above in lines mode: its concave polygons are cut by ear
// clipping, so no triangle crosses an outline or covers a cut-out.
TEST(Golden, ConcavePolygons) {
    const std::string content = std::string(MIRVAK_TESTDATA) + "/blender-lwo";
    ASSERT_TRUE(std::filesystem::exists(content + "/LWO2/ngon/ngon2.lwo")) << content;
    checkShots({{"ngon2_top_lines_050", kSourceDir + "/tests/renderer/scenes/ngon2.lws", 0.5f, 0, content, 1}});
}

// The subpatch object of the assimp models (a rounded box of 24 patches), at
// its default level, in lines mode: the refined quads cut into two triangles each.
TEST(Golden, SubpatchObject) {
    const std::string content = "/usr/share/assimp/models/LWO";
    if (!std::filesystem::exists(content + "/LWO2/Subdivision.lwo"))
        GTEST_SKIP() << "no assimp test models (package assimp-testmodels)";
    checkShots({{"subdivision_lines_050", kSourceDir + "/tests/renderer/scenes/subdivision.lws", 0.5f, 0, content, 1}});
}

}  // namespace
}  // namespace mirvak
