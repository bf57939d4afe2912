/*
 * Evaluates keyed animation curves. linkKeys chains an array of keys into an envelope.
 * evaluateEnvelope first maps a time outside the keys through the pre- or post-behaviour, then
 * finds the span around it and interpolates by the shape of that span's end key. TCB, Hermite and
 * Bezier spans blend the end values with tangents from outgoingTangent and incomingTangent, which
 * look one key further out when there is one. 2-D Bezier spans solve the time curve for its
 * parameter by bisection, then read the value curve at that parameter.
 */
#include "scene/envelope.h"

#include <cmath>

namespace mirvak {

// A count of zero or less leaves the envelope empty, with a null first key and no links made, so
// it evaluates to 0.
void linkKeys(Envelope& envelope, Key* keys, std::int32_t count) {
    envelope.firstKey = count > 0 ? keys : nullptr;
    envelope.keyCount = count > 0 ? count : 0;
    for (std::int32_t i = 0; i < count; ++i) {
        keys[i].prev = i > 0 ? &keys[i - 1] : nullptr;
        keys[i].next = i + 1 < count ? &keys[i + 1] : nullptr;
    }
}

float wrapTime(float v, float lo, float hi, float* count) {
    const float r = hi - lo;
    if (r == 0.0f) {
        if (count) *count = 0.0f;
        return lo;
    }
    // lo + v - r·floor(v/r), not lo + (v - lo) mod r: keys at 1 and 3 wrap 3.5 to 2.5.
    const float w = lo + v - r * std::floor(v / r);
    // Example: keys at 1 and 3 with v = 3.5 give w = 2.5 and h = -0.5, so (2.5 - 3.5) / 2 - 0.5 =
    // -1 truncates to -1 and the count is 1: one range down.
    if (count) {
        const float h = w > v ? 0.5f : -0.5f;
        *count = -std::trunc((w - v) / r + h);
    }
    return w;
}

void hermiteBasis(float u, float& h1, float& h2, float& h3, float& h4) {
    const float u2 = u * u;
    const float u3 = u * u2;
    h2 = 3.0f * u2 - u3 - u3;
    h1 = 1.0f - h2;
    h4 = u3 - u2;
    h3 = h4 - u2 + u;
}

// With a previous key the tangent is scaled by this span's length over the two spans' length. With
// zero tension, continuity and bias, a = b = 1, so the tangent is that ratio times (k1.value -
// p.value).
float outgoingTangent(const Key& k0, const Key& k1) {
    const Key* p = k0.prev;
    switch (k0.shape) {
    case kShapeTcb: {
        const float a = (1.0f - k0.tension) * (1.0f + k0.continuity) * (1.0f + k0.bias);
        const float b = (1.0f - k0.tension) * (1.0f - k0.continuity) * (1.0f - k0.bias);
        const float d = k1.value - k0.value;
        if (p) return (k1.time - k0.time) / (k1.time - p->time) * (a * (k0.value - p->value) + b * d);
        return b * d;
    }
    case kShapeHermite:
    case kShapeBezier:
        if (p) return k0.params[1] * ((k1.time - k0.time) / (k1.time - p->time));
        return k0.params[1];
    case kShapeLinear: {
        const float d = k1.value - k0.value;
        if (p) return (k1.time - k0.time) / (k1.time - p->time) * (k0.value - p->value + d);
        return d;
    }
    case kShapeBezier2: {
        // The handle's value offset stretched to the span: a 2 s span with handle (0.5, 1) gives 2
        // / 0.5 = 4.
        const float t = (k1.time - k0.time) * k0.params[3];
        // A handle of no length would divide by zero: treat it as very short.
        return std::fabs(k0.params[2]) > 0.00001f ? t / k0.params[2] : t * 100000.0f;
    }
    default:
        return 0.0f;
    }
}

// The mirror of outgoingTangent: the following key n, and not a previous one, sets the scale and
// the second difference.
float incomingTangent(const Key& k0, const Key& k1) {
    const Key* n = k1.next;
    switch (k1.shape) {
    case kShapeTcb: {
        const float a = (1.0f - k1.tension) * (1.0f - k1.continuity) * (1.0f + k1.bias);
        const float b = (1.0f - k1.tension) * (1.0f + k1.continuity) * (1.0f - k1.bias);
        const float d = k1.value - k0.value;
        if (n) return (k1.time - k0.time) / (n->time - k0.time) * (b * (n->value - k1.value) + a * d);
        return a * d;
    }
    case kShapeHermite:
    case kShapeBezier:
        if (n) return k1.params[0] * ((k1.time - k0.time) / (n->time - k0.time));
        return k1.params[0];
    case kShapeLinear: {
        const float d = k1.value - k0.value;
        if (n) return (k1.time - k0.time) / (n->time - k0.time) * (n->value - k1.value + d);
        return d;
    }
    case kShapeBezier2: {
        const float t = (k1.time - k0.time) * k1.params[1];
        return std::fabs(k1.params[0]) > 0.00001f ? t / k1.params[0] : t * 100000.0f;
    }
    default:
        return 0.0f;
    }
}

float bezierValue(float x0, float x1, float x2, float x3, float u) {
    const float c = 3.0f * (x1 - x0);
    const float b = 3.0f * (x2 - x1) - c;
    const float a = x3 - x0 - c - b;
    const float u2 = u * u;
    const float u3 = u2 * u;
    return a * u3 + b * u2 + c * u + x0;
}

// Bisection takes the time curve as rising with u: a value above time moves the upper bound down.
float bezierParameter(float x0, float x1, float x2, float x3, float time) {
    float lo = 0.0f, hi = 1.0f, u = 0.5f;
    // The time curve may never come within 0.0001 of time (time outside the span's
    // range, or beyond single precision): after the last halving u is as close as
    // bisection can get, so it is the answer.
    for (int i = 0; i < kBezierHalvings; ++i) {
        u = lo + (hi - lo) * 0.5f;
        const float v = bezierValue(x0, x1, x2, x3, u);
        if (std::fabs(time - v) <= 0.0001f) break;
        if (v > time) hi = u;
        else lo = u;
    }
    return u;
}

// When k0 is not a 2-D Bezier key, its outgoing control point lies a third of the way along the
// span in time, and a third of k0's outgoing tangent in value. The incoming point is always k1's
// handle.
float bezier2Value(const Key& k0, const Key& k1, float time) {
    const float x = k0.shape == kShapeBezier2 ? k0.time + k0.params[2] : k0.time + (k1.time - k0.time) / 3.0f;
    const float u = bezierParameter(k0.time, x, k1.time + k1.params[0], k1.time, time);
    const float y = k0.shape == kShapeBezier2 ? k0.value + k0.params[3] : k0.value + outgoingTangent(k0, k1) / 3.0f;
    return bezierValue(k0.value, y, k1.value + k1.params[1], k1.value, u);
}

namespace {

// Applies a behaviour that moves the time (repeat, oscillate, offset repeat) over
// first..last; other codes leave t as it is.
float behaviorTime(std::int32_t behavior, float t, const Key& first, const Key& last, float& offset) {
    float n = 0.0f;
    switch (behavior) {
    case kBehaviorRepeat:
        return wrapTime(t, first.time, last.time);
    case kBehaviorOscillate:
        t = wrapTime(t, first.time, last.time, &n);
        // An odd count plays this pass backwards. fmod keeps the sign, so both -1 and 1 flip.
        if (std::fmod(n, 2.0f) != 0.0f) t = first.time + last.time - t;
        return t;
    case kBehaviorOffsetRepeat:
        t = wrapTime(t, first.time, last.time, &n);
        // Each range moved adds the envelope's total rise: keys valued 0 and 10 with one range
        // moved down give an offset of 10.
        offset = n * (last.value - first.value);
        return t;
    default:
        return t;
    }
}

}  // namespace

// Both the count and the first pointer are checked, so an envelope whose list is shorter than its
// count still ends at its last linked key.
float evaluateEnvelope(const Envelope& envelope, float t) {
    const Key* first = envelope.firstKey;
    if (envelope.keyCount <= 0 || !first) return 0.0f;
    if (envelope.keyCount == 1 || !first->next) return first->value;

    const Key* last = first;
    while (last->next) last = last->next;
    float offset = 0.0f;

    if (t < first->time) {
        switch (envelope.preBehavior) {
        case kBehaviorReset: return 0.0f;
        case kBehaviorConstant: return first->value;
        case kBehaviorLinear:
            // The slope is the first span's outgoing tangent per second, so the line leaves the
            // first key smoothly.
            return (t - first->time) * outgoingTangent(*first, *first->next) / (first->next->time - first->time) +
                   first->value;
        default: t = behaviorTime(envelope.preBehavior, t, *first, *last, offset);
        }
    } else if (t > last->time) {
        switch (envelope.postBehavior) {
        case kBehaviorReset: return 0.0f;
        case kBehaviorConstant: return last->value;
        case kBehaviorLinear:
            return (t - last->time) * incomingTangent(*last->prev, *last) / (last->time - last->prev->time) +
                   last->value;
        default: t = behaviorTime(envelope.postBehavior, t, *first, *last, offset);
        }
    }

    // Outside the keys with an unknown behaviour the search stops at the first or the
    // last span, which is then extrapolated (u < 0 or u > 1); it never walks off the list.
    const Key* k0 = first;
    while (k0->next != last && t > k0->next->time) k0 = k0->next;
    const Key* k1 = k0->next;

    // Exact key times return the key's own value and skip the division below.
    if (t == k0->time) return k0->value + offset;
    if (t == k1->time) return k1->value + offset;

    const float u = (t - k0->time) / (k1->time - k0->time);
    // The end key's shape decides the span, as KeyShape says. An unknown shape yields only the
    // repeat offset.
    switch (k1->shape) {
    case kShapeTcb:
    case kShapeHermite:
    case kShapeBezier: {
        float h1, h2, h3, h4;
        hermiteBasis(u, h1, h2, h3, h4);
        return h1 * k0->value + h2 * k1->value + h3 * outgoingTangent(*k0, *k1) + h4 * incomingTangent(*k0, *k1) +
               offset;
    }
    case kShapeLinear: return k0->value + u * (k1->value - k0->value) + offset;
    case kShapeStepped: return k0->value + offset;
    case kShapeBezier2: return bezier2Value(*k0, *k1, t) + offset;
    default: return offset;
    }
}

}  // namespace mirvak
