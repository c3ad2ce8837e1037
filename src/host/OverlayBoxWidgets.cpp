// The crop and Geometrics frames of the overlay component.
#include "host/OverlayBoxWidgets.h"

#include <algorithm>
#include <cmath>

#include "acf/ACF.h"
#include "shell/AEOverlay.h"
#include "shell/DrawContext.h"

KIV_BEGIN_DEPTH

namespace {
const RGB16 kNormal{40861, 13620, 36236};
const RGB16 kHighlight{5000, 65000, 5000};

bool Inside(int32_t v, int32_t lo, int32_t hi) { return lo < v && v < hi; }
}  // namespace

// ---------------------------------------------------------------- centre

NormalizedPoint QVNBoxCentreWidget::GetPosition(double time) { return fBox.GetCentre(time); }
// The handle's position goes through the frame in both directions, so it uses the frame's
// parameter helper and needs none of its own for this.
void QVNBoxCentreWidget::SetPosition(NormalizedPoint point, double time) { fBox.SetCentre(point, time); }

// ---------------------------------------------------------------- box

QVNBoxWidget::QVNBoxWidget(int32_t centreParamId)
    : fCentre(std::make_unique<QVNBoxCentreWidget>(*this, centreParamId)) {}

void QVNBoxWidget::Attach(acf::HostOverlayContext* context, ParamHelper* helper, RUV2NUX_Interface* driver) {
    QVNOverlayWidget::Attach(context, helper, driver);
    // Attaching the handle may replace its label with a parameter name, so a label given earlier,
    // such as the crop frame's, is kept aside and put back.
    const std::string label = fCentre->GetLabel();
    fCentre->Attach(context, helper, driver);
    if (!label.empty()) fCentre->SetLabel(label);
}

double QVNBoxWidget::SliderValue(int32_t id, double time) {
    // Without a helper the value is 0, which makes a frame of no size.
    return fHelper ? fHelper->GetDoubleSliderValue(id, time) : 0.0;
}
void QVNBoxWidget::SetSliderValue(int32_t id, double value) {
    if (fHelper) fHelper->SetDoubleValue(id, value);
}
HostPoint QVNBoxWidget::PointValue(int32_t id, double time) {
    HostPoint p;
    if (fHelper) fHelper->GetPointValue(p, id, time);
    return p;
}
void QVNBoxWidget::SetPointValue(int32_t id, HostPoint point, double time) {
    if (fHelper) fHelper->SetPointValue(id, point, time, false, false);
}
bool QVNBoxWidget::CheckboxValue(int32_t id) { return fHelper && fHelper->IsCheckboxPressed(id); }
bool QVNBoxWidget::ToWindow(NormalizedPoint p, int32_t& x, int32_t& y) {
    return fContext && acf::Succeeded(fContext->NormalizedToWindow(p.x, p.y, &x, &y));
}
bool QVNBoxWidget::ShiftHeld() { return (GetOverlayModifiers() & kModifierShift) != 0; }

NormalizedPoint QVNBoxWidget::TopRight(double time) { return {BottomRight(time).x, TopLeft(time).y}; }
NormalizedPoint QVNBoxWidget::BottomLeft(double time) { return {TopLeft(time).x, BottomRight(time).y}; }

// Scale is in percent and Position is relative to the middle: Position 0 with Scale 50 gives
// centre 0.5 and size 0.5, a frame from 0.25 to 0.75. The corners of both frames and the crop drag
// build on these four numbers.
void QVNBoxWidget::Frame(double time, double& cx, double& cy, double& sx, double& sy) {
    const HostPoint p = PointValue(kGeoPositionId, time);
    cx = p.x + 0.5;
    cy = p.y + 0.5;
    sx = SliderValue(kGeoScaleXId, time) * 0.01;
    sy = SliderValue(kGeoScaleYId, time) * 0.01;
}

// Finds the part under a normalized position and leaves it in fActive, which Draw highlights and
// Drag acts on. Corners and edges are tested in window pixels, so the grab margin stays 5 pixels
// at any frame size; the centre handle is asked last, in normalized units.
int32_t QVNBoxWidget::HitTest(double x, double y, double time) {
    fActive = kBoxPartNone;
    // Clears the handle's highlight in case a corner or edge wins and the handle is not asked.
    fCentre->SetHoverPart(0);
    int32_t X = 0, Y = 0, L = 0, T = 0, R = 0, B = 0;
    if (ToWindow({x, y}, X, Y) && ToWindow(TopLeft(time), L, T) && ToWindow(BottomRight(time), R, B)) {
        const int32_t S = fCorner;
        struct Region {
            int32_t part, x0, x1, y0, y1;
        };
        // Corners come first because they overlap the ends of the edges. With L 100 and T 50, the
        // top-left corner takes X 96 to 124 and Y 46 to 74. In a frame narrower than 40 pixels the
        // top and bottom edge regions have no width left.
        const Region regions[] = {
            {1, L - 5, L + S + 5, T - 5, T + S + 5}, {2, R - S - 5, R + 5, T - 5, T + S + 5},
            {4, R - S - 5, R + 5, B - S - 5, B + 5}, {3, L - 5, L + S + 5, B - S - 5, B + 5},
            {7, L + S, R - S, T - 5, T + 5},         {8, L + S, R - S, B - 5, B + 5},
            {5, L - 5, L + 5, T + S, B - S},         {6, R - 5, R + 5, T + S, B - S},
        };
        for (const Region& r : regions)
            if (Inside(X, r.x0, r.x1) && Inside(Y, r.y0, r.y1)) {
                fActive = r.part;
                return 1;
            }
    }
    if (fCentre->HitTest(x, y, time) != 0) fActive = kBoxPartCentre;
    return fActive != kBoxPartNone ? 1 : 0;
}

void QVNBoxWidget::Draw(GdiPort* port, double time) {
    int32_t L = 0, T = 0, R = 0, B = 0;
    if (!port || !ToWindow(TopLeft(time), L, T) || !ToWindow(BottomRight(time), R, B)) return;
    const int32_t S = fCorner, I = fInset;
    // Draws one or two joined lines; an edge passes its end point twice to leave out the second.
    // Corner arms reach 20 pixels and edges start at 25, which leaves a gap of 5 between them.
    auto piece = [&](int32_t part, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
        port->SetForeColor(fActive == part ? kHighlight : kNormal);
        port->MoveTo(x0, y0);
        port->LineTo(x1, y1);
        if (x2 != x1 || y2 != y1) port->LineTo(x2, y2);
    };
    port->SetPenSize(2, 2);
    piece(1, L, T + S, L, T, L + S, T);
    piece(2, R - S, T, R, T, R, T + S);
    piece(4, R, B - S, R, B, R - S, B);
    piece(3, L + S, B, L, B, L, B - S);
    piece(5, L, T + I, L, B - I, L, B - I);
    piece(8, L + I, B, R - I, B, R - I, B);
    piece(6, R, T + I, R, B - I, R, B - I);
    piece(7, L + I, T, R - I, T, R - I, T);
    fCentre->Draw(port, time);
}

// ---------------------------------------------------------------- crop box

QVNCropBoxWidget::QVNCropBoxWidget() : QVNBoxWidget(0) { fCentre->SetLabel("Crop Center"); }

NormalizedPoint QVNCropBoxWidget::TopLeft(double time) {
    double cx, cy, sx, sy;
    Frame(time, cx, cy, sx, sy);
    // Crop is a percentage of the scaled frame, not of the image: with centre 0.5, size 0.5 and a
    // left crop of 10 the edge lies at 0.25 + 0.1 * 0.5 = 0.3.
    return {cx - sx / 2 + SliderValue(kGeoLeftCropId, time) * 0.01 * sx,
            cy - sy / 2 + SliderValue(kGeoTopCropId, time) * 0.01 * sy};
}

NormalizedPoint QVNCropBoxWidget::BottomRight(double time) {
    double cx, cy, sx, sy;
    Frame(time, cx, cy, sx, sy);
    return {cx + sx / 2 - SliderValue(kGeoRightCropId, time) * 0.01 * sx,
            cy + sy / 2 - SliderValue(kGeoBottomCropId, time) * 0.01 * sy};
}

NormalizedPoint QVNCropBoxWidget::GetCentre(double time) {
    const NormalizedPoint a = TopLeft(time), b = BottomRight(time);
    return {(a.x + b.x) / 2, (a.y + b.y) / 2};
}

void QVNCropBoxWidget::SetCentre(NormalizedPoint point, double time) {
    const NormalizedPoint old = GetCentre(time);
    double cx, cy, sx, sy;
    Frame(time, cx, cy, sx, sy);
    // Percent of the scaled frame per unit of movement, so that the cropped
    // frame stays under the handle.
    const double dx = sx > 0.0 ? (old.x - point.x) * 100.0 / sx : 0.0;
    const double dy = sy > 0.0 ? (old.y - point.y) * 100.0 / sy : 0.0;
    // The four values are read before the first write. With sx 0.5, a move of 0.1 to the right
    // makes dx -20, so a left crop of 10 becomes 30 and a right crop of 25 becomes 5.
    const double top = SliderValue(kGeoTopCropId, time), bottom = SliderValue(kGeoBottomCropId, time);
    const double left = SliderValue(kGeoLeftCropId, time), right = SliderValue(kGeoRightCropId, time);
    SetCropValue(kGeoTopCropId, top - dy);
    SetCropValue(kGeoBottomCropId, bottom + dy);
    SetCropValue(kGeoLeftCropId, left - dx);
    SetCropValue(kGeoRightCropId, right + dx);
}

void QVNCropBoxWidget::SetCropValue(int32_t id, double percent) {
    // Written as a negated comparison so that a NaN, for which >= is false, also becomes 0.
    if (!(percent >= 0.0)) percent = 0.0;
    SetSliderValue(id, std::min(percent, 100.0));
}

void QVNCropBoxWidget::SetCropFromPosition(double position, double centre, double size, int32_t id, bool farSide) {
    // With centre 0.5 and size 0.8 the frame runs from 0.1 to 0.9: near position 0.3 and far
    // position 0.7 both give 25 percent. A frame of no size has no percentage, so nothing is
    // written.
    if (!(size > 0.0)) return;
    const double percent =
        farSide ? (size / 2 + centre - position) / size * 100.0 : (position - (centre - size / 2)) / size * 100.0;
    SetCropValue(id, percent);
}

int32_t QVNCropBoxWidget::Drag(double x, double y, double time) {
    if (fActive == kBoxPartNone) return 0;
    if (fActive == kBoxPartCentre) return fCentre->Drag(x, y, time);
    double cx, cy, sx, sy;
    Frame(time, cx, cy, sx, sy);
    // A corner belongs to two sides: part 2 sets both the top and the right crop.
    const bool top = fActive == 1 || fActive == 2 || fActive == 7;
    const bool bottom = fActive == 3 || fActive == 4 || fActive == 8;
    const bool left = fActive == 1 || fActive == 3 || fActive == 5;
    const bool right = fActive == 2 || fActive == 4 || fActive == 6;
    if (top) SetCropFromPosition(y, cy, sy, kGeoTopCropId, false);
    if (bottom) SetCropFromPosition(y, cy, sy, kGeoBottomCropId, true);
    if (left) SetCropFromPosition(x, cx, sx, kGeoLeftCropId, false);
    if (right) SetCropFromPosition(x, cx, sx, kGeoRightCropId, true);
    return 1;
}

// ---------------------------------------------------------------- Geometrics

QVNGeometricsWidget::QVNGeometricsWidget() : QVNBoxWidget(kGeoPositionId) {}

NormalizedPoint QVNGeometricsWidget::TopLeft(double time) {
    double cx, cy, sx, sy;
    Frame(time, cx, cy, sx, sy);
    return {cx - sx / 2, cy - sy / 2};
}

NormalizedPoint QVNGeometricsWidget::BottomRight(double time) {
    double cx, cy, sx, sy;
    Frame(time, cx, cy, sx, sy);
    return {cx + sx / 2, cy + sy / 2};
}

NormalizedPoint QVNGeometricsWidget::GetCentre(double time) {
    const HostPoint p = PointValue(kGeoPositionId, time);
    return {p.x + 0.5, p.y + 0.5};
}

void QVNGeometricsWidget::SetCentre(NormalizedPoint point, double time) {
    SetPointValue(kGeoPositionId, HostPoint{point.x - 0.5, point.y - 0.5}, time);
}

void QVNGeometricsWidget::Draw(GdiPort* port, double time) {
    if (CheckboxValue(kGeoEnableId)) QVNBoxWidget::Draw(port, time);
}

int32_t QVNGeometricsWidget::Press(double x, double y, double time) {
    if (HitTest(x, y, time) == 0) return 0;
    // Drag works from these start values rather than the current ones, so moves do not add up and
    // a frame squeezed to zero opens again when the pointer returns.
    fStartX = x;
    fStartY = y;
    fStartScaleX = SliderValue(kGeoScaleXId, time) * 0.01;
    fStartScaleY = SliderValue(kGeoScaleYId, time) * 0.01;
    const HostPoint p = PointValue(kGeoPositionId, time);
    fStartPositionX = p.x;
    fStartPositionY = p.y;
    return 1;
}

// Moves the centre by half the size change, away from the edge that stays. Dragging the far edge
// of a 0.4 wide frame out by 0.2 shifts the centre by 0.1, so the near edge keeps its place. If
// the size would drop below zero, the centre lands on the fixed edge instead.
double QVNGeometricsWidget::ShiftCentre(double coordinate, double startSize, double delta, bool farSide) {
    const double sign = farSide ? -1.0 : 1.0;
    if (startSize + delta >= 0.0) return coordinate - sign * delta * 0.5;
    return coordinate + sign * startSize * 0.5;
}

void QVNGeometricsWidget::WriteScales(double sx, double sy) {
    SetSliderValue(kGeoScaleXId, std::max(sx, 0.0) * 100.0);
    SetSliderValue(kGeoScaleYId, std::max(sy, 0.0) * 100.0);
}

void QVNGeometricsWidget::ScaleByEdge(double delta, bool horizontal, bool farSide, double time) {
    const bool shift = ShiftHeld();
    // Around a fixed centre an edge moves by half the size change, so the delta is doubled to keep
    // the edge under the pointer.
    const double d = shift ? delta : 2.0 * delta;
    const double start = horizontal ? fStartScaleX : fStartScaleY;
    double sx = fStartScaleX, sy = fStartScaleY;
    (horizontal ? sx : sy) = start + d;
    if (CheckboxValue(kGeoLockScaleId)) sx = sy = start + d;
    WriteScales(sx, sy);
    // Position is written without Shift too, which takes back a shift made earlier in the same
    // drag.
    HostPoint p{fStartPositionX, fStartPositionY};
    if (shift) (horizontal ? p.x : p.y) = ShiftCentre(horizontal ? p.x : p.y, start, d, farSide);
    SetPointValue(kGeoPositionId, p, time);
}

void QVNGeometricsWidget::ScaleByCorner(double dx, double dy, bool right, bool bottom, double time) {
    const bool shift = ShiftHeld();
    if (!shift) {
        dx *= 2.0;
        dy *= 2.0;
    }
    double sx = fStartScaleX + dx, sy = fStartScaleY + dy;
    if (CheckboxValue(kGeoLockScaleId)) {
        // With locked scale the smaller change decides for both axes: from scales of 1.0, doubled
        // deltas of 0.6 and 0.2 give 1.2 on both. The other delta is replaced too, because the
        // centre shift below uses it.
        if (dy <= dx) {
            sx = sy;
            dx = dy;
        } else {
            sy = sx;
            dy = dx;
        }
    }
    WriteScales(sx, sy);
    HostPoint p{fStartPositionX, fStartPositionY};
    if (shift) {
        p.x = ShiftCentre(p.x, fStartScaleX, dx, right);
        p.y = ShiftCentre(p.y, fStartScaleY, dy, bottom);
    }
    SetPointValue(kGeoPositionId, p, time);
}

int32_t QVNGeometricsWidget::Drag(double x, double y, double time) {
    const double dx = x - fStartX, dy = y - fStartY;
    // The signs turn pointer movement into growth: pulling part 1 left by 0.1 gives dx -0.1 and a
    // size change of +0.1.
    switch (fActive) {
    case 1: ScaleByCorner(-dx, -dy, false, false, time); break;
    case 2: ScaleByCorner(dx, -dy, true, false, time); break;
    case 3: ScaleByCorner(-dx, dy, false, true, time); break;
    case 4: ScaleByCorner(dx, dy, true, true, time); break;
    case 5: ScaleByEdge(-dx, true, false, time); break;
    case 6: ScaleByEdge(dx, true, true, time); break;
    case 7: ScaleByEdge(-dy, false, false, time); break;
    case 8: ScaleByEdge(dy, false, true, time); break;
    case kBoxPartCentre: return fCentre->Drag(x, y, time);
    default: return 0;
    }
    return 1;
}

KIV_END_DEPTH
