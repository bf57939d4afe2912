/*
 * Tests the transform state: it holds one matrix for each of model view, projection and texture,
 * plus a current mode, and each operation acts on the current mode's matrix. The fixture dirties a
 * state and then initialises it, so every test starts from model view selected and all three
 * matrices at identity. Rotations read the trig tables, so those are filled before any rotate and
 * rotated results are checked within a table-step tolerance. Translate, scale, load and frustum
 * results are checked exactly or with float equality.
 */
#include "renderer/transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/maths.h"

namespace mirvak {
namespace {

constexpr float kTableStep = 0.0005f;  // generous for one trig-table step on unit vectors

struct Vec3 {
    float x, y, z;
};

// Sends one point through transformPoints with 12-byte input and output strides, so the call's
// stride handling is exercised with the smallest record.
Vec3 apply(const Matrix& m, Vec3 p) {
    Vec3 out{};
    transformPoints(&out, sizeof out, m, &p, sizeof p, 1);
    return out;
}

void expectNear(Vec3 a, Vec3 b, float tolerance) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// In a 4×4 matrix stored as 16 floats, indices 0, 5, 10 and 15 are the diagonal, and k % 5 == 0
// picks exactly those.
void expectIdentity(const Matrix& m, float tolerance) {
    for (int k = 0; k < 16; ++k) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(m[k], (k % 5 == 0) ? 1.0f : 0.0f, tolerance);
    }
}

class Transform : public ::testing::Test {
protected:
    // The translate and the mode switch happen before init, so the assertion below only holds if
    // init resets both the matrices and the mode.
    void SetUp() override {
        fillTrigTables();
        translate(t, 9, 9, 9);  // whatever a previous user left
        matrixMode(t, kTextureMode);
        ASSERT_EQ(initTransformState(t), 0);
    }
    // Always reads the model-view matrix, whatever mode is current, so tests can check it after
    // switching modes.
    Matrix& modelView() { return *topMatrix(t, kModelViewMode); }

    TransformState t;
};

TEST_F(Transform, InitSelectsModelViewWithIdentityEverywhere) {
    EXPECT_EQ(t.mode, kModelViewMode);
    EXPECT_EQ(&currentMatrix(t), topMatrix(t, kModelViewMode));
    for (std::int32_t mode : {kModelViewMode, kProjectionMode, kTextureMode}) {
        ASSERT_NE(topMatrix(t, mode), nullptr);
        expectIdentity(*topMatrix(t, mode), 0.0f);
    }
    EXPECT_NE(topMatrix(t, kModelViewMode), topMatrix(t, kProjectionMode));
}

TEST_F(Transform, TransformsActInTheOrderCalled) {
    // Translate first, then rotate: the origin goes to (1, 0, 0), then turns to (0, 1, 0).
    loadIdentity(t);
    translate(t, 1, 0, 0);
    rotate(t, 90, 0, 0, 1);
    expectNear(apply(modelView(), {0, 0, 0}), {0, 1, 0}, kTableStep);

    // Scale after translate scales the translation too.
    loadIdentity(t);
    translate(t, 1, 2, 3);
    scale(t, 2, 3, 4);
    // Worked through: (1, 1, 1) plus (1, 2, 3) is (2, 3, 4), and scaling by (2, 3, 4) gives (4, 9,
    // 16). No table lookup is involved, so the comparison is exact.
    expectNear(apply(modelView(), {1, 1, 1}), {4, 9, 16}, 0.0f);
}

TEST_F(Transform, QuarterTurnAboutZLandsJustPastTheExactQuarter) {
    // The table entry used lies 0.75 of a step past three quarters of a turn.
    loadIdentity(t);
    rotate(t, 90, 0, 0, 1);
    const Vec3 p = apply(modelView(), {1, 0, 0});
    EXPECT_NEAR(p.x, 0.000144f, 0.000005f);
    EXPECT_NEAR(p.y, 1.0f, 1e-6f);
    // A turn about z leaves the z row untouched, so z stays exactly zero.
    EXPECT_EQ(p.z, 0.0f);
}

struct Turn {
    std::string name;
    float degrees;
    Vec3 axis;
    Vec3 point;
    Vec3 expected;
};

TEST_F(Transform, RotationsAreRightHandedAboutTheFirstNonZeroAxis) {
    // With more than one non-zero component, only the first one counts. A component's size
    // multiplies the angle, so 45° about (0, 2, 0) acts as 90° about y.
    const Turn turns[] = {
        {"z turns x towards y", 90, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
        {"x turns y towards z", 90, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {"y turns z towards x", 90, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
        {"negative angle", -90, {0, 0, 1}, {1, 0, 0}, {0, -1, 0}},
        {"axis component scales the angle", 45, {0, 2, 0}, {0, 0, 1}, {1, 0, 0}},
        {"negative component reverses", 90, {0, 0, -1}, {1, 0, 0}, {0, -1, 0}},
        {"(1, 1, 0) turns about x only", 90, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}},
        {"(0, 1, 1) turns about y only", 90, {0, 1, 1}, {0, 0, 1}, {1, 0, 0}},
        {"full turn", 360, {0, 0, 1}, {1, 2, 3}, {1, 2, 3}},
        {"no turn", 0, {1, 0, 0}, {1, 2, 3}, {1, 2, 3}},
        {"many turns", 3600 + 90, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
    };
    for (const Turn& turn : turns) {
        SCOPED_TRACE(turn.name);
        loadIdentity(t);
        rotate(t, turn.degrees, turn.axis.x, turn.axis.y, turn.axis.z);
        // Four table steps of slack cover the 3690° case and the two-component cases.
        expectNear(apply(modelView(), turn.point), turn.expected, 4 * kTableStep);
    }
}

TEST_F(Transform, ScaledAxisEqualsScaledAngleExactly) {
    loadIdentity(t);
    // 30° with a component of 2 must match 60° with a component of 1 bit for bit, so the scaling
    // happens before the table lookup.
    rotate(t, 30, 0, 2, 0);
    const Matrix a = modelView();
    loadIdentity(t);
    rotate(t, 60, 0, 1, 0);
    for (int k = 0; k < 16; ++k) EXPECT_EQ(a[k], modelView()[k]) << k;
}

TEST_F(Transform, FullAndZeroTurnsGiveTheIdentity) {
    for (float degrees : {0.0f, 360.0f, -360.0f}) {
        for (int axis = 0; axis < 3; ++axis) {
            SCOPED_TRACE(std::to_string(degrees) + " about " + std::to_string(axis));
            loadIdentity(t);
            // The bools convert to 1 or 0, which picks one unit axis per pass.
            rotate(t, degrees, axis == 0, axis == 1, axis == 2);
            expectIdentity(modelView(), kTableStep);
        }
    }
}

TEST_F(Transform, ZeroAxisLeavesTheMatrixAlone) {
    loadIdentity(t);
    translate(t, 1, 2, 3);
    const Matrix before = modelView();
    // Compared exactly after a translate, so any write to the matrix would show.
    rotate(t, 45, 0, 0, 0);
    for (int k = 0; k < 16; ++k) EXPECT_EQ(before[k], modelView()[k]) << k;
}

TEST_F(Transform, FrustumReplacesTheCurrentMatrixAndKeepsElement15) {
    loadIdentity(t);
    translate(t, 5, 6, 7);
    rotate(t, 33, 1, 0, 0);
    // The frustum overwrites the translate and rotate above. With l = -2, r = 2, b = -1, t = 1, n
    // = 1, f = 101: 2n/(r-l) = 0.5, 2n/(t-b) = 1, -(f+n)/(f-n) = -1.02, -2fn/(f-n) = -2.02, then
    // -1 and 1 on the last row.
    frustum(t, -2, 2, -1, 1, 1, 101);
    const Matrix& m = modelView();
    const float expected[16] = {0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, -102.0f / 100.0f, -2.0f * 101.0f / 100.0f,
                                0, 0, -1, 1};
    for (int k = 0; k < 16; ++k) EXPECT_FLOAT_EQ(m[k], expected[k]) << k;
}

TEST_F(Transform, TextureModeLeavesModelViewAlone) {
    // This runs in model-view mode, the mode init selected.
    translate(t, 1, 2, 3);
    const Matrix before = modelView();
    matrixMode(t, kTextureMode);
    loadIdentity(t);
    scale(t, 4, 4, 4);
    EXPECT_EQ(&currentMatrix(t), topMatrix(t, kTextureMode));
    for (int k = 0; k < 16; ++k) EXPECT_EQ(before[k], modelView()[k]) << k;
    EXPECT_EQ((*topMatrix(t, kTextureMode))[0], 4.0f);
}

TEST_F(Transform, UnknownModeKeepsTheCurrentMatrix) {
    matrixMode(t, kProjectionMode);
    // The mode field takes the unknown value, but the current matrix stays the projection, so the
    // translate below lands in projection element 3.
    matrixMode(t, 0x1234);
    EXPECT_EQ(t.mode, 0x1234);
    EXPECT_EQ(&currentMatrix(t), topMatrix(t, kProjectionMode));
    EXPECT_EQ(topMatrix(t, 0x1234), nullptr);
    translate(t, 1, 0, 0);
    EXPECT_EQ((*topMatrix(t, kProjectionMode))[3], 1.0f);
    EXPECT_EQ(modelView()[3], 0.0f);
}

TEST_F(Transform, LoadAndMultiplyComposeOnTheLeft) {
    Matrix a{};
    for (int k = 0; k < 16; ++k) a[k] = float(k + 1);
    Matrix b{};
    for (int k = 0; k < 16; ++k) b[k] = float(16 - k) * 0.5f;
    loadMatrix(t, a);
    multiplyCurrent(t, b);
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            float sum = 0;
            // The result is b times a in row-major order: the newly multiplied matrix sits on the
            // left.
            for (int k = 0; k < 4; ++k) sum += b[i * 4 + k] * a[k * 4 + j];
            EXPECT_FLOAT_EQ(modelView()[i * 4 + j], sum);
        }
    }
}

TEST_F(Transform, PointTransformsUseTheirRecordSizes) {
    struct Eye {
        float x, y, z, q, rest[8];
    };
    static_assert(sizeof(Eye) == 48);
    const float packed[6] = {1, 2, 3, 4, 5, 6};  // two 12-byte positions
    Eye eye[2] = {};
    eye[0].q = eye[1].q = 42.0f;
    loadIdentity(t);
    translate(t, 10, 20, 30);
    // Input records are 12 bytes and output records are 48. The second input point (4, 5, 6) plus
    // (10, 20, 30) lands in eye[1] as (14, 25, 36).
    transformPoints(eye, sizeof(Eye), modelView(), packed, 12, 2);
    EXPECT_EQ(eye[1].x, 14.0f);
    EXPECT_EQ(eye[1].y, 25.0f);
    EXPECT_EQ(eye[1].z, 36.0f);
    EXPECT_EQ(eye[1].q, 42.0f);  // the fourth float is not written

    // projectPoints in place, with the fourth float ignored on input.
    Matrix p{};
    for (int k = 0; k < 16; ++k) p[k] = (k % 5 == 0) ? 1.0f : 0.0f;
    p[14] = 1.0f;  // w = z + 1
    eye[0] = {1, 2, 3, 1000, {}};
    projectPoints(eye, sizeof(Eye), p, eye, sizeof(Eye), 1);
    EXPECT_EQ(eye[0].x, 1.0f);
    EXPECT_EQ(eye[0].z, 3.0f);
    // The input fourth float of 1000 is ignored and taken as 1, so w = z + 1 = 4.
    EXPECT_EQ(eye[0].q, 4.0f);

    float out[2];
    const float normal[3] = {0, 0, 1};
    loadIdentity(t);
    translate(t, 7, 7, 7);  // no translation reaches a normal
    rotate(t, 90, 0, 1, 0);
    // 90° about y turns (0, 0, 1) into (1, 0, 0), and the translate has no effect.
    rotateNormalXY(out, normal, modelView());
    EXPECT_NEAR(out[0], 1.0f, kTableStep);
    EXPECT_NEAR(out[1], 0.0f, kTableStep);
}

TEST_F(Transform, CameraProjectionScalesTheFrustumRows) {
    const float zoom = 3.2f, aspect = 4.0f / 3.0f;
    setCameraProjection(t, zoom, aspect, 640, 480);
    EXPECT_EQ(t.mode, kProjectionMode);
    Matrix p = *topMatrix(t, kProjectionMode);
    // The half-width of 320 times zoom over aspect, negated, with eye x negated to match. The
    // half-height of 240 times zoom is not negated.
    EXPECT_FLOAT_EQ(p[0], -320.0f * zoom / aspect);
    EXPECT_FLOAT_EQ(p[5], 240.0f * zoom);
    // Near 1 and far 1e14 make the depth row exactly (−1, −2) in single precision.
    EXPECT_EQ(p[10], -1.0f);
    EXPECT_EQ(p[11], -2.0f);
    EXPECT_EQ(p[14], -1.0f);
    EXPECT_EQ(p[15], 1.0f);

    // With the pipeline's +1 in element 14, an eye point at distance d projects
    // to w = d + 1 and depth row −(d + 2).
    p[14] = 1.0f;
    const float d = 9.0f;
    float v[4] = {-1.5f, 2.0f, d, 0.0f};  // eye x already negated
    projectPoints(v, 16, p, v, 16, 1);
    EXPECT_FLOAT_EQ(v[3], d + 1);
    EXPECT_FLOAT_EQ(-v[2], d + 2);
    // Worked through: x is -1.5 times -320·zoom/aspect, divided by w = 10.
    EXPECT_FLOAT_EQ(v[0] / v[3], 320.0f * zoom / aspect * 1.5f / (d + 1));
    EXPECT_FLOAT_EQ(v[1] / v[3], 240.0f * zoom * 2.0f / (d + 1));
}

TEST_F(Transform, CameraProjectionWithoutZoomOrAspectStaysFinite) {
    const float cases[][2] = {{0.0f, 1.0f}, {1.0f, 0.0f}, {INFINITY, 1.0f}, {NAN, 1.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c[0]) + " " + std::to_string(c[1]));
        setCameraProjection(t, c[0], c[1], 640, 480);
        const Matrix& p = *topMatrix(t, kProjectionMode);
        for (int k = 0; k < 16; ++k) EXPECT_TRUE(std::isfinite(p[k])) << k;
    }
    setCameraProjection(t, 0.0f, 1.0f, 640, 480);
    const Matrix& p = *topMatrix(t, kProjectionMode);
    // A zero zoom empties the first two rows, while the depth row keeps its -1.
    for (int k = 0; k < 8; ++k) EXPECT_EQ(p[k], 0.0f) << k;
    EXPECT_EQ(p[10], -1.0f);
}

// A state is a plain value: two of them never see each other's operations, and
// a copy carries its current mode with it.
TEST(TransformState, ValuesAreIndependent) {
    // This test has no fixture, so it fills the tables itself. Default-constructed states are
    // expected to start from identity.
    fillTrigTables();
    TransformState a, b;
    translate(a, 1, 2, 3);
    matrixMode(b, kProjectionMode);
    scale(b, 2, 2, 2);
    expectIdentity(*topMatrix(b, kModelViewMode), 0.0f);
    expectIdentity(*topMatrix(a, kProjectionMode), 0.0f);
    // The copy takes b's projection mode and its scale of 2, and then diverges from b.
    TransformState c = b;
    translate(c, 5, 0, 0);
    EXPECT_EQ((*topMatrix(c, kProjectionMode))[3], 5.0f) << "the copy's current matrix is its own projection";
    EXPECT_EQ((*topMatrix(c, kProjectionMode))[0], 2.0f);
    EXPECT_EQ((*topMatrix(b, kProjectionMode))[3], 0.0f);
}

}  // namespace
}  // namespace mirvak
