// The tracker layer: its parameter group as the host sees it, the
// supervision's enable patterns, and the per-track accessors.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "BackEnd/KeyFrames/KeyFrame.h"
#include "effects/framework/EffectFrame.h"
#include "effects/framework/FrameTestSupport.h"
#include "effects/framework/ParamRowGroups.h"
#include "shell/AEHost.h"
#include "XPlatform/Toolbox/HostKinds.h"
#include "tracking/AEMotionTrackerFilter.h"

KIV_BEGIN_DEPTH
namespace AEMotionTrackerFilterTests {
namespace {

constexpr int32_t kTrackerTestFilterId = 441;

class TrackerTestEffect : public TableTestEffect<AEMotionTrackerFilter> {
public:
    TrackerTestEffect()
        : TableTestEffect(kTrackerTestFilterId, kivrows::kTrackerRows, kivrows::kTrackerRowCount) {
        ParamDescriptionOwner owner(kTrackerTestFilterId);
        owner.DescribeOnce([this](ParamDescriptionTable& table) { DescribeParams(table); });
    }
    int32_t GetTrackerParamId(int32_t track) override { return track == 0 ? target : 0; }

    int32_t target = 0;
};

struct TrackerTest : ::testing::Test {
    void SetUp() override {
        SetDSHostFlag(0);
        host.Ready(fx);
    }
    // Runs the supervision as a user change would.
    int32_t Supervise() {
        host.Prepare(fx, kCmdUpdateParamsUI);
        fx.GetPendingUIChanges().clear();
        return fx.HandleUserChangedSupervisorParameter();
    }
    void ExpectStates(std::initializer_list<int32_t> ids, int32_t state) {
        for (int32_t id : ids) EXPECT_EQ(QueuedState(fx, id), state) << std::hex << "id 0x" << id;
    }
    TrackerTestEffect fx;
    FrameTestHost host;
};

TEST_F(TrackerTest, GroupReachesTheHostWithItsNamesKindsAndDefaults) {
    // 36 controls after the input layer and header; the input layer adds no record.
    ASSERT_EQ(host.added.size(), 37u);
    for (int32_t i = 0; i < kivrows::kTrackerRowCount; ++i) {
        EXPECT_EQ(fx.GetParamIndex(kivrows::kTrackerRows[i].id), i + 2);
        EXPECT_EQ(fx.ParamIdOfIndex(i + 2), kivrows::kTrackerRows[i].id);
        EXPECT_STREQ(host.added[size_t(i) + 1].name, kivrows::kTrackerRows[i].name) << i;
    }
    EXPECT_EQ(fx.ParamIdOfIndex(38), 0);

    struct PopupCase {
        int32_t id;
        int32_t defaultItem;  // 0-based
        int32_t count;
        const char* items;
    };
    const PopupCase popups[] = {
        {kTrkMinResolutionId, 1, 3, "Full|Half|Quarter"},
        {kTrkViewId, 2, 7,
         "Tracker Regions|Motion Path|Regions and Motion Path|Motion Path with Frame Boxes|"
         "Path with Boxes - Dark Background|Path Boxes No Offset|Paths Boxes No Offset - Dark"},
        {kTrkInputChannelId, 0, 5, "Luminance|Saturation|Red|Green|Blue"},
        {kTrkSubPixelId, 3, 9, "1|1:2|1:4|1:8|1:16|1:32|1:64|1:128|1:256"},
        {kTrkExtrapolateId, 3, 4, "Off|Start|End|Start and End"},
        {kTrkSmoothLockId, 0, 6, "Trimmed Start and End|Trimmed Start|Trimmed End|Start and End|Start|End"},
        {kTrkDataId, 0, 3, "Import-Export|Load...|Save..."},
        {kTrkApplyId, 0, 1, "None"},
    };
    for (const PopupCase& c : popups) {
        const ParamDef& r = host.Record(fx, c.id);
        EXPECT_EQ(r.paramType, kParamTypePopup) << std::hex << c.id;
        EXPECT_EQ(r.u.popup.defaultItem, c.defaultItem + 1) << std::hex << c.id;
        EXPECT_EQ(r.u.popup.itemCount, c.count) << std::hex << c.id;
        ASSERT_NE(r.u.popup.items, nullptr);
        EXPECT_STREQ(r.u.popup.items, c.items);
    }

    struct SliderCase {
        int32_t id;
        float validMin, validMax, sliderMin, sliderMax, value;
    };
    const SliderCase sliders[] = {
        {kTrkInputBlackId, 0, 255, 0, 255, 0},       {kTrkInputWhiteId, 0, 255, 0, 255, 255},
        {kTrkGammaId, 0, 10, 0, 5, 1},               {kTrkBlurSharpenId, -100, 100, -100, 100, 0},
        {kTrkLookAheadId, 0, 100, 0, 100, 30},       {kTrkPathFramesId, 1, 10000, 1, 1000, 100},
        {kTrkStartFrameId, 0, 30000, 0, 30000, 0},   {kTrkEndFrameId, 0, 30000, 0, 30000, 30000},
        {kTrkTargetWidthId, 3, 50, 3, 50, 3},        {kTrkSearchWidthId, 5, 100, 5, 100, 10},
        {kTrkSmoothId, 0, 1000, 0, 15, 0},           {kTrkSmoothFalloffId, -50, 100, -50, 100, 20},
        {kTrkTimeOffsetId, -30000, 30000, -1000, 1000, 0}, {kTrkAutoManId, -10000, 10000, 0, 100, 100},
    };
    for (const SliderCase& c : sliders) {
        const FixSliderValue& s = host.Record(fx, c.id).u.slider;
        // Exact 16.16 values, negative ones included ("Blur - Sharpen" reaches
        // the host as -100..100, not -99.99998..100).
        EXPECT_EQ(s.validMin, int32_t(c.validMin * 65536)) << std::hex << c.id;
        EXPECT_EQ(s.validMax, int32_t(c.validMax * 65536)) << std::hex << c.id;
        EXPECT_EQ(s.sliderMin, int32_t(c.sliderMin * 65536)) << std::hex << c.id;
        EXPECT_EQ(s.sliderMax, int32_t(c.sliderMax * 65536)) << std::hex << c.id;
        EXPECT_EQ(s.defaultValue, int32_t(c.value * 65536)) << std::hex << c.id;
    }
    EXPECT_EQ(host.Record(fx, kTrkGammaId).u.slider.precision, 2);
    EXPECT_EQ(host.Record(fx, kTrkSmoothOnId).u.checkbox.defaultValue, 1);
    EXPECT_EQ(host.Record(fx, kTrkOnTheFlyId).u.checkbox.defaultValue, 0);
    EXPECT_EQ(host.Record(fx, kTrkSourceLayerId).paramType, kParamTypeLayer);
    EXPECT_EQ(host.Record(fx, kTrkCenterId).paramType, kParamTypePoint);
    EXPECT_EQ(host.Record(fx, kTrkPreprocessGroupId).paramType, kParamTypeGroupStart);
    // Row flags 0x2 and 0x4 reach the host record.
    EXPECT_EQ(host.Record(fx, kTrkLookAheadId).flags & 0x6, 0x2);
    EXPECT_EQ(host.Record(fx, kTrkTargetWidthId).flags & 0x6, 0x4);
}

TEST_F(TrackerTest, DescribedOnlyIdsReadTheirDefaultsAndAnEarlierDescriptionWins) {
    ParamDescriptionTable table(false);
    table.GetDescription(kTrkInputWhiteId) = InitRangedSliderDescription(0, 255, 0, 255, 200, 0, 0);
    DescribeTrackerParams(table);
    EXPECT_EQ(ParamBitsFloat(table.GetDefaultBits(kTrkInputWhiteId)), 200.0f);
    EXPECT_EQ(table.GetDefaultBits(0x400064), 0xFF0000FFu);
    EXPECT_EQ(table.GetDefaultBits(kTrkSharedRangeId), 1u);
    EXPECT_EQ(ParamBitsFloat(table.GetDefaultBits(0x400004)), 0.3f);
    EXPECT_EQ(table.GetKind(0x400004), 30);

    const int32_t* list = TrackerParamIdList();
    int32_t n = 0;
    while (list[n] != -1) ++n;
    EXPECT_EQ(n, 38);
    EXPECT_EQ(list[0], kTrkPreprocessGroupId);
    EXPECT_EQ(list[37], kTrkLookAheadId);
}

TEST_F(TrackerTest, PreviewEnablesPreprocessingAndDisablesTracking) {
    host.SetCheckbox(fx, kTrkViewPreprocessedId, true);
    ASSERT_EQ(Supervise(), 0);
    ExpectStates({kTrkInputBlackId, kTrkInputWhiteId, kTrkGammaId, kTrkBlurSharpenId}, 1);
    ExpectStates({kTrkOnTheFlyId, kTrkViewId, kTrkApplyId, kTrkShowPathId, kTrkPathFramesId}, 0);
    ExpectStates({kTrkMinResolutionId, kTrkLookAheadId, kTrkInputChannelId, kTrkSubPixelId, kTrkStartFrameId,
                  kTrkEndFrameId},
                 0);
    ExpectStates({kTrkOffsetId, kTrkExtrapolateId, kTrkSmoothId, kTrkAutoManId}, 0);
    // The tracking source follows the preview.
    ExpectStates({kTrkCenterId, kTrkTargetWidthId, kTrkSearchWidthId, kTrkSourceLayerId}, 1);
    EXPECT_STREQ(QueuedName(fx, kTrkSourceLayerId), "Tracking Source Layer");
}

TEST_F(TrackerTest, TrackingOnTheFlyDisablesApplyAndOffsets) {
    host.SetCheckbox(fx, kTrkOnTheFlyId, true);
    host.SetPopup(fx, kTrkApplyId, 1);
    ASSERT_EQ(Supervise(), 0);
    ExpectStates({kTrkApplyId, kTrkOffsetId, kTrkExtrapolateId, kTrkTimeOffsetId, kTrkUseOffsetOnlyId,
                  kTrkSmoothOnId, kTrkSmoothId, kTrkAutoManId},
                 0);
    ExpectStates({kTrkMinResolutionId, kTrkLookAheadId, kTrkInputChannelId, kTrkSubPixelId, kTrkStartFrameId,
                  kTrkEndFrameId, kTrkCenterId, kTrkTargetWidthId, kTrkSearchWidthId, kTrkSourceLayerId},
                 1);
    ExpectStates({kTrkInputBlackId, kTrkGammaId}, 0);
    // View is "Regions and Motion Path": the path is on while tracking, the
    // checkbox itself stays disabled.
    ExpectStates({kTrkPathFramesId}, 1);
    ExpectStates({kTrkShowPathId}, 0);
}

TEST_F(TrackerTest, OffsetGroupFollowsApplyAndSmoothingFollowsSmoothOn) {
    // Apply "None", tracking off: offsets disabled, tracking settings too.
    ASSERT_EQ(Supervise(), 0);
    ExpectStates({kTrkApplyId}, 1);
    ExpectStates({kTrkOffsetId, kTrkExtrapolateId, kTrkSmoothOnId, kTrkAutoManId, kTrkMinResolutionId}, 0);
    ExpectStates({kTrkCenterId, kTrkSourceLayerId}, 0);
    ExpectStates({kTrkShowPathId}, 1);  // View is not "Tracker Regions"
    ExpectStates({kTrkPathFramesId}, 0);

    // Apply "PixelChooser" with "Smooth On" off.
    host.SetPopup(fx, kTrkApplyId, 1);
    host.SetCheckbox(fx, kTrkSmoothOnId, false);
    ASSERT_EQ(Supervise(), 0);
    ExpectStates({kTrkOffsetId, kTrkExtrapolateId, kTrkTimeOffsetId, kTrkUseOffsetOnlyId, kTrkSmoothOnId,
                  kTrkAutoManId},
                 1);
    ExpectStates({kTrkSmoothId, kTrkSmoothFalloffId, kTrkSmoothLockId}, 0);

    host.SetCheckbox(fx, kTrkSmoothOnId, true);
    host.SetCheckbox(fx, kTrkShowPathId, true);
    ASSERT_EQ(Supervise(), 0);
    ExpectStates({kTrkSmoothId, kTrkSmoothFalloffId, kTrkSmoothLockId, kTrkPathFramesId}, 1);

    // "Tracker Regions": the path is off whatever "Show Motion Path" says.
    host.SetPopup(fx, kTrkViewId, 0);
    ASSERT_EQ(Supervise(), 0);
    ExpectStates({kTrkShowPathId, kTrkPathFramesId}, 0);
}

TEST_F(TrackerTest, SupervisionStopsOnOtherHostsAndWithoutTheSuite) {
    host.SetCheckbox(fx, kTrkViewPreprocessedId, true);
    SetDSHostFlag(1);
    EXPECT_EQ(Supervise(), 0);
    EXPECT_TRUE(fx.GetPendingUIChanges().empty());
    SetDSHostFlag(0);

    fx.SetVariantFlags(4);
    EXPECT_EQ(Supervise(), 0);
    EXPECT_TRUE(fx.GetPendingUIChanges().empty());
    fx.SetVariantFlags(0);

    TrackerTestEffect bare;
    FrameTestHost noSuite(false);
    noSuite.Ready(bare);
    noSuite.Prepare(bare, kCmdUpdateParamsUI);
    EXPECT_EQ(bare.HandleUserChangedSupervisorParameter(), kShellErrInternal);
    EXPECT_TRUE(bare.GetPendingUIChanges().empty());
}

TEST_F(TrackerTest, RangesSizesAndActiveTracks) {
    host.SetSlider(fx, kTrkStartFrameId, 10.5f);
    host.SetSlider(fx, kTrkEndFrameId, 20.49f);
    host.SetPopup(fx, kTrkExtrapolateId, 2);
    host.Prepare(fx, kCmdRender);
    fx.UpdateTrackRanges();
    EXPECT_EQ(fx.GetTrackStart(0), 11);
    EXPECT_EQ(fx.GetTrackEnd(0), 20);
    EXPECT_FALSE(fx.ExtrapolatesBefore());
    EXPECT_TRUE(fx.ExtrapolatesAfter());

    // A search box is never smaller than the target.
    host.SetSlider(fx, kTrkTargetWidthId, 8.5f);
    host.SetSlider(fx, kTrkSearchWidthId, 5.0f);
    EXPECT_EQ(fx.GetTargetSize(0), 9);
    EXPECT_EQ(fx.GetSearchSize(0), 9);
    host.SetSlider(fx, kTrkSearchWidthId, 30.0f);
    EXPECT_EQ(fx.GetSearchSize(0), 30);

    EXPECT_EQ(BoxHalfSize(10.0f, 480.0f), 26);  // 11 × 480 × 0.005 = 26.4
    EXPECT_EQ(BoxWidthFromHalfSize(26.0f, 480.0f), 10);

    // Offsets: the point's distance from the centre (the input is 64 x 48).
    host.Record(fx, kTrkOffsetId).u.point.x = 48 << 16;
    host.Record(fx, kTrkOffsetId).u.point.y = 12 << 16;
    const TrackPosition offset = fx.GetTrackOffset(0);
    EXPECT_FLOAT_EQ(offset.x, 0.25f);
    EXPECT_FLOAT_EQ(offset.y, -0.25f);

    // The off switches and the solo track live in the key frame.
    AEHostScope scope(&fx);
    fx.CreateKeyFrame(nullptr);
    KeyFrame* k = fx.GetKeyFrame();
    ASSERT_NE(k, nullptr);
    EXPECT_TRUE(fx.IsTrackActive(0));
    EXPECT_EQ(fx.FirstActiveTrack(), 0);
    k->SetValue(kTrackOffIds[0], 1);
    EXPECT_FALSE(fx.IsTrackActive(0));
    EXPECT_FALSE(fx.AnyTrackActive());
    k->SetValue(kTrackOffIds[0], 0);
    k->SetValue(kTrkSoloId, 2);  // only track 2
    EXPECT_FALSE(fx.IsTrackActive(0));
    EXPECT_TRUE(fx.IsTrackActive(1));
    const TrackPosition second = fx.GetTrackPointValue(1);
    EXPECT_FLOAT_EQ(second.x, 0.3f);
    EXPECT_FLOAT_EQ(second.y, 0.5f);
}

TEST_F(TrackerTest, TrackedParamsAndDisplay) {
    host.Prepare(fx, kCmdRender);
    EXPECT_FALSE(fx.IsTrackedParam(0x610005));
    EXPECT_FALSE(fx.HasTrackerDisplay());
    fx.target = 0x610005;
    EXPECT_TRUE(fx.IsTrackedParam(0x610005));
    EXPECT_FALSE(fx.IsTrackedParam(0x610007));
    EXPECT_TRUE(fx.HasTrackerDisplay());
    fx.target = 0;
    host.SetCheckbox(fx, kTrkOnTheFlyId, true);
    EXPECT_TRUE(fx.IsTrackingOn());
    EXPECT_TRUE(fx.WantsTrackerOverlay());
}

}  // namespace
}  // namespace AEMotionTrackerFilterTests
KIV_END_DEPTH

KIV_BEGIN_DEPTH
namespace AEMotionTrackerFilterTests {
namespace {

TEST_F(TrackerTest, StatusTextsOfTheTrackingStep) {
    host.Prepare(fx, kCmdRender);
    fx.SetTrackerStatus(2);
    EXPECT_EQ(fx.TrackerStatusText(), "Move the timeline position indicator to a previously tracked frame,\nand resume tracking.");
    fx.SetLookAheadStopFrame(17);
    EXPECT_EQ(fx.TrackerStatusText(), "Look Ahead exceeded. Please rewind to Frame 17\nof your clip.");
    fx.SetTrackerStatus(11);
    EXPECT_EQ(fx.TrackerStatusText(), "There are no active trackers.");
    fx.SetTrackerStatus(12);
    EXPECT_EQ(fx.TrackerStatusText(), "Outside of trim range for at least one tracker.");
    fx.SetTrackerStatus(9);
    EXPECT_EQ(fx.TrackerStatusText(), "Unexpected Size Mismatch");
    fx.SetTrackerStatus(3);
    EXPECT_EQ(fx.TrackerStatusText(), "All Tracker Data Reset");
    fx.SetTrackerStatus(5);
    EXPECT_EQ(fx.TrackerStatusText(),
              "            Set the Video Quality menu in the Rizu\n         timeline to the highest Quality your system\n"
              "         supports in order to use the Motion Tracker.");
    fx.SetTrackerStatus(6);
    EXPECT_EQ(fx.TrackerStatusText(), "Unexpected Corrupt Tracker");
    fx.SetTrackerStatus(8);
    EXPECT_EQ(fx.TrackerStatusText(), "");
}

TEST_F(TrackerTest, BarCellsCoverTheirShareOfTheWidth) {
    // 100 frames across 720 pixels: frame 0 covers columns 0..6, frame 4
    // columns 28..35.
    XGWorld world(720, 20);
    world.Fill(0xFF000000u);
    fx.DrawBarCell(world, 0, 0xFF00A000u, 0xFF00A07Fu, 100, 12, 0, 0, 100);
    fx.DrawBarCell(world, 4, 0xFF00A000u, 0xFF00A07Fu, 100, 12, 0, 0, 100);
    const auto painted = [&](int32_t x, int32_t y) { return world.GetRow(y).row[x].g != 0; };
    for (int32_t x = 0; x < 40; ++x) {
        const bool inside = x <= 6 || (x >= 28 && x <= 35);
        EXPECT_EQ(painted(x, 19), inside) << x;
        EXPECT_EQ(painted(x, 8), inside) << x;
        EXPECT_FALSE(painted(x, 7)) << x;  // 12 rows from the bottom
    }
    // The top row has the top colour, the bars blend towards the bottom one.
    EXPECT_EQ(world.GetRow(8).row[0].b, 0x7F);
    EXPECT_LT(world.GetRow(19).row[0].b, 0x10);
    // A cell outside the clip draws nothing.
    fx.DrawBarCell(world, 100, 0xFFFFFFFFu, 0xFFFFFFFFu, 100, 12, 0, 0, 100);
    EXPECT_EQ(world.GetRow(19).row[719].r, 0);
}

}  // namespace
}  // namespace AEMotionTrackerFilterTests
KIV_END_DEPTH

#include "XPlatform/Toolbox/Handles.h"
#include "params/Stream.h"
#include "shell/SequenceData.h"
#include "tracking/MotionTrackerAE.h"
#include "tracking/TrackingTestSupport.h"


KIV_BEGIN_DEPTH
namespace AEMotionTrackerFilterTests {
namespace {

MotionTrackerAE* SequenceTracker(FrameTestHost& host) { return tracktest::SequenceTracker(host.in.sequenceData); }

// The render step on a frame of `width` x `height` out of a 640 x 480
// layer, tracking on the fly at frame 2 of 30; answers the step's result.
struct StatusStep {
    StatusStep(TrackerTestEffect& fx, FrameTestHost& host) : fx(fx), host(host) {}
    int32_t Run(int32_t width, int32_t height) {
        host.SetCheckbox(fx, kTrkOnTheFlyId, true);
        host.in.width = 640;
        host.in.height = 480;
        host.in.timeScale = 30;
        host.in.timeStep = 1;
        host.in.localTimeStep = 1;
        host.in.totalTime = 30;
        host.in.currentTime = 2;
        host.Prepare(fx, kCmdRender);
        fx.LockSequenceData(host.in.sequenceData);
        PixWorld source(width, height), output(width, height);
        source.Fill(0xFF808080u);
        int32_t r = -1;
        {
            AEHostScope scope(&fx);
            fx.CreateKeyFrame(nullptr);
            r = fx.TrackerPrePass(&source, &output, 0, 0);
        }
        fx.UnlockSequenceData();
        return r;
    }
    TrackerTestEffect& fx;
    FrameTestHost& host;
};

TEST_F(TrackerTest, RendersBelowTheMinimumResolutionAreNotTracked) {
    ASSERT_EQ(host.Run(fx, kCmdSequenceSetup), 0);
    StatusStep step(fx, host);
    struct Case {
        int32_t minimum;  // "Minimum Tracker Resolution": Full, Half, Quarter
        int32_t width, height;
        int32_t status;   // 0: tracked
    };
    const Case cases[] = {
        {1, 160, 120, 5},  // a quarter of the layer, "Half" asked
        {2, 160, 120, 0},  // a quarter is enough for "Quarter"
        {1, 320, 240, 0},  // half the layer, "Half" asked (0.5 >= 0.499)
        {0, 320, 240, 5},  // "Full" asked
        {2, 150, 100, 8},  // too small to track, and below 160 x 120
        {2, 400, 110, 8},  // 110 rows are too few, whatever the width
    };
    for (const Case& c : cases) {
        host.SetPopup(fx, kTrkMinResolutionId, c.minimum);
        host.SetSlider(fx, kTrkLookAheadId, 0.0f);
        const int32_t r = step.Run(c.width, c.height);
        if (c.status != 0) {
            EXPECT_EQ(fx.GetTrackerStatus(), c.status) << c.minimum << " " << c.width << "x" << c.height;
            EXPECT_EQ(r, 1);
        } else {
            // Tracking went on (here it stops at the look-ahead of 0).
            EXPECT_NE(fx.GetTrackerStatus(), 5) << c.minimum << " " << c.width << "x" << c.height;
            EXPECT_NE(fx.GetTrackerStatus(), 8) << c.minimum << " " << c.width << "x" << c.height;
        }
    }
    EXPECT_EQ(host.Run(fx, kCmdSequenceSetdown), 0);
}

TEST_F(TrackerTest, ATrackerStoredInAnotherFormIsDroppedWithStatus6) {
    ASSERT_EQ(host.Run(fx, kCmdSequenceSetup), 0);
    MotionTrackerAE* tracker = SequenceTracker(host);
    ASSERT_NE(tracker, nullptr);
    // A stored form of version 5: the tracker reads it and takes its version.
    const std::vector<uint8_t> form = {0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    StreamInPointer<BigEndian> in(form.data(), int32_t(form.size()));
    tracker->Read(in);
    ASSERT_EQ(tracker->GetVersion(), 5);
    StatusStep step(fx, host);
    EXPECT_EQ(step.Run(320, 240), 1);
    EXPECT_EQ(fx.GetTrackerStatus(), 6);
    EXPECT_EQ(fx.GetLastFrameMessage(), "Unexpected Corrupt Tracker");
    // The tracker left the sequence data; the next flatten stores an empty
    // tracker form and tracking starts again.
    EXPECT_EQ(SequenceTracker(host), nullptr);
    EXPECT_EQ(host.Run(fx, kCmdSequenceSetdown), 0);
}

TEST_F(TrackerTest, AllTracksOutOfRangeFollowsTheActiveTracksRanges) {
    host.SetSlider(fx, kTrkStartFrameId, 3.0f);
    host.SetSlider(fx, kTrkEndFrameId, 6.0f);
    host.in.timeScale = 30;
    host.in.timeStep = 1;
    host.in.localTimeStep = 1;
    host.in.totalTime = 30;
    for (const auto& [frame, out] : {std::pair{2, true}, {3, false}, {6, false}, {7, true}}) {
        host.in.currentTime = frame;
        host.Prepare(fx, kCmdRender);
        fx.UpdateTrackRanges();
        EXPECT_EQ(fx.AllTracksOutOfRange(), out) << frame;
    }
    // A switched-off track is not in range anywhere.
    host.in.currentTime = 4;
    host.Prepare(fx, kCmdRender);
    fx.UpdateTrackRanges();
    EXPECT_FALSE(fx.AllTracksOutOfRange());
}


TEST_F(TrackerTest, TracksSurviveFlattenAndUnflatten) {
    ASSERT_EQ(host.Run(fx, kCmdSequenceSetup), 0);
    MotionTrackerAE* tracker = SequenceTracker(host);
    ASSERT_NE(tracker, nullptr);
    tracker->GrowTracks(10);
    tracker->AddTrackParam(0, 0x610005);
    ASSERT_TRUE(tracker->GetTrack(0)->SetKeyPosition(3, 0.25f, 0.75f, 0.1f));
    ASSERT_EQ(host.Run(fx, kCmdSequenceFlatten), 0);
    const std::vector<uint8_t> first(host.in.sequenceData->data,
                                     host.in.sequenceData->data + GetHandleSize(host.in.sequenceData));
    ASSERT_EQ(host.Run(fx, kCmdSequenceResetup), 0);
    tracker = SequenceTracker(host);
    ASSERT_NE(tracker, nullptr);
    EXPECT_TRUE(tracker->IsFrameTracked(0, 3, nullptr));
    EXPECT_EQ(tracker->GetRecord(0, 3)->position, (TrackPoint{0.75f, 0.25f}));
    EXPECT_EQ(tracker->FindTrackForParam(0x610005), 0);
    ASSERT_EQ(host.Run(fx, kCmdSequenceFlatten), 0);
    const std::vector<uint8_t> second(host.in.sequenceData->data,
                                      host.in.sequenceData->data + GetHandleSize(host.in.sequenceData));
    EXPECT_EQ(first, second);
    EXPECT_EQ(host.Run(fx, kCmdSequenceResetup), 0);
    EXPECT_EQ(host.Run(fx, kCmdSequenceSetdown), 0);
}

TEST_F(TrackerTest, AutoManBlendsTheDrivenPointTowardsTheTrack) {
    ASSERT_EQ(host.Run(fx, kCmdSequenceSetup), 0);
    MotionTrackerAE* tracker = SequenceTracker(host);
    ASSERT_NE(tracker, nullptr);
    tracker->GrowTracks(10);
    for (int32_t f = 0; f <= 10; ++f) tracker->GetTrack(0)->SetKeyPosition(f, 0.6f, 0.7f, 0.1f);
    // Track 0 drives the tracker's own centre point here (the table has no
    // other point), so the blend is easy to read.
    fx.target = kTrkCenterId;
    tracker->AddTrackParam(0, kTrkCenterId);
    host.Prepare(fx, kCmdRender);
    fx.LockSequenceData(host.in.sequenceData);
    AEHostScope scope(&fx);
    // The driven coordinates after the blend at an Auto-Man value.
    const auto applied = [&](float autoMan) {
        fx.CreateKeyFrame(nullptr);
        KeyFrame* k = fx.GetKeyFrame();
        host.SetSlider(fx, kTrkAutoManId, autoMan);
        fx.UpdateTrackRanges();
        fx.ApplyTrackingToKeyFrame(k);
        return std::pair{k->GetFloat(kTrkCenterId), k->GetFloat(kTrkCenterId + 1)};
    };
    fx.CreateKeyFrame(nullptr);
    const std::pair own{fx.GetKeyFrame()->GetFloat(kTrkCenterId), fx.GetKeyFrame()->GetFloat(kTrkCenterId + 1)};
    const auto none = applied(0.0f), half = applied(50.0f), full = applied(100.0f);
    EXPECT_EQ(none, own);  // 0 leaves the point
    EXPECT_NEAR(half.first, (own.first + full.first) / 2, 1e-6f);  // 50 halfway
    EXPECT_NEAR(half.second, (own.second + full.second) / 2, 1e-6f);
    const auto over = applied(150.0f);  // above 100 overshoots
    EXPECT_NEAR(over.first - full.first, (full.first - own.first) / 2, 1e-5f);
    // 100 follows the track: moving the track by 0.1 moves the point by 0.1.
    for (int32_t f = 0; f <= 10; ++f) tracker->GetTrack(0)->SetKeyPosition(f, 0.7f, 0.8f, 0.1f);
    const auto moved = applied(100.0f);
    EXPECT_NEAR(moved.first - full.first, 0.1f, 1e-6f);
    EXPECT_NEAR(moved.second - full.second, 0.1f, 1e-6f);
    fx.UnlockSequenceData();
    fx.target = 0;
    EXPECT_EQ(host.Run(fx, kCmdSequenceSetdown), 0);
}

// The motion path over a 400 x 100 frame: track 0 runs along row 50 from
// column 40 (frame 0) by 20 pixels a frame to column 240 (frame 10); the
// display shows frame 5.
struct PathDisplay {
    PathDisplay(TrackerTestEffect& fx, FrameTestHost& host) : fx(fx), host(host) {}
    // Draws the paths over a frame filled with grey `fill` and answers it.
    XGWorld Draw(int32_t view, bool showPath, uint8_t fill = 0) {
        host.SetPopup(fx, kTrkViewId, view);
        host.SetCheckbox(fx, kTrkShowPathId, showPath);
        host.SetSlider(fx, kTrkPathFramesId, 10.0f);
        host.in.timeScale = 30;
        host.in.timeStep = 1;
        host.in.totalTime = 30;
        host.in.currentTime = 5;
        host.Prepare(fx, kCmdRender);
        fx.LockSequenceData(host.in.sequenceData);
        XGWorld world(400, 100);
        world.Fill(0xFF000000u | uint32_t(fill) * 0x010101u);
        {
            AEHostScope scope(&fx);
            fx.CreateKeyFrame(nullptr);
            fx.UpdateTrackRanges();
            fx.DrawAllPaths(world);
        }
        fx.UnlockSequenceData();
        return world;
    }
    TrackerTestEffect& fx;
    FrameTestHost& host;
};

// The strongest value of a channel in rows 46..54 of a column.
int32_t ColumnMax(const XGWorld& world, int32_t x, char channel) {
    int32_t best = 0;
    for (int32_t y = 46; y <= 54; ++y) {
        const Pixel& p = world.GetRow(y).row[x];
        best = std::max<int32_t>(best, channel == 'r' ? p.r : channel == 'g' ? p.g : p.b);
    }
    return best;
}

TEST_F(TrackerTest, MotionPathColoursBoxesAndViews) {
    ASSERT_EQ(host.Run(fx, kCmdSequenceSetup), 0);
    MotionTrackerAE* tracker = tracktest::SequenceTracker(host.in.sequenceData);
    ASSERT_NE(tracker, nullptr);
    tracker->GrowTracks(12);
    for (int32_t f = 0; f <= 10; ++f) tracker->GetTrack(0)->SetKeyPosition(f, 0.1f + 0.05f * f, 0.5f, 0.1f);
    PathDisplay display(fx, host);

    // "Path Boxes No Offset": frame boxes, without the "Tracker Offset".
    const XGWorld boxes = display.Draw(5, true);
    // Past segments blend from green towards blue, future ones from blue
    // towards red.
    EXPECT_GT(ColumnMax(boxes, 50, 'g'), 100);   // frame 0 -> 1
    EXPECT_LT(ColumnMax(boxes, 50, 'r'), 30);
    EXPECT_GT(ColumnMax(boxes, 190, 'b'), 100);  // frame 7 -> 8
    EXPECT_LT(ColumnMax(boxes, 190, 'g'), 30);
    // The current frame's box: half size 6 around column 140, orange.
    const Pixel& top = boxes.GetRow(44).row[140];
    EXPECT_GT(top.r, 200);
    EXPECT_GT(top.g, 100);
    EXPECT_LT(top.b, 40);
    // Frame 0 is where the centre was keyed: its box has the green hue
    // turned to magenta; the box of frame 1 keeps the segment's colour.
    const Pixel& keyed = boxes.GetRow(47).row[36];
    EXPECT_GT(keyed.r, keyed.g);
    const Pixel& plain = boxes.GetRow(47).row[56];
    EXPECT_GT(plain.g, plain.r);
    // Nothing past the last tracked frame (the path ends at column 240).
    for (int32_t x = 260; x < 400; ++x) EXPECT_EQ(ColumnMax(boxes, x, 'b'), 0) << x;

    // "Motion Path" (moved by the "Tracker Offset"): the line and the
    // current frame's box only, so fewer pixels than with every box.
    const auto painted = [](const XGWorld& w) {
        int32_t count = 0;
        for (int32_t y = 0; y < w.GetHeight(); ++y)
            for (int32_t x = 0; x < w.GetWidth(); ++x) count += w.GetRow(y).row[x].g + w.GetRow(y).row[x].b > 0;
        return count;
    };
    const XGWorld path = display.Draw(1, true);
    EXPECT_GT(painted(path), 0);
    EXPECT_LT(painted(path), painted(boxes));

    // Without "Show Motion Path" and not tracking, nothing.
    const XGWorld off = display.Draw(3, false);
    for (int32_t x = 0; x < 400; ++x) ASSERT_EQ(ColumnMax(off, x, 'g'), 0) << x;

    // The dark view halves the picture under the path.
    const XGWorld dark = display.Draw(6, true, 200);
    EXPECT_NEAR(dark.GetRow(10).row[10].g, 200 * 127 / 255, 1);
    EXPECT_GT(ColumnMax(dark, 50, 'g'), 100);

    EXPECT_EQ(host.Run(fx, kCmdSequenceSetdown), 0);
}

// A host that serves parameters at a time: each bound record, changed by
// `adjust` (host index, record, time); counts the check-outs.
struct TimedParams {
    static inline std::vector<ParamDef*>* params = nullptr;
    static inline int32_t checkouts = 0;
    static inline std::function<void(int32_t, ParamDef&, int32_t)> adjust;
    static int32_t Checkout(int32_t index, ParamDef* r, int32_t time, void*, bool, int32_t) {
        if (!params || index < 0 || size_t(index) >= params->size()) return kShellErrInternal;
        ++checkouts;
        *r = *(*params)[size_t(index)];
        if (adjust) adjust(index, *r, time);
        return 0;
    }
    static int32_t Checkin(ParamDef*, void*, ParamDef*) { return 0; }
    static void Install(FilterShell& fx, FrameTestHost& host,
                        std::function<void(int32_t, ParamDef&, int32_t)> change) {
        static HostServiceTable services;
        services.checkoutParam = &Checkout;
        services.checkinParam = &Checkin;
        params = &host.params;
        adjust = std::move(change);
        checkouts = 0;
        fx.SetHostServices(&services, nullptr);
    }
};

// The painted rows of a column: first and last, -1 when none.
struct RowSpan {
    int32_t first, last;
};
RowSpan PaintedRows(const XGWorld& world, int32_t x) {
    int32_t first = -1, last = -1;
    for (int32_t y = 0; y < world.GetHeight(); ++y) {
        const Pixel& p = world.GetRow(y).row[x];
        if (p.r + p.g + p.b == 0) continue;
        if (first < 0) first = y;
        last = y;
    }
    return {first, last};
}

TEST_F(TrackerTest, TheDefaultOffsetAddsNothingAndThePathTakesEachFramesOwnOffset) {
    // "Tracker Offset" at its default (0.5, 0.5) of the 64 x 48 input.
    host.Prepare(fx, kCmdRender);
    EXPECT_EQ(host.Record(fx, kTrkOffsetId).u.point.x, 32 << 16);
    EXPECT_EQ(host.Record(fx, kTrkOffsetId).u.point.y, 24 << 16);
    for (const TrackPosition o : {fx.GetTrackOffset(0), fx.GetTrackOffsetAtTime(0, 7)}) {
        EXPECT_EQ(o.x, 0.0f);
        EXPECT_EQ(o.y, 0.0f);
    }
    fx.FinishCall();

    // A path across the 400 x 100 frame (x = 0.1 + 0.05 f, y = 0.5) drawn
    // at frame 5 as "Motion Path": frame f's point is moved down by its own
    // offset, 2 f rows, not by the offset of frame 5.
    ASSERT_EQ(host.Run(fx, kCmdSequenceSetup), 0);
    MotionTrackerAE* tracker = tracktest::SequenceTracker(host.in.sequenceData);
    ASSERT_NE(tracker, nullptr);
    tracker->GrowTracks(12);
    for (int32_t f = 0; f <= 10; ++f) tracker->GetTrack(0)->SetKeyPosition(f, 0.1f + 0.05f * f, 0.5f, 0.1f);
    // "Tracker Offset" moves down by 0.02 of the 64 x 48 input a frame
    // (timeStep 1): (0.5, 0.5 + 0.02 t) at time t.
    const int32_t offsetIndex = fx.HostIndexOf(fx.GetParamIndex(kTrkOffsetId));
    TimedParams::Install(fx, host, [offsetIndex](int32_t index, ParamDef& r, int32_t time) {
        if (index == offsetIndex) r.u.point.y = int32_t(std::lround((0.5 + 0.02 * time) * 48.0 * 65536.0));
    });
    PathDisplay display(fx, host);
    const XGWorld path = display.Draw(1, true);
    EXPECT_NEAR(fx.GetTrackOffsetAtTime(0, 8).y, 0.16f, 1e-5f);  // the value at frame 8
    const auto near = [](RowSpan rows, int32_t row) {
        return rows.first >= row - 3 && rows.last <= row + 3;
    };
    EXPECT_TRUE(near(PaintedRows(path, 41), 50)) << PaintedRows(path, 41).first;    // frame 0
    EXPECT_TRUE(near(PaintedRows(path, 200), 66)) << PaintedRows(path, 200).first;  // frame 8
    EXPECT_TRUE(near(PaintedRows(path, 239), 70)) << PaintedRows(path, 239).first;  // frame 10
    // "Path Boxes No Offset" leaves every point on row 50 (frame 8's box
    // reaches 4 rows further each way).
    const XGWorld plain = display.Draw(5, true);
    EXPECT_GE(PaintedRows(plain, 200).first, 45);
    EXPECT_LE(PaintedRows(plain, 200).last, 55);
    EXPECT_EQ(host.Run(fx, kCmdSequenceSetdown), 0);
}

TEST_F(TrackerTest, KeyedPointsAreReadOncePerFrameAndCallAndFollowChangedKeys) {
    // The centre is keyed at x = 16 pixels (0.25 of 64) up to frame 3 and at
    // x = 16 + shift from frame 4.
    static int32_t shift = 32;
    const int32_t centreIndex = fx.HostIndexOf(fx.GetParamIndex(kTrkCenterId));
    TimedParams::Install(fx, host, [centreIndex](int32_t index, ParamDef& r, int32_t time) {
        if (index == centreIndex) r.u.point.x = (16 + (time >= 4 ? shift : 0)) << 16;
    });
    host.in.timeScale = 30;
    host.in.timeStep = 1;
    host.in.localTimeStep = 1;
    host.in.totalTime = 10;  // a clip of 10 frames
    const auto keyedXs = [this] {
        std::vector<float> xs;
        for (int32_t f = 0; f < 10; ++f) xs.push_back(fx.GetKeyedPoint(0, f).x);
        return xs;
    };
    const auto inCall = [this](auto&& body) {
        host.Prepare(fx, kCmdRender);
        {
            AEHostScope scope(&fx);
            fx.CreateKeyFrame(nullptr);
            body();
        }
        fx.FinishCall();
    };
    inCall([&] {
        const std::vector<float> xs = keyedXs();
        for (int32_t f = 0; f < 10; ++f) {
            // The same as a read of the parameter at the frame.
            EXPECT_EQ(xs[size_t(f)], fx.GetTrackCenterAtTime(0, f).x) << f;
            EXPECT_FLOAT_EQ(xs[size_t(f)], f < 4 ? 0.25f : 0.75f) << f;
        }
        // Read once: a second round asks the host nothing.
        TimedParams::checkouts = 0;
        EXPECT_EQ(keyedXs(), xs);
        EXPECT_EQ(TimedParams::checkouts, 0);
        // A frame past the clip is read, not kept.
        fx.GetKeyedPoint(0, 50);
        fx.GetKeyedPoint(0, 50);
        EXPECT_GE(TimedParams::checkouts, 2);
    });
    // The user moves the key; the next call reads it again.
    shift = 16;
    inCall([&] {
        EXPECT_FLOAT_EQ(fx.GetKeyedPoint(0, 2).x, 0.25f);
        EXPECT_FLOAT_EQ(fx.GetKeyedPoint(0, 6).x, 0.5f);
    });
}

TEST_F(TrackerTest, SecondFieldsAndThePreviewAreNotTracked) {
    host.in.timeScale = 30;
    host.in.timeStep = 10;
    host.in.localTimeStep = 20;  // a field step
    host.in.totalTime = 300;
    host.Prepare(fx, kCmdRender);
    fx.SetFieldTimingKnown(true);
    AEHostScope scope(&fx);
    ASSERT_FALSE(IsPremiereHost());
    ASSERT_FALSE(IsCombustionHost());
    ASSERT_TRUE(fx.IsFieldStep(false, true));
    const int32_t step = fx.GetTimeStep(true);
    ASSERT_GT(step, 0);
    for (int32_t frame = 0; frame < 4; ++frame) {
        host.in.currentTime = frame * step;
        EXPECT_EQ(fx.IsOddFieldFrame(), frame % 2 == 1) << frame;
        EXPECT_EQ(fx.CanTrackThisFrame(), frame % 2 == 0) << frame;
    }
    // Track starts count fields on field steps.
    host.SetSlider(fx, kTrkStartFrameId, 7.0f);
    host.Prepare(fx, kCmdRender);
    fx.SetFieldTimingKnown(true);
    fx.UpdateTrackRanges();
    EXPECT_EQ(fx.GetTrackStartInSteps(0), 2 * fx.GetTrackStart(0));
    // Whole frames: every frame tracks, unless the preprocessed source is
    // previewed.
    host.in.localTimeStep = 10;
    host.in.currentTime = step;
    EXPECT_FALSE(fx.IsOddFieldFrame());
    EXPECT_TRUE(fx.CanTrackThisFrame());
    EXPECT_EQ(fx.GetTrackStartInSteps(0), fx.GetTrackStart(0));
    host.SetCheckbox(fx, kTrkViewPreprocessedId, true);
    host.Prepare(fx, kCmdRender);
    fx.SetFieldTimingKnown(true);
    EXPECT_FALSE(fx.CanTrackThisFrame());
}

TEST(TrackerPathColours, BlendAndHueTurn) {
    EXPECT_EQ(BlendPathColour(0xFF00DC3Cu, 0xFF0000FFu, 0.0f), 0xFF00DC3Cu);
    EXPECT_EQ(BlendPathColour(0xFF00DC3Cu, 0xFF0000FFu, 1.0f), 0xFF0000FFu);
    EXPECT_EQ(BlendPathColour(0xFF000000u, 0xFFFF0000u, 0.5f), 0xFF800000u);
    // Red turns to cyan, blue to yellow; alpha stays.
    EXPECT_EQ(TurnPathColourHue(0xFFFF0000u), 0xFF00FFFFu);
    EXPECT_EQ(TurnPathColourHue(0x800000FFu), 0x80FFFF00u);
}

}  // namespace
}  // namespace AEMotionTrackerFilterTests
KIV_END_DEPTH

// ---------------------------------------------------------------- the chooser region follows a track

#include <memory>

#include "imaging/chooser/PixelChooser.h"
#include "effects/color/Invert.h"

KIV_BEGIN_DEPTH
namespace AEMotionTrackerFilterTests {
namespace {

// "KIV Invert" on 40 x 40 frames with the pixel chooser on, "Inside
// Rectangle" between Point 1 (20, 20) and Point 2 (38, 38), no tracker
// offset, and track 0 applied to the chooser ("Apply: PixelChooser"),
// standing still at (0.2, 0.3) of the frame.
struct ChooserTrackingTest : ::testing::Test {
    void SetUp() override {
        SetDSHostFlag(0);
        host.in.width = 40;
        host.in.height = 40;
        host.Ready(fx);
        SetPoint(kPCPoint1Id, 20, 20);
        SetPoint(kPCPoint2Id, 38, 38);
        SetPoint(kTrkOffsetId, 20, 20);
        host.SetPopup(fx, kPCModeId, 1);
        host.SetPopup(fx, kPCShapeId, 1);
        host.SetPopup(fx, kTrkApplyId, 1);
        ASSERT_EQ(host.Run(fx, kCmdSequenceSetup), 0);
        tracker = SequenceTracker(host);
        ASSERT_NE(tracker, nullptr);
        tracker->GrowTracks(10);
        for (int32_t f = 0; f <= 10; ++f) ASSERT_TRUE(tracker->GetTrack(0)->SetKeyPosition(f, 0.2f, 0.3f, 0.1f));
        tracker->AddTrackParam(0, kPCPoint1Id);
    }
    void TearDown() override { EXPECT_EQ(host.Run(fx, kCmdSequenceSetdown), 0); }
    // A point parameter in pixels.
    void SetPoint(int32_t id, int32_t x, int32_t y) {
        host.Record(fx, id).u.point.x = x << 16;
        host.Record(fx, id).u.point.y = y << 16;
    }
    // The chooser's key frame as the chooser pass writes it.
    std::unique_ptr<KeyFrame> ChooserKeyFrame() {
        host.Prepare(fx, kCmdRender);
        fx.LockSequenceData(host.in.sequenceData);
        AEHostScope scope(&fx);
        fx.CreateKeyFrame(nullptr);
        fx.UpdateTrackRanges();
        auto kf = std::make_unique<KeyFrame>(fx.GetFilterId(), fx.GetCurrentHost());
        fx.WriteChooserKeyFrame(*kf);
        fx.UnlockSequenceData();
        return kf;
    }

    KIVInvertFilterNS::KIVInvertFilter fx;
    FrameTestHost host;
    MotionTrackerAE* tracker = nullptr;
};

TEST_F(ChooserTrackingTest, TheRegionMovesWithTheTrackInTheRenderedFrame) {
    TestLayer source(40, 40, 0xFF808080u), output(40, 40);
    host.SetInput(source.world);
    host.output = &output.world;
    ASSERT_EQ(host.Run(fx, kCmdRender), 0);
    // The box (half size 0.225 of the frame, 9 pixels) now stands around
    // (0.2, 0.3):
    // pixels there are inverted, the untracked box's corner is not.
    EXPECT_EQ(output.At(8, 12), 0xFF7F7F7Fu);  // (0.2, 0.3)
    EXPECT_EQ(output.At(2, 4), 0xFF7F7F7Fu);
    EXPECT_EQ(output.At(34, 34), 0xFF808080u);  // inside the box the points give
    EXPECT_EQ(output.At(8, 30), 0xFF808080u);  // below the tracked box
}

TEST_F(ChooserTrackingTest, AutoManWeighsTheCentreButTheBoxFollowsWhole) {
    host.SetSlider(fx, kTrkAutoManId, 50.0f);
    host.SetSlider(fx, kPCScaleId, 200.0f);
    host.SetSlider(fx, kPCStretchId, 10.0f);
    const std::unique_ptr<KeyFrame> owned = ChooserKeyFrame();
    KeyFrame& kf = *owned;
    // The centre halfway from its own value (0.5, 0.5) towards the track.
    EXPECT_NEAR(kf.GetFloat(kChooserCentreXId), 0.35f, 1e-6f);
    EXPECT_NEAR(kf.GetFloat(kChooserCentreYId), 0.4f, 1e-6f);
    // Half size 0.225 times the scale 2; stretch 10 widens by 1.33.
    EXPECT_NEAR(kf.GetFloat(kChooserCorner1XId), 0.2f - 0.45f * 1.33f, 1e-5f);
    EXPECT_NEAR(kf.GetFloat(kChooserCorner2XId), 0.2f + 0.45f * 1.33f, 1e-5f);
    EXPECT_NEAR(kf.GetFloat(kChooserCorner1YId), 0.3f - 0.45f, 1e-5f);
    EXPECT_NEAR(kf.GetFloat(kChooserCorner2YId), 0.3f + 0.45f, 1e-5f);
}

TEST_F(ChooserTrackingTest, LinesStartAtTheTrackAndOtherShapesAndApplyItemsStay) {
    host.SetPopup(fx, kPCShapeId, 9);  // Distance to Line
    host.SetSlider(fx, kPCStretchId, 90.0f);
    std::unique_ptr<KeyFrame> line = ChooserKeyFrame();
    KeyFrame& kf = *line;
    EXPECT_FLOAT_EQ(kf.GetFloat(kChooserCorner1XId), 0.2f);
    EXPECT_FLOAT_EQ(kf.GetFloat(kChooserCorner1YId), 0.3f);
    EXPECT_NEAR(kf.GetFloat(kChooserCorner2XId), 0.2f, 1e-4f);
    EXPECT_NEAR(kf.GetFloat(kChooserCorner2YId), 100.3f, 1e-4f);

    // "Apply: None" leaves the region where the points put it.
    host.SetPopup(fx, kPCShapeId, 1);
    host.SetSlider(fx, kPCStretchId, 0.0f);
    host.SetPopup(fx, kTrkApplyId, 0);
    const std::unique_ptr<KeyFrame> still = ChooserKeyFrame();
    EXPECT_NEAR(still->GetFloat(kChooserCorner1XId), 0.5f, 1e-6f);
    EXPECT_NEAR(still->GetFloat(kChooserCorner2YId), 0.95f, 1e-6f);
    EXPECT_EQ(still->GetInt(kChooserRegionId), 1);
}

// A point the track drives, read at other times as the effects that look
// back read it: each time gives the track's position of that time (here
// x = 0.2 + 0.05 f at frame f), moved by "Tracker Auto-Man" as it stands at
// that time; without the track, the point's own value.
TEST_F(ChooserTrackingTest, APointReadAtAnotherTimeIsTheTrackedPositionOfThatTime) {
    for (int32_t f = 0; f <= 10; ++f) ASSERT_TRUE(tracker->GetTrack(0)->SetKeyPosition(f, 0.2f + 0.05f * f, 0.3f, 0.1f));
    host.in.timeScale = 30;
    host.in.timeStep = 1;
    host.in.localTimeStep = 1;
    host.in.totalTime = 11;
    host.in.currentTime = 8;
    // "Tracker Auto-Man" 100 from time 4 on, 0 before.
    const int32_t autoMan = fx.HostIndexOf(fx.GetParamIndex(kTrkAutoManId));
    TimedParams::Install(fx, host, [autoMan](int32_t index, ParamDef& r, int32_t time) {
        if (index == autoMan) r.u.slider.value = time >= 4 ? 100 << 16 : 0;
    });
    const auto readAt = [&](std::initializer_list<int32_t> times) {
        std::vector<std::pair<float, float>> points;
        host.Prepare(fx, kCmdRender);
        fx.LockSequenceData(host.in.sequenceData);
        {
            AEHostScope scope(&fx);
            fx.CreateKeyFrame(nullptr);
            fx.UpdateTrackRanges();
            for (const int32_t t : times) {
                float x = -1.0f, y = -1.0f;
                fx.GetPointParamAtTime(kPCPoint1Id, t, x, y);
                points.emplace_back(x, y);
            }
        }
        fx.UnlockSequenceData();
        fx.FinishCall();
        return points;
    };
    const auto tracked = readAt({5, 9, 2});
    EXPECT_NEAR(tracked[0].first, 0.45f, 1e-6f);
    EXPECT_NEAR(tracked[0].second, 0.3f, 1e-6f);
    EXPECT_NEAR(tracked[1].first, 0.65f, 1e-6f);
    EXPECT_NEAR(tracked[1].second, 0.3f, 1e-6f);
    // Auto-Man 0 at time 2: the point's own value (20, 20 of 40 x 40).
    EXPECT_EQ(tracked[2], std::pair(0.5f, 0.5f));
    // The position at the current time is the one the render moves the key
    // frame to.
    host.Prepare(fx, kCmdRender);
    fx.LockSequenceData(host.in.sequenceData);
    {
        AEHostScope scope(&fx);
        fx.CreateKeyFrame(nullptr);
        fx.UpdateTrackRanges();
        const TrackPosition now = fx.GetTrackPosition(0), at = fx.GetTrackPositionAtTime(0, 8.0f / 30.0f);
        EXPECT_FLOAT_EQ(at.x, now.x);
        EXPECT_FLOAT_EQ(at.y, now.y);
        EXPECT_NEAR(at.x, 0.6f, 1e-6f);
        // The key frame moved with the tracks of another time: the position
        // of that time, the weight of the key frame ("Tracker Auto-Man" 100
        // now, although it is 0 at time 2).
        const auto movedAt = [&](float seconds) {
            fx.CreateKeyFrame(nullptr);
            KeyFrame* k = fx.GetKeyFrame();
            fx.ApplyTrackingToKeyFrameAtTime(k, seconds);
            return std::pair{k->GetFloat(kPCPoint1Id), k->GetFloat(kPCPoint1Id + 1)};
        };
        fx.CreateKeyFrame(nullptr);
        fx.ApplyTrackingToKeyFrame(fx.GetKeyFrame());
        const std::pair current{fx.GetKeyFrame()->GetFloat(kPCPoint1Id), fx.GetKeyFrame()->GetFloat(kPCPoint1Id + 1)};
        EXPECT_EQ(movedAt(8.0f / 30.0f), current);
        for (const auto& [frame, x] : {std::pair{5, 0.45f}, std::pair{9, 0.65f}, std::pair{2, 0.3f}}) {
            const auto p = movedAt(float(frame) / 30.0f);
            EXPECT_NEAR(p.first, x, 1e-6f) << "frame " << frame;
            EXPECT_NEAR(p.second, 0.3f, 1e-6f) << "frame " << frame;
        }
    }
    fx.UnlockSequenceData();
    fx.FinishCall();
    // "Use Offset Only" reads the track's start plus "Tracker Time Offset"
    // whatever the time.
    host.SetCheckbox(fx, kTrkUseOffsetOnlyId, true);
    host.SetSlider(fx, kTrkTimeOffsetId, 3.0f);
    for (const auto& p : readAt({9, 5})) EXPECT_NEAR(p.first, 0.35f, 1e-6f);
    host.SetCheckbox(fx, kTrkUseOffsetOnlyId, false);
    host.SetSlider(fx, kTrkTimeOffsetId, 0.0f);
    // "Apply: None": the key value at every time.
    host.SetPopup(fx, kTrkApplyId, 0);
    for (const auto& p : readAt({5, 9})) EXPECT_EQ(p, std::pair(0.5f, 0.5f));
}

}  // namespace
}  // namespace AEMotionTrackerFilterTests
KIV_END_DEPTH
