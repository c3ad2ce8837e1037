// "KIV Power Pin": the identity pin, the clear outside, unstretch, mirrored
// and degenerate corner sets, and the corner moved across a diagonal.
#include <gtest/gtest.h>

#include <cmath>

#include "effects/distort/DistortTestSupport.h"
#include "effects/distort/PowerPin.h"

KIV_BEGIN_DEPTH
namespace PowerPinTests {
namespace {

using namespace PowerPinFilterNS;

constexpr int32_t kId = kPowerPinFilterId;

TEST(KIV_SUITE(PowerPin), TheFullFramePinIsTheInputAndTheDefaultPinClearsOutside) {
    PowerPinFilter described;
    PixWorld in = OpaqueRamp(50, 40);
    PixWorld full = RunRenderer<PowerPinRenderer>(kId, {{kTopLeftId, 0.0f}, {kTopLeftId + 1, 0.0f}}, in, 2);
    EXPECT_LE(MaxDifference(full, in), 3 * kStep8);
    // Default corners: top-left at 10 % of the frame; far outside stays clear.
    PixWorld pinned = RunRenderer<PowerPinRenderer>(kId, {}, in, 2);
    EXPECT_EQ(PixelAt(pinned, 0, 0), (Pixel{0, 0, 0, 0}));
    EXPECT_EQ(PixelAt(pinned, 0, 20), (Pixel{0, 0, 0, 0}));
    EXPECT_NE(PixelAt(pinned, 30, 30).a, 0);
    EXPECT_GT(ClearPixels(pinned), 0);
}

TEST(KIV_SUITE(PowerPin), UnstretchAtUndistortOneHundredCopies) {
    PowerPinFilter described;
    PixWorld in = RampWorld(30, 20);
    PixWorld out = RunRenderer<PowerPinRenderer>(
        kId, {{kUnstretchId, 1.0f, true}, {kivdistort::kUndistortParamId, 100.0f}}, in, 2);
    EXPECT_EQ(Differences(out, in), 0);
    // With the default corners the inside is pulled out over the frame.
    PixWorld pulled = RunRenderer<PowerPinRenderer>(kId, {{kUnstretchId, 1.0f, true}}, in, 1);
    EXPECT_EQ(PixelAt(pulled, 0, 0), PixelAt(in, 3, 2));
}

TEST(KIV_SUITE(PowerPin), MirroredAndDegenerateCornerSets) {
    PowerPinFilter described;
    PixWorld in = OpaqueRamp(40, 30);
    // Corners in the opposite turning order: a left-right mirror.
    PixWorld mirrored = RunRenderer<PowerPinRenderer>(kId,
                                                      {{kTopLeftId, 1.0f},
                                                       {kTopLeftId + 1, 0.0f},
                                                       {kTopRightId, 0.0f},
                                                       {kTopRightId + 1, 0.0f},
                                                       {kBottomLeftId, 1.0f},
                                                       {kBottomLeftId + 1, 1.0f},
                                                       {kBottomRightId, 0.0f},
                                                       {kBottomRightId + 1, 1.0f}},
                                                      in, 1);
    // Column c reads source column W - c: column 0 reads just past the
    // source and stays clear.
    EXPECT_EQ(ClearPixels(mirrored), 30);
    EXPECT_EQ(PixelAt(mirrored, 5, 10), PixelAt(in, 35, 10));
    // All four corners on one point: nothing to pin into, every pixel clear,
    // no undefined samples.
    PixWorld point = RunRenderer<PowerPinRenderer>(kId,
                                                   {{kTopLeftId, 0.5f},
                                                    {kTopLeftId + 1, 0.5f},
                                                    {kTopRightId, 0.5f},
                                                    {kTopRightId + 1, 0.5f},
                                                    {kBottomLeftId, 0.5f},
                                                    {kBottomLeftId + 1, 0.5f},
                                                    {kBottomRightId, 0.5f},
                                                    {kBottomRightId + 1, 0.5f}},
                                                   in, 2);
    EXPECT_GE(ClearPixels(point), 40 * 30 - 9);
}

TEST(KIV_SUITE(PowerPin), ACornerMovesOneUnitAcrossTheDiagonal) {
    const PinPoint p{0, 0}, r{10, 10};
    const PinPoint moved = MoveCornerAcrossDiagonal(p, {8.0, 2.0}, r);
    const double n = std::sqrt(0.5);
    // The corner lies 6 n from the line; it ends one unit beyond it on the
    // other side, moved along the normal.
    EXPECT_NEAR(n * moved.x - n * moved.y, -1.0, 1e-9);
    EXPECT_NEAR(moved.x + moved.y, 10.0, 1e-9);
}

}  // namespace
}  // namespace PowerPinTests
KIV_END_DEPTH
