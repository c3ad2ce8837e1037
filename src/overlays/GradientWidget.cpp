// The gradient's guides and its whole-gradient drag.
#include "overlays/GradientWidget.h"

#include <algorithm>
#include <cmath>

#include "XPlatform/Classes/AERecords.h"
#include "overlays/WholeShapeShift.h"
#include "shell/FilterShell.h"
#include "XPlatform/Toolbox/HostKinds.h"

// Draws the guides of a four-point gradient and moves all four points together when the circle
// around the first or last one is grabbed. AdjustCursor classifies the mouse position into
// gGradient, MouseDown adds the four starting positions, and Drag shifts the points from those.
// Draw reads the same state to pick its colours and the extra line and label. The state is static
// and outlasts the widget, so Drag acts only after a hit has left kGradientHitShift there.
KIV_BEGIN_DEPTH

namespace {

constexpr double kQuarterPi = 0.7853982;
constexpr double kThreeQuarterPi = 2.3561945;

// Between the events of one drag (host UI thread only).
struct GradientState {
    int32_t state = kGradientHitNone;
    OverlayPoint grab[4]{};
};
GradientState gGradient;

}  // namespace

int32_t GradientOverlayWidget::GetState() { return gGradient.state; }
void GradientOverlayWidget::ResetStateForTesting() { gGradient = GradientState{}; }

GradientOverlayWidget::GradientOverlayWidget(EventExtra* event, FilterShell* shell, int32_t p1, int32_t p2, int32_t p3,
                                             int32_t p4, int32_t mode)
    : AEOverlay(event, shell),
      fPoints{{event, shell, p1, false}, {event, shell, p2, false}, {event, shell, p3, false}, {event, shell, p4, false}},
      fRadius(IsPremiereHost() ? 26 : 20),
      fMode(mode) {}

void GradientOverlayWidget::ResetHit() { gGradient.state = kGradientHitNone; }

int32_t GradientOverlayWidget::HitTestPoint(ParamPointWidget& point, int32_t h, int32_t v) {
    if (point.HitTest(h, v)) return kGradientHitCross;
    const OverlayPoint p = LayerToFrame(point.GetPoint());
    // Measured in frame pixels with one pixel of slack: with fRadius 20, a mouse 21 pixels away
    // still hits.
    return std::hypot(double(h) - p.h, double(v) - p.v) <= double(fRadius + 1) ? kGradientHitShift : kGradientHitNone;
}

int32_t GradientOverlayWidget::HitTestGradient(int32_t h, int32_t v) {
    const int32_t first = HitTestPoint(fPoints[0], h, v);
    // The first point wins where the two areas overlap, even over the last point's cross.
    return first != kGradientHitNone ? first : HitTestPoint(fPoints[3], h, v);
}

bool GradientOverlayWidget::AdjustCursor(int32_t h, int32_t v) {
    const int32_t before = gGradient.state;
    gGradient.state = HitTestGradient(h, v);
    if (gGradient.state != before) SetOutFlag();
    // A hit on a cross is remembered but answered with false, so MouseDown leaves that click to
    // the generic handle.
    return gGradient.state == kGradientHitShift;
}

bool GradientOverlayWidget::MouseDown(int32_t h, int32_t v) {
    if (!AdjustCursor(h, v) || !fEvent) return false;
    for (int32_t i = 0; i < 4; ++i) gGradient.grab[i] = fPoints[i].GetPoint();
    BeginDrag(h, v);
    return true;
}

bool GradientOverlayWidget::Drag(int32_t h, int32_t v) {
    if (gGradient.state != kGradientHitShift || !fEvent) return false;
    // The offset is applied to the grabbed positions, not the current ones, so successive events
    // do not add up. A true result clears state and grabs, and further Drag calls are refused
    // until the next hit.
    if (ApplyWholeShapeDrag(*this, fPoints, gGradient.grab, 4, WholeShapeDragOffset(*this, h, v)))
        gGradient = GradientState{};
    return true;
}

void GradientOverlayWidget::DrawGuideCircle(OverlayPoint centre, OverlayPoint through, uint32_t colour) {
    DrawCircleEllipse(centre, through, colour, fDottedGuides, float(fLineWidth));
}

void GradientOverlayWidget::DrawRadialGuides(uint32_t colour) {
    const OverlayPoint p1 = fPoints[0].GetPoint();
    DrawGuideCircle(p1, fPoints[3].GetPoint(), colour);
    DrawGuideCircle(p1, fPoints[1].GetPoint(), colour);
    DrawGuideCircle(p1, fPoints[2].GetPoint(), colour);
}

void GradientOverlayWidget::ClipGuideLine(double angle, double t, double k, double x0, double y0, OverlayPoint& a,
                                          OverlayPoint& b) {
    const double aspect = GetPixelAspect();
    const double W = double(fLayerWidth) * aspect, H = double(fLayerHeight);
    double ax, ay, bx, by;
    // Near-horizontal gradients have steep guides, so these are cut at the top and bottom edges
    // using t; the others are cut at the left and right edges using k. At 45 degrees t is 1, and a
    // guide through (100, 50) on a layer 200 high runs from (150, 0) to (-50, 200); clipping then
    // ends it at (0, 150).
    if (std::fabs(angle) <= kQuarterPi || std::fabs(angle) >= kThreeQuarterPi) {
        ax = x0 + y0 * t, ay = 0.0;
        bx = x0 - (H - y0) * t, by = H;
    } else {
        ax = 0.0, ay = y0 + x0 * k;
        bx = W, by = y0 - (W - x0) * k;
    }
    // The segment's part inside [0, W] x [0, H] (parametric clipping).
    double lo = 0.0, hi = 1.0;
    const double dx = bx - ax, dy = by - ay;
    // p is the segment's rate towards one border and q the distance to it. A negative p raises the
    // entry lo, a positive p lowers the exit hi, and a parallel segment passes only if it is not
    // outside that border.
    auto clip = [&](double p, double q) {
        if (p == 0.0) return q >= 0.0;
        const double r = q / p;
        if (p < 0.0) lo = std::max(lo, r);
        else hi = std::min(hi, r);
        return lo <= hi;
    };
    const bool inside = clip(-dx, ax) && clip(dx, W - ax) && clip(-dy, ay) && clip(dy, H - ay);
    OverlayPoint layerA{0.0f, 0.0f}, layerB{0.0f, 0.0f};
    if (inside) {
        layerA = OverlayPoint{float(ay + lo * dy), float((ax + lo * dx) / aspect)};
        layerB = OverlayPoint{float(ay + hi * dy), float((ax + hi * dx) / aspect)};
    }
    a = LayerToFrame(layerA);
    b = LayerToFrame(layerB);
}

void GradientOverlayWidget::DrawLinearGuides(uint32_t colour) {
    const double aspect = GetPixelAspect();
    const OverlayPoint p1 = fPoints[0].GetPoint(), p4 = fPoints[3].GetPoint();
    // Horizontal distances are scaled by the pixel aspect so that the guides are perpendicular in
    // square pixels; ClipGuideLine divides the aspect out again.
    const double angle = std::atan2(double(p4.v - p1.v), double(p4.h - p1.h) * aspect);
    const double t = std::tan(angle);
    double k = std::tan(1.5707963267948966 - angle);
    // The cotangent is huge only near 0 or pi, where ClipGuideLine uses t instead, so the zero
    // does not tilt a guide.
    if (k > 1000.0 || k < -1000.0) k = 0.0;
    for (ParamPointWidget& point : fPoints) {
        const OverlayPoint p = point.GetPoint();
        OverlayPoint a, b;
        ClipGuideLine(angle, t, k, double(p.h) * aspect, double(p.v), a, b);
        DrawLineColor(a, b, colour, fLineWidth);
    }
}

void GradientOverlayWidget::Draw() {
    const bool shifting = gGradient.state == kGradientHitShift;
    uint32_t normal = 0, highlighted = 0;
    GetColors(normal, highlighted);
    const uint32_t c = shifting ? highlighted : normal;
    const OverlayPoint f1 = LayerToFrame(fPoints[0].GetPoint()), f4 = LayerToFrame(fPoints[3].GetPoint());
    if (shifting) DrawLineColor(f1, f4, c, fLineWidth);
    const uint32_t guide = shifting ? highlighted : kGradientGuideColor;
    if (fMode != 0) DrawRadialGuides(guide);
    else DrawLinearGuides(guide);
    for (const OverlayPoint& p : {f1, f4})
        DrawCircleShadowed(p, float(fRadius), false, uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), float(fLineWidth),
                           128, 128, 128);
    if (shifting) DrawWholeShapeLabel(*this, "Shift Whole Gradient", fPoints[0].GetPoint(), gGradient.grab[0]);
    SetOutFlag();
}

KIV_END_DEPTH
