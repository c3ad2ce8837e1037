// "KIV Ripple Pulse": a pulse that never changes gives no rings, a flat bump
// map and a grey centre; a change in its history moves the picture.
#include <gtest/gtest.h>

#include "effects/distort/DistortTestSupport.h"
#include "effects/distort/RipplePulse.h"

KIV_BEGIN_DEPTH
namespace RipplePulseTests {
namespace {

using namespace RipplePulseFilterNS;

PixWorld RunPulse(std::initializer_list<DistortValue> values, PixWorld& in, int32_t quality) {
    FakeHost host;
    host.quality = quality;
    KeyFrame kf(kRipplePulseFilterId, &host);
    for (const DistortValue& v : values)
        kf.SetValue(v.id, v.integer ? uint32_t(int32_t(v.value)) : ParamFloatBits(v.value));
    PixWorld out(in.GetWidth(), in.GetHeight());
    RipplePulseRenderer r(&host, &kf, &in, &out, nullptr, PulseTiming{});
    r.Render();
    PixWorld copy(in.GetWidth(), in.GetHeight());
    out.CopyTo(copy);
    return copy;
}

TEST(KIV_SUITE(RipplePulse), AStillPulseMakesNoRings) {
    RipplePulseFilter described;
    PixWorld in = OpaqueRamp(30, 20);
    EXPECT_EQ(Differences(RunPulse({{kPulseId, 3.0f}}, in, 1), in), 0);
    PixWorld bump = RunPulse({{kPulseId, 0.0f}, {kBumpMapId, 1.0f, true}}, in, 2);
    const Channel grey = FromChannel8(128), centre = FromChannel8(127);
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 30; ++x) {
            const Pixel expected = x == 15 && y == 10 ? Pixel{centre, centre, centre, centre} : Pixel{grey, grey, grey, grey};
            EXPECT_EQ(PixelAt(bump, x, y), expected) << x << ", " << y;
        }
}

TEST(KIV_SUITE(RipplePulse), TheProfileCarriesThePulseHistory) {
    RipplePulseFilter described;
    FakeHost host;
    KeyFrame kf(kRipplePulseFilterId, &host);
    kf.SetValue(kPulseId, ParamFloatBits(2.0f));
    kf.SetValue(kBumpMapId, 1u);
    PixWorld in = OpaqueRamp(8, 8), out(8, 8);
    RipplePulseRenderer r(&host, &kf, &in, &out, nullptr, PulseTiming{});
    // A still pulse of 2 with amplitude 1: every bump entry is 2 x 64.
    for (int32_t i = 0; i < kProfileSize; ++i) EXPECT_FLOAT_EQ(r.Profile()[i], 128.0f) << i;
}

}  // namespace
}  // namespace RipplePulseTests
KIV_END_DEPTH
