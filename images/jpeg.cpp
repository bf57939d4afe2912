// JPEG: the texture reader, through libjpeg's 6b interface.
//
// The file comes whole from the file layer (disk or archive) and libjpeg reads it
// from memory, so no temporary file is ever made. libjpeg reports a fatal error
// by calling error_exit, which must not return: ours logs libjpeg's message and
// jumps back to the context saved just before the decompressor was created.
//
// Nothing between setjmp and longjmp may own a C++ object with a destructor, and
// every local changed after setjmp and read after the jump is volatile.
#include <csetjmp>
#include <cstdio>
#include <cstring>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include "core/log.h"
#include "core/memory.h"
#include "core/status.h"
#include "images/image.h"
#include "storage/file_image.h"

namespace mirvak {

namespace {

// The standard error manager extended with the context to return to.
struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf context;
};

// libjpeg's messages (fatal ones, and the first warning) go to the log.
void logJpegMessage(j_common_ptr cinfo) {
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    logLine("%s", text);
}

[[noreturn]] void jumpOnFatalError(j_common_ptr cinfo) {
    (*cinfo->err->output_message)(cinfo);
    std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->context, 1);
}

// Real progressive files have ten or so scans; libjpeg-turbo's own tools stop at 500.
constexpr int kMaxScans = 100;

struct ScanLimit {
    jpeg_progress_mgr monitor{};
    ScanLimit() { monitor.progress_monitor = check; }
    static void check(j_common_ptr cinfo) {
        if (!cinfo->is_decompressor) return;
        const auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
        if (d->input_scan_number > kMaxScans) {
            logLine("Error : the JPEG file has more than %d scans !", kMaxScans);
            std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->context, 1);
        }
    }
};

void setUpErrors(JpegError& error) {
    jpeg_std_error(&error.manager);
    error.manager.error_exit = jumpOnFatalError;
    error.manager.output_message = logJpegMessage;
}

}  // namespace

int readJpegHeader(std::span<const std::uint8_t> bytes, JpegHeader* header) {
    if (!header) return kMissingArgument;
    jpeg_decompress_struct cinfo{};  // zeroed: the handler may run before create has cleared it
    JpegError error;
    setUpErrors(error);
    cinfo.err = &error.manager;
    if (setjmp(error.context)) {
        jpeg_destroy_decompress(&cinfo);
        return kFailed;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    header->width = std::int32_t(cinfo.image_width);
    header->height = std::int32_t(cinfo.image_height);
    header->components = cinfo.num_components;
    jpeg_destroy_decompress(&cinfo);
    return kOk;
}

int decodeJpeg(std::span<const std::uint8_t> bytes, Image* image) {
    if (!image) return kMissingArgument;
    jpeg_decompress_struct cinfo{};  // zeroed: the handler may run before create has cleared it
    JpegError error;
    setUpErrors(error);
    cinfo.err = &error.manager;
    ScanLimit scans;
    std::uint8_t* volatile pixels = nullptr;
    if (setjmp(error.context)) {
        jpeg_destroy_decompress(&cinfo);
        trackedFree(pixels);
        logLine("Error while decompressing JPEG image with %s !", image->name);
        return kFailed;
    }
    jpeg_create_decompress(&cinfo);  // library version 62 and the structure's size
    jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    if (!withinPictureBudget(*image, cinfo.image_width, cinfo.image_height, bytes.size(), kDirectPixelBudget)) {
        jpeg_destroy_decompress(&cinfo);
        return kOutOfMemory;
    }
    // A progressive file decodes every scan over the whole picture: a few bytes
    // per scan could make thousands of passes.
    cinfo.progress = &scans.monitor;
    // A grey picture is expanded to three equal samples by libjpeg itself; every
    // other parameter stays at libjpeg's default.
    if (cinfo.jpeg_color_space == JCS_GRAYSCALE) cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    if (cinfo.output_components != 3) {  // CMYK and other layouts have no RGB conversion here
        jpeg_destroy_decompress(&cinfo);
        logLine("Error while decompressing JPEG image with %s !", image->name);
        return kFailed;
    }

    const std::int32_t width = std::int32_t(cinfo.output_width);
    const std::int32_t height = std::int32_t(cinfo.output_height);
    const std::int64_t size = imageBytes(width, height, 4);
    if (size > 0) pixels = static_cast<std::uint8_t*>(trackedAlloc(size));
    if (!pixels) {
        jpeg_destroy_decompress(&cinfo);
        return kOutOfMemory;
    }

    const JDIMENSION rowLength = cinfo.output_width * JDIMENSION(cinfo.output_components);
    JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE, rowLength, 1);
    const std::size_t stride = std::size_t(width) * 4;
    while (cinfo.output_scanline < cinfo.output_height) {
        // A memory source never suspends; no row would mean a broken library state.
        if (jpeg_read_scanlines(&cinfo, row, 1) != 1) std::longjmp(error.context, 1);
        // Rows arrive top first; the n-th (from 1) is stored as row height - n, so
        // the buffer ends bottom row first.
        std::uint8_t* out = pixels + std::size_t(cinfo.output_height - cinfo.output_scanline) * stride;
        const JSAMPLE* in = row[0];
        for (std::int32_t x = 0; x < width; ++x, in += 3, out += 4) {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
            out[3] = 255;
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);

    image->width = width;
    image->height = height;
    image->bitsPerPixel = 32;
    image->pixels = pixels;
    return kOk;
}


}  // namespace mirvak
