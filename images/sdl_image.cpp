// IFF, BMP and TIFF pictures through SDL2_image: LightWave's own image output
// (IFF ILBM, colour-mapped or 24-bit "deep", and PBM) and the BMP and TIFF files
// that objects name. The bytes come from the file layer (disk or archive) and
// are decoded from memory; the format is told by the bytes, not by the name.
//
// Only SDL's surface and pixel-format code runs: SDL is never initialised and
// no display is needed. Before SDL sees the bytes, the header is read here and
// anything SDL2_image 2.6 handles unsafely or that could not fit is refused:
// ILBM bit-plane counts other than 1 to 8 and 24 (or 6 and 8 for HAM), palettes
// longer than 256 entries or in a deep picture, TIFF sizes given twice or in a
// type other than SHORT or LONG, TIFF strips or tiles the directory does not
// list, and pictures of more pixels than the file may declare (pictureBudget). SDL2_image pads ILBM rows to a multiple of 16 pixels; the padding
// is cut off here.
#include <SDL.h>
#include <SDL_image.h>
#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "images/image.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/status.h"

namespace mirvak {

namespace {

// A bounded cursor over the header bytes, big- or little-endian; reads past the
// end give 0 and mark it failed.
struct HeaderBytes {
    std::span<const std::uint8_t> bytes;
    bool bigEndian = true;
    bool failed = false;

    std::uint32_t at(std::size_t offset, int size) {
        if (offset > bytes.size() || std::size_t(size) > bytes.size() - offset) {
            failed = true;
            return 0;
        }
        std::uint32_t v = 0;
        for (int i = 0; i < size; ++i) {
            const std::uint32_t b = bytes[offset + std::size_t(bigEndian ? i : size - 1 - i)];
            v = v << 8 | b;
        }
        return v;
    }
    std::uint32_t u2(std::size_t offset) { return at(offset, 2); }
    std::uint32_t u4(std::size_t offset) { return at(offset, 4); }
    bool tag(std::size_t offset, const char (&text)[5]) {
        return offset <= bytes.size() && bytes.size() - offset >= 4 && std::memcmp(&bytes[offset], text, 4) == 0;
    }
};

// IFF: "FORM", size, "ILBM" or "PBM ", then chunks (ID4, U4 size, data padded to
// an even length) up to "BODY". BMHD: U2 width, U2 height, I2 x, y, U1 planes,
// U1 masking, U1 compression, ... CMAP: three bytes per colour. CAMG: U4 Amiga
// view mode, 0x800 for HAM.
int readIlbmHeader(HeaderBytes h, SdlImageHeader& out) {
    const bool packed = h.tag(8, "PBM ");
    if (!h.tag(0, "FORM") || (!packed && !h.tag(8, "ILBM"))) return kFailed;
    bool haveHeader = false, ham = false;
    std::uint32_t planes = 0, colours = 0;
    std::size_t at = 12;
    while (!h.tag(at, "BODY")) {  // each chunk moves at by at least 8
        const std::uint32_t size = h.u4(at + 4);
        if (h.failed) return kFailed;
        if (h.tag(at, "BMHD")) {
            out.width = std::int32_t(h.u2(at + 8));
            out.height = std::int32_t(h.u2(at + 10));
            planes = h.at(at + 16, 1);
            haveHeader = !h.failed && size >= 20;
        } else if (h.tag(at, "CMAP")) {
            if (size > 256 * 3) return kFailed;
            colours = size / 3;
        } else if (h.tag(at, "CAMG")) {
            ham = (h.u4(at + 8) & 0x800) != 0;
        }
        at += 8 + std::size_t(size) + (size & 1);
        if (at > h.bytes.size()) return kFailed;
    }
    if (!haveHeader || h.failed || out.width < 1 || out.height < 1) return kFailed;
    if (ham) {
        if (packed || (planes != 6 && planes != 8)) return kFailed;
    } else if (!packed && !(planes >= 1 && planes <= 8) && planes != 24) {
        return kFailed;
    } else if (!packed && planes == 24 && colours > 0) {
        return kFailed;  // the decoder would write the colours into a palette a deep picture lacks
    }
    out.format = packed ? "IFF PBM" : ham ? "IFF ILBM (HAM)" : planes == 24 ? "IFF ILBM (deep)" : "IFF ILBM";
    out.depth = packed ? 8 : std::int32_t(planes);
    out.kind = kSdlIlbm;
    return kOk;
}

// BMP: "BM", U4 file size, U4 reserved, U4 pixel offset, then the DIB header:
// U4 its size; 12 (OS/2): U2 width, U2 height, U2 planes, U2 bits; otherwise
// I4 width, I4 height (negative for rows top first), U2 planes, U2 bits. Little-endian.
int readBmpHeader(HeaderBytes h, SdlImageHeader& out) {
    h.bigEndian = false;
    if (h.bytes.size() < 2 || h.bytes[0] != 'B' || h.bytes[1] != 'M') return kFailed;
    const std::uint32_t dib = h.u4(14);
    std::int64_t width, height;
    if (dib == 12) {
        width = h.u2(18);
        height = h.u2(20);
        out.depth = std::int32_t(h.u2(24));
    } else {
        width = std::int32_t(h.u4(18));
        height = std::int32_t(h.u4(22));
        out.depth = std::int32_t(h.u2(28));
        if (height < 0) height = -height;
    }
    if (h.failed || dib < 12 || width < 1 || height < 1 || width > INT32_MAX || height > INT32_MAX) return kFailed;
    out.width = std::int32_t(width);
    out.height = std::int32_t(height);
    out.format = "BMP";
    out.kind = kSdlBmp;
    return kOk;
}

// TIFF: "II" (little-endian) or "MM" (big-endian), U2 42, U4 offset of the first
// directory: U2 entry count, then entries of U2 tag, U2 type (3 SHORT, 4 LONG),
// U4 count, 4 bytes of value or offset. Tags read: 256 width, 257 height,
// 258 bits per sample, 277 samples per pixel, 284 planar configuration, and the
// pieces the picture is stored in: 278 rows per strip with 273 strip offsets and
// 279 strip byte counts, or 322 tile width, 323 tile length, 324 tile offsets
// and 325 tile byte counts.
int readTiffHeader(HeaderBytes h, SdlImageHeader& out) {
    if (h.tag(0, "II*\0")) h.bigEndian = false;
    else if (!h.tag(0, "MM\0*")) return kFailed;
    const std::size_t directory = h.u4(4);
    const std::uint32_t entries = h.u2(directory);
    if (h.failed) return kFailed;
    std::uint32_t width = 0, height = 0, bits = 1, samples = 1, planar = 1;
    std::uint32_t rowsPerStrip = 0xFFFFFFFFu, tileWidth = 0, tileLength = 0;
    std::int64_t offsets = -1, byteCounts = -1;  // entries listed; -1 when the tag is absent
    bool widthSeen = false, heightSeen = false, tiled = false;
    for (std::uint32_t e = 0; e < entries && e < 4096; ++e) {
        const std::size_t entry = directory + 2 + 12 * std::size_t(e);
        const std::uint32_t tag = h.u2(entry), type = h.u2(entry + 2), count = h.u4(entry + 4);
        if (h.failed) return kFailed;
        // A SHORT sits in the first two bytes of the value field, a LONG fills it;
        // more than two SHORTs are stored at the offset it holds.
        auto value = [&]() -> std::uint32_t {
            if (type == 4) return h.u4(entry + 8);
            if (type != 3) return 0;
            return count > 2 ? h.u2(h.u4(entry + 8)) : h.u2(entry + 8);
        };
        // How many entries of a list the file really holds: one stored out of
        // line must lie inside the file.
        auto listed = [&]() -> std::int64_t {
            const std::int64_t size = type == 3 ? 2 : type == 4 ? 4 : type == 16 ? 8 : 0;
            if (size == 0) return 0;
            if (std::int64_t(count) * size <= 4) return count;
            const std::int64_t at = h.u4(entry + 8);
            return at + std::int64_t(count) * size <= std::int64_t(h.bytes.size()) ? std::int64_t(count) : 0;
        };
        // The size must be the one the decoder reads: it takes the first of a
        // repeated tag and converts other integer types, so a size given twice or
        // in another type could pass here small and reach it huge.
        if (tag == 256 || tag == 257) {
            bool& seen = tag == 256 ? widthSeen : heightSeen;
            if (seen || (type != 3 && type != 4)) return kFailed;
            seen = true;
        }
        switch (tag) {
            case 256: width = value(); break;
            case 257: height = value(); break;
            case 258: bits = value(); break;
            case 277: samples = value(); break;
            case 284: planar = value(); break;
            case 278: rowsPerStrip = value(); break;
            case 322: tileWidth = value(), tiled = true; break;
            case 323: tileLength = value(), tiled = true; break;
            case 273:
            case 324: offsets = listed(); break;
            case 279:
            case 325: byteCounts = listed(); break;
            default: break;
        }
    }
    if (h.failed || width < 1 || height < 1 || width > INT32_MAX || height > INT32_MAX) return kFailed;
    out.width = std::int32_t(width);
    out.height = std::int32_t(height);
    out.depth = std::int32_t(bits * samples > 64 ? 0 : bits * samples);
    out.format = "TIFF";
    out.kind = kSdlTiff;
    // The pieces the decoder will read, one at a time, each with a line of its own
    // when it is missing: as many as the size and the piece size make.
    const std::int64_t planes = planar == 2 ? std::max<std::uint32_t>(samples, 1) : 1;
    if (tiled) {
        const std::int64_t across = tileWidth ? (std::int64_t(width) + tileWidth - 1) / tileWidth : -1;
        const std::int64_t down = tileLength ? (std::int64_t(height) + tileLength - 1) / tileLength : -1;
        out.pieces = across < 0 || down < 0 ? -1 : across * down * planes;
    } else {
        const std::int64_t rows = rowsPerStrip == 0 ? height : std::min<std::uint32_t>(rowsPerStrip, height);
        out.pieces = (std::int64_t(height) + rows - 1) / rows * planes;
    }
    out.piecesListed = std::min(offsets, byteCounts < 0 ? offsets : byteCounts);
    return kOk;
}

// libtiff, under SDL2_image, reports to stderr unless told otherwise: its errors
// become log lines, as libpng's and libjpeg's do; its warnings are dropped. A
// damaged file can make an error of every strip: the first few say enough.
constexpr int kTiffErrorLines = 4;
int gTiffErrors = 0;  // of the picture being decoded; decoding runs on one thread

void logTiffError(const char* module, const char* format, va_list args) {
    if (++gTiffErrors > kTiffErrorLines) return;
    char text[160];
    std::vsnprintf(text, sizeof text, format, args);
    logLine("%s: %s", module ? module : "TIFF", text);
}

void routeTiffMessages() {
    static const bool routed = [] {
        TIFFSetErrorHandler(logTiffError);
        TIFFSetWarningHandler(nullptr);
        return true;
    }();
    (void)routed;
}

}  // namespace

int readSdlImageHeader(std::span<const std::uint8_t> bytes, SdlImageHeader* header) {
    if (!header) return kMissingArgument;
    *header = SdlImageHeader{};
    const HeaderBytes h{bytes};
    for (int (*read)(HeaderBytes, SdlImageHeader&) : {readIlbmHeader, readBmpHeader, readTiffHeader}) {
        SdlImageHeader candidate;
        if (read(h, candidate) == kOk) {
            *header = candidate;
            return kOk;
        }
    }
    return kFailed;
}

int decodeSdlImage(std::span<const std::uint8_t> bytes, Image* image) {
    if (!image) return kMissingArgument;
    SdlImageHeader header;
    if (readSdlImageHeader(bytes, &header) != kOk || bytes.size() > std::size_t(INT32_MAX)) {
        logLine("Error : %s is not an IFF, BMP or TIFF picture SDL2_image can read !", image->name);
        return kFailed;
    }
    if (!withinPictureBudget(*image, header.width, header.height, bytes.size(), kSdlPixelBudget)) return kOutOfMemory;
    if (header.kind == kSdlTiff) {
        // Strips or tiles the directory does not list are read one by one, each
        // failing with a line: a 200-byte file could declare a million of them.
        if (header.pieces < 1 || header.piecesListed < header.pieces) {
            logLine("Error : %s is damaged, it declares %lld strips or tiles and lists %lld !", image->name,
                    static_cast<long long>(header.pieces), static_cast<long long>(header.piecesListed));
            return kFailed;
        }
        routeTiffMessages();
        gTiffErrors = 0;
    }
    SDL_RWops* source = SDL_RWFromConstMem(bytes.data(), int(bytes.size()));
    if (!source) return kOutOfMemory;
    SDL_Surface* read = header.kind == kSdlIlbm  ? IMG_LoadLBM_RW(source)
                        : header.kind == kSdlBmp ? IMG_LoadBMP_RW(source)
                                                 : IMG_LoadTIF_RW(source);
    SDL_RWclose(source);
    // SDL_PIXELFORMAT_RGBA32: bytes red, green, blue, alpha in memory on any
    // machine; a colour key becomes alpha 0.
    SDL_Surface* rgba = read ? SDL_ConvertSurfaceFormat(read, SDL_PIXELFORMAT_RGBA32, 0) : nullptr;
    if (read) SDL_FreeSurface(read);
    if (!rgba) logLine("%s", SDL_GetError());
    // ILBM rows come padded to 16 pixels: the header's width is the picture's.
    const bool sized = rgba && rgba->h == header.height &&
                       (header.kind == kSdlIlbm ? rgba->w >= header.width : rgba->w == header.width);
    if (!sized || SDL_LockSurface(rgba) != 0) {
        logLine("Error while decoding %s image %s !", header.format, image->name);
        if (rgba) SDL_FreeSurface(rgba);
        return kFailed;
    }
    const std::int64_t size = imageBytes(header.width, header.height, 4);
    auto* pixels = size > 0 ? static_cast<std::uint8_t*>(trackedAlloc(size)) : nullptr;
    if (pixels) {
        // SDL's rows come top first; the top one lands last, so the buffer ends bottom row first.
        const std::size_t row = std::size_t(header.width) * 4;
        const auto* source8 = static_cast<const std::uint8_t*>(rgba->pixels);
        for (std::int32_t y = 0; y < header.height; ++y)
            std::memcpy(pixels + std::size_t(header.height - 1 - y) * row, source8 + std::size_t(y) * std::size_t(rgba->pitch),
                        row);
    }
    SDL_UnlockSurface(rgba);
    SDL_FreeSurface(rgba);
    if (!pixels) return kOutOfMemory;
    image->width = header.width;
    image->height = header.height;
    image->bitsPerPixel = header.depth;
    image->pixels = pixels;
    return kOk;
}


}  // namespace mirvak
