// Objects: one LightWave object (LWO2) as the renderer draws it.
//
// Every record comes zero-filled from tracked memory. Positions are in object
// space with z stored negated (the file's z times -1), so the world is
// right-handed; texture sizes and centres are kept as the file gives them.
// The loader owns what it builds until releaseMesh at teardown; records the
// release does not give back go with the tracked allocator's free-all.
#pragma once

#include <cstdint>

#include "core/log.h"

namespace mirvak {

struct Image;    // images/image.h: one picture, named by a clip, loaded by the image registry
struct Content;  // storage/content.h: where files are found, and what was loaded from them

constexpr int kMaxMorphMaps = 64;
constexpr int kMaxUVMaps = 32;
constexpr int kMaxWeightMaps = 256;  // a character has one per bone, and a few more
constexpr int kObjectNameMax = 191;  // characters in every name field, plus a terminator

struct Vec3 {
    float x = 0, y = 0, z = 0;
};

struct TexCoord {
    float u = 0, v = 0;
};

// Projection codes of a surface's colour texture: the file's number + 1.
enum Projection : std::int32_t {
    kProjectionNone = 0,
    kProjectionPlanar = 1,
    kProjectionCylindrical = 2,
    kProjectionSpherical = 3,
    kProjectionCubic = 4,
    kProjectionFront = 5,
    kProjectionUVMap = 6,
};

struct Polygon {
    std::int32_t surface = 0;        // tag index from "PTAG"; 0 when none
    std::int32_t firstTriangle = 0;
    std::int32_t triangleCount = 0;
};

// No face normal is kept: nothing reads one after loading, and a million-triangle
// object would carry 12 MB of them. computeVertexNormals gives them when wanted.
struct Triangle {
    std::int32_t polygon = 0;
    std::int32_t pointA = 0, pointB = 0, pointC = 0;  // indices into Mesh::points
};

// A vertex map of type "MORF" (an EndoMorph): per-point displacements.
struct MorphMap {
    char name[kObjectNameMax + 1] = {};
    float weight = 0;                // set by the renderer's evaluation each frame
    // pointCount entries (cagePointCount of a refined subpatch object: the cage
    // moves, the refined points follow), z negated; zero for points the map does not list
    Vec3* offsets = nullptr;
    Vec3* morphNormals = nullptr;    // pointCount vertex normals of points + offsets; only when needsNormals
                                     // and the object is not refined (its normals are recomputed instead)
};

// One entry of a "VMAD" of type "TXUV": the coordinates of a point within one polygon.
struct UVDiscontinuity {
    std::int32_t point = 0;
    std::int32_t polygon = 0;
    float u = 0, v = 0;
};

// A vertex map of type "TXUV".
struct UVMap {
    char name[kObjectNameMax + 1] = {};
    TexCoord* uvs = nullptr;         // pointCount pairs as read; zero for points the map does not list
    std::int32_t discontinuityCount = 0;
    UVDiscontinuity* discontinuities = nullptr;
};

// A vertex map of type "WGHT": one value per point, what bones read their
// influence from. Shared by the instances of an object.
struct WeightMap {
    char name[kObjectNameMax + 1] = {};
    std::int32_t valueCount = 0; // the points there were when it was read (a refined object: its cage)
    float* values = nullptr;     // valueCount values; 0 for points the map does not list
};

struct SurfaceTriangle {
    // Index Mesh::points (and Surface::pointUVs) for projections none, planar and
    // front; index Surface::textureVertices for cylindrical, spherical, cubic and UV map.
    std::int32_t pointA = 0, pointB = 0, pointC = 0;
    // The corners' smoothing vertices (Mesh::smoothPoints, Mesh::smoothNormals),
    // set by computeSmoothing (0 until then); the same order of corners as pointA..pointC.
    std::int32_t smoothA = 0, smoothB = 0, smoothC = 0;
};

// A surface's own vertices for the projections that need coordinates per
// triangle corner: the mesh's points, then copies for corners split off them.
struct TextureVertexSet {
    std::int32_t baseCount = 0;      // = Mesh::pointCount
    std::int32_t vertexCount = 0;    // baseCount + the split-off copies
    Vec3* positions = nullptr;       // vertexCount, copies of the loaded points (they do not morph)
    TexCoord* uvs = nullptr;         // vertexCount
    std::int32_t* sources = nullptr; // vertexCount: the mesh point each vertex was made from, so it can follow morphs
};

// One string of the object's "TAGS" chunk, filled by the "SURF" chunk of that name.
struct Surface {
    char name[kObjectNameMax + 1] = {};
    std::uint8_t color[3] = {};      // red, green, blue = trunc(float × 255)
    std::int32_t projection = kProjectionNone;
    std::int32_t axis = 0;           // 0 X, 1 Y, 2 Z
    std::int32_t smoothing = 0;
    std::int32_t doubleSided = 0;
    std::int32_t textured = 0;
    std::int32_t transparent = 0;    // drawn additively in the second pass
    std::int32_t reflection = 0;
    Image* image = nullptr;          // an entry of Mesh::images, or none
    Image* secondImage = nullptr;    // a reflection block's image bound after the main one
    std::int32_t triangleCount = 0;
    SurfaceTriangle* triangleList = nullptr;  // in the order of Mesh::triangles
    std::int32_t pointCount = 0;     // = Mesh::pointCount
    // pointCount; filled by the planar projection only. Only on a surface with an
    // image and no textureVertices: nothing else reads them.
    TexCoord* pointUVs = nullptr;
    char uvMapName[kObjectNameMax + 1] = {};
    TextureVertexSet* textureVertices = nullptr;  // projections 2, 3, 4 and 6; else none
    float textureSize[3] = {};
    float textureCenter[3] = {};
    // What lighting reads; the unlit renderer draws the colour alone. Set to
    // LightWave's defaults when the surface list is read, then from the file.
    float diffuse = 1.0f;            // "DIFF"
    float luminosity = 0.0f;         // "LUMI"
    float specular = 0.0f;           // "SPEC"
    float glossiness = 0.4f;         // "GLOS"
    float smoothingAngle = 0.0f;     // "SMAN", radians; 0 or less: every triangle flat
    std::int32_t firstSmoothVertex = 0;  // this surface's run of Mesh::smoothPoints
    std::int32_t smoothVertexCount = 0;
};

// How the refined points of a subpatch object follow its cage: one stencil per
// refined point, a weighted sum of cage points, made once at load. Tracked arrays.
struct Subdivision {
    std::int32_t stencilCount = 0;   // = Mesh::pointCount - Mesh::cagePointCount
    std::int32_t* stencilSizes = nullptr;    // stencilCount: cage points in each stencil
    std::int32_t* stencilOffsets = nullptr;  // stencilCount: first entry of each in indices and weights
    std::int32_t* stencilIndices = nullptr;  // cage point of each entry
    float* stencilWeights = nullptr;         // weight of each entry; a stencil's weights sum to 1
    Vec3* evaluatedCage = nullptr;   // cagePointCount: the cage the refined points were last made from
    std::int32_t* normalCounters = nullptr;  // pointCount scratch for recomputing normals
};

struct Mesh {
    char name[kObjectNameMax + 1] = {};  // the object's path; a null object's name from the scene
    std::int32_t pointCount = 0;
    Vec3* points = nullptr;          // current positions; rewritten from restPoints per frame when morphing
    // Positions as loaded: a copy when the points move (endomorphs, a refined
    // cage, an item's morph target: keepRestShape); else the same array as points.
    Vec3* restPoints = nullptr;
    std::int32_t morphMapCount = 0;
    MorphMap morphMaps[kMaxMorphMaps];
    std::int32_t uvMapCount = 0;
    UVMap uvMaps[kMaxUVMaps];
    std::int32_t weightMapCount = 0;
    WeightMap* weightMaps = nullptr; // kMaxWeightMaps entries once the first is read; in file order
    std::int32_t needsNormals = 0;   // 1 when a surface smooths, reflects or projects cubically
    std::int32_t normalCount = 0;    // = pointCount
    Vec3* normals = nullptr;         // current vertex normals (rewritten per frame like points)
    Vec3* restNormals = nullptr;     // normals as computed at load; only when needsNormals; shared like restPoints
    std::int32_t surfaceCount = 0;
    Surface* surfaces = nullptr;     // one per "TAGS" string, same order
    std::int32_t imageCount = 0;
    Image* images = nullptr;         // one per "CLIP" chunk; clip index k is entry k - 1
    std::int32_t polygonCount = 0;
    Polygon* polygons = nullptr;
    std::int32_t triangleCount = 0;
    Triangle* triangles = nullptr;
    // Smoothing vertices: one per point, surface and group of its corners whose
    // faces meet within the surface's smoothing angle (a flat triangle's corners
    // group only with coplanar neighbours). Surface by surface, in order. Only
    // lighting reads them: none after loading, until computeSmoothing.
    std::int32_t smoothVertexCount = 0;
    std::int32_t* smoothPoints = nullptr;  // smoothVertexCount: the mesh point each stands on
    Vec3* smoothNormals = nullptr;   // smoothVertexCount unit normals of the loaded shape (z negated)
    std::int32_t isMorphTarget = 0;  // set by the scene parser; such a mesh is not drawn by itself
    // "AddNullObject", or an object layer with nothing to draw (bones, curves or
    // points alone): no geometry, a transform only.
    std::int32_t isNull = 0;
    std::int32_t bonePolygonCount = 0;  // skelegons ("BONE" polygons) of the layer, not drawn
    float unitScale = 0;
    float opacity = 0;               // what an item without a dissolve draws with (clamped to 0..1); 100 at load
    std::int32_t surfaceChunkCount = 0;  // "SURF" chunks, for load progress
    std::int32_t imageChunkCount = 0;    // "CLIP" chunks, for load progress
    // Subpatch objects ("PTCH" or "SUBD" polygons). When refined, points[0 ..
    // cagePointCount) are the cage's points as read (and as morphs move them), and
    // the refined points follow; polygons hold the cage faces (without triangles)
    // before the refined faces. Drawn as the cage (level 0) nothing of this is set
    // but cageFaceCount.
    std::int32_t cageFaceCount = 0;      // subpatch polygons kept (bad ones dropped)
    std::int32_t subpatchLevel = 0;      // the level refined to; 0 for the cage itself
    std::int32_t cagePointCount = 0;     // 0 unless refined
    std::int32_t refinedTriangleCount = 0;  // triangles of the refined faces
    Subdivision* subdivision = nullptr;  // present only when refined
    // A scene item's copy of an object that the content loaded once for every
    // item naming it (object_cache.cpp): every array is the loaded mesh's, except
    // those ownArrays names, the instance's own: the working points and normals
    // (and the evaluated cage) of an instance whose points move, and nothing else.
    // releaseMesh gives back only those.
    Mesh* instanceOf = nullptr;
    std::uint32_t ownArrays = 0;         // OwnArray bits
};

enum OwnArray : std::uint32_t {
    kOwnPoints = 1u << 0,
    kOwnNormals = 1u << 1,
    kOwnSubdivision = 1u << 2,   // the Subdivision record and its evaluated cage; the stencils are shared
};


// The layer argument of loadObject: build from the object's first layer, or
// accept only single-layer objects (what the four-argument loadObject does).
constexpr int kFirstLayer = -1;
constexpr int kSingleLayer = -2;

// Subpatch level when the scene gives none, and the refined triangles one object
// may have: a level that would give more is lowered until it fits.
constexpr int kDefaultSubpatchLevel = 3;
constexpr int kMaxSubpatchLevel = 8;
constexpr std::int64_t kMaxRefinedTriangles = 4'000'000;

// Loads an LWO2 object that must have a single layer, and finishes it for the
// renderer. The file and its pictures are looked up through the content (the
// scene being loaded, if any, is where the lookup starts). A layer with nothing
// to draw (bones, curves, points alone) loads as a null mesh, with a warning.
// 0 ok; -2 mesh or path missing; -17 file not found ("Error : object %s (%s)
// not found !", naming the scene) or unreadable; -1 reader or finishing failed.
// progress hears the object's own load percentage, 0..100.
[[nodiscard]] int loadObject(Content& content, Mesh* mesh, const char* path, float unitScale, ProgressFn progress);
// As above, building the mesh from one layer of a multi-layer object: layer is
// the number of a scene's "LoadObjectLayer" line (the file's layer number + 1),
// or kFirstLayer. A layer the object lacks gives its first layer and a warning.
[[nodiscard]] int loadObject(Content& content, Mesh* mesh, const char* path, float unitScale, ProgressFn progress,
                             int layer);
// Reads an object from size bytes in memory, which it may rearrange (path only
// names the object in log lines; its pictures are looked up through the
// content); layer as above, or kSingleLayer for the rules of the four-argument
// loadObject. 0 ok; -2 mesh, data or path missing; -1 refused.
[[nodiscard]] int loadObjectFromBytes(Content& content, Mesh* mesh, std::uint8_t* data, std::int32_t size,
                                      const char* path, float unitScale, ProgressFn progress, int layer);
// Groups every surface triangle's corners into smoothing vertices and gives
// each the normal of the loaded points (smoothNormals, SurfaceTriangle::smoothA..C,
// Surface::firstSmoothVertex). Loading does not: a lit playback runs it on each
// object once its scenes are loaded. Reads only the triangle lists, so any
// finished mesh can have it run again. 0; -2 when missing; -5 out of tracked memory.
int computeSmoothing(Mesh* mesh);
// Unit normals of the smoothing vertices for the given positions (the mesh's
// current points when they morph): per vertex the normalised sum of the face
// normals of the triangles whose corners use it, each weighted by the corner's
// angle. out holds
// mesh.smoothVertexCount entries.
void smoothingNormals(const Mesh& mesh, const Vec3* positions, Vec3* out);
// As the two above, with the level subpatch polygons are refined to (0 draws
// the cage; the others use kDefaultSubpatchLevel; above kMaxSubpatchLevel is held there).
[[nodiscard]] int loadObject(Content& content, Mesh* mesh, const char* path, float unitScale, ProgressFn progress,
                             int layer, int subpatchLevel);
[[nodiscard]] int loadObjectFromBytes(Content& content, Mesh* mesh, std::uint8_t* data, std::int32_t size,
                                      const char* path, float unitScale, ProgressFn progress, int layer,
                                      int subpatchLevel);
// A scene item's mesh: the object the content already loaded from the same
// file (and layer, level and unit scale), or loads now, given to the item as an
// instance (Mesh::instanceOf). Each file is read and parsed once per content
// however many items name it; an instance whose points move (endomorphs, a
// refined cage) gets working points of its own. Codes as loadObject.
[[nodiscard]] int loadSceneObject(Content& content, Mesh* mesh, const char* path, float unitScale,
                                  ProgressFn progress, int layer, int subpatchLevel);
// Gives back the mesh's arrays (an instance's own ones only) and clears their
// references. 0; -2 when missing.
int releaseMesh(Mesh* mesh);
// Gives a loaded mesh rest copies of its points and normals of its own, for a
// mesh whose points the renderer will rewrite though nothing in the object
// moves them (a scene item's morph target); an instance gets working points and
// normals of its own instead. 0; -2 when missing; -5 out of tracked memory (the
// mesh keeps what it had).
[[nodiscard]] int keepRestShape(Mesh* mesh);
// opacity = value. 0; -2 when missing.
int setOpacity(Mesh* mesh, float value);
// The first weight map of that name (exact, case-sensitive), or null.
const WeightMap* findWeightMap(const Mesh& mesh, const char* name);

// ---- subdivision.cpp ----------------------------------------------------------

// Once per frame for a refined object, its morph weights set: its cage = the
// rest cage, blended by amount towards target's (the first cagePointCount rest
// points of a morph target, refined or not; target may be null), plus the
// endomorphs' weighted offsets. When the cage moved since the last call, the
// refined points are remade by their stencils and, when the mesh keeps normals,
// the normals from them. No allocation. Nothing for other meshes.
void followCage(Mesh& mesh, const Mesh* target, float amount);
// followCage in two steps, for a cage that something else moves between them
// (bones): the cage points := rest, blended and morphed as above; then the
// refined points (and normals) remade when the cage moved.
void morphCage(Mesh& mesh, const Mesh* target, float amount);
void refineCage(Mesh& mesh);
// Vertex normals of the mesh's current points (the loader's rule: the mean of
// the unit-by-unitScale face normals at each point); faceNormals, when given,
// get the triangles' face normals (triangleCount entries). counters: pointCount scratch.
void computeVertexNormals(const Mesh& mesh, Vec3* normals, std::int32_t* counters, Vec3* faceNormals);

// Rewrites an object path from a scene or an image name from an object, in
// place: every "/" from the second character up to the first "." becomes "\",
// and a "\" in second place gets a second "\" after it. path holds at most 191
// characters and a terminator; the insertion never writes past that.
void normaliseObjectPath(char* path);

}  // namespace mirvak
