// Transform state: three matrix stacks selected by a mode, a current matrix that
// every operation modifies, and the point transforms the mesh pipeline runs.
// Every operation takes the state it works on: each renderer context owns one.
//
// Conventions used throughout the renderer:
//   - a Matrix is row-major (element k is row k / 4, column k % 4); points are
//     column vectors multiplied on the right, p' = M·p; the translation lies in
//     elements 3, 7 and 11, and elements 12..15 form the row that produces w;
//   - operations multiply on the LEFT (current := S · current), so a sequence of
//     calls lists the transforms in the order in which they act on a point;
//   - angles arrive in degrees; sines and cosines come from the trig tables,
//     exact to one table step (about 0.011 degrees).
#pragma once

#include <cstdint>

namespace mirvak {

struct Matrix {
    float m[16] = {};
    float& operator[](int k) { return m[k]; }
    float operator[](int k) const { return m[k]; }
};

// Mode values (the numeric values of the familiar fixed-function library).
constexpr std::int32_t kModelViewMode = 0x1700;
constexpr std::int32_t kProjectionMode = 0x1701;
constexpr std::int32_t kTextureMode = 0x1702;

constexpr Matrix identityMatrix() {
    Matrix m;
    m.m[0] = m.m[5] = m.m[10] = m.m[15] = 1.0f;
    return m;
}

// The matrix state of one drawer: one matrix per mode (nothing pushes or pops,
// so a stack is its top), the mode last selected and the stack whose matrix the
// operations modify. A plain value: every renderer context holds its own, and a
// default-constructed one is already initialised (identity everywhere, model-view
// selected).
struct TransformState {
    Matrix modelView = identityMatrix();
    Matrix projection = identityMatrix();
    Matrix texture = identityMatrix();     // selectable like the others, never used by the renderer
    std::int32_t mode = kModelViewMode;    // as recorded by matrixMode, known or not
    std::int32_t currentMode = kModelViewMode;  // the known mode whose matrix is current
};

// Loads the identity into every matrix and selects the model-view mode. 0.
int initTransformState(TransformState& t);
// Records the mode; for the three known modes their matrix becomes the current
// one, for any other value the current matrix stays where it was.
void matrixMode(TransformState& t, std::int32_t mode);
// The matrix the operations below modify.
Matrix& currentMatrix(TransformState& t);
// current := identity.
void loadIdentity(TransformState& t);
// current := m (16 floats copied).
void loadMatrix(TransformState& t, const Matrix& m);
// current := s · current.
void multiplyCurrent(TransformState& t, const Matrix& s);
// current := T(x, y, z) · current.
void translate(TransformState& t, float x, float y, float z);
// current := diag(x, y, z, 1) · current.
void scale(TransformState& t, float x, float y, float z);
// current := R · current: a right-handed turn of degrees × c about the first of
// x, y, z that is not zero (c that component; the others are ignored). An axis
// of (0, 0, 0) leaves the current matrix unchanged.
void rotate(TransformState& t, float degrees, float x, float y, float z);
// current := the frustum matrix (replaced, not multiplied); element 15 stays 1.
// The divisions are not guarded: r = l, t = b or f = n give infinities.
void frustum(TransformState& t, float l, float r, float b, float top, float n, float f);
// The matrix of a mode; null for an unknown mode.
Matrix* topMatrix(TransformState& t, std::int32_t mode);
const Matrix* topMatrix(const TransformState& t, std::int32_t mode);

// For count points: reads x, y, z (the first three floats of each source record)
// and writes M·(x, y, z, 1) without the w row into the first three floats of the
// destination record. Strides are record sizes in bytes (multiples of 4).
void transformPoints(void* destination, int destinationStride, const Matrix& m, const void* source,
                     int sourceStride, int count);
// The same with the w row written as the fourth float; the source's fourth float
// is not read. Source and destination may be the same array.
void projectPoints(void* destination, int destinationStride, const Matrix& m, const void* source,
                   int sourceStride, int count);
// out[0..1] := the first two rows of M's 3×3 part applied to (x, y, z).
void rotateNormalXY(float out[2], const float normal[3], const Matrix& m);
// Projection matrix := diag(−W/2, H/2, 1, 1) · frustum(−aspect/zoom, aspect/zoom,
// −1/zoom, 1/zoom, 1, 1e14); leaves the projection mode selected. A zoom or
// aspect that is zero or not finite would put infinities and NaNs into rows 0
// and 1: those rows are then zeroed instead, which collapses every point onto
// the screen centre (nothing is drawn) and keeps the pipeline's numbers finite.
void setCameraProjection(TransformState& t, float zoom, float aspect, int screenWidth, int screenHeight);

}  // namespace mirvak
