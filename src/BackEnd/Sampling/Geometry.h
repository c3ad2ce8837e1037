// Small geometric and curve functions of the picture-transform code: corner
// lists and rectangles, quad classification and scaling, distances, cubic
// roots and Bezier ease curves, and rectangle and curve utilities.
//
// Corner lists are four (y, x) float pairs, row first, in the order
// top-left, top-right, bottom-right, bottom-left of an unrotated picture.
#pragma once
#include <cstdint>
#include <optional>
#include <utility>

#include "XPlatform/Classes/PixelDepth.h"
#include "XPlatform/Classes/Rect.h"

KIV_BEGIN_DEPTH
namespace kivgeom {

struct QuadRect {
    float x0, y0, x1, y1;  // left, top, right, bottom
};

struct CornerRecord {
    float corners[8];
    Rect bounds;
};

void CopyCorners(float* destination, const float* source);
// Every coordinate the marker float (bits 0xCD60E0E1), the rectangle zero.
void ClearCornerRecord(CornerRecord& record);
// The record's rectangle: the integer bounds of its corners, clipped to bounds.
void PolygonCornerBounds(CornerRecord& record, const Rect& bounds);
// Bounds of count (y, x) points (the first alone when count < 2).
QuadRect QuadBounds(const float* corners, int32_t count);
// Left and top truncated, right and bottom rounded up (for positive values).
Rect RoundQuadRect(const QuadRect& rect);
QuadRect CenterRectOn(const QuadRect& rect, const QuadRect& target);
QuadRect InsetRect(float l, float t, float r, float b, const Rect& rect);
// The largest distance between corresponding points of two lists.
float MaxCornerShift(const float* a, const float* b, int32_t count);
void RectRowSpans(const Rect& bounds, int32_t* firsts, int32_t* lasts, uint8_t* flags, int32_t count);

// 0 axis-aligned rectangle, 1 the same turned by a quarter, 2 rotated
// rectangle, 3 general quadrilateral.
int32_t ClassifyQuad(const float* corners, float angleTolerance, float tolerance);
// Source steps (1/256) and offsets of the destination's unit step; answers
// which axes are 1:1 (0 both, 1 x, 2 y, 3 neither).
int32_t QuadScale(const float* corners, const QuadRect& rect, int32_t steps[2], float offsets[2], bool relative);

// Sort comparator of floats: int(a - b).
int32_t CompareFloats(float a, float b);

// Three corners of a rectangle, each a (row, column) pair: a, its neighbour
// b and its other neighbour d (the fourth corner is implied).
struct RowSpanRecord {
    float a[2], b[2], d[2];
};
// The columns [first, last] where the row crosses the rectangle; none when
// it misses it.
std::optional<std::pair<float, float>> RowSpanOfQuad(const RowSpanRecord& record, float row);
// Distance from p to the segment ab ((x, y) pairs).
double SegmentDistance(const double p[2], const double a[2], const double b[2]);
double SegmentDistancePacked(int32_t p, int32_t a, int32_t b);

// c3 t^3 + c2 t^2 + c1 t + c0.
struct Cubic {
    double c0, c1, c2, c3;
    double At(double t) const { return ((c3 * t + c2) * t + c1) * t + c0; }
};
double RoundHalfAway(double x);
double SnapToInteger(double x);
// A root in [a, b] by bisection when f(a) and f(b) do not share a sign; at
// most 200 halvings, then the midpoint.
std::optional<double> CubicRootInRange(const Cubic& cubic, double a, double b);
// The roots in [a, b], increasing for a cubic with three.
int32_t CubicRoots(const Cubic& cubic, double a, double b, double roots[3]);

// Control points as (first, second) pairs.
struct BezierRecord {
    float p[4][2];
};
void BezierPoints(BezierRecord& record, const float p0[2], const float p1[2], const float p2[2], const float p3[2]);
// The first coordinate where the second coordinate equals x (ease curves).
bool BezierValueAt(const BezierRecord& record, double x, double& out, double a, double b, bool inRange);

// ---- rectangle and curve utilities ----
void NormalizeRect(Rect* rect);
bool SectRect(const Rect& a, const Rect& b, Rect& out);
void SpreadSpectrumBands(const float* in, int32_t n, float* out, int32_t m);
void SmoothCurveTent(float* curve, int32_t n, float r);

}  // namespace kivgeom
// The change of edge direction at each of count corners ((first, second)
// coordinate pairs), in radians, not normalised.  At most 4 corners: false
// (and nothing written) for more.
bool QuadTurningAngles(const float* corners, float* out, int32_t count);

KIV_END_DEPTH
