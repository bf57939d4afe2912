// The frame renderer: evaluates a scene once per frame into a draw list (camera
// zoom and pose, every object's channels, morphs, dissolve and ancestors), then
// draws the list twice, the opaque pass then the additive pass.
#pragma once

#include <cstdint>

#include "renderer/render_context.h"

namespace mirvak {

struct Scene;
struct SceneItem;
struct Mesh;
struct BoneBinding;
class WorkerPool;

// LightWave's camera when a scene has none: at the origin, looking down +z.
constexpr float kDefaultCameraZoom = 3.2f;
// Entries of the ancestor chain; longer chains (and parent loops) stop there.
constexpr int kAncestorChainMax = 200;

// An item's evaluated transform (angles in degrees).
struct ItemTransform {
    float tx = 0, ty = 0, tz = 0;
    float pitch = 0, heading = 0, bank = 0;
    float sx = 0, sy = 0, sz = 0;
    float pivot[3] = {};
};

// Evaluates the scene at options.frameFraction into c's draw list and draws it
// into target (already cleared by the caller), in c's viewport. 0.
int renderFrame(RenderContext& c, Scene& scene, const RenderTarget& target, const FrameOptions& options);

// The scene at fraction of its playing time, seen on a screen of width × height
// pixels, into list: the camera projection, then for every object item its
// model-view matrix, opacity, and points morphed and moved by bones. t is the
// matrix state the composition uses. camera, when given, is the pose the scene
// is seen from instead of its camera's (the zoom stays the scene's); the
// precache, which holds what the scene's camera sees, is then not used.
// workers, when given, share the points bones move.
void evaluateScene(DrawList& list, TransformState& t, Scene& scene, float fraction, float scrollPhase, int width,
                   int height, const CameraPose* camera = nullptr, WorkerPool* workers = nullptr);
// The pose of the scene's camera at fraction of its playing time, as the
// frame is seen from it: its own channels, LightWave's default camera when the
// scene has none.
CameraPose sceneCameraPose(const Scene& scene, float fraction);
// The deformation matrices of binding's bones at time t (seconds): for each,
// its current transform (its channels, then its parents' up to the object) ·
// the inverse of its rest transform (rest position and direction, composed the
// same way), in object space. Bones deform the object's points by them
// (deformByBones, scene/scene.h).
void evaluateBones(BoneBinding& binding, const Scene& scene, float time);
// One pass (0 opaque, 1 additive) over the draw list; the opaque pass reads each
// item's precache object bit when the list uses the precache.
void drawPass(RenderContext& c, const DrawList& list, int pass);

// The item's channels at t into record: position × s with x and z negated,
// angles in degrees (heading + 180, bank negated), scales × s, the pivot.
// Channels past the item's channelCount read as 0 (positions, angles) and 1
// (scales).
void fillItemTransform(ItemTransform& record, const SceneItem& item, float s, float t);
// Multiplies the current matrix by the item's transform: pivot to origin, bank,
// pitch, heading, scale, position.
void applyItemTransform(TransformState& state, const ItemTransform& record, float s);
// Multiplies the current matrix by the world-to-camera transform.
void applyCameraTransform(TransformState& state, const CameraPose& camera);
// Gives weight to the first endomorph of mesh named name ("group.morph" also
// matches a map named "morph"). Nothing changes when none matches.
void setMorphWeight(Mesh* mesh, const char* name, float weight);
// Working points (and normals) := loaded × (1 − amount) + target's loaded ×
// amount, over the points both meshes have; the rest keep their loaded values.
void blendMorphTarget(Mesh* mesh, const Mesh* target, float amount);
// Working points := loaded + Σ weight × displacement over the mesh's
// endomorphs; working normals := loaded + Σ weight × (morph normal − loaded),
// each morph normal being that of the whole morphed shape. Nothing when the
// mesh has no endomorphs.
void applyEndomorphs(Mesh* mesh);

}  // namespace mirvak
