/*
 * Follows points through a sequence one frame at a time, matching a small pattern from an anchor
 * frame against a search box in the current frame. TrackFrame drives the work for the tracks
 * active in a frame: it prepares the records, loads the worlds, runs the search and stores the new
 * position. A frame takes over the anchor time, position and motion of the record before it, so
 * frames must be tracked in ascending order. Positions and boxes are fractions of the frame and
 * become pixels for the search. The reference and previous worlds remember which frame they hold,
 * which saves fetches.
 */
#include "tracking/TrackingPass.h"

#include <algorithm>
#include <cmath>

#include "BackEnd/Maps/Float32Map.h"
#include "XPlatform/Classes/XGWorld.h"
#include "tracking/MotionTrackerAE.h"
#include "tracking/TrackerOwner.h"

KIV_BEGIN_DEPTH

namespace {

// Both boxes share one centre, and sh and ph are half sizes: a centre of 0.5 with a half size of
// 0.05 spans 0.45 to 0.55. Nothing is clipped, so corners can fall below 0 or above 1.
void PlaceBoxes(MotionTrackData& r, TrackPoint at, TrackPoint sh, TrackPoint ph) {
    r.searchMin = {at.row - sh.row, at.column - sh.column};
    r.searchMax = {at.row + sh.row, at.column + sh.column};
    r.targetMin = {at.row - ph.row, at.column - ph.column};
    r.targetMax = {at.row + ph.row, at.column + ph.column};
}

// The clamp comes before the casts because a box may lie far outside the frame, and 32000 still
// fits an int16_t. The fraction is cut off, not rounded: 0.255 of 100 gives 25.
int32_t ToPixel(float v, int32_t extent) { return int32_t(int16_t(std::clamp(v * float(extent), -32000.0f, 32000.0f))); }

}  // namespace

TrackingPass::TrackingPass(XGWorld* current, XGWorld* reference, XGWorld* previous, TrackerOwner* owner,
                           MotionTrackerAE* tracker)
    : fCurrent(current), fReference(reference), fPrevious(previous), fOwner(owner), fTracker(tracker) {
    MarkFrameRange();
}

TrackingPass::~TrackingPass() = default;

// The frame count is inclusive: a count of 10 marks records 0 to 10. A track with fewer records
// stops at its first missing one.
void TrackingPass::MarkFrameRange() {
    for (int32_t i = 0; i < fTracker->SlotCount(); ++i) {
        PointTracker* t = fTracker->GetTrack(i);
        if (!t) continue;
        for (int32_t f = 0; f <= int32_t(fTracker->GetFrameCount()); ++f) {
            MotionTrackData* r = t->GetRecord(f);
            if (!r) break;
            r->inRange = true;
        }
    }
}

bool TrackingPass::LoadCurrentFrame(int32_t n) {
    if (!fCurrent || !fCurrent->HasPixels()) return false;
    if (!fOwner->LoadTrackingFrame(n, *fCurrent)) return false;
    // The current world no longer matches what the other worlds may hold.
    return true;
}

// n is already multiplied by the field step. After a failed fetch the content is unknown, so the
// held number drops to -1 and the next call fetches again.
bool TrackingPass::LoadReferenceFrame(int32_t n) {
    if (fReferenceHeld == n) return true;
    if (fPreviousHeld == n && fPrevious && fPrevious->HasPixels()) {
        fReference->CopyFrom(*fPrevious);
    } else if (!fOwner->LoadTrackingFrame(n, *fReference)) {
        fReferenceHeld = -1;
        return false;
    }
    fReferenceHeld = n;
    return true;
}

bool TrackingPass::LoadPreviousFrame(int32_t n) {
    if (fPreviousHeld == n) return true;
    // A track anchored on the frame just before has that frame in the reference world already, and
    // a copy replaces the fetch.
    if (fReferenceHeld == n && fReference && fReference->HasPixels()) {
        fPrevious->CopyFrom(*fReference);
    } else if (!fOwner->LoadTrackingFrame(n, *fPrevious)) {
        fPreviousHeld = -1;
        return false;
    }
    fPreviousHeld = n;
    return true;
}

TrackPoint TrackingPass::PatternHalfSize(int32_t track) {
    // A size setting of 9 gives (9 + 1) * 0.005 = 0.05, a box one tenth of the frame across in
    // both directions.
    const float h = float(fOwner->GetTargetSize(track) + 1) * 0.005f;
    return {h, h};
}

TrackPoint TrackingPass::SearchHalfSize(int32_t track) {
    float h = float(fOwner->GetSearchSize(track) + 1) * 0.005f;
    const float width = float(std::max(1, fCurrent ? fCurrent->GetWidth() : 1));
    // Caps the margin around the pattern at 64 columns: for a width of 640 that is the pattern's
    // half size plus 0.1. The width is at least 1, so the division holds without a current world.
    h = std::min(h, PatternHalfSize(track).row + 64.0f / width);
    return {h, h};
}

void TrackingPass::ReadBox(const XGWorld& world, Float32Map& map, int32_t top, int32_t left, int32_t bottom,
                           int32_t right) {
    Rect clip;
    // The margin gives the matcher pixels around the box. Clamping to the map admits boxes that
    // hang over the border; one wholly outside gives an empty clip and leaves the map as it was.
    clip.top = int16_t(std::clamp(top - 4, 0, map.GetRows()));
    clip.left = int16_t(std::clamp(left - 4, 0, map.GetColumns()));
    clip.bottom = int16_t(std::clamp(bottom + 5, 0, map.GetRows()));
    clip.right = int16_t(std::clamp(right + 5, 0, map.GetColumns()));
    if (clip.IsEmpty()) return;
    switch (fChannel) {
    case 1: map.ReadSaturation(world, 255.0f, &clip); break;
    case 2: map.ReadRed(world, 255.0f, &clip); break;
    case 3: map.ReadGreen(world, 255.0f, &clip); break;
    case 4: map.ReadBlue(world, 255.0f, &clip); break;
    default: map.ReadLuma(world, 255.0f, &clip); break;
    }
}

bool TrackingPass::PrepareKeyRecords(int32_t track, int32_t a, int32_t d, bool recursing) {
    PointTracker* t = fTracker->GetTrack(track);
    if (!t) return false;
    MotionTrackData* q = t->GetRecord(a);
    MotionTrackData* p = t->GetRecord(d);
    MotionTrackData* r = d > 0 ? t->GetRecord(d - 1) : p;
    if (!q || !p || !r) return false;
    const TrackPoint sh = SearchHalfSize(track), ph = PatternHalfSize(track);
    // An anchor not yet set up becomes tracked at its own frame with zero motion, so that later
    // frames have something to add to.
    if (q->keyedPoint.IsUnset() || q->referenceTime == kUntrackedTime) {
        const TrackPoint k = fOwner->GetKeyedPointAtFrame(track, a);
        q->keyedPoint = q->position = k;
        PlaceBoxes(*q, k, sh, ph);
        q->motion = q->cumulative = {};
        q->tracked = true;
        q->referenceTime = q->trackedTime = fOwner->FrameToTime(a);
    }
    const TrackPoint kd = fOwner->GetKeyedPointAtFrame(track, d);
    p->keyedPoint = kd;
    // The comparison below needs the keyed point of d - 1. The flag ends the recursion after one
    // step instead of letting it run back towards frame 0.
    if (r->keyedPoint.IsUnset() && !recursing && d > 0) PrepareKeyRecords(track, a, d - 1, true);
    const int32_t frames = int32_t(fTracker->GetFrameCount());
    const bool key = recursing || d == 0 || (d != frames && !(r->keyedPoint == kd));
    const bool outside = d < 0 || d > frames;
    // A locked record keeps a position it already has, even on a key frame; the other branch just
    // places its boxes again.
    if ((key || outside) && !p->locked) {
        p->position = kd;
        PlaceBoxes(*p, kd, sh, ph);
        p->motion = p->cumulative = {};
        if (outside) {
            p->tracked = false;
        } else {
            p->tracked = true;
            p->needsTracking = true;
            p->referenceTime = p->trackedTime = fOwner->FrameToTime(d);
            if (d == frames) p->tracked = false;
        }
    } else {
        if (p->position.IsUnset()) p->position = kd;
        PlaceBoxes(*p, p->position, sh, ph);
    }
    return key;
}

int32_t TrackingPass::TrackFrame(int32_t f) {
    fLastE1 = fLastE2 = -1.0f;
    fChannel = fOwner->GetInputChannel();
    const int32_t depth = fOwner->GetSubPixelDepth();
    if (f < 0) f = 0;
    const int32_t c = std::max(f - 1, 0);
    if (!fCurrent || !fCurrent->HasPixels() || !fReference || !fReference->HasPixels()) return 2;
    // Records are indexed by f, worlds are loaded by f * step: with field stepping, record 5
    // belongs to frame 10.
    const int32_t step = fOwner->IsFieldStep() ? 2 : 1;
    // A failed fetch leaves the current world as it was.
    LoadCurrentFrame(f * step);
    const int32_t rows = fCurrent->GetHeight(), columns = fCurrent->GetWidth();

    for (int32_t i = 0; i < fOwner->GetTrackCount() && i < fTracker->SlotCount(); ++i) {
        PointTracker* t = fTracker->GetTrack(i);
        if (!t) continue;
        const int32_t start = fOwner->GetTrackStartFrame(i);
        if (f < start || f > fOwner->GetTrackEndFrame(i) || !fOwner->IsTrackActive(i)) continue;
        if (!fOwner->CanTrackThisFrame()) continue;
        t->SetPrecision(depth);
        if (!t->GetRecord(f)) {
            fTracker->GrowTracks(f);
            if (!t->GetRecord(f)) {
                fOwner->SetLookAheadStatus();
                return 2;
            }
        }
        MotionTrackData* r = t->GetRecord(c);
        if (!r) return 2;
        // The record before must carry both times, as this frame builds on them. The start frame
        // is exempt because it is its own anchor.
        if ((r->referenceTime == kUntrackedTime || r->trackedTime == kUntrackedTime) && f != start) {
            fOwner->SetLookAheadStatus();
            return 2;
        }
        const float h = f == start ? fOwner->FrameToTime(start) : r->referenceTime;
        const bool key = PrepareKeyRecords(i, fOwner->TimeToFrame(h), f, false);
        MotionTrackData* p = t->GetRecord(f);
        int32_t referenceFrame;
        float referenceTime;
        const bool keyFrame = key || f == start;
        if (keyFrame) {
            // A key frame is not searched: it keeps the position PrepareKeyRecords left and
            // becomes the anchor for the next frame.
            referenceFrame = f;
            referenceTime = fOwner->FrameToTime(f);
        } else {
            referenceTime = r->referenceTime;
            referenceFrame = fOwner->TimeToFrame(referenceTime);
            if (!t->GetRecord(referenceFrame)) return 2;
        }
        if (!LoadReferenceFrame(referenceFrame * step)) return 2;

        if (!keyFrame) {
            const MotionTrackData* q = t->GetRecord(referenceFrame);
            const TrackPoint ph = PatternHalfSize(i), sh = SearchHalfSize(i);
            std::unique_ptr<Float32Map>& referenceMap = fTracker->ReferenceMap();
            std::unique_ptr<Float32Map>& currentMap = fTracker->CurrentMap();
            // The maps are held by the tracker and reused from frame to frame; both are replaced
            // together, so testing one size covers the two.
            if (!referenceMap || referenceMap->GetRows() != rows || referenceMap->GetColumns() != columns) {
                referenceMap = std::make_unique<Float32Map>(rows, columns);
                currentMap = std::make_unique<Float32Map>(rows, columns);
            }
            const auto box = [&](TrackPoint centre, TrackPoint half, int32_t& tl, int32_t& br, int32_t out[4]) {
                out[0] = ToPixel(centre.row - half.row, rows);
                out[1] = ToPixel(centre.column - half.column, columns);
                out[2] = ToPixel(centre.row + half.row, rows);
                out[3] = ToPixel(centre.column + half.column, columns);
                tl = PackCorner(out[0], out[1]);
                br = PackCorner(out[2], out[3]);
            };
            // Assumes that the point keeps its speed: from 0.50 with a last motion of 0.02, the
            // search is centred on 0.52.
            const TrackPoint predicted{r->position.row + r->motion.row, r->position.column + r->motion.column};
            int32_t stl, sbr, ptl, pbr, sb[4], pb[4];
            box(q->position, ph, ptl, pbr, pb);
            box(predicted, sh, stl, sbr, sb);
            ReadBox(*fReference, *referenceMap, pb[0], pb[1], pb[2], pb[3]);
            ReadBox(*fCurrent, *currentMap, sb[0], sb[1], sb[2], sb[3]);
            const TrackPoint prevPx{r->position.row * float(rows), r->position.column * float(columns)};
            const TrackPoint refPx{q->position.row * float(rows), q->position.column * float(columns)};
            t->SetRegions(stl, sbr, ptl, pbr, prevPx, refPx);
            t->PrepareSearch(currentMap.get(), referenceMap.get(), false);
            t->RunSearch();
            // The result is a displacement from the previous position in pixels: 8 rows of 400
            // become a motion of 0.02.
            TrackPoint o = t->GetResult();
            TrackPoint motion{o.row / float(rows), o.column / float(columns)};
            p->motion = motion;
            p->cumulative = {r->cumulative.row + motion.row, r->cumulative.column + motion.column};
            p->position = {r->position.row + motion.row, r->position.column + motion.column};
            const float e1 = std::sqrt(t->GetBestError()) / 256.0f;
            fLastE1 = e1;

            // A weak match, about 0.07 or worse, is tried again with the pattern of the previous
            // frame. At f = 1 that frame is 0, the anchor already used.
            if (f >= 2 && e1 >= 1.0f - 0.93f && LoadPreviousFrame(c * step)) {
                int32_t ptl2, pbr2, pb2[4];
                box(r->position, ph, ptl2, pbr2, pb2);
                // The second pattern goes into the reference map, while the current map still
                // holds the same search box.
                ReadBox(*fPrevious, *referenceMap, pb2[0], pb2[1], pb2[2], pb2[3]);
                t->SetRegions(stl, sbr, ptl2, pbr2, TrackPoint{}, TrackPoint{});
                t->PrepareSearch(currentMap.get(), referenceMap.get(), true);
                t->RunSearch();
                const float e2 = std::sqrt(t->GetBestError()) / 256.0f;
                fLastE2 = e2;
                // The second match must win clearly: 0.12 against 0.07 is taken, 0.10 against 0.07
                // is not. Taking it moves the anchor to the previous frame, which later frames
                // inherit through referenceTime.
                if (e1 - e2 > 0.04f) {
                    o = t->GetResult();
                    motion = {o.row / float(rows), o.column / float(columns)};
                    p->motion = motion;
                    p->cumulative = {r->cumulative.row + motion.row, r->cumulative.column + motion.column};
                    p->position = {r->position.row + motion.row, r->position.column + motion.column};
                    referenceTime = r->trackedTime;
                }
            }
        }
        p->tracked = true;
        p->needsTracking = false;
        p->referenceTime = referenceTime;
        p->trackedTime = fOwner->FrameToTime(f);
        t->SetNeedsTracking(false);
    }
    return 1;
}

KIV_END_DEPTH
