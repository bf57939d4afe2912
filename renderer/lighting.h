// Lighting: a scene's lights and ambient light evaluated once per frame into
// eye space, and the shade of one vertex under them (Gouraud: the rasterisers
// interpolate the corners' shades).
//
// Eye space is the pipeline's (renderer/clip.h): camera at the origin, +z
// forward, x negated from the model-view product. Every vector here is in it.
// Shades are per channel 0..255: for an untextured surface its colour at the
// vertex, for a textured one what its texels are multiplied by (255 = × 1).
#pragma once

#include <cstdint>

#include "renderer/clip.h"
#include "renderer/transform.h"

namespace mirvak {

struct LightRecord;
struct Surface;
struct Vec3;

constexpr int kMaxLights = 64;  // lights past this many in one scene are not drawn

enum LightKind : std::int32_t { kLightPoint = 1, kLightSpot = 2, kLightDistant = 3 };

// One light at one moment.
struct EyeLight {
    std::int32_t kind = kLightDistant;
    float colour[3] = {};       // colour × intensity, 1 = full
    float position[3] = {};     // point and spot
    float direction[3] = {};    // unit, the way it shines; distant and spot
    float cosCone = -1.0f;      // spot: cos of the rim's angle from the axis; nothing outside
    float cosInner = -1.0f;     // spot: cos of (rim − soft edge); full light inside
    float cone = 0.0f;          // spot: rim angle, radians
    float edge = 0.0f;          // spot: soft edge, radians
};

// What lights a frame: written by the scene's evaluation, read while drawing.
struct LightSet {
    std::int32_t count = 0;
    EyeLight lights[kMaxLights];
    float ambient[3] = {};      // AmbientColor × AmbientIntensity
};

// A surface's light factors as shadeVertex reads them.
struct SurfaceLight {
    float colour[3] = {};       // 0..255; 255, 255, 255 for a textured surface
    float diffuse = 1.0f;
    float luminosity = 0.0f;
    float specular = 0.0f;
    float exponent = 64.0f;     // Blinn exponent, from the glossiness
    float glint = 0.0f;         // N·H below which the highlight adds less than half a colour step
    bool doubleSided = false;   // a normal turned from the eye is turned round
};

// One vertex's shade, red, green, blue in 0..255.
struct Shade {
    float r = 0.0f, g = 0.0f, b = 0.0f;
};

// ---- lighting.cpp ------------------------------------------------------------------

// LightWave's light for a scene without one: distant, intensity 1, white,
// heading 45° and pitch 35° (from the upper left, in front of the camera).
constexpr float kDefaultLightHeading = 45.0f;
constexpr float kDefaultLightPitch = 35.0f;

// The light of record at time t (seconds) seen through modelView, the item's
// composed object → eye matrix as an object item's is built (its own channels,
// ancestors, camera). A record without "LightType" is distant; a spot's soft
// edge is held inside its cone.
EyeLight eyeLight(const LightRecord& record, const Matrix& modelView, float t);
// The default light through modelView (built from the default heading and pitch).
EyeLight defaultEyeLight(const Matrix& modelView);
// The surface's factors; the Blinn exponent is 2^(10 × glossiness + 2).
SurfaceLight surfaceLight(const Surface& surface, bool textured);
// colour = surface × (luminosity + diffuse × (ambient + Σ light × max(0, N·L) ×
// spot)) + 255 × specular × Σ light × max(0, N·H)^exponent × spot, clamped to
// 0..255; position and normal in eye space, the normal of length 1 (a zero
// normal gets ambient and luminosity only).
Shade shadeVertex(const LightSet& lights, const SurfaceLight& surface, const float position[3],
                  const float normal[3]);
// Shades of count smoothing vertices: vertex i stands on eye[points[i]] (the
// object's eye-space points, eyeCount of them) with the object-space normal
// normals[i] turned by modelView's 3×3 part and renormalised. A vertex whose
// point is out of range is black.
void shadeVertices(const LightSet& lights, const SurfaceLight& surface, const Matrix& modelView,
                   const RenderVertex* eye, std::int32_t eyeCount, const std::int32_t* points, const Vec3* normals,
                   Shade* out, std::int32_t count);

}  // namespace mirvak
