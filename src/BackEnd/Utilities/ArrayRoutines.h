// Small operations on integer and float arrays shared by the renderers, the
// pixel chooser and the transition animation.
#pragma once
#include <cstdint>

#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

// The smallest value whose flag is clear (the first on ties), marking it;
// 1e20 with nothing marked when every flag is set.
float TakeSmallestUnused(const float* values, uint8_t* used, int32_t count);
// values[i] = step * floor(values[i] / step + 0.5), in float.  Nothing for step 0.
void RoundToMultiple(int32_t* values, int32_t count, int32_t step);
// Quantises a falling curve (about 100 down to 0) to 100 / step levels.
// Nothing when step <= 0 or there are no more levels than values.
void QuantizeToLevels(int32_t* values, int32_t count, int32_t step);
// Linear interpolation in an integer table at |x|.
int32_t LerpIntTable(const int32_t* table, float x);
// out[i] = (a[i] (256 - w) + w b[i]) >> 8.
void LerpIntArrays(const int32_t* a, const int32_t* b, int32_t* out, int32_t count, int32_t w);
// Moves each value to within radius of its reference.
void ClampToNeighbourhood(int32_t* values, const int32_t* reference, int32_t radius, int32_t count);
// While point[0] equals value: point[0] += step, value -= step, step doubled.
// Nothing for a zero step.
void SeparateEqualValues(float point[2], float& value, float step);
// values[i] = (values[i] * factors[i]) >> shift.
void ScaleArrayShift(int32_t* values, const int32_t* factors, int32_t count, int32_t shift);
// With D = 2^shift: quotient = D / a, product = b (D mod a); the flag is
// cleared when the product exceeds D - 1.  A divisor of 0 answers 0, 0 and
// clears the flag.
void DivideRange(int32_t a, int32_t b, int32_t shift, int32_t& quotient, int32_t& product,
                 uint8_t& flag);

KIV_END_DEPTH
