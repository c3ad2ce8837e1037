// Pre-processing of the tracking source: when it acts, and that each
// setting gives what the levels, the blur and the unsharp mask give on their
// own, in the order levels first.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>

#include "BackEnd/MultiProcessing/MPTestHost.h"
#include "XPlatform/Classes/WorldTestUtil.h"
#include "imaging/LevelsFilter.h"
#include "imaging/convolution/Blurs.h"
#include "tracking/TrackerPreprocess.h"

namespace TrackerPreprocessTests {
using namespace worldtest;

namespace {

// Runs the tracking source's pre-processing on a small generated picture and compares the result,
// pixel by pixel, with the same filters called directly. The settings decide which stages run:
// levels when black, white or gamma is away from neutral, then a blur for a negative blur-sharpen
// value or an unsharp mask for a positive one. Both stages write into a separate output world,
// limited to an area when one is given.
constexpr int kW = 64, kH = 48;

// The seed is fixed, so each run sees the same picture. The red ramp with noise stays within 40 to
// 242 at this size; green wraps at 256, which adds hard edges, and blue runs the other way. For v
// = 100 the pixel is 100, 44, 155.
void FillNoise(XGWorld& w) {
    std::mt19937 rng(7);
    Paint(w, [&](int x, int y) {
        const int v = std::clamp(40 + 2 * x + y + int(rng() % 30), 0, 255);
        return Px8(v, (v * 3) % 256, 255 - v, 255);
    });
}

// Loops over the size of `a`, so `b` must be at least as large.
bool SameWorlds(const XGWorld& a, const XGWorld& b) {
    for (int y = 0; y < a.GetHeight(); ++y)
        for (int x = 0; x < a.GetWidth(); ++x)
            if (!Same(At(a, x, y), At(b, x, y))) return false;
    return true;
}

TrackerPreprocess Settings(float black, float white, float gamma, float blurSharpen) {
    TrackerPreprocess s;
    s.inputBlack = black, s.inputWhite = white, s.gamma = gamma, s.blurSharpen = blurSharpen;
    s.frameWidth = 320;
    return s;
}

TEST(TrackerPreprocess, ActsOnlyAwayFromTheNeutralSettings) {
    const struct {
        float black, white, gamma, blurSharpen;
        bool levels, active;
    } cases[] = {
        {0, 255, 1, 0, false, false},          {0.1f, 254.95f, 1.0009f, 0, false, false},
        {0.2f, 255, 1, 0, true, true},         {0, 254.8f, 1, 0, true, true},
        {0, 255, 1.002f, 0, true, true},       {0, 255, 1, -0.5f, false, true},
        {0, 255, 1, 3, false, true},
    };
    for (const auto& c : cases) {
        const TrackerPreprocess s = Settings(c.black, c.white, c.gamma, c.blurSharpen);
        EXPECT_EQ(s.LevelsApply(), c.levels) << c.black << " " << c.white << " " << c.gamma;
        EXPECT_EQ(s.IsActive(), c.active) << c.blurSharpen;
    }
    // Strength follows the frame width: -100 on 1920 columns is a sigma of
    // 12, +100 an unsharp radius of 38.4.
    TrackerPreprocess wide = Settings(0, 255, 1, -100);
    wide.frameWidth = 1920;
    EXPECT_FLOAT_EQ(wide.BlurSigma(), 12.0f);
    wide.blurSharpen = 100;
    EXPECT_FLOAT_EQ(wide.SharpenRadius(), 38.4f);
}

TEST(TrackerPreprocess, LevelsOnlyCorrectTheAreaAndKeepAlpha) {
    FixedTestHost host(false);
    XGWorld source(kW, kH), out(kW, kH);
    FillNoise(source);
    At(source, 3, 3).a = 100;
    // A known colour in the output beforehand, so the loop can tell pixels that were left alone.
    // It reads back as red 3, green 2, blue 1.
    out.Fill(0xFF010203u);
    // The order is top, left, bottom, right, with the last two excluded: rows 2 to 29 and columns
    // 4 to 49.
    const Rect area = MakeRect(2, 4, 30, 50);
    ASSERT_TRUE(PreprocessTrackerSource(&host, Settings(64, 192, 1.5f, 0), source, out, &area));
    LevelsTable table;
    table.Build(64, 192, 1.5f, 0, 255);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const Pixel& p = At(source, x, y);
            const Pixel& q = At(out, x, y);
            const bool inside = y >= 2 && y < 30 && x >= 4 && x < 50;
            if (!inside) {
                ASSERT_TRUE(Same(q, Px8(3, 2, 1, 255))) << x << "," << y;
                continue;
            }
            ASSERT_EQ(q.r, table.entry[p.r]) << x << "," << y;
            ASSERT_EQ(q.g, table.entry[p.g]);
            ASSERT_EQ(q.b, table.entry[p.b]);
            ASSERT_EQ(q.a, p.a);
        }
}

TEST(TrackerPreprocess, BlurAndSharpenRunOnTheCorrectedPicture) {
    FixedTestHost host(false);
    XGWorld source(kW, kH);
    FillNoise(source);
    const Rect all = source.GetBounds();
    for (const bool levels : {false, true}) {
        for (const float b : {-25.0f, 50.0f}) {
            const TrackerPreprocess s = Settings(levels ? 30.0f : 0.0f, 255, levels ? 0.8f : 1.0f, b);
            // `stage` holds the picture as it stands after levels, and `expected` is that picture
            // blurred or sharpened. Filtering first and correcting afterwards would give different
            // pixels.
            XGWorld out(kW, kH), stage(kW, kH), expected(kW, kH);
            ASSERT_TRUE(PreprocessTrackerSource(&host, s, source, out, nullptr));
            stage.CopyFrom(source);
            if (levels) ApplyLevelsFilter(&host, source, stage, 30.0f, 255.0f, 0.8f, 0.0f, 255.0f, nullptr);
            if (b < 0) {
                GaussianBlur blur(&host, &stage, &expected, s.BlurSigma(), s.BlurSigma(), 1, false, all, true);
                // Run returns false on success, the opposite of PreprocessTrackerSource.
                ASSERT_FALSE(blur.Run());
            } else {
                UnSharpMask mask(&host, &stage, &expected, s.SharpenRadius(), s.SharpenRadius(), false, all, 255, 128,
                                 2, nullptr, 0);
                ASSERT_FALSE(mask.Run());
            }
            EXPECT_TRUE(SameWorlds(out, expected)) << "levels " << levels << " blur-sharpen " << b;
            // Guards against an empty match: if neither filter changed anything, the comparison
            // above would pass without proving that the second stage ran.
            EXPECT_FALSE(SameWorlds(out, stage)) << "levels " << levels << " blur-sharpen " << b;
        }
    }
}

TEST(TrackerPreprocess, NeutralSettingsCopyTheArea) {
    FixedTestHost host(false);
    XGWorld source(kW, kH), out(kW, kH);
    FillNoise(source);
    // A null area means the whole picture. Inactive settings still fill the output, so a caller
    // can read it without asking IsActive first.
    ASSERT_TRUE(PreprocessTrackerSource(&host, Settings(0, 255, 1, 0), source, out, nullptr));
    EXPECT_TRUE(SameWorlds(out, source));
}

}  // namespace
}  // namespace TrackerPreprocessTests
