/*
 * Pulls processed pixels back towards their unprocessed originals, in place. LimitChange rounds
 * and scales the two levels once, then LimitChangeRow chooses one of three pixel operations for
 * the whole row. Each of them runs its channel function over all four channels through
 * EachChannel.
 */
#include "XPlatform/Classes/LimitChange.h"

#include <algorithm>
#include <cmath>

#include "XPlatform/Classes/XGWorld.h"

KIV_BEGIN_DEPTH

namespace {

// With u 100 and tau 10, p 130 gives 120, p 75 gives 85 and p 108 gives 100. Subtracting tau
// avoids a jump at the threshold: p 111 gives 101.
inline int32_t ThresholdChannel(int32_t p, int32_t u, int32_t tau) {
    if (u + tau < p) return p - tau;
    if (p < u - tau) return p + tau;
    return u;
}

inline int32_t LimitChannel(int32_t p, int32_t u, int32_t lambda) {
    if (p >= u + lambda) return u + lambda;
    if (p <= u - lambda) return u - lambda;
    return p;
}

template <class Fn>
inline void EachChannel(Pixel& p, const Pixel& u, Fn fn) {
    // The clamp matters for negative levels, which can push a value out of range: p 250, u 100 and
    // tau -10 give 260, stored as 255 at 8 bits.
    p.b = ClampChannel(fn(p.b, u.b));
    p.g = ClampChannel(fn(p.g, u.g));
    p.r = ClampChannel(fn(p.r, u.r));
    p.a = ClampChannel(fn(p.a, u.a));
}

// An 8-bit level in this build's channel scale.
int32_t ScaleLevel(int32_t level) {
    // The product needs 64 bits, because a level of 65536 times white is already 2^31.
    if constexpr (kIs16Bit) return int32_t((int64_t(level) * kWhite + 127) / 255);
    else return level;
}

}  // namespace

void ThresholdPixel(Pixel& p, const Pixel& u, int32_t tau) {
    EachChannel(p, u, [tau](int32_t pc, int32_t uc) { return ThresholdChannel(pc, uc, tau); });
}

void LimitPixel(Pixel& p, const Pixel& u, int32_t lambda) {
    EachChannel(p, u, [lambda](int32_t pc, int32_t uc) { return LimitChannel(pc, uc, lambda); });
}

void ThresholdAndLimitPixel(Pixel& p, const Pixel& u, int32_t tau, int32_t lambda) {
    EachChannel(p, u, [tau, lambda](int32_t pc, int32_t uc) {
        return LimitChannel(ThresholdChannel(pc, uc, tau), uc, lambda);
    });
}

void LimitChangeRow(const Pixel* unprocessed, Pixel* processed, int32_t count, int32_t tau, int32_t lambda) {
    if (lambda == 256) {
        for (int32_t i = 0; i < count; ++i) ThresholdPixel(processed[i], unprocessed[i], tau);
    } else if (tau != 0) {
        for (int32_t i = 0; i < count; ++i) ThresholdAndLimitPixel(processed[i], unprocessed[i], tau, lambda);
    } else {
        for (int32_t i = 0; i < count; ++i) LimitPixel(processed[i], unprocessed[i], lambda);
    }
}

void LimitChange(const XGWorld& unprocessed, XGWorld& processed, float threshold, float limit) {
    if (!unprocessed.HasPixels() || !processed.HasPixels()) return;
    // Levels far outside the channel range act like the range's ends.
    auto level = [](float v) { return int32_t(std::floor(std::clamp(v, -65536.0f, 65536.0f) + 0.5f)); };
    const int32_t tau8 = level(threshold);
    const int32_t lambda8 = level(limit);
    const int32_t tau = ScaleLevel(tau8);
    // 256 is kept unscaled as the "no limit" mark. No scaled level collides with it at 16 bits: 1
    // becomes 129 and 2 becomes 257.
    const int32_t lambda = lambda8 == 256 ? 256 : ScaleLevel(lambda8);
    const int32_t width = std::min(unprocessed.GetWidth(), processed.GetWidth());
    const int32_t height = std::min(unprocessed.GetHeight(), processed.GetHeight());
    for (int32_t y = 0; y < height; ++y)
        LimitChangeRow(unprocessed.GetRow(y).row, processed.GetRow(y).row, width, tau, lambda);
}

KIV_END_DEPTH
