// An object file on its own, shown as a scene of our making: the object on a
// turntable, a camera that frames it, LightWave's default light.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/status.h"
#include "objects/mesh.h"
#include "scene/scene.h"
#include "storage/content.h"

namespace mirvak {

namespace {

constexpr float kTwoPi = 6.2831853f;
constexpr float kDegreesToRadians = 3.1415927f / 180.0f;

template <typename T>
T* newRecords(std::int32_t count) {
    T* block = trackedAllocArray<T>(count);
    if (block)
        for (std::int32_t i = 0; i < count; ++i) new (block + i) T();
    return block;
}

// An envelope holding value at every time.
bool setConstant(Envelope& envelope, float value) {
    Key* key = newRecords<Key>(1);
    if (!key) return false;
    key->value = value;
    key->shape = kShapeLinear;
    linkKeys(envelope, key, 1);
    envelope.preBehavior = envelope.postBehavior = kBehaviorConstant;
    return true;
}

// The nine channels of an item: position, heading, pitch, bank (radians), scale.
Envelope* newChannels(SceneItem& item) {
    item.channels = newRecords<Envelope>(9);
    item.channelCount = item.channels ? 9 : 0;
    return item.channels;
}

}  // namespace

bool isObjectPath(std::string_view path) {
    auto endsWith = [path](std::string_view ext) {
        if (path.size() < ext.size()) return false;
        const std::string_view tail = path.substr(path.size() - ext.size());
        for (std::size_t i = 0; i < ext.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(tail[i])) != ext[i]) return false;
        return true;
    };
    return endsWith(".lwo") || endsWith(".lwob");
}

ObjectBounds objectBounds(const Mesh& mesh) {
    ObjectBounds b;
    if (!mesh.points || mesh.pointCount <= 0) return b;
    Vec3 lo = mesh.points[0], hi = mesh.points[0];
    std::int32_t finite = 0;
    for (std::int32_t i = 0; i < mesh.pointCount; ++i) {
        const Vec3& p = mesh.points[i];
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) continue;
        if (finite++ == 0) lo = hi = p;
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    if (finite == 0) return b;
    const float c[3] = {(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f};
    double r2 = 0.0;
    for (std::int32_t i = 0; i < mesh.pointCount; ++i) {
        const Vec3& p = mesh.points[i];
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) continue;
        const double dx = p.x - c[0], dy = p.y - c[1], dz = p.z - c[2];
        r2 = std::max(r2, dx * dx + dy * dy + dz * dz);
    }
    // The stored frame has z negated; the scene's items are placed in LightWave's.
    b.centre[0] = c[0];
    b.centre[1] = c[1];
    b.centre[2] = -c[2];
    b.radius = float(std::sqrt(r2));
    return b;
}

int loadObjectScene(Content& content, Scene* scene, const char* path, ProgressFn progress, int subpatchLevel, int frameWidth,
                    int frameHeight) {
    if (!scene || !path) return kMissingArgument;
    const auto start = std::chrono::steady_clock::now();
    std::snprintf(scene->path, sizeof scene->path, "%s", path);
    Scene& s = *scene;
    s.PreviewFirstFrame = 0.0f;
    s.PreviewLastFrame = kTurntableSeconds * kTurntableFramesPerSecond;
    s.PreviewFrameStep = 1.0f;
    s.FramesPerSecond = kTurntableFramesPerSecond;
    // Rendered, the turn's frames end one before the first comes round again: a loop.
    s.FirstFrame = 0.0f;
    s.LastFrame = s.PreviewLastFrame - 1.0f;
    s.FrameStep = 1.0f;
    s.unitScale = 1.0f;
    s.ZoomFactor = kTurntableZoom;
    s.frameWidth = frameWidth > 0 ? frameWidth : 640;
    s.frameHeight = frameHeight > 0 ? frameHeight : 480;
    for (int k = 0; k < 3; ++k) {
        s.BackdropColor[k] = kTurntableBackdrop[k];
        s.AmbientColor[k] = 1.0f;
    }
    s.AmbientIntensity = kTurntableAmbient;

    SceneItem* object = newRecords<SceneItem>(1);
    SceneItem* camera = newRecords<SceneItem>(1);
    if (!object || !camera || !(object->mesh = newRecords<Mesh>(1)) ||
        !(camera->camera = newRecords<CameraRecord>(1)) || !newChannels(*object) || !newChannels(*camera)) {
        logLine("Not enough memory");
        return kOutOfMemory;
    }
    int rc = kOk;
    {
        // The object stands where a scene would: its pictures are looked for from
        // its folder and those above it, as a scene's objects are from the scene's.
        const SceneLookups lookups(content, path, path);
        const int level =
            subpatchLevel >= 0 ? std::min(subpatchLevel, kMaxSubpatchLevel) : kDefaultSubpatchLevel;
        rc = loadObject(content, object->mesh, path, 1.0f, progress, kFirstLayer, level);
    }
    if (rc != kOk) {
        logLine("Error : can not load %s !", path);
        return rc;
    }
    object->kind = kItemObject;
    camera->kind = kItemCamera;
    std::snprintf(camera->camera->name, sizeof camera->camera->name, "%s", "Camera");
    s.items[0] = object;
    s.items[1] = camera;
    s.itemCount = 2;
    s.objects[0] = object->mesh;
    s.objectCount = 1;
    s.firstObject = object;
    s.firstCamera = camera;
    s.triangleTotal = object->mesh->triangleCount;

    // The object turns about the vertical axis through its centre, scaled to a
    // sphere of radius kTurntableRadius: tiny and huge objects alike stay in the
    // depth buffer's range and in front of the near plane.
    const ObjectBounds bounds = objectBounds(*object->mesh);
    float size = bounds.radius > 0.0f ? kTurntableRadius / bounds.radius : 1.0f;
    if (!std::isfinite(size) || !(size > 0.0f)) size = 1.0f;
    for (int k = 0; k < 3; ++k) object->pivot[k] = bounds.centre[k];
    Envelope* o = object->channels;
    Envelope* c = camera->channels;
    bool ok = setConstant(o[0], 0.0f) && setConstant(o[1], 0.0f) && setConstant(o[2], 0.0f) &&
              setConstant(o[4], 0.0f) && setConstant(o[5], 0.0f) && setConstant(o[6], size) &&
              setConstant(o[7], size) && setConstant(o[8], size);
    // One turn in kTurntableSeconds, repeated.
    if (Key* turn = ok ? newRecords<Key>(2) : nullptr) {
        turn[0].shape = turn[1].shape = kShapeLinear;
        turn[1].time = kTurntableSeconds;
        turn[1].value = kTwoPi;
        linkKeys(o[3], turn, 2);
        o[3].preBehavior = kBehaviorConstant;
        o[3].postBehavior = kBehaviorRepeat;
    } else {
        ok = false;
    }
    // The camera looks down at the centre from kTurntableElevation, so far away
    // that the sphere fills kTurntableFill of the frame's height (or width, when
    // the frame is taller than wide). The renderer projects from one unit behind
    // the camera (w is the eye distance + 1): that point sees the sphere under
    // the half angle that fills the frame so.
    const float aspect = float(s.frameWidth) / float(s.frameHeight);
    const float halfView = std::atan(kTurntableFill * std::min(1.0f, aspect) / kTurntableZoom);
    const float distance = kTurntableRadius / std::sin(halfView) - 1.0f;
    const float pitch = kTurntableElevation * kDegreesToRadians;
    const float cameraChannels[9] = {
        0.0f, distance * std::sin(pitch), -distance * std::cos(pitch), 0.0f, pitch, 0.0f, 1.0f, 1.0f, 1.0f};
    for (int k = 0; k < 9; ++k) ok = ok && setConstant(c[k], cameraChannels[k]);
    if (!ok) {
        logLine("Not enough memory");
        return kOutOfMemory;
    }
    const auto took = std::chrono::steady_clock::now() - start;
    s.loadTime = std::int32_t(std::chrono::duration_cast<std::chrono::milliseconds>(took).count());
    return kOk;
}

}  // namespace mirvak
