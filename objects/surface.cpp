// Surfaces, texture blocks and clips of an LWO2 object, and the texture
// coordinates of its textured surfaces.
//
// Sub-chunks inside "SURF", "CLIP" and texture blocks have an ID4 and a U2 size.
// Positions here are stored ones (z negated at load); texture sizes and centres
// are as the file gives them, which is why z enters the formulas with its sign
// turned back.
#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/maths.h"
#include "core/memory.h"
#include "core/status.h"
#include "images/image.h"
#include "objects/mesh.h"
#include "objects/object_reader.h"
#include "storage/file_image.h"

namespace mirvak {

// Reads a sub-chunk header, bounds sub to its data and moves the parent past it
// and its pad byte; false, with a log line naming the file, when the sub-chunk
// with its pad does not fit in its parent. IFF pads every sub-chunk of odd size
// with one byte its size does not count: LightWave's own files have such
// sub-chunks (plugin data in texture blocks), and stepping by the size alone
// would read the pad as the start of the next ID.
bool nextSubChunk(ByteReader& parent, Tag parentTag, const char* path, Tag& tag, ByteReader& sub) {
    if (parent.remaining() < kSubChunkHeader) {
        logLine("Error : %s is damaged, %d bytes at the end of a %s chunk are no sub-chunk !", path,
                int(parent.remaining()), tagText(parentTag).text);
        return false;
    }
    tag = parent.id4();
    const std::uint16_t size = parent.u2();
    if (paddedSize(size) > parent.remaining()) {
        logLine("Error : %s is damaged, a %s sub-chunk runs past the end of its %s !", path, tagText(tag).text,
                tagText(parentTag).text);
        return false;
    }
    sub = parent.sub(size);
    parent.skip(paddedSize(size) - size);
    return true;
}

const PictureLoads::Note* PictureLoads::failed(const Image* image) const {
    for (const Note& n : notes)
        if (n.image == image && n.status != kOk) return &n;
    return nullptr;
}

void bindImage(Surface& surface, Image& image, std::int32_t projection, PictureLoads& pictures) {
    pictures.uses.push_back({&image, surface.name});
    if (image.name[0] == '\0') {  // the clip had no still image, or it could not be loaded
        textureProblem(surface, image, pictures);
        return;
    }
    if (surface.reflection && surface.image) {
        surface.secondImage = &image;
    } else {
        surface.image = &image;
        surface.projection = projection;
    }
    surface.textured = 1;
}

namespace {

constexpr Tag kColr = makeTag("COLR");
constexpr Tag kSman = makeTag("SMAN");
constexpr Tag kSide = makeTag("SIDE");
constexpr Tag kDiff = makeTag("DIFF");
constexpr Tag kLumi = makeTag("LUMI");
constexpr Tag kSpec = makeTag("SPEC");
constexpr Tag kGlos = makeTag("GLOS");
constexpr Tag kTran = makeTag("TRAN");
constexpr Tag kBlok = makeTag("BLOK");
constexpr Tag kImap = makeTag("IMAP");
constexpr Tag kTmap = makeTag("TMAP");
constexpr Tag kProj = makeTag("PROJ");
constexpr Tag kAxis = makeTag("AXIS");
constexpr Tag kImag = makeTag("IMAG");
constexpr Tag kVmapSub = makeTag("VMAP");
constexpr Tag kStil = makeTag("STIL");
constexpr Tag kRefl = makeTag("REFL");
constexpr Tag kSize = makeTag("SIZE");
constexpr Tag kCntr = makeTag("CNTR");

constexpr float kHalfPi = 1.5707964f;
constexpr float kPi = 3.1415927f;

// The offset of the last occurrence of tag in the bytes, searching from
// size − 4 down to 0; -1 when there is none.
std::int64_t findTagFromEnd(const ByteReader& r, Tag tag) {
    for (std::int64_t at = r.size - 4; at >= 0; --at) {
        const std::uint8_t* b = r.data + at;
        if ((Tag(b[0]) << 24 | Tag(b[1]) << 16 | Tag(b[2]) << 8 | Tag(b[3])) == tag) return at;
    }
    return -1;
}

// The three F4 that start 6 bytes after the tag's last occurrence (past its U2
// size), when they lie inside the bytes.
void readVectorAfterTag(const ByteReader& r, Tag tag, float (&out)[3]) {
    const std::int64_t at = findTagFromEnd(r, tag);
    if (at < 0) return;
    ByteReader v{r.data, r.size, at + 6};
    if (v.remaining() < 12) return;
    for (float& f : out) f = v.f4();
}

// trunc(value × 255) kept within a byte: a colour component outside 0..1, or
// not a number, would otherwise convert out of range.
std::uint8_t colorByte(float value) {
    const float scaled = value * 255.0f;
    if (!(scaled > 0)) return 0;
    if (scaled >= 255.0f) return 255;
    return std::uint8_t(scaled);
}

// A surface's light factor as lighting uses it: not a number reads as 0, and
// anything past 0..10 is held there (LightWave allows over 100 %, not without end).
float lightFactor(float value) {
    if (!(value > 0.0f)) return 0.0f;
    return std::min(value, 10.0f);
}

}  // namespace

void textureProblem(Surface& surface, const Image& image, const PictureLoads& pictures) {
    if (!pictures.failed(&image))
        logLine("Warning : %s (%s) names a clip without a still picture, drawn untextured !", pictures.path,
                surface.name);
    surface.smoothing = 1;
    surface.textured = 0;
    surface.reflection = 0;
    surface.image = nullptr;
    surface.secondImage = nullptr;
}

namespace {

// A texture block. Its nested sub-chunks are read while more than a header's
// worth of bytes remains, so a final one without data is not read.
bool readBlock(ByteReader r, Mesh& mesh, Surface& surface, PictureLoads& pictures) {
    const char* path = pictures.path;
    std::int32_t projection = kProjectionNone;  // the block's own, bound by its "IMAG"
    while (r.remaining() > kSubChunkHeader) {
        Tag tag;
        ByteReader sub;
        if (!nextSubChunk(r, kBlok, path, tag, sub)) return false;
        switch (tag) {
            case kImap:
                // The block header names its channel in a nested sub-chunk; a
                // search for the tag is all the reflection flag needs.
                if (findTagFromEnd(sub, kRefl) >= 0) surface.reflection = 1;
                break;
            case kTmap:
                readVectorAfterTag(sub, kSize, surface.textureSize);
                readVectorAfterTag(sub, kCntr, surface.textureCenter);
                break;
            case kProj: projection = sub.u2() + 1; break;
            case kAxis: surface.axis = sub.u2(); break;
            case kImag: {
                const std::int64_t slot = std::int64_t(sub.vx()) - 1;
                if (sub.failed || slot < 0 || slot >= mesh.imageCount) break;
                bindImage(surface, mesh.images[slot], projection, pictures);
                break;
            }
            case kVmapSub: sub.s0(surface.uvMapName, sizeof surface.uvMapName); break;
            default: break;
        }
    }
    return true;
}

}  // namespace

// Loads a clip's picture. Objects made on another machine name their pictures
// by paths of that machine, in another case, or by a format they were converted
// from: the content's lookup finds them anyway (storage/content.h). Whatever
// came of it is noted for reportPictures, which knows the surfaces that wanted it.
bool loadClipImage(Image& image, PictureLoads& pictures) {
    PictureLoads::Note note;
    note.image = &image;
    note.name = image.name;
    note.status = loadImage(pictures.content, &image, pictures.place, &note.found);
    recordContentFile(pictures.content, FileKind::kPicture, note.name, pictures.path, note.found);
    const bool loaded = note.status == kOk;
    pictures.notes.push_back(std::move(note));
    if (!loaded) image.name[0] = '\0';
    return loaded;
}

void reportPictures(const PictureLoads& pictures) {
    for (const PictureLoads::Note& note : pictures.notes) {
        const bool missing = note.status == kCannotOpen;
        const bool standIn = note.status == kOk && note.found.by == FoundBy::kStandIn;
        if (!missing && !standIn) continue;
        std::vector<std::string> names;
        std::string surfaces;
        for (const PictureLoads::Use& use : pictures.uses) {
            if (use.image != note.image || std::find(names.begin(), names.end(), use.surface) != names.end()) continue;
            names.push_back(use.surface);
            if (!surfaces.empty()) surfaces += ", ";
            surfaces += use.surface;
        }
        // A picture no surface draws with changes nothing on screen: the log has it.
        if (missing && surfaces.empty()) {
            logLine("Picture %s (%s) not found, no surface uses it", note.name.c_str(), pictures.path);
            continue;
        }
        if (!firstReportOfMissing(pictures.content, FileKind::kPicture, note.name)) continue;
        std::string who = pictures.path;
        if (!surfaces.empty()) who.append(": ").append(surfaces);
        if (missing) {
            logLine("Warning : picture %s (%s) not found, drawn untextured !", note.name.c_str(), who.c_str());
        } else {
            logLine("Warning : picture %s (%s) not found, %s stands in !", note.name.c_str(), who.c_str(),
                    note.found.place.c_str());
        }
    }
}

namespace {

// ---- Texture coordinates --------------------------------------------------

struct Projector {
    float size[3];
    float center[3];
    std::int32_t axis;
};

// Planar coordinates of a stored position, before the axis picks two of them.
Vec3 planar(const Projector& p, const Vec3& at) {
    return {(at.x - p.center[0]) / p.size[0] + 0.5f, (at.y - p.center[1]) / p.size[1] + 0.5f,
            0.5f - (at.z + p.center[2]) / p.size[2]};
}

// heading(a, b), in [0, 2π).
float heading(float a, float b) {
    float h;
    if (a == 0 && b == 0) {
        h = 0;
    } else if (b == 0) {
        h = a < 0 ? kHalfPi : -kHalfPi;
    } else {
        h = -atan2f(a, b);
    }
    if (h < 0) h += kTwoPi;
    return h;
}

TexCoord cylindrical(const Projector& p, const Vec3& at) {
    const float x = at.x - p.center[0], y = at.y - p.center[1], z = p.center[2] - at.z;
    float h, v;
    if (p.axis == 0) {
        h = heading(z, -y);
        v = x / p.size[0] + 0.5f;
    } else if (p.axis == 1) {
        h = heading(-x, z);
        v = y / p.size[1] + 0.5f;
    } else {
        h = heading(-x, -y);
        v = z / p.size[2] + 0.5f;
    }
    // v wraps up from below only. A point far outside the texture size would
    // take as many steps as units: past a few, one step does what they would.
    for (int step = 0; v < 0 && step < 16; ++step) v += 1.0f;
    if (v < 0) v -= floorf(v);
    return {1.0f - h / kTwoPi, v};
}

TexCoord spherical(const Projector& p, const Vec3& at) {
    const float x = at.x - p.center[0], y = at.y - p.center[1], z = at.z - p.center[2];
    float a, b, c;
    if (p.axis == 0) {
        a = -z, b = -x, c = -y;
    } else if (p.axis == 1) {
        a = -x, b = -y, c = -z;
    } else {
        a = -x, b = z, c = -y;
    }
    float h, pitch;
    if (a == 0 && c == 0) {
        h = 0;
        pitch = b == 0 ? 0 : (b < 0 ? -kHalfPi : kHalfPi);
    } else {
        h = -atan2f(a, c);
        if (h < 0) h += kTwoPi;
        const float r = sqrtf(a * a + c * c);
        pitch = r == 0 ? (b < 0 ? -kHalfPi : kHalfPi) : atanf(b / r);
    }
    return {1.0f - h / kTwoPi, 0.5f - pitch / kPi};
}

enum class CubeAxis { kX, kY, kZ };

// The axis along which a triangle's normal is largest (ties: X over Y, Z over both).
CubeAxis dominantAxis(const Vec3& a, const Vec3& b, const Vec3& c) {
    const Vec3 e1{b.x - a.x, b.y - a.y, b.z - a.z}, e2{c.x - a.x, c.y - a.y, c.z - a.z};
    const float nx = absf(e1.y * e2.z - e1.z * e2.y);
    const float ny = absf(e1.z * e2.x - e1.x * e2.z);
    const float nz = absf(e1.x * e2.y - e1.y * e2.x);
    if (nx < ny) return nz < ny ? CubeAxis::kY : CubeAxis::kZ;
    return nz < nx ? CubeAxis::kX : CubeAxis::kZ;
}

TexCoord cubic(const Projector& p, const Vec3& at, CubeAxis axis) {
    const Vec3 q = planar(p, at);
    return {axis == CubeAxis::kX ? q.z : q.x, axis == CubeAxis::kY ? q.z : q.y};
}

TextureVertexSet* newVertexSet(const Mesh& mesh, std::int64_t room) {
    auto* set = static_cast<TextureVertexSet*>(trackedAlloc(sizeof(TextureVertexSet)));
    if (!set) return nullptr;
    set->positions = trackedAllocArray<Vec3>(room);
    set->uvs = trackedAllocArray<TexCoord>(room);
    set->sources = trackedAllocArray<std::int32_t>(room);
    if (!set->positions || !set->uvs || !set->sources) {
        trackedFree(set->positions);
        trackedFree(set->uvs);
        trackedFree(set->sources);
        trackedFree(set);
        return nullptr;
    }
    set->baseCount = set->vertexCount = mesh.pointCount;
    if (mesh.pointCount > 0) std::memcpy(set->positions, mesh.points, sizeof(Vec3) * std::size_t(mesh.pointCount));
    for (std::int32_t i = 0; i < mesh.pointCount; ++i) set->sources[i] = i;
    return set;
}

void planarCoordinates(const Mesh& mesh, Surface& surface, const Projector& p) {
    if (p.axis < 0 || p.axis > 2) return;
    for (std::int32_t i = 0; i < mesh.pointCount; ++i) {
        const Vec3 q = planar(p, mesh.points[i]);
        surface.pointUVs[i] = p.axis == 0 ? TexCoord{q.z, q.y} : p.axis == 1 ? TexCoord{q.x, q.z} : TexCoord{q.x, q.y};
    }
}

// Cylindrical, spherical and cubic coordinates, per triangle corner: the first
// corner to use a point keeps the point's own vertex, every later corner gets a
// copy, so a seam where the projection wraps can differ on its two sides.
bool splitCornerCoordinates(const Mesh& mesh, Surface& surface, const Projector& p) {
    TextureVertexSet* set = newVertexSet(mesh, std::int64_t(mesh.pointCount) + 3 * std::int64_t(surface.triangleCount));
    std::uint8_t* used = trackedAllocArray<std::uint8_t>(mesh.pointCount);
    if (!set || !used) {
        trackedFree(used);
        return false;
    }
    surface.textureVertices = set;
    std::int32_t n = mesh.pointCount;
    for (std::int32_t e = 0; e < surface.triangleCount; ++e) {
        SurfaceTriangle& t = surface.triangleList[e];
        for (std::int32_t* corner : {&t.pointA, &t.pointB, &t.pointC}) {
            if (used[*corner]) {
                set->positions[n] = mesh.points[*corner];
                set->sources[n] = *corner;
                *corner = n++;
            } else {
                used[*corner] = 1;
            }
        }
        const Vec3& a = set->positions[t.pointA];
        const Vec3& b = set->positions[t.pointB];
        const Vec3& c = set->positions[t.pointC];
        const CubeAxis axis = surface.projection == kProjectionCubic ? dominantAxis(a, b, c) : CubeAxis::kX;
        for (const std::int32_t corner : {t.pointA, t.pointB, t.pointC}) {
            const Vec3& at = set->positions[corner];
            set->uvs[corner] = surface.projection == kProjectionCylindrical ? cylindrical(p, at)
                               : surface.projection == kProjectionSpherical ? spherical(p, at)
                                                                            : cubic(p, at, axis);
        }
    }
    set->vertexCount = n;
    trackedFree(used);
    return true;
}

// UV-map coordinates: the map's per-point values, and for each discontinuity a
// vertex of its own at every corner of its polygon's triangles in this surface.
bool uvMapCoordinates(const Mesh& mesh, Surface& surface, const std::int32_t* surfaceEntry) {
    const UVMap* map = nullptr;
    for (std::int32_t i = 0; i < mesh.uvMapCount && !map; ++i) {
        if (std::strcmp(mesh.uvMaps[i].name, surface.uvMapName) == 0) map = &mesh.uvMaps[i];
    }
    if (!map) return true;  // no map of that name: the surface keeps its zero coordinates

    auto cornersAt = [&](const UVDiscontinuity& d, auto&& visit) {
        const Polygon& polygon = mesh.polygons[d.polygon];
        for (std::int32_t t = polygon.firstTriangle; t < polygon.firstTriangle + polygon.triangleCount; ++t)
            visit(t, mesh.triangles[t]);
    };
    std::int64_t affected = 0;
    for (std::int32_t i = 0; i < map->discontinuityCount; ++i) {
        const UVDiscontinuity& d = map->discontinuities[i];
        cornersAt(d, [&](std::int32_t, const Triangle& tri) {
            affected += (tri.pointA == d.point) + (tri.pointB == d.point) + (tri.pointC == d.point);
        });
    }
    TextureVertexSet* set = newVertexSet(mesh, std::int64_t(mesh.pointCount) + affected);
    if (!set) return false;
    surface.textureVertices = set;
    if (mesh.pointCount > 0) std::memcpy(set->uvs, map->uvs, sizeof(TexCoord) * std::size_t(mesh.pointCount));
    const std::int32_t self = std::int32_t(&surface - mesh.surfaces);
    std::int32_t n = mesh.pointCount;
    for (std::int32_t i = 0; i < map->discontinuityCount; ++i) {
        const UVDiscontinuity& d = map->discontinuities[i];
        cornersAt(d, [&](std::int32_t t, const Triangle& tri) {
            if (mesh.polygons[tri.polygon].surface != self) return;
            SurfaceTriangle& entry = surface.triangleList[surfaceEntry[t]];
            const std::int32_t points[3] = {tri.pointA, tri.pointB, tri.pointC};
            std::int32_t* corners[3] = {&entry.pointA, &entry.pointB, &entry.pointC};
            for (int k = 0; k < 3; ++k) {
                if (points[k] != d.point) continue;
                *corners[k] = n;
                set->positions[n] = mesh.points[d.point];
                set->sources[n] = d.point;
                set->uvs[n] = {d.u, d.v};
                ++n;
            }
        });
    }
    set->vertexCount = n;
    return true;
}

}  // namespace

bool readSurface(ByteReader r, Mesh& mesh, PictureLoads& pictures) {
    const char* path = pictures.path;
    char name[kObjectNameMax + 1];
    r.s0(name, sizeof name);
    // Past the name's padding and an empty source name; a source name that is not
    // empty is taken for the start of the first sub-chunk.
    while (!r.atEnd() && *r.here() == 0) r.skip(1);
    Surface* surface = nullptr;
    for (std::int32_t i = 0; i < mesh.surfaceCount && !surface; ++i) {
        if (std::strcmp(mesh.surfaces[i].name, name) == 0) surface = &mesh.surfaces[i];
    }
    if (!surface) return true;  // no tag of that name: nothing to fill
    while (!r.atEnd()) {
        Tag tag;
        ByteReader sub;
        if (!nextSubChunk(r, kSurf, path, tag, sub)) return false;
        switch (tag) {
            case kColr:
                for (std::uint8_t& c : surface->color) c = colorByte(sub.f4());
                break;
            case kSman: {
                const float angle = sub.f4();  // radians
                surface->smoothing = std::bit_cast<std::uint32_t>(angle) != 0;  // any bit, so -0.0 too
                surface->smoothingAngle = angle > 0.0f ? angle : 0.0f;       // NaN too: flat
                break;
            }
            // Light factors, 1.0 = 100 %; a chunk too short for its value leaves the default.
            case kDiff: if (sub.remaining() >= 4) surface->diffuse = lightFactor(sub.f4()); break;
            case kLumi: if (sub.remaining() >= 4) surface->luminosity = lightFactor(sub.f4()); break;
            case kSpec: if (sub.remaining() >= 4) surface->specular = lightFactor(sub.f4()); break;
            case kGlos: if (sub.remaining() >= 4) surface->glossiness = lightFactor(sub.f4()); break;
            case kSide: surface->doubleSided = sub.u2() == 3; break;
            case kTran: surface->transparent = sub.f4() > 0; break;
            case kBlok:
                if (!readBlock(sub, mesh, *surface, pictures)) return false;
                break;
            default: break;
        }
    }
    return true;
}

bool readClip(ByteReader r, Mesh& mesh, PictureLoads& pictures) {
    const char* path = pictures.path;
    const std::int64_t slot = std::int64_t(r.u4()) - 1;
    while (!r.atEnd()) {
        Tag tag;
        ByteReader sub;
        if (!nextSubChunk(r, kClip, path, tag, sub)) return false;
        if (tag != kStil) continue;
        if (slot < 0 || slot >= mesh.imageCount) {
            logLine("Warning : %s has a clip numbered %lld, beyond its %d clips !", path, (long long)(slot + 1),
                    int(mesh.imageCount));
            continue;
        }
        Image& image = mesh.images[slot];
        if (image.name[0] != '\0') {  // already named and listed: loading it again would relink it
            logLine("Warning : %s names clip %lld twice, the first is kept !", path, (long long)(slot + 1));
            continue;
        }
        sub.s0(image.name, sizeof image.name);
        normaliseObjectPath(image.name);
        // An image that cannot be read leaves the clip unnamed: the surfaces that
        // bind it are drawn untextured, and the object still loads.
        loadClipImage(image, pictures);
    }
    return true;
}

bool makeTextureCoordinates(Mesh& mesh, Surface& surface, const std::int32_t* surfaceEntry) {
    const Projector p{{surface.textureSize[0], surface.textureSize[1], surface.textureSize[2]},
                      {surface.textureCenter[0], surface.textureCenter[1], surface.textureCenter[2]},
                      surface.axis};
    switch (surface.projection) {
        case kProjectionPlanar: planarCoordinates(mesh, surface, p); return true;
        case kProjectionCylindrical:
        case kProjectionSpherical:
        case kProjectionCubic: return splitCornerCoordinates(mesh, surface, p);
        case kProjectionUVMap: return uvMapCoordinates(mesh, surface, surfaceEntry);
        default: return true;  // none, front and unknown codes: no coordinates
    }
}

}  // namespace mirvak
