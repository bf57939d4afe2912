// Transform state: three matrix stacks selected by a mode, a current matrix that
// every operation modifies, and the point transforms the mesh pipeline runs.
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

struct MatrixNode {
    Matrix matrix;
    MatrixNode* above = nullptr;  // nothing pushes or pops: both links stay null
    MatrixNode* below = nullptr;
};

// One instance for the process (transformState()). Set up by initTransformState
// at every player start, after the trig tables are filled; all storage comes from
// tracked memory and goes with the free-all of the teardown, so nothing may be
// used between a teardown and the next initTransformState.
struct TransformState {
    MatrixNode* modelViewTop = nullptr;
    MatrixNode* projectionTop = nullptr;
    MatrixNode* textureTop = nullptr;  // created with the others, never used afterwards
    std::int32_t mode = 0;
    Matrix* current = nullptr;         // the matrix every operation modifies
    Matrix* operand = nullptr;         // scratch: each operation builds its S here
    Matrix* product = nullptr;         // scratch: S · current before it is copied back
    float angle = 0.0f;                // the last rotation, radians, with its sine and cosine
    float sine = 0.0f;
    float cosine = 1.0f;
};

TransformState& transformState();

// Allocates the scratch matrices and one node per stack, loads the identity into
// each, selects the model-view mode. 0; -5 when tracked memory runs out (the
// state is then left empty and every other operation does nothing).
int initTransformState();
// Records the mode; for the three known modes the current matrix becomes that
// stack's top, for any other value it stays where it was.
void matrixMode(std::int32_t mode);
// current := identity.
void loadIdentity();
// current := m (16 floats copied).
void loadMatrix(const Matrix& m);
// current := s · current.
void multiplyCurrent(const Matrix& s);
// current := T(x, y, z) · current.
void translate(float x, float y, float z);
// current := diag(x, y, z, 1) · current.
void scale(float x, float y, float z);
// current := R · current: a right-handed turn of degrees × c about the first of
// x, y, z that is not zero (c that component; the others are ignored). An axis
// of (0, 0, 0) leaves the current matrix unchanged.
void rotate(float degrees, float x, float y, float z);
// current := the frustum matrix (replaced, not multiplied); element 15 stays 1.
// The divisions are not guarded: r = l, t = b or f = n give infinities.
void frustum(float l, float r, float b, float t, float n, float f);
// The top matrix of a mode's stack; null for an unknown mode (or before init).
Matrix* topMatrix(std::int32_t mode);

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
// Projection stack := diag(−W/2, H/2, 1, 1) · frustum(−aspect/zoom, aspect/zoom,
// −1/zoom, 1/zoom, 1, 1e14); leaves the projection mode selected. A zoom or
// aspect that is zero or not finite would put infinities and NaNs into rows 0
// and 1: those rows are then zeroed instead, which collapses every point onto
// the screen centre (nothing is drawn) and keeps the pipeline's numbers finite.
void setCameraProjection(float zoom, float aspect, int screenWidth, int screenHeight);

}  // namespace mirvak
