// Widgets that edit sizes in the viewer:
//   XYCircleWidget       a small circle on the horizontal (X) or vertical (Y)
//                        axis of an oval; dragging it scales the X or Y
//                        scale parameter;
//   ScaleableOvalWidget  an oval, optionally with a rotation knob, whose
//                        outline scales a size parameter or X and Y together;
//   XYMasterOverlay      one oval and, in modes 3 and 4, an X and a Y circle,
//                        routing the mouse to the one under it.
// Alt held makes a drag ten times finer.  The drag state is process-wide
// from the click to the next click.
#pragma once
#include <cstdint>
#include <memory>

#include "shell/AEOverlay.h"

KIV_BEGIN_DEPTH

// The range of a size parameter: slider minimum, valid maximum and the
// smaller of the valid and slider maxima.
struct OvalRange {
    float lower = 0.0f;
    float upper = 0.0f;
    float top = 0.0f;
};

// Oval modes.
enum : int32_t { kOvalUniform = 0, kOvalSizeAndScales = 3, kOvalScalesOnAxes = 4 };

struct OvalDescriptor {
    OverlayPoint centre{};
    OverlayPoint axis1{};  // the horizontal radius point
    OverlayPoint axis2{};  // the vertical radius point
    OverlayPoint relativeCentre{0.5f, 0.5f};
    int32_t sizeId = -1;
    int32_t xId = -1;
    int32_t yId = -1;
    int32_t centreIndex = 0;  // <= 0: no centre point parameter
    int32_t mode = kOvalUniform;
    OvalRange size, x, y;
    bool reserve = false;  // sizes keep a 19-pixel reserve
    uint32_t colour = kOverlayNormalColor;
    float angle = -999.0f;  // <= -999: no rotation knob
    float extra = 0.0f;
};

// A size oval (mode 0, with the reserve).
OvalDescriptor MakeSizeOval(FilterShell* shell, int32_t sizeId, uint32_t colour, float angle, int32_t centreIndex,
                            OverlayPoint relativeCentre);
// An oval over a size and X and Y scales (mode 3 or 4).
OvalDescriptor MakeScaleOval(FilterShell* shell, int32_t mode, int32_t sizeId, int32_t xId, int32_t yId,
                             uint32_t colour, float angle, float extra, int32_t centreIndex);

// The size mapping: pixels of a normalised size t on a frame of height H,
// its inverse, and a parameter value normalised over its range.
float OvalSizePixels(float t, float height, bool reserve);
float OvalSizeFraction(float pixels, float height, bool reserve);
float OvalNormalised(float value, const OvalRange& range, int32_t mode);
// The point of an ellipse with radii A (second component) and B (first)
// toward the direction (d0, d1), as (p0, p1).
void OvalEllipsePoint(double d0, double d1, double a, double b, double& p0, double& p1);

class XYCircleWidget : public AEOverlay {
public:
    // axis 0: the X circle on the horizontal axis point; 1: the Y circle.
    XYCircleWidget(EventExtra* event, FilterShell* shell, const OvalDescriptor& oval, OverlayPoint centre,
                   OverlayPoint axisPoint, int32_t axis, int32_t paramId);

    void Draw() override;
    bool AdjustCursor(int32_t h, int32_t v) override;
    bool MouseDown(int32_t h, int32_t v) override;
    bool Drag(int32_t h, int32_t v) override;
    void GetColors(uint32_t& normal, uint32_t& highlighted) override;
    void ResetHit() override { fHit = 0; }
    void SetHit(int32_t part) override { fHit = part; }
    int32_t GetHit() override { return fHit; }

    OverlayPoint HandleCentre() const { return fHandle; }
    int32_t HitPart() const { return fAxis == 0 ? 2 : 3; }

private:
    OvalDescriptor fOval;
    OverlayPoint fCentre;
    OverlayPoint fAxisPoint;
    int32_t fAxis;
    OverlayPoint fHandle;  // frame pixels
    int32_t fRadius = 5;
    int32_t fHitRadius = 7;
    int32_t fParamId;
    int32_t fHit = 0;
};

class ScaleableOvalWidget : public AEOverlay {
public:
    ScaleableOvalWidget(EventExtra* event, FilterShell* shell, const OvalDescriptor& oval);

    void Draw() override;
    bool AdjustCursor(int32_t h, int32_t v) override { return HitTestOval(h, v); }
    bool MouseDown(int32_t h, int32_t v) override;
    bool Drag(int32_t h, int32_t v) override;
    void GetColors(uint32_t& normal, uint32_t& highlighted) override;
    void ResetHit() override { fHit = 0; }
    void SetHit(int32_t part) override { fHit = part; }
    int32_t GetHit() override { return fHit; }

    virtual bool HitTestOval(int32_t h, int32_t v);
    bool HasKnob() const { return fOval.angle > -999.0f; }
    OverlayPoint KnobFrame() const { return fKnobFrame; }
    // Distance in frame pixels from (h, v) to the oval's outline.
    double OutlineDistance(double h, double v) const;

private:
    // f of a drag: the mouse's distance from the centre over the outline's
    // in that direction (layer pixels).
    // The mouse's distance from the centre over the outline's in its
    // direction, for an oval of radii rx and ry.
    double RadiusRatio(OverlayPoint layer, float rx, float ry) const;

    OvalDescriptor fOval;
    float fRx = 0.0f, fRy = 0.0f;
    OverlayPoint fKnobLayer{}, fKnobFrame{};
    int32_t fHit = 0;
};

class XYMasterOverlay : public AEOverlay {
public:
    XYMasterOverlay(EventExtra* event, FilterShell* shell, const OvalDescriptor& oval);
    ~XYMasterOverlay() override;

    void Draw() override;
    bool AdjustCursor(int32_t h, int32_t v) override;
    bool MouseDown(int32_t h, int32_t v) override;
    bool Drag(int32_t h, int32_t v) override;
    void ResetHit() override;
    void SetHit(int32_t part) override;
    int32_t GetHit() override;
    bool HasXHandle() const { return fOval.mode != 0 && fOval.mode != 2; }
    bool HasYHandle() const { return fOval.mode != 0 && fOval.mode != 1; }

    const OvalDescriptor& Oval() const { return fOval; }
    XYCircleWidget* XCircle() { return fX.get(); }
    XYCircleWidget* YCircle() { return fY.get(); }
    static void ResetStateForTesting();

private:
    OvalDescriptor fOval;
    std::unique_ptr<ScaleableOvalWidget> fOvalWidget;
    std::unique_ptr<XYCircleWidget> fX;
    std::unique_ptr<XYCircleWidget> fY;
};

KIV_END_DEPTH
