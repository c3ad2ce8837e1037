/*
 * Combines pairs of pixels in integer arithmetic, with kWhite, kProductShift and kIs16Bit adapting
 * the same code to the channel depth. The colour, saturation and hue blends split a pixel into a
 * luma and signed channel offsets, scale the offsets and put them back around the wanted luma
 * through Recentre. BlendPixelByMode turns a run-time mode into one transfer and can mix the
 * result back with the first pixel. CompositeModeResult then weighs a mode result against both
 * source pixels by their alphas.
 */
#include "BackEnd/Blend/BlendModes.h"

#include <algorithm>
#include <cmath>

#include "BackEnd/Blend/BoostCurve.h"

KIV_BEGIN_DEPTH

using namespace blendmode;

namespace {
// Serves as the measure of saturation; a grey pixel gives 0, which callers must catch before
// dividing.
inline int32_t Range(const Pixel& p) {
    const int32_t hi = std::max({int32_t(p.r), int32_t(p.g), int32_t(p.b)});
    const int32_t lo = std::min({int32_t(p.r), int32_t(p.g), int32_t(p.b)});
    return hi - lo;
}

// Offsets of the channels (R, G, B) from a luma.
struct Offsets {
    int32_t r, g, b;
};
inline Offsets OffsetsFrom(const Pixel& p, int32_t luma) {
    return Offsets{int32_t(p.r) - luma, int32_t(p.g) - luma, int32_t(p.b) - luma};
}

// The shared re-centring step: n = trunc(d x s) (or d unscaled), L' = L -
// ((150 nG + 77 nR + 29 nB) >> 8), each channel clamp(L' + n); alpha kept.
inline void Recentre(Pixel& x, const Offsets& d, int32_t luma, float s, bool scale) {
    // The casts cut toward zero. With luma 100, offsets 40, -10, -20 and s 0.5, the scaled offsets
    // are 20, -5, -10.
    const int32_t nr = scale ? int32_t(float(d.r) * s) : d.r;
    const int32_t ng = scale ? int32_t(float(d.g) * s) : d.g;
    const int32_t nb = scale ? int32_t(float(d.b) * s) : d.b;
    // The weights add up to 256, so the shifted sum is the luma the offsets carry themselves;
    // removing it keeps the result near the wanted luma. The offsets 20, -5, -10 sum to 500, which
    // shifts to 1, so the base is 99 and the channels become 119, 94 and 89.
    const int32_t base = luma - ((150 * ng + 77 * nr + 29 * nb) >> 8);
    x.r = ClampChannel(base + nr);
    x.g = ClampChannel(base + ng);
    x.b = ClampChannel(base + nb);
}

// Lowers a ratio above 1 so that no offset pushes the luma past white + 1
// or below 0.
inline float LimitRatio(float s, const Offsets& d, int32_t luma) {
    // Ratios up to 1 pass unchanged, and Recentre's clamp catches what still overshoots.
    if (!(s > 1.0f)) return s;
    for (int32_t dc : {d.r, d.g, d.b}) {
        // At 8 bits, luma 200 and offset 40 cap the ratio at 56 / 40 = 1.4. An offset of 80 would
        // bring it down to 0.7, so the result can end below 1.
        if (dc > 0) s = std::min(s, float(kWhite + 1 - luma) / float(dc));
        else if (dc < 0) s = std::min(s, float(luma) / float(-dc));
    }
    return s;
}
}  // namespace

Pixel FadePixelToWhite(const Pixel& p, int32_t amount) {
    // The formula would already darken at amount 1, turning 100 into 99, so small amounts return
    // the pixel untouched.
    if (amount <= 1) return p;
    if (amount >= 256) return Pixel{Channel(kWhite), Channel(kWhite), Channel(kWhite), p.a};
    int32_t add;
    // amount runs to 256 at either depth, so 16-bit channels need the added part scaled to kWhite.
    // At 8 bits, amount 128 turns 100 into 50 + 127 = 177.
    if constexpr (kIs16Bit) add = ((amount - 1) * kWhite) / 255;
    else add = amount - 1;
    auto fade = [&](int32_t c) { return Channel(((c * (256 - amount)) >> 8) + add); };
    return Pixel{fade(p.b), fade(p.g), fade(p.r), p.a};
}

Pixel FadePixelToBlack(const Pixel& p, int32_t amount) {
    if (amount <= 1) return p;
    // Beyond 256 the factor in the formula would turn negative.
    if (amount >= 256) return Pixel{0, 0, 0, p.a};
    auto fade = [&](int32_t c) { return Channel((c * (256 - amount)) >> 8); };
    return Pixel{fade(p.b), fade(p.g), fade(p.r), p.a};
}

Pixel LerpPixelRGB(const Pixel& p, const Pixel& q, int32_t t) {
    if (t <= 0) return p;
    if (t >= 256) return Pixel{q.b, q.g, q.r, p.a};
    // The early returns leave t between 1 and 255, so 256 - u cannot wrap. The weights sum to 256:
    // a 100, b 200 and t 64 give 125.
    const uint32_t u = uint32_t(t);
    auto mix = [u](uint32_t a, uint32_t b) { return Channel((a * (256u - u) + b * u) >> 8); };
    return Pixel{mix(p.b, q.b), mix(p.g, q.g), mix(p.r, q.r), p.a};
}

// Keeps x's channel offsets and takes y's luma. One common ratio shrinks all three offsets, so
// their proportions survive when a channel would leave the range: at 8 bits, luma 200 with offset
// 80 gives 55 / 80.
void BlendColor(Pixel& x, const Pixel& y) {
    const Offsets d = OffsetsFrom(x, Luma(x));
    const int32_t l = Luma(y);
    float s = 1.0f;
    for (int32_t dc : {d.r, d.g, d.b}) {
        if (l + dc > kWhite) s = std::min(s, float(kWhite - l) / float(dc));
        else if (l + dc < 0) s = std::min(s, float(0 - l) / float(dc));
    }
    Recentre(x, d, l, s, s < 1.0f);
}

void BlendSaturation(Pixel& x, const Pixel& y) {
    const int32_t ry = Range(y);
    // A grey y has no offsets to scale and would cause a division by zero; x becomes y as a whole,
    // alpha included.
    if (ry == 0) {
        x = y;
        return;
    }
    const int32_t l = Luma(y);
    const Offsets d = OffsetsFrom(y, l);
    const float s = LimitRatio(float(Range(x)) / float(ry), d, l);
    Recentre(x, d, l, s, true);
}

// Takes the offsets from x but the luma and range from y. A grey x has no hue to keep and becomes
// a grey of y's luma.
void BlendHue(Pixel& x, const Pixel& y) {
    const int32_t rx = Range(x);
    const int32_t l = Luma(y);
    if (rx == 0) {
        x.r = x.g = x.b = Channel(l);
        return;
    }
    const Offsets d = OffsetsFrom(x, Luma(x));
    const float s = LimitRatio(float(Range(y)) / float(rx), d, l);
    Recentre(x, d, l, s, true);
}

// out must not be the same object as second, which the first assignment would overwrite, nor as
// first when mixing, which needs the original values. A mode without a case leaves first
// unchanged.
void BlendPixelByMode(const BoostSlots* boosts, Pixel& out, const Pixel& first, const Pixel& second, int32_t mode,
                      bool skipMix, int32_t amount) {
    out = first;
    Pixel& x = out;
    const Pixel& y = second;
    switch (mode) {
        case 1: TransferByCode<1>(x, y); break;
        case 2: TransferByCode<2>(x, y); break;
        case 3: TransferByCode<3>(x, y); break;
        case 4: TransferByCode<4>(x, y); break;
        case 5: TransferByCode<5>(x, y); break;
        case 6: TransferByCode<6>(x, y); break;
        case 7: TransferByCode<7>(x, y); break;
        case 8: TransferByCode<8>(x, y); break;
        case 9: TransferByCode<9>(x, y); break;
        case 10: TransferByCode<10>(x, y); break;
        case 11: TransferByCode<11>(x, y); break;
        case 12: TransferByCode<12>(x, y); break;
        case 13: TransferByCode<13>(x, y); break;
        case 14: TransferByCode<14>(x, y); break;
        case 15: TransferByCode<15>(x, y); break;
        case 16: TransferByCode<16>(x, y); break;
        case 17: TransferByCode<17>(x, y); break;
        case 18: TransferByCode<18>(x, y); break;
        case 19: TransferByCode<19>(x, y); break;
        case 20: TransferByCode<20>(x, y); break;
        case kBoostExpo1Code:
        case kBoostExpo2Code:
        case kBoostEqPowerPlusCode:
        case kBoostEqPowerMinusCode:
        case kBoostBiasCode:
            // The slot is the code's distance from kBoostExpo1Code, so the five codes must stay
            // consecutive and in slot order. Without a table or curve the pixel stays as first.
            if (boosts && boosts->slot[mode - kBoostExpo1Code]) boosts->slot[mode - kBoostExpo1Code]->ApplyPixel(x, y);
            break;
        case 34:
            PerChannel(x, y, [](int32_t a, int32_t b) { return (a + b) >> 1; });
            break;
        default:
            break;
    }
    if (skipMix) return;
    // amount 0 gives first and 256 the full mode result, alpha included; it is not clamped here.
    auto mix = [amount](int32_t f, int32_t o) { return Channel(f + (((o - f) * amount) >> 8)); };
    out.b = mix(first.b, out.b);
    out.g = mix(first.g, out.g);
    out.r = mix(first.r, out.r);
    out.a = mix(first.a, out.a);
}

// out is written only after the inputs have been read, so it may be the same object as any of
// them.
void CompositeModeResult(Pixel& out, const Pixel& r, const Pixel& s, const Pixel& d) {
    const int32_t sa = s.a;
    const int32_t da = d.a;
    if (da == 0) {
        out = s;
        return;
    }
    if (sa == 0) {
        out = d;
        return;
    }
    if (da == kWhite) {
        if (sa == kWhite) {
            out = r;
            return;
        }
        auto mix = [sa](int32_t dc, int32_t rc) { return Channel(dc + (((rc - dc) * sa) >> kProductShift)); };
        out = Pixel{mix(d.b, r.b), mix(d.g, r.g), mix(d.r, r.r), Channel(kWhite)};
        return;
    }
    Pixel top = r;
    // The mode result is composited with the source's alpha, whatever alpha the mode left in it.
    top.a = Channel(sa);
    Pixel t1;
    CompositeOverInto(d, top, t1);
    Pixel o = t1;
    if (sa > da) {
        Pixel t2;
        CompositeOverInto(d, s, t2);
        // The share of the plain composite: |da - sa| / sa on the 255 scale
        // at 8 bits, on the 32768 scale at 16 bits.
        constexpr float kRatioScale = kIs16Bit ? 32768.0f : 255.0f;
        // At 8 bits, sa 200 and da 50 give 150 * 255 / 200 = 191, so the plain composite gets
        // about three quarters. sa cannot be 0 here.
        const int32_t w = int32_t(float(std::abs(da - sa)) * kRatioScale / float(sa));
        auto mix = [w](int32_t a, int32_t b) { return Channel(a + (((b - a) * w) >> kProductShift)); };
        o.b = mix(t1.b, t2.b);
        o.g = mix(t1.g, t2.g);
        o.r = mix(t1.r, t2.r);
    }
    o.a = sa == kWhite ? Channel(kWhite) : Channel(kWhite - FloorDivWhite((kWhite - da) * (kWhite - sa)));
    out = o;
}

KIV_END_DEPTH
