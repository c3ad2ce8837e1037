// The seventeen tear profiles of Zure Zorovo ("Tatter Style"): one period of
// the torn edge as samples T[0..n] in 0..1 (1 puts the edge furthest out,
// nearest the outline).  T[n] is stored too, so that interpolation past the
// last sample needs no wrap; it equals T[0] in every profile but Rip.
#pragma once
#include <cstdint>

#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

inline constexpr int32_t kTatterStyleCount = 17;
inline constexpr int32_t kTatterMaxSamples = 101;

struct TatterProfile {
    float samples[kTatterMaxSamples] = {};
    int32_t count = 0;  // n: the samples of one period
};

// Fills the profile of a style (0..16); any other style leaves it as it is.
void LoadTatterProfile(int32_t style, TatterProfile& profile);

KIV_END_DEPTH
