// Threshold and limit of the change a filter made to an image: compares a
// processed pixel with the unprocessed one, channel by channel (all four),
// and undoes small changes or caps large ones.  Thresholds and limits are in
// 8-bit levels; the 16-bit build scales them to its white.
#pragma once
#include <cstdint>

#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

class XGWorld;

// Changes of at most tau are undone; larger ones are reduced by tau.
void ThresholdPixel(Pixel& processed, const Pixel& unprocessed, int32_t tau);
// The change is limited to +-lambda.
void LimitPixel(Pixel& processed, const Pixel& unprocessed, int32_t lambda);
// ThresholdPixel, then the result limited to unprocessed +- lambda.
void ThresholdAndLimitPixel(Pixel& processed, const Pixel& unprocessed, int32_t tau, int32_t lambda);
// lambda 256: threshold only; otherwise tau not 0: threshold and limit; else
// limit only.  tau and lambda are levels of this build's depth, except the
// value 256 of lambda, which always means "no limit".
void LimitChangeRow(const Pixel* unprocessed, Pixel* processed, int32_t count, int32_t tau, int32_t lambda);

// Every row of processed (over the area both worlds share) against the same
// row of unprocessed; threshold and limit are 8-bit levels taken to the
// nearest integer (halves up).  Runs on the calling thread.
void LimitChange(const XGWorld& unprocessed, XGWorld& processed, float threshold, float limit);

KIV_END_DEPTH
