// PNG frames: the chunks are ours (signature, IHDR, IDAT, IEND, each with its
// CRC-32), the zlib stream inside the IDAT chunks is libdeflate's, whose fast
// levels take a third of zlib's time on rendered frames.
//
// The file is 8-bit RGB, not interlaced; each row is filtered (three bytes per
// pixel) before the whole picture is deflated in one go.
#include <libdeflate.h>

#include <algorithm>
#include <cstring>

#include "core/status.h"
#include "images/image.h"

namespace mirvak {

namespace {

constexpr std::size_t kPixelBytes = 3;  // R, G, B
// IDAT chunks of at most this much: one chunk would do, but some readers keep
// a whole chunk in memory before they inflate it.
constexpr std::size_t kIdatMax = std::size_t(1) << 20;
constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// The PNG filter types used here (average, 3, and Paeth, 4, are not).
enum Filter : std::uint8_t { kNone = 0, kSub = 1, kUp = 2 };

void putBigEndian(std::uint8_t* at, std::uint32_t value) {
    at[0] = std::uint8_t(value >> 24);
    at[1] = std::uint8_t(value >> 16);
    at[2] = std::uint8_t(value >> 8);
    at[3] = std::uint8_t(value);
}

// Appends a chunk: length, type, data, and the CRC-32 of type and data.
void appendChunk(std::vector<std::uint8_t>& out, const char type[4], const std::uint8_t* data,
                 std::size_t size) {
    const std::size_t at = out.size();
    out.resize(at + 12 + size);
    std::uint8_t* chunk = out.data() + at;
    putBigEndian(chunk, std::uint32_t(size));
    std::memcpy(chunk + 4, type, 4);
    if (size > 0) std::memcpy(chunk + 8, data, size);
    putBigEndian(chunk + 8 + size, std::uint32_t(libdeflate_crc32(0, chunk + 4, 4 + size)));
}

// 0xAARRGGBB pixels to bytes red, green, blue.
void packRow(const std::uint32_t* pixels, std::size_t width, std::uint8_t* rgb) {
    for (std::size_t x = 0; x < width; ++x, rgb += 3) {
        const std::uint32_t p = pixels[x];
        rgb[0] = std::uint8_t(p >> 16);
        rgb[1] = std::uint8_t(p >> 8);
        rgb[2] = std::uint8_t(p);
    }
}

// Σ |byte taken as signed|: the usual guess at how well a filtered row deflates
// (small differences, near zero either way, deflate best).
std::uint32_t signedSum(const std::uint8_t* row, std::size_t n) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const int v = std::int8_t(row[i]);
        sum += std::uint32_t(v < 0 ? -v : v);
    }
    return sum;
}

// Bytes equal to the same channel of the pixel before: runs of one colour.
std::size_t repeatedBytes(const std::uint8_t* row, std::size_t n) {
    std::size_t count = 0;
    for (std::size_t i = kPixelBytes; i < n; ++i) count += row[i] == row[i - kPixelBytes];
    return count;
}

// Writes row (n bytes) filtered with filter into out; above is the row above,
// all zeros for the first.
void filterRow(Filter filter, const std::uint8_t* row, const std::uint8_t* above, std::size_t n,
               std::uint8_t* out) {
    const std::size_t first = std::min(kPixelBytes, n);  // bytes with no pixel to their left
    switch (filter) {
        case kNone:
            std::memcpy(out, row, n);
            return;
        case kSub:
            std::memcpy(out, row, first);
            for (std::size_t i = first; i < n; ++i) out[i] = std::uint8_t(row[i] - row[i - kPixelBytes]);
            return;
        case kUp:
            for (std::size_t i = 0; i < n; ++i) out[i] = std::uint8_t(row[i] - above[i]);
            return;
    }
}

// Filters one row into out (its filter byte, then n bytes). Level 0 stores, so
// no filter helps it. Rows mostly of runs (a flat backdrop, an untextured
// surface) stay as they are: deflate finds their runs three bytes back as fast
// as anything, and a filter's output costs libdeflate's fast levels more time
// than it saves in size. Other rows take whichever of none, sub and up looks
// smallest. The average and Paeth filters are left out: on rendered frames and
// photographs the rows they won by this guess made the files larger (by 6 to
// 10 % at levels 6 and 9).
void chooseAndFilter(int level, const std::uint8_t* row, const std::uint8_t* above, std::size_t n,
                     std::uint8_t* candidate, std::uint8_t* out) {
    Filter best = kNone;
    if (level > 0 && repeatedBytes(row, n) * 2 <= n) {
        std::uint32_t bestSum = signedSum(row, n);
        for (const Filter tried : {kSub, kUp}) {
            filterRow(tried, row, above, n, candidate);
            const std::uint32_t sum = signedSum(candidate, n);
            if (sum < bestSum) bestSum = sum, best = tried;
        }
    }
    out[0] = best;
    filterRow(best, row, above, n, out + 1);
}

}  // namespace

PngEncoder::~PngEncoder() {
    if (compressor) libdeflate_free_compressor(compressor);
}

int encodePng(PngEncoder& encoder, const std::uint32_t* pixels, std::int32_t width, std::int32_t height,
              int level, std::vector<std::uint8_t>* out) {
    if (!pixels || !out) return kMissingArgument;
    if (width <= 0 || height <= 0 || level < 0 || level > 9 || imageBytes(width, height, 4) <= 0)
        return kFailed;
    if (!encoder.compressor || encoder.level != level) {
        if (encoder.compressor) libdeflate_free_compressor(encoder.compressor);
        encoder.level = level;
        encoder.compressor = libdeflate_alloc_compressor(level);
        if (!encoder.compressor) return kOutOfMemory;
    }
    const std::size_t w = std::size_t(width), h = std::size_t(height);
    const std::size_t rowBytes = w * kPixelBytes;
    // Two packed rows (this one and the one above) and a trial filter's output.
    encoder.rows.assign(rowBytes * 3, 0);
    encoder.filtered.resize((rowBytes + 1) * h);
    std::uint8_t* row = encoder.rows.data();
    std::uint8_t* above = row + rowBytes;  // zeros above the first row
    std::uint8_t* candidate = above + rowBytes;
    for (std::size_t y = 0; y < h; ++y) {
        packRow(pixels + y * w, w, row);
        chooseAndFilter(level, row, above, rowBytes, candidate, encoder.filtered.data() + y * (rowBytes + 1));
        std::swap(row, above);
    }

    encoder.deflated.resize(libdeflate_zlib_compress_bound(encoder.compressor, encoder.filtered.size()));
    const std::size_t deflated = libdeflate_zlib_compress(encoder.compressor, encoder.filtered.data(),
                                                          encoder.filtered.size(), encoder.deflated.data(),
                                                          encoder.deflated.size());
    if (deflated == 0) return kFailed;

    out->clear();
    out->reserve(sizeof kSignature + 25 + deflated + 12 * (deflated / kIdatMax + 1) + 12);
    out->insert(out->end(), kSignature, kSignature + sizeof kSignature);
    std::uint8_t header[13] = {};
    putBigEndian(header, std::uint32_t(width));
    putBigEndian(header + 4, std::uint32_t(height));
    header[8] = 8;  // bits per sample
    header[9] = 2;  // colour type RGB; compression, filter method and interlace stay 0
    appendChunk(*out, "IHDR", header, sizeof header);
    for (std::size_t at = 0; at < deflated; at += kIdatMax)
        appendChunk(*out, "IDAT", encoder.deflated.data() + at, std::min(kIdatMax, deflated - at));
    appendChunk(*out, "IEND", nullptr, 0);
    return kOk;
}

int encodePng(const std::uint32_t* pixels, std::int32_t width, std::int32_t height, int level,
              std::vector<std::uint8_t>* out) {
    PngEncoder encoder;
    return encodePng(encoder, pixels, width, height, level, out);
}

}  // namespace mirvak
