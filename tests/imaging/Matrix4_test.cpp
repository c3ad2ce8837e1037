// The Geometrics transform: matrices built from key-frame values, the
// camera, and the projection of picture corners.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "BackEnd/KeyFrames/KeyFrame.h"
#include "BackEnd/Renderers/RendererBases.h"
#include "BackEnd/Utilities/Matrix4.h"
#include "params/HostFake.h"

namespace Matrix4Tests {
namespace {

constexpr int32_t kFilterId = 7;

class AspectHost : public FakeHost {
public:
    float aspect = 1.0f;
    float GetPixelAspect() override { return aspect; }
};

Rect Frame(int h, int w) { return MakeRect(0, 0, int16_t(h), int16_t(w)); }

void FrameQuad(Matrix4Point q[4], float h, float w) {
    q[0] = {0.0f, 0.0f};
    q[1] = {0.0f, w};
    q[2] = {h, w};
    q[3] = {h, 0.0f};
}

bool AllFinite(const Matrix4Data& m) {
    for (const auto& row : m)
        for (float v : row)
            if (!std::isfinite(v)) return false;
    return true;
}

TEST(Matrix4, DefaultsGiveAspectDiagonalAndUnchangedCorners) {
    for (float aspect : {1.0f, 0.9f, 1.2121212f, 2.0f}) {
        AspectHost host;
        host.aspect = aspect;
        KeyFrame kf(kFilterId, &host);
        Matrix4 m(kFilterId, &host);
        // Before Build: the diagonal (aspect, 1, aspect, 1).
        const Matrix4Data& o = m.GetMatrix(Matrix4::kObject);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(o[r][c], r != c ? 0.0f : (r == 0 || r == 2) ? aspect : 1.0f) << r << c;
        m.Build(kf, 0.0f, Frame(480, 640));
        Matrix4Point q[4];
        FrameQuad(q, 480.0f, 640.0f);
        m.ProjectCorners(q);
        Matrix4Point expect[4];
        FrameQuad(expect, 480.0f, 640.0f);
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(q[i].y, expect[i].y, 1.0 / 256) << aspect << " corner " << i;
            EXPECT_NEAR(q[i].x, expect[i].x, 1.0 / 256) << aspect << " corner " << i;
        }
        // Default directed camera: eye at the centre, 2 W in front; focal 2 W.
        EXPECT_FLOAT_EQ(m.GetFocal(), 2.0f * 640.0f * aspect);
        EXPECT_FLOAT_EQ(m.GetCameraX(), 320.0f * aspect);
        EXPECT_FLOAT_EQ(m.GetCameraY(), 240.0f);
        EXPECT_FLOAT_EQ(m.GetCameraZ(), -2.0f * 640.0f * aspect);
        const float* cached = m.GetCachedValues();
        EXPECT_EQ(cached[0], 100.0f);
        EXPECT_EQ(cached[2], 0.5f);
    }
}

TEST(Matrix4, PointAtMinusFocalProjectsToOrigin) {
    FakeHost host;
    KeyFrame kf(kFilterId, &host);
    Matrix4 m(kFilterId, &host);
    m.Build(kf, 0.0f, Frame(480, 640));
    const Matrix4Point p = m.Project(123.0f, 45.0f, -m.GetFocal());
    EXPECT_EQ(p.x, 0.0f);
    EXPECT_EQ(p.y, 0.0f);
    // Points in the picture plane stay; results are rounded to 1/256.
    const Matrix4Point q = m.Project(10.3f, 20.7f, 0.0f);
    EXPECT_EQ(q.x, std::floor(10.3f * 256.0f + 0.5f) / 256.0f);
    EXPECT_EQ(q.y, std::floor(20.7f * 256.0f + 0.5f) / 256.0f);
    // Farther points move towards the eye's axis.
    const Matrix4Point far = m.Project(0.0f, 0.0f, m.GetFocal());
    EXPECT_FLOAT_EQ(far.x, 160.0f);
    EXPECT_FLOAT_EQ(far.y, 120.0f);
}

struct QuadCase {
    const char* name;
    std::vector<std::pair<uint32_t, float>> values;
    Matrix4Point corners[4];
};

TEST(Matrix4, GeometricsValuesMoveTheCorners) {
    const QuadCase cases[] = {
        {"scale 50 centred", {{1, 50.0f}, {2, 50.0f}}, {{120, 160}, {120, 480}, {360, 480}, {360, 160}}},
        {"scale x 200", {{1, 200.0f}}, {{0, -320}, {0, 960}, {480, 960}, {480, -320}}},
        {"position", {{4, 0.25f}, {5, 0.75f}}, {{120, -160}, {120, 480}, {600, 480}, {600, -160}}},
        {"rotate z 90", {{6, 90.0f}}, {{-80, 560}, {560, 560}, {560, 80}, {-80, 80}}},
        {"scale y 0 is a line", {{2, 0.0f}}, {{240, 0}, {240, 640}, {240, 640}, {240, 0}}},
    };
    for (const QuadCase& c : cases) {
        FakeHost host;
        KeyFrame kf(kFilterId, &host);
        for (const auto& [id, v] : c.values) kf.SetFloat(id, v);
        Matrix4 m(kFilterId, &host);
        m.Build(kf, 0.0f, Frame(480, 640));
        Matrix4Point q[4];
        FrameQuad(q, 480.0f, 640.0f);
        m.ProjectCorners(q);
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(q[i].y, c.corners[i].y, 1.0 / 256) << c.name << " corner " << i;
            EXPECT_NEAR(q[i].x, c.corners[i].x, 1.0 / 256) << c.name << " corner " << i;
        }
    }
}

// With the custom anchor on, the picture scales about the anchor and moves
// by position - centre: anchor (0, 0) and scale 50 keep the top-left corner.
TEST(Matrix4, CustomAnchorScalesAboutTheAnchor) {
    FakeHost host;
    KeyFrame kf(kFilterId, &host);
    kf.SetFloat(1, 50.0f);
    kf.SetFloat(2, 50.0f);
    kf.SetFloat(9, 0.0f);
    kf.SetFloat(10, 0.0f);
    kf.SetFloat(4, 0.5f);
    kf.SetFloat(5, 0.5f);
    kf.SetValue(Matrix4::kAnchorOn, 1u);
    Matrix4 m(kFilterId, &host);
    m.Build(kf, 0.0f, Frame(480, 640));
    Matrix4Point q[4];
    FrameQuad(q, 480.0f, 640.0f);
    m.ProjectCorners(q);
    EXPECT_NEAR(q[0].x, 0.0f, 1e-3);
    EXPECT_NEAR(q[0].y, 0.0f, 1e-3);
    EXPECT_NEAR(q[2].x, 320.0f, 1e-3);
    EXPECT_NEAR(q[2].y, 240.0f, 1e-3);
}

// While fields render the frame height is doubled and projected rows are
// halved: a frame given in field rows comes back in field rows.
TEST(Matrix4, FieldRenderingHalvesRows) {
    FakeHost host;
    host.renderingFields = true;
    KeyFrame kf(kFilterId, &host);
    Matrix4 m(kFilterId, &host);
    EXPECT_EQ(m.GetVerticalFactor(), 2.0f);
    EXPECT_EQ(m.GetFieldWeight(), 0.5f);
    m.Build(kf, 0.0f, Frame(240, 640));
    EXPECT_EQ(m.GetFrameHeight(), 480.0f);
    Matrix4Point q[4];
    FrameQuad(q, 480.0f, 640.0f);  // frame rows
    m.ProjectCorners(q);
    EXPECT_NEAR(q[2].y, 240.0f, 1.0 / 256);
    EXPECT_NEAR(q[2].x, 640.0f, 1.0 / 256);
}

TEST(Matrix4, CameraKinds) {
    FakeHost host;
    const float W = 640.0f, H = 480.0f;
    {  // A camera type outside 0..2 leaves both view matrices at identity.
        KeyFrame kf(kFilterId, &host);
        kf.SetValue(2849, 3u);
        Matrix4 m(kFilterId, &host);
        m.Build(kf, 0.0f, Frame(480, 640));
        for (int block : {Matrix4::kView, Matrix4::kViewRotation})
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c) EXPECT_EQ(m.GetMatrix(block)[r][c], r == c ? 1.0f : 0.0f);
        Matrix4Point q[4];
        FrameQuad(q, H, W);
        m.ProjectCorners(q);
        EXPECT_NEAR(q[2].x, W, 1.0 / 256);
    }
    {  // Orbit at angle 0: the eye sits d in front of the frame centre.
        KeyFrame kf(kFilterId, &host);
        kf.SetValue(2849, 1u);
        kf.SetFloat(756, 3.0f);
        Matrix4 m(kFilterId, &host);
        m.Build(kf, 0.0f, Frame(480, 640));
        EXPECT_FLOAT_EQ(m.GetCameraX(), W / 2);
        EXPECT_FLOAT_EQ(m.GetCameraY(), H / 2);
        EXPECT_FLOAT_EQ(m.GetCameraZ(), -3.0f * W);
        EXPECT_FLOAT_EQ(m.GetForward()[2], 1.0f);
        EXPECT_FLOAT_EQ(m.GetRight()[0], 1.0f);
        EXPECT_FLOAT_EQ(m.GetMatrix(Matrix4::kView)[3][2], 3.0f * W);
    }
    {  // Orbit turned 90 degrees about Y: the eye moves to the side.
        KeyFrame kf(kFilterId, &host);
        kf.SetValue(2849, 1u);
        kf.SetFloat(753, 90.0f);
        Matrix4 m(kFilterId, &host);
        m.Build(kf, 0.0f, Frame(480, 640));
        EXPECT_NEAR(m.GetCameraX(), W / 2 + 2.0f * W, 1e-2);
        EXPECT_NEAR(m.GetCameraZ(), 0.0f, 1e-2);
        EXPECT_NEAR(m.GetForward()[0], -1.0f, 1e-6);
    }
    {  // Positioned: the eye moves by its offsets; the rotation stays identity.
        KeyFrame kf(kFilterId, &host);
        kf.SetValue(2849, 2u);
        kf.SetFloat(757, 1.0f);
        kf.SetFloat(758, 0.5f);
        Matrix4 m(kFilterId, &host);
        m.Build(kf, 0.0f, Frame(480, 640));
        EXPECT_FLOAT_EQ(m.GetCameraX(), W / 2 + W);
        EXPECT_FLOAT_EQ(m.GetCameraZ(), -2.0f * W + 0.5f * W);
        EXPECT_FLOAT_EQ(m.GetMatrix(Matrix4::kView)[3][0], -(W / 2 + W));
    }
    {  // Directed at a target straight ahead: forward (0, 0, 1).
        KeyFrame kf(kFilterId, &host);
        kf.SetValue(804, 1u);
        kf.SetFloat(806, 0.5f);
        kf.SetFloat(807, 0.5f);
        kf.SetFloat(808, 1.0f);
        Matrix4 m(kFilterId, &host);
        m.Build(kf, 0.0f, Frame(480, 640));
        EXPECT_FLOAT_EQ(m.GetForward()[2], 1.0f);
        EXPECT_FLOAT_EQ(m.GetRight()[0], 1.0f);
        EXPECT_FLOAT_EQ(m.GetUp()[1], 1.0f);
    }
}

// A directed camera aimed at its own eye (or straight up) has no direction:
// the vectors of the previous build stay and no matrix holds a NaN.
TEST(Matrix4, DirectedCameraWithoutDirectionKeepsVectors) {
    FakeHost host;
    Matrix4 m(kFilterId, &host);
    KeyFrame kf(kFilterId, &host);
    kf.SetValue(804, 1u);
    kf.SetFloat(806, 1.0f);
    kf.SetFloat(807, 0.5f);
    kf.SetFloat(808, -2.0f);
    m.Build(kf, 0.0f, Frame(480, 640));
    const float fx = m.GetForward()[0], fz = m.GetForward()[2];
    EXPECT_FLOAT_EQ(fx, 1.0f);
    for (auto target : {std::array<float, 3>{0.5f, 0.5f, -2.0f}, std::array<float, 3>{0.5f, 3.0f, -2.0f}}) {
        KeyFrame same(kFilterId, &host);
        same.SetValue(804, 1u);
        same.SetFloat(806, target[0]);
        same.SetFloat(807, target[1]);
        same.SetFloat(808, target[2]);
        m.Reset();
        m.Build(same, 0.0f, Frame(480, 640));
        EXPECT_EQ(m.GetForward()[0], fx);
        EXPECT_EQ(m.GetForward()[2], fz);
        for (int block = 0; block < 5; ++block) EXPECT_TRUE(AllFinite(m.GetMatrix(block))) << block;
    }
    // Sub-mode 2 aims at the stored target.
    KeyFrame stored(kFilterId, &host);
    stored.SetValue(804, 2u);
    m.SetStoredTarget(320.0f, 240.0f, 100.0f);
    m.Reset();
    m.Build(stored, 0.0f, Frame(480, 640));
    EXPECT_FLOAT_EQ(m.GetForward()[2], 1.0f);
}

TEST(Matrix4, AssignCopiesStateButNotTheBinding) {
    AspectHost host;
    host.aspect = 0.9f;
    host.renderingFields = true;
    KeyFrame kf(kFilterId, &host);
    kf.SetFloat(6, 30.0f);
    kf.SetFloat(1, 80.0f);
    Matrix4 m(kFilterId, &host);
    m.Build(kf, 0.0f, Frame(240, 640));
    m.SetOriginOffset(3.0f, 4.0f);
    Matrix4 sample(kFilterId + 1);
    sample.Assign(m);
    EXPECT_EQ(sample.GetFilterId(), kFilterId + 1);
    EXPECT_EQ(sample.GetHost(), &host);
    Matrix4Point a[4], b[4];
    FrameQuad(a, 480.0f, 640.0f);
    FrameQuad(b, 480.0f, 640.0f);
    m.ProjectCorners(a);
    sample.ProjectCorners(b);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(a[i].x, b[i].x);
        EXPECT_EQ(a[i].y, b[i].y);
    }
    EXPECT_EQ(sample.GetOriginOffset()[1], 4.0f);
    EXPECT_EQ(sample.GetCachedValues()[0], 80.0f);
    EXPECT_EQ(sample.GetCachedValues()[7], 30.0f);
    const Matrix4 copy(m);
    EXPECT_EQ(copy.GetFilterId(), kFilterId);
    EXPECT_EQ(copy.GetFieldWeight(), 0.5f);
}

}  // namespace

namespace {

// A matrix renderer keeps its own copy of the transform it was given.
TEST(Matrix4, MatrixRendererKeepsACopy) {
    FakeHost host;
    KeyFrame kf(kFilterId, &host);
    kf.SetFloat(1, 50.0f);
    Matrix4 m(kFilterId, &host);
    m.Build(kf, 0.0f, Frame(480, 640));
    BaseShapeRenderer renderer(&host, &kf, m, nullptr);
    ASSERT_NE(renderer.GetMatrix4(), nullptr);
    m.Reset();
    EXPECT_FLOAT_EQ(renderer.GetMatrix4()->GetMatrix(Matrix4::kObject)[0][0], 0.5f);
    EXPECT_EQ(renderer.GetMatrix4()->GetFilterId(), kFilterId);
    BaseShapeRenderer plain(&host, &kf, nullptr);
    EXPECT_EQ(plain.GetMatrix4(), nullptr);
}

}  // namespace
}  // namespace Matrix4Tests
