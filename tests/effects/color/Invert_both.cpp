// "KIV Invert" at both pixel depths: white minus the value, and the round
// trips that must hold whatever the white level.
#include <gtest/gtest.h>

#include "effects/color/Invert.h"

KIV_BEGIN_DEPTH
namespace {

using namespace KIVInvertFilterNS;

Pixel InvertOne(int32_t item, Pixel p) {
    Pixel out{};
    InvertRowFor(item)(&p, &out, 1);
    return out;
}

TEST(KIV_SUITE(InvertDepth), PlainChannelsBecomeWhiteMinusTheValue) {
    const Channel w = Channel(kWhite);
    const Pixel p{Channel(w / 7), Channel(w / 3), Channel(w / 2), Channel(w / 5)};
    const Pixel rgb = InvertOne(kInvertRGB, p);
    EXPECT_EQ(rgb.b, w - p.b);
    EXPECT_EQ(rgb.g, w - p.g);
    EXPECT_EQ(rgb.r, w - p.r);
    EXPECT_EQ(rgb.a, p.a);
    const Pixel rgba = InvertOne(kInvertRGBA, Pixel{0, 0, 0, 0});
    EXPECT_EQ(rgba.a, w);
    const Pixel back = InvertOne(kInvertRGB, rgb);
    EXPECT_EQ(back.b, p.b);
    EXPECT_EQ(back.g, p.g);
    EXPECT_EQ(back.r, p.r);

    // Black becomes white through YIQ and HLS, with alpha kept.
    for (int32_t item : {kInvertYIQ, kInvertHLS, kInvertLuminance, kInvertLightness}) {
        const Pixel white = InvertOne(item, Pixel{0, 0, 0, Channel(w / 4)});
        EXPECT_EQ(white.r, w) << item;
        EXPECT_EQ(white.g, w) << item;
        EXPECT_EQ(white.b, w) << item;
        EXPECT_EQ(white.a, Channel(w / 4)) << item;
    }
}

}  // namespace
KIV_END_DEPTH
