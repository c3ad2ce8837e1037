/*
 * Pins down the lookup-table maths, the ease curves and the small array helpers. Angles and powers
 * are compared exactly at special arguments and with a tolerance in between, since table results
 * are approximate. The curve tests go from control points to cubic coefficients, root finding and
 * gamma ramps; the array tests also cover inputs that must change nothing. Objects such as e,
 * roots and ramp are reused inside a test, so the order of calls matters there.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "BackEnd/Utilities/ArrayRoutines.h"
#include "BackEnd/Utilities/EaseCurve.h"
#include "BackEnd/Utilities/MathTables.h"

namespace MathTablesTests {
namespace {

// ---------------------------------------------------------------- angles

TEST(AngleTables, FastAtan2) {
    EXPECT_EQ(FastAtan2(0.0f, 0.0f), 0.0f);
    EXPECT_EQ(FastAtan2(-1.0f, 0.0f), -kHalfPiF);
    EXPECT_EQ(FastAtan2(1.0f, 0.0f), kHalfPiF);
    EXPECT_NEAR(FastAtan2(1.0f, -1.0f), 3.0f * kPiF / 4.0f, 2e-5f);
    // Every octant against the library's atan2, within the table's resolution.
    for (int k = 0; k < 64; ++k) {
        // The half step keeps the 64 angles off the axes, the diagonals and the jump at pi; each
        // octant gets 8 of them.
        const float a = -kPiF + (k + 0.5f) * kTwoPiF / 64.0f;
        const float y = 3.0f * std::sin(a), x = 3.0f * std::cos(a);
        EXPECT_NEAR(FastAtan2(y, x), std::atan2(y, x), 3e-5f) << a;
    }
}

TEST(AngleTables, RadianTables) {
    const AngleLookupTable& at = RadianAtanTable();
    EXPECT_EQ(at.count, 401);
    EXPECT_EQ(at.entries[400], 51472);  // round(pi/4 * 65536)
    EXPECT_EQ(at.entries[401], at.entries[400]);
    const AngleLookupTable& ac = RadianAcosTable();
    EXPECT_EQ(ac.Lookup(1.0f), 0);
    EXPECT_EQ(ac.Lookup(0.0f), 102944);   // round(pi/2 * 65536)
    EXPECT_EQ(ac.Lookup(-1.0f), 205887);  // round(pi * 65536)
    // Arguments outside the table read its ends instead of memory beyond it.
    EXPECT_EQ(ac.Lookup(5.0f), 0);
    EXPECT_EQ(ac.Lookup(-5.0f), 205887);
}

TEST(AngleTables, FixedAtan2Degrees) {
    const int32_t one = 65536;
    // Results are degrees in 16.16 fixed point: 0x5A0000 is 90 * 65536 and 0xB40000 is 180 *
    // 65536. The negative x axis gives +180, not -180.
    struct Case {
        int32_t y, x, expected;
    } exact[] = {
        {0, 0, 0},           {0, one, 0},
        {one, 0, 0x5A0000},  {-one, 0, -0x5A0000},
        {0, -one, 0xB40000}, {0, -3 * one, 0xB40000},
    };
    for (const Case& c : exact) EXPECT_EQ(FixedAtan2Degrees(c.y, c.x), c.expected) << c.y << "," << c.x;
    struct Near {
        int32_t y, x;
        double degrees;
    } near[] = {{one, one, 45},    {one, -one, 135},   {-one, -one, -135}, {-one, one, -45},
                {one, 2 * one, 26.565}, {2 * one, -one, 116.565}, {-5 * one, 2 * one, -68.199}};
    for (const Near& c : near)
        EXPECT_NEAR(FixedAtan2Degrees(c.y, c.x) / 65536.0, c.degrees, 0.02) << c.y << "," << c.x;
}

TEST(AngleTables, FixedDivide16) {
    // The quotient is in 16.16, so 32768 is one half. The divisor's size picks the formula: for
    // 100 / 0x5000, (20480 + 3) >> 2 = 5120 and 1638400 / 5120 = 320.
    struct Case {
        int32_t a, b, expected;
    } cases[] = {
        {1, 2, 32768},                // exact below 0x4000
        {100, 0x5000, 320},           // a * 16384 / ((b + 3) >> 2)
        {0x8000, 0x10000, 32768},     // a * 4096 / ((b + 15) >> 4)
        {0x20000, 0x40000, 32768},    // float above 0x3FFFF
        {0, 0, 0},                    // no division by zero
    };
    for (const Case& c : cases) EXPECT_EQ(FixedDivide16(c.a, c.b), c.expected) << c.a << "/" << c.b;
}

TEST(AngleTables, AspectCorrectAngle) {
    float angle = 30.0f;
    AspectCorrectAngle(angle, 1.0f);
    EXPECT_NEAR(angle, 30.0f, 1e-4f);
    angle = 45.0f;
    // The angle is changed in place through its tangent: tan(45) / 2 = 0.5, whose arctangent is
    // 26.565 degrees.
    AspectCorrectAngle(angle, 2.0f);
    EXPECT_NEAR(angle, 26.565051f, 1e-3f);
    angle = 225.0f;  // the whole turns and half turns are kept
    AspectCorrectAngle(angle, 2.0f);
    EXPECT_NEAR(angle, 206.565051f, 1e-3f);
}

TEST(AngleTables, FastPow) {
    for (float b : {-3.0f, 0.0f, 0.5f, 7.0f}) {
        // A base of zero or less gives 0 whatever the exponent, even for 0 to the power 0, where
        // std::pow gives 1.
        EXPECT_EQ(FastPow(0.0f, b), 0.0f);
        EXPECT_EQ(FastPow(-2.0f, b), 0.0f);
        EXPECT_EQ(FastPow(1.0f, b), 1.0f);
    }
    EXPECT_NEAR(FastPow(2.0f, 3.0f), 8.0f, 8.0f * 3e-4f);
    EXPECT_NEAR(FastPow(4.0f, 0.5f), 2.0f, 2.0f * 3e-4f);
    EXPECT_NEAR(FastPow(10.0f, -2.0f), 0.01f, 0.01f * 3e-4f);
    // Results beyond the float range saturate instead of wrapping.
    EXPECT_TRUE(std::isfinite(FastPow(1000.0f, 100.0f)));
    EXPECT_GE(FastPow(1000.0f, 100.0f), 1e38f);
    const PowerTable& t = SharedPowerTable();
    EXPECT_EQ(t.entries.size(), 4096u);
    EXPECT_EQ(t.entries[0], 709);  // trunc((2^(0.5/4096) - 1) * 2^23)
    // 8388607 is 2^23 - 1, the most a float's 23 mantissa bits hold; a larger entry would spill
    // into the exponent.
    EXPECT_LE(t.entries[4095], 8388607);
}

TEST(AngleTables, IdentityRamp) {
    const IdentityRamp& r = SharedIdentityRamp();
    EXPECT_EQ(r.count, 5000);
    EXPECT_EQ(r.capacity, 5002);
    EXPECT_EQ(r.values[0], 0.0f);
    EXPECT_EQ(r.values[1234], 1234.0f);
    EXPECT_EQ(r.values[5001], 5001.0f);
}

// ---------------------------------------------------------------- ease curves

TEST(EaseCurve, HoldsAndShape) {
    EaseCurve e;
    // The holds are fractions cut from the two ends: 0.1 and 0.2 leave the span from 10 to 80,
    // whose middle is 45, and 85 already lies in the final hold.
    e.SetWithHolds(0.0f, 0.0f, 0.1f, 0.2f);
    EXPECT_EQ(e.Evaluate(5.0f), 0.0f);
    EXPECT_EQ(e.Evaluate(10.0f), 0.0f);
    EXPECT_EQ(e.Evaluate(85.0f), 100.0f);
    EXPECT_NEAR(e.Evaluate(45.0f), 50.0f, 1e-3f);  // the middle of the unheld span

    // Without ease the curve is the identity; symmetric ease keeps the middle.
    e.SetWithHolds(0.0f, 0.0f, 0.0f, 0.0f);
    for (float p : {10.0f, 25.0f, 50.0f, 90.0f}) EXPECT_NEAR(e.Evaluate(p), p, 1e-3f);
    e.Set(0.5f, 0.5f);
    EXPECT_NEAR(e.Evaluate(50.0f), 50.0f, 1e-3f);
    e.Set(0.8f, 0.0f);  // easing in starts slowly
    EXPECT_LT(e.Evaluate(20.0f), 20.0f);
    EXPECT_GT(e.Evaluate(20.0f), 0.0f);
    // A hold out smaller than the hold in is raised to it.
    e.SetWithHolds(0.0f, 0.0f, 0.6f, 0.6f);
    // The two holds overlap: the final one would begin at 1 - 0.6 = 0.4, before the first one ends
    // at 0.6.
    EXPECT_EQ(e.holdOut, 0.6f);
}

TEST(EaseCurve, ControlPoints) {
    EaseCurve e;
    e.Set(0.3f, 0.4f);
    // A positive ease moves its control point along x, a negative one along y. The comparisons are
    // exact, so the expected value is computed as 1.0f - 0.4f and not written as 0.6f.
    EXPECT_EQ(e.x[1], 0.3f);
    EXPECT_EQ(e.y[1], 0.0f);
    EXPECT_EQ(e.x[2], 1.0f - 0.4f);
    EXPECT_EQ(e.y[2], 1.0f);
    e.Set(-0.3f, -0.4f);
    EXPECT_EQ(e.x[1], 0.0f);
    EXPECT_EQ(e.y[1], 0.3f);
    EXPECT_EQ(e.x[2], 1.0f);
    EXPECT_EQ(e.y[2], 1.0f - 0.4f);
}

TEST(EaseCurve, EaseCubic) {
    const EaseCubic linear = MakeEaseCubic(0.0f, 0.0f);
    EXPECT_EQ(linear.k[0], 0.0f);
    EXPECT_EQ(linear.k[1], 1.0f);
    EXPECT_EQ(linear.k[2], 0.0f);
    EXPECT_EQ(linear.k[3], 0.0f);
    const EaseCubic e = MakeEaseCubic(0.5f, 0.25f);
    // The coefficients rise in power and sum to 1, so the curve ends at 1. The start slope is 1 -
    // 0.5 = 0.5 and the end slope 0.5 + 2 * 1.25 - 3 * 0.75 = 0.75, which is 1 - 0.25.
    EXPECT_EQ(e.k[1], 0.5f);
    EXPECT_EQ(e.k[2], 1.25f);
    EXPECT_EQ(e.k[3], -0.75f);
    EXPECT_FLOAT_EQ(e(1.0f), 1.0f);
    const EaseCubic n = MakeEaseCubic(-1.0f, 0.0f);
    EXPECT_FLOAT_EQ(n.k[1], 1.0f / 0.51f);
}

TEST(EaseCurve, RootsAndRamps) {
    // The coefficients run from the highest power down here, so this is t - 1 and the next is t^3
    // - 8; Cubic below holds them from the constant up.
    EXPECT_EQ(NewtonCubicRoot(0, 0, 1, -1, 5.0, 1e-9), 1.0);
    EXPECT_NEAR(NewtonCubicRoot(1, 0, 0, -8, 3.0, 1e-12), 2.0, 1e-12);

    // (t - 0.2)(t - 0.5)(t - 0.9): three roots in increasing order.
    Cubic q{-0.09, 0.73, -1.6, 1.0};
    double roots[3];
    ASSERT_EQ(CubicRoots(q, 0.0, 1.0, roots), 3);
    EXPECT_NEAR(roots[0], 0.2, 1e-4);
    EXPECT_NEAR(roots[1], 0.5, 1e-4);
    EXPECT_NEAR(roots[2], 0.9, 1e-4);
    // The range starts past 0.2, so that root is left out and 0.5 moves to the front of the array.
    ASSERT_EQ(CubicRoots(q, 0.3, 1.0, roots), 2);
    EXPECT_NEAR(roots[0], 0.5, 1e-4);
    // A root within 1e-5 of a whole number is snapped to it.
    Cubic lin{-1.0, 1.0, 0.0, 0.0};
    ASSERT_EQ(CubicRoots(Cubic{-1.0, 0.0, 0.0, 1.0}, 0.0, 2.0, roots), 1);
    EXPECT_EQ(roots[0], 1.0);
    ASSERT_EQ(CubicRoots(lin, 0.0, 2.0, roots), 1);
    EXPECT_EQ(roots[0], 1.0);

    int32_t ramp[5];
    // With -1 as the last argument the top output is the last index, 4; with 255 it is 255, and
    // entry 1 becomes 63.75, rounded to 64.
    BuildGammaRamp(1.0f, 0.0f, 1.0f, ramp, 5, -1);
    const int32_t identity[5] = {0, 1, 2, 3, 4};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(ramp[i], identity[i]);
    BuildGammaRamp(1.0f, 0.0f, 1.0f, ramp, 5, 255);
    const int32_t scaled[5] = {0, 64, 128, 191, 255};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(ramp[i], scaled[i]);
    BuildGammaRamp(2.0f, 0.0f, 1.0f, ramp, 5, -1);
    EXPECT_EQ(ramp[2], 3);  // floor(sqrt(0.5) * 4 + 0.5)
    // Inputs from 0.25 to 0.75 are stretched over the whole output: entry 2 gives (0.5 - 0.25) /
    // 0.5 * 4 = 2.
    BuildGammaRamp(1.0f, 0.25f, 0.75f, ramp, 5, -1);
    const int32_t clipped[5] = {0, 0, 2, 4, 4};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(ramp[i], clipped[i]);
}

// ---------------------------------------------------------------- arrays

TEST(AngleArrayRoutines, TakeSmallestUnused) {
    const float values[5] = {3.0f, 1.0f, 2.0f, 1.0f, 0.5f};
    uint8_t used[5] = {};
    const float expected[5] = {0.5f, 1.0f, 1.0f, 2.0f, 3.0f};
    // The used marks carry over from call to call, which turns repeated calls into a walk in
    // rising order; the two 1.0 entries come out one after the other.
    for (float e : expected) EXPECT_EQ(TakeSmallestUnused(values, used, 5), e);
    EXPECT_EQ(used[1], 1);
    EXPECT_EQ(TakeSmallestUnused(values, used, 5), 1e20f);
    // Ties: the first one is marked.
    uint8_t fresh[5] = {0, 0, 0, 0, 1};
    EXPECT_EQ(TakeSmallestUnused(values, fresh, 5), 1.0f);
    EXPECT_EQ(fresh[1], 1);
    EXPECT_EQ(fresh[3], 0);
}

TEST(AngleArrayRoutines, RoundingAndLevels) {
    int32_t v[3] = {7, 12, -7};
    RoundToMultiple(v, 3, 5);
    EXPECT_EQ(v[0], 5);
    EXPECT_EQ(v[1], 10);
    EXPECT_EQ(v[2], -5);

    int32_t curve[10] = {100, 90, 80, 70, 60, 50, 40, 30, 20, 10};
    // The values end on their nearest multiple of 25: 40 is closer to 50 than to 25, and 10 closer
    // to 0.
    QuantizeToLevels(curve, 10, 25);
    const int32_t levels[10] = {100, 100, 75, 75, 50, 50, 50, 25, 25, 0};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(curve[i], levels[i]) << i;
    int32_t shortCurve[3] = {100, 50, 0};
    QuantizeToLevels(shortCurve, 3, 25);  // 4 levels for 3 values: nothing
    EXPECT_EQ(shortCurve[1], 50);
    QuantizeToLevels(shortCurve, 3, 0);
    EXPECT_EQ(shortCurve[1], 50);
}

TEST(AngleArrayRoutines, Interpolation) {
    const int32_t table[3] = {0, 10, 20};
    EXPECT_EQ(LerpIntTable(table, 1.5f), 15);
    // The sign of the position is ignored. Fractions of the result are cut, so position 0.25 below
    // gives 2 and not 2.5.
    EXPECT_EQ(LerpIntTable(table, -1.5f), 15);
    EXPECT_EQ(LerpIntTable(table, 1.0f), 10);
    EXPECT_EQ(LerpIntTable(table, 2.0f), 20);  // whole: no neighbour read
    EXPECT_EQ(LerpIntTable(table, 0.25f), 2);

    const int32_t a[2] = {100, 0}, b[2] = {200, 256};
    int32_t out[2];
    // The weight is in 256ths: 100 + (200 - 100) * 64 / 256 = 125.
    LerpIntArrays(a, b, out, 2, 64);
    EXPECT_EQ(out[0], 125);
    EXPECT_EQ(out[1], 64);
}

TEST(AngleArrayRoutines, ClampSeparateScaleDivide) {
    int32_t values[3] = {0, 50, 100};
    const int32_t reference[3] = {50, 50, 50};
    ClampToNeighbourhood(values, reference, 10, 3);
    EXPECT_EQ(values[0], 40);
    EXPECT_EQ(values[1], 50);
    EXPECT_EQ(values[2], 60);

    float point[2] = {3.0f, 0.0f};
    float value = 3.0f;
    SeparateEqualValues(point, value, 1.0f);
    EXPECT_EQ(point[0], 4.0f);
    EXPECT_EQ(value, 2.0f);
    float same[2] = {3.0f, 0.0f};
    float v2 = 3.0f;
    SeparateEqualValues(same, v2, 0.0f);  // a zero step cannot separate: nothing
    EXPECT_EQ(same[0], 3.0f);

    int32_t scaled[2] = {100, -100};
    const int32_t factors[2] = {3, 3};
    ScaleArrayShift(scaled, factors, 2, 1);
    EXPECT_EQ(scaled[0], 150);
    EXPECT_EQ(scaled[1], -150);

    int32_t q = 0, p = 0;
    uint8_t flag = 1;
    DivideRange(3, 5, 4, q, p, flag);
    EXPECT_EQ(q, 5);
    EXPECT_EQ(p, 5);
    EXPECT_EQ(flag, 1);
    DivideRange(3, 20, 4, q, p, flag);
    EXPECT_EQ(p, 20);
    EXPECT_EQ(flag, 0);
    // The flag goes back to 1 so that the 0 checked below must come from the next call and not
    // from the one before.
    flag = 1;
    DivideRange(0, 20, 4, q, p, flag);
    EXPECT_EQ(q, 0);
    EXPECT_EQ(p, 0);
    EXPECT_EQ(flag, 0);
}

}  // namespace
}  // namespace MathTablesTests
