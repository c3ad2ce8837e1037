// The root widget every viewer event of an effect goes through, and the
// generic handles of the effect's point parameters.
//
// AEFilterShellOverlayWidget offers each event, always in this order, to
//   1. the all-points widget: one cross-hair handle for every visible point
//      parameter, so that every point can be dragged without effect code;
//   2. the split-screen divider;
//   3. the container the effect fills with its own widgets (AddHandles);
//   4. the effect's own event hook (DoLayerEvent) when the effect carries the
//      tracker layer: the tracker and the pixel chooser's region handles.
// Both widgets live for one event; the hot handle, its hit part, the grab
// position and the last modifier mask are process-wide (the host's
// user-interface thread only) and carry a drag from the click to its end.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "overlays/ContainerOverlay.h"
#include "overlays/PointWidgets.h"

KIV_BEGIN_DEPTH

class AEControl;

// One point parameter that gets a generic handle.
struct PointHandleRecord {
    int32_t paramId = 0;
    int32_t controlIndex = 0;
    // The position lives under other ids than the parameter's own: read it
    // from the control, not from the key frame.
    bool readFromControl = false;
    std::string label;  // at most 63 characters
};

inline constexpr size_t kPointLabelMax = 63;

class AEFilterShellAllPointsWidget : public AEOverlay {
public:
    // Runs the shell's UI update first, so that queued enable and rename
    // requests decide which points show.
    AEFilterShellAllPointsWidget(EventExtra* event, FilterShell* shell);
    ~AEFilterShellAllPointsWidget() override;

    void Draw() override;
    bool AdjustCursor(int32_t h, int32_t v) override;
    bool MouseDown(int32_t h, int32_t v) override;
    bool Drag(int32_t h, int32_t v) override;
    void ResetHit() override;

    // Drops every handle of that parameter id.
    virtual void RemovePointHandle(int32_t id);
    // Fills the record list from the effect's controls (indices 2 and up).
    virtual void CollectPointParams();
    // "Position" for id 919, empty for the other ids 900..932 and for a
    // control the host does not see; else the control's host name.
    virtual std::string GetPointLabel(AEControl* control, int32_t id);

    const std::vector<PointHandleRecord>& Records() const { return fRecords; }
    size_t Count() const { return fWidgets.size(); }
    ParamPointWidget* WidgetAt(size_t i) const { return i < fWidgets.size() ? fWidgets[i].get() : nullptr; }

    // The process-wide hot handle: parameter id (-1 none) and hit part.
    static int32_t GetHotId();
    static int32_t GetHotPart();
    static void ResetStateForTesting();

private:
    std::vector<PointHandleRecord> fRecords;
    std::vector<std::unique_ptr<ParamPointWidget>> fWidgets;
};

class AEFilterShellOverlayWidget : public AEOverlay {
public:
    // Builds the divider, the all-points widget and the container, then lets
    // the effect add its own widgets to the container.
    AEFilterShellOverlayWidget(EventExtra* event, FilterShell* shell);
    ~AEFilterShellOverlayWidget() override;

    void Draw() override;
    bool AdjustCursor(int32_t h, int32_t v) override;
    bool MouseDown(int32_t h, int32_t v) override;
    bool Drag(int32_t h, int32_t v) override;
    bool Idle(int32_t h, int32_t v) override;
    void ResetHit() override;
    virtual void RemovePointHandle(int32_t id);

    AEFilterShellAllPointsWidget& AllPoints() { return *fAllPoints; }
    ContainerOverlay& Container() { return *fContainer; }
    SplitScreenOverlay& Divider() { return fDivider; }

    // The modifier mask the last idle event saw (tests).
    static void ResetModifierMaskForTesting();

private:
    bool SplitScreenActive();
    bool TrackerOverlayActive();
    bool HasTrackerLayer();
    // The effect's own event hook; answers whether it marked the event
    // handled.
    bool EffectHook();

    SplitScreenOverlay fDivider;
    std::unique_ptr<AEFilterShellAllPointsWidget> fAllPoints;
    std::unique_ptr<ContainerOverlay> fContainer;
};

KIV_END_DEPTH
