// TGA: the texture reader (8-bit colour-mapped, 16, 24 and 32 bits, plain or
// run-length) and the 24-bit snapshot writer.
//
// The reader assumes the simple layout that texture tools write: no image
// identifier (its length byte is ignored) and, in 8-bit files, a full palette of
// 256 blue-green-red entries at offset 18. Nothing after the pixel data is read.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/log.h"
#include "core/memory.h"
#include "core/status.h"
#include "images/image.h"
#include "storage/file_image.h"

namespace mirvak {

namespace {

// A bounded cursor over the file image; a take past the end fails and leaves
// the cursor where it was.
struct ByteCursor {
    const std::uint8_t* at;
    std::size_t remaining;

    const std::uint8_t* take(std::size_t n) {
        if (n > remaining) return nullptr;
        const std::uint8_t* p = at;
        at += n;
        remaining -= n;
        return p;
    }
};

constexpr int kTypeGrey = 3;
constexpr int kTypeGreyRunLength = 11;

// One file pixel to the decoded layout (bytes red, green, blue, alpha).
// 8: palette index, palette entries blue, green, red.
// 16: little-endian word, red in bits 10-14, green 5-9, blue 0-4, bit 15 ignored;
//     each channel shifted up by 3, its low bits left 0.
// 24: blue, green, red.  32: blue, green, red, alpha.
template <int kDepth>
inline void decodePixel(const std::uint8_t* s, const std::uint8_t* palette, std::uint8_t* d) {
    if constexpr (kDepth == 8) {
        const std::uint8_t* e = palette + 3 * s[0];
        d[0] = e[2];
        d[1] = e[1];
        d[2] = e[0];
        d[3] = 255;
    } else if constexpr (kDepth == 16) {
        const unsigned w = unsigned(s[0]) | unsigned(s[1]) << 8;
        d[0] = std::uint8_t(((w >> 10) & 31) << 3);
        d[1] = std::uint8_t(((w >> 5) & 31) << 3);
        d[2] = std::uint8_t((w & 31) << 3);
        d[3] = 255;
    } else if constexpr (kDepth == 24) {
        d[0] = s[2];
        d[1] = s[1];
        d[2] = s[0];
        d[3] = 255;
    } else {
        d[0] = s[2];
        d[1] = s[1];
        d[2] = s[0];
        d[3] = s[3];
    }
}

// Decodes pixelCount pixels in file order into out (4 bytes each). Plain data
// must hold every pixel; run-length packets are counted in pixels and may cross
// row ends, but a packet that would pass the last pixel refuses the file.
template <int kDepth>
bool decodePixels(ByteCursor& in, const std::uint8_t* palette, bool runLength, std::uint8_t* out,
                  std::size_t pixelCount) {
    constexpr std::size_t kBytes = kDepth / 8;
    if (!runLength) {
        if (pixelCount > in.remaining / kBytes) return false;
        const std::uint8_t* s = in.take(pixelCount * kBytes);
        for (std::size_t i = 0; i < pixelCount; ++i, s += kBytes, out += 4) decodePixel<kDepth>(s, palette, out);
        return true;
    }
    std::size_t left = pixelCount;
    while (left > 0) {
        const std::uint8_t* header = in.take(1);
        if (!header) return false;
        if (*header > 127) {  // run: one pixel repeated header - 127 times
            const std::size_t count = std::size_t(*header) - 127;
            const std::uint8_t* s = in.take(kBytes);
            if (!s || count > left) return false;
            decodePixel<kDepth>(s, palette, out);
            for (std::size_t i = 1; i < count; ++i) std::memcpy(out + 4 * i, out, 4);
            out += 4 * count;
            left -= count;
        } else {  // literal: header + 1 pixels
            const std::size_t count = std::size_t(*header) + 1;
            if (count > left) return false;
            const std::uint8_t* s = in.take(count * kBytes);
            if (!s) return false;
            for (std::size_t i = 0; i < count; ++i, s += kBytes, out += 4) decodePixel<kDepth>(s, palette, out);
            left -= count;
        }
    }
    return true;
}

std::uint16_t readWord(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }
void writeWord(std::uint8_t* p, int v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}

// The snapshot stamp, 45 × 19, drawn top row first as it appears on screen ('#'
// marks a pixel). Snapshot rows are stored bottom first, so stamp row r (from the
// bottom) is kStamp[18 - r].
constexpr int kStampWidth = 45;
constexpr int kStampHeight = 19;
constexpr const char* kStamp[kStampHeight] = {
    "#############################################",
    "#...........................................#",
    "#...........................................#",
    "#...........................................#",
    "#...........................................#",
    "#...........................................#",
    "#....#...#.#####.####..#...#..###..#...#....#",
    "#....##.##...#...#...#.#...#.#...#.#..#.....#",
    "#....#.#.#...#...#...#.#...#.#...#.#.#......#",
    "#....#.#.#...#...####..#...#.#####.##.......#",
    "#....#...#...#...#.#....#.#..#...#.#.#......#",
    "#....#...#...#...#..#...#.#..#...#.#..#.....#",
    "#....#...#.#####.#...#...#...#...#.#...#....#",
    "#...........................................#",
    "#...........................................#",
    "#...........................................#",
    "#...........................................#",
    "#...........................................#",
    "#############################################",
};

// The stamp sits 4 rows above the bottom edge and 4 columns from the right edge
// (its left column at width - 49), in light yellow; whatever falls outside a
// small picture is left out.
void drawStamp(std::uint8_t* bgr, int width, int height) {
    for (int r = 0; r < kStampHeight; ++r) {
        const int row = r + 4;
        if (row >= height) break;
        const char* mask = kStamp[kStampHeight - 1 - r];
        for (int c = 0; c < kStampWidth; ++c) {
            const int column = width - 49 + c;
            if (mask[c] != '#' || column < 0 || column >= width) continue;
            std::uint8_t* p = bgr + (std::size_t(row) * std::size_t(width) + std::size_t(column)) * 3;
            p[0] = 230;  // blue
            p[1] = 255;  // green
            p[2] = 255;  // red
        }
    }
}

}  // namespace

int readTgaHeader(std::span<const std::uint8_t> bytes, TgaHeader* header) {
    if (!header) return kMissingArgument;
    if (bytes.size() < std::size_t(kTgaHeaderSize)) return kFailed;
    const std::uint8_t* h = bytes.data();
    header->imageType = h[2];
    header->width = readWord(h + 12);
    header->height = readWord(h + 14);
    header->depth = h[16];
    header->topFirst = (h[17] & 0x20) ? 1 : 0;
    // Type 10, or any 8-bit file but type 1: types 9 and 10 are the run-length ones.
    header->runLength = (header->imageType == 10 || (header->depth == 8 && header->imageType != 1)) ? 1 : 0;
    return kOk;
}

int decodeTga(std::span<const std::uint8_t> bytes, Image* image) {
    if (!image) return kMissingArgument;
    TgaHeader h;
    if (readTgaHeader(bytes, &h) != kOk) return kFailed;
    if (h.depth != 8 && h.depth != 16 && h.depth != 24 && h.depth != 32) return kUnsupportedDepth;
    // Grey files carry no palette; read as colour-mapped data they would not give their picture.
    if (h.imageType == kTypeGrey || h.imageType == kTypeGreyRunLength) return kFailed;
    // A picture without pixels cannot be sampled as a texture.
    if (h.width == 0 || h.height == 0) return kFailed;
    if (!withinPictureBudget(*image, h.width, h.height, bytes.size(), kDirectPixelBudget)) return kOutOfMemory;

    ByteCursor in{bytes.data() + kTgaHeaderSize, bytes.size() - kTgaHeaderSize};
    const std::uint8_t* palette = nullptr;
    if (h.depth == 8 && !(palette = in.take(kTgaPaletteSize))) return kFailed;

    // Refuse a file too short for its pixels before allocating for them: plain data
    // holds every pixel, and a run-length packet covers at most 128.
    const std::size_t count = std::size_t(h.width) * std::size_t(h.height);
    const std::size_t pixelSize = std::size_t(h.depth) / 8;
    const std::size_t leastBytes = h.runLength ? (count + 127) / 128 * (1 + pixelSize) : count * pixelSize;
    if (leastBytes > in.remaining) return kFailed;

    const std::int64_t size = imageBytes(h.width, h.height, 4);
    if (size < 0) return kOutOfMemory;
    auto* pixels = static_cast<std::uint8_t*>(trackedAlloc(size));
    if (!pixels) return kOutOfMemory;

    const bool rle = h.runLength != 0;
    bool ok = false;
    switch (h.depth) {
    case 8: ok = decodePixels<8>(in, palette, rle, pixels, count); break;
    case 16: ok = decodePixels<16>(in, palette, rle, pixels, count); break;
    case 24: ok = decodePixels<24>(in, palette, rle, pixels, count); break;
    case 32: ok = decodePixels<32>(in, palette, rle, pixels, count); break;
    }
    if (!ok) {
        trackedFree(pixels);
        return kFailed;
    }

    // The file's row order went straight into the buffer; a top-first file is
    // flipped so the first row in memory is the bottom of the picture.
    if (h.topFirst) {
        const std::size_t stride = std::size_t(h.width) * 4;
        for (int i = 0; i < h.height / 2; ++i) {
            std::uint8_t* a = pixels + std::size_t(i) * stride;
            std::uint8_t* b = pixels + std::size_t(h.height - 1 - i) * stride;
            std::swap_ranges(a, a + stride, b);
        }
    }
    image->width = h.width;
    image->height = h.height;
    image->bitsPerPixel = h.depth;
    image->pixels = pixels;
    return kOk;
}


int writeTgaSnapshot(Image* image) {
    if (!image || !image->pixels) return kMissingArgument;
    if (image->bitsPerPixel != 24) return kUnsupportedDepth;
    // The header holds 16-bit sizes.
    if (image->width <= 0 || image->height <= 0 || image->width > 65535 || image->height > 65535) return kFailed;
    const std::int64_t pixelBytes = imageBytes(image->width, image->height, 3);
    if (pixelBytes < 0 || pixelBytes > INT32_MAX - kTgaHeaderSize) return kOutOfMemory;

    drawStamp(image->pixels, image->width, image->height);

    FileImage file;
    file.size = std::int32_t(kTgaHeaderSize + pixelBytes);
    file.data = static_cast<std::uint8_t*>(trackedAlloc(file.size));
    if (!file.data) return kOutOfMemory;
    file.data[2] = 2;  // uncompressed true colour, bottom-left origin, no identifier or palette
    writeWord(file.data + 12, image->width);
    writeWord(file.data + 14, image->height);
    file.data[16] = 24;
    std::memcpy(file.data + kTgaHeaderSize, image->pixels, std::size_t(pixelBytes));
    std::snprintf(file.path, sizeof file.path, "%s", image->name);
    const int rc = writeFileImage(&file);  // logs "Cannot write file" on failure
    releaseFileImage(&file);
    return rc;
}

std::string snapshotFileName() {
    char name[] = "Mirvak_000.tga";
    char digits[16];
    const int n = std::snprintf(digits, sizeof digits, "%d", snapshotSeries().number);
    // The digits end just before ".tga": 1 → Mirvak_001, 1234 → Mirvak1234.
    const int keep = n > 10 ? 10 : n;
    std::memcpy(name + 10 - keep, digits + n - keep, std::size_t(keep));
    const std::string dir = moduleDirectory();
    if (dir.size() + sizeof name - 1 > std::size_t(kPathMax)) return {};  // a cut path would name another file
    return dir + name;
}

int writePlayerSnapshot(const std::uint8_t* rgb, int width, int height, char (&path)[192]) {
    path[0] = '\0';
    if (!rgb || width <= 0 || height <= 0) return kMissingArgument;
    const std::int64_t size = imageBytes(width, height, 3);
    if (size < 0) return kOutOfMemory;
    const std::string name = snapshotFileName();
    if (name.empty()) return kCannotWrite;
    auto* bgr = static_cast<std::uint8_t*>(trackedAlloc(size));
    if (!bgr) return kOutOfMemory;
    // The frame arrives red, green, blue; a TGA stores blue, green, red.
    for (std::int64_t i = 0; i < size; i += 3) {
        bgr[i + 0] = rgb[i + 2];
        bgr[i + 1] = rgb[i + 1];
        bgr[i + 2] = rgb[i + 0];
    }
    Image image;
    std::snprintf(image.name, sizeof image.name, "%s", name.c_str());
    image.width = width;
    image.height = height;
    image.bitsPerPixel = 24;
    image.pixels = bgr;
    const int rc = writeSnapshot(&image);
    std::snprintf(path, sizeof path, "%s", image.name);
    trackedFree(bgr);
    return rc;
}

}  // namespace mirvak
