// "KIV Vo. Vizazuzu": the gradient, the flow's ends and bands.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

#include "BackEnd/MultiProcessing/MultiProcessor.h"
#include "effects/stylize/StylizeTestSupport.h"
#include "effects/stylize/VoVizazuzu.h"
#include "helpers/ParticleGeometry.h"
#include "platform/KernelPath.h"

KIV_BEGIN_DEPTH
namespace VoVizazuzuTests {
namespace {

using namespace VoVizazuzuFilterNS;

TEST(KIV_SUITE(VoVizazuzu), ParticleLerpHoldsItsEnds) {
    const Pixel p{10, 20, 30, 40}, q{110, 120, 130, 140};
    Pixel out;
    kivparticle::LerpPixelClamped(out, p, q, 0);
    EXPECT_EQ(out, p);
    kivparticle::LerpPixelClamped(out, p, q, -5);
    EXPECT_EQ(out, p);
    kivparticle::LerpPixelClamped(out, p, q, 256);
    EXPECT_EQ(out, q);
    kivparticle::LerpPixelClamped(out, p, q, 1000);
    EXPECT_EQ(out, q);
    kivparticle::LerpPixelClamped(out, p, q, 64);
    EXPECT_EQ(out, (Pixel{35, 45, 55, 65}));
}

struct KIV_SUITE(VoVizazuzuRun) : ::testing::Test {
    VoVizazuzuFilter describes;
};

TEST_F(KIV_SUITE(VoVizazuzuRun), OneSamplePointGivesOneColour) {
    PixWorld in = OpaqueRamp(40, 30);
    for (bool hq : {false, true}) {
        const PixWorld out = RunStylize<VoVizazuzuRenderer>(
            kVoVizazuzuFilterId, {{kSampleAId, 0.5f}, {kSampleAId + 1, 0.5f}, {kSampleBId, 0.5f}, {kSampleBId + 1, 0.5f}},
            in, {true, hq});
        const Pixel first = PixelAt(out, 0, 0);
        EXPECT_EQ(Differences(out, Uniform(40, 30, first)), 0) << hq;
        if (!hq) {
            EXPECT_EQ(first, PixelAt(in, 20, 15));
        }
    }
}

TEST_F(KIV_SUITE(VoVizazuzuRun), FlowEndsPickTheGradientEnds) {
    // Flow from alpha: transparent pixels take entry 0, opaque ones entry
    // 256 (its last entry alone in high quality), no smoothing.
    PixWorld in = OpaqueRamp(32, 16);
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x) in.GetRow(y).row[x].a = 0;
    for (bool hq : {false, true}) {
        FakeHost host;
        host.quality = hq ? 2 : 1;
        KeyFrame keyFrame(kVoVizazuzuFilterId, &host);
        keyFrame.SetValue(kFlowFromId, 3u);
        keyFrame.SetValue(kSmoothnessId, ParamFloatBits(0.0f));
        PixWorld out(32, 16);
        VoVizazuzuRenderer r(&host, &keyFrame, &in, &out, nullptr, nullptr);
        r.Render();
        EXPECT_EQ(PixelAt(out, 3, 3), r.Entry(0)) << hq;
        EXPECT_EQ(PixelAt(out, 30, 3), r.Entry(256)) << hq;
        // Values past 1 or below 0 are held to the ends.
        EXPECT_EQ(r.Shade(1.5f, 0, 0), r.Entry(256)) << hq;
        EXPECT_EQ(r.Shade(-2.0f, 0, 0), r.Entry(0)) << hq;
    }
}

// A flow value picks entry trunc(256 v) in draft and, in high quality, mixes
// that entry with the next by the fraction's 256ths (the last entry alone at
// 1); values past the ends and NaN are held to them.
TEST_F(KIV_SUITE(VoVizazuzuRun), FlowValuesPickAndMixTheirEntries) {
    PixWorld in = OpaqueRamp(40, 30);
    for (bool hq : {false, true}) {
        FakeHost host;
        host.quality = hq ? 2 : 1;
        KeyFrame keyFrame(kVoVizazuzuFilterId, &host);
        keyFrame.SetValue(kRevolveId, ParamFloatBits(75.0f));
        PixWorld out(40, 30);
        VoVizazuzuRenderer r(&host, &keyFrame, &in, &out, nullptr, nullptr);
        r.Render();
        struct Case {
            float flow;
            int32_t entry, next, weight;
        };
        const Case cases[] = {
            {std::nanf(""), 0, 0, 0}, {-1.0f, 0, 0, 0},          {0.0f, 0, 0, 0},
            {0.5f / 256, 0, 1, 128},  {100.25f / 256, 100, 101, 64}, {255.75f / 256, 255, 256, 192},
            {1.0f, 256, 256, 0},      {3.0f, 256, 256, 0},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "flow " << c.flow << " hq " << hq);
            Pixel expected = r.Entry(c.entry);
            if (hq) kivparticle::LerpPixelClamped(expected, r.Entry(c.entry), r.Entry(c.next), c.weight);
            EXPECT_EQ(r.Shade(c.flow, 0, 0), expected);
        }
    }
}

// A row of flow values shades as each value alone, on every kernel path,
// in both qualities, with the flow faded toward either end or not: values
// at, just beside and between the entries, past both ends, zeros of both
// signs, infinities and NaN, a row whose length is no multiple of eight,
// read and written from offsets that are not.
TEST_F(KIV_SUITE(VoVizazuzuRun), ARowShadesAsEachValueAlone) {
    PixWorld in = OpaqueRamp(40, 30);
    constexpr int32_t kWidth = 1203;
    std::vector<float> flow;
    for (const float v : {std::nanf(""), -std::nanf(""), INFINITY, -INFINITY, 0.0f, -0.0f, 1e-45f, -1e-45f, 1.0f,
                          std::nextafter(1.0f, 0.0f), std::nextafter(1.0f, 2.0f), 3.0f, -2.0f})
        flow.push_back(v);
    for (int32_t k = 0; k <= 256; ++k) {
        const float v = float(k) / 256;
        flow.insert(flow.end(), {v, std::nextafter(v, 0.0f), std::nextafter(v, 2.0f), (float(k) + 0.5f) / 256});
    }
    std::mt19937 random(7);
    std::uniform_real_distribution<float> spread(-0.25f, 1.25f);
    while (flow.size() < size_t(kWidth)) flow.push_back(spread(random));
    flow.resize(size_t(kWidth));
    ChannelProcessMap map(1, kWidth, false, true);
    std::uniform_int_distribution<int32_t> weight(0, 1024);
    for (int32_t x = 0; x < kWidth; ++x) map.GetRow(0)[x] = x < 3 ? 1024 * x / 2 : weight(random);
    for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
        if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
        const kivsimd::ScopedKernelPath scoped{kivsimd::KernelPath(path)};
        for (bool hq : {false, true}) {
            for (uint32_t use : {uint32_t(kFlow), uint32_t(kFadeToA), uint32_t(kFadeToB)}) {
                SCOPED_TRACE(testing::Message() << "path " << path << " hq " << hq << " chooser use " << use);
                FakeHost host;
                host.quality = hq ? 2 : 1;
                KeyFrame keyFrame(kVoVizazuzuFilterId, &host);
                keyFrame.SetValue(kRevolveId, ParamFloatBits(75.0f));
                keyFrame.SetValue(kApplyChooserId, use);
                PixWorld out(40, 30);
                VoVizazuzuRenderer r(&host, &keyFrame, &in, &out, use == kFlow ? nullptr : &map, nullptr);
                r.BuildGradient();
                // From the row's start and from pixels that are no multiple
                // of eight from it (rows that do not start on the lanes).
                for (int32_t from : {0, 1, 3}) {
                    std::vector<Pixel> row(static_cast<size_t>(kWidth));
                    r.ShadeRow(flow.data() + from, map.GetRow(0) + from, row.data() + from, kWidth - from);
                    int32_t wrong = 0;
                    for (int32_t x = from; x < kWidth; ++x) {
                        const Pixel expected = r.Shade(flow[size_t(x)], 0, x);
                        if (row[size_t(x)] == expected) continue;
                        if (++wrong <= 5) ADD_FAILURE() << "from " << from << " x " << x << " flow " << flow[size_t(x)];
                    }
                    EXPECT_EQ(wrong, 0);
                }
            }
        }
    }
}

TEST_F(KIV_SUITE(VoVizazuzuRun), AKeptFlowMapGivesANewRenderersFrame) {
    // A frame after another picture, or after a frame of another size, from
    // a kept flow map is the frame of a map of its own.
    const PixWorld ramp = OpaqueRamp(48, 30);
    for (uint32_t flowFrom : {0u, 3u, 4u}) {  // red, alpha, luminance
        SCOPED_TRACE(flowFrom);
        FakeHost host;
        KeyFrame keyFrame(kVoVizazuzuFilterId, &host);
        keyFrame.SetValue(kFlowFromId, flowFrom);
        keyFrame.SetValue(kSmoothnessId, ParamFloatBits(6.0f));
        const auto render = [&](PixWorld in, KeptFloatMap* keep) {
            PixWorld out(in.GetWidth(), in.GetHeight());
            VoVizazuzuRenderer(&host, &keyFrame, &in, &out, nullptr, nullptr, keep).Render();
            return out;
        };
        const PixWorld expected = render(ramp, nullptr);
        KeptFloatMap keep;
        PixWorld bright(48, 30), large(61, 37);
        FillWorld(bright, Pixel{Channel(kWhite), Channel(kWhite), Channel(kWhite), Channel(kWhite)});
        FillWorld(large, Pixel{Channel(kWhite), Channel(kWhite), Channel(kWhite), Channel(kWhite)});
        render(bright, &keep);
        EXPECT_EQ(Differences(render(ramp, &keep), expected), 0);
        render(large, &keep);
        EXPECT_EQ(Differences(render(ramp, &keep), expected), 0);
    }
}

TEST_F(KIV_SUITE(VoVizazuzuRun), TheGradientSampledWhileTheFlowIsReadIsTheGradientAlone) {
    // The flow map's reading bands take the gradient's entries as they go:
    // each entry must be there once, as sampled on its own, on the pool and
    // in one band, whatever the loop, the phase and the quality, as must the
    // gradient built without the reading.
    PixWorld in(97, 61);
    std::mt19937 random(11);
    std::uniform_int_distribution<int32_t> level(0, int32_t(kWhite));
    for (int32_t y = 0; y < in.GetHeight(); ++y)
        for (int32_t x = 0; x < in.GetWidth(); ++x)
            in.GetRow(y).row[x] = Pixel{Channel(level(random)), Channel(level(random)), Channel(level(random)),
                                        Channel(kWhite)};
    for (bool pool : {true, false})
        for (bool hq : {false, true})
            for (int32_t loop = 0; loop < 4; ++loop)
                for (float smooth : {0.0f, 3.0f, 20.0f})
                    for (float revolve : {0.0f, 200.0f}) {
                        SCOPED_TRACE(testing::Message() << "pool " << pool << " hq " << hq << " loop " << loop
                                                        << " smoothness " << smooth << " revolve " << revolve);
                        StylizeTestHost host;
                        host.pool = pool;
                        host.quality = hq ? 2 : 1;
                        KeyFrame keyFrame(kVoVizazuzuFilterId, &host);
                        keyFrame.SetValue(kColorLoopId, uint32_t(loop));
                        keyFrame.SetValue(kSmoothnessId, ParamFloatBits(smooth));
                        keyFrame.SetValue(kRevolveId, ParamFloatBits(revolve));
                        keyFrame.SetValue(kSampleAId, ParamFloatBits(0.1f));
                        keyFrame.SetValue(kSampleBId + 1, ParamFloatBits(0.95f));
                        PixWorld outA(97, 61), outB(97, 61);
                        VoVizazuzuRenderer beside(&host, &keyFrame, &in, &outA, nullptr);
                        beside.BuildFlowMap();
                        beside.BuildGradient();
                        VoVizazuzuRenderer alone(&host, &keyFrame, &in, &outB, nullptr);
                        alone.BuildGradient();
                        int32_t wrong = 0;
                        for (int32_t i = 0; i <= 256; ++i) {
                            const Pixel expected = alone.GradientEntry(i);
                            if (!(beside.Entry(i) == expected) && ++wrong <= 3) ADD_FAILURE() << "entry " << i;
                            if (!(alone.Entry(i) == expected) && ++wrong <= 3) ADD_FAILURE() << "alone, entry " << i;
                        }
                        EXPECT_EQ(wrong, 0);
                    }
}

// The flow map's blur passes and the shading run in slices of lines that
// the jobs take as they go, or both blurs and the shading in bands of rows
// that each job carries through: on any number of processors, and in one
// band, the frame is that of the flow map and the gradient built on this
// thread and every row shaded one after another.  The last picture, one dim
// pixel on black blurred wide, leaves flow values too small for the bands'
// sums to be exact: the frame takes the plain passes after the bands.
TEST_F(KIV_SUITE(VoVizazuzuRun), OneBandEqualsManyBands) {
    PixWorld dim(203, 157);
    for (int32_t y = 0; y < 157; ++y)
        for (int32_t x = 0; x < 203; ++x) dim.GetRow(y).row[x] = Pixel{0, 0, 0, Channel(kWhite)};
    dim.GetRow(80).row[100] = Pixel{Channel(kWhite / 255), Channel(kWhite / 255), Channel(kWhite / 255), Channel(kWhite)};
    for (const auto& [w, h, smoothness] : {std::tuple{90, 70, 10.0f}, std::tuple{203, 157, 10.0f}, std::tuple{203, 157, 40.0f}}) {
        const std::initializer_list<DistortValue> v = {
            {kRevolveId, 40}, {kColorLoopId, 2, true}, {kSmoothnessId, smoothness}};
        PixWorld ramp = OpaqueRamp(w, h);
        PixWorld& in = smoothness > 20.0f ? dim : ramp;
        for (bool hq : {false, true}) {
            StylizeSetup single(kVoVizazuzuFilterId, v, {false, hq});
            PixWorld drawn(w, h);
            VoVizazuzuRenderer byHand(&single.host, &single.keyFrame, &in, &drawn, nullptr);
            byHand.BuildFlowMap();
            byHand.BuildGradient();
            for (int32_t y = 0; y < h; ++y) byHand.RenderLine(y, 0);
            for (const int32_t processors : {0, 3, 9}) {
                SetProcessorCountOverride(processors);
                for (const bool pool : {true, false})
                    EXPECT_EQ(Differences(RunStylize<VoVizazuzuRenderer>(kVoVizazuzuFilterId, v, in, {pool, hq}), drawn),
                              0)
                        << w << "x" << h << " processors " << processors << " pool " << pool << " hq " << hq;
            }
        }
    }
    SetProcessorCountOverride(0);
}

}  // namespace
}  // namespace VoVizazuzuTests
KIV_END_DEPTH
