// The wipe base: shared descriptions, Percent Done in every animation mode,
// the automatic-mode test, and the tracked "Center".
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "BackEnd/KeyFrames/KeyFrame.h"
#include "effects/framework/FrameTestSupport.h"
#include "effects/framework/ParamRowGroups.h"
#include "helpers/BaseWipeFilter.h"
#include "shell/AEHost.h"
#include "XPlatform/Toolbox/HostKinds.h"
#include "tracking/MotionTrackerAE.h"
#include "tracking/TrackingTestSupport.h"

KIV_BEGIN_DEPTH
namespace BaseWipeFilterTests {
namespace {

constexpr int32_t kPlainWipeFilterId = 444;
constexpr int32_t kTrackedWipeFilterId = 445;

std::vector<ParamTableRow> WipeRows(bool tracked) {
    std::vector<ParamTableRow> rows = {
        {kWipeCenterId, -1, -1, 0, 2, "Center", nullptr, 0, 0},
        {kAnimationModeId, -1, -1, 0, 3, "Animation", "Auto Wipe Out|Auto Wipe In|Pct. Done", 0, 0},
        {kPercentDoneId, -1, -1, 0, 1, "Percent Done", nullptr, 0, 0},
        {kWipeReverseId, -1, -1, 0, 0, "Reverse Transition", "", 0, 0},
        {kHoldInId, -1, -1, 0, 1, "Hold In", nullptr, 0, 0},
    };
    if (tracked) rows.insert(rows.end(), kivrows::kTrackerRows, kivrows::kTrackerRows + kivrows::kTrackerRowCount);
    return rows;
}

class WipeTestEffect : public TableTestEffect<BaseWipeFilter> {
public:
    explicit WipeTestEffect(bool tracked)
        : TableTestEffect(tracked ? kTrackedWipeFilterId : kPlainWipeFilterId, Rows(tracked).data(), Rows(tracked).size(),
                          uint8_t(0)),
          fTracked(tracked) {
        ParamDescriptionOwner owner(GetFilterId());
        owner.DescribeOnce([this](ParamDescriptionTable& table) { DescribeParams(table); });
    }
    bool UsesTrackerLayer() override { return fTracked; }

private:
    static const std::vector<ParamTableRow>& Rows(bool tracked) {
        static const std::vector<ParamTableRow> plain = WipeRows(false), withTracker = WipeRows(true);
        return tracked ? withTracker : plain;
    }
    bool fTracked;
};

struct WipeTest : ::testing::Test {
    void SetUp() override {
        SetDSHostFlag(0);
        host.Ready(fx);
    }
    // Percent Done of a frame at time of total with the Animation item and
    // the stored slider value; the value written back must be the answer.
    float PercentDone(int32_t item, float slider, int32_t time, bool reverse, bool fraction, bool manual,
                      bool twoLayer) {
        host.SetPopup(fx, kAnimationModeId, item);
        host.SetSlider(fx, kPercentDoneId, slider);
        host.SetCheckbox(fx, kWipeReverseId, reverse);
        host.Prepare(fx, kCmdRender);
        host.in.currentTime = time;
        host.in.totalTime = 100;
        AEHostScope scope(&fx);
        fx.CreateKeyFrame(nullptr);
        const float m = fx.ComputePercentDone(fraction, manual, true, twoLayer, true);
        EXPECT_EQ(fx.GetKeyFrame()->GetFloat(kPercentDoneId), m);
        EXPECT_EQ(fx.ReversesEaseCurves(), reverse);
        return m;
    }
    WipeTestEffect fx{false};
    FrameTestHost host;
};

TEST_F(WipeTest, PercentDoneInEveryAnimationMode) {
    struct Case {
        const char* what;
        int32_t item, time;
        float slider;
        bool reverse, fraction, manual, twoLayer;
        float expected;
    } cases[] = {
        // Lens Wipe (one layer): "Auto Wipe In" at a quarter: eased 25, 75 by
        // the direction, 25 after the final reversal.
        {"auto in, quarter", 1, 25, 0.0f, false, false, false, true, 25.0f},
        {"auto out, quarter", 0, 25, 0.0f, false, false, false, true, 75.0f},
        {"pct. done 30", 2, 25, 30.0f, false, false, false, true, 70.0f},
        // Radial Scale Wipe ("Manual|Auto|Pct. Done", fraction): Auto at half,
        // start and end; Manual and Pct. Done read the fraction.
        {"radial auto half", 1, 50, 0.0f, false, true, true, false, 50.0f},
        {"radial auto start", 1, 0, 0.0f, false, true, true, false, 100.0f},
        {"radial auto end", 1, 100, 0.0f, false, true, true, false, 0.0f},
        {"radial manual 0.3", 0, 50, 0.3f, false, true, true, false, 70.0f},
        {"radial pct. done 0.3", 2, 50, 0.3f, false, true, true, false, 70.0f},
        // Glass Wipe (no manual item): item 0 is automatic.
        {"glass auto, 40", 0, 40, 0.0f, false, false, false, false, 60.0f},
        // Held to 0..100.
        {"slider above 100", 2, 0, 150.0f, false, false, false, true, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(PercentDone(c.item, c.slider, c.time, c.reverse, c.fraction, c.manual, c.twoLayer), c.expected,
                    0.02f)
            << c.what;
}

TEST_F(WipeTest, ReverseTransitionMirrorsTheEaseCurve) {
    // A held-in curve: 0 up to 30 %, so mirrored it reaches 100 at 70 %.
    host.SetSlider(fx, kHoldInId, 30.0f);
    EXPECT_NEAR(PercentDone(1, 0.0f, 20, false, true, true, false), 100.0f, 0.01f);  // Evaluate(20) = 0
    EXPECT_NEAR(PercentDone(1, 0.0f, 80, true, true, true, false), 0.0f, 0.01f);     // 100 - Evaluate(20)
    host.SetSlider(fx, kHoldInId, 0.0f);
}

TEST_F(WipeTest, AutomaticModeTest) {
    struct Case {
        int32_t item;
        bool wantSecond, twoLayerAware, expected;
    } cases[] = {
        {0, false, true, true}, {1, false, true, true}, {2, false, true, false},
        {0, false, false, true}, {1, false, false, false}, {1, true, false, true}, {2, true, false, false},
    };
    for (const Case& c : cases) {
        host.SetPopup(fx, kAnimationModeId, c.item);
        host.Prepare(fx, kCmdRender);
        AEHostScope scope(&fx);
        fx.CreateKeyFrame(nullptr);
        EXPECT_EQ(fx.TestAnimationMode(c.wantSecond, c.twoLayerAware), c.expected) << c.item << c.wantSecond;
    }
}

TEST(WipeDescriptions, SharedIdsAndTheTrackerGroupOnlyForTrackedWipes) {
    WipeTestEffect plain(false), tracked(true);
    const ParamDescriptionTable& p = GetParamDescriptionTable(kPlainWipeFilterId);
    EXPECT_EQ(p.GetKind(kWipeCenterId), kKindPointX);
    EXPECT_EQ(ParamBitsFloat(p.GetDefaultBits(kWipeCenterYId)), 0.5f);
    EXPECT_EQ(ParamBitsFloat(p.GetDefaultBits(kWipeSizeId)), 35.0f);
    EXPECT_EQ(ParamBitsFloat(p.GetDefaultBits(kWipeStretchId)), 100.0f);
    EXPECT_EQ(ParamBitsFloat(p.GetDefaultBits(kPercentDoneId)), 50.0f);
    EXPECT_EQ(p.GetKind(kLayerToRevealId), kKindLayer);
    EXPECT_EQ(p.GetKind(kDropShadowOnId), kKindCheckbox);  // the helpers' groups follow
    EXPECT_FALSE(p.HasDescription(kTrkAutoManId));
    EXPECT_FALSE(plain.SupportsTracking());
    const ParamDescriptionTable& t = GetParamDescriptionTable(kTrackedWipeFilterId);
    EXPECT_TRUE(t.HasDescription(kTrkAutoManId));
    EXPECT_TRUE(tracked.SupportsTracking());
}

TEST(WipeTracking, TheCenterFollowsItsTrackByAutoMan) {
    SetDSHostFlag(0);
    WipeTestEffect fx(true);
    FrameTestHost host;
    host.Ready(fx);
    std::string items;
    EXPECT_EQ(fx.GetPopupText(items), 2);
    EXPECT_EQ(items, "None|Center");
    // Before any sequence data there is no tracker: the key frame is left.
    {
        host.Prepare(fx, kCmdRender);
        AEHostScope scope(&fx);
        EXPECT_EQ(fx.GetTrackerParamId(0), 0);  // "Apply: None"
        host.SetPopup(fx, kTrkApplyId, 1);
        EXPECT_EQ(fx.GetTrackerParamId(0), kWipeCenterId);
        EXPECT_EQ(fx.GetTrackerParamId(1), 0);
        fx.CreateKeyFrame(nullptr);
        KeyFrame* k = fx.GetKeyFrame();
        const float x = k->GetFloat(kWipeCenterId);
        fx.ApplyTrackingToKeyFrame(k);
        EXPECT_EQ(k->GetFloat(kWipeCenterId), x);
    }
    ASSERT_EQ(host.Run(fx, kCmdSequenceSetup), 0);
    MotionTrackerAE* tracker = tracktest::SequenceTracker(host.in.sequenceData);
    ASSERT_NE(tracker, nullptr);
    tracker->GrowTracks(10);
    for (int32_t f = 0; f <= 10; ++f) tracker->GetTrack(0)->SetKeyPosition(f, 0.25f, 0.75f, 0.1f);
    tracker->AddTrackParam(0, kWipeCenterId);
    host.Prepare(fx, kCmdRender);
    fx.LockSequenceData(host.in.sequenceData);
    {
        AEHostScope scope(&fx);
        const auto centre = [&](float autoMan) {
            host.SetSlider(fx, kTrkAutoManId, autoMan);
            fx.CreateKeyFrame(nullptr);
            KeyFrame* k = fx.GetKeyFrame();
            fx.UpdateTrackRanges();
            fx.ApplyTrackingToKeyFrame(k);
            return std::pair{k->GetFloat(kWipeCenterId), k->GetFloat(kWipeCenterYId)};
        };
        const auto own = centre(0.0f), full = centre(100.0f), half = centre(50.0f);
        // Once, not twice: 50 puts the centre halfway.
        EXPECT_NEAR(half.first, (own.first + full.first) / 2, 1e-5f);
        EXPECT_NEAR(half.second, (own.second + full.second) / 2, 1e-5f);
        EXPECT_NE(full, own);
    }
    fx.UnlockSequenceData();
    EXPECT_EQ(host.Run(fx, kCmdSequenceSetdown), 0);
}

// A host whose second input is `second` (none when null) and that says it
// gives two inputs when `two` is set.
struct SecondInputHost {
    static inline PixWorld* second = nullptr;
    static inline bool two = false;
    static PixWorld* Serve(void*) { return second; }
    static bool Two(void*) { return two; }
};

TEST_F(WipeTest, TheRevealLayerIsTheHostsSecondInputAtTheSourceSize) {
    static HostServiceTable services;
    services.secondInput = &SecondInputHost::Serve;
    services.twoInputs = &SecondInputHost::Two;
    SecondInputHost::two = false;
    fx.SetHostServices(&services, nullptr);
    host.Prepare(fx, kCmdRender);
    AEHostScope scope(&fx);
    PixWorld source(64, 48);
    source.Fill(0xFF102030u);

    // One input: the source itself, whatever the host has.
    PixWorld same(64, 48);
    SecondInputHost::second = &same;
    EXPECT_EQ(&fx.CheckoutRevealLayer(source, false), &source);
    EXPECT_EQ(&fx.GetLayerToReveal(source), &source);  // the host says it gives one

    // Two inputs and none given yet: the base's world, empty.
    SecondInputHost::second = nullptr;
    EXPECT_FALSE(fx.CheckoutRevealLayer(source, true).HasPixels());

    // Of the source's size: used as it is, not copied.
    same.Fill(0xFF405060u);
    PixWorld& reveal = fx.CheckoutRevealLayer(source, true);
    SecondInputHost::second = &same;
    PixWorld& shared = fx.CheckoutRevealLayer(source, true);
    EXPECT_EQ(&shared, &reveal);
    EXPECT_EQ(shared.GetBaseAddress(), same.GetBaseAddress());

    // Of another size: resized into a world of the source's size.
    PixWorld small(16, 12);
    small.Fill(0xFF708090u);
    SecondInputHost::second = &small;
    PixWorld& resized = fx.CheckoutRevealLayer(source, true);
    ASSERT_EQ(resized.GetWidth(), 64);
    ASSERT_EQ(resized.GetHeight(), 48);
    EXPECT_NE(resized.GetBaseAddress(), small.GetBaseAddress());
    for (int32_t y : {0, 23, 47})
        for (int32_t x : {0, 31, 63}) {
            const Pixel& p = resized.GetRow(y).row[x];
            EXPECT_NEAR(int(p.r), 0x70, 1) << x << "," << y;
            EXPECT_NEAR(int(p.g), 0x80, 1) << x << "," << y;
            EXPECT_NEAR(int(p.b), 0x90, 1) << x << "," << y;
        }
    // A frame where the host gives none keeps the last reveal.
    SecondInputHost::second = nullptr;
    EXPECT_EQ(fx.CheckoutRevealLayer(source, true).GetRow(10).row[10].g, resized.GetRow(10).row[10].g);
    EXPECT_TRUE(fx.CheckoutRevealLayer(source, true).HasPixels());

    // The host says it gives two inputs: the reveal layer is its second one.
    SecondInputHost::second = &same;
    SecondInputHost::two = true;
    EXPECT_EQ(fx.GetLayerToReveal(source).GetBaseAddress(), same.GetBaseAddress());
    SecondInputHost::two = false;
    fx.FinishCall();
}

}  // namespace
}  // namespace BaseWipeFilterTests
KIV_END_DEPTH
