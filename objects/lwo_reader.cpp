// The LWO2 reader: the chunk walk, points, polygons, tags and vertex maps, then
// the finishing of the mesh (normals, per-surface triangle lists, rest copies),
// which the LightWave 5 reader (lwob_reader.cpp) shares. A "FORM … LWOB" is
// handed to that reader; polygons are cut into triangles by triangulate.cpp.
//
// Format: the LWO2 object format document of LightWave 6. An IFF "FORM" whose
// chunks (ID4, U4 size, data) follow each other, a chunk of odd size followed by
// one pad byte; all numbers big-endian; z negated as it is stored.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/log.h"
#include "core/maths.h"
#include "core/memory.h"
#include "core/status.h"
#include "images/image.h"
#include "objects/mesh.h"
#include "objects/object_reader.h"
#include "storage/file_image.h"

namespace mirvak {

TagText tagText(Tag tag) {
    TagText t{};
    for (int i = 0; i < 4; ++i) {
        const char c = char(tag >> (24 - 8 * i));
        t.text[i] = c >= 32 && c < 127 ? c : '?';
    }
    return t;
}

void logOutOfMemory(const char* path) { logLine("Error : not enough memory to load %s !", path); }

void logChunkPastEnd(const char* path, Tag tag) {
    logLine("Error : %s is damaged, its %s chunk runs past the end of the file !", path, tagText(tag).text);
}

void logRecordCut(const char* path, Tag tag) {
    logLine("Error : %s is damaged, its %s chunk ends inside a record !", path, tagText(tag).text);
}

// Reads one chunk header and moves past the chunk and its pad byte; false when
// the chunk with its pad does not fit in what remains, with a log line unless
// path is null.
bool nextChunk(ByteReader& file, const char* path, Tag& tag, ByteReader& chunk) {
    if (file.remaining() < kChunkHeader) {
        if (path) logLine("Error : %s is damaged, %d bytes at its end are no chunk !", path, int(file.remaining()));
        return false;
    }
    tag = file.id4();
    const std::uint32_t size = file.u4();
    if (paddedSize(size) > file.remaining()) {
        if (path) logChunkPastEnd(path, tag);
        return false;
    }
    chunk = file.sub(size);
    file.skip(paddedSize(size) - size);
    return true;
}

namespace {

enum class ReadResult { kOk, kFailed };

// One object load: who is loaded, from where, and the walk's counters.
struct ObjectLoad {
    Mesh* mesh = nullptr;
    const char* path = nullptr;
    PictureLoads* pictures = nullptr;
    std::int32_t layerNumber = 0;     // the scene's number of the layer built (the file's + 1); 0 single-layer
    std::int32_t layerCount = 0;      // "LAYR" chunks of the file (counted for layered loads only)
    ProgressFn progress = nullptr;
    bool singleLayer = true;          // a second "LAYR" is refused
    std::int32_t targetLayer = 0;     // ordinal of the layer built (0 = the first)
    std::int32_t layerOrdinal = 0;    // ordinal of the layer the walk is in
    std::int32_t layersSeen = 0;
    std::int32_t surfacesSeen = 0;
    std::int32_t clipsSeen = 0;
    // Polygon indices in "PTAG" and "VMAD" count from the first polygon of the
    // last polygon chunk read: [polygonBase, polygonEnd) of Mesh::polygons, or
    // none (base -1) after a chunk of a type that is not kept.
    std::int32_t polygonBase = 0;
    std::int32_t polygonEnd = 0;
    std::int32_t polygonsRead = 0;
    std::int64_t triangleRoom = 0;
    std::int64_t cutTestsLeft = 0;    // the object's ear tests, carried from chunk to chunk
    std::int64_t fileBytes = 0;
    CageFaces cage;
};

// A chunk found by a walk: where its header starts and how many data bytes follow.
struct ChunkPlace {
    std::int64_t start = -1;
    std::int64_t size = 0;
};

// Layers are numbered by ordinal: chunks before the first "LAYR" belong to the
// first layer, and each later "LAYR" starts the next.
void enterLayer(std::int32_t& layersSeen, std::int32_t& ordinal) {
    if (layersSeen > 0) ++ordinal;
    ++layersSeen;
}

// What the whole polygons of a polygon chunk hold (r just after the type): each
// a U2 whose low 10 bits are its vertex count n, then n VX.
struct PolygonTally {
    std::int64_t polygons = 0;
    std::int64_t triangles = 0;       // what the cutter makes of them: max(n - 2, 1), none for n = 0
    std::int64_t corners = 0;
};

PolygonTally tallyPolygons(ByteReader r) {
    PolygonTally tally;
    while (!r.atEnd()) {
        const int n = r.u2() & 0x3FF;
        for (int k = 0; k < n; ++k) r.vx();
        if (r.failed) break;
        ++tally.polygons;
        tally.triangles += n <= 0 ? 0 : n <= 2 ? 1 : n - 2;
        tally.corners += n;
    }
    return tally;
}

// The layer asked for, as an ordinal. sceneLayer is a scene's layer number, the
// file's "LAYR" number + 1. The first layer is the lowest-numbered one (layer 1
// when there is one); a layer the object lacks gives it, with a warning.
std::int32_t chooseLayer(ByteReader file, ObjectLoad& load, int sceneLayer) {
    std::int32_t seen = 0, ordinal = 0, found = -1, lowest = 0;
    int lowestNumber = 0x10000;
    Tag tag;
    ByteReader chunk;
    while (!file.atEnd() && nextChunk(file, nullptr, tag, chunk)) {
        if (tag != kLayr) continue;
        enterLayer(seen, ordinal);
        const int number = chunk.u2();
        if (chunk.failed) continue;
        if (found < 0 && number + 1 == sceneLayer) found = ordinal;
        if (number < lowestNumber) {
            lowestNumber = number;
            lowest = ordinal;
        }
    }
    load.layerCount = seen;
    if (found >= 0) {
        load.layerNumber = sceneLayer;
        return found;
    }
    load.layerNumber = seen > 0 ? lowestNumber + 1 : 1;
    // Without any "LAYR" the object is its layer 1: nothing to say.
    if (seen == 0 && (sceneLayer == 1 || sceneLayer == kFirstLayer)) return 0;
    if (sceneLayer == kFirstLayer) {
        if (seen > 1) logLine("Warning : %s has %d layers, only layer %d is loaded !", load.path, int(seen),
                              lowestNumber + 1);
    } else {
        logLine("Warning : %s has no layer %d, its layer %d is loaded !", load.path, sceneLayer,
                seen > 0 ? lowestNumber + 1 : 1);
    }
    return lowest;
}

// Polygon chunk types: faces are drawn as they are, subpatches refined; the
// others (curves, bones, metaballs...) are not drawn.
bool isFaceType(Tag type) { return type == kFace; }
bool isCageType(Tag type) { return type == kPtch || type == kSubd; }

// What the walk needs to know before it starts.
struct PreScan {
    std::int32_t clipChunks = 0;
    std::int32_t surfChunks = 0;
    ChunkPlace lastPols;              // the last "POLS" chunk of the layer built
    ChunkPlace lastPtag;              // the last "PTAG" chunk of the layer built
    std::int32_t polsChunks = 0;      // polygon chunks of the layer built, of any type
    std::int64_t polygonCount = 0;    // polygons of the face and subpatch chunks
    std::int64_t triangleRoom = 0;    // the triangles their whole polygons make, exactly
    std::int64_t cageFaces = 0;
    std::int64_t cageCorners = 0;
    Tag skipped[8] = {};              // polygon types not drawn, in the order met
    std::int32_t skippedTypes = 0;
    std::int64_t bonePolygons = 0;    // skelegons ("BONE" polygons)
    bool hasPoints = false;           // a "PNTS" chunk of the layer built
};

constexpr Tag kBone = makeTag("BONE");

// Counts clips and surfaces over the whole file and finds the last polygon and
// tag chunks of the layer built (of the whole file for a single-layer load).
bool preScan(ByteReader file, const ObjectLoad& load, PreScan& scan) {
    std::int32_t seen = 0, ordinal = 0;
    Tag tag;
    ByteReader chunk;
    while (!file.atEnd()) {
        const std::int64_t start = file.pos;
        if (!nextChunk(file, load.path, tag, chunk)) return false;
        const bool inLayer = load.singleLayer || ordinal == load.targetLayer;
        switch (tag) {
            case kClip: ++scan.clipChunks; break;
            case kSurf: ++scan.surfChunks; break;
            case kLayr: enterLayer(seen, ordinal); break;
            case kPnts:
                if (inLayer && chunk.size >= 12) scan.hasPoints = true;
                break;
            case kPols:
                if (!inLayer) break;
                scan.lastPols = {start, chunk.size};
                ++scan.polsChunks;
                if (const Tag type = chunk.id4(); isFaceType(type) || isCageType(type)) {
                    // Counted, not bounded by the chunk's size: with 4-byte indices
                    // size ÷ 2 would hold seven times the triangles a mesh has.
                    const PolygonTally tally = tallyPolygons(chunk);
                    scan.polygonCount += tally.polygons;
                    scan.triangleRoom += tally.triangles;
                    if (isCageType(type)) {
                        scan.cageFaces += tally.polygons;
                        scan.cageCorners += tally.corners;
                    }
                } else if (!chunk.failed) {
                    if (type == kBone) scan.bonePolygons += tallyPolygons(chunk).polygons;
                    Tag* end = scan.skipped + scan.skippedTypes;
                    if (std::find(scan.skipped, end, type) == end &&
                        scan.skippedTypes < std::int32_t(std::size(scan.skipped)))
                        scan.skipped[scan.skippedTypes++] = type;
                }
                break;
            case kPtag:
                if (inLayer) scan.lastPtag = {start, chunk.size};
                break;
            default: break;
        }
    }
    return true;
}

// Moves the last "PTAG" chunk to where the last "POLS" chunk began, so that the
// walk meets the tags first: [POLS][between][PTAG] becomes [PTAG][between][POLS].
// Each chunk moves with its pad byte, so every chunk still starts where the walk
// expects one.
void exchangeTagsAndPolygons(std::uint8_t* data, const ChunkPlace& pols, const ChunkPlace& ptag) {
    std::uint8_t* first = data + pols.start;
    std::uint8_t* tags = data + ptag.start;
    std::uint8_t* last = tags + kChunkHeader + paddedSize(ptag.size);
    std::uint8_t* between = first + kChunkHeader + paddedSize(pols.size);
    std::rotate(first, tags, last);                   // [PTAG][POLS][between]
    std::uint8_t* polsNow = first + (last - tags);
    std::rotate(polsNow, polsNow + (between - first), last);  // [PTAG][between][POLS]
}

}  // namespace

// ---- Chunks ---------------------------------------------------------------

bool readSurfaceNames(ByteReader r, Mesh& mesh, const char* path) {
    std::int32_t count = 0;
    for (ByteReader c = r; !c.atEnd(); ++count) c.s0(nullptr, 0);
    trackedFree(mesh.surfaces);  // a second list starts the surfaces again
    mesh.surfaces = trackedAllocArray<Surface>(count);
    mesh.surfaceCount = 0;
    if (!mesh.surfaces) {
        logOutOfMemory(path);
        return false;
    }
    for (std::int32_t i = 0; i < count; ++i) {
        Surface& surface = mesh.surfaces[i];
        r.s0(surface.name, sizeof surface.name);
        surface.diffuse = 1.0f;      // LightWave's defaults for what the "SURF" chunk leaves out
        surface.glossiness = 0.4f;
    }
    mesh.surfaceCount = count;
    return true;
}

bool readPointList(ByteReader r, Mesh& mesh, const char* path) {
    // Maps and polygons are sized and checked by the point count when they are
    // read: a second point list in one layer would leave them out of step.
    if (mesh.points) {
        logLine("Error : %s has more than one PNTS chunk in a layer !", path);
        return false;
    }
    const std::int64_t count = r.size / 12;
    mesh.points = trackedAllocArray<Vec3>(count);
    if (!mesh.points) {
        logOutOfMemory(path);
        return false;
    }
    mesh.pointCount = std::int32_t(count);
    for (std::int64_t i = 0; i < count; ++i) {
        Vec3& p = mesh.points[i];
        p.x = r.f4();
        p.y = r.f4();
        p.z = -r.f4();
    }
    return true;
}

namespace {

// Face polygons are cut into triangles; subpatch polygons join the cage, without
// triangles of their own until buildSubpatches. Every kept chunk appends to
// Mesh::polygons and Mesh::triangles, both sized by the pre-scan.
ReadResult readPolygons(ByteReader r, ObjectLoad& load) {
    Mesh& mesh = *load.mesh;
    const Tag type = r.id4();
    const bool cage = isCageType(type);
    if (!isFaceType(type) && !cage) {
        load.polygonBase = -1;
        return ReadResult::kOk;
    }
    PolygonCutter* cutter = newPolygonCutter();
    if (!cutter) {
        logOutOfMemory(load.path);
        return ReadResult::kFailed;
    }
    cutter->testsLeft = load.cutTestsLeft;
    CageFaces& faces = load.cage;
    std::int32_t count = mesh.triangleCount;
    std::int32_t i = load.polygonsRead;
    for (; !r.atEnd() && i < mesh.polygonCount; ++i) {
        const int n = r.u2() & 0x3FF;  // the high 6 bits are flags
        for (int k = 0; k < n; ++k) cutter->corners[k] = r.vx();
        if (r.failed) {
            trackedFree(cutter);
            logRecordCut(load.path, kPols);
            return ReadResult::kFailed;
        }
        mesh.polygons[i].firstTriangle = count;
        if (!cage) {
            appendPolygon(mesh, *cutter, i, n, load.triangleRoom, count);
        } else if (faces.count < faces.capacity && n <= faces.indexCapacity - faces.indexCount) {
            faces.polygon[faces.count] = i;
            faces.first[faces.count] = std::int32_t(faces.indexCount);
            faces.size[faces.count] = n;
            std::copy(cutter->corners, cutter->corners + n, faces.indices + faces.indexCount);
            faces.indexCount += n;
            ++faces.count;
        }
        mesh.polygons[i].triangleCount = count - mesh.polygons[i].firstTriangle;
    }
    load.cutTestsLeft = cutter->testsLeft;
    trackedFree(cutter);
    mesh.triangleCount = count;
    load.polygonBase = load.polygonsRead;
    load.polygonEnd = i;
    load.polygonsRead = i;
    return ReadResult::kOk;
}

// A polygon index of a "PTAG" or "VMAD" entry as an index of Mesh::polygons, or -1.
std::int32_t polygonOfChunk(const ObjectLoad& load, std::int32_t index) {
    if (load.polygonBase < 0 || index < 0 || index >= load.polygonEnd - load.polygonBase) return -1;
    return load.polygonBase + index;
}

ReadResult readPolygonTags(ByteReader r, ObjectLoad& load) {
    Mesh& mesh = *load.mesh;
    if (r.id4() != kSurf) return ReadResult::kOk;
    while (!r.atEnd()) {
        const std::int32_t polygon = r.vx();
        const std::int32_t tag = r.u2();
        if (r.failed) {
            logRecordCut(load.path, kPtag);
            return ReadResult::kFailed;
        }
        if (const std::int32_t at = polygonOfChunk(load, polygon); at >= 0) mesh.polygons[at].surface = tag;
    }
    return ReadResult::kOk;
}

// The value components of one vertex-map entry: dimension floats, of which the
// first `used` are kept (missing ones read as 0).
void readValues(ByteReader& r, int dimension, float* out, int used) {
    for (int k = 0; k < used; ++k) out[k] = 0;
    for (int k = 0; k < dimension; ++k) {
        const float f = r.f4();
        if (k < used) out[k] = f;
    }
}

ReadResult readVertexMap(ByteReader r, ObjectLoad& load) {
    Mesh& mesh = *load.mesh;
    const Tag type = r.id4();
    const int dimension = r.u2();
    // Maps hold one entry per point: before the points there is nothing to size them by.
    if ((type == kMorf || type == kTxuv || type == kWght) && !mesh.points) {
        logLine("Warning : %s has a vertex map before its points, it is skipped !", load.path);
        return ReadResult::kOk;
    }
    if (type == kMorf) {
        if (mesh.morphMapCount >= kMaxMorphMaps) {
            logLine("Warning : %s has more than %d morph maps, the others are skipped !", load.path, kMaxMorphMaps);
            return ReadResult::kOk;
        }
        MorphMap& map = mesh.morphMaps[mesh.morphMapCount];
        r.s0(map.name, sizeof map.name);
        map.offsets = trackedAllocArray<Vec3>(mesh.pointCount);
        if (!map.offsets) {
            logOutOfMemory(load.path);
            return ReadResult::kFailed;
        }
        while (!r.atEnd()) {
            const std::int32_t point = r.vx();
            float d[3];
            readValues(r, dimension, d, 3);
            if (r.failed) {
                logRecordCut(load.path, kVmap);
                return ReadResult::kFailed;
            }
            if (point < mesh.pointCount) map.offsets[point] = {d[0], d[1], -d[2]};
        }
        ++mesh.morphMapCount;
    } else if (type == kTxuv) {
        if (mesh.uvMapCount >= kMaxUVMaps) {
            logLine("Warning : %s has more than %d UV maps, the others are skipped !", load.path, kMaxUVMaps);
            return ReadResult::kOk;
        }
        UVMap& map = mesh.uvMaps[mesh.uvMapCount];
        r.s0(map.name, sizeof map.name);
        map.uvs = trackedAllocArray<TexCoord>(mesh.pointCount);
        if (!map.uvs) {
            logOutOfMemory(load.path);
            return ReadResult::kFailed;
        }
        while (!r.atEnd()) {
            const std::int32_t point = r.vx();
            float uv[2];
            readValues(r, dimension, uv, 2);
            if (r.failed) {
                logRecordCut(load.path, kVmap);
                return ReadResult::kFailed;
            }
            if (point < mesh.pointCount) map.uvs[point] = {uv[0], uv[1]};
        }
        ++mesh.uvMapCount;
    } else if (type == kWght) {
        if (mesh.weightMapCount >= kMaxWeightMaps) {
            logLine("Warning : %s has more than %d weight maps, the others are skipped !", load.path,
                    kMaxWeightMaps);
            return ReadResult::kOk;
        }
        if (!mesh.weightMaps) mesh.weightMaps = trackedAllocArray<WeightMap>(kMaxWeightMaps);
        if (!mesh.weightMaps) {
            logOutOfMemory(load.path);
            return ReadResult::kFailed;
        }
        WeightMap& map = mesh.weightMaps[mesh.weightMapCount];
        r.s0(map.name, sizeof map.name);
        map.values = trackedAllocArray<float>(mesh.pointCount);
        if (!map.values) {
            logOutOfMemory(load.path);
            return ReadResult::kFailed;
        }
        map.valueCount = mesh.pointCount;
        while (!r.atEnd()) {
            const std::int32_t point = r.vx();
            float w;
            readValues(r, dimension, &w, 1);
            if (r.failed) {
                logRecordCut(load.path, kVmap);
                return ReadResult::kFailed;
            }
            // A weight that is not a number would poison every sum it enters.
            if (point < mesh.pointCount) map.values[point] = std::isfinite(w) ? w : 0.0f;
        }
        ++mesh.weightMapCount;
    } // every other type: skipped
    return ReadResult::kOk;
}

ReadResult readDiscontinuousMap(ByteReader r, ObjectLoad& load) {
    Mesh& mesh = *load.mesh;
    const Tag type = r.id4();
    const int dimension = r.u2();
    if (type == kMorf) {
        logLine("Warning : UVMAP mapping AND EndoMorph used simultaneously are not supported !");
        return ReadResult::kOk;
    }
    if (type != kTxuv) return ReadResult::kOk;
    char name[kObjectNameMax + 1];
    r.s0(name, sizeof name);
    UVMap* map = nullptr;
    for (std::int32_t i = 0; i < mesh.uvMapCount && !map; ++i) {
        if (std::strcmp(mesh.uvMaps[i].name, name) == 0) map = &mesh.uvMaps[i];
    }
    if (!map) return ReadResult::kOk;
    // Room for as many entries as the smallest entry (two 2-byte indices and the
    // values) allows.
    const std::int64_t room = r.remaining() / (4 + 4 * std::int64_t(dimension));
    trackedFree(map->discontinuities);
    map->discontinuityCount = 0;
    map->discontinuities = trackedAllocArray<UVDiscontinuity>(room);
    if (!map->discontinuities) {
        logOutOfMemory(load.path);
        return ReadResult::kFailed;
    }
    std::int32_t count = 0;
    while (!r.atEnd()) {
        const std::int32_t point = r.vx();
        const std::int32_t polygon = r.vx();
        float uv[2];
        readValues(r, dimension, uv, 2);
        if (r.failed) {
            logRecordCut(load.path, kVmad);
            return ReadResult::kFailed;
        }
        const std::int32_t at = polygonOfChunk(load, polygon);
        if (point < mesh.pointCount && at >= 0 && count < room)
            map->discontinuities[count++] = {point, at, uv[0], uv[1]};
    }
    map->discontinuityCount = count;
    return ReadResult::kOk;
}

// Load progress: the surfaces give the first half and the clips the second, or
// the surfaces all of it when there is no clip. Quotients in floating point.
int surfaceProgress(const ObjectLoad& load) {
    const Mesh& mesh = *load.mesh;
    const int s = int(float(load.surfacesSeen) / float(mesh.surfaceChunkCount) * 100.0f);
    if (mesh.imageChunkCount == 0) return s;
    return s / 2 + int(float(load.clipsSeen) / float(mesh.imageChunkCount) * 50.0f);
}

int clipProgress(const ObjectLoad& load) {
    const Mesh& mesh = *load.mesh;
    const int s = mesh.surfaceChunkCount == 0
                      ? 0 : int(float(load.surfacesSeen) / float(mesh.surfaceChunkCount) * 50.0f);
    return s + int(float(load.clipsSeen) / float(mesh.imageChunkCount) * 50.0f);
}

// The chunk walk. Geometry chunks of layers other than the one built are skipped.
ReadResult walkChunks(ByteReader file, ObjectLoad& load) {
    Tag tag;
    ByteReader chunk;
    while (!file.atEnd()) {
        if (!nextChunk(file, load.path, tag, chunk)) return ReadResult::kFailed;
        const bool inLayer = load.singleLayer || load.layerOrdinal == load.targetLayer;
        ReadResult result = ReadResult::kOk;
        switch (tag) {
            case kTags:
                if (!readSurfaceNames(chunk, *load.mesh, load.path)) result = ReadResult::kFailed;
                break;
            case kLayr:
                if (load.singleLayer && load.layersSeen > 0) {
                    logLine("Error : %s has more than 1 layer !", load.path);
                    return ReadResult::kFailed;
                }
                enterLayer(load.layersSeen, load.layerOrdinal);
                break;
            case kPnts:
                if (inLayer && !readPointList(chunk, *load.mesh, load.path)) result = ReadResult::kFailed;
                break;
            case kPols:
                if (inLayer) result = readPolygons(chunk, load);
                break;
            case kPtag:
                if (inLayer) result = readPolygonTags(chunk, load);
                break;
            case kVmap:
                if (inLayer) result = readVertexMap(chunk, load);
                break;
            case kVmad:
                if (inLayer) result = readDiscontinuousMap(chunk, load);
                break;
            case kSurf:
                ++load.surfacesSeen;
                if (load.progress) load.progress(surfaceProgress(load));
                if (!readSurface(chunk, *load.mesh, *load.pictures)) result = ReadResult::kFailed;
                break;
            case kClip:
                ++load.clipsSeen;
                if (load.progress) load.progress(clipProgress(load));
                if (!readClip(chunk, *load.mesh, *load.pictures)) result = ReadResult::kFailed;
                break;
            default: break;  // "BBOX" and everything else
        }
        if (result != ReadResult::kOk) return result;
    }
    return ReadResult::kOk;
}

// One warning for what the layer built holds and the renderer does not draw
// (curves, bones, metaballs...). A layer without anything to draw (bones alone,
// curves alone, points alone, nothing) is kept as an item without geometry: it
// still moves, and carries its children.
void warnOfUndrawnPolygons(const ObjectLoad& load, const PreScan& scan) {
    std::string types;
    for (std::int32_t i = 0; i < scan.skippedTypes; ++i) {
        if (!types.empty()) types += ", ";
        types += tagText(scan.skipped[i]).text;
    }
    char layer[32] = "";
    if (load.layerCount > 1) std::snprintf(layer, sizeof layer, " layer %d", int(load.layerNumber));
    if (scan.polygonCount > 0) {
        if (!types.empty())
            logLine("Warning : %s%s holds %s polygons, they are not drawn !", load.path, layer, types.c_str());
        return;
    }
    const std::string what = !types.empty() ? "only " + types + " polygons"
                             : scan.hasPoints ? std::string("points without polygons")
                                              : std::string("no points");
    logLine("Warning : %s%s has nothing to draw (%s), it is kept without geometry !", load.path, layer, what.c_str());
}

ReadResult readObject(std::uint8_t* data, std::int64_t size, ObjectLoad& load, int sceneLayer) {
    Mesh& mesh = *load.mesh;
    ByteReader file{data, size};
    file.skip(8);  // "FORM" and its size, not checked: the walk goes to the end of the file
    const Tag type = file.id4();
    if (type == kLwob && !file.failed) {
        const ByteReader chunks{data + file.pos, file.remaining()};
        return readLwobObject(chunks, mesh, load.path, load.progress, sceneLayer, *load.pictures)
                   ? ReadResult::kOk
                   : ReadResult::kFailed;
    }
    if (type != kLwo2 || file.failed) {
        logLine("Error : %s is not a LWO2 file (LW 6.X+) !", load.path);
        return ReadResult::kFailed;
    }
    std::uint8_t* chunkBytes = data + file.pos;
    const ByteReader chunks{chunkBytes, file.remaining()};
    if (!load.singleLayer) load.targetLayer = chooseLayer(chunks, load, sceneLayer);

    PreScan scan;
    if (!preScan(chunks, load, scan)) return ReadResult::kFailed;
    mesh.imageCount = mesh.imageChunkCount = scan.clipChunks;
    mesh.surfaceChunkCount = scan.surfChunks;
    // With one polygon chunk its tags may follow it: they are moved before it.
    // With several, each tag chunk follows the polygons it names and stays there.
    if (scan.polsChunks == 1 && scan.lastPtag.start > scan.lastPols.start && scan.lastPols.start >= 0)
        exchangeTagsAndPolygons(chunkBytes, scan.lastPols, scan.lastPtag);
    if (scan.polygonCount > INT32_MAX) {
        logLine("Error : %s has a bad polyCount definitions ! (Nurbs & Bones are not supported)", load.path);
        return ReadResult::kFailed;
    }
    warnOfUndrawnPolygons(load, scan);
    mesh.bonePolygonCount = std::int32_t(std::min<std::int64_t>(scan.bonePolygons, INT32_MAX));
    mesh.polygonCount = std::int32_t(scan.polygonCount);
    load.polygonEnd = mesh.polygonCount;
    load.triangleRoom = scan.triangleRoom;
    mesh.polygons = trackedAllocArray<Polygon>(mesh.polygonCount);
    mesh.images = trackedAllocArray<Image>(mesh.imageCount);
    mesh.triangles = trackedAllocArray<Triangle>(scan.triangleRoom);
    CageFaces& cage = load.cage;
    cage.triangleRoom = scan.triangleRoom;
    if (scan.cageFaces > 0) {
        cage.capacity = std::int32_t(scan.cageFaces);
        cage.indexCapacity = scan.cageCorners;
        cage.polygon = trackedAllocArray<std::int32_t>(cage.capacity);
        cage.first = trackedAllocArray<std::int32_t>(cage.capacity);
        cage.size = trackedAllocArray<std::int32_t>(cage.capacity);
        cage.indices = trackedAllocArray<std::int32_t>(cage.indexCapacity);
    }
    if (!mesh.polygons || !mesh.images || !mesh.triangles ||
        (scan.cageFaces > 0 && (!cage.polygon || !cage.first || !cage.size || !cage.indices))) {
        logOutOfMemory(load.path);
        return ReadResult::kFailed;
    }
    return walkChunks(chunks, load);
}

// ---- Finishing --------------------------------------------------------------

// Drops triangles with a corner beyond the points (a damaged polygon list, or
// one read before its points) and renumbers the polygons' triangle ranges.
void dropBrokenTriangles(Mesh& mesh) {
    const std::uint32_t points = std::uint32_t(mesh.pointCount);
    auto broken = [points](const Triangle& t) {
        return std::uint32_t(t.pointA) >= points || std::uint32_t(t.pointB) >= points ||
               std::uint32_t(t.pointC) >= points;
    };
    std::int32_t kept = 0;
    for (std::int32_t i = 0; i < mesh.polygonCount; ++i) {
        Polygon& p = mesh.polygons[i];
        const std::int32_t first = kept;
        if (p.firstTriangle >= 0 && p.triangleCount > 0 && p.firstTriangle <= mesh.triangleCount - p.triangleCount) {
            for (std::int32_t t = p.firstTriangle; t < p.firstTriangle + p.triangleCount; ++t) {
                if (mesh.triangles[t].polygon == i && !broken(mesh.triangles[t]))
                    mesh.triangles[kept++] = mesh.triangles[t];
            }
        }
        p.firstTriangle = first;
        p.triangleCount = kept - first;
    }
    if (kept < mesh.triangleCount)
        logLine("Warning : %s has %d triangles with points out of range, they are dropped !", mesh.name,
                int(mesh.triangleCount - kept));
    mesh.triangleCount = kept;
}

// Vertex normals: the mean of the face normals (each of length 1 ÷ unitScale) of
// the triangles at each point, not renormalised. offsets, when given, are added
// to the points first; faceNormals, when given, receive the face normals.
void computeNormals(const Mesh& mesh, const Vec3* offsets, Vec3* normals, std::int32_t* counters,
                    Vec3* faceNormals) {
    const std::int32_t n = mesh.pointCount;
    std::fill(counters, counters + n, 0);
    std::fill(normals, normals + n, Vec3{});
    auto at = [&](std::int32_t i) {
        Vec3 p = mesh.points[i];
        if (offsets) {
            p.x += offsets[i].x;
            p.y += offsets[i].y;
            p.z += offsets[i].z;
        }
        return p;
    };
    for (std::int32_t t = 0; t < mesh.triangleCount; ++t) {
        const Triangle& tri = mesh.triangles[t];
        const Vec3 p0 = at(tri.pointA), p1 = at(tri.pointB), p2 = at(tri.pointC);
        const Vec3 e1{p1.x - p0.x, p1.y - p0.y, p1.z - p0.z};
        const Vec3 e2{p2.x - p0.x, p2.y - p0.y, p2.z - p0.z};
        Vec3 f{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
        float l = sqrtf(f.x * f.x + f.y * f.y + f.z * f.z);
        if (l == 0) l = 1;
        const float d = l * mesh.unitScale;
        f = {f.x / d, f.y / d, f.z / d};
        if (faceNormals) faceNormals[t] = f;
        for (const std::int32_t corner : {tri.pointA, tri.pointB, tri.pointC}) {
            normals[corner].x += f.x;
            normals[corner].y += f.y;
            normals[corner].z += f.z;
            ++counters[corner];
        }
    }
    for (std::int32_t i = 0; i < n; ++i) {
        if (counters[i] == 0) continue;
        const float c = float(counters[i]);
        normals[i] = {normals[i].x / c, normals[i].y / c, normals[i].z / c};
    }
}

}  // namespace

void computeVertexNormals(const Mesh& mesh, Vec3* normals, std::int32_t* counters, Vec3* faceNormals) {
    computeNormals(mesh, nullptr, normals, counters, faceNormals);
}

bool finishMesh(Mesh& mesh, const char* path) {
    dropBrokenTriangles(mesh);
    mesh.normalCount = mesh.pointCount;
    mesh.normals = trackedAllocArray<Vec3>(mesh.pointCount);
    if (!mesh.normals) {
        logOutOfMemory(path);
        return false;
    }
    mesh.needsNormals = 0;
    for (std::int32_t s = 0; s < mesh.surfaceCount; ++s) {
        const Surface& surface = mesh.surfaces[s];
        if (surface.smoothing || surface.reflection || surface.projection == kProjectionCubic) mesh.needsNormals = 1;
    }

    // Scratch lives only while its step runs: on a big object each is megabytes
    // on top of what the mesh keeps.
    if (mesh.needsNormals) {
        std::int32_t* counters = trackedAllocArray<std::int32_t>(mesh.pointCount);
        bool ok = counters != nullptr;
        if (ok) computeNormals(mesh, nullptr, mesh.normals, counters, nullptr);
        // A refined object's normals are remade from its refined points when it moves.
        for (std::int32_t m = 0; ok && m < mesh.morphMapCount && !mesh.subdivision; ++m) {
            MorphMap& map = mesh.morphMaps[m];
            map.morphNormals = trackedAllocArray<Vec3>(mesh.pointCount);
            ok = map.morphNormals != nullptr;
            if (ok) computeNormals(mesh, map.offsets, map.morphNormals, counters, nullptr);
        }
        trackedFree(counters);
        if (!ok) {
            logOutOfMemory(path);
            return false;
        }
    }

    // Per-surface triangle lists, counted first and then filled in triangle
    // order. Each triangle's place in its list (surfaceEntry) is kept only for
    // the discontinuities of UV maps, which name triangles of the mesh.
    auto surfaceOf = [&](const Triangle& t) { return mesh.polygons[t.polygon].surface; };
    auto listed = [&](std::int32_t s) { return s >= 0 && s < mesh.surfaceCount; };  // LWOB: -1 for no surface
    bool discontinuities = false;
    for (std::int32_t m = 0; m < mesh.uvMapCount; ++m) discontinuities |= mesh.uvMaps[m].discontinuityCount > 0;
    std::int32_t* cursor = trackedAllocArray<std::int32_t>(mesh.surfaceCount);
    std::int32_t* surfaceEntry = discontinuities ? trackedAllocArray<std::int32_t>(mesh.triangleCount) : nullptr;
    auto freeScratch = [&] {
        trackedFree(cursor);
        trackedFree(surfaceEntry);
    };
    if (!cursor || (discontinuities && !surfaceEntry)) {
        freeScratch();
        logOutOfMemory(path);
        return false;
    }
    for (std::int32_t t = 0; t < mesh.triangleCount; ++t) {
        if (const std::int32_t s = surfaceOf(mesh.triangles[t]); listed(s)) ++cursor[s];
    }
    for (std::int32_t s = 0; s < mesh.surfaceCount; ++s) {
        Surface& surface = mesh.surfaces[s];
        surface.triangleList = trackedAllocArray<SurfaceTriangle>(cursor[s]);
        if (!surface.triangleList) {
            freeScratch();
            logOutOfMemory(path);
            return false;
        }
        surface.triangleCount = cursor[s];
        surface.pointCount = mesh.pointCount;
        cursor[s] = 0;
    }
    for (std::int32_t t = 0; t < mesh.triangleCount; ++t) {
        const Triangle& tri = mesh.triangles[t];
        const std::int32_t s = surfaceOf(tri);
        const std::int32_t entry = listed(s) ? cursor[s]++ : -1;
        if (surfaceEntry) surfaceEntry[t] = entry;
        if (entry >= 0) mesh.surfaces[s].triangleList[entry] = {tri.pointA, tri.pointB, tri.pointC};
    }
    // Per-point coordinates only where the renderer reads them: a textured
    // surface drawn from the object's own points (planar, front, or a projection
    // that made no vertex set of its own). The others would be pointCount zeros each.
    for (std::int32_t s = 0; s < mesh.surfaceCount; ++s) {
        Surface& surface = mesh.surfaces[s];
        if (!surface.image) continue;
        const bool ownVertices = surface.projection == kProjectionCylindrical ||
                                 surface.projection == kProjectionSpherical ||
                                 surface.projection == kProjectionCubic || surface.projection == kProjectionUVMap;
        if (!ownVertices) surface.pointUVs = trackedAllocArray<TexCoord>(mesh.pointCount);
        bool ok = ownVertices || surface.pointUVs;
        ok = ok && makeTextureCoordinates(mesh, surface, surfaceEntry);
        if (ok && !surface.textureVertices && !surface.pointUVs) {
            surface.pointUVs = trackedAllocArray<TexCoord>(mesh.pointCount);
            ok = surface.pointUVs != nullptr;
        }
        if (!ok) {
            freeScratch();
            logOutOfMemory(path);
            return false;
        }
    }
    freeScratch();

    // Rest copies only for meshes whose points the renderer rewrites (endomorphs,
    // refined cages); the others' rest shape is their points, shared, until a
    // scene makes them morph (keepRestShape).
    mesh.restPoints = mesh.points;
    mesh.restNormals = mesh.needsNormals ? mesh.normals : nullptr;
    if ((mesh.morphMapCount > 0 || mesh.subdivision) && keepRestShape(&mesh) != kOk) {
        logOutOfMemory(path);
        return false;
    }
    // Smoothing vertices are not made here: lighting alone reads them, and a lit
    // playback makes them once its scenes are loaded (computeSmoothing).
    return true;
}

namespace {

void startMesh(Mesh& mesh, const char* path, float unitScale) {
    std::strncpy(mesh.name, path, kObjectNameMax);
    mesh.name[kObjectNameMax] = '\0';
    mesh.unitScale = unitScale;
    mesh.needsNormals = 0;
    mesh.opacity = 100.0f;
    mesh.morphMapCount = 0;
    std::fill(std::begin(mesh.morphMaps), std::end(mesh.morphMaps), MorphMap{});
    mesh.uvMapCount = 0;
    std::fill(std::begin(mesh.uvMaps), std::end(mesh.uvMaps), UVMap{});
    mesh.weightMapCount = 0;
    mesh.weightMaps = nullptr;
}

// file, when given, holds data and is given back as soon as the chunks are read:
// the mesh keeps nothing that points into it, and finishing a big object needs
// room of its own. place is where the object was found ("" from bytes).
int readAndFinish(Content& content, Mesh* mesh, std::uint8_t* data, std::int32_t size, const char* path,
                  std::string place, ProgressFn progress, int layer, int subpatchLevel, FileImage* file) {
    PictureLoads pictures{content, path, std::move(place)};
    ObjectLoad load;
    load.mesh = mesh;
    load.path = path;
    load.pictures = &pictures;
    load.progress = progress;
    load.singleLayer = layer == kSingleLayer;
    load.fileBytes = size;
    load.cutTestsLeft = cutTestBudget(size);
    ++content.counters.objectParses;
    bool ok = readObject(data, size, load, layer) == ReadResult::kOk;
    if (file) releaseFileImage(file);
    if (ok && load.cage.count > 0) ok = buildSubpatches(*mesh, load.cage, subpatchLevel, size, path);
    releaseCageFaces(load.cage);
    if (ok) reportPictures(pictures);
    if (!ok || !finishMesh(*mesh, path)) return kFailed;
    // Nothing to draw (bones, curves, points alone): a transform, as a null object is.
    if (mesh->polygonCount == 0) mesh->isNull = 1;
    return kOk;
}

}  // namespace

int loadObject(Content& content, Mesh* mesh, const char* path, float unitScale, ProgressFn progress) {
    return loadObject(content, mesh, path, unitScale, progress, kSingleLayer);
}

int loadObject(Content& content, Mesh* mesh, const char* path, float unitScale, ProgressFn progress, int layer) {
    return loadObject(content, mesh, path, unitScale, progress, layer, kDefaultSubpatchLevel);
}

int loadObject(Content& content, Mesh* mesh, const char* path, float unitScale, ProgressFn progress, int layer,
               int subpatchLevel) {
    if (!mesh || !path) return kMissingArgument;
    startMesh(*mesh, path, unitScale);
    const FoundFile found = findContentFile(content, FileKind::kObject, path, "");
    recordContentFile(content, FileKind::kObject, path, content.sceneName, found);
    if (found.by == FoundBy::kMissing) {
        if (content.sceneName.empty()) logLine("Error : object %s not found !", path);
        else logLine("Error : object %s (%s) not found !", path, content.sceneName.c_str());
        return kObjectCannotOpen;
    }
    FileImage file;
    if (readFoundFile(content, found, path, &file) != kOk) {
        logLine("Error while loading %s !", path);
        return kObjectCannotOpen;
    }
    return readAndFinish(content, mesh, file.data, file.size, path, found.place, progress, layer, subpatchLevel,
                         &file);
}

int loadObjectFromBytes(Content& content, Mesh* mesh, std::uint8_t* data, std::int32_t size, const char* path,
                        float unitScale, ProgressFn progress, int layer) {
    return loadObjectFromBytes(content, mesh, data, size, path, unitScale, progress, layer, kDefaultSubpatchLevel);
}

int loadObjectFromBytes(Content& content, Mesh* mesh, std::uint8_t* data, std::int32_t size, const char* path,
                        float unitScale, ProgressFn progress, int layer, int subpatchLevel) {
    if (!mesh || !path || (!data && size > 0) || size < 0) return kMissingArgument;
    startMesh(*mesh, path, unitScale);
    return readAndFinish(content, mesh, data, size, path, {}, progress, layer, subpatchLevel, nullptr);
}

int releaseMesh(Mesh* mesh) {
    if (!mesh) return kMissingArgument;
    auto give = [](auto*& block) {
        trackedFree(block);
        block = nullptr;
    };
    if (mesh->instanceOf) {
        // The loaded mesh's arrays stay for it (and its other instances): only
        // the instance's own go, and every reference is dropped.
        if (mesh->ownArrays & kOwnPoints) give(mesh->points);
        if (mesh->ownArrays & kOwnNormals) give(mesh->normals);
        if ((mesh->ownArrays & kOwnSubdivision) && mesh->subdivision) {
            give(mesh->subdivision->evaluatedCage);
            give(mesh->subdivision);
        }
        mesh->ownArrays = 0;
        for (MorphMap& map : mesh->morphMaps) map.offsets = map.morphNormals = nullptr;
        for (UVMap& map : mesh->uvMaps) {
            map.uvs = nullptr;
            map.discontinuities = nullptr;
        }
        mesh->weightMaps = nullptr;
        mesh->weightMapCount = 0;
        mesh->points = mesh->restPoints = mesh->normals = mesh->restNormals = mesh->smoothNormals = nullptr;
        mesh->smoothPoints = nullptr;
        mesh->smoothVertexCount = 0;
        mesh->surfaces = nullptr;
        mesh->images = nullptr;
        mesh->polygons = nullptr;
        mesh->triangles = nullptr;
        mesh->subdivision = nullptr;
        return kOk;
    }
    for (MorphMap& map : mesh->morphMaps) give(map.offsets);
    for (UVMap& map : mesh->uvMaps) {
        give(map.uvs);
        give(map.discontinuities);
    }
    for (std::int32_t s = 0; mesh->surfaces && s < mesh->surfaceCount; ++s) {
        Surface& surface = mesh->surfaces[s];
        give(surface.triangleList);
        give(surface.pointUVs);
        if (surface.textureVertices) {
            give(surface.textureVertices->uvs);
            give(surface.textureVertices->sources);
        }
    }
    give(mesh->surfaces);
    for (std::int32_t m = 0; mesh->weightMaps && m < mesh->weightMapCount; ++m)
        give(mesh->weightMaps[m].values);
    give(mesh->weightMaps);
    mesh->weightMapCount = 0;
    if (mesh->restPoints == mesh->points) mesh->restPoints = nullptr;  // shared, not a copy
    if (mesh->restNormals == mesh->normals) mesh->restNormals = nullptr;
    give(mesh->points);
    give(mesh->restPoints);
    give(mesh->normals);
    give(mesh->restNormals);
    give(mesh->smoothPoints);
    give(mesh->smoothNormals);
    mesh->smoothVertexCount = 0;
    give(mesh->polygons);
    give(mesh->triangles);
    releaseSubdivision(*mesh);
    return kOk;
}

const WeightMap* findWeightMap(const Mesh& mesh, const char* name) {
    if (!name || !mesh.weightMaps) return nullptr;
    for (std::int32_t m = 0; m < mesh.weightMapCount && m < kMaxWeightMaps; ++m)
        if (std::strcmp(mesh.weightMaps[m].name, name) == 0) return &mesh.weightMaps[m];
    return nullptr;
}

int keepRestShape(Mesh* mesh) {
    if (!mesh) return kMissingArgument;
    if (mesh->instanceOf) {
        // The rest shape is the loaded mesh's, shared; the points the renderer
        // rewrites become the instance's own, starting from it.
        auto own = [&](Vec3*& current, std::uint32_t bit) {
            if (!current || (mesh->ownArrays & bit)) return true;
            Vec3* copy = trackedAllocArray<Vec3>(mesh->pointCount);
            if (!copy) return false;
            std::copy(current, current + mesh->pointCount, copy);
            current = copy;
            mesh->ownArrays |= bit;
            return true;
        };
        if (!own(mesh->points, kOwnPoints) || !own(mesh->normals, kOwnNormals)) return kOutOfMemory;
        return kOk;
    }
    auto own = [&](Vec3*& rest, const Vec3* current) {
        if (!current || rest != current) return true;
        rest = trackedAllocArray<Vec3>(mesh->pointCount);
        if (!rest) return false;
        std::copy(current, current + mesh->pointCount, rest);
        return true;
    };
    // Without a copy of its own the mesh would morph from its last frame's shape.
    if (!own(mesh->restPoints, mesh->points) || !own(mesh->restNormals, mesh->normals)) return kOutOfMemory;
    return kOk;
}

int setOpacity(Mesh* mesh, float value) {
    if (!mesh) return kMissingArgument;
    mesh->opacity = value;
    return kOk;
}

}  // namespace mirvak
