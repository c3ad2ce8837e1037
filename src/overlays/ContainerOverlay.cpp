// ContainerOverlay and SplitScreenOverlay.
#include "overlays/ContainerOverlay.h"

#include <algorithm>

#include "XPlatform/Classes/AERecords.h"
#include "overlays/RotationWidget.h"
#include "overlays/ScaleWidgets.h"
#include "params/FrameworkIds.h"
#include "shell/FilterShell.h"

KIV_BEGIN_DEPTH

namespace {
// Between events: the container's active child and its hit part, the
// divider's hit flag.
int32_t gActiveIndex = -1;
// Means something only together with gActiveIndex. 0 stands for no part, and Drag refuses it. The
// index counts in the order of registration, so an effect has to register its handles in the same
// order for every event, or the stored index would point at another handle.
int32_t gActiveHit = 0;
bool gDividerHit = false;
}  // namespace

// ---------------------------------------------------------------- ContainerOverlay

ContainerOverlay::ContainerOverlay(EventExtra* event, FilterShell* shell) : AEOverlay(event, shell) {}
ContainerOverlay::~ContainerOverlay() = default;

int32_t ContainerOverlay::GetActiveIndex() { return gActiveIndex; }
int32_t ContainerOverlay::GetActiveHit() { return gActiveHit; }
void ContainerOverlay::ResetActiveForTesting() {
    gActiveIndex = -1;
    gActiveHit = 0;
    gDividerHit = false;
}

// The order of the calls sets the priority: earlier widgets are asked first on hover and click and
// are drawn last, on top.
void ContainerOverlay::AddWidget(AEOverlay* widget) {
    if (widget) fChildren.emplace_back(widget);
}

void ContainerOverlay::AddRotationWidget(int32_t angleId, float offset, uint32_t colour, int32_t sizeClass,
                                         int32_t centreIndex) {
    AddWidget(new RotationWidget(fEvent, fShell, angleId, offset, colour, sizeClass, centreIndex));
}

void ContainerOverlay::AddScaleOval(int32_t sizeId, int32_t xId, int32_t yId, uint32_t colour, float angle,
                                    float extra, int32_t centreIndex) {
    AddWidget(new XYMasterOverlay(
        fEvent, fShell, MakeScaleOval(fShell, kOvalSizeAndScales, sizeId, xId, yId, colour, angle, extra, centreIndex)));
}

void ContainerOverlay::AddSizeOval(int32_t sizeId, uint32_t colour, float angle, int32_t centreIndex,
                                   OverlayPoint relativeCentre) {
    AddWidget(new XYMasterOverlay(fEvent, fShell,
                                  MakeSizeOval(fShell, sizeId, colour, angle, centreIndex, relativeCentre)));
}

void ContainerOverlay::ResetHit() {
    for (auto& child : fChildren) child->ResetHit();
    gActiveIndex = -1;
    gActiveHit = 0;
}

// Asks the children in order and stops at the first that answers. The result goes into the file's
// statics, and the child's own hit is cleared again, so the statics alone carry it to the next
// event.
bool ContainerOverlay::AdjustCursor(int32_t h, int32_t v) {
    const int32_t previousIndex = gActiveIndex, previousHit = gActiveHit;
    gActiveIndex = -1;
    gActiveHit = 0;
    bool answered = false;
    for (size_t i = 0; i < fChildren.size() && !answered; ++i) {
        AEOverlay& child = *fChildren[i];
        // The child was built anew for this event, so it gets back the part it reported last time
        // before it is asked.
        if (int32_t(i) == previousIndex) child.SetHit(previousHit);
        if (child.AdjustCursor(h, v)) {
            answered = true;
            gActiveIndex = int32_t(i);
            gActiveHit = child.GetHit();
            child.ResetHit();
        }
    }
    // Compared as a pair: moving from child 0 to child 2, to another part of one child, or off all
    // handles raises the flag, while resting on the same part does not.
    if (gActiveIndex != previousIndex || gActiveHit != previousHit) SetOutFlag();
    return answered;
}

// When no child takes the click, the active pair keeps what the last hover stored. Callers can't
// learn of a hit from the answer, which is false either way.
bool ContainerOverlay::MouseDown(int32_t h, int32_t v) {
    for (size_t i = 0; i < fChildren.size(); ++i) {
        AEOverlay& child = *fChildren[i];
        if (child.MouseDown(h, v)) {
            gActiveIndex = int32_t(i);
            gActiveHit = child.GetHit();
            child.ResetHit();
            break;
        }
    }
    // The click continues to the effect's own click handling.
    return false;
}

bool ContainerOverlay::Drag(int32_t h, int32_t v) {
    // The stored index comes from an earlier event's list, so it is checked against the present
    // one before use.
    if (gActiveIndex < 0 || gActiveIndex >= int32_t(fChildren.size()) || gActiveHit == 0) return false;
    AEOverlay& child = *fChildren[size_t(gActiveIndex)];
    child.SetHit(gActiveHit);
    const bool answered = child.Drag(h, v);
    child.ResetHit();
    // On the gesture's last event the part is zeroed but the index stays. That is enough to make
    // further Drag calls return false until a hover or click stores a part again.
    if (answered && fEvent && LastEventByte(*fEvent)) {
        gActiveHit = 0;
        SendDragByte(*fEvent) = 0;
        fEvent->data.extra[0] = 0;
        fEvent->data.extra[1] = 0;
        SetOutFlag();
    }
    return answered;
}

void ContainerOverlay::Draw() {
    // Runs backwards so that the first child ends up on top, matching the order of the hit tests.
    // The test precedes the decrement, so an empty list draws nothing and the unsigned index does
    // not wrap inside the loop.
    for (size_t i = fChildren.size(); i-- > 0;) {
        AEOverlay& child = *fChildren[i];
        if (int32_t(i) == gActiveIndex) child.SetHit(gActiveHit);
        else child.ResetHit();
        child.Draw();
        child.ResetHit();
    }
    SetOutFlag();
}

// ---------------------------------------------------------------- SplitScreenOverlay

SplitScreenOverlay::SplitScreenOverlay(EventExtra* event, FilterShell* shell) : AEOverlay(event, shell) {}

bool SplitScreenOverlay::IsHit() { return gDividerHit; }

bool SplitScreenOverlay::IsActive() {
    if (!fShell || fShell->GetParamIndex(int32_t(kCompareModeId)) <= 0) return false;
    const int32_t mode = fShell->GetPopup(int32_t(kCompareModeId));
    return mode == 2 || mode == 3;
}

void SplitScreenOverlay::DividerEnds(OverlayPoint& top, OverlayPoint& bottom) {
    // The slider is a percentage: 25 on a layer 1920 wide puts the line at column 480. Both ends
    // share that column in the layer, and the conversion to the frame may tilt the line.
    const float p = fShell ? fShell->GetFloat(int32_t(kCompareWipeSlideId)) / 100.0f : 0.5f;
    const float w = fShell ? float(fShell->GetWidth()) : 0.0f;
    const float hgt = fShell ? float(fShell->GetHeight(false)) : 0.0f;
    top = LayerToFrame(OverlayPoint{0.0f, p * w});
    bottom = LayerToFrame(OverlayPoint{hgt, p * w});
}

bool SplitScreenOverlay::HitTestDivider(int32_t h, int32_t v) {
    OverlayPoint a, b;
    DividerEnds(a, b);
    // The distance is taken to the segment between the two ends, and must be under 5 to count. The
    // result is also kept in the static, which Draw and Drag read later.
    gDividerHit = PointSegmentDistance(h, v, a.h, a.v, b.h, b.v) < 5.0;
    return gDividerHit;
}

bool SplitScreenOverlay::AdjustCursor(int32_t h, int32_t v) {
    if (!IsActive()) return false;
    // Saved first because the hit test overwrites the static.
    const bool before = gDividerHit;
    const bool hit = HitTestDivider(h, v);
    if (hit != before) SetOutFlag();
    return hit;
}

bool SplitScreenOverlay::MouseDown(int32_t h, int32_t v) {
    if (!IsActive() || !HitTestDivider(h, v)) return false;
    if (fEvent) {
        SendDragByte(*fEvent) = 1;
        fEvent->data.extra[0] = 1;
    }
    SetOutFlag();
    return true;
}

bool SplitScreenOverlay::Drag(int32_t h, int32_t v) {
    // A drag does no hit test of its own. It relies on the flag left by the click, so the pointer
    // may run ahead of the line without losing it.
    if (!IsActive() || !gDividerHit) return false;
    const float w = fShell ? float(fShell->GetWidth()) : 0.0f;
    // Column 480 of a 1920 wide layer gives 0.25, stored as 25. A pointer beyond the left or right
    // edge is held at 0 or 100, and a zero width gives 0 instead of a division by zero.
    float x = w > 0.0f ? FrameToLayer(h, v).h / w : 0.0f;
    x = std::clamp(x, 0.0f, 1.0f);
    // The shell can't be null here, since IsActive answers false without one.
    fShell->SetFixedParam(int32_t(kCompareWipeSlideId), x * 100.0f);
    if (fEvent && LastEventByte(*fEvent)) {
        gDividerHit = false;
        SendDragByte(*fEvent) = 0;
        fEvent->data.extra[0] = 0;
        fEvent->data.extra[1] = 0;
    }
    SetOutFlag();
    return true;
}

void SplitScreenOverlay::Draw() {
    if (!IsActive()) return;
    OverlayPoint a, b;
    DividerEnds(a, b);
    DrawLineColor(a, b, GetColor(gDividerHit), fLineWidth);
    SetOutFlag();
}

void SplitScreenOverlay::ResetHit() { gDividerHit = false; }

KIV_END_DEPTH
