// Blur amounts as users set them, turned into the radii of the box and
// triangle passes that the blur effects run.
//
// Two triangle passes of radius GaussianBlurRadius(a) x kGaussianPassFactor
// stand in for a Gaussian of amount a; one box of a x kBoxAmountFactor gives
// the "Box" kernel; "Fast" is a box of a x kFastAmountFactor followed by a
// triangle of twice that radius.
#pragma once

#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

inline constexpr float kBoxAmountFactor = 0.74478185f;
inline constexpr float kFastAmountFactor = 0.43f;
inline constexpr float kGaussianPassFactor = 0.7037037f;  // 19/27

// 0.43 x f(amount): f is piecewise linear above 1.5 (through 1.5, 4.04, 8.8,
// 20.31 and 43.68 at 1.5, 3, 5, 10 and 20) and amount^2 x 2/3 below, taken
// in double precision and rounded to single before the product.  A negative
// amount takes the square branch.
float GaussianBlurRadius(float amount);

KIV_END_DEPTH
