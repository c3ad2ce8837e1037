// The rotation dial's geometry, hit test and drag arithmetic.
#include <gtest/gtest.h>

#include <cmath>

#include "XPlatform/Classes/AERecords.h"
#include "overlays/RotationWidget.h"

KIV_BEGIN_DEPTH

namespace RotationWidgetTests {
namespace {

// A dial at a fixed centre showing a fixed angle.
class FixedDial : public RotationWidget {
public:
    FixedDial(EventExtra* event, float angle, int32_t sizeClass)
        : RotationWidget(event, nullptr, 1, 0.0f, 0xFFFF0000u, sizeClass, -1), fAngleValue(angle) {
        SetCentre(OverlayPoint{100.0f, 200.0f});
    }
    float GetAngle() override { return fAngleValue; }
    float fAngleValue;
};

TEST(OverlayRotationDial, ArmKnobAndHit) {
    RotationWidget::ResetStateForTesting();
    EventContext context;
    EventExtra event;
    event.context = &context;
    FixedDial dial(&event, 0.0f, 2);
    EXPECT_EQ(dial.GetArmLength(), 55);
    EXPECT_EQ(FixedDial(&event, 0.0f, 1).GetArmLength(), 35);
    EXPECT_EQ(FixedDial(&event, 0.0f, 3).GetArmLength(), 75);
    // 0 degrees points straight up, 90 to the right (clockwise).
    OverlayPoint up = dial.GetHandlePosition(0.0f, OverlayPoint{100, 200});
    EXPECT_FLOAT_EQ(up.v, 45.0f);
    EXPECT_FLOAT_EQ(up.h, 200.0f);
    OverlayPoint right = dial.GetHandlePosition(90.0f, OverlayPoint{100, 200});
    EXPECT_NEAR(right.v, 100.0f, 1e-3f);
    EXPECT_NEAR(right.h, 255.0f, 1e-3f);
    // The knob is hit within 9 pixels.
    EXPECT_TRUE(dial.AdjustCursor(205, 50));
    EXPECT_EQ(dial.GetHit(), 1);
    EXPECT_EQ(event.outFlags & 1, 1);
    EXPECT_FALSE(dial.AdjustCursor(209, 50));
    EXPECT_EQ(dial.GetHit(), 0);
    // A click takes the knob and asks for drags.
    EXPECT_TRUE(dial.MouseDown(200, 45));
    EXPECT_EQ(SendDragByte(event), 1);
    // The last drag clears the gesture.
    LastEventByte(event) = 1;
    EXPECT_TRUE(dial.Drag(255, 100));
    EXPECT_EQ(dial.GetHit(), 0);
    EXPECT_FALSE(dial.Drag(255, 100));
}

TEST(OverlayRotationDial, FollowsFullTurnsAndSnaps) {
    EventContext context;
    EventExtra event;
    event.context = &context;
    FixedDial dial(&event, 0.0f, 2);
    // The mouse turning clockwise round the centre three times.
    const OverlayPoint centre{100, 200};
    double angle = dial.AngleFromPoint(OverlayPoint{50, 200});  // straight up: pi / 2
    EXPECT_NEAR(angle, M_PI / 2, 1e-9);
    const double click = angle;
    for (int step = 1; step <= 3 * 36; ++step) {
        const double a = M_PI / 2 - step * (2 * M_PI / 36);
        const double before = angle;
        angle = dial.UnwrapAngle(angle, OverlayPoint{float(centre.v - 50 * std::sin(a)), float(centre.h + 50 * std::cos(a))});
        ASSERT_LT(angle, before) << step;
    }
    // Three clockwise turns add 1080 degrees, without a jump at 360.
    EXPECT_NEAR(RotationWidget::DraggedValue(0.0, click, angle, false), 1080.0, 1e-3);
    // Shift snaps to the nearest multiple of 45; -22.5 goes to 0, -22.6 to -45.
    const double k = 0.017453294;
    EXPECT_EQ(RotationWidget::DraggedValue(-22.5, 0, 0, true), 0.0);
    EXPECT_EQ(RotationWidget::DraggedValue(-22.6, 0, 0, true), -45.0);
    EXPECT_EQ(RotationWidget::DraggedValue(10.0, 0, -30.0 * k, true), 45.0);
    // A click without movement keeps the value.
    EXPECT_EQ(RotationWidget::DraggedValue(12.5, 1.0, 1.0, false), 12.5);
}

}  // namespace

}  // namespace RotationWidgetTests
KIV_END_DEPTH
