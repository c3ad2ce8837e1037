// The overlay component's crop and Geometrics frames: the parts a pointer
// hits, the crop values an edge or corner drag writes (clamped), the crop
// shift of the centre handle, and the Geometrics scale drags with Lock Scale
// and Shift.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "host/OverlayBoxWidgets.h"

KIV_BEGIN_DEPTH
namespace OverlayBoxWidgetsTests {
namespace {

// A frame widget over plain values in a 1000 x 1000 pixel viewer.
template <class Box>
class Fixture : public Box {
public:
    Fixture() {
        values[kGeoScaleXId] = 100.0;
        values[kGeoScaleYId] = 100.0;
    }
    double SliderValue(int32_t id, double) override { return values[id]; }
    void SetSliderValue(int32_t id, double value) override { values[id] = value; }
    HostPoint PointValue(int32_t, double) override { return position; }
    void SetPointValue(int32_t, HostPoint p, double) override { position = p; }
    bool CheckboxValue(int32_t id) override { return checks[id]; }
    bool ToWindow(NormalizedPoint p, int32_t& x, int32_t& y) override {
        x = int32_t(std::lround(p.x * 1000.0));
        y = int32_t(std::lround(p.y * 1000.0));
        return true;
    }
    bool ShiftHeld() override { return shift; }
    std::map<int32_t, double> values;
    std::map<int32_t, bool> checks;
    HostPoint position;
    bool shift = false;
};

TEST(OverlayCropBox, PartsFollowTheCornersEdgesAndCentre) {
    Fixture<QVNCropBoxWidget> box;
    struct Case {
        double x, y;
        int32_t part;
    };
    const Case cases[] = {{0.005, 0.005, 1}, {0.99, 0.01, 2},  {0.01, 0.99, 3}, {0.99, 0.99, 4},
                          {0.002, 0.5, 5},   {0.998, 0.5, 6},  {0.5, 0.002, 7}, {0.5, 0.996, 8},
                          {0.5, 0.5, 9},     {0.3, 0.3, 0},    {0.5, 0.006, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(box.HitTest(c.x, c.y, 0.0) != 0, c.part != 0) << c.x << "," << c.y;
        EXPECT_EQ(box.GetActivePart(), c.part) << c.x << "," << c.y;
    }
    EXPECT_TRUE(box.ShownInMode(4));
    EXPECT_FALSE(box.ShownInMode(3));
    EXPECT_EQ(box.Centre().GetLabel(), "Crop Center");
}

TEST(OverlayCropBox, EdgeAndCornerDragsWriteClampedCrops) {
    Fixture<QVNCropBoxWidget> box;
    ASSERT_NE(box.Press(0.998, 0.5, 0.0), 0);
    EXPECT_EQ(box.Drag(0.75, 0.5, 0.0), 1);
    EXPECT_NEAR(box.values[kGeoRightCropId], 25.0, 1e-9);
    box.Drag(1.0, 0.5, 0.0);
    EXPECT_NEAR(box.values[kGeoRightCropId], 0.0, 1e-9);
    box.Drag(1.3, 0.5, 0.0);
    EXPECT_EQ(box.values[kGeoRightCropId], 0.0);
    EXPECT_EQ(box.values[kGeoTopCropId], 0.0);

    // The bottom-right corner at half scale (frame 0.25..0.75).
    box.values[kGeoScaleXId] = box.values[kGeoScaleYId] = 50.0;
    ASSERT_NE(box.Press(0.74, 0.74, 0.0), 0);
    EXPECT_EQ(box.GetActivePart(), 4);
    box.Drag(0.7, 0.65, 0.0);
    EXPECT_NEAR(box.values[kGeoRightCropId], 10.0, 1e-9);
    EXPECT_NEAR(box.values[kGeoBottomCropId], 20.0, 1e-9);
    // Past the opposite edge the crop stops at 100.
    ASSERT_NE(box.Press(0.252, 0.5, 0.0), 0);
    EXPECT_EQ(box.GetActivePart(), 5);
    box.Drag(0.9, 0.5, 0.0);
    EXPECT_EQ(box.values[kGeoLeftCropId], 100.0);
    // Nothing is written for no part.
    EXPECT_EQ(box.Press(0.05, 0.05, 0.0), 0);
    EXPECT_EQ(box.Drag(0.5, 0.5, 0.0), 0);
}

TEST(OverlayCropBox, TheCentreHandleShiftsTheCropUnderIt) {
    Fixture<QVNCropBoxWidget> box;
    box.values[kGeoLeftCropId] = 10.0;
    box.values[kGeoRightCropId] = 30.0;
    // Cropped frame 0.1..0.7: centre 0.4.
    EXPECT_NEAR(box.GetCentre(0.0).x, 0.4, 1e-12);
    ASSERT_NE(box.Press(0.4, 0.5, 0.0), 0);
    EXPECT_EQ(box.GetActivePart(), kBoxPartCentre);
    box.Drag(0.5, 0.5, 0.0);
    EXPECT_NEAR(box.values[kGeoLeftCropId], 20.0, 1e-9);
    EXPECT_NEAR(box.values[kGeoRightCropId], 20.0, 1e-9);
    EXPECT_NEAR(box.GetCentre(0.0).x, 0.5, 1e-12);
    // Pushed against the left border the left crop stays 0.
    box.SetCentre(NormalizedPoint{0.1, 0.5}, 0.0);
    EXPECT_EQ(box.values[kGeoLeftCropId], 0.0);
    EXPECT_NEAR(box.values[kGeoRightCropId], 60.0, 1e-9);
}

TEST(OverlayGeometricsFrame, EdgeDragsScaleWithLockAndShift) {
    Fixture<QVNGeometricsWidget> frame;
    EXPECT_TRUE(frame.ShownInMode(3));
    EXPECT_FALSE(frame.ShownInMode(4));
    // Lock Scale on, right edge by 0.1 without Shift: both scales + 0.2.
    frame.checks[kGeoLockScaleId] = true;
    ASSERT_NE(frame.Press(0.998, 0.5, 0.0), 0);
    EXPECT_EQ(frame.GetActivePart(), 6);
    frame.Drag(1.098, 0.5, 0.0);
    EXPECT_NEAR(frame.values[kGeoScaleXId], 120.0, 1e-4);
    EXPECT_NEAR(frame.values[kGeoScaleYId], 120.0, 1e-4);
    EXPECT_EQ(frame.position.x, 0.0);

    // Unlocked, with Shift, left edge by -0.1: the scale grows by 0.1 and the
    // Position moves left by 0.05 (the right edge stays).
    Fixture<QVNGeometricsWidget> shifted;
    shifted.shift = true;
    ASSERT_NE(shifted.Press(0.002, 0.5, 0.0), 0);
    EXPECT_EQ(shifted.GetActivePart(), 5);
    shifted.Drag(-0.098, 0.5, 0.0);
    EXPECT_NEAR(shifted.values[kGeoScaleXId], 110.0, 1e-4);
    EXPECT_NEAR(shifted.values[kGeoScaleYId], 100.0, 1e-9);
    EXPECT_NEAR(shifted.position.x, -0.05, 1e-6);
    EXPECT_EQ(shifted.position.y, 0.0);
    // Dragged past the opposite edge: scale 0, the Position at that edge.
    shifted.Drag(1.5, 0.5, 0.0);
    EXPECT_EQ(shifted.values[kGeoScaleXId], 0.0);
    EXPECT_NEAR(shifted.position.x, 0.5, 1e-6);
}

TEST(OverlayGeometricsFrame, CornerDragsAndTheCentreHandle) {
    Fixture<QVNGeometricsWidget> frame;
    frame.checks[kGeoLockScaleId] = true;
    ASSERT_NE(frame.Press(0.99, 0.99, 0.0), 0);
    EXPECT_EQ(frame.GetActivePart(), 4);
    // Deltas 0.2 and 0.1 after doubling: the smaller one scales both.
    frame.Drag(1.09, 1.04, 0.0);
    EXPECT_NEAR(frame.values[kGeoScaleXId], 110.0, 1e-4);
    EXPECT_NEAR(frame.values[kGeoScaleYId], 110.0, 1e-4);
    // The top-left corner with Shift, unlocked: the bottom-right stays.
    Fixture<QVNGeometricsWidget> shifted;
    shifted.shift = true;
    ASSERT_NE(shifted.Press(0.01, 0.01, 0.0), 0);
    EXPECT_EQ(shifted.GetActivePart(), 1);
    shifted.Drag(0.11, 0.21, 0.0);
    EXPECT_NEAR(shifted.values[kGeoScaleXId], 90.0, 1e-4);
    EXPECT_NEAR(shifted.values[kGeoScaleYId], 80.0, 1e-4);
    EXPECT_NEAR(shifted.position.x, 0.05, 1e-6);
    EXPECT_NEAR(shifted.position.y, 0.1, 1e-6);
    // The centre is the Position handle.
    Fixture<QVNGeometricsWidget> moved;
    ASSERT_NE(moved.Press(0.5, 0.5, 0.0), 0);
    EXPECT_EQ(moved.GetActivePart(), kBoxPartCentre);
    moved.Drag(0.6, 0.3, 0.0);
    EXPECT_NEAR(moved.position.x, 0.1, 1e-12);
    EXPECT_NEAR(moved.position.y, -0.2, 1e-12);
}

}  // namespace
}  // namespace OverlayBoxWidgetsTests
KIV_END_DEPTH
