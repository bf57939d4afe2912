// Texture preparation: power-of-two scaling and conversion of decoded pixels
// (bytes red, green, blue, alpha, bottom row first) to the texture pixel format.
// Runs once per distinct image at load time.
#include <algorithm>
#include <cstring>

#include "core/log.h"
#include "core/memory.h"
#include "core/status.h"
#include "images/image.h"

namespace mirvak {

namespace {

// One entry per texture format number; setTextureFormat and convertToTextureFormat index kFormats
// directly with that number.
struct FormatInfo {
    const char* name;  // the log's label
    int bytes;
    std::int32_t bitsPerPixel;  // written after conversion; 0 = left as the reader set it
};
// convertPixels reads the output size from the entry at index kFormat at compile time, so each
// kFormat constant must index its own entry.
constexpr FormatInfo kFormats[8] = {
    {"ARGB8888", 4, 0},  {"ABGR8888", 4, 32}, {"RGB888", 3, 24},  {"BGR888", 3, 24},
    {"RGB565", 2, 16},   {"BGR565", 2, 16},   {"ARGB555", 2, 16}, {"ABGR555", 2, 16},
};

// Exactly the eight table indices pass; negative numbers and 8 or above fail.
bool knownFormat(std::int32_t number) { return number >= 0 && number < 8; }

// Low byte first: w = 0x041F writes 0x1F, then 0x04.
void putWord(std::uint8_t* d, unsigned w) {  // little-endian
    d[0] = std::uint8_t(w);
    d[1] = std::uint8_t(w >> 8);
}

// s: decoded R, G, B, A. The 16-bit formats keep the top bits of each channel
// without rounding and drop alpha (bit 15 of the 555 formats stays 0).
template <int kFormat>
inline void convertPixel(const std::uint8_t* s, std::uint8_t* d) {
    const unsigned r = s[0], g = s[1], b = s[2];
    // Reverses the colour bytes and keeps alpha: R, G, B, A becomes B, G, R, A.
    if constexpr (kFormat == kFormatABGR8888) {
        d[0] = s[2];
        d[1] = s[1];
        d[2] = s[0];
        d[3] = s[3];
    } else if constexpr (kFormat == kFormatRGB888) {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
    } else if constexpr (kFormat == kFormatBGR888) {
        d[0] = s[2];
        d[1] = s[1];
        d[2] = s[0];
    } else if constexpr (kFormat == kFormatRGB565) {
        // Blue in the top five bits, red in the low five; r = 255, g = 128, b = 0 gives 0 | 32 <<
        // 5 | 31 = 0x041F.
        putWord(d, (b >> 3) << 11 | (g >> 2) << 5 | r >> 3);
    } else if constexpr (kFormat == kFormatBGR565) {
        putWord(d, (r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
    } else if constexpr (kFormat == kFormatARGB555) {
        // Five bits per channel; r = 255, g = 128, b = 0 gives 0 | 16 << 5 | 31 = 0x021F.
        putWord(d, (b >> 3) << 10 | (g >> 3) << 5 | r >> 3);
    } else if constexpr (kFormat == kFormatABGR555) {
        putWord(d, (r >> 3) << 10 | (g >> 3) << 5 | b >> 3);
    }
}

template <int kFormat>
void convertPixels(const std::uint8_t* s, std::uint8_t* d, std::size_t count) {
    constexpr int kBytes = kFormats[kFormat].bytes;
    // Input always advances 4 bytes per pixel and output by the format's size, so d needs count ×
    // kBytes bytes.
    for (std::size_t i = 0; i < count; ++i, s += 4, d += kBytes) convertPixel<kFormat>(s, d);
}

}  // namespace

int setTextureFormat(TextureSettings& settings, std::int32_t number) {
    // The number is stored even when unknown, so a later convertToTextureFormat fails as well.
    settings.textureFormat = number;
    if (!knownFormat(number)) return kFailed;
    logLine("Texture RGB format set to %s", kFormats[number].name);
    return kOk;
}

int setMaxTextureSize(TextureSettings& settings, std::int32_t size) {
    // No range check; a size below 1 makes scaleImageToPowerOfTwo leave every picture as decoded.
    settings.maxTextureSize = size;
    logLine("Max texture size set to %d", size);
    return kOk;
}

const char* textureFormatName(std::int32_t number) { return knownFormat(number) ? kFormats[number].name : nullptr; }

// Smallest power of two not below n, capped at largest: 300 gives 512, or 256 with a cap of 256;
// 256 stays 256; the 64-bit candidate keeps sides above 2^30 from overflowing, and a cap that is
// not a power of two is returned as is.
std::int32_t powerOfTwoSide(std::int32_t n, std::int32_t largest) {
    if (n <= 0) return 0;
    std::int64_t candidate = n;
    if ((n & (n - 1)) != 0) {
        std::int64_t high = 1;
        while (high * 2 <= n) high *= 2;
        candidate = high * 2;
    }
    return candidate > largest ? largest : std::int32_t(candidate);
}

int scaleImageToPowerOfTwo(Image* image, const TextureSettings& settings) {
    if (!image) return kMissingArgument;
    if (!image->pixels || image->width <= 0 || image->height <= 0) return kOk;
    const std::int32_t largest = settings.maxTextureSize;
    // The square takes the larger side: 300 × 100 with a cap of 1024 gives 512 and 128, so 512 ×
    // 512.
    const std::int32_t side = std::max(powerOfTwoSide(image->width, largest), powerOfTwoSide(image->height, largest));
    if (side <= 0) return kOk;  // a maximum size below 1 leaves the picture as decoded
    if (side == image->width && side == image->height) return kOk;
    const std::int64_t size = imageBytes(side, side, 4);
    auto* scaled = size > 0 ? static_cast<std::uint8_t*>(trackedAlloc(size)) : nullptr;
    if (!scaled) return kFailed;

    // Nearest neighbour: destination (i, j) takes source (trunc(i·y), trunc(j·x)),
    // steps rounded to single precision; the clamp only guards the last row or
    // column against that rounding.
    const float x = float(image->width) / float(side);
    const float y = float(image->height) / float(side);
    // Pixels are read as 4-byte words, so scaling must come before convertToTextureFormat changes
    // the pixel size.
    const auto* source = reinterpret_cast<const std::uint32_t*>(image->pixels);
    auto* out = reinterpret_cast<std::uint32_t*>(scaled);
    for (std::int32_t i = 0; i < side; ++i) {
        // Width 300 on side 512 gives x ≈ 0.586; column 511 maps to trunc(299.5) = 299, the last
        // source column.
        const std::int32_t row = std::min(std::int32_t(float(i) * y), image->height - 1);
        const std::uint32_t* in = source + std::size_t(row) * std::size_t(image->width);
        for (std::int32_t j = 0; j < side; ++j) {
            const std::int32_t column = std::min(std::int32_t(float(j) * x), image->width - 1);
            *out++ = in[column];
        }
    }
    // The old buffer is freed only after the copy; bitsPerPixel is left unchanged.
    trackedFree(image->pixels);
    image->pixels = scaled;
    image->width = side;
    image->height = side;
    return kOk;
}

int convertToTextureFormat(Image* image, const TextureSettings& settings) {
    if (!image) return kMissingArgument;
    const std::int32_t format = settings.textureFormat;
    if (!knownFormat(format)) return kFailed;
    // The decoded layout already is ARGB8888, so pixels and bitsPerPixel stay untouched.
    if (format == kFormatARGB8888) return kOk;
    if (!image->pixels || image->width <= 0 || image->height <= 0) return kOk;
    const FormatInfo& info = kFormats[format];
    const std::int64_t size = imageBytes(image->width, image->height, info.bytes);
    auto* converted = size > 0 ? static_cast<std::uint8_t*>(trackedAlloc(size)) : nullptr;
    if (!converted) return kFailed;
    const std::size_t count = std::size_t(image->width) * std::size_t(image->height);
    switch (format) {
    case kFormatABGR8888: convertPixels<kFormatABGR8888>(image->pixels, converted, count); break;
    case kFormatRGB888: convertPixels<kFormatRGB888>(image->pixels, converted, count); break;
    case kFormatBGR888: convertPixels<kFormatBGR888>(image->pixels, converted, count); break;
    case kFormatRGB565: convertPixels<kFormatRGB565>(image->pixels, converted, count); break;
    case kFormatBGR565: convertPixels<kFormatBGR565>(image->pixels, converted, count); break;
    case kFormatARGB555: convertPixels<kFormatARGB555>(image->pixels, converted, count); break;
    case kFormatABGR555: convertPixels<kFormatABGR555>(image->pixels, converted, count); break;
    }
    trackedFree(image->pixels);
    image->pixels = converted;
    // bitsPerPixel 0 is never written here, since format 0 returned above.
    image->bitsPerPixel = info.bitsPerPixel;
    return kOk;
}

}  // namespace mirvak
