// The LightWave 5 object reader: a "FORM … LWOB" read into the same Mesh as an
// LWO2 object and finished by the same code (finishMesh, lwo_reader.cpp).
//
// Format: the LightWave object file format document of LightWave 5. Chunks (ID4,
// U4 size) and the sub-chunks of a surface (ID4, U2 size) of odd size are
// followed by one pad byte, as in every IFF file. The object has one layer:
//   "PNTS"  points, three F4 each (z negated as it is stored, as for LWO2)
//   "SRFS"  the surface names, S0, in the order the polygons number them from 1
//   "POLS"  polygons: U2 vertex count n, n U2 point indices, an I2 surface
//           number; a negative one means an I2 count of detail polygons follows,
//           and they follow as ordinary records (drawn as ordinary polygons)
//   "SURF"  a surface name (S0) and its sub-chunks, below
// Curves, patches and every other chunk are skipped. Images are named inside
// surfaces; each name takes an entry of mesh.images, in file order.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "images/image.h"
#include "objects/mesh.h"
#include "objects/object_reader.h"
#include "core/log.h"
#include "core/memory.h"

namespace mirvak {

namespace {

constexpr Tag kSrfs = makeTag("SRFS");
constexpr Tag kColr = makeTag("COLR");
constexpr Tag kFlag = makeTag("FLAG");
constexpr Tag kLumi = makeTag("LUMI");
constexpr Tag kDiff = makeTag("DIFF");
constexpr Tag kSpec = makeTag("SPEC");
constexpr Tag kGlos = makeTag("GLOS");
constexpr Tag kSman = makeTag("SMAN");
constexpr Tag kTran = makeTag("TRAN");
constexpr Tag kCtex = makeTag("CTEX");
constexpr Tag kDtex = makeTag("DTEX");
constexpr Tag kStex = makeTag("STEX");
constexpr Tag kRtex = makeTag("RTEX");
constexpr Tag kTtex = makeTag("TTEX");
constexpr Tag kLtex = makeTag("LTEX");
constexpr Tag kBtex = makeTag("BTEX");
constexpr Tag kTflg = makeTag("TFLG");
constexpr Tag kTsiz = makeTag("TSIZ");
constexpr Tag kTctr = makeTag("TCTR");
constexpr Tag kTwrp = makeTag("TWRP");
constexpr Tag kTimg = makeTag("TIMG");
constexpr Tag kRimg = makeTag("RIMG");


// "FLAG" bits the renderer can show.
constexpr unsigned kFlagSmoothing = 1u << 2;
constexpr unsigned kFlagDoubleSided = 1u << 8;

// The texture types of "CTEX" and "DTEX" that map an image, and the projection
// each gives; every other type (the procedural ones) binds no image.
struct ImageMapType {
    const char* name;
    std::int32_t projection;
};
constexpr ImageMapType kImageMapTypes[] = {
    {"Planar Image Map", kProjectionPlanar},
    {"Cylindrical Image Map", kProjectionCylindrical},
    {"Spherical Image Map", kProjectionSpherical},
    {"Cubic Image Map", kProjectionCubic},
    {"Front Projection Image Map", kProjectionFront},
};

// One LightWave 5 object load.
struct LwobLoad {
    explicit LwobLoad(PictureLoads& p) : pictures(p) {}
    PictureLoads& pictures;
    Mesh* mesh = nullptr;
    const char* path = nullptr;
    ProgressFn progress = nullptr;
    PolygonCutter* cutter = nullptr;
    std::int64_t triangleRoom = 0;    // entries of mesh.triangles
    std::int32_t polygonsRead = 0;    // polygons of all "POLS" chunks so far
    std::int32_t surfacesSeen = 0;
    std::int32_t imagesNamed = 0;     // entries of mesh.images used
};

// Whole polygon records of a "POLS" chunk, and the triangles the cutter makes of
// them: max(n - 2, 1) each, none for n = 0.
void countPolygons(ByteReader r, std::int64_t& polygons, std::int64_t& triangles) {
    while (!r.atEnd()) {
        const int n = r.u2();
        r.skip(2 * std::int64_t(n));
        if (std::int16_t(r.u2()) < 0) r.u2();
        if (r.failed) break;
        ++polygons;
        triangles += n <= 0 ? 0 : n <= 2 ? 1 : n - 2;
    }
}

// Image names ("TIMG", "RIMG") in a "SURF" chunk: an upper bound of the images it loads.
std::int64_t countImageNames(ByteReader r) {
    r.s0(nullptr, 0);
    std::int64_t count = 0;
    while (r.remaining() >= kSubChunkHeader) {
        const Tag tag = r.id4();
        const std::uint16_t size = r.u2();
        if (tag == kTimg || tag == kRimg) ++count;
        if (!r.skip(size)) break;
        if ((size & 1) && !r.atEnd()) r.skip(1);
    }
    return count;
}

// What the walk needs before it starts.
struct LwobScan {
    std::int64_t surfChunks = 0;
    std::int64_t polygons = 0;
    std::int64_t triangles = 0;
    std::int64_t imageNames = 0;
};

bool scanChunks(ByteReader file, const char* path, LwobScan& scan) {
    Tag tag;
    ByteReader chunk;
    while (!file.atEnd()) {
        if (!nextChunk(file, path, tag, chunk)) return false;
        if (tag == kPols) {
            countPolygons(chunk, scan.polygons, scan.triangles);
        } else if (tag == kSurf) {
            ++scan.surfChunks;
            scan.imageNames += countImageNames(chunk);
        }
    }
    return true;
}

bool readPolygons(ByteReader r, LwobLoad& load) {
    Mesh& mesh = *load.mesh;
    PolygonCutter& cutter = *load.cutter;
    std::int32_t count = mesh.triangleCount;
    while (!r.atEnd() && load.polygonsRead < mesh.polygonCount) {
        const int n = r.u2();
        for (int k = 0; k < n; ++k) cutter.corners[k] = r.u2();
        const int surface = std::int16_t(r.u2());
        if (surface < 0) r.u2();  // the count of the detail polygons, which follow as ordinary records
        if (r.failed) {
            logRecordCut(load.path, kPols);
            return false;
        }
        Polygon& polygon = mesh.polygons[load.polygonsRead];
        // Numbered from 1; 0 names no surface, and such a polygon is not drawn.
        polygon.surface = surface == 0 ? -1 : std::abs(surface) - 1;
        polygon.firstTriangle = count;
        appendPolygon(mesh, cutter, load.polygonsRead, n, load.triangleRoom, count);
        polygon.triangleCount = count - polygon.firstTriangle;
        ++load.polygonsRead;
    }
    mesh.triangleCount = count;
    return true;
}

// The image a "TIMG" or "RIMG" names, loaded into the next entry of mesh.images
// as a "CLIP" of an LWO2 object would be. Null when it names none ("(none)" is
// what LightWave 5 writes for a texture without an image); an entry whose name
// is empty when the image could not be loaded.
Image* loadNamedImage(ByteReader sub, LwobLoad& load) {
    Mesh& mesh = *load.mesh;
    char name[kImageNameMax + 1];
    sub.s0(name, sizeof name);
    if (name[0] == '\0' || std::strcmp(name, "(none)") == 0 || load.imagesNamed >= mesh.imageCount) return nullptr;
    Image& image = mesh.images[load.imagesNamed++];
    std::memcpy(image.name, name, sizeof name);
    normaliseObjectPath(image.name);
    loadClipImage(image, load.pictures);
    return &image;
}

// An I2 percentage of 256 = 100 % as a light factor, negative ones as 0.
float percentage(std::uint32_t raw) { return std::max(0.0f, float(std::int16_t(raw)) / 256.0f); }

// A "SURF" chunk, mapped onto what the renderer draws:
//   "COLR"  four bytes red, green, blue, 0: the colour
//   "FLAG"  U2: bit 2 smoothing (with an "SMAN" angle that is not 0), bit 8 double-sided
//   "LUMI", "DIFF", "SPEC"  I2 percentages (256 = 100 %): light factors, read by
//           lighting only, as the same values of LWO2 surfaces
//   "GLOS"  I2 specular exponent (16 low, 64 medium, 256 high, 1024 very high):
//           glossiness = (log2(exponent) − 2) / 10, the inverse of lighting's
//           exponent 2^(10 × glossiness + 2)
//   "SMAN"  F4, the maximum smoothing angle in degrees
//   "TRAN"  I2 percentage: transparent (drawn additively) when above 0
//   "CTEX", "DTEX"  S0 texture type: an image map's type starts a texture whose
//           "TFLG" (axis bits 0 X, 1 Y, 2 Z), "TSIZ", "TCTR" (VEC12) and "TIMG"
//           (S0 image path) set the surface's axis, size, centre, image and
//           projection, as an LWO2 texture block does; "TWRP" (two U2 wrap
//           modes) changes nothing, since the renderer repeats every texture
//   "STEX", "RTEX", "TTEX", "LTEX", "BTEX"  textures of other channels: ignored
//   "RIMG"  S0 reflection image: bound after the colour textures, as an LWO2
//           reflection block that follows them
// Other sub-chunks are skipped.
bool readSurface(ByteReader r, LwobLoad& load) {
    Mesh& mesh = *load.mesh;
    char name[kObjectNameMax + 1];
    r.s0(name, sizeof name);
    Surface* surface = nullptr;
    for (std::int32_t i = 0; i < mesh.surfaceCount && !surface; ++i)
        if (std::strcmp(mesh.surfaces[i].name, name) == 0) surface = &mesh.surfaces[i];
    if (!surface) return true;  // no polygon can use it

    unsigned flags = 0;
    bool angleNotZero = true;            // the "SMAN" angle; until one of 0 says otherwise
    float angle = 1.5620696f;            // radians; LightWave 5's 89.5° when no "SMAN" gives one
    std::int32_t texture = kProjectionNone;  // the projection of the image map being read, or none
    Image* reflectionImage = nullptr;
    while (!r.atEnd()) {
        Tag tag;
        ByteReader sub;
        if (!nextSubChunk(r, kSurf, load.path, tag, sub)) return false;
        switch (tag) {
            case kColr:
                for (std::uint8_t& c : surface->color) c = sub.u1();
                break;
            case kFlag: flags = sub.u2(); break;
            case kLumi: if (sub.remaining() >= 2) surface->luminosity = percentage(sub.u2()); break;
            case kDiff: if (sub.remaining() >= 2) surface->diffuse = percentage(sub.u2()); break;
            case kSpec: if (sub.remaining() >= 2) surface->specular = percentage(sub.u2()); break;
            case kGlos:
                if (sub.remaining() >= 2) {
                    const int exponent = std::max(1, int(std::int16_t(sub.u2())));
                    surface->glossiness = std::clamp((std::log2(float(exponent)) - 2.0f) / 10.0f, 0.0f, 1.0f);
                }
                break;
            case kSman: {
                const float degrees = sub.f4();
                angleNotZero = std::bit_cast<std::uint32_t>(degrees) != 0;  // any bit, as for LWO2
                angle = degrees > 0.0f ? std::min(degrees, 180.0f) * 0.017453292f : 0.0f;
                break;
            }
            case kTran: surface->transparent = std::int16_t(sub.u2()) > 0; break;
            case kCtex:
            case kDtex: {
                char type[kObjectNameMax + 1];
                sub.s0(type, sizeof type);
                texture = kProjectionNone;
                for (const ImageMapType& t : kImageMapTypes)
                    if (std::strcmp(type, t.name) == 0) texture = t.projection;
                break;
            }
            case kStex:
            case kRtex:
            case kTtex:
            case kLtex:
            case kBtex: texture = kProjectionNone; break;
            case kTflg: {
                const unsigned axes = sub.u2();
                if (texture == kProjectionNone || (axes & 7) == 0) break;
                surface->axis = axes & 1 ? 0 : axes & 2 ? 1 : 2;
                break;
            }
            case kTsiz:
            case kTctr: {
                if (texture == kProjectionNone || sub.remaining() < 12) break;
                float* out = tag == kTsiz ? surface->textureSize : surface->textureCenter;
                for (int k = 0; k < 3; ++k) out[k] = sub.f4();
                break;
            }
            case kTwrp: break;
            case kTimg:
                if (texture == kProjectionNone) break;
                if (Image* image = loadNamedImage(sub, load)) bindImage(*surface, *image, texture, load.pictures);
                break;
            case kRimg:
                if (Image* image = loadNamedImage(sub, load)) reflectionImage = image;
                break;
            default: break;
        }
    }
    // A texture problem above turned smoothing on; it stays on.
    if ((flags & kFlagSmoothing) && angleNotZero) {
        surface->smoothing = 1;
        surface->smoothingAngle = angle;
    }
    surface->doubleSided = (flags & kFlagDoubleSided) ? 1 : 0;
    if (reflectionImage) {
        surface->reflection = 1;
        bindImage(*surface, *reflectionImage, kProjectionNone, load.pictures);
    }
    return true;
}

bool walkChunks(ByteReader file, LwobLoad& load) {
    Mesh& mesh = *load.mesh;
    Tag tag;
    ByteReader chunk;
    while (!file.atEnd()) {
        if (!nextChunk(file, load.path, tag, chunk)) return false;
        bool ok = true;
        switch (tag) {
            case kPnts: ok = readPointList(chunk, mesh, load.path); break;
            case kSrfs: ok = readSurfaceNames(chunk, mesh, load.path); break;
            case kPols: ok = readPolygons(chunk, load); break;
            case kSurf:
                // Progress by surfaces alone: the images come with them.
                ++load.surfacesSeen;
                if (load.progress) load.progress(int(float(load.surfacesSeen) / float(mesh.surfaceChunkCount) * 100.0f));
                ok = readSurface(chunk, load);
                break;
            default: break;  // "CRVS", "PCHS" and everything else
        }
        if (!ok) return false;
    }
    return true;
}

}  // namespace

bool readLwobObject(ByteReader chunks, Mesh& mesh, const char* path, ProgressFn progress, int sceneLayer,
                    PictureLoads& pictures) {
    if (sceneLayer > 1)
        logLine("Warning : %s has no layer %d, its layer %d is loaded !", path, sceneLayer, 1);
    LwobScan scan;
    if (!scanChunks(chunks, path, scan)) return false;
    // Curves and patches alone: an item without geometry, which still moves and parents.
    if (scan.polygons < 1) logLine("Warning : %s has no polygons to draw, it is kept without geometry !", path);
    // The counts are bounded by the file's size, itself below 2 GiB.
    mesh.polygonCount = std::int32_t(scan.polygons);
    mesh.surfaceChunkCount = std::int32_t(scan.surfChunks);
    mesh.imageCount = std::int32_t(scan.imageNames);
    mesh.imageChunkCount = 0;
    mesh.triangleCount = 0;

    LwobLoad load(pictures);
    load.mesh = &mesh;
    load.path = path;
    load.progress = progress;
    load.triangleRoom = scan.triangles;
    mesh.polygons = trackedAllocArray<Polygon>(mesh.polygonCount);
    mesh.images = trackedAllocArray<Image>(mesh.imageCount);
    mesh.triangles = trackedAllocArray<Triangle>(load.triangleRoom);
    load.cutter = newPolygonCutter();
    if (load.cutter) load.cutter->testsLeft = cutTestBudget(chunks.size);
    if (!mesh.polygons || !mesh.images || !mesh.triangles || !load.cutter) {
        trackedFree(load.cutter);
        logOutOfMemory(path);
        return false;
    }
    const bool ok = walkChunks(chunks, load);
    trackedFree(load.cutter);
    return ok;
}

}  // namespace mirvak
