// Boost curves: the per-pixel values of every kind and the world pass.
#include <gtest/gtest.h>

#include <cmath>

#include "XPlatform/Classes/CompositeTestWorlds.h"
#include "BackEnd/Blend/BoostCurve.h"
#include "params/HostFake.h"

namespace BoostCurveTests {
using namespace comptest;

namespace {

// The red channel of x after the boost against y (green and blue equal).
template <class B>
int Boosted(const B& boost, int x, int y) {
    // Top alpha 17 and bottom alpha 99 differ, so a boost that copied or mixed alpha from the
    // bottom pixel would fail the check below.
    Pixel px = Px(x, x, x, 17);
    boost.Apply(px, Px(y, y, y, 99));
    EXPECT_EQ(px.a, 17);
    return px.r;
}

TEST(BoostCurve, PerPixelValuesOfEveryKind) {
    const BoostExponential expo1(kBoostExpo1Code);
    const BoostExponential expo2(kBoostExpo2Code);
    const BoostEqualPowerPositive plus;
    const BoostEqualPowerNegative minus;
    Boost bias(kBoostBiasCode, 256.0f);
    // A plain Boost gets its PrepareTables call before the per-pixel calls; the world passes
    // further down call ApplyToWorlds without it.
    bias.PrepareTables();
    // Results truncate. For plus at 100 and 0, the root of 10000 >> 1 is 70.7, giving 70. For
    // expo1 at 100 and 0 the answer is 99, not 100: 0.2f is slightly above 0.2, so the quotient
    // lands just under 100. For expo1 at 255 and 254 the sum passes 257 and is clamped to 255.
    struct Case {
        const char* kind;
        int x, y, expected;
    } cases[] = {
        {"expo1", 100, 95, 101}, {"expo1", 100, 0, 99},   {"expo1", 0, 1, 3},      {"expo1", 255, 254, 255},
        {"expo2", 100, 95, 120}, {"expo2", 100, 0, 101},  {"expo2", 10, 20, 38},   {"plus", 100, 0, 70},
        {"plus", 255, 0, 180},   {"plus", 200, 100, 158}, {"minus", 100, 0, 44},   {"minus", 255, 0, 75},
        {"minus", 200, 100, 139}, {"bias", 100, 0, 100},  {"bias", 200, 100, 166}, {"bias", 10, 20, 16},
    };
    for (const Case& c : cases) {
        const std::string kind = c.kind;
        int got;
        if (kind == "expo1") got = Boosted(expo1, c.x, c.y);
        else if (kind == "expo2") got = Boosted(expo2, c.x, c.y);
        else if (kind == "plus") got = Boosted(plus, c.x, c.y);
        else if (kind == "minus") got = Boosted(minus, c.x, c.y);
        else {
            // Bias goes through ApplyBias instead of the Boosted helper: each channel weighs
            // itself, so 200 and 100 give (40000 + 10000) / 300 = 166.
            Pixel px = Px(c.x, c.x, c.x, 17);
            bias.ApplyBias(px, Px(c.y, c.y, c.y, 99));
            got = px.r;
        }
        EXPECT_EQ(got, c.expected) << kind << " " << c.x << " " << c.y;
    }
    // Equal channels pass unchanged in every kind.
    for (const Boost* b : std::initializer_list<const Boost*>{&expo1, &expo2, &plus, &minus, &bias}) {
        // Equality has to be caught before the formula: expo1 would turn 128 into 131, and bias
        // weights of 0 and 0 would divide by zero.
        Pixel px = Px(128, 0, 255, 1);
        b->ApplyPixel(px, Px(128, 0, 255, 2));
        EXPECT_EQ(Str(px), Str(Px(128, 0, 255, 1)));
    }
}

TEST(BoostCurve, TablesAndConstruction) {
    const BoostExponential expo1(kBoostExpo1Code);
    // The exact comparison holds only if the exponential is taken in single precision and then
    // widened to double.
    EXPECT_EQ(expo1.ExponentialEntry(100), double(std::exp(20.0f)));
    EXPECT_EQ(expo1.ExponentialEntry(0), 1.0);
    EXPECT_EQ(expo1.GetStrength(), 0);
    const BoostEqualPowerPositive plus;
    // The index is half the sum of the squares, so 65025 = 255 * 255 is the last one; 65024 has a
    // root just below 255 and truncates to 254.
    EXPECT_EQ(plus.SquareRootEntry(65025), 255);
    EXPECT_EQ(plus.SquareRootEntry(65024), 254);
    EXPECT_EQ(plus.SquareRootEntry(4900), 70);
    EXPECT_EQ(Boost(kBoostExpo2Code, 0.0f).GetStrength(), 256);
    // The amount is subtracted before truncation: 256 - 100.7 = 155.3 gives 155, while truncating
    // the amount first would give 156.
    EXPECT_EQ(Boost(kBoostExpo2Code, 100.7f).GetStrength(), 155);
    EXPECT_EQ(Boost(kBoostExpo2Code, 0.0f).GetSteepness(), 0.03f);
    EXPECT_EQ(Boost(kBoostEqPowerMinusCode, 0.0f).GetKind(), kBoostEqualPowerNegative);
}

// A 4 x 1 pass of one kind.
XGWorld Pass(Boost& boost, const Pixel (&a)[4], const Pixel (&b)[4]) {
    XGWorld first = MakeWorld(4, 1, [&](int32_t x, int32_t) { return a[x]; });
    XGWorld second = MakeWorld(4, 1, [&](int32_t x, int32_t) { return b[x]; });
    // The fill of 9 makes a pixel the pass failed to write show up in the comparisons.
    XGWorld out = Solid(4, 1, Px(9, 9, 9, 9));
    EXPECT_FALSE(boost.ApplyToWorlds(first, second, out));
    return out;
}

TEST(BoostCurve, WorldPassAlphaAndCopies) {
    Boost boost(kBoostEqPowerPlusCode, 256.0f);
    // Where one alpha is 0, the other pixel is copied whole. Otherwise colour is the plain curve
    // value, whatever the alphas, and alpha is a union: 128 + 128 - 128 * 128 / 255 rounds to 192.
    const Pixel a[4] = {Px(1, 2, 3, 40), Px(100, 100, 100, 0), Px(100, 200, 0, 128), Px(100, 128, 0, 255)};
    const Pixel b[4] = {Px(7, 7, 7, 0), Px(5, 6, 7, 50), Px(0, 100, 0, 128), Px(0, 128, 255, 10)};
    const XGWorld out = Pass(boost, a, b);
    EXPECT_EQ(Str(At(out, 0, 0)), Str(a[0]));
    EXPECT_EQ(Str(At(out, 1, 0)), Str(b[1]));
    EXPECT_EQ(Str(At(out, 2, 0)), Str(Px(70, 158, 0, 192)));
    EXPECT_EQ(Str(At(out, 3, 0)), Str(Px(70, 128, 180, 255)));
}

TEST(BoostCurve, WorldPassStrengthAndOpacity) {
    const Pixel a[4] = {Px(100, 100, 100, 255), Px(200, 200, 200, 255), Px(0, 0, 0, 255), Px(100, 0, 0, 255)};
    const Pixel b[4] = {Px(0, 0, 0, 255), Px(100, 100, 100, 255), Px(0, 0, 0, 255), Px(0, 0, 0, 255)};
    // Amount 0: strength 256, the second world's colour replaces the result.
    Boost none(kBoostEqPowerPlusCode, 0.0f);
    XGWorld out = Pass(none, a, b);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(Str(At(out, x, 0)), Str(Px(b[x].b, b[x].g, b[x].r, 255)));
    // Amount 128: strength 128, halfway from the result (70) toward 0.
    Boost half(kBoostEqPowerPlusCode, 128.0f);
    out = Pass(half, a, b);
    // -8960 >> 8 is -35, so red ends at 35.
    EXPECT_EQ(At(out, 0, 0).r, 70 + ((128 * (0 - 70)) >> 8));
    // Negative strength leans toward the first world.
    Boost more(kBoostEqPowerPlusCode, 384.0f);
    out = Pass(more, a, b);
    // Strength is 256 - 384 = -128; its sign picks the world and its size the weight: 3840 >> 8 =
    // 15, giving 85.
    EXPECT_EQ(At(out, 0, 0).r, 70 + ((128 * (100 - 70)) >> 8));
    // Opacity 128: the result mixed with the 50/50 mix (50): 50 + ((70 - 50) x 128 >> 8) = 60.
    Boost::Settings settings;
    settings.kind = kBoostEqualPowerPositive;
    settings.opacity = 128;
    Boost faded(settings);
    out = Pass(faded, a, b);
    EXPECT_EQ(At(out, 0, 0).r, 60);
}

class CancellingHost : public FakeHost {
public:
    bool ReportProgress(int32_t, int32_t, bool) override {
        ++calls;
        // True asks the pass to stop.
        return true;
    }
    int calls = 0;
};

TEST(BoostCurve, WorldPassStopsOnACancel) {
    const XGWorld first = Solid(3, 4, Px(100, 100, 100, 255));
    const XGWorld second = Solid(3, 4, Px(0, 0, 0, 255));
    XGWorld out = Solid(3, 4, Px(9, 9, 9, 9));
    CancellingHost host;
    Boost boost(kBoostEqPowerPlusCode, 256.0f);
    boost.SetHost(&host);
    // The return value true reports the cancel, where a finished pass returns false.
    EXPECT_TRUE(boost.ApplyToWorlds(first, second, out));
    EXPECT_EQ(host.calls, 1);
    EXPECT_EQ(At(out, 0, 0).r, 70);
    // Progress is asked after a row is written, so row 0 holds results while row 1 keeps its fill.
    EXPECT_EQ(Str(At(out, 0, 1)), Str(Px(9, 9, 9, 9)));
}

}  // namespace
}  // namespace BoostCurveTests
