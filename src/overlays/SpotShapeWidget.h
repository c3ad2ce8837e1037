// The spot shape's user side: its parameter group (descriptions, defaults,
// which rows the chosen shape enables) and its on-screen widget, which draws
// the turned outline of the shape and lets the user move the whole shape by
// grabbing the circle around one of its points.  The points themselves move
// with their generic handles; the angle has a dial and the border width and
// corner rounding have size ovals (BuildSpotShapeOverlay).
#pragma once
#include <cstdint>

#include "XPlatform/Toolbox/ParamDescription.h"
#include "imaging/SpotShape.h"
#include "overlays/PointWidgets.h"

KIV_BEGIN_DEPTH

class ContainerOverlay;

// The group's ids (the y of a point is its x id + 1).
enum : int32_t {
    kSpotGroupStartId = 0x920027,
    kSpotGroupEndId = 0x920028,
    kSpotShapeId = 0x920029,  // "Triangle|Quadrilateral|Ellipse|Circle|Rectangle|Parallelogram[|None]"
    kSpotPosition1Id = 0x92002A,
    kSpotPosition2Id = 0x92002C,
    kSpotPosition3Id = 0x92002E,
    kSpotPosition4Id = 0x920030,
    kSpotBorderWidthId = 0x920032,
    kSpotBorderPositionId = 0x920033,  // "Inside|Centered|Outside"
    kSpotAngleId = 0x920034,
    kSpotRotateAboutId = 0x920035,  // "Center|Point1|Point2|Point3|Point4"
    kSpotCornerRoundingId = 0x920036,
    kSpotOffsetId = 0x92008D,
    kSpotSharedCheckboxId = 0x84002E,
};

// The group's defaults; effects change fields before describing.
struct SpotShapeDefaults {
    int32_t shape = kSpotEllipse;
    float p1y = 0.5f, p1x = 0.5f;
    float p2y = 0.8f, p2x = 0.69f;
    float p3y = 0.5f, p3x = 0.88f;
    float p4y = 0.1f, p4x = 0.52f;
    float borderWidth = 50.0f;
    int32_t borderPosition = 1;
    float spotAngle = 0.0f;
    int32_t rotateAbout = 0;
    float cornerRounding = 0.0f;
};

// Adds the group's descriptions that the table does not hold yet.
void DescribeSpotShapeParams(ParamDescriptionTable& table, const SpotShapeDefaults& defaults);

// Enables the positions (and corner rounding) the chosen shape uses and
// disables the others; for a shape above Parallelogram the positions stay.
// Nothing without the host's parameter utilities.
void UpdateSpotShapeParamsUI(FilterShell& shell);

// Hit states: 0 none, 1 on a point's cross, 2 inside a handle circle off
// the cross (the whole shape moves).
enum : int32_t { kSpotHitNone = 0, kSpotHitCross = 1, kSpotHitShift = 2 };

inline constexpr uint32_t kSpotOutlineColor = 0xFFE620E6u;
inline constexpr uint32_t kSpotHandleColor = 0xFFE6E620u;

class SpotShapeOverlayWidget : public AEOverlay {
public:
    // angle in radians.
    SpotShapeOverlayWidget(EventExtra* event, FilterShell* shell, int32_t id1, int32_t id2, int32_t id3, int32_t id4,
                           int32_t shape, int32_t rotateAbout, float angle);

    void Draw() override;
    bool AdjustCursor(int32_t h, int32_t v) override;
    bool MouseDown(int32_t h, int32_t v) override;
    bool Drag(int32_t h, int32_t v) override;
    void ResetHit() override;
    // The hit state, so that a handle container can keep it between events.
    void SetHit(int32_t part) override;
    int32_t GetHit() override;

    // The turning centre in layer pixels with x times the pixel aspect.
    virtual OverlayPoint GetCenter();
    virtual bool HitTestShape(int32_t h, int32_t v);
    virtual bool HitTestPoint(ParamPointWidget& point, int32_t h, int32_t v);
    virtual void DrawCircleOutline(const OverlayPoint* corners, uint32_t colour);
    virtual void DrawEllipseOutline(const OverlayPoint* corners, uint32_t colour);
    virtual void DrawTriangleOutline(const OverlayPoint* corners, uint32_t colour);
    virtual void DrawQuadOutline(const OverlayPoint* corners, uint32_t colour);
    virtual void DrawParallelogramOutline(const OverlayPoint* corners, uint32_t colour);
    virtual void DrawPointHandles(uint32_t colour);

    // The outline's corners in layer pixels after turning (shape > 5: none).
    int32_t TurnedCorners(OverlayPoint corners[4]);
    int32_t GetHandleRadius() const { return fRadius; }
    static int32_t GetState();
    static void ResetState();

private:
    // The points the shape uses, in the order they are tested and drawn.
    int32_t UsedPoints(int32_t order[4]) const;

    ParamPointWidget fPoints[4];
    int32_t fRadius;
    bool fDotted = false;
    int32_t fShape;
    int32_t fRotateAbout;
    float fAngle;
};

// A spot widget made from the key frame's shape, rotate-about and angle, for
// an effect's handle container (which takes it over).
AEOverlay* NewSpotShapeWidget(FilterShell& shell, EventExtra* event);

// The spot effects' event hook: the widget from the key frame's shape,
// rotate-about and angle, dispatched with pass-down.
int32_t HandleSpotShapeOverlayEvent(FilterShell& shell, EventExtra* event);

// Adds the angle dial at the shape's centre and, when asked, the size ovals
// of the border width and corner rounding (none for an ellipse or circle) to
// container.  Answers the centre as fractions of the layer.
OverlayPoint BuildSpotShapeOverlay(EventExtra* event, ContainerOverlay& container, FilterShell& shell,
                                   bool showCornerOval, bool showBorderOval);

KIV_END_DEPTH
