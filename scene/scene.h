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
struct Content;  // storage/content.h: where the scene's files are found

constexpr int kMaxSceneObjects = 300;
constexpr int kMaxSceneItems = 300;
constexpr int kMaxMorfForms = 64;
constexpr int kNameMax = 191;
constexpr int kMaxChannels = 10;  // channel positions the parser fills: 0..9

enum ItemKind : std::int32_t { kItemNone = 0, kItemObject = 1, kItemLight = 2, kItemCamera = 3 };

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
