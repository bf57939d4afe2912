// The image list, the codec table and the snapshot writer.
#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "core/memory.h"
#include "core/status.h"
#include "images/image.h"
#include "storage/file_image.h"

namespace mirvak {

namespace {

// Set up at each player start (setImageOptions, the register calls); the list
// grows with every loadImage and is emptied by freeImages at teardown.
ImageRegistry gRegistry;

void lowerAscii(char* text) {
    for (; *text; ++text)
        if (*text >= 'A' && *text <= 'Z') *text = char(*text - 'A' + 'a');
}

bool isListed(const ImageRegistry& r, const Image* image) {
    for (const Image* i = r.head; i; i = i->next)
        if (i == image) return true;
    return false;
}

void append(ImageRegistry& r, Image* image) {
    image->prev = r.tail;
    image->next = nullptr;
    if (r.tail) r.tail->next = image;
    else r.head = image;
    r.tail = image;
    ++r.imageCount;
}

}  // namespace

ImageRegistry& imageRegistry() { return gRegistry; }

void resetImageRegistry() { gRegistry = ImageRegistry{}; }

std::int32_t scrollFromName(const char* lowerName) {
    if (!lowerName) return kScrollNone;
    // The first tag found in this order wins, so "scup" beats "sclt" in one name.
    struct Tag {
        const char* text;
        std::int32_t scroll;
    };
    static constexpr Tag kTags[] = {
        {"scup", kScrollUp}, {"scdn", kScrollDown}, {"scrt", kScrollRight}, {"sclt", kScrollLeft}};
    for (const Tag& t : kTags)
        if (std::strstr(lowerName, t.text)) return t.scroll;
    return kScrollNone;
}

int setImageOptions(const ImageOptions* options) {
    if (!options) return kMissingArgument;
    ImageRegistry& r = gRegistry;
    r.options = *options;
    // Listed images hold pixels prepared under the old options; they stay as they are.
    if (r.head) return kFailed;
    r.head = r.tail = nullptr;
    r.imageCount = 0;
    for (ImageCodec& c : r.codecs) c = ImageCodec{};
    r.codecCount = 0;
    if (options->scaleToPowerOfTwo) logLine("Pow2 automatic scaling enabled");
    setMaxTextureSize(options->maxTextureSize);
    r.nextTextureNumber = 0;
    return kOk;
}

int registerImageCodec(const char* extension, ImageReader reader) {
    ImageRegistry& r = gRegistry;
    if (r.codecCount >= kCodecSlots) return kFailed;
    if (!extension || !reader) return kMissingArgument;
    // An empty extension would match every name; a longer one has no room.
    const std::size_t length = std::strlen(extension);
    if (length == 0 || length > std::size_t(kCodecExtensionMax)) return kMissingArgument;
    logLine("Registering %s codec", extension);
    ImageCodec& c = r.codecs[r.codecCount];
    std::memcpy(c.extension, extension, length + 1);
    lowerAscii(c.extension);
    c.reader = reader;
    ++r.codecCount;
    return kOk;
}

int registerSnapshotCodec(SnapshotWriter writer) {
    if (!writer) return kMissingArgument;
    logLine("Registering snapshot codec");
    gRegistry.snapshotNumber = 1;
    gRegistry.snapshotWriter = writer;
    return kOk;
}

int writeSnapshot(Image* image) {
    ImageRegistry& r = gRegistry;
    if (!r.snapshotWriter) return kFailed;
    const int result = r.snapshotWriter(image);
    // Advanced even after a failed write, so one bad file name cannot stall the numbering.
    ++r.snapshotNumber;
    return result;
}

int loadImage(Image* image) {
    if (!image) return kMissingArgument;
    ImageRegistry& r = gRegistry;
    // Loading a listed record again would unlink the list behind it.
    if (isListed(r, image)) return kFailed;

    image->name[kImageNameMax] = '\0';
    lowerAscii(image->name);
    image->next = image->prev = nullptr;
    image->sequence = r.imageCount;
    image->width = image->height = 0;
    image->pixels = nullptr;
    image->primary = nullptr;
    image->convertFormat = r.options.convertFormat;
    image->scaleToPowerOfTwo = r.options.scaleToPowerOfTwo;

    // The first listed image of a name is never a duplicate, and its pixels are
    // already prepared: a duplicate borrows them as they are.
    for (Image* listed = r.head; listed; listed = listed->next) {
        if (std::strcmp(listed->name, image->name) != 0) continue;
        image->primary = listed;
        image->width = listed->width;
        image->height = listed->height;
        image->scroll = listed->scroll;
        image->bitsPerPixel = listed->bitsPerPixel;
        image->pixels = listed->pixels;
        break;
    }

    if (!image->primary) {
        image->scroll = scrollFromName(image->name);
        // Registration order is the matching policy: the first extension found
        // anywhere in the name picks the reader, so "textures.tga/wall.jpg" goes to
        // the TGA reader when it was registered first, and "photo.jpeg" matches no
        // "jpg" codec at all (listed without pixels, silently).
        for (int i = 0; i < r.codecCount; ++i) {
            const ImageCodec& c = r.codecs[i];
            if (!std::strstr(image->name, c.extension)) continue;
            if (c.reader(image) != kOk) {
                logLine("Error while reading %s !", image->name);
                image->width = image->height = 0;
                image->pixels = nullptr;
                return kFailed;
            }
            if (image->scaleToPowerOfTwo) scaleImageToPowerOfTwo(image);
            if (image->convertFormat) convertToTextureFormat(image);
            break;
        }
    }

    append(r, image);
    return kOk;
}

int registerTextures() {
    ImageRegistry& r = gRegistry;
    for (Image* i = r.head; i; i = i->next)
        if (!i->primary && i->pixels) i->textureNumber = r.nextTextureNumber++;
    for (Image* i = r.head; i; i = i->next)
        if (i->primary) i->textureNumber = i->primary->textureNumber;
    return kOk;
}

int freeImages() {
    ImageRegistry& r = gRegistry;
    // Duplicates borrow their primary's buffer: each buffer goes back once.
    for (Image* i = r.head; i; i = i->next)
        if (!i->primary && i->pixels) trackedFree(i->pixels);
    Image* i = r.head;
    while (i) {
        Image* next = i->next;
        i->pixels = nullptr;
        i->next = i->prev = nullptr;
        i = next;
    }
    r.head = r.tail = nullptr;
    r.imageCount = 0;
    return kOk;
}

int setUpPlayerImages() {
    const ImageOptions options{1, 0, 1024};
    if (const int rc = setImageOptions(&options); rc != kOk) return rc;
    setTextureFormat(kFormatABGR8888);
    if (const int rc = registerImageCodec("TGA", readTga); rc != kOk) return rc;
    if (const int rc = registerImageCodec("JPG", readJpeg); rc != kOk) return rc;
    // After the first two, so that names they matched before PNG existed still go to them.
    if (const int rc = registerImageCodec("PNG", readPng); rc != kOk) return rc;
    // Then LightWave's IFF ("x.iff", "x.lbm", "x.ilbm"), BMP and TIFF ("x.tif",
    // "x.tiff"), after the three so that no name they matched changes reader.
    // One reader serves the four and goes by the file's header: a name that
    // reaches it through another's letters ("cliff.bmp" holds "iff") still decodes.
    for (const char* extension : {"IFF", "LBM", "BMP", "TIF"})
        if (const int rc = registerImageCodec(extension, readSdlImage); rc != kOk) return rc;
    return registerSnapshotCodec(writeTgaSnapshot);
}

std::int64_t imageBytes(std::int64_t width, std::int64_t height, std::int64_t bytesPerPixel) {
    if (width < 0 || height < 0 || bytesPerPixel < 0) return -1;
    // Each factor is checked against what the others leave, never by overflowing.
    const std::int64_t limit = INT32_MAX;
    if (width == 0 || height == 0 || bytesPerPixel == 0) return 0;
    if (width > limit / height) return -1;
    const std::int64_t area = width * height;
    if (area > limit / bytesPerPixel) return -1;
    return area * bytesPerPixel;
}

int readImageFile(Image* image, int (*decode)(std::span<const std::uint8_t>, Image*), bool logMissing) {
    if (!image) return kMissingArgument;
    FileImage file;
    char path[kPathMax + 1];
    std::snprintf(path, sizeof path, "%s", image->name);  // the file layer may rewrite its copy
    if (loadFileImage(&file, path) != kOk) {
        if (logMissing) logLine("Error : can not open %s !", image->name);
        return kCannotOpen;
    }
    const int rc = decode(file.bytes(), image);
    releaseFileImage(&file);
    return rc;
}

}  // namespace mirvak
