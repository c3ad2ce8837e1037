/*
 * Checks the toolkit's GL state values, first as plain arithmetic and then through what Apply,
 * Push and Pop do to a live context. Tests that touch GL go through OnWorker, because that is the
 * thread where the context is current. Many of them compare two copies of one state, the value GL
 * reports and the shadow held in the sCurrent members, since an operation has to change both
 * together. SetDefault opens several tests so that the expected values do not depend on what ran
 * earlier.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "gl/GlContext.h"
#include "gl/GlSnapshot.h"
#include "gl/GlState.h"
#include "gl/GlWorker.h"

namespace GlStateTests {

namespace ogl = OGL_KIV7_AVX;
using kivtest::OnWorker;
using ogl::Color;

TEST(GlColor, Arithmetic) {
    float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN clamps to 0 and does not pass through: 2 becomes 1, -1 becomes 0, NaN becomes 0 and 0.5
    // is kept.
    EXPECT_EQ(Color(2, -1, nan, 0.5f).Clamp(), Color(1, 0, 0, 0.5f));
    // Alpha takes part in the luma. The weights 0.3, 0.59 and 0.11 add up to 1, yet white with
    // alpha 0 gives 0.
    EXPECT_EQ(Color(1, 1, 1, 0).Luma(), 0.0f);
    EXPECT_EQ(Color(1, 2, 3, 4) * 2, Color(2, 4, 6, 8));
    // Sums are not clamped: 0.5 + 0.75 stays 1.25 until Clamp is called.
    EXPECT_EQ(Color(0.5f, 0.5f, 0.5f, 0.5f) + Color(0.75f, 0, 0, 1), Color(1.25f, 0.5f, 0.5f, 1.5f));
    // The lowest byte is red: 0x40 is 64 for red, 0x80 is 128 for green, and the two 0xFF bytes
    // give 1 for blue and alpha.
    EXPECT_EQ(Color(0xFFFF8040ul), Color(64.0f * (1.0f / 255.0f), 128.0f * (1.0f / 255.0f), 1, 1));
    // An alpha byte of 0 is read as opaque, so this packed form cannot express full transparency.
    EXPECT_EQ(Color(0x00FF8040ul), Color(0xFFFF8040ul));
    EXPECT_EQ(Color(1, 5, 3, 0).Min(Color(2, 4, 3, 1)), Color(1, 4, 3, 0));
    EXPECT_EQ(Color(1, 5, 3, 0).Max(Color(2, 4, 3, 1)), Color(2, 5, 3, 1));
    EXPECT_EQ(Color::Transparent, Color(0, 0, 0, 0));
    EXPECT_EQ(Color::LumaScale, Color(0.3f, 0.59f, 0.11f, 1));
    std::ostringstream os;
    os << Color(1, 0.5f, 0, 1);
    EXPECT_EQ(os.str(), "(1,0.5,0,1)");
    // Reseeding replays the same three draws. The first one is blue, then green, then red, so
    // reordering the draws inside Random would fail here. Alpha is not drawn but set to 1.
    std::srand(1);
    int b = std::rand(), g = std::rand(), r = std::rand();
    std::srand(1);
    EXPECT_EQ(Color::Random(), Color(r * (1.0f / 32767), g * (1.0f / 32767), b * (1.0f / 32767), 1));
}

TEST(GlStateValues, ConstructorsAndConstants) {
    // The enable flag is derived from the function: GL_ALWAYS passes every fragment, so the test
    // can stay off.
    EXPECT_FALSE(ogl::AlphaFunc(GL_ALWAYS, 0.5f).enable);
    EXPECT_TRUE(ogl::AlphaFunc(GL_GREATER, 0.5f).enable);
    EXPECT_FALSE(ogl::DepthFunc(GL_ALWAYS).enable);
    EXPECT_TRUE(ogl::DepthFunc(GL_LESS).enable);
    EXPECT_EQ(ogl::BlendOp::Multiply.equation.rgb, GLenum(GL_MAX));
    EXPECT_TRUE(ogl::BlendOp::Default.color.enable);
    EXPECT_FALSE(ogl::BlendOp::Default.func.enable);

    // Colour-transfer scales compose with the current ones.
    ogl::ColorSpace shorts(GL_UNSIGNED_SHORT, 32768);
    EXPECT_EQ(shorts.red, 32768.0f * (1.0f / 65535.0f));
    EXPECT_EQ(shorts.alpha, 32768.0f * (1.0f / 65535.0f));
    // For floats the second argument has no effect: 5 still gives a scale of 1.
    ogl::ColorSpace floats(GL_FLOAT, 5);
    EXPECT_EQ(floats.red, 1.0f);
    EXPECT_EQ(ogl::Opacity(0.5f).value, 0.5f);

    // Random: 16838, then 5758.
    ogl::Random random;
    // Converting to int draws a number and advances the state, so two reads of one object differ.
    // The number comes from the upper bits of the state: 1103527590 / 65536 is 16838 with the
    // remainder dropped.
    EXPECT_EQ(int(random), 16838);
    EXPECT_EQ(random.state, 1103527590);
    EXPECT_EQ(int(random), 5758);
    ogl::Random seeded(1);
    EXPECT_FLOAT_EQ(float(seeded), 16838.0f / 32767.0f);

    // The window matrix maps -1..1 to pixels. The scale is half the size (300 / 2 = 150, 200 / 2 =
    // 100) and the offset is the origin plus that half (10 + 150 = 160, 20 + 100 = 120). Depth
    // goes from -1..1 to 0..1, hence the two values of 0.5.
    ogl::Viewport v(10, 20, 300, 200);
    EXPECT_EQ(v.window[0], 150);
    EXPECT_EQ(v.window[5], 100);
    EXPECT_EQ(v.window[12], 160);
    EXPECT_EQ(v.window[13], 120);
    EXPECT_EQ(v.window[10], 0.5f);
    EXPECT_EQ(v.window[14], 0.5f);

    EXPECT_EQ(ogl::Matrix::ReverseRotationOrder(ogl::YZX), ogl::XZY);
    // An order the function does not know comes back unchanged.
    EXPECT_EQ(ogl::Matrix::ReverseRotationOrder(static_cast<ogl::RotationOrder>(7)), 7);
    ogl::Matrix unset;
    EXPECT_TRUE(unset == ogl::Matrix(true));
    ogl::Matrix negativeZero(true);
    // As floats, -0.0f and 0.0f are equal. Matrix comparison tells them apart, so two matrices
    // with the same numeric effect can compare unequal.
    negativeZero.m[1] = -0.0f;
    EXPECT_FALSE(negativeZero == ogl::Matrix(true));

    // The colour matrix: row k is colour k.
    ogl::ColorMatrix swap(Color(0, 1, 0, 0), Color(1, 0, 0, 0), Color(0, 0, 1, 0), Color(0, 0, 0, 0.5f));
    // Two RGBA pixels, changed in place; the count passed below is in pixels, not floats. Rows 0
    // and 1 exchange red and green, and row 3 halves alpha: (0.25, 0.5, 0.75, 1) becomes (0.5,
    // 0.25, 0.75, 0.5).
    float px[8] = {0.25f, 0.5f, 0.75f, 1, 1, 0, 0, 0.5f};
    swap.ApplyToPixels(px, 2);
    EXPECT_EQ(px[0], 0.5f);
    EXPECT_EQ(px[1], 0.25f);
    EXPECT_EQ(px[2], 0.75f);
    EXPECT_EQ(px[3], 0.5f);
    EXPECT_EQ(px[5], 1.0f);
    EXPECT_EQ(px[7], 0.25f);
}

TEST(GlStateValues, ApplyWritesGLAndTheShadow) {
    OnWorker([] {
        ogl::SetDefault();
        {
            ogl::PushBlendFunc push(ogl::BlendFunc::BlendOver);
            GLint v = 0;
            glGetIntegerv(GL_BLEND_DST_ALPHA, &v);
            EXPECT_EQ(v, GL_ONE_MINUS_SRC_ALPHA);
            EXPECT_EQ(ogl::BlendFunc::sCurrent.srcRGB, GLenum(GL_SRC_ALPHA));
            push.Pop();
            // A repeated Pop must do no harm, and neither must the destructor that still runs at
            // the end of the scope.
            push.Pop();
            glGetIntegerv(GL_BLEND_SRC_RGB, &v);
            EXPECT_EQ(v, GL_ONE);
        }
        ogl::BlendFunc::DisableBlend();
        EXPECT_FALSE(glIsEnabled(GL_BLEND));
        ogl::Push<ogl::BlendFunc> saved;
        // Turning blending off keeps the factors on record: the saved value is disabled but still
        // holds GL_ONE.
        EXPECT_FALSE(saved.Saved().enable);
        EXPECT_EQ(saved.Saved().srcRGB, GLenum(GL_ONE));
        ogl::BlendOp::DisableBlend();
        EXPECT_TRUE(glIsEnabled(GL_BLEND));  // the colour part enables blending

        ogl::DepthFunc::EnableWrite(GL_LESS);
        GLint f = 0;
        glGetIntegerv(GL_DEPTH_FUNC, &f);
        EXPECT_EQ(f, GL_LESS);
        EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
        ogl::DepthFunc::DisableDepth();
        EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));

        {
            ogl::PushColor push(Color::Red);
            GLfloat c[4];
            glGetFloatv(GL_CURRENT_COLOR, c);
            EXPECT_EQ(Color(c), Color::Red);
        }
        EXPECT_EQ(Color::sCurrentColor, Color::White);

        // An Opacity multiplies its argument by the scale in force when it is constructed. With
        // 0.5 applied, the next Opacity(0.5f) holds 0.25, and Opacity(2.0f) further down brings
        // the scale back to 0.5 * 2 = 1.
        ogl::Opacity(0.5f).Apply();
        EXPECT_EQ(ogl::Opacity(0.5f).value, 0.25f);
        GLfloat scale = 0;
        glGetFloatv(GL_ALPHA_SCALE, &scale);
        EXPECT_EQ(scale, 0.5f);
        ogl::Opacity(2.0f).Apply();

        // The colour matrix leaves GL in the recorded matrix mode.
        ogl::MatrixMode::Projection.Apply();
        ogl::ColorMatrix(Color(0, 1, 0, 0), Color(1, 0, 0, 0), Color(0, 0, 1, 0), Color(0, 0, 0, 1)).Apply();
        GLint mode = 0;
        glGetIntegerv(GL_MATRIX_MODE, &mode);
        EXPECT_EQ(mode, GL_PROJECTION);
        ogl::ColorMatrix back;
        back.Retrieve();
        // Row 0 was (0, 1, 0, 0), so the entries of a colour's row lie next to each other in m.
        EXPECT_EQ(back.m[1], 1.0);
        EXPECT_EQ(back.m[0], 0.0);
        ogl::MatrixMode::ModelView.Apply();
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    });
}

TEST(GlMatrixShadow, OperationsComposeOnTheShadow) {
    OnWorker([] {
        ogl::SetDefault();
        auto gl = [](GLenum which) {
            GLfloat m[16];
            glGetFloatv(which, m);
            return ogl::m44f(m, false);
        };
        ogl::Matrix::LoadIdentity();
        // The axis is not normalised. With z = 2 and a right angle, the sine terms become 2 and -2
        // and the z term becomes 2 * 2 = 4.
        ogl::Matrix::GLRotate(90, 0, 0, 2);
        // This points into the shadow itself, so the later checks through s see each new
        // model-view value without fetching it again.
        const float* s = ogl::Matrix::sCurrentModelView.m;
        EXPECT_NEAR(s[1], 2, 1e-6);
        EXPECT_NEAR(s[4], -2, 1e-6);
        EXPECT_NEAR(s[10], 4, 1e-6);
        // glRotate normalises its axis and would give other numbers, so equality here shows that
        // GL holds the toolkit's own product.
        EXPECT_EQ(gl(GL_MODELVIEW_MATRIX), ogl::m44f(const_cast<float*>(s), false));

        ogl::Matrix::LoadIdentity();
        // Scales are 2 / 4, 2 / 8 and -2 / 4 for the three extents. Offsets are -(3 - 1) / 4, -(6
        // - 2) / 8 and -(5 + 1) / 4.
        ogl::Matrix::Ortho(-1, 3, -2, 6, 1, 5);
        EXPECT_FLOAT_EQ(s[0], 0.5f);
        EXPECT_FLOAT_EQ(s[5], 0.25f);
        EXPECT_FLOAT_EQ(s[10], -0.5f);
        EXPECT_FLOAT_EQ(s[12], -0.5f);
        EXPECT_FLOAT_EQ(s[13], -0.5f);
        EXPECT_FLOAT_EQ(s[14], -1.5f);
        ogl::Matrix::LoadIdentity();
        ogl::Matrix::Translate(2, 3, 4);
        EXPECT_EQ(s[12], 2);
        EXPECT_EQ(s[14], 4);

        // The mode decides which shadow changes.
        ogl::MatrixMode::Projection.Apply();
        ogl::Matrix::Scale(2, 2, 2);
        EXPECT_EQ(ogl::Matrix::sCurrentProjection.m[0], 2);
        EXPECT_EQ(s[0], 1);
        EXPECT_EQ(gl(GL_PROJECTION_MATRIX).e[0], 2);

        // A model-view value applied in projection mode keeps the mode.
        ogl::ModelMatrix::Identity.Apply();
        GLint mode = 0;
        glGetIntegerv(GL_MATRIX_MODE, &mode);
        EXPECT_EQ(mode, GL_PROJECTION);
        EXPECT_EQ(ogl::MatrixMode::sCurrent, GLenum(GL_PROJECTION));
        // The earlier translation by 2 is gone, so Identity reached the model-view shadow although
        // projection mode was current.
        EXPECT_EQ(s[12], 0);

        // A push made in texture mode switches to model-view and comes back.
        ogl::MatrixMode::Texture.Apply();
        {
            ogl::PushModelMatrix push;
            EXPECT_EQ(ogl::MatrixMode::sCurrent, GLenum(GL_MODELVIEW));
            ogl::Matrix::Translate(5, 0, 0);
        }
        EXPECT_EQ(ogl::MatrixMode::sCurrent, GLenum(GL_TEXTURE));
        glGetIntegerv(GL_MATRIX_MODE, &mode);
        EXPECT_EQ(mode, GL_TEXTURE);
        EXPECT_EQ(s[12], 0);
        EXPECT_EQ(gl(GL_MODELVIEW_MATRIX).e[12], 0);

        // The viewport drops the fraction and gets 640, while the projection scale keeps the full
        // 640.5.
        ogl::RasterProjection(640.5f, 480);
        GLint vp[4];
        glGetIntegerv(GL_VIEWPORT, vp);
        EXPECT_EQ(vp[2], 640);
        EXPECT_EQ(vp[3], 480);
        EXPECT_FLOAT_EQ(ogl::Matrix::sCurrentProjection.m[0], 2.0f / 640.5f);
        EXPECT_EQ(ogl::MatrixMode::sCurrent, GLenum(GL_MODELVIEW));
        ogl::Viewport(0, 0, 16, 16).Apply();
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    });
}

TEST(GlSnapshot, NestedStatesRestoreInOrder) {
    OnWorker([] {
        GLint depthBefore = 0, depthInner = 0;
        // Depths are compared with this starting value, because the attribute stack need not be
        // empty when a task begins.
        glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &depthBefore);
        ogl::BlendFunc::Add.Apply();
        {
            ogl::Push<ogl::State> outer;
            ogl::BlendFunc::BlendOver.Apply();
            ogl::Viewport(10, 20, 100, 50).Apply();
            {
                ogl::Push<ogl::State> inner;
                glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &depthInner);
                EXPECT_EQ(depthInner, depthBefore + 2);
                EXPECT_TRUE(inner.Saved().IsRetrieved());
                // The inner snapshot sees the viewport set in the outer scope: 100 / 2 = 50, 50 /
                // 2 = 25, 10 + 50 = 60 and 20 + 25 = 45.
                const ogl::Viewport& v = inner.Saved().GetViewport();
                EXPECT_EQ(v.window[0], 50);
                EXPECT_EQ(v.window[5], 25);
                EXPECT_EQ(v.window[12], 60);
                EXPECT_EQ(v.window[13], 45);
                ogl::BlendFunc::Premultiply.Apply();
            }
            EXPECT_EQ(ogl::BlendFunc::sCurrent.srcRGB, GLenum(GL_SRC_ALPHA));
            EXPECT_EQ(ogl::BlendFunc::sCurrent.dstRGB, GLenum(GL_ONE_MINUS_SRC_ALPHA));
        }
        EXPECT_EQ(ogl::BlendFunc::sCurrent.dstRGB, GLenum(GL_ONE));
        GLint depth = 0, dst = 0;
        glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &depth);
        glGetIntegerv(GL_BLEND_DST_RGB, &dst);
        EXPECT_EQ(depth, depthBefore);
        EXPECT_EQ(dst, GL_ONE);

        ogl::State twice;
        twice.Retrieve();
        // A second Retrieve must not push a second level, since the single Pop below would then
        // leave one behind.
        twice.Retrieve();
        glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &depth);
        EXPECT_EQ(depth, depthBefore + 1);
        twice.Pop();
        ogl::State never;
        // Popping a state that was never retrieved must leave the stack alone, or it would take a
        // level that belongs to someone else.
        never.Pop();
        glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &depth);
        EXPECT_EQ(depth, depthBefore);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    });
}

TEST(GlStateValues, MissingEntryPoints) {
    OnWorker([] {
        ogl::SetDefault();
        // The entry points are shared globals. They are kept here and must be put back before the
        // task ends, or later tasks would find them null.
        auto separate = ogl::_glBlendFuncSeparate;
        auto blendColor = ogl::_glBlendColor;
        ogl::_glBlendFuncSeparate = nullptr;
        // Agreeing factors need no entry point; different ones throw before
        // any GL call and leave the shadow alone.
        EXPECT_NO_THROW(ogl::BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA).Apply());
        EXPECT_THROW(ogl::BlendFunc::BlendOver.Apply(), ogl::Unsupported);
        EXPECT_EQ(ogl::BlendFunc::sCurrent.dstAlpha, GLenum(GL_ONE_MINUS_SRC_ALPHA));
        EXPECT_EQ(ogl::BlendFunc::sCurrent.srcAlpha, GLenum(GL_SRC_ALPHA));
        ogl::_glBlendFuncSeparate = separate;
        ogl::BlendColor(Color::Red).Apply();
        {
            // This records red and applies blue. With the entry point gone at scope end, red
            // cannot come back, so the shadow has to keep saying blue, which is what GL still
            // holds.
            ogl::Push<ogl::BlendColor> push(ogl::BlendColor(Color::Blue));
            ogl::_glBlendColor = nullptr;
            // The restore cannot be made: the destructor skips it.
        }
        ogl::_glBlendColor = blendColor;
        EXPECT_EQ(ogl::BlendColor::sCurrent.color, Color::Blue);
        ogl::SetDefault();
    });
}
}  // namespace GlStateTests
