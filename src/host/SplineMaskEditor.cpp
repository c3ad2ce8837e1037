// The on-screen spline mask editor.
#include "host/SplineMaskEditor.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "host/OverlayComponent.h"
#include "host/RUV2NUXInterface.h"
#include "host/SplineInterface.h"
#include "shell/AEOverlay.h"
#include "imaging/chooser/SplineMaskData.h"
#include "XPlatform/Classes/XIImage.h"
#include "XPlatform/Toolbox/LString.h"
#include "vector/FontBank.h"
#include "vector/Rasterizer.h"
#include "vector/TextShape.h"

// Lets a user edit a mask of cubic Bezier shapes with the pointer and draws it through GDI or into
// a 32-bit image. The mask data keeps points in coordinates normalized to the frame, while fPoints
// mirrors them in 16.16 window units along with selection and hover marks. Press picks a target
// and sets fState, Drag carries out that state's gesture, and Release finishes it and returns to
// idle. Synchronize rebuilds the mirror from the data, so an edit has to be stored in the data to
// survive. Hover runs inside Press and Drag too, and times the hint text.
KIV_BEGIN_DEPTH

namespace {

// The limit is inclusive: a part exactly 655360 units away is still picked.
constexpr int64_t kPickRadius = 10 * 65536;  // 10 pixels in 16.16
// Being normalized, the reach follows the frame: in a frame 400 wide and 200 high it is 4 pixels
// across but 2 pixels down.
constexpr double kSegmentTolerance = 0.01;   // normalized, per axis
constexpr int32_t kSegmentSteps = 10;
constexpr int32_t kHintDelayTicks = 30;      // 1/60 s: half a second
// InsertOnCurve refuses a segment k once k + 1 reaches this, so segment 37 is the last that can be
// split.
constexpr int32_t kInsertLimit = 39;
constexpr int32_t kSquareHalf = 4;
constexpr int32_t kDrawSteps = 16;           // line pieces per drawn Bezier segment

// Red sits in the low byte here, the reverse of the image colours used by DrawIntoImage, so the
// two sets can't be exchanged.
constexpr kivplat::ColorRef kYellow = 0x00FFFF;
constexpr kivplat::ColorRef kRed = 0x0000FF;
constexpr kivplat::ColorRef kGrey = 0x808080;

// While this is null, Tick reads the steady clock instead.
SplineEditorClock gClock = nullptr;

// Cutting the count to 32 bits makes it wrap after about 49.7 days.
uint32_t SteadyMillis() {
    using namespace std::chrono;
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Rounds to the nearest pixel with halves going up: 0x18000 (1.5) gives 2 and -0x18000 gives -1.
// The sum is made in 64 bits so that adding the half can't overflow near the top of the range.
int32_t WholePixel(int32_t fixed) { return int32_t((int64_t(fixed) + 0x8000) >> 16); }

double Lerp(double a, double b, double u) { return a + (b - a) * u; }

// A cubic segment's point at u.
void Bezier(double x0, double y0, double x1, double y1, double x2, double y2, double x3, double y3, double u,
            double& x, double& y) {
    // The four weights add up to one, so u = 0 gives the first end and u = 1 the last. At u = 0.5
    // they are 1/8, 3/8, 3/8 and 1/8.
    const double v = 1.0 - u;
    const double a = v * v * v, b = 3.0 * v * v * u, c = 3.0 * v * u * u, d = u * u * u;
    x = a * x0 + b * x1 + c * x2 + d * x3;
    y = a * y0 + b * y1 + c * y2 + d * y3;
}

}  // namespace

// Codes count from 1, so 1 is "add" and 8 is "insert"; 0 or anything else out of range yields
// "UNKNOWN". The text is static and must not be freed, and length may be null.
const char* SplineHintText(int32_t code, int32_t* length) {
    static const char* const kTexts[] = {"add", "close", "click to start", "drag", "delete", "select", "constrain",
                                         "insert"};
    const char* text = code >= 1 && code <= 8 ? kTexts[code - 1] : "UNKNOWN";
    if (length) *length = int32_t(std::strlen(text));
    return text;
}

// Passing null goes back to the steady clock.
void SetSplineEditorClock(SplineEditorClock clock) { gClock = clock; }

void EraseRectOnCurrentPort(const Rect16& r) {
    GdiPort* port = GetCurrentPort();
    // Having no current port is an error raised to the caller, not a silent no-op.
    if (!port) throw kErrNilPointer;
    port->EraseRect(r);
}

// ---------------------------------------------------------------- the interface's editor

SplineMaskEditor* RUV2SplineInterface::GetEditor(const int16_t* rect) {
    // The editor is made on the first call with an active mask and then reused, so its selection
    // and state last between calls. The interface keeps the pointer; callers only borrow it and
    // must be ready for null when no mask is active.
    if (!IsSplineMaskActive()) return nullptr;
    if (!fEditor) {
        // Without a driver the flag is false, which selects the image drawing set-up with its own
        // hint font.
        fEditor = new SplineMaskEditor(fData, fDriver && fDriver->IsSicoreHost());
        // Stored next to the pointer so that the editor can be destroyed through this function.
        fDeleteEditor = [](SplineMaskEditor* editor) { delete editor; };
    }
    // (top, left, bottom, right) to the editor's (left, top, right, bottom).
    if (rect) fEditor->SetFrame(rect[1], rect[0], rect[3], rect[2]);
    return fEditor;
}

// The rect, in the same order as for GetEditor, updates the frame before the outline is built, so
// the outline is in that frame's window units. The caller owns the picture, which is null when the
// mask is inactive or has fewer than two points.
std::unique_ptr<VectorPicture> RUV2SplineInterface::GetMaskOutline(const int16_t* rect, const Mapping* mapping) {
    SplineMaskEditor* editor = GetEditor(rect);
    return editor ? editor->BuildOutline(mapping) : nullptr;
}

std::unique_ptr<VectorPicture> RUV2SplineInterface::GetMaskOutline() {
    if (!IsSplineMaskActive()) return nullptr;
    // No rect is passed, so the outline uses the frame set last.
    SplineMaskEditor* editor = GetEditor(nullptr);
    return editor ? editor->BuildOutline(nullptr) : nullptr;
}

// ---------------------------------------------------------------- set-up

SplineMaskEditor::SplineMaskEditor(SplineMaskData* data, bool gdiDrawing) : fData(data), fGdiDrawing(gdiDrawing) {
    // Only image drawing needs a font object, since the GDI path writes with the device context's
    // own text calls. DrawIntoImage tests fHintFont and leaves the hint out when it was not
    // loaded.
    if (!fGdiDrawing) {
        Str255 face;
        CToPStr("Geneva", face);
        fHintFont = GetFont(face, 0);
    }
    fState = kSplineEditorIdle;
    // Fills fPoints from data that may already hold a mask; null data counts as zero points.
    Synchronize();
}

SplineMaskEditor::~SplineMaskEditor() = default;

void SplineMaskEditor::Activate() {
    // Only the off state is left here, so activating in the middle of a gesture doesn't disturb
    // it.
    if (fState == kSplineEditorOff) fState = kSplineEditorIdle;
}

// From here on Press, Drag, Release and Hover answer 0 until Activate is called. The points
// remain; just the selection is dropped.
void SplineMaskEditor::Deactivate() {
    if (fState == kSplineEditorOff) return;
    fState = kSplineEditorOff;
    ClearSelection();
}

void SplineMaskEditor::SetFrame(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    // An unchanged frame returns before Synchronize, so calling this again with the same values
    // does not pick up changes made to the data.
    if (left == fLeft && top == fTop && right == fRight && bottom == fBottom) return;
    fLeft = left;
    fTop = top;
    fRight = right;
    fBottom = bottom;
    // Window positions depend on the frame, so each point is converted again. The selection
    // survives a pure move or resize and is cleared only if the number of points changed as well.
    if (Synchronize()) ClearSelection();
}

// Adds to the current selection instead of replacing it. Indices outside the list are skipped and
// repeats are entered once; partners are not added, unlike in Select.
void SplineMaskEditor::RestoreSelection(const std::vector<int32_t>& indices) {
    for (int32_t i : indices) {
        if (i < 0 || i >= int32_t(fPoints.size())) continue;
        if (std::find(fSelection.begin(), fSelection.end(), i) == fSelection.end()) fSelection.push_back(i);
        fPoints[size_t(i)].selected = 1;
    }
}

// ---------------------------------------------------------------- geometry

int32_t SplineMaskEditor::ToWindowX(double x) const {
    // Maps 0..1 across the frame to 16.16 window units. With a frame from 100 to 300, x = 0.25
    // gives pixel 150, stored as 9830400. The added half rounds positions at or above zero to the
    // nearest unit.
    return int32_t((double(fRight - fLeft) * x + fLeft) * 65536.0 + 0.5);
}
int32_t SplineMaskEditor::ToWindowY(double y) const {
    return int32_t((double(fBottom - fTop) * y + fTop) * 65536.0 + 0.5);
}
// An empty frame divides by one instead of zero, so no point becomes
// infinite.
double SplineMaskEditor::ToNormalX(int32_t wx) const {
    // The inverse of ToWindowX: with a frame from 100 to 300, 9830400 is pixel 150, and 50 / 200
    // gives 0.25.
    return (double(wx) / 65536.0 - fLeft) / double(fRight != fLeft ? fRight - fLeft : 1);
}
double SplineMaskEditor::ToNormalY(int32_t wy) const {
    return (double(wy) / 65536.0 - fTop) / double(fBottom != fTop ? fBottom - fTop : 1);
}

// The index must be valid in the data. Hover and selected keep their defaults, because the data
// doesn't hold them; Synchronize carries them over.
EditorPoint SplineMaskEditor::FromData(int32_t i) const {
    const SplinePoint& s = fData->GetPoint(i);
    EditorPoint p;
    p.centerX = ToWindowX(s.cx);
    p.centerY = ToWindowY(s.cy);
    p.nextX = ToWindowX(s.nx);
    p.nextY = ToWindowY(s.ny);
    p.prevX = ToWindowX(s.px);
    p.prevY = ToWindowY(s.py);
    p.handlesShown = 1;
    p.mirrored = s.mirrored;
    p.linked = s.linked;
    return p;
}

// Makes fPoints match the data and reports whether the count changed. Hover and selected are kept
// by index, while everything else is overwritten: a flag changed only in fPoints is lost here, and
// handlesShown goes back to 1.
bool SplineMaskEditor::Synchronize() {
    // The clamp keeps a negative or too large count from reaching the resize and the loop.
    const int32_t count = fData ? std::clamp(fData->GetPointCount(), 0, kSplineMaxPoints) : 0;
    const bool changed = count != int32_t(fPoints.size());
    if (changed) fPoints.resize(size_t(count), EditorPoint{});
    for (int32_t i = 0; i < count; ++i) {
        EditorPoint p = FromData(i);
        p.hover = fPoints[size_t(i)].hover;
        p.selected = fPoints[size_t(i)].selected;
        fPoints[size_t(i)] = p;
    }
    if (changed) {
        // Indices past the end name no point any more.
        std::erase_if(fSelection, [count](int32_t i) { return i >= count; });
    }
    return changed;
}

void SplineMaskEditor::StorePoint(int32_t i, const EditorPoint& p, bool newPoint) {
    if (!fData || i < 0 || i >= fData->GetPointCount()) return;
    // Starting from the stored record keeps the fields not set below. In particular isNew can be
    // switched on here but is not cleared.
    SplinePoint s = fData->GetPoint(i);
    s.cx = ToNormalX(p.centerX);
    s.cy = ToNormalY(p.centerY);
    s.nx = ToNormalX(p.nextX);
    s.ny = ToNormalY(p.nextY);
    s.px = ToNormalX(p.prevX);
    s.py = ToNormalY(p.prevY);
    s.linked = p.linked;
    s.mirrored = p.mirrored;
    if (newPoint) s.isNew = 1;
    fData->SetPoint(i, s);
}

// Finds the nearest part within the pick radius: 1 for a centre, 2 for a next handle, 3 for a
// previous handle. It returns the point's index, or -1 with part 0; part may be null.
int32_t SplineMaskEditor::Pick(int32_t wx, int32_t wy, int32_t* part) const {
    int64_t best = INT64_MAX;
    int32_t bestIndex = -1, bestPart = 0;
    auto distance = [&](int32_t x, int32_t y) {
        // The differences are made in double because the squares of 16.16 values could exceed 64
        // bits.
        const double dx = double(x) - wx, dy = double(y) - wy;
        return int64_t(std::llround(std::sqrt(dx * dx + dy * dy)));
    };
    for (int32_t i = int32_t(fPoints.size()) - 1; i >= 0; --i) {
        const EditorPoint& p = fPoints[size_t(i)];
        // The centre is measured first and a handle has to be strictly nearer to replace it.
        // Handles lying on their centre, as on a freshly added point, therefore pick as part 1.
        int64_t d = distance(p.centerX, p.centerY);
        int32_t which = 1;
        const int64_t dn = distance(p.nextX, p.nextY);
        if (dn < d) d = dn, which = 2;
        const int64_t dp = distance(p.prevX, p.prevY);
        if (dp < d) d = dp, which = 3;
        // From the last point down: an equal distance keeps the higher index.
        if (d < best) best = d, bestIndex = i, bestPart = which;
    }
    if (bestIndex < 0 || best > kPickRadius) {
        if (part) *part = 0;
        return -1;
    }
    if (part) *part = bestPart;
    return bestIndex;
}

// Reads the data directly, not fPoints, so the result stays normalized and needs no earlier
// Synchronize.
std::vector<SplineMaskEditor::Normal> SplineMaskEditor::CurvePoints() const {
    std::vector<Normal> out;
    if (!fData) return out;
    const int32_t n = std::min(fData->GetPointCount(), kSplineMaxPoints);
    for (int32_t i = 0; i < n; ++i) {
        const SplinePoint& s = fData->GetPoint(i);
        // The curve is held in single precision.
        out.push_back(Normal{float(s.cx), float(s.cy), float(s.nx), float(s.ny), float(s.px), float(s.py)});
    }
    return out;
}

// Finds the curve piece nearest to a normalized position, or returns -1. On success t, if given,
// receives the segment index plus the fraction along it, which InsertOnCurve uses to split there.
int32_t SplineMaskEditor::SegmentAt(double x, double y, double* t) const {
    const std::vector<Normal> c = CurvePoints();
    if (c.size() < 2) return -1;
    // Accepted scores are at most the tolerance, so starting at twice that lets the first hit
    // through, and the strict comparison below then keeps the earlier of two equal hits.
    double bestScore = kSegmentTolerance * 2.0, bestT = -1.0;
    for (size_t k = 0; k + 1 < c.size(); ++k) {
        const Normal& a = c[k];
        const Normal& b = c[k + 1];
        double x0 = a.cx, y0 = a.cy;
        // Each segment is tested as ten straight pieces, from the previous sample to the one at j
        // / 10.
        for (int32_t j = 1; j <= kSegmentSteps; ++j) {
            double x1 = 0, y1 = 0;
            Bezier(a.cx, a.cy, a.nx, a.ny, b.px, b.py, b.cx, b.cy, double(j) / kSegmentSteps, x1, y1);
            const double ex = x1 - x0, ey = y1 - y0, len2 = ex * ex + ey * ey;
            // The foot of the perpendicular on this piece, clamped to its ends below. A piece of
            // zero length, as when all control points coincide, uses its start instead of dividing
            // by zero.
            double u = len2 > 0.0 ? ((x - x0) * ex + (y - y0) * ey) / len2 : 0.0;
            u = std::clamp(u, 0.0, 1.0);
            const double dx = std::fabs(x - (x0 + u * ex)), dy = std::fabs(y - (y0 + u * ey));
            if (dx <= kSegmentTolerance && dy <= kSegmentTolerance) {
                const double score = std::max(dx, dy);
                if (score < bestScore) {
                    bestScore = score;
                    // In segment 2, halfway along piece j = 4, this gives 2 + 3.5 / 10 = 2.35.
                    bestT = double(k) + (double(j - 1) + u) / kSegmentSteps;
                }
            }
            x0 = x1;
            y0 = y1;
        }
    }
    if (bestT < 0.0) return -1;
    // The end of a segment belongs to it, not to the next one.
    int32_t segment = int32_t(std::floor(bestT));
    // The far end of the last segment floors to one too many: with two points a t of 1.0 gives 1,
    // which is brought back to segment 0.
    if (segment > int32_t(c.size()) - 2) segment = int32_t(c.size()) - 2;
    if (t) *t = bestT;
    return segment;
}

namespace {

// Walks the points in order: a shape starts at the first point and after a
// point that closes one (equal to its shape's first point).  visit(i, first
// point of i's shape, i closes the shape) answers true to stop.
template <class Visit>
void WalkShapes(const std::vector<EditorPoint>& points, int32_t last, Visit&& visit) {
    // For centres A, B, C, A, D, E the visits are (0, 0), (1, 0), (2, 0), then (3, 0) as closing,
    // then (4, 4) and (5, 4). The match is exact in 16.16 units, so a closing point has to be
    // stored at precisely the start's position.
    bool starts = true;
    int32_t sx = 0, sy = 0, first = 0;
    for (int32_t i = 0; i <= last && i < int32_t(points.size()); ++i) {
        const EditorPoint& p = points[size_t(i)];
        bool closes = false;
        if (starts) {
            sx = p.centerX;
            sy = p.centerY;
            first = i;
            starts = false;
        } else if (p.centerX == sx && p.centerY == sy) {
            closes = true;
            starts = true;
        }
        if (visit(i, first, closes)) return;
    }
}

}  // namespace

// Finds the other point at the same centre as a, provided a lies in a closed shape. For centres A,
// B, C, A, points 0 and 3 are each other's partner and point 1 has none. In an open shape, or for
// an index out of range, the answer is -1.
int32_t SplineMaskEditor::Partner(int32_t a) const {
    const int32_t n = int32_t(fPoints.size());
    if (a < 0 || a >= n) return -1;
    const EditorPoint& pa = fPoints[size_t(a)];
    int32_t candidate = -1, partner = -1;
    WalkShapes(fPoints, n - 1, [&](int32_t i, int32_t first, bool closes) {
        const EditorPoint& p = fPoints[size_t(i)];
        if (i != a && p.centerX == pa.centerX && p.centerY == pa.centerY) candidate = i;
        // The answer is settled when the shape holding a closes, because a start point's twin is
        // met only there.
        if (closes && a >= first && a <= i) {
            partner = candidate;
            return true;
        }
        return false;
    });
    return partner;
}

int32_t SplineMaskEditor::ShapeStart(int32_t k) const {
    // Each visit overwrites start, so after the walk it belongs to k's shape. With no points, 0 is
    // returned.
    int32_t start = 0;
    WalkShapes(fPoints, k, [&](int32_t, int32_t first, bool) {
        start = first;
        return false;
    });
    return start;
}

// ---------------------------------------------------------------- selection and marks

void SplineMaskEditor::Select(int32_t a) {
    // Adds a point and its partner to the selection without clearing it. Taking both makes a
    // closed shape's start and closing point move together, so the shape stays closed. A partner
    // of -1 is dropped by the range test, and a repeated index is entered once.
    auto add = [this](int32_t i) {
        if (i < 0 || i >= int32_t(fPoints.size())) return;
        if (std::find(fSelection.begin(), fSelection.end(), i) == fSelection.end()) fSelection.push_back(i);
        fPoints[size_t(i)].selected = 1;
    };
    add(a);
    add(Partner(a));
}

// The list and the per-point flags state the same thing twice and have to be cleared together.
void SplineMaskEditor::ClearSelection() {
    fSelection.clear();
    for (EditorPoint& p : fPoints) p.selected = 0;
}

// This is the condition for extending an open shape. A closing point is selected along with its
// partner, which makes two entries, so a finished shape is not extended by the next click.
bool SplineMaskEditor::OnlyLastSelected() const {
    return fSelection.size() == 1 && fSelection[0] == int32_t(fPoints.size()) - 1;
}

bool SplineMaskEditor::SelectionIsExactly(int32_t d) const {
    // The two indices may have been entered in either order, so both are accepted.
    const int32_t partner = Partner(d);
    if (partner < 0) return fSelection.size() == 1 && fSelection[0] == d;
    return fSelection.size() == 2 && ((fSelection[0] == d && fSelection[1] == partner) ||
                                      (fSelection[0] == partner && fSelection[1] == d));
}

// The answer tells Hover whether the picture changed; the same holds for the two marking methods
// below.
bool SplineMaskEditor::ClearHover() {
    bool changed = false;
    for (EditorPoint& p : fPoints) {
        changed |= p.hover != 0;
        p.hover = 0;
    }
    return changed;
}

bool SplineMaskEditor::MarkHoverPoint(int32_t r) {
    // Where two points share a centre, the higher index is marked because it is drawn later and
    // covers the other. With partners 0 and 3, point 3 gets the mark; without a partner the -1
    // loses to r.
    const int32_t m = std::max(r, Partner(r));
    bool changed = false;
    for (int32_t i = 0; i < int32_t(fPoints.size()); ++i) {
        const uint8_t want = i == m ? 1 : 0;
        changed |= fPoints[size_t(i)].hover != want;
        fPoints[size_t(i)].hover = want;
    }
    return changed;
}

bool SplineMaskEditor::MarkHoverSegment(int32_t t) {
    // Segment t runs from point t to t + 1, and each end is replaced by its higher partner as in
    // MarkHoverPoint.
    const int32_t a = std::max(t, Partner(t)), b = std::max(t + 1, Partner(t + 1));
    bool changed = false;
    for (int32_t i = 0; i < int32_t(fPoints.size()); ++i) {
        const uint8_t want = i == a || i == b ? 1 : 0;
        changed |= fPoints[size_t(i)].hover != want;
        fPoints[size_t(i)].hover = want;
    }
    return changed;
}

int32_t SplineMaskEditor::ReadModifiers() const {
    // Other modifier bits are masked off so that Hover can compare the result for equality.
    return GetOverlayModifiers() & int32_t(kModifierShift | kModifierControl | kModifierAlt);
}

int32_t SplineMaskEditor::Tick() const {
    const uint32_t ms = gClock ? gClock() : SteadyMillis();
    // Converts milliseconds to sixtieths of a second: 1000 ms gives 60 ticks.
    return int32_t(float(ms) * 0.06f);
}

// The mirror is refreshed after the commit whether or not anything was written, so indices and
// positions follow what the data then holds.
bool SplineMaskEditor::Commit() {
    const bool written = fData && fData->CommitSplineEdits();
    Synchronize();
    return written;
}

// ---------------------------------------------------------------- pointer events

int32_t SplineMaskEditor::Press(double x, double y) {
    if (fState == kSplineEditorOff) return 0;
    // A press while a gesture is still open just ends it, leaving the data as it is and asking for
    // a redraw.
    if (fState != kSplineEditorIdle) {
        fState = kSplineEditorIdle;
        return 1;
    }
    if (!fData) return 0;
    const int32_t mods = ReadModifiers();
    // The keys are latched here and stay in force until Release, so letting go of Alt during a
    // drag doesn't change what the drag does.
    fShiftAtPress = (mods & kModifierShift) != 0;
    fAltAtPress = (mods & kModifierAlt) != 0;
    int32_t part = 0;
    // Points win over the curve: a segment is looked for only when no part is in reach, and empty
    // space is what remains.
    const int32_t d = Pick(ToWindowX(x), ToWindowY(y), &part);
    if (d < 0) {
        const int32_t t = SegmentAt(x, y);
        if (t < 0) {
            // A click on empty space adds a point when nothing is selected or when just the last
            // point is; with another selection it only deselects. After a shape is closed it thus
            // takes one click to deselect and another to start the next shape.
            if (fSelection.empty() || OnlyLastSelected()) {
                fLastX = x;
                fLastY = y;
                if (fData->AppendPoint(x, y)) {
                    // Both handles begin on the centre. The gesture continues as a drag of the
                    // next handle, so moving before the release pulls out a mirrored pair.
                    EditorPoint p;
                    p.centerX = p.nextX = p.prevX = ToWindowX(x);
                    p.centerY = p.nextY = p.prevY = ToWindowY(y);
                    p.mirrored = p.linked = 1;
                    fPoints.push_back(p);
                    // Makes Release store the point as new.
                    fJustAdded = true;
                    ClearSelection();
                    const int32_t last = int32_t(fPoints.size()) - 1;
                    Select(last);
                    fState = kSplineEditorHandle;
                    fHitPart = 2;
                    fDragCopy = fPoints[size_t(last)];
                    fDragCopy.handlesShown = fDragCopy.mirrored = fDragCopy.linked = 1;
                    fDragActive = true;
                    fDragIndex = last;
                }
            } else {
                ClearSelection();
                fState = kSplineEditorIdle;
            }
        } else {
            if (fAltAtPress) {
                ClearSelection();
                // Holds the segment's index only to mark the gesture; the split itself is made in
                // Release, which searches the curve again.
                fSelection.push_back(t);
                fState = kSplineEditorInsertPending;
            } else {
                // With Shift the earlier selection is kept and the segment's two ends are added to
                // it.
                if (!fShiftAtPress) ClearSelection();
                Select(t);
                Select(t + 1);
                fState = kSplineEditorMoving;
            }
            fLastX = x;
            fLastY = y;
        }
    } else {
        fHitPart = part;
        const SplinePoint& s = fData->GetPoint(d);
        // From here on the position is the point's stored centre, not the pointer. It becomes
        // fLastX and fLastY, so the first drag step brings the centre to the pointer.
        x = s.cx;
        y = s.cy;
        EditorPoint& p = fPoints[size_t(d)];
        if (fAltAtPress && part == 1) {
            // Nothing is deleted yet; Release checks that the pointer is still on this point.
            fState = kSplineEditorDeletePending;
            ClearSelection();
            fSelection.push_back(d);
            p.selected = 1;
        } else if (fAltAtPress) {
            Select(d);
            fState = kSplineEditorHandle;
            // With linked off and Alt latched, DragHandle moves the held handle and leaves the
            // opposite one alone.
            p.linked = 0;
            fDragCopy = p;
            fDragIndex = d;
            fDragActive = true;
        } else if (!fShiftAtPress) {
            if (OnlyLastSelected()) {
                const int32_t last = int32_t(fPoints.size()) - 1;
                // Clicking the centre of the open shape's start closes the shape. The new point
                // takes the start's stored centre, so both convert to the same window position,
                // which is what WalkShapes compares.
                if (d == ShapeStart(last) && part == 1) {
                    if (fData->AppendPoint(x, y)) {
                        EditorPoint closing = FromData(fData->GetLastIndex());
                        closing.handlesShown = 0;
                        fPoints.push_back(closing);
                        fJustAdded = true;
                        ClearSelection();
                        Select(int32_t(fPoints.size()) - 1);
                    }
                } else {
                    ClearSelection();
                }
            } else if (!SelectionIsExactly(d)) {
                ClearSelection();
            }
            // The reference is taken afresh because the push_back above may have moved the
            // vector's storage and left p dangling.
            EditorPoint& q = fPoints[size_t(d)];
            if (part != 1) {
                fState = kSplineEditorHandle;
                fDragCopy = q;
                fDragCopy.handlesShown = 1;
                fDragIndex = d;
                fDragActive = true;
            } else {
                fState = kSplineEditorMoving;
            }
        } else if (part == 1) {
            ClearSelection();
            fState = kSplineEditorHandle;
            // Shift on a centre discards both handles and starts a fresh mirrored pair, which the
            // drag then pulls out through part 2.
            p.linked = p.mirrored = 1;
            p.nextX = p.prevX = p.centerX;
            p.nextY = p.prevY = p.centerY;
            fDragCopy = p;
            fDragIndex = d;
            fDragActive = true;
            fHitPart = 2;
            StorePoint(d, p);
        } else {
            ClearSelection();
            fState = kSplineEditorHandle;
            // Shift on a handle switches mirroring. With it off, the opposite handle still turns
            // along but keeps its own length.
            p.mirrored = p.mirrored ? 0 : 1;
            fDragCopy = p;
            fDragIndex = d;
            fDragActive = true;
            StorePoint(d, p);
        }
        Select(d);
        fLastX = x;
        fLastY = y;
    }
    return 1 | Hover(x, y);
}

// Shifts each selected point and both its handles by the pointer's movement since the last step.
// In a frame 200 wide a movement of 0.01 is 2 pixels, or 131072 units. Results are stored at each
// step, and Release commits them.
int32_t SplineMaskEditor::MoveSelected(double x, double y) {
    if (fSelection.empty() || (x == fLastX && y == fLastY)) return 0;
    const double dx = x - fLastX, dy = y - fLastY;
    // One whole-unit offset is used for the entire selection, so partners that shared a centre
    // still share it exactly afterwards.
    const int32_t wdx = int32_t(double(fRight - fLeft) * 65536.0 * dx + 0.5);
    const int32_t wdy = int32_t(double(fBottom - fTop) * 65536.0 * dy + 0.5);
    for (int32_t i : fSelection) {
        if (i < 0 || i >= int32_t(fPoints.size())) continue;
        EditorPoint& p = fPoints[size_t(i)];
        p.centerX += wdx, p.nextX += wdx, p.prevX += wdx;
        p.centerY += wdy, p.nextY += wdy, p.prevY += wdy;
        StorePoint(i, p);
    }
    fLastX = x;
    fLastY = y;
    return 1;
}

// Turns and stretches the held handle about its centre until it reaches the pointer, then treats
// the other handle by the point's flags. With centre (0.5, 0.5), a handle at (0.6, 0.5) dragged to
// (0.5, 0.7) turns by 90 degrees. An opposite handle at (0.2, 0.5) goes to (0.5, 0.3) if linked
// and mirrored, and otherwise to (0.5, 0.2), or stays put under Alt.
int32_t SplineMaskEditor::DragHandle(double x, double y) {
    if (fSelection.empty() || (x == fLastX && y == fLastY)) return 0;
    for (int32_t c : fSelection) {
        if (c < 0 || c >= int32_t(fPoints.size()) || c >= fData->GetPointCount()) continue;
        EditorPoint& e = fPoints[size_t(c)];
        SplinePoint s = fData->GetPoint(c);
        const bool previous = fHitPart == 3;
        // These references point into the local copy s, so the data changes only at SetPoint
        // below.
        double& hx = previous ? s.px : s.nx;
        double& hy = previous ? s.py : s.ny;
        double& ox = previous ? s.nx : s.px;
        double& oy = previous ? s.ny : s.py;
        const double turn = std::atan2(y - s.cy, x - s.cx) - std::atan2(hy - s.cy, hx - s.cx);
        const double grow = std::hypot(x - s.cx, y - s.cy) - std::hypot(hx - s.cx, hy - s.cy);
        // The old angle and length have to be read before hx and hy are overwritten.
        const double oldAngle = std::atan2(hy - s.cy, hx - s.cx);
        const double length = std::hypot(hx - s.cx, hy - s.cy) + grow;
        hx = s.cx + std::cos(oldAngle + turn) * length;
        hy = s.cy + std::sin(oldAngle + turn) * length;
        if (e.linked && e.mirrored) {
            ox = 2.0 * s.cx - hx;
            oy = 2.0 * s.cy - hy;
        } else if (!fAltAtPress) {
            const double otherAngle = std::atan2(oy - s.cy, ox - s.cx);
            const double otherLength = std::hypot(ox - s.cx, oy - s.cy);
            ox = s.cx + std::cos(otherAngle + turn) * otherLength;
            oy = s.cy + std::sin(otherAngle + turn) * otherLength;
        }
        e.nextX = ToWindowX(s.nx), e.nextY = ToWindowY(s.ny);
        e.prevX = ToWindowX(s.px), e.prevY = ToWindowY(s.py);
        // Release writes fDragCopy back over the point, so the copy must follow each step or the
        // old handles would return.
        if (c == fDragIndex) {
            fDragCopy.nextX = e.nextX, fDragCopy.nextY = e.nextY;
            fDragCopy.prevX = e.prevX, fDragCopy.prevY = e.prevY;
        }
        s.linked = e.linked;
        s.mirrored = e.mirrored;
        fData->SetPoint(c, s);
    }
    fLastX = x;
    fLastY = y;
    return 1;
}

int32_t SplineMaskEditor::Drag(double x, double y) {
    if (fState == kSplineEditorOff) return 0;
    // In the two pending states a drag changes no point; only Hover runs.
    int32_t step = 0;
    if (fState == kSplineEditorMoving) step = MoveSelected(x, y);
    else if (fState == kSplineEditorHandle) step = DragHandle(x, y);
    return step | Hover(x, y);
}

// Splits the curve under the position without changing its form and answers whether a point was
// added. The segment is cut at u, the new point takes the inner handles, and the neighbours'
// facing handles are shortened.
bool SplineMaskEditor::InsertOnCurve(double x, double y) {
    double t = 0.0;
    const int32_t k = SegmentAt(x, y, &t);
    if (k < 0 || k + 1 >= kInsertLimit) return false;
    const std::vector<Normal> c = CurvePoints();
    const Normal& a = c[size_t(k)];
    const Normal& b = c[size_t(k + 1)];
    // Takes the fraction within the segment out of t, such as 0.35 from 2.35.
    const double u = std::clamp(t - k, 0.0, 1.0);
    // de Casteljau at u.
    const double q0x = Lerp(a.cx, a.nx, u), q0y = Lerp(a.cy, a.ny, u);
    const double q1x = Lerp(a.nx, b.px, u), q1y = Lerp(a.ny, b.py, u);
    const double q2x = Lerp(b.px, b.cx, u), q2y = Lerp(b.py, b.cy, u);
    const double r0x = Lerp(q0x, q1x, u), r0y = Lerp(q0y, q1y, u);
    const double r1x = Lerp(q1x, q2x, u), r1y = Lerp(q1y, q2y, u);
    SplinePoint p;
    p.cx = Lerp(r0x, r1x, u);
    p.cy = Lerp(r0y, r1y, u);
    p.px = r0x, p.py = r0y;
    p.nx = r1x, p.ny = r1y;
    // The two handles are u and 1 - u parts of one line, so they are of equal length only at the
    // middle. Left linked and mirrored, the next drag would force them equal and bend the curve.
    p.linked = p.mirrored = 0;
    p.isNew = 1;
    // The count before and after shows whether the data took the point.
    const int32_t before = fData->GetPointCount();
    fData->InsertPoint(k, p);
    if (fData->GetPointCount() == before) return false;
    Commit();
    // After the insertion the old end of the segment is at k + 2, with the new point between it
    // and k.
    if (k + 2 < fData->GetPointCount()) {
        SplinePoint left = fData->GetPoint(k);
        left.nx = q0x, left.ny = q0y;
        left.linked = left.mirrored = 0;
        fData->SetPoint(k, left);
        SplinePoint right = fData->GetPoint(k + 2);
        right.px = q2x, right.py = q2y;
        right.linked = right.mirrored = 0;
        fData->SetPoint(k + 2, right);
    }
    // Brings the neighbours' new handles into fPoints, since the refresh inside Commit came before
    // they were set.
    Synchronize();
    return true;
}

int32_t SplineMaskEditor::Release(double x, double y) {
    if (fState == kSplineEditorOff) return 0;
    fHint.pending = 0;
    int32_t part = 0;
    const int32_t picked = Pick(ToWindowX(x), ToWindowY(y), &part);
    // A release within reach of a point uses that point's stored centre in place of the pointer's
    // position.
    if (picked >= 0 && fData) {
        x = fData->GetPoint(picked).cx;
        y = fData->GetPoint(picked).cy;
    }
    int32_t answer = 0;
    switch (fState) {
    case kSplineEditorMoving:
        MoveSelected(x, y);
        Commit();
        answer = 1;
        fState = kSplineEditorIdle;
        break;
    case kSplineEditorDeletePending: {
        bool changed = false;
        // The deletion goes ahead only if the pointer is still on the pressed point and that point
        // alone is selected.
        if (fAltAtPress && fSelection.size() == 1 && picked == fSelection[0] && fData) {
            const int32_t before = fData->GetPointCount();
            fData->DeletePoint(picked);
            Commit();
            // Comparing the counts tells a real deletion from one the data did not carry out.
            changed = fData->GetPointCount() != before;
        }
        ClearSelection();
        answer = changed ? 1 : 0;
        fState = kSplineEditorIdle;
        break;
    }
    case kSplineEditorInsertPending: {
        bool changed = false;
        if (fAltAtPress && fData) changed = InsertOnCurve(x, y);
        ClearSelection();
        answer = changed ? 1 : 0;
        fState = kSplineEditorIdle;
        break;
    }
    case kSplineEditorHandle:
        if (fDragIndex >= 0 && fDragIndex < int32_t(fPoints.size())) {
            // The copy may have been taken before Select ran in Press, so its flag could still be
            // 0 and would unmark the point.
            fDragCopy.selected = 1;
            fPoints[size_t(fDragIndex)] = fDragCopy;
            StorePoint(fDragIndex, fDragCopy, fJustAdded);
        }
        fDragActive = false;
        answer = 1;
        fState = kSplineEditorIdle;
        break;
    default: answer = 0; break;
    }
    // Hover updates no marks or hints while fHitPart is set, so it has to be cleared for them to
    // resume.
    fHitPart = 0;
    fJustAdded = false;
    fShiftAtPress = fAltAtPress = false;
    return answer;
}

// Updates the marks and hint for a pointer position and answers 1 when a redraw is needed. It has
// to be called repeatedly even when the pointer rests, because a hint becomes visible only on a
// call made after the delay.
int32_t SplineMaskEditor::Hover(double x, double y) {
    if (fState == kSplineEditorOff) {
        fHint.pending = 0;
        return 0;
    }
    const int32_t wx = ToWindowX(x), wy = ToWindowY(y);
    bool moved = false;
    if (wx != fHint.x || wy != fHint.y) {
        fHint.x = wx;
        fHint.y = wy;
        // Any movement restarts the delay.
        fHint.tick = Tick();
        moved = true;
    }
    if (fHitPart != 0) return 0;
    bool changed = false;
    if (moved) {
        const int32_t mods = ReadModifiers();
        // These are exact matches. Control alone or Shift with Alt fits none of them and leaves
        // the pending hint as it was.
        const bool none = mods == 0, shift = mods == int32_t(kModifierShift), alt = mods == int32_t(kModifierAlt);
        int32_t part = 0;
        const int32_t r = Pick(wx, wy, &part);
        const int32_t n = int32_t(fPoints.size());
        if (r >= 0) {
            changed |= MarkHoverPoint(r);
            if (none) {
                // The same test as the closing click in Press, so the hint promises what the click
                // would do.
                if (OnlyLastSelected() && r == ShapeStart(n - 1) && part == 1) fHint.pending = kHintClose;
                else fHint.pending = fState == kSplineEditorMoving ? kHintDrag : kHintSelect;
            } else if (alt) {
                fHint.pending = fState == kSplineEditorIdle && part == 1 ? kHintDelete : kHintDrag;
            } else if (shift) {
                fHint.pending = fState == kSplineEditorIdle ? kHintSelect : kHintConstrain;
            }
        } else if (const int32_t t = SegmentAt(x, y); t >= 0) {
            // With Alt the hover marks are left alone, since the gesture concerns the curve and
            // not its end points.
            if (alt) {
                fHint.pending = kHintInsert;
            } else {
                changed |= MarkHoverSegment(t);
                if (none || shift) fHint.pending = kHintDrag;
            }
        } else if (n == 0) {
            if (none || shift || alt) fHint.pending = kHintClickToStart;
        } else {
            changed |= ClearHover();
            // Follows the rule for clicks on empty space in Press: add after the last point, start
            // when nothing is selected, otherwise no hint.
            if (none || shift || alt)
                fHint.pending = OnlyLastSelected() ? kHintAdd : (fSelection.empty() ? kHintClickToStart : kHintNone);
        }
    }
    // If the pointer stopped at tick 100, a call at tick 129 shows nothing and one at tick 130
    // shows the hint. The next movement makes the difference small again and hides it.
    const int32_t since = Tick() - fHint.tick;
    if (since >= kHintDelayTicks && fHint.shown == 0) {
        changed |= fHint.pending != 0;
        fHint.shown = fHint.pending;
    } else if (since < kHintDelayTicks && fHint.shown != 0) {
        fHint.shown = 0;
        changed = true;
    }
    return changed ? 1 : 0;
}

// ---------------------------------------------------------------- drawing

void SplineMaskEditor::DrawWithGdi(GdiPort& port) {
    // Has to come before the count is read, as it may resize fPoints.
    Synchronize();
    kivplat::DeviceContext* dc = port.GetDC();
    if (!dc) return;
    // The pen and brush belong to the port's other users too, so they are put back after the
    // points are drawn.
    const kivplat::PenDesc savedPen = dc->GetPen();
    const kivplat::BrushDesc savedBrush = dc->GetBrush();
    const int32_t n = int32_t(fPoints.size());
    if (n >= 2) {
        dc->SelectPen(kivplat::PenDesc{kivplat::kPenSolid, 1, kYellow});
        dc->MoveTo(WholePixel(fPoints[0].centerX), WholePixel(fPoints[0].centerY));
        for (int32_t i = 1; i < n; ++i) {
            const EditorPoint& a = fPoints[size_t(i - 1)];
            const EditorPoint& b = fPoints[size_t(i)];
            for (int32_t j = 1; j <= kDrawSteps; ++j) {
                double x = 0, y = 0;
                // Works in 16.16 units throughout and rounds to pixels only at the end, so
                // rounding doesn't build up along the curve.
                Bezier(a.centerX, a.centerY, a.nextX, a.nextY, b.prevX, b.prevY, b.centerX, b.centerY,
                       double(j) / kDrawSteps, x, y);
                dc->LineTo(WholePixel(int32_t(std::lround(x))), WholePixel(int32_t(std::lround(y))));
            }
        }
    }
    // Draws a square of kSquareHalf pixels around a position. It leaves its own pen selected,
    // which is why the loop below selects the red pen again for each point.
    auto square = [&](int32_t fx, int32_t fy, kivplat::ColorRef colour, bool filled) {
        const int32_t x = WholePixel(fx), y = WholePixel(fy);
        if (filled) dc->FillRect(x - kSquareHalf, y - kSquareHalf, x + kSquareHalf + 1, y + kSquareHalf + 1, colour);
        dc->SelectPen(kivplat::PenDesc{kivplat::kPenSolid, 1, colour});
        dc->MoveTo(x - kSquareHalf, y - kSquareHalf);
        dc->LineTo(x + kSquareHalf, y - kSquareHalf);
        dc->LineTo(x + kSquareHalf, y + kSquareHalf);
        dc->LineTo(x - kSquareHalf, y + kSquareHalf);
        dc->LineTo(x - kSquareHalf, y - kSquareHalf);
    };
    dc->SelectBrush(kivplat::BrushDesc{});
    for (const EditorPoint& p : fPoints) {
        const kivplat::ColorRef colour = p.hover ? kYellow : kRed;
        if (p.handlesShown) {
            dc->SelectPen(kivplat::PenDesc{kivplat::kPenSolid, 1, kRed});
            dc->MoveTo(WholePixel(p.nextX), WholePixel(p.nextY));
            dc->LineTo(WholePixel(p.centerX), WholePixel(p.centerY));
            dc->LineTo(WholePixel(p.prevX), WholePixel(p.prevY));
            square(p.nextX, p.nextY, colour, false);
            square(p.prevX, p.prevY, colour, false);
        }
        // Drawn after the handles so that the centre stays visible when they lie on it. A filled
        // square means selected.
        square(p.centerX, p.centerY, colour, p.selected != 0);
    }
    dc->SelectPen(savedPen);
    dc->SelectBrush(savedBrush);
    if (fHint.shown != 0) {
        int32_t length = 0;
        const char* text = SplineHintText(fHint.shown, &length);
        // Each setter returns the previous value, which is restored after the text.
        const kivplat::ColorRef savedText = dc->SetTextColor(kYellow);
        const kivplat::ColorRef savedBack = dc->SetBackColor(kGrey);
        const int32_t savedMode = dc->SetBackgroundMode(kivplat::kBackgroundOpaque);
        const int32_t x = WholePixel(fHint.x), y = WholePixel(fHint.y);
        // The opaque background: the text's box on the baseline.
        dc->FillRect(x, y - 11, x + dc->TextWidth(text, length), y + 3, kGrey);
        dc->MoveTo(x, y);
        dc->DrawText(text, length);
        dc->SetTextColor(savedText);
        dc->SetBackColor(savedBack);
        dc->SetBackgroundMode(savedMode);
    }
}

// ---------------------------------------------------------------- outline and image

EditorPoint SplineMaskEditor::DrawnPoint(int32_t i) const {
    // During a handle drag the point and its partner both take the copy's geometry, while hover
    // and selection remain each point's own. The index must be valid in fPoints.
    if (fDragActive && fDragIndex >= 0 && (i == fDragIndex || i == Partner(fDragIndex))) {
        EditorPoint p = fDragCopy;
        const EditorPoint& own = fPoints[size_t(i)];
        p.hover = own.hover;
        p.selected = own.selected;
        return p;
    }
    return fPoints[size_t(i)];
}

std::unique_ptr<VectorPicture> SplineMaskEditor::BuildOutline(const Mapping* mapping) const {
    const int32_t n = int32_t(fPoints.size());
    // A single point makes no curve, so callers have to be ready for null.
    if (n < 2 || n > kSplineMaxPoints) return nullptr;
    VectorPath path;
    PathContour* contour = nullptr;
    EditorPoint start;
    for (int32_t i = 0; i < n; ++i) {
        const EditorPoint p = DrawnPoint(i);
        // No open contour means that this point begins one; it has no curve leading to it, so the
        // loop goes on.
        if (!contour) {
            contour = &path.MoveTo(p.centerX, p.centerY);
            start = p;
            continue;
        }
        const EditorPoint q = DrawnPoint(i - 1);
        // A point with hidden handles uses its centre as the control point. If both ends do so,
        // the segment is a straight line.
        const int32_t c1x = q.handlesShown ? q.nextX : q.centerX, c1y = q.handlesShown ? q.nextY : q.centerY;
        const int32_t c2x = p.handlesShown ? p.prevX : p.centerX, c2y = p.handlesShown ? p.prevY : p.centerY;
        contour->CubicTo(c1x, c1y, c2x, c2y, p.centerX, p.centerY);
        // A point back at the contour's start closes it; the next starts anew.
        if (p.centerX == start.centerX && p.centerY == start.centerY) contour = nullptr;
    }
    auto picture = std::make_unique<VectorPicture>();
    std::unique_ptr<VectorShape> shape = NewShapeFromPath(path);
    // Without a mapping the outline stays in 16.16 window units.
    if (mapping) shape->Transform(*mapping);
    picture->AddShape(std::move(shape), 0);
    return picture;
}

namespace {

// These hold alpha in the top byte and red above blue, unlike the GDI colours near the top.
constexpr uint32_t kImageYellow = 0xFFFFFF00u;
constexpr uint32_t kImageRed = 0xFFFF0000u;
constexpr uint32_t kImageGrey = 0xFF808080u;
constexpr Fixed kStrokeWidth = 0x18000;  // 1.5 pixels

void StrokeLine(const RasterTarget& target, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour) {
    // Handles resting on their centre give a line without length, which is skipped.
    if (x0 == x1 && y0 == y1) return;
    VectorPath path;
    path.MoveTo(x0, y0).LineTo(x1, y1);
    std::unique_ptr<VectorShape> line = NewShapeFromPath(path);
    line->SetFillType(2);
    line->SetPenWidth(kStrokeWidth);
    line->SetColor(colour);
    line->Draw(target, 0);
}

}  // namespace

// Clears the image and, if asked, draws the outline, the handles and the hint over the empty
// background. An image that is not 32 bits deep, has no pixels or has no size is left untouched.
void SplineMaskEditor::DrawIntoImage(XIImage& image, bool drawOutline) {
    if (image.GetWidth() <= 0 || image.GetHeight() <= 0 || image.GetBitDepth() != 32 || !image.GetBaseAddress())
        return;
    RasterTarget target;
    InitRasterTarget(target, image);
    // With 100 rows of 400 bytes the base moves on by 39600 and the step becomes -400, so row 0 is
    // the last one in memory.
    if (image.IsBottomUp()) {
        // Rows run upwards in memory: the drawing stays upright.
        target.base = static_cast<uint8_t*>(target.base) + intptr_t(target.rowBytes) * (image.GetHeight() - 1);
        target.rowBytes = -target.rowBytes;
    }
    FixedRect all;
    all.left = 0;
    all.top = 0;
    // 32767 is the largest whole number that 16.16 holds, so larger sizes are capped before the
    // conversion.
    all.right = IntToFixed(std::min(image.GetWidth(), 32767));
    all.bottom = IntToFixed(std::min(image.GetHeight(), 32767));
    // The clearing also happens when drawOutline is false, so such a call yields an empty image.
    target.FillRect(all, 0);
    if (drawOutline) {
        Synchronize();
        if (std::unique_ptr<VectorPicture> outline = BuildOutline()) {
            // BuildOutline puts everything in one shape, so setting the pen on shape 0 covers all
            // contours.
            VectorShape& shape = outline->Shape(0);
            shape.SetFillType(2);
            shape.SetPenWidth(kStrokeWidth);
            shape.SetColor(kImageYellow);
            outline->Draw(target, 0);
        }
        for (int32_t i = 0; i < int32_t(fPoints.size()); ++i) {
            const EditorPoint& own = fPoints[size_t(i)];
            // During a handle drag the selected points show the drag copy's
            // handles.
            const EditorPoint p = fState == kSplineEditorHandle && own.selected && fDragActive ? DrawnPoint(fDragIndex)
                                                                                                : DrawnPoint(i);
            // The colour comes from the point itself, even where the handles come from the drag
            // copy.
            const uint32_t colour = own.hover ? kImageYellow : kImageRed;
            if (own.handlesShown) {
                StrokeLine(target, own.centerX, own.centerY, p.nextX, p.nextY, kImageRed);
                StrokeLine(target, own.centerX, own.centerY, p.prevX, p.prevY, kImageRed);
                DrawPointHandle(p.nextX, p.nextY, false, colour, target);
                DrawPointHandle(p.prevX, p.prevY, false, colour, target);
            }
            DrawPointHandle(own.centerX, own.centerY, own.selected != 0, colour, target);
        }
        // No font is loaded when the editor was set up for GDI drawing, so the hint is left out
        // then.
        if (fHint.shown != 0 && fHintFont) {
            // Held to the end of this block, so it covers both the text layout and the drawing.
            KIV7_AVX::StLock lock(FontMutex(), 0x7FFFFFFF);
            int32_t length = 0;
            const char* text = SplineHintText(fHint.shown, &length);
            // The hint texts are plain ASCII, so widening each character gives valid UTF-16.
            std::vector<uint16_t> units(text, text + length);
            TextFace face;
            std::vector<std::unique_ptr<BaseFaceLayer>> layers;
            layers.push_back(std::make_unique<FillFaceLayer>(1, kImageYellow));
            face.ReplaceLayers(-1, 0, std::move(layers));
            TextShape shape;
            shape.SetFont(fHintFont);
            shape.SetSize(IntToFixed(10));
            shape.SetFace(face);
            // The text starts 10 pixels to the right of the pointer position and 10 above it.
            shape.SetTextUnicode(length, units.data(), FixedPoint{fHint.x + IntToFixed(10), fHint.y - IntToFixed(10)});
            VectorPicture picture;
            shape.AppendToPicture(picture);
            // The box can be sized only after the text is laid out, yet must be painted before it,
            // so the text goes into a picture first and is drawn last.
            const FixedRect b = picture.GetBounds();
            if (!b.Empty()) {
                FixedRect box = b;
                box.left -= IntToFixed(2);
                box.top -= IntToFixed(2);
                box.right += IntToFixed(3);
                box.bottom += IntToFixed(3);
                target.FillRect(box, kImageGrey);
                picture.Draw(target, 0);
            }
        }
    }
    // Runs once over the finished pixels; anything drawn after it would not be premultiplied.
    target.Premultiply();
}

KIV_END_DEPTH
