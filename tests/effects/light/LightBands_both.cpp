// The light effects render the same frame on one band as on many.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "BackEnd/MultiProcessing/MultiProcessor.h"
#include "effects/light/LightRays.h"
#include "effects/light/LightSmear.h"
#include "effects/light/LightSweep.h"
#include "effects/light/LightTestSupport.h"
#include "effects/light/Spotlight.h"

// Renders one ramp picture through each listed light filter twice, with the processor count
// overridden to 1 and then to 7, and expects the two frames to match. A table supplies a factory
// and a parameter setter for each case. Every pass builds its own filter and harness and applies
// the same setter, so the override is the only input that differs.
KIV_BEGIN_DEPTH
namespace LightBandsTests {
namespace {

struct Subject {
    const char* name;
    // A factory, not an instance: a filter reused for the second pass could bring along what it
    // kept from the first.
    std::function<std::unique_ptr<KIVEffectFilter>()> make;
    std::function<void(EffectHarness&)> set;
};

TEST(KIV_SUITE(LightBands), OneBandEqualsManyBands) {
    const Subject subjects[] = {
        {"Light Sweep", [] { return std::make_unique<KIVLightSweepFilterNS::LightSweepFilter>(); },
         [](EffectHarness&) {}},
        {"Spotlight", [] { return std::make_unique<KIVSpotlightFilterNS::SpotlightFilter>(); },
         [](EffectHarness& h) { h.Set(KIVSpotlightFilterNS::kConeAngleId, 40.0); }},
        {"Spotlight gel", [] { return std::make_unique<KIVSpotlightFilterNS::SpotlightFilter>(); },
         [](EffectHarness& h) {
             h.Set(KIVSpotlightFilterNS::kConeAngleId, 40.0);
             h.Set(KIVSpotlightFilterNS::kRenderId, KIVSpotlightFilterNS::kGelAdd);
         }},
        {"Light Rays", [] { return std::make_unique<LightRaysFilterNS::LightRaysFilter>(); },
         [](EffectHarness& h) { h.Set(LightRaysFilterNS::kRadiusId, 4.0); }},
        {"Light Blast", [] { return std::make_unique<LightBlastFilterNS::LightBlastFilter>(); },
         [](EffectHarness& h) { h.Set(kivlight::kLightFocusId, 30.0); }},
        {"Light Tornado", [] { return std::make_unique<LightTornadoFilterNS::LightTornadoFilter>(); },
         [](EffectHarness& h) { h.Set(kivlight::kHaloAlphaId, 1); }},
        {"Light Whirl", [] { return std::make_unique<LightWhirlFilterNS::LightWhirlFilter>(); },
         [](EffectHarness& h) { h.Set(kivlight::kThresholdId, 60.0); }},
    };
    const PixWorld src = RampWorld(53, 37);
    for (const Subject& s : subjects) {
        PixWorld results[2] = {PixWorld(53, 37), PixWorld(53, 37)};
        for (int i = 0; i < 2; ++i) {
            // Set before the render it is meant to affect. The 37 rows do not divide evenly by 7:
            // five each leaves two over.
            SetProcessorCountOverride(i == 0 ? 1 : 7);
            const std::unique_ptr<KIVEffectFilter> fx = s.make();
            EffectHarness h(*fx);
            s.set(h);
            results[i] = kivlighttest::RenderCopy(h, src);
        }
        // Done before the check and for each subject, so a count of 7 does not stay set for
        // whatever runs next.
        SetProcessorCountOverride(0);
        EXPECT_TRUE(kivlighttest::SameWorlds(results[0], results[1])) << s.name;
    }
}

}  // namespace
}  // namespace LightBandsTests
KIV_END_DEPTH
