// Keyed curves: every animated value of a scene, and their evaluation.
//
// Follows LightWave's envelope semantics: Kochanek–Bartels (TCB) splines, Hermite
// and one-dimensional Bezier spans, linear and stepped spans, and two-dimensional
// Bezier spans solved for time by bisection. Single precision throughout: the
// player must give the same values on every build.
#pragma once

#include <cstdint>

namespace mirvak {

// Shape of the span that ends at a key.
enum KeyShape : std::int32_t {
    kShapeTcb = 0, kShapeHermite = 1, kShapeBezier = 2, kShapeLinear = 3, kShapeStepped = 4, kShapeBezier2 = 5,
};

// What an envelope does before its first and after its last key.
enum Behavior : std::int32_t {
    kBehaviorReset = 0, kBehaviorConstant = 1, kBehaviorRepeat = 2,
    kBehaviorOscillate = 3, kBehaviorOffsetRepeat = 4, kBehaviorLinear = 5,
};

struct Key {
    float value = 0;
    float time = 0;             // seconds
    std::int32_t shape = kShapeTcb;
    float tension = 0;          // TCB only
    float continuity = 0;
    float bias = 0;
    // Hermite, Bezier: [0] incoming, [1] outgoing tangent.
    // 2-D Bezier: [0], [1] incoming handle (time, value offset); [2], [3] outgoing handle.
    float params[4] = {};
    Key* next = nullptr;
    Key* prev = nullptr;
};

// Keys in file order, which must be ascending time; nothing sorts them.
struct Envelope {
    Key* firstKey = nullptr;
    std::int32_t keyCount = 0;  // 0 for an envelope no block filled: evaluates to 0
    std::int32_t preBehavior = kBehaviorReset;
    std::int32_t postBehavior = kBehaviorReset;
};

// Links count keys of an array in order and makes them the envelope's keys.
void linkKeys(Envelope& envelope, Key* keys, std::int32_t count);

// The envelope's value at time seconds. Never fails: keys at coinciding times give
// infinite or undefined values, not a crash.
float evaluateEnvelope(const Envelope& envelope, float time);

// ---- Helpers of the evaluation, open for tests ------------------------------------

// v wrapped into [lo, hi); count (when wanted) is how many ranges v was moved by,
// negative when moved up. Kept in a float so that no time can overflow an int.
float wrapTime(float v, float lo, float hi, float* count = nullptr);
// Hermite weights of u: h1, h2 for the end values, h3, h4 for the tangents.
void hermiteBasis(float u, float& h1, float& h2, float& h3, float& h4);
// Tangent leaving k0 towards k1, by k0's shape.
float outgoingTangent(const Key& k0, const Key& k1);
// Tangent arriving at k1 from k0, by k1's shape.
float incomingTangent(const Key& k0, const Key& k1);
// The cubic Bezier with control values x0..x3 at u.
float bezierValue(float x0, float x1, float x2, float x3, float u);
// The u in [0, 1] where the Bezier time curve reaches time, by bisection. Stops
// after kBezierHalvings when time is outside the curve's range or precision runs out.
constexpr int kBezierHalvings = 64;
float bezierParameter(float x0, float x1, float x2, float x3, float time);
// Value at time on a span whose end key k1 has the 2-D Bezier shape.
float bezier2Value(const Key& k0, const Key& k1, float time);

}  // namespace mirvak
