// The gradient's guides (linear lines clipped to the layer, radial circles)
// and its whole-gradient drag from the circle around the first or last point.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "overlays/GradientWidget.h"
#include "overlays/WidgetEventFixture.h"
#include "XPlatform/Toolbox/ParamDescription.h"

KIV_BEGIN_DEPTH
namespace GradientWidgetTests {
namespace {

using ruv2host::OverlayPrimitive;
using ruv2host::OverlaySurface;

constexpr int32_t kGradientFilterId = 452;

const std::vector<ParamTableRow>& GradientRows() {
    static const std::vector<ParamTableRow> rows = {
        MakeRow(kGradientModeId, "Gradient Mode", 0, 2, "Linear|Radial"), MakeRow(kGradientPoint1Id, "Position 1"),
        MakeRow(kGradientPoint2Id, "Position 2"), MakeRow(kGradientPoint3Id, "Position 3"),
        MakeRow(kGradientPoint4Id, "Position 4")};
    return rows;
}

class GradientEffect : public TableTestEffect<FilterShell> {
public:
    GradientEffect() : TableTestEffect(kGradientFilterId, GradientRows().data(), GradientRows().size()) {
        ParamDescriptionOwner owner(kGradientFilterId);
        owner.DescribeOnce([](ParamDescriptionTable& t) {
            t.GetDescription(kGradientModeId) = InitPopupDescription(0, 18, 1);
            ParamDescription point;
            point.kind = 2;
            point.link = -1;
            point.defaultBits = ParamFloatBits(0.5f);
            for (int32_t id = kGradientPoint1Id; id <= kGradientPoint4Id + 1; ++id) t.GetDescription(id) = point;
        });
    }
};

struct GradientWidgetTest : WidgetEventFixture<GradientEffect> {
    void SetUp() override {
        WidgetEventFixture::SetUp();
        GradientOverlayWidget::ResetStateForTesting();
    }
    template <class F>
    void InEvent(F&& f, uint32_t modifiers = 0, bool last = false) {
        RunEvent(
            [&] {
                GradientOverlayWidget widget(&event, &fx, kGradientPoint1Id, kGradientPoint2Id, kGradientPoint3Id,
                                             kGradientPoint4Id, fx.GetPopup(kGradientModeId));
                f(widget);
            },
            modifiers, last);
    }
    std::vector<OverlayPrimitive> Lines() { return Of(OverlayPrimitive::Kind::Line); }
};

TEST_F(GradientWidgetTest, OnlyTheEndCirclesMoveTheWholeGradient) {
    Place(kGradientPoint1Id, 5, 20);
    Place(kGradientPoint2Id, 30, 20);
    Place(kGradientPoint3Id, 40, 20);
    Place(kGradientPoint4Id, 58, 20);
    // On P1's cross: the generic handle's part, no drag here; near P2, which
    // has no circle: nothing.
    InEvent([](GradientOverlayWidget& w) {
        EXPECT_FALSE(w.MouseDown(5, 20));
        EXPECT_EQ(GradientOverlayWidget::GetState(), kGradientHitCross);
        EXPECT_FALSE(w.MouseDown(30, 32));
        EXPECT_EQ(GradientOverlayWidget::GetState(), kGradientHitNone);
        // Inside P4's circle (radius 20 + 1), off its cross.
        EXPECT_TRUE(w.MouseDown(50, 28));
        EXPECT_EQ(GradientOverlayWidget::GetState(), kGradientHitShift);
    });
    InEvent([](GradientOverlayWidget& w) { EXPECT_TRUE(w.Drag(53, 30)); });
    InEvent([](GradientOverlayWidget& w) { EXPECT_TRUE(w.Drag(54, 31)); }, 0, true);
    EXPECT_FLOAT_EQ(At(kGradientPoint1Id).h, 9.0f);
    EXPECT_FLOAT_EQ(At(kGradientPoint1Id).v, 23.0f);
    EXPECT_FLOAT_EQ(At(kGradientPoint3Id).h, 44.0f);
    EXPECT_FLOAT_EQ(At(kGradientPoint4Id).v, 23.0f);
    EXPECT_EQ(GradientOverlayWidget::GetState(), kGradientHitNone);
    EXPECT_EQ(SendDragByte(event), 0);

    // With Shift only the larger offset applies.
    InEvent([](GradientOverlayWidget& w) { EXPECT_TRUE(w.MouseDown(17, 31)); });
    InEvent([](GradientOverlayWidget& w) { EXPECT_TRUE(w.Drag(19, 38)); }, kModifierShift, true);
    EXPECT_FLOAT_EQ(At(kGradientPoint1Id).h, 9.0f);
    EXPECT_FLOAT_EQ(At(kGradientPoint1Id).v, 30.0f);
}

TEST_F(GradientWidgetTest, LinearGuidesCrossTheLayerPerpendicularly) {
    // A horizontal gradient: vertical guides from the top to the bottom edge.
    Place(kGradientPoint1Id, 10, 20);
    Place(kGradientPoint2Id, 20, 20);
    Place(kGradientPoint3Id, 30, 20);
    Place(kGradientPoint4Id, 50, 20);
    InEvent([](GradientOverlayWidget& w) { w.Draw(); });
    std::vector<OverlayPrimitive> lines = Lines();
    ASSERT_EQ(lines.size(), 4u);
    const int32_t xs[4] = {10, 20, 30, 50};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(lines[i].x0, xs[i]);
        EXPECT_EQ(lines[i].x1, xs[i]);
        EXPECT_EQ(std::min(lines[i].y0, lines[i].y1), 0);
        EXPECT_EQ(std::max(lines[i].y0, lines[i].y1), 48);
        EXPECT_EQ(lines[i].pen.color, kivplat::MakeColorRef(0x40, 0x20, 0xEA));
    }
    // P4 straight below P1: horizontal guides across the full width.
    surface.Clear();
    Place(kGradientPoint4Id, 10, 40);
    Place(kGradientPoint2Id, 10, 30);
    Place(kGradientPoint3Id, 10, 35);
    InEvent([](GradientOverlayWidget& w) { w.Draw(); });
    lines = Lines();
    ASSERT_EQ(lines.size(), 4u);
    for (const OverlayPrimitive& l : lines) {
        EXPECT_EQ(l.y0, l.y1);
        EXPECT_EQ(std::min(l.x0, l.x1), 0);
        EXPECT_EQ(std::max(l.x0, l.x1), 64);
    }
    // A guide that misses the layer collapses to the origin.
    OverlayPoint a, b;
    InEvent([&](GradientOverlayWidget& w) { w.ClipGuideLine(0.0, 0.0, 0.0, 100.0, 20.0, a, b); });
    EXPECT_FLOAT_EQ(a.h, 0.0f);
    EXPECT_FLOAT_EQ(b.h, 0.0f);
    EXPECT_FLOAT_EQ(b.v, 0.0f);
}

TEST_F(GradientWidgetTest, RadialModeDrawsCirclesAndNoLines) {
    host.SetPopup(fx, kGradientModeId, 1);
    Place(kGradientPoint1Id, 30, 24);
    Place(kGradientPoint4Id, 50, 24);
    InEvent([](GradientOverlayWidget& w) { w.Draw(); });
    // Three guide circles about P1 as 180-sided outlines in the guide colour
    // (no straight guide across the layer), and the two end circles with
    // their shadows.
    const std::vector<OverlayPrimitive> lines = Lines();
    EXPECT_EQ(lines.size(), 3u * 180u);
    for (const OverlayPrimitive& l : lines) {
        EXPECT_LT(std::abs(l.x1 - l.x0) + std::abs(l.y1 - l.y0), 4);
        EXPECT_EQ(l.pen.color, kivplat::MakeColorRef(0x40, 0x20, 0xEA));
    }
    size_t arcs = 0;
    for (const OverlayPrimitive& p : surface.Primitives()) arcs += p.kind == OverlayPrimitive::Kind::Arc;
    EXPECT_EQ(arcs, 4u);
}

}  // namespace
}  // namespace GradientWidgetTests
KIV_END_DEPTH
