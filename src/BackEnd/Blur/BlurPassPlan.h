// Cascades of short blur passes.  A blur along a line that wants about N
// equally spaced taps runs as passes of 3, 4 or 5 taps, each sampling the
// previous pass's output at the previous spacing divided by its own tap
// count: the cascade reaches as far as one pass of the product of the tap
// counts and costs their sum per pixel.  PlanBlurPasses picks the counts.
#pragma once
#include <cstdint>

#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

// passCounts[t] receives the number of t-tap passes (entries 3, 4 and 5;
// entries 0, 1 and 2 are always 0).  Requests above 107 are divided by 4
// until they fit the plan table, each division paid back by one more 4-tap
// pass.  Answers the number of taps the plan reaches; every plan has at
// least one pass.
int32_t PlanBlurPasses(int32_t requested, int32_t passCounts[6]);

KIV_END_DEPTH
