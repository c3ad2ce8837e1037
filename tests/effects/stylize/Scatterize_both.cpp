// "KIV Scatterize": idle frames, points without motion blur, the random
// sequence of a row, and bands.
#include <gtest/gtest.h>

#include "effects/stylize/Scatterize.h"
#include "effects/stylize/StylizeTestSupport.h"

KIV_BEGIN_DEPTH
namespace ScatterizeTests {
namespace {

using namespace KIVScatterizeFilterNS;

struct KIV_SUITE(ScatterizeRun) : ::testing::Test {
    KIVScatterizeFilter describes;

    PixWorld Run(const ScatterizeParams& p, PixWorld& in, bool pool = true, bool hq = false) {
        StylizeTestHost host;
        host.pool = pool;
        host.quality = hq ? 2 : 1;
        KeyFrame keyFrame(kScatterizeFilterId, &host);
        PixWorld out(in.GetWidth(), in.GetHeight());
        KIVScatterizeRenderer r(&host, &keyFrame, &in, &out, p);
        r.Render();
        return out;
    }
};

ScatterizeParams Motion(float amount, float right, float left, float amountShutter, float rightShutter,
                        float leftShutter, int32_t seed = 1) {
    ScatterizeParams p;
    p.amount = amount, p.right = right, p.left = left;
    p.amountShutter = amountShutter, p.rightShutter = rightShutter, p.leftShutter = leftShutter;
    p.seed = seed;
    return p;
}

TEST(KIV_SUITE(Scatterize), TheDirectionsAreUnitVectorsTimesTheAmount) {
    const ScatterTable t = BuildScatterTable(1, 10, 5, 1, 1);
    ASSERT_EQ(t.x.size(), 1001u);
    for (size_t k = 0; k < 1001; k += 97) {
        EXPECT_NEAR(std::sqrt(t.x[k] * t.x[k] + t.y[k] * t.y[k] + t.z[k] * t.z[k]), 10.0f, 1e-3f) << k;
        EXPECT_FLOAT_EQ(t.xs[k] * 2, t.x[k]) << k;
    }
    EXPECT_NE(BuildScatterTable(2, 10, 5, 1, 1).x, t.x);
}

TEST_F(KIV_SUITE(ScatterizeRun), NoMotionCopiesTheSource) {
    PixWorld in = RampWorld(20, 12);
    EXPECT_EQ(Differences(Run(Motion(0, 0, 0, 0, 0, 0), in), in), 0);
    ScatterizeParams p = Motion(20, 0, 0, 20, 0, 0);
    p.mix = 1;  // the renderer's own mix at 100: a copy
    EXPECT_EQ(Differences(Run(p, in), in), 0);
}

TEST_F(KIV_SUITE(ScatterizeRun), WithoutMotionBlurEachPixelIsOnePoint) {
    // The same values at the shutter's end: lines of length 0, each pixel
    // put down with its own colour and alpha.
    PixWorld in = Uniform(40, 30, Opaque8(200, 40, 90));
    const PixWorld out = Run(Motion(6, 20, -10, 6, 20, -10), in);
    int32_t drawn = 0;
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t x = 0; x < 40; ++x) {
            const Pixel p = PixelAt(out, x, y);
            if (p.a == 0) continue;
            ++drawn;
            EXPECT_EQ(p, Opaque8(200, 40, 90)) << x << ", " << y;
        }
    EXPECT_GT(drawn, 200);
    EXPECT_LT(drawn, 40 * 30);
}

TEST_F(KIV_SUITE(ScatterizeRun), AClearPixelDrawsNothingAndTakesNoDraw) {
    PixWorld in = OpaqueRamp(40, 30);
    const ScatterizeParams p = Motion(6, 0, 0, 6, 0, 0);
    const PixWorld all = Run(p, in);
    // The last pixel of a row: only where it landed can the pictures differ.
    in.GetRow(10).row[39].a = 0;
    EXPECT_LE(Differences(all, Run(p, in)), 1);
    // Earlier in the row it takes no draw: the pixels after it take the
    // directions it would have had, and land elsewhere.
    in.GetRow(10).row[3].a = 0;
    EXPECT_GT(Differences(all, Run(p, in)), 4);
}

TEST_F(KIV_SUITE(ScatterizeRun), OneBandEqualsManyBands) {
    // Rows of several runs of columns (the last one partial), and clear
    // pixels scattered over them (they draw nothing and leave the random
    // state as it is).
    PixWorld wide = OpaqueRamp(203, 61);
    for (int32_t y = 0; y < 61; ++y)
        for (int32_t x = (y * 7) % 5; x < 203; x += 5 + y % 3) wide.GetRow(y).row[x].a = 0;
    PixWorld narrow = OpaqueRamp(90, 70);
    // Bands tall enough to be drawn a piece at a time, and shared.
    PixWorld tall = OpaqueRamp(23, 900);
    for (PixWorld* in : {&narrow, &wide, &tall})
        for (bool hq : {false, true})
            for (const ScatterizeParams& p : {Motion(8, 30, -20, 12, 40, -30, 5), Motion(300, 90, -90, 250, 120, -60)}) {
                EXPECT_EQ(Differences(Run(p, *in, true, hq), Run(p, *in, false, hq)), 0)
                    << hq << " " << p.amount << " " << in->GetWidth() << " x " << in->GetHeight();
            }
}

}  // namespace
}  // namespace ScatterizeTests
KIV_END_DEPTH
