// The chooser pass's response-curve step: with "PC Curve On" the mix map's
// weights go through the curve, blended with the identity by "Curve Amount",
// and "View Chosen Pixels" then shows the curved map.
#include <gtest/gtest.h>

#include <vector>

#include "BackEnd/Maps/ProcessMap.h"
#include "XPlatform/Classes/XGWorld.h"
#include "effects/framework/FrameTestSupport.h"
#include "effects/framework/ParamRowGroups.h"
#include "params/FrameworkIds.h"
#include "params/HostFake.h"
#include "shell/AEHost.h"
#include "effects/framework/PixelChooserLayer.h"
#include "XPlatform/Toolbox/ParamDescription.h"

KIV_BEGIN_DEPTH
namespace ChooserCurveTests {
namespace {

constexpr int32_t kChooserCurveFilterId = 449;

// The chooser group with the curve's switch and amount (no curve shape: the
// curve is then 1.0 everywhere).
class CurveChooserEffect : public TableTestEffect<AEPixelChooserFilter> {
public:
    CurveChooserEffect() : TableTestEffect(kChooserCurveFilterId, Rows().data(), Rows().size(), 0u) {
        ParamDescriptionOwner owner(kChooserCurveFilterId);
        owner.DescribeOnce([this](ParamDescriptionTable& table) { DescribeParams(table); });
    }
    bool HasChooserCurve() override { return curve; }
    bool UsesChooserIds() override { return true; }
    bool curve = true;

private:
    static const std::vector<ParamTableRow>& Rows() {
        static const std::vector<ParamTableRow> rows = [] {
            std::vector<ParamTableRow> r = kivrows::ChooserGroupRows(kivrows::ChooserRows::kPlain);
            ParamTableRow on;
            on.id = kPCCurveOnId;
            on.name = "PC Curve On";
            ParamTableRow amount;
            amount.id = kPCCurveAmountId;
            amount.name = "Curve Amount";
            r.push_back(on);
            r.push_back(amount);
            return r;
        }();
        return rows;
    }
};

struct ChooserCurveTest : ::testing::Test {
    void SetUp() override {
        UseAvxHostCode();
        host.Ready(fx);
        host.SetPopup(fx, kPCModeId, 1);
        // Inside Rectangle over the left half of the 64 x 48 frame.
        host.SetPopup(fx, kPCShapeId, 1);
        host.Record(fx, kPCPoint1Id).u.point.x = 0;
        host.Record(fx, kPCPoint1Id).u.point.y = 0;
        host.Record(fx, kPCPoint2Id).u.point.x = 32 << 16;
        host.Record(fx, kPCPoint2Id).u.point.y = 48 << 16;
        host.SetSlider(fx, kPCBlendId, 0);
        source.Fill(0xFF102030u);
    }
    bool Pass() {
        host.Prepare(fx, kCmdRender);
        AEHostScope scope(&fx);
        fx.CreateControls();
        const bool drew = fx.ApplyPixelChooser(&engine, source, output, false);
        fx.FinishCall();
        return drew;
    }
    CurveChooserEffect fx;
    FrameTestHost host;
    FakeHost engine;
    XGWorld source{64, 48}, output{64, 48};
};

TEST_F(ChooserCurveTest, TheCurveRemapsTheMixMapByItsAmount) {
    // Curve off: the rectangle's map, 1024 inside and 0 outside.
    EXPECT_FALSE(Pass());
    ASSERT_NE(fx.GetChooserMixMap(), nullptr);
    EXPECT_EQ(fx.GetChooserMixMap()->GetRow(10)[5], 1024);
    EXPECT_EQ(fx.GetChooserMixMap()->GetRow(10)[50], 0);

    // A flat curve at 1.0 with amount 50: 0 -> 512, 1024 stays.
    host.SetCheckbox(fx, kPCCurveOnId, true);
    host.SetSlider(fx, kPCCurveAmountId, 50);
    EXPECT_FALSE(Pass());
    ASSERT_NE(fx.GetChooserMixMap(), nullptr);
    EXPECT_EQ(fx.GetChooserMixMap()->GetRow(10)[5], 1024);
    EXPECT_EQ(fx.GetChooserMixMap()->GetRow(10)[50], 512);

    // Amount 100: everything chosen.
    host.SetSlider(fx, kPCCurveAmountId, 100);
    EXPECT_FALSE(Pass());
    EXPECT_EQ(fx.GetChooserMixMap()->GetRow(10)[50], 1024);

    // An effect without the curve group ignores the switch.
    fx.curve = false;
    EXPECT_FALSE(Pass());
    EXPECT_EQ(fx.GetChooserMixMap()->GetRow(10)[50], 0);
}

TEST_F(ChooserCurveTest, ViewChosenPixelsShowsTheCurvedMap) {
    host.SetCheckbox(fx, kPCCurveOnId, true);
    host.SetSlider(fx, kPCCurveAmountId, 50);
    host.SetPopup(fx, kPCModeId, 2);  // View Chosen Pixels
    output.Fill(0xFF0000FFu);
    EXPECT_TRUE(Pass());
    // The curved map as grey: white inside, half grey outside; no map to mix.
    EXPECT_EQ(output.GetRow(10).row[5].r, output.GetRow(10).row[5].g);
    EXPECT_GT(output.GetRow(10).row[5].g, output.GetRow(10).row[50].g);
    EXPECT_NEAR(double(output.GetRow(10).row[50].g), double(output.GetRow(10).row[5].g) / 2.0, 1.0);
    EXPECT_EQ(fx.GetChooserMixMap(), nullptr);
}

}  // namespace
}  // namespace ChooserCurveTests
KIV_END_DEPTH
