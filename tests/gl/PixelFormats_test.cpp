/*
 * Checks how an image's colour code, depth and white value lead to the format and type OpenGL is
 * given, and what follows from them. The pair found first decides the scale and whether pixels
 * need converting, then the internal format, which in turn decides the texture size in bytes. Most
 * cases run through tables whose rows hold the inputs and the expected results together. The
 * images are mainly descriptions with hardly any memory behind them, so the functions must answer
 * from the description alone. The last test covers which images are refused and how the exceptions
 * name them.
 */
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gl/GlCard.h"
#include "gl/PixelFormats.h"

namespace PixelFormatsTests {
namespace ogl = OGL_KIV7_AVX;

namespace {

// Only 16 bytes are allocated whatever size the view claims, so nothing may read pixels through
// it. The vector has to be declared before the view, because members are initialised in that order
// and the view takes the vector's pointer.
struct Image {
    std::vector<unsigned char> bytes;
    ogl::ImageView view;
    // A negative rowBytes stands for rows without padding: 4 pixels at 64 bits give 4 * 64 / 8 =
    // 32 bytes. An explicit value lets a test make rows too short.
    Image(int w, int h, int code, int depth, int white, int rowBytes = -1)
        : bytes(16), view(bytes.data(), w, h, rowBytes < 0 ? w * depth / 8 : rowBytes, code, depth, white) {}
};

// A type of 0 means that no OpenGL type fits the combination.
struct Pair {
    int code, depth, white;
    unsigned format, type;
};

}  // namespace

TEST(PixelFormats, ColourSpaceTable) {
    // Depth alone is not enough to choose a type. At 64 bits the same code gives unsigned shorts
    // for white 32768 or 65535, signed shorts for 16384 and half floats for 1.
    const Pair cases[] = {
        {32, 32, 255, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8},
        {32, 64, 0x8000, GL_RGBA, GL_UNSIGNED_SHORT},
        {32, 128, 1, GL_RGBA, GL_FLOAT},
        {0x52474241, 64, 32768, GL_RGBA, GL_UNSIGNED_SHORT},
        {0x52474241, 64, 65535, GL_RGBA, GL_UNSIGNED_SHORT},
        {0x52474241, 64, 16384, GL_RGBA, GL_SHORT},
        {0x52474241, 64, 1, GL_RGBA, GL_HALF_FLOAT},
        {0x52474241, 128, 1, GL_RGBA, GL_FLOAT},
        {0x52474241, 128, 255, GL_RGBA, GL_UNSIGNED_INT},
        {0x42475241, 32, 255, GL_BGRA, GL_UNSIGNED_BYTE},
        {1, 8, 255, GL_ALPHA, GL_UNSIGNED_BYTE},
        {GL_LUMINANCE, 16, 1, GL_LUMINANCE, GL_HALF_FLOAT},
        {GL_LUMINANCE8, 8, 255, GL_LUMINANCE, GL_UNSIGNED_BYTE},
        {16, 16, 255, GL_RGB, GL_UNSIGNED_SHORT_5_5_5_1},
        {0x42353635, 16, 255, GL_RGB, GL_UNSIGNED_SHORT_5_6_5_REV},
        {24, 24, 255, GL_RGB, GL_UNSIGNED_BYTE},
        {0x32344247, 24, 255, GL_BGR, GL_UNSIGNED_BYTE},
        {0x55595659, 16, 255, GL_RGBA, 0},  // YUV at 16 bits: no component fits
        {0x55595659, 32, 255, GL_RGBA, GL_UNSIGNED_BYTE},
        // Decisions of this toolkit: a depth image's type follows its depth,
        // indexed and unknown codes have no type, the unsized GL formats keep
        // their own channel order.
        {GL_DEPTH_COMPONENT, 32, 1, GL_DEPTH_COMPONENT, GL_FLOAT},
        {GL_DEPTH_COMPONENT, 16, 65535, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT},
        {GL_DEPTH_COMPONENT, 8, 255, GL_DEPTH_COMPONENT, GL_UNSIGNED_BYTE},
        {8, 8, 255, GL_COLOR_INDEX, 0},
        {0x12345678, 32, 255, GL_RGBA, 0},
        {GL_BGRA, 32, 255, GL_BGRA, GL_UNSIGNED_BYTE},
        {GL_RGBA, 64, 65535, GL_RGBA, GL_UNSIGNED_SHORT},
    };
    for (const Pair& c : cases) {
        // Both start at 1 because 0 is a valid expected type; an output that was never written
        // would otherwise pass.
        unsigned format = 1, type = 1;
        ogl::GetColorSpaceFormat(c.code, c.depth, c.white, format, type);
        EXPECT_EQ(format, c.format) << std::hex << c.code << " " << std::dec << c.depth;
        EXPECT_EQ(type, c.type) << std::hex << c.code << " " << std::dec << c.depth;
    }
    unsigned format, type;
    ogl::GetColorSpaceFormat(0x8051u, format, type);
    EXPECT_EQ(format, unsigned(GL_RGB));
    EXPECT_EQ(type, unsigned(GL_UNSIGNED_BYTE));
    // An unknown internal format falls back to RGBA with type 0, like an unknown colour code.
    ogl::GetColorSpaceFormat(0x1234u, format, type);
    EXPECT_EQ(format, unsigned(GL_RGBA));
    EXPECT_EQ(type, 0u);
    // The internal-format table keeps float depth for depth textures.
    ogl::GetColorSpaceFormat(unsigned(GL_DEPTH_COMPONENT), format, type);
    EXPECT_EQ(type, unsigned(GL_FLOAT));
}

TEST(PixelFormats, ScaleAndConversionDecision) {
    // The scale is the white value divided by the largest value of the type: 16384 / 32767 for
    // signed shorts, 32768 / 65535 for unsigned ones. Float images and white at full range give 1.
    // In these rows conversion is needed exactly when the scale is not 1.
    struct Case {
        int code, depth, white;
        float scale;
        bool convert;
    } cases[] = {
        {32, 32, 255, 1.0f, false},
        {32, 64, 0x8000, 0x8000 / 65535.0f, true},
        {0x52474241, 64, 32768, 32768.0f / 65535.0f, true},
        {0x52474241, 64, 65535, 1.0f, false},
        {0x52474241, 64, 16384, 16384.0f / 32767.0f, true},
        {0x52474241, 128, 1, 1.0f, false},
        {0x42475241, 64, 1, 1.0f, false},
        {0x42475241, 32, 255, 1.0f, false},
        {GL_LUMINANCE, 16, 65535, 1.0f, false},
    };
    for (const Case& c : cases) {
        Image image(4, 2, c.code, c.depth, c.white);
        unsigned format, type;
        float scale;
        ogl::GetColorSpaceFormat(&image.view, format, type, scale);
        EXPECT_FLOAT_EQ(scale, c.scale) << std::hex << c.code << std::dec << " " << c.depth << " " << c.white;
        // The format and type come straight from the call above, so this asks whether the image
        // can be uploaded as its own natural pair.
        EXPECT_EQ(ogl::NeedToConvert(&image.view, format, type), c.convert)
            << std::hex << c.code << std::dec << " " << c.depth << " " << c.white;
    }
    // An invalid image gets the defaults; pairs outside the table never convert.
    unsigned format, type;
    float scale;
    ogl::GetColorSpaceFormat(nullptr, format, type, scale);
    EXPECT_EQ(format, unsigned(GL_RGBA));
    EXPECT_EQ(type, 0u);
    EXPECT_EQ(scale, 1.0f);
    // This image needs converting when it is paired with unsigned shorts, as in the table above.
    // With bytes, a pair the table does not hold, the answer is no.
    Image rgba(4, 2, 0x52474241, 64, 32768);
    EXPECT_FALSE(ogl::NeedToConvert(&rgba.view, GL_RGBA, GL_UNSIGNED_BYTE));
    EXPECT_FALSE(ogl::NeedToConvert(nullptr, GL_RGBA, GL_FLOAT));
    // A BGRA pair with an RGBA image: its format is not accepted.
    Image rgbaFloat(4, 2, 0x52474241, 128, 1);
    EXPECT_TRUE(ogl::NeedToConvert(&rgbaFloat.view, GL_BGRA, GL_FLOAT));
}

TEST(PixelFormats, InternalFormatsFollowTheCard) {
    EXPECT_EQ(ogl::GetInternalFormat(GL_DEPTH_COMPONENT, GL_FLOAT), unsigned(GL_DEPTH_COMPONENT24));
    EXPECT_EQ(ogl::GetInternalFormat(GL_RGBA, GL_INT), unsigned(GL_RGB8));
    EXPECT_EQ(ogl::GetInternalFormat(GL_BGRA, GL_UNSIGNED_INT_8_8_8_8), unsigned(GL_RGBA8));
    EXPECT_EQ(ogl::GetInternalFormat(GL_RGBA, GL_SHORT), unsigned(GL_RGBA16));
    // The expectation asks the card the same question as the code, so the test holds with or
    // without float textures. Half floats fall back to the full float format, and that in turn to
    // 16-bit integers.
    unsigned floatFormat = ogl::IsFloatSupported() ? GL_RGBA32F_ARB : GL_RGBA16;
    EXPECT_EQ(ogl::GetInternalFormat(GL_RGBA, GL_FLOAT), floatFormat);
    EXPECT_EQ(ogl::GetInternalFormat(GL_LUMINANCE, GL_HALF_FLOAT),
              ogl::IsHalfFloatSupported() ? unsigned(GL_RGBA16F_ARB) : floatFormat);
    EXPECT_EQ(ogl::GetInternalFormat(nullptr), unsigned(GL_RGBA8));
}

TEST(PixelFormats, TextureSizesCountIn64BitsAndRefuseTheUncountable) {
    // The size is width times height times bytes per texel: 2048 * 1080 * 16 = 35389440.
    EXPECT_EQ(ogl::CalculateTextureSize(2048, 1080, GL_RGBA32F_ARB), 35389440);
    EXPECT_EQ(ogl::CalculateTextureSize(1920, 1080, GL_RGBA8), 8294400);
    // Nine texels of three bytes are only 27 bytes, yet 64 is expected, and so it is for a single
    // alpha byte below.
    EXPECT_EQ(ogl::CalculateTextureSize(3, 3, GL_RGB8), 64);
    EXPECT_EQ(ogl::CalculateTextureSize(100, 100, 0x1234), 0);
    EXPECT_EQ(ogl::CalculateTextureSize(1, 1, GL_ALPHA8), 64);
    // 16384 x 16384 float RGBA would be 4 GiB: refused, not wrapped.
    EXPECT_EQ(ogl::CalculateTextureSize(16384, 16384, GL_RGBA32F_ARB), 0);
    // 16384 * 8191 * 16 is one row short of 2^31, so it is still counted. Unknown formats and
    // negative sides give 0, the same answer as a size that is too large.
    EXPECT_EQ(ogl::CalculateTextureSize(16384, 8191, GL_RGBA32F_ARB), 2147221504);
    EXPECT_EQ(ogl::CalculateTextureSize(-4, 10, GL_RGBA8), 0);
}

TEST(PixelFormats, ValidityAndAssertions) {
    // 16383 is the largest width accepted; the next image is one pixel wider and fails.
    Image ok(16383, 1, 0x42475241, 32, 255);
    EXPECT_TRUE(ogl::IsValid(&ok.view));
    Image wide(16384, 1, 0x42475241, 32, 255);
    EXPECT_FALSE(ogl::IsValid(&wide.view));
    Image empty(0, 1, 0x42475241, 32, 255);
    EXPECT_FALSE(ogl::IsValid(&empty.view));
    // Ten pixels of 4 bytes need 40 bytes per row, so 39 is one too few.
    Image shortRows(10, 2, 0x42475241, 32, 255, 39);
    EXPECT_FALSE(ogl::IsValid(&shortRows.view));
    ogl::ImageView noBase(nullptr, 4, 4, 16, 0x42475241, 32, 255);
    EXPECT_FALSE(ogl::IsValid(&noBase));
    EXPECT_FALSE(ogl::IsValid(nullptr));

    EXPECT_NO_THROW(ogl::AssertValidImage(&ok.view, "Source"));
    try {
        ogl::AssertValidImage(nullptr, "Source");
        // Reached only if nothing was thrown, which would otherwise let the test pass without
        // checking the message.
        ADD_FAILURE() << "no exception";
    } catch (const ogl::Error& e) {
        EXPECT_STREQ(e.what(), "Source error.");
    }
    // The message belongs to the exception: a later failure leaves it alone,
    // and a long name is kept whole.
    std::string longName(300, 'x');
    // The second exception is raised while the first is still held. If both messages shared one
    // buffer, the first would then read "Mask error.", and a fixed buffer could cut the 300
    // characters.
    try {
        ogl::AssertValidImage(nullptr, longName.c_str());
    } catch (const ogl::Error& first) {
        try {
            ogl::AssertValidImage(nullptr, "Mask");
        } catch (const ogl::Error& second) {
            EXPECT_STREQ(second.what(), "Mask error.");
        }
        EXPECT_EQ(std::string(first.what()), longName + " error.");
    }
    // A missing optional image is accepted, but one that is given must be valid like any other.
    EXPECT_NO_THROW(ogl::AssertOptionalImage(nullptr, "Mask"));
    EXPECT_THROW(ogl::AssertOptionalImage(&noBase, "Mask"), ogl::Error);

    // The two views differ only in the last flag, and that alone must be enough for their formats
    // not to match.
    ogl::ImageView a(ok.bytes.data(), 4, 1, 16, 0x42475241, 32, 255, true);
    ogl::ImageView b(ok.bytes.data(), 4, 1, 16, 0x42475241, 32, 255, false);
    EXPECT_TRUE(ogl::IsMatchingFormat(&a, &a));
    EXPECT_FALSE(ogl::IsMatchingFormat(&a, &b));
    // Type 0 is what the tables return when nothing fits, so this check stops such a result before
    // a transfer.
    EXPECT_THROW(ogl::AssertTransferType(0), ogl::Error);
}
}  // namespace PixelFormatsTests
