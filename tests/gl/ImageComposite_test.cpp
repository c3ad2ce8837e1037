// Compositing of images on the toolkit's worker: the masked composite, the
// stack of blurred layers, the colour masks and the glow programs (half-float
// tiles: within 2e-3 unless stated).
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "gl/Convolution.h"
#include "gl/FloatImage.h"
#include "gl/GlWorker.h"
#include "gl/ImageComposite.h"
#include "gl/ImageOperations.h"
#include "gl/ImageTexture.h"

namespace ImageCompositeTests {
namespace ogl = OGL_KIV7_AVX;
using kivtest::ExpectPixel;
using kivtest::FloatImage;
using kivtest::OnWorker;

namespace {

// Half floats between 0.5 and 1 are 1/2048 apart, so this allows about four steps of error.
constexpr float kTolerance = 2e-3f;

// A repeatable picture with transparent, partial and opaque pixels.
void Fill(FloatImage& image, int seed) {
    for (int y = 0; y < image.h; ++y)
        for (int x = 0; x < image.w; ++x) {
            // The remainder runs from 0 to 16: 0 to 3 give alpha 0, 4 to 12 give k / 17, and 13 to
            // 16 give alpha 1.
            const int k = (x * 7 + y * 13 + seed * 5) % 17;
            const float a = k < 4 ? 0.0f : k > 12 ? 1.0f : float(k) / 17;
            // Each colour is a fraction from 0 to 1 multiplied by alpha, so the picture is
            // premultiplied and no channel exceeds its alpha.
            image.Set(x, y, float((x + seed) % 5) / 4 * a, float((y * 3 + seed) % 7) / 6 * a, float(k % 3) / 2 * a, a);
        }
}

}  // namespace

TEST(ImageComposite, CompositeIsOverWithOpacityAndMask) {
    FloatImage fg(37, 23), bg(37, 23), out(37, 23), mask(37, 23);
    Fill(fg, 1);
    Fill(bg, 2);
    ogl::Composite(&fg.view, &bg.view, nullptr, &out.view, 1.0f, ogl::BlendOp::Composite);
    EXPECT_FALSE(ogl::LastImageOperationFailed()) << ogl::Shared::ErrorMessage();
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x) {
            const float* f = fg.At(x, y);
            const float* b = bg.At(x, y);
            // Both pictures are premultiplied, so the foreground is added as it is and only the
            // background is scaled, by 1 - alpha.
            const float k = 1 - f[3];
            ExpectPixel(out.At(x, y), f[0] + b[0] * k, f[1] + b[1] * k, f[2] + b[2] * k, f[3] + b[3] * k, kTolerance);
        }
    // Opacity 0: the background.
    ogl::Composite(&fg.view, &bg.view, nullptr, &out.view, 0.0f, ogl::BlendOp::Composite);
    for (int x = 0; x < 37; ++x) {
        const float* b = bg.At(x, 5);
        ExpectPixel(out.At(x, 5), b[0], b[1], b[2], b[3], kTolerance);
    }
    // A mask whose left half is transparent keeps the background there.
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x) mask.Set(x, y, 1, 1, 1, x < 18 ? 0.0f : 1.0f);
    // An opaque red foreground leaves mask and opacity as the only weights. At x = 30 the mask is
    // 1 and the opacity 0.5, so half the red lies over half the background.
    fg.Fill(1, 0, 0, 1);
    ogl::Composite(&fg.view, &bg.view, &mask.view, &out.view, 0.5f, ogl::BlendOp::Composite);
    const float* b = bg.At(3, 4);
    ExpectPixel(out.At(3, 4), b[0], b[1], b[2], b[3], kTolerance);
    const float* c = bg.At(30, 4);
    ExpectPixel(out.At(30, 4), 0.5f + c[0] * 0.5f, c[1] * 0.5f, c[2] * 0.5f, 0.5f + c[3] * 0.5f, kTolerance);
}

TEST(ImageComposite, BlurredStackRunsOnlyTheAxesAsked) {
    // One opaque white column on transparent, blurred (8, 0): 9 taps of the
    // Gaussian along rows, nothing along columns.
    FloatImage column(41, 9), clear(41, 9), out(41, 9);
    for (int y = 0; y < 9; ++y) column.Set(20, y, 1, 1, 1, 1);
    const ogl::XIImage* layers[1] = {&column.view};
    const ogl::p2f horizontal[1] = {ogl::p2f(8, 0)};
    ogl::CompositeBlurredImages(layers, &clear.view, &out.view, horizontal, 1, ogl::BlendOp::Composite, false);
    EXPECT_FALSE(ogl::LastImageOperationFailed()) << ogl::Shared::ErrorMessage();
    // The same kernel that the blur is expected to use supplies the reference weights. The count
    // is asserted first because the tap arithmetic below relies on 9.
    const ogl::GaussianKernel kernel(8, 0.85f);
    ASSERT_EQ(kernel.GetCount(), 9);
    // Rows 0 and 8 are the picture's edges, where an unwanted vertical pass would be most likely
    // to show.
    for (int y : {0, 4, 8})
        for (int x = 10; x <= 30; ++x) {
            // The centre tap is number 4, so x = 20 reads tap 4, x = 16 tap 0 and x = 24 tap 8.
            // Beyond these the result must be 0.
            const int tap = x - 20 + 4;
            const float w = tap >= 0 && tap < 9 ? kernel.GetWeight(tap) : 0.0f;
            ExpectPixel(out.At(x, y), w, w, w, w, kTolerance);
        }

    // Count 0: the background itself; blur below 1: the layer as it stands.
    FloatImage bg(41, 9), layer(41, 9);
    Fill(bg, 3);
    Fill(layer, 4);
    // With a count of 0 the layer and blur arrays are not needed and may be null.
    ogl::CompositeBlurredImages(nullptr, &bg.view, &out.view, nullptr, 0, ogl::BlendOp::Composite, false);
    ExpectPixel(out.At(7, 3), bg.At(7, 3)[0], bg.At(7, 3)[1], bg.At(7, 3)[2], bg.At(7, 3)[3], kTolerance);
    // The stack is premultiplied: a straight layer goes in weighted by alpha.
    const ogl::XIImage* plain[1] = {&layer.view};
    const ogl::p2f none[1] = {ogl::p2f(0.5f, 0.5f)};
    ogl::CompositeBlurredImages(plain, &bg.view, &out.view, none, 1, ogl::BlendOp::Composite, false);
    for (int x = 0; x < 41; x += 3) {
        const float* l = layer.At(x, 6);
        const float* b = bg.At(x, 6);
        const float k = 1 - l[3];
        // Fill already multiplied the colours by alpha, but the stack takes the layer as straight
        // and multiplies again, hence l[3] in the colour terms.
        ExpectPixel(out.At(x, 6), l[0] * l[3] + b[0] * k, l[1] * l[3] + b[1] * k, l[2] * l[3] + b[2] * k,
                    l[3] + b[3] * k, kTolerance);
    }
}

TEST(ImageComposite, BlurredAndPlainLayersAgreeAndSmallLayersStayInTheirBounds) {
    // A uniform half-transparent layer: blurred or not, the same colour away
    // from its edges (the blur's premultiplied result is not weighted again).
    FloatImage half(48, 40), bg(48, 40), blurred(48, 40), plain(48, 40);
    half.Fill(0.8f, 0.4f, 0.2f, 0.5f);
    bg.Fill(0, 0, 1, 1);
    const ogl::XIImage* layers[1] = {&half.view};
    const ogl::p2f blur[1] = {ogl::p2f(6, 6)}, sharp[1] = {ogl::p2f(0, 0)};
    ogl::CompositeBlurredImages(layers, &bg.view, &blurred.view, blur, 1, ogl::BlendOp::Composite, false);
    ogl::CompositeBlurredImages(layers, &bg.view, &plain.view, sharp, 1, ogl::BlendOp::Composite, false);
    // Red is 0.8 * 0.5 = 0.4, green 0.4 * 0.5 = 0.2, and blue 0.2 * 0.5 plus half of the blue
    // background, 0.6.
    ExpectPixel(plain.At(24, 20), 0.4f, 0.2f, 0.6f, 1, kTolerance);
    // The samples stay 10 pixels or more from the left and right edges, where the blur would mix
    // in what lies outside the layer.
    for (int x = 10; x < 38; x += 5) {
        const float* p = plain.At(x, 20);
        ExpectPixel(blurred.At(x, 20), p[0], p[1], p[2], p[3], kTolerance);
    }
    // Unpremultiplied read-back of the stack alone.
    FloatImage empty(48, 40), straight(48, 40);
    // Over an empty background the stack holds (0.4, 0.2, 0.1, 0.5). The last argument asks for
    // division by alpha, which brings back the layer's own colour.
    ogl::CompositeBlurredImages(layers, &empty.view, &straight.view, sharp, 1, ogl::BlendOp::Composite, true);
    ExpectPixel(straight.At(24, 20), 0.8f, 0.4f, 0.2f, 0.5f, kTolerance);

    // A layer smaller than the destination is read inside its bounds only.
    FloatImage small(10, 8), out(48, 40);
    small.Fill(1, 1, 1, 1);
    const ogl::XIImage* smalls[1] = {&small.view};
    ogl::CompositeBlurredImages(smalls, &bg.view, &out.view, sharp, 1, ogl::BlendOp::Composite, false);
    // The layer covers x 0 to 9 and y 0 to 7. The first point is inside, the next lies past its
    // right side and the last past its bottom, where a repeated edge texel would show as white.
    ExpectPixel(out.At(5, 4), 1, 1, 1, 1, kTolerance);
    ExpectPixel(out.At(20, 4), 0, 0, 1, 1, kTolerance);
    ExpectPixel(out.At(5, 30), 0, 0, 1, 1, kTolerance);
}

TEST(ImageComposite, MaskAndInverseMaskAreOpposites) {
    FloatImage mask(16, 8), image(16, 8), out(16, 8), inverse(16, 8);
    image.Fill(0, 0.5f, 0, 1);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) mask.Set(x, y, 0, 0, 0, x < 8 ? 1.0f : 0.0f);
    const ogl::Color red(1, 0, 0, 1);
    ogl::RenderMask(&mask.view, &image.view, &out.view, red);
    ogl::RenderInvMask(&mask.view, &image.view, &inverse.view, red);
    ExpectPixel(out.At(2, 3), 1, 0, 0, 1, kTolerance);      // opaque mask: the colour
    ExpectPixel(out.At(12, 3), 0, 0.5f, 0, 1, kTolerance);  // transparent mask: the image
    ExpectPixel(inverse.At(2, 3), 0, 0.5f, 0, 1, kTolerance);
    ExpectPixel(inverse.At(12, 3), 1, 0, 0, 1, kTolerance);
    // A half-transparent colour: A = 0.5.
    ogl::RenderMask(&mask.view, &image.view, &out.view, ogl::Color(1, 0, 0, 0.5f));
    // The colour's alpha weighs it against the image: red 1 * 0.5 = 0.5 and green 0.5 * 0.5 =
    // 0.25, with the result still opaque.
    ExpectPixel(out.At(2, 3), 0.5f, 0.25f, 0, 1, kTolerance);
}

TEST(ImageComposite, GlowPrograms) {
    // Draws one row of pixels through a program and returns what was rendered. Each source holds
    // four floats a pixel, and the callback sets the uniforms that differ between programs.
    auto run = [](ogl::EffectProgram& program, const std::vector<float>& source, const std::vector<float>& second,
                  auto setUniforms) {
        const int w = int(source.size() / 4);
        FloatImage in(w, 1), in2(w, 1), out(w, 1);
        in.pixels = source;
        if (!second.empty()) in2.pixels = second;
        // The lambda captures local variables by reference and the output is returned right after,
        // so OnWorker must not return before the work is done.
        OnWorker([&] {
            ogl::SubImageTexture a(&in.view), b(&in2.view);
            a.Apply();
            b.Apply();
            ogl::RenderedTexture target;
            target.Resize(w, 1, GL_RGBA, 0);
            {
                // The inner scope ends the pushed view and raster state before the target is read
                // back.
                ogl::PushView view;
                ogl::PushRasterMode raster;
                EXPECT_TRUE(target.MakeCurrent());
                ogl::RasterProjection(float(w), 1);
                // The program is applied before the callback because plain GL uniform calls act on
                // the program in use.
                program.Apply();
                setUniforms(program, a, b);
                // The callback may have used unit 1 last, as the glow case does, so unit 0 is
                // selected again before drawing.
                ogl::TextureUnit(0).Apply();
                ogl::Texture::DrawTexturedRegion(ogl::Region(0, 0, unsigned(w), 1));
            }
            target.Read(&out.view);
        });
        return out.pixels;
    };
    const std::vector<float> pixels = {0.1f, 0.1f, 0.1f, 1, 0.9f, 0.8f, 0.7f, 1};
    auto thresholded = run(ogl::EffectProgram::sThreshold, pixels, {}, [](auto& p, auto& a, auto&) {
        p.SetUniform("threshold_source", ogl::TextureUnit(0, a));
        p.SetUniform("threshold_luma", 0.5f);
    });
    // A grey of 0.1 is below the threshold and loses its alpha too. The second pixel has each
    // colour channel above 0.5, so it passes unchanged whatever the luma weights.
    ExpectPixel(&thresholded[0], 0, 0, 0, 0, kTolerance);
    ExpectPixel(&thresholded[4], 0.9f, 0.8f, 0.7f, 1, kTolerance);

    auto glowed = run(ogl::EffectProgram::sGlow, {0.2f, 0.2f, 0.2f, 0.4f}, {0.5f, 0.5f, 0.5f, 0.5f},
                      [](auto& p, auto& a, auto& b) {
                          p.SetUniform("glow_source", ogl::TextureUnit(0, a));
                          p.SetUniform("glow_blurred", ogl::TextureUnit(1, b));
                          p.SetUniform("glow_intensity", 1.0f);
                      });
    // The alphas add up, 0.4 + 0.5 = 0.9. The colour 0.45 matches 0.2 + 0.5 * 0.5, not the plain
    // sum 0.7.
    ExpectPixel(&glowed[0], 0.45f, 0.45f, 0.45f, 0.9f, kTolerance);

    // One white texel, radius 2: the tap at 1.5 weighs 0.4375 and reads two
    // texels half each.
    std::vector<float> impulse(8 * 4, 0.0f);
    for (int c = 0; c < 4; ++c) impulse[4 * 4 + c] = 1;
    auto blurred = run(ogl::EffectProgram::sHorizBlur, impulse, {}, [](auto& p, auto& a, auto&) {
        p.SetUniform("blur_source", ogl::TextureUnit(0, a));
        p.SetUniform("blur_size", ogl::p2f(8, 1));
        p.SetUniform("blur_radius", 2.0f);
    });
    // The weights total 1 + 2 * 0.4375 = 1.875, so the centre keeps about 0.533. Each of the four
    // neighbours gets about 0.117, and together they sum to 1.
    EXPECT_NEAR(blurred[4 * 4], 1 / 1.875f, kTolerance);
    for (int x : {2, 3, 5, 6}) EXPECT_NEAR(blurred[x * 4], 0.4375f * 0.5f / 1.875f, kTolerance) << x;
    for (int x : {0, 1, 7}) EXPECT_NEAR(blurred[x * 4], 0.0f, kTolerance) << x;
}
}  // namespace ImageCompositeTests
