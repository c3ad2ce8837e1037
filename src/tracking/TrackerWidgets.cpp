/*
 * Hit-tests, drags and draws the tracker's boxes, with gTracker linking widgets that live for one
 * event only. Hovering and clicking both go through HitTest, which stores the part under the mouse
 * for each track. MouseDown adds the point and widths at the click, and each Drag puts parts and
 * origin back into fresh widgets before one box does the work. Draw reads the same parts to
 * highlight them. A drag therefore depends on an earlier MouseDown, and the last drag event clears
 * the state.
 */
#include "tracking/TrackerWidgets.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "XPlatform/Classes/AERecords.h"
#include "params/FrameworkIds.h"
#include "shell/controls/AEControl.h"
#include "shell/FilterShell.h"
#include "tracking/AEMotionTrackerFilter.h"

KIV_BEGIN_DEPTH

namespace {

// The drag state of the tracker's handles, one gesture at a time (events
// arrive on the host's user-interface thread).
struct TrackerDragState {
    // Part codes: 0 none, 1 inside, 2 to 5 the top, bottom, left and right edges, 6 to 9 the top
    // left, top right, bottom left and bottom right corners.
    int32_t targetHit[4] = {0, 0, 0, 0};
    int32_t searchHit[4] = {0, 0, 0, 0};
    OverlayPoint start{};
    int32_t startTarget = -1;
    int32_t startSearch = -1;
    // Set when the click found the target within 4 of the search width; it lets the target grow
    // past the usual limit.
    bool searchAtMinimum = false;
};
TrackerDragState gTracker;

// Rounds halves up, 12.5 to 13; without a shell or the parameter the width is 0.
int32_t WidthOf(FilterShell* shell, int32_t id) {
    return shell && shell->HasParam(id) ? int32_t(std::floor(shell->GetFloat(id) + 0.5f)) : 0;
}

}  // namespace

void ResetTrackerOverlayState() { gTracker = TrackerDragState{}; }
int32_t TrackerTargetHit(int32_t track) { return track >= 0 && track < 4 ? gTracker.targetHit[track] : 0; }
int32_t TrackerSearchHit(int32_t track) { return track >= 0 && track < 4 ? gTracker.searchHit[track] : 0; }

// ---------------------------------------------------------------- one box

MTBoxWidget::MTBoxWidget(EventExtra* event, FilterShell* shell, int32_t targetId, int32_t searchId,
                         ParamPointWidget* point, int32_t kind, int32_t minimum, int32_t maximum, uint32_t color)
    : BoxWidget(event, shell), fKind(kind), fTargetId(targetId), fSearchId(searchId),
      fEditedId(kind == kSearch ? searchId : targetId), fPoint(point), fMaximum(maximum), fMinimum(minimum),
      fColor(color) {
    fLineWidth = 2;
}

void MTBoxWidget::GetColors(uint32_t& normal, uint32_t& highlighted) {
    normal = fColor;
    highlighted = fHighlightColor;
}

int32_t MTBoxWidget::GetTargetWidth() { return WidthOf(fShell, fTargetId); }
int32_t MTBoxWidget::GetSearchWidth() { return WidthOf(fShell, fSearchId); }

// Must be called before Drag, which works from these values and not from the current ones.
void MTBoxWidget::SetDragOrigin(OverlayPoint point, int32_t targetWidth, int32_t searchWidth) {
    fStart = point;
    fStartTarget = targetWidth;
    fStartSearch = searchWidth;
}

void MTBoxWidget::GetCorners(OverlayPoint& c0, OverlayPoint& c1, OverlayPoint& c2, OverlayPoint& c3) {
    const OverlayPoint p = fPoint ? fPoint->GetPoint() : OverlayPoint{};
    const float y = std::floor(p.v + 0.5f), x = std::floor(p.h + 0.5f);
    // Widths are measured against the shorter layer side, held to at least 1 for a layer without a
    // size.
    const float d = float(std::max(1, std::min(fLayerWidth, fLayerHeight)));
    // A search box is not drawn smaller than its target, even when its parameter is.
    const int32_t width = fKind == kSearch ? std::max(GetSearchWidth(), GetTargetWidth()) : GetTargetWidth();
    const float half = float(BoxHalfSize(float(width), d));
    const float aspect = GetPixelAspect() > 0.0f ? GetPixelAspect() : 1.0f;
    const float top = y - half - 1.0f, bottom = y + half + 1.0f;
    // Only the horizontal half is divided by the pixel aspect, and each side moves out by one
    // pixel: at x = 100 with half 20 and aspect 2, the box runs from 89 to 111.
    const float left = x - half / aspect - 1.0f, right = x + half / aspect + 1.0f;
    // This corner order fixes the part codes: corner k is part 6 + k in HitTestBox and in the
    // cases of Drag.
    c0 = LayerToFrame(OverlayPoint{top, left});
    c1 = LayerToFrame(OverlayPoint{top, right});
    c2 = LayerToFrame(OverlayPoint{bottom, left});
    c3 = LayerToFrame(OverlayPoint{bottom, right});
}

bool MTBoxWidget::HitTestBox(int32_t h, int32_t v) {
    Segment corners[4][2], middles[4];
    Layout(corners, middles);
    double best = 5.0;
    int32_t part = kBoxHitNone;
    const auto consider = [&](const Segment& s, int32_t candidate) {
        const double d = PointSegmentDistance(h, v, s.a.h, s.a.v, s.b.h, s.b.v);
        // Strictly less, so the handle considered first keeps a tie; the corners must stay ahead
        // of the edges below.
        if (d < best) {
            best = d;
            part = candidate;
        }
    };
    for (int32_t k : {0, 1, 3, 2}) {
        consider(corners[k][0], 6 + k);
        consider(corners[k][1], 6 + k);
    }
    for (int32_t e = 0; e < 4; ++e) consider(middles[e], 2 + e);
    if (part == kBoxHitNone) return BoxWidget::HitTestBox(h, v);
    fHit = part;
    return true;
}

bool MTBoxWidget::Drag(int32_t h, int32_t v) {
    const int32_t part = GetHit();
    if (part == kBoxHitNone || !fEvent || !fShell) return false;
    int32_t layer[2];
    FrameToLayerFixed(h, v, layer);
    // Layer positions are 16.16 fixed point, so a difference of 98304 is 1.5 pixels. The movement
    // is the whole way from the stored origin, not from the previous event.
    float dx = float(double(layer[0] - fEvent->data.extra[1]) / 65536.0);
    float dy = float(double(layer[1] - fEvent->data.extra[2]) / 65536.0);
    if (part == kBoxHitInside) {
        // Shift keeps the larger movement only: (10, 3) becomes (10, 0), and on a tie the
        // horizontal one is dropped.
        if (GetEventModifiers() & kModifierShift) (std::fabs(dx) <= std::fabs(dy) ? dx : dy) = 0.0f;
        // Adding the whole movement to the point at the click keeps errors from building up over
        // many events.
        if (fPoint) fPoint->SetPoint(OverlayPoint{fStart.v + dy, fStart.h + dx});
        return true;
    }
    const float d = float(std::max(1, std::min(fLayerWidth, fLayerHeight)));
    // The same maximum as in GetCorners, so the resize starts from the size that was drawn.
    const int32_t startSize = fKind == kSearch ? std::max(fStartTarget, fStartSearch) : fStartTarget;
    const float m = float(BoxHalfSize(float(startSize), d));
    float pixels;
    switch (part) {
    // Moving away from the centre grows the box: with m = 20, pulling the top edge up by 5 (dy =
    // -5) gives 25.
    case 2: pixels = m - dy; break;
    case 3: pixels = m + dy; break;
    case 4: pixels = m - dx; break;
    case 5: pixels = m + dx; break;
    // A corner follows the smaller outward movement: 8 left and 3 up from the top left adds 3, and
    // an inward movement on either axis shrinks the box.
    case 6: pixels = m + std::min(-dx, -dy); break;
    case 7: pixels = m + std::min(dx, -dy); break;
    case 8: pixels = m + std::min(-dx, dy); break;
    case 9: pixels = m + std::min(dx, dy); break;
    default: return false;
    }
    int32_t s = BoxWidthFromHalfSize(float(int32_t(pixels)), d);
    if (fKind == kSearch) {
        s = std::clamp(s, fMinimum, fMaximum);
    } else {
        const int32_t search = GetSearchWidth();
        int32_t upper = std::min(50, search - 4);
        // Normally the target stays 4 below the search width. With target 20 and search 24 at the
        // click, a drag to 26 is let through, up to 50; the first drag that fits again clears the
        // flag, and the usual limit holds from then on.
        if (gTracker.searchAtMinimum && search - 4 < s) upper = 50;
        else gTracker.searchAtMinimum = false;
        // The inner max keeps the bounds in order when the search width is under 7.
        s = std::clamp(s, 3, std::max(3, upper));
    }
    // Movements that round to the width already set do not write the parameter again.
    if (WidthOf(fShell, fEditedId) != s) fShell->SetFixedParam(fEditedId, float(s));
    return true;
}

// ---------------------------------------------------------------- all tracks

MotionTrackerOverlayWidget::MotionTrackerOverlayWidget(EventExtra* event, FilterShell* layer)
    : AEOverlay(event, layer) {
    // Leaves the track list empty, so the loops over tracks in the other methods do nothing.
    if (!layer) return;
    // The upper limit matches the four entries of the id table and of the drag state.
    const int32_t count = std::clamp(layer->GetTrackerPointCount(), 1, 4);
    fSharedWidths = layer->HasParam(kTrkSharedSizeId) && layer->GetCheckbox(kTrkSharedSizeId);
    fTracks.resize(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        const TrackerBoxIds& ids = kTrackerBoxIds[i];
        // Sharing replaces the width parameters only; each track keeps its own point and colours.
        const TrackerBoxIds& widths = fSharedWidths ? kTrackerBoxIds[0] : ids;
        Track& t = fTracks[size_t(i)];
        // Made before the boxes, which keep a bare pointer to it; the Track owns all three.
        t.point = std::make_unique<ParamPointWidget>(event, layer, ids.point, true);
        if (AEControl* control = layer->GetControlById(ids.point)) {
            std::string name;
            control->GetName(name);
            t.point->SetLabel(name.substr(0, 63));
        }
        const int32_t target = WidthOf(layer, widths.targetWidth);
        t.target = std::make_unique<MTBoxWidget>(event, layer, widths.targetWidth, widths.searchWidth, t.point.get(),
                                                 MTBoxWidget::kTarget, 3, 50, ids.targetColor);
        // The search box's lower limit comes from the target width at this event: a target of 20
        // gives 24.
        t.search = std::make_unique<MTBoxWidget>(event, layer, widths.targetWidth, widths.searchWidth, t.point.get(),
                                                 MTBoxWidget::kSearch, std::max(5, target + 4), 100, ids.searchColor);
    }
}

MotionTrackerOverlayWidget::~MotionTrackerOverlayWidget() = default;

// Covers all four stored entries, whatever number of tracks this layer has.
void MotionTrackerOverlayWidget::ClearOtherHits(int32_t keep) {
    for (int32_t i = 0; i < 4; ++i)
        if (i != keep) gTracker.targetHit[i] = gTracker.searchHit[i] = 0;
}

void MotionTrackerOverlayWidget::SetOtherHits(int32_t keep, int32_t part, bool search) {
    for (int32_t i = 0; i < TrackCount(); ++i)
        if (i != keep) (search ? gTracker.searchHit[i] : gTracker.targetHit[i]) = part;
}

// The target is tested before the search box around it, so the inner box wins where they overlap.
// An edge or corner marks one box only, and with shared widths the same part is marked on the
// other tracks, as they resize together.
bool MotionTrackerOverlayWidget::HitTest(int32_t h, int32_t v, int32_t& track) {
    // Kept for the comparison at the end, so the out flag is set only when a stored part has
    // changed.
    const TrackerDragState before = gTracker;
    track = -1;
    for (int32_t i = 0; i < TrackCount() && track < 0; ++i) {
        Track& t = fTracks[size_t(i)];
        if (t.target->HitTestBox(h, v)) {
            const int32_t part = t.target->GetHit();
            gTracker.targetHit[i] = part;
            gTracker.searchHit[i] = part == kBoxHitInside ? kBoxHitInside : 0;
            ClearOtherHits(i);
            if (part >= 2 && fSharedWidths) SetOtherHits(i, part, false);
            track = i;
        } else if (t.search->HitTestBox(h, v)) {
            const int32_t part = t.search->GetHit();
            gTracker.searchHit[i] = part;
            gTracker.targetHit[i] = part == kBoxHitInside ? kBoxHitInside : 0;
            ClearOtherHits(i);
            if (part >= 2 && fSharedWidths) SetOtherHits(i, part, true);
            track = i;
        } else {
            gTracker.targetHit[i] = gTracker.searchHit[i] = 0;
        }
    }
    if (!std::equal(std::begin(before.targetHit), std::end(before.targetHit), std::begin(gTracker.targetHit)) ||
        !std::equal(std::begin(before.searchHit), std::end(before.searchHit), std::begin(gTracker.searchHit)))
        SetOutFlag();
    return track >= 0;
}

// Hovering also updates the stored parts, which is how Draw comes to highlight the part under the
// mouse.
bool MotionTrackerOverlayWidget::AdjustCursor(int32_t h, int32_t v) {
    int32_t track = -1;
    return HitTest(h, v, track);
}

bool MotionTrackerOverlayWidget::MouseDown(int32_t h, int32_t v) {
    int32_t i = -1;
    if (!HitTest(h, v, i) || !fEvent) return false;
    Track& t = fTracks[size_t(i)];
    gTracker.start = t.point->GetPoint();
    gTracker.startTarget = t.target->GetTargetWidth();
    gTracker.startSearch = t.target->GetSearchWidth();
    // A target of 20 with a search width of 24 sets the flag, a search width of 25 does not.
    if (gTracker.startTarget >= gTracker.startSearch - 4) gTracker.searchAtMinimum = true;
    BeginDrag(h, v);
    SetOutFlag();
    return true;
}

bool MotionTrackerOverlayWidget::Drag(int32_t h, int32_t v) {
    MTBoxWidget* box = nullptr;
    for (int32_t i = 0; i < TrackCount(); ++i) {
        Track& t = fTracks[size_t(i)];
        t.target->SetHit(gTracker.targetHit[i]);
        t.search->SetHit(gTracker.searchHit[i]);
        // Targets go first, so an inside hit, which marks both boxes, is handled once. With shared
        // widths this may be another track's box than the one clicked; that makes no difference,
        // because both edit the same width and resizing does not use the point.
        if (!box && gTracker.targetHit[i] != 0) box = t.target.get();
    }
    for (int32_t i = 0; i < TrackCount() && !box; ++i)
        if (gTracker.searchHit[i] != 0) box = fTracks[size_t(i)].search.get();
    if (!box) return false;
    box->SetDragOrigin(gTracker.start, gTracker.startTarget, gTracker.startSearch);
    const bool handled = box->Drag(h, v);
    // The reset waits until the box has used the stored origin for this last movement.
    if (handled && fEvent && LastEventByte(*fEvent)) {
        ResetTrackerOverlayState();
        ClearDragGesture(*fEvent);
    }
    if (handled) SetOutFlag();
    return handled;
}

void MotionTrackerOverlayWidget::Draw() {
    for (int32_t i = 0; i < TrackCount(); ++i) {
        Track& t = fTracks[size_t(i)];
        // The search box is drawn first so that the target and then the cross-hair lie on top of
        // it.
        t.search->SetHit(gTracker.searchHit[i]);
        t.search->Draw();
        t.target->SetHit(gTracker.targetHit[i]);
        t.target->Draw();
        // The point's cross-hair: the layer drops its generic handle while
        // these boxes show, so that the boxes' edges are not under its arms.
        t.point->SetHit(kPointHitNone);
        t.point->Draw();
        // The name shows only while the mouse is inside one of the track's boxes or drags its
        // point.
        if (gTracker.targetHit[i] == kBoxHitInside) t.point->DrawLabel();
    }
}

KIV_END_DEPTH
