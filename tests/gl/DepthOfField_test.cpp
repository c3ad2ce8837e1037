// Depth of field on the toolkit's worker: the circle of confusion, layers in
// and out of focus, the shader blend modes and the depth comparison, on a
// one-tile target (half-float textures: within 2e-3 unless stated).
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "gl/DepthOfField.h"
#include "gl/FloatImage.h"
#include "gl/GlWorker.h"
#include "gl/Glsl.h"
#include "gl/TiledBuffer.h"

namespace DepthOfFieldTests {
namespace ogl = OGL_KIV7_AVX;
using kivtest::ExpectPixel;
using kivtest::FloatImage;
using kivtest::OnWorker;

namespace {

constexpr int W = 64, H = 48;
constexpr float kNear = 10, kFar = 1000;

struct Layer {
    int x0, y0, x1, y1;
    float depth;
    ogl::Color colour;
};

// The depth-buffer value of an eye distance (the inverse of ZFromDepth).
float DepthOf(double z) { return float((kFar + kNear - 2 * kNear * kFar / z) / (kFar - kNear) + 1) / 2; }

// Draws the layer's rectangle at its depth-buffer value.
void Draw(const Layer& l) {
    ogl::TextureUnits::Default.Apply();
    ogl::GLSL::OGLProgram::Disable();
    ogl::MatrixMode::Projection.Apply();
    ogl::Matrix::LoadIdentity();
    ogl::Matrix::Ortho(0, W, 0, H, 0, 1);
    ogl::MatrixMode::ModelView.Apply();
    ogl::Matrix::LoadIdentity();
    ogl::BlendFunc::Replace.Apply();
    ogl::DepthFunc(GL_LESS).Apply();
    glDepthMask(GL_TRUE);
    glColor4f(l.colour.r, l.colour.g, l.colour.b, l.colour.a);
    glBegin(GL_QUADS);
    glVertex3f(float(l.x0), float(l.y0), -l.depth), glVertex3f(float(l.x1), float(l.y0), -l.depth);
    glVertex3f(float(l.x1), float(l.y1), -l.depth), glVertex3f(float(l.x0), float(l.y1), -l.depth);
    glEnd();
}

// The layers through depth of field into a W x H image.
void Render(FloatImage& out, const std::vector<Layer>& layers, float focus, float aperture, auto configure) {
    OnWorker([&] {
        ogl::TiledBuffer buffer(&out.view);
        while (buffer.Next()) {
            ogl::DepthOfField dof;
            dof.Initialize(focus, aperture, 0, kNear, kFar);
            configure(dof);
            dof.Orthogonal(buffer, kNear, kFar);
            dof.Begin();
            // Drawing straight into the tile: its depth is the caller's to clear.
            if (!dof.IsEffective()) ogl::ClearDepthBuffer(1.0f);
            for (const Layer& l : layers) {
                dof.BeginRender();
                Draw(l);
                dof.EndRender(ogl::Region3d(ogl::p3f(float(l.x0), float(l.y0), l.depth),
                                            ogl::p3f(float(l.x1), float(l.y1), l.depth)));
            }
            dof.End();
        }
    });
}

}  // namespace

TEST(DepthOfField, CircleOfConfusion) {
    ogl::DepthOfField dof(100, 10);
    dof.Initialize(100, 10, 0, kNear, kFar);
    EXPECT_NEAR(dof.ZFromDepth(0), kNear, 1e-9);
    EXPECT_NEAR(dof.ZFromDepth(1), kFar, 1e-6);
    EXPECT_NEAR(dof.ZFromDepth(DepthOf(250)), 250, 1e-3);
    EXPECT_EQ(dof.CoCFromDistance(10, 100), 1.0f);  // in focus: clamped up to 1
    // Beyond twice the focus the square of the offset counts.
    EXPECT_NEAR(dof.CoCFromDistance(10, 400), float(9 * 0.3183 * 10), 1e-4);
    EXPECT_NEAR(dof.CoCFromDistance(10, 50), float(0.5 * 0.3183 * 10), 1e-4);
    EXPECT_EQ(dof.CoCFromDistance(1e6f, 1e6), 500.0f);
    EXPECT_EQ(dof.CoCFromDistance(10, std::nan("")), 1.0f);
    float lo = 0, hi = 0;
    dof.CoCFromDepth(10, DepthOf(50), DepthOf(400), lo, hi);
    EXPECT_EQ(lo, 0.0f);  // the focus plane lies inside the range
    EXPECT_NEAR(hi, float(9 * 0.3183 * 10), 1e-3);
    dof.CoCFromDepth(10, DepthOf(300), DepthOf(400), lo, hi);
    EXPECT_NEAR(lo, float(4 * 0.3183 * 10), 1e-3);
    EXPECT_FALSE(ogl::DepthOfField(100, 0).IsEffective());
}

TEST(DepthOfField, InFocusPassesAndOutOfFocusSpreads) {
    const ogl::Color red(1, 0, 0, 1);
    const Layer square{20, 14, 44, 34, DepthOf(100), red};
    FloatImage sharp(W, H);
    Render(sharp, {square}, 100, 20, [](ogl::DepthOfField&) {});
    for (int y = 0; y < H; y += 3)
        for (int x = 0; x < W; x += 3) {
            const bool inside = x >= 20 && x < 44 && y >= 14 && y < 34;
            SCOPED_TRACE(testing::Message() << x << "," << y);
            ExpectPixel(sharp.At(x, y), inside ? 1.0f : 0.0f, 0, 0, inside ? 1.0f : 0.0f, 2e-3f);
        }
    // Far behind the focus (a circle of about 13 pixels): the edge spreads
    // out, the middle keeps nearly all of its colour and the blur weighs to
    // one.
    const Layer far{20, 14, 44, 34, DepthOf(300), red};
    FloatImage soft(W, H);
    Render(soft, {far}, 100, 20, [](ogl::DepthOfField&) {});
    const float* middle = soft.At(32, 24);
    EXPECT_GT(middle[3], 0.95f);
    ExpectPixel(middle, middle[3], 0, 0, middle[3]);
    EXPECT_GT(soft.At(18, 24)[3], 0.02f);
    EXPECT_LT(soft.At(20, 24)[3], 0.98f);
    float total = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) total += soft.At(x, y)[3];
    EXPECT_NEAR(total, 24 * 20, 24 * 20 * 0.02f);
}

TEST(DepthOfField, ShaderBlendModesAndDepthComparison) {
    // Aperture 0 without shader blend: nothing of the class runs, the layers
    // go straight into the tile.
    const ogl::Color half(0.5f, 0.5f, 0.5f, 0.5f);
    const Layer a{0, 0, W, H, 0.5f, half}, b{0, 0, W, H, 0.4f, half};
    FloatImage direct(W, H);
    Render(direct, {a}, 100, 0, [](ogl::DepthOfField&) {});
    ExpectPixel(direct.At(10, 10), 0.5f, 0.5f, 0.5f, 0.5f);
    // Screen of 0.5 over 0.5: 0.75.
    FloatImage screen(W, H);
    Render(screen, {a, b}, 100, 0, [](ogl::DepthOfField& d) {
        d.SetUseShaderBlend(true);
        d.SetBlendMode(3);
    });
    ExpectPixel(screen.At(10, 10), 0.75f, 0.75f, 0.75f, 0.75f);
    // Over and add; an alpha cutoff above the layer's alpha drops it.
    FloatImage over(W, H);
    Render(over, {a, b}, 100, 0, [](ogl::DepthOfField& d) { d.SetUseShaderBlend(true); });
    ExpectPixel(over.At(10, 10), 0.75f, 0.75f, 0.75f, 0.75f);
    FloatImage add(W, H);
    Render(add, {a, b}, 100, 0, [](ogl::DepthOfField& d) {
        d.SetUseShaderBlend(true);
        d.SetBlendMode(1);
    });
    ExpectPixel(add.At(10, 10), 1.0f, 1.0f, 1.0f, 0.75f);
    FloatImage cut(W, H);
    Render(cut, {a, b}, 100, 0, [](ogl::DepthOfField& d) {
        d.SetUseShaderBlend(true);
        d.SetAlphaCutoff(0.6f);
    });
    ExpectPixel(cut.At(10, 10), 0, 0, 0, 0);

    // GL_LESS: a layer behind the accumulated depth is dropped.
    const Layer front{0, 0, 32, H, 0.3f, ogl::Color(1, 0, 0, 1)}, back{0, 0, W, H, 0.6f, ogl::Color(0, 1, 0, 1)};
    FloatImage depth(W, H);
    Render(depth, {front, back}, 100, 0, [](ogl::DepthOfField& d) {
        d.SetUseShaderBlend(true);
        d.SetDepthMode(GL_LESS);
    });
    ExpectPixel(depth.At(10, 10), 1, 0, 0, 1);
    ExpectPixel(depth.At(50, 10), 0, 1, 0, 1);
    FloatImage never(W, H);
    Render(never, {front, back}, 100, 0, [](ogl::DepthOfField& d) {
        d.SetUseShaderBlend(true);
        d.SetDepthMode(GL_NEVER);
    });
    ExpectPixel(never.At(10, 10), 0, 0, 0, 0);
}
}  // namespace DepthOfFieldTests
