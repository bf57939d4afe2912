// Small writers of the formats the image readers take, for tests, the fuzz
// corpus and the benchmarks: TGA files of every depth (plain or run-length, either
// origin) and JPEG files through libjpeg's compressor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>

#include "images/image.h"
#include "storage/file_image.h"

namespace mirvak::test {

struct Rgba {
    std::uint8_t r, g, b, a;
    bool operator==(const Rgba&) const = default;
};

// A picture as seen on screen: rows top first.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<Rgba> pixels;  // width × height, row 0 at the top
    Rgba at(int x, int y) const { return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
};

// The bytes one pixel takes in a TGA file of a depth; 8-bit files index the palette
// built by tgaPalette (entry i is the picture's i-th distinct colour).
inline std::vector<std::uint8_t> tgaPixelBytes(Rgba c, int depth, const std::vector<Rgba>& palette) {
    switch (depth) {
    case 8:
        for (std::size_t i = 0; i < palette.size(); ++i)
            if (palette[i] == c) return {std::uint8_t(i)};
        return {0};
    case 16: {
        const unsigned w = unsigned(c.r >> 3) << 10 | unsigned(c.g >> 3) << 5 | unsigned(c.b >> 3);
        return {std::uint8_t(w), std::uint8_t(w >> 8)};
    }
    case 24: return {c.b, c.g, c.r};
    default: return {c.b, c.g, c.r, c.a};
    }
}

inline std::vector<Rgba> distinctColours(const Picture& p) {
    std::vector<Rgba> out;
    for (const Rgba& c : p.pixels) {
        bool seen = false;
        for (const Rgba& o : out) seen = seen || o == c;
        if (!seen) out.push_back(c);
    }
    return out;
}

// The 18-byte header: type, size, depth, descriptor; everything else 0.
inline std::vector<std::uint8_t> tgaHeader(int type, int width, int height, int depth, int descriptor) {
    std::vector<std::uint8_t> h(18, 0);
    h[2] = std::uint8_t(type);
    h[12] = std::uint8_t(width);
    h[13] = std::uint8_t(width >> 8);
    h[14] = std::uint8_t(height);
    h[15] = std::uint8_t(height >> 8);
    h[16] = std::uint8_t(depth);
    h[17] = std::uint8_t(descriptor);
    return h;
}

// A whole TGA file of the picture. Run-length files use runs for repeated pixels
// (crossing row ends) and literal packets otherwise, at most 128 pixels a packet.
inline std::vector<std::uint8_t> tgaFile(const Picture& p, int depth, bool runLength, bool topFirst) {
    const int type = depth == 8 ? (runLength ? 9 : 1) : (runLength ? 10 : 2);
    std::vector<std::uint8_t> out = tgaHeader(type, p.width, p.height, depth, topFirst ? 0x20 : 0);
    const std::vector<Rgba> palette = distinctColours(p);
    if (depth == 8) {
        std::vector<std::uint8_t> pal(256 * 3, 0);
        for (std::size_t i = 0; i < palette.size() && i < 256; ++i) {
            pal[3 * i] = palette[i].b;
            pal[3 * i + 1] = palette[i].g;
            pal[3 * i + 2] = palette[i].r;
        }
        out.insert(out.end(), pal.begin(), pal.end());
    }
    std::vector<Rgba> order;  // file order
    for (int k = 0; k < p.height; ++k) {
        const int y = topFirst ? k : p.height - 1 - k;
        for (int x = 0; x < p.width; ++x) order.push_back(p.at(x, y));
    }
    if (!runLength) {
        for (const Rgba& c : order) {
            const auto b = tgaPixelBytes(c, depth, palette);
            out.insert(out.end(), b.begin(), b.end());
        }
        return out;
    }
    std::size_t i = 0;
    while (i < order.size()) {
        std::size_t run = 1;
        while (i + run < order.size() && run < 128 && order[i + run] == order[i]) ++run;
        if (run > 1) {
            out.push_back(std::uint8_t(127 + run));
            const auto b = tgaPixelBytes(order[i], depth, palette);
            out.insert(out.end(), b.begin(), b.end());
            i += run;
            continue;
        }
        std::size_t n = 1;
        while (i + n < order.size() && n < 128 && !(i + n + 1 < order.size() && order[i + n] == order[i + n + 1])) ++n;
        out.push_back(std::uint8_t(n - 1));
        for (std::size_t k = 0; k < n; ++k) {
            const auto b = tgaPixelBytes(order[i + k], depth, palette);
            out.insert(out.end(), b.begin(), b.end());
        }
        i += n;
    }
    return out;
}

// The decoded layout a reader must deliver for the picture: bytes R, G, B, A,
// bottom row first.
inline std::vector<std::uint8_t> decodedLayout(const Picture& p) {
    std::vector<std::uint8_t> out;
    for (int y = p.height - 1; y >= 0; --y)
        for (int x = 0; x < p.width; ++x) {
            const Rgba c = p.at(x, y);
            out.insert(out.end(), {c.r, c.g, c.b, c.a});
        }
    return out;
}

// A JPEG of the picture (rows top first), colour or grey, at the given quality.
inline std::vector<std::uint8_t> jpegFile(const Picture& p, bool grey, int quality = 100) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(p.width);
    cinfo.image_height = JDIMENSION(p.height);
    cinfo.input_components = grey ? 1 : 3;
    cinfo.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> row(std::size_t(p.width) * 3);
    while (cinfo.next_scanline < cinfo.image_height) {
        const int y = int(cinfo.next_scanline);
        for (int x = 0; x < p.width; ++x) {
            const Rgba c = p.at(x, y);
            if (grey) row[std::size_t(x)] = c.r;
            else {
                row[std::size_t(x) * 3] = c.r;
                row[std::size_t(x) * 3 + 1] = c.g;
                row[std::size_t(x) * 3 + 2] = c.b;
            }
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<std::uint8_t> out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

// A PNG of the picture in one colour type and depth (grey 1-16, others 8 or 16; grey types take
// the red channel; palette files index the distinct colours, alpha through tRNS).
// 16-bit samples are v × 257, which scale back to v exactly.
inline std::vector<std::uint8_t> pngFile(const Picture& p, int colourType, int bitDepth, bool interlace = false) {
    std::vector<std::uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(
        png, &out,
        [](png_structp w, png_bytep data, png_size_t n) {
            auto* v = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(w));
            v->insert(v->end(), data, data + n);
        },
        nullptr);
    png_set_IHDR(png, info, png_uint_32(p.width), png_uint_32(p.height), bitDepth, colourType,
                 interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    const std::vector<Rgba> palette = distinctColours(p);
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        std::vector<png_color> entries;
        std::vector<png_byte> alphas;
        for (const Rgba& c : palette) {
            entries.push_back({c.r, c.g, c.b});
            alphas.push_back(c.a);
        }
        png_set_PLTE(png, info, entries.data(), int(entries.size()));
        png_set_tRNS(png, info, alphas.data(), int(alphas.size()), nullptr);
    }
    png_write_info(png, info);
    if (bitDepth < 8) png_set_packing(png);  // one byte per sample in, packed bits out
    std::vector<std::vector<png_byte>> rows(std::size_t(p.height));
    for (int y = 0; y < p.height; ++y) {
        std::vector<png_byte>& row = rows[std::size_t(y)];
        auto sample = [&](std::uint8_t v) {
            if (bitDepth == 16) row.insert(row.end(), {v, v});  // v × 257, big-endian
            else row.push_back(png_byte(v >> (8 - bitDepth)));  // the top bits below 8
        };
        for (int x = 0; x < p.width; ++x) {
            const Rgba c = p.at(x, y);
            switch (colourType) {
            case PNG_COLOR_TYPE_GRAY: sample(c.r); break;
            case PNG_COLOR_TYPE_GRAY_ALPHA: sample(c.r); sample(c.a); break;
            case PNG_COLOR_TYPE_RGB: sample(c.r); sample(c.g); sample(c.b); break;
            case PNG_COLOR_TYPE_RGB_ALPHA: sample(c.r); sample(c.g); sample(c.b); sample(c.a); break;
            case PNG_COLOR_TYPE_PALETTE:
                for (std::size_t i = 0; i < palette.size(); ++i)
                    if (palette[i] == c) row.push_back(png_byte(i));
                break;
            }
        }
    }
    std::vector<png_bytep> pointers;
    for (auto& r : rows) pointers.push_back(r.data());
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

inline std::string asString(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }


// ---- IFF ILBM, BMP and TIFF (decoded through SDL2_image) ---------------------------

inline void putBe(std::vector<std::uint8_t>& b, std::uint32_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) b.push_back(std::uint8_t(v >> (8 * i)));
}
inline void putLe(std::vector<std::uint8_t>& b, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
}
// An IFF chunk: ID4, U4 size, data, and a pad byte after odd-sized data.
inline void putIffChunk(std::vector<std::uint8_t>& b, const char* id, const std::vector<std::uint8_t>& data) {
    for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(id[i]));
    putBe(b, std::uint32_t(data.size()), 4);
    b.insert(b.end(), data.begin(), data.end());
    if (data.size() & 1) b.push_back(0);
}
// ByteRun1 (PackBits) of one plane row: runs of 2 or more as (1 - n, byte), the
// rest as literal packets of at most 128 bytes.
inline void putByteRun1(std::vector<std::uint8_t>& b, const std::vector<std::uint8_t>& row) {
    std::size_t i = 0;
    while (i < row.size()) {
        std::size_t run = 1;
        while (i + run < row.size() && run < 128 && row[i + run] == row[i]) ++run;
        if (run >= 2) {
            b.push_back(std::uint8_t(257 - run));
            b.push_back(row[i]);
            i += run;
            continue;
        }
        std::size_t n = 1;
        while (i + n < row.size() && n < 128 && !(i + n + 1 < row.size() && row[i + n] == row[i + n + 1])) ++n;
        b.push_back(std::uint8_t(n - 1));
        b.insert(b.end(), row.begin() + std::ptrdiff_t(i), row.begin() + std::ptrdiff_t(i + n));
        i += n;
    }
}
// An IFF ILBM of the picture (alpha dropped): 24 bit planes ("deep": red bits 0-7,
// green, blue), or colour-mapped with the fewest planes that index its distinct
// colours and a CMAP; each row's planes padded to 16 pixels; ByteRun1 or plain;
// a CAMG chunk with the view mode when it is not 0.
inline std::vector<std::uint8_t> ilbmFile(const Picture& p, bool deep, bool compressed, std::uint32_t camg = 0) {
    const std::vector<Rgba> palette = distinctColours(p);
    int planes = 24;
    if (!deep) {
        planes = 1;
        while ((std::size_t(1) << planes) < palette.size()) ++planes;
    }
    const int rowBytes = (p.width + 15) / 16 * 2;
    std::vector<std::uint8_t> body;
    for (int y = 0; y < p.height; ++y) {
        for (int plane = 0; plane < planes; ++plane) {
            std::vector<std::uint8_t> row(std::size_t(rowBytes), 0);
            for (int x = 0; x < p.width; ++x) {
                const Rgba c = p.at(x, y);
                unsigned value = 0;
                if (deep) {
                    const std::uint8_t channel = plane < 8 ? c.r : plane < 16 ? c.g : c.b;
                    value = channel >> (plane % 8) & 1;
                } else {
                    std::size_t index = 0;
                    while (!(palette[index] == c)) ++index;
                    value = unsigned(index) >> plane & 1;
                }
                if (value) row[std::size_t(x / 8)] |= std::uint8_t(0x80 >> (x % 8));
            }
            if (compressed) putByteRun1(body, row);
            else body.insert(body.end(), row.begin(), row.end());
        }
    }
    std::vector<std::uint8_t> header;
    putBe(header, std::uint32_t(p.width), 2);
    putBe(header, std::uint32_t(p.height), 2);
    putBe(header, 0, 4);                          // x, y
    header.push_back(std::uint8_t(planes));
    header.push_back(0);                          // no mask
    header.push_back(compressed ? 1 : 0);
    header.push_back(0);
    putBe(header, 0, 2);                          // transparent colour
    header.push_back(1), header.push_back(1);    // aspect
    putBe(header, std::uint32_t(p.width), 2);
    putBe(header, std::uint32_t(p.height), 2);
    std::vector<std::uint8_t> form{'I', 'L', 'B', 'M'};
    putIffChunk(form, "BMHD", header);
    if (camg) {
        std::vector<std::uint8_t> mode;
        putBe(mode, camg, 4);
        putIffChunk(form, "CAMG", mode);
    }
    if (!deep) {
        std::vector<std::uint8_t> cmap;
        for (const Rgba& c : palette) cmap.insert(cmap.end(), {c.r, c.g, c.b});
        putIffChunk(form, "CMAP", cmap);
    }
    putIffChunk(form, "BODY", body);
    std::vector<std::uint8_t> out;
    putIffChunk(out, "FORM", form);
    return out;
}
// A BMP of the picture (alpha dropped): 24 bits, rows bottom first and padded to
// four bytes; or 8 bits indexing a palette of its distinct colours.
inline std::vector<std::uint8_t> bmpFile(const Picture& p, bool paletted) {
    const std::vector<Rgba> palette = distinctColours(p);
    const int bits = paletted ? 8 : 24;
    const std::uint32_t rowBytes = std::uint32_t((p.width * bits / 8 + 3) / 4 * 4);
    const std::uint32_t paletteBytes = paletted ? std::uint32_t(palette.size()) * 4 : 0;
    const std::uint32_t offset = 14 + 40 + paletteBytes;
    std::vector<std::uint8_t> b{'B', 'M'};
    putLe(b, offset + rowBytes * std::uint32_t(p.height), 4);
    putLe(b, 0, 4);
    putLe(b, offset, 4);
    putLe(b, 40, 4);
    putLe(b, std::uint32_t(p.width), 4);
    putLe(b, std::uint32_t(p.height), 4);
    putLe(b, 1, 2);
    putLe(b, std::uint32_t(bits), 2);
    putLe(b, 0, 4);                               // no compression
    putLe(b, rowBytes * std::uint32_t(p.height), 4);
    putLe(b, 2835, 4), putLe(b, 2835, 4);
    putLe(b, paletted ? std::uint32_t(palette.size()) : 0, 4), putLe(b, 0, 4);
    for (std::size_t i = 0; paletted && i < palette.size(); ++i)
        b.insert(b.end(), {palette[i].b, palette[i].g, palette[i].r, 0});
    for (int y = p.height - 1; y >= 0; --y) {
        std::size_t written = 0;
        for (int x = 0; x < p.width; ++x) {
            const Rgba c = p.at(x, y);
            if (paletted) {
                std::size_t index = 0;
                while (!(palette[index] == c)) ++index;
                b.push_back(std::uint8_t(index));
                written += 1;
            } else {
                b.insert(b.end(), {c.b, c.g, c.r});
                written += 3;
            }
        }
        for (; written < rowBytes; ++written) b.push_back(0);
    }
    return b;
}
// An uncompressed RGB TIFF of the picture (alpha dropped), 8 bits per sample, one
// strip, little- or big-endian.
inline std::vector<std::uint8_t> tiffFile(const Picture& p, bool bigEndian) {
    std::vector<std::uint8_t> b;
    auto put = [&](std::uint32_t v, int bytes) { bigEndian ? putBe(b, v, bytes) : putLe(b, v, bytes); };
    // Byte by byte rather than with insert: g++ 12 at -O3 warns falsely about the
    // inserts of small ranges into a growing vector.
    static constexpr std::uint8_t kSignatures[2][4] = {{'I', 'I', 42, 0}, {'M', 'M', 0, 42}};
    for (const std::uint8_t c : kSignatures[bigEndian ? 1 : 0]) b.push_back(c);
    const std::uint32_t pixelBytes = std::uint32_t(p.width * p.height * 3);
    const std::uint32_t bitsAt = 8, pixelsAt = 8 + 6;
    const std::uint32_t directory = pixelsAt + pixelBytes + (pixelBytes & 1);
    put(directory, 4);
    put(8, 2), put(8, 2), put(8, 2);              // bits per sample, at offset 8
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const Rgba c = p.at(x, y);
            b.push_back(c.r), b.push_back(c.g), b.push_back(c.b);
        }
    if (pixelBytes & 1) b.push_back(0);
    struct Entry {
        std::uint16_t tag, type;
        std::uint32_t count, value;
    };
    const Entry entries[] = {
        {256, 4, 1, std::uint32_t(p.width)}, {257, 4, 1, std::uint32_t(p.height)}, {258, 3, 3, bitsAt},
        {259, 3, 1, 1},                      {262, 3, 1, 2},                       {273, 4, 1, pixelsAt},
        {277, 3, 1, 3},                      {278, 4, 1, std::uint32_t(p.height)}, {279, 4, 1, pixelBytes},
        {284, 3, 1, 1},
    };
    put(std::uint32_t(std::size(entries)), 2);
    for (const Entry& e : entries) {
        put(e.tag, 2), put(e.type, 2), put(e.count, 4);
        if (e.type == 3 && e.count == 1) put(e.value, 2), put(0, 2);  // a SHORT sits first in the field
        else put(e.value, 4);
    }
    put(0, 4);                                    // no next directory
    return b;
}

// Reads the picture file at path from disk and decodes it: what the registry
// does once the content has found a file. -3 when it cannot be read.
inline int readPicture(const char* path, Image* image, ImageDecoder decode) {
    if (!image) return -2;
    FileImage file;
    if (readDiskFile(&file, path) != 0) return -3;
    const int rc = decode(file.bytes(), image);
    releaseFileImage(&file);
    return rc;
}

}  // namespace mirvak::test
