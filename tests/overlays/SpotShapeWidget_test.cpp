// The spot shape's parameter group (descriptions, the rows each shape
// enables) and its widget: the turned outline, the handles at the unturned
// points, the whole-shape move from a handle circle, and the dial and size
// ovals it adds to the container.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "overlays/ContainerOverlay.h"
#include "overlays/SpotShapeWidget.h"
#include "overlays/WidgetEventFixture.h"
#include "XPlatform/Toolbox/ParamDescription.h"

KIV_BEGIN_DEPTH
namespace SpotShapeWidgetTests {
namespace {

using ruv2host::OverlayPrimitive;
using ruv2host::OverlaySurface;

// Must differ from the ids in other test files, because a described table belongs to its filter id
// and would be shared by effects using the same one.
constexpr int32_t kSpotFilterId = 446;

const std::vector<ParamTableRow>& SpotRows() {
    // Static because the effect's base receives a raw pointer to the rows and their number; the
    // storage has to outlive each effect built from it.
    static const std::vector<ParamTableRow> rows = {
        MakeRow(kSpotShapeId, "Spot Shape", 0x2, 6, "Triangle|Quadrilateral|Ellipse|Circle|Rectangle|Parallelogram"),
        MakeRow(kSpotPosition1Id, "Position 1"),
        MakeRow(kSpotPosition2Id, "Position 2"),
        MakeRow(kSpotPosition3Id, "Position 3"),
        MakeRow(kSpotPosition4Id, "Position 4"),
        MakeRow(kSpotBorderWidthId, "Border Width"),
        MakeRow(kSpotAngleId, "Spot Angle"),
        MakeRow(kSpotRotateAboutId, "Rotate About", 0, 5, "Center|Point1|Point2|Point3|Point4"),
        MakeRow(kSpotCornerRoundingId, "Corner Rounding"),
    };
    return rows;
}

class SpotEffect : public TableTestEffect<FilterShell> {
public:
    SpotEffect() : TableTestEffect(kSpotFilterId, SpotRows().data(), SpotRows().size()) {
        // Uses the same id as the base class, so rows and descriptions meet in one effect. Default
        // SpotShapeDefaults apply here; the description test passes its own record.
        ParamDescriptionOwner owner(kSpotFilterId);
        owner.DescribeOnce([](ParamDescriptionTable& t) { DescribeSpotShapeParams(t, SpotShapeDefaults{}); });
    }
    // Forwards the parameter change to the group's update function, so a test can drive it through
    // the effect's own handler.
    int32_t HandleUserChangedSupervisorParameter() override {
        UpdateSpotShapeParamsUI(*this);
        return 0;
    }
};

TEST(SpotShapeGroup, DescriptionsCarryTheDefaultsAndKeepAnEffectsOwn) {
    ParamDescriptionTable table(false);
    // Set before the group is described, as an effect with its own border width would do.
    // Describing must fill the gaps around this entry without replacing it.
    table.GetDescription(kSpotBorderWidthId) = SliderDescription(0.0f, 1000.0f, 0.0f, 100.0f, 30.0f);
    SpotShapeDefaults defaults;
    defaults.cornerRounding = 20.0f;
    DescribeSpotShapeParams(table, defaults);
    // Default bits hold plain integers for popups and checkboxes but a float's bit pattern for
    // points and sliders, hence the ParamBitsFloat calls further down.
    EXPECT_EQ(table.GetDefaultBits(kSpotShapeId), 2u);
    EXPECT_EQ(table.GetKind(kSpotShapeId), kKindPopup);
    EXPECT_EQ(table.GetKind(kSpotGroupStartId), kKindGroupStart);
    EXPECT_EQ(table.GetKind(kSpotGroupEndId), kKindGroupEnd);
    // Points: x ids kind 2, y ids kind 3, range 0..1.
    const float xs[4] = {0.5f, 0.69f, 0.88f, 0.52f}, ys[4] = {0.5f, 0.8f, 0.5f, 0.1f};
    for (int32_t i = 0; i < 4; ++i) {
        // A point takes two consecutive ids, x then y, so position i starts 2 * i after the first;
        // Position 4 is at offset 6.
        const int32_t id = kSpotPosition1Id + 2 * i;
        EXPECT_EQ(table.GetKind(id), kKindPointX);
        EXPECT_EQ(table.GetKind(id + 1), kKindPointY);
        EXPECT_EQ(ParamBitsFloat(table.GetDefaultBits(id)), xs[i]);
        EXPECT_EQ(ParamBitsFloat(table.GetDefaultBits(id + 1)), ys[i]);
        EXPECT_EQ(table.GetValidMax(id), 1.0f);
    }
    EXPECT_EQ(ParamBitsFloat(table.GetDefaultBits(kSpotOffsetId + 1)), 0.5f);
    // The effect's own border width stays; the rest come from the record.
    EXPECT_EQ(ParamBitsFloat(table.GetDefaultBits(kSpotBorderWidthId)), 30.0f);
    EXPECT_EQ(ParamBitsFloat(table.GetDefaultBits(kSpotCornerRoundingId)), 20.0f);
    // The valid range and the slider range are separate limits: values up to 1000 are accepted
    // while the slider itself ends at 100.
    EXPECT_EQ(table.GetValidMax(kSpotCornerRoundingId), 1000.0f);
    EXPECT_EQ(table.GetSliderMax(kSpotCornerRoundingId), 100.0f);
    EXPECT_EQ(table.GetKind(kSpotAngleId), kKindAngle);
    EXPECT_EQ(table.GetValidMin(kSpotAngleId), -35999.0f);
    EXPECT_EQ(table.GetSliderMax(kSpotAngleId), 360.0f);
    EXPECT_EQ(table.GetDefaultBits(kSpotBorderPositionId), 1u);
    EXPECT_EQ(table.GetDefaultBits(kSpotRotateAboutId), 0u);
    EXPECT_EQ(table.GetDefaultBits(kSpotSharedCheckboxId), 1u);
    EXPECT_EQ(table.GetKind(kSpotSharedCheckboxId), kKindCheckbox);
}

TEST(SpotShapeGroup, EachShapeEnablesThePositionsItUses) {
    // Queued states of Position 3, Position 4 and Corner Rounding (1 on, 0
    // off, -1 untouched).
    struct Case {
        int32_t shape;
        int32_t p3, p4, rounding;
    };
    // A circle and a rectangle need two points, a quadrilateral four and the others three, since a
    // parallelogram's fourth corner is computed. Rounding is off for the two shapes without
    // corners. None touches no position but still turns rounding on.
    const Case cases[] = {
        {kSpotTriangle, 1, 0, 1},  {kSpotQuadrilateral, 1, 1, 1}, {kSpotEllipse, 1, 0, 0},
        {kSpotCircle, 0, 0, 0},    {kSpotRectangle, 0, 0, 1},     {kSpotParallelogram, 1, 0, 1},
        {kSpotNone, -1, -1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape);
        // A fresh effect and host for each case start with an empty queue, so -1 really means that
        // this shape queued nothing.
        SpotEffect fx;
        FrameTestHost host;
        host.Ready(fx);
        host.SetPopup(fx, kSpotShapeId, c.shape);
        host.Prepare(fx, kCmdUserChangedParam);
        fx.HandleUserChangedSupervisorParameter();
        EXPECT_EQ(QueuedState(fx, kSpotPosition1Id), c.shape == kSpotNone ? -1 : 1);
        EXPECT_EQ(QueuedState(fx, kSpotPosition2Id), c.shape == kSpotNone ? -1 : 1);
        EXPECT_EQ(QueuedState(fx, kSpotPosition3Id), c.p3);
        EXPECT_EQ(QueuedState(fx, kSpotPosition4Id), c.p4);
        EXPECT_EQ(QueuedState(fx, kSpotCornerRoundingId), c.rounding);
        // The update changes the enabled state alone; no new name is queued for the position.
        EXPECT_STREQ(QueuedName(fx, kSpotPosition1Id), "");
        fx.FinishCall();
    }
}

struct SpotWidgetTest : WidgetEventFixture<SpotEffect> {
    void SetUp() override {
        WidgetEventFixture::SetUp();
        // The hit state is static and outlives the widgets, so a drag left open by one test would
        // otherwise carry over into the next.
        SpotShapeOverlayWidget::ResetState();
        ContainerOverlay::ResetActiveForTesting();
    }
    // Sets the three values from which InEvent builds the widget. The defaults mean turning about
    // the centre by zero degrees.
    void Shape(int32_t shape, int32_t rotateAbout = 0, float degrees = 0.0f) {
        host.SetPopup(fx, kSpotShapeId, shape);
        host.SetPopup(fx, kSpotRotateAboutId, rotateAbout);
        host.SetSlider(fx, kSpotAngleId, degrees);
    }
    template <class F>
    void InEvent(F&& f, uint32_t modifiers = 0, bool last = false) {
        // The widget is built inside the event and dropped with it. A drag over several InEvent
        // calls therefore continues from the static state and the event's own data, not from
        // members of the widget.
        RunEvent(
            [&] {
                // Shape and angle are read at event time, so a Shape call affects the next event.
                // The factor is pi / 180: the parameter holds degrees and the widget takes
                // radians, 90 becoming about 1.5708.
                SpotShapeOverlayWidget widget(&event, &fx, kSpotPosition1Id, kSpotPosition2Id, kSpotPosition3Id,
                                              kSpotPosition4Id, fx.GetPopup(kSpotShapeId),
                                              fx.GetPopup(kSpotRotateAboutId),
                                              fx.GetFloat(kSpotAngleId) * 0.017453294f);
                f(widget);
            },
            modifiers, last);
    }
};

TEST_F(SpotWidgetTest, AHandleCircleMovesTheWholeShapeAndTheCrossDoesNot) {
    Shape(kSpotQuadrilateral);
    Place(kSpotPosition1Id, 10, 10);
    Place(kSpotPosition2Id, 50, 10);
    Place(kSpotPosition3Id, 50, 40);
    Place(kSpotPosition4Id, 10, 40);
    InEvent([](SpotShapeOverlayWidget& w) {
        // On P1's cross: left to the generic handle.
        EXPECT_FALSE(w.MouseDown(10, 10));
        // The cross is recorded as the hit even though the click was declined, so the state can be
        // set after a false return.
        EXPECT_EQ(SpotShapeOverlayWidget::GetState(), kSpotHitCross);
        // Inside P4's circle (radius 20 + 1), 6 off its cross on both axes.
        EXPECT_TRUE(w.MouseDown(16, 34));
        // (16, 34) is about 8.5 from P4 at (10, 40) but about 24.7 from P1, outside that circle's
        // 21, so the hit comes from P4.
        EXPECT_EQ(SpotShapeOverlayWidget::GetState(), kSpotHitShift);
    });
    // The hit is also written into the event data, and drag events are requested from the host, so
    // that the following events can continue the move.
    EXPECT_EQ(event.data.extra[0], kSpotHitShift);
    EXPECT_EQ(SendDragByte(event), 1);
    InEvent([](SpotShapeOverlayWidget& w) { EXPECT_TRUE(w.Drag(18, 36)); });
    InEvent([](SpotShapeOverlayWidget& w) { EXPECT_TRUE(w.Drag(19, 37)); }, 0, true);
    // The total is the way from the click to the last position, 19 - 16 = 3, and not the sum of 2
    // and 3 over the two drag events. The four points shift by the same amount, which keeps the
    // shape rigid.
    EXPECT_FLOAT_EQ(At(kSpotPosition1Id).h, 13.0f);
    EXPECT_FLOAT_EQ(At(kSpotPosition1Id).v, 13.0f);
    EXPECT_FLOAT_EQ(At(kSpotPosition3Id).h, 53.0f);
    EXPECT_FLOAT_EQ(At(kSpotPosition4Id).v, 43.0f);
    // The last drag event ends the move: static state, drag request and event data are all back to
    // zero.
    EXPECT_EQ(SpotShapeOverlayWidget::GetState(), kSpotHitNone);
    EXPECT_EQ(SendDragByte(event), 0);
    EXPECT_EQ(event.data.extra[0], 0);

    // Shift keeps the larger axis, which may change during the drag.
    InEvent([](SpotShapeOverlayWidget& w) { EXPECT_TRUE(w.MouseDown(20, 20)); });
    // From the click at (20, 20) the mouse has gone 2 across and 7 down. Vertical wins, so v
    // becomes 13 + 7 = 20 and h stays at 13.
    InEvent([](SpotShapeOverlayWidget& w) { EXPECT_TRUE(w.Drag(22, 27)); }, kModifierShift);
    EXPECT_FLOAT_EQ(At(kSpotPosition1Id).h, 13.0f);
    EXPECT_FLOAT_EQ(At(kSpotPosition1Id).v, 20.0f);
    // Now 9 across and 2 down, so horizontal wins: h becomes 22 and v returns to 13. That return
    // works because the offset is applied to the positions at the click, not to those of the
    // previous drag event.
    InEvent([](SpotShapeOverlayWidget& w) { EXPECT_TRUE(w.Drag(29, 22)); }, kModifierShift, true);
    EXPECT_FLOAT_EQ(At(kSpotPosition1Id).h, 22.0f);
    EXPECT_FLOAT_EQ(At(kSpotPosition1Id).v, 13.0f);

    // P4 is tested first: P1's cross inside P4's circle moves the shape.
    Place(kSpotPosition1Id, 10, 10);
    // P4 is now 18 from P1, less than the radius of 21, so the click on P1's cross lies in both
    // handles and the order of testing decides.
    Place(kSpotPosition4Id, 10, 28);
    InEvent([](SpotShapeOverlayWidget& w) {
        EXPECT_TRUE(w.MouseDown(10, 10));
        EXPECT_EQ(SpotShapeOverlayWidget::GetState(), kSpotHitShift);
    });
}

TEST_F(SpotWidgetTest, OnlyTheUsedPointsHaveCircles) {
    // A circle uses P1 and P2; P3's circle is not there.
    Shape(kSpotCircle);
    Place(kSpotPosition1Id, 10, 10);
    Place(kSpotPosition2Id, 20, 10);
    // The click at (55, 44) is about 6.4 from this point and far from P1 and P2, so it would hit
    // if the circle shape gave P3 a handle.
    Place(kSpotPosition3Id, 50, 40);
    InEvent([](SpotShapeOverlayWidget& w) {
        EXPECT_FALSE(w.MouseDown(55, 44));
        EXPECT_EQ(SpotShapeOverlayWidget::GetState(), kSpotHitNone);
        EXPECT_FALSE(w.AdjustCursor(55, 44));
    });
    // None: no outline, no handles, no hits, centre (0, 0).
    Shape(kSpotNone);
    InEvent([](SpotShapeOverlayWidget& w) {
        // About 7 from P1, a hit for shapes that use P1; the missing shape is what prevents it.
        EXPECT_FALSE(w.MouseDown(15, 15));
        const OverlayPoint c = w.GetCenter();
        EXPECT_EQ(c.h, 0.0f);
        EXPECT_EQ(c.v, 0.0f);
        w.Draw();
    });
    EXPECT_TRUE(surface.Primitives().empty());
}

TEST_F(SpotWidgetTest, TheCentreFollowsRotateAbout) {
    Place(kSpotPosition1Id, 10, 10);
    Place(kSpotPosition2Id, 40, 10);
    Place(kSpotPosition3Id, 10, 40);
    Place(kSpotPosition4Id, 60, 44);
    struct Case {
        int32_t shape, about;
        float h, v;
    };
    // A triangle and a quadrilateral average their points, a rectangle takes the middle of P1 and
    // P2, and a parallelogram the middle of P1 and P3: (10 + 40) / 2 = 25. An ellipse uses P1.
    // Values 1 to 4 pick a point even if the shape does not use it, as with the triangle and P4,
    // and 7 falls back to the centre.
    const Case cases[] = {
        {kSpotTriangle, 0, 20.0f, 20.0f},       {kSpotQuadrilateral, 0, 30.0f, 26.0f},
        {kSpotRectangle, 0, 25.0f, 10.0f},      {kSpotParallelogram, 0, 10.0f, 25.0f},
        {kSpotEllipse, 0, 10.0f, 10.0f},        {kSpotCircle, 3, 10.0f, 40.0f},
        {kSpotTriangle, 4, 60.0f, 44.0f},       {kSpotQuadrilateral, 7, 30.0f, 26.0f},
    };
    for (const Case& c : cases) {
        // Packs both inputs into one number for the failure message: 37 would be shape 3 about 7.
        SCOPED_TRACE(c.shape * 10 + c.about);
        Shape(c.shape, c.about);
        InEvent([&](SpotShapeOverlayWidget& w) {
            const OverlayPoint centre = w.GetCenter();
            EXPECT_NEAR(centre.h, c.h, 1e-4);
            EXPECT_NEAR(centre.v, c.v, 1e-4);
        });
    }
}

TEST_F(SpotWidgetTest, ARectangleOutlineTurnsButItsHandlesStay) {
    // Opposite corners (10, 10) and (30, 20) turned 90 degrees about their
    // midpoint (20, 15).
    Shape(kSpotRectangle, 0, 90.0f);
    Place(kSpotPosition1Id, 10, 10);
    Place(kSpotPosition2Id, 30, 20);
    InEvent([](SpotShapeOverlayWidget& w) { w.Draw(); });
    const std::vector<OverlayPrimitive> lines = Of(OverlayPrimitive::Kind::Line);
    ASSERT_EQ(lines.size(), 4u);
    // A quarter turn maps an offset (x, y) from the midpoint to (-y, x). Corner (10, 10) has
    // offset (-10, -5), which becomes (5, -10) and lands on (25, 5).
    const int32_t expected[4][4] = {{25, 5, 25, 25}, {25, 25, 15, 25}, {15, 25, 15, 5}, {15, 5, 25, 5}};
    for (size_t i = 0; i < 4; ++i) {
        // One pixel of tolerance, because the turned corners are computed in floating point and
        // drawn at whole pixels.
        EXPECT_NEAR(lines[i].x0, expected[i][0], 1);
        EXPECT_NEAR(lines[i].y0, expected[i][1], 1);
        EXPECT_NEAR(lines[i].x1, expected[i][2], 1);
        EXPECT_NEAR(lines[i].y1, expected[i][3], 1);
        EXPECT_EQ(lines[i].pen.color, kivplat::MakeColorRef(0xE6, 0x20, 0xE6));
        EXPECT_EQ(lines[i].pen.width, 1);
    }
    // Shadowed circles (two arcs each) at the unturned P2 and P1.
    const std::vector<OverlayPrimitive> arcs = Of(OverlayPrimitive::Kind::Arc);
    ASSERT_EQ(arcs.size(), 4u);
    // Each circle draws its grey shadow first and its coloured arc second, and P2 comes before P1,
    // so the coloured arcs have indices 1 and 3.
    const OverlayPrimitive& p2 = arcs[1];
    const OverlayPrimitive& p1 = arcs[3];
    // An arc is recorded by its bounding box, so the middle of the box is the handle's centre.
    EXPECT_EQ((p2.x0 + p2.x1) / 2, 30);
    EXPECT_EQ((p2.y0 + p2.y1) / 2, 20);
    EXPECT_EQ((p1.x0 + p1.x1) / 2, 10);
    EXPECT_EQ((p1.y0 + p1.y1) / 2, 10);
    EXPECT_EQ(p1.pen.color, kivplat::MakeColorRef(0xE6, 0xE6, 0x20));
    EXPECT_EQ(arcs[0].pen.color, kivplat::MakeColorRef(128, 128, 128));
}

TEST_F(SpotWidgetTest, AParallelogramClosesThroughItsFourthCorner) {
    Shape(kSpotParallelogram);
    Place(kSpotPosition1Id, 10, 10);
    Place(kSpotPosition2Id, 30, 10);
    Place(kSpotPosition3Id, 40, 30);
    InEvent([](SpotShapeOverlayWidget& w) { w.Draw(); });
    const std::vector<OverlayPrimitive> lines = Of(OverlayPrimitive::Kind::Line);
    ASSERT_EQ(lines.size(), 4u);
    // The fourth corner is P1 + P3 - P2: (10 + 40 - 30, 10 + 30 - 10) = (20, 30). The last line
    // then returns from there to P1.
    EXPECT_EQ(lines[2].x1, 20);
    EXPECT_EQ(lines[2].y1, 30);
    EXPECT_EQ(lines[3].x1, 10);
    EXPECT_EQ(lines[3].y1, 10);
    // Three points with two arcs each; the computed corner is not a parameter and gets no handle.
    EXPECT_EQ(Of(OverlayPrimitive::Kind::Arc).size(), 6u);
}

TEST_F(SpotWidgetTest, TheMoveLabelShowsNoDeltaRightAfterTheClick) {
    Shape(kSpotTriangle);
    Place(kSpotPosition1Id, 10, 10);
    Place(kSpotPosition2Id, 40, 10);
    Place(kSpotPosition3Id, 20, 40);
    InEvent([](SpotShapeOverlayWidget& w) {
        // About 9.9 from P1 and more than 21 from the other two points, so the click starts a move
        // of the whole shape at P1.
        ASSERT_TRUE(w.MouseDown(17, 17));
        // Puts the widget into tracking for the draw without sending a drag, so the label has to
        // take its delta from the click position itself.
        w.SetTracking(true);
        w.Draw();
        w.SetTracking(false);
    });
    // Each label is drawn twice (shadow, then text).
    std::vector<OverlayPrimitive> texts = Of(OverlayPrimitive::Kind::Text);
    ASSERT_EQ(texts.size(), 4u);
    // Index 0 and 2 are the shadows; 1 and 3 are the texts on top of them.
    EXPECT_EQ(texts[1].text, "Shift Whole Shape");
    EXPECT_EQ(texts[3].text, "Delta: 0 x 0");
    // While moving the outline is highlighted and two pixels wide.
    const std::vector<OverlayPrimitive> lines = Of(OverlayPrimitive::Kind::Line);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].pen.color, kivplat::MakeColorRef(0x40, 0xE6, 0x00));
    EXPECT_EQ(lines[0].pen.width, 2);
}

TEST_F(SpotWidgetTest, TheDialSitsAtTheCentreAndOvalsFollowTheShape) {
    Place(kSpotPosition1Id, 10, 12);
    Place(kSpotPosition2Id, 40, 12);
    Place(kSpotPosition3Id, 10, 42);
    struct Case {
        int32_t shape;
        bool corner, border;
        size_t widgets;
    };
    // The dial is added in each case. The border oval follows its flag, while the corner oval also
    // needs a shape with corners: an ellipse with both flags gets 2 widgets, a triangle 3.
    const Case cases[] = {{kSpotTriangle, true, true, 3},
                          {kSpotEllipse, true, true, 2},
                          {kSpotCircle, true, false, 1},
                          {kSpotTriangle, false, true, 2},
                          {kSpotTriangle, false, false, 1}};
    for (const Case& c : cases) {
        Shape(c.shape);
        // Comes after Shape, so that the effect reads the new shape when the overlay is built.
        host.Prepare(fx, kCmdEvent, &event);
        {
            // The inner block ends the host scope and destroys the container before FinishCall
            // closes the call they belong to.
            AEHostScope scope(&fx);
            fx.CreateControls();
            ContainerOverlay container(&event, &fx);
            // The returned centre is a fraction of the layer, not a pixel position: the triangle's
            // (20, 22) becomes 20 / 64 = 0.3125 and 22 / 48, about 0.458.
            const OverlayPoint at = BuildSpotShapeOverlay(&event, container, fx, c.corner, c.border);
            EXPECT_EQ(container.Count(), c.widgets);
            if (c.shape == kSpotTriangle) {
                // The centroid (20, 22) of the 64 x 48 layer.
                EXPECT_NEAR(at.h, 20.0f / 64.0f, 1e-5);
                EXPECT_NEAR(at.v, 22.0f / 48.0f, 1e-5);
            }
        }
        fx.FinishCall();
    }
}

}  // namespace
}  // namespace SpotShapeWidgetTests
KIV_END_DEPTH
