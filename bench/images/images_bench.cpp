// Picture decoding speed: TGA files generated here at every depth, PNG files
// generated here, and the real JPEG textures of the tests' data. Throughput counts the file's bytes;
// "pixels/s" counts decoded pixels.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/memory.h"
#include "images/image.h"
#include "tests/images/image_fixtures.h"

namespace {

using mirvak::test::Picture;
using mirvak::test::Rgba;

// 1024 × 1024 with horizontal bands (runs for the run-length files) and noise
// every few pixels (literal packets), 200 colours so 8-bit files can index them.
Picture benchPicture() {
    Picture p{1024, 1024, {}};
    p.pixels.reserve(1024 * 1024);
    std::uint32_t seed = 12345;
    for (int y = 0; y < 1024; ++y)
        for (int x = 0; x < 1024; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int colour = (x % 16 < 10) ? (y / 8) % 100 : 100 + int(seed >> 24) % 100;
            p.pixels.push_back({std::uint8_t(colour * 8), std::uint8_t(255 - colour), std::uint8_t(colour), 255});
        }
    return p;
}

void decodeTgaFile(benchmark::State& state) {
    static const Picture picture = benchPicture();
    const int depth = int(state.range(0));
    const bool runLength = state.range(1) != 0;
    const std::vector<std::uint8_t> file = mirvak::test::tgaFile(picture, depth, runLength, false);
    for (auto _ : state) {
        mirvak::Image image;
        if (mirvak::decodeTga(file, &image) != 0) {
            state.SkipWithError("decode failed");
            break;
        }
        benchmark::DoNotOptimize(image.pixels);
        mirvak::trackedFree(image.pixels);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(file.size()));
    state.counters["pixels/s"] =
        benchmark::Counter(double(state.iterations()) * 1024.0 * 1024.0, benchmark::Counter::kIsRate);
    state.SetLabel(std::to_string(depth) + (runLength ? "-bit run-length" : "-bit plain"));
}
BENCHMARK(decodeTgaFile)
    ->ArgsProduct({{8, 16, 24, 32}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

void decodePngFile(benchmark::State& state) {
    static const Picture picture = benchPicture();
    const int colourType = int(state.range(0));
    const std::vector<std::uint8_t> file = mirvak::test::pngFile(picture, colourType, 8);
    for (auto _ : state) {
        mirvak::Image image;
        if (mirvak::decodePng(file, &image) != 0) {
            state.SkipWithError("decode failed");
            break;
        }
        benchmark::DoNotOptimize(image.pixels);
        mirvak::trackedFree(image.pixels);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(file.size()));
    state.counters["pixels/s"] =
        benchmark::Counter(double(state.iterations()) * 1024.0 * 1024.0, benchmark::Counter::kIsRate);
    state.SetLabel(colourType == PNG_COLOR_TYPE_RGB ? "RGB 8" : "RGBA 8");
}
BENCHMARK(decodePngFile)->Arg(PNG_COLOR_TYPE_RGB)->Arg(PNG_COLOR_TYPE_RGB_ALPHA)->Unit(benchmark::kMillisecond);

void decodeRealJpeg(benchmark::State& state, const std::string& name) {
    const std::string path = std::string(MIRVAK_TESTDATA) + "/onthez/Images/swingSet/" + name;
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (file.empty()) {
        state.SkipWithError("texture missing");
        return;
    }
    std::int64_t pixels = 0;
    for (auto _ : state) {
        mirvak::Image image;
        if (mirvak::decodeJpeg(file, &image) != 0) {
            state.SkipWithError("decode failed");
            break;
        }
        pixels += std::int64_t(image.width) * image.height;
        mirvak::trackedFree(image.pixels);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(file.size()));
    state.counters["pixels/s"] = benchmark::Counter(double(pixels), benchmark::Counter::kIsRate);
}
BENCHMARK_CAPTURE(decodeRealJpeg, Canopy, std::string("Canopy.jpg"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodeRealJpeg, LightWood, std::string("LightWood.jpg"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodeRealJpeg, Rope, std::string("Rope.jpg"))->Unit(benchmark::kMillisecond);

// A 640 × 480 frame of the kind a render writes (smooth shading, flat backdrop,
// some texture noise), encoded at the level of the argument with one encoder
// kept from frame to frame, as a render keeps it: level 1 is what frame
// sequences use by default.
void encodePngFrame(benchmark::State& state) {
    const int w = 640, h = 480;
    std::vector<std::uint32_t> frame(std::size_t(w) * h);
    std::uint32_t seed = 777;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const bool object = (x - 320) * (x - 320) + (y - 240) * (y - 240) < 180 * 180;
            const std::uint32_t shade = object ? std::uint32_t(60 + x / 4) : 20;
            const std::uint32_t noise = object && (x / 8 + y / 8) % 3 == 0 ? (seed >> 28) : 0;
            frame[std::size_t(y) * w + std::size_t(x)] = 0xFF000000u | (shade + noise) << 16 | shade << 8 | 40;
        }
    std::vector<std::uint8_t> bytes;
    mirvak::PngEncoder encoder;
    for (auto _ : state) {
        if (mirvak::encodePng(encoder, frame.data(), w, h, int(state.range(0)), &bytes) != 0) {
            state.SkipWithError("encode failed");
            break;
        }
        benchmark::DoNotOptimize(bytes.data());
    }
    state.counters["bytes"] = double(bytes.size());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(encodePngFrame)->Arg(0)->Arg(1)->Arg(6)->Arg(9)->Unit(benchmark::kMillisecond);

// What a picture costs per pixel, decoded and converted to the texture format
// as loading does, for each decoder: the figure the pixel budgets of
// pictureBudget (image.h) are set from. A 1024 × 1024 picture with noise every
// few pixels; formats that compress (PNG, JPEG, run-length TGA) are given the
// file their encoder makes of it.
void decodePerPixel(benchmark::State& state) {
    static const Picture picture = benchPicture();
    const int which = int(state.range(0));
    std::vector<std::uint8_t> file;
    mirvak::ImageDecoder decode = nullptr;
    const char* label = "";
    switch (which) {
    case 0: file = mirvak::test::tgaFile(picture, 24, true, false), decode = mirvak::decodeTga, label = "TGA"; break;
    case 1: file = mirvak::test::pngFile(picture, PNG_COLOR_TYPE_RGB, 8), decode = mirvak::decodePng, label = "PNG"; break;
    case 2: file = mirvak::test::jpegFile(picture, false, 90), decode = mirvak::decodeJpeg, label = "JPEG"; break;
    case 3: file = mirvak::test::tiffFile(picture, false), decode = mirvak::decodeSdlImage, label = "TIFF"; break;
    case 4: file = mirvak::test::bmpFile(picture, false), decode = mirvak::decodeSdlImage, label = "BMP"; break;
    default: file = mirvak::test::ilbmFile(picture, true, true), decode = mirvak::decodeSdlImage, label = "IFF"; break;
    }
    mirvak::TextureSettings texture;
    texture.textureFormat = mirvak::kFormatABGR8888;
    for (auto _ : state) {
        mirvak::Image image;
        if (decode(file, &image) != 0) {
            state.SkipWithError("decode failed");
            break;
        }
        mirvak::convertToTextureFormat(&image, texture);
        benchmark::DoNotOptimize(image.pixels);
        mirvak::trackedFree(image.pixels);
    }
    // CPU time per pixel, in nanoseconds.
    state.counters["ns/pixel"] = benchmark::Counter(
        1024.0 * 1024.0 * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetLabel(label);
}
BENCHMARK(decodePerPixel)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

}  // namespace
