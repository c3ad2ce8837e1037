// Split-screen compare: the side-by-side and wipe columns, the layer compare
// falling back to the source, and the group's enable and rename rules.
#include <gtest/gtest.h>

#include <vector>

#include "XPlatform/Classes/PixWorld.h"
#include "effects/framework/EffectFrame.h"
#include "effects/framework/FrameTestSupport.h"
#include "effects/framework/ParamRowGroups.h"
#include "overlays/SplitScreen.h"
#include "params/CompareDefaults.h"
#include "shell/AEHost.h"
#include "XPlatform/Toolbox/HostKinds.h"

KIV_BEGIN_DEPTH
namespace SplitScreenTests {
namespace {

constexpr int32_t kCompareTestFilterId = 450;  // unique across test files: ids carry described tables

class CompareTestEffect : public TableTestEffect<FilterShell> {
public:
    CompareTestEffect()
        : TableTestEffect(kCompareTestFilterId, kivrows::kCompareRows, kivrows::kCompareRowCount) {
        ParamDescriptionOwner owner(kCompareTestFilterId);
        owner.DescribeOnce([](ParamDescriptionTable& table) { DescribeCompareGroup(table); });
    }
};

// Worlds whose pixel at column x carries x in blue and a tag in green.
PixWorld Columns(int32_t width, int32_t height, uint8_t tag) {
    PixWorld w(width, height);
    for (int32_t y = 0; y < height; ++y) {
        Pixel* row = w.GetRow(y).row;
        for (int32_t x = 0; x < width; ++x) row[x] = Pixel{Channel(x), Channel(tag), 0, Channel(kWhite)};
    }
    return w;
}

struct SplitScreenTest : ::testing::Test {
    void SetUp() override {
        SetDSHostFlag(0);
        host.Ready(fx);
    }
    // Composes with the given settings; answers the output.
    PixWorld Compose(int32_t mode, float slide, float offset, int32_t width) {
        host.SetPopup(fx, int32_t(kCompareModeId), mode);
        host.SetSlider(fx, int32_t(kCompareWipeSlideId), slide);
        host.SetSlider(fx, int32_t(kCompareRightOffsetId), offset);
        host.Prepare(fx, kCmdRender);
        AEHostScope scope(&fx);
        fx.CreateKeyFrame(nullptr);
        const PixWorld source = Columns(width, 2, 1);
        const PixWorld effect = Columns(width, 2, 2);
        PixWorld output = Columns(width, 2, 9);
        SplitScreenFilter split(&fx, 0);
        split.Compose(source, effect, output);
        return output;
    }
    // "S12" for source column 12, "E3" for effect column 3, "K" for opaque black.
    static std::string At(const PixWorld& w, int32_t x, int32_t y = 1) {
        const Pixel p = w.GetRow(y).row[x];
        if (p.g == 0 && p.b == 0 && p.r == 0 && p.a == kWhite) return "K";
        const char* tag = p.g == 1 ? "S" : p.g == 2 ? "E" : p.g == 9 ? "O" : "?";
        return tag + std::to_string(p.b);
    }
    CompareTestEffect fx;
    FrameTestHost host;
};

TEST_F(SplitScreenTest, SideBySideShowsTheChosenPartsOfBothImages) {
    // Width 101, slide 50: half 50, start floor(25.25 + 0.5) = 25.
    const PixWorld centres = Compose(kCompareSideBySide, 50, 0, 101);
    EXPECT_EQ(At(centres, 0), "S25");
    EXPECT_EQ(At(centres, 49), "S74");
    EXPECT_EQ(At(centres, 50), "E25");
    EXPECT_EQ(At(centres, 100), "E75");

    // Slide 100 and offset 50 on width 100: the effect half moves right by 25.
    const PixWorld moved = Compose(kCompareSideBySide, 100, 50, 100);
    EXPECT_EQ(At(moved, 0), "S0");
    EXPECT_EQ(At(moved, 49), "S49");
    EXPECT_EQ(At(moved, 50), "K");
    EXPECT_EQ(At(moved, 74), "K");
    EXPECT_EQ(At(moved, 75), "E0");
    EXPECT_EQ(At(moved, 99), "E24");

    // Slide 0: the right parts.
    const PixWorld right = Compose(kCompareSideBySide, 0, 0, 10);
    EXPECT_EQ(At(right, 0), "S5");
    EXPECT_EQ(At(right, 5), "E5");
    EXPECT_EQ(At(right, 9), "E9");

    // A slide beyond 100 keeps the left edge of the source, never before it.
    const PixWorld beyond = Compose(kCompareSideBySide, 150, 0, 10);
    EXPECT_EQ(At(beyond, 0), "S0");
    EXPECT_EQ(At(beyond, 4), "S4");
    EXPECT_EQ(At(beyond, 5), "E0");
}

TEST_F(SplitScreenTest, WipeSplitsAtTheRoundedColumn) {
    const PixWorld wipe = Compose(kCompareWipe, 50, 0, 7);
    for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(At(wipe, x), "S" + std::to_string(x));
    for (int32_t x = 4; x < 7; ++x) EXPECT_EQ(At(wipe, x), "E" + std::to_string(x));
    EXPECT_EQ(At(Compose(kCompareWipe, 100, 0, 7), 6), "S6");
    EXPECT_EQ(At(Compose(kCompareWipe, 0, 0, 7), 0), "E0");
}

TEST_F(SplitScreenTest, LayerCompareWithoutALayerUsesTheSourceAndOffLeavesTheOutput) {
    const PixWorld layer = Compose(kCompareWithLayer, 50, 0, 7);
    EXPECT_EQ(At(layer, 0), "S0");
    EXPECT_EQ(At(layer, 3), "S3");
    EXPECT_EQ(At(layer, 4), "E4");
    EXPECT_EQ(fx.GetStatus(), 0);

    const PixWorld off = Compose(kCompareOff, 50, 0, 7);
    EXPECT_EQ(At(off, 0), "O0");
    EXPECT_EQ(At(off, 6), "O6");
}

TEST_F(SplitScreenTest, ModeEnablesAndRenamesTheGroup) {
    struct Case {
        int32_t mode;
        int32_t slider, offset, layer;
        const char* sliderName;
    };
    const Case cases[] = {
        {kCompareOff, 0, 0, 0, "Wipe"},
        {kCompareSideBySide, 1, 1, 0, "Slide"},
        {kCompareWipe, 1, 0, 0, "Wipe"},
        {kCompareWithLayer, 1, 0, 1, "Wipe"},
    };
    for (const Case& c : cases) {
        host.SetPopup(fx, int32_t(kCompareModeId), c.mode);
        host.Prepare(fx, kCmdUpdateParamsUI);
        ASSERT_EQ(fx.PrepareParamUpdate(), 0);
        fx.GetPendingUIChanges().clear();
        SplitScreenFilter split(&fx, 0);
        split.UpdateCompareUI();
        EXPECT_EQ(QueuedState(fx, int32_t(kCompareWipeSlideId)), c.slider) << c.mode;
        EXPECT_EQ(QueuedState(fx, int32_t(kCompareRightOffsetId)), c.offset) << c.mode;
        EXPECT_EQ(QueuedState(fx, int32_t(kCompareHostLayerId)), c.layer) << c.mode;
        EXPECT_STREQ(QueuedName(fx, int32_t(kCompareWipeSlideId)), c.sliderName) << c.mode;
        // "Compare Type" has no control in the tables: nothing is queued for it.
        EXPECT_EQ(QueuedState(fx, int32_t(kCompareTypeId)), -1);
    }
}

}  // namespace
}  // namespace SplitScreenTests
KIV_END_DEPTH
