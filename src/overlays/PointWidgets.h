// Reusable on-screen widgets: the cross-hair handle of a point parameter and
// an abstract four-cornered box with corner brackets and edge handles.
//
// Both are built per event; their owners carry the hit part and the drag
// start from the click through the drags with SetHit and SetDragStart.
#pragma once
#include <cstdint>
#include <string>

#include "shell/AEOverlay.h"

KIV_BEGIN_DEPTH

class PointWidget : public AEOverlay {
public:
    using AEOverlay::AEOverlay;
    virtual void SetLabel(const std::string& text) { fLabel = text.substr(0, 255); }
    const std::string& GetLabel() const { return fLabel; }

protected:
    std::string fLabel;
};

// Hit parts of a point handle.
enum : int32_t { kPointHitNone = 0, kPointHitHorizontal = 1, kPointHitVertical = 2, kPointHitCentre = 3 };

class ParamPointWidget : public PointWidget {
public:
    ParamPointWidget(EventExtra* event, FilterShell* shell, int32_t paramId, bool readFromControl);

    void Draw() override;
    bool AdjustCursor(int32_t h, int32_t v) override;
    bool MouseDown(int32_t h, int32_t v) override;
    bool Drag(int32_t h, int32_t v) override;
    void GetColors(uint32_t& normal, uint32_t& highlighted) override;
    void ResetHit() override {}
    void SetHit(int32_t part) override { fHit = part; }
    int32_t GetHit() override { return fHit; }

    virtual void DrawLabel();
    virtual void DrawLabelAgain() { DrawLabel(); }
    virtual bool HitTest(int32_t h, int32_t v);
    // Layer pixels.
    virtual OverlayPoint GetPoint();
    virtual void SetPoint(OverlayPoint point);
    virtual void SetDragStart(OverlayPoint point) { fDragStart = point; }
    virtual bool ShowsLabelOnShift() { return true; }
    virtual int32_t GetParamId() { return fParamId; }

    // The label's numbers: thousandths of the layer from its centre.
    void LabelNumbers(int32_t& nx, int32_t& ny);

private:
    int32_t fArm = 15;
    int32_t fBoxHalf = 5;
    int32_t fHit = kPointHitNone;
    OverlayPoint fDragStart{};
    int32_t fParamId;
    bool fReadFromControl;
};

// Hit codes of a box: 1 inside, 2..5 the middle handles of edges c0-c1, c2-c3,
// c0-c2, c1-c3, 6..9 the corners c0, c1, c2, c3.
enum : int32_t { kBoxHitNone = 0, kBoxHitInside = 1 };

// Bracket length and gap of a box whose shorter side is m pixels.
void BoxBracketSize(int32_t m, int32_t handleSize, int32_t& bracket, int32_t& gap);

class BoxWidget : public AEOverlay {
public:
    BoxWidget(EventExtra* event, FilterShell* shell);

    void Draw() override;
    bool AdjustCursor(int32_t h, int32_t v) override;
    void SetHit(int32_t part) override { fHit = part; }
    int32_t GetHit() override { return fHit; }

    virtual bool HitTestBox(int32_t h, int32_t v);
    // Frame pixels: c0 and c1 share one edge, c0 and c2 the other, c3 is
    // opposite c0.
    virtual void GetCorners(OverlayPoint& c0, OverlayPoint& c1, OverlayPoint& c2, OverlayPoint& c3) = 0;

protected:
    struct Segment {
        OverlayPoint a, b;
    };
    // The segments of every part: [part][0..1] (middle handles use one).
    void Layout(Segment corners[4][2], Segment middles[4]);

    int32_t fHit = kBoxHitNone;
    int32_t fHandleSize = 20;
};

KIV_END_DEPTH
