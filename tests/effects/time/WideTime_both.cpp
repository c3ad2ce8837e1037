// "KIV Wide Time": the tent weights and the alpha-weighted average of the
// frames (the end-to-end run over a sequence is in the kiv tests).
#include <gtest/gtest.h>

#include "effects/stylize/StylizeTestSupport.h"
#include "effects/time/WideTime.h"

KIV_BEGIN_DEPTH
namespace {

using namespace WideTimeFilterNS;

TEST(KIV_SUITE(WideTime), TentWeightsPeakInTheMiddleOfTheRun) {
    // Three frames: 0.5, 1, 0.5, scaled so that the mean alpha of opaque
    // frames stays white (x 0.75 / 127.5).
    const std::vector<float> three = TentWeights(3);
    ASSERT_EQ(three.size(), 3u);
    EXPECT_NEAR(three[0], 0.5f * 0.75f * 0.007843138f, 1e-7f);
    EXPECT_NEAR(three[1], 1.0f * 0.75f * 0.007843138f, 1e-7f);
    EXPECT_FLOAT_EQ(three[0], three[2]);
    // Four frames: 0.4, 0.8, 0.8, 0.4 (u = 2i / 5).
    const std::vector<float> four = TentWeights(4);
    EXPECT_NEAR(four[1] / four[0], 2.0f, 1e-5f);
    EXPECT_FLOAT_EQ(four[1], four[2]);
}

TEST(KIV_SUITE(WideTime), FramesAverageByAlphaAndTent) {
    FakeHost host;
    // Three frames of a 4 x 2 world: opaque red 60 / 100 / 140; a pixel
    // opaque only in the first frame; a pixel clear in all.
    PixWorld frames[3] = {Uniform(4, 2, Opaque8(60, 0, 0)), Uniform(4, 2, Opaque8(100, 0, 0)),
                          Uniform(4, 2, Opaque8(140, 0, 0))};
    for (int f = 0; f < 3; ++f) {
        if (f > 0) frames[f].GetRow(0).row[1] = Pixel{0, 0, 0, 0};
        frames[f].GetRow(1).row[3] = Pixel{0, 0, 0, 0};
    }
    PixWorld out(4, 2);
    TimeBlurParams params;
    params.count = 3;
    params.sums.assign(4 * 2 * 4, 0.0f);
    const std::vector<float> w = TentWeights(3);
    for (int f = 0; f < 3; ++f) {
        params.phase = f == 0 ? 0 : 1;
        params.weight = w[size_t(f)];
        TimeBlurRenderer(&host, &frames[f], &out, params).Run();
    }
    params.phase = 2;
    TimeBlurRenderer(&host, &frames[1], &out, params).Run();
    EXPECT_EQ(PixelAt(out, 0, 0), Opaque8(100, 0, 0));
    // Opaque in one outer frame of three: alpha 0.25 x 255, rounded; its
    // colour that frame's.
    EXPECT_EQ(PixelAt(out, 1, 0).a, Channel(kIs16Bit ? (kWhite + 2) / 4 : 64));
    EXPECT_EQ(PixelAt(out, 1, 0).r, FromChannel8(60));
    EXPECT_EQ(PixelAt(out, 3, 1), (Pixel{0, 0, 0, 0}));
}

}  // namespace
KIV_END_DEPTH
