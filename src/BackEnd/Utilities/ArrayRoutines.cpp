/*
 * Rounds, blends, limits and ranks numbers in arrays the caller owns. The functions do not call
 * one another and keep no state; what carries over between calls lives in the caller's arguments,
 * such as the used marks. Integer products are formed in 32 bits, so inputs must be small enough
 * to fit.
 */
#include "BackEnd/Utilities/ArrayRoutines.h"

#include <cmath>
#include <vector>

KIV_BEGIN_DEPTH

float TakeSmallestUnused(const float* values, uint8_t* used, int32_t count) {
    int32_t best = -1;
    for (int32_t i = 0; i < count; ++i)
        if (!used[i] && (best < 0 || values[i] < values[best])) best = i;
    if (best < 0) return 1e20f;
    // Because the pick is marked, repeated calls with the same marks hand out the values in rising
    // order.
    used[best] = 1;
    return values[best];
}

void RoundToMultiple(int32_t* values, int32_t count, int32_t step) {
    if (step == 0) return;
    // Halves go up, also below zero: with step 10, 15 becomes 20 and -15 becomes -10.
    const float s = static_cast<float>(step);
    for (int32_t i = 0; i < count; ++i)
        values[i] = static_cast<int32_t>(s * std::floor(static_cast<float>(values[i]) / s + 0.5f));
}

void QuantizeToLevels(int32_t* values, int32_t count, int32_t step) {
    if (step <= 0) return;
    const int32_t n = 100 / step;
    if (n <= 0 || n >= count) return;
    // The levels are sampled from the curve before any value is overwritten.
    std::vector<int32_t> levels(static_cast<size_t>(n) + 1);
    levels[0] = 100;
    levels[n] = 0;
    for (int32_t k = 1; k < n; ++k) {
        const float x = static_cast<float>(k) * static_cast<float>(count) / static_cast<float>(n);
        const auto j = static_cast<int32_t>(x);
        const float f = x - static_cast<float>(j);
        const int32_t next = j + 1 < count ? values[j + 1] : values[count - 1];
        levels[k] = static_cast<int32_t>((1.0f - f) * static_cast<float>(values[j]) +
                                         f * static_cast<float>(next));
    }
    for (int32_t i = 0; i < count; ++i) {
        int32_t v = 0;
        for (int32_t j = 0; j < n; ++j) {
            // A value takes the upper level of the first pair whose midpoint it exceeds: between
            // 100 and 60, 81 becomes 100 while 80 goes on to the next pair.
            if ((levels[j] + levels[j + 1]) / 2 < values[i]) {
                v = levels[j];
                break;
            }
        }
        values[i] = v;
    }
}

int32_t LerpIntTable(const int32_t* table, float x) {
    x = std::fabs(x);
    const auto i = static_cast<int32_t>(x);
    const float frac = x - static_cast<float>(i);
    // Returning here leaves table[i + 1] unread, so the last entry can be asked for.
    if (frac == 0.0f) return table[i];
    return static_cast<int32_t>(static_cast<float>(table[i]) +
                                static_cast<float>(table[i + 1] - table[i]) * frac);
}

void LerpIntArrays(const int32_t* a, const int32_t* b, int32_t* out, int32_t count, int32_t w) {
    for (int32_t i = 0; i < count; ++i) out[i] = (a[i] * (256 - w) + w * b[i]) >> 8;
}

void ClampToNeighbourhood(int32_t* values, const int32_t* reference, int32_t radius, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        if (values[i] < reference[i] - radius)
            values[i] = reference[i] - radius;
        else if (values[i] > reference[i] + radius)
            values[i] = reference[i] + radius;
    }
}

void SeparateEqualValues(float point[2], float& value, float step) {
    if (step == 0.0f) return;
    // Doubling lets a step too small to change a large float grow until it does.
    while (point[0] == value) {
        point[0] += step;
        value -= step;
        step *= 2.0f;
    }
}

void ScaleArrayShift(int32_t* values, const int32_t* factors, int32_t count, int32_t shift) {
    // The shift rounds down: -3 with factor 128 and shift 8 gives -2.
    for (int32_t i = 0; i < count; ++i) values[i] = (values[i] * factors[i]) >> shift;
}

void DivideRange(int32_t a, int32_t b, int32_t shift, int32_t& quotient, int32_t& product,
                 uint8_t& flag) {
    const int32_t d = int32_t(1) << shift;
    if (a == 0) {
        quotient = 0;
        product = 0;
        flag = 0;
        return;
    }
    quotient = d / a;
    product = b * (d % a);
    // The flag is never set here, so the caller must initialise it. With shift 8, a = 3 and b = 2,
    // the product is 2 and the flag stays.
    if (product > d - 1) flag = 0;
}

KIV_END_DEPTH
