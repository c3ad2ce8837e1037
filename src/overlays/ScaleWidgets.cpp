// XYCircleWidget, ScaleableOvalWidget and XYMasterOverlay.
#include "overlays/ScaleWidgets.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "XPlatform/Classes/AERecords.h"
#include "shell/controls/AEControl.h"
#include "shell/FilterShell.h"

// Turns parameter values into an oval with handles and turns drags on it back into parameter
// values. A Make function fills a descriptor with ids and ranges, the master's constructor works
// out the centre and radius points where the mode calls for it, and the child widgets copy the
// finished descriptor. A click stores start values and mouse position in gScale, and later drags
// scale those start values, so MouseDown must come before Drag. Points are written in the order
// {v, h}, and parameter ids of zero or below mean no parameter.
KIV_BEGIN_DEPTH

namespace {

constexpr double kPi = 3.14159265358979323846;

// Between the click and the next click (host UI thread only).
struct ScaleState {
    // 0 for nothing, 1 for the oval, 2 for the X circle, 3 for the Y circle; the circles' HitPart
    // returns the same numbers.
    int32_t masterHit = 0;
    // X and Y circles.
    float circleStart = 0.0f, circleClick = 0.0f, circleLength = 0.0f;
    // The oval.
    float ovalStartSize = 0.0f, ovalStartX = 0.0f, ovalStartY = 0.0f;
    double ovalClickRatio = 1.0;
    float ovalClickRx = 0.0f, ovalClickRy = 0.0f;  // the oval's radii at the click
};
// One instance serves all the widgets here, so a new click overwrites what the previous one
// stored.
ScaleState gScale;

// A missing shell, parameter or control yields a range of zeros, which Clamp turns into 0 and
// OvalNormalised into 0 without dividing.
OvalRange RangeOf(FilterShell* shell, int32_t id) {
    OvalRange r;
    if (!shell || id <= 0) return r;
    AEControl* control = shell->GetControl(shell->GetParamIndex(id));
    if (!control) return r;
    r.lower = control->GetSliderMin();
    r.upper = control->GetValidMax();
    r.top = std::min(control->GetValidMax(), control->GetSliderMax());
    return r;
}

// std::clamp is undefined when the low bound exceeds the high one, so an inverted range collapses
// to its lower bound.
float Clamp(float value, const OvalRange& r) { return std::clamp(value, r.lower, std::max(r.lower, r.upper)); }

float ParamValue(FilterShell* shell, int32_t id) { return shell && id > 0 ? shell->GetFloat(id) : 0.0f; }

std::string ParamLabel(FilterShell* shell, int32_t id) {
    std::string name;
    if (shell) shell->GetParamName(name, id);
    return name + ": ";
}

// The mouse, moved towards the anchor of the click by fine, in layer pixels.
OverlayPoint FineMouse(AEOverlay& widget, int32_t h, int32_t v) {
    // Alt shrinks the whole distance from the anchor, not just the latest step: with the anchor at
    // 100 and the mouse at 150 the result is 105. Pressing or releasing it in mid-drag therefore
    // rescales the movement made so far.
    const float fine = (widget.GetEventModifiers() & kModifierAlt) ? 0.1f : 1.0f;
    const float ah = float(widget.GetAnchorX()), av = float(widget.GetAnchorY());
    const float mh = ah + (float(h) - ah) * fine, mv = av + (float(v) - av) * fine;
    OverlayPoint layer{mv, mh};
    widget.FrameToLayerRounded(OverlayPoint{mv, mh}, layer);
    return layer;
}

}  // namespace

// ---------------------------------------------------------------- descriptors and mapping

OvalDescriptor MakeSizeOval(FilterShell* shell, int32_t sizeId, uint32_t colour, float angle, int32_t centreIndex,
                            OverlayPoint relativeCentre) {
    // The axis points stay at zero here; XYMasterOverlay computes them from the parameter's
    // current value.
    OvalDescriptor d;
    d.sizeId = sizeId;
    d.colour = colour;
    d.angle = angle;
    d.centreIndex = centreIndex;
    d.relativeCentre = relativeCentre;
    d.mode = kOvalUniform;
    d.reserve = true;
    d.size = RangeOf(shell, sizeId);
    return d;
}

// In mode 4 the master computes neither centre nor axis points, so the caller must fill them in
// before building the overlay. The reserve stays off, so a scale of zero maps to zero pixels.
OvalDescriptor MakeScaleOval(FilterShell* shell, int32_t mode, int32_t sizeId, int32_t xId, int32_t yId,
                             uint32_t colour, float angle, float extra, int32_t centreIndex) {
    OvalDescriptor d;
    d.mode = mode;
    d.sizeId = sizeId;
    d.xId = xId;
    d.yId = yId;
    d.colour = colour;
    d.angle = angle;
    d.extra = extra;
    d.centreIndex = centreIndex;
    if (sizeId > 0) d.size = RangeOf(shell, sizeId);
    d.x = RangeOf(shell, xId);
    d.y = RangeOf(shell, yId);
    return d;
}

// Linear from the reserve at t = 0 to 0.49 of the height at t = 1. With height 1000 and the
// reserve, t = 0.5 gives 471 * 0.5 + 19 = 254.5 pixels. Values of t above 1 go past that end.
float OvalSizePixels(float t, float height, bool reserve) {
    const float r = reserve ? 19.0f : 0.0f;
    return (0.49f * height - r) * t + r;
}

float OvalSizeFraction(float pixels, float height, bool reserve) {
    const float r = reserve ? 19.0f : 0.0f;
    const float span = 0.49f * height - r;
    // Undoes OvalSizePixels: 254.5 pixels at height 1000 with the reserve gives 235.5 / 471 = 0.5.
    // A zero span has no inverse and yields 0.
    return span != 0.0f ? (pixels - r) / span : 0.0f;
}

// Divides by the span up to top but clamps to upper, so the result can exceed 1: with lower 0, top
// 200 and upper 1000, a value of 400 gives 2.
float OvalNormalised(float value, const OvalRange& range, int32_t mode) {
    if (mode != kOvalUniform) value = std::max(value, 0.0001f);
    const float span = range.top - range.lower;
    return span != 0.0f ? (Clamp(value, range) - range.lower) / span : 0.0f;
}

// Intersects the ray with the ellipse by solving for p1 from the slope d0 / d1 and then taking p0
// from the ellipse equation. With both radii 5 and direction (3, 4), the slope 0.75 gives p1 = 4
// and p0 = 3.
void OvalEllipsePoint(double d0, double d1, double a, double b, double& p0, double& p1) {
    if (std::fabs(d1) > 0.01 && a != 0.0 && b != 0.0) {
        const double q = d0 / d1;
        p1 = std::sqrt(1.0 / (q * q / (b * b) + 1.0 / (a * a)));
        const double s = b * b * (1.0 - p1 * p1 / (a * a));
        p0 = s > 0.0 ? std::sqrt(s) : 0.0;
    } else {
        // For a nearly vertical direction the slope would blow up, and a zero radius would divide
        // by zero, so the end of the vertical radius is used instead.
        p0 = b;
        p1 = 0.0;
    }
    // The square roots lost the quadrant; the signs of the direction bring it back.
    p1 = std::copysign(p1, d1);
    p0 = std::copysign(p0, d0);
}

// ---------------------------------------------------------------- X and Y circles

XYCircleWidget::XYCircleWidget(EventExtra* event, FilterShell* shell, const OvalDescriptor& oval, OverlayPoint centre,
                               OverlayPoint axisPoint, int32_t axis, int32_t paramId)
    : AEOverlay(event, shell), fOval(oval), fCentre(centre), fAxisPoint(axisPoint), fAxis(axis), fParamId(paramId) {
    // The circle's centre sits 5 frame pixels, its own radius, beyond the axis point, so it
    // touches the oval from outside. The shift follows the conversion to frame pixels and so does
    // not depend on zoom.
    fHandle = LayerToFrame(axisPoint);
    if (axis == 0) fHandle.h += 5.0f;
    else fHandle.v += 5.0f;
}

void XYCircleWidget::GetColors(uint32_t& normal, uint32_t& highlighted) {
    AEOverlay::GetColors(normal, highlighted);
    normal = fOval.colour;
}

bool XYCircleWidget::AdjustCursor(int32_t h, int32_t v) {
    const bool hit = std::hypot(double(h) - fHandle.h, double(v) - fHandle.v) < double(fHitRadius);
    // Stores the part number rather than 1, because Draw and Drag compare fHit with HitPart.
    fHit = hit ? HitPart() : 0;
    return hit;
}

void XYCircleWidget::Draw() {
    const bool hit = fHit == HitPart();
    const uint32_t colour = GetColor(hit);
    DrawCircle(fHandle, float(fRadius), false, colour, hit ? 2.0f : 1.0f, false, 0xFFFFFFFFu);
    if (hit)
        DrawValue(ParamLabel(fShell, fParamId), int32_t(fHandle.h) + 9, int32_t(fHandle.v) + 3,
                  ParamValue(fShell, fParamId));
    SetOutFlag();
}

bool XYCircleWidget::MouseDown(int32_t h, int32_t v) {
    if (!AdjustCursor(h, v) || !fEvent) return false;
    const OverlayPoint mouse = FrameToLayer(h, v);
    const float length = fAxis == 0 ? fAxisPoint.h - fCentre.h : fAxisPoint.v - fCentre.v;
    // Drag divides by this length, so a circle lying on the centre cannot be dragged.
    if (length == 0.0f) return false;
    // Drag multiplies the start value, so a start of exactly zero could never grow; the small
    // floor prevents that.
    gScale.circleStart = std::max(ParamValue(fShell, fParamId), 0.0001f);
    gScale.circleClick = fAxis == 0 ? mouse.h - fCentre.h : mouse.v - fCentre.v;
    gScale.circleLength = length;
    SendDragByte(*fEvent) = 1;
    SetOutFlag();
    return true;
}

bool XYCircleWidget::Drag(int32_t h, int32_t v) {
    if (fHit != HitPart() || !fShell || gScale.circleLength == 0.0f) return false;
    const OverlayPoint mouse = FineMouse(*this, h, v);
    const float m = fAxis == 0 ? mouse.h - fCentre.h : mouse.v - fCentre.v;
    const float length = gScale.circleLength;
    // Subtracting the click's offset from the axis point stops the value from jumping on the first
    // drag. With length 100, a click at 104 and a start value of 50, dragging to 154 gives (154 -
    // 4) / 100 * 50 = 75.
    const float value = (m - (gScale.circleClick - length)) / length * gScale.circleStart;
    fShell->SetFixedParam(fParamId, Clamp(value, fAxis == 0 ? fOval.x : fOval.y));
    SetOutFlag();
    return true;
}

// ---------------------------------------------------------------- oval

ScaleableOvalWidget::ScaleableOvalWidget(EventExtra* event, FilterShell* shell, const OvalDescriptor& oval)
    : AEOverlay(event, shell), fOval(oval) {
    fRx = oval.axis1.h - oval.centre.h;
    fRy = oval.axis2.v - oval.centre.v;
    if (HasKnob()) {
        const double a = double(oval.angle) * kPi / 180.0;
        // Angle 0 puts the knob at the top and positive angles go clockwise: at 90 degrees it lies
        // at centre.h + fRx, level with the centre.
        fKnobLayer = OverlayPoint{float(oval.centre.v - std::cos(a) * fRy), float(oval.centre.h + std::sin(a) * fRx)};
        fKnobFrame = LayerToFrame(fKnobLayer);
        const OverlayPoint c = LayerToFrame(oval.centre);
        const double dh = fKnobFrame.h - c.h, dv = fKnobFrame.v - c.v, d = std::hypot(dh, dv);
        // An oval of zero size has no outward direction, so the knob then stays on the centre.
        if (d > 0.0) {
            fKnobFrame.h += float(dh / d * 5.0);
            fKnobFrame.v += float(dv / d * 5.0);
        }
    }
}

void ScaleableOvalWidget::GetColors(uint32_t& normal, uint32_t& highlighted) {
    AEOverlay::GetColors(normal, highlighted);
    normal = fOval.colour;
}

void ScaleableOvalWidget::Draw() {
    const bool hit = fHit != 0;
    const uint32_t colour = GetColor(hit);
    const OvalDescriptor& o = fOval;
    DrawEllipse(o.centre.h, o.centre.v, o.axis1.h, o.axis1.v, o.axis2.h, o.axis2.v, colour, false, hit ? 2.0f : 1.5f,
                0.0f);
    if (HasKnob()) DrawCircle(fKnobFrame, 5.0f, false, colour, 1.0f, true, colour);
    if (hit && o.sizeId > 0)
        DrawValue(ParamLabel(fShell, o.sizeId), GetMouseX() + 2, GetMouseY() - 2, ParamValue(fShell, o.sizeId));
    SetOutFlag();
}

// Works in frame pixels, rotated about the centre so that the first axis is horizontal, then
// searches numerically for the nearest outline point.
double ScaleableOvalWidget::OutlineDistance(double h, double v) const {
    const OverlayPoint c = LayerToFrame(fOval.centre), a1 = LayerToFrame(fOval.axis1), a2 = LayerToFrame(fOval.axis2);
    const double g = std::atan2(double(a1.v - c.v), double(a1.h - c.h));
    const double cg = std::cos(-g), sg = std::sin(-g);
    auto rotate = [cg, sg](double x, double y, double& rx, double& ry) {
        rx = x * cg - y * sg;
        ry = x * sg + y * cg;
    };
    double r1h = 0, r1v = 0, r2h = 0, r2v = 0, mh = 0, mv = 0;
    rotate(a1.h - c.h, a1.v - c.v, r1h, r1v);
    rotate(a2.h - c.h, a2.v - c.v, r2h, r2v);
    rotate(h - c.h, v - c.v, mh, mv);
    const double a = r1h, b = r2v;  // horizontal and vertical radii
    auto distanceAt = [&](double angle) {
        double p0 = 0, p1 = 0;
        OvalEllipsePoint(std::sin(angle), std::cos(angle), std::fabs(a), std::fabs(b), p0, p1);
        return std::hypot(mh - p1, mv - p0);
    };
    // Starts in the mouse's own direction, which is already the answer for a circle, with a step
    // of about 10 degrees.
    double angle = std::atan2(mv, mh), step = 0.17453292;
    double best = distanceAt(angle);
    // Moves to the closer neighbour, or halves the step when neither is closer. The distance only
    // ever falls, and the fixed count bounds the cost of a hit test.
    for (int32_t i = 0; i < 14; ++i) {
        const double down = distanceAt(angle - step), up = distanceAt(angle + step);
        if (down < best && down <= up) {
            best = down;
            angle -= step;
        } else if (up < best) {
            best = up;
            angle += step;
        } else {
            step /= 2.0;
        }
    }
    return best;
}

bool ScaleableOvalWidget::HitTestOval(int32_t h, int32_t v) {
    // The knob is tested first because it is cheap and lies outside the outline's 4-pixel band.
    // Both give part 1, so Drag treats them alike; the oval's interior is no hit.
    bool hit = HasKnob() && std::hypot(double(h) - fKnobFrame.h, double(v) - fKnobFrame.v) <= 9.0;
    if (!hit) hit = OutlineDistance(h, v) <= 4.0;
    fHit = hit ? 1 : 0;
    return hit;
}

// Gives 1 on the outline, and 1.5 for a point 75 pixels from the centre of a circle of radius 50.
// An outline of zero size gives 0, which Drag rejects when it was stored at the click.
double ScaleableOvalWidget::RadiusRatio(OverlayPoint layer, float rx, float ry) const {
    const double dv = layer.v - fOval.centre.v, dh = layer.h - fOval.centre.h;
    double p0 = 0, p1 = 0;
    OvalEllipsePoint(dv, dh, std::fabs(double(rx)), std::fabs(double(ry)), p0, p1);
    const double outline = std::hypot(p0, p1);
    return outline > 0.0 ? std::hypot(dv, dh) / outline : 0.0;
}

bool ScaleableOvalWidget::MouseDown(int32_t h, int32_t v) {
    if (!HitTestOval(h, v) || !fEvent) return false;
    const OvalDescriptor& o = fOval;
    gScale.ovalStartSize = ParamValue(fShell, o.sizeId);
    if (o.mode == kOvalUniform) gScale.ovalStartSize = Clamp(gScale.ovalStartSize, o.size);
    // The floors let a drag enlarge scales that start at zero, since Drag only multiplies them.
    gScale.ovalStartX = std::max(ParamValue(fShell, o.xId), 0.1f);
    gScale.ovalStartY = std::max(ParamValue(fShell, o.yId), 0.1f);
    gScale.ovalClickRatio = RadiusRatio(FrameToLayer(h, v), fRx, fRy);
    // The drag measures against the oval of the click: the oval of a later
    // event already shows the values the drag has set.
    gScale.ovalClickRx = fRx;
    gScale.ovalClickRy = fRy;
    SendDragByte(*fEvent) = 1;
    SetOutFlag();
    return true;
}

bool ScaleableOvalWidget::Drag(int32_t h, int32_t v) {
    if (fHit == 0 || !fShell || !(gScale.ovalClickRatio > 0.0)) return false;
    const OvalDescriptor& o = fOval;
    // Dividing by the click's ratio makes the factor 1 at the click, even if the mouse was a few
    // pixels off the outline.
    const float f =
        float(RadiusRatio(FineMouse(*this, h, v), gScale.ovalClickRx, gScale.ovalClickRy) / gScale.ovalClickRatio);
    const float height = float(fShell->GetHeight(false));
    switch (o.mode) {
    case kOvalUniform: {
        // The factor applies to pixels, not to the value. With height 1000, the reserve, a range
        // of 0 to 200 and a start of 50, the radius is 136.75; a factor of 2 gives 273.5 pixels
        // and a value of about 108, not 100.
        const float pixels = OvalSizePixels(OvalNormalised(gScale.ovalStartSize, o.size, o.mode), height, o.reserve) * f;
        const float t = OvalSizeFraction(pixels, height, o.reserve);
        fShell->SetFixedParam(o.sizeId, Clamp(o.size.lower + t * (o.size.top - o.size.lower), o.size));
        break;
    }
    case kOvalSizeAndScales:
        // The size parameter stays as it is; one factor on both scales keeps their proportion
        // until one reaches its limit.
        fShell->SetFixedParam(o.xId, Clamp(gScale.ovalStartX * f, o.x));
        fShell->SetFixedParam(o.yId, Clamp(gScale.ovalStartY * f, o.y));
        break;
    case kOvalScalesOnAxes: fShell->SetFixedParam(o.sizeId, Clamp(gScale.ovalStartSize * f, o.size)); break;
    default: return false;
    }
    SetOutFlag();
    return true;
}

// ---------------------------------------------------------------- master

void XYMasterOverlay::ResetStateForTesting() { gScale = ScaleState{}; }

XYMasterOverlay::XYMasterOverlay(EventExtra* event, FilterShell* shell, const OvalDescriptor& oval)
    : AEOverlay(event, shell), fOval(oval) {
    OvalDescriptor& o = fOval;
    const float width = float(fLayerWidth), height = float(fLayerHeight);
    if (o.mode == kOvalUniform || o.mode == kOvalSizeAndScales) {
        if (o.centreIndex > 0 && shell)
            o.centre = OverlayPoint{float(shell->GetPointY(o.centreIndex + 1)) * height,
                                    float(shell->GetPointX(o.centreIndex)) * width};
        else
            o.centre = OverlayPoint{o.relativeCentre.v * height, o.relativeCentre.h * width};
    }
    // Radii are computed in square pixels, so the horizontal one is divided by the pixel aspect:
    // 100 pixels at aspect 2 span 50 layer columns.
    const float aspect = GetPixelAspect();
    const float frameHeight = shell ? float(shell->GetHeight(false)) : height;
    if (o.mode == kOvalUniform) {
        const float r = OvalSizePixels(OvalNormalised(ParamValue(shell, o.sizeId), o.size, o.mode), frameHeight,
                                       o.reserve);
        o.axis1 = OverlayPoint{o.centre.v, o.centre.h + r / aspect};
        o.axis2 = OverlayPoint{o.centre.v + r, o.centre.h};
    } else if (o.mode == kOvalSizeAndScales) {
        // The size acts as a common multiplier, 1 when there is none. At height 1000 without the
        // reserve, size and X both at half range give 490 * 0.25 = 122.5 pixels.
        const float s = o.sizeId > 0 ? OvalNormalised(ParamValue(shell, o.sizeId), o.size, o.mode) : 1.0f;
        const float rx = OvalSizePixels(OvalNormalised(ParamValue(shell, o.xId), o.x, o.mode) * s, frameHeight,
                                        o.reserve);
        const float ry = OvalSizePixels(OvalNormalised(ParamValue(shell, o.yId), o.y, o.mode) * s, frameHeight,
                                        o.reserve);
        o.axis1 = OverlayPoint{o.centre.v, o.centre.h + rx / aspect};
        o.axis2 = OverlayPoint{o.centre.v + ry, o.centre.h};
    }
    // The children copy the descriptor, so they must be made after the centre and axis points are
    // final.
    if (o.mode == kOvalSizeAndScales || o.mode == kOvalScalesOnAxes) {
        fX = std::make_unique<XYCircleWidget>(event, shell, o, o.centre, o.axis1, 0, o.xId);
        fY = std::make_unique<XYCircleWidget>(event, shell, o, o.centre, o.axis2, 1, o.yId);
    }
    fOvalWidget = std::make_unique<ScaleableOvalWidget>(event, shell, o);
}

XYMasterOverlay::~XYMasterOverlay() = default;

void XYMasterOverlay::ResetHit() { gScale.masterHit = 0; }
void XYMasterOverlay::SetHit(int32_t part) { gScale.masterHit = part; }
int32_t XYMasterOverlay::GetHit() { return gScale.masterHit; }

bool XYMasterOverlay::AdjustCursor(int32_t h, int32_t v) {
    const int32_t before = gScale.masterHit;
    gScale.masterHit = 0;
    // The circles come before the oval because they touch its outline, where both can be under the
    // mouse; MouseDown keeps the same order.
    if (fX && HasXHandle() && fX->AdjustCursor(h, v)) gScale.masterHit = 2;
    else if (fY && HasYHandle() && fY->AdjustCursor(h, v)) gScale.masterHit = 3;
    else if (fOvalWidget->AdjustCursor(h, v)) gScale.masterHit = 1;
    if (gScale.masterHit != before) SetOutFlag();
    return gScale.masterHit != 0;
}

bool XYMasterOverlay::MouseDown(int32_t h, int32_t v) {
    if (fX && HasXHandle() && fX->AdjustCursor(h, v)) {
        gScale.masterHit = 2;
        return fX->MouseDown(h, v);
    }
    if (fY && HasYHandle() && fY->AdjustCursor(h, v)) {
        gScale.masterHit = 3;
        return fY->MouseDown(h, v);
    }
    if (fOvalWidget->AdjustCursor(h, v)) {
        gScale.masterHit = 1;
        return fOvalWidget->MouseDown(h, v);
    }
    return false;
}

bool XYMasterOverlay::Drag(int32_t h, int32_t v) {
    AEOverlay* child = gScale.masterHit == 1 ? static_cast<AEOverlay*>(fOvalWidget.get())
                       : gScale.masterHit == 2 ? static_cast<AEOverlay*>(fX.get())
                       : gScale.masterHit == 3 ? static_cast<AEOverlay*>(fY.get())
                                               : nullptr;
    if (!child) return false;
    // The event's child may be newly built with no hit of its own, and would refuse to drag until
    // told the part stored at the click.
    child->SetHit(gScale.masterHit);
    return child->Drag(h, v);
}

void XYMasterOverlay::Draw() {
    // The oval highlights on any nonzero part, so the circles' numbers 2 and 3 must become 0.
    // Drawing runs in the reverse of the hit order, leaving the X circle on top.
    fOvalWidget->SetHit(gScale.masterHit == 1 ? 1 : 0);
    fOvalWidget->Draw();
    if (fY && HasYHandle()) {
        fY->SetHit(gScale.masterHit);
        fY->Draw();
    }
    if (fX && HasXHandle()) {
        fX->SetHit(gScale.masterHit);
        fX->Draw();
    }
}

KIV_END_DEPTH
