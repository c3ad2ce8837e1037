// Geometry of quadratic Bezier pieces (P0, P1, P2; P1 the control point) and
// of line segments: evaluation, crossings, splitting, lengths, normals and
// nearest points.  With A = P2 - 2 P1 + P0 and L = 2 (P1 - P0),
// B(t) = P0 + L t + A t^2.  Parameters are Fract, 0 .. 0x40000000.
#pragma once
#include <cstdint>

#include "vector/FixedMath.h"

KIV_BEGIN_DEPTH

struct QuadPiece {
    FixedPoint p0, p1, p2;
};

int32_t EvalQuadratic1D(Fract t, int32_t a, int32_t b, int32_t c);
FixedPoint EvalQuadratic(const QuadPiece& q, Fract t);
// Where one coordinate with values a (start), b (control), c (end) crosses
// zero; a and c have opposite signs or one of them is 0.
Fract ParamAtZero(int32_t a, int32_t b, int32_t c);
// n + 1 pieces split at the ascending parameters t[0..n-1].
void SplitAtParams(const QuadPiece& q, int32_t n, const Fract* t, QuadPiece* out);
// t and the vector from p to the nearest point of the segment p0-p1.
void NearestOnSegment(const FixedPoint& p0, const FixedPoint& p1, const FixedPoint& p, Fract& t, FixedPoint& v);
// Squared distance in pixels^2 from p to B(s), and the vector B(s) - p.
double QuadraticDistanceSquared(double s, const QuadPiece& q, const FixedPoint& p, FixedPoint& v);
// Coefficients c0, c1, c2 of the monic cubic of the stationary points of
// |B(s) - p|^2; false when A = 0.
bool NearestPointCubic(const QuadPiece& q, const FixedPoint& p, double& c0, double& c1, double& c2);
// Real roots of s^3 + c2 s^2 + c1 s + c0 = 0; returns their count (1..3).
int32_t SolveCubicRoots(double c0, double c1, double c2, double roots[3]);
void NearestOnQuadratic(const QuadPiece& q, const FixedPoint& p, Fract& t, FixedPoint& v);
double LineLength(const FixedPoint& p0, const FixedPoint& p1);
double QuadraticLength(const QuadPiece& q);
// Parameters where the arc length reaches lengths[0..n-1] (pixels,
// ascending), or n even divisions without lengths; targets beyond the
// length leave out[] as it was.
void ArcLengthParams(const QuadPiece& q, int32_t n, const double* lengths, Fract* out);
// n unit normals (Fract) at t[] or at 0, h, 2h, ... (h = 1 / (n + 1));
// returns the last derivative length.
int32_t QuadraticNormals(const QuadPiece& q, int32_t n, const Fract* t, FixedPoint* out);
bool IsSmoothQuadratic(int32_t mode, const QuadPiece& q);
Fract ControlRatio(const QuadPiece& q);

KIV_END_DEPTH
