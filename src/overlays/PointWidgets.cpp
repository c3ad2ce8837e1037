// ParamPointWidget and BoxWidget.
#include "overlays/PointWidgets.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "XPlatform/Classes/AERecords.h"
#include "BackEnd/KeyFrames/KeyFrame.h"
#include "shell/controls/AEControl.h"
#include "shell/FilterShell.h"
#include "XPlatform/Toolbox/HostKinds.h"

// Draws two kinds of on-screen handle and tells which part of them the mouse is on: a cross-hair
// tied to one parameter, and a box whose corners a subclass supplies. Hit tests leave the part
// found in fHit, which the drawing reads to pick colours and the cross-hair's drag reads to pick
// axes, so it must be found or restored with SetHit first. The cross-hair reaches its parameter
// through GetPoint and SetPoint, working in layer pixels and converting to frame pixels for
// display. The box takes both its drawing and its handle hits from one layout, so the two stay in
// step.
KIV_BEGIN_DEPTH

namespace {

constexpr int32_t kInnerTolerance = 6;
constexpr int32_t kOuterTolerance = 15;

// GetPoint asks this to decide whether a position read from the control needs the extra
// multiplication by the scale factors.
bool PremiereEventScale() {
    const int code = GetHostCode();
    return code == 15 || code == 16;
}

}  // namespace

// ---------------------------------------------------------------- ParamPointWidget

ParamPointWidget::ParamPointWidget(EventExtra* event, FilterShell* shell, int32_t paramId, bool readFromControl)
    : PointWidget(event, shell), fParamId(paramId), fReadFromControl(readFromControl) {}

// The two colours go out separately because the choice between them is made per part in Draw,
// which uses the low three bytes and drops the top one.
void ParamPointWidget::GetColors(uint32_t& normal, uint32_t& highlighted) {
    highlighted = kOverlayHighlightColor;
    switch (fParamId) {
    case 919: normal = 0xFFEBEB10u; break;
    case 956:
    case 957:
    case 0x610005:
    case 0x610007: normal = 0xFFEB8010u; break;
    case 0x400002: normal = 0xFFA0A0EBu; break;
    case 0x400004: normal = 0xFFEBA0EBu; break;
    case 0x400017: normal = 0xFFEBA0A0u; break;
    case 0x400019: normal = 0xFFDEDEB4u; break;
    default: normal = 0xFFBC358Eu; break;
    }
}

// Prefers the key frame, provided fReadFromControl is off and the key frame has an entry for the
// parameter; otherwise it reads the live control. The division at the end applies to both sources
// and is undone by the multiplication in SetPoint.
OverlayPoint ParamPointWidget::GetPoint() {
    OverlayPoint p;
    if (!fShell) return p;
    KeyFrame* keyFrame = fShell->GetKeyFrame();
    if (!fReadFromControl && keyFrame && keyFrame->HasEntry(uint32_t(fParamId))) {
        fShell->GetPointPixelsFromKeyFrame(fParamId, p.v, p.h);
    } else {
        AEControl* control = fShell->GetControl(fShell->GetParamIndex(fParamId));
        auto* point = dynamic_cast<AEPointControl*>(control);
        // A control that is missing or of another type makes the cast null, and the position then
        // falls back to 0, 0.
        const float x = point ? float(point->GetX()) : 0.0f, y = point ? float(point->GetY()) : 0.0f;
        p.h = x * float(fShell->GetInputWidth());
        p.v = y * float(fShell->GetInputHeight());
        // Multiplying here cancels the division below, so the position stays in input pixels. With
        // a width of 1000, x at 0.5 and fScaleX at 2, the result is 500 here and 250 in the other
        // cases.
        if (fShell->fCommand == kCmdEvent && PremiereEventScale()) {
            p.h *= fScaleX;
            p.v *= fScaleY;
        }
    }
    p.h /= fScaleX;
    p.v /= fScaleY;
    return p;
}

void ParamPointWidget::SetPoint(OverlayPoint point) {
    if (fShell) fShell->SetPointParamFromPixels(fParamId, point.h * fScaleX, point.v * fScaleY);
}

// Offsets are measured in frame pixels and the bounds are exclusive. The centre is tested first
// because its square also meets both arm conditions. A mouse 10 right and 2 below the point hits
// the horizontal arm; 10 right and 10 below hits nothing.
bool ParamPointWidget::HitTest(int32_t h, int32_t v) {
    const OverlayPoint p = LayerToFrame(GetPoint());
    const float dh = std::fabs(float(h) - p.h), dv = std::fabs(float(v) - p.v);
    if (dh < kInnerTolerance && dv < kInnerTolerance) fHit = kPointHitCentre;
    else if (dh < kInnerTolerance && dv < kOuterTolerance) fHit = kPointHitVertical;
    else if (dv < kInnerTolerance && dh < kOuterTolerance) fHit = kPointHitHorizontal;
    else fHit = kPointHitNone;
    return fHit != kPointHitNone;
}

bool ParamPointWidget::AdjustCursor(int32_t h, int32_t v) {
    // HitTest overwrites fHit, so the old part has to be saved first; the out flag is then raised
    // only when the part changes.
    const int32_t before = fHit;
    const bool hit = HitTest(h, v);
    if (fHit != before) SetOutFlag();
    return hit;
}

// The hit test runs before the event check, so fHit is refreshed even when the click is turned
// down.
bool ParamPointWidget::MouseDown(int32_t h, int32_t v) {
    if (!HitTest(h, v) || !fEvent) return false;
    BeginDrag(h, v);
    return true;
}

// Adds the whole distance since the click to fDragStart instead of adding small steps to the
// current point, so rounding does not build up over a long drag. The owner must have restored both
// fHit and fDragStart.
bool ParamPointWidget::Drag(int32_t h, int32_t v) {
    if (fHit == kPointHitNone || !fEvent) return false;
    int32_t layer[2];
    FrameToLayerFixed(h, v, layer);
    // Both positions are 16.16 fixed point, so a difference of 163840 is 2.5 pixels. The
    // subtraction is done before the conversion to floating point.
    const float dh = float(double(layer[0] - fEvent->data.extra[1]) / 65536.0);
    const float dv = float(double(layer[1] - fEvent->data.extra[2]) / 65536.0);
    OverlayPoint p = fDragStart;
    // An arm moves the point along its own axis only, leaving the other coordinate exactly at its
    // start value; the centre moves both.
    if (fHit == kPointHitHorizontal || fHit == kPointHitCentre) p.h += dh;
    if (fHit == kPointHitVertical || fHit == kPointHitCentre) p.v += dv;
    SetPoint(p);
    return true;
}

void ParamPointWidget::Draw() {
    const OverlayPoint p = LayerToFrame(GetPoint());
    uint32_t normal = 0, highlighted = 0;
    GetColors(normal, highlighted);
    auto line = [this](float h1, float v1, float h2, float v2, uint32_t c) {
        DrawLine(PackPoint(int32_t(h1), int32_t(v1)), PackPoint(int32_t(h2), int32_t(v2)), false, uint8_t(c >> 16),
                 uint8_t(c >> 8), uint8_t(c), 2);
    };
    const float arm = float(fArm);
    const uint32_t vc = (fHit == kPointHitVertical || fHit == kPointHitCentre) ? highlighted : normal;
    line(p.h, p.v - arm, p.h, p.v + arm, vc);
    // A second line one pixel to the left doubles the arm's thickness; the horizontal arm gets its
    // twin one pixel up.
    line(p.h - 1, p.v - arm, p.h - 1, p.v + arm, vc);
    const uint32_t hc = (fHit == kPointHitHorizontal || fHit == kPointHitCentre) ? highlighted : normal;
    line(p.h - arm, p.v, p.h + arm, p.v, hc);
    line(p.h - arm, p.v - 1, p.h + arm, p.v - 1, hc);
    const uint32_t bc = fHit == kPointHitCentre ? highlighted : normal;
    const float b = float(fBoxHalf);
    // The fields go in as top, left, bottom, right. Adding 0.5 before the cut to an integer rounds
    // to the nearest pixel: a centre at 100 with a half size of 5 gives 95 and 105.
    const Rect16 box{int16_t(int32_t(p.v - b + 0.5f)), int16_t(int32_t(p.h - b + 0.5f)), int16_t(int32_t(p.v + b + 0.5f)),
                     int16_t(int32_t(p.h + b + 0.5f))};
    FrameRect(box, false, uint8_t(bc >> 16), uint8_t(bc >> 8), uint8_t(bc), 1);
    if (((GetEventModifiers() & kModifierShift) && ShowsLabelOnShift()) || fHit != kPointHitNone) DrawLabel();
    SetOutFlag();
}

// Both the point and the layer size are in scaled pixels, so the scale drops out of the ratio. On
// a layer 1920 wide at scale 1, h = 1440 gives 250, the middle 0 and the left edge -500. A size
// that is not positive gives 0 instead of a division by zero.
void ParamPointWidget::LabelNumbers(int32_t& nx, int32_t& ny) {
    const OverlayPoint p = GetPoint();
    const double w = double(fLayerWidth) / fScaleX, hgt = double(fLayerHeight) / fScaleY;
    nx = w > 0 ? int32_t(std::floor((p.h / w - 0.5) * 1000.0 + 0.5)) : 0;
    ny = hgt > 0 ? int32_t(std::floor((p.v / hgt - 0.5) * 1000.0 + 0.5)) : 0;
}

void ParamPointWidget::DrawLabel() {
    AEDrawContext* dc = DrawingContext();
    if (!dc) return;
    int32_t nx = 0, ny = 0;
    LabelNumbers(nx, ny);
    char numbers[64];
    std::snprintf(numbers, sizeof numbers, "%d x %d", nx, ny);
    unsigned char numberText[256], labelText[256];
    ToOverlayPString(numbers, numberText);
    ToOverlayPString(fLabel, labelText);
    const OverlayPoint f = LayerToFrame(GetPoint());
    const int32_t x = int32_t(f.h + 0.5f), y = int32_t(f.v + 0.5f);
    // The shadow must be drawn before the text, which then covers it one pixel up and to the left.
    if (!IsPremiereHost()) {
        constexpr RGB16 kShadow{0x8000, 0x8000, 0x8000};
        dc->DrawText(numberText, "Arial", PackPoint(x + 8, y - 6), kShadow, true);
        dc->DrawText(labelText, "Arial", PackPoint(x + 8, y - 19), kShadow, true);
    }
    constexpr RGB16 kText{0xEA00, 0xEA00, 0xEA00};
    dc->DrawText(numberText, "Arial", PackPoint(x + 7, y - 7), kText, true);
    dc->DrawText(labelText, "Arial", PackPoint(x + 7, y - 20), kText, true);
}

// ---------------------------------------------------------------- BoxWidget

void BoxBracketSize(int32_t m, int32_t handleSize, int32_t& bracket, int32_t& gap) {
    struct Row {
        int32_t upTo, p, q;
    };
    // Small boxes use fixed sizes, and the first row whose limit is not below m wins: m = 14 gives
    // a bracket of 3 and a gap of 3. Rows must stay in ascending order of upTo.
    static constexpr Row kRows[] = {{4, 1, 1},  {8, 2, 1},  {10, 2, 2}, {12, 3, 2}, {16, 3, 3},
                                    {18, 4, 3}, {20, 4, 4}, {24, 5, 4}, {26, 5, 5}};
    // Three handle lengths and two gaps of 5 must fit with room to spare. With a handle size of 20
    // this starts at m = 71.
    if (3 * handleSize + 10 < m) {
        bracket = handleSize;
        gap = 5;
        return;
    }
    for (const Row& row : kRows)
        if (m <= row.upTo) {
            bracket = row.p;
            gap = row.q;
            return;
        }
    // Shares what is left after two gaps of 5 between two brackets and a middle handle: m = 40
    // gives 10. At m = 70 it gives 20, so it meets the full handle size without a jump.
    bracket = (m - 10) / 3;
    gap = 5;
}

BoxWidget::BoxWidget(EventExtra* event, FilterShell* shell) : AEOverlay(event, shell) {}

namespace {
OverlayPoint Along(const OverlayPoint& a, const OverlayPoint& b, double t) {
    return OverlayPoint{float(a.v + (b.v - a.v) * t), float(a.h + (b.h - a.h) * t)};
}
double Length(const OverlayPoint& a, const OverlayPoint& b) { return std::hypot(double(b.h - a.h), double(b.v - a.v)); }
}  // namespace

// Measures only the edges from c0 and uses their lengths for the opposite edges too, so the
// corners are expected to form a parallelogram. Bracket size comes from the shorter side, which
// keeps all brackets equally long.
void BoxWidget::Layout(Segment corners[4][2], Segment middles[4]) {
    OverlayPoint c[4];
    GetCorners(c[0], c[1], c[2], c[3]);
    const int32_t s1 = int32_t(std::lround(Length(c[0], c[1])));
    const int32_t s2 = int32_t(std::lround(Length(c[0], c[2])));
    int32_t p = 0, q = 0;
    BoxBracketSize(std::min(s1, s2), fHandleSize, p, q);
    // Turns the bracket length into a fraction of each edge; the lower limit of 1 avoids dividing
    // by zero when corners coincide.
    const double f1 = double(p) / std::max(s1, 1), f2 = double(p) / std::max(s2, 1);
    // Each corner runs along its two edges: c0 towards c1 and c2, c1 towards
    // c0 and c3, c2 towards c3 and c0, c3 towards c2 and c1.
    const int32_t along1[4] = {1, 0, 3, 2};  // neighbour on the s1 edge
    const int32_t along2[4] = {2, 3, 0, 1};  // neighbour on the s2 edge
    for (int32_t k = 0; k < 4; ++k) {
        corners[k][0] = Segment{c[k], Along(c[k], c[along1[k]], f1)};
        corners[k][1] = Segment{c[k], Along(c[k], c[along2[k]], f2)};
    }
    // The middle handle is what remains after a bracket and a gap at each end. An edge of 100 with
    // bracket 20 and gap 5 leaves 50, so it runs from 0.25 to 0.75. When nothing remains it
    // shrinks to a point at the edge's centre.
    const double l1 = std::max(0, s1 - 2 * (p + q)), l2 = std::max(0, s2 - 2 * (p + q));
    const double h1 = s1 > 0 ? l1 / (2.0 * s1) : 0.0, h2 = s2 > 0 ? l2 / (2.0 * s2) : 0.0;
    const int32_t ends[4][2] = {{0, 1}, {2, 3}, {0, 2}, {1, 3}};
    for (int32_t e = 0; e < 4; ++e) {
        const double half = e < 2 ? h1 : h2;
        middles[e] = Segment{Along(c[ends[e][0]], c[ends[e][1]], 0.5 - half), Along(c[ends[e][0]], c[ends[e][1]], 0.5 + half)};
    }
}

// Tests from the smallest target to the largest: corners, then middle handles, then the interior.
// The order matters because a handle's reach of 5 pixels extends into the box.
bool BoxWidget::HitTestBox(int32_t h, int32_t v) {
    Segment corners[4][2], middles[4];
    Layout(corners, middles);
    auto near = [h, v](const Segment& s) {
        return PointSegmentDistance(h, v, s.a.h, s.a.v, s.b.h, s.b.v) < 5.0;
    };
    fHit = kBoxHitNone;
    static constexpr int32_t kCornerOrder[4] = {0, 1, 3, 2};
    for (int32_t k : kCornerOrder)
        if (near(corners[k][0]) || near(corners[k][1])) {
            fHit = 6 + k;
            return true;
        }
    for (int32_t e = 0; e < 4; ++e)
        if (near(middles[e])) {
            fHit = 2 + e;
            return true;
        }
    OverlayPoint c[4];
    GetCorners(c[0], c[1], c[2], c[3]);
    const double e1h = c[1].h - c[0].h, e1v = c[1].v - c[0].v;
    const double e2h = c[2].h - c[0].h, e2v = c[2].v - c[0].v;
    if (std::hypot(e1h, e1v) >= 0.001 && std::hypot(e2h, e2v) >= 0.001) {
        // Coordinates of the mouse in the edge basis: inside when both lie
        // strictly between 0 and 1.
        const double det = e1h * e2v - e1v * e2h;
        if (det != 0.0) {
            // Solves for the two edge fractions by Cramer's rule. With edges of 100 across and 50
            // down from c0, a mouse 25 across and 10 down gives a = 0.25 and b = 0.2, which is
            // inside.
            const double mh = h - c[0].h, mv = v - c[0].v;
            const double a = (mh * e2v - mv * e2h) / det, b = (e1h * mv - e1v * mh) / det;
            if (a > 0.0 && a < 1.0 && b > 0.0 && b < 1.0) fHit = kBoxHitInside;
        }
    }
    return fHit != kBoxHitNone;
}

bool BoxWidget::AdjustCursor(int32_t h, int32_t v) {
    const int32_t before = fHit;
    const bool hit = HitTestBox(h, v);
    if (fHit != before) SetOutFlag();
    return hit;
}

void BoxWidget::Draw() {
    uint32_t normal = 0, highlighted = 0;
    GetColors(normal, highlighted);
    // A hit on the interior lights up the whole box, since every part then falls back to the
    // highlight colour.
    if (fHit == kBoxHitInside) normal = highlighted;
    Segment corners[4][2], middles[4];
    Layout(corners, middles);
    auto line = [this](const Segment& s, uint32_t c) { DrawLineColor(s.a, s.b, c, 0); };
    for (int32_t k = 0; k < 4; ++k) {
        const uint32_t c = fHit == 6 + k ? highlighted : normal;
        line(corners[k][0], c);
        line(corners[k][1], c);
    }
    for (int32_t e = 0; e < 4; ++e) line(middles[e], fHit == 2 + e ? highlighted : normal);
    SetOutFlag();
}

KIV_END_DEPTH
