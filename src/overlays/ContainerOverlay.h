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
#include <initializer_list>
#include <memory>
#include <vector>

#include "shell/AEOverlay.h"

KIV_BEGIN_DEPTH

// The frame's centre as a handle anchor (fractions of the layer).
inline constexpr OverlayPoint kFrameCentre{0.5f, 0.5f};

// One handle of an effect: a slider's size oval with its knob at angle
// degrees, or a rotation dial of the given size class.
struct HandleSpec {
    enum Kind { kSlider, kDial } kind;
    int32_t id;
    uint32_t colour;
    float angle;  // sliders: the knob's angle; dials: the offset
    int32_t size = 0;
};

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
    // The handles effects register: a slider's size oval around the point
    // parameter anchorId (or, for -1, at anchor, fractions of the layer) with
    // its knob at angle degrees; an oval whose X and Y handles drag two
    // sliders (a scale slider, or -1); a rotation dial.
    void AddSliderHandle(int32_t sliderId, uint32_t colour, float angle, int32_t anchorId, OverlayPoint anchor) {
        AddSizeOval(sliderId, colour, angle, anchorId, anchor);
    }
    void AddXYSliderHandle(int32_t scaleId, int32_t xId, int32_t yId, uint32_t colour, float angle, float extra,
                           int32_t anchorId) {
        AddScaleOval(scaleId, xId, yId, colour, angle, extra, anchorId);
    }
    void AddRotationHandle(int32_t angleId, float offset, uint32_t colour, int32_t sizeClass, int32_t centreId) {
        AddRotationWidget(angleId, offset, colour, sizeClass, centreId);
    }
    // Each handle around the point parameter anchorId, or the frame centre.
    void AddHandles(std::initializer_list<HandleSpec> handles, int32_t anchorId = -1) {
        for (const HandleSpec& h : handles) {
            if (h.kind == HandleSpec::kDial) AddRotationHandle(h.id, h.angle, h.colour, h.size, anchorId);
            else AddSliderHandle(h.id, h.colour, h.angle, anchorId, kFrameCentre);
        }
    }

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
