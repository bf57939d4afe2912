/*
 * Keeps one matrix per mode in a TransformState and edits whichever one currentMode selects. Loads
 * replace that matrix, while translate, scale and rotate build an elementary matrix and
 * premultiply it through multiplyCurrent. frustum and setCameraProjection build the projection
 * from these same calls. transformPoints and projectPoints apply a finished matrix to strided
 * arrays of float records.
 */
#include "renderer/transform.h"

#include <cmath>
#include <cstring>

#include "core/maths.h"

namespace mirvak {

namespace {

// Advances i records of stride bytes from base, with the product taken in ptrdiff_t so large
// strides times large indices do not overflow int.
const float* floatsAt(const void* base, int stride, int i) {
    return reinterpret_cast<const float*>(static_cast<const char*>(base) + std::ptrdiff_t(stride) * i);
}
float* floatsAt(void* base, int stride, int i) {
    return reinterpret_cast<float*>(static_cast<char*>(base) + std::ptrdiff_t(stride) * i);
}

}  // namespace

int initTransformState(TransformState& t) {
    t = TransformState{};
    return 0;
}

const Matrix* topMatrix(const TransformState& t, std::int32_t mode) {
    switch (mode) {
    case kModelViewMode: return &t.modelView;
    case kProjectionMode: return &t.projection;
    case kTextureMode: return &t.texture;
    default: return nullptr;
    }
}

Matrix* topMatrix(TransformState& t, std::int32_t mode) {
    // The cast only removes the const the call itself added, since t is non-const here.
    return const_cast<Matrix*>(topMatrix(static_cast<const TransformState&>(t), mode));
}

void matrixMode(TransformState& t, std::int32_t mode) {
    t.mode = mode;
    // An unknown mode is recorded but currentMode keeps its known value, so currentMatrix never
    // dereferences null.
    if (topMatrix(t, mode)) t.currentMode = mode;
}

Matrix& currentMatrix(TransformState& t) { return *topMatrix(t, t.currentMode); }

void loadIdentity(TransformState& t) { currentMatrix(t) = identityMatrix(); }

void loadMatrix(TransformState& t, const Matrix& m) { currentMatrix(t) = m; }

void multiplyCurrent(TransformState& t, const Matrix& s) {
    Matrix& c = currentMatrix(t);
    Matrix r;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            // Summed in double and rounded once when stored.
            double sum = 0.0;
            // Row i of s times column j of c, so r = s · c and s acts after everything already in
            // c.
            for (int k = 0; k < 4; ++k) sum += double(s[i * 4 + k]) * double(c[k * 4 + j]);
            r[i * 4 + j] = float(sum);
        }
    }
    c = r;
}

void translate(TransformState& t, float x, float y, float z) {
    // Elements 3, 7 and 11 form the fourth column, which adds (x, y, z) to a column-vector point.
    Matrix s = identityMatrix();
    s[3] = x;
    s[7] = y;
    s[11] = z;
    multiplyCurrent(t, s);
}

void scale(TransformState& t, float x, float y, float z) {
    Matrix s = identityMatrix();
    s[0] = x;
    s[5] = y;
    s[10] = z;
    multiplyCurrent(t, s);
}

void rotate(TransformState& t, float degrees, float x, float y, float z) {
    // Only the first nonzero component counts: rotate(t, 90, 0, 2, 5) turns 180 degrees about y
    // and ignores z.
    int axis = 0;
    float c = x;
    if (x == 0.0f) {
        axis = 1;
        c = y;
        if (y == 0.0f) {
            axis = 2;
            c = z;
            if (z == 0.0f) return;  // no axis: nothing sensible to turn about
        }
    }
    // The negated angle makes the table below the usual right-handed turn by
    // degrees × c for points multiplied on the right.
    const float angle = -degrees * c * 3.1415927f / 180.0f;
    const float s = tableSin(angle);
    const float k = tableCos(angle);
    Matrix m = identityMatrix();
    switch (axis) {
    // For x the cosines sit at 5 and 10, for y at 0 and 10, and for z at 0 and 5; the sine signs
    // follow the negated angle above.
    case 0: m[5] = k; m[6] = s; m[9] = -s; m[10] = k; break;
    case 1: m[0] = k; m[2] = -s; m[8] = s; m[10] = k; break;
    default: m[0] = k; m[1] = s; m[4] = -s; m[5] = k; break;
    }
    multiplyCurrent(t, m);
}

void frustum(TransformState& t, float l, float r, float b, float top, float n, float f) {
    Matrix s = identityMatrix();
    s[0] = 2.0f * n / (r - l);
    s[2] = (r + l) / (r - l);
    s[5] = 2.0f * n / (top - b);
    s[6] = (top + b) / (top - b);
    s[10] = -(f + n) / (f - n);
    s[11] = -2.0f * f * n / (f - n);
    // The w row becomes −z (plus element 15's 1), giving the perspective divide by depth.
    s[14] = -1.0f;
    // s[15] keeps the identity's 1: with the pipeline's +1 in element 14 the w
    // of a projected point is then (distance + 1).
    loadMatrix(t, s);
}

void transformPoints(void* destination, int destinationStride, const Matrix& m, const void* source,
                     int sourceStride, int count) {
    for (int i = 0; i < count; ++i) {
        const float* p = floatsAt(source, sourceStride, i);
        const float x = p[0], y = p[1], z = p[2];
        // All three components are read before d is written, so this too works in place.
        float* d = floatsAt(destination, destinationStride, i);
        d[0] = m[0] * x + m[1] * y + m[2] * z + m[3];
        d[1] = m[4] * x + m[5] * y + m[6] * z + m[7];
        d[2] = m[8] * x + m[9] * y + m[10] * z + m[11];
    }
}

void projectPoints(void* destination, int destinationStride, const Matrix& m, const void* source,
                   int sourceStride, int count) {
    for (int i = 0; i < count; ++i) {
        const float* p = floatsAt(source, sourceStride, i);
        const float x = p[0], y = p[1], z = p[2];  // read before writing: in place is allowed
        float* d = floatsAt(destination, destinationStride, i);
        d[0] = m[0] * x + m[1] * y + m[2] * z + m[3];
        d[1] = m[4] * x + m[5] * y + m[6] * z + m[7];
        d[2] = m[8] * x + m[9] * y + m[10] * z + m[11];
        d[3] = m[12] * x + m[13] * y + m[14] * z + m[15];
    }
}

void rotateNormalXY(float out[2], const float normal[3], const Matrix& m) {
    const float x = normal[0], y = normal[1], z = normal[2];
    // Only the 3×3 part is used: a normal is a direction, so translation must not move it.
    out[0] = m[0] * x + m[1] * y + m[2] * z;
    out[1] = m[4] * x + m[5] * y + m[6] * z;
}

void setCameraProjection(TransformState& t, float zoom, float aspect, int screenWidth, int screenHeight) {
    float halfWidth = aspect / zoom;
    float halfHeight = 1.0f / zoom;
    // A zero or non-finite zoom or aspect leaves the frustum without a width or
    // height; such a camera sees nothing, and its rows 0 and 1 are zeroed below.
    const bool usable = std::isfinite(halfWidth) && halfWidth != 0.0f && std::isfinite(halfHeight) &&
                        halfHeight != 0.0f;
    // The substitute keeps frustum's divisions finite; the rows it fills are zeroed afterwards.
    if (!usable) halfWidth = halfHeight = 1.0f;
    matrixMode(t, kProjectionMode);
    loadIdentity(t);
    frustum(t, -halfWidth, halfWidth, -halfHeight, halfHeight, 1.0f, 1.0e14f);
    // Premultiplied, this scale acts after the frustum: with a width of 640, row 0 is multiplied
    // by −320, mirroring x, and row 1 by half the height.
    scale(t, -float(screenWidth) / 2.0f, float(screenHeight) / 2.0f, 1.0f);
    if (!usable) {
        // Elements 0 to 7 are rows 0 and 1, the x and y outputs.
        for (int k = 0; k < 8; ++k) t.projection[k] = 0.0f;
    }
}

}  // namespace mirvak
