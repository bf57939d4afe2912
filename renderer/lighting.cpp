#include "renderer/lighting.h"

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

namespace {

// The normal of smoothing vertex i turned into eye space and renormalised, and
// its shade; black when its point is out of range.
Shade shadeOne(const LightSet& lights, const SurfaceLight& surface, const Matrix& m, const RenderVertex* eye,
               std::int32_t eyeCount, std::int32_t p, const Vec3& v) {
    if (p < 0 || p >= eyeCount) return Shade{};
    // The 3×3 part turns the normal as it turns the points; x and z negated as theirs are.
    float n[3] = {-(m[0] * v.x + m[1] * v.y + m[2] * v.z), m[4] * v.x + m[5] * v.y + m[6] * v.z,
                  -(m[8] * v.x + m[9] * v.y + m[10] * v.z)};
    normalise(n);
    const float position[3] = {eye[p].x, eye[p].y, eye[p].z};
    return shadeVertex(lights, surface, position, n);
}

#if defined(__SSE2__)
// Four vertices side by side: every operation of shadeOne lane by lane, in the
// same order, so that each lane's shade is the one shadeOne gives (the build
// contracts no multiply-add, and packed square roots and divisions round as
// scalar ones do). A selection stands for each skipped step, never an added
// zero, which would turn −0 into +0.
struct Four {
    __m128 x, y, z;
};

inline __m128 dot4(const Four& a, const Four& b) {
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(a.x, b.x), _mm_mul_ps(a.y, b.y)), _mm_mul_ps(a.z, b.z));
}

inline __m128 select4(__m128 mask, __m128 yes, __m128 no) {
    return _mm_or_ps(_mm_and_ps(mask, yes), _mm_andnot_ps(mask, no));
}

inline __m128 negate4(__m128 v) { return _mm_xor_ps(v, _mm_set1_ps(-0.0f)); }

// normalise lane by lane: 0 where the length is 0, infinite or NaN.
inline void normalise4(Four& v) {
    const __m128 l = _mm_sqrt_ps(dot4(v, v));
    const __m128 ok = _mm_and_ps(_mm_cmpgt_ps(l, _mm_setzero_ps()),
                                 _mm_cmplt_ps(l, _mm_set1_ps(std::numeric_limits<float>::infinity())));
    v.x = _mm_and_ps(ok, _mm_div_ps(v.x, l));
    v.y = _mm_and_ps(ok, _mm_div_ps(v.y, l));
    v.z = _mm_and_ps(ok, _mm_div_ps(v.z, l));
}

// Whether shadeFour can stand for shadeVertex under these lights: spots take
// an arc cosine per vertex, left to the scalar path.
bool fourAtOnce(const LightSet& lights) {
    const int count = std::clamp(lights.count, 0, kMaxLights);
    for (int i = 0; i < count; ++i) {
        if (lights.lights[i].kind == kLightSpot) return false;
    }
    return true;
}

// Smoothing vertices i to i + 3 (points in range). Returns the lanes whose
// highlight needs a power, which the caller shades one by one instead.
int shadeFour(const LightSet& lights, const SurfaceLight& surface, const Matrix& m, const RenderVertex* eye,
              const std::int32_t* points, const Vec3* normals, Shade* out) {
    // Gathered in registers: vectors loaded from scalar stores just made
    // would wait for the stores to reach the cache.
    const RenderVertex &e0 = eye[points[0]], &e1 = eye[points[1]], &e2 = eye[points[2]], &e3 = eye[points[3]];
    const Four position{_mm_setr_ps(e0.x, e1.x, e2.x, e3.x), _mm_setr_ps(e0.y, e1.y, e2.y, e3.y),
                        _mm_setr_ps(e0.z, e1.z, e2.z, e3.z)};
    const Four v{_mm_setr_ps(normals[0].x, normals[1].x, normals[2].x, normals[3].x),
                 _mm_setr_ps(normals[0].y, normals[1].y, normals[2].y, normals[3].y),
                 _mm_setr_ps(normals[0].z, normals[1].z, normals[2].z, normals[3].z)};
    const auto turned = [&](int row) {
        const __m128 first = _mm_mul_ps(_mm_set1_ps(m[row]), v.x);
        const __m128 second = _mm_mul_ps(_mm_set1_ps(m[row + 1]), v.y);
        return _mm_add_ps(_mm_add_ps(first, second), _mm_mul_ps(_mm_set1_ps(m[row + 2]), v.z));
    };
    Four n{negate4(turned(0)), turned(4), negate4(turned(8))};
    normalise4(n);

    const bool specular = surface.specular > 0.0f;
    Four view{negate4(position.x), negate4(position.y), negate4(position.z)};
    if (specular || surface.doubleSided) normalise4(view);
    if (surface.doubleSided) {
        const __m128 away = _mm_cmplt_ps(dot4(n, view), _mm_setzero_ps());
        n = {select4(away, negate4(n.x), n.x), select4(away, negate4(n.y), n.y),
             select4(away, negate4(n.z), n.z)};
    }
    __m128 diffuse[3] = {_mm_set1_ps(lights.ambient[0]), _mm_set1_ps(lights.ambient[1]),
                         _mm_set1_ps(lights.ambient[2])};
    __m128 glints = _mm_setzero_ps();
    const int count = std::clamp(lights.count, 0, kMaxLights);
    for (int i = 0; i < count; ++i) {
        const EyeLight& l = lights.lights[i];
        Four toLight;
        if (l.kind == kLightDistant) {
            toLight = {_mm_set1_ps(-l.direction[0]), _mm_set1_ps(-l.direction[1]),
                       _mm_set1_ps(-l.direction[2])};
        } else {
            toLight = {_mm_sub_ps(_mm_set1_ps(l.position[0]), position.x),
                       _mm_sub_ps(_mm_set1_ps(l.position[1]), position.y),
                       _mm_sub_ps(_mm_set1_ps(l.position[2]), position.z)};
            normalise4(toLight);
        }
        const __m128 lambert = dot4(n, toLight);
        const __m128 lit = _mm_cmpgt_ps(lambert, _mm_setzero_ps());
        for (int k = 0; k < 3; ++k) {
            const __m128 term = _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(l.colour[k]), lambert), _mm_set1_ps(1.0f));
            diffuse[k] = select4(lit, _mm_add_ps(diffuse[k], term), diffuse[k]);
        }
        if (specular) {
            Four half{_mm_add_ps(toLight.x, view.x), _mm_add_ps(toLight.y, view.y),
                      _mm_add_ps(toLight.z, view.z)};
            normalise4(half);
            const __m128 glint = _mm_cmpgt_ps(dot4(n, half), _mm_set1_ps(surface.glint));
            glints = _mm_or_ps(glints, _mm_and_ps(lit, glint));
        }
    }
    alignas(16) float channel[3][4];
    const __m128 highlight = _mm_mul_ps(_mm_set1_ps(255.0f * surface.specular), _mm_setzero_ps());
    for (int k = 0; k < 3; ++k) {
        const __m128 lightOf =
            _mm_add_ps(_mm_set1_ps(surface.luminosity), _mm_mul_ps(_mm_set1_ps(surface.diffuse), diffuse[k]));
        const __m128 value = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(surface.colour[k]), lightOf), highlight);
        // v < 255 ? (v > 0 ? v : 0) : 255, NaN to 255 as there.
        const __m128 low = select4(_mm_cmpgt_ps(value, _mm_setzero_ps()), value, _mm_setzero_ps());
        _mm_store_ps(channel[k], select4(_mm_cmplt_ps(value, _mm_set1_ps(255.0f)), low, _mm_set1_ps(255.0f)));
    }
    for (int k = 0; k < 4; ++k) out[k] = {channel[0][k], channel[1][k], channel[2][k]};
    return _mm_movemask_ps(glints);
}
#endif

}  // namespace

void shadeVertices(const LightSet& lights, const SurfaceLight& surface, const Matrix& m, const RenderVertex* eye,
                   std::int32_t eyeCount, const std::int32_t* points, const Vec3* normals, Shade* out,
                   std::int32_t count) {
    if (!eye || !points || !normals || !out) return;
    std::int32_t i = 0;
#if defined(__SSE2__)
    if (fourAtOnce(lights)) {
        for (; i + 4 <= count; i += 4) {
            bool inRange = true;
            for (int k = 0; k < 4; ++k) inRange = inRange && points[i + k] >= 0 && points[i + k] < eyeCount;
            const int again =
                inRange ? shadeFour(lights, surface, m, eye, points + i, normals + i, out + i) : 0xF;
            for (int k = 0; k < 4; ++k) {
                if (again >> k & 1) {
                    out[i + k] = shadeOne(lights, surface, m, eye, eyeCount, points[i + k], normals[i + k]);
                }
            }
        }
    }
#endif
    for (; i < count; ++i) out[i] = shadeOne(lights, surface, m, eye, eyeCount, points[i], normals[i]);
}

}  // namespace mirvak
