// The pixel chooser's region handles.
#include "overlays/PixelChooserWidgets.h"

#include <cmath>

#include "XPlatform/Classes/AERecords.h"
#include "params/FrameworkIds.h"
#include "params/LanguagePack.h"
#include "shell/FilterShell.h"

// Gives the pixel chooser's region its handles, either a box over two points or one labelled
// point, chosen from the Shape popup when the widget is built. PixelChooserOverlayWidget forwards
// each event to the one child it made. Since the children do not outlive the event, they load the
// hot part and grab positions from gChooser and store them back. MouseDown must record the grab
// before Drag can compute new positions, and the last drag event clears both.
KIV_BEGIN_DEPTH

namespace {

// Between the events of one drag (host UI thread only).
struct ChooserState {
    int32_t boxHot = kChooserBoxNone;
    int32_t pointHot = kPointHitNone;
    OverlayPoint boxGrabTopLeft{}, boxGrabBottomRight{};
    OverlayPoint pointGrab{};
};
ChooserState gChooser;

}  // namespace

void ResetPixelChooserOverlayState() { gChooser = ChooserState{}; }

ChooserPointIds ChooserIdsOf(FilterShell* shell) {
    // An index of -1 means the effect lacks the parameter; a null shell also gets the older ids.
    if (shell && shell->GetParamIndex(int32_t(kPCShapeId)) != -1)
        return {int32_t(kPCShapeId), int32_t(kPCPoint1Id), int32_t(kPCPoint2Id)};
    return {int32_t(kPCLegacyShapeId), 956, 957};
}

const char* ChooserPointLabel(int32_t shapeItem) {
    switch (shapeItem) {
    case 5: return "PixelChooser";
    case 7: return "Clock Wipe Center";
    case 8: return "PixelChooser Gradient Start";
    case 9: return "PixelChooser Distance To Line";
    default: return "";
    }
}

// ---------------------------------------------------------------- box

int32_t PCBoxWidget::GetHotPart() { return gChooser.boxHot; }

PCBoxWidget::PCBoxWidget(EventExtra* event, FilterShell* shell, const ChooserPointIds& ids)
    : BoxWidget(event, shell), fTopLeft(event, shell, ids.first, false), fBottomRight(event, shell, ids.second, false) {
    fTopLeft.SetLabel(TranslateString("PixelChooser Top-Left"));
    fBottomRight.SetLabel(TranslateString("PixelChooser Bottom-Right"));
}

void PCBoxWidget::GetCorners(OverlayPoint& c0, OverlayPoint& c1, OverlayPoint& c2, OverlayPoint& c3) {
    const OverlayPoint tl = fTopLeft.GetPoint(), br = fBottomRight.GetPoint();
    // The corners are combined in layer space and mapped to the frame one by one, in the order
    // top-left, top-right, bottom-left, bottom-right.
    c0 = LayerToFrame(tl);
    c1 = LayerToFrame(OverlayPoint{tl.v, br.h});
    c2 = LayerToFrame(OverlayPoint{br.v, tl.h});
    c3 = LayerToFrame(br);
}

void PCBoxWidget::GetColors(uint32_t& normal, uint32_t& highlighted) {
    AEOverlay::GetColors(normal, highlighted);
    const OverlayPoint tl = fTopLeft.GetPoint(), br = fBottomRight.GetPoint();
    // Crossing on one axis is enough, for example a left of 120 with a right of 100; equal
    // coordinates do not count. The highlighted colour stays as it was.
    if (tl.h > br.h || tl.v > br.v) normal = kChooserInvertedColor;
}

void PCBoxWidget::Draw() {
    // This instance may not be the one that was hit, so the part is restored before the base class
    // draws.
    SetHit(gChooser.boxHot);
    BoxWidget::Draw();
    if (gChooser.boxHot != kChooserBoxNone || (GetEventModifiers() & kModifierShift)) {
        fTopLeft.DrawLabel();
        fBottomRight.DrawLabel();
    }
}

bool PCBoxWidget::AdjustCursor(int32_t h, int32_t v) {
    const bool hit = HitTestBox(h, v);
    // The stored part still belongs to the previous event here, so the comparison has to come
    // before the assignment.
    if (GetHit() != gChooser.boxHot) SetOutFlag();
    gChooser.boxHot = GetHit();
    return hit;
}

bool PCBoxWidget::MouseDown(int32_t h, int32_t v) {
    if (!AdjustCursor(h, v) || !fEvent) return false;
    gChooser.boxGrabTopLeft = fTopLeft.GetPoint();
    gChooser.boxGrabBottomRight = fBottomRight.GetPoint();
    BeginDrag(h, v);
    return true;
}

bool PCBoxWidget::Drag(int32_t h, int32_t v) {
    const int32_t part = gChooser.boxHot;
    if (part < kChooserBoxInside || part > kChooserBoxBottomRight || !fEvent) return false;
    int32_t layer[2];
    FrameToLayerFixed(h, v, layer);
    // Both positions are 16.16 fixed point: 6881280 - 6553600 is 327680, which gives 5.0 layer
    // pixels.
    float dh = float(double(layer[0] - fEvent->data.extra[1]) / 65536.0);
    float dv = float(double(layer[1] - fEvent->data.extra[2]) / 65536.0);
    const bool shift = (GetEventModifiers() & kModifierShift) != 0;
    // Starting from the grabbed corners makes each event's offset absolute, so repeated drags do
    // not accumulate.
    OverlayPoint tl = gChooser.boxGrabTopLeft, br = gChooser.boxGrabBottomRight;
    // Without Shift an edge or corner moves the opposite one the other way.
    const float oh = shift ? 0.0f : dh, ov = shift ? 0.0f : dv;
    switch (part) {
    case kChooserBoxInside:
        // The smaller offset is zeroed, and a tie keeps the horizontal one: (12, -5) becomes (12,
        // 0).
        if (shift) (std::fabs(dh) >= std::fabs(dv) ? dv : dh) = 0.0f;
        tl.h += dh, tl.v += dv, br.h += dh, br.v += dv;
        break;
    case kChooserBoxTop: tl.v += dv, br.v -= ov; break;
    case kChooserBoxBottom: tl.v -= ov, br.v += dv; break;
    case kChooserBoxLeft: tl.h += dh, br.h -= oh; break;
    case kChooserBoxRight: tl.h -= oh, br.h += dh; break;
    case kChooserBoxTopLeft: tl.h += dh, tl.v += dv, br.h -= oh, br.v -= ov; break;
    case kChooserBoxTopRight: tl.v += dv, tl.h -= oh, br.h += dh, br.v -= ov; break;
    case kChooserBoxBottomLeft: tl.h += dh, tl.v -= ov, br.v += dv, br.h -= oh; break;
    case kChooserBoxBottomRight: tl.h -= oh, tl.v -= ov, br.h += dh, br.v += dv; break;
    default: break;
    }
    // Nothing limits the corners, so they may cross: 100 to 200 with the left edge moved by 60
    // gives 160 and 140, and GetColors then reports the inverted colour.
    fTopLeft.SetPoint(tl);
    fBottomRight.SetPoint(br);
    SetOutFlag();
    if (LastEventByte(*fEvent)) {
        gChooser.boxGrabTopLeft = gChooser.boxGrabBottomRight = OverlayPoint{};
        // The hot part is cleared before Draw, which would otherwise restore it and paint the
        // finished drag as still active.
        gChooser.boxHot = kChooserBoxNone;
        ClearDragGesture(*fEvent);
        Draw();
    }
    return true;
}

void PCBoxWidget::ResetHit() { gChooser.boxHot = kChooserBoxNone; }

// ---------------------------------------------------------------- single point

int32_t PCPointWidget::GetHotPart() { return gChooser.pointHot; }

PCPointWidget::PCPointWidget(EventExtra* event, FilterShell* shell, int32_t pointId, int32_t shapeItem)
    : ParamPointWidget(event, shell, pointId, false) {
    SetLabel(TranslateString(ChooserPointLabel(shapeItem)));
}

void PCPointWidget::Draw() {
    SetHit(gChooser.pointHot);
    ParamPointWidget::Draw();
}

bool PCPointWidget::AdjustCursor(int32_t h, int32_t v) {
    // The base class starts from the part the previous event left, and its result is stored back
    // below.
    SetHit(gChooser.pointHot);
    const bool hit = ParamPointWidget::AdjustCursor(h, v);
    gChooser.pointHot = GetHit();
    return hit;
}

bool PCPointWidget::MouseDown(int32_t h, int32_t v) {
    const bool hit = ParamPointWidget::MouseDown(h, v);
    gChooser.pointHot = GetHit();
    if (hit) gChooser.pointGrab = GetPoint();
    return hit;
}

bool PCPointWidget::Drag(int32_t h, int32_t v) {
    SetHit(gChooser.pointHot);
    // The grab was taken by an earlier event, possibly in another instance, so it is handed to the
    // base class before each drag.
    SetDragStart(gChooser.pointGrab);
    const bool moved = ParamPointWidget::Drag(h, v);
    // A refused drag leaves the stored part and grab untouched.
    if (!moved) return false;
    SetOutFlag();
    if (fEvent && LastEventByte(*fEvent)) {
        gChooser.pointGrab = OverlayPoint{};
        gChooser.pointHot = kPointHitNone;
        ClearDragGesture(*fEvent);
        Draw();
    }
    return true;
}

void PCPointWidget::ResetHit() { gChooser.pointHot = kPointHitNone; }

// ---------------------------------------------------------------- chooser widget

PixelChooserOverlayWidget::PixelChooserOverlayWidget(EventExtra* event, FilterShell* shell)
    : AEOverlay(event, shell) {
    const ChooserPointIds ids = ChooserIdsOf(shell);
    // A null shell or a missing Shape parameter gives 0, which matches neither branch and leaves
    // the mode at kNone.
    const int32_t shape = shell && shell->GetParamIndex(ids.shape) != -1 ? shell->GetPopup(ids.shape) : 0;
    if (shape >= 1 && shape <= 4) {
        fMode = kBox;
        fBox = std::make_unique<PCBoxWidget>(event, shell, ids);
    } else if (shape == 5 || shape == 7 || shape == 8 || shape == 9) {
        // The single handle edits only the first point of the chooser block; the shape item serves
        // to choose its label.
        fMode = kPoint;
        fPoint = std::make_unique<PCPointWidget>(event, shell, ids.first, shape);
    }
}

PixelChooserOverlayWidget::~PixelChooserOverlayWidget() = default;

void PixelChooserOverlayWidget::Draw() {
    if (fBox) fBox->Draw();
    else if (fPoint) fPoint->Draw();
}

bool PixelChooserOverlayWidget::AdjustCursor(int32_t h, int32_t v) {
    if (fBox) return fBox->AdjustCursor(h, v);
    if (fPoint) return fPoint->AdjustCursor(h, v);
    // Without a child the event is reported as not taken, as in MouseDown and Drag.
    return false;
}

bool PixelChooserOverlayWidget::MouseDown(int32_t h, int32_t v) {
    if (fBox) return fBox->MouseDown(h, v);
    if (fPoint) return fPoint->MouseDown(h, v);
    return false;
}

bool PixelChooserOverlayWidget::Drag(int32_t h, int32_t v) {
    if (fBox) return fBox->Drag(h, v);
    if (fPoint) return fPoint->Drag(h, v);
    return false;
}

void PixelChooserOverlayWidget::ResetHit() {
    if (fBox) fBox->ResetHit();
    if (fPoint) fPoint->ResetHit();
}

KIV_END_DEPTH
