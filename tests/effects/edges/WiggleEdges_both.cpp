// "KIV Wiggle Edges": the parameter mapping's documented values, the map
// view, the line over an opaque disc, keying on the line, and that the
// bumps move with time but not with the band split.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BackEnd/KeyFrames/KeyFrame.h"
#include "BackEnd/MultiProcessing/MPTestHost.h"
#include "XPlatform/Classes/KeptWorld.h"
#include "effects/edges/EdgeTestSupport.h"
#include "effects/edges/WiggleEdges.h"
#include "platform/KernelPath.h"
#include "effects/framework/EffectHarness.h"
#include "params/FrameworkIds.h"

KIV_BEGIN_DEPTH
namespace WiggleEdgesTests {
namespace {

using namespace WiggleEdgesFilterNS;

void SetFloat(KeyFrame& k, int32_t id, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    k.SetValue(uint32_t(id), bits);
}

// The parameters' defaults (with changes) for a width x height frame.
struct Defaults {
    FixedTestHost host{false};
    WiggleEdgesFilter described;
    KeyFrame key{kWiggleEdgesFilterId, &host};
    WiggleEdgesParams Read(int32_t width, int32_t height) {
        WiggleEdgesParams p(host);
        p.Read(key, width, height, false);
        return p;
    }
};

// An opaque disc of radius 30 about (60, 40) on a transparent 120 x 80 frame.
PixWorld Disc() {
    PixWorld w(120, 80);
    for (int32_t y = 0; y < 80; ++y)
        for (int32_t x = 0; x < 120; ++x) {
            const int32_t dx = x - 60, dy = y - 40;
            w.GetRow(y).row[x] = dx * dx + dy * dy < 900 ? PixelRGBA(kWhite / 2, kWhite / 4, kWhite, kWhite)
                                                         : PixelRGBA(0, 0, 0, 0);
        }
    return w;
}

PixWorld RenderOf(const WiggleEdgesParams& p, const PixWorld& source, int32_t bands = 0) {
    PixWorld out(source.GetWidth(), source.GetHeight());
    EXPECT_TRUE(WiggleEdgesRenderer(nullptr, nullptr, source, out, p, bands).Render());
    return out;
}

TEST(KIV_SUITE(WiggleEdges), ApplyModeCodesSkipTheSoftDissolves) {
    const int32_t cases[][2] = {{0, 0}, {18, 18}, {19, 33}, {20, 34}, {21, 19}, {34, 32}};
    for (const auto& c : cases) EXPECT_EQ(WiggleApplyMode(c[0]), c[1]) << c[0];
}

TEST(KIV_SUITE(WiggleEdges), ParameterMappingGivesTheDocumentedValues) {
    Defaults d;
    WiggleEdgesParams p = d.Read(200, 100);
    // minDim 100: k = 100 x 0.25 x 0.24 + 1.5 = 7.5.
    EXPECT_FLOAT_EQ(p.edgeLevel, 0.5f);
    EXPECT_FLOAT_EQ(p.cellSize, 100.0f * 0.333f / 22.0f);
    EXPECT_FLOAT_EQ(p.mapBlur, 7.5f);
    EXPECT_FLOAT_EQ(p.waveBlur, p.cellSize * 1.3f);
    EXPECT_FLOAT_EQ(p.softness, (1.0f - 0.075f + 1.0f) * 0.1f);
    EXPECT_FLOAT_EQ(p.freqJitter, 0.4f);
    EXPECT_EQ(p.seed, 0);
    EXPECT_EQ(p.channel, 3);
    EXPECT_FLOAT_EQ(p.splatLevel, float((0.5 + 0.05) * 255.0));
    // Edge Offset 1 and -1 never reach level 0 or 1.
    SetFloat(d.key, kEdgeOffsetId, 1.0f);
    EXPECT_FLOAT_EQ(d.Read(200, 100).edgeLevel, 0.0001f);
    SetFloat(d.key, kEdgeOffsetId, -1.0f);
    EXPECT_FLOAT_EQ(d.Read(200, 100).edgeLevel, 0.9999f);
}

TEST(KIV_SUITE(WiggleEdges), DrawsTheLineOnTheEdgeAndMovesWithTime) {
    Defaults d;
    WiggleEdgesParams p = d.Read(120, 80);
    const PixWorld source = Disc();
    p.timeSec = 0.25f;
    const PixWorld out = RenderOf(p, source);
    // Far inside the disc and far outside it: the layer as it is.
    EXPECT_EQ(PixelAt(out, 60, 40), PixelAt(source, 60, 40));
    EXPECT_EQ(PixelAt(out, 2, 2).a, 0);
    // On the edge: the line, opaque.
    int32_t lit = 0;
    for (int32_t x = 85; x < 95; ++x) lit += PixelAt(out, x, 40).a == kWhite && PixelAt(out, x, 40) != PixelAt(source, x, 40);
    EXPECT_GT(lit, 0);
    // The same frame on one band and on many; another time moves the line.
    const PixWorld one = RenderOf(p, source, 1), many = RenderOf(p, source, 7);
    for (int32_t y = 0; y < 80; ++y)
        for (int32_t x = 0; x < 120; ++x) ASSERT_EQ(PixelAt(one, x, y), PixelAt(many, x, y)) << x << ", " << y;
    WiggleEdgesParams later = p;
    later.timeSec = 0.5f;
    const PixWorld moved = RenderOf(later, source);
    bool differs = false;
    for (int32_t y = 0; y < 80 && !differs; ++y)
        for (int32_t x = 0; x < 120; ++x) differs |= PixelAt(moved, x, y) != PixelAt(out, x, y);
    EXPECT_TRUE(differs);
    // Speed 0: the bumps stand still.
    WiggleEdgesParams still = p, stillLater = p;
    still.speedHz = stillLater.speedHz = 0.0f;
    stillLater.timeSec = 0.5f;
    const PixWorld a = RenderOf(still, source), b = RenderOf(stillLater, source);
    for (int32_t y = 0; y < 80; ++y)
        for (int32_t x = 0; x < 120; ++x) ASSERT_EQ(PixelAt(a, x, y), PixelAt(b, x, y)) << x << ", " << y;
    // The working worlds the renders above gave back hold their pixels: the
    // first frame again is the same.
    const PixWorld again = RenderOf(p, source);
    for (int32_t y = 0; y < 80; ++y)
        for (int32_t x = 0; x < 120; ++x) ASSERT_EQ(PixelAt(again, x, y), PixelAt(out, x, y)) << x << ", " << y;
}

// An output of another size than the source: the compositor's layers take
// the output's size, so the frame depends on the source alone (not on what
// lies beside the layers in memory) and is clear beyond the source, in every
// composite order and apply mode, dissolve included.
TEST(KIV_SUITE(WiggleEdges), AnOutputOfAnotherSizeReadsNothingBeyondTheSource) {
    Defaults d;
    const PixWorld source = Disc();
    const auto renderInto = [&](const WiggleEdgesParams& p, int32_t width, int32_t height) {
        PixWorld out(width, height);
        EXPECT_TRUE(WiggleEdgesRenderer(nullptr, nullptr, source, out, p, 0).Render());
        return out;
    };
    const int32_t sizes[][2] = {{150, 100}, {90, 60}};
    for (const auto& size : sizes)
        for (const int32_t composite : {0, 1})
            for (const int32_t mode : {0, 5, 17}) {
                WiggleEdgesParams p = d.Read(120, 80);
                p.composite = composite;
                p.applyMode = mode;
                const std::string where = std::to_string(size[0]) + " x " + std::to_string(size[1]) + ", composite " +
                                          std::to_string(composite) + ", mode " + std::to_string(mode);
                const PixWorld first = renderInto(p, size[0], size[1]);
                // Worlds of white beside whatever the next render allocates.
                std::vector<std::unique_ptr<PixWorld>> filler;
                for (int32_t i = 0; i < 4; ++i) {
                    filler.push_back(std::make_unique<PixWorld>(size[0] + i, size[1]));
                    for (int32_t y = 0; y < filler.back()->GetHeight(); ++y)
                        for (int32_t x = 0; x < filler.back()->GetWidth(); ++x)
                            filler.back()->GetRow(y).row[x] = PixelRGBA(kWhite, kWhite, kWhite, kWhite);
                }
                const PixWorld second = renderInto(p, size[0], size[1]);
                for (int32_t y = 0; y < size[1]; ++y)
                    for (int32_t x = 0; x < size[0]; ++x) {
                        ASSERT_EQ(PixelAt(first, x, y), PixelAt(second, x, y)) << where << " at " << x << ", " << y;
                        if (x >= 120 || y >= 80) {
                            ASSERT_EQ(PixelAt(first, x, y).a, 0) << where << " at " << x << ", " << y;
                        }
                    }
            }
}

TEST(KIV_SUITE(WiggleEdges), MapViewIsOpaqueGreyAndKeyOnLineCutsTheSource) {
    Defaults d;
    WiggleEdgesParams p = d.Read(120, 80);
    const PixWorld source = Disc();
    p.showMap = true;
    const PixWorld map = RenderOf(p, source);
    for (int32_t y = 0; y < 80; y += 5)
        for (int32_t x = 0; x < 120; ++x) {
            const Pixel g = PixelAt(map, x, y);
            ASSERT_EQ(g.a, kWhite);
            ASSERT_EQ(g.r, g.g);
            ASSERT_EQ(g.g, g.b);
        }
    EXPECT_EQ(PixelAt(map, 60, 40).r, kWhite);
    EXPECT_EQ(PixelAt(map, 2, 2).r, 0);
    // Key on Line without a fill: the source's colours, its alpha cut where
    // the line is.
    WiggleEdgesParams key = d.Read(120, 80);
    key.lineKey = 1;
    const PixWorld keyed = RenderOf(key, source);
    int32_t cut = 0;
    for (int32_t y = 0; y < 80; ++y)
        for (int32_t x = 0; x < 120; ++x) {
            const Pixel o = PixelAt(keyed, x, y), s = PixelAt(source, x, y);
            ASSERT_EQ(o.r, s.r);
            ASSERT_EQ(o.b, s.b);
            ASSERT_LE(o.a, s.a);
            cut += o.a < s.a;
        }
    EXPECT_GT(cut, 0);
    EXPECT_EQ(PixelAt(keyed, 60, 40), PixelAt(source, 60, 40));
}

// The smoothed lines and the lines kept for the final keying are worlds an
// earlier render may have left full: a frame after kept worlds of its size
// were filled with another picture has the first frame's bytes, for each
// line key at the high quality.
TEST(KIV_SUITE(WiggleEdges), AFrameOverLeftWorldsIsTheFirstFrame) {
    const PixWorld source = Disc();
    Defaults d;
    for (const int32_t key : {0, 1, 2}) {
        WiggleEdgesParams p = d.Read(120, 80);
        p.highQuality = 1;
        p.lineKey = key;
        p.timeSec = 0.3f;
        const PixWorld first = RenderOf(p, source, 3);
        {
            std::vector<std::unique_ptr<KeptWorld>> left;
            for (size_t k = 0; k < KeptWorld::kKept; ++k) {
                left.push_back(std::make_unique<KeptWorld>(120, 80));
                FillWorld(**left.back(), PixelRGBA(kWhite, 5, kWhite / 3, kWhite / 2));
            }
        }
        const PixWorld again = RenderOf(p, source, 3);
        for (int32_t y = 0; y < 80; ++y)
            for (int32_t x = 0; x < 120; ++x)
                ASSERT_EQ(PixelAt(again, x, y), PixelAt(first, x, y)) << "key " << key << " at " << x << ", " << y;
    }
}

// The steps after the lines on each row in turn give the bytes of the same
// steps as whole-frame passes one after another, and print the same trace
// lines: every line key, fill and area key, both composite orders, apply
// modes done in rows and the dissolve (whole-world passes), both qualities,
// one band, three and the pool's count, on every kernel path, over a picture
// of clear, soft and opaque runs of an odd size.
TEST(KIV_SUITE(WiggleEdges), LineStepsInRowsGiveThePassesBytes) {
    Defaults d;
    const PixWorld source = LatticeAlphaWorld(121, 77, 5, 9, 7, 3, 5);
    const int32_t modes[] = {0, 5, 13, 17};
    const int32_t bandCounts[] = {1, 3, 0};
    const auto render = [&](const WiggleEdgesParams& p, int32_t bands, bool inRows, std::string& trace) {
        PixWorld out(source.GetWidth(), source.GetHeight());
        FillWorld(out, PixelRGBA(3, kWhite, 9, kWhite / 2));
        WiggleEdgesRenderer renderer(nullptr, nullptr, source, out, p, bands);
        renderer.SetLinesInRows(inRows);
        testing::internal::CaptureStdout();
        const bool done = renderer.Render();
        trace = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(done);
        return out;
    };
    for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
        if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
        kivsimd::ScopedKernelPath scoped{kivsimd::KernelPath(path)};
        for (int32_t k = 0; k < 27; ++k) {
            WiggleEdgesParams p = d.Read(121, 77);
            p.timeSec = 0.35f;
            p.lineKey = k % 3;
            p.fill = k / 3 % 3;
            p.areaKey = k / 9;
            p.composite = (k + path) % 2;
            p.applyMode = modes[(k + path) % 4];
            p.highQuality = k / 2 % 2;
            const int32_t bands = bandCounts[k % 3];
            const std::string where = std::string(kivsimd::KernelPathName(kivsimd::KernelPath(path))) + " key " +
                                      std::to_string(p.lineKey) + " fill " + std::to_string(p.fill) + " area " +
                                      std::to_string(p.areaKey) + " composite " + std::to_string(p.composite) +
                                      " mode " + std::to_string(p.applyMode) + " quality " +
                                      std::to_string(p.highQuality) + " bands " + std::to_string(bands);
            std::string rowsTrace, passesTrace;
            const PixWorld rows = render(p, bands, true, rowsTrace);
            const PixWorld passes = render(p, bands, false, passesTrace);
            ASSERT_EQ(rowsTrace, passesTrace) << where;
            for (int32_t y = 0; y < source.GetHeight(); ++y)
                for (int32_t x = 0; x < source.GetWidth(); ++x)
                    ASSERT_EQ(PixelAt(rows, x, y), PixelAt(passes, x, y)) << where << " at " << x << ", " << y;
        }
    }
}

TEST(KIV_SUITE(WiggleEdges), TableAndShell) {
    WiggleEdgesFilter fx;
    const std::vector<ParamTableRow>& rows = fx.GetParamTable();
    ASSERT_EQ(rows.size(), 93u);
    EXPECT_EQ(fx.GetEffectId(), 255);
    EXPECT_EQ(fx.GetOutFlags() & 4u, 4u);
    EXPECT_EQ(rows[2].id, kAmplitudeId);
    EXPECT_EQ(rows[4].count, 3);
    EXPECT_EQ(rows[14].id, kivedges::kApplyModeId);
    EXPECT_EQ(rows[14].count, 35);
    EXPECT_EQ(rows[22].id, kivedges::kRandomSeedId);
    EXPECT_EQ(rows[23].id, kMixWithOriginalId);
    EXPECT_EQ(rows[24].id, kivedges::kApplyChooserId);
    EXPECT_EQ(rows[25].id, kTrkHelpId);
    const int32_t* ids = fx.GetCompactViewParamIds();
    int32_t n = 0;
    while (ids[n] != -1) ++n;
    EXPECT_EQ(n, 15);
    EffectHarness h(fx);
    PixWorld source = Disc(), out(120, 80);
    h.Set(kShowMapId, 1);
    ASSERT_EQ(h.Render(source, out), 0);
    EXPECT_EQ(PixelAt(out, 60, 40), PixelRGBA(kWhite, kWhite, kWhite, kWhite));
    EXPECT_EQ(PixelAt(out, 2, 2), PixelRGBA(0, 0, 0, kWhite));
}

}  // namespace
}  // namespace WiggleEdgesTests
KIV_END_DEPTH
