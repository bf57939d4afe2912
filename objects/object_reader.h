// Inside the objects library: what the chunk walks (lwo_reader.cpp for LWO2,
// lwob_reader.cpp for LightWave 5 objects) share, and what they hand to the
// surface, clip and texture-coordinate code (surface.cpp) and to the polygon
// cutter (triangulate.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/byte_reader.h"
#include "objects/mesh.h"
#include "storage/content.h"

namespace mirvak {

constexpr Tag kForm = makeTag("FORM");
constexpr Tag kLwo2 = makeTag("LWO2");
constexpr Tag kLwob = makeTag("LWOB");
constexpr Tag kTags = makeTag("TAGS");
constexpr Tag kLayr = makeTag("LAYR");
constexpr Tag kPnts = makeTag("PNTS");
constexpr Tag kBbox = makeTag("BBOX");
constexpr Tag kPols = makeTag("POLS");
constexpr Tag kPtag = makeTag("PTAG");
constexpr Tag kVmap = makeTag("VMAP");
constexpr Tag kVmad = makeTag("VMAD");
constexpr Tag kSurf = makeTag("SURF");
constexpr Tag kClip = makeTag("CLIP");
constexpr Tag kFace = makeTag("FACE");
constexpr Tag kMorf = makeTag("MORF");
constexpr Tag kTxuv = makeTag("TXUV");
constexpr Tag kWght = makeTag("WGHT");
constexpr Tag kPtch = makeTag("PTCH");
constexpr Tag kSubd = makeTag("SUBD");

constexpr std::int64_t kChunkHeader = 8;     // ID4, U4 size
constexpr std::int64_t kSubChunkHeader = 6;  // ID4, U2 size

// The four characters of a tag, for log lines.
struct TagText {
    char text[5];
};
TagText tagText(Tag tag);

// The pictures of one object load: the content they are looked up in, and
// what became of each, reported once the surfaces that use them are known
// (reportPictures): one warning per picture missing or standing in, naming the
// object and those surfaces.
struct PictureLoads {
    PictureLoads(Content& c, const char* objectPath, std::string objectPlace)
        : content(c), path(objectPath), place(std::move(objectPlace)) {}

    Content& content;
    const char* path = nullptr;   // the object as named, for log lines
    std::string place;            // where it was found ("" when read from bytes): its folder is searched too
    struct Note {
        const Image* image = nullptr;
        std::string name;         // as the object names it
        FoundFile found;
        int status = 0;           // loadImage's result
    };
    std::vector<Note> notes;      // every picture named, in order
    struct Use {
        const Image* image = nullptr;
        std::string surface;
    };
    std::vector<Use> uses;        // every binding of a picture to a surface

    // The note of an image that did not load (missing or refused), or null.
    const Note* failed(const Image* image) const;
};

// Reads a "SURF" chunk (r bounded to its data) into the surface of its name.
// false, after a log line naming the file, when a sub-chunk runs past its parent.
bool readSurface(ByteReader r, Mesh& mesh, PictureLoads& pictures);
// Reads a "CLIP" chunk: names and loads the clip's still image. An image that
// cannot be loaded leaves the clip without a name (its surfaces untextured).
// false, after a log line, when a sub-chunk runs past the chunk.
bool readClip(ByteReader r, Mesh& mesh, PictureLoads& pictures);
// Makes the texture coordinates of a surface that has an image; its triangleList
// and pointCount exist, and its zeroed pointUVs for the projections that use the
// mesh's own points. surfaceEntry[t] is the place of mesh triangle t in its
// surface's triangleList; it may be null when no UV map has discontinuities.
// false when memory runs out.
bool makeTextureCoordinates(Mesh& mesh, Surface& surface, const std::int32_t* surfaceEntry);
// Loads the picture that image.name names (normalised) through the content,
// and notes what became of it. false, the name emptied, when it did not load.
bool loadClipImage(Image& image, PictureLoads& pictures);
// After the chunk walk: one warning per picture not found ("Warning : picture
// %s (%s: %s) not found, drawn untextured !") or found under another
// extension, once per scene, naming the object and the surfaces that use it.
void reportPictures(const PictureLoads& pictures);
// A surface whose texture has no picture: drops its images and reflection flag
// and turns smoothing on; warns only when the clip had no still picture at all
// (a missing or refused file has its own line).
void textureProblem(Surface& surface, const Image& image, const PictureLoads& pictures);

// Reads a sub-chunk header (U2 size) of a parentTag chunk, bounds sub to its data
// and moves the parent past it and its pad byte; false, with a log line naming
// the file, when the sub-chunk with its pad does not fit in its parent.
bool nextSubChunk(ByteReader& parent, Tag parentTag, const char* path, Tag& tag, ByteReader& sub);
// Binds image to the surface as a texture block's "IMAG" does: the colour image,
// or the second (reflection) image after one; an image without a name (it could
// not be loaded) is a texture problem. Every binding is noted in pictures.
void bindImage(Surface& surface, Image& image, std::int32_t projection, PictureLoads& pictures);

// ---- Shared by the LWO2 and LWOB readers (lwo_reader.cpp) ----------------------

// Reads a chunk header (U4 size), bounds chunk to its data and moves past the
// chunk and its pad byte; false when the chunk with its pad does not fit in what
// remains, with a log line unless path is null.
bool nextChunk(ByteReader& file, const char* path, Tag& tag, ByteReader& chunk);

void logOutOfMemory(const char* path);
void logChunkPastEnd(const char* path, Tag tag);
void logRecordCut(const char* path, Tag tag);
// "TAGS" and "SRFS": one zeroed Surface per S0 string, named by it, in order.
// false, logged, when memory runs out.
bool readSurfaceNames(ByteReader r, Mesh& mesh, const char* path);
// "PNTS": size ÷ 12 points of three F4, stored x, y, -z. false, logged, for a
// second point list or when memory runs out.
bool readPointList(ByteReader r, Mesh& mesh, const char* path);
// After the chunk walk: drops triangles with corners beyond the points, makes
// normals when a surface needs them, the per-surface triangle lists, texture
// coordinates and the rest copies of a mesh that moves (not the smoothing
// vertices: computeSmoothing). false, logged, when memory runs out.
bool finishMesh(Mesh& mesh, const char* path);

// ---- Subpatch cages (subdivision.cpp) ------------------------------------------

// The subpatch polygons of an object as read: their place among Mesh::polygons
// and their point indices, unchecked. Tracked arrays sized by the reader's pre-scan.
struct CageFaces {
    std::int32_t capacity = 0;        // entries of polygon, first and size
    std::int32_t count = 0;
    std::int32_t* polygon = nullptr;
    std::int32_t* first = nullptr;    // into indices
    std::int32_t* size = nullptr;
    std::int64_t indexCapacity = 0;
    std::int64_t indexCount = 0;
    std::int32_t* indices = nullptr;
    std::int64_t triangleRoom = 0;    // entries of Mesh::triangles, for the cage cut at level 0
};

// The refined triangles an object file of fileBytes bytes may have: refining
// costs about 2 µs per triangle (OpenSubdiv's stencils, bench_objects
// BM_SubpatchLoad), and a level asked of a small cage could ask for millions.
// kFreeRefinedTriangles whatever the size, then kRefinedTrianglesPerByte for
// each byte of the file, at most kMaxRefinedTriangles.
constexpr std::int64_t kFreeRefinedTriangles = 32768;
constexpr std::int64_t kRefinedTrianglesPerByte = 2;
std::int64_t refinedTriangleBudget(std::int64_t fileBytes);
// After the chunk walk, before finishMesh: drops cage faces with fewer than 3
// points, repeated points or points out of range (one warning line), then at
// level 0 cuts the cage faces into triangles like polygons (mesh.triangles has
// room), else refines them (the level lowered to fit refinedTriangleBudget, with
// a warning) and rebuilds points, polygons, triangles and UV maps around the
// refined faces. Frees the cage arrays. false, logged, when memory runs out or
// the refinement fails.
bool buildSubpatches(Mesh& mesh, CageFaces& cage, int level, std::int64_t fileBytes, const char* path);
// Gives back the stencils and scratch of a refined mesh.
void releaseSubdivision(Mesh& mesh);
void releaseCageFaces(CageFaces& cage);

// ---- LightWave 5 objects (lwob_reader.cpp) ---------------------------------------

// Reads the chunks of a "FORM … LWOB" (chunks bounded to what follows the form
// type) into mesh, which finishMesh then completes. sceneLayer as for loadObject:
// the object has one layer, and a scene asking for another gets it with a warning.
// false, after a log line, when the object is refused.
bool readLwobObject(ByteReader chunks, Mesh& mesh, const char* path, ProgressFn progress, int sceneLayer,
                    PictureLoads& pictures);

// ---- Polygons into triangles (triangulate.cpp) -----------------------------------

constexpr int kMaxPolygonCorners = 0xFFFF;  // an LWOB count; LWO2 counts have 10 bits
constexpr int kMaxClippedCorners = 0x3FF;   // larger polygons (LWOB only) are cut as fans

// The ear tests an object file of fileBytes bytes may spend cutting concave
// polygons: a polygon of n corners may take 16 n², and a file of polygons of
// a thousand concave corners each would take seconds. Real objects stay far below.
constexpr std::int64_t kFreeCutTests = std::int64_t(1) << 20;
constexpr std::int64_t kCutTestsPerByte = 16;
inline std::int64_t cutTestBudget(std::int64_t fileBytes) { return kFreeCutTests + kCutTestsPerByte * fileBytes; }

// Scratch for cutting one polygon at a time: the reader puts the polygon's point
// indices in corners, then calls appendPolygon. One per polygon chunk, tracked.
struct PolygonCutter {
    std::int32_t corners[kMaxPolygonCorners];
    double u[kMaxClippedCorners], v[kMaxClippedCorners];  // corners projected into the polygon's plane
    std::int16_t prev[kMaxClippedCorners], next[kMaxClippedCorners];  // the outline still to cut
    double tolerance;                                         // a flat turn, set per polygon
    // Ear tests the object has left (cutTestBudget; the readers set it, a
    // zeroed cutter from tracked memory has none); when it cannot pay for a
    // polygon's, the polygon takes the fan. Carried from chunk to chunk.
    std::int64_t testsLeft = kFreeCutTests;
};


// A zeroed cutter from tracked memory, or null.
[[nodiscard]] PolygonCutter* newPolygonCutter();
// Cuts a polygon of n corners (point indices) into out: nothing for n = 0; one
// flat triangle (a, a, b) or (a, a, a) for n = 2 or 1; else n - 2 triangles, as
// the fan (a, b, c), (a, c, d), … from the first corner when none of the fan's
// triangles faces against the polygon's Newell normal (every convex polygon),
// else by ear clipping in the polygon's plane, each triangle facing the way the
// polygon does. Corners beyond pointCount, no points, an outline without area
// and polygons of more than kMaxClippedCorners give the fan. Sets pointA, B, C
// only. Returns the triangles written; out has room for max(n - 2, 1).
int cutPolygon(PolygonCutter& cutter, const Vec3* points, std::int32_t pointCount, const std::int32_t* corners, int n,
               Triangle* out);
// Cuts polygon `polygon`, whose n point indices are in cutter.corners, into
// mesh.triangles[count…] (room entries in all) and advances count. A polygon
// whose triangles would not fit is left without any.
void appendPolygon(Mesh& mesh, PolygonCutter& cutter, std::int32_t polygon, int n, std::int64_t room,
                   std::int32_t& count);

}  // namespace mirvak
