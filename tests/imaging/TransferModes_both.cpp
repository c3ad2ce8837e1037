// Transfer modes at both depths: the end points every build must keep at its
// own white level.
#include <gtest/gtest.h>

#include <vector>

#include "XPlatform/Classes/CompositeTestWorlds.h"
#include "BackEnd/Blend/BlendModes.h"
#include "BackEnd/Blend/TransferModes.h"

namespace TransferModesTests {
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

// Every kernel path gives the same rows of each mode that has a lanes form
// (Hard Light, 50 50 Mix, Add): every pair of back and front levels in the blue
// channel (at 16 bits a spread of levels), the other channels and alphas
// mixed, an odd width and rows at any pixel offset.
TEST(KIV_SUITE(TransferModeRows), LanesGiveThePlainRowsBytes) {
    std::vector<Pixel> back, front;
    const int32_t step = kIs16Bit ? 129 : 1;
    uint32_t seed = 3;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return int32_t((seed >> 8) % uint32_t(kWhite + 1));
    };
    for (int32_t a = 0; a <= int32_t(kWhite); a += step)
        for (int32_t y = 0; y <= int32_t(kWhite); y += step) {
            back.push_back(Pixel{Channel(a), Channel(next()), Channel(next()), Channel(next())});
            front.push_back(Pixel{Channel(y), Channel(next()), Channel(next()), Channel(next())});
        }
    for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
        if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
        for (const int32_t mode : {int32_t(kApplyHardLight), int32_t(kApply5050Mix), int32_t(kApplyAdd)})
            for (const int32_t offset : {0, 3})
                for (const int32_t width : {int32_t(back.size()) - 3, 7}) {
                    std::vector<Pixel> want(front.begin() + offset, front.begin() + offset + width);
                    std::vector<Pixel> got(front);
                    ApplyModeRowOn(kivsimd::KernelPath::kPortable, back.data() + offset, want.data(), width, mode,
                                   nullptr);
                    ApplyModeRowOn(kivsimd::KernelPath(path), back.data() + offset, got.data() + offset, width, mode,
                                   nullptr);
                    for (int32_t x = 0; x < width; ++x) {
                        const Pixel g = got[size_t(offset + x)], w = want[size_t(x)];
                        ASSERT_TRUE(g.b == w.b && g.g == w.g && g.r == w.r && g.a == w.a)
                            << kivsimd::KernelPathName(kivsimd::KernelPath(path)) << " mode " << mode << " offset "
                            << offset << " x " << x << " back " << int(back[size_t(offset + x)].b) << " front "
                            << int(front[size_t(offset + x)].b);
                    }
                    for (int32_t x = 0; x < offset; ++x) ASSERT_EQ(got[size_t(x)].a, front[size_t(x)].a);
                    for (size_t x = size_t(offset + width); x < got.size(); ++x) ASSERT_EQ(got[x].a, front[x].a);
                }
    }
}

}  // namespace
}  // namespace TransferModesTests
