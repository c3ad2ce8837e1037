// The audio reactor's targets of Glow, Kaleida and Video Fragment: entry i
// for item i of the "Apply Parameter" popups, item 0 "Unused".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "effects/stylize/Glow.h"
#include "effects/stylize/Kaleida.h"
#include "effects/stylize/VideoFragment.h"

// Builds the three effects directly, without a host or a render, and compares what each one
// reports with a hand-written table of parameter ids and popup text. The ids and the text are
// checked separately, so a change to either list must be made in both columns of the table.
KIV_BEGIN_DEPTH
namespace StylizeReactorTests {
namespace {

// Returns the item text of the first row whose id is 3021, the id looked up in all three effects.
std::string ApplyItems(KIVEffectFilter& effect) {
    for (const ParamTableRow& row : effect.GetParamTable())
        if (row.id == 3021) return row.items;
    return "";
}

TEST(KIV_SUITE(StylizeReactor), TargetsMatchTheApplyItems) {
    GlowFilterNS::GlowFilter glow;
    KaleidaFilterNS::KaleidaFilter kaleida;
    VideoFragmentFilterNS::VideoFragmentFilter fragment;
    const struct {
        KIVEffectFilter* effect;
        // Order matters: Kaleida's kCenterId + 1 is entry 2, matching "Center Y", item 2 of its
        // text.
        std::vector<int32_t> targets;
        const char* items;
    } cases[] = {
        {&glow, {0, kivglow::kThresholdId, kivglow::kIntensityId}, "Unused|Glow Threshold|Glow Intensity"},
        {&kaleida,
         {0, KaleidaFilterNS::kCenterId, KaleidaFilterNS::kCenterId + 1, KaleidaFilterNS::kSizeId,
          KaleidaFilterNS::kRotationId, KaleidaFilterNS::kUndistortId},
         "Unused|Center X|Center Y|Size|Rotation|Undistort"},
        {&fragment, {0, VideoFragmentFilterNS::kRadiusId}, "Unused|Radius"},
    };
    for (const auto& c : cases) {
        int32_t count = 0;
        const int32_t* targets = c.effect->GetReactorTargets(count);
        ASSERT_NE(c.effect->GetAudioReactor(), nullptr) << c.items;
        // A wrong count ends the test here, so the loop below cannot index past the expected ids.
        ASSERT_EQ(count, int32_t(c.targets.size())) << c.items;
        for (int32_t i = 0; i < count; ++i) EXPECT_EQ(targets[i], c.targets[size_t(i)]) << c.items << " " << i;
        EXPECT_EQ(ApplyItems(*c.effect), c.items);
    }
}

}  // namespace
}  // namespace StylizeReactorTests
KIV_END_DEPTH
