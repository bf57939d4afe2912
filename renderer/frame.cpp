/*
 * Turns a scene at one moment of its preview span into a draw list and renders it. renderFrame
 * calls evaluateScene, which sets the projection, places the lights in eye space, and for each
 * object item applies morphs and bones and stores a model-view matrix. It then positions or stops
 * the precache, calls beginDrawing, runs drawPass for pass 0 and then pass 1, and calls
 * endDrawing. A single TransformState serves as shared scratch. composeItemMatrix resets its
 * model-view and rebuilds it, so each result must be copied before the next item is composed.
 */
#include "renderer/frame.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/status.h"
#include "objects/mesh.h"
#include "renderer/pipeline.h"
#include "renderer/precache.h"
#include "renderer/transform.h"
#include "scene/scene.h"

namespace mirvak {

namespace {

constexpr float kDegreesPerRadian = 180.0f / 3.1415927f;

// Channels 0..2 are position, 3..5 are heading, pitch and bank, and 6..8 are scale. A missing
// channel reads 0, except a scale channel, which reads 1 so that an item without scale keys keeps
// its size.
float channelValue(const SceneItem& item, int k, float t) {
    if (item.channels && k < item.channelCount) return evaluateEnvelope(item.channels[k], t);
    return k >= 6 ? 1.0f : 0.0f;
}

float sceneScale(const Scene& scene) { return scene.unitScale > 0.0f ? scene.unitScale : 1.0f; }

float frameTime(const Scene& scene, float fraction) {
    // LightWave's 30 frames per second when the file gives no rate.
    const float fps = scene.FramesPerSecond > 0.0f ? scene.FramesPerSecond : 30.0f;
    // Seconds into the preview span. For example, last frame 60 with no rate (30 fps) and fraction
    // 0.5 gives 60 / 30 × 0.5 = 1 s.
    return scene.PreviewLastFrame / fps * fraction;
}

// Parent numbers are 1-based, and 0 or less means no parent. Any number past the scene's items
// gives null instead of reading out of range.
SceneItem* itemAt(const Scene& scene, std::int32_t parent) {
    if (parent <= 0 || parent > scene.itemCount || parent > kMaxSceneItems) return nullptr;
    return scene.items[parent - 1];
}

}  // namespace

void fillItemTransform(ItemTransform& record, const SceneItem& item, float s, float t) {
    // x and z are negated and heading is offset by 180°, which mirrors the scene's axes into the
    // pipeline's. Angle channels are converted from radians to degrees, and position and scale
    // carry the scene's unit scale s.
    record.tx = -channelValue(item, 0, t) * s;
    record.ty = channelValue(item, 1, t) * s;
    record.tz = -channelValue(item, 2, t) * s;
    record.pitch = channelValue(item, 4, t) * kDegreesPerRadian;
    record.heading = channelValue(item, 3, t) * kDegreesPerRadian + 180.0f;
    record.bank = -(channelValue(item, 5, t) * kDegreesPerRadian);
    record.sx = channelValue(item, 6, t) * s;
    record.sy = channelValue(item, 7, t) * s;
    record.sz = channelValue(item, 8, t) * s;
    for (int k = 0; k < 3; ++k) record.pivot[k] = item.pivot[k];
}

void applyItemTransform(TransformState& t, const ItemTransform& r, float s) {
    // The own item's scale carries s, so its pivot is divided by s here.
    translate(t, -r.pivot[0] / s, -r.pivot[1] / s, r.pivot[2] / s);
    rotate(t, -r.bank, 0, 0, 1);
    rotate(t, -r.pitch, 1, 0, 0);
    // This undoes the 180° that fillItemTransform added. The net turn is the channel's heading
    // negated (−h − 360°, which is the same turn).
    rotate(t, -r.heading - 180.0f, 0, 1, 0);
    scale(t, r.sx, r.sy, r.sz);
    translate(t, -r.tx, r.ty, r.tz);
}

void applyCameraTransform(TransformState& t, const CameraPose& c) {
    // negHeading is already negated, so the double negation below turns by the camera's own
    // heading.
    translate(t, -c.x, -c.y, c.z);
    rotate(t, -c.bank, 0, 0, 1);
    rotate(t, -c.negHeading, 0, 1, 0);
    rotate(t, c.pitch, 1, 0, 0);
}

// A name such as "Head.smile" matches a map named "smile", because a map name without a dot is
// compared with the part after the first dot. A map name with a dot is compared with the whole
// name. Only the first match is set; with no match, nothing changes.
void setMorphWeight(Mesh* mesh, const char* name, float weight) {
    if (!mesh || !name) return;
    const char* dot = std::strchr(name, '.');
    for (std::int32_t k = 0; k < mesh->morphMapCount && k < kMaxMorphMaps; ++k) {
        MorphMap& map = mesh->morphMaps[k];
        const char* wanted = (!std::strchr(map.name, '.') && dot) ? dot + 1 : name;
        if (std::strcmp(map.name, wanted) == 0) {
            map.weight = weight;
            return;
        }
    }
}

void blendMorphTarget(Mesh* mesh, const Mesh* target, float amount) {
    if (!mesh || !target || !mesh->points || !mesh->restPoints) return;
    // Points are rebuilt from rest each frame, so blends never accumulate. With amount 0.25, each
    // point is 0.75 × rest + 0.25 × target. Points past the target's count, or every point when
    // the target has no rest points, return to rest.
    const std::int32_t both = target->restPoints ? std::min(mesh->pointCount, target->pointCount) : 0;
    const float keep = 1.0f - amount;
    for (std::int32_t i = 0; i < mesh->pointCount; ++i) {
        const Vec3& a = mesh->restPoints[i];
        if (i < both) {
            const Vec3& b = target->restPoints[i];
            mesh->points[i] = {keep * a.x + amount * b.x, keep * a.y + amount * b.y, keep * a.z + amount * b.z};
        } else {
            mesh->points[i] = a;
        }
    }
    if (!mesh->normals || !mesh->restNormals) return;
    const std::int32_t normalsBoth =
        target->restNormals ? std::min(mesh->normalCount, std::min(target->normalCount, target->pointCount)) : 0;
    for (std::int32_t i = 0; i < mesh->normalCount; ++i) {
        const Vec3& a = mesh->restNormals[i];
        if (i < normalsBoth) {
            const Vec3& b = target->restNormals[i];
            mesh->normals[i] = {keep * a.x + amount * b.x, keep * a.y + amount * b.y, keep * a.z + amount * b.z};
        } else {
            mesh->normals[i] = a;
        }
    }
}

void applyEndomorphs(Mesh* mesh) {
    if (!mesh || mesh->morphMapCount <= 0 || !mesh->points || !mesh->restPoints) return;
    const std::int32_t maps = std::min(mesh->morphMapCount, kMaxMorphMaps);
    // Each point is its rest position plus every map's offset times that map's weight. The weights
    // are those set by setMorphWeight earlier in the frame. Maps without offsets add nothing.
    for (std::int32_t i = 0; i < mesh->pointCount; ++i) {
        Vec3 p = mesh->restPoints[i];
        for (std::int32_t k = 0; k < maps; ++k) {
            const MorphMap& map = mesh->morphMaps[k];
            if (!map.offsets) continue;
            p.x += map.weight * map.offsets[i].x;
            p.y += map.weight * map.offsets[i].y;
            p.z += map.weight * map.offsets[i].z;
        }
        mesh->points[i] = p;
    }
    if (!mesh->normals || !mesh->restNormals) return;
    const std::int32_t normals = std::min(mesh->normalCount, mesh->pointCount);
    for (std::int32_t i = 0; i < normals; ++i) {
        Vec3 n = mesh->restNormals[i];
        for (std::int32_t k = 0; k < maps; ++k) {
            const MorphMap& map = mesh->morphMaps[k];
            if (!map.morphNormals) continue;
            // A morph normal is the whole normal of the morphed shape: blend towards it.
            const Vec3& rest = mesh->restNormals[i];
            // With weight 0.5 the normal moves halfway from rest towards the morph normal. Several
            // maps add their shifts together.
            n.x += map.weight * (map.morphNormals[i].x - rest.x);
            n.y += map.weight * (map.morphNormals[i].y - rest.y);
            n.z += map.weight * (map.morphNormals[i].z - rest.z);
        }
        mesh->normals[i] = n;
    }
}

namespace {

// Model-view := the item's own transform, its ancestors' (nearest first) and
// the camera's, as every item of the frame is placed. A chain that loops or
// outgrows the scratch stops.
void composeItemMatrix(TransformState& t, const Scene& scene, const SceneItem& item, const CameraPose& camera, float s,
                       float time, ItemTransform (&chain)[kAncestorChainMax]) {
    matrixMode(t, kModelViewMode);
    loadIdentity(t);
    ItemTransform own;
    fillItemTransform(own, item, s, time);
    applyItemTransform(t, own, s);
    if (item.parent > 0) {
        const SceneItem* parent = itemAt(scene, item.parent);
        int count = 0;
        // These checks stop an item that names itself as parent, and a parent whose parent is
        // itself.
        if (parent && parent->parent != item.parent && parent != &item) {
            // The limit also stops longer loops: the walk can take no more steps than there are
            // items or scratch entries.
            const int limit = std::min(kAncestorChainMax, std::max(scene.itemCount, 0));
            for (const SceneItem* p = parent; p && count < limit; p = itemAt(scene, p->parent)) {
                // Ancestors are filled with s = 1, so their scale stays as keyed; only their
                // translation is multiplied by s below.
                fillItemTransform(chain[count++], *p, 1.0f, time);
                if (p->parent > 0 && itemAt(scene, p->parent) == p) break;  // names itself
            }
        }
        for (int k = 0; k < count; ++k) {
            const ItemTransform& a = chain[k];
            translate(t, -a.pivot[0], -a.pivot[1], a.pivot[2]);
            rotate(t, -a.bank, 0, 0, 1);
            rotate(t, -a.pitch, 1, 0, 0);
            rotate(t, -a.heading - 180.0f, 0, 1, 0);
            scale(t, a.sx, a.sy, a.sz);
            translate(t, -a.tx * s, a.ty * s, a.tz * s);
        }
    }
    applyCameraTransform(t, camera);
}

// The frame's lights in eye space: every light item placed as an object item
// would be, or LightWave's default light when the scene has none.
void evaluateLights(LightSet& lights, TransformState& t, const Scene& scene, const CameraPose& camera, float s,
                    float time, ItemTransform (&chain)[kAncestorChainMax]) {
    for (int k = 0; k < 3; ++k) {
        const float c = scene.AmbientColor[k] * scene.AmbientIntensity;
        // Negative, NaN and infinite products become 0. For example, colour 1 with intensity −0.5
        // gives no ambient light.
        lights.ambient[k] = c > 0.0f && std::isfinite(c) ? c : 0.0f;
    }
    lights.count = 0;
    bool any = false;
    for (const SceneItem* item = scene.firstLight; item; item = item->next) {
        if (!item->light) continue;
        // Any light item counts, even one past kMaxLights. Once a light item exists the default
        // light is never added, even if none fit.
        any = true;
        if (lights.count >= kMaxLights) break;
        composeItemMatrix(t, scene, *item, camera, s, time, chain);
        lights.lights[lights.count++] = eyeLight(*item->light, t.modelView, time);
    }
    if (any) return;
    matrixMode(t, kModelViewMode);
    loadIdentity(t);
    ItemTransform own;
    own.heading = kDefaultLightHeading + 180.0f;  // as fillItemTransform turns a heading channel
    own.pitch = kDefaultLightPitch;
    own.sx = own.sy = own.sz = s;
    applyItemTransform(t, own, s);
    applyCameraTransform(t, camera);
    lights.lights[lights.count++] = defaultEyeLight(t.modelView);
}

// Multiplies t's current matrix by a bone's rest transform within its parent,
// placed as an item's transform is (so a bone at rest deforms nothing, to the
// last bit of the same arithmetic).
void applyBoneRest(TransformState& t, const BoneRecord& b) {
    ItemTransform r;
    // The rest position and direction are used as they stand, mirrored like a channel (x and z
    // negated, heading +180, bank negated).
    r.tx = -b.BoneRestPosition[0];
    r.ty = b.BoneRestPosition[1];
    r.tz = -b.BoneRestPosition[2];
    r.heading = b.BoneRestDirection[0] + 180.0f;
    r.pitch = b.BoneRestDirection[1];
    r.bank = -b.BoneRestDirection[2];
    r.sx = r.sy = r.sz = 1.0f;
    applyItemTransform(t, r, 1.0f);
}

// Inverse of an affine matrix (rows 0..2; the 4th row is 0 0 0 1), in double.
// A singular one (a bone scaled to nothing) gives the identity.
void invertAffine(const Matrix& m, double out[12]) {
    // m is read as rows of four with translation in m[3], m[7] and m[11]. The 3 × 3 part is
    // inverted by adjugate over determinant, and the translation becomes −R⁻¹·t.
    const double a = m[0], b = m[1], c = m[2], d = m[4], e = m[5], f = m[6], g = m[8], h = m[9], i = m[10];
    const double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    // A NaN determinant fails the > test and falls back to the identity, like a near-zero one.
    if (!(std::fabs(det) > 1e-30) || !std::isfinite(det)) {
        const double identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
        std::copy(identity, identity + 12, out);
        return;
    }
    const double r[9] = {(e * i - f * h) / det, (c * h - b * i) / det, (b * f - c * e) / det,
                         (f * g - d * i) / det, (a * i - c * g) / det, (c * d - a * f) / det,
                         (d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det};
    for (int row = 0; row < 3; ++row) {
        out[row * 4 + 0] = r[row * 3 + 0];
        out[row * 4 + 1] = r[row * 3 + 1];
        out[row * 4 + 2] = r[row * 3 + 2];
        out[row * 4 + 3] = -(r[row * 3 + 0] * m[3] + r[row * 3 + 1] * m[7] + r[row * 3 + 2] * m[11]);
    }
}

}  // namespace

void evaluateBones(BoneBinding& binding, const Scene& scene, float time) {
    TransformState t;
    for (std::int32_t j = 0; j < binding.boneCount; ++j) {
        const std::int32_t first = binding.firstBone + j;
        // A bone outside the scene, or a binding without matrices, is skipped and its matrix keeps
        // its last value.
        if (first < 0 || first >= scene.boneCount || !binding.matrices) continue;
        // Rest and current, each the bone's own then its parents' up to the object.
        // Parent loops were cut when the scene was read; the bound is for safety alone.
        matrixMode(t, kModelViewMode);
        loadIdentity(t);
        // Bones are walked from this bone up through parentBone, which is 1-based, so 0 gives −1
        // and ends the walk. The step bound allows at most boneCount + 1 bones.
        for (std::int32_t b = first, steps = 0; b >= 0 && b < scene.boneCount && steps <= scene.boneCount;
             ++steps) {
            const BoneRecord& bone = *scene.bones[b]->bone;
            applyBoneRest(t, bone);
            b = bone.parentBone - 1;
        }
        double restInverse[12];
        invertAffine(t.modelView, restInverse);
        loadIdentity(t);
        // This is the same walk using the animated channels, giving the bone's current transform.
        for (std::int32_t b = first, steps = 0; b >= 0 && b < scene.boneCount && steps <= scene.boneCount;
             ++steps) {
            const SceneItem& item = *scene.bones[b];
            ItemTransform own;
            fillItemTransform(own, item, 1.0f, time);
            applyItemTransform(t, own, 1.0f);
            b = item.bone->parentBone - 1;
        }
        const Matrix& c = t.modelView;
        float* out = binding.matrices[j];
        for (int row = 0; row < 3; ++row) {
            for (int col = 0; col < 4; ++col) {
                // Each output row is current × rest⁻¹, and translation is added only in column 3.
                // A bone at rest yields the identity, so it moves no point.
                double v = c[row * 4 + 0] * restInverse[col] + c[row * 4 + 1] * restInverse[4 + col] +
                           c[row * 4 + 2] * restInverse[8 + col];
                if (col == 3) v += c[row * 4 + 3];
                out[row * 4 + col] = float(v);
            }
        }
    }
}

CameraPose sceneCameraPose(const Scene& scene, float fraction) {
    const float time = frameTime(scene, fraction);
    const float s = sceneScale(scene);
    CameraPose camera;
    // Only the first camera item is read. Without one, the CameraPose defaults are returned.
    if (const SceneItem* item = scene.firstCamera; item && item->camera) {
        camera.x = channelValue(*item, 0, time) * s;
        camera.y = channelValue(*item, 1, time) * s;
        camera.z = channelValue(*item, 2, time) * s;
        camera.pitch = channelValue(*item, 4, time) * kDegreesPerRadian;
        camera.negHeading = -(channelValue(*item, 3, time) * kDegreesPerRadian);
        camera.bank = channelValue(*item, 5, time) * kDegreesPerRadian;
    }
    return camera;
}

void evaluateScene(DrawList& list, TransformState& t, Scene& scene, float fraction, float scrollPhase, int width,
                   int height, const CameraPose* seenFrom, WorkerPool* workers) {
    const float time = frameTime(scene, fraction);
    const float s = sceneScale(scene);
    float zoom = scene.ZoomFactor;
    if (scene.zoomEnvelope) zoom = evaluateEnvelope(*scene.zoomEnvelope, time);
    // The default zoom is used only when there is no camera and no zoom envelope and the zoom read
    // is not positive.
    if (!scene.firstCamera && !scene.zoomEnvelope && !(zoom > 0.0f)) zoom = kDefaultCameraZoom;
    // LightWave's 640 × 480 frame when the file gives no size.
    const bool sized = scene.frameWidth > 0 && scene.frameHeight > 0;
    const float aspect = sized ? float(scene.frameWidth) / float(scene.frameHeight) : 640.0f / 480.0f;
    setCameraProjection(t, zoom, aspect, width, height);
    list.projection = t.projection;
    list.projection[14] = 1.0f;  // the pipeline's view direction is +z
    list.scrollPhase = scrollPhase;
    // Precache bits belong to the scene's own camera, so a view from another pose draws
    // everything.
    list.usePrecache = scene.hasPrecache == 1 && !seenFrom;

    // The camera pose; a scene without a camera keeps the default one.
    const CameraPose camera = seenFrom ? *seenFrom : sceneCameraPose(scene, fraction);

    ItemTransform chain[kAncestorChainMax];
    evaluateLights(list.lights, t, scene, camera, s, time, chain);
    list.count = 0;
    // Every object item takes a list entry, including entries without a mesh and null objects.
    // This keeps entry indices in step with the precache bits that drawPass reads per entry.
    for (SceneItem* item = scene.firstObject; item && list.count < kMaxSceneItems; item = item->next) {
        DrawItem& d = list.items[list.count++];
        Mesh* mesh = item->mesh;
        d.mesh = mesh;
        d.opacity = 1.0f;
        d.morphed = false;
        if (!mesh) continue;
        for (std::int32_t k = 0; k < item->morfFormCount && k < kMaxMorfForms; ++k) {
            const MorfFormSlot& slot = item->morfForms[k];
            // A morph form without an envelope gets weight 0.
            setMorphWeight(mesh, slot.name, slot.envelope ? evaluateEnvelope(*slot.envelope, time) : 0.0f);
        }
        const Mesh* target = nullptr;
        float amount = 0.0f;
        // morphTarget is a 1-based object index. Null objects and out-of-range indices get no
        // target.
        if (item->morphTarget > 0 && !mesh->isNull && item->morphTarget <= scene.objectCount &&
            item->morphTarget <= kMaxSceneObjects) {
            target = scene.objects[item->morphTarget - 1];
            amount = item->morphAmountEnvelope ? evaluateEnvelope(*item->morphAmountEnvelope, time) : item->morphAmount;
            // A refined subpatch object blends its cage, below.
            if (!mesh->subdivision) blendMorphTarget(mesh, target, amount);
        }
        // Without a dissolve the item draws with the mesh's own opacity (100 as loaded: opaque).
        d.opacity = mesh->opacity;
        // With a dissolve of 0.3, the opacity becomes 0.7, replacing the mesh's own value.
        if (item->hasDissolve == 1) {
            const float dissolve =
                item->dissolveEnvelope ? evaluateEnvelope(*item->dissolveEnvelope, time) : item->dissolve;
            d.opacity = 1.0f - dissolve;
        }
        if (mesh->isNull) continue;  // a transform only: nothing is drawn from it
        const bool morphs = mesh->morphMapCount > 0 || target;
        // Unlike morphs, this flag counts a morph target by number alone and also counts bones.
        d.morphed = mesh->morphMapCount > 0 || item->morphTarget > 0 || item->boneBinding;

        composeItemMatrix(t, scene, *item, camera, s, time, chain);
        d.modelView = t.modelView;
        // A morph target is never drawn by itself: its working points stay as they are.
        // A refined subpatch object morphs its cage, and its refined points follow.
        if (mesh->isMorphTarget) continue;
        // Bones deform in object space, before the item's own transform; a
        // refined object's cage, before its refined points are made from it.
        BoneBinding* bones = item->boneBinding;
        // The bone matrices are computed before either branch deforms points with them.
        if (bones) evaluateBones(*bones, scene, time);
        if (mesh->subdivision) {
            morphCage(*mesh, target, amount);
            if (bones) deformByBones(*mesh, *bones, true, item->UseMorphedPositions != 0, workers);
            refineCage(*mesh);
        } else {
            applyEndomorphs(mesh);
            if (bones) {
                deformByBones(*mesh, *bones, morphs, item->UseMorphedPositions != 0, workers);
                // Reflections read the mesh's normals: those of the deformed shape.
                if (mesh->needsNormals && mesh->normals && bones->normalCounters)
                    computeVertexNormals(*mesh, mesh->normals, bones->normalCounters, nullptr);
            }
        }
    }
}

void drawPass(RenderContext& c, const DrawList& list, int pass) {
    for (std::int32_t i = 0; i < list.count; ++i) {
        if (list.usePrecache) {
            // Pass 0 consumes one precache bit per entry, in list order. Pass 1 reuses the
            // recorded result, so the passes must run in this order and pass 0 must visit every
            // entry.
            if (pass == 0) c.skipped[i] = precacheBit(c.precache) == 0;
            if (c.skipped[i]) continue;
        }
        const DrawItem& item = list.items[i];
        if (!item.mesh || item.mesh->isNull) continue;
        drawObject(c, list, item, pass);
    }
}

int renderFrame(RenderContext& c, Scene& scene, const RenderTarget& target, const FrameOptions& options) {
    evaluateScene(c.drawList, c.transform, scene, options.frameFraction, options.scrollPhase, target.width,
                  target.height, options.camera, c.workers);
    // The precache is advanced only when it is in use and its file is loaded; otherwise it is
    // stopped.
    if (c.drawList.usePrecache && scene.precacheFile.data) {
        seekPrecacheFrame(c.precache, scene.precacheFile.bytes(), options.frameFraction);
    } else {
        stopPrecache(c.precache);
    }
    beginDrawing(c, c.drawList, target, options);
    drawPass(c, c.drawList, 0);
    // Pass 1 relies on the skipped flags that pass 0 has just written.
    drawPass(c, c.drawList, 1);
    endDrawing(c);
    return kOk;
}

}  // namespace mirvak
