/*
 * Turns a blur amount into a pass radius through one stateless piecewise curve.
 */
#include "BackEnd/Blur/BlurRadius.h"

KIV_BEGIN_DEPTH

float GaussianBlurRadius(float amount) {
    const double x = amount;
    double f;
    // Tests must run from the highest threshold down; amount 4 reaches the fourth, giving 6.42 and
    // a radius near 2.76.
    if (x > 20.0) f = (x - 20.0) * 2.29 + double(43.68f);
    else if (x > 10.0) f = (x - 10.0) * 2.337 + double(20.31f);
    else if (x > 5.0) f = (x - 5.0) * 2.302 + double(8.8f);
    else if (x > 3.0) f = (x - 3.0) * 2.38 + double(4.04f);
    else if (x > 1.5) f = (x - 1.5) * 1.693333333 + 1.5;
    else f = x * x * 0.666666667;
    return 0.43f * float(f);
}

KIV_END_DEPTH
