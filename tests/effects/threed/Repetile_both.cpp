// "KIV Repetile": the region repeated around the frame, degenerate regions,
// "None" and "Random", the expand mode, and bands.
#include <gtest/gtest.h>

#include "BackEnd/KeyFrames/KeyFrame.h"
#include "BackEnd/MultiProcessing/MPTestHost.h"
#include "effects/distort/DistortTestSupport.h"
#include "effects/threed/Repetile.h"
#include "params/HostFake.h"

KIV_BEGIN_DEPTH
namespace RepetileTests {
namespace {

using namespace RepetileFilterNS;

PixWorld Keep(const PixWorld& w) {
    PixWorld copy(w.GetWidth(), w.GetHeight());
    w.CopyTo(copy);
    return copy;
}

// The renderer straight, with the mode set.
PixWorld RunRepetile(PixWorld& in, std::initializer_list<DistortValue> values, bool pool = true) {
    RepetileFilter describes;
    FixedTestHost host(pool);
    KeyFrame keyFrame(kRepetileFilterId, &host);
    for (const DistortValue& v : values)
        keyFrame.SetValue(v.id, v.integer ? uint32_t(int32_t(v.value)) : ParamFloatBits(v.value));
    PixWorld out(in.GetWidth(), in.GetHeight());
    RepetileRenderer renderer(&host, &keyFrame, &in, &out);
    renderer.Render();
    return out;
}

TEST(KIV_SUITE(Repetile), DefaultsKeepTheMiddleHalfAndSurroundItWithCopies) {
    PixWorld in = RampWorld(40, 20);
    DistortSubject<RepetileFilter> s;
    const PixWorld out = Keep(s.Render(in));
    // Region 10..30 x 5..15, anchored at its top-left corner: pixel (x, y)
    // shows the region pixel at ((x - 10) mod 20 + 10, (y - 5) mod 10 + 5).
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 40; ++x) {
            const int32_t sx = ((x - 10) % 20 + 20) % 20 + 10, sy = ((y - 5) % 10 + 10) % 10 + 5;
            EXPECT_EQ(PixelAt(out, x, y), PixelAt(in, sx, sy)) << x << ", " << y;
        }
}

TEST(KIV_SUITE(Repetile), DegenerateRegionsGiveATransparentFrame) {
    PixWorld in = OpaqueRamp(30, 20);
    EXPECT_EQ(ClearPixels(RunRepetile(in, {{kBottomRightId, 0.2f}})), 30 * 20);      // left of "Tile Top-Left"
    EXPECT_EQ(ClearPixels(RunRepetile(in, {{kBottomRightId + 1, 0.1f}})), 30 * 20);  // above it
    EXPECT_EQ(ClearPixels(RunRepetile(in, {{kBottomRightId, 0.28f}})), 30 * 20);     // narrower than a pixel
    EXPECT_EQ(ClearPixels(RunRepetile(in, {})), 0);
}

TEST(KIV_SUITE(Repetile), NoneShowsTileZeroOnly) {
    PixWorld in = OpaqueRamp(40, 20);
    DistortSubject<RepetileFilter> s;
    s.harness.Set(kTileTypeId, kNone - 1);
    s.harness.Set(kHardEdgesId, 1);
    const PixWorld out = Keep(s.Render(in));
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 40; ++x) {
            const bool tile0 = x >= 10 && x < 30 && y >= 5 && y < 15;
            EXPECT_EQ(PixelAt(out, x, y), tile0 ? PixelAt(in, x, y) : (Pixel{0, 0, 0, 0})) << x << ", " << y;
        }
    // With the region far right, "None" still shows nothing outside tile 0
    // (the tile to its left would otherwise fall back into the layer).
    const PixWorld r =
        RunRepetile(in, {{kTileTypeId, kNone - 1, true}, {kHardEdgesId, 1, true}, {kTopLeftId, 0.6f}, {kBottomRightId, 0.9f}});
    for (int32_t x = 0; x < 24; ++x) EXPECT_EQ(PixelAt(r, x, 10), (Pixel{0, 0, 0, 0})) << x;
}

TEST(KIV_SUITE(Repetile), CheckerTypesMirrorTheOddTiles) {
    PixWorld in = OpaqueRamp(40, 20);
    DistortSubject<RepetileFilter> s;
    s.harness.Set(kTileTypeId, kCheckerFlipH - 1);
    s.harness.Set(kHardEdgesId, 1);
    const PixWorld out = Keep(s.Render(in));
    // Tile column -1 (x 0..9) is odd: mirrored, x' = rw - iu (20 - iu).
    for (int32_t x = 1; x < 10; ++x) {
        const int32_t iu = x - 10 + 20;
        EXPECT_EQ(PixelAt(out, x, 8), PixelAt(in, 20 - iu + 10, 8)) << x;
    }
    // Tile (0, 0) is even: unchanged.
    EXPECT_EQ(PixelAt(out, 12, 8), PixelAt(in, 12, 8));
}

TEST(KIV_SUITE(Repetile), RandomIsFixedBySeed) {
    EXPECT_EQ(RandomTileType(-850, 0, 0), kRepeat);  // o + m = 0
    for (int32_t c = -3; c < 4; ++c)
        for (int32_t r = -3; r < 4; ++r) {
            const int32_t t = RandomTileType(c, r, 7);
            EXPECT_GE(t, kRepeat);
            EXPECT_LE(t, kRosette);
        }
    PixWorld in = OpaqueRamp(64, 48);
    auto render = [&](float seed) {
        return RunRepetile(in, {{kTileTypeId, kRandom - 1, true}, {kSeedId, seed}, {kTopLeftId, 0.4f}, {kTopLeftId + 1, 0.4f},
                        {kBottomRightId, 0.6f}, {kBottomRightId + 1, 0.6f}, {kHardEdgesId, 1, true}});
    };
    EXPECT_EQ(Differences(render(3), render(3)), 0);
    EXPECT_GT(Differences(render(3), render(11)), 0);
}

TEST(KIV_SUITE(Repetile), ExpandModeTilesTheWholeLayerAndBandsDoNotMatter) {
    PixWorld in = OpaqueRamp(50, 30);
    // Expand mode with nothing expanded: the layer itself.
    EXPECT_EQ(Differences(RunRepetile(in, {{kModeId, 0, true}}), in), 0);
    // Soft region edges with fractional corners, on one band and on the pool.
    const std::initializer_list<DistortValue> soft = {
        {kTopLeftId, 0.213f}, {kTopLeftId + 1, 0.31f}, {kBottomRightId, 0.77f}, {kOffsetId, 0.43f}, {kTileTypeId, 8, true}};
    const PixWorld pooled = RunRepetile(in, soft, true), single = RunRepetile(in, soft, false);
    EXPECT_EQ(Differences(pooled, single), 0);
    EXPECT_GT(Differences(pooled, in), 500);
    // Expand mode blending borders: the seams are softened.
    const PixWorld blended = RunRepetile(in, {{kModeId, 0, true}, {kBlendBordersId, 0.5f}, {kExpandLeftId, 10.0f}});
    EXPECT_GT(Differences(blended, RunRepetile(in, {{kModeId, 0, true}, {kExpandLeftId, 10.0f}})), 0);
}

// A world of every alpha: the samplers and the aligned copy must agree on
// partly transparent pixels too.
PixWorld Speckled(int32_t w, int32_t h) {
    PixWorld world(w, h);
    uint32_t state = 99;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            state = state * 1103515245u + 12345u;
            const uint32_t v = state >> 8;
            world.GetRow(y).row[x] = PixelRGBA(int32_t(v % kWhite), int32_t((v >> 3) % kWhite), int32_t((v >> 7) % kWhite),
                                               int32_t((v >> 11) % (kWhite + 1)));
        }
    return world;
}

// Opaque but for one clear or partly transparent pixel in every 23 (each
// falls at another place of a run of pixels), with a clear stripe whose
// colour bytes are not zero.
PixWorld SparselyTransparent(int32_t w, int32_t h) {
    PixWorld world = OpaqueRamp(w, h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const int32_t k = y * w + x;
            Channel& a = world.GetRow(y).row[x].a;
            if (k % 23 == 5) a = Channel(k % 2 ? 0 : kWhite / 3);
            if (x >= w / 2 && x < w / 2 + 40) a = 0;
        }
    return world;
}

TEST(KIV_SUITE(Repetile), AlignedRowsAreThePlainSamplersPixels) {
    RepetileFilter describes;
    PixWorld speckled = Speckled(40, 24), opaque = OpaqueRamp(40, 24), sparse = SparselyTransparent(200, 24);
    // Corners on whole pixels (fractions exact in binary): region mode with
    // every tile type and offsets that move the anchor, then expand mode.
    for (PixWorld* world : {&speckled, &opaque, &sparse})
    for (int32_t type = 0; type < 11; ++type)
        for (float offset : {0.5f, 0.25f, 0.875f})
            for (int32_t quality : {1, 2})
                for (bool region : {true, false}) {
                    FakeHost host;
                    host.quality = quality;
                    KeyFrame keyFrame(kRepetileFilterId, &host);
                    keyFrame.SetValue(kTileTypeId, uint32_t(type));
                    keyFrame.SetFloat(kSeedId, 5.0f);
                    keyFrame.SetValue(kModeId, region ? 1u : 0u);
                    keyFrame.SetFloat(kTopLeftId, 0.125f);
                    keyFrame.SetFloat(kTopLeftId + 1, 0.25f);
                    keyFrame.SetFloat(kBottomRightId, 0.625f);
                    keyFrame.SetFloat(kOffsetId, offset);
                    keyFrame.SetFloat(kOffsetId + 1, 1.0f - offset);
                    keyFrame.SetFloat(kExpandRightId, 7.0f);
                    PixWorld& in = *world;
                    PixWorld aligned(in.GetWidth(), in.GetHeight()), plain(in.GetWidth(), in.GetHeight());
                    RepetileRenderer a(&host, &keyFrame, &in, &aligned);
                    ASSERT_TRUE(a.IsAligned());
                    a.Render();
                    RepetileRenderer b(&host, &keyFrame, &in, &plain);
                    b.UsePlainRows();
                    b.Render();
                    EXPECT_EQ(Differences(aligned, plain), 0)
                        << "type " << type << " offset " << offset << " quality " << quality << " region " << region;
                }
}

}  // namespace
}  // namespace RepetileTests
KIV_END_DEPTH
