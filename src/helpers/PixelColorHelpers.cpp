/*
 * Turns an angle in degrees into its sine, reduced to one turn in 16.16 fixed point and
 * interpolated between two entries of the shared table.
 */
#include "helpers/PixelColorHelpers.h"

#include <cmath>

#include "BackEnd/Utilities/Geometry2D.h"

KIV_BEGIN_DEPTH


float WrapAngle360(float x) {
    // Keeps x * 65536 within int32_t, whose limit is 32768 degrees.
    if (std::fabs(x) > 32000.0f) {
        x = x >= 0.0f ? std::fmod(x, 360.0f) : 360.0f - std::fmod(-x, 360.0f) - 0.01f;
    }
    constexpr int32_t kTurn = 360 * 65536;
    int32_t f = int32_t(x * 65536.0f + 0.5f);
    if (f < 0) f += ((-int64_t(f) + kTurn - 1) / kTurn) * kTurn;
    f %= kTurn;
    const int32_t whole = f >> 16;
    const int32_t frac = (f >> 8) & 255;
    const SineTable& table = SharedSineTable();
    const int32_t v = (table.entries[whole] * (256 - frac) + table.entries[whole + 1] * frac) >> 8;
    return float(v) * (1.0f / 65536.0f);
}

KIV_END_DEPTH
