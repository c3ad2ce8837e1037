// The small vector engine behind drawn masks: paths of cubic Bézier
// contours in 16.16 fixed point, affine mappings, filled shapes with exact
// per-pixel area coverage of one row, and edge lists that answer the
// distance from a point to the outline.
//
// Cubic segments are flattened to straight lines whose distance from the
// curve stays within 1/256 pixel; coverage is the exact area of the flattened
// outline inside each pixel, accumulated as signed cell areas along the row.
// Fill type 0 is the winding (non-zero) rule, fill type 1 even-odd.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

using VFixed = int32_t;  // 16.16

inline constexpr double FixedToDouble(VFixed v) { return double(v) / 65536.0; }
VFixed DoubleToFixed(double v);  // rounded half up

struct VectorPoint {
    double x = 0.0;
    double y = 0.0;
};

// x' = a x + c y + tx, y' = b x + d y + ty.
struct VectorMapping {
    double a = 1.0, b = 0.0, c = 0.0, d = 1.0, tx = 0.0, ty = 0.0;
    VectorPoint Apply(const VectorPoint& p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    bool IsIdentity() const { return a == 1.0 && b == 0.0 && c == 0.0 && d == 1.0 && tx == 0.0 && ty == 0.0; }
};

// Each operation is applied after what the mapping already does.
void ResetMapping(VectorMapping& m);
void MoveMapping(VectorMapping& m, double dx, double dy);
void ScaleMappingAbout(VectorMapping& m, double sx, double sy, double cx, double cy);
// angle in 16.16 degrees; positive turns +x towards +y (clockwise on screen).
void RotateMappingAbout(VectorMapping& m, VFixed angle, double cx, double cy);

// One contour: a start point and cubic segments (c1, c2, end).
struct PathContour {
    VectorPoint start;
    std::vector<VectorPoint> points;  // three a segment
    void CubicTo(VFixed c1x, VFixed c1y, VFixed c2x, VFixed c2y, VFixed ex, VFixed ey);
    int32_t SegmentCount() const { return int32_t(points.size() / 3); }
};

class VectorPath {
public:
    // Starts a new contour at (x, y) and returns it.
    PathContour& MoveTo(VFixed x, VFixed y, bool flag = false);
    // The contour being built; null before the first MoveTo.
    PathContour* Current() { return fContours.empty() ? nullptr : &fContours.back(); }
    const std::vector<PathContour>& Contours() const { return fContours; }

private:
    std::vector<PathContour> fContours;
};

// Bounds in pixels (double); empty when left > right.
struct VectorBounds {
    double left = 1.0, top = 1.0, right = 0.0, bottom = 0.0;
    bool Empty() const { return left > right || top > bottom; }
};

// The contours of a shape, shared by the shape and the edge lists built on
// it (the shared pointer's count is the reference count).
struct ContourData {
    std::vector<PathContour> contours;
};

struct VectorLine {
    double x0, y0, x1, y1;
};

class VectorShape {
public:
    explicit VectorShape(std::shared_ptr<ContourData> data) : fData(std::move(data)) {}
    void Transform(const VectorMapping& m);
    void SetFillType(int32_t type) { fFillType = type; }
    int32_t GetFillType() const { return fFillType; }
    // Bounds of the control polygon (a cubic lies inside it).
    VectorBounds Bounds() const;
    const std::shared_ptr<ContourData>& Data() const { return fData; }
    // The outline flattened to lines (each contour closed), 1/256 pixel.
    std::vector<VectorLine> Flatten() const;

private:
    std::shared_ptr<ContourData> fData;
    int32_t fFillType = 0;
};

std::unique_ptr<VectorShape> NewShapeFromPath(const VectorPath& path);

// Coverage of row y (pixels y..y+1) for x = 0..count-1, 0..65536 per pixel,
// of the outline `lines` under the fill type.  `acc` is scratch.
void RenderCoverageRow(const std::vector<VectorLine>& lines, int32_t fillType, int32_t y, int32_t count,
                       int32_t* coverage, std::vector<double>& acc);
// Turns accumulated cell areas (acc, count + 2 cells) into coverage.
void ResolveCoverage(const std::vector<double>& acc, int32_t fillType, int32_t count, int32_t* coverage);

// The flattened outline of a shape's contour data with an index by row, for
// coverage and for the distance from a point to the outline.
class EdgeList {
public:
    // mode: the fill type used for coverage.
    EdgeList(const ContourData& data, const VectorMapping* mapping, int32_t mode);
    // Bounds of the edges, rounded outward to pixels; returns 1 when there
    // are edges, else 0 (the rect is then empty).
    int32_t GetBounds(VectorBounds& bounds) const;
    // Exact distance from a 16.16 point to the outline, 16.16 (never
    // negative); INT32_MAX without edges.
    VFixed Distance(VFixed x, VFixed y) const;
    // The distance from (x, y) when it is below limit, else limit (pixels).
    double DistanceWithin(double x, double y, double limit) const;
    // The lines that may lie within reach of row position y (each once),
    // and the distance as above over such a list.
    void LinesNear(double y, double reach, std::vector<int32_t>& out) const;
    double DistanceWithin(double x, double y, double limit, const std::vector<int32_t>& lines) const;
    void CoverageRow(int32_t y, int32_t count, int32_t* coverage, std::vector<double>& acc) const;
    const std::vector<VectorLine>& Lines() const { return fLines; }
    int32_t Mode() const { return fMode; }

private:
    std::vector<VectorLine> fLines;
    // Lines by row: fRowStart[r]..fRowStart[r + 1] index fRowLines for the
    // rows fTop + r (each line listed in every row its extent touches).
    int32_t fTop = 0;
    std::vector<int32_t> fRowStart;
    std::vector<int32_t> fRowLines;
    std::vector<int32_t> fLineRow;  // first indexed row of each line
    VectorBounds fBounds;
    int32_t fMode = 0;
};

KIV_END_DEPTH
