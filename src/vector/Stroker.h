// Stroking, offsetting and dashing of packed outlines.  Frames and grown or
// shrunk fills are turned into ordinary filled outlines: one side offset by
// the pen distance, joined at corners, the other side offset the other way
// (or the outline itself), capped at the ends of open contours.  Curves are
// offset as quadratic pieces within an eighth of the pen distance.  Dashing
// cuts contours into the pieces a dash pattern leaves visible; the angled
// pen sweeps every segment along a straight nib.
#pragma once
#include <cstdint>
#include <vector>

#include "vector/FixedMath.h"
#include "vector/PathIterator.h"
#include "vector/Quadratic.h"
#include "vector/VectorPath.h"

KIV_BEGIN_DEPTH

struct StrokeStyle {
    int32_t placement = 0;     // 0 both sides, 1 outside, 2 inside, 3 angled pen
    int32_t cap = 0;           // 0 butt, 1 round, 2 square
    int32_t join = 2;          // 0 miter, 1 round, 2 bevel
    Fixed miterLimit = 0x40000;  // tan(theta / 2) limit; the pen angle for placement 3
};

// A dash pattern: how far into the pattern the first contour starts, then
// the lengths (pixels), alternately drawn and skipped, starting drawn.
struct DashPattern {
    double phase = 0.0;
    std::vector<double> lengths;
};

// A packed path owned by the caller (contour count first).
using PackedPath = std::vector<uint32_t>;

// The unit normal (Fract) to the right of the travel from p to q on the
// y-down screen, and the rounded length.
FixedPoint SegmentNormal(const FixedPoint& p, const FixedPoint& q, int32_t* length = nullptr);
bool BoundsOfTwoPoints(const FixedPoint& p, const FixedPoint& q, FixedRect& out);

PackedPath StrokePath(const uint32_t* path, const uint32_t* orientationOutline, Fixed width, const StrokeStyle& style,
                      bool closed);
PackedPath StrokeOutline(const uint32_t* path, const uint32_t* orientationOutline, Fixed width,
                         const StrokeStyle& style, bool closed);
// Each contour read as closed, offset by distance to the side placement
// names (1 outward, 2 inward).
PackedPath OffsetOutline(const uint32_t* path, Fixed distance, const StrokeStyle& style);

// trimInnerCorners: where two lines turn away from the offset, the offset
// lines end at their crossing instead of looping past it (an offset outline
// has no second side to cover such loops).
bool AddOffsetSide(VectorPath& out, ContourIterator& it, Fixed a, const StrokeStyle& style, bool backwards,
                   bool closed, bool trimInnerCorners = false);
bool AddTracedSide(VectorPath& out, ContourIterator& it, Fixed a, const StrokeStyle& style, bool backwards,
                   bool closed);
bool AddMiterJoin(VectorPath& out, const FixedPoint& nPrev, const FixedPoint& nCur, const FixedPoint& p, Fixed a,
                  Fixed limit, bool previousIsCurve, bool currentIsCurve);
void AddOffsetQuadratic(VectorPath& out, const QuadPiece& q, Fixed a);
// The offset control point relative to the control point; false when the
// curve turns by more than about 174 degrees.
bool OffsetControlPoint(const FixedPoint& nStart, const FixedPoint& nEnd, Fixed a, FixedPoint& out);

// A pattern without a positive length means no dashing.
bool DashesAdvance(const DashPattern& pattern);
void AddDashes(VectorPath& out, const uint32_t* path, bool closed, const DashPattern& pattern);
PackedPath DashPath(const uint32_t* path, bool closed, const DashPattern& pattern);
// A block with one reference for the caller.
ContourBlock* DashPathBlock(const uint32_t* path, bool closed, const DashPattern& pattern);

PackedPath AngledPenOutline(const uint32_t* path, Fixed width, const StrokeStyle& style, bool closed);
void AddAngledPenContour(VectorPath& out, ContourIterator& it, const FixedPoint& v);
void OrientPenPiece(QuadPiece& piece, const FixedPoint& v);

KIV_END_DEPTH
