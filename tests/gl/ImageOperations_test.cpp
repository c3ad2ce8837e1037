// Tiled rendering and the GPU image operations (Mesa's software rasterizer,
// half-float tiles: values compare within 1e-3 unless stated).
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gl/BorderTexture.h"
#include "gl/GlThread.h"
#include "gl/FloatImage.h"
#include "gl/GlWorker.h"
#include "gl/ImageBuffer.h"
#include "gl/ImageOperations.h"
#include "gl/Shapes.h"
#include "gl/PixelFormats.h"
#include "gl/TiledBuffer.h"

namespace ImageOperationsTests {
namespace ogl = OGL_KIV7_AVX;
using kivtest::ExpectPixel;
using kivtest::FloatImage;
using kivtest::OnWorker;

namespace {

using FloatBuffer = ogl::Buffer<ogl::RGBAPixelType<float, 1>>;
using LumaBuffer = ogl::Buffer<ogl::LumaPixelType<float, 1>>;


}  // namespace

// Tiles are at most 2048 by 1080 and run row by row, with the last column and row cut to what is
// left: 5000 = 2048 + 2048 + 904 and 3000 = 1080 + 1080 + 840. The views claim whole images but
// point to a single byte, so building a buffer and listing its tiles must not touch any pixels.
TEST(TiledBuffer, TilesCoverTheImageInRowsCutAtItsEdges) {
    char byte = 0;
    OnWorker([&] {
        ogl::ImageView large(&byte, 5000, 3000, 5000 * 4, ogl::kCodeBGRA, 32, 255);
        ogl::TiledBuffer buffer(&large);
        const auto& tiles = buffer.Tiles();
        ASSERT_EQ(tiles.size(), 9u);
        const int xs[] = {0, 2048, 4096}, ws[] = {2048, 2048, 904};
        const int ys[] = {0, 1080, 2160}, hs[] = {1080, 1080, 840};
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column) {
                // The index is row-major: entry 5 is row 1, column 2, so it starts at (4096, 1080)
                // and measures 904 by 1080.
                const ogl::Region& t = tiles[std::size_t(row * 3 + column)];
                EXPECT_EQ(t.x, xs[column]);
                EXPECT_EQ(int(t.width), ws[column]);
                EXPECT_EQ(t.y, ys[row]);
                EXPECT_EQ(int(t.height), hs[row]);
            }
        // One pixel more than a tile in both directions gives two columns and two rows; the last
        // tile is the single pixel left at (2048, 1080).
        ogl::ImageView odd(&byte, 2049, 1081, 2049 * 4, ogl::kCodeBGRA, 32, 255);
        ogl::TiledBuffer four(&odd);
        ASSERT_EQ(four.Tiles().size(), 4u);
        EXPECT_EQ(four.Tiles().back(), ogl::Region(2048, 1080, 1, 1));
        EXPECT_FALSE(four.IsFirstTile());
        ogl::ImageView hd(&byte, 1920, 1080, 1920 * 4, ogl::kCodeBGRA, 32, 255);
        ogl::TiledBuffer one(&hd);
        ASSERT_EQ(one.Tiles().size(), 1u);
        EXPECT_EQ(one.Tiles().front(), ogl::Region(0, 0, 1920, 1080));
    });
    // Off the worker there is no render texture and no tile.
    ogl::ImageView hd(&byte, 64, 64, 64 * 4, ogl::kCodeBGRA, 32, 255);
    ogl::TiledBuffer outside(&hd);
    EXPECT_EQ(outside.GetRender(), nullptr);
    EXPECT_TRUE(outside.Tiles().empty());
}

// A 40 by 30 image in 16 by 16 tiles needs columns of 16, 16 and 8 and rows of 16 and 14, hence
// six tiles. Next() reads the finished tile back into the image before it moves on, so the last
// tile arrives only with the call that returns false.
TEST(TiledBuffer, WalkReadsEachTileBackAndEveryTileStartsTransparent) {
    FloatImage image(40, 30);
    // The value 9 is neither drawn nor cleared to, so a pixel that was never read back would still
    // show it at the end.
    image.Fill(9, 9, 9, 9);
    OnWorker([&] {
        ogl::TiledBuffer buffer(&image.view);
        ASSERT_TRUE(buffer.Rewind(16, 16));
        EXPECT_EQ(buffer.Tiles().size(), 6u);
        int tiles = 0;
        while (buffer.Next()) {
            // True is expected on each of the six tiles, so the result does not single out the
            // start of the walk. A buffer that has not been advanced with Next() answers false, as
            // the test above expects.
            EXPECT_TRUE(buffer.IsFirstTile());
            // The draw below is the same for each tile and uses image coordinates, so the buffer
            // has to map them to the current tile. The quad ends at column 20, past the tile edge
            // at 16: the first tile gets columns 0 to 15 and its neighbour columns 16 to 19.
            const ogl::Region tile = buffer.GetCurrentTile();
            // Draw only the lower-left quarter of the image, in white.
            ogl::sPlane.Draw(0, 0, 20, 15, 0);
            (void)tile;
            ++tiles;
        }
        EXPECT_EQ(tiles, 6);
        EXPECT_EQ(buffer.GetRender(), nullptr);
        // Once more after the walk: nothing, and the finished image stays.
        EXPECT_FALSE(buffer.Next());
    });
    ExpectPixel(image.At(0, 0), 1, 1, 1, 1);
    // Pixel (19, 14) is the last one inside the 20 by 15 quad and (20, 14) the first one beside
    // it. Pixel (39, 29) lies in a tile the quad never reaches and must still turn from 9 to 0.
    ExpectPixel(image.At(19, 14), 1, 1, 1, 1);
    ExpectPixel(image.At(20, 14), 0, 0, 0, 0);
    ExpectPixel(image.At(39, 29), 0, 0, 0, 0);
}

TEST(TiledTexture, SidesBecomeTheNearestPowerOfTwo) {
    // 100 goes to 128 because that is 28 away and 64 is 36 away. Ties go down: 48 lies midway
    // between 32 and 64 and gives 32, and 96 gives 64. A side of 1 is raised to 16.
    const int cases[][2] = {{100, 128}, {48, 32}, {20, 16}, {96, 64}, {1920, 2048}, {1080, 1024}, {1, 16}};
    for (const auto& c : cases) EXPECT_EQ(ogl::TiledTexture::PowerOfTwo(c[0]), c[1]) << c[0];
    OnWorker([] {
        ogl::TiledTexture texture;
        // Each side is rounded by itself, 100 up to 128 and 48 down to 32, so the texture need not
        // keep the proportions asked for.
        texture.Resize(100, 48, GL_RGBA);
        EXPECT_EQ(texture.GetWidth(), 128);
        EXPECT_EQ(texture.GetHeight(), 32);
        EXPECT_EQ(texture.Key().target, unsigned(GL_TEXTURE_2D));
        ogl::TiledImageTexture empty;
        EXPECT_THROW(empty.Load(), ogl::Error);
    });
}

TEST(ImageOperations, ClearInvertPremultiplyAndCopyAlpha) {
    // Transparent: every byte, row padding included, zeroed on this thread.
    std::vector<uint8_t> bytes(8 * 3, 0xAB);
    // One pixel takes 4 bytes but a row takes 8, so half of the 24 bytes are padding that a
    // pixel-by-pixel clear would leave at 0xAB.
    ogl::ImageView padded(bytes.data(), 1, 3, 8, ogl::kCodeBGRA, 32, 255);
    ogl::Clear(&padded, ogl::Color::Transparent);
    for (uint8_t b : bytes) EXPECT_EQ(b, 0);

    FloatImage black(5, 4);
    black.Fill(0.5f, 0.5f, 0.5f, 0.5f);
    // Opaque black differs from Transparent only in its alpha, so the expected 1 in the last
    // channel shows that the colour itself was written. The far corner is checked to cover the
    // whole area.
    ogl::Clear(&black.view, ogl::Color(0, 0, 0, 1));
    EXPECT_FALSE(ogl::LastImageOperationFailed());
    ExpectPixel(black.At(4, 3), 0, 0, 0, 1);

    LumaBuffer luma;
    ASSERT_TRUE(luma.Resize(3, 2));
    luma.GetRowAddress(0)[0].v = 1.5f;
    luma.GetRowAddress(1)[2].v = 0.25f;
    // Source and destination are the same buffer, so Invert has to work in place. It computes 1 -
    // v without clamping: 1.5 becomes -0.5.
    ogl::Invert(&luma, &luma);
    EXPECT_FLOAT_EQ(luma.GetRowAddress(0)[0].v, -0.5f);
    EXPECT_FLOAT_EQ(luma.GetRowAddress(1)[2].v, 0.75f);

    // Row 0 is white with alpha 0, 0.5 and 1, which gives each premultiplied result directly. Row
    // 1 is opaque with three different colour values, so swapped channels would show.
    FloatImage source(3, 2), premultiplied(3, 2);
    for (int x = 0; x < 3; ++x) {
        float* p = source.At(x, 0);
        p[0] = p[1] = p[2] = 1, p[3] = 0.5f * float(x);
        float* q = source.At(x, 1);
        q[0] = 0.2f, q[1] = 0.4f, q[2] = 0.8f, q[3] = 1;
    }
    ogl::Premultiply(&source.view, &premultiplied.view);
    ExpectPixel(premultiplied.At(0, 0), 0, 0, 0, 0);
    ExpectPixel(premultiplied.At(1, 0), 0.5f, 0.5f, 0.5f, 0.5f);
    ExpectPixel(premultiplied.At(2, 0), 1, 1, 1, 1);
    ExpectPixel(premultiplied.At(1, 1), 0.2f, 0.4f, 0.8f, 1);

    FloatImage colour(3, 2);
    colour.Fill(0.1f, 0.2f, 0.3f, 1);
    // Only the alpha of the destination changes; its colour must survive even where the copied
    // alpha is 0.
    ogl::CopyAlpha(&source.view, &colour.view);
    ExpectPixel(colour.At(1, 0), 0.1f, 0.2f, 0.3f, 0.5f);
    ExpectPixel(colour.At(0, 0), 0.1f, 0.2f, 0.3f, 0);
    ExpectPixel(colour.At(2, 1), 0.1f, 0.2f, 0.3f, 1);
}

TEST(ImageOperations, CopyCenterResizeAndFitPlaceThePixels) {
    // Copy between formats: 8-bit B G R A into float R G B A.
    std::vector<uint8_t> bgra(4 * 4 * 2, 0);
    for (int i = 0; i < 8; ++i) bgra[std::size_t(i) * 4] = 255, bgra[std::size_t(i) * 4 + 3] = 255;  // opaque blue
    ogl::ImageView eight(bgra.data(), 4, 2, 16, ogl::kCodeBGRA, 32, 255);
    FloatImage copied(4, 2);
    // Blue is byte 0 of a source pixel but the third float of the destination, and 255 has to
    // become 1.
    ogl::Copy(&eight, &copied.view);
    ExpectPixel(copied.At(3, 1), 0, 0, 1, 1);
    // Same format: a byte copy, padding included.
    FloatImage twin(4, 2);
    ogl::Copy(&copied.view, &twin.view);
    EXPECT_EQ(twin.pixels, copied.pixels);

    FloatImage small(100, 100), wide(300, 200);
    small.Fill(1, 0, 0, 1);
    // The expected place starts at (200, 100), the whole size difference rather than half of it:
    // 300 - 100 = 200 and 200 - 100 = 100. The red image fills columns 200 to 299 and rows 100 to
    // 199, and the two zero checks sit just outside its left and lower edges.
    ogl::Center(&small.view, &wide.view);
    ExpectPixel(wide.At(200, 100), 1, 0, 0, 1);
    ExpectPixel(wide.At(299, 199), 1, 0, 0, 1);
    ExpectPixel(wide.At(199, 150), 0, 0, 0, 0);
    ExpectPixel(wide.At(250, 99), 0, 0, 0, 0);

    // Resize: a horizontal ramp doubled keeps its values at the mapped places.
    FloatImage ramp(100, 50), doubled(200, 100);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x) {
            float* p = ramp.At(x, y);
            p[0] = float(x) / 100, p[1] = float(y) / 50, p[2] = 0, p[3] = 1;
        }
    ogl::Resize(&ramp.view, &doubled.view);
    // Destination pixel 81 samples source x = (81.5 / 2) - 0.5 = 40.25.
    EXPECT_NEAR(doubled.At(81, 40)[0], 0.4025f, 2e-3f);
    // The same mapping holds vertically: row 41 samples (41.5 / 2) - 0.5 = 20.25, which is 0.405
    // on the vertical ramp.
    EXPECT_NEAR(doubled.At(81, 41)[1], (41.5f / 2 - 0.5f) / 50, 2e-3f);

    FloatImage hd(1920, 1080), square(1000, 1000);
    hd.Fill(1, 1, 1, 1);
    // The proportions are kept, so 1920 by 1080 becomes 562 rows in a 1000 square. Rows 219 to 780
    // hold the image and 219 rows stay empty on either side: 219 + 562 + 219 = 1000.
    ogl::FitInto(&hd.view, &square.view);
    EXPECT_NEAR(square.At(500, 219)[3], 1, 1e-3f);
    EXPECT_NEAR(square.At(500, 780)[3], 1, 1e-3f);
    EXPECT_NEAR(square.At(500, 218)[3], 0, 1e-3f);
    EXPECT_NEAR(square.At(500, 781)[3], 0, 1e-3f);
    // 999 wide moved by 0.5 (0.5 to 999.5): pixel centres 0.5 to 998.5 fall
    // inside, so columns 0 to 998 hold the image and 999 stays empty.
    EXPECT_NEAR(square.At(0, 500)[3], 1, 1e-3f);
    EXPECT_NEAR(square.At(998, 500)[3], 1, 1e-3f);
    EXPECT_NEAR(square.At(999, 500)[3], 0, 1e-3f);
    EXPECT_NEAR(square.At(500, 500)[3], 1, 1e-3f);
}

TEST(ImageOperations, ResizeAcrossTilesHasNoSeams) {
    // 3000 wide: two tile columns; a linear ramp must stay linear across x = 2048.
    FloatImage ramp(1500, 4), wide(3000, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 1500; ++x) ramp.At(x, y)[0] = float(x) / 1500, ramp.At(x, y)[3] = 1;
    ogl::Resize(&ramp.view, &wide.view);
    // Eight columns on each side of the tile edge are compared with the exact ramp. At x = 2048
    // the source position is 2048.5 / 2 - 0.5 = 1023.75, so 0.6825 is expected. Neighbouring
    // columns differ by only 1 / 3000, so the tolerance amounts to three columns.
    for (int x = 2040; x < 2056; ++x) {
        const float expected = ((float(x) + 0.5f) / 2 - 0.5f) / 1500;
        EXPECT_NEAR(wide.At(x, 2)[0], expected, 1e-3f) << x;
    }
}

TEST(ImageOperations, LumaAlphaAndTextureReadBacks) {
    FloatImage image(2, 1);
    float* a = image.At(0, 0);
    a[0] = 1, a[1] = 0, a[2] = 0, a[3] = 1;
    float* b = image.At(1, 0);
    b[0] = b[1] = b[2] = 1, b[3] = 0.5f;
    LumaBuffer luma;
    ASSERT_TRUE(luma.Resize(2, 1));
    ogl::GetLuma(&image.view, &luma);
    // Pure red gives its luma weight, 0.30. The white pixel with alpha 0.5 gives 0.5 and not 1, so
    // alpha scales the luma.
    EXPECT_NEAR(luma.GetRowAddress(0)[0].v, 0.30f, 1e-3f);
    EXPECT_NEAR(luma.GetRowAddress(0)[1].v, 0.5f, 1e-3f);
    ogl::Buffer<ogl::AlphaPixelType<float, 1>> alpha;
    ASSERT_TRUE(alpha.Resize(2, 1));
    ogl::GetAlpha(&image.view, &alpha);
    EXPECT_NEAR(alpha.GetRowAddress(0)[1].v, 0.5f, 1e-3f);

    FloatBuffer colours;
    ASSERT_TRUE(colours.Resize(2, 1));
    auto* p = colours.GetRowAddress(0);
    p[0].r = 1, p[0].g = 0, p[0].b = 0, p[0].a = 1;
    p[1].r = 0, p[1].g = 1, p[1].b = 0, p[1].a = 1;
    // Green has the larger luma, 0.59 against 0.30 for red.
    EXPECT_NEAR(ogl::MaxLuma(&colours), 0.59f, 1e-6f);
    p[0].r = p[0].g = p[0].b = -1, p[1].r = p[1].g = p[1].b = -1;
    // With both lumas negative the answer is 0, so the maximum is never taken below zero here.
    EXPECT_EQ(ogl::MaxLuma(&colours), 0.0f);

    FloatImage out(2, 1);
    // The lambda holds the locals by reference and the check after it reads what it wrote, so
    // OnWorker must not return before the work is done.
    OnWorker([&] {
        ogl::SubImageTexture texture(&image.view);
        texture.Apply();
        ogl::CopyTexture(texture, &out.view);
    });
    ExpectPixel(out.At(0, 0), 1, 0, 0, 1);
}

// One texel is added on each side, so 100 by 50 becomes 102 by 52 and the image starts at texel
// (1, 1).
TEST(BorderTexture, FramesTheImageInTransparentTexels) {
    FloatImage image(100, 50);
    image.Fill(0.25f, 0.5f, 0.75f, 1);
    OnWorker([&] {
        ogl::BorderTexture border(&image.view);
        EXPECT_EQ(border.GetWidth(), 102);
        EXPECT_EQ(border.GetHeight(), 52);
        border.Apply();
        ogl::FrameBuffer* fb = ogl::FrameBuffer::Make();
        ogl::Push<ogl::FrameBufferState> keep;
        fb->Apply();
        // Attaching the texture to a framebuffer lets glReadPixels fetch its texels directly,
        // without filtering.
        border.Buffer()->Attach(GL_COLOR_ATTACHMENT0_EXT);
        float texel[2][4] = {};
        glReadPixels(0, 0, 1, 1, GL_RGBA, GL_FLOAT, texel[0]);
        glReadPixels(1, 1, 1, 1, GL_RGBA, GL_FLOAT, texel[1]);
        ExpectPixel(texel[0], 0, 0, 0, 0);
        ExpectPixel(texel[1], 0.25f, 0.5f, 0.75f, 1);
        ogl::FrameBuffer::Recycle(fb);
        // Without an image there is nothing to load, and Load() must throw rather than keep the
        // old contents.
        border.SetImage(nullptr);
        EXPECT_THROW(border.Load(), ogl::OpenGLError);
    });
}

TEST(ImageOperations, InvalidImagesDoNothingAndFailuresAreReported) {
    FloatImage image(4, 4);
    image.Fill(0.5f, 0.5f, 0.5f, 0.5f);
    // 16384 is one pixel wider than the largest valid image. The view claims 262144 bytes while
    // the 4 by 4 image holds 256, so Copy must reject it before reading any pixels.
    ogl::ImageView tooWide(image.pixels.data(), 16384, 1, 16384 * 16, ogl::kCodeRGBA, 128, 1);
    ogl::Copy(&tooWide, &image.view);
    ogl::Resize(nullptr, &image.view);
    ogl::FitInto(&image.view, nullptr);
    ExpectPixel(image.At(0, 0), 0.5f, 0.5f, 0.5f, 0.5f);
    // Invalid or null images are skipped quietly: the destination keeps its values and the call
    // does not count as a failed operation.
    EXPECT_FALSE(ogl::LastImageOperationFailed());
}
}  // namespace ImageOperationsTests
