// The on-screen editor of a spline mask: the outline a user draws in the
// host's viewer as a list of up to 40 Bezier points (centre, next handle,
// previous handle), grouped into closed shapes.
//
// The editor works over the mask data (normalized image coordinates, 0..1
// across the frame) and keeps a parallel array of EditorPoint records in
// window pixels as 16.16 numbers, computed through its frame rectangle (the
// viewer's image rectangle).  The overlay component hands it the viewer's
// pointer events (positions normalized), asks it to draw, and writes the
// points back to the host after it reported a change.
//
// Gestures: a click in empty space appends a point and pulls out its next
// handle; a click on the first point of the last shape closes it; a drag of a
// centre moves the selected points; a drag of a handle turns it (the other
// handle follows mirrored or turning with it); shift pulls fresh handles out
// of a centre or toggles mirroring; alt deletes a point, inserts one on the
// curve, or drags one handle alone.  A hint ("add", "close", ...) shows
// beside the pointer after it rested half a second.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <memory>

#include "XPlatform/Classes/PixelDepth.h"
#include "shell/DrawContext.h"
#include "vector/Font.h"
#include "vector/Mapping.h"
#include "vector/VectorPicture.h"

KIV_BEGIN_DEPTH

class SplineMaskData;
struct SplinePoint;
class XIImage;

// One point in window pixels (16.16).
struct EditorPoint {
    int32_t centerX = 0, centerY = 0;
    int32_t nextX = 0, nextY = 0;
    int32_t prevX = 0, prevY = 0;
    uint8_t hover = 0;         // drawn highlighted
    uint8_t selected = 0;      // centre square filled
    uint8_t handlesShown = 0;
    uint8_t mirrored = 0;
    uint8_t linked = 0;
    uint8_t spare = 0;
};

// The pointer hint.
struct EditorHint {
    int32_t shown = 0;    // 0 none
    int32_t pending = 0;
    int32_t tick = 0;     // of the last pointer move, 1/60 s
    int32_t x = 0, y = 0; // pointer, window 16.16
};

enum SplineEditorState : int32_t {
    kSplineEditorOff = 0,
    kSplineEditorIdle = 1,
    kSplineEditorMoving = 2,
    kSplineEditorHandle = 3,
    kSplineEditorDeletePending = 4,
    kSplineEditorInsertPending = 5,
};

enum SplineEditorHint : int32_t {
    kHintNone = 0,
    kHintAdd = 1,
    kHintClose = 2,
    kHintClickToStart = 3,
    kHintDrag = 4,
    kHintDelete = 5,
    kHintSelect = 6,
    kHintConstrain = 7,
    kHintInsert = 8,
};

// The text of a hint code ("UNKNOWN" for codes outside 1..8); length out.
const char* SplineHintText(int32_t code, int32_t* length = nullptr);

// The clock of the hint timer in milliseconds (the system's steady clock
// unless replaced; tests drive their own).
using SplineEditorClock = uint32_t (*)();
void SetSplineEditorClock(SplineEditorClock clock);

// Erases a rectangle on the process-wide current drawing port with the
// port's background colour; throws kErrNilPointer ('nilP') when no port is
// registered.
void EraseRectOnCurrentPort(const Rect16& r);

class SplineMaskEditor {
public:
    // Starts idle over the data (not owned), synchronized.
    SplineMaskEditor(SplineMaskData* data, bool gdiDrawing);
    virtual ~SplineMaskEditor();
    SplineMaskEditor(const SplineMaskEditor&) = delete;
    SplineMaskEditor& operator=(const SplineMaskEditor&) = delete;

    void Activate();
    void Deactivate();
    // The image rectangle in window pixels.
    void SetFrame(int32_t left, int32_t top, int32_t right, int32_t bottom);

    // Pointer events, normalized positions; each answers whether anything
    // changed (points, selection, marks or the hint).
    int32_t Press(double x, double y);
    int32_t Drag(double x, double y);
    int32_t Release(double x, double y);
    int32_t Hover(double x, double y);

    // Draws the outline, the handles and the hint through a drawing port in
    // window pixels.
    void DrawWithGdi(GdiPort& port);
    // Draws into the host's 32-bit overlay image: the image cleared, then
    // (with drawOutline) the outline stroked 1.5 pixels wide in yellow, the
    // handles and markers, and the shown hint in the hint font on a grey
    // box; the image is premultiplied last.  An empty image or one of
    // another depth is left alone.
    void DrawIntoImage(XIImage& image, bool drawOutline);

    // The mask outline: one shape of closed contours through the points as
    // cubic segments (a point back at its contour's start closes it),
    // mapped through the mapping when one is given; none with fewer than 2
    // or more than 40 points.
    std::unique_ptr<VectorPicture> BuildOutline(const Mapping* mapping = nullptr) const;
    // The hint's font ("Geneva", as the platform matches it); none when
    // drawing with GDI.
    LFont* GetHintFont() const { return fHintFont; }

    // Recomputes the window points from the data; true when the number of
    // points changed.
    bool Synchronize();

    // ---- state, for the overlay component and tests ----
    int32_t GetState() const { return fState; }
    const std::vector<EditorPoint>& GetPoints() const { return fPoints; }
    const std::vector<int32_t>& GetSelection() const { return fSelection; }
    // Appends restored indices (the overlay component's stored selection).
    void RestoreSelection(const std::vector<int32_t>& indices);
    const EditorHint& GetHint() const { return fHint; }
    int32_t GetHitPart() const { return fHitPart; }
    bool IsGdiDrawing() const { return fGdiDrawing; }
    SplineMaskData* GetData() const { return fData; }

    // ---- geometry ----
    // Window 16.16 of a normalized position.
    int32_t ToWindowX(double x) const;
    int32_t ToWindowY(double y) const;
    double ToNormalX(int32_t wx) const;
    double ToNormalY(int32_t wy) const;
    // The point and part (1 centre, 2 next, 3 previous handle) within 10
    // pixels of the window position, the higher index on a tie; -1 when none.
    int32_t Pick(int32_t wx, int32_t wy, int32_t* part) const;
    // The segment (index of its first point) of the curve within 0.01 of the
    // normalized position; -1 when none.  t gets the curve parameter.
    int32_t SegmentAt(double x, double y, double* t = nullptr) const;
    // The other point of a closed shape's closing pair; -1 when none.
    int32_t Partner(int32_t a) const;
    // The first point of the shape that holds point k.
    int32_t ShapeStart(int32_t k) const;

private:
    struct Normal {
        double cx, cy, nx, ny, px, py;
    };
    EditorPoint FromData(int32_t i) const;
    void StorePoint(int32_t i, const EditorPoint& p, bool newPoint = false);
    void Select(int32_t a);
    void ClearSelection();
    bool OnlyLastSelected() const;
    bool SelectionIsExactly(int32_t d) const;
    bool MarkHoverPoint(int32_t r);
    bool MarkHoverSegment(int32_t t);
    bool ClearHover();
    int32_t MoveSelected(double x, double y);
    int32_t DragHandle(double x, double y);
    bool InsertOnCurve(double x, double y);
    bool Commit();
    int32_t ReadModifiers() const;
    int32_t Tick() const;
    std::vector<Normal> CurvePoints() const;
    // The point as drawn: the drag copy for the dragged point and its
    // partner during a handle drag.
    EditorPoint DrawnPoint(int32_t i) const;

    int32_t fState = kSplineEditorIdle;
    double fLastX = 0.0, fLastY = 0.0;
    SplineMaskData* fData;
    std::vector<EditorPoint> fPoints;
    bool fDragActive = false;
    int32_t fDragIndex = -1;
    EditorPoint fDragCopy;
    int32_t fLeft = 0, fTop = 0, fRight = 0, fBottom = 0;
    int32_t fHitPart = 0;
    bool fJustAdded = false;
    std::vector<int32_t> fSelection;
    EditorHint fHint;
    bool fShiftAtPress = false, fAltAtPress = false;
    bool fGdiDrawing;
    LFont* fHintFont = nullptr;
};

KIV_END_DEPTH
