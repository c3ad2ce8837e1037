// The light block's parameter helpers: descriptions from an effect's
// defaults, and the controls' state after a user change (on an effect whose
// table carries the whole block with its "Light/Shadow On" row).
#include <gtest/gtest.h>

#include "XPlatform/Toolbox/ParamDescription.h"
#include "effects/framework/EffectHarness.h"
#include "effects/stylize/Glass.h"
#include "helpers/LightPropertiesParams.h"
#include "XPlatform/Toolbox/HostKinds.h"

namespace LightPropertiesParamsTests {
namespace {

using namespace lightids;

TEST(LightPropertiesParams, DescribesWhatTheTableLacksFromTheDefaults) {
    ParamDescriptionTable table(false);
    // An effect's own description wins.
    table.GetDescription(kElevation) = InitSliderDescription(0, 10, 3, kKindSlider, 0);
    LightPropertiesDefaults d;
    d.specular = 50;
    d.specularSpread = 0.01f;
    d.color[2] = 0;  // red byte
    DescribeLightPropertiesParams(table, d);
    EXPECT_EQ(ParamBitsFloat(table.GetDefaultBits(kElevation)), 3.0f);
    EXPECT_EQ(ParamBitsFloat(table.GetDefaultBits(kSpecular)), 50.0f);
    EXPECT_EQ(ParamBitsFloat(table.GetDefaultBits(kSpread)), 0.01f);
    EXPECT_EQ(table.GetDefaultBits(kColor), 0xFF00FFFFu);
    EXPECT_EQ(table.GetDefaultBits(kOn), 1u);
    EXPECT_EQ(table.GetKind(kDirection), kKindAngle);
    EXPECT_EQ(ParamBitsFloat(table.GetDefaultBits(kPosition + 1)), 0.25f);
    EXPECT_EQ(table.GetValidMax(kIntensity), 1000.0f);
    EXPECT_EQ(table.GetSliderMax(kIntensity), 500.0f);
    EXPECT_EQ(ParamBitsFloat(table.GetDefaultBits(kSpotInner)), 18.5f);
    EXPECT_EQ(table.GetKind(0x840012), kKindGroupEnd);
    // Unit mode: the surface weights 0..1, the elevation 0..5 shown 0..1.
    ParamDescriptionTable unit(false);
    d.unitMode = 1;
    d.ambient = 1;
    DescribeLightPropertiesParams(unit, d);
    EXPECT_EQ(unit.GetValidMax(kAmbient), 1.0f);
    EXPECT_EQ(unit.GetValidMax(kElevation), 5.0f);
    EXPECT_EQ(unit.GetSliderMax(kElevation), 1.0f);
    EXPECT_EQ(table.GetValidMax(kAmbient), 100.0f);
}

class LightPropertiesUI : public ::testing::Test {
protected:
    void SetUp() override {
        SetDSHostFlag(0);
        effect = std::make_unique<GlassFilterNS::GlassFilter>();
        harness = std::make_unique<EffectHarness>(*effect);
    }
    // The state the helper queues for each id after a change (-1: none).
    void Update(int32_t mode) {
        harness->host.Prepare(*effect, kCmdUserChangedParam);
        ASSERT_EQ(effect->PrepareParamUpdate(), 0);
        effect->GetPendingUIChanges().clear();
        UpdateLightPropertiesUI(*effect, mode);
    }
    std::unique_ptr<GlassFilterNS::GlassFilter> effect;
    std::unique_ptr<EffectHarness> harness;
};

TEST_F(LightPropertiesUI, FollowsTheSwitchTheModeAndTheLightType) {
    struct Case {
        int32_t on, type, mode;
        int32_t intensity, direction, position, elevation;
    };
    const Case cases[] = {
        {1, 0, kLightUIFollowSwitch, 1, 1, 0, 1},  // a distant light: Direction, not Position
        {1, 1, kLightUIFollowSwitch, 1, 0, 1, 1},  // a point light: Position, not Direction
        {0, 0, kLightUIFollowSwitch, 0, 0, 0, 0},  // switched off: the whole block
        {0, 0, kLightUIForceOn, 1, 1, 0, 1},       // forced on whatever the switch
        {1, 1, kLightUIForceOff, 0, 0, 0, 0},      // forced off
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.on << " " << c.type << " " << c.mode);
        harness->Set(kOn, c.on);
        harness->Set(kType, c.type);
        Update(c.mode);
        EXPECT_EQ(QueuedState(*effect, kIntensity), c.intensity);
        EXPECT_EQ(QueuedState(*effect, kDirection), c.direction);
        EXPECT_EQ(QueuedState(*effect, kPosition), c.position);
        EXPECT_EQ(QueuedState(*effect, kElevation), c.elevation);
        EXPECT_EQ(QueuedState(*effect, kNoise), c.intensity);
        // The switch itself stays live.
        EXPECT_EQ(QueuedState(*effect, kOn), 1);
    }
}

}  // namespace
}  // namespace LightPropertiesParamsTests
