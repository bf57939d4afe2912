// Images: the registry of picture readers, image loading and sharing, the TGA
// reader and snapshot writer, the JPEG and PNG readers, the PNG frame encoder,
// the IFF, BMP and TIFF readers (through SDL2_image), and texture preparation.
//
// Decoded layout, produced by every reader: 32 bits per pixel, bytes red, green,
// blue, alpha in memory, rows stored bottom row first (the first row in memory is
// the lowest row of the picture), width × height × 4 bytes from the tracked
// allocator. Texture preparation may then replace the buffer with one of the
// eight texture pixel formats; the prepared Image is the texture.
//
// Every playback's content (storage/content.h) has its own registry: set up with
// setImageOptions, setTextureFormat, registerImageCodec("TGA"), "JPG", "PNG",
// then "IFF", "LBM", "BMP" and "TIF" (setUpPlayerImages does all of it); then
// loadImage once per image reference; then registerTextures. At teardown:
// freeImages (releaseContent).
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "storage/content.h"

struct libdeflate_compressor;

namespace mirvak {

constexpr int kImageNameMax = 191;  // characters in Image::name, plus a terminator

enum ImageScroll : std::int32_t {
    kScrollNone = 0,
    kScrollUp = 1,
    kScrollDown = 2,
    kScrollLeft = 3,
    kScrollRight = 4,
};

// One picture as the renderer uses it. The record belongs to its caller (a
// surface's data); the registry fills it and links it into the image list but
// never frees the record itself.
struct Image {
    std::int32_t textureNumber = 0;      // given by registerTextures
    std::int32_t sequence = 0;           // images in the list when this one was loaded (0 for the first)
    char name[kImageNameMax + 1] = {};   // as requested; lower-cased (A-Z only) by loadImage
    std::int32_t width = 0;              // pixels per row
    std::int32_t height = 0;             // rows
    std::uint8_t* pixels = nullptr;      // tracked; null when not decoded; a duplicate borrows its primary's
    std::int32_t bitsPerPixel = 0;       // as the reader recorded it (TGA: the file's depth), then the texture format's
    std::int32_t scroll = kScrollNone;   // ImageScroll, from the name
    std::int32_t convertFormat = 0;      // option at load time: convert to the texture pixel format
    std::int32_t scaleToPowerOfTwo = 0;  // option at load time: scale to a square power-of-two size
    Image* next = nullptr;               // image list links
    Image* prev = nullptr;
    Image* primary = nullptr;            // a duplicate's first loaded image of the same name; null otherwise
};

// The three preparation options. The player passes 1, 0, 1024.
struct ImageOptions {
    std::int32_t convertFormat = 1;      // flag
    std::int32_t scaleToPowerOfTwo = 0;  // flag
    std::int32_t maxTextureSize = 1024;  // pixels, the largest side that scaling produces
};

// A decoder takes a picture file's bytes and an Image whose name is set, and
// returns 0 after setting width, height, bitsPerPixel and pixels, or a negative code.
using ImageDecoder = int (*)(std::span<const std::uint8_t> bytes, Image* image);
// The snapshot writer takes an Image whose name is the destination path.
using SnapshotWriter = int (*)(Image* image);

constexpr int kCodecSlots = 8;
constexpr int kCodecExtensionMax = 3;  // characters, stored lower case

struct ImageCodec {
    char extension[kCodecExtensionMax + 1] = {};
    ImageDecoder decoder = nullptr;
};

// How prepared textures are laid out (texture.cpp): the pixel format number
// (TextureFormat below, 0 = as decoded) and the largest side scaling produces.
struct TextureSettings {
    std::int32_t textureFormat = 0;
    std::int32_t maxTextureSize = 1024;
};

// The images subsystem's state for one content (storage/content.h), all of it:
// the image list, the codec table, the options, the texture settings, and
// which picture file each decoded image came from. Made on first use by
// imageRegistry; set up by setImageOptions, setTextureFormat and the register
// calls at player start; the list lives until freeImages (releaseContent).
struct ImageRegistry : ContentCache {
    Image* head = nullptr;
    Image* tail = nullptr;
    std::int32_t imageCount = 0;
    ImageCodec codecs[kCodecSlots];      // in registration order, which is the matching order
    std::int32_t codecCount = 0;
    ImageOptions options;
    std::int32_t nextTextureNumber = 0;  // restarts at 0 with setImageOptions
    TextureSettings texture;
    // The first image decoded from each picture file (by its place on disk or in
    // the archive), and the files that did not decode: each is read once.
    std::map<std::string, Image*> decoded;
    std::set<std::string> refused;

    void release() override;
};

// The content's image registry, made (empty: no codecs, options 1, 0, 1024) on first use.
ImageRegistry& imageRegistry(Content& content);

// ---- Registry and loading (image_registry.cpp) --------------------------------

// Stores the options, then: -1 when images are listed (nothing more done); else
// empties list and codec table, sets the maximum texture size, restarts texture
// numbering, 0. -2 for null options. Call before registering codecs.
[[nodiscard]] int setImageOptions(Content& content, const ImageOptions* options);
// Appends a decoder for names containing extension (1 to 3 characters). 0; -1
// table full; -2 missing argument or an extension that does not fit.
[[nodiscard]] int registerImageCodec(Content& content, const char* extension, ImageDecoder decoder);
// Loads one picture. The name is lower-cased (A-Z) and picks the codec: the
// first registered whose extension it holds; a name no codec takes is listed
// without pixels, silently, and not looked for. Otherwise the file is looked up
// through the content (content.h, a to d; wantedBy is the place of the object
// that names it), and shares the pixels of an image decoded from the same file
// before, or is decoded (a stand-in by the codec of its own name). found, when
// given, receives where the file was. 0 listed; -3 no such file (not listed,
// nothing logged but the places tried: the caller reports it once); -1 the
// decoder refused it, now or at an earlier request (not listed); -2 null image.
[[nodiscard]] int loadImage(Content& content, Image* image, std::string_view wantedBy = {},
                            FoundFile* found = nullptr);
// Numbers the distinct decoded images 0, 1, 2, … and gives duplicates their primary's number; 0.
int registerTextures(Content& content);
// Gives back every primary's pixels, nulls all pixels, empties the list; 0.
int freeImages(Content& content);
// The standard player set-up: options (1, 0, 1024), texture format 1, codecs TGA,
// JPG, PNG, IFF, LBM, BMP and TIF (in that order). 0 or the first failure.
int setUpPlayerImages(Content& content);

// The scroll direction a name asks for ("scup", "scdn", "scrt", "sclt", first found wins).
std::int32_t scrollFromName(const char* lowerName);

// ---- Snapshots (image_registry.cpp) --------------------------------------------------

// The snapshot writer and the number of the next snapshot. One series per
// process: snapshots are numbered files of the one home directory, counted
// from 1 again when a playback registers the writer.
struct SnapshotSeries {
    SnapshotWriter writer = nullptr;
    std::int32_t number = 0;  // 1 after registerSnapshotCodec
};
SnapshotSeries& snapshotSeries();
// Installs the snapshot writer and restarts the numbering at 1; 0 (-2 for null).
int registerSnapshotCodec(SnapshotWriter writer);
// Calls the writer and advances the number whatever it returned; -1 without a
// writer, else the writer's result.
int writeSnapshot(Image* image);

// ---- TGA (tga.cpp) ----------------------------------------------------------

constexpr int kTgaHeaderSize = 18;
constexpr int kTgaPaletteSize = 256 * 3;

// The fields of the 18-byte header that the reader uses.
struct TgaHeader {
    std::int32_t imageType = 0;    // 1, 2 plain; 9, 10 run-length; 3, 11 grey (refused)
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t depth = 0;        // 8, 16, 24 or 32 accepted
    std::int32_t topFirst = 0;     // descriptor bit 0x20
    std::int32_t runLength = 0;    // decoded with run-length packets
};

// Reads the header fields; -1 when bytes hold fewer than 18.
int readTgaHeader(std::span<const std::uint8_t> bytes, TgaHeader* header);
// Decodes a TGA file image into the decoded layout (width, height, pixels,
// bitsPerPixel = the file's depth). 0; -2 null image; -5 no memory, or more pixels
// than the file may declare (pictureBudget, logged); -13 depth not
// 8/16/24/32; -1 grey-scale types, or data shorter than the header, palette and
// pixels need, or a run that passes the last pixel. Never reads outside bytes.
[[nodiscard]] int decodeTga(std::span<const std::uint8_t> bytes, Image* image);
// The snapshot writer: draws the stamp into the 24-bit pixels (bytes blue, green,
// red, bottom row first, bitsPerPixel 24) and writes an uncompressed 24-bit TGA to
// image->name. 0; -2 missing image or pixels; -13 depth not 24; -4 write failed.
int writeTgaSnapshot(Image* image);
// moduleDirectory() + "Mirvak_000.tga" with the snapshot number's digits ending
// just before ".tga"; "" when that would not fit 191 characters.
std::string snapshotFileName();
// The PlayerHooks::writeSnapshot hook: width × height 24-bit pixels (red, green,
// blue, bottom row first) written as the next numbered snapshot through
// writeSnapshot; 0 and the path, or a negative code.
int writePlayerSnapshot(const std::uint8_t* rgb, int width, int height, char (&path)[192]);

// ---- JPEG (jpeg.cpp) ----------------------------------------------------------

struct JpegHeader {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t components = 0;   // 1 grey, 3 colour, 4 CMYK
};

// Reads only the header through libjpeg; -1 when it is not a readable JPEG.
int readJpegHeader(std::span<const std::uint8_t> bytes, JpegHeader* header);
// Decodes JPEG bytes through libjpeg (RGB output, so grey pictures decode too)
// into the decoded layout, bitsPerPixel 32. 0; -2; -5 no memory, or more pixels
// than the file may declare (logged); -1 libjpeg failed, or more than 100
// progressive scans (its message logged, then "Error while decompressing JPEG
// image with %s !").
[[nodiscard]] int decodeJpeg(std::span<const std::uint8_t> bytes, Image* image);

// ---- PNG (png.cpp) --------------------------------------------------------------

struct PngHeader {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t bitDepth = 0;     // 1, 2, 4, 8 or 16 bits per sample
    std::int32_t colourType = 0;   // 0 grey, 2 RGB, 3 palette, 4 grey + alpha, 6 RGBA
    std::int32_t interlaced = 0;
};

// Reads only the header through libpng; -1 when it is not a readable PNG.
int readPngHeader(std::span<const std::uint8_t> bytes, PngHeader* header);
// Decodes PNG bytes through libpng into the decoded layout (palette, grey, 16-bit
// and transparency keys converted; samples as stored, no gamma), bitsPerPixel 32.
// 0; -2; -5 no memory, or more pixels than the file may declare (logged); -1
// refused (libpng's message logged).
[[nodiscard]] int decodePng(std::span<const std::uint8_t> bytes, Image* image);

// ---- PNG frames (png_encoder.cpp) -----------------------------------------------

// What encoding a frame needs, kept from frame to frame by whoever encodes a
// run of them: a deflate compressor costs more to make than a small frame's
// compression. One per thread; never shared by two at once.
struct PngEncoder {
    int level = -1;                                 // the compressor's level
    libdeflate_compressor* compressor = nullptr;
    std::vector<std::uint8_t> rows;                 // packed rows: this one, the one above, a trial filter's
    std::vector<std::uint8_t> filtered;             // each row's filter byte and its filtered bytes
    std::vector<std::uint8_t> deflated;             // the zlib stream

    PngEncoder() = default;
    ~PngEncoder();
    PngEncoder(const PngEncoder&) = delete;
    PngEncoder& operator=(const PngEncoder&) = delete;
};

// Encodes width × height 0xAARRGGBB pixels (top row first, pitch = width) as an
// 8-bit RGB PNG into out, deflated at level 0..9: 0 stores, 1 is the fastest
// that compresses, 9 the smallest; below 6 rows are filtered the quick way,
// from 6 on by trying every filter. Logs nothing, so it may run on any thread.
// 0; -2 missing argument; -5 no memory for the compressor; -1 bad size or level.
[[nodiscard]] int encodePng(PngEncoder& encoder, const std::uint32_t* pixels, std::int32_t width,
                            std::int32_t height, int level, std::vector<std::uint8_t>* out);
// The same with an encoder of its own, for a single picture.
[[nodiscard]] int encodePng(const std::uint32_t* pixels, std::int32_t width, std::int32_t height, int level,
                            std::vector<std::uint8_t>* out);

// ---- IFF, BMP and TIFF through SDL2_image (sdl_image.cpp) -------------------------

enum SdlImageKind : std::int32_t { kSdlIlbm = 0, kSdlBmp = 1, kSdlTiff = 2 };

struct SdlImageHeader {
    SdlImageKind kind = kSdlIlbm;
    const char* format = "";       // "IFF ILBM", "IFF ILBM (deep)", "IFF ILBM (HAM)", "IFF PBM", "BMP", "TIFF"
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t depth = 0;        // bits per pixel as stored (ILBM: bit planes)
    std::int64_t pieces = 0;       // TIFF: strips or tiles its size makes (-1 for a tile size of 0)
    std::int64_t piecesListed = 0; // TIFF: entries of the offsets and byte counts the file holds, the fewer
};

// Reads the header of an IFF ILBM or PBM, BMP or TIFF picture, as far as the
// decoder needs it. -1 for anything else, a header cut short, or an ILBM the
// decoder refuses (bit planes other than 1-8 and 24, or 6 and 8 for HAM; a
// palette of more than 256 colours).
int readSdlImageHeader(std::span<const std::uint8_t> bytes, SdlImageHeader* header);
// Decodes IFF, BMP or TIFF bytes, told apart by their header whatever the name
// says, through SDL2_image into the decoded layout; bitsPerPixel = the file's
// depth. 0; -2; -5 no memory, or more pixels than the file may declare
// (logged); -1 not one of those formats, a TIFF listing fewer strips or tiles
// than it declares (logged), or SDL2_image refused it (its message logged, then
// "Error while decoding %s image %s !").
[[nodiscard]] int decodeSdlImage(std::span<const std::uint8_t> bytes, Image* image);

// ---- Texture preparation (texture.cpp) ------------------------------------------

// Texture pixel formats (the number is the setting; the name is the log's label).
enum TextureFormat : std::int32_t {
    kFormatARGB8888 = 0,  // no conversion: bytes R, G, B, A
    kFormatABGR8888 = 1,  // bytes B, G, R, A (the renderer's 0xAARRGGBB)
    kFormatRGB888 = 2,    // bytes R, G, B
    kFormatBGR888 = 3,    // bytes B, G, R
    kFormatRGB565 = 4,    // word: B >> 3 in 11-15, G >> 2 in 5-10, R >> 3 in 0-4
    kFormatBGR565 = 5,    // word: R >> 3 in 11-15, G >> 2 in 5-10, B >> 3 in 0-4
    kFormatARGB555 = 6,   // word: B >> 3 in 10-14, G >> 3 in 5-9, R >> 3 in 0-4
    kFormatABGR555 = 7,   // word: R >> 3 in 10-14, G >> 3 in 5-9, B >> 3 in 0-4
};

// Stores the format; for 0-7 logs "Texture RGB format set to %s"; 0, or -1 for
// other numbers (stored all the same: conversion then refuses).
int setTextureFormat(TextureSettings& settings, std::int32_t number);
// Stores and logs the largest side of a scaled texture; 0.
int setMaxTextureSize(TextureSettings& settings, std::int32_t size);
// The label of a format number, or null outside 0-7.
const char* textureFormatName(std::int32_t number);
// n itself when a power of two, else twice its highest bit; capped at largest.
std::int32_t powerOfTwoSide(std::int32_t n, std::int32_t largest);
// Nearest-neighbour resample of decoded pixels to a power-of-two square no larger
// than settings.maxTextureSize. 0 done or not needed; -1 no memory (image
// unchanged); -2 null image.
int scaleImageToPowerOfTwo(Image* image, const TextureSettings& settings);
// Replaces decoded pixels by settings.textureFormat. 0 done or format 0; -1 no
// memory or an unknown format (image unchanged); -2 null image.
int convertToTextureFormat(Image* image, const TextureSettings& settings);

// ---- Work bounds ------------------------------------------------------------------

// The most pixels a picture file of fileBytes bytes may declare. Decoding costs
// time in proportion to the pixels, and compressed data can promise far more of
// them than a real picture holds (a 200-byte file may declare millions). So a
// picture gets freePixels whatever its size, and pays for each pixel beyond with
// file bytes: perByte pixels for each byte of its first megabyte, and
// perByteBeyond for each byte after it; never more than kMaxPicturePixels.
// Decoding a file under 1 MB thus stays under about 0.2 s at the slowest
// decoder (bench/images, decodePerPixel), while a 4096 × 4096 JPEG of a few
// megabytes still loads.
struct PixelBudget {
    std::int64_t freePixels;
    std::int64_t perByte;
    std::int64_t perByteBeyond;
};
constexpr std::int64_t kMaxPicturePixels = std::int64_t(8192) * 8192;
// TGA, PNG and JPEG, decoded here or by libpng and libjpeg straight into the buffer.
constexpr PixelBudget kDirectPixelBudget{2048 * 2048, 2, 16};
// IFF, BMP and TIFF through SDL2_image, several passes over the pixels each.
constexpr PixelBudget kSdlPixelBudget{1448 * 1448, 1, 8};
std::int64_t pictureBudget(std::size_t fileBytes, const PixelBudget& budget);
// Whether a width × height picture fits the budget of a file of fileBytes; when
// it does not, logs "Error : %s declares a %dx%d picture, more than its %zu
// bytes may hold !" with the image's name.
bool withinPictureBudget(const Image& image, std::int64_t width, std::int64_t height, std::size_t fileBytes,
                         const PixelBudget& budget);

// ---- Sizes ----------------------------------------------------------------------

// width × height × bytesPerPixel when all are non-negative and the product fits a
// tracked block (INT32_MAX); else -1.
std::int64_t imageBytes(std::int64_t width, std::int64_t height, std::int64_t bytesPerPixel);

}  // namespace mirvak
