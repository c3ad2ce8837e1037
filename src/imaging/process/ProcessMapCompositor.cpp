/*
 * Lays a picture over a coloured shadow whose shape comes from the weights held in the process
 * map, and evaluates a spline over a row of knots. CompositeShadow first turns the weights into a
 * table of alphas, then works through the destination in row bands that only read that table. Each
 * row is shadow alone outside the moved picture and a blend inside it, with short cuts wherever
 * one of the two layers hides the other or is absent. The spline function is independent of the
 * map.
 */
#include "imaging/process/ProcessMapCompositor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "XPlatform/Classes/XGWorld.h"

KIV_BEGIN_DEPTH

ProcessMapCompositor::ProcessMapCompositor(int32_t filterId, int32_t height, int32_t width, bool fieldRendering)
    : ChannelProcessMap(height, width, fieldRendering, true), fFilterId(filterId) {}

ProcessMapCompositor::~ProcessMapCompositor() = default;

void ProcessMapCompositor::CompositeShadow(const XGWorld& source, XGWorld& destination, uint32_t colour,
                                           int32_t opacity, int32_t sourceOpacity, const int32_t offset[2],
                                           float shapeExponent, Host* host) {
    // Weight 0..1024 to alpha 0..white through a power ramp.
    fShading.assign(kMapWeightFull + 1, 0);
    // The exponent is inverted, so larger values lift the faint weights: with 2, weight 256 is a
    // quarter of full and gives the square root, half of white. The floor of 0.01 prevents a
    // division by zero.
    const float inverse = 1.0f / std::max(shapeExponent, 0.01f);
    for (int32_t w = 1; w < kMapWeightFull; ++w)
        fShading[size_t(w)] =
            int32_t(std::floor(float(kWhite) * std::pow(float(w) / float(kMapWeightFull), inverse) + 0.5f));
    fShading[kMapWeightFull] = kWhite;

    Pixel shadowColour;
    shadowColour.b = FromChannel8(uint8_t(colour));
    shadowColour.g = FromChannel8(uint8_t(colour >> 8));
    shadowColour.r = FromChannel8(uint8_t(colour >> 16));
    shadowColour.a = FromChannel8(uint8_t(colour >> 24));
    // opacity and sourceOpacity keep their 0..256 scale at both depths.
    auto shadowAlpha = [&](int32_t weight) {
        return (opacity * fShading[size_t(std::clamp(weight, 0, kMapWeightFull))]) >> 8;
    };
    auto shadow = [&](int32_t weight) {
        Pixel p = shadowColour;
        p.a = ClampChannel(shadowAlpha(weight));
        return p;
    };
    // The picture over its shadow divides by the alpha sum through a
    // reciprocal: 65536 / sum and >> 16 at 8 bits, 2^31 / sum and >> 31 at 16.
    constexpr int kReciprocalShift = kIs16Bit ? 31 : 16;
    // dx is held at 0 or more, so dx + k cannot fall left of the row. dy may have either sign,
    // because sy is checked for each row.
    const int32_t dx = std::max(offset[0], 0);
    const int32_t dy = offset[1];
    const int32_t mapWidth = std::min(GetWidth(), destination.GetWidth());
    const int32_t rows = std::min(GetHeight(), destination.GetHeight());
    const int32_t sourceHeight = source.HasPixels() ? source.GetHeight() : 0;
    const int32_t sourceWidth = source.HasPixels() ? source.GetWidth() : 0;
    ForEachRowBand(host, rows, [&](int32_t top, int32_t bottom) {
        for (int32_t g = top; g < bottom; ++g) {
            const int32_t* weights = GetRow(g);
            Pixel* out = destination.GetRow(g).row;
            const int32_t sy = g - dy;
            if (sy < 0 || sy >= sourceHeight) {
                for (int32_t x = 0; x < mapWidth; ++x) out[x] = shadow(weights[x]);
                continue;
            }
            // The row falls into three runs. With dx 10, a source 100 wide and a map 200 wide,
            // columns 0 to 9 are shadow, 10 to 109 hold the picture and 110 to 199 are shadow
            // again.
            for (int32_t x = 0; x < std::min(dx, mapWidth); ++x) out[x] = shadow(weights[x]);
            const Pixel* in = source.GetRow(sy).row;
            for (int32_t k = 0; k < sourceWidth && dx + k < mapWidth; ++k) {
                const int32_t x = dx + k;
                const Pixel& s = in[k];
                int32_t u = s.a;
                if (sourceOpacity != 256) u = (sourceOpacity * u) >> 8;
                Pixel& d = out[x];
                if (u == kWhite) {
                    d = s;
                    continue;
                }
                const int32_t v = weights[x];
                if (v == 0) {
                    d = s;
                    d.a = ClampChannel(u);
                    continue;
                }
                const int32_t vv = shadowAlpha(v);
                if (u == 0) {
                    d = shadowColour;
                    d.a = ClampChannel(vv);
                    continue;
                }
                // Over an opaque shadow the result is opaque as well, so a plain mix by u is
                // enough and no division is needed.
                if (vv == kWhite) {
                    auto mix = [&](int32_t sh, int32_t c) { return Channel(sh + (((c - sh) * u) >> kProductShift)); };
                    d.b = mix(shadowColour.b, s.b);
                    d.g = mix(shadowColour.g, s.g);
                    d.r = mix(shadowColour.r, s.r);
                    d.a = Channel(kWhite);
                    continue;
                }
                // The picture over its shadow.
                const int32_t A = ((kWhite - u) * vv) >> kProductShift;
                // A is the part of the shadow's alpha that the picture lets through. At 8 bits, u
                // = 64 and A = 64 give r = 65536 / 128 = 512, and two colours of 200 come back as
                // 512 x 25600 >> 16 = 200. The 64-bit products leave room for the 16-bit depth.
                const int64_t r = (int64_t(1) << kReciprocalShift) / std::max(u + A, 1);
                auto over = [&](int32_t sh, int32_t c) {
                    return Channel((r * (int64_t(sh) * A + int64_t(c) * u)) >> kReciprocalShift);
                };
                d.b = over(shadowColour.b, s.b);
                d.g = over(shadowColour.g, s.g);
                d.r = over(shadowColour.r, s.r);
                d.a = ClampChannel(u + A);
            }
            for (int32_t x = std::max(dx + sourceWidth, 0); x < mapWidth; ++x) out[x] = shadow(weights[x]);
        }
    });
}

// Runs from knots[1] at t = 0 to knots[n - 2] at t = 1; the outer knots only shape the slopes.
// Five knots make two segments, so t = 0.75 gives s = 1.5, segment 1 and u = 0.5, halfway between
// knots[2] and knots[3].
float EvaluateCatmullRom(float t, int32_t n, const float* knots) {
    if (n < 4) {
        std::fputs("Spline has too few knots.\n", stderr);
        return 0.0f;
    }
    // Not a number counts as 0 (a zero-width cone edge gives 0 / 0).
    const auto clamped = std::isnan(t) ? 0.0f : float(std::clamp(double(t), 0.0, 1.0));
    const float s = float(n - 3) * clamped;
    // At t = 1, s equals n - 3, one past the last segment; the limit keeps k + 3 inside the array
    // and lets u reach 1 instead.
    const int32_t k = std::min(n - 4, int32_t(s));
    const float u = s - float(k);
    const float p0 = knots[k], p1 = knots[k + 1], p2 = knots[k + 2], p3 = knots[k + 3];
    const float a = 0.5f * p3 - 1.5f * p2 + 1.5f * p1 - 0.5f * p0;
    const float b = 2.0f * p2 - 0.5f * p3 - 2.5f * p1 + p0;
    // This is the slope at p1, half the difference of its neighbours. The segment before ends with
    // the same slope, so the curve has no kink at a knot.
    const float c = 0.5f * p2 - 0.5f * p0;
    return ((a * u + b) * u + c) * u + p1;
}

KIV_END_DEPTH
