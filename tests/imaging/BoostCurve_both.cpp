// Boost curves at both depths: every kind against a plain evaluation of its
// formula over a sweep of channel pairs, and the values the 16-bit build
// documents (white from the positive equal power's table, exponential
// results in whole 8-bit steps).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "XPlatform/Classes/CompositeTestWorlds.h"
#include "BackEnd/Blend/BoostCurve.h"

namespace BoostCurveTests {
using namespace comptest;

namespace {

// The formulas as written, one channel pair at a time, without tables
// (s the top channel, d the bottom one; equal channels are not asked).
int32_t ReferenceExpo(int32_t s, int32_t d, float k) {
    if constexpr (kIs16Bit) {
        const auto t = [k](int32_t i) { return double(std::exp(std::min(float(i) * (k * 0.0625f), 80.0f))); };
        const int64_t steps = int64_t(std::log(t(s >> 3) + t(d >> 3)) / double(k));
        return int32_t(std::clamp<int64_t>(steps << 7, 0, kWhite));
    } else {
        const auto t = [k](int32_t i) { return double(std::exp(std::min(float(i) * k, 80.0f))); };
        return int32_t(std::clamp<int64_t>(int64_t(std::log(t(s) + t(d)) / double(k)), 0, kWhite));
    }
}

int32_t ReferencePlus(int32_t s, int32_t d) {
    if constexpr (kIs16Bit) {
        const int64_t i = (int64_t(s) * s + int64_t(d) * d) >> 15;
        const int32_t root = int32_t(std::sqrt(double(i)));
        return root >= 255 ? kWhite : (root * 257) >> 1;
    } else {
        return int32_t(std::sqrt(double((s * s + d * d) >> 1)));
    }
}

int32_t ReferenceMinus(int32_t s, int32_t d) {
    const int64_t u = kWhite - s, v = kWhite - d;
    if constexpr (kIs16Bit) return kWhite - int32_t(std::sqrt(float((u * u + v * v) >> 1)));
    else return kWhite - int32_t(std::sqrt(double((u * u + v * v) >> 1)));
}

// Centre and width 0, as a bias boost is built.
int32_t ReferenceBias(int32_t s, int32_t d) {
    int64_t ws = s, wd = d;
    if constexpr (kIs16Bit) {
        ws = ws > 15 ? ws >> 4 : 1;
        wd = wd > 15 ? wd >> 4 : 1;
    }
    return int32_t((s * ws + d * wd) / (ws + wd));
}

// Channel values that reach both ends and the middle of the scale, and a
// regular sweep between.
std::vector<int32_t> SweepValues() {
    std::vector<int32_t> v = {0, 1, 7, 8, 15, 16, 17, 127, 128, 129, kWhite / 2 - 1, kWhite / 2, kWhite / 2 + 1,
                              kWhite - 8, kWhite - 1, kWhite};
    const int32_t step = kIs16Bit ? 251 : 3;
    for (int32_t x = 2; x < kWhite; x += step) v.push_back(x);
    v.erase(std::remove_if(v.begin(), v.end(), [](int32_t x) { return x < 0 || x > kWhite; }), v.end());
    return v;
}

// The red channel of s after the boost against d; green and blue carry the
// same pair and alpha stays.
int32_t Boosted(const Boost& boost, int32_t s, int32_t d) {
    Pixel top = Px(s, s, s, 17 * kWhite / 255);
    boost.ApplyPixel(top, Px(d, d, d, kWhite));
    EXPECT_EQ(top.g, top.r);
    EXPECT_EQ(top.b, top.r);
    EXPECT_EQ(top.a, 17 * kWhite / 255);
    return top.r;
}

TEST(KIV_SUITE(BoostCurveDepth), EveryKindAgreesWithItsFormulaOverASweep) {
    const BoostExponential expo1(kBoostExpo1Code), expo2(kBoostExpo2Code);
    const BoostEqualPowerPositive plus;
    const BoostEqualPowerNegative minus;
    Boost bias(kBoostBiasCode, 256.0f);
    bias.PrepareTables();
    const std::vector<int32_t> values = SweepValues();
    int32_t mismatches = 0;
    for (int32_t s : values)
        for (int32_t d : values) {
            if (s == d) continue;
            const struct {
                const char* kind;
                int32_t got, expected;
            } checks[] = {
                {"expo1", Boosted(expo1, s, d), ReferenceExpo(s, d, 0.2f)},
                {"expo2", Boosted(expo2, s, d), ReferenceExpo(s, d, 0.03f)},
                {"plus", Boosted(plus, s, d), ReferencePlus(s, d)},
                {"minus", Boosted(minus, s, d), ReferenceMinus(s, d)},
                {"bias", Boosted(bias, s, d), ReferenceBias(s, d)},
            };
            for (const auto& c : checks) {
                if (c.got == c.expected) continue;
                if (++mismatches <= 10) ADD_FAILURE() << c.kind << " s " << s << " d " << d << ": " << c.got
                                                       << ", expected " << c.expected;
            }
        }
    EXPECT_EQ(mismatches, 0);
}

TEST(KIV_SUITE(BoostCurveDepth), SixteenBitValuesKeepTheEightBitSteps) {
    if constexpr (!kIs16Bit) GTEST_SKIP() << "the 16-bit build's values";
    const BoostExponential expo1(kBoostExpo1Code), expo2(kBoostExpo2Code);
    const BoostEqualPowerPositive plus;
    const BoostEqualPowerNegative minus;
    // The two near-white channels index past the table: white, not the
    // exact root 0x7FFF.
    EXPECT_EQ(Boosted(plus, 0x8000, 0x7FFF), 0x8000);
    EXPECT_EQ(Boosted(plus, 0x7FFF, 0x8000), 0x8000);
    // The table's own steps: index 32768 (white against black) is root 181.
    EXPECT_EQ(plus.SquareRootEntry(32768), (181 * 257) >> 1);
    EXPECT_EQ(plus.SquareRootEntry(65024), (254 * 257) >> 1);
    EXPECT_EQ(plus.SquareRootEntry(65025), 0x8000);
    EXPECT_EQ(Boosted(plus, 0x8000, 0), (181 * 257) >> 1);
    // The negative kind takes the root of ((0x8000 - s)^2 + (0x8000 - d)^2) >> 1
    // in single precision: for s 0 and d 0x8000, sqrt(2^29) = 23170.47.
    EXPECT_EQ(Boosted(minus, 0, 0x8000), 0x8000 - 23170);
    // Exponential results are whole 8-bit steps; equal channels pass.
    for (int32_t s = 0; s <= kWhite; s += 37)
        for (int32_t d : {0, 1, 200, 0x4000, 0x7FFF, 0x8000}) {
            EXPECT_EQ(Boosted(expo1, s, d) % 128, 0) << s << " " << d;
            EXPECT_EQ(Boosted(expo2, s, d) % 128, 0) << s << " " << d;
        }
    EXPECT_EQ(Boosted(expo1, 0x1234, 0x1234), 0x1234);
    // 0 against 1 (the same table entry): log(2) / 0.2 = 3.47, three steps.
    EXPECT_EQ(Boosted(expo1, 0, 1), 3 * 128);
    EXPECT_EQ(expo1.ExponentialEntry(16 * 100), double(std::exp(20.0f)));
    // The bias weights on a 16th of the scale, at least 1: s 10 and d 100
    // weigh 1 and 6, (10 + 600) / 7.
    Boost bias(kBoostBiasCode, 256.0f);
    bias.PrepareTables();
    EXPECT_EQ(Boosted(bias, 10, 100), 87);
}

TEST(KIV_SUITE(BoostCurveDepth), WorldPassUsesTheSameChannelValues) {
    // Opaque pixels: the world pass's channels are the per-pixel ones.
    const std::vector<int32_t> values = {0, 1, kWhite / 5, kWhite / 3, kWhite / 2, kWhite - 1, kWhite};
    const int32_t n = int32_t(values.size());
    for (int32_t code : {kBoostExpo1Code, kBoostExpo2Code, kBoostEqPowerPlusCode, kBoostEqPowerMinusCode, kBoostBiasCode}) {
        Boost world(code, 256.0f);
        Boost pixel(code, 256.0f);
        pixel.PrepareTables();
        const XGWorld first = MakeWorld(n, n, [&](int32_t x, int32_t) { return Px(values[x], values[x], values[x], kWhite); });
        const XGWorld second = MakeWorld(n, n, [&](int32_t, int32_t y) { return Px(values[y], values[y], values[y], kWhite); });
        XGWorld out = Solid(n, n, Px(9, 9, 9, 9));
        EXPECT_FALSE(world.ApplyToWorlds(first, second, out));
        for (int32_t y = 0; y < n; ++y)
            for (int32_t x = 0; x < n; ++x) {
                const int32_t expected = values[x] == values[y] ? values[x] : Boosted(pixel, values[x], values[y]);
                EXPECT_EQ(At(out, x, y).r, expected) << code << " " << values[x] << " " << values[y];
                EXPECT_EQ(At(out, x, y).a, kWhite);
            }
    }
}

}  // namespace
}  // namespace BoostCurveTests
