#include "renderer/lighting.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/maths.h"
#include "objects/mesh.h"
#include "renderer/frame.h"
#include "scene/scene.h"

namespace mirvak {
namespace {

constexpr float kPi = 3.1415927f;

// The model-view of an item at file position (x, y, z) turned by heading and
// pitch (degrees), seen by LightWave's default camera (at the origin, looking
// down +z), built as the frame renderer builds every item's.
Matrix itemMatrix(float x, float y, float z, float heading, float pitch) {
    fillTrigTables();  // the rotations read them
    TransformState t;
    matrixMode(t, kModelViewMode);
    loadIdentity(t);
    ItemTransform r;
    r.tx = -x;
    r.ty = y;
    r.tz = -z;
    r.heading = heading + 180.0f;  // as fillItemTransform turns the channel
    r.pitch = pitch;
    r.sx = r.sy = r.sz = 1.0f;
    applyItemTransform(t, r, 1.0f);
    applyCameraTransform(t, CameraPose{});
    return t.modelView;
}

LightRecord record(int type, float intensity, float cone = 30.0f, float edge = 5.0f) {
    LightRecord l;
    l.lightType = type;
    l.color[0] = l.color[1] = l.color[2] = 1.0f;
    l.intensity = intensity;
    l.coneAngle = cone;
    l.edgeAngle = edge;
    return l;
}

struct ShadeCase {
    std::string name;
    LightSet lights;
    SurfaceLight surface;
    float position[3];  // eye space: +z in front of the camera
    float normal[3];
    float expect[3];
};

LightSet one(const EyeLight& light, float ambient = 0.0f) {
    LightSet s;
    s.count = 1;
    s.lights[0] = light;
    s.ambient[0] = s.ambient[1] = s.ambient[2] = ambient;
    return s;
}

SurfaceLight grey(float diffuse = 1.0f, float luminosity = 0.0f, float specular = 0.0f) {
    SurfaceLight s;
    s.colour[0] = s.colour[1] = s.colour[2] = 200.0f;
    s.diffuse = diffuse;
    s.luminosity = luminosity;
    s.specular = specular;
    return s;
}

// A point 10 in front of the camera, at angle degrees off the z axis (towards +x), facing the origin.
struct Off {
    float position[3];
    float normal[3];
};
Off offAxis(float degrees) {
    const float a = degrees * kPi / 180.0f;
    return {{10.0f * std::sin(a), 0.0f, 10.0f * std::cos(a)}, {-std::sin(a), 0.0f, -std::cos(a)}};
}

TEST(Lighting, ShadeOfOneVertexUnderEachKindOfLight) {
    // Lights placed through item matrices: the distant one at heading 0 shines
    // along +z, away from the camera, onto faces that look at the camera; one
    // pitched 90° shines straight down.
    const LightSet ahead = one(eyeLight(record(kLightDistant, 1.0f), itemMatrix(0, 0, 0, 0, 0), 0.0f));
    const LightSet down = one(eyeLight(record(kLightDistant, 1.0f), itemMatrix(5, 7, 3, 0, 90), 0.0f));
    const LightSet point = one(eyeLight(record(kLightPoint, 1.0f), itemMatrix(0, 0, 0, 0, 0), 0.0f));
    const LightSet spot = one(eyeLight(record(kLightSpot, 1.0f, 30.0f, 10.0f), itemMatrix(0, 0, 0, 0, 0), 0.0f));
    const LightSet bright = one(eyeLight(record(kLightDistant, 3.0f), itemMatrix(0, 0, 0, 0, 0), 0.0f));
    const LightSet ambientOnly = [] {
        LightSet s;
        s.ambient[0] = 0.25f;
        s.ambient[1] = 0.5f;
        s.ambient[2] = 0.0f;
        return s;
    }();
    const Off inside = offAxis(0.0f), edge = offAxis(25.0f), outside = offAxis(40.0f), diagonal = offAxis(45.0f);
    SurfaceLight glossy = grey(0.0f, 0.0f, 0.5f);
    SurfaceLight twoSided = grey();
    twoSided.doubleSided = true;

    const ShadeCase cases[] = {
        {"distant, facing it", ahead, grey(), {0, 0, 10}, {0, 0, -1}, {200, 200, 200}},
        {"distant, turned away", ahead, grey(), {0, 0, 10}, {0, 0, 1}, {0, 0, 0}},
        {"distant pitched down, on an upward face", down, grey(), {0, 0, 10}, {0, 1, 0}, {200, 200, 200}},
        {"distant pitched down, on a face to the camera", down, grey(), {0, 0, 10}, {0, 0, -1}, {0, 0, 0}},
        {"distant, half diffuse", ahead, grey(0.5f), {0, 0, 10}, {0, 0, -1}, {100, 100, 100}},
        // Lambert's cosine: the point light at the camera lights a face looking
        // along −z from 45° off its normal.
        {"point, at 45°", point, grey(), {10, 0, 10}, {0, 0, -1}, {141.42f, 141.42f, 141.42f}},
        {"point, facing it at a distance", point, grey(), {0, 0, 1000}, {0, 0, -1}, {200, 200, 200}},
        {"spot, inside the inner cone", spot, grey(), {inside.position[0], 0, inside.position[2]},
         {inside.normal[0], 0, inside.normal[2]}, {200, 200, 200}},
        {"spot, half way across the soft edge", spot, grey(), {edge.position[0], 0, edge.position[2]},
         {edge.normal[0], 0, edge.normal[2]}, {100, 100, 100}},
        {"spot, outside the cone", spot, grey(), {outside.position[0], 0, outside.position[2]},
         {outside.normal[0], 0, outside.normal[2]}, {0, 0, 0}},
        {"point, off axis but facing it", point, grey(), {diagonal.position[0], 0, diagonal.position[2]},
         {diagonal.normal[0], 0, diagonal.normal[2]}, {200, 200, 200}},
        {"ambient only", ambientOnly, grey(), {0, 0, 10}, {0, 0, -1}, {50, 100, 0}},
        {"luminosity 1, no diffuse: the colour whatever the light", bright, grey(0.0f, 1.0f), {0, 0, 10}, {0, 0, 1},
         {200, 200, 200}},
        {"diffuse 0", ahead, grey(0.0f), {0, 0, 10}, {0, 0, -1}, {0, 0, 0}},
        // Light, eye and normal in line: the half-way vector is the normal, N·H = 1.
        {"specular peak", ahead, glossy, {0, 0, 10}, {0, 0, -1}, {127.5f, 127.5f, 127.5f}},
        {"specular, grazing", ahead, glossy, {0, 0, 10}, {1, 0, 0}, {0, 0, 0}},
        {"clamped to 255", bright, grey(), {0, 0, 10}, {0, 0, -1}, {255, 255, 255}},
        {"double-sided: a normal turned from the eye is turned round", ahead, twoSided, {0, 0, 10}, {0, 0, 1},
         {200, 200, 200}},
        {"one-sided surfaces are not turned", ahead, grey(), {0, 0, 10}, {0, 0, 1}, {0, 0, 0}},
    };
    for (const ShadeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Shade s = shadeVertex(c.lights, c.surface, c.position, c.normal);
        EXPECT_NEAR(s.r, c.expect[0], 0.5f);
        EXPECT_NEAR(s.g, c.expect[1], 0.5f);
        EXPECT_NEAR(s.b, c.expect[2], 0.5f);
    }
}

// Vertices shaded in a batch (several at a time where the lights allow) come
// out bit for bit as each shaded alone: random normals, points and lights,
// with zero, huge and not-a-number normals, points out of range, highlights,
// double-sided surfaces, negative zeros and every kind of light.
TEST(Lighting, VerticesShadeAsEachAloneInBatches) {
    std::mt19937 rng(21);
    auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    const Matrix m = itemMatrix(1, 2, 3, 30, 40);
    constexpr int kPoints = 64, kVertices = 203;  // not a whole number of batches
    std::vector<RenderVertex> eye(kPoints);
    for (RenderVertex& e : eye) {
        e.x = uniform(-20, 20);
        e.y = uniform(-20, 20);
        e.z = uniform(-5, 40);
    }
    eye[3].x = -0.0f;
    eye[4].z = 0.0f;
    for (int round = 0; round < 60; ++round) {
        LightSet lights;
        lights.count = round % 4;
        for (float& a : lights.ambient) a = round % 5 == 0 ? -0.0f : uniform(0, 0.3f);
        for (int i = 0; i < lights.count; ++i) {
            const int kinds[] = {kLightDistant, kLightPoint, kLightSpot};
            // A spot in every fifth round only: the others go several at a time.
            LightRecord r = record(kinds[round % 5 == 4 ? 2 : (round + i) % 2], uniform(0.2f, 1.5f));
            const Matrix place =
                itemMatrix(uniform(-9, 9), uniform(-9, 9), uniform(-9, 9), uniform(0, 360), uniform(-80, 80));
            lights.lights[i] = eyeLight(r, place, 0.0f);
        }
        SurfaceLight surface = grey(uniform(0, 1), round % 3 == 0 ? 0.0f : uniform(0, 0.5f),
                                    round % 2 ? uniform(0, 1) : 0.0f);
        surface.colour[1] = uniform(0, 255);
        surface.exponent = uniform(4, 4096);
        surface.glint = round % 6 == 1 ? 0.0f : uniform(0.5f, 1.0f);
        surface.doubleSided = round % 3 == 2;
        std::vector<std::int32_t> points(kVertices);
        std::vector<Vec3> normals(kVertices);
        for (int i = 0; i < kVertices; ++i) {
            points[i] = std::int32_t(rng() % kPoints);
            normals[i] = {uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)};
        }
        points[5] = -1;
        points[17] = kPoints;
        normals[7] = {0, 0, 0};
        normals[9] = {std::nanf(""), 0, 1};
        normals[11] = {1e30f, 1e30f, 0};
        normals[13] = {-0.0f, -0.0f, -0.0f};
        std::vector<Shade> batch(kVertices);
        shadeVertices(lights, surface, m, eye.data(), kPoints, points.data(), normals.data(), batch.data(),
                      kVertices);
        for (int i = 0; i < kVertices; ++i) {
            Shade alone;
            shadeVertices(lights, surface, m, eye.data(), kPoints, &points[i], &normals[i], &alone, 1);
            const float got[3] = {batch[i].r, batch[i].g, batch[i].b}, want[3] = {alone.r, alone.g, alone.b};
            for (int c = 0; c < 3; ++c) {
                ASSERT_EQ(std::bit_cast<std::uint32_t>(got[c]), std::bit_cast<std::uint32_t>(want[c]))
                    << "round " << round << " vertex " << i << " channel " << c << ": " << got[c] << " "
                    << want[c];
            }
        }
    }
}

TEST(Lighting, LightsFollowTheirItemsAndColours) {
    // A point light's position and a coloured light's colour × intensity.
    LightRecord r = record(kLightPoint, 0.5f);
    r.color[0] = 1.0f;
    r.color[1] = 0.5f;
    r.color[2] = 0.0f;
    const EyeLight l = eyeLight(r, itemMatrix(1, 2, 3, 30, 40), 0.0f);
    EXPECT_EQ(l.kind, kLightPoint);
    // Eye space negates x of the file's position.
    EXPECT_NEAR(l.position[0], -1.0f, 1e-4f);
    EXPECT_NEAR(l.position[1], 2.0f, 1e-4f);
    EXPECT_NEAR(l.position[2], 3.0f, 1e-4f);
    EXPECT_FLOAT_EQ(l.colour[0], 0.5f);
    EXPECT_FLOAT_EQ(l.colour[1], 0.25f);
    EXPECT_FLOAT_EQ(l.colour[2], 0.0f);
    // Heading 90° turns +z towards the file's +x, which eye space shows as −x.
    const EyeLight turned = eyeLight(record(kLightDistant, 1.0f), itemMatrix(0, 0, 0, 90, 0), 0.0f);
    EXPECT_NEAR(turned.direction[0], -1.0f, 1e-3f);
    EXPECT_NEAR(turned.direction[1], 0.0f, 1e-3f);
    EXPECT_NEAR(turned.direction[2], 0.0f, 1e-3f);
    // A record without a type is distant; a soft edge wider than the cone is held to it.
    EXPECT_EQ(eyeLight(record(0, 1.0f), itemMatrix(0, 0, 0, 0, 0), 0.0f).kind, kLightDistant);
    const EyeLight wide = eyeLight(record(kLightSpot, 1.0f, 10.0f, 50.0f), itemMatrix(0, 0, 0, 0, 0), 0.0f);
    EXPECT_FLOAT_EQ(wide.edge, wide.cone);
    // A negative or not-a-number intensity gives no light rather than taking light away.
    EXPECT_EQ(eyeLight(record(kLightDistant, -2.0f), itemMatrix(0, 0, 0, 0, 0), 0.0f).colour[0], 0.0f);
    EXPECT_EQ(eyeLight(record(kLightDistant, std::nanf("")), itemMatrix(0, 0, 0, 0, 0), 0.0f).colour[0], 0.0f);
}

TEST(Lighting, DefaultLightComesFromTheUpperLeftInFront) {
    fillTrigTables();
    TransformState t;
    ItemTransform r;
    r.heading = kDefaultLightHeading + 180.0f;
    r.pitch = kDefaultLightPitch;
    r.sx = r.sy = r.sz = 1.0f;
    applyItemTransform(t, r, 1.0f);
    const EyeLight l = defaultEyeLight(t.modelView);
    // It shines right (file +x, eye −x), down and away from the camera.
    EXPECT_LT(l.direction[0], 0.0f);
    EXPECT_LT(l.direction[1], 0.0f);
    EXPECT_GT(l.direction[2], 0.0f);
    EXPECT_NEAR(std::asin(-l.direction[1]) * 180.0f / kPi, kDefaultLightPitch, 0.1f);
}

TEST(Lighting, SurfaceFactorsAndGlossiness) {
    Surface s;
    s.color[0] = 10;
    s.color[1] = 20;
    s.color[2] = 30;
    s.glossiness = 0.4f;
    s.diffuse = 0.8f;
    s.specular = std::nanf("");
    const SurfaceLight flat = surfaceLight(s, false);
    EXPECT_FLOAT_EQ(flat.colour[2], 30.0f);
    EXPECT_FLOAT_EQ(flat.exponent, 64.0f);  // 2^(10 × 0.4 + 2)
    EXPECT_FLOAT_EQ(flat.diffuse, 0.8f);
    EXPECT_EQ(flat.specular, 0.0f);
    const SurfaceLight textured = surfaceLight(s, true);
    EXPECT_FLOAT_EQ(textured.colour[0], 255.0f);  // the texels carry the colour
}

}  // namespace
}  // namespace mirvak
