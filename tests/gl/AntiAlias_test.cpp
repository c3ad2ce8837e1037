// Supersampled tiles and jittered multi-pass rendering on the worker.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include "gl/AntiAlias.h"
#include "gl/FloatImage.h"
#include "gl/GlWorker.h"
#include "gl/Shapes.h"

namespace AntiAliasTests {

namespace ogl = OGL_KIV7_AVX;
using kivtest::ExpectPixel;
using kivtest::FloatImage;
using kivtest::OnWorker;

// Level 0 means no supersampling: a scale of 1 and no high-resolution buffer, so callers must
// expect null there.
TEST(AntiAliasBuffer, LevelsTilesAndTheAverageOfEachBlock) {
    FloatImage image(40, 20);
    OnWorker([&] {
        ogl::AntiAliasBuffer plain(&image.view, 0);
        EXPECT_EQ(plain.GetAntialiasScaler(), 1.0f);
        EXPECT_EQ(plain.GetHighResolution(), nullptr);
        ogl::AntiAliasBuffer eight(&image.view, 5);
        EXPECT_EQ(eight.GetAntialiasScaler(), 8.0f);
        ASSERT_NE(eight.GetHighResolution(), nullptr);
        // The width does not follow from the image, which at 8 times its size would need only 40 *
        // 8 = 320.
        EXPECT_EQ(eight.GetHighResolution()->GetWidth(), 2048);

        // A checkerboard of high-resolution pixels, white and transparent,
        // reads back as their mean: (0.5, 0.5, 0.5, 0.5).
        ogl::AntiAliasBuffer buffer(&image.view, 1);
        int tiles = 0;
        // Each tile needs this order: Next, Select, the drawing, Deselect.
        while (buffer.Next()) {
            buffer.Select();
            // Level 1 doubles each side, so 40 x 20 pixels become 80 x 40 samples, drawn as
            // squares of side 0.5. Odd rows start at x = 1, so each 2 x 2 block has two white
            // samples of four, a mean of 0.5.
            for (int y = 0; y < 40; ++y)
                for (int x = (y & 1); x < 80; x += 2) ogl::sPlane.Draw(x * 0.5f, y * 0.5f, x * 0.5f + 0.5f, y * 0.5f + 0.5f, 0);
            buffer.Deselect();
            ++tiles;
        }
        EXPECT_EQ(tiles, 1);
    });
    // The pixels are read after the lambda has ended, when the buffer is gone; the two opposite
    // corners show that the whole image was written.
    ExpectPixel(image.At(0, 0), 0.5f, 0.5f, 0.5f, 0.5f, 2e-3f);
    ExpectPixel(image.At(39, 19), 0.5f, 0.5f, 0.5f, 0.5f, 2e-3f);
}

TEST(AntiAliasRender, PassesJittersAndTheMeanOfThePasses) {
    OnWorker([] {
        // With level 0 the loop still runs once, so drawing code can use the same loop with or
        // without antialiasing.
        ogl::AntiAliasRender none(0);
        EXPECT_FALSE(none.IsEffective());
        ogl::RenderedTexture target;
        target.Resize(8, 8, GL_RGBA, 0);
        ASSERT_TRUE(target.Select());
        int passes = 0;
        while (none.Next()) ++passes;
        EXPECT_EQ(passes, 1);

        ogl::AntiAliasRender aa(5);
        EXPECT_EQ(aa.PassCount(), 16);
        // Passes are numbered from 1, so 16 is the last one.
        const ogl::p2f first = aa.PassJitter(1), last = aa.PassJitter(16);
        EXPECT_FLOAT_EQ(first.x, 5 / 8.0f);
        EXPECT_FLOAT_EQ(first.y, 13 / 16.0f);
        EXPECT_FLOAT_EQ(last.x, 3 / 8.0f);
        EXPECT_FLOAT_EQ(last.y, 7 / 16.0f);
        ASSERT_TRUE(target.Select());
        // Saved before the first Next, which already shifts the projection for pass 1.
        const ogl::Matrix before = ogl::Matrix::sCurrentProjection;
        passes = 0;
        while (aa.Next()) {
            ++passes;
            if (passes == 1) {
                EXPECT_TRUE(aa.IsFirstPass());
                // Shifted by (5/8 - 1/2, 13/16 - 1/2) pixels of the 8 x 8 view.
                const ogl::Matrix& p = ogl::Matrix::sCurrentProjection;
                // Elements 12 and 13 hold the x and y translation. Clip space is 2 wide over 8
                // pixels, so a shift of 0.125 pixel is 0.125 * 2 / 8 = 0.03125, and 0.3125 pixel
                // is 0.078125.
                EXPECT_NEAR(p.m[12] - before.m[12], 0.125f * 2 / 8, 1e-6f);
                EXPECT_NEAR(p.m[13] - before.m[13], 0.3125f * 2 / 8, 1e-6f);
            }
            if (passes == 16) {
                EXPECT_TRUE(aa.IsLastPass());
            }
            // A constant colour over the whole view.
            ogl::PushColor colour{ogl::Color(0.25f, 0.5f, 0.75f, 1)};
            // The plane covers the view with a wide margin, so the jitter uncovers no edge and the
            // mean of 16 equal passes must be the colour itself.
            ogl::sPlane.Draw(-100, -100, 100, 100, 0);
        }
        EXPECT_EQ(passes, 16);
        EXPECT_FALSE(aa.IsInUse());
        FloatImage out(8, 8);
        target.Read(&out.view);
        ExpectPixel(out.At(4, 4), 0.25f, 0.5f, 0.75f, 1, 3e-3f);
        ogl::FrameBufferState(0).Apply();
    });
}
}  // namespace AntiAliasTests
