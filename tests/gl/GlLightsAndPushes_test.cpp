/*
 * Checks the toolkit's GL state classes, most of which keep a shadow of the current setting
 * (sCurrent) beside GL's own. Apply sets the state, Retrieve loads an object from it, and the Push
 * types change it for one block and put it back at the end. Since GL and the shadow can drift
 * apart, the tests read both, through glGet calls and through sCurrent. The tests share the
 * worker's context, so each begins by setting known values and ends by checking that no GL error
 * was raised.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "gl/GlContext.h"
#include "gl/GlImage.h"
#include "gl/GlState.h"
#include "gl/GlWorker.h"

namespace GlLightsAndPushesTests {
namespace ogl = OGL_KIV7_AVX;
using kivtest::OnWorker;
using ogl::Color;

namespace {
// Asks GL itself and not a shadow, so a setting that reached only the shadow is noticed.
Color LightColor(GLenum light, GLenum what) {
    GLfloat v[4] = {};
    glGetLightfv(light, what, v);
    return Color(v);
}
// Only for names with a single value: one such as GL_VIEWPORT, which returns four, would write
// past v.
GLint Int(GLenum name) {
    GLint v = 0;
    glGetIntegerv(name, &v);
    return v;
}
}  // namespace

TEST(GlLights, PerTermAndParamLights) {
    OnWorker([] {
        ogl::SetDefault();
        // The template argument is the light's number. Applying one term also switches on that
        // light and lighting as a whole.
        ogl::DiffuseLight<3>().Apply();
        EXPECT_EQ(LightColor(GL_LIGHT3, GL_DIFFUSE), Color(0, 0, 0, 0));
        EXPECT_TRUE(glIsEnabled(GL_LIGHT3));
        EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
        ogl::AmbientLight<3>().Apply();
        EXPECT_EQ(LightColor(GL_LIGHT3, GL_AMBIENT), Color(1, 1, 1, 1));
        // Starts out grey, so the white expected below can only have come from Retrieve.
        ogl::AmbientLight<3> back(Color(0.5f, 0.5f, 0.5f, 0.5f));
        back.Retrieve();
        EXPECT_EQ(back.color, Color(1, 1, 1, 1));
        EXPECT_TRUE(back.lightEnabled);
        ogl::SpotLight<5> spot(Color::Red, ogl::p4f(0, 0, 0, 1), ogl::p4f(0, 0, -1, 1), 2, 45, 0.5f);
        spot.Apply();
        // Built with defaults, so the matching values must come from light 5. The single colour
        // passed to the first spot has to arrive in the specular term too.
        ogl::SpotLight<5> spotBack;
        spotBack.Retrieve();
        EXPECT_EQ(spotBack.cutoff, 45);
        EXPECT_EQ(spotBack.exponent, 2);
        EXPECT_EQ(spotBack.specular, Color::Red);
        // Switched off again because light 3 is expected to be off further down, where only light
        // 2 is enabled.
        glDisable(GL_LIGHT3);
        glDisable(GL_LIGHT5);

        // ParamLight: lighting follows whether any shadow entry is enabled.
        ogl::ParamLight two(2);
        // The light is not enabled yet, so applying it turns off the lighting that the lights
        // above had turned on.
        two.Apply();
        EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
        EXPECT_FALSE(ogl::ParamLights::sCurrent);
        GLfloat q = 0;
        // The light's parameters reach GL even while it is disabled.
        glGetLightfv(GL_LIGHT2, GL_QUADRATIC_ATTENUATION, &q);
        EXPECT_EQ(q, 64000.0f);
        two.enabled = true;
        two.Apply();
        EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
        EXPECT_TRUE(glIsEnabled(GL_LIGHT2));
        EXPECT_FALSE(glIsEnabled(GL_LIGHT3));

        ogl::ParamLight defaults(4);
        defaults.SetDefaults(3, 0);
        EXPECT_EQ(defaults.position.z, -6.0f);
        EXPECT_TRUE(defaults.enabled);
        // With ambientOn off, ApplyCustom leaves the object's own ambient colour at zero as well
        // as the one in GL. A caller who needs the earlier colour must keep it elsewhere.
        defaults.ambientOn = false;
        defaults.ApplyCustom();
        EXPECT_EQ(defaults.ambient, Color(0, 0, 0, 0));
        // 180 is GL's special cutoff for a light that shines in all directions, without a cone.
        EXPECT_EQ(defaults.spotCutoff, 180);
        EXPECT_EQ(LightColor(GL_LIGHT4, GL_AMBIENT), Color(0, 0, 0, 0));
        ogl::ParamLight fromShadow(4);
        fromShadow.Retrieve();
        EXPECT_TRUE(fromShadow.enabled);
        // Lights 2 and 4 are both enabled at this point, and lighting goes off only when the last
        // of them is disabled.
        two.enabled = false;
        two.Apply();
        defaults.enabled = false;
        defaults.Apply();
        EXPECT_FALSE(glIsEnabled(GL_LIGHTING));

        ogl::ColorMaterial cm(Color::Red, Color::Blue);
        EXPECT_EQ(cm.material.front.ambient, Color::Red);
        EXPECT_EQ(cm.material.back.diffuse, Color::Blue);
        {
            // The first colour is for the front and the second for the back. The front colour also
            // becomes the current colour for the length of the block.
            ogl::PushColorMaterial push(Color::Red, Color::Blue);
            EXPECT_EQ(Color::sCurrentColor, Color::Red);
            GLfloat v[4];
            glGetMaterialfv(GL_BACK, GL_DIFFUSE, v);
            EXPECT_EQ(Color(v), Color::Blue);
        }
        EXPECT_EQ(Color::sCurrentColor, Color::White);
        // This grey is GL's initial diffuse material, so the push has left no trace of red.
        EXPECT_EQ(ogl::Material::sCurrent.front.diffuse, Color(0.8f, 0.8f, 0.8f, 1));
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    });
}

TEST(GlPixelStore, PushesRestoreGLAndShadows) {
    OnWorker([] {
        // Brings the shadow and GL to the same defaults first, since the checks after each push
        // expect exactly these values to return.
        ogl::PixelUnpack::sCurrent = ogl::PixelUnpack();
        ogl::PixelUnpack().Apply();
        {
            ogl::PushPixelUnpack push(1, 0, 0, 0, 0);
            EXPECT_EQ(Int(GL_UNPACK_ALIGNMENT), 1);
        }
        EXPECT_EQ(Int(GL_UNPACK_ALIGNMENT), 4);
        EXPECT_EQ(ogl::PixelUnpack::sCurrent.alignment, 4);
        {
            // Row length is the second argument and the rows to skip the last, in the same order
            // as the fields compared below.
            ogl::PushPixelPack push(8, 104, 20, 3, 2);
            EXPECT_EQ(Int(GL_PACK_ROW_LENGTH), 104);
            EXPECT_EQ(Int(GL_PACK_SKIP_ROWS), 2);
        }
        EXPECT_EQ(Int(GL_PACK_ROW_LENGTH), 0);
        // An image's own row layout: padded rows in whole pixels (a row of
        // 130 bytes of 4-byte pixels holds 32), its height, alignment 4; an
        // image the toolkit cannot use leaves row length and height 0.
        std::vector<unsigned char> pixels(130 * 6);
        const ogl::ImageView padded(pixels.data(), 30, 6, 130, ogl::kCodeBGRA, 32, 255);
        const ogl::PixelPack pack(&padded, 2, 3);
        EXPECT_EQ((std::array<int, 5>{pack.alignment, pack.rowLength, pack.imageHeight, pack.skipPixels, pack.skipRows}),
                  (std::array<int, 5>{4, 32, 6, 2, 3}));
        // With one byte a pixel the 104-byte row holds 104 pixels, so the row length includes the
        // 4 bytes of padding after the 100 visible ones.
        const ogl::ImageView grey(pixels.data(), 100, 7, 104, GL_LUMINANCE, 8, 255);
        EXPECT_EQ(ogl::PixelUnpack(&grey, 0, 0).rowLength, 104);
        EXPECT_EQ(ogl::PixelUnpack(&grey, 0, 0).imageHeight, 7);
        // Size and format are valid here, but there are no pixels. Row length and height therefore
        // stay 0, while the skips of 5 and 1 are still taken over.
        const ogl::ImageView empty(nullptr, 30, 6, 130, ogl::kCodeBGRA, 32, 255);
        const ogl::PixelUnpack none(&empty, 5, 1);
        EXPECT_EQ((std::array<int, 5>{none.alignment, none.rowLength, none.imageHeight, none.skipPixels, none.skipRows}),
                  (std::array<int, 5>{4, 0, 0, 5, 1}));
        {
            ogl::PushPixelUnpack push(&padded, 1, 2);
            EXPECT_EQ(Int(GL_UNPACK_ROW_LENGTH), 32);
            EXPECT_EQ(Int(GL_UNPACK_IMAGE_HEIGHT), 6);
            EXPECT_EQ(Int(GL_UNPACK_SKIP_PIXELS), 1);
            EXPECT_EQ(ogl::PixelUnpack::sCurrent.skipRows, 2);
        }
        EXPECT_EQ(Int(GL_UNPACK_ROW_LENGTH), 0);
        EXPECT_EQ(Int(GL_UNPACK_IMAGE_HEIGHT), 0);
        ogl::PixelTransfer::sCurrent = ogl::PixelTransfer();
        // The constructor combines its arguments with the current shadow, here scale 1 and bias 0,
        // and does not change that shadow. Otherwise the push below would arrive at a bias of 0.3
        // instead of 0.1.
        ogl::PixelTransfer first(2, 0.1f, 1, 0, 1, 0, 1, 0);
        EXPECT_EQ(first.redScale, 2);
        EXPECT_FLOAT_EQ(first.redBias, 0.1f);
        {
            ogl::PushPixelTransfer push(2, 0.1f, 1, 0, 1, 0, 1, 0);
            ogl::PixelTransfer second(2, 0.1f, 1, 0, 1, 0, 1, 0);
            // Two equal steps in a row: (x * 2 + 0.1) * 2 + 0.1 = 4x + 0.3, hence scale 4 and bias
            // 0.3.
            EXPECT_EQ(second.redScale, 4);
            EXPECT_FLOAT_EQ(second.redBias, 0.3f);
            GLfloat bias = 0;
            glGetFloatv(GL_RED_BIAS, &bias);
            EXPECT_FLOAT_EQ(bias, 0.1f);
        }
        GLfloat scale = 0;
        glGetFloatv(GL_RED_SCALE, &scale);
        EXPECT_EQ(scale, 1.0f);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    });
}

TEST(GlRasterMode, NeutralisesAndRestores) {
    OnWorker([] {
        ogl::SetDefault();
        // Every setting gets a value that differs from the neutral one, so that both the change
        // inside the block and the return after it can be seen.
        ogl::BlendOp::Composite.Apply();
        ogl::CullFace::CullFront.Apply();
        ogl::DepthFunc::Less.Apply();
        ogl::AlphaFunc(GL_GREATER, 0.5f).Apply();
        ogl::ParamLights::EnableLights();
        {
            ogl::PushRasterMode raster;
            // Blending stays enabled but has no effect: source * 1 + destination * 0 simply
            // replaces the pixel.
            EXPECT_TRUE(glIsEnabled(GL_BLEND));
            EXPECT_EQ(Int(GL_BLEND_SRC_RGB), GL_ONE);
            EXPECT_EQ(Int(GL_BLEND_DST_RGB), GL_ZERO);
            EXPECT_EQ(Int(GL_BLEND_EQUATION_RGB), GL_FUNC_ADD);
            // The test stays on with GL_ALWAYS, which passes every fragment and still allows depth
            // writes. GL writes no depth while the test is disabled.
            EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
            EXPECT_EQ(Int(GL_DEPTH_FUNC), GL_ALWAYS);
            EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
            EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
            EXPECT_FALSE(glIsEnabled(GL_ALPHA_TEST));
            EXPECT_EQ(Int(GL_CURRENT_PROGRAM), 0);
        }
        EXPECT_EQ(Int(GL_BLEND_DST_RGB), GL_ONE_MINUS_SRC_ALPHA);
        EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
        EXPECT_EQ(Int(GL_CULL_FACE_MODE), GL_FRONT);
        EXPECT_EQ(Int(GL_DEPTH_FUNC), GL_LESS);
        EXPECT_TRUE(glIsEnabled(GL_ALPHA_TEST));
        EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
        EXPECT_TRUE(ogl::ParamLights::sCurrent);
        EXPECT_EQ(ogl::DepthFunc::sCurrent.func, GLenum(GL_LESS));
        // The context outlives this test, so the depth test, lighting and alpha test it turned on
        // are turned off again.
        ogl::SetDefault();
        ogl::DepthFunc::DisableDepth();
        ogl::ParamLights::DisableLights();
        ogl::AlphaFunc::DisableAlpha();
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    });
}

TEST(GlRasterMode, ClearsKeepEveryOtherSetting) {
    OnWorker([] {
        ogl::SetDefault();
        ogl::Viewport(0, 0, 16, 16).Apply();
        ogl::ClearColorBuffer(Color(0.2f, 0.4f, 0.6f, 1.0f));
        // Alpha writes are now masked, and glClear obeys the mask. ClearAlphaBuffer has to open
        // alpha, leave the colours alone and then bring this mask back.
        ogl::ColorMask::NoAlpha.Apply();
        ogl::ClearAlphaBuffer(0.5f);
        GLubyte px[4] = {};
        glReadPixels(3, 3, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
        // The colours are still those of the first clear: 0.2, 0.4 and 0.6 times 255 are 51, 102
        // and 153. Alpha went from 255 to 0.5 * 255 = 127.5, read as 128.
        EXPECT_EQ(px[0], 51);
        EXPECT_EQ(px[1], 102);
        EXPECT_EQ(px[2], 153);
        EXPECT_EQ(px[3], 128);
        GLboolean mask[4];
        glGetBooleanv(GL_COLOR_WRITEMASK, mask);
        EXPECT_TRUE(mask[0] && !mask[3]);
        EXPECT_EQ(ogl::ColorMask::sCurrent.alpha, 0u);
        ogl::ColorMask::Default.Apply();

        GLfloat clear[4];
        glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
        // Both clears used other values, so the clear colour must have been put back.
        EXPECT_EQ(Color(clear), Color(0, 0, 0, 0));
        // A closed depth mask would make glClear skip the depth buffer, so ClearDepthBuffer has to
        // open it for the clear and close it again.
        glDepthMask(GL_FALSE);
        ogl::ClearDepthBuffer(0.25f);
        GLfloat depth = 0;
        glReadPixels(3, 3, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
        EXPECT_NEAR(depth, 0.25f, 1e-5);
        GLboolean depthMask = GL_TRUE;
        glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
        EXPECT_FALSE(depthMask);
        glDepthMask(GL_TRUE);
        EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    });
}

TEST(GlViewPush, RestoresModeMatricesViewportAndFrameBuffer) {
    OnWorker([] {
        ogl::SetDefault();
        ogl::Viewport(0, 0, 16, 16).Apply();
        ogl::FrameBufferState(0).Apply();
        GLuint fbo = 0;
        ogl::Need(ogl::_glGenFramebuffersEXT)(1, &fbo);
        // Any mode but modelview will do: PushView switches to modelview, and only a different
        // starting mode shows that it also switches back.
        ogl::MatrixMode::Texture.Apply();
        {
            ogl::PushView view;
            EXPECT_EQ(ogl::MatrixMode::sCurrent, GLenum(GL_MODELVIEW));
            // Nothing in the block undoes this binding or the matrix changes below; the end of the
            // push has to.
            ogl::FrameBufferState(fbo).Apply();
            ogl::RasterProjection(64, 32);
            ogl::Matrix::Translate(1, 2, 3);
        }
        EXPECT_EQ(ogl::MatrixMode::sCurrent, GLenum(GL_TEXTURE));
        EXPECT_EQ(Int(GL_MATRIX_MODE), GL_TEXTURE);
        EXPECT_EQ(Int(GL_FRAMEBUFFER_BINDING_EXT), 0);
        EXPECT_EQ(ogl::FrameBufferState::sCurrent, 0u);
        GLint vp[4];
        glGetIntegerv(GL_VIEWPORT, vp);
        EXPECT_EQ(vp[2], 16);
        // A default-built matrix pair is not enough on its own, so the projection is also read
        // back from GL below.
        EXPECT_EQ(ogl::Matrix::sCurrentModelView, ogl::Matrix(true));
        EXPECT_EQ(ogl::Matrix::sCurrentProjection, ogl::Matrix(true));
        GLfloat m[16];
        glGetFloatv(GL_PROJECTION_MATRIX, m);
        EXPECT_EQ(ogl::m44f(m, false), ogl::m44f());
        ogl::MatrixMode::ModelView.Apply();
        ogl::Need(ogl::_glDeleteFramebuffersEXT)(1, &fbo);

        // UnitScale: the point's eye-space position, unscaled.
        ogl::Matrix::LoadIdentity();
        ogl::Matrix::Translate(1, 0, 0);
        ogl::Matrix::Scale(2, 2, 2);
        {
            // The point goes through scale and translation: (1 * 2 + 1, 1 * 2, 1 * 2) = (3, 2, 2).
            // That becomes the new translation, in elements 12 to 14, while the scale in element 0
            // returns to 1.
            ogl::UnitScale unit(ogl::p3f(1, 1, 1));
            const float* s = ogl::Matrix::sCurrentModelView.m;
            EXPECT_EQ(s[12], 3);
            EXPECT_EQ(s[13], 2);
            EXPECT_EQ(s[14], 2);
            EXPECT_EQ(s[0], 1);
        }
        // The scaled matrix is back once the block ends, so the change does not reach later
        // drawing.
        EXPECT_EQ(ogl::Matrix::sCurrentModelView.m[0], 2);
        ogl::Matrix::LoadIdentity();
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    });
}
}  // namespace GlLightsAndPushesTests
