#include "renderer/transform.h"

#include <cassert>
#include <cmath>
#include <cstring>

#include "core/maths.h"
#include "core/memory.h"
#include "core/status.h"

namespace mirvak {

namespace {

TransformState gTransform;  // set up by initTransformState at every player start

void setIdentity(Matrix& m) {
    m = Matrix{};
    m[0] = m[5] = m[10] = m[15] = 1.0f;
}

MatrixNode* stackTop(const TransformState& t, std::int32_t mode) {
    switch (mode) {
    case kModelViewMode: return t.modelViewTop;
    case kProjectionMode: return t.projectionTop;
    case kTextureMode: return t.textureTop;
    default: return nullptr;
    }
}

float* floatsAt(void* base, int stride, int i) {
    return reinterpret_cast<float*>(static_cast<char*>(base) + std::ptrdiff_t(stride) * i);
}
const float* floatsAt(const void* base, int stride, int i) {
    return reinterpret_cast<const float*>(static_cast<const char*>(base) + std::ptrdiff_t(stride) * i);
}

}  // namespace

TransformState& transformState() { return gTransform; }

int initTransformState() {
    TransformState& t = gTransform;
    t = TransformState{};
    Matrix* operand = trackedAllocArray<Matrix>(1);
    Matrix* product = trackedAllocArray<Matrix>(1);
    MatrixNode* nodes[3] = {trackedAllocArray<MatrixNode>(1), trackedAllocArray<MatrixNode>(1),
                            trackedAllocArray<MatrixNode>(1)};
    if (!operand || !product || !nodes[0] || !nodes[1] || !nodes[2]) {
        trackedFree(operand);
        trackedFree(product);
        for (MatrixNode* n : nodes) trackedFree(n);
        return kOutOfMemory;
    }
    t.operand = operand;
    t.product = product;
    const std::int32_t modes[3] = {kModelViewMode, kProjectionMode, kTextureMode};
    MatrixNode** tops[3] = {&t.modelViewTop, &t.projectionTop, &t.textureTop};
    for (int i = 0; i < 3; ++i) {
        *tops[i] = nodes[i];
        t.mode = modes[i];
        t.current = &nodes[i]->matrix;
        loadIdentity();
    }
    matrixMode(kModelViewMode);
    return kOk;
}

void matrixMode(std::int32_t mode) {
    TransformState& t = gTransform;
    t.mode = mode;
    if (MatrixNode* top = stackTop(t, mode)) t.current = &top->matrix;
}

void loadIdentity() {
    if (!gTransform.current) return;
    setIdentity(*gTransform.current);
}

void loadMatrix(const Matrix& m) {
    if (!gTransform.current) return;
    *gTransform.current = m;
}

void multiplyCurrent(const Matrix& s) {
    TransformState& t = gTransform;
    assert(t.current && "initTransformState first");
    if (!t.current || !t.product) return;
    const Matrix& c = *t.current;
    Matrix& r = *t.product;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            // Summed in double and rounded once when stored.
            double sum = 0.0;
            for (int k = 0; k < 4; ++k) sum += double(s[i * 4 + k]) * double(c[k * 4 + j]);
            r[i * 4 + j] = float(sum);
        }
    }
    *t.current = r;
}

void translate(float x, float y, float z) {
    TransformState& t = gTransform;
    if (!t.operand) return;
    Matrix& s = *t.operand;
    setIdentity(s);
    s[3] = x;
    s[7] = y;
    s[11] = z;
    multiplyCurrent(s);
}

void scale(float x, float y, float z) {
    TransformState& t = gTransform;
    if (!t.operand) return;
    Matrix& s = *t.operand;
    setIdentity(s);
    s[0] = x;
    s[5] = y;
    s[10] = z;
    multiplyCurrent(s);
}

void rotate(float degrees, float x, float y, float z) {
    TransformState& t = gTransform;
    if (!t.operand) return;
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
    t.angle = -degrees * c * 3.1415927f / 180.0f;
    t.sine = tableSin(t.angle);
    t.cosine = tableCos(t.angle);
    const float s = t.sine;
    const float k = t.cosine;
    Matrix& m = *t.operand;
    setIdentity(m);
    switch (axis) {
    case 0: m[5] = k; m[6] = s; m[9] = -s; m[10] = k; break;
    case 1: m[0] = k; m[2] = -s; m[8] = s; m[10] = k; break;
    default: m[0] = k; m[1] = s; m[4] = -s; m[5] = k; break;
    }
    multiplyCurrent(m);
}

void frustum(float l, float r, float b, float t, float n, float f) {
    TransformState& st = gTransform;
    if (!st.operand) return;
    Matrix& s = *st.operand;
    setIdentity(s);
    s[0] = 2.0f * n / (r - l);
    s[2] = (r + l) / (r - l);
    s[5] = 2.0f * n / (t - b);
    s[6] = (t + b) / (t - b);
    s[10] = -(f + n) / (f - n);
    s[11] = -2.0f * f * n / (f - n);
    s[14] = -1.0f;
    // s[15] keeps the identity's 1: with the pipeline's +1 in element 14 the w
    // of a projected point is then (distance + 1).
    loadMatrix(s);
}

Matrix* topMatrix(std::int32_t mode) {
    MatrixNode* top = stackTop(gTransform, mode);
    return top ? &top->matrix : nullptr;
}

void transformPoints(void* destination, int destinationStride, const Matrix& m, const void* source,
                     int sourceStride, int count) {
    for (int i = 0; i < count; ++i) {
        const float* p = floatsAt(source, sourceStride, i);
        const float x = p[0], y = p[1], z = p[2];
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
    out[0] = m[0] * x + m[1] * y + m[2] * z;
    out[1] = m[4] * x + m[5] * y + m[6] * z;
}

void setCameraProjection(float zoom, float aspect, int screenWidth, int screenHeight) {
    float halfWidth = aspect / zoom;
    float halfHeight = 1.0f / zoom;
    // A zero or non-finite zoom or aspect leaves the frustum without a width or
    // height; such a camera sees nothing, and its rows 0 and 1 are zeroed below.
    const bool usable = std::isfinite(halfWidth) && halfWidth != 0.0f && std::isfinite(halfHeight) &&
                        halfHeight != 0.0f;
    if (!usable) halfWidth = halfHeight = 1.0f;
    matrixMode(kProjectionMode);
    loadIdentity();
    frustum(-halfWidth, halfWidth, -halfHeight, halfHeight, 1.0f, 1.0e14f);
    scale(-float(screenWidth) / 2.0f, float(screenHeight) / 2.0f, 1.0f);
    Matrix* p = topMatrix(kProjectionMode);
    if (p && !usable) {
        for (int k = 0; k < 8; ++k) (*p)[k] = 0.0f;
    }
}

}  // namespace mirvak
