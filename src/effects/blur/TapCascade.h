// What the line blurs (Directional, Zoom, Spiral, Spin) share: a long blur
// run as a cascade of short passes of 3, 4 or 5 taps (PlanBlurPasses), each
// pass sampling the previous pass's result at a finer spacing; the sampling
// of one tap; and the sums of a pixel's taps, premultiplied by alpha or
// straight.
#pragma once
#include <cstdint>

#include "BackEnd/Sampling/WorldSampler.h"
#include "XPlatform/Classes/DivisionTable.h"
#include "XPlatform/Classes/PixelDepth.h"
#include "XPlatform/Classes/PixelOps.h"
#include "effects/framework/RowRunner.h"

KIV_BEGIN_DEPTH

class Host;
class XGWorld;

namespace kivblur {

// One pass of a cascade: its tap count and its spacing.
struct CascadePass {
    int32_t taps;
    float step;
};
// The passes planned for `requested` taps, in the order 3-, 4-, 5-tap (and
// 2-tap, never planned) passes; each pass's step is `span` divided by the
// tap counts of the passes up to it.  At most `capacity` passes; answers
// their number (at least 1).
int32_t PlanCascade(int32_t requested, float span, CascadePass* passes, int32_t capacity);

// Every channel times gain, rounded and clamped: a pass that does not blur.
void GainCopyRow(const Pixel* in, Pixel* out, int32_t width, float gain);

// The banded copy of the effect framework, by its old name here.
using ::KIV_DEPTH_NS::CopyRowsInBands;

// The source pixel for a tap at (px, py): bilinear (alpha-weighted or
// straight) with the position clamped to 0..size - 1.001, or the nearest
// pixel with the index clamped to the world.
template <bool Bilinear, bool Premultiplied>
inline Pixel SampleTap(const WorldSampler& sampler, float px, float py, int32_t width, int32_t height) {
    if constexpr (Bilinear) {
        const float maxX = float(width) - 1.001f, maxY = float(height) - 1.001f;
        px = !(px > 0.0f) ? 0.0f : (px > maxX ? maxX : px);
        py = !(py > 0.0f) ? 0.0f : (py > maxY ? maxY : py);
        if constexpr (Premultiplied) return sampler.SampleBilinearF(px, py);
        else return sampler.SampleBilinearStraightF(px, py);
    } else {
        const float fx = px + 0.5f, fy = py + 0.5f;
        const int32_t ix = !(fx > 0.0f) ? 0 : (fx >= float(width - 1) ? width - 1 : int32_t(fx));
        const int32_t iy = !(fy > 0.0f) ? 0 : (fy >= float(height - 1) ? height - 1 : int32_t(fy));
        return sampler.Row(iy)[ix];
    }
}

// The weighted sums of one pixel's taps, each started at 0.5.
struct TapSums {
    float r = 0.5f, g = 0.5f, b = 0.5f, a = 0.5f;

    // Colour premultiplied by the tap's alpha (rounded), alpha as it is.
    void AddPremultiplied(const Pixel& s, float w) {
        r += float(pixel_detail::MulWhiteRounded(s.r, s.a)) * w;
        g += float(pixel_detail::MulWhiteRounded(s.g, s.a)) * w;
        b += float(pixel_detail::MulWhiteRounded(s.b, s.a)) * w;
        a += float(s.a) * w;
    }
    void AddStraight(const Pixel& s, float w) {
        r += float(s.r) * w;
        g += float(s.g) * w;
        b += float(s.b) * w;
        a += float(s.a) * w;
    }
    // Alpha truncated (0 or less: the clear pixel; at most white) and the
    // colours divided back by it.
    Pixel FinishPremultiplied() const {
        const int32_t t = int32_t(a);
        if (t <= 0) return Pixel{0, 0, 0, 0};
        const int32_t al = t > kWhite ? kWhite : t;
        return Pixel{Divide(b, al), Divide(g, al), Divide(r, al), Channel(al)};
    }
    Pixel FinishStraight() const { return Pixel{Level(b), Level(g), Level(r), Level(a)}; }

private:
    static Channel Level(float v) {
        const int32_t i = int32_t(v);
        return Channel(i < 0 ? 0 : (i > kWhite ? kWhite : i));
    }
    static Channel Divide(float v, int32_t al) {
        const int32_t c = Level(v);
        if constexpr (kIs16Bit) return Channel(c >= al ? kWhite : int32_t(int64_t(c) * kWhite / al));
        else return gDivisionTable[size_t((c << 8) | al)];
    }
};

}  // namespace kivblur
KIV_END_DEPTH
