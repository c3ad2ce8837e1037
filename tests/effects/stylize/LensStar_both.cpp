// "KIV Lens Star": the coverage table, the sources, the stars and bands.
#include <gtest/gtest.h>

#include <utility>

#include "BackEnd/MultiProcessing/MultiProcessor.h"
#include "effects/stylize/LensStar.h"
#include "effects/stylize/StylizeTestSupport.h"

KIV_BEGIN_DEPTH
namespace LensStarTests {
namespace {

using namespace LensStarFilterNS;

TEST(KIV_SUITE(LensStar), ConeCoverageTable) {
    const struct {
        int32_t i;
        float f;
    } entries[] = {{0, 1.0f},       {1, 0.999996f},  {2, 0.999978f},  {5, 0.999783f},  {10, 0.998784f},
                   {32, 0.978752f}, {64, 0.888924f}, {96, 0.721908f}, {127, 0.503745f}, {128, 0.496255f},
                   {160, 0.271814f}, {192, 0.107075f}, {223, 0.021248f}, {250, 0.000217f}, {254, 0.000004f},
                   {255, 0.0f},     {261, 0.0f}};
    for (const auto& e : entries) EXPECT_NEAR(ConeCoverageEntry(e.i), e.f, 1.5e-6f) << e.i;
    for (int32_t i = 0; i <= 255; ++i) EXPECT_NEAR(ConeCoverageEntry(i) + ConeCoverageEntry(255 - i), 1.0f, 2e-6f) << i;
    EXPECT_EQ(ConeCoverage(1.0f), 0.0f);
    EXPECT_EQ(ConeCoverage(-1.0f), 1.0f);
    EXPECT_NEAR(ConeCoverage(0.0f), 0.5f, 1e-6f);
}

struct KIV_SUITE(LensStarRun) : ::testing::Test {
    LensStarFilter describes;
};

// A dark frame with white dots at (20, 20) and (45, 30).
PixWorld Dots(Channel alpha = Channel(kWhite)) {
    PixWorld w = Uniform(64, 48, Opaque8(20, 20, 20));
    w.GetRow(20).row[20] = Pixel{Channel(kWhite), Channel(kWhite), Channel(kWhite), alpha};
    w.GetRow(30).row[45] = Pixel{Channel(kWhite), Channel(kWhite), Channel(kWhite), alpha};
    return w;
}

TEST_F(KIV_SUITE(LensStarRun), SourcesArePeaksOfTheMatch) {
    FakeHost host;
    KeyFrame keyFrame(kLensStarFilterId, &host);
    PixWorld in = Dots(), out(64, 48);
    LensStarRenderer r(&host, &keyFrame, &in, &out, nullptr);
    r.FindStarSources();
    ASSERT_EQ(r.Sources().size(), 2u);
    EXPECT_EQ(r.Sources()[0].x, 20.0f);
    EXPECT_EQ(r.Sources()[1].y, 30.0f);
    // Alpha 10 or less: never a source.
    PixWorld faint = Dots(Channel(kIs16Bit ? 10 * kWhite / 255 : 10)), out2(64, 48);
    LensStarRenderer r2(&host, &keyFrame, &faint, &out2, nullptr);
    r2.FindStarSources();
    EXPECT_EQ(r2.Sources().size(), 0u);
}

// The scan runs in bands of rows on the pool: its list is the list of one
// walk through the frame (the order in which the stars are drawn), and the
// copy of the input is the same.
TEST_F(KIV_SUITE(LensStarRun), ScanInBandsKeepsThePictureOrder) {
    PixWorld in = Uniform(70, 90, Opaque8(20, 20, 20));
    for (int y = 1; y < 90; y += 4)
        for (int x = 3 + y % 5; x < 70; x += 13) in.GetRow(y).row[x] = Opaque8(255, 255, 255);
    StylizeTestHost pooled, single;
    single.pool = false;
    KeyFrame keyFrame(kLensStarFilterId, &pooled);
    PixWorld bandsOut(70, 90), walkOut(70, 90);
    LensStarRenderer bands(&pooled, &keyFrame, &in, &bandsOut, nullptr);
    bands.FindStarSources();
    LensStarRenderer walk(&single, &keyFrame, &in, &walkOut, nullptr);
    std::vector<StarSource> expected;
    walk.ScanRows(0, 90, expected);
    ASSERT_GT(expected.size(), 60u);
    ASSERT_EQ(bands.Sources().size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(bands.Sources()[i].x, expected[i].x) << i;
        EXPECT_EQ(bands.Sources()[i].y, expected[i].y) << i;
    }
    EXPECT_EQ(Differences(bandsOut, walkOut), 0);
}

TEST_F(KIV_SUITE(LensStarRun), AddOriginalZeroLeavesOnlyTheStars) {
    PixWorld in = Dots();
    // "Star Angle" 0: one vertical and one horizontal ray through each dot.
    const PixWorld out = RunStylize<LensStarRenderer>(kLensStarFilterId, {{kAddOriginalId, 0}, {kAngleId, 0}}, in);
    EXPECT_EQ(PixelAt(out, 5, 5).a, 0);
    EXPECT_EQ(PixelAt(out, 20, 20), Opaque8(255, 255, 255));
    EXPECT_GT(PixelAt(out, 20, 14).a, 0);  // on the vertical ray
    EXPECT_GT(PixelAt(out, 26, 20).a, 0);  // on the horizontal ray
    EXPECT_EQ(PixelAt(out, 26, 14).a, 0);
    // The rays fade along their length (19.2 pixels at these sizes).
    EXPECT_GT(PixelAt(out, 23, 20).a, PixelAt(out, 33, 20).a);
    EXPECT_EQ(PixelAt(out, 41, 20).a, 0);
    // "Add Original" 100 keeps the input where no ray falls.
    const PixWorld full = RunStylize<LensStarRenderer>(kLensStarFilterId, {{kAngleId, 0}}, in);
    EXPECT_EQ(PixelAt(full, 5, 5), PixelAt(in, 5, 5));
}

// The crossings run in slices of rows and of columns that the jobs take as
// they go: on any number of processors, and in one band, the picture is
// that of the scan, every row's crossings and every column's, drawn one
// after another on this thread.
TEST_F(KIV_SUITE(LensStarRun), OneBandEqualsManyBands) {
    const std::initializer_list<DistortValue> v = {{kAngleId, 20}, {kRainbowId, 50}, {kLengthId, 20}};
    for (const auto& [w, h] : {std::pair{90, 70}, std::pair{203, 157}}) {
        PixWorld in = OpaqueRamp(w, h);
        for (int y = 3; y < h; y += 9)
            for (int x = 5 + y % 4; x < w; x += 11) in.GetRow(y).row[x] = Opaque8(255, 255, 255);
        for (bool hq : {false, true}) {
            StylizeSetup single(kLensStarFilterId, v, {false, hq});
            PixWorld drawn(w, h);
            LensStarRenderer byHand(&single.host, &single.keyFrame, &in, &drawn, nullptr);
            byHand.FindStarSources();
            for (int32_t y = 0; y < h; ++y) byHand.RenderLine(y, 0);
            for (int32_t x = 0; x < w; ++x) byHand.RenderIndex(x, 0, h - 1, 0, nullptr);
            for (const int32_t processors : {0, 3, 9}) {
                SetProcessorCountOverride(processors);
                for (const bool pool : {true, false})
                    EXPECT_EQ(Differences(RunStylize<LensStarRenderer>(kLensStarFilterId, v, in, {pool, hq}), drawn), 0)
                        << w << "x" << h << " processors " << processors << " pool " << pool << " hq " << hq;
            }
        }
    }
    SetProcessorCountOverride(0);
}

}  // namespace
}  // namespace LensStarTests
KIV_END_DEPTH
