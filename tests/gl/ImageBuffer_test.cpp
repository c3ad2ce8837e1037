/*
 * Checks the pixel storage that the GL code works from: owning buffers, views over foreign memory,
 * the pixel types, the scans over them and the parameter keys. A resize works out row bytes and
 * total size, then takes a block from a pool shared by the buffers of a thread. That pool outlives
 * a single test, so the tests that check block sizes or allocation empty it first; otherwise a
 * larger block left behind could be handed out. The expected numbers are written as literals, so a
 * change of rounding, of a colour code or of a layout shows up here.
 */
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "gl/ImageBuffer.h"
#include "gl/PixelFormats.h"
#include "gl/RenderKey.h"

namespace ImageBufferTests {
namespace ogl = OGL_KIV7_AVX;

namespace {

using Alpha8 = ogl::AlphaPixelType<unsigned char, 255>;
using RGBAF = ogl::RGBAPixelType<float, 1>;
using BGRA8 = ogl::BGRAPixelType<unsigned char, 255>;

// Gives 0 for a buffer without a block, so a failed resize shows as a wrong size and not as a null
// dereference.
long long BlockSize(const ogl::OpaqueBuffer& b) { return b.Block() ? b.Block()->GetSize() : 0; }

// A buffer class that exposes the protected view form.
struct ViewBuffer : ogl::OpaqueBuffer {
    using ogl::OpaqueBuffer::Resize;
    // The pointer as third argument selects the view overload; the other overloads take a colour
    // code in that place.
    bool View(int w, int h, void* p, int rowBytes) { return Resize(w, h, p, rowBytes); }
};

}  // namespace

TEST(OpaqueBuffer, StartsEmptyAndSizesAsDocumented) {
    ogl::OpaqueBuffer::FinalizePool();
    ogl::OpaqueBuffer b;
    EXPECT_EQ(b.GetColorSpace(), 0x881A);
    EXPECT_EQ(b.GetBitDepth(), 16);
    EXPECT_EQ(b.GetWhiteLevel(), 1);
    EXPECT_EQ(b.GetWidth(), 0);
    EXPECT_EQ(b.GetRowBytes(), 0);
    EXPECT_EQ(b.GetBaseAddress(), nullptr);
    EXPECT_TRUE(b.IsBottomUp());
    EXPECT_FALSE(b.IsReadOnly());
    EXPECT_EQ(b.GetNative(), nullptr);

    EXPECT_TRUE(b.Resize(1, 1, 0x8058u));
    EXPECT_EQ(b.GetBitDepth(), 32);
    EXPECT_EQ(b.GetWhiteLevel(), 255);
    // One 4-byte pixel still takes 16 bytes, since rows are padded to a multiple of 16.
    EXPECT_EQ(b.GetRowBytes(), 16);
    EXPECT_EQ(b.Size(), 16);
    // The 16 bytes needed come in a block of 1 MiB, so Size() and the block's own size must not be
    // mixed up.
    EXPECT_EQ(BlockSize(b), 1048576);
    EXPECT_EQ(b.GetBaseAddress(), b.Block()->GetData());

    EXPECT_TRUE(b.Resize(640, 480, 0x52474241u, 128, 1.0f));
    // 640 pixels of 16 bytes give 10240, already a multiple of 16. Times 480 rows that is 4915200
    // bytes, which the pool rounds up to 8 MiB.
    EXPECT_EQ(b.GetRowBytes(), 10240);
    EXPECT_EQ(b.Size(), 4915200);
    EXPECT_EQ(BlockSize(b), 8388608);
    EXPECT_EQ(b.GetWhiteLevel(), 1);

    b.Resize(2, 2, 0x52474241u, 32, 0.999f);
    // The white level is kept as an integer and the fraction is cut off, so 0.999 becomes 0 and
    // not 1.
    EXPECT_EQ(b.GetWhiteLevel(), 0);

    EXPECT_FALSE(b.Resize(100, 100, unsigned(GL_LUMINANCE)));  // no type: 0 bits
    EXPECT_EQ(b.GetBitDepth(), 0);
    EXPECT_EQ(b.GetRowBytes(), 0);
    EXPECT_TRUE(b.Resize(100, 100, unsigned(GL_LUMINANCE8)));
    EXPECT_EQ(b.GetBitDepth(), 8);
    // 100 one-byte pixels are padded to 112, the next multiple of 16.
    EXPECT_EQ(b.GetRowBytes(), 112);
    EXPECT_FALSE(b.Resize(0, 480, unsigned(GL_RGBA8)));
    // A refused size also lets go of the block held before, so the buffer does not keep pixels of
    // the old size.
    EXPECT_EQ(b.Block(), nullptr);
    EXPECT_FALSE(b.Resize(-5, 480, unsigned(GL_RGBA8)));
    EXPECT_EQ(b.Block(), nullptr);

    // The pooled-size rounding.
    EXPECT_EQ(ogl::OpaqueBuffer::roundImageBytes(1399680), 2097152);
    // These sizes go up to the next power of two: 4190208 lies just under 4 MiB and becomes
    // exactly that. Zero stays zero.
    EXPECT_EQ(ogl::OpaqueBuffer::roundImageBytes(4190208), 4194304);
    EXPECT_EQ(ogl::OpaqueBuffer::roundImageBytes(8294400), 8388608);
    EXPECT_EQ(ogl::OpaqueBuffer::roundImageBytes(33177600), 33554432);
    EXPECT_EQ(ogl::OpaqueBuffer::roundImageBytes(0), 0);
}

TEST(OpaqueBuffer, OversizedRequestsAreRefusedNotWrapped) {
    ogl::OpaqueBuffer b;
    // 16383 x 16383 float RGBA: 4 GiB.  A 32-bit count would wrap; the buffer
    // refuses it and stays empty.
    EXPECT_FALSE(b.Resize(16383, 16383, 0x52474241u, 128, 1.0f));
    // A row is 16383 * 16 = 262128 bytes, and 16383 rows make 4294443024, beyond the 2147483647
    // that a signed 32-bit count can hold.
    EXPECT_EQ(b.Block(), nullptr);
    EXPECT_EQ(b.GetRowBytes(), 0);
    // A row that does not fit 32 bits.
    EXPECT_FALSE(b.Resize(0x7FFFFFFF, 1, 0x52474241u, 128, 1.0f));
    EXPECT_EQ(b.GetRowBytes(), 0);
    // Both size helpers report a result out of range as -1, which callers must test before using
    // it as a byte count. 0x80000000 is the first value past the signed 32-bit range.
    EXPECT_EQ(ogl::OpaqueBuffer::figureRowBytes(0x7FFFFFFF, 128, 128), -1);
    EXPECT_EQ(ogl::OpaqueBuffer::roundImageBytes(0x80000000LL), -1);
}

TEST(OpaqueBuffer, ImagesNullAndBlocksFromThePool) {
    ogl::OpaqueBuffer::FinalizePool();
    ogl::OpaqueBuffer b;
    std::vector<unsigned char> pixels(64 * 64 * 4);
    ogl::ImageView image(pixels.data(), 64, 64, 256, 0x42475241, 32, 255);
    EXPECT_TRUE(b.Resize(&image));
    EXPECT_EQ(b.GetColorSpace(), int(GL_RGBA8));
    EXPECT_EQ(b.GetBitDepth(), 32);
    // An invalid image (no pixels) that reports 64 x 64 gives GL_RGB8.
    ogl::ImageView noBase(nullptr, 64, 64, 256, 0x42475241, 32, 255);
    EXPECT_TRUE(b.Resize(&noBase));
    EXPECT_EQ(b.GetColorSpace(), 0x8051);
    EXPECT_EQ(b.GetBitDepth(), 24);
    EXPECT_EQ(b.GetWhiteLevel(), 255);
    // Three bytes a pixel: 64 * 3 = 192, which needs no padding.
    EXPECT_EQ(b.GetRowBytes(), 192);
    EXPECT_FALSE(b.Resize(nullptr));
    // A null image fails and leaves no pixels, yet the width of the previous size remains. Test
    // the base address or the block, not the width, to learn whether there is storage.
    EXPECT_EQ(b.GetWidth(), 64);
    EXPECT_EQ(b.GetBaseAddress(), nullptr);

    // Shrinking within the block gets the same block back.
    ASSERT_TRUE(b.Resize(1920, 1080, unsigned(GL_RGBA8)));
    ogl::MemoryBuffer* block = b.Block();
    // 1920 * 4 * 1080 = 8294400 and 1920 * 4 * 1000 = 7680000 both round to 8388608, so the pool
    // can serve the second request with the first block.
    ASSERT_TRUE(b.Resize(1920, 1000, unsigned(GL_RGBA8)));
    EXPECT_EQ(b.Block(), block);

    // The block released last serves the next request that fits.
    ogl::OpaqueBuffer c, d;
    c.Resize(100, 100, unsigned(GL_RGBA8));
    d.Resize(100, 100, unsigned(GL_RGBA8));
    ogl::MemoryBuffer* last = d.Block();
    // The order matters: d is released after c, so its block must be the one that e receives.
    c.Finalize();
    d.Finalize();
    ogl::OpaqueBuffer e;
    e.Resize(50, 50, unsigned(GL_RGBA8));
    EXPECT_EQ(e.Block(), last);
    EXPECT_EQ(d.Size(), 400 * 100);  // the size stays after Finalize

    // After FinalizePool the pooled blocks are gone.
    e.Finalize();
    auto* pool = ogl::ThreadMemoryBufferFactory();
    EXPECT_GT(pool->PooledCount(), 0u);
    ogl::OpaqueBuffer::FinalizePool();
    EXPECT_EQ(pool->PooledCount(), 0u);
    // The buffer b still holds its large block here, so the new allocation is measured against a
    // value read just before and not against a fixed total.
    long long allocated = pool->Allocated();
    e.Resize(50, 50, unsigned(GL_RGBA8));
    EXPECT_EQ(pool->Allocated(), allocated + 1048576);
}

TEST(OpaqueBuffer, ViewsNeverOwnTheirMemory) {
    std::vector<unsigned char> pixels(16 * 64, 0x5A);
    {
        ViewBuffer v;
        v.Resize(1, 1, 0x42475241u, 32, 255.0f);
        // The false result does not mean failure: the checks below find the view in place. A row
        // size of 0 asks for the computed one, 16 * 4 = 64. The block owned since the first resize
        // is dropped.
        EXPECT_FALSE(v.View(16, 16, pixels.data(), 0));
        EXPECT_EQ(v.GetRowBytes(), 64);
        EXPECT_EQ(v.GetBaseAddress(), pixels.data());
        EXPECT_EQ(v.Block(), nullptr);
    }
    // Read after the view is destroyed, to show that its destructor left the vector's memory
    // alone.
    EXPECT_EQ(pixels[0], 0x5A);
}

TEST(ImageBuffer, LayoutsReportTheirNumbers) {
    ogl::OpaqueBuffer::FinalizePool();
    ogl::Buffer<ogl::BGRAPixelType<unsigned char, 255>> bgra;
    EXPECT_EQ(bgra.GetColorSpace(), 0x42475241);
    EXPECT_EQ(bgra.GetBitDepth(), 32);
    EXPECT_EQ(bgra.GetWhiteLevel(), 255);
    EXPECT_EQ(bgra.GetBaseAddress(), nullptr);
    EXPECT_TRUE(bgra.Resize(3, 2));
    EXPECT_EQ(bgra.GetRowBytes(), 16);
    EXPECT_EQ(BlockSize(bgra), 1048576);

    ogl::Buffer<ogl::LumaPixelType<float, 1>> luma;
    EXPECT_EQ(luma.GetColorSpace(), int(GL_LUMINANCE));
    EXPECT_EQ(luma.GetBitDepth(), 32);
    EXPECT_EQ(luma.GetWhiteLevel(), 1);
    ogl::Buffer<ogl::RGBAPixelType<float, 1>> rgbaf;
    EXPECT_EQ(rgbaf.GetColorSpace(), 0x52474241);
    EXPECT_EQ(rgbaf.GetBitDepth(), 128);
    ogl::Buffer<ogl::ARGBPixelType<short, 16384>> argb;
    // 32 is the colour code of this layout, not a depth; the pixel has four 16-bit channels and so
    // 64 bits.
    EXPECT_EQ(argb.GetColorSpace(), 32);
    EXPECT_EQ(argb.GetBitDepth(), 64);
    EXPECT_EQ(argb.GetWhiteLevel(), 16384);
    ogl::Buffer<ogl::AlphaPixelType<unsigned short, 65535>> alpha;
    EXPECT_EQ(ogl::LayoutOf(&alpha), ogl::BufferLayout::Alpha16);
    ogl::Buffer<ogl::DepthPixelType<float, 1>> depth;
    EXPECT_EQ(ogl::LayoutOf(&depth), ogl::BufferLayout::DepthF);
    // The alpha and depth codes map to their GL formats.
    unsigned format, type;
    ogl::GetColorSpaceFormat(alpha.GetColorSpace(), 16, 65535, format, type);
    EXPECT_EQ(format, unsigned(GL_ALPHA));
    ogl::GetColorSpaceFormat(depth.GetColorSpace(), 32, 1, format, type);
    EXPECT_EQ(format, unsigned(GL_DEPTH_COMPONENT));
    EXPECT_EQ(type, unsigned(GL_FLOAT));
}

TEST(ImageBuffer, ViewsOfImagesAndTheirLayouts) {
    std::vector<unsigned char> pixels(7680 * 1080, 7);
    ogl::ImageView image(pixels.data(), 1920, 1080, 7680, 0x42475241, 32, 255, false);
    {
        ogl::Buffer<ogl::BGRAPixelType<unsigned char, 255>> view(&image);
        EXPECT_EQ(view.GetWidth(), 1920);
        EXPECT_EQ(view.GetRowBytes(), 7680);
        EXPECT_EQ(view.GetBaseAddress(), pixels.data());
        EXPECT_EQ(view.Block(), nullptr);
        EXPECT_TRUE(view.IsBottomUp());
        EXPECT_EQ(view.GetRowAddress(2), reinterpret_cast<void*>(pixels.data() + 2 * 7680));
        auto row = view.FirstRow();
        // Next() moves on before it hands out a row, so the first call after FirstRow() gives row
        // 1, 7680 bytes into the picture.
        EXPECT_EQ(static_cast<void*>(row.Next().Pixels()), pixels.data() + 7680);
    }
    EXPECT_EQ(pixels[0], 7);
    ogl::OpaqueBuffer::FinalizePool();
    ogl::ImageView noPixels(nullptr, 16, 16, 0, 0x42475241, 32, 255);
    // An image with a size but no pixels cannot be viewed, so the same constructor allocates
    // storage of its own: 16 * 4 = 64 bytes a row in a 1 MiB block.
    ogl::Buffer<ogl::BGRAPixelType<unsigned char, 255>> owner(&noPixels);
    EXPECT_EQ(BlockSize(owner), 1048576);
    EXPECT_EQ(owner.GetRowBytes(), 64);
    ogl::Buffer<ogl::BGRAPixelType<unsigned char, 255>> fromNull(nullptr);
    EXPECT_EQ(fromNull.GetBaseAddress(), nullptr);
    EXPECT_FALSE(fromNull.ResizeLike(nullptr));

    // The layout follows from code, depth and white level together. For 16-bit BGRA a white level
    // with no layout of its own, such as 1000, falls back to the FFFF one, while an unsupported
    // code or depth gives None.
    struct LayoutCase {
        int code, depth, white;
        ogl::BufferLayout layout;
    } cases[] = {
        {32, 32, 255, ogl::BufferLayout::ARGB8},
        {32, 64, 0x8000, ogl::BufferLayout::ARGB16w8000},
        {0x42475241, 64, 0x4000, ogl::BufferLayout::BGRA16w4000},
        {int(GL_BGRA), 64, 1000, ogl::BufferLayout::BGRA16wFFFF},
        {int(GL_RGBA16F_ARB), 128, 1, ogl::BufferLayout::RGBAF},
        {int(GL_LUMINANCE16), 16, 0x8000, ogl::BufferLayout::Luma16},
        {1, 8, 255, ogl::BufferLayout::Alpha8},
        {int(GL_RGB), 24, 255, ogl::BufferLayout::None},
        {0x42475241, 48, 255, ogl::BufferLayout::None},
    };
    for (const LayoutCase& c : cases) {
        ogl::ImageView v(pixels.data(), 4, 4, 64, c.code, c.depth, c.white);
        EXPECT_EQ(ogl::LayoutOf(&v), c.layout) << std::hex << c.code << std::dec << " " << c.depth;
    }
    EXPECT_EQ(ogl::LayoutOf(nullptr), ogl::BufferLayout::None);
}

TEST(ImageBuffer, PixelOperations) {
    // The bytes lie in the order a, r, g, b, so red is 0, green 128 / 255 = 0.50196 and blue 1.
    const unsigned char argbBytes[4] = {255, 0, 128, 255};
    ogl::ARGBPixelType<unsigned char, 255> argb;
    std::memcpy(&argb, argbBytes, 4);
    ogl::Color c = argb.ToColor();
    EXPECT_FLOAT_EQ(c.r, 0.0f);
    EXPECT_NEAR(c.g, 0.50196f, 1e-5);
    EXPECT_FLOAT_EQ(c.b, 1.0f);
    EXPECT_FLOAT_EQ(c.a, 1.0f);
    EXPECT_FLOAT_EQ(Alpha8(51).ToColor().a, 0.2f);
    // An alpha-only pixel reads as white with that alpha; 51 / 255 = 0.2.
    EXPECT_FLOAT_EQ(Alpha8(51).ToColor().r, 1.0f);
    ogl::ARGBPixelType<short, 16384> signedPixel(-8192, 0, 0, 16384);
    // Signed channels are divided by the white level without clamping: -8192 / 16384 = -0.5.
    EXPECT_FLOAT_EQ(signedPixel.ToColor().r, -0.5f);
    EXPECT_EQ((ogl::DepthPixelType<float, 1>(0.7f).ToColor()), ogl::Color(0, 0, 0, 1));
    EXPECT_FLOAT_EQ((ogl::LumaPixelType<unsigned short, 65535>(65535).ToColor().g), 1.0f);

    ogl::RGBAPixelType<unsigned char, 255> p(10, 20, 30, 40), q(11, 20, 30, 40);
    EXPECT_TRUE(p != q);
    EXPECT_EQ(p.Min(q), p);
    EXPECT_EQ(p.Max(q), q);
    // Memory order follows the name; construction takes (r, g, b, a).
    ogl::BGRAPixelType<unsigned char, 255> bgra(1, 2, 3, 4);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&bgra);
    // Built from r = 1, g = 2, b = 3, a = 4, the pixel stores blue first, so byte 0 is 3 and byte
    // 3 is the alpha.
    EXPECT_EQ(bytes[0], 3);
    EXPECT_EQ(bytes[3], 4);
    // 0.5 * 255 = 127.5 is cut to 127, not rounded to 128.
    EXPECT_EQ(ogl::ToBGRA8(ogl::Color(1.0f, 0.5f, 0.0f, 1.0f)), BGRA8(255, 127, 0, 255));

    EXPECT_FLOAT_EQ(RGBAF(1, 0, 0, 1).Luma(), 0.30f);
    EXPECT_FLOAT_EQ(RGBAF(0, 1, 0, 1).Luma(), 0.59f);
    EXPECT_FLOAT_EQ(RGBAF(0, 0, 1, 1).Luma(), 0.11f);
    EXPECT_EQ(ogl::Clamp(-2.0f, 0.0f, 1.0f), 0.0f);
    EXPECT_EQ(ogl::Clamp(3.0f, 0.0f, 1.0f), 1.0f);
    EXPECT_EQ(ogl::Clamp(0.25f, 0.0f, 1.0f), 0.25f);
    // NaN gives the lower bound, so it cannot travel on into a pixel.
    EXPECT_EQ(ogl::Clamp(std::nanf(""), 0.0f, 1.0f), 0.0f);
    EXPECT_EQ(ogl::Min<short>(-3, 2), -3);
}

TEST(ImageBuffer, AlphaScans) {
    ogl::Buffer<ogl::ARGBPixelType<unsigned char, 255>> argb;
    EXPECT_FALSE(ogl::HasAlpha(&argb));
    ASSERT_TRUE(argb.Resize(5, 3));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) argb.GetRowAddress(y)[x] = ogl::ARGBPixelType<unsigned char, 255>(10, 20, 30, 255);
    EXPECT_FALSE(ogl::HasAlpha(&argb));
    // The very last pixel is changed, so a scan that stops a row or a column early fails. One step
    // below white is already enough to count as alpha.
    argb.GetRowAddress(2)[4].a = 254;
    EXPECT_TRUE(ogl::HasAlpha(&argb));

    ogl::Buffer<ogl::RGBAPixelType<float, 1>> rgba;
    ASSERT_TRUE(rgba.Resize(2, 2));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) rgba.GetRowAddress(y)[x] = ogl::RGBAPixelType<float, 1>(0.1f, 0.2f, 0.3f, 1.0f);
    EXPECT_FALSE(ogl::HasAlpha(&rgba));
    // A NaN alpha does not count as transparency, and the scan must go on past it to find the
    // 0.999 in the next pixel.
    rgba.GetRowAddress(1)[0].a = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(ogl::HasAlpha(&rgba));
    rgba.GetRowAddress(1)[1].a = 0.999f;
    EXPECT_TRUE(ogl::HasAlpha(&rgba));
    EXPECT_FALSE((ogl::HasAlpha<ogl::Buffer<ogl::AlphaPixelType<float, 1>>>(nullptr)));

    ogl::Buffer<ogl::BGRAPixelType<float, 1>> lumaAlpha;
    EXPECT_FALSE(ogl::ConvertLumaToAlpha(&lumaAlpha));
    ASSERT_TRUE(lumaAlpha.Resize(2, 2));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) lumaAlpha.GetRowAddress(y)[x] = ogl::BGRAPixelType<float, 1>(0.3f);
    // False comes back even though the loop below finds the pixels rewritten, so the result does
    // not tell whether a conversion took place.
    EXPECT_FALSE(ogl::ConvertLumaToAlpha(&lumaAlpha));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) EXPECT_EQ(lumaAlpha.GetRowAddress(y)[x], (ogl::BGRAPixelType<float, 1>(1.0f)));
    EXPECT_FALSE(ogl::ConvertLumaToAlpha(nullptr));

    const char* path = "/tmp/kiv_gl_never_written.tif";
    // A file left by another run would make the final fopen succeed and fail the test for the
    // wrong reason.
    std::remove(path);
    EXPECT_FALSE(ogl::WriteImageToFile(path, &argb, ogl::eChannelRGBA, ogl::Region()));
    EXPECT_FALSE(ogl::WriteBufferToFile(path, 4, 4, ogl::eChannelAlpha, ogl::Region()));
    EXPECT_FALSE(ogl::WriteBufferToFile(path, ogl::eChannelRed, ogl::Region()));
    EXPECT_EQ(std::fopen(path, "r"), nullptr);
}

TEST(OglRenderKey, EqualOnlyForTheSameValuesInTheSameOrder) {
    int slices = 24, stacks = 12;
    float radius = 0.5f, negZero = -0.0f, zero = 0.0f;
    ogl::OglRenderKey a(3, &slices, &stacks, &radius), b(3, &slices, &stacks, &radius);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, ogl::OglRenderKey(3, &stacks, &slices, &radius));
    ogl::OglRenderKey longer(a);
    longer.AddParameter(&slices);
    EXPECT_NE(a, longer);
    // The two zeros compare equal as floats, yet their keys differ: a key goes by the stored bits
    // and not by numeric value.
    EXPECT_NE(ogl::OglRenderKey(1, &zero), ogl::OglRenderKey(1, &negZero));
    ogl::OglRenderKey copy;
    copy = a;
    EXPECT_EQ(copy, a);
    copy.Clear();
    EXPECT_TRUE(copy.IsEmpty());
    EXPECT_NE(copy, a);
    EXPECT_EQ(ogl::OglRenderKey(), copy);
}
}  // namespace ImageBufferTests
