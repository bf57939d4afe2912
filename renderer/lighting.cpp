#include "renderer/lighting.h"

#include <algorithm>
#include <cmath>

#include "objects/mesh.h"
#include "scene/scene.h"

namespace mirvak {

namespace {

constexpr float kRadiansPerDegree = 3.1415927f / 180.0f;

float dot3(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// v scaled to length 1; a zero or non-finite vector becomes 0.
void normalise(float v[3]) {
    const float l = std::sqrt(dot3(v, v));
    if (!(l > 0.0f) || !std::isfinite(l)) {
        v[0] = v[1] = v[2] = 0.0f;
        return;
    }
    v[0] /= l;
    v[1] /= l;
    v[2] /= l;
}

// Where the item's origin and +z end up in eye space. Object space holds z
// negated, so the file's +z is (0, 0, −1) there; eye space negates x and z of
// the model-view product.
void placeLight(EyeLight& light, const Matrix& m) {
    light.position[0] = -m[3];
    light.position[1] = m[7];
    light.position[2] = -m[11];
    light.direction[0] = m[2];
    light.direction[1] = -m[6];
    light.direction[2] = m[10];
    normalise(light.direction);
}

// A light factor or colour channel kept finite and not negative.
float sane(float v) { return v > 0.0f && std::isfinite(v) ? v : 0.0f; }

// Share of a spot's light reaching a point whose direction from the light makes
// cosAngle with the axis: 1 inside the inner cone, 0 outside the rim, falling
// linearly with the angle across the soft edge.
float spotFactor(const EyeLight& l, float cosAngle) {
    if (cosAngle >= l.cosInner) return 1.0f;
    if (cosAngle <= l.cosCone) return 0.0f;
    const float angle = std::acos(std::clamp(cosAngle, -1.0f, 1.0f));
    return std::clamp((l.cone - angle) / l.edge, 0.0f, 1.0f);
}

}  // namespace

EyeLight eyeLight(const LightRecord& record, const Matrix& modelView, float t) {
    EyeLight light;
    light.kind = record.lightType == kLightPoint || record.lightType == kLightSpot ? record.lightType : kLightDistant;
    const float intensity = record.intensityEnvelope ? evaluateEnvelope(*record.intensityEnvelope, t) : record.intensity;
    // A negative intensity would take light away: LightWave allows it, this renderer does not.
    for (int k = 0; k < 3; ++k) light.colour[k] = sane(record.color[k]) * sane(intensity);
    placeLight(light, modelView);
    if (light.kind == kLightSpot) {
        const float cone = record.coneAngleEnvelope ? evaluateEnvelope(*record.coneAngleEnvelope, t)
                                                    : record.coneAngle * kRadiansPerDegree;
        const float edge = record.edgeAngleEnvelope ? evaluateEnvelope(*record.edgeAngleEnvelope, t)
                                                    : record.edgeAngle * kRadiansPerDegree;
        light.cone = std::clamp(sane(cone), 0.0f, 3.1415927f);
        light.edge = std::clamp(sane(edge), 0.0f, light.cone);
        light.cosCone = std::cos(light.cone);
        light.cosInner = std::cos(light.cone - light.edge);
    }
    return light;
}

EyeLight defaultEyeLight(const Matrix& modelView) {
    EyeLight light;
    light.kind = kLightDistant;
    light.colour[0] = light.colour[1] = light.colour[2] = 1.0f;
    placeLight(light, modelView);
    return light;
}

SurfaceLight surfaceLight(const Surface& surface, bool textured) {
    SurfaceLight s;
    for (int k = 0; k < 3; ++k) s.colour[k] = textured ? 255.0f : float(surface.color[k]);
    s.diffuse = sane(surface.diffuse);
    s.luminosity = sane(surface.luminosity);
    s.specular = sane(surface.specular);
    s.exponent = std::exp2(10.0f * std::clamp(surface.glossiness, 0.0f, 1.0f) + 2.0f);
    s.doubleSided = surface.doubleSided != 0;
    // specular × 255 × h^exponent < 0.5 for h below this (lights of intensity 1):
    // most vertices skip the power. Brighter lights can lose up to their
    // intensity times half a step there.
    if (s.specular > 0.0f) s.glint = std::pow(std::min(1.0f, 0.5f / (255.0f * s.specular)), 1.0f / s.exponent);
    return s;
}

Shade shadeVertex(const LightSet& lights, const SurfaceLight& surface, const float position[3],
                  const float normal[3]) {
    float n[3] = {normal[0], normal[1], normal[2]};
    const bool specular = surface.specular > 0.0f;
    // Towards the eye, which sits at the origin; only a double-sided or shiny
    // surface looks at it (a square root and three divisions a vertex).
    float view[3] = {-position[0], -position[1], -position[2]};
    if (specular || surface.doubleSided) normalise(view);
    if (surface.doubleSided && dot3(n, view) < 0.0f) {
        n[0] = -n[0];
        n[1] = -n[1];
        n[2] = -n[2];
    }
    float diffuse[3] = {lights.ambient[0], lights.ambient[1], lights.ambient[2]};
    float highlight[3] = {};
    const int count = std::clamp(lights.count, 0, kMaxLights);
    for (int i = 0; i < count; ++i) {
        const EyeLight& l = lights.lights[i];
        float toLight[3];
        if (l.kind == kLightDistant) {
            toLight[0] = -l.direction[0];
            toLight[1] = -l.direction[1];
            toLight[2] = -l.direction[2];
        } else {
            toLight[0] = l.position[0] - position[0];
            toLight[1] = l.position[1] - position[1];
            toLight[2] = l.position[2] - position[2];
            normalise(toLight);
        }
        const float lambert = dot3(n, toLight);
        if (!(lambert > 0.0f)) continue;
        float share = 1.0f;
        if (l.kind == kLightSpot) {
            share = spotFactor(l, -dot3(toLight, l.direction));
            if (share <= 0.0f) continue;
        }
        for (int k = 0; k < 3; ++k) diffuse[k] += l.colour[k] * lambert * share;
        if (specular) {
            // Blinn: the half-way vector between the light and the eye.
            float half[3] = {toLight[0] + view[0], toLight[1] + view[1], toLight[2] + view[2]};
            normalise(half);
            const float h = dot3(n, half);
            if (h > surface.glint) {
                const float peak = std::pow(h, surface.exponent) * share;
                for (int k = 0; k < 3; ++k) highlight[k] += l.colour[k] * peak;
            }
        }
    }
    float out[3];
    for (int k = 0; k < 3; ++k) {
        const float v = surface.colour[k] * (surface.luminosity + surface.diffuse * diffuse[k]) +
                        255.0f * surface.specular * highlight[k];
        out[k] = v < 255.0f ? (v > 0.0f ? v : 0.0f) : 255.0f;  // NaN to 0
    }
    return {out[0], out[1], out[2]};
}

void shadeVertices(const LightSet& lights, const SurfaceLight& surface, const Matrix& m, const RenderVertex* eye,
                   std::int32_t eyeCount, const std::int32_t* points, const Vec3* normals, Shade* out,
                   std::int32_t count) {
    if (!eye || !points || !normals || !out) return;
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int32_t p = points[i];
        if (p < 0 || p >= eyeCount) {
            out[i] = Shade{};
            continue;
        }
        const Vec3& v = normals[i];
        // The 3×3 part turns the normal as it turns the points; x and z negated as theirs are.
        float n[3] = {-(m[0] * v.x + m[1] * v.y + m[2] * v.z), m[4] * v.x + m[5] * v.y + m[6] * v.z,
                      -(m[8] * v.x + m[9] * v.y + m[10] * v.z)};
        normalise(n);
        const float position[3] = {eye[p].x, eye[p].y, eye[p].z};
        out[i] = shadeVertex(lights, surface, position, n);
    }
}

}  // namespace mirvak
