// Transfer modes at both depths: the end points every build must keep at its
// own white level.
#include <gtest/gtest.h>

#include "XPlatform/Classes/CompositeTestWorlds.h"
#include "BackEnd/Blend/BlendModes.h"
#include "BackEnd/Blend/TransferModes.h"

using namespace comptest;

namespace {

Pixel Grey(int32_t v, int32_t a = kWhite) { return Px(v, v, v, a); }

Pixel Apply(int32_t mode, Pixel f, Pixel b) {
    uint32_t state = 12345;
    ApplyModeRow(&b, &f, 1, mode, &state);
    return f;
}

TEST(KIV_SUITE(TransferModeScale), EndPointsAtWhite) {
    const int32_t half = (kWhite + 1) / 2;
    for (int32_t v : {0, 1, half - 1, half, kWhite - 1, kWhite}) {
        EXPECT_EQ(Apply(3, Grey(kWhite), Grey(v)).r, v);              // multiply by white
        EXPECT_EQ(Apply(4, Grey(0), Grey(v)).r, v);                   // screen with black
        EXPECT_EQ(Apply(4, Grey(kWhite), Grey(v)).r, kWhite);         // screen with white
        EXPECT_EQ(Apply(12, Grey(kWhite), Grey(v)).r, kWhite);        // add clamps
        EXPECT_EQ(Apply(15, Grey(half), Grey(v)).r, v);               // soft light at half
        EXPECT_EQ(BlendHardLight(v, half), v);
        EXPECT_EQ(BlendHardLight(v, 0), 0);
        EXPECT_EQ(BlendHardLight(v, kWhite), kWhite);
        const Pixel sub = Apply(13, Grey(0), Grey(v));                // subtract wraps inside the range
        EXPECT_LE(sub.r, kWhite);
        EXPECT_EQ(sub.r, v == 0 ? 0 : (kIs16Bit ? 0x8000 : 256) - v);  // modulo 256, or 0x8000
    }
    // Mask alpha: a white front alpha keeps the back alpha.
    EXPECT_EQ(Apply(37, Grey(0, kWhite), Grey(7, half)).a, half);
    EXPECT_EQ(Apply(41, Grey(0, 0), Grey(0, 0)).a, 0);
}

TEST(KIV_SUITE(TransferModeScale), DissolveSurvivalFollowsAlpha) {
    uint32_t state = 99;
    int opaque = 0, clear = 0, halfway = 0;
    for (int i = 0; i < 4000; ++i) {
        opaque += DissolveTest(&state, kWhite);
        clear += DissolveTest(&state, 0);
        halfway += DissolveTest(&state, kWhite / 2);
    }
    EXPECT_GE(opaque, 3990);
    EXPECT_EQ(clear, 0);
    EXPECT_GT(halfway, 1700);
    EXPECT_LT(halfway, 2300);
}

}  // namespace
