/*
 * Checks the reactor's static functions without an effect or a host. The enable rules run against
 * a map of parameter values and a set of ids that have controls, and a second map records what
 * gets switched on or off. The description test fills a table with DescribeParams and reads back
 * defaults, kinds and ranges, then checks how the out flags are filtered.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "helpers/AudioReactorEval.h"
#include "helpers/SupportsAudioReactor.h"

namespace SupportsAudioReactorTests {
namespace {

using namespace reactorids;

// The ids of the three-target rows that have controls.
std::set<int32_t> ThreeTargetControls() {
    std::set<int32_t> ids = {kEnable, kExternalFile, 3001, 3237, 0x9A0173, kWatchFolder, kChannel, kDelay, kShowGraph,
                             3002, 3190, kResolution, kScale, kSubBass, kBass, kMidRange, kTreble, kLowCutoff,
                             kMinFreq, kMaxFreq, kSmoothness, 3191, 3004, kGraphOpacity, 3173, 3176, 3005};
    // Each per-target id is the first target's id plus the slot number, so 3141 stands for A, 3142
    // for B and 3143 for C.
    for (int k = 0; k < 3; ++k)
        for (int32_t id : {kTarget + k, 3111 + k, kEffectMode + k, kOutputRange + k, kOutputMin + k, kOutputMax + k,
                           kStrength + k, kFalloff + k, kFalloffTime + k, kSampler + k, 3141 + k, 3156 + k, 3116 + k})
            ids.insert(id);
    return ids;
}

// Runs the rules with three callbacks: one reads a value, one tells whether an id has a control,
// one stores the new state. An id missing from values reads as 0, so tests list only what differs
// from that. An id missing from the result was never passed to the last callback, which is not the
// same as being disabled.
std::map<int32_t, bool> Enabled(const std::map<int32_t, float>& values, const std::set<int32_t>& controls) {
    std::map<int32_t, bool> enabled;
    SupportsAudioReactor::UpdateReactorParamsUI(
        [&](int32_t id) { return values.count(id) ? values.at(id) : 0.0f; },
        [&](int32_t id) { return controls.count(id) != 0; },
        [&](int32_t id, bool on) { enabled[id] = on; });
    return enabled;
}

TEST(SupportsAudioReactor, EnableRules) {
    // The set leaves out 3233, which lets the test below see that an id without a control is
    // skipped.
    const std::set<int32_t> controls = ThreeTargetControls();
    // Off: everything disabled except the graph's group end.
    auto off = Enabled({}, controls);
    // With no values given kEnable reads 0. The loop covers every id the rules reported, so a
    // control left enabled by mistake fails here under its own id.
    for (const auto& [id, on] : off) EXPECT_EQ(on, id == 3005) << id;
    EXPECT_FALSE(off.count(3233));  // no control, never touched

    // On, target A used with "Custom" and "Linear"; B links to A's sampler.
    auto on = Enabled({{kEnable, 1}, {kTarget, 1}, {kFalloff, 1}, {kTarget + 1, 2}, {kSampler + 1, 3},
                       {kShowGraph, 3}},
                      controls);
    // A's output range is not in the values, so it reads 0, the "Custom" choice, and the minimum
    // is editable. C's target also reads 0, which is what marks it as unused.
    EXPECT_TRUE(on[kExternalFile]);
    EXPECT_TRUE(on[kOutputMin]);
    EXPECT_TRUE(on[kFalloffTime]);
    EXPECT_TRUE(on[3141]);
    EXPECT_FALSE(on[3141 + 1]);  // B's corners: linked to A
    EXPECT_TRUE(on[kSampler + 1]);
    EXPECT_FALSE(on[3111 + 2]);  // C unused: its options group is off
    EXPECT_FALSE(on[kGraphOpacity]);                 // "With Black Background"
    EXPECT_TRUE(on[kResolution]);
    // "Show Graph" at "No": the spectrum settings are greyed.
    auto noGraph = Enabled({{kEnable, 1}, {kShowGraph, 1}}, controls);
    // Group end 3005 is disabled here although it stays enabled when the whole reactor is off. The
    // "Show Graph" popup itself must remain enabled, or the user could not turn the graph back on.
    EXPECT_FALSE(noGraph[kResolution]);
    EXPECT_FALSE(noGraph[3005]);
    EXPECT_TRUE(noGraph[kShowGraph]);
}

TEST(SupportsAudioReactor, DescriptionsAndOutFlags) {
    ParamDescriptionTable table(false);
    // The order matters: this description has to be in the table before DescribeParams runs, which
    // must then keep its default of 50.
    table.GetDescription(kMaxFreq) = SliderDescription(0, 100, 0, 100, 50);  // the effect's own wins
    SupportsAudioReactor::DescribeParams(table, false);
    EXPECT_EQ(table.GetDefaultBits(kSource), 1u);
    EXPECT_EQ(ParamBitsFloat(table.GetDefaultBits(kMaxFreq)), 50.0f);
    EXPECT_EQ(ParamBitsFloat(table.GetDefaultBits(kMinFreq)), 20.0f);
    EXPECT_EQ(table.GetKind(3141), 20);
    // The corner defaults step by slot: the third slot, index 2, gets 0.11 x 2 + 0.5 = 0.72.
    EXPECT_EQ(ParamBitsFloat(table.GetDefaultBits(kCorner2X + 2)), 0.11f * 2 + 0.5f);
    EXPECT_EQ(ParamBitsFloat(table.GetDefaultBits(kOutputMax)), 100.0f);
    EXPECT_EQ(table.GetSliderMin(kOutputMin), -1000.0f);
    // A fresh table, described with the second argument true and with 3171 already present as a
    // layer, gains 3237 but not kEnable.
    ParamDescriptionTable ae(false);
    ae.GetDescription(3171) = ChoiceDescription(0, kKindLayer);
    SupportsAudioReactor::DescribeParams(ae, true);
    EXPECT_TRUE(ae.HasDescription(3237));
    EXPECT_FALSE(ae.HasDescription(kEnable));


    // Ids that nothing reads, described for all five slots.
    struct Unread {
        int32_t id;
        uint8_t kind;
        float value;  // popup item or checkbox state as a number
        float validMin, validMax, sliderMin, sliderMax;
    };
    const Unread unread[] = {
        {3006, kKindCheckbox, 1, 0, 0, 0, 0},         {3010, kKindCheckbox, 0, 0, 0, 0, 0},
        {3046, kKindCheckbox, 0, 0, 0, 0, 0},         {3064, kKindCheckbox, 0, 0, 0, 0, 0},
        {3125, kKindCheckbox, 0, 0, 0, 0, 0},         {3213, kKindCheckbox, 0, 0, 0, 0, 0},
        {3017, kKindPopup, 0, 0, 0, 0, 0},            {3020, kKindPopup, 0, 0, 0, 0, 0},
        {3026, kKindPopup, 1, 0, 0, 0, 0},            {3027, kKindPopup, 0, 0, 0, 0, 0},
        {3066, kKindPopup, 0, 0, 0, 0, 0},            {3075, kKindPopup, 0, 0, 0, 0, 0},
        {3051, kKindSlider, 0, -20000, 20000, -20000, 20000}, {3060, kKindSlider, 10, 0.01f, 400, 1, 30},
        {3076, kKindSlider, 50, 0, 100, 0, 100},      {3227, kKindSlider, 50, 0, 100, 0, 100},
        {3161, kKindGroupStart, 0, 0, 0, 0, 0},       {3170, kKindGroupEnd, 0, 0, 0, 0, 0},
        {3198, kKindColour, 0, 0, 0, 0, 0},           {3222, kKindColour, 0, 0, 0, 0, 0},
        {3193, kKindButton, 0, 0, 0, 0, 0},           {3196, kKindButton, 0, 0, 0, 0, 0},
    };
    for (const Unread& u : unread) {
        SCOPED_TRACE(u.id);
        // A missing description ends the test at once, so the reads below work on an entry that
        // exists.
        ASSERT_TRUE(table.HasDescription(uint32_t(u.id)));
        EXPECT_EQ(table.GetKind(uint32_t(u.id)), u.kind);
        // Slider defaults are stored as float bits and must be converted back, while the other
        // kinds hold the number itself.
        if (u.kind == kKindSlider) {
            EXPECT_EQ(ParamBitsFloat(table.GetDefaultBits(uint32_t(u.id))), u.value);
            EXPECT_EQ(table.GetValidMin(uint32_t(u.id)), u.validMin);
            EXPECT_EQ(table.GetValidMax(uint32_t(u.id)), u.validMax);
            EXPECT_EQ(table.GetSliderMin(uint32_t(u.id)), u.sliderMin);
            EXPECT_EQ(table.GetSliderMax(uint32_t(u.id)), u.sliderMax);
        } else {
            EXPECT_EQ(table.GetDefaultBits(uint32_t(u.id)), uint32_t(u.value));
        }
    }
    EXPECT_EQ(table.GetKind(kDelay), kKindSlider);

    // Passing true clears bit 0x100000 and keeps the rest, so 0x100004 becomes 0x4; passing false
    // returns the flags unchanged.
    EXPECT_EQ(SupportsAudioReactor::FilterOutFlags(0x100004u, false), 0x100004u);
    EXPECT_EQ(SupportsAudioReactor::FilterOutFlags(0x100004u, true), 0x4u);
}

}  // namespace
}  // namespace SupportsAudioReactorTests
