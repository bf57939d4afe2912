// The image list, the codec table and the snapshot writer.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "core/memory.h"
#include "core/status.h"
#include "images/image.h"
#include "storage/file_image.h"

namespace mirvak {

namespace {

// One per process, see SnapshotSeries.
SnapshotSeries gSnapshots;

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

// The lower-cased file name of a place, whose extension picks a stand-in's codec.
std::string lowerFileName(const std::string& place) {
    const std::size_t cut = place.find_last_of("/\\");
    std::string name = cut == std::string::npos ? place : place.substr(cut + 1);
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return name;
}

}  // namespace

void ImageRegistry::release() {
    // Duplicates borrow their primary's buffer: each buffer goes back once.
    for (Image* i = head; i; i = i->next)
        if (!i->primary && i->pixels) trackedFree(i->pixels);
    Image* i = head;
    while (i) {
        Image* next = i->next;
        i->pixels = nullptr;
        i->next = i->prev = nullptr;
        i = next;
    }
    head = tail = nullptr;
    imageCount = 0;
    decoded.clear();
    refused.clear();
}

ImageRegistry& imageRegistry(Content& content) {
    if (!content.pictures) content.pictures = std::make_unique<ImageRegistry>();
    return static_cast<ImageRegistry&>(*content.pictures);
}

SnapshotSeries& snapshotSeries() { return gSnapshots; }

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

int setImageOptions(Content& content, const ImageOptions* options) {
    if (!options) return kMissingArgument;
    ImageRegistry& r = imageRegistry(content);
    r.options = *options;
    // Listed images hold pixels prepared under the old options; they stay as they are.
    if (r.head) return kFailed;
    r.head = r.tail = nullptr;
    r.imageCount = 0;
    for (ImageCodec& c : r.codecs) c = ImageCodec{};
    r.codecCount = 0;
    if (options->scaleToPowerOfTwo) logLine("Pow2 automatic scaling enabled");
    setMaxTextureSize(r.texture, options->maxTextureSize);
    r.nextTextureNumber = 0;
    return kOk;
}

int registerImageCodec(Content& content, const char* extension, ImageDecoder decoder) {
    ImageRegistry& r = imageRegistry(content);
    if (r.codecCount >= kCodecSlots) return kFailed;
    if (!extension || !decoder) return kMissingArgument;
    // An empty extension would match every name; a longer one has no room.
    const std::size_t length = std::strlen(extension);
    if (length == 0 || length > std::size_t(kCodecExtensionMax)) return kMissingArgument;
    logLine("Registering %s codec", extension);
    ImageCodec& c = r.codecs[r.codecCount];
    std::memcpy(c.extension, extension, length + 1);
    lowerAscii(c.extension);
    c.decoder = decoder;
    ++r.codecCount;
    return kOk;
}

int registerSnapshotCodec(SnapshotWriter writer) {
    if (!writer) return kMissingArgument;
    logLine("Registering snapshot codec");
    gSnapshots.number = 1;
    gSnapshots.writer = writer;
    return kOk;
}

int writeSnapshot(Image* image) {
    if (!gSnapshots.writer) return kFailed;
    const int result = gSnapshots.writer(image);
    // Advanced even after a failed write, so one bad file name cannot stall the numbering.
    ++gSnapshots.number;
    return result;
}

namespace {

// Registration order is the matching policy: the first extension found
// anywhere in the name picks the codec, so "textures.tga/wall.jpg" goes to the
// TGA decoder when it was registered first, and "photo.jpeg" matches no "jpg"
// codec at all.
const ImageCodec* codecFor(const ImageRegistry& r, const char* lowerName) {
    for (int i = 0; i < r.codecCount; ++i)
        if (std::strstr(lowerName, r.codecs[i].extension)) return &r.codecs[i];
    return nullptr;
}

}  // namespace

int loadImage(Content& content, Image* image, std::string_view wantedBy, FoundFile* found) {
    if (!image) return kMissingArgument;
    ImageRegistry& r = imageRegistry(content);
    // Loading a listed record again would unlink the list behind it.
    if (isListed(r, image)) return kFailed;

    image->name[kImageNameMax] = '\0';
    const std::string given = image->name;  // looked up as written; messages show it so
    lowerAscii(image->name);
    image->next = image->prev = nullptr;
    image->sequence = r.imageCount;
    image->width = image->height = 0;
    image->pixels = nullptr;
    image->primary = nullptr;
    image->convertFormat = r.options.convertFormat;
    image->scaleToPowerOfTwo = r.options.scaleToPowerOfTwo;
    image->scroll = scrollFromName(image->name);
    if (found) *found = FoundFile{};

    // A name no codec takes is listed without pixels, silently, and not looked for.
    const ImageCodec* codec = codecFor(r, image->name);
    if (!codec) {
        append(r, image);
        return kOk;
    }
    const FoundFile file = findContentFile(content, FileKind::kPicture, given, wantedBy);
    if (found) *found = file;
    if (file.by == FoundBy::kMissing) return kCannotOpen;
    if (r.refused.count(file.place)) return kFailed;  // said once already; decoding again would say it again

    // The first image decoded from a file is never a duplicate, and its pixels
    // are already prepared: a duplicate borrows them as they are.
    if (const auto it = r.decoded.find(file.place); it != r.decoded.end()) {
        const Image* listed = it->second;
        image->primary = it->second;
        image->width = listed->width;
        image->height = listed->height;
        image->scroll = listed->scroll;
        image->bitsPerPixel = listed->bitsPerPixel;
        image->pixels = listed->pixels;
        append(r, image);
        return kOk;
    }

    // A stand-in is another format than the name asked for: its own name picks the codec.
    if (file.by == FoundBy::kStandIn) codec = codecFor(r, lowerFileName(file.place).c_str());
    if (codec) {
        FileImage bytes;
        int rc = readFoundFile(content, file, given, &bytes);
        if (rc == kOk) {
            ++content.counters.pictureDecodes;
            rc = codec->decoder(bytes.bytes(), image);
        }
        releaseFileImage(&bytes);
        if (rc != kOk) {
            logLine("Error while reading %s !", image->name);
            image->width = image->height = 0;
            image->pixels = nullptr;
            r.refused.insert(file.place);
            return kFailed;
        }
        if (image->scaleToPowerOfTwo) scaleImageToPowerOfTwo(image, r.texture);
        if (image->convertFormat) convertToTextureFormat(image, r.texture);
    }
    r.decoded.emplace(file.place, image);
    append(r, image);
    return kOk;
}

int registerTextures(Content& content) {
    ImageRegistry& r = imageRegistry(content);
    for (Image* i = r.head; i; i = i->next)
        if (!i->primary && i->pixels) i->textureNumber = r.nextTextureNumber++;
    for (Image* i = r.head; i; i = i->next)
        if (i->primary) i->textureNumber = i->primary->textureNumber;
    return kOk;
}

int freeImages(Content& content) {
    imageRegistry(content).release();
    return kOk;
}

int setUpPlayerImages(Content& content) {
    const ImageOptions options{1, 0, 1024};
    if (const int rc = setImageOptions(content, &options); rc != kOk) return rc;
    setTextureFormat(imageRegistry(content).texture, kFormatABGR8888);
    if (const int rc = registerImageCodec(content, "TGA", decodeTga); rc != kOk) return rc;
    if (const int rc = registerImageCodec(content, "JPG", decodeJpeg); rc != kOk) return rc;
    // After the first two, so that names they matched before PNG existed still go to them.
    if (const int rc = registerImageCodec(content, "PNG", decodePng); rc != kOk) return rc;
    // Then LightWave's IFF ("x.iff", "x.lbm", "x.ilbm"), BMP and TIFF ("x.tif",
    // "x.tiff"), after the three so that no name they matched changes decoder.
    // One decoder serves the four and goes by the file's header: a name that
    // reaches it through another's letters ("cliff.bmp" holds "iff") still decodes.
    for (const char* extension : {"IFF", "LBM", "BMP", "TIF"})
        if (const int rc = registerImageCodec(content, extension, decodeSdlImage); rc != kOk) return rc;
    return kOk;
}

std::int64_t pictureBudget(std::size_t fileBytes, const PixelBudget& budget) {
    constexpr std::int64_t kFirst = 1 << 20;
    const std::int64_t bytes = std::int64_t(std::min<std::size_t>(fileBytes, std::size_t(INT32_MAX)));
    const std::int64_t first = std::min(bytes, kFirst);
    const std::int64_t beyond = bytes - first;
    return std::min(kMaxPicturePixels, budget.freePixels + first * budget.perByte + beyond * budget.perByteBeyond);
}

bool withinPictureBudget(const Image& image, std::int64_t width, std::int64_t height, std::size_t fileBytes,
                         const PixelBudget& budget) {
    // Each side is held to the largest picture before the product is taken: no overflow.
    if (width >= 0 && height >= 0 && width <= kMaxPicturePixels && height <= kMaxPicturePixels &&
        width * height <= pictureBudget(fileBytes, budget))
        return true;
    logLine("Error : %s declares a %lldx%lld picture, more than its %zu bytes may hold !", image.name,
            static_cast<long long>(width), static_cast<long long>(height), fileBytes);
    return false;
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

}  // namespace mirvak
