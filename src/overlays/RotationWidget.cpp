// The rotation dial.
#include "overlays/RotationWidget.h"

#include <cmath>
#include <cstdio>

#include "XPlatform/Classes/AERecords.h"
#include "shell/FilterShell.h"

// Shows an angle parameter as a dial with a draggable knob. The drag state sits in one file-wide
// record, so it outlives a single widget object, and all dials share it. A click that hits the
// knob stores the starting value and mouse angle, each drag then follows the mouse from there and
// writes the parameter, and the last drag event clears the record. Dial angles are in degrees
// clockwise from straight up, while mouse angles are in radians counter-clockwise from the right,
// so the two must not be mixed.
KIV_BEGIN_DEPTH

namespace {

constexpr double kDegree = 0.017453294;  // degrees to radians
constexpr double kTwoPi = 6.283185307179586;

struct RotationState {
    int32_t hit = 0;
    float startValue = 0.0f;
    // Mouse angles in radians; currentAngle may leave the range of one turn, because it counts
    // full turns during a drag.
    double clickAngle = 0.0;
    double currentAngle = 0.0;
};
RotationState gRotation;

}  // namespace

// The subtraction turns the counter-clockwise mouse angle into a clockwise value: from straight
// up, at pi / 2, to the right, at 0, adds 90 degrees.
double RotationWidget::DraggedValue(double startValue, double clickAngle, double currentAngle, bool snap) {
    double value = startValue - (currentAngle - clickAngle) / kDegree;
    // Rounds to the nearest multiple of 45, using floor so that negative values work too: 70
    // becomes 90 and -30 becomes -45.
    if (snap) value = std::floor((value + 22.5) / 45.0) * 45.0;
    return value;
}

void RotationWidget::ResetStateForTesting() { gRotation = RotationState{}; }

RotationWidget::RotationWidget(EventExtra* event, FilterShell* shell, int32_t angleId, float offset, uint32_t colour,
                               int32_t sizeClass, int32_t centreIndex)
    : AEOverlay(event, shell), fColour(colour), fSizeClass(sizeClass), fAngleId(angleId), fOffset(offset) {
    // An index of -1 puts the dial in the middle of the layer. Otherwise x is read at centreIndex
    // and y at the index after it, both as fractions of the layer size.
    if (centreIndex == -1 || !shell) {
        fCentre = OverlayPoint{float(fLayerHeight) / 2.0f, float(fLayerWidth) / 2.0f};
    } else {
        fCentre = OverlayPoint{float(shell->GetPointY(centreIndex + 1)) * float(fLayerHeight),
                               float(shell->GetPointX(centreIndex)) * float(fLayerWidth)};
    }
}

void RotationWidget::ResetHit() { gRotation.hit = 0; }
void RotationWidget::SetHit(int32_t part) { gRotation.hit = part; }
int32_t RotationWidget::GetHit() { return gRotation.hit; }

// The shown angle includes fOffset, so Drag has to take it off again before writing the parameter.
float RotationWidget::GetAngle() { return (fShell ? fShell->GetFloat(fAngleId) : 0.0f) + fOffset; }
float RotationWidget::GetStartAngle() { return gRotation.startValue; }

int32_t RotationWidget::GetArmLength() { return fSizeClass == 1 ? 35 : fSizeClass == 3 ? 75 : 55; }

OverlayPoint RotationWidget::GetCentreFrame() { return LayerToFrame(fCentre); }

OverlayPoint RotationWidget::GetHandlePosition(float angle, OverlayPoint centre) {
    // a degrees clockwise from straight up on the screen.
    const double a = double(angle) * kDegree;
    // Frame v grows downwards, hence the minus for the cosine: at 90 degrees with an arm of 55,
    // the knob sits 55 pixels to the right of the centre.
    const double arm = GetArmLength();
    return OverlayPoint{float(centre.v - std::cos(a) * arm), float(centre.h + std::sin(a) * arm)};
}

void RotationWidget::DrawHandleLine(uint32_t colour, float angle, OverlayPoint centre) {
    const double a = double(angle) * kDegree;
    const double s = std::sin(a), c = std::cos(a);
    // Starts at the rim of the centre circle, so the line does not cross its inside.
    const OverlayPoint from{float(centre.v - c * fCentreRadius), float(centre.h + s * fCentreRadius)};
    const OverlayPoint to = GetHandlePosition(angle, centre);
    DrawLineColor(from, to, colour, gRotation.hit == 1 ? 2 : 1);
}

void RotationWidget::DrawHandleKnob(uint32_t colour, float angle, OverlayPoint centre) {
    DrawCircle(GetHandlePosition(angle, centre), fKnobRadius, false, colour & 0xFFFFFFu, 1.0f, true,
               colour & 0xFFFFFFu);
}

void RotationWidget::DrawAngleText(const std::string& label, int32_t h, int32_t v, float value) {
    AEDrawContext* dc = DrawingContext();
    if (!dc) return;
    char number[32];
    std::snprintf(number, sizeof number, "%.1f", double(value));
    // The length must fit in the single leading byte of the Pascal string, and 255 characters plus
    // that byte fill pstr exactly.
    std::string text = (label + number).substr(0, 255);
    unsigned char pstr[256];
    pstr[0] = uint8_t(text.size());
    for (size_t i = 0; i < text.size(); ++i) pstr[i + 1] = uint8_t(text[i]);
    dc->DrawText(pstr, "Arial", PackPoint(h + 10, v + 1), RGB16{0x8000, 0x8000, 0x8000}, true);
    dc->DrawText(pstr, "Arial", PackPoint(h + 9, v), RGB16{0xFFFF, 0xFFFF, 0xFFFF}, true);
}

void RotationWidget::Draw() {
    const OverlayPoint centre = GetCentreFrame();
    uint32_t normal = 0, highlighted = 0;
    GetColors(normal, highlighted);
    const bool hit = gRotation.hit == 1;
    const uint32_t colour = hit ? highlighted : fColour;
    const bool tracking = IsTracking() && hit;
    // The line at the starting angle goes first so that the current one is drawn over it.
    if (tracking) DrawHandleLine(fColour, GetStartAngle(), centre);
    const float angle = GetAngle();
    DrawHandleLine(colour, angle, centre);
    DrawCircle(centre, fCentreRadius, false, colour & 0xFFFFFFu, hit ? 2.0f : 1.0f, false, 0xFFFFFFFFu);
    if (tracking)
        DrawArc(centre, float(GetArmLength()), GetStartAngle() - 90.0f, angle - 90.0f, colour & 0xFFFFFFu, 1.0f, false,
                0xFFFFFFFFu);
    DrawHandleKnob(colour, angle, centre);
    if (hit && fShell) {
        std::string name;
        fShell->GetParamName(name, fAngleId);
        const OverlayPoint knob = GetHandlePosition(angle, centre);
        DrawAngleText(name + ": ", int32_t(knob.h), int32_t(knob.v), angle);
        // Placed 11 pixels lower to clear the line with the value. Full turns count, so the
        // difference can exceed 360.
        if (tracking) DrawAngleText("Delta: ", int32_t(knob.h), int32_t(knob.v) + 11, angle - GetStartAngle());
    }
    SetOutFlag();
}

bool RotationWidget::HitTestKnob(int32_t h, int32_t v) {
    const OverlayPoint knob = GetHandlePosition(GetAngle(), GetCentreFrame());
    // The knob can be grabbed up to 4 pixels outside its drawn edge.
    return std::hypot(double(h) - knob.h, double(v) - knob.v) < double(fKnobRadius) + 4.0;
}

bool RotationWidget::HitTestDial(int32_t h, int32_t v) {
    gRotation.hit = HitTestKnob(h, v) ? 1 : 0;
    return gRotation.hit == 1;
}

bool RotationWidget::AdjustCursor(int32_t h, int32_t v) {
    const int32_t before = gRotation.hit;
    const bool hit = HitTestDial(h, v);
    if (gRotation.hit != before) SetOutFlag();
    return hit;
}

double RotationWidget::AngleFromPoint(OverlayPoint p) {
    const OverlayPoint c = GetCentreFrame();
    // v is negated because it grows downwards. Negative results are moved up a turn, so a point
    // straight above the centre gives pi / 2 and one straight below gives 3 pi / 2.
    double a = std::atan2(-(double(p.v) - c.v), double(p.h) - c.h);
    if (a < 0.0) a += kTwoPi;
    return a;
}

// Adds the shortest turn from the previous angle, so crossing the right-hand side causes no jump.
// From 6.2 to a mouse angle of 0.1 the raw difference is -6.1, which becomes about 0.18 and gives
// 6.38. It relies on the mouse moving less than half a turn between two events.
double RotationWidget::UnwrapAngle(double previous, OverlayPoint point) {
    double c = AngleFromPoint(point) - (previous - std::floor(previous / kTwoPi) * kTwoPi);
    while (c > kTwoPi / 2.0) c -= kTwoPi;
    while (c < -kTwoPi / 2.0) c += kTwoPi;
    return previous + c;
}

bool RotationWidget::MouseDown(int32_t h, int32_t v) {
    if (!HitTestDial(h, v)) return false;
    gRotation.startValue = GetAngle();
    // Both angles start equal, so a drag without movement leaves the value as it was.
    gRotation.clickAngle = gRotation.currentAngle = AngleFromPoint(OverlayPoint{float(v), float(h)});
    if (fEvent) SendDragByte(*fEvent) = 1;
    SetOutFlag();
    return true;
}

bool RotationWidget::Drag(int32_t h, int32_t v) {
    if (gRotation.hit != 1) return false;
    // The running angle must be updated on each event, even when snapping hides the change, or
    // turns would be lost.
    gRotation.currentAngle = UnwrapAngle(gRotation.currentAngle, OverlayPoint{float(v), float(h)});
    const double value = DraggedValue(gRotation.startValue, gRotation.clickAngle, gRotation.currentAngle,
                                      fEvent && (fEvent->data.modifiers & kModifierShift));
    // Snapping has been applied to the shown angle, so it is the dial that lands on multiples of
    // 45, not necessarily the stored parameter.
    if (fShell) fShell->SetFixedParam(fAngleId, float(value - double(fOffset)));
    SetOutFlag();
    // Clearing comes last, after the final value is written, and also drops the hit so that the
    // knob is no longer highlighted.
    if (fEvent && LastEventByte(*fEvent)) gRotation = RotationState{};
    return true;
}

KIV_END_DEPTH
