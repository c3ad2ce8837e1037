// A list of cubic Bezier points with handles and the geometry an editor
// needs: cached bounds, a hit test against the curve that answers where on
// the curve a position lies (a fractional point index), and the exact split
// of a segment that inserts a point without changing the curve's shape.
#pragma once
#include <cstdint>
#include <vector>

#include "XPlatform/Classes/PixelDepth.h"
#include "imaging/ChooserWeights.h"

KIV_BEGIN_DEPTH

constexpr int32_t kBezierCorner = 2;  // both handles lie on the position

struct BezierPoint {
    float x = 0, y = 0;
    float inX = 0, inY = 0;    // controls the segment arriving here
    float outX = 0, outY = 0;  // controls the segment leaving here
    int32_t flags = 0;
};

// B(u) = A u^3 + B u^2 + C u + D, u in [0, 1].
struct BezierSegment {
    BezierPoint start, end;
    ChooserPoint a, b, c, d;

    ChooserPoint At(float u) const;
    // Bounding box (min x, min y, max x, max y) of the curve at u = k / steps.
    void Bounds(int32_t steps, float box[4]) const;
    // The u of the curve point nearest to p (five refining passes).
    float ClosestParameter(ChooserPoint p) const;
};

class BezierPath {
public:
    BezierPath() = default;

    void AppendPoint(const BezierPoint& point);
    void SetClosed(bool closed) {
        fClosed = closed;
        fDirty = true;
    }
    BezierSegment GetSegment(int32_t i) const;
    void UpdateBounds();
    // True when p lies within tolerance (tx, ty) of the curve; parameter
    // (may be null) receives i + u of the segment hit.
    bool HitTest(ChooserPoint p, ChooserPoint tolerance, float* parameter);
    // Inserts a point at the parameter (i + u); answers its index.
    int32_t SplitAt(float parameter);

    int32_t GetCount() const { return int32_t(fPoints.size()); }
    const BezierPoint& GetPoint(int32_t i) const { return fPoints[size_t(i)]; }
    int32_t GetSegmentCount() const;
    const float* GetBounds() const { return fBounds; }

private:
    std::vector<BezierPoint> fPoints;
    float fBounds[4] = {0, 0, 0, 0};
    bool fClosed = false;
    bool fDirty = true;
};

KIV_END_DEPTH
