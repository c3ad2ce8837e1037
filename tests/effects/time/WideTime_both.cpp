// "KIV Wide Time": the tent weights and the alpha-weighted average of the
// frames (the end-to-end run over a sequence is in the kiv tests).
#include <gtest/gtest.h>

#include <cmath>

#include "effects/stylize/StylizeTestSupport.h"
#include "effects/time/WideTime.h"
#include "platform/KernelPath.h"

KIV_BEGIN_DEPTH
namespace WideTimeTests {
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

// The one pass over every frame gives the pixels of the frame-by-frame sums:
// the same float arithmetic in the same order.  Random colours and alphas
// (clear, partial, opaque), runs of 1 to 16 frames, a frame narrower than
// the output, the tent's weights and weights of 0 or below; on every kernel
// path (the register form of eight pixels at a
// time and the row of sums for the rest).
TEST(KIV_SUITE(WideTime), OnePassEqualsTheSumsFrameByFrame) {
    FakeHost host;
    constexpr int32_t kW = 37, kH = 5;
    uint32_t seed = 12345u;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path)
    for (int32_t count : {1, 2, 3, 5, 16})
    for (int32_t weighing : {0, 1, 2}) {
        if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
        kivsimd::ScopedKernelPath scoped{kivsimd::KernelPath(path)};
        SCOPED_TRACE(testing::Message() << "path " << path << ", " << count << " frames, weighing " << weighing);
        std::vector<PixWorld> frames;
        for (int32_t f = 0; f < count; ++f) {
            frames.emplace_back(f == 1 ? kW - 6 : kW, kH);
            for (int32_t y = 0; y < kH; ++y)
                for (int32_t x = 0; x < frames.back().GetWidth(); ++x) {
                    const uint32_t r = next();
                    const Channel a = (r & 3) == 0 ? Channel(0) : (r & 3) == 1 ? Channel(kWhite) : Channel(next() % kWhite);
                    frames.back().GetRow(y).row[x] =
                        Pixel{Channel(next() % (kWhite + 1)), Channel(next() % (kWhite + 1)), Channel(next() % (kWhite + 1)), a};
                }
        }
        // The tent's weights, then one weight 0 and the first and last
        // weights negative (the lanes' masks then decide).
        std::vector<float> w = TentWeights(count);
        if (weighing == 1) w[size_t(count / 2)] = 0.0f;
        if (weighing == 2) {
            w.front() = -w.front();
            w.back() = -0.5f * std::fabs(w.back());
        }
        PixWorld summed(kW, kH), onePass(kW, kH);
        TimeBlurParams params;
        params.count = count;
        params.sums.assign(size_t(kW) * kH * 4, 0.0f);
        for (int32_t f = 0; f < count; ++f) {
            params.phase = f == 0 ? 0 : 1;
            params.weight = w[size_t(f)];
            TimeBlurRenderer(&host, &frames[size_t(f)], &summed, params).Run();
        }
        params.phase = 2;
        TimeBlurRenderer(&host, &frames[0], &summed, params).Run();
        TimeBlurParams one;
        one.count = count;
        one.phase = 3;
        one.weights = w;
        for (const PixWorld& f : frames) one.frames.push_back(&f);
        TimeBlurRenderer(&host, &frames[0], &onePass, one).Run();
        for (int32_t y = 0; y < kH; ++y)
            for (int32_t x = 0; x < kW; ++x) ASSERT_EQ(PixelAt(onePass, x, y), PixelAt(summed, x, y)) << x << ", " << y;
    }
    TimeBlurParams tooMany;
    tooMany.phase = 3;
    PixWorld out(kW, kH);
    tooMany.frames.assign(size_t(kOnePassFrames) + 1, &out);
    tooMany.weights.assign(tooMany.frames.size(), 0.1f);
    EXPECT_THROW(TimeBlurRenderer(&host, &out, &out, tooMany).Run(), std::length_error);
}

}  // namespace
}  // namespace WideTimeTests
KIV_END_DEPTH
