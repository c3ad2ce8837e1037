/*
 * Checks what the host's getters answer when nothing has been set, and how the answers change once
 * a test sets the fake's public fields, such as frameWidth, acceptRate or renderingFields, or
 * calls the setters. Each test builds its own FakeHost, so no state passes from one to the next.
 * Within a test the order matters: later expectations build on the fields, rate and output world
 * left by earlier lines.
 */
#include <gtest/gtest.h>

#include "BackEnd/MultiProcessing/MultiProcessor.h"
#include "XPlatform/Classes/PixWorld.h"
#include "XPlatform/Classes/Rect.h"
#include "params/HostFake.h"

namespace HostTests {
namespace {

TEST(KIV_SUITE(HostDefaults), FreshHostState) {
    FakeHost host;
    EXPECT_FALSE(host.IsOutOfMemory());
    EXPECT_TRUE(host.GetSecondFlag());
    EXPECT_EQ(host.GetCachedStatus(), 0);
    EXPECT_EQ(host.GetFrameRateValue(), 30);
    EXPECT_FALSE(host.GetFieldRenderingFlag());
    EXPECT_TRUE(host.IsProgressEnabled());
    EXPECT_TRUE(host.IsMultiProcessingAllowed());
    EXPECT_EQ(host.GetHostFlags(), 0);
    EXPECT_EQ(host.GetRenderMode(), 2);
    EXPECT_TRUE(host.CanRender());
    EXPECT_TRUE(host.CanShowDialogs());
    EXPECT_FALSE(host.IsPreviewing());
    EXPECT_FALSE(host.IsBatchRender());
    EXPECT_FALSE(host.IsAudioRender());
    EXPECT_FALSE(host.IsInteractive());
    EXPECT_FALSE(host.IsDrafting());
    EXPECT_EQ(host.GetReserved(), 0);
    // The base never aborts, whatever it is told.
    EXPECT_FALSE(host.ReportProgress(0, 0, false));
    EXPECT_FALSE(host.ReportProgress(5, 10, true));
    EXPECT_EQ(host.GetPool(), GetSharedMPPool());
    // An empty output world has empty bounds.
    EXPECT_EQ(host.GetFrameSize(), MakeRect(0, 0, 0, 0));
}

TEST(KIV_SUITE(HostDefaults), PixelAspectFromFrameSize) {
    FakeHost host;
    EXPECT_EQ(host.GetPixelAspect(), 1.0f);  // 640 x 480: r is exactly 0.75
    host.frameWidth = 720.0f;
    host.frameHeight = 486.0f;
    // 486 / 720 is 0.675, which times 4/3 gives about 0.9. The comparison is exact, so the
    // expected value repeats the calculation; rounding in another order could differ in the last
    // bit.
    EXPECT_EQ(host.GetPixelAspect(), (486.0f / 720.0f) * 1.3333334f);
    host.frameHeight = 540.0f;  // 720 x 540 is 0.75 again
    EXPECT_EQ(host.GetPixelAspect(), 1.0f);
}

TEST(KIV_SUITE(HostDefaults), FrameRateAndCurrentFrame) {
    FakeHost host;
    // A host that does not accept rates keeps 30.
    EXPECT_FALSE(host.SetFrameRate(25, 0, 0));
    EXPECT_EQ(host.GetFrameRateValue(), 30);
    // The call answers the rate in use, and the time follows as frame / rate: 15 / 30 is 0.5.
    EXPECT_EQ(host.SetCurrentFrame(15), 30.0f);
    EXPECT_EQ(host.GetCurrentTime(), 0.5f);

    host.acceptRate = true;
    EXPECT_TRUE(host.SetFrameRate(25, 0, 0));
    EXPECT_EQ(host.GetFrameRateValue(), 25);
    EXPECT_EQ(host.SetCurrentFrame(10), 25.0f);
    EXPECT_EQ(host.GetCurrentTime(), 10.0f / 25.0f);
    EXPECT_TRUE(host.SetFrameRate(0, 0, 0));  // 0 stores 30
    EXPECT_EQ(host.GetFrameRateValue(), 30);
}

TEST(KIV_SUITE(HostDefaults), QuantizeTimeToFrames) {
    FakeHost host;
    // Times go to the nearest 30 fps frame: 0.52 * 30 = 15.6 becomes 16, 15.3 becomes 15, and the
    // half frame at 1/60 s goes up to 1.
    struct Case {
        float seconds, expected;
    } cases[] = {{0.52f, 16.0f / 30.0f}, {0.51f, 15.0f / 30.0f}, {0.0f, 0.0f},
                 {1.0f / 60.0f, 1.0f / 30.0f}, {2.0f, 2.0f}};
    for (const Case& c : cases) {
        QuantizeTimeToFrames q(host, c.seconds);
        EXPECT_EQ(q.Quantize(), c.expected) << c.seconds;
        EXPECT_EQ(q.GetTime(), c.expected);
    }
}

TEST(KIV_SUITE(HostDefaults), FieldsAndFrameSize) {
    FakeHost host;
    ASSERT_TRUE(host.GetOutputWorld().AllocateSize(720, 243, false));
    // The third number of the rectangle is the height and the fourth the width.
    EXPECT_EQ(host.GetFrameSize(), MakeRect(0, 0, 243, 720));
    EXPECT_EQ(host.GetFieldMode(), 0);

    // The flag only sticks while the host renders fields.
    host.SetFieldRendering(true);
    EXPECT_FALSE(host.GetFieldRenderingFlag());
    EXPECT_FALSE(host.GetFieldsDoubled());
    EXPECT_EQ(host.GetFrameSize(), MakeRect(0, 0, 243, 720));

    host.renderingFields = true;
    // The flag has to be set again, as the request made before renderingFields was on has been
    // dropped.
    host.SetFieldRendering(true);
    EXPECT_TRUE(host.GetFieldsDoubled());
    EXPECT_EQ(host.GetFrameSize(), MakeRect(0, 0, 486, 720));  // bottom doubled
    EXPECT_EQ(host.GetFieldMode(), 1);
    host.lowerField = true;
    EXPECT_EQ(host.GetFieldMode(), 2);

    // renderingFields is still true here, so the doubled height hangs on the flag alone.
    host.SetFieldRendering(false);
    EXPECT_EQ(host.GetFrameSize(), MakeRect(0, 0, 243, 720));
}

TEST(KIV_SUITE(HostDefaults), NeedsFieldHandlingAnyOfThree) {
    // No condition, then each one by itself, so that none can hide behind another.
    struct Case {
        bool fieldDependent, interlaced, rendering, expected;
    } cases[] = {{false, false, false, false}, {true, false, false, true},
                 {false, true, false, true},   {false, false, true, true}};
    for (const Case& c : cases) {
        FakeHost host;
        host.fieldDependent = c.fieldDependent;
        host.interlacedSource = c.interlaced;
        host.renderingFields = c.rendering;
        EXPECT_EQ(host.NeedsFieldHandling(0), c.expected);
    }
}

TEST(KIV_SUITE(HostDefaults), OutOfMemoryAndSecondFlag) {
    FakeHost host;
    host.SetOutOfMemory();
    EXPECT_TRUE(host.IsOutOfMemory());
    host.ClearOutOfMemory();
    EXPECT_FALSE(host.IsOutOfMemory());
    // The flag starts out true, so only setting it to false shows that the setter works.
    host.SetSecondFlag(false);
    EXPECT_FALSE(host.GetSecondFlag());
}

}  // namespace
}  // namespace HostTests
