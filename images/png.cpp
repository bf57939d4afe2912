// PNG: the texture reader, through libpng's classic interface (frames are
// written by png_encoder.cpp).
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


}  // namespace mirvak
