/*
 * Tests the pooled texture buffers, the textures that hold them and the saving of texture unit
 * state, with GL calls run through OnWorker. A texture gets its key from SetType and takes a
 * buffer from the thread's pool when first used; copies share that buffer, and it returns to the
 * pool when the last holder lets go. Tests that count bytes or buffers purge the pool first,
 * because idle buffers left by earlier tests would change the numbers. The transfer tests send
 * frames of computed noise through a texture and compare them with the source or with a CPU
 * conversion. Overrides of the card and of the read-back path are undone by small guard objects.
 */
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "convert/ConvertKernels.h"
#include "gl/GlCard.h"
#include "gl/GlContext.h"
#include "gl/GlSnapshot.h"
#include "gl/GlWorker.h"
#include "gl/PixelFormats.h"
#include "gl/Texture.h"

namespace TextureTests {
namespace ogl = OGL_KIV7_AVX;
using kivtest::OnWorker;

namespace {

// A texture whose protected set-up is open to the tests.
struct TestTexture : ogl::Texture {
    using ogl::Texture::BindTexture;
    using ogl::Texture::ClearTexture;
    using ogl::Texture::CreateTexture;
    using ogl::Texture::GetBestType;
    using ogl::Texture::SetType;
};

// Clears the override however the scope is left, including the early return of a failed ASSERT, so
// the next test sees the real card again.
struct ClearCardOverride {
    ~ClearCardOverride() { ogl::SetCardClassOverride(nullptr); }
};

// The destructor sets false rather than the earlier value, so nested guards would switch the path
// off too early.
struct UseGetTexImage {
    explicit UseGetTexImage(bool on) { ogl::TextureBuffer::UseGetTexImage(on); }
    ~UseGetTexImage() { ogl::TextureBuffer::UseGetTexImage(false); }
};

// Deterministic frame content.
uint32_t Hash(uint32_t x) {
    // Each step can be undone (a shift with xor, or a product with an odd number), so different
    // indices give different words and a misplaced pixel shows up. Index 0 gives 0.
    x ^= x >> 16;
    x *= 0x7feb352d;
    x ^= x >> 15;
    x *= 0x846ca68b;
    return x ^ (x >> 16);
}

}  // namespace

TEST(TextureBuffer, PoolRoundsLooseRequestsAndKeepsExactOnes) {
    OnWorker([] {
        auto* pool = ogl::ThreadTextureBufferFactory();
        pool->Purge();
        // A key without format and exact flag means a 32-bit float RGBA buffer that may be larger
        // than asked: 640 x 480 becomes 2048 x 1080.
        ogl::TextureBuffer* loose = ogl::TextureBuffer::Make(ogl::TextureKey(GL_TEXTURE_RECTANGLE, 640, 480));
        ASSERT_NE(loose, nullptr);
        EXPECT_EQ(loose->Width(), 2048);
        EXPECT_EQ(loose->Height(), 1080);
        EXPECT_EQ(loose->Key().internalFormat, unsigned(GL_RGBA32F_ARB));
        EXPECT_NE(loose->GetTexture(), 0u);
        ogl::TextureBuffer* exact =
            ogl::TextureBuffer::Make(ogl::TextureKey(GL_TEXTURE_RECTANGLE, 640, 480, GL_RGBA32F_ARB, true));
        ASSERT_NE(exact, nullptr);
        EXPECT_EQ(exact->Width(), 640);
        EXPECT_EQ(exact->Height(), 480);
        // An exact request with a zero side gives no buffer, while the loose 0 x 0 below is
        // rounded up like any small size.
        EXPECT_EQ(ogl::TextureBuffer::Make(ogl::TextureKey(GL_TEXTURE_RECTANGLE, 0, 480, GL_RGBA32F_ARB, true)),
                  nullptr);
        ogl::TextureBuffer* zero = ogl::TextureBuffer::Make(ogl::TextureKey(GL_TEXTURE_RECTANGLE, 0, 0));
        EXPECT_EQ(zero->Width(), 2048);
        // Two rounded buffers of 2048 * 1080 * 16 = 35,389,440 bytes plus 640 * 480 * 16 =
        // 4,915,200 make 75,694,080. The refused request adds nothing.
        EXPECT_EQ(pool->InUse(), 2 * 35389440LL + 640 * 480 * 16);
        ogl::TextureBuffer::Recycle(loose);
        ogl::TextureBuffer::Recycle(exact);
        ogl::TextureBuffer::Recycle(zero);
        // Giving back null is allowed and changes no count.
        ogl::TextureBuffer::Recycle(nullptr);
        EXPECT_EQ(pool->InUse(), 0);
        pool->Purge();

        // A large idle buffer serves a loose request, not an exact one nor
        // one of another format.
        ogl::TextureBuffer* big =
            ogl::TextureBuffer::Make(ogl::TextureKey(GL_TEXTURE_RECTANGLE, 4096, 2160, GL_RGBA8, true));
        // From here big is idle in the pool and still alive, so comparing later pointers with it
        // is valid.
        ogl::TextureBuffer::Recycle(big);
        ogl::TextureBuffer* exactOne =
            ogl::TextureBuffer::Make(ogl::TextureKey(GL_TEXTURE_RECTANGLE, 1920, 1080, GL_RGBA8, true));
        // An exact request must not be answered with a larger buffer, even when one is idle.
        EXPECT_NE(exactOne, big);
        ogl::TextureBuffer::Recycle(exactOne);
        // This key falls back to the float format, so the RGBA8 buffer cannot serve it although
        // its size would do.
        ogl::TextureBuffer* other = ogl::TextureBuffer::Make(ogl::TextureKey(GL_TEXTURE_RECTANGLE, 1920, 1080));
        EXPECT_NE(other, big);
        ogl::TextureBuffer* served =
            ogl::TextureBuffer::Make(ogl::TextureKey(GL_TEXTURE_RECTANGLE, 1920, 1080, GL_RGBA8, false));
        // The 1920 x 1080 buffer given back above is idle too, yet the loose request must get the
        // large one.
        EXPECT_EQ(served, big);
        ogl::TextureBuffer::Recycle(served);
        ogl::TextureBuffer::Recycle(other);
        EXPECT_EQ(pool->InUse(), 0);
        pool->Purge();
    });
}

TEST(TextureBuffer, IdleBytesAreTrimmedLongestIdleFirst) {
    OnWorker([] {
        auto* pool = ogl::ThreadTextureBufferFactory();
        pool->Purge();
        // Twelve exact 2048 x 1080 float buffers of 35,389,440 bytes: the
        // twelfth given back would put 424,673,280 bytes idle.
        std::vector<ogl::TextureBuffer*> buffers;
        for (int i = 0; i < 12; ++i)
            buffers.push_back(
                ogl::TextureBuffer::Make(ogl::TextureKey(GL_TEXTURE_RECTANGLE, 2048, 1080, GL_RGBA32F_ARB, true)));
        // Read now, because buffers[0] is the one the pool will drop and must not be touched
        // afterwards.
        GLuint firstTexture = buffers[0]->GetTexture();
        // Giving back in index order makes buffers[0] the longest idle.
        for (ogl::TextureBuffer* b : buffers) ogl::TextureBuffer::Recycle(b);
        EXPECT_EQ(pool->PooledCount(), 11u);
        // Eleven buffers are 389,283,840 bytes, under the limit of 402,653,184; the twelfth would
        // pass it, so one has to go.
        EXPECT_EQ(pool->PooledTotal(), 11 * 35389440LL);
        EXPECT_LE(pool->PooledTotal(), ogl::kTextureBufferPoolLimit);
        // The back of the free list is the longest idle. With buffers[0] trimmed, that is
        // buffers[1].
        EXPECT_EQ(pool->FreeList()->back(), buffers[1]);
        EXPECT_FALSE(glIsTexture(firstTexture));
        // At least, not exactly: earlier work on the same thread may have raised the peak further.
        EXPECT_GE(pool->Peak(), 12 * 35389440LL);
        pool->Purge();
    });
    EXPECT_EQ(ogl::kTextureBufferPoolLimit, 402653184);
}

TEST(TextureBuffer, AFailedCreationKeepsNoTextureName) {
    OnWorker([] {
        GLint maxSize = 0;
        glGetIntegerv(GL_MAX_RECTANGLE_TEXTURE_SIZE, &maxSize);
        GLuint probe = 0;
        // A name made and deleted at once shows how far GL has numbered its textures, which bounds
        // the scan. The 15 names beyond it cover those the failing call may use.
        glGenTextures(1, &probe);
        glDeleteTextures(1, &probe);
        std::vector<bool> before;
        for (GLuint n = 1; n < probe + 16; ++n) before.push_back(glIsTexture(n));
        auto* pool = ogl::ThreadTextureBufferFactory();
        long long allocated = pool->Allocated();
        // One texel wider than GL allows, so creating the storage fails and Make throws.
        EXPECT_THROW(ogl::TextureBuffer::Make(ogl::TextureKey(GL_TEXTURE_RECTANGLE, maxSize + 1, 8, GL_RGBA8, true)),
                     ogl::OpenGLError);
        // The same names must be textures as before; a new one would be a leak of the failed call.
        for (GLuint n = 1; n < probe + 16; ++n) EXPECT_EQ(bool(glIsTexture(n)), before[n - 1]) << n;
        EXPECT_EQ(pool->Allocated(), allocated);
        // Empties GL's error queue, so that the provoked error is not blamed on later calls.
        while (glGetError() != GL_NO_ERROR) {
        }
    });
}

TEST(Texture, CopiesShareOneBufferGivenBackOnce) {
    OnWorker([] {
        auto* pool = ogl::ThreadTextureBufferFactory();
        pool->Purge();
        TestTexture a;
        a.SetType(GL_TEXTURE_RECTANGLE, 100, 50, GL_RGBA, GL_UNSIGNED_BYTE, true);
        EXPECT_EQ(a.Key().internalFormat, unsigned(GL_RGBA8));
        ASSERT_TRUE(a.CreateTexture());
        ogl::TextureBuffer* buffer = a.Buffer();
        {
            ogl::Texture copy(a);
            EXPECT_EQ(copy.Buffer(), buffer);
            ogl::Texture assigned;
            assigned = a;
            EXPECT_EQ(assigned.Buffer(), buffer);
            // The original lets go first. The bytes stay in use and count once, though two copies
            // hold the buffer.
            a.Finalize();
            EXPECT_EQ(a.Buffer(), nullptr);
            EXPECT_EQ(pool->InUse(), ogl::CalculateTextureSize(100, 50, GL_RGBA8));  // still held by the copies
        }
        EXPECT_EQ(pool->InUse(), 0);
        // Two holders ended with the block, but one entry in the pool shows that the buffer was
        // given back once.
        EXPECT_EQ(pool->PooledCount(), 1u);
        EXPECT_EQ(pool->FreeList()->front(), buffer);
        // The next use takes it again.
        ASSERT_TRUE(a.CreateTexture());
        EXPECT_EQ(a.Buffer(), buffer);
        a.Finalize();
        pool->Purge();
    });
}

TEST(Texture, RenderTargetBindingAndTransforms) {
    OnWorker([] {
        ogl::SetDefault();
        TestTexture t;
        t.SetType(GL_TEXTURE_RECTANGLE, 64, 32, GL_RGBA, GL_UNSIGNED_BYTE, true);
        // Select makes the texture the render target: the viewport takes its size and its frame
        // buffer becomes the current one.
        ASSERT_TRUE(t.Select());
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(viewport[2], 64);
        EXPECT_EQ(viewport[3], 32);
        EXPECT_EQ(ogl::FrameBufferState::sCurrent, t.Buffer()->GetFrameBuffer()->GetName());
        // 8-bit storage in B G R A order answers the unsized format; the key
        // keeps GL_RGBA8.
        unsigned current = ogl::GetCurrentInternalFormat();
        EXPECT_TRUE(current == GL_RGBA8 || current == GL_RGBA) << current;
        EXPECT_EQ(t.Buffer()->Key().internalFormat, unsigned(GL_RGBA8));
        // A new buffer starts transparent; ClearTexture fills it.
        std::vector<uint8_t> pixels(64 * 32 * 4, 9);
        glReadPixels(0, 0, 64, 32, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        EXPECT_EQ(pixels[0], 0);
        EXPECT_EQ(pixels[4 * 64 * 32 - 1], 0);
        t.ClearTexture(ogl::Color(1, 0, 0, 1));
        glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        EXPECT_EQ(pixels[0], 255);
        EXPECT_EQ(pixels[3], 255);
        EXPECT_FALSE(t.Deselect());

        t.BindTexture();
        EXPECT_TRUE(t.Binding().enabledRect);
        // Binding is the texture's own record of what it bound; it must agree with the buffer's GL
        // name.
        EXPECT_EQ(t.Binding().textureRect, t.Buffer()->GetTexture());
        ogl::Texture::Disable();
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_RECTANGLE));
        t.Apply();
        EXPECT_TRUE(glIsEnabled(GL_TEXTURE_RECTANGLE));
        ogl::Texture::Disabled.Apply();
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_RECTANGLE));

        // SetTransform has to switch to the texture matrix to do its work, so the mode is noted
        // here to check that it is put back.
        GLenum mode = ogl::MatrixMode::sCurrent;
        ogl::Texture::SetTransform(64, 32, 1, 2);
        float m[16];
        glGetFloatv(GL_TEXTURE_MATRIX, m);
        // GL stores matrices by column: 0 and 5 hold the scale, 12 and 13 the shift.
        EXPECT_EQ(m[0], 64.0f);
        EXPECT_EQ(m[5], 32.0f);
        EXPECT_EQ(m[12], 1.0f);
        EXPECT_EQ(m[13], 2.0f);
        EXPECT_EQ(ogl::MatrixMode::sCurrent, mode);
        ogl::Texture::ClearTransform();
        ogl::Texture::FlipTransform();
        glGetFloatv(GL_TEXTURE_MATRIX, m);
        // The flip maps v to 1 - v, so 0.25 becomes 0.75.
        EXPECT_EQ(m[5], -1.0f);
        EXPECT_EQ(m[13], 1.0f);
        ogl::Texture::ClearTransform();
        EXPECT_FALSE(t.WriteToFile("/tmp/unused.tif", 0, ogl::Region()));
        ogl::SetDefault();
        t.Finalize();
    });
}

TEST(Texture, BestTypeFollowsTheCardClass) {
    ClearCardOverride clear;
    OnWorker([] {
        // The type checks depend on what the context supports and are skipped where the extension
        // is absent.
        bool half = ogl::IsExtensionSupported("GL_ARB_half_float_pixel");
        bool floats = ogl::IsExtensionSupported("GL_ARB_texture_float");
        ogl::SetCardClassOverride(nullptr);
        // llvmpipe is neither Quadro nor GTX: half float (rule 3).
        if (half) {
            EXPECT_EQ(TestTexture::GetBestType(), unsigned(GL_HALF_FLOAT));
        }
        ogl::SetCardClassOverride("NVIDIA GeForce GTX 1080");
        if (floats) {
            EXPECT_EQ(TestTexture::GetBestType(), unsigned(GL_FLOAT));
        }
        ogl::SetCardClassOverride("Quadro FX 4500");
        // Among Quadro cards the model decides: the FX 4500 must not get 32-bit floats, while the
        // FX 5800 below does.
        EXPECT_NE(TestTexture::GetBestType(), unsigned(GL_FLOAT));
        ogl::SetCardClassOverride("Quadro FX 5800");
        if (floats) {
            EXPECT_EQ(TestTexture::GetBestType(), unsigned(GL_FLOAT));
        }
        ogl::SetCardClassOverride(nullptr);
    });
}

TEST(Texture, EightBitFramesTravelExactly) {
    const int w = 1920, h = 1080;
    std::vector<uint32_t> frame(size_t(w) * h), back(size_t(w) * h, 0);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = Hash(uint32_t(i));
    // The row pitch is in bytes, 1920 * 4 = 7680. The numbers after the pixel code are bits per
    // pixel and the white value.
    ogl::ImageView source(frame.data(), w, h, w * 4, ogl::kCodeBGRA, 32, 255);
    ogl::ImageView target(back.data(), w, h, w * 4, ogl::kCodeBGRA, 32, 255);
    for (bool getTexImage : {false, true}) {
        UseGetTexImage use(getTexImage);
        // Cleared for each pass, so the second read-back path cannot pass on the pixels left by
        // the first.
        std::fill(back.begin(), back.end(), 0u);
        OnWorker([&] {
            TestTexture t;
            t.SetType(GL_TEXTURE_RECTANGLE, w, h, GL_BGRA, GL_UNSIGNED_BYTE, true);
            ASSERT_TRUE(t.MakeCurrent());
            ogl::Region all(w, h);
            t.Buffer()->LoadImageNative(&source, all, all);
            t.Buffer()->ReadImageNative(&target, all, all);
            // A part of the frame lands where the destination says.
            std::vector<uint32_t> part(4 * 3, 0);
            ogl::ImageView piece(part.data(), 4, 3, 16, ogl::kCodeBGRA, 32, 255);
            // The first region is the place in the image, the second the place in the texture: 4 x
            // 3 texels from (100, 200) go to the image's origin.
            t.Buffer()->ReadImageNative(&piece, ogl::Region(4, 3), ogl::Region(100, 200, 4, 3));
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 4; ++x)
                    EXPECT_EQ(part[y * 4 + x], frame[size_t(200 + y) * w + 100 + x]) << x << "," << y;
            // Read as R G B A the same texels come with red and blue swapped.
            ogl::ImageView rgbaPiece(part.data(), 4, 3, 16, ogl::kCodeRGBA, 32, 255);
            t.Buffer()->ReadImageNative(&rgbaPiece, ogl::Region(4, 3), ogl::Region(100, 200, 4, 3));
            uint32_t p = frame[size_t(200) * w + 100];
            // Alpha and green stay while red and blue change places: 0x11223344 becomes
            // 0x11443322.
            uint32_t swapped = (p & 0xFF00FF00u) | ((p & 0xFFu) << 16) | ((p >> 16) & 0xFFu);
            EXPECT_EQ(part[0], swapped);
            ogl::SetDefault();
        });
        // All four bytes of each pixel are compared, alpha included. If the ASSERT inside the
        // worker fails, it leaves only the lambda, and back is still zero here.
        EXPECT_EQ(std::memcmp(frame.data(), back.data(), frame.size() * 4), 0) << "glGetTexImage " << getTexImage;
    }
}

TEST(Texture, TransfersRefuseWhatTheyCannotDescribe) {
    OnWorker([] {
        TestTexture t;
        t.SetType(GL_TEXTURE_RECTANGLE, 8, 8, GL_RGBA, GL_UNSIGNED_BYTE, true);
        ASSERT_TRUE(t.MakeCurrent());
        std::vector<uint32_t> pixels(64, 0);
        // 8 x 8 pixels of 4 bytes give the pitch of 32, so in these images only the pixel code is
        // wrong.
        ogl::ImageView indexed(pixels.data(), 8, 8, 32, 8, 32, 255);  // an indexed code: no GL type
        EXPECT_THROW(t.Buffer()->LoadImageNative(&indexed, ogl::Region(8, 8), ogl::Region(8, 8)), ogl::Error);
        ogl::ImageView unknown(pixels.data(), 8, 8, 32, 0x12345678, 32, 255);
        EXPECT_THROW(t.Buffer()->ReadImageNative(&unknown, ogl::Region(8, 8), ogl::Region(8, 8)), ogl::Error);
        ogl::ImageView image(pixels.data(), 8, 8, 32, ogl::kCodeBGRA, 32, 255);
        // A rectangle beyond the image is refused before GL reads or writes.
        EXPECT_THROW(t.Buffer()->ReadImageNative(&image, ogl::Region(4, 4, 8, 8), ogl::Region(8, 8)), ogl::Error);
        // A null image is an error, unlike the image without pixels below, which is passed over
        // quietly.
        EXPECT_THROW(t.Buffer()->LoadImageNative(nullptr, ogl::Region(8, 8), ogl::Region(8, 8)), ogl::OpenGLError);
        // No pixels or an invalid region: nothing happens.
        ogl::ImageView empty(nullptr, 8, 8, 32, ogl::kCodeBGRA, 32, 255);
        EXPECT_NO_THROW(t.Buffer()->LoadImageNative(&empty, ogl::Region(8, 8), ogl::Region(8, 8)));
        EXPECT_NO_THROW(t.Buffer()->LoadImageNative(&image, ogl::Region(), ogl::Region(8, 8)));
        ogl::SetDefault();
    });
}

// A 16-bit frame (white 65535) into the texture type the card class chooses,
// read back as float RGBA, against the CPU conversion of the same change.
static void SixteenBitAgainstTheCpu(const char* card, float tolerance) {
    const int w = 1920, h = 1080;
    std::vector<uint16_t> frame(size_t(w) * h * 4);
    // Keeps the low 16 bits of the hash, so the samples spread over the whole range from 0 to
    // 65535.
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint16_t(Hash(uint32_t(i)));
    // The two start values differ by 1, far above the tolerance, so a sample that neither side
    // writes counts as a mismatch.
    std::vector<float> gpu(frame.size(), -1.0f), cpu(frame.size(), -2.0f);
    // Pitches in bytes: four 16-bit samples make 8 per pixel, four floats make 16.
    kivconvert::ConvPlane src{reinterpret_cast<uint8_t*>(frame.data()), w * 8, w, h, true};
    kivconvert::ConvPlane dst{reinterpret_cast<uint8_t*>(cpu.data()), w * 16, w, h, true};
    ASSERT_TRUE(kivconvert::ConvertPlanes(
        kivconvert::ConversionMode::Straight,
        kivconvert::MakePixelFormat(kivconvert::Layout::BGRA, kivconvert::Depth::D16wFFFF),
        kivconvert::MakePixelFormat(kivconvert::Layout::RGBA, kivconvert::Depth::F), src, dst));
    ogl::ImageView source(frame.data(), w, h, w * 8, ogl::kCodeBGRA, 64, 65535);
    ogl::ImageView target(gpu.data(), w, h, w * 16, ogl::kCodeRGBA, 128, 1);
    ClearCardOverride clear;
    OnWorker([&] {
        ogl::SetCardClassOverride(card);
        TestTexture t;
        // Must follow the override, because the chosen type depends on the card name.
        unsigned type = TestTexture::GetBestType();
        t.SetType(GL_TEXTURE_RECTANGLE, w, h, GL_RGBA, type, true);
        ASSERT_TRUE(t.MakeCurrent());
        unsigned format, imageType;
        ogl::GetFormatType(&source, format, imageType);
        // GL can take this 16-bit layout directly, so the upload needs no CPU conversion first and
        // the comparison tests GL's own.
        EXPECT_FALSE(ogl::NeedToConvert(&source, format, imageType));
        ogl::Region all(w, h);
        t.Buffer()->LoadImageNative(&source, all, all);
        t.Buffer()->ReadImageNative(&target, all, all);
        ogl::SetDefault();
        ogl::SetCardClassOverride(nullptr);
    });
    size_t worse = 0;
    float worst = 0;
    for (size_t i = 0; i < cpu.size(); ++i) {
        // The tolerance is relative: at 1/1024 a value of 0.5 may be off by about 0.0005. Near
        // zero half floats have steps of fixed size, so the floor of 6.1e-5 keeps the allowance at
        // about 6e-8. With tolerance 0 any difference counts.
        float allowed = tolerance * std::max(std::fabs(cpu[i]), 6.1e-5f);
        float d = std::fabs(gpu[i] - cpu[i]);
        // Kept for the failure message; the verdict rests on the count.
        worst = std::max(worst, d);
        if (d > allowed) ++worse;
    }
    EXPECT_EQ(worse, 0u) << card << ": worst difference " << worst;
}

TEST(Texture, SixteenBitFramesMatchTheCpuConversion) {
    // Under the float rule the texture holds 32-bit floats: exact.
    SixteenBitAgainstTheCpu("NVIDIA GeForce GTX 1080", 0.0f);
    // By default llvmpipe gets half float: within one half-float step.
    SixteenBitAgainstTheCpu("llvmpipe", 1.0f / 1024.0f);
}

TEST(TextureUnits, RetrieveThenApplyRestoresUnitsAndTheActiveOne) {
    OnWorker([] {
        ogl::SetDefault();
        EXPECT_GE(ogl::TextureUnit::MaxUnits(), 4);
        TestTexture texture;
        texture.SetType(GL_TEXTURE_RECTANGLE, 16, 16, GL_RGBA, GL_UNSIGNED_BYTE, true);
        // Each kind of state goes to a unit of its own, the binding to 1, the matrix to 2 and the
        // active unit to 3, so a mix-up of units shows.
        ogl::TextureUnit(1).Apply();
        texture.BindTexture();  // records its binding on unit 1
        ogl::TextureUnit(2).Apply();
        ogl::Texture::SetTransform(2, 3, 0, 0);
        ogl::TextureUnit(3).Apply();
        EXPECT_EQ(int(ogl::TextureUnit::Current()), 3);

        ogl::TextureUnits saved;
        saved.Retrieve();
        EXPECT_EQ(int(saved.active), 3);
        // Reading the units means selecting them one after another; Retrieve must return to the
        // unit it started from.
        EXPECT_EQ(int(ogl::TextureUnit::Current()), 3);
        EXPECT_EQ(saved.bindings[1].textureRect, texture.Buffer()->GetTexture());
        EXPECT_EQ(saved.matrices[2].m[0], 2.0f);

        // Change every unit, and the active one.
        for (int i = 0; i < 4; ++i) {
            ogl::TextureUnit(i).Apply();
            ogl::Texture::Disable();
            ogl::Texture::SetTransform(5, 5, 1, 1);
        }
        // Moves away from unit 3, so that Apply has to select it itself.
        ogl::TextureUnit(0).Apply();
        saved.Apply();
        GLint active = 0;
        // Asks GL as well as the tracked value below, since the two must agree after Apply.
        glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
        EXPECT_EQ(active, GL_TEXTURE3);
        EXPECT_EQ(int(ogl::TextureUnit::Current()), 3);
        for (int i = 0; i < 4; ++i) {
            ogl::TextureUnit(i).Apply();
            GLint bound = -1;
            glGetIntegerv(GL_TEXTURE_BINDING_RECTANGLE, &bound);
            // Only unit 1 had a texture, so the others must come back as unbound, not merely
            // disabled.
            EXPECT_EQ(GLuint(bound), i == 1 ? texture.Buffer()->GetTexture() : 0u) << i;
            EXPECT_EQ(bool(glIsEnabled(GL_TEXTURE_RECTANGLE)), i == 1) << i;
            float m[16];
            glGetFloatv(GL_TEXTURE_MATRIX, m);
            // The default state leaves units 1 to 3 with zero matrices.
            EXPECT_EQ(m[0], i == 2 ? 2.0f : i == 0 ? 1.0f : 0.0f) << i;
            EXPECT_EQ(m[12], 0.0f) << i;
        }

        // A unit with a texture applies its binding there and stays active.
        ogl::Texture::Disable();
        ogl::TextureUnit(2, texture).Apply();
        EXPECT_TRUE(glIsEnabled(GL_TEXTURE_RECTANGLE));
        glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
        EXPECT_EQ(active, GL_TEXTURE2);
        // Sets nearest filtering on the texture bound to that unit, which the query of its
        // magnification filter shows.
        ogl::TextureUnit(2, texture).ApplyNearest();
        GLint filter = 0;
        glGetTexParameteriv(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, &filter);
        EXPECT_EQ(filter, GL_NEAREST);
        ogl::TextureUnit(0).ApplyNearest();  // only selects
        EXPECT_EQ(int(ogl::TextureUnit::Current()), 0);
        // Unit 0 is active here, so TexCoord must address unit 1 by itself. The unit is selected
        // afterwards because GL answers the query for the active one.
        ogl::TextureUnit(1).TexCoord(ogl::p2f(0.25f, 0.5f));
        float coordinate[4];
        ogl::TextureUnit(1).Apply();
        glGetFloatv(GL_CURRENT_TEXTURE_COORDS, coordinate);
        EXPECT_EQ(coordinate[0], 0.25f);
        EXPECT_EQ(coordinate[1], 0.5f);

        // Switches the texture targets off on the units and ends on unit 0, whichever was active
        // before.
        ogl::TextureUnits::Disable();
        glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
        EXPECT_EQ(active, GL_TEXTURE0);
        for (int i = 0; i < 4; ++i) {
            ogl::TextureUnit(i).Apply();
            EXPECT_FALSE(glIsEnabled(GL_TEXTURE_RECTANGLE));
            EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
        }
        ogl::SetDefault();
        texture.Finalize();
    });
}
}  // namespace TextureTests
