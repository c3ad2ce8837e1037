// "KIV Invert" at both pixel depths: white minus the value, and the round
// trips that must hold whatever the white level.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "BackEnd/Renderers/RendererBases.h"
#include "XPlatform/Classes/XGWorld.h"
#include "effects/color/Invert.h"

KIV_BEGIN_DEPTH
namespace InvertTests {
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


bool Same(const Pixel& a, const Pixel& b) { return a.b == b.b && a.g == b.g && a.r == b.r && a.a == b.a; }

// The pass and RenderInvert on worlds of either row order and of different
// sizes: every row both worlds have is the row function's output, whatever
// the band split and the order rows are visited in, and nothing outside them
// is written.
TEST(KIV_SUITE(InvertDepth), PassWritesTheRowsBothWorldsHave) {
    const Pixel untouched{1, 2, 3, 4};
    for (bool bottomUp : {true, false})
        for (int32_t how = 0; how < 4; ++how) {
            XGWorld source(37, 53), output(41, 50);
            source.SetBottomUp(bottomUp);
            output.SetBottomUp(bottomUp);
            for (int32_t y = 0; y < 53; ++y)
                for (int32_t x = 0; x < 37; ++x)
                    source.GetRow(y).row[x] =
                        Pixel{Channel(x * 7 + y), Channel(y * 5), Channel(x ^ y), Channel(200 - x)};
            for (int32_t y = 0; y < 50; ++y)
                for (int32_t x = 0; x < 41; ++x) output.GetRow(y).row[x] = untouched;
            const int32_t item = how == 3 ? kInvertYIQ : kInvertRGB;
            if (how == 0) {
                RenderInvert(nullptr, source, output, item);
            } else {
                InvertPass pass(nullptr, &source, &output, &item);
                GenericXYProcess process(nullptr, nullptr, &output, false, how == 1 ? 1 : 3);
                process.Process(&pass, how == 2 ? kXYRowRects : kXYRows);
            }
            for (int32_t y = 0; y < 50; ++y) {
                std::vector<Pixel> want(37);
                InvertRowFor(item)(source.GetRow(y).row, want.data(), 37);
                for (int32_t x = 0; x < 41; ++x)
                    ASSERT_TRUE(Same(output.GetRow(y).row[x], x < 37 ? want[size_t(x)] : untouched))
                        << "bottom-up " << bottomUp << " how " << how << " x " << x << " y " << y;
            }
        }
}

}  // namespace
}  // namespace InvertTests
KIV_END_DEPTH
