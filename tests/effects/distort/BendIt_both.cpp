// "KIV Bend It": the empty strip, the nearly straight strip of "Bend" 0 and
// the clear outside.
#include <gtest/gtest.h>

#include "effects/distort/BendIt.h"
#include "effects/distort/DistortTestSupport.h"

KIV_BEGIN_DEPTH
namespace BendItTests {
namespace {

using namespace BendItFilterNS;

PixWorld RunBend(std::initializer_list<DistortValue> values, PixWorld& in, int32_t quality) {
    FakeHost host;
    host.quality = quality;
    KeyFrame kf(kBendItFilterId, &host);
    for (const DistortValue& v : values)
        kf.SetValue(v.id, v.integer ? uint32_t(int32_t(v.value)) : ParamFloatBits(v.value));
    PixWorld out(in.GetWidth(), in.GetHeight());
    FillWorld(out, PixelRGBA(1, 2, 3, 4));
    BendItRenderer r(&host, &kf, &in, &out);
    r.Render();
    PixWorld copy(in.GetWidth(), in.GetHeight());
    out.CopyTo(copy);
    return copy;
}

TEST(KIV_SUITE(BendIt), StartOnEndIsClearAndAStraightStripShowsTheInput) {
    BendItFilter described;
    PixWorld in = OpaqueRamp(64, 48);
    EXPECT_EQ(ClearPixels(RunBend({{kEndId, 0.5f}}, in, 2)), 64 * 48);
    // Bend 0: the strip from (32, 24) to (64, 24), 32 / pi wide on each side,
    // and the part before Start bent back: the middle band shows the input.
    PixWorld straight = RunBend({}, in, 1);
    for (int32_t x : {2, 20, 40, 60}) EXPECT_EQ(PixelAt(straight, x, 24), PixelAt(in, x, 24)) << x;
    EXPECT_EQ(PixelAt(straight, 40, 0), (Pixel{0, 0, 0, 0}));
    EXPECT_EQ(PixelAt(straight, 40, 47), (Pixel{0, 0, 0, 0}));
    // Full bend curls the strip: the band is no longer the input.
    EXPECT_GT(Differences(RunBend({{kBendId, 100.0f}}, in, 2), straight), 0);
    // Prestart "None": nothing before Start in draft.
    PixWorld none = RunBend({{kPrestartId, 0.0f, true}}, in, 1);
    EXPECT_EQ(PixelAt(none, 10, 24), (Pixel{0, 0, 0, 0}));
    EXPECT_EQ(PixelAt(none, 40, 24), PixelAt(in, 40, 24));
}

}  // namespace
}  // namespace BendItTests
KIV_END_DEPTH
