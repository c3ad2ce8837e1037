// Apply modes, convolution kernels and blurs, and the image transform on the
// toolkit's worker (half-float tiles: values within 1e-3 unless stated).
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "gl/ApplyModes.h"
#include "gl/Convolution.h"
#include "gl/FloatImage.h"
#include "gl/GlContext.h"
#include "gl/GlWorker.h"
#include "gl/ImageOperations.h"
#include "gl/ImageTexture.h"
#include "gl/ImageTransform.h"

namespace PassesTests {
namespace ogl = OGL_KIV7_AVX;
using kivtest::ExpectPixel;
using kivtest::FloatImage;
using kivtest::OnWorker;

namespace {

// One pixel of front over one of back through the image entry.
std::vector<float> Composite(int mode, const float front[4], const float back[4], float mix = 1.0f) {
    // The destination starts at 7, a value no mode should produce, so the caller can tell whether
    // it was written. The mode is passed as an int to allow values outside the enumeration; these
    // too must not be reported as failures.
    FloatImage f(1, 1), b(1, 1), out(1, 1);
    f.Set(0, 0, front[0], front[1], front[2], front[3]);
    b.Set(0, 0, back[0], back[1], back[2], back[3]);
    out.Set(0, 0, 7, 7, 7, 7);
    ogl::ApplyMode::Apply(&f.view, &b.view, nullptr, &out.view, ogl::PixelApplyMode(mode), mix);
    EXPECT_FALSE(ogl::LastImageOperationFailed()) << "mode " << mode << ": " << ogl::Shared::ErrorMessage();
    return out.pixels;
}

}  // namespace

TEST(ApplyMode, DocumentedResults) {
    // The colours are given unpremultiplied. For Over, half red is premultiplied to 0.5 and
    // weighted once more to 0.25, while blue keeps 1 - 0.5 = 0.5. With mix 0 the sum is (0.5, 0,
    // 1, 1.5); clamping brings alpha to 1, so dividing by it changes nothing.
    const float halfRed[4] = {1, 0, 0, 0.5f}, blue[4] = {0, 0, 1, 1};
    ExpectPixel(Composite(ogl::eApplyMultiply, halfRed, blue).data(), 0, 0, 0, 0.5f);
    // Over multiplies the premultiplied front by its alpha again.
    ExpectPixel(Composite(ogl::eApplyOver, halfRed, blue).data(), 0.25f, 0, 0.5f, 1);
    // Mix 0: the clamped sum of the premultiplied images, unpremultiplied.
    ExpectPixel(Composite(ogl::eApplyMultiply, halfRed, blue, 0).data(), 0.5f, 0, 1, 1);
    const float opaqueRed[4] = {1, 0, 0, 1}, grey[4] = {0.5f, 0.5f, 0.5f, 1};
    ExpectPixel(Composite(ogl::eApplyOver, opaqueRed, blue).data(), 1, 0, 0, 1);
    // Screen gives 1 - 0.5 * 0.5 = 0.75. Difference takes the absolute value, so red |1 - 0.5| and
    // green |0 - 0.5| are both 0.5.
    ExpectPixel(Composite(ogl::eApplyScreen, grey, grey).data(), 0.75f, 0.75f, 0.75f, 1);
    ExpectPixel(Composite(ogl::eApplyDifference, opaqueRed, grey).data(), 0.5f, 0.5f, 0.5f, 1);
    // The front is subtracted from the back: red is 1 - 0.5 = 0.5, while green and blue would be
    // -0.5 and are clamped to 0.
    ExpectPixel(Composite(ogl::eApplySubtract, grey, opaqueRed).data(), 0.5f, 0, 0, 1);
    const float black[4] = {0, 0, 0, 1};
    // A black front makes the whole result transparent, alpha included, although both images are
    // opaque.
    ExpectPixel(Composite(ogl::eApplyLuminosity, black, grey).data(), 0, 0, 0, 0);
    // Equal lumas (0 for both): lighter and darker both take the whole back.
    const float halfBlack[4] = {0, 0, 0, 0.5f};
    // Both colours are black, so only alpha tells the images apart: 0.5 comes from the back, 1
    // would be the front.
    ExpectPixel(Composite(ogl::eApplyLighter, black, halfBlack).data(), 0, 0, 0, 0.5f);
    ExpectPixel(Composite(ogl::eApplyDarker, black, halfBlack).data(), 0, 0, 0, 0.5f);

    // Outside 0..48 the destination is left alone.
    for (int mode : {-1, 49}) {
        // An untouched destination still holds the 7 written by Composite.
        const auto out = Composite(mode, halfRed, blue);
        EXPECT_EQ(out[0], 7.0f) << mode;
    }
}

TEST(ApplyMode, EveryModeBuildsAndTheFrontOnlyModesShowTheFront) {
    const float front[4] = {0.8f, 0.4f, 0.2f, 1}, back[4] = {0.1f, 0.3f, 0.5f, 1};
    // Running each mode once also builds its shader program; a build that fails shows up in the
    // failure check inside Composite.
    for (int mode = 0; mode < ogl::eApplyModeCount; ++mode) {
        SCOPED_TRACE(mode);
        const auto out = Composite(mode, front, back);
        // The range check also catches NaN, for which both comparisons are false, and a
        // destination that was never written, which would still hold 7.
        for (float v : out) EXPECT_TRUE(v >= 0 && v <= 1) << v;
        // Modes 43 and 47 are left out of the ranges because they do combine the two images; they
        // get only the range check above.
        const bool frontOnly = (mode >= 26 && mode <= 42) || (mode >= 44 && mode <= 46) || mode == 48;
        if (frontOnly) ExpectPixel(out.data(), 0.8f, 0.4f, 0.2f, 1);
    }
}

TEST(ApplyMode, LightVariantAndTheSoftDissolveVector) {
    FloatImage light(1, 1), back(1, 1);
    light.Set(0, 0, 0, 0, 0, 1);
    back.Set(0, 0, 0.5f, 0.5f, 0.5f, 1);
    // Textures, programs and the render target belong to the worker's OpenGL context, so
    // everything that touches them stays in this lambda.
    OnWorker([&] {
        ogl::SubImageTexture front(&light.view), behind(&back.view);
        ogl::RenderedTexture target;
        target.Resize(1, 1, GL_RGBA, 0);
        {
            // Both guards end with the inner block, so the view and raster mode are back in place
            // before the target is read. A failed ASSERT leaves only the lambda, and the guards
            // are still unwound.
            ogl::PushView view;
            ogl::PushRasterMode raster;
            ASSERT_TRUE(target.MakeCurrent());
            ogl::RasterProjection(1, 1);
            // ApplyLight only makes the program and textures current; the draw call after it
            // produces the pixel, so their order matters.
            ogl::ApplyMode::ApplyLight(front, behind, ogl::eApplyScreen, 1.0f);
            ogl::EffectProgram::DrawRegion(ogl::Region(0, 0, 1, 1), GL_TEXTURE1);
        }
        FloatImage out(1, 1);
        target.Read(&out.view);
        ExpectPixel(out.At(0, 0), 0, 0, 0, 0);  // a black light: transparent
        // One program per main shader.
        ogl::ApplyMode::Apply(front, behind, ogl::eApplyScreen, 1.0f);
        EXPECT_NE(ogl::ApplyMode::sScreen.Program(true).Id(), 0);
        EXPECT_NE(ogl::ApplyMode::sScreen.Program(true).Id(), ogl::ApplyMode::sScreen.Program(false).Id());
        // Shader 1 of a program is its main shader, the part that differs between the light and
        // the plain variant.
        EXPECT_EQ(ogl::ApplyMode::sScreen.Program(true).GetShader(1), &ogl::ApplyMode::sMainLight);

        ogl::ApplyMode::sSoftDissolve.Apply(front, behind, 1.0f);
        const ogl::EffectProgram& program = ogl::ApplyMode::sSoftDissolve.Program(false);
        ASSERT_NE(program.GetUniform("random"), nullptr);
        float v[2] = {};
        // The value is read back from OpenGL itself, so it shows what the Apply above really
        // uploaded. The vector is (1920, 0) although the images measure one pixel.
        ogl::_glGetUniformfv(GLuint(program.Id()), *program.GetUniform("random"), v);
        EXPECT_FLOAT_EQ(v[0], 1920.0f);
        EXPECT_FLOAT_EQ(v[1], 0.0f);
        // The Apply calls leave a program and a texture unit current. Both are put back so that
        // later work in the same context does not inherit them.
        ogl::GLSL::OGLProgram::Disable();
        ogl::TextureUnit(0).Apply();
    });
}

TEST(Kernel, DocumentedWeights) {
    auto expect = [](const ogl::Kernel& k, std::vector<float> weights) {
        ASSERT_EQ(k.GetCount(), int(weights.size()));
        for (int i = 0; i < k.GetCount(); ++i) EXPECT_NEAR(k.GetWeight(i), weights[std::size_t(i)], 1e-6f) << i;
        // Indices outside the kernel give weight 0 rather than an error.
        EXPECT_EQ(k.GetWeight(-1), 0.0f);
        EXPECT_EQ(k.GetWeight(k.GetCount()), 0.0f);
    };
    // A box 4 wide centred on a texel covers three texels fully and half of one at each end, hence
    // 1 / 4 inside and 0.5 / 4 = 0.125 at the ends.
    expect(ogl::BoxKernel(4), {0.125f, 0.25f, 0.25f, 0.25f, 0.125f});
    expect(ogl::BoxKernel(3), {1 / 3.0f, 1 / 3.0f, 1 / 3.0f});
    expect(ogl::BoxKernel(0.5f), {1.5f});
    // The weights are the binomial row 1 4 6 4 1 divided by its sum, 16. Sizes 4 and 4.5 both give
    // five taps.
    expect(ogl::PascalKernel(4.5f), {1 / 16.0f, 4 / 16.0f, 6 / 16.0f, 4 / 16.0f, 1 / 16.0f});
    expect(ogl::PascalKernel(4), {1 / 16.0f, 4 / 16.0f, 6 / 16.0f, 4 / 16.0f, 1 / 16.0f});
    // The weight falls linearly to zero two texels from the middle, so the outer taps exist but
    // add nothing.
    expect(ogl::TriangleKernel(4), {0, 0.25f, 0.5f, 0.25f, 0});
    ogl::GaussianKernel gaussian(5, 1);
    float sum = 0;
    for (int i = 0; i < 5; ++i) sum += gaussian.GetWeight(i);
    EXPECT_NEAR(sum, 1, 1e-6f);
    // d = +-0.8 at the ends (size 5): exp(-0.32) relative to the middle.
    EXPECT_NEAR(gaussian.GetWeight(0) / gaussian.GetWeight(2), std::exp(-0.32f), 1e-5f);
    ogl::Kernel unsized;
    // Sizes are rounded up to an odd number of taps so that one tap lies on the centre: 2 gives 3,
    // and 1 stays 1.
    EXPECT_TRUE(unsized.Resize(2.0f));
    EXPECT_EQ(unsized.GetCount(), 3);
    EXPECT_TRUE(unsized.Resize(1.0f));
    EXPECT_EQ(unsized.GetCount(), 1);
}

TEST(Convolution, BoxBlurOfOnePixelSpreadsTheDocumentedWeights) {
    FloatImage image(11, 11), blurred(11, 11);
    image.Set(5, 5, 1, 1, 1, 1);
    // The blur is the product of a horizontal and a vertical box of size 4. The centre gets 0.25 *
    // 0.25 = 0.0625, two columns away 0.125 * 0.25 = 0.03125, and the corner (7, 7) 0.125 * 0.125
    // = 0.015625. Column 8 is three away and out of reach.
    ogl::BoxBlur(&image.view, &blurred.view, 4, 4);
    EXPECT_FALSE(ogl::LastImageOperationFailed());
    // Premultiplied result: colour weighted by alpha (once).
    EXPECT_NEAR(blurred.At(5, 5)[3], 0.0625f, 1e-4f);
    EXPECT_NEAR(blurred.At(7, 5)[3], 0.03125f, 1e-4f);
    EXPECT_NEAR(blurred.At(7, 7)[3], 0.015625f, 1e-4f);
    EXPECT_NEAR(blurred.At(8, 5)[3], 0, 1e-6f);
    EXPECT_NEAR(blurred.At(7, 7)[0], 0.015625f, 1e-4f);

    // In place: every tile reads the source as it was.
    ogl::BoxBlur(&image.view, &image.view, 4, 4);
    // The earlier result from separate images is the reference, so it must be computed before the
    // source is overwritten.
    ExpectPixel(image.At(7, 7), blurred.At(7, 7)[0], blurred.At(7, 7)[1], blurred.At(7, 7)[2], blurred.At(7, 7)[3],
                1e-6f);
    // Single taps: a copy.
    FloatImage copy(11, 11);
    ogl::PascalBlur(&blurred.view, &copy.view, 1, 1);
    EXPECT_EQ(copy.pixels, blurred.pixels);
}

TEST(Convolution, TextureEntriesFilterInPlace) {
    FloatImage image(9, 1);
    image.Set(4, 0, 1, 1, 1, 1);
    OnWorker([&] {
        ogl::SubImageTexture texture(&image.view);
        texture.Apply();
        // Five taps across and one down keep the blur horizontal, and the result replaces the
        // contents of the same texture.
        ogl::PascalBlurTexture(texture, 5, 1);
        FloatImage out(9, 1);
        texture.Read(&out.view);
        const float expected[] = {0, 0, 1 / 16.0f, 4 / 16.0f, 6 / 16.0f, 4 / 16.0f, 1 / 16.0f, 0, 0};
        for (int x = 0; x < 9; ++x) EXPECT_NEAR(out.At(x, 0)[3], expected[x], 1e-3f) << x;
        // The interpolating filters leave whole texels as they are.
        ogl::CatmulInterpolateTexture(texture);
        texture.Read(&out.view);
        for (int x = 0; x < 9; ++x) EXPECT_NEAR(out.At(x, 0)[3], expected[x], 1e-3f) << x;
    });
}

TEST(ImageTransform, IdentityPlacesTheSourceAndTestCopiesIt) {
    FloatImage source(40, 30), back(40, 30), out(40, 30);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) source.Set(x, y, float(x) / 40, float(y) / 30, 0.5f, 1);
    // An opaque blue back differs from the source in each colour channel, so it is plain which of
    // the two a result pixel shows.
    back.Fill(0, 0, 1, 1);
    // Position (20, 15) is the middle of the 40 by 30 destination. With scale 1 and no rotation
    // the source covers it exactly, and being opaque it hides the back completely.
    ogl::Transform(&source.view, &back.view, nullptr, &out.view, ogl::eApplyOver, ogl::p3f(20, 15, 0),
                   ogl::p3f(1, 1, 1), ogl::p3f(0, 0, 0), ogl::XYZ, ogl::eInterpolateNearest, ogl::eDecimateNone);
    EXPECT_FALSE(ogl::LastImageOperationFailed()) << ogl::Shared::ErrorMessage();
    for (int y = 0; y < 30; y += 7)
        for (int x = 0; x < 40; x += 9) ExpectPixel(out.At(x, y), float(x) / 40, float(y) / 30, 0.5f, 1);

    // Half size in the middle, over the back: the back shows around it.
    FloatImage small(40, 30);
    // At half size around (20, 15) the quad spans columns 10 to 30 and rows 7.5 to 22.5, so (2, 2)
    // lies well outside. In the middle, blue must be the source's 0.5 and not the back's 1.
    ogl::Transform(&source.view, &back.view, nullptr, &small.view, ogl::eApplyOver, ogl::p3f(20, 15, 0),
                   ogl::p3f(0.5f, 0.5f, 1), ogl::p3f(0, 0, 0), ogl::XYZ, ogl::eInterpolateLinear, ogl::eDecimateBox);
    EXPECT_NEAR(small.At(20, 15)[2], 0.5f, 1e-3f);
    // Around the placed quad the back image shows.
    ExpectPixel(small.At(2, 2), 0, 0, 1, 1);

    FloatImage copy(40, 30);
    ogl::Test(&source.view, &copy.view);
    for (std::size_t i = 0; i < copy.pixels.size(); ++i) EXPECT_NEAR(copy.pixels[i], source.pixels[i], 1e-3f);
}
}  // namespace PassesTests
