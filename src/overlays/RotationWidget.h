// The rotation dial: a knob on an arm around a centre that shows an angle
// parameter and turns it when dragged (clockwise on the screen increases
// the angle; shift snaps to multiples of 45 degrees).  The drag's state is
// process-wide from the click to the last drag.
#pragma once
#include <cstdint>
#include <string>

#include "shell/AEOverlay.h"

KIV_BEGIN_DEPTH

class RotationWidget : public AEOverlay {
public:
    // centreIndex -1: the layer's centre; else the point parameter at that
    // index (x at the index, y at the next).
    RotationWidget(EventExtra* event, FilterShell* shell, int32_t angleId, float offset, uint32_t colour,
                   int32_t sizeClass, int32_t centreIndex);

    void Draw() override;
    bool AdjustCursor(int32_t h, int32_t v) override;
    bool MouseDown(int32_t h, int32_t v) override;
    bool Drag(int32_t h, int32_t v) override;
    void ResetHit() override;
    void SetHit(int32_t part) override;
    int32_t GetHit() override;

    virtual bool HitTestDial(int32_t h, int32_t v);
    virtual float GetAngle();
    virtual float GetStartAngle();
    virtual void SetCentre(OverlayPoint centre) { fCentre = centre; }
    virtual void DrawAngleText(const std::string& label, int32_t h, int32_t v, float value);
    virtual void DrawHandleLine(uint32_t colour, float angle, OverlayPoint centre);
    virtual void DrawHandleKnob(uint32_t colour, float angle, OverlayPoint centre);
    // Radians in [0, 2 pi), counter-clockwise on the screen from +h.
    virtual double AngleFromPoint(OverlayPoint point);
    // The angle of the point nearest to previous, following full turns.
    virtual double UnwrapAngle(double previous, OverlayPoint point);
    virtual bool HitTestKnob(int32_t h, int32_t v);
    virtual int32_t GetArmLength();
    virtual OverlayPoint GetCentreFrame();
    virtual OverlayPoint GetHandlePosition(float angle, OverlayPoint centre);

    // The parameter value of a drag: the start value turned by the mouse's
    // angle (radians, counter-clockwise) since the click; snapped to
    // multiples of 45 with shift.
    static double DraggedValue(double startValue, double clickAngle, double currentAngle, bool snap);
    static void ResetStateForTesting();

private:
    uint32_t fColour;
    int32_t fSizeClass;
    int32_t fAngleId;
    float fOffset;
    float fCentreRadius = 12.0f;
    float fKnobRadius = 5.0f;
    OverlayPoint fCentre;
};

KIV_END_DEPTH
