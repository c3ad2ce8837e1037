// Pictures in and out of the emulated host's images: RGB layouts carry every
// 8-bit sample exactly, 16-bit components scale to white 0x4000, the 4:2:2
// layouts hold full-range YCbCr with the JFIF matrix for both models, and
// rows may be every other row of a frame (a field).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "hostemu/Host.h"
#include "hostemu/Images.h"

namespace HostEmuImagesTests {
using namespace ruv2host;

namespace {

ImageFormat Format(int32_t layout, int32_t component = kComponent8, int32_t model = kModelRGB) {
    ImageFormat f;
    f.layout = layout;
    f.component = component;
    f.model = model;
    return f;
}

TEST(HostEmuImages, RgbLayoutsCarryEvery8BitSampleExactlyInTheirOrder) {
    Host host;
    // 256 x 1: every value in every channel, the channels differing.
    std::vector<uint8_t> rgba;
    for (int v = 0; v < 256; ++v) rgba.insert(rgba.end(), {uint8_t(v), uint8_t(255 - v), uint8_t(v ^ 0x5A), uint8_t(v * 7)});
    const struct {
        int32_t layout;
        int order[4];  // where R, G, B, A of a pixel stand in host memory
    } cases[] = {{kLayoutBGRA, {2, 1, 0, 3}}, {kLayoutRGBA, {0, 1, 2, 3}}, {kLayoutARGB, {1, 2, 3, 0}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout);
        auto image = MakeHostImage(host.Tracker(), 256, 1, Format(c.layout));
        ASSERT_TRUE(image->FromRGBA8(rgba, 256, 1));
        for (int x = 0; x < 256; ++x)
            for (int k = 0; k < 4; ++k) ASSERT_EQ(image->Data()[x * 4 + c.order[k]], rgba[size_t(x) * 4 + size_t(k)]) << x;
        std::vector<uint8_t> back;
        ASSERT_TRUE(image->ToRGBA8(back));
        EXPECT_EQ(back, rgba);
    }
}

TEST(HostEmuImages, SixteenBitColourIsOnTheStudioScaleAndAlphaScalesToWhite4000) {
    Host host;
    auto image = MakeHostImage(host.Tracker(), 4, 1, Format(kLayoutBGRA, kComponent16));
    // 8-bit colour: level 16 at 0 and 235 at 0x4000, 16384 / 219 per level,
    // below black as negative words; alpha 0..255 to 0..0x4000.
    const std::vector<uint8_t> rgba8{255, 128, 1, 255, 235, 16, 0, 128};
    const std::vector<uint8_t> rgba8x2{255, 128, 1, 255, 235, 16, 0, 128, 0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_TRUE(image->FromRGBA8(rgba8x2, 4, 1));
    const auto* words = reinterpret_cast<const uint16_t*>(image->Data());
    EXPECT_EQ(words[2], 17880);            // R 255: 239 x 16384 / 219 = 17880.1
    EXPECT_EQ(words[1], 8379);             // G 128: 112 x 16384 / 219 = 8378.96
    EXPECT_EQ(int16_t(words[0]), -1122);   // B 1: -15 x 16384 / 219 = -1122.2
    EXPECT_EQ(words[3], 0x4000);
    EXPECT_EQ(words[6], 0x4000);           // R 235
    EXPECT_EQ(words[5], 0);                // G 16
    EXPECT_EQ(int16_t(words[4]), -1197);   // B 0
    EXPECT_EQ(words[7], 8224);             // alpha 128: 128 x 16384 / 255 = 8223.6
    std::vector<uint8_t> back8;
    ASSERT_TRUE(image->ToRGBA8(back8));
    EXPECT_EQ(std::vector<uint8_t>(back8.begin(), back8.begin() + 8), rgba8);

    // 16-bit colour: 0..65535 onto -1197..17881, black and white exact.
    std::vector<uint16_t> deep{65535, 32768, 0, 65535, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    RgbaRows rows{reinterpret_cast<uint8_t*>(deep.data()), 4 * 8, 4, 1, 16};
    ASSERT_TRUE(image->FromRGBA(rows));
    EXPECT_EQ(words[2], 17881);
    EXPECT_EQ(words[1], 8342);             // 32768 x 19078 / 65535 - 1197 = 8342.1
    EXPECT_EQ(int16_t(words[0]), -1197);
    EXPECT_EQ(words[3], 0x4000);
    std::vector<uint16_t> back(16);
    RgbaRows out{reinterpret_cast<uint8_t*>(back.data()), 4 * 8, 4, 1, 16};
    ASSERT_TRUE(image->ToRGBA(out));
    EXPECT_EQ(back[0], 65535);
    EXPECT_EQ(back[1], 32768);
    EXPECT_EQ(back[2], 0);
    EXPECT_EQ(back[3], 65535);
}

TEST(HostEmuImages, FieldRowsAreEveryOtherRowOfAFrame) {
    Host host;
    // A 2 x 4 frame whose rows differ; the lower field is rows 1 and 3.
    std::vector<uint8_t> frame(2 * 4 * 4);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint8_t(i);
    auto field = MakeHostImage(host.Tracker(), 2, 2, Format(kLayoutRGBA));
    RgbaRows lower{frame.data() + 8, 16, 2, 2, 8};
    ASSERT_TRUE(field->FromRGBA(lower));
    EXPECT_EQ(0, std::memcmp(field->Data(), frame.data() + 8, 8));
    EXPECT_EQ(0, std::memcmp(field->Data() + 8, frame.data() + 24, 8));
    std::vector<uint8_t> copy(frame.size(), 0);
    RgbaRows into{copy.data() + 8, 16, 2, 2, 8};
    ASSERT_TRUE(field->ToRGBA(into));
    EXPECT_EQ(0, std::memcmp(copy.data() + 8, frame.data() + 8, 8));
    EXPECT_EQ(copy[0], 0);  // the other field's rows are left alone
}

// The host delivers both YCbCr models in the full-range form with the JFIF
// matrix, the form the plug-in reads and writes on this host: white is
// Y 255, pure red Y 76 and Cr 255, and a Rec. 709 frame holds the same
// bytes as a Rec. 601 one.
TEST(HostEmuImages, YCbCrFramesAreFullRangeWithTheJfifMatrixForBothModels) {
    Host host;
    const std::vector<uint8_t> rgba{255, 255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 255, 255, 0, 0, 255,
                                    0,   0,   255, 255, 0,   0,   255, 255, 0,   0, 0, 255, 0,   0, 0, 255};
    std::vector<uint8_t> bytes[2];
    for (int m = 0; m < 2; ++m) {
        auto image = MakeHostImage(host.Tracker(), 8, 1, Format(kLayoutUYVY, kComponent8, m ? kModel709 : kModel601));
        ASSERT_TRUE(image->FromRGBA8(rgba, 8, 1));
        bytes[m].assign(image->Data(), image->Data() + 16);
    }
    EXPECT_EQ(bytes[0], bytes[1]);
    const std::vector<uint8_t> expected{128, 255, 128, 255,   // white: Cb, Y, Cr, Y
                                        84,  76,  255, 76,    // red
                                        255, 29,  107, 29,    // blue
                                        128, 0,   128, 0};    // black
    EXPECT_EQ(bytes[0], expected);

    auto image = MakeHostImage(host.Tracker(), 8, 1, Format(kLayoutUYVY, kComponent8, kModel709));
    ASSERT_TRUE(image->FromRGBA8(rgba, 8, 1));
    std::vector<uint8_t> back;
    ASSERT_TRUE(image->ToRGBA8(back));
    for (size_t i = 0; i < back.size(); ++i) EXPECT_NEAR(back[i], rgba[i], 1) << i;
}

}  // namespace
}  // namespace HostEmuImagesTests
