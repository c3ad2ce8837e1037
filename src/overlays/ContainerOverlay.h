// Two widgets the shell's standard overlay builds for every viewer event:
//
// ContainerOverlay owns an ordered list of widgets that the effect registers
// for its on-screen handles and routes hover, click, drag and draw to them;
// it remembers between events which child is active and which of its parts
// is hit.
//
// SplitScreenOverlay is the draggable divider of the split-screen compare
// ("Compare Mode" 2 or 3): a vertical line at "Wipe/Slide" percent of the
// layer width.
#pragma once
#include <memory>
#include <vector>

#include "overlays/AEOverlay.h"

KIV_BEGIN_DEPTH

class ContainerOverlay : public AEOverlay {
public:
    ContainerOverlay(EventExtra* event, FilterShell* shell);
    ~ContainerOverlay() override;

    // Takes ownership; a null widget is not stored.
    virtual void AddWidget(AEOverlay* widget);
    // A rotation dial for an angle parameter (RotationWidget).
    virtual void AddRotationWidget(int32_t angleId, float offset, uint32_t colour, int32_t sizeClass,
                                   int32_t centreIndex);
    // An oval over a size and X and Y scales (mode 3), and a size oval (mode
    // 0, with the reserve) whose centre without a centre parameter is
    // relativeCentre, fractions of the layer.
    virtual void AddScaleOval(int32_t sizeId, int32_t xId, int32_t yId, uint32_t colour, float angle, float extra,
                              int32_t centreIndex);
    virtual void AddSizeOval(int32_t sizeId, uint32_t colour, float angle, int32_t centreIndex,
                             OverlayPoint relativeCentre);

    void Draw() override;
    bool AdjustCursor(int32_t h, int32_t v) override;
    bool MouseDown(int32_t h, int32_t v) override;
    bool Drag(int32_t h, int32_t v) override;
    void ResetHit() override;

    size_t Count() const { return fChildren.size(); }
    static int32_t GetActiveIndex();
    static int32_t GetActiveHit();
    static void ResetActiveForTesting();

private:
    std::vector<std::unique_ptr<AEOverlay>> fChildren;
};

class SplitScreenOverlay : public AEOverlay {
public:
    SplitScreenOverlay(EventExtra* event, FilterShell* shell);

    void Draw() override;
    bool AdjustCursor(int32_t h, int32_t v) override;
    bool MouseDown(int32_t h, int32_t v) override;
    bool Drag(int32_t h, int32_t v) override;
    void ResetHit() override;
    virtual bool HitTestDivider(int32_t h, int32_t v);

    // Whether the mode shows a divider.
    bool IsActive();
    // The divider's ends in frame pixels.
    void DividerEnds(OverlayPoint& top, OverlayPoint& bottom);
    static bool IsHit();
};

KIV_END_DEPTH
