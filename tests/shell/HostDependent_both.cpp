#include <gtest/gtest.h>

#include "XPlatform/Classes/PixWorld.h"
#include "XPlatform/Toolbox/LException.h"
#include "params/HostFake.h"
#include "BackEnd/HostServices/HostDependent.h"

namespace HostDependentTests {
namespace {

TEST(KIV_SUITE(HostDependent), ConstructionAndSetHost) {
    HostDependent none;
    EXPECT_EQ(none.GetHost(), nullptr);
    HostDependent nullAccepted(nullptr);
    EXPECT_EQ(nullAccepted.GetHost(), nullptr);

    FakeHost first, second;
    HostDependent dependent(&first);
    EXPECT_EQ(dependent.GetHost(), &first);
    dependent.SetHost(&second);
    EXPECT_EQ(dependent.GetHost(), &second);

    // A null host is refused with 'nilP' and the previous host stays.
    try {
        dependent.SetHost(nullptr);
        FAIL() << "SetHost(nullptr) did not throw";
    } catch (const LException& e) {
        EXPECT_EQ(e.GetErrorCode(), 0x6E696C50);
    }
    EXPECT_EQ(dependent.GetHost(), &second);
}

TEST(KIV_SUITE(HostDependent), DownsampleXFromFrameWidth) {
    FakeHost host;
    ASSERT_TRUE(host.GetOutputWorld().AllocateSize(720, 10, false));
    host.frameWidth = 360.0f;
    HostDependent dependent(&host);
    EXPECT_EQ(dependent.GetDownsampleX(), 2.0f);

    // Field rendering doubles the height only; the width ratio is unchanged.
    host.renderingFields = true;
    host.SetFieldRendering(true);
    EXPECT_EQ(dependent.GetDownsampleX(), 2.0f);
}

TEST(KIV_SUITE(HostDependent), DownsampleXFromFractions) {
    FakeHost host;
    ASSERT_TRUE(host.GetOutputWorld().AllocateSize(720, 10, false));
    host.frameWidth = 360.0f;
    host.hasFractions = true;
    host.downsample[0] = 1;
    host.downsample[1] = 4;
    HostDependent dependent(&host);
    EXPECT_EQ(dependent.GetDownsampleX(), 0.25f);

    // A zero denominator falls back to the frame-width ratio.
    host.downsample[1] = 0;
    EXPECT_EQ(dependent.GetDownsampleX(), 2.0f);
}

}  // namespace
}  // namespace HostDependentTests
