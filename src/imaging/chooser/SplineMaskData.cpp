/*
 * Holds up to kSplineMaxPoints spline points, each a centre with a next and a previous handle, and
 * moves them between the editable object, presets and a key frame. Inserting or deleting a point
 * does not shift the slots: it changes the count at once and queues the shifts in fEdits, and
 * while that queue holds anything further inserts and deletes are ignored. Reading a preset goes
 * through the same point setters as editing, so their range checks and partner rule apply there
 * too. StoreSplineMaskValues writes the values that BuildShapeMask later turns into an outline.
 */
#include "imaging/chooser/SplineMaskData.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "BackEnd/KeyFrames/KeyFrame.h"
#include "params/PresetParameters.h"

KIV_BEGIN_DEPTH

namespace {

bool InSlots(int32_t i) { return i >= 0 && i < kSplineMaxPoints; }

// Checks against the capacity, not the count, so slots past the last point can be read. The
// getters throw here, while the setters silently ignore a bad index.
const SplinePoint& CheckedSlot(const SplinePoint (&points)[kSplineMaxPoints], int32_t i) {
    if (!InSlots(i)) throw std::out_of_range("spline mask point " + std::to_string(i) + " is outside 0..39");
    return points[i];
}

std::string PointName(const char* kind, int32_t i) {
    char text[40];
    std::snprintf(text, sizeof text, "Spline %s Pt %i", kind, static_cast<int>(i));
    return text;
}

}  // namespace

SplineMaskData::SplineMaskData() = default;
SplineMaskData::~SplineMaskData() = default;

void SplineMaskData::Reset(bool clearKeyFrames) {
    fCount = 0.0;
    for (int32_t i = 0; i < kSplineMaxPoints; ++i) {
        // InitPoint leaves isNew alone, so it is cleared separately.
        InitPoint(i, 0.0, 0.0);
        fPoints[i].isNew = 0;
    }
    if (clearKeyFrames) fCleared = 1;
}

int32_t SplineMaskData::GetPointCount() const { return static_cast<int32_t>(fCount); }

// Gives -1 without points, which makes GetLastPoint throw.
int32_t SplineMaskData::GetLastIndex() const { return GetPointCount() - 1; }

// A closed contour repeats its first centre as its last point. The slot's old centre is compared
// exactly, before it is overwritten, to find the first other point in the same place; that one
// gets the same value, so the contour stays closed when either end is dragged.
void SplineMaskData::SetPoint(int32_t i, const SplinePoint& p) {
    if (!InSlots(i)) return;
    const int32_t count = std::min(GetPointCount(), kSplineMaxPoints);
    int32_t partner = -1;
    for (int32_t j = 0; j < count; ++j) {
        if (j != i && fPoints[j].cx == fPoints[i].cx && fPoints[j].cy == fPoints[i].cy) {
            partner = j;
            break;
        }
    }
    fPoints[i] = p;
    if (partner >= 0) fPoints[partner] = p;
    fChanged = 1;
}

// Both handles start on the centre, which gives a corner without curvature.
void SplineMaskData::InitPoint(int32_t i, double x, double y) {
    if (!InSlots(i)) return;
    SplinePoint& p = fPoints[i];
    p.cx = p.nx = p.px = x;
    p.cy = p.ny = p.py = y;
    p.linked = 1;
    p.mirrored = 1;
    fChanged = 1;
}

void SplineMaskData::SetPointCount(int32_t n) {
    if (n < 0 || n > kSplineMaxPoints) return;
    fCount = n;
}

bool SplineMaskData::AppendPoint(double x, double y) {
    const int32_t count = GetPointCount();
    if (count > kSplineMaxPoints - 1) return false;
    InitPoint(count, x, y);
    fCount = count + 1;
    return true;
}

// With 4 points, deleting point 1 queues the moves 2 to 1 and 3 to 2 and leaves 3 points. The
// order is ascending so that no move overwrites a slot still to be read.
void SplineMaskData::DeletePoint(int32_t i) {
    const int32_t count = GetPointCount();
    if (!fEdits.empty() || i < 0 || i >= count) return;
    for (int32_t k = i + 1; k < count; ++k) fEdits.push_back({k, k - 1, 0});
    fCount = count - 1;
}

void SplineMaskData::InsertPointAt(int32_t i, double x, double y) {
    SplinePoint p;
    p.cx = p.nx = p.px = x;
    p.cy = p.ny = p.py = y;
    p.linked = 1;
    p.mirrored = 1;
    InsertPoint(i, p);
}

// The new point is parked at slot count + 1, clear of the slots the shifts write. With 4 points
// and i = 1 it goes to slot 5, and the queue reads 3 to 4, 2 to 3, then 5 to 2; going from the top
// down keeps each source intact until it has moved. The parking slot must exist, so 37 points is
// the largest count that still accepts an insert.
void SplineMaskData::InsertPoint(int32_t i, const SplinePoint& p) {
    const int32_t count = GetPointCount();
    if (!fEdits.empty() || i < 0 || i >= count || count + 2 >= kSplineMaxPoints) return;
    fPoints[count + 1] = p;
    for (int32_t k = count - 1; k > i; --k) fEdits.push_back({k, k + 1, 0});
    fEdits.push_back({count + 1, i + 1, 1});
    fChanged = 1;
    fCount = count + 1;
}

const SplinePoint& SplineMaskData::GetPoint(int32_t i) const { return CheckedSlot(fPoints, i); }
const SplinePoint& SplineMaskData::GetLastPoint() const { return CheckedSlot(fPoints, GetLastIndex()); }
SplinePoint& SplineMaskData::GetPoint(int32_t i) { return const_cast<SplinePoint&>(CheckedSlot(fPoints, i)); }
SplinePoint& SplineMaskData::GetLastPoint() {
    return const_cast<SplinePoint&>(CheckedSlot(fPoints, GetLastIndex()));
}

// ---------------------------------------------------------------- presets

void WriteSplineMaskPreset(const SplineMaskData* data, PresetParametersBase* preset) {
    if (!data || !preset) return;
    const int32_t count = std::clamp(data->GetPointCount(), 0, kSplineMaxPoints);
    preset->AddIntValue(kSplineCountId, "PointCount", count, kPresetTypePopup);
    for (int32_t i = 0; i < count; ++i) {
        const SplinePoint& p = data->GetPoint(i);
        preset->AddPointFromDouble(SplineCentreId(i), PointName("Ctr", i), p.cx, p.cy, kPresetTypePoint);
        preset->AddPointFromDouble(SplineNextId(i), PointName("Next", i), p.nx, p.ny, kPresetTypePoint);
        preset->AddPointFromDouble(SplinePrevId(i), PointName("Prev", i), p.px, p.py, kPresetTypePoint);
    }
}

void ReadSplineMaskPreset(SplineMaskData* data, PresetParametersBase* preset) {
    if (!data || !preset) return;
    int32_t count = 0;
    if (preset->fileVersion == 6) {
        // These files are read by walking the point entries: a point counts
        // when both its handles are there, and the walk ends at the first
        // point whose successor has no centre.
        if (!preset->HasParam(kSplineCentreId)) {
            data->SetPointCount(0);
            return;
        }
        // If points 0 to 2 are complete and point 3 has a centre but lacks a handle, the count is
        // 3.
        for (int32_t i = 0; i < kSplineMaxPoints; ++i) {
            if (!preset->HasParam(SplineNextId(i)) || !preset->HasParam(SplinePrevId(i))) break;
            count = i + 1;
            if (!preset->HasParam(SplineCentreId(i + 1))) break;
        }
    } else {
        const PresetParamRecord* record = preset->FindParamRecord(kSplineCountId);
        if (!record) {
            data->SetPointCount(0);
            return;
        }
        count = record->intValue;
    }
    if (count <= 0) {
        data->SetPointCount(0);
        return;
    }
    // A count beyond the capacity (a damaged file) keeps the first 40 points.
    count = std::min(count, kSplineMaxPoints);
    // The count is set before the points because SetPoint searches for a partner only below it.
    data->SetPointCount(count);
    auto readPoint = [preset](int32_t id, double& x, double& y) {
        PresetParamRecord* record = preset->FindParamRecord(id);
        if (!record) return false;
        preset->GetPointAsDouble(*record, x, y);
        return true;
    };
    // A preset made in memory (never read from a file) has no version and
    // holds the current layout.
    const bool oldLayout = preset->fileVersion >= 0 && preset->fileVersion < 4;
    for (int32_t j = 0; j < count; ++j) {
        double x = 0.0, y = 0.0;
        if (oldLayout) {
            // The older layout holds centres only, two ids apart.
            if (readPoint(kSplineCentreId + 2 * j, x, y)) data->InitPoint(j, x, y);
            continue;
        }
        // A point without a centre keeps what its slot held, and still counts.
        if (!readPoint(SplineCentreId(j), x, y)) continue;
        SplinePoint p;
        p.cx = x;
        p.cy = y;
        const bool hasNext = readPoint(SplineNextId(j), p.nx, p.ny);
        const bool hasPrev = readPoint(SplinePrevId(j), p.px, p.py);
        // Puts the new centre in the slot first, so that SetPoint looks for a partner there and
        // not at the slot's earlier position. Unless both handles were found, the point stays with
        // its handles on the centre.
        data->InitPoint(j, x, y);
        if (hasNext && hasPrev) data->SetPoint(j, p);
    }
}

void StoreSplineMaskValues(BaseKeyFrame& store, const SplineMaskData& data) {
    const int32_t count = std::clamp(data.GetPointCount(), 0, kSplineMaxPoints);
    store.SetValue(kSplineCountId, static_cast<uint32_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        const SplinePoint& p = data.GetPoint(i);
        // This order must match the ids BuildShapeMask reads: centre, next, previous, x before y.
        // Equal centres stay equal when narrowed to float, so its test for a closed contour still
        // holds.
        const double values[6] = {p.cx, p.cy, p.nx, p.ny, p.px, p.py};
        for (int32_t k = 0; k < 6; ++k) store.SetFloat(SplineCentreId(i) + k, static_cast<float>(values[k]));
    }
}

KIV_END_DEPTH
