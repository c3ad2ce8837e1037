// "KIV Power Ramp": the table, the ramp geometry's documented values (stop
// colours at their points, smoothing of close stops, the A style one level
// short at a stop, the cycle mapping and its degenerate spans), and renders
// through the shell.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "XPlatform/Classes/KeptWorld.h"
#include "effects/edges/PowerRamp.h"
#include "effects/edges/EdgeTestSupport.h"
#include "effects/framework/EffectHarness.h"
#include "helpers/SlowNoiseRenderer.h"
#include "params/FrameworkIds.h"

KIV_BEGIN_DEPTH
namespace PowerRampTests {
namespace {

using namespace PowerRampFilterNS;

Pixel Wide(int32_t r, int32_t g, int32_t b, int32_t a = 255) {
    return PixelRGBA(FromChannel8(uint8_t(r)), FromChannel8(uint8_t(g)), FromChannel8(uint8_t(b)),
                     FromChannel8(uint8_t(a)));
}

// The ramp of the values on a width x height frame, unscaled.
PixWorld Ramp(const PowerRampValues& v, int32_t width, int32_t height, int32_t bands = 0) {
    PowerRampParams p;
    p.Derive(v, width, height);
    PixWorld source(width, height), out(width, height);
    FillWorld(source, Wide(0, 0, 0, 255));
    PowerRampRenderer r(nullptr, nullptr, source, out, p, bands);
    EXPECT_TRUE(r.Render());
    return out;
}

TEST(KIV_SUITE(PowerRamp), TableHasTheCompareReactorAndRampRows) {
    PowerRampFilter fx;
    const std::vector<ParamTableRow>& rows = fx.GetParamTable();
    ASSERT_EQ(rows.size(), 173u);
    EXPECT_EQ(fx.GetEffectId(), 249);
    EXPECT_STREQ(rows[1].name, "KIV Power Ramp");
    EXPECT_EQ(rows[2].id, 0x9B0005);
    EXPECT_EQ(rows[8].id, kStyleId);
    EXPECT_EQ(rows[13].id, kPhaseId);
    EXPECT_EQ(rows[28].id, kOffsetId);
    EXPECT_EQ(rows[35].id, kivedges::kApplyModeId);
    EXPECT_EQ(rows[35].count, 33);
    EXPECT_EQ(rows[36].id, kivedges::kApplyChooserId);
    EXPECT_EQ(rows[37].id, kMixWithOriginalId);
    EXPECT_EQ(rows[38].id, kTrkHelpId);
    EXPECT_EQ(rows[74].id, kPCHelpId);
    EXPECT_EQ(rows[106].id, 0xCA4);
    EXPECT_STREQ(rows[117].items, "Unused|Cycle Phase|Ramp Stretch");
    EXPECT_EQ(rows[172].id, 0xBBD);
    // The reduced view: 23 ids, no noise group, no "Apply PixelChooser".
    const int32_t* ids = fx.GetCompactViewParamIds();
    int32_t n = 0;
    while (ids[n] != -1) {
        EXPECT_NE(ids[n], int32_t(kNoiseAmountId));
        EXPECT_NE(ids[n], kivedges::kApplyChooserId);
        ++n;
    }
    EXPECT_EQ(n, 23);
    EXPECT_EQ(fx.GetOutFlags() & 0x4u, 0x4u);
    int32_t count = 0;
    const int32_t* targets = fx.GetReactorTargets(count);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(targets[1], kPhaseId);
    EXPECT_EQ(targets[2], kStretchId);
    std::string items;
    EXPECT_EQ(fx.GetPopupText(items), 7);
    EXPECT_EQ(items, "None|PixelChooser|Position 1|Position 2|Position 3|Position 4|Offset");
    const int32_t expected[] = {0, kPCPoint1Id, kPosition1Id, kPosition2Id, kPosition3Id, kPosition4Id, kOffsetId, 0};
    for (int32_t item = 0; item < 8; ++item) EXPECT_EQ(RampTrackerTarget(item), expected[item]) << item;
}

TEST(KIV_SUITE(PowerRamp), DefaultsPutTheStopColoursAtTwentyFortySixtyAndEightyPercent) {
    const PowerRampValues v;
    const PixWorld out = Ramp(v, 100, 4);
    for (int32_t y = 0; y < 4; ++y) {
        EXPECT_EQ(PixelAt(out, 0, y), Wide(45, 18, 130));
        EXPECT_EQ(PixelAt(out, 20, y), Wide(45, 18, 130));
        EXPECT_EQ(PixelAt(out, 40, y), Wide(239, 2, 31));
        EXPECT_EQ(PixelAt(out, 60, y), Wide(255, 239, 1));
        EXPECT_EQ(PixelAt(out, 80, y), Wide(212, 251, 150));
        EXPECT_EQ(PixelAt(out, 99, y), Wide(212, 251, 150));
    }
    // Halfway between stops 1 and 2 (no ease): v = 128 of colour 1 over 2.
    const Pixel c1 = Wide(45, 18, 130), c2 = Wide(239, 2, 31);
    auto half = [](int32_t a, int32_t b) { return Channel(b + (((a - b) * 128) >> 8)); };
    EXPECT_EQ(PixelAt(out, 30, 0), (Pixel{half(c1.b, c2.b), half(c1.g, c2.g), half(c1.r, c2.r), Channel(kWhite)}));
    // The same frame on one band and on seven.
    const PixWorld banded = Ramp(v, 100, 4, 7);
    for (int32_t x = 0; x < 100; ++x) EXPECT_EQ(PixelAt(banded, x, 3), PixelAt(out, x, 3)) << x;
}

// Rows shared out among the jobs: every style (with its pass over the
// source), both geometries and a mirrored cycle, on a frame whose height
// does not divide into the slices.
TEST(KIV_SUITE(PowerRamp), EveryRowOnceOnAnyBandCount) {
    const int32_t w = 61, h = 203;
    PixWorld source(w, h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            source.GetRow(y).row[x] = PixelRGBA((x * 7) % kWhite, (y * 5) % kWhite, (x + y) % kWhite, (x * y) % kWhite);
    for (const int32_t style : {kStyleRGB, kStyleRGBA, kStyleApplyModes, kStyleA})
        for (const int32_t geometry : {0, 1}) {
            PowerRampValues v;
            v.style = style;
            v.geometry = geometry;
            v.cycle = geometry == 1 ? kCycleMirror : kCycleNone;
            v.points[3][1] = 0.9f;
            PowerRampParams p;
            p.Derive(v, w, h);
            ExpectEveryRowOnAnyBandCount(
                w, h,
                [&](PixWorld& out, int32_t bands) {
                    PowerRampRenderer r(nullptr, nullptr, source, out, p, bands);
                    ASSERT_TRUE(r.Render());
                    ASSERT_TRUE(r.ApplyToSource());
                },
                "style " + std::to_string(style) + " geometry " + std::to_string(geometry));
        }
}

TEST(KIV_SUITE(PowerRamp), StopsThreePixelsApartShareAboutThirtyEightPercent) {
    PowerRampValues v;
    v.points[0][0] = 0.20f;
    v.points[1][0] = 0.23f;
    v.colours[0] = Pixel32{0, 0, 0, 255};
    v.colours[1] = Pixel32{255, 255, 255, 255};
    PowerRampParams p;
    p.Derive(v, 100, 10);
    // Weight exp(-9 / 18) = 0.6065: black takes 0.3775 of white and white
    // keeps 1 / 1.6065 of itself.
    EXPECT_EQ(p.colours[0].r, 96);
    EXPECT_EQ(p.colours[1].r, 159);
    // Stops 20 pixels or more apart keep their colours.
    EXPECT_EQ(p.colours[2].r, 255);
    EXPECT_EQ(p.colours[3].g, 251);
}

TEST(KIV_SUITE(PowerRamp), StyleAIsOneLevelShortAtAStopAndExactBeforeIt) {
    PowerRampValues v;
    v.style = kStyleA;
    v.opacity[1] = 0.0f;
    PowerRampParams p;
    p.Derive(v, 100, 10);
    const EaseCubic ease = MakeEaseCubic(0.0f, 0.0f);
    const Pixel at = RampPixel(p, ease, p.positions[0]);
    const Pixel before = RampPixel(p, ease, p.positions[0] - 0.5f);
    EXPECT_EQ(before, (Pixel{0, 0, 0, Channel(kWhite)}));
    const int32_t a0 = FromChannel8(255), a1 = 0;
    EXPECT_EQ(at, (Pixel{0, 0, 0, Channel(a1 + (((a0 - a1) * 255) >> 8))}));
    if constexpr (!kIs16Bit) {
        EXPECT_EQ(at.a, 254);
    }
}

TEST(KIV_SUITE(PowerRamp), CycleMappingFoldsAndLeavesDegenerateSpansAlone) {
    RampCycle c;
    c.mode = kCycleRepeat;
    c.span = 100.0f;
    c.inverseSpan = 0.01f;
    EXPECT_FLOAT_EQ(c.Map(250.0f), 50.0f);
    EXPECT_FLOAT_EQ(c.Map(-30.0f), 70.0f);
    c.mode = kCycleMirror;
    EXPECT_FLOAT_EQ(c.Map(130.0f), 70.0f);  // an odd cycle runs back
    EXPECT_FLOAT_EQ(c.Map(230.0f), 30.0f);
    // A full turn of the phase (times the span) is the same image.
    RampCycle repeat = c;
    repeat.mode = kCycleRepeat;
    RampCycle phased = repeat;
    phased.phase = 1.0f * c.span;
    for (float x : {3.0f, 47.0f, 151.0f}) EXPECT_FLOAT_EQ(phased.Map(x), repeat.Map(x)) << x;
    // None: only the stretch.
    c.mode = kCycleNone;
    c.stretch = 0.5f;
    EXPECT_FLOAT_EQ(c.Map(80.0f), 40.0f);
    // Span 0, and a fold count that overflows, leave the coordinate as it is.
    RampCycle zero;
    zero.mode = kCycleRepeat;
    EXPECT_FLOAT_EQ(zero.Map(12.5f), 12.5f);
    RampCycle tiny;
    tiny.mode = kCycleMirror;
    tiny.span = 1e-30f;
    tiny.inverseSpan = 1e30f;
    EXPECT_FLOAT_EQ(tiny.Map(1e10f), 1e10f);
    EXPECT_FLOAT_EQ(tiny.Map(std::numeric_limits<float>::infinity()), std::numeric_limits<float>::infinity());
}

TEST(KIV_SUITE(PowerRamp), AllPointsTogetherGiveOneFlatColour) {
    PowerRampValues v;
    for (auto& pt : v.points) pt[0] = pt[1] = 0.5f;
    for (int32_t cycle : {kCycleNone, kCycleMirror, kCycleRepeat}) {
        v.cycle = cycle;
        const PixWorld out = Ramp(v, 40, 6);
        for (int32_t x = 0; x < 40; ++x) EXPECT_EQ(PixelAt(out, x, 2), PixelAt(out, 0, 0)) << cycle << " " << x;
    }
}

TEST(KIV_SUITE(PowerRamp), RadialRingsStartAtTheFirstStop) {
    PowerRampValues v;
    v.geometry = 1;
    v.points[0][0] = 0.5f;
    v.points[1][0] = 0.6f;
    v.points[2][0] = 0.7f;
    v.points[3][0] = 0.8f;
    const PixWorld out = Ramp(v, 200, 200);
    EXPECT_EQ(PixelAt(out, 100, 100), Wide(45, 18, 130));
    // Distance 40 straight up and to the left: stop 3's colour both ways.
    EXPECT_EQ(PixelAt(out, 100, 60), Wide(255, 239, 1));
    EXPECT_EQ(PixelAt(out, 60, 100), Wide(255, 239, 1));
    EXPECT_EQ(PixelAt(out, 2, 2), Wide(212, 251, 150));
}

TEST(KIV_SUITE(PowerRamp), RendersThroughTheShell) {
    PowerRampFilter fx;
    EffectHarness h(fx);
    PixWorld source(100, 6), out(100, 6);
    FillWorld(source, Wide(10, 200, 30, 255));
    // Defaults on an opaque source: the opaque ramp.
    ASSERT_EQ(h.Render(source, out), 0);
    EXPECT_EQ(PixelAt(out, 20, 3), Wide(45, 18, 130));
    EXPECT_EQ(PixelAt(out, 60, 3), Wide(255, 239, 1));
    EXPECT_EQ(PixelAt(out, 90, 3), Wide(212, 251, 150));
    // Style A with every opacity 100: the source unchanged.
    h.Set(kStyleId, kStyleA);
    ASSERT_EQ(h.Render(source, out), 0);
    for (int32_t x = 0; x < 100; x += 9) EXPECT_EQ(PixelAt(out, x, 1), PixelAt(source, x, 1)) << x;
    // Style A with opacity 0 at stop 1: transparent there.
    h.Set(kOpacity1Id, 0);
    ASSERT_EQ(h.Render(source, out), 0);
    EXPECT_EQ(PixelAt(out, 5, 1).a, 0);
    EXPECT_EQ(PixelAt(out, 95, 1), PixelAt(source, 95, 1));
    // Mix with Original 100: the source.
    h.Set(kStyleId, kStyleRGB);
    h.Set(kMixWithOriginalId, 100);
    ASSERT_EQ(h.Render(source, out), 0);
    for (int32_t x = 0; x < 100; x += 9) EXPECT_EQ(PixelAt(out, x, 1), PixelAt(source, x, 1)) << x;
}

// The composited styles draw into a working world that an earlier render
// may have left full: a frame after renders of other ramps, radial and
// mirrored, over other apply modes (and a frame of another size between),
// is the frame of a first render, also where the world it is given was
// left full of another picture.
TEST(KIV_SUITE(PowerRamp), AFrameAfterOtherRendersIsTheFirstFramesBytes) {
    PixWorld source = LatticeAlphaWorld(67, 41, 2, 5, 3, 3, 4);
    PowerRampFilter fx;
    EffectHarness h(fx);
    h.Set(kStyleId, kStyleApplyModes);
    h.Set(kivedges::kApplyModeId, 5);
    PixWorld first(67, 41);
    ASSERT_EQ(h.Render(source, first), 0);
    h.Set(kGeometryId, 1);
    h.Set(kCycleId, kCycleMirror);
    h.Set(kivedges::kApplyModeId, 13);
    for (int32_t k = 0; k < 3; ++k) {
        PixWorld other(67, 41);
        ASSERT_EQ(h.Render(source, other), 0);
    }
    PixWorld small = LatticeAlphaWorld(30, 20, 3, 5, 3, 3, 4);
    PixWorld smallOut(30, 20);
    ASSERT_EQ(h.Render(small, smallOut), 0);
    // And a kept world of the frame's size left full of another picture.
    {
        KeptWorld left(67, 41);
        ASSERT_TRUE(left->HasPixels());
        FillWorld(*left, PixelRGBA(kWhite, 3, kWhite / 2, kWhite / 5));
    }
    h.Set(kGeometryId, 0);
    h.Set(kCycleId, kCycleNone);
    h.Set(kivedges::kApplyModeId, 5);
    PixWorld again(67, 41);
    ASSERT_EQ(h.Render(source, again), 0);
    for (int32_t y = 0; y < 41; ++y)
        for (int32_t x = 0; x < 67; ++x) ASSERT_EQ(PixelAt(again, x, y), PixelAt(first, x, y)) << x << ", " << y;
}

TEST(KIV_SUITE(PowerRamp), RampKeepsASemiTransparentSourcesAlpha) {
    PowerRampFilter fx;
    EffectHarness h(fx);
    PixWorld source = RampWorld(100, 3), out(100, 3);
    ASSERT_EQ(h.Render(source, out), 0);
    // Normal at full opacity: the ramp's colours with the source's alpha.
    const PixWorld ramp = Ramp(PowerRampValues(), 100, 3);
    for (int32_t x : {20, 31, 55, 99}) {
        Pixel expected = PixelAt(ramp, x, 1);
        expected.a = PixelAt(source, x, 1).a;
        EXPECT_EQ(PixelAt(out, x, 1), expected) << x;
    }
}

}  // namespace
}  // namespace PowerRampTests
KIV_END_DEPTH
