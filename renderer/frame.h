// The frame renderer: evaluates a scene at its frameFraction (camera zoom and
// pose, every object's channels, morphs, dissolve and ancestors), composes each
// object's model-view matrix and draws the object list twice, the opaque pass
// then the additive pass.
#pragma once

#include <cstdint>

namespace mirvak {

struct Scene;
struct SceneItem;
struct Mesh;
struct ItemTransform;
struct CameraRecord;

// LightWave's camera when a scene has none: at the origin, looking down +z.
constexpr float kDefaultCameraZoom = 3.2f;
// Entries of the ancestor chain; longer chains (and parent loops) stop there.
constexpr int kAncestorChainMax = 200;

// Evaluates the scene at its frameFraction and draws it into the configured
// frame buffer (already cleared by the caller). 0; -2 for a null scene.
int renderFrame(Scene* scene);
// One pass (0 opaque, 1 additive) over the object list at time t seconds.
void drawPass(Scene* scene, int pass, float t);
// The item's channels at t into record: position × s with x and z negated,
// angles in degrees (heading + 180, bank negated), scales × s, the pivot.
// Channels past the item's channelCount read as 0 (positions, angles) and 1
// (scales).
void fillItemTransform(ItemTransform& record, const SceneItem& item, float s, float t);
// Multiplies the model-view matrix by the item's transform: pivot to origin,
// bank, pitch, heading, scale, position.
void applyItemTransform(const ItemTransform& record, float s);
// Multiplies the model-view matrix by the world-to-camera transform.
void applyCameraTransform(const CameraRecord& camera);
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
