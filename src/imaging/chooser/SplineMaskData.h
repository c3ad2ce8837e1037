// The spline mask of the pixel chooser's "Custom" region: up to 40 Bézier
// points, each a centre and two handles in frame fractions (0..1 across the
// frame), grouped into closed contours.  A contour closes at a point whose
// centre equals the contour's first point; the point after it starts the
// next contour.  Two points with the same centre are partners and move
// together.
//
// SplineMaskData is the editor-independent point store: its limits, its log
// of structural edits (insertions and deletions only record how points must
// be renumbered; the owner applies the log to the points and to their
// animated parameters and then empties it), and the mask's forms in presets
// ("PointCount", "Spline Ctr/Next/Prev Pt %i") and in chooser key frames.
//
// Parameter and preset ids: 0x3E40000 is the point count; point i has its
// centre at 0x3E40001 + 6i, its next handle at 0x3E40003 + 6i and its previous
// handle at 0x3E40005 + 6i, each a point whose y is stored under id + 1.
#pragma once
#include <cstdint>
#include <vector>

#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

class BaseKeyFrame;
class PresetParametersBase;

inline constexpr int32_t kSplineMaxPoints = 40;
inline constexpr int32_t kSplineFlagsId = 0x3E3FFFF;   // host blob: linked, mirrored per point
inline constexpr int32_t kSplineCountId = 0x3E40000;
inline constexpr int32_t kSplineCentreId = 0x3E40001;  // + 6i
inline constexpr int32_t kSplineNextId = 0x3E40003;    // + 6i
inline constexpr int32_t kSplinePrevId = 0x3E40005;    // + 6i
inline constexpr int32_t kSplineLastPointId = kSplinePrevId + 6 * (kSplineMaxPoints - 1);

inline constexpr int32_t SplineCentreId(int32_t i) { return kSplineCentreId + 6 * i; }
inline constexpr int32_t SplineNextId(int32_t i) { return kSplineNextId + 6 * i; }
inline constexpr int32_t SplinePrevId(int32_t i) { return kSplinePrevId + 6 * i; }

// One point.  linked and mirrored are set for a point made from a position
// alone (both handles on the centre) and clear for a point read with
// explicit handles; the editor toggles them.  isNew marks a point that the
// editor created and that has no key frames of its own yet.
struct SplinePoint {
    double cx = 0.0, cy = 0.0;  // centre
    double nx = 0.0, ny = 0.0;  // next handle: shapes the segment to the following point
    double px = 0.0, py = 0.0;  // previous handle: shapes the segment from the preceding point
    uint8_t linked = 0;
    uint8_t mirrored = 0;
    uint8_t isNew = 0;
};

// One renumbering: the point at `from` moves to `to`; isNew when the point
// at `from` is a staged new point (it has no host values yet).
struct SplineEdit {
    int32_t from = 0;
    int32_t to = 0;
    uint8_t isNew = 0;
};

class SplineMaskData {
public:
    SplineMaskData();
    virtual ~SplineMaskData();

    // Count 0 and every slot initialised to (0, 0); clearKeyFrames asks the
    // next write to the host to drop the points' key frames.
    virtual void Reset(bool clearKeyFrames);
    virtual int32_t GetPointCount() const;
    // Slot i = p; a point j != i (j < count) whose centre equals point i's
    // current centre is set to p as well (the closing point of a contour
    // follows its first point).  Indices outside the slots are ignored.
    virtual void SetPoint(int32_t i, const SplinePoint& p);
    // Centre and both handles (x, y), linked and mirrored set.
    virtual void InitPoint(int32_t i, double x, double y);
    // Ignored for n outside 0..40; does not mark the data changed.
    virtual void SetPointCount(int32_t n);
    // False (nothing added) when 40 points exist.
    virtual bool AppendPoint(double x, double y);
    // Logs (i+1 -> i) ... (count-1 -> count-2) and lowers the count; point
    // data is moved by the owner.  Ignored while the log is not empty or
    // for an index outside the points.
    virtual void DeletePoint(int32_t i);
    virtual void InsertPointAt(int32_t i, double x, double y);
    // Stages p in slot count + 1 and logs the moves that put it right after
    // point i.  Ignored while the log is not empty, for an index outside the
    // points, or with 38 points or more.
    virtual void InsertPoint(int32_t i, const SplinePoint& p);
    virtual void EditHook() {}
    // Applies the edit log to the owner's store (the host's parameters);
    // true when something was written.
    virtual bool CommitSplineEdits() = 0;
    // Slot i; out-of-range indices throw std::out_of_range.
    virtual const SplinePoint& GetPoint(int32_t i) const;
    virtual const SplinePoint& GetLastPoint() const;
    virtual SplinePoint& GetPoint(int32_t i);
    virtual SplinePoint& GetLastPoint();
    virtual int32_t GetLastIndex() const;

    const std::vector<SplineEdit>& GetEdits() const { return fEdits; }
    void ClearEdits() { fEdits.clear(); }
    bool IsChanged() const { return fChanged != 0; }
    void SetChanged(bool changed) { fChanged = changed ? 1 : 0; }
    // Set by Reset(true), cleared by the owner once the key frames are gone.
    bool ClearsKeyFrames() const { return fCleared != 0; }
    void SetClearsKeyFrames(bool clear) { fCleared = clear ? 1 : 0; }

protected:
    // The count as the double it is held in (the stream form writes it so).
    double& CountValue() { return fCount; }
    const double& CountValue() const { return fCount; }

    std::vector<SplineEdit> fEdits;
    SplinePoint fPoints[kSplineMaxPoints];
    double fCount = 0.0;
    uint8_t fChanged = 0;
    uint8_t fCleared = 0;
};

// Adds "PointCount" and the three points of every point to the preset;
// nothing without data.
void WriteSplineMaskPreset(const SplineMaskData* data, PresetParametersBase* preset);
// Reads the spline back by the preset's file version (see the definition);
// nothing without data or preset.
void ReadSplineMaskPreset(SplineMaskData* data, PresetParametersBase* preset);
// Writes the count (as an int) and the six coordinates of every point (as
// floats) into a chooser key frame.
void StoreSplineMaskValues(BaseKeyFrame& store, const SplineMaskData& data);

KIV_END_DEPTH
