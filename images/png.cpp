// PNG: the texture reader and the frame encoder, through libpng's classic interface.
//
// libpng's own transformations bring every PNG to the decoded layout: palette
// and low-bit grey expanded, transparency colour keys turned into alpha, 16-bit
// samples scaled to 8, grey copied to red, green and blue, and an opaque alpha
// added where the file has none. Samples are taken as stored: no gamma is
// applied, as for TGA and JPEG pictures.
//
// libpng reports errors through our handler, which logs and jumps back to the
// context saved before reading; nothing between setjmp and the jump owns a C++
// object, and locals changed after setjmp are volatile.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/log.h"
#include "core/memory.h"
#include "core/status.h"
#include "images/image.h"
#include "storage/file_image.h"

namespace mirvak {

namespace {

struct PngSource {
    const std::uint8_t* at;
    std::size_t remaining;
};

void readFromMemory(png_structp png, png_bytep out, png_size_t n) {
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (n > source->remaining) png_error(png, "PNG data ends early");
    std::memcpy(out, source->at, n);
    source->at += n;
    source->remaining -= n;
}

[[noreturn]] void logPngError(png_structp png, png_const_charp message) {
    logLine("%s", message);
    png_longjmp(png, 1);
}

void ignorePngWarning(png_structp, png_const_charp) {}

// Deflate shrinks data at most about 1032 to 1: a file that could not hold the
// picture it declares is refused before a buffer is made for it.
bool couldHold(std::size_t fileBytes, std::uint32_t height, std::size_t rowBytes) {
    const double raw = double(height) * (double(rowBytes) + 1.0);
    return raw <= double(fileBytes) * 1032.0 + 65536.0;
}

}  // namespace

int readPngHeader(std::span<const std::uint8_t> bytes, PngHeader* header) {
    if (!header) return kMissingArgument;
    if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) return kFailed;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, logPngError, ignorePngWarning);
    if (!png) return kOutOfMemory;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return kOutOfMemory;
    }
    PngSource source{bytes.data(), bytes.size()};
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return kFailed;
    }
    png_set_read_fn(png, &source, readFromMemory);
    png_read_info(png, info);
    header->width = std::int32_t(png_get_image_width(png, info));
    header->height = std::int32_t(png_get_image_height(png, info));
    header->bitDepth = png_get_bit_depth(png, info);
    header->colourType = png_get_color_type(png, info);
    header->interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE ? 1 : 0;
    png_destroy_read_struct(&png, &info, nullptr);
    return kOk;
}

int decodePng(std::span<const std::uint8_t> bytes, Image* image) {
    if (!image) return kMissingArgument;
    if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) {
        logLine("Error : %s is not a PNG file", image->name);
        return kFailed;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, logPngError, ignorePngWarning);
    if (!png) return kOutOfMemory;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return kOutOfMemory;
    }
    PngSource source{bytes.data(), bytes.size()};
    std::uint8_t* volatile pixels = nullptr;
    png_bytep* volatile rows = nullptr;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        trackedFree(rows);
        trackedFree(pixels);
        logLine("Error while decoding PNG image %s !", image->name);
        return kFailed;
    }
    png_set_read_fn(png, &source, readFromMemory);
    png_read_info(png, info);

    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (!withinPictureBudget(*image, width, height, bytes.size(), kDirectPixelBudget)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return kOutOfMemory;
    }
    const int colourType = png_get_color_type(png, info);
    const int bitDepth = png_get_bit_depth(png, info);
    const std::size_t fileRowBytes = png_get_rowbytes(png, info);
    if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colourType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
    const bool keyed = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (keyed) png_set_tRNS_to_alpha(png);
    if (bitDepth == 16) png_set_scale_16(png);
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    if (!(colourType & PNG_COLOR_MASK_ALPHA) && !keyed) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    const std::int64_t size = imageBytes(width, height, 4);
    if (png_get_rowbytes(png, info) != std::size_t(width) * 4 || size <= 0 ||
        !couldHold(bytes.size(), height, fileRowBytes)) {
        png_destroy_read_struct(&png, &info, nullptr);
        logLine("Error while decoding PNG image %s !", image->name);
        return size < 0 ? kOutOfMemory : kFailed;
    }
    pixels = static_cast<std::uint8_t*>(trackedAlloc(size));
    rows = trackedAllocArray<png_bytep>(height);
    if (!pixels || !rows) {
        png_destroy_read_struct(&png, &info, nullptr);
        trackedFree(rows);
        trackedFree(pixels);
        return kOutOfMemory;
    }
    // The file's rows come top first; the top one lands last in memory, so the
    // buffer ends bottom row first.
    const std::size_t stride = std::size_t(width) * 4;
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = pixels + std::size_t(height - 1 - y) * stride;
    png_read_image(png, rows);
    png_destroy_read_struct(&png, &info, nullptr);
    trackedFree(rows);

    image->width = std::int32_t(width);
    image->height = std::int32_t(height);
    image->bitsPerPixel = 32;
    image->pixels = pixels;
    return kOk;
}


namespace {

void appendToVector(png_structp png, png_bytep data, png_size_t n) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}

void flushNothing(png_structp) {}

// The encoder may run off the drawing thread, where nothing logs: an error only
// jumps back.
[[noreturn]] void jumpOnPngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

}  // namespace

int encodePng(const std::uint32_t* pixels, std::int32_t width, std::int32_t height, int level,
              std::vector<std::uint8_t>* out) {
    if (!pixels || !out) return kMissingArgument;
    if (width <= 0 || height <= 0 || level < 0 || level > 9 || imageBytes(width, height, 4) <= 0) return kFailed;
    out->clear();
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, jumpOnPngError, ignorePngWarning);
    if (!png) return kOutOfMemory;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return kOutOfMemory;
    }
    // One row of bytes red, green, blue, converted as it is written.
    std::vector<std::uint8_t> row(std::size_t(width) * 3);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return kFailed;
    }
    png_set_write_fn(png, out, appendToVector, flushNothing);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, level);
    // Trying every filter on every row costs more than the fast levels'
    // deflate itself; none, sub and up catch most of a rendered frame's gain.
    // Stored data (level 0) gains nothing from any filter.
    png_set_filter(png, PNG_FILTER_TYPE_BASE,
                   level == 0 ? PNG_FILTER_NONE : level < 6 ? PNG_FAST_FILTERS : PNG_ALL_FILTERS);
    png_write_info(png, info);
    for (std::int32_t y = 0; y < height; ++y) {
        const std::uint32_t* in = pixels + std::size_t(y) * std::size_t(width);
        for (std::int32_t x = 0; x < width; ++x) {
            row[3 * std::size_t(x) + 0] = std::uint8_t(in[x] >> 16);
            row[3 * std::size_t(x) + 1] = std::uint8_t(in[x] >> 8);
            row[3 * std::size_t(x) + 2] = std::uint8_t(in[x]);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return kOk;
}

}  // namespace mirvak
