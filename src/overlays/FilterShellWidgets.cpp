// AEFilterShellAllPointsWidget and AEFilterShellOverlayWidget.
#include "overlays/FilterShellWidgets.h"

#include <algorithm>
#include <cstring>

#include "XPlatform/Classes/AERecords.h"
#include "overlays/PixelChooserWidgets.h"
#include "shell/controls/AEControl.h"
#include "shell/FilterShell.h"
#include "XPlatform/Toolbox/HostKinds.h"

KIV_BEGIN_DEPTH

namespace {

// Between the events of one gesture (host UI thread only).
struct AllPointsState {
    int32_t hotId = -1;
    int32_t hotPart = kPointHitNone;
    // The point's position at mouse down. Each Drag hands it to a freshly built widget, which
    // would otherwise not know where the gesture began.
    OverlayPoint grab{};
};
AllPointsState gPoints;
// The modifier keys as Idle last saw them, so that it can tell a change.
uint32_t gLastModifiers = 0;

constexpr int32_t kTrackerPointA = 0x400002;
constexpr int32_t kTrackerPointB = 0x400080;

}  // namespace

// ---------------------------------------------------------------- all points

int32_t AEFilterShellAllPointsWidget::GetHotId() { return gPoints.hotId; }
int32_t AEFilterShellAllPointsWidget::GetHotPart() { return gPoints.hotPart; }
void AEFilterShellAllPointsWidget::ResetStateForTesting() { gPoints = AllPointsState{}; }

AEFilterShellAllPointsWidget::AEFilterShellAllPointsWidget(EventExtra* event, FilterShell* shell)
    : AEOverlay(event, shell) {
    if (!shell) return;
    // Runs before the collection, which filters by visibility and by pending UI changes.
    shell->UpdateParamsUI();
    CollectPointParams();
    for (const PointHandleRecord& record : fRecords) {
        auto widget = std::make_unique<ParamPointWidget>(event, shell, record.paramId, record.readFromControl);
        widget->SetLabel(record.label);
        fWidgets.push_back(std::move(widget));
    }
}

AEFilterShellAllPointsWidget::~AEFilterShellAllPointsWidget() = default;

std::string AEFilterShellAllPointsWidget::GetPointLabel(AEControl* control, int32_t id) {
    // Ids 900 to 932 never show their parameter name: 919 reads "Position" and the rest stay
    // blank.
    if (id >= 900 && id <= 932) return id == 919 ? "Position" : "";
    if (!control || !control->IsHostVisible()) return "";
    const ParamDef& record = control->GetParamDef();
    // The length is bounded by the array, as a name that fills it may have no terminator.
    return std::string(record.name, strnlen(record.name, sizeof record.name));
}

void AEFilterShellAllPointsWidget::CollectPointParams() {
    fRecords.clear();
    if (!fShell) return;
    const int32_t count = fShell->GetParamCount();
    // The tracker's own points show only for an effect that tracks, and on a
    // tracker layer only while it is asked to track: hosts without the
    // parameter-utility suite never get the group's disable, and the points
    // would otherwise sit over every frame's centre.
    const bool trackerLayer = fShell->IsMotionTrackerLayer();
    const bool hideTrackerPoints =
        !fShell->HasMotionTracker() || (trackerLayer && !fShell->RequestsMotionTracking());
    const auto& pending = fShell->GetPendingUIChanges();
    for (int32_t i = 2; i < count; ++i) {
        AEControl* control = fShell->GetControl(i);
        if (!control || !control->IsHostVisible() || control->GetParamDef().paramType != kParamTypePoint) continue;
        const int32_t id = fShell->ParamIdOfControl(i);
        // Keeps a control only if its id leads back to the same index. Where several controls
        // share an id, at most one passes, so an id names a single handle; the hot id and
        // RemovePointHandle depend on that.
        if (id == -1 || fShell->GetParamIndex(id) != i) continue;
        // A queued disable counts already, even though the control itself still reports as
        // visible.
        if (auto queued = pending.find(i); queued != pending.end() && !queued->second.enable) continue;
        if (hideTrackerPoints && (id == kTrackerPointA || id == kTrackerPointB)) continue;
        PointHandleRecord record;
        record.paramId = id;
        record.controlIndex = i;
        record.readFromControl = control->GetPrimaryId() > 0 && control->GetPrimaryId() != id;
        record.label = GetPointLabel(control, id);
        if (record.label.size() > kPointLabelMax) record.label.resize(kPointLabelMax);
        fRecords.push_back(std::move(record));
    }
}

// Both lists are trimmed so that they stay in step. A hot id left pointing at the removed handle
// does no harm: Drag finds no widget for it and answers false.
void AEFilterShellAllPointsWidget::RemovePointHandle(int32_t id) {
    std::erase_if(fRecords, [id](const PointHandleRecord& r) { return r.paramId == id; });
    std::erase_if(fWidgets, [id](const std::unique_ptr<ParamPointWidget>& w) { return w->GetParamId() == id; });
}

void AEFilterShellAllPointsWidget::Draw() {
    for (auto& widget : fWidgets) {
        // The widgets live for one event, so the highlight is put back from the shared state
        // before drawing.
        widget->SetHit(widget->GetParamId() == gPoints.hotId ? gPoints.hotPart : kPointHitNone);
        widget->Draw();
    }
}

// The first widget hit wins, in parameter order. The old pair is kept aside so that the out flag
// is raised only when the hot handle or its part changes.
bool AEFilterShellAllPointsWidget::AdjustCursor(int32_t h, int32_t v) {
    const int32_t previousId = gPoints.hotId, previousPart = gPoints.hotPart;
    gPoints.hotId = -1;
    gPoints.hotPart = kPointHitNone;
    bool hit = false;
    for (auto& widget : fWidgets)
        if (widget->HitTest(h, v)) {
            gPoints.hotId = widget->GetParamId();
            gPoints.hotPart = widget->GetHit();
            hit = true;
            break;
        }
    if (gPoints.hotId != previousId || gPoints.hotPart != previousPart) SetOutFlag();
    return hit;
}

bool AEFilterShellAllPointsWidget::MouseDown(int32_t h, int32_t v) {
    // The hover test doubles as the click test and fills in the hot id and part that the rest of
    // the gesture uses.
    if (!AdjustCursor(h, v) || !fEvent) return false;
    for (auto& widget : fWidgets)
        if (widget->GetParamId() == gPoints.hotId) {
            gPoints.grab = widget->GetPoint();
            break;
        }
    BeginDrag(h, v);
    return true;
}

bool AEFilterShellAllPointsWidget::Drag(int32_t h, int32_t v) {
    ParamPointWidget* hot = nullptr;
    for (auto& widget : fWidgets)
        if (widget->GetParamId() == gPoints.hotId) {
            hot = widget.get();
            break;
        }
    bool result = false;
    // The new widget needs the part and the starting point from the shared state before it can
    // carry on the drag.
    if (hot) {
        hot->SetHit(gPoints.hotPart);
        hot->SetDragStart(gPoints.grab);
        result = hot->Drag(h, v);
    }
    if (fEvent && LastEventByte(*fEvent)) {
        // Result is true only if a hot widget was found, so hot is not null below this line.
        if (!result) return false;
        // Cleared before the last draw, which shows the handle without its highlight.
        gPoints = AllPointsState{};
        ClearDragGesture(*fEvent);
        hot->SetHit(kPointHitNone);
        hot->Draw();
    }
    if (result) SetOutFlag();
    return result;
}

// Leaves the grab point alone; the next mouse down on a handle writes it anew.
void AEFilterShellAllPointsWidget::ResetHit() {
    gPoints.hotId = -1;
    gPoints.hotPart = kPointHitNone;
}

// ---------------------------------------------------------------- root

void AEFilterShellOverlayWidget::ResetModifierMaskForTesting() { gLastModifiers = 0; }

AEFilterShellOverlayWidget::AEFilterShellOverlayWidget(EventExtra* event, FilterShell* shell)
    : AEOverlay(event, shell), fDivider(event, shell) {
    fAllPoints = std::make_unique<AEFilterShellAllPointsWidget>(event, shell);
    fContainer = std::make_unique<ContainerOverlay>(event, shell);
    // The effect fills the container here, so its handles are in place before any event is routed.
    if (shell) shell->AddHandles(event, fContainer.get());
}

AEFilterShellOverlayWidget::~AEFilterShellOverlayWidget() {
    fAllPoints.reset();
    fContainer.reset();
}

bool AEFilterShellOverlayWidget::SplitScreenActive() { return fDivider.IsActive(); }
bool AEFilterShellOverlayWidget::TrackerOverlayActive() { return fShell && fShell->IsTrackerOverlayActive(); }
bool AEFilterShellOverlayWidget::HasTrackerLayer() { return fShell && fShell->IsMotionTrackerLayer(); }

bool AEFilterShellOverlayWidget::EffectHook() {
    if (!fShell || !fEvent) return false;
    fShell->DoLayerEvent(fEvent);
    // The answer is read from the event's flags, so a handled bit already set on this event counts
    // as well.
    return (fEvent->outFlags & kEventOutFlagHandled) != 0;
}

void AEFilterShellOverlayWidget::RemovePointHandle(int32_t id) { fAllPoints->RemovePointHandle(id); }

// Draws from back to front: the effect's tracker drawing, the container, the divider, then the
// point handles on top. An active tracker overlay replaces the container and the divider, but not
// the points.
void AEFilterShellOverlayWidget::Draw() {
    if (HasTrackerLayer()) EffectHook();
    if (!TrackerOverlayActive()) {
        fContainer->Draw();
        if (SplitScreenActive()) fDivider.Draw();
    }
    fAllPoints->Draw();
}

// Asks in order of priority: points, divider, container, the effect's hook, then Idle. A hit
// higher up resets those below it, so that two handles are not lit at once.
bool AEFilterShellOverlayWidget::AdjustCursor(int32_t h, int32_t v) {
    // During a gesture nothing is tested again, so the part that was grabbed stays hot even if the
    // pointer crosses another handle.
    if (IsTracking()) return true;
    SetMousePosition(h, v);
    const bool trackerActive = TrackerOverlayActive();
    bool r = fAllPoints->AdjustCursor(h, v);
    if (SplitScreenActive()) {
        if (r) fDivider.ResetHit();
        else if (!trackerActive) r = fDivider.AdjustCursor(h, v);
    }
    if (r) fContainer->ResetHit();
    else if (!trackerActive) r = fContainer->AdjustCursor(h, v);
    if (HasTrackerLayer()) {
        if (!r) {
            if (EffectHook()) return true;
            return Idle(h, v);
        }
        ResetPixelChooserOverlayState();
    }
    if (!r) return Idle(h, v);
    SetOutFlag();
    return true;
}

bool AEFilterShellOverlayWidget::MouseDown(int32_t h, int32_t v) {
    SetMousePosition(h, v);
    SetAnchor(h, v);
    const bool trackerActive = TrackerOverlayActive();
    // Tracking still set at a new click means the last gesture did not end through Drag, so its
    // leftovers are dropped before the click is tested.
    if (IsTracking()) {
        SetTracking(false);
        if (HasTrackerLayer()) ResetPixelChooserOverlayState();
        fDivider.ResetHit();
        fContainer->ResetHit();
        if (fEvent) SendDragByte(*fEvent) = 0;
    }
    bool r = fAllPoints->MouseDown(h, v);
    // Premiere gets no point drag: the gesture that the point handle has just begun is called off
    // and the click is reported as not taken.
    if (r && IsPremiereHost()) {
        SetTracking(false);
        if (fEvent) SendDragByte(*fEvent) = 0;
        return false;
    }
    // Taken before the divider, the container or the hook see the click, so it does not reflect
    // anything they do to the flags.
    const bool handled = fEvent && (fEvent->outFlags & kEventOutFlagHandled);
    if (SplitScreenActive()) {
        if (r) {
            if (handled) SetTracking(true);
            return true;
        }
        if (!trackerActive) r = fDivider.MouseDown(h, v);
    }
    if (!r) {
        if (!trackerActive) r = fContainer->MouseDown(h, v);
        // The container answers false even when a child was hit, so on a tracker layer the
        // effect's hook sees those clicks too.
        if ((!r || trackerActive) && HasTrackerLayer()) r = EffectHook();
    }
    // Tracking hangs on the handled flag and not on r, because a click on a container handle
    // leaves r false.
    if (fEvent && (fEvent->outFlags & kEventOutFlagHandled)) SetTracking(true);
    return r;
}

bool AEFilterShellOverlayWidget::Drag(int32_t h, int32_t v) {
    SetMousePosition(h, v);
    if (!IsTracking()) return false;
    const bool trackerActive = TrackerOverlayActive();
    // No hit test picks the receiver. Each widget declines unless its own stored state says it was
    // grabbed, so asking them in turn finds the right one.
    bool r = fAllPoints->Drag(h, v);
    if (SplitScreenActive() && !r && !trackerActive) r = fDivider.Drag(h, v);
    if (!r) {
        if (!trackerActive) r = fContainer->Drag(h, v);
        if (!r && HasTrackerLayer()) r = EffectHook();
    }
    if (fEvent && LastEventByte(*fEvent) && r) SetTracking(false);
    return r;
}

bool AEFilterShellOverlayWidget::Idle(int32_t h, int32_t v) {
    const bool r = fAllPoints->Idle(h, v);
    // AdjustCursor also ends up here after running the hook itself. The test of the event kind
    // keeps the hook from running a second time for a cursor event.
    if (HasTrackerLayer() && fEvent && fEvent->kind == kEventIdle && EffectHook()) return true;
    const uint32_t modifiers = GetEventModifiers();
    // With unchanged modifiers the points' answer stands. A pressed or released key is stored and
    // raises the out flag.
    if (modifiers == gLastModifiers) return r;
    gLastModifiers = modifiers;
    SetOutFlag();
    return true;
}

// The point handles keep their hot state here; only the divider and the container are cleared.
void AEFilterShellOverlayWidget::ResetHit() {
    fDivider.ResetHit();
    fContainer->ResetHit();
}

KIV_END_DEPTH
