// The levels table and filter, channel copies, column padding, the video
// range clamp and point blending.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "XPlatform/Classes/XGWorld.h"
#include "imaging/LevelsFilter.h"
#include "XPlatform/Classes/PadRowEdges.h"

// Checks small pixel helpers on synthetic images against values worked out by hand. The image
// tests take their input from Ramp, whose channels follow the pixel's position, so an expected
// value can be computed from x and y. Most pixel checks go through ToChannel8, which keeps the
// expectations in 8-bit levels whatever the channel depth. The tests share no state and can run in
// any order.
KIV_BEGIN_DEPTH
namespace LevelsFilterTests {
namespace {

TEST(LevelsTableTest, IdentityConstantAndStep) {
    LevelsTable t;
    t.Build(0, 255, 1, 0, 255);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(t.entry[i], i);
    t.Build(0, 255, 1, 77, 77);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(t.entry[i], 77);
    // With both input ends at 100 there is no range to scale over: the table becomes a step, and
    // 100 itself still falls on the low side.
    t.Build(100, 100, 1, 10, 200);
    EXPECT_EQ(t.entry[100], 10);
    EXPECT_EQ(t.entry[101], 200);
    t.Build(0, 255, 1, 0, 127);  // the darkened path background
    EXPECT_EQ(t.entry[255], 127);
    // 128 x 127 / 255 = 63.75, so 64 shows rounding to nearest; truncation would give 63.
    EXPECT_EQ(t.entry[128], 64);
    t.Build(0, 255, 2, 0, 255);  // gamma 2 brightens the middle
    // The exponent is 1 / gamma: entry 64 becomes 128, where gamma 1 would leave 64.
    EXPECT_EQ(t.entry[64], int(std::pow(64.0 / 255.0, 0.5) * 255.0 + 0.5));
}

// Blue and green grow by 4 per pixel and wrap in uint8_t from 64 columns or rows on, so keep test
// images smaller.
XGWorld Ramp(int32_t w, int32_t h) {
    XGWorld world(w, h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            world.GetRow(y).row[x] = Pixel{FromChannel8(uint8_t(x * 4)), FromChannel8(uint8_t(y * 4)),
                                           FromChannel8(uint8_t(x + y)), FromChannel8(uint8_t(200))};
    return world;
}

TEST(LevelsFilterTest, WholeFrameInBandsAndClipRectangle) {
    // The clipped target starts as a ramp, so pixels outside the rectangle have known values to
    // keep.
    XGWorld source = Ramp(40, 30), whole(40, 30), clipped = Ramp(40, 30);
    ApplyLevelsFilter(nullptr, source, whole, 0, 255, 1, 0, 127, nullptr);
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t x = 0; x < 40; ++x) {
            EXPECT_EQ(ToChannel8(whole.GetRow(y).row[x].b), int((x * 4) * 127.0 / 255.0 + 0.5));
            EXPECT_EQ(ToChannel8(whole.GetRow(y).row[x].a), 200);
        }
    // The order is top, left, bottom, right: rows 5 to 9 and columns 6 to 11 are filtered.
    const Rect rect{5, 6, 10, 12};
    ApplyLevelsFilter(nullptr, source, clipped, 0, 255, 1, 255, 255, &rect);
    EXPECT_EQ(ToChannel8(clipped.GetRow(5).row[6].g), 255);
    EXPECT_EQ(ToChannel8(clipped.GetRow(4).row[6].g), 16);   // outside: untouched
    EXPECT_EQ(ToChannel8(clipped.GetRow(9).row[12].g), 36);  // right edge is exclusive
}

TEST(ChannelCopyTest, TypesCopyTheirChannels) {
    XGWorld from = Ramp(4, 2);
    for (int32_t type : {1, 2, 8, 9}) {
        XGWorld to(4, 2);
        to.Fill(0u);
        CopyChannels(from, to, type);
        // This pixel has no zero channel (blue 12, green 4, red 4, alpha 200), so a copied channel
        // differs from the cleared target.
        const Pixel p = to.GetRow(1).row[3], q = from.GetRow(1).row[3];
        EXPECT_EQ(p.a, type == 1 || type == 8 ? q.a : 0) << type;
        EXPECT_EQ(p.b, type == 2 ? q.b : 0) << type;
        EXPECT_EQ(p.r, type == 2 || type == 8 ? q.r : 0) << type;
    }
}

TEST(EdgePaddingTest, MirrorAndWrapOfRowsAndColumns) {
    const int32_t row[3] = {1, 2, 3};
    // Holds the 3 values plus 2 of padding on either side.
    int32_t buffer[7] = {};
    PadRowEdgesInt(3, row, 2, buffer, kPadMirror, 0);
    // Mirroring repeats the edge value itself: 2 1, then 1 2 3, then 3 2.
    EXPECT_EQ(std::vector<int32_t>(buffer, buffer + 7), (std::vector<int32_t>{2, 1, 1, 2, 3, 3, 2}));
    PadRowEdgesInt(3, row, 2, buffer, kPadWrap, 0);
    EXPECT_EQ(std::vector<int32_t>(buffer, buffer + 7), (std::vector<int32_t>{2, 3, 1, 2, 3, 1, 2}));
    XGWorld world = Ramp(3, 3);  // column 1: green 0, 4, 8
    Pixel column[7];
    PadColumnEdges(3, &world, 1, 2, column, kPadMirror, Pixel{});
    const int expected[7] = {4, 0, 0, 4, 8, 8, 4};
    for (int k = 0; k < 7; ++k) EXPECT_EQ(ToChannel8(column[k].g), expected[k]) << k;
}

TEST(VideoRangeAndLerpTest, ClampAndBlend) {
    XGWorld world(3, 1);
    world.GetRow(0).row[0] = Pixel{0, FromChannel8(128), FromChannel8(255), 0};
    ClampRowToVideoRange(world.GetRow(0));
    const Pixel p = world.GetRow(0).row[0];
    EXPECT_EQ(ToChannel8(p.b), 16);
    EXPECT_EQ(ToChannel8(p.g), 128);
    EXPECT_EQ(ToChannel8(p.r), 235);
    // Alpha is not a video level, so it stays 0 and is not lifted to 16.
    EXPECT_EQ(p.a, 0);
    const float a[6] = {0, 0, 1, 1, 2, 4}, b[6] = {2, 4, 3, 3, 0, 0};
    float out[6];
    LerpPoints2D(a, b, out, 0.25f, 3);
    // 0 + 0.25 x (4 - 0) = 1; swapped weights would give 3.
    EXPECT_FLOAT_EQ(out[1], 1.0f);
    EXPECT_FLOAT_EQ(out[5], 3.0f);
}

}  // namespace
}  // namespace LevelsFilterTests
KIV_END_DEPTH
