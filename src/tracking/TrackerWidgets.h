// The motion tracker's on-screen handles: for every track its point's
// cross-hair, a target box around it and a larger search box.  Dragging
// inside a box moves the point; dragging an edge or corner resizes the box,
// which sets the track's "Target Width" or "Search Width".
//
// The widgets are built per event; what a gesture carries from the click
// through its drags (the hit parts, the point and sizes at the click) is the
// process-wide drag state below.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "overlays/PointWidgets.h"

KIV_BEGIN_DEPTH

// The parameters and colours of track 0..3.
struct TrackerBoxIds {
    int32_t point, targetWidth, searchWidth;
    uint32_t targetColor, searchColor;
};
inline constexpr TrackerBoxIds kTrackerBoxIds[4] = {
    {0x400002, 0x40000A, 0x400059, 0xFF1040EBu, 0xFFA0A0EBu},
    {0x400004, 0x40000B, 0x40005A, 0xFFEB20EBu, 0xFFEBA0EBu},
    {0x400017, 0x40001B, 0x40005B, 0xFFEB2000u, 0xFFEBA0A0u},
    {0x400019, 0x40001C, 0x40005C, 0xFFDECA10u, 0xFFDEDEB4u},
};

// Clears the drag state (a released drag and ResetHit do the same).
void ResetTrackerOverlayState();
// The stored hit parts of a track's boxes (0 none, 1 inside, 2..9 an edge
// or corner).
int32_t TrackerTargetHit(int32_t track);
int32_t TrackerSearchHit(int32_t track);

class MTBoxWidget : public BoxWidget {
public:
    enum Kind : int32_t { kTarget = 0, kSearch = 1 };
    MTBoxWidget(EventExtra* event, FilterShell* shell, int32_t targetId, int32_t searchId, ParamPointWidget* point,
                int32_t kind, int32_t minimum, int32_t maximum, uint32_t color);

    void ResetHit() override { fHit = kBoxHitNone; }
    // The handle drawn nearest the mouse, within 5 pixels, wins (a corner
    // before an edge at equal distance); else inside or nothing.  On small
    // boxes the corner brackets' reach covers the edge handles, which the
    // first-found order would make unreachable.
    bool HitTestBox(int32_t h, int32_t v) override;
    // Moves the point (inside) or resizes the box (edges and corners) from
    // the drag origin; the edited width is held to the box's limits.
    bool Drag(int32_t h, int32_t v) override;
    void GetColors(uint32_t& normal, uint32_t& highlighted) override;
    void GetCorners(OverlayPoint& c0, OverlayPoint& c1, OverlayPoint& c2, OverlayPoint& c3) override;
    virtual void SetDragOrigin(OverlayPoint point, int32_t targetWidth, int32_t searchWidth);
    // The widths now: floor(parameter + 0.5).
    virtual int32_t GetTargetWidth();
    virtual int32_t GetSearchWidth();

private:
    int32_t fKind;
    int32_t fTargetId, fSearchId, fEditedId;
    ParamPointWidget* fPoint;
    int32_t fMaximum, fMinimum;
    OverlayPoint fStart{};
    int32_t fStartTarget = -1, fStartSearch = -1;
    uint32_t fColor, fHighlightColor = kOverlayHighlightColor;
};

class MotionTrackerOverlayWidget : public AEOverlay {
public:
    // The handles of every track of the layer (its tracker point count, at
    // most 4); with "shared size" on, every track's boxes use track 0's
    // widths.
    MotionTrackerOverlayWidget(EventExtra* event, FilterShell* layer);
    ~MotionTrackerOverlayWidget() override;

    void Draw() override;
    bool AdjustCursor(int32_t h, int32_t v) override;
    bool MouseDown(int32_t h, int32_t v) override;
    bool Drag(int32_t h, int32_t v) override;
    void ResetHit() override { ClearOtherHits(-1); }

    // Finds the box under (h, v), the first track first; stores its part
    // (inside a box marks both boxes of the track) and clears the others.
    virtual bool HitTest(int32_t h, int32_t v, int32_t& track);
    // Clears the parts of every track but keep (-1: all).
    virtual void ClearOtherHits(int32_t keep);
    // Gives every track but keep the same part on its search or target box.
    virtual void SetOtherHits(int32_t keep, int32_t part, bool search);

    int32_t TrackCount() const { return int32_t(fTracks.size()); }
    ParamPointWidget& Point(int32_t track) { return *fTracks[size_t(track)].point; }
    MTBoxWidget& TargetBox(int32_t track) { return *fTracks[size_t(track)].target; }
    MTBoxWidget& SearchBox(int32_t track) { return *fTracks[size_t(track)].search; }

private:
    struct Track {
        std::unique_ptr<ParamPointWidget> point;
        std::unique_ptr<MTBoxWidget> target, search;
    };
    std::vector<Track> fTracks;
    bool fSharedWidths = false;
};

KIV_END_DEPTH
