// The effect frame as every colour effect relies on it: descriptions made
// once per filter id, the stop checks of the render, and the chooser rows'
// supervision.
#include <gtest/gtest.h>

#include "effects/color/Invert.h"
#include "effects/framework/FrameTestSupport.h"
#include "shell/tables/HostKinds.h"

KIV_BEGIN_DEPTH
namespace {

using namespace KIVInvertFilterNS;

TEST(EffectFrame, DescriptionsAreWrittenOnceAndSecondInstancesKeepThem) {
    KIVInvertFilter first;
    ParamDescriptionTable& table = GetParamDescriptionTable(kInvertFilterId);
    ASSERT_TRUE(table.IsDescribed());
    // A change made after the first instance stays: the second one does not describe again.
    const ParamDescription saved = table.GetDescription(kInvertChannelId);
    table.GetDescription(kInvertChannelId).defaultBits = 5;
    KIVInvertFilter second;
    EXPECT_EQ(table.GetDefaultBits(kInvertChannelId), 5u);
    table.GetDescription(kInvertChannelId) = saved;
    // The groups the frame brings are described with the effect's.
    EXPECT_EQ(table.GetKind(0x9B0001), 18);
    EXPECT_EQ(table.GetKind(0x40004E), 17);
    EXPECT_EQ(table.GetDescription(kInvertChannelId).valueFlag, 1);
}

TEST(EffectFrame, StopBeforeTheChooserStepLeavesTheOutputUntouched) {
    static bool cancel;
    cancel = true;
    HostServiceTable services;
    services.progress = [](void*, int32_t, int32_t, int32_t) { return cancel; };
    KIVInvertFilter fx;
    FrameTestHost host;
    host.Ready(fx);
    fx.SetHostServices(&services, nullptr);
    TestLayer source(6, 1, 0xFF102030u), output(6, 1, 0x12345678u);
    host.SetInput(source.world);
    host.output = &output.world;
    EXPECT_EQ(host.Run(fx, kCmdRender), kShellErrCancelled);
    for (uint32_t p : output.pixels) EXPECT_EQ(p, 0x12345678u);

    // A frame one row high renders as one band.
    cancel = false;
    EXPECT_EQ(host.Run(fx, kCmdRender), 0);
    for (uint32_t p : output.pixels) EXPECT_EQ(p, 0xFFEFDFCFu);
}

TEST(EffectFrame, ChooserRowsAreSupervisedAndTheRestCarryTheirRowFlags) {
    KIVInvertFilter fx;
    FrameTestHost host;
    host.Ready(fx);
    for (int32_t id : {0x610004, 0x610010, 0x610012}) EXPECT_NE(host.Record(fx, id).flags & 0x40, 0) << std::hex << id;
    EXPECT_EQ(host.Record(fx, kInvertChannelId).flags & 0x40, 0);
    EXPECT_EQ(host.Record(fx, 0x9B0001).flags & 0x2, 0x2);
    // The preset header heads the list under the effect's name.
    EXPECT_STREQ(host.added[0].name, "KIV Invert");
}

}  // namespace
KIV_END_DEPTH
