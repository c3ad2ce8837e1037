// The running sum of a parameter over earlier frames: the cached sum equals
// the plain re-read bit for bit, reads only the frames it has not seen while
// the parameter's animation stays, and starts over when it changes or the
// host cannot tell.
#include <gtest/gtest.h>

#include <cmath>

#include "effects/framework/EffectHarness.h"
#include "effects/transitions/GridWipe.h"
#include "helpers/FrameSumCache.h"
#include "shell/ParamValues.h"
#include "XPlatform/Toolbox/HostKinds.h"

namespace FrameSumCacheTests {
namespace {

// A host whose parameter varies with time and whose animation signature the
// test sets (none: the host cannot tell).
struct VaryingHost {
    static int32_t Value(int32_t time) { return 1638 + int32_t((int64_t(time) * 7919) % 300000); }
    HostServiceTable services;
    uint64_t signature = 1;
    bool tells = true;
    int32_t checkouts = 0;
    int32_t offset = 0;  // added to every value: an edit of the animation
    void Attach(FilterShell& shell) {
        services.checkoutParam = [](int32_t, ParamDef* r, int32_t time, void* driver, bool, int32_t) {
            auto* self = static_cast<VaryingHost*>(driver);
            ++self->checkouts;
            r->u.value = Value(time) + self->offset;
            return 0;
        };
        services.animationSignature = [](void* driver, int32_t, uint64_t* out) {
            auto* self = static_cast<VaryingHost*>(driver);
            *out = self->signature;
            return self->tells;
        };
        shell.SetHostServices(&services, this);
    }
};

// The sum read plainly, in the documented order.
float PlainSum(FilterShell& shell, int32_t id, int32_t t, int32_t d) {
    KIVFilterShell reader(&shell);
    const double q = double(t) / double(d);
    const double n = std::floor(double(float(q)));
    float sum = 0;
    for (double k = 0; k < n; k += 1) sum += float(reader.GetParamIntAtTime(nullptr, id, int32_t(k * d), d));
    if (q - n > 0) sum = float(double(sum) + double(reader.GetParamIntAtTime(nullptr, id, int32_t(n * d), d)) * (q - n));
    return sum;
}

TEST(FrameSumCache, EqualsThePlainSumAndReadsOnlyNewFrames) {
    using namespace d8;
    SetDSHostFlag(0);
    GridWipeFilterNS::GridWipeFilter effect;
    EffectHarness harness(effect);
    VaryingHost host;
    host.Attach(effect);
    const int32_t id = GridWipeFilterNS::kTilesId, d = 1001;
    FrameSumCache cache;
    // Whole frames, parts of frames, late frames whose float sum rounds.
    for (int32_t t : {0, 1001, 5005, 5500, 20020, 1001000, 1001000 + 333, 3003}) {
        const float plain = PlainSum(effect, id, t, d);
        EXPECT_EQ(cache.Sum(effect, id, t, d), plain) << t;
    }
    // Frame 1000 again (its values are all read), then frame 1002: only
    // the frame not seen yet is read.
    cache.Sum(effect, id, 1000 * d, d);
    EXPECT_EQ(cache.LastReads(), 0);
    host.checkouts = 0;
    EXPECT_EQ(cache.Sum(effect, id, 1002 * d, d), PlainSum(effect, id, 1002 * d, d));
    EXPECT_EQ(cache.LastReads(), 1);
    // An edit of the animation: everything is read again, and the sum follows.
    host.offset = 5;
    host.signature = 2;
    const float edited = PlainSum(effect, id, 1003 * d, d);
    EXPECT_EQ(cache.Sum(effect, id, 1003 * d, d), edited);
    EXPECT_EQ(cache.LastReads(), 1003);
    // A host that cannot tell: every sum is read whole.
    host.tells = false;
    cache.Sum(effect, id, 20 * d, d);
    EXPECT_EQ(cache.LastReads(), 20);
    cache.Sum(effect, id, 20 * d, d);
    EXPECT_EQ(cache.LastReads(), 20);
    // Before the clip's start only the part of a frame counts; a duration of
    // 0 sums nothing.
    EXPECT_EQ(cache.Sum(effect, id, -500, d), PlainSum(effect, id, -500, d));
    EXPECT_EQ(cache.Sum(effect, id, 5000, 0), 0.0f);
    effect.SetHostServices(nullptr, nullptr);
}

}  // namespace
}  // namespace FrameSumCacheTests
