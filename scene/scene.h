// One loaded LightWave scene and its items.
//
// Every record comes zero-filled from tracked memory; a field the parser does not
// set is 0, empty or no reference. The Scene owns its items, their records,
// envelopes and keys, and the meshes of its object items; the scene release gives
// back the mesh arrays and precache bytes, free-all at teardown the records.
// A Scene holds what was loaded: what a frame shows is evaluated from it into the
// renderer's draw list (renderer/frame.h), and where the scene stands in its
// playing time is the player's (player/driver.h).
#pragma once

#include <cstdint>
#include <string_view>

#include "core/log.h"
#include "scene/envelope.h"
#include "storage/file_image.h"

namespace mirvak {

struct Mesh;     // objects/mesh.h
class WorkerPool; // core/worker_pool.h
struct Content;  // storage/content.h: where the scene's files are found

constexpr int kMaxSceneObjects = 300;
constexpr int kMaxSceneItems = 300;
constexpr int kMaxMorfForms = 64;
constexpr int kNameMax = 191;
constexpr int kMaxChannels = 10;  // channel positions the parser fills: 0..9

constexpr int kMaxSceneBones = 2048; // every object's bones together

enum ItemKind : std::int32_t {
    kItemNone = 0,
    kItemObject = 1,
    kItemLight = 2,
    kItemCamera = 3,
    kItemBone = 4
};

struct MorfFormSlot {
    char name[kNameMax + 1] = {};  // "group.morph"
    Envelope* envelope = nullptr;  // weight; present once the slot is used
};

// A light's own values; where it stands and points is its item's motion. Until
// their lines come, the values are those of a new LightWave light: white,
// intensity 1, a 30° cone with a 5° soft edge.
struct LightRecord {
    char name[kNameMax + 1] = {};
    std::int32_t lightType = 0;    // 1 point, 2 spot, 3 distant; 0 no "LightType" line (distant)
    float color[3] = {};           // 0..1 per channel
    float intensity = 0;           // 1 = 100 %
    Envelope* intensityEnvelope = nullptr;
    float coneAngle = 0;           // spot: "LightConeAngle", degrees from the axis to the cone's rim
    Envelope* coneAngleEnvelope = nullptr;  // radians when present (envelopes deliver angles so)
    float edgeAngle = 0;           // spot: "LightEdgeAngle", degrees of soft edge inside the rim
    Envelope* edgeAngleEnvelope = nullptr;
};

// A camera's pose is evaluated per frame from its item's channels (renderer/frame.h).
struct CameraRecord {
    char name[kNameMax + 1] = {};
};

// A bone's own values; how it moves is its item's motion ("BoneMotion"), in its
// parent's space as for any item. Until their lines come, those of a new
// LightWave bone: active, full strength, length 1.
struct BoneRecord {
    char name[kNameMax + 1] = {};
    std::int32_t BoneActive = 1;
    float BoneRestPosition[3] = {};  // in the parent bone's rest space (the object's for a root), file units
    float BoneRestDirection[3] = {}; // heading, pitch, bank, degrees
    float BoneRestLength = 1.0f;
    float BoneStrength = 1.0f;                 // 1 = 100 %
    std::int32_t ScaleBoneStrength = 0;        // strength × rest length
    char BoneWeightMapName[kNameMax + 1] = {}; // empty: no weight map
    std::int32_t BoneWeightMapOnly = 0;
    std::int32_t BoneNormalization = 0;
    std::int32_t BoneLimitedRange = 0;
    float BoneMinRange = 0.0f; // file units from the rest segment
    float BoneMaxRange = 0.0f;
    std::int32_t owner = 0; // position in Scene::items + 1 of the object it belongs to
    std::int32_t parentBone =
        0; // position in Scene::bones + 1 of its parent bone; 0: the owner is its parent
};

// How an object's points follow the bones that deform it, made once when the
// scene is loaded: each point's bones and weights from the rest pose, and the
// bones' deformation matrices, rewritten every frame. Tracked arrays.
struct BoneBinding {
    std::int32_t firstBone = 0; // the bones: a run of Scene::bones
    std::int32_t boneCount = 0;
    std::int32_t pointCount = 0; // points deformed: the mesh's, or a refined object's cage
    // Influences of point i: entries [offsets[i], offsets[i + 1]) of influenceBones
    // (a bone of the run) and influenceWeights.
    std::int32_t* offsets = nullptr; // pointCount + 1
    std::int32_t* influenceBones = nullptr;
    float* influenceWeights = nullptr; // already divided by the sum where the sum is divided by
    float* keep = nullptr; // pointCount: the share of each point that stays where it rests (1 − Σ weights)
    std::int32_t influenceCount = 0;
    // boneCount matrices of 3 rows × 4 (the translation in the 4th column),
    // object space, z negated: current · rest⁻¹ of each bone at the frame's time.
    float (*matrices)[12] = nullptr;
    std::int32_t* normalCounters = nullptr; // pointCount scratch when the mesh's normals are remade
};

struct SceneItem {
    std::int32_t kind = kItemNone;   // set by the item's motion line
    Mesh* mesh = nullptr;            // objects
    LightRecord* light = nullptr;    // lights
    CameraRecord* camera = nullptr;  // cameras
    std::int32_t parent = 0;         // position in Scene::items + 1; 0 = none
    Envelope* morphAmountEnvelope = nullptr;
    std::int32_t morphTarget = 0;    // 1-based position in Scene::objects; 0 = none
    float morphAmount = 0;
    std::int32_t morfFormCount = 0;
    MorfFormSlot morfForms[kMaxMorfForms];
    std::int32_t hasDissolve = 0;
    Envelope* dissolveEnvelope = nullptr;
    float dissolve = 0;
    std::int32_t channelCount = 0;   // "NumChannels", held to 0..kMaxChannels
    // channelCount records by value: x y z (file units), heading pitch bank
    // (radians), scale x y z; a channel no block filled has no keys and gives 0.
    Envelope* channels = nullptr;
    float pivot[3] = {};             // × unitScale
    SceneItem* next = nullptr;       // next item of the same kind
    // Bones: their own record; they are not in Scene::items but in Scene::bones.
    BoneRecord* bone = nullptr;
    // Objects: their bones, a run of Scene::bones; the bones that deform them
    // (their own, or those of UseBonesFrom's object) and how.
    std::int32_t firstBone = 0;
    std::int32_t boneCount = 0;
    std::int32_t UseBonesFrom =
        0; // 1-based position in Scene::objects of the object whose bones deform this one; 0 own
    std::int32_t BoneFalloffType = 0; // 0 inverse distance, n: inverse distance ^ 2^n (7: ^128)
    std::int32_t FasterBones = 0;     // each point follows at most its four strongest bones
    std::int32_t UseMorphedPositions =
        0;                              // bones deform the morphed points instead of adding the morphs after
    BoneBinding* boneBinding = nullptr; // made once the scene is loaded, when bones deform the object
};

struct Scene {
    char path[kNameMax + 1] = {};
    std::int32_t loadTime = 0;        // ms
    float PreviewFirstFrame = 0;
    float PreviewLastFrame = 0;
    float PreviewFrameStep = 0;
    float FramesPerSecond = 0;
    // The render range ("FirstFrame", "LastFrame", "FrameStep"), read as integers;
    // FrameStep 0 when the scene has no such line. Playback keeps to the preview range.
    float FirstFrame = 0;
    float LastFrame = 0;
    float FrameStep = 0;
    std::int32_t renderFlags = 0;     // bit 0 MotionBlur, bit 1 Antialiasing
    float GridNumber = 0;
    float GridSize = 0;
    float unitScale = 0;
    float BackdropColor[3] = {};
    float AmbientIntensity = 0;
    float AmbientColor[3] = {};
    SceneItem* firstObject = nullptr;
    SceneItem* firstLight = nullptr;
    SceneItem* firstCamera = nullptr;
    std::int32_t objectCount = 0;
    Mesh* objects[kMaxSceneObjects] = {};
    std::int32_t itemCount = 0;
    SceneItem* items[kMaxSceneItems] = {};
    std::int32_t boneCount = 0;
    SceneItem* bones[kMaxSceneBones] = {}; // every bone item, in file order; each object's are a run
    Envelope* zoomEnvelope = nullptr;
    float ZoomFactor = 0;
    std::int32_t frameWidth = 0, frameHeight = 0;
    std::int32_t triangleTotal = 0;
    std::int32_t hasPrecache = 0;
    FileImage precacheFile;
};


// ---- lws_parser.cpp ---------------------------------------------------------------

// Loads an LWS file into a zeroed scene, loading every object it names through
// the content (found from where the scene was found, each file read once per
// content however many lines name it); progress (may be null) hears 0 after
// the pre-pass and the share of objects loaded. 0; -2 scene or path missing;
// -16 scene file cannot be opened; -1 refused file, object that fails to load,
// or parse failure (each with its log line).
[[nodiscard]] int loadScene(Content& content, Scene* scene, const char* path, ProgressFn progress);
// The parse of loadScene over text already in memory; path names the scene in log
// lines and, when no scene is being loaded, where its objects are looked for
// from. Codes as loadScene.
[[nodiscard]] int loadSceneFromText(Content& content, Scene* scene, std::string_view text, const char* path,
                                    ProgressFn progress);
// As the two above, refining every subpatch object to subpatchLevel (0 draws the
// cages) instead of the level of its "SubPatchLevel" line, unless it is
// kSceneSubpatchLevel. An object without such a line gets kDefaultSubpatchLevel.
constexpr int kSceneSubpatchLevel = -1;
[[nodiscard]] int loadScene(Content& content, Scene* scene, const char* path, ProgressFn progress, int subpatchLevel);
[[nodiscard]] int loadSceneFromText(Content& content, Scene* scene, std::string_view text, const char* path,
                                    ProgressFn progress, int subpatchLevel);
// Loads the precache file at path into the scene when it exists (hasPrecache = 1).
// -2 scene or path missing; else 0, found or not.
int attachPrecache(Content& content, Scene* scene, const char* path);
// Gives back the meshes' arrays and the precache bytes (a mesh the content
// keeps for other items stays with it, see releaseContent). 0; -2 for a null scene.
int releaseSceneObjects(Scene* scene);

// ---- bones.cpp ----------------------------------------------------------------------

// Binds every object item that bones deform (its own active bones, or those of
// its UseBonesFrom object) to them: each point's weights from the rest pose, and
// working points of its own. A bone's weight map missing from the object is
// named in a warning and the bone weighs by distance alone. 0; -5 out of memory.
[[nodiscard]] int bindSceneBones(Scene& scene);
// Gives back the bindings' arrays. Nothing for a null scene.
void releaseSceneBones(Scene* scene);
// A bone's rest transform in its owner's object space (z negated, as points
// are), composed with its parents' rest transforms: 12 floats, 3 rows × 4.
void boneRestMatrix(const Scene& scene, std::int32_t bone, float out[12]);
// The falloff exponent of a BoneFalloffType: 2 to the type, the type held to 0..7.
float boneFalloffExponent(std::int32_t type);

// Points [0, binding.pointCount) of mesh moved by binding's matrices (set for
// this frame), on workers when given. Where the bones move each point from: its
// rest position, or its working position when morphed and useMorphed (the
// morphs were applied first and bones follow them). When morphed and not
// useMorphed the morph offsets (working − rest) are added after. No allocation.
void deformByBones(Mesh& mesh, const BoneBinding& binding, bool morphed, bool useMorphed,
                   WorkerPool* workers);

// ---- object_scene.cpp -------------------------------------------------------------

// An object file shown on its own: a scene of one object item on a turntable
// (one turn about its vertical axis in kTurntableSeconds, repeated), a camera
// that frames its bounding sphere from slightly above, no lights (LightWave's
// default light) and a little ambient light.
constexpr float kTurntableSeconds = 8.0f;
constexpr float kTurntableFramesPerSecond = 30.0f;
constexpr float kTurntableZoom = 3.2f;
constexpr float kTurntableElevation = 20.0f;  // degrees the camera looks down
constexpr float kTurntableFill = 0.8f;        // the sphere's share of the frame's height
constexpr float kTurntableRadius = 10.0f;     // world units the object's sphere is scaled to
constexpr float kTurntableAmbient = 0.25f;
inline constexpr float kTurntableBackdrop[3] = {0.16f, 0.18f, 0.22f};

// The bounding sphere of a mesh's points: the centre of their box, in
// LightWave's frame (z as in the file), and the farthest point's distance from it.
struct ObjectBounds {
    float centre[3] = {};
    float radius = 0.0f;  // 0 for a mesh without (finite) points
};
ObjectBounds objectBounds(const Mesh& mesh);

// True for a name ending in ".lwo" or ".lwob" (LightWave 5), in any case: an
// object, not a scene.
bool isObjectPath(std::string_view path);

// Loads the object at path (its first layer) into a zeroed scene on a turntable
// seen in a frame of frameWidth × frameHeight pixels; subpatch objects refined to
// subpatchLevel (kSceneSubpatchLevel: the default level). The render range is
// one turn's frames, the last before the first comes round. 0; -2 missing
// argument; -17 the object cannot be opened; -5 out of memory; -1 refused.
[[nodiscard]] int loadObjectScene(Content& content, Scene* scene, const char* path, ProgressFn progress,
                                  int subpatchLevel, int frameWidth, int frameHeight);

// The parser's number reading, open for tests and tools. Both skip leading spaces
// and stop at the first character that does not belong; no digits read as 0.
// Integers wrap at 32 bits. Reals accumulate in single precision as the scene
// files were written to be read: 2.5 is 25 × 0.1f; an exponent (e E d D) goes
// through the C library's conversion.
std::int32_t parseIntToken(const char* token);
float parseFloatToken(const char* token);

}  // namespace mirvak
