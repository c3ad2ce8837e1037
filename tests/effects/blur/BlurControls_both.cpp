// The blur effects' live controls at both depths: the audio reactor of Blur,
// Directional, Spiral and Vector Blur renders a tone's frames exactly as the
// target set by hand, the tracker's "Center" item moves the centre of Zoom,
// Spiral and Spin Blur, and the field-rendering answers of Sharpen, Soften
// and Vector Blur.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BackEnd/KeyFrames/KeyFrame.h"
#include "XPlatform/Toolbox/Handles.h"
#include "effects/blur/Blur.h"
#include "effects/blur/DirectionalBlur.h"
#include "effects/blur/SharpenSoften.h"
#include "effects/blur/SpiralBlur.h"
#include "effects/blur/VectorBlur.h"
#include "effects/blur/ZoomBlur.h"
#include "effects/framework/EffectHarness.h"
#include "helpers/AudioReactorEval.h"
#include "params/AiffBytes.h"
#include "params/FileSpec.h"
#include "params/FrameworkIds.h"
#include "shell/SequenceData.h"
#include "shell/media/ExternalMedia.h"
#include "shell/tables/TempEnvironment.h"
#include "tracking/MotionTrackerAE.h"
#include "tracking/TrackingTestSupport.h"

KIV_BEGIN_DEPTH
namespace BlurControlsTests {
namespace {

using namespace reactorids;

int32_t Differences(const PixWorld& a, const PixWorld& b) {
    int32_t n = 0;
    for (int32_t y = 0; y < a.GetHeight(); ++y)
        for (int32_t x = 0; x < a.GetWidth(); ++x) n += !(PixelAt(a, x, y) == PixelAt(b, x, y));
    return n;
}

// A picture with edges in both directions and varying alpha.
PixWorld Picture() {
    PixWorld w = RampWorld(48, 32);
    for (int32_t y = 0; y < 32; ++y)
        for (int32_t x = 0; x < 48; ++x)
            if ((x / 6 + y / 5) % 2) w.GetRow(y).row[x] = PixelRGBA(kWhite, kWhite / 4, 0, kWhite);
    return w;
}

// What one reactor case sets: the "Apply Parameter" item, the amount the
// tone adds (custom range 0..amount) and the settings that give the same
// frame by hand.
struct ReactorCase {
    const char* name;
    std::function<std::unique_ptr<KIVEffectFilter>()> make;
    int32_t item;
    float amount;
    std::vector<std::pair<int32_t, double>> byHand;
};

class BlurReactorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ForgetWatchFolder();
        ExternalAudioCache::Clear();
        // 2 s at 44100 Hz: silence, a 440 Hz tone from 0.5 s to 1.0 s, silence.
        burst = folder.Path() + "/burst.aif";
        ASSERT_TRUE(aifftest::WriteFile(burst, aifftest::ToneBurst(44100, 2.0, 0.5, 1.0, 440)));
    }
    void TearDown() override { ExternalAudioCache::Clear(); }

    // The frame at `frame` (30 per second) of source through the harness.
    static PixWorld RenderAt(EffectHarness& h, int32_t frame) {
        h.host.in.currentTime = frame * 20;
        h.host.in.timeScale = 600;
        PixWorld source = Picture(), out(48, 32);
        EXPECT_EQ(h.Render(source, out), 0);
        return out;
    }

    kivtest::TempFolder folder;
    std::string burst;
};

using KIV_SUITE(BlurReactor) = BlurReactorTest;

TEST_F(KIV_SUITE(BlurReactor), AToneDrivesEachTargetAsIfSetByHand) {
    using namespace KIVBlurFilterNS;
    const auto blur = [] { return std::make_unique<BlurFilter>(); };
    const auto directional = [] { return std::make_unique<DirectionalBlurFilterNS::DirectionalBlurFilter>(); };
    const auto spiral = [] { return std::make_unique<KIVSpiralBlurFilterNS::SpiralBlurFilter>(); };
    const auto vector = [] { return std::make_unique<VectorBlurFilterNS::VectorBlurFilter>(); };
    const ReactorCase cases[] = {
        {"Blur Horizontal (linked)", blur, 1, 6.0f, {{kHorizontalId, 6.0}}},
        // Driven, "Vertical" no longer follows "Horizontal" through the link.
        {"Blur Vertical (linked)", blur, 2, 6.0f, {{kivblur::kLinkVerticalId, 0}, {kVerticalId, 6.0}}},
        {"Directional Blur Length", directional, 1, 9.0f, {{DirectionalBlurFilterNS::kLengthId, 9.0}}},
        {"Spiral Zoom", spiral, 1, 30.0f, {{KIVSpiralBlurFilterNS::kZoomId, 30.0}}},
        {"Spiral Spin Amount", spiral, 2, 25.0f, {{KIVSpiralBlurFilterNS::kSpinAmountId, 25.0}}},
        // Added to the default length of 20.
        {"Vector Blur length", vector, 1, 7.0f, {{VectorBlurFilterNS::kLengthId, 27.0}}},
    };
    for (const ReactorCase& c : cases) {
        SCOPED_TRACE(c.name);
        ExternalAudioCache::Clear();
        const std::unique_ptr<KIVEffectFilter> driven = c.make(), byHand = c.make();
        EffectHarness h(*driven), hand(*byHand);
        ASSERT_EQ(h.host.Run(*driven, kCmdSequenceSetup), 0);
        auto* record = reinterpret_cast<SequenceData*>(h.host.in.sequenceData->data);
        ASSERT_NE(record->mediaFile, nullptr);
        static_cast<FileSpec*>(record->mediaFile)->SetPath(burst);
        h.Set(kEnable, 1);
        h.Set(kTarget, c.item);
        h.Set(kEffectMode, 1);    // add
        h.Set(kOutputRange, 0);   // custom
        h.Set(kOutputMin, 0.0);
        h.Set(kOutputMax, c.amount);
        h.Set(kSampler, 2);       // toggle: full while the tone sounds
        h.Set(kShowGraph, 1);     // no graph over the frame
        int32_t count = 0;
        const int32_t target = driven->GetReactorTargets(count)[c.item];
        const int32_t hostValue = h.host.Record(*driven, target).u.value;
        const PixWorld quiet = RenderAt(h, 5), tone = RenderAt(h, 20);
        const PixWorld untouched = RenderAt(hand, 5);
        for (const auto& [id, value] : c.byHand) hand.Set(id, value);
        const PixWorld set = RenderAt(hand, 20);
        EXPECT_EQ(Differences(quiet, untouched), 0) << "a silent frame keeps the target's own value";
        EXPECT_EQ(Differences(tone, set), 0) << "the tone's frame equals the target set by hand";
        EXPECT_GT(Differences(tone, quiet), 100) << "the target changes the frame";
        // The reactor changes this frame's value, not the host's.
        EXPECT_EQ(h.host.Record(*driven, target).u.value, hostValue);
        h.host.Run(*driven, kCmdSequenceSetdown);
    }
}

TEST(KIV_SUITE(BlurControls), ReactorGroupsEndTheTablesWithTheirTargets) {
    const struct {
        const char* name;
        std::function<std::unique_ptr<KIVEffectFilter>()> make;
        size_t rows, reactorRow;
        const char* items;
        bool oneTarget;
    } cases[] = {
        {"Blur", [] { return std::make_unique<KIVBlurFilterNS::BlurFilter>(); }, 150, 83, "Unused|Horizontal|Vertical", false},
        {"Directional", [] { return std::make_unique<DirectionalBlurFilterNS::DirectionalBlurFilter>(); }, 123, 82,
         "Unused|Blur Length", true},
        {"Spiral", [] { return std::make_unique<KIVSpiralBlurFilterNS::SpiralBlurFilter>(); }, 150, 83,
         "Unused|Zoom|Spin Amount", false},
        {"Vector", [] { return std::make_unique<VectorBlurFilterNS::VectorBlurFilter>(); }, 132, 91, "Unused|Blur Length",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<KIVEffectFilter> fx = c.make();
        const std::vector<ParamTableRow>& rows = fx->GetParamTable();
        ASSERT_EQ(rows.size(), c.rows);
        EXPECT_EQ(rows[c.reactorRow].id, kEnable);
        EXPECT_EQ(rows.size() - c.reactorRow, c.oneTarget ? 41u : 67u);
        EXPECT_STREQ(rows[c.reactorRow + 11].items, c.items);
        EXPECT_STREQ(rows[c.reactorRow + 11].name, c.oneTarget ? "Apply Parameter " : "Apply Parameter A");
        // The audio bit, outside the hosts that take no audio from effects.
        EXPECT_EQ(fx->GetOutFlags(), 0x100004u);
    }
}

// The "Apply" items of the centred blurs, and a track that moves "Center":
// the tracked frame is the frame rendered with the centre set by hand to the
// tracked point.
TEST(KIV_SUITE(BlurControls), TheTrackerDrivesTheCentreOfTheCentredBlurs) {
    const struct {
        const char* name;
        std::function<std::unique_ptr<kivblur::CentredBlurFilter>()> make;
        int32_t amountId;  // what makes the centre show
    } cases[] = {
        {"Zoom", [] { return std::make_unique<ZoomBlurFilterNS::ZoomBlurFilter>(); }, ZoomBlurFilterNS::kZoomId},
        {"Spiral", [] { return std::make_unique<KIVSpiralBlurFilterNS::SpiralBlurFilter>(); },
         KIVSpiralBlurFilterNS::kSpinAmountId},
        {"Spin", [] { return std::make_unique<SpinBlurFilterNS::SpinBlurFilter>(); }, KIVSpiralBlurFilterNS::kSpinAmountId},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<kivblur::CentredBlurFilter> fx = c.make(), byHand = c.make();
        EffectHarness h(*fx), hand(*byHand);
        PixWorld source = Picture(), tracked(48, 32);
        ASSERT_EQ(h.Render(source, tracked), 0);  // the host's records bound to the controls
        std::string items;
        EXPECT_EQ(fx->GetPopupText(items), 3);
        EXPECT_EQ(items, "None|PixelChooser|Center");
        const int32_t expected[] = {0, kPCPoint1Id, kivblur::kCenterId};
        for (int32_t item = 0; item < 3; ++item) {
            h.Set(kTrkApplyId, item);
            EXPECT_EQ(fx->GetTrackerParamId(0), expected[item]) << item;
        }
        EXPECT_EQ(fx->GetTrackerParamId(1), 0);

        // Track 1 stands at (0.25, 0.75) of the frame on frames 0..10.
        ASSERT_EQ(h.host.Run(*fx, kCmdSequenceSetup), 0);
        MotionTrackerAE* tracker = tracktest::SequenceTracker(h.host.in.sequenceData);
        ASSERT_NE(tracker, nullptr);
        tracker->GrowTracks(10);
        for (int32_t f = 0; f <= 10; ++f) tracker->GetTrack(0)->SetKeyPosition(f, 0.25f, 0.75f, 0.1f);
        h.Set(c.amountId, 40);
        hand.Set(c.amountId, 40);
        h.Set(kTrkApplyId, 2);
        h.host.in.currentTime = 5 * 20;
        h.host.in.timeScale = 600;
        ASSERT_EQ(h.Render(source, tracked), 0);
        ASSERT_NE(fx->GetKeyFrame(), nullptr);
        const float x = fx->GetKeyFrame()->GetFloat(kivblur::kCenterId);
        const float y = fx->GetKeyFrame()->GetFloat(kivblur::kCenterId + 1);
        EXPECT_NEAR(x, 0.25f, 0.02f);
        EXPECT_NEAR(y, 0.75f, 0.02f);
        // The host's point is not changed: the track drives this frame.
        PixWorld untracked(48, 32), set(48, 32), copy = Picture();
        ASSERT_EQ(hand.Render(copy, untracked), 0);
        ParamDef& centre = hand.host.Record(*byHand, kivblur::kCenterId);
        centre.u.point.x = int32_t(x * float(hand.host.in.width) * 65536.0f);
        centre.u.point.y = int32_t(y * float(hand.host.in.height) * 65536.0f);
        ASSERT_EQ(hand.Render(copy, set), 0);
        EXPECT_NEAR(byHand->GetKeyFrame()->GetFloat(kivblur::kCenterId), x, 1e-4f);
        EXPECT_EQ(Differences(tracked, set), 0) << "the tracked frame is the frame with the centre set by hand";
        EXPECT_GT(Differences(tracked, untracked), 100) << "the track moves the centre";
        fx->UnlockSequenceData();
        EXPECT_EQ(h.host.Run(*fx, kCmdSequenceSetdown), 0);
    }
}

TEST(KIV_SUITE(BlurControls), FieldRenderingStartsAtQualityWithoutSpeed) {
    SharpenFilterNS::SharpenFilter sharpen;
    SoftenFilterNS::SoftenFilter soften;
    VectorBlurFilterNS::VectorBlurFilter vector;
    KIVBlurFilterNS::BlurFilter blur;
    for (FilterShell* fx : std::initializer_list<FilterShell*>{&sharpen, &soften, &vector}) {
        EXPECT_EQ(fx->GetDefaultFieldMode(), 1);
        EXPECT_EQ(fx->GetFieldOptions(), 2);
    }
    // The others keep the full menu starting at "Speed Optimized".
    EXPECT_EQ(blur.GetDefaultFieldMode(), 0);
    EXPECT_EQ(blur.GetFieldOptions(), 3);
}

}  // namespace
}  // namespace BlurControlsTests
KIV_END_DEPTH
