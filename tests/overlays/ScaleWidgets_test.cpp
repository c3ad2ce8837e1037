// The X and Y scale circles, the scalable oval and the master overlay that
// routes between them, over a shell with a size and two scale sliders on the
// 64 x 48 test frame.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "XPlatform/Classes/AERecords.h"
#include "effects/framework/FrameTestSupport.h"
#include "overlays/ScaleWidgets.h"
#include "shell/AEHost.h"
#include "XPlatform/Toolbox/ParamDescription.h"

KIV_BEGIN_DEPTH
namespace ScaleWidgetsTests {
namespace {

constexpr int32_t kScaleFilterId = 451;
constexpr int32_t kSizeId = 0x5D0001;
constexpr int32_t kXId = 0x5D0002;
constexpr int32_t kYId = 0x5D0003;

const std::vector<ParamTableRow>& ScaleRows() {
    static const std::vector<ParamTableRow> rows = {MakeRow(kSizeId, "Size"), MakeRow(kXId, "X Scale"),
                                                    MakeRow(kYId, "Y Scale")};
    return rows;
}

class ScaleEffect : public TableTestEffect<FilterShell> {
public:
    ScaleEffect() : TableTestEffect(kScaleFilterId, ScaleRows().data(), ScaleRows().size()) {
        ParamDescriptionOwner owner(kScaleFilterId);
        owner.DescribeOnce([](ParamDescriptionTable& t) {
            // Valid and slider ranges: size 0..200 / 0..100, scales 0..10 / 0..4.
            t.GetDescription(kSizeId) = InitRangedSliderDescription(0, 200, 0, 100, 50, 0, 0);
            t.GetDescription(kXId) = InitRangedSliderDescription(0, 10, 0, 4, 4, 0, 0);
            t.GetDescription(kYId) = InitRangedSliderDescription(0, 10, 0, 4, 2, 0, 0);
        });
    }
};

struct ScaleWidgetTest : ::testing::Test {
    void SetUp() override {
        UseAvxHostCode();
        XYMasterOverlay::ResetStateForTesting();
        ResetOverlayStateForTesting();
        host.Ready(fx);
        event.context = &context;
    }
    // Runs f inside one viewer event of the shell.
    template <class F>
    void InEvent(F&& f, uint32_t modifiers = 0) {
        event.data.modifiers = modifiers;
        host.Prepare(fx, kCmdEvent, &event);
        {
            AEHostScope scope(&fx);
            fx.CreateControls();
            f();
        }
        fx.FinishCall();
    }
    float Value(int32_t id) { return float(double(host.Record(fx, id).u.slider.value) / 65536.0); }
    ScaleEffect fx;
    FrameTestHost host;
    EventContext context;
    EventExtra event;
};

TEST(OvalMapping, SizesRangesAndEllipsePoints) {
    // 0.49 of the height less the 19-pixel reserve, scaled by t, plus the reserve.
    EXPECT_FLOAT_EQ(OvalSizePixels(0.5f, 100.0f, true), 34.0f);
    EXPECT_FLOAT_EQ(OvalSizePixels(0.5f, 100.0f, false), 24.5f);
    EXPECT_FLOAT_EQ(OvalSizeFraction(34.0f, 100.0f, true), 0.5f);
    const OvalRange r{0.0f, 200.0f, 100.0f};
    EXPECT_FLOAT_EQ(OvalNormalised(50.0f, r, kOvalUniform), 0.5f);
    EXPECT_FLOAT_EQ(OvalNormalised(-5.0f, r, kOvalUniform), 0.0f);
    EXPECT_FLOAT_EQ(OvalNormalised(300.0f, r, kOvalUniform), 2.0f);  // up to the valid maximum
    // Radii A = 20 (second component), B = 10 (first): along the axes the
    // radii, signs following the direction.
    double p0 = 0, p1 = 0;
    OvalEllipsePoint(0.0, 1.0, 20.0, 10.0, p0, p1);
    EXPECT_NEAR(p1, 20.0, 1e-9);
    EXPECT_NEAR(p0, 0.0, 1e-9);
    OvalEllipsePoint(-1.0, 0.0, 20.0, 10.0, p0, p1);
    EXPECT_NEAR(p0, -10.0, 1e-9);
    EXPECT_NEAR(p1, 0.0, 1e-9);
    // At 45 degrees the point lies on the ellipse.
    OvalEllipsePoint(1.0, -1.0, 20.0, 10.0, p0, p1);
    EXPECT_NEAR(p1 * p1 / 400.0 + p0 * p0 / 100.0, 1.0, 1e-9);
    EXPECT_LT(p1, 0.0);
    EXPECT_NEAR(std::fabs(p0), std::fabs(p1), 1e-9);
}

TEST_F(ScaleWidgetTest, MasterBuildsTheOvalAndCirclesFromTheParameters) {
    InEvent([&] {
        const OvalDescriptor d = MakeScaleOval(&fx, kOvalSizeAndScales, kSizeId, kXId, kYId, 0xFF00FF00u, -999.0f,
                                               0.0f, 0);
        EXPECT_FLOAT_EQ(d.size.lower, 0.0f);
        EXPECT_FLOAT_EQ(d.size.upper, 200.0f);
        EXPECT_FLOAT_EQ(d.size.top, 100.0f);
        EXPECT_FLOAT_EQ(d.x.top, 4.0f);
        XYMasterOverlay master(&event, &fx, d);
        // Centre in the middle; size 50 halves the scales: X 4 -> t 0.5,
        // Y 2 -> t 0.25 of 0.49 x 48.
        const OvalDescriptor& o = master.Oval();
        EXPECT_FLOAT_EQ(o.centre.h, 32.0f);
        EXPECT_FLOAT_EQ(o.centre.v, 24.0f);
        EXPECT_NEAR(o.axis1.h - o.centre.h, 0.49 * 48 * 0.5, 1e-4);
        EXPECT_NEAR(o.axis2.v - o.centre.v, 0.49 * 48 * 0.25, 1e-4);
        ASSERT_NE(master.XCircle(), nullptr);
        EXPECT_NEAR(master.XCircle()->HandleCentre().h, 32.0 + 11.76 + 5.0, 1e-4);
        EXPECT_TRUE(master.HasXHandle());
        EXPECT_TRUE(master.HasYHandle());
        // The X circle is hit first, then the Y circle, then the outline.
        EXPECT_TRUE(master.AdjustCursor(49, 24));
        EXPECT_EQ(master.GetHit(), 2);
        EXPECT_TRUE(master.AdjustCursor(32, 35));
        EXPECT_EQ(master.GetHit(), 3);
        EXPECT_TRUE(master.AdjustCursor(20, 24));  // the left end of the outline
        EXPECT_EQ(master.GetHit(), 1);
        EXPECT_FALSE(master.AdjustCursor(32, 24));  // the centre is no part
        EXPECT_EQ(master.GetHit(), 0);

        // A size oval: no circles, a circle of the mapped radius.
        XYMasterOverlay uniform(&event, &fx, MakeSizeOval(&fx, kSizeId, 0xFF00FF00u, 30.0f, 0, {0.5f, 0.5f}));
        EXPECT_EQ(uniform.XCircle(), nullptr);
        EXPECT_FALSE(uniform.HasXHandle());
        EXPECT_NEAR(uniform.Oval().axis2.v - 24.0, (0.49 * 48 - 19) * 0.5 + 19, 1e-4);
    });
}

TEST_F(ScaleWidgetTest, CircleDragsScaleAndAltIsTenTimesFiner) {
    auto drag = [&](uint32_t modifiers) {
        host.Record(fx, kXId).u.slider.value = 4 << 16;
        InEvent([&] {
            XYMasterOverlay master(&event, &fx, MakeScaleOval(&fx, kOvalSizeAndScales, kSizeId, kXId, kYId, 0, -999, 0, 0));
            master.SetAnchor(49, 24);
            ASSERT_TRUE(master.MouseDown(49, 24));
            EXPECT_EQ(SendDragByte(event), 1);
        });
        InEvent([&] {
            XYMasterOverlay master(&event, &fx, MakeScaleOval(&fx, kOvalSizeAndScales, kSizeId, kXId, kYId, 0, -999, 0, 0));
            EXPECT_TRUE(master.Drag(55, 24));
        }, modifiers);
        return Value(kXId);
    };
    // Clicked 17 pixels right of the centre on an axis of 11.76: moving 6
    // further scales 4 by (23 - 5.24) / 11.76.
    EXPECT_NEAR(drag(0), (23.0 - (17.0 - 11.76)) / 11.76 * 4.0, 2e-3);
    EXPECT_NEAR(drag(kModifierAlt), (17.6 - (17.0 - 11.76)) / 11.76 * 4.0, 2e-3);

    // A circle on the centre itself refuses the click.
    InEvent([&] {
        OvalDescriptor d = MakeScaleOval(&fx, kOvalScalesOnAxes, kSizeId, kXId, kYId, 0, -999, 0, 0);
        d.centre = d.axis1 = d.axis2 = OverlayPoint{24.0f, 32.0f};
        XYCircleWidget circle(&event, &fx, d, d.centre, d.axis1, 0, kXId);
        EXPECT_FALSE(circle.MouseDown(37, 24));
    });
}

TEST_F(ScaleWidgetTest, OvalOutlineScalesAndTheKnobIsOptional) {
    // Mode 3: dragging the outline outwards scales X and Y together.
    InEvent([&] {
        XYMasterOverlay master(&event, &fx, MakeScaleOval(&fx, kOvalSizeAndScales, kSizeId, kXId, kYId, 0, -999, 0, 0));
        master.SetAnchor(20, 24);
        ASSERT_TRUE(master.MouseDown(20, 24));
        EXPECT_EQ(master.GetHit(), 1);
    });
    InEvent([&] {
        XYMasterOverlay master(&event, &fx, MakeScaleOval(&fx, kOvalSizeAndScales, kSizeId, kXId, kYId, 0, -999, 0, 0));
        EXPECT_TRUE(master.Drag(8, 24));
    });
    // From 12 to 24 pixels left of the centre on a horizontal radius of 11.76.
    const float f = float((24.0 / 11.76) / (12.0 / 11.76));
    EXPECT_NEAR(Value(kXId), 4.0f * f, 2e-3);
    EXPECT_NEAR(Value(kYId), 2.0f * f, 2e-3);

    // Without an angle there is no knob; with one the knob sits on the
    // vertical radius, 5 pixels outside.
    InEvent([&] {
        OvalDescriptor d = MakeSizeOval(&fx, kSizeId, 0, -999.0f, 0, {0.5f, 0.5f});
        d.centre = OverlayPoint{24.0f, 32.0f};
        d.axis1 = OverlayPoint{24.0f, 52.0f};
        d.axis2 = OverlayPoint{34.0f, 32.0f};
        ScaleableOvalWidget plain(&event, &fx, d);
        EXPECT_FALSE(plain.HasKnob());
        EXPECT_TRUE(plain.HitTestOval(52, 24));
        EXPECT_TRUE(plain.HitTestOval(32, 37));
        EXPECT_FALSE(plain.HitTestOval(40, 26));
        EXPECT_NEAR(plain.OutlineDistance(62, 24), 10.0, 0.05);
        d.angle = 0.0f;
        ScaleableOvalWidget knob(&event, &fx, d);
        ASSERT_TRUE(knob.HasKnob());
        EXPECT_FLOAT_EQ(knob.KnobFrame().h, 32.0f);
        EXPECT_FLOAT_EQ(knob.KnobFrame().v, 24.0f - 10.0f - 5.0f);
    });
}

}  // namespace
}  // namespace ScaleWidgetsTests
KIV_END_DEPTH
