// The spot shape's parameter group and its on-screen widget.
#include "overlays/SpotShapeWidget.h"

#include <cmath>

#include "XPlatform/Classes/AERecords.h"
#include "XPlatform/Toolbox/ParamDescription.h"
#include "overlays/ContainerOverlay.h"
#include "overlays/RotationWidget.h"
#include "overlays/WholeShapeShift.h"
#include "shell/FilterShell.h"
#include "XPlatform/Toolbox/HostKinds.h"

KIV_BEGIN_DEPTH

namespace {

constexpr float kDegreesToRadians = 0.017453294f;

// Between the events of one drag (host UI thread only).
struct SpotState {
    int32_t state = kSpotHitNone;
    // The positions of all four points at the click; drags are measured from these.
    OverlayPoint grab[4]{};
};
// Shared by all spot widgets, because HandleSpotShapeOverlayEvent builds a new widget for each
// event and a member would be lost between the click and the drag.
SpotState gSpot;

bool UsesFourthPoint(int32_t shape) { return shape == kSpotQuadrilateral; }
// Rectangle and circle are the known shapes left out here; they get by with two points.
bool UsesThirdPoint(int32_t shape) {
    return shape == kSpotQuadrilateral || shape == kSpotTriangle || shape == kSpotEllipse ||
           shape == kSpotParallelogram;
}

}  // namespace

// ---------------------------------------------------------------- the group

void DescribeSpotShapeParams(ParamDescriptionTable& table, const SpotShapeDefaults& d) {
    DescribeIfAbsent(table, kSpotGroupStartId, ChoiceDescription(0, kKindGroupStart));
    DescribeIfAbsent(table, kSpotGroupEndId, ChoiceDescription(0, kKindGroupEnd));
    DescribeIfAbsent(table, kSpotShapeId, ChoiceDescription(d.shape, kKindPopup));
    const float xs[4] = {d.p1x, d.p2x, d.p3x, d.p4x}, ys[4] = {d.p1y, d.p2y, d.p3y, d.p4y};
    for (int32_t i = 0; i < 4; ++i) {
        // Ids run in x, y pairs, so i = 2 gives 0x92002A + 4 = 0x92002E, the x of the third point,
        // and id + 1 is its y.
        const int32_t id = kSpotPosition1Id + 2 * i;
        DescribeIfAbsent(table, id, InitPointDescription(0.0f, 1.0f, 0.0f, 1.0f, xs[i], kKindPointX, -1, 0, 0));
        DescribeIfAbsent(table, id + 1, InitPointDescription(0.0f, 1.0f, 0.0f, 1.0f, ys[i], kKindPointY, -1, 0, 0));
    }
    DescribeIfAbsent(table, kSpotOffsetId, InitPointDescription(0.0f, 1.0f, 0.0f, 1.0f, 0.5f, kKindPointX, -1, 0, 0));
    DescribeIfAbsent(table, kSpotOffsetId + 1,
                     InitPointDescription(0.0f, 1.0f, 0.0f, 1.0f, 0.5f, kKindPointY, -1, 0, 0));
    DescribeIfAbsent(table, kSpotBorderWidthId, SliderDescription(0.0f, 1000.0f, 0.0f, 100.0f, d.borderWidth));
    DescribeIfAbsent(table, kSpotBorderPositionId, ChoiceDescription(d.borderPosition, kKindPopup));
    DescribeIfAbsent(table, kSpotAngleId, SliderDescription(-35999.0f, 35999.0f, -360.0f, 360.0f, d.spotAngle, kKindAngle));
    DescribeIfAbsent(table, kSpotRotateAboutId, ChoiceDescription(d.rotateAbout, kKindPopup));
    DescribeIfAbsent(table, kSpotCornerRoundingId, SliderDescription(0.0f, 1000.0f, 0.0f, 100.0f, d.cornerRounding));
    DescribeIfAbsent(table, kSpotSharedCheckboxId, ChoiceDescription(1, kKindCheckbox));
}

void UpdateSpotShapeParamsUI(FilterShell& shell) {
    // PrepareParamUpdate is called only when the suite is absent; a nonzero answer leaves all
    // controls as they are.
    if (!shell.GetParamUtilsSuite() && shell.PrepareParamUpdate() != 0) return;
    const int32_t shape = shell.GetPopup(kSpotShapeId);
    auto enable = [&](int32_t id, bool on) { shell.SetParamEnabled(id, nullptr, on, false); };
    if (shape == kSpotQuadrilateral) {
        // The step of 2 lands on the x id of each point; the y ids are not passed.
        for (int32_t i = 0; i < 4; ++i) enable(kSpotPosition1Id + 2 * i, true);
        enable(kSpotCornerRoundingId, true);
        return;
    }
    if (shape == kSpotCircle || shape == kSpotRectangle) {
        enable(kSpotPosition1Id, true);
        enable(kSpotPosition2Id, true);
        enable(kSpotPosition3Id, false);
        enable(kSpotPosition4Id, false);
    } else if (shape == kSpotTriangle || shape == kSpotEllipse || shape == kSpotParallelogram) {
        enable(kSpotPosition1Id, true);
        enable(kSpotPosition2Id, true);
        enable(kSpotPosition3Id, true);
        enable(kSpotPosition4Id, false);
    }
    // Reached by every shape but the quadrilateral, which has returned above. A shape outside the
    // known ones also gets corner rounding enabled here.
    enable(kSpotCornerRoundingId, shape != kSpotEllipse && shape != kSpotCircle);
}

// ---------------------------------------------------------------- the widget

int32_t SpotShapeOverlayWidget::GetState() { return gSpot.state; }
void SpotShapeOverlayWidget::ResetState() { gSpot = SpotState{}; }

// The ids are those of the points' x parameters. The handle circle has a radius of 26 in Premiere
// and 20 in other hosts, and both drawing and hit testing use it.
SpotShapeOverlayWidget::SpotShapeOverlayWidget(EventExtra* event, FilterShell* shell, int32_t id1, int32_t id2,
                                               int32_t id3, int32_t id4, int32_t shape, int32_t rotateAbout,
                                               float angle)
    : AEOverlay(event, shell),
      fPoints{{event, shell, id1, false}, {event, shell, id2, false}, {event, shell, id3, false},
              {event, shell, id4, false}},
      fRadius(IsPremiereHost() ? 26 : 20),
      fShape(shape),
      fRotateAbout(rotateAbout),
      fAngle(angle) {}

void SpotShapeOverlayWidget::ResetHit() { gSpot.state = kSpotHitNone; }
void SpotShapeOverlayWidget::SetHit(int32_t part) { gSpot.state = part; }
int32_t SpotShapeOverlayWidget::GetHit() { return gSpot.state; }

// Fills order from the highest point down: a triangle gives 2, 1, 0. HitTestShape stops at the
// first hit, so where handles overlap the higher point wins. An unknown shape answers 0 and leaves
// order unfilled, so callers must go by the count.
int32_t SpotShapeOverlayWidget::UsedPoints(int32_t order[4]) const {
    if (fShape < 0 || fShape > kSpotParallelogram) return 0;
    const int32_t count = UsesFourthPoint(fShape) ? 4 : UsesThirdPoint(fShape) ? 3 : 2;
    for (int32_t i = 0; i < count; ++i) order[i] = count - 1 - i;
    return count;
}

// A rotate-about value of 1 to 4 picks that point, whatever the shape; any other value takes the
// shape's own centre. That is the mean of the corners for a triangle or quadrilateral, the middle
// of a diagonal for a rectangle or parallelogram, and the first point for an ellipse or circle.
OverlayPoint SpotShapeOverlayWidget::GetCenter() {
    OverlayPoint p[4];
    for (int32_t i = 0; i < 4; ++i) p[i] = fPoints[i].GetPoint();
    OverlayPoint c{};
    if (fRotateAbout >= 1 && fRotateAbout <= 4) {
        c = p[fRotateAbout - 1];
    } else {
        switch (fShape) {
        case kSpotTriangle:
            c = OverlayPoint{(p[0].v + p[1].v + p[2].v) * 0.333333f, (p[0].h + p[1].h + p[2].h) * 0.333333f};
            break;
        case kSpotQuadrilateral:
            c = OverlayPoint{(p[0].v + p[1].v + p[2].v + p[3].v) * 0.25f, (p[0].h + p[1].h + p[2].h + p[3].h) * 0.25f};
            break;
        case kSpotRectangle: c = OverlayPoint{(p[0].v + p[1].v) * 0.5f, (p[0].h + p[1].h) * 0.5f}; break;
        case kSpotParallelogram: c = OverlayPoint{(p[0].v + p[2].v) * 0.5f, (p[0].h + p[2].h) * 0.5f}; break;
        case kSpotEllipse:
        case kSpotCircle: c = p[0]; break;
        default: return OverlayPoint{};
        }
    }
    // Turning has to happen where both axes have the same scale, hence the factor. Callers that
    // want plain layer pixels must divide it out again, as BuildSpotShapeOverlay does.
    c.h *= GetPixelAspect();
    return c;
}

// The cross is tested before the circle around it, because the cross lies inside the circle and
// would otherwise never be reported. Each call overwrites the shared state, also on a miss, so
// after a loop over points the state belongs to the last one tested.
bool SpotShapeOverlayWidget::HitTestPoint(ParamPointWidget& point, int32_t h, int32_t v) {
    if (point.HitTest(h, v)) {
        gSpot.state = kSpotHitCross;
        return true;
    }
    const OverlayPoint p = LayerToFrame(point.GetPoint());
    // Measured in frame pixels, so the handle keeps its size on screen at any zoom. The extra
    // pixel takes in the drawn line: a radius of 20 still hits at a distance of 21.
    if (std::hypot(double(h) - p.h, double(v) - p.v) <= double(fRadius + 1)) {
        gSpot.state = kSpotHitShift;
        return true;
    }
    gSpot.state = kSpotHitNone;
    return false;
}

bool SpotShapeOverlayWidget::HitTestShape(int32_t h, int32_t v) {
    int32_t order[4];
    const int32_t count = UsedPoints(order);
    for (int32_t i = 0; i < count; ++i)
        if (HitTestPoint(fPoints[order[i]], h, v)) return true;
    return false;
}

bool SpotShapeOverlayWidget::AdjustCursor(int32_t h, int32_t v) {
    // Must be read before the test, which overwrites the state; the event is flagged only when the
    // state has changed.
    const int32_t before = gSpot.state;
    const bool hit = HitTestShape(h, v);
    if (gSpot.state != before) SetOutFlag();
    return hit;
}

bool SpotShapeOverlayWidget::MouseDown(int32_t h, int32_t v) {
    // The answer is not used because it is true for cross and circle alike; the state tells them
    // apart.
    HitTestShape(h, v);
    // A click on a cross is the generic point handle's.
    if (gSpot.state != kSpotHitShift || !fEvent) return false;
    // All four points are kept, also those the shape does not use, because Drag moves all four.
    // Unused points thus keep their place relative to the shape if the user switches to one that
    // needs them.
    for (int32_t i = 0; i < 4; ++i) gSpot.grab[i] = fPoints[i].GetPoint();
    BeginDrag(h, v);
    // Slots 1 and 2 hold the click position written by BeginDrag, which WholeShapeDragOffset reads
    // on each drag; slot 0 takes the hit state.
    fEvent->data.extra[0] = kSpotHitShift;
    return true;
}

bool SpotShapeOverlayWidget::Drag(int32_t h, int32_t v) {
    if (gSpot.state != kSpotHitShift || !fEvent) return false;
    // A true answer means the gesture has ended, so the state and the grabbed positions are
    // cleared for the next click.
    if (ApplyWholeShapeDrag(*this, fPoints, gSpot.grab, 4, WholeShapeDragOffset(*this, h, v))) gSpot = SpotState{};
    return true;
}

// Turns the points about GetCenter by the angle. It answers 4 for every known shape, even one with
// fewer points; the outline methods take from the array what they need.
int32_t SpotShapeOverlayWidget::TurnedCorners(OverlayPoint corners[4]) {
    if (fShape < 0 || fShape > kSpotParallelogram) return 0;
    OverlayPoint p[4];
    for (int32_t i = 0; i < 4; ++i) p[i] = fPoints[i].GetPoint();
    const double aspect = GetPixelAspect();
    // A rectangle stores two opposite corners; the other two are made from them. Points at (h 10,
    // v 20) and (h 50, v 60) give (10, 20), (50, 20), (50, 60), (10, 60). The second stored point
    // is read afresh because p[1] has just been overwritten.
    if (fShape == kSpotRectangle) {
        p[1] = OverlayPoint{p[0].v, p[1].h};
        p[2] = fPoints[1].GetPoint();
        p[3] = OverlayPoint{p[2].v, p[0].h};
    }
    const OverlayPoint centre = GetCenter();
    const double A = centre.h, B = centre.v, c = std::cos(double(fAngle)), s = std::sin(double(fAngle));
    for (int32_t i = 0; i < 4; ++i) {
        // x is scaled by the aspect to match the centre, and the result is divided by it to return
        // to layer pixels. With aspect 2 and a quarter turn about the origin, a point at h 10, v 0
        // has x = 20 and lands at h 0, v 20.
        const double x = double(p[i].h) * aspect, y = p[i].v;
        corners[i] = OverlayPoint{float(B + s * (x - A) + c * (y - B)), float((A + c * (x - A) - s * (y - B)) / aspect)};
    }
    return 4;
}

void SpotShapeOverlayWidget::DrawTriangleOutline(const OverlayPoint* c, uint32_t colour) {
    for (int32_t i = 0; i < 3; ++i) DrawLineColor(LayerToFrame(c[i]), LayerToFrame(c[(i + 1) % 3]), colour, fLineWidth);
}

void SpotShapeOverlayWidget::DrawQuadOutline(const OverlayPoint* c, uint32_t colour) {
    for (int32_t i = 0; i < 4; ++i) DrawLineColor(LayerToFrame(c[i]), LayerToFrame(c[(i + 1) % 4]), colour, fLineWidth);
}

void SpotShapeOverlayWidget::DrawParallelogramOutline(const OverlayPoint* c, uint32_t colour) {
    // The fourth corner is c0 - c1 + c2, the one opposite c1; the c[3] that TurnedCorners filled
    // is ignored. In h, v terms (0, 0), (10, 0), (12, 5) give (2, 5).
    const OverlayPoint quad[4] = {c[0], c[1], c[2], OverlayPoint{c[0].v - c[1].v + c[2].v, c[0].h - c[1].h + c[2].h}};
    DrawQuadOutline(quad, colour);
}

void SpotShapeOverlayWidget::DrawEllipseOutline(const OverlayPoint* c, uint32_t colour) {
    // The first point is the centre, the other two shape the ellipse. The points go in as layer
    // coordinates, whereas the line outlines convert theirs with LayerToFrame first.
    DrawEllipse(c[0].h, c[0].v, c[1].h, c[1].v, c[2].h, c[2].v, colour, fDotted, float(fLineWidth), 0.0f);
}

void SpotShapeOverlayWidget::DrawCircleOutline(const OverlayPoint* c, uint32_t colour) {
    DrawCircleEllipse(c[0], c[1], colour, fDotted, float(fLineWidth));
}

// The circles sit at the points' stored positions, not at the turned corners, because HitTestPoint
// tests there too. The colour is split into red, green and blue from the low 24 bits: 0xFFE6E620
// gives 230, 230, 32.
void SpotShapeOverlayWidget::DrawPointHandles(uint32_t colour) {
    int32_t order[4];
    const int32_t count = UsedPoints(order);
    for (int32_t i = 0; i < count; ++i)
        DrawCircleShadowed(LayerToFrame(fPoints[order[i]].GetPoint()), float(fRadius), fDotted, uint8_t(colour >> 16),
                           uint8_t(colour >> 8), uint8_t(colour), float(fLineWidth), 128, 128, 128);
}

void SpotShapeOverlayWidget::Draw() {
    const bool shifting = gSpot.state == kSpotHitShift;
    uint32_t normal = 0, highlighted = 0;
    GetColors(normal, highlighted);
    // Set before any outline is drawn, since the outline and handle methods all read it.
    fLineWidth = shifting ? 2 : 1;
    OverlayPoint corners[4];
    // An unknown shape gets neither outline nor handles.
    if (TurnedCorners(corners) == 4) {
        const uint32_t outline = shifting ? highlighted : kSpotOutlineColor;
        switch (fShape) {
        case kSpotTriangle: DrawTriangleOutline(corners, outline); break;
        case kSpotQuadrilateral:
        case kSpotRectangle: DrawQuadOutline(corners, outline); break;
        case kSpotParallelogram: DrawParallelogramOutline(corners, outline); break;
        case kSpotEllipse: DrawEllipseOutline(corners, outline); break;
        case kSpotCircle: DrawCircleOutline(corners, outline); break;
        default: break;
        }
        DrawPointHandles(shifting ? highlighted : kSpotHandleColor);
    }
    SetOutFlag();
    // The movement shown is that of the first point; any point would do, as all move by the same
    // offset.
    if (shifting) DrawWholeShapeLabel(*this, "Shift Whole Shape", fPoints[0].GetPoint(), gSpot.grab[0]);
}

// ---------------------------------------------------------------- effect hooks

namespace {
// The angle parameter is in degrees and the widget wants radians: 90 becomes about 1.5708.
SpotShapeOverlayWidget MakeSpotWidget(FilterShell& shell, EventExtra* event) {
    return SpotShapeOverlayWidget(event, &shell, kSpotPosition1Id, kSpotPosition2Id, kSpotPosition3Id,
                                  kSpotPosition4Id, shell.GetPopup(kSpotShapeId), shell.GetPopup(kSpotRotateAboutId),
                                  shell.GetFloat(kSpotAngleId) * kDegreesToRadians);
}
}  // namespace

AEOverlay* NewSpotShapeWidget(FilterShell& shell, EventExtra* event) {
    return new SpotShapeOverlayWidget(MakeSpotWidget(shell, event));
}

int32_t HandleSpotShapeOverlayEvent(FilterShell& shell, EventExtra* event) {
    SpotShapeOverlayWidget widget = MakeSpotWidget(shell, event);
    return widget.DispatchEvent(event, true);
}

OverlayPoint BuildSpotShapeOverlay(EventExtra* event, ContainerOverlay& container, FilterShell& shell,
                                   bool showCornerOval, bool showBorderOval) {
    const int32_t shape = shell.GetPopup(kSpotShapeId);
    OverlayPoint centre;
    int32_t width = 0, height = 0;
    {
        // This widget lives only for the block, to supply the centre and the layer size; it
        // handles no event and draws nothing.
        SpotShapeOverlayWidget widget = MakeSpotWidget(shell, event);
        centre = widget.GetCenter();
        centre.h /= widget.GetPixelAspect();
        width = widget.GetLayerWidth();
        height = widget.GetLayerHeight();
    }
    auto* dial = new RotationWidget(event, &shell, kSpotAngleId, 0.0f, 0xFFE62000u, 0, -1);
    dial->SetCentre(centre);
    container.AddWidget(dial);
    // A layer without width or height gives 0 for that axis instead of a division by zero. A
    // centre at h 960 in a layer 1920 wide gives 0.5.
    const OverlayPoint relative{height > 0 ? centre.v / float(height) : 0.0f,
                                width > 0 ? centre.h / float(width) : 0.0f};
    if (showBorderOval) container.AddSizeOval(kSpotBorderWidthId, 0xFF2020E6u, 15.0f, 0, relative);
    // An ellipse or circle has no corners to round; UpdateSpotShapeParamsUI disables the control
    // for the same shapes.
    if (showCornerOval && shape != kSpotEllipse && shape != kSpotCircle)
        container.AddSizeOval(kSpotCornerRoundingId, 0xFF20C020u, -15.0f, 0, relative);
    return relative;
}

KIV_END_DEPTH
