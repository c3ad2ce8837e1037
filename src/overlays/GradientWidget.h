// The on-screen guides of a four-point gradient (Gradient Blur): lines
// across the layer through each point, perpendicular to the gradient
// (linear), or circles about the first point (radial); grabbing the circle
// around the first or last point moves the whole gradient, Shift keeping
// only the larger axis.  The points themselves move with their generic
// handles.
#pragma once
#include <cstdint>

#include "overlays/PointWidgets.h"

KIV_BEGIN_DEPTH

// The gradient group's ids.
enum : int32_t {
    kGradientModeId = 0x920001,  // "Linear|Radial"
    kGradientPoint1Id = 0x920002,
    kGradientPoint2Id = 0x920004,
    kGradientPoint3Id = 0x920006,
    kGradientPoint4Id = 0x920008,
};

// Hit states: 0 none, 1 on a point's cross (the generic handle's), 2 inside
// the circle around the first or last point (moves the gradient).
enum : int32_t { kGradientHitNone = 0, kGradientHitCross = 1, kGradientHitShift = 2 };

inline constexpr uint32_t kGradientGuideColor = 0xFF4020EAu;

class GradientOverlayWidget : public AEOverlay {
public:
    GradientOverlayWidget(EventExtra* event, FilterShell* shell, int32_t p1, int32_t p2, int32_t p3, int32_t p4,
                          int32_t mode);

    void Draw() override;
    bool AdjustCursor(int32_t h, int32_t v) override;
    bool MouseDown(int32_t h, int32_t v) override;
    bool Drag(int32_t h, int32_t v) override;
    void ResetHit() override;

    virtual int32_t HitTestGradient(int32_t h, int32_t v);
    virtual int32_t HitTestPoint(ParamPointWidget& point, int32_t h, int32_t v);
    virtual void DrawLinearGuides(uint32_t colour);
    virtual void DrawRadialGuides(uint32_t colour);
    virtual void DrawGuideCircle(OverlayPoint centre, OverlayPoint through, uint32_t colour);
    // The guide through point (layer pixels, x aspect-corrected) clipped to
    // the layer, as two frame points; a guide that misses the layer is a
    // zero-length segment at the layer's origin.
    virtual void ClipGuideLine(double angle, double t, double k, double x0, double y0, OverlayPoint& a,
                               OverlayPoint& b);

    int32_t GetHandleRadius() const { return fRadius; }
    static int32_t GetState();
    static void ResetStateForTesting();

private:
    ParamPointWidget fPoints[4];
    int32_t fRadius;
    int32_t fMode;
    bool fDottedGuides = false;
};

KIV_END_DEPTH
