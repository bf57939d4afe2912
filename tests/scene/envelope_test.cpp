#include "scene/envelope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace mirvak {
namespace {

// Keys written as {value, time, shape} with optional extra fields, linked in order.
struct Curve {
    std::vector<Key> keys;
    Envelope envelope;
    Curve(std::vector<Key> k, int pre = kBehaviorReset, int post = kBehaviorReset) : keys(std::move(k)) {
        linkKeys(envelope, keys.data(), std::int32_t(keys.size()));
        envelope.preBehavior = pre;
        envelope.postBehavior = post;
    }
    float at(float t) const { return evaluateEnvelope(envelope, t); }
};

Key key(float value, float time, int shape = kShapeTcb) {
    Key k;
    k.value = value;
    k.time = time;
    k.shape = shape;
    return k;
}

TEST(Envelope, EmptyAndSingleKey) {
    const Envelope none;
    const Curve one({key(3, 1)}, kBehaviorReset, kBehaviorReset);
    for (float t : {-100.0f, 0.0f, 1.0f, 2.5f, 1e9f}) {
        EXPECT_EQ(evaluateEnvelope(none, t), 0.0f) << t;
        EXPECT_EQ(one.at(t), 3.0f) << t;
    }
}

TEST(Envelope, TcbWithZeroParametersThroughThreeKeys) {
    const Curve c({key(0, 0), key(1, 1), key(0, 2)});
    EXPECT_FLOAT_EQ(c.at(0.5f), 0.625f);
    EXPECT_FLOAT_EQ(c.at(1.5f), 0.625f);  // mirror image
}

// Keys (0, 0) and (2, 10), the second linear, under every behaviour.
TEST(Envelope, BehavioursOfALinearSpan) {
    struct Case { const char* name; int pre, post; float t, expect; };
    const Case cases[] = {
        {"inside", kBehaviorReset, kBehaviorReset, 1.0f, 5.0f},
        {"post repeat", kBehaviorReset, kBehaviorRepeat, 3.0f, 5.0f},
        {"post offset repeat", kBehaviorReset, kBehaviorOffsetRepeat, 3.0f, 15.0f},
        {"post offset repeat twice", kBehaviorReset, kBehaviorOffsetRepeat, 5.0f, 25.0f},
        {"post oscillate", kBehaviorReset, kBehaviorOscillate, 2.5f, 7.5f},
        {"post oscillate second pass", kBehaviorReset, kBehaviorOscillate, 4.5f, 2.5f},
        {"post constant", kBehaviorReset, kBehaviorConstant, 5.0f, 10.0f},
        {"post reset", kBehaviorConstant, kBehaviorReset, 5.0f, 0.0f},
        {"post linear", kBehaviorReset, kBehaviorLinear, 3.0f, 15.0f},
        {"pre reset", kBehaviorReset, kBehaviorConstant, -1.0f, 0.0f},
        {"pre constant", kBehaviorConstant, kBehaviorReset, -1.0f, 0.0f},
        {"pre repeat", kBehaviorRepeat, kBehaviorReset, -0.5f, 7.5f},
        {"pre offset repeat", kBehaviorOffsetRepeat, kBehaviorReset, -1.0f, -5.0f},
        {"pre oscillate", kBehaviorOscillate, kBehaviorReset, -0.5f, 2.5f},
        // The first key is TCB: its outgoing tangent with no previous key is the whole rise.
        {"pre linear", kBehaviorLinear, kBehaviorReset, -1.0f, -5.0f},
        // Unknown codes extrapolate the first or last span instead of walking off the keys.
        {"pre unknown", 9, kBehaviorReset, -1.0f, -5.0f},
        {"post unknown", kBehaviorReset, 6, 3.0f, 15.0f},
        {"post negative code", kBehaviorReset, -1, 4.0f, 20.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Curve curve({key(0, 0), key(10, 2, kShapeLinear)}, c.pre, c.post);
        EXPECT_FLOAT_EQ(curve.at(c.t), c.expect);
    }
}

TEST(Envelope, UnknownPostBehaviourStaysOnTheLastSpan) {
    // Three keys: the last span is flat, so extrapolating it gives its value.
    const Curve c({key(0, 0), key(10, 1, kShapeLinear), key(10, 2, kShapeLinear)}, 7, 7);
    EXPECT_FLOAT_EQ(c.at(3.0f), 10.0f);
    EXPECT_FLOAT_EQ(c.at(100.0f), 10.0f);
    EXPECT_FLOAT_EQ(c.at(-1.0f), -10.0f);
}

TEST(Envelope, RepeatWrapsFromZeroNotFromTheFirstKey) {
    EXPECT_FLOAT_EQ(wrapTime(3.5f, 1.0f, 3.0f), 2.5f);
    const Curve c({key(0, 1), key(10, 3, kShapeLinear)}, kBehaviorReset, kBehaviorRepeat);
    EXPECT_FLOAT_EQ(c.at(3.5f), 7.5f);  // the value at 2.5, not at 1.5
}

TEST(Envelope, WrapTimeCounts) {
    struct Case { float v, lo, hi, w, n; };
    const Case cases[] = {
        {3.0f, 0.0f, 2.0f, 1.0f, 1.0f}, {5.0f, 0.0f, 2.0f, 1.0f, 2.0f}, {-1.0f, 0.0f, 2.0f, 1.0f, -1.0f},
        {-3.0f, 0.0f, 2.0f, 1.0f, -2.0f}, {7.0f, 4.0f, 4.0f, 4.0f, 0.0f},
    };
    for (const Case& c : cases) {
        float n = 99;
        EXPECT_FLOAT_EQ(wrapTime(c.v, c.lo, c.hi, &n), c.w) << c.v;
        EXPECT_FLOAT_EQ(n, c.n) << c.v;
    }
}

TEST(Envelope, SteppedHoldsTheFirstValueUntilTheNextKey) {
    const Curve c({key(4, 0), key(9, 2, kShapeStepped)});
    for (float t : {0.0f, 0.5f, 1.0f, 1.999f}) EXPECT_EQ(c.at(t), 4.0f) << t;
    EXPECT_EQ(c.at(2.0f), 9.0f);
}

// Every shape once, with values worked out by hand.
TEST(Envelope, EveryShapeByHand) {
    // Hermite and 1-D Bezier: outgoing tangent 2 at the first key, incoming 0.5 at the
    // second; at u = 0.5 the weights are 0.5, 0.5, 0.125, -0.125.
    for (int shape : {kShapeHermite, kShapeBezier}) {
        Key a = key(0, 0, shape), b = key(1, 1, shape);
        a.params[1] = 2.0f;
        b.params[0] = 0.5f;
        const Curve c({a, b});
        EXPECT_FLOAT_EQ(c.at(0.5f), 0.5f + 0.25f - 0.0625f) << shape;
    }
    // TCB with tension 1: both tangents vanish, leaving the Hermite blend 0.5.
    {
        Key a = key(0, 0), b = key(1, 1);
        a.tension = b.tension = 1.0f;
        EXPECT_FLOAT_EQ(Curve({a, b}).at(0.5f), 0.5f);
    }
    // TCB with continuity and bias 0.5 on a lone pair: outgoing b·d with
    // b = (1-c)(1-bias) = 0.25; incoming a·d with a = (1-c)(1+bias) = 0.75.
    // At u = 0.5: 0.5 + 0.125·0.25 - 0.125·0.75.
    {
        Key a = key(0, 0), b = key(1, 1);
        a.continuity = b.continuity = 0.5f;
        a.bias = b.bias = 0.5f;
        EXPECT_FLOAT_EQ(Curve({a, b}).at(0.5f), 0.5f + 0.03125f - 0.09375f);
    }
    // Linear: a straight line.
    EXPECT_FLOAT_EQ(Curve({key(2, 1), key(6, 3, kShapeLinear)}).at(1.5f), 3.0f);
    // 2-D Bezier with handles a third of the span long and flat: time runs linearly,
    // the value follows 3u² - 2u³.
    {
        Key a = key(0, 0, kShapeBezier2), b = key(1, 1, kShapeBezier2);
        a.params[2] = 1.0f / 3.0f;
        b.params[0] = -1.0f / 3.0f;
        const Curve c({a, b});
        EXPECT_FLOAT_EQ(c.at(0.5f), 0.5f);
        EXPECT_NEAR(c.at(0.25f), 0.15625f, 1e-4f);
    }
    // An unknown shape gives only the offset.
    EXPECT_EQ(Curve({key(5, 0), key(7, 1, 12)}).at(0.5f), 0.0f);
}

TEST(Envelope, ExactKeyTimesGiveTheKeyValuePlusOffset) {
    for (int shape = kShapeTcb; shape <= kShapeBezier2 + 1; ++shape) {
        SCOPED_TRACE(shape);
        Key a = key(1, 0, shape), b = key(3, 1, shape), c = key(-2, 2, shape);
        a.params[0] = b.params[1] = 7.0f;
        const Curve curve({a, b, c}, kBehaviorReset, kBehaviorOffsetRepeat);
        EXPECT_EQ(curve.at(0.0f), 1.0f);
        EXPECT_EQ(curve.at(1.0f), 3.0f);
        EXPECT_EQ(curve.at(2.0f), -2.0f);
        EXPECT_EQ(curve.at(3.0f), 3.0f - 3.0f);  // one range on: offset -2 - 1
    }
}

TEST(Envelope, BezierParameterEndsOutsideTheCurve) {
    // Time beyond the curve's range: bisection runs to its bound and stays at an end.
    EXPECT_NEAR(bezierParameter(0, 1, 2, 3, 50.0f), 1.0f, 1e-6f);
    EXPECT_NEAR(bezierParameter(0, 1, 2, 3, -50.0f), 0.0f, 1e-6f);
    // Values too large for 0.0001 to be reachable in single precision.
    const float u = bezierParameter(1e7f, 1e7f + 1, 1e7f + 2, 1e7f + 3, 1e7f + 1.5f);
    EXPECT_GE(u, 0.0f);
    EXPECT_LE(u, 1.0f);
    // A reachable time converges.
    EXPECT_NEAR(bezierValue(0, 1, 2, 3, bezierParameter(0, 1, 2, 3, 1.2f)), 1.2f, 1e-4f);
}

TEST(Envelope, CoincidingKeyTimesDoNotCrash) {
    for (int shape = kShapeTcb; shape <= kShapeBezier2; ++shape) {
        for (int behavior = kBehaviorReset; behavior <= kBehaviorLinear + 1; ++behavior) {
            const Curve c({key(0, 1, shape), key(1, 1, shape), key(2, 1, shape)}, behavior, behavior);
            for (float t : {-1.0f, 0.5f, 1.0f, 1.5f, 3.0f}) (void)c.at(t);
        }
    }
    const Curve c({key(0, 0), key(1, 1), key(2, 1), key(3, 2)});
    EXPECT_EQ(c.at(1.0f), 1.0f);
    (void)c.at(1.5f);
}

TEST(Envelope, NonFiniteTimesDoNotCrash) {
    for (int behavior = kBehaviorReset; behavior <= kBehaviorLinear; ++behavior) {
        const Curve c({key(0, 0), key(1, 1), key(5, 2, kShapeBezier2)}, behavior, behavior);
        for (float t : {NAN, INFINITY, -INFINITY, 3e38f, -3e38f}) (void)c.at(t);
    }
}

}  // namespace
}  // namespace mirvak
