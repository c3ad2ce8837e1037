// Ease curves of automatic animation, the cubic solvers they need, a Newton
// root finder and a gamma ramp.
#pragma once
#include <cstdint>

#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

// c0 + c1 t + c2 t^2 + c3 t^3.
struct Cubic {
    double c0 = 0.0, c1 = 0.0, c2 = 0.0, c3 = 0.0;
    double operator()(double t) const { return ((c3 * t + c2) * t + c1) * t + c0; }
};

// trunc(x + 0.5) for x >= 0, trunc(x - 0.5) otherwise.
double RoundHalfAway(double x);
// The nearest whole number when x lies within 1e-5 of it, else x.
double SnapToInteger(double x);
// A root of the cubic in [a, b] by bisection when f(a) and f(b) do not have
// the same strict sign; false when a >= b or there is no sign change.
bool CubicRootInRange(const Cubic& cubic, double a, double b, double& root);
// The real roots in [a, b], in increasing order; answers their count.
int CubicRoots(const Cubic& cubic, double a, double b, double roots[3]);

// A cubic Bezier of four points (first, second).
struct BezierRecord {
    double p[4][2] = {};
};
void BezierPoints(BezierRecord& record, const double p0[2], const double p1[2], const double p2[2],
                  const double p3[2]);
// Solves second(t) = x over [a, b] and answers first(t) of the first root
// whose value lies in [a, b] (any first root when inRange is false); false
// when there is none.
bool BezierValueAt(const BezierRecord& record, double x, double& out, double a, double b,
                   bool inRange);

// A cubic Bezier through (0, 0) and (1, 1) mapping the percent done of an
// animation to its eased percent, with hold fractions at both ends.
class EaseCurve {
public:
    EaseCurve();
    // P1 = (easeIn, 0) or (0, -easeIn); P2 = (1 - easeOut, 1) or (1, 1 + easeOut).
    void Set(float easeIn, float easeOut);
    // Set, then holdIn, and holdOut = 1 - holdOut (raised to holdIn when smaller).
    void SetWithHolds(float easeIn, float easeOut, float holdIn, float holdOut);
    // 0 up to the hold in, 100 from the hold out, the eased curve between.
    float Evaluate(float percent) const;

    float x[4];
    float y[4];
    float holdIn = 0.0f;
    float holdOut = 1.0f;
};

// Coefficients {0, c, 3 - 2c - d, c + d - 2} of f(t) = c t + (3 - 2c - d) t^2
// + (c + d - 2) t^3: f(0) = 0, f(1) = 1, f'(0) = c, f'(1) = d.
struct EaseCubic {
    float k[4];
    float operator()(float t) const { return ((k[3] * t + k[2]) * t + k[1]) * t + k[0]; }
};
EaseCubic MakeEaseCubic(float easeIn, float easeOut);

// Newton steps on a x^3 + b x^2 + c x + d from start; stops after the first
// step whose change is below tolerance or after 101 steps.
double NewtonCubicRoot(double a, double b, double c, double d, double start, double tolerance);

// A gamma ramp of count entries between low and high (fractions of the
// range) up to top (count - 1 when top < 0).
void BuildGammaRamp(float gamma, float low, float high, int32_t* out, int32_t count, int32_t top);

KIV_END_DEPTH
