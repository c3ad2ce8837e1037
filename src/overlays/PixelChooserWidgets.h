// On-screen handles of the pixel chooser's region.
//
// The rectangle and oval shapes (Shape items 1..4) get a box over Point 1
// (top-left) and Point 2 (bottom-right) with corner and edge handles: an
// edge or corner drag resizes the box about its centre, with Shift only the
// grabbed side moves; Shift while moving the whole box keeps the larger of
// the two offsets.  Distance to Point, Clock Wipe, Linear Gradient and
// Distance to Line (5, 7, 8, 9) get one labelled handle on Point 1.  Other
// shapes get none.  The widgets are built for one event; the hot parts and
// grab positions are process-wide between the events of a drag.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "overlays/PointWidgets.h"

KIV_BEGIN_DEPTH

// The inverted box's colour.
inline constexpr uint32_t kChooserInvertedColor = 0xFFFFFF10u;

// Hit parts of the chooser's box.
enum ChooserBoxPart : int32_t {
    kChooserBoxNone = 0,
    kChooserBoxInside = 1,
    kChooserBoxTop = 2,
    kChooserBoxBottom = 3,
    kChooserBoxLeft = 4,
    kChooserBoxRight = 5,
    kChooserBoxTopLeft = 6,
    kChooserBoxTopRight = 7,
    kChooserBoxBottomLeft = 8,
    kChooserBoxBottomRight = 9,
};

// The point ids of the effect's chooser block: the 0x61 block when the
// effect has the Shape row there, else the older ids.
struct ChooserPointIds {
    int32_t shape, first, second;
};
ChooserPointIds ChooserIdsOf(FilterShell* shell);

// The label of the single point handle of a Shape item ("" for the others).
const char* ChooserPointLabel(int32_t shapeItem);

// Clears the hot parts of the chooser's widgets.
void ResetPixelChooserOverlayState();

class PCBoxWidget : public BoxWidget {
public:
    PCBoxWidget(EventExtra* event, FilterShell* shell, const ChooserPointIds& ids);

    void Draw() override;
    bool AdjustCursor(int32_t h, int32_t v) override;
    bool MouseDown(int32_t h, int32_t v) override;
    bool Drag(int32_t h, int32_t v) override;
    void GetColors(uint32_t& normal, uint32_t& highlighted) override;
    void ResetHit() override;
    void GetCorners(OverlayPoint& c0, OverlayPoint& c1, OverlayPoint& c2, OverlayPoint& c3) override;

    ParamPointWidget& TopLeft() { return fTopLeft; }
    ParamPointWidget& BottomRight() { return fBottomRight; }
    static int32_t GetHotPart();

private:
    ParamPointWidget fTopLeft;
    ParamPointWidget fBottomRight;
};

class PCPointWidget : public ParamPointWidget {
public:
    PCPointWidget(EventExtra* event, FilterShell* shell, int32_t pointId, int32_t shapeItem);

    void Draw() override;
    bool AdjustCursor(int32_t h, int32_t v) override;
    bool MouseDown(int32_t h, int32_t v) override;
    bool Drag(int32_t h, int32_t v) override;
    void ResetHit() override;
    static int32_t GetHotPart();
};

class PixelChooserOverlayWidget : public AEOverlay {
public:
    enum Mode : int32_t { kNone = 0, kBox = 1, kPoint = 2 };
    // Reads the Shape popup and builds the box, the point or nothing.
    PixelChooserOverlayWidget(EventExtra* event, FilterShell* shell);
    ~PixelChooserOverlayWidget() override;

    void Draw() override;
    bool AdjustCursor(int32_t h, int32_t v) override;
    bool MouseDown(int32_t h, int32_t v) override;
    bool Drag(int32_t h, int32_t v) override;
    void ResetHit() override;

    int32_t GetMode() const { return fMode; }
    PCBoxWidget* Box() { return fBox.get(); }
    PCPointWidget* Point() { return fPoint.get(); }

private:
    std::unique_ptr<PCBoxWidget> fBox;
    std::unique_ptr<PCPointWidget> fPoint;
    int32_t fMode = kNone;
};

KIV_END_DEPTH
