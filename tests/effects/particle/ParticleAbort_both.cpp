// A host that asks to stop part way through a frame: Hair, Zavozuv and
// Ruzoruz end their passes at their next question, answer the stop (517)
// and leave the mix undone; a stop asked before the render leaves the
// output as it was.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>

#include "BackEnd/MultiProcessing/MPTestHost.h"
#include "effects/framework/EffectHarness.h"
#include "effects/particle/Hair.h"
#include "effects/particle/Ruzoruz.h"
#include "effects/particle/Zavozuv.h"
#include "BackEnd/Sampling/WorldSampler.h"
#include "helpers/LightShading.h"
#include "ParticleWorlds.h"

KIV_BEGIN_DEPTH
namespace ParticleAbortTests {
namespace {

using particletest::Changed;
using particletest::OpaqueRamp;
using particletest::Picture;

// Answers "stop" to every progress question after the first `limit`.
struct StopAfter {
    std::atomic<int64_t> calls{0};
    int64_t limit = INT64_MAX;
    bool Ask() { return calls.fetch_add(1, std::memory_order_relaxed) >= limit; }
    bool Peek() const { return calls.load(std::memory_order_relaxed) >= limit; }
};

class StopAfterHost final : public FixedTestHost {
public:
    explicit StopAfterHost(bool pool) : FixedTestHost(pool) {}
    // Only the renderers' own questions are counted: the pool's waiting
    // thread asks (forced) as jobs end and whenever its wait times out.
    bool ReportProgress(int32_t, int32_t, bool force) override { return force ? stop.Peek() : stop.Ask(); }
    StopAfter stop;
};

constexpr int32_t kW = 131, kH = 203;  // several runs and tiles of rows
const Pixel kMark = PixelRGBA(1, 2, 3, 4);

// Each renderer on a frame marked beforehand; answers whether it finished.
struct Case {
    const char* name;
    bool (*render)(Host* host, const PixWorld& source, PixWorld& output);
};

bool RenderZavozuv(Host* host, const PixWorld& source, PixWorld& output) {
    using namespace ZavozuvFilterNS;
    ZavozuvParams p;
    p.duration = 1001, p.frameStart = 30030, p.fraction = 0.25;
    p.frameUnit = 1, p.generations = 12;
    p.displacement = 40;
    LightBlockValues v;
    v.lightType = 1, v.ambient = 10, v.diffuse = 100, v.specular = 50;
    p.light = EvaluateLightProperties(v, kW, kH, 1, 1, false, 1234);
    p.seed = 3;
    for (int i = 0; i < 12; ++i) p.generation.push_back({false, 20, 0.15f, 0.015f, 75});
    return ZavozuvRenderer(host, source, output, p).Render();
}

bool RenderHair(Host* host, const PixWorld& source, PixWorld& output) {
    using namespace HairFilterNS;
    HairParams p;
    p.density = 40, p.length = 45, p.thickness = 1.5f, p.curlStrength = 3, p.loopAngle = -6;
    p.growthStyle = kHeavy, p.weight = 0.25f, p.gravityAngle = 2.5f;
    return HairRenderer(host, source, output, source, source, p).Render();
}

const Case kCases[] = {{"Zavozuv", RenderZavozuv}, {"Hair", RenderHair}};

// Pixels of `w` that differ from the mark.
int32_t Touched(const PixWorld& w) {
    PixWorld marked(w.GetWidth(), w.GetHeight());
    FillWorld(marked, kMark);
    return Changed(w, marked);
}

TEST(KIV_SUITE(ParticleAbort), RenderersStopAtTheirNextQuestion) {
    const PixWorld source = Picture(kW, kH, 21);
    for (const Case& c : kCases) {
        for (const bool pool : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (pool ? " on the pool" : " on one thread"));
            StopAfterHost whole(pool);
            PixWorld finished(kW, kH);
            FillWorld(finished, kMark);
            ASSERT_TRUE(c.render(&whole, source, finished));
            const int64_t asked = whole.stop.calls.load();
            const int32_t all = Touched(finished);
            ASSERT_GT(asked, 8);
            ASSERT_GT(all, kW * kH / 2);
            // Before the render, early, half way and near the end (in the drawing).
            for (const int64_t limit : {int64_t(0), int64_t(2), asked / 2, asked - 2}) {
                SCOPED_TRACE(testing::Message() << "stop after " << limit << " of " << asked);
                StopAfterHost host(pool);
                host.stop.limit = limit;
                PixWorld out(kW, kH);
                FillWorld(out, kMark);
                EXPECT_FALSE(c.render(&host, source, out));
                // Each job asks once more at most, then ends.
                EXPECT_LE(host.stop.calls.load(), limit + 2 * (GetProcessorCount() + 2));
                const int32_t touched = Touched(out);
                if (limit == 0) {
                    EXPECT_EQ(touched, 0);
                }
                // One thread is in the same order every time: the stop
                // leaves rows undrawn, and a stop near the end comes while
                // the drawing runs, a part of it done.
                if (!pool) {
                    EXPECT_LT(touched, all);
                }
                if (!pool && limit == asked - 2) {
                    EXPECT_GT(touched, 0);
                }
            }
        }
    }
}

// A frame stopped before its bubbles are placed leaves nothing behind for
// the next: the directions kept from frame to frame are those of the seed
// that last placed every bubble.
TEST(KIV_SUITE(ParticleAbort), RuzoruzFrameAfterAStoppedOneIsAFreshFrame) {
    using namespace RuzoruzFilterNS;
    const PixWorld source = Picture(kW, kH, 9);
    RuzoruzParams p;
    p.amount = 60, p.size = 40, p.sizeSpread = 0.3f, p.amplitude = 10, p.phase = 1.3, p.drift = -20;
    p.directionSpread = 0.5f;
    p.shadingType = 0, p.shading = 0.75f;
    PixWorld fresh(kW, kH), out(kW, kH);
    p.seed = 6;
    RuzoruzRenderer plain(nullptr, source, fresh, p);
    plain.PlaceBubbles();
    const LightShader shader(p.light);
    plain.RenderBand(Rect{0, 0, int16_t(kH), int16_t(kW)}, nullptr, WorldSampler(source, 0), shader);
    ASSERT_GT(particletest::Drawn(fresh), kW * kH / 8);
    for (const bool pool : {false, true}) {
        SCOPED_TRACE(pool ? "on the pool" : "on one thread");
        StopAfterHost host(pool);
        p.seed = 5;
        ASSERT_TRUE(RuzoruzRenderer(&host, source, out, p).Render());
        p.seed = 6;
        host.stop.calls = 0, host.stop.limit = 0;
        EXPECT_FALSE(RuzoruzRenderer(&host, source, out, p).Render());
        host.stop.limit = INT64_MAX;
        FillWorld(out, PixelRGBA(0, 0, 0, 0));
        ASSERT_TRUE(RuzoruzRenderer(&host, source, out, p).Render());
        EXPECT_TRUE(particletest::SamePixels(out, fresh));
    }
}

// The whole effect: a stop before the render or at its first question
// answers 517 and leaves the mix undone (at 100 % on an opaque source the
// mix gives back the source exactly).
template <class Filter>
void ExpectStopsSkipTheMix(const char* name) {
    SCOPED_TRACE(name);
    const PixWorld source = OpaqueRamp(kW, kH);
    Filter fx;
    EffectHarness h(fx);
    h.Set(kMixWithOriginalId, 100);
    StopAfter stop;
    HostServiceTable services;
    services.progress = [](void* driver, int32_t, int32_t, int32_t) {
        return static_cast<StopAfter*>(driver)->Ask();
    };
    fx.SetHostServices(&services, &stop);
    PixWorld in = OpaqueRamp(kW, kH), mixed(kW, kH);
    ASSERT_EQ(h.Render(in, mixed), 0);
    EXPECT_EQ(Changed(mixed, source), 0);
    const int64_t asked = stop.calls.load();
    ASSERT_GT(asked, 4);
    // The first questions come from the rendering thread in a fixed order
    // (before the render, then in it); later ones from the pool's waiting
    // thread, as many as its waits take.
    for (const int64_t limit : {int64_t(0), int64_t(1), int64_t(2)}) {
        SCOPED_TRACE(testing::Message() << "stop after " << limit << " of " << asked);
        stop.calls = 0;
        stop.limit = limit;
        PixWorld input = OpaqueRamp(kW, kH), out(kW, kH);
        FillWorld(out, kMark);
        EXPECT_EQ(h.Render(input, out), 517);
        EXPECT_GT(Changed(out, source), 0);
    }
}

TEST(KIV_SUITE(ParticleAbort), EffectsAnswerTheStopAndSkipTheMix) {
    ExpectStopsSkipTheMix<HairFilterNS::HairFilter>("Hair");
    ExpectStopsSkipTheMix<ZavozuvFilterNS::ZavozuvFilter>("Zavozuv");
    ExpectStopsSkipTheMix<RuzoruzFilterNS::RuzoruzFilter>("Ruzoruz");
}

}  // namespace
}  // namespace ParticleAbortTests
KIV_END_DEPTH
