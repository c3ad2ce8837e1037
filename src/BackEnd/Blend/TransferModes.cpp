/*
 * Blends rows of pixels by a numbered mode: a front row over a back row, or a single colour into a
 * row through per-pixel weights. ModeFull holds the full-strength formula of each mode, and four
 * row templates wrap it for plain, opacity, weighted and weighted-with-fade use. Tables indexed by
 * mode number hold one instance of each template per mode, plus a last slot for unknown numbers.
 * The public functions choose a table, or a vector row for a few modes. Opacities and weights run
 * from 0 to 256, and the dissolve modes advance a random state owned by the caller.
 */
#include "BackEnd/Blend/TransferModes.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <utility>
#if KIV_HAVE_AVX2_PATH
#include <immintrin.h>
#endif

#include "BackEnd/Blend/BlendOps.h"
#include "BackEnd/Blend/BlendModes.h"

KIV_BEGIN_DEPTH

const char kApplyModePopup[] =
    "Normal|Lighten|Darken|Multiply|Screen|Difference|Lighter|Darker|Scale Multiply|Scale Screen|Difference X "
    "2|Difference X 4|Add|Subtract|Overlay|Soft Light|Hard Light|Hue|Saturation|Color|Lightness|Boost Expo "
    "1|Boost Expo 2|Boost Eq Power +|Boost Eq Power -|Boost Bias|50 50 Mix";
// An entry's position in this list is the index MapTransferModeIndex takes, so reordering the
// names means reordering its table as well.
const char kTransferModePopup[] =
    "Normal|Add|Subtract Top|Subtract Bottom|Difference|Multiply|AND [Obsolete]|OR [Obsolete]|XOR "
    "[Obsolete]|Maximum|Minimum|Lighten|Darken|Screen|Overlay|Soft Light|Hard Light|Dissolve|Dancing "
    "Dissolve|Hue|Saturation|Color|Luminosity|Scale Multiply|Scale Screen|Difference X 2|Difference X 4|Boost "
    "Expo 1|Boost Expo 2|Boost Eq Power +|Boost Eq Power -|Boost Bias|50 50 Mix";

using namespace blendmode;

namespace {

// The slot of the dispatch tables that every value outside 0..48 uses.
constexpr int32_t kOtherMode = kApplyModeCount;

// Keeps every table lookup in range: -1 and kApplyModeCount both land in the last slot.
constexpr int32_t SlotOf(int32_t mode) { return mode < 0 || mode >= kApplyModeCount ? kOtherMode : mode; }

// Rounded a x b / white.
constexpr int32_t DivWhite(int32_t a, int32_t b) { return pixel_detail::MulWhiteRounded(a, b); }

// Mode groups by how an opacity or a weight mixes them.
constexpr bool MixesFromBack(int32_t m) {
    // These modes are worked out at full strength on a copy, then the colours move from the back
    // toward that result by the opacity.
    return (m >= 1 && m <= 20) || m == 23 || m == 24 || (m >= 26 && m <= 28) || m == 34 || (m >= 43 && m <= 46);
}
// Here the opacity or weight scales the front's alpha before the mode runs, because the mode
// itself turns alpha into coverage.
constexpr bool ScalesFrontAlpha(int32_t m) { return (m >= 35 && m <= 41) || m == 47 || m == 48; }
// Leaves out 23, 24 and 26 to 28, which MixesFromBack includes. RowWeights mixes the plain colour
// in for those.
constexpr bool HasWeightedResult(int32_t m) { return (m >= 1 && m <= 20) || m == 34 || (m >= 43 && m <= 46); }

inline Channel Clamp(int32_t v) { return ClampChannel(v); }

// clamp(((256 + 3o) x B - 3o x F) >> 8) on all four channels.
inline void ReverseSubtractPixel(Pixel& f, const Pixel& b, int32_t o) {
    // At o = 256 this is 4B - 3F, so a back of 100 and a front of 80 give 160; at o = 0 it is the
    // back unchanged.
    const int32_t k = 3 * o;
    auto ch = [k](int32_t fc, int32_t bc) { return Clamp(((256 + k) * bc - k * fc) >> 8); };
    f = Pixel{ch(f.b, b.b), ch(f.g, b.g), ch(f.r, b.r), ch(f.a, b.a)};
}

inline int32_t MidDistance(int32_t c) { return std::abs(c - kHalf); }
// LumaSum is compared on a scale 256 times that of a channel, so the midpoint is multiplied to
// match.
inline int32_t LumaMidDistance(const Pixel& p) { return std::abs(LumaSum(p) - kHalf * 256); }

// The alpha-summing add at 16 bits: premultiplied by truncating products;
// below a full alpha sum s the colour is divided by s through the reciprocal
// 0x80000000 / s (a shift of 16), at or above it the back fills the front's
// remaining coverage.
inline void AddAlphaPixel16(Pixel& f, const Pixel& b) {
    // The products need 64 bits: the reciprocal can reach 0x80000000 and is then multiplied by a
    // channel value.
    const int64_t fa = f.a, ba = b.a;
    const int64_t s = fa + ba;
    if (s == 0) {
        f = Pixel{0, 0, 0, 0};
        return;
    }
    if (s < kWhite) {
        // With both alphas 8192 and both colours 16384, s is 16384, the reciprocal is 131072 and v
        // is 4096 + 4096 = 8192. Then 131072 * 8192 >> 16 gives back 16384.
        const int64_t reciprocal = int64_t(0x80000000u) / s;
        auto ch = [&](int64_t fc, int64_t bc) {
            const int64_t v = std::min<int64_t>(fa * fc / kWhite + ((ba * bc) >> 15), kWhite);
            return Channel(std::min<int64_t>((reciprocal * v) >> 16, kWhite));
        };
        f = Pixel{ch(f.b, b.b), ch(f.g, b.g), ch(f.r, b.r), Channel(s)};
        return;
    }
    auto ch = [&](int64_t fc, int64_t bc) {
        return Channel(std::min<int64_t>(fa * fc / kWhite + ((bc * (kWhite - fa)) >> 15), kWhite));
    };
    f = Pixel{ch(f.b, b.b), ch(f.g, b.g), ch(f.r, b.r), Channel(kWhite)};
}

inline void AddAlphaPixel(Pixel& f, const Pixel& b) {
    if constexpr (kIs16Bit) {
        AddAlphaPixel16(f, b);
        return;
    }
    const int32_t fa = f.a;
    const int32_t s = fa + b.a;
    // Once the alphas reach white together, the back gets just the coverage the front leaves, not
    // its own alpha. With front alpha 200 and back alpha 100 the weights are 200 and 55.
    if (s >= kWhite) {
        auto ch = [&](int32_t fc, int32_t bc) { return Clamp(DivWhite(fc, fa) + DivWhite(bc, kWhite - fa)); };
        f = Pixel{ch(f.b, b.b), ch(f.g, b.g), ch(f.r, b.r), Channel(kWhite)};
    } else if (s > 0) {
        // Below white each colour is weighted by its own alpha, summed, and divided by the alpha
        // sum to give a straight colour again. The case of s = 0 is kept apart because of this
        // division.
        auto ch = [&](int32_t fc, int32_t bc) {
            return blend_detail::DivideByAlpha(std::min(DivWhite(fc, fa) + DivWhite(bc, b.a), kWhite), s);
        };
        f = Pixel{ch(f.b, b.b), ch(f.g, b.g), ch(f.r, b.r), Channel(s)};
    } else {
        f = Pixel{0, 0, 0, 0};
    }
}

inline void AddPremultipliedPixel(Pixel& f, const Pixel& b) {
    const int32_t fa = f.a;
    // The alpha of the front laid over the back: 128 over 255 gives 128 + 127 = 255.
    const int32_t e = fa + DivWhite(b.a, kWhite - fa);
    if (e == 0) {
        f = Pixel{0, 0, 0, 0};
        return;
    }
    auto ch = [&](int32_t fc, int32_t bc) {
        // The front's colour is taken as already multiplied by its alpha, while the back's is
        // multiplied here. Clamping to e keeps the division below from going above white.
        const int32_t v = std::clamp(fc + DivWhite(DivWhite(bc, b.a), kWhite - fa), 0, e);
        return blend_detail::DivideByAlpha(v, e);
    };
    f = Pixel{ch(f.b, b.b), ch(f.g, b.g), ch(f.r, b.r), Channel(e)};
}

// The full-strength result of mode M, in place on the front f.
template <int32_t M>
inline void ModeFull(Pixel& f, const Pixel& b, uint32_t* state) {
    if constexpr (M == 1) {
        PerChannel(f, b, [](int32_t x, int32_t y) { return std::max(x, y); });
    } else if constexpr (M == 2) {
        PerChannel(f, b, [](int32_t x, int32_t y) { return std::min(x, y); });
    } else if constexpr (M == 3) {
        BlendMultiply(f, b);
    } else if constexpr (M == 4) {
        BlendScreen(f, b);
    } else if constexpr (M == 5) {
        BlendDifference(f, b);
    } else if constexpr (M == 6) {
        BlendLighter(f, b);
    } else if constexpr (M == 7) {
        BlendDarker(f, b);
    } else if constexpr (M == 8) {
        PerChannel(f, b, ScaleMultiply);
    } else if constexpr (M == 9) {
        BlendScaleScreen(f, b);
    } else if constexpr (M == 10) {
        BlendDifferenceX2(f, b);
    } else if constexpr (M == 11) {
        BlendDifferenceX4(f, b);
    } else if constexpr (M == 12) {
        PerChannel(f, b, [](int32_t x, int32_t y) { return std::min(x + y, kWhite); });
    } else if constexpr (M == 13) {
        PerChannel(f, b, SubtractWrap);
    } else if constexpr (M == 14) {
        BlendOverlay(f, b);
    } else if constexpr (M == 15) {
        BlendSoftLight(f, b);
    } else if constexpr (M == 16) {
        PerChannel(f, b, [](int32_t x, int32_t y) { return BlendHardLightChannel(y, x); });
    } else if constexpr (M == 17) {
        BlendHue(f, b);
    } else if constexpr (M == 18) {
        BlendSaturation(f, b);
    } else if constexpr (M == 19) {
        BlendColor(f, b);
    } else if constexpr (M == 20) {
        // Mode 19 with the two pixels' roles exchanged. It needs a copy because BlendColor writes
        // to its first argument, and the front's alpha is put back afterwards.
        Pixel t = b;
        BlendColor(t, f);
        t.a = f.a;
        f = t;
    } else if constexpr (M == 23) {
        // Keeps, per channel, the value nearer to mid grey, while mode 27 keeps the farther one.
        // Modes 24 and 28 make the farther and nearer choice for whole pixels by luma. A tie
        // leaves the first value, or the front, in place.
        PerChannel(f, b, [](int32_t x, int32_t y) { return MidDistance(y) < MidDistance(x) ? y : x; });
    } else if constexpr (M == 24) {
        if (LumaMidDistance(f) < LumaMidDistance(b)) f = b;
    } else if constexpr (M == 25) {
        ReverseSubtractPixel(f, b, 256);
    } else if constexpr (M == 26) {
        PerChannel(f, b, [](int32_t x, int32_t y) { return std::max(x - y, 0); });
    } else if constexpr (M == 27) {
        PerChannel(f, b, [](int32_t x, int32_t y) { return MidDistance(x) < MidDistance(y) ? y : x; });
    } else if constexpr (M == 28) {
        if (LumaMidDistance(b) < LumaMidDistance(f)) f = b;
    } else if constexpr (M == 34) {
        PerChannel(f, b, [](int32_t x, int32_t y) { return (x + y) >> 1; });
    } else if constexpr (M == 35 || M == 36) {
        // A pixel that passes the noise test becomes fully opaque front; one that fails becomes
        // the back pixel, alpha included.
        if (DissolveTest(state, f.a)) f.a = Channel(kWhite);
        else f = b;
    } else if constexpr (M == 37) {
        // Modes 37 to 40 use the front as a matte: the back's colours stay and its alpha is
        // multiplied by the front's alpha or luma, straight or inverted.
        f = Pixel{b.b, b.g, b.r, Channel(DivWhite(b.a, f.a))};
    } else if constexpr (M == 38) {
        f = Pixel{b.b, b.g, b.r, Channel(DivWhite(DivWhite(Luma(f), f.a), b.a))};
    } else if constexpr (M == 39) {
        f = Pixel{b.b, b.g, b.r, Channel(DivWhite(kWhite - f.a, b.a))};
    } else if constexpr (M == 40) {
        // The luma is scaled by the front's alpha before it is inverted, so a clear front counts
        // as black and leaves the back's alpha whole.
        f = Pixel{b.b, b.g, b.r, Channel(DivWhite(kWhite - DivWhite(Luma(f), f.a), b.a))};
    } else if constexpr (M == 41) {
        AddAlphaPixel(f, b);
    } else if constexpr (M == 42) {
        AddPremultipliedPixel(f, b);
    } else if constexpr (M == 43) {
        PerChannel(f, b, [](int32_t x, int32_t y) { return std::max(y - x, 0); });
    } else if constexpr (M == 44) {
        PerChannel(f, b, [](int32_t x, int32_t y) { return x & y; });
    } else if constexpr (M == 45) {
        // At 16 bits white is 32768, so an OR or XOR with white can exceed it, as 32768 | 1 does;
        // hence the clamp here and in mode 46. An AND cannot grow.
        PerChannel(f, b, [](int32_t x, int32_t y) { return std::min(x | y, kWhite); });
    } else if constexpr (M == 46) {
        PerChannel(f, b, [](int32_t x, int32_t y) { return std::min(x ^ y, kWhite); });
    } else if constexpr (M == 47 || M == 48) {
        if (DissolveTest(state, f.a)) {
            // The lerp writes to a separate pixel so that f stays intact as its input.
            Pixel o = f;
            LerpPixelPremultiplied(o, f, b, 256);
            f = o;
        } else {
            f = b;
        }
    } else {
        // 0, 21, 22, 29..33 and values outside the table: no result.
        (void)f;
        (void)b;
        (void)state;
    }
}

// Colour channels from the back toward m by w (0..256).
inline void MixColourFrom(Pixel& out, const Pixel& base, const Pixel& m, int32_t w) {
    // A weight of 256 gives m exactly and 0 gives base exactly. The shift rounds down in both
    // directions: halfway from 10 to 5 and from 5 to 10 both give 7. Each channel is read before
    // it is written, so out may be the same pixel as base or m, and several callers rely on that.
    out.b = Channel(base.b + ((w * (int32_t(m.b) - int32_t(base.b))) >> 8));
    out.g = Channel(base.g + ((w * (int32_t(m.g) - int32_t(base.g))) >> 8));
    out.r = Channel(base.r + ((w * (int32_t(m.r) - int32_t(base.r))) >> 8));
}

template <int32_t M>
void RowFull(const Pixel* back, Pixel* front, int32_t count, uint32_t* state) {
    // These modes leave the front row as it is, so the loop is skipped.
    if constexpr (M == 0 || M == 21 || M == 22 || (M >= 29 && M <= 33) || M == kOtherMode) return;
    for (int32_t i = 0; i < count; ++i) ModeFull<M>(front[i], back[i], state);
}

template <int32_t M>
void RowOpacity(const Pixel* back, Pixel* front, int32_t count, int32_t o, uint32_t* state) {
    for (int32_t i = 0; i < count; ++i) {
        Pixel& f = front[i];
        const Pixel& b = back[i];
        if constexpr (MixesFromBack(M)) {
            Pixel m = f;
            ModeFull<M>(m, b, state);
            MixColourFrom(f, b, m, o);
            // The opacity acts on the colours alone; alpha is whatever the mode left in m.
            f.a = m.a;
        } else if constexpr (M == 42) {
            Pixel m = f;
            ModeFull<M>(m, b, state);
            MixColourFrom(f, b, m, o);
            // Mode 42 computes a new alpha, so alpha has to move from the back by the opacity too.
            f.a = Channel(b.a + ((o * (int32_t(m.a) - int32_t(b.a))) >> 8));
        } else if constexpr (ScalesFrontAlpha(M)) {
            // An alpha of 200 at opacity 128 becomes 100, so a dissolve then lets about half as
            // many front pixels through.
            f.a = Channel((o * int32_t(f.a)) >> 8);
            ModeFull<M>(f, b, state);
        } else if constexpr (M == 25) {
            // The opacity is part of this formula, so no mix follows.
            ReverseSubtractPixel(f, b, o);
        } else {
            // Modes without a formula of their own here fade the front in over the back and keep
            // the front's alpha.
            MixColourFrom(f, b, f, o);
        }
    }
}

// Weight clamped to 256 and written back.
inline int32_t TakeWeight(int32_t* weights, int32_t i) {
    int32_t w = weights[i];
    // The clamped weight is stored back, so the caller's array changes.
    if (w > 256) weights[i] = w = 256;
    return w;
}

// Alpha change of the transparency and opacity modes for a weight.
inline int32_t AlphaStep(int32_t w) {
    // Turns a weight of 256 into a full 32768. At 8 bits the weight is used as it is, and the
    // callers' clamps absorb the one step by which 256 exceeds white.
    if constexpr (kIs16Bit) return (w * kWhite) >> 8;
    else return w;
}

template <int32_t M>
void RowWeights(Pixel* row, const Pixel& colour, int32_t count, int32_t* weights, uint32_t* state) {
    for (int32_t i = 0; i < count; ++i) {
        // A pixel of zero weight is left untouched and draws no random number, so the dissolve
        // pattern also depends on where the zeros are.
        if (weights[i] == 0) continue;
        const int32_t w = TakeWeight(weights, i);
        Pixel& p = row[i];
        // The colour acts as the front but borrows the row pixel's alpha; the alpha in colour
        // itself is not used.
        Pixel f{colour.b, colour.g, colour.r, p.a};
        if constexpr (HasWeightedResult(M)) {
            ModeFull<M>(f, p, state);
            // The row pixel is both base and output, and its alpha stays.
            MixColourFrom(p, p, f, w);
        } else if constexpr (M == 21) {
            p.a = Channel(std::max(int32_t(p.a) - AlphaStep(w), 0));
        } else if constexpr (M == 22) {
            p.a = Channel(std::min(int32_t(p.a) + AlphaStep(w), kWhite));
        } else if constexpr (ScalesFrontAlpha(M)) {
            f.a = Channel((w * int32_t(p.a)) >> 8);
            ModeFull<M>(f, p, state);
            // The whole pixel is taken over, since these modes may change alpha as well as colour.
            p = f;
        } else if constexpr (M == 42) {
            ModeFull<M>(f, p, state);
            MixColourFrom(p, p, f, w);
            p.a = Channel(p.a + ((w * (int32_t(f.a) - int32_t(p.a))) >> 8));
        } else {
            // Remaining modes, including 0 and 23 to 28, move the row toward the plain colour.
            MixColourFrom(p, p, f, w);
        }
    }
}

template <int32_t M>
void RowWeightsFaded(Pixel* row, const Pixel& colour, int32_t count, int32_t* weights, int32_t h,
                     uint32_t* state) {
    for (int32_t i = 0; i < count; ++i) {
        Pixel& p = row[i];
        if (weights[i] == 0) {
            // Pixels the colour does not reach are still darkened: at h = 128 a value of 200
            // becomes 100.
            p.b = Channel((h * int32_t(p.b)) >> 8);
            p.g = Channel((h * int32_t(p.g)) >> 8);
            p.r = Channel((h * int32_t(p.r)) >> 8);
            continue;
        }
        const int32_t w = TakeWeight(weights, i);
        if constexpr (M == 21) {
            p.a = Channel(std::max(int32_t(p.a) - AlphaStep(w), 0));
        } else if constexpr (M == 22) {
            p.a = Channel(std::min(int32_t(p.a) + AlphaStep(w), kWhite));
        } else {
            Pixel x{colour.b, colour.g, colour.r, p.a};
            // The mode sees the pixel before fading; the fade affects just the base that the
            // result is mixed onto. Modes not listed use the plain colour as their result.
            if constexpr ((M >= 1 && M <= 20) || (M >= 34 && M <= 48)) ModeFull<M>(x, p, state);
            Pixel faded = p;
            faded.b = Channel((h * int32_t(p.b)) >> 8);
            faded.g = Channel((h * int32_t(p.g)) >> 8);
            faded.r = Channel((h * int32_t(p.r)) >> 8);
            // With p 200, h 128, a mode result of 40 and w 128, the faded base is 100 and the
            // pixel becomes 100 - 30 = 70. Its alpha is not changed.
            MixColourFrom(p, faded, x, w);
        }
    }
}

using RowFullFn = void (*)(const Pixel*, Pixel*, int32_t, uint32_t*);
using RowOpacityFn = void (*)(const Pixel*, Pixel*, int32_t, int32_t, uint32_t*);
using RowWeightsFn = void (*)(Pixel*, const Pixel&, int32_t, int32_t*, uint32_t*);
using RowWeightsFadedFn = void (*)(Pixel*, const Pixel&, int32_t, int32_t*, int32_t, uint32_t*);

// Expands to one function pointer per number in the sequence, so an entry's index equals its mode
// number. The three makers below do the same for their templates.
template <int32_t... M>
constexpr std::array<RowFullFn, sizeof...(M)> MakeFull(std::integer_sequence<int32_t, M...>) {
    return {&RowFull<M>...};
}
template <int32_t... M>
constexpr std::array<RowOpacityFn, sizeof...(M)> MakeOpacity(std::integer_sequence<int32_t, M...>) {
    return {&RowOpacity<M>...};
}
template <int32_t... M>
constexpr std::array<RowWeightsFn, sizeof...(M)> MakeWeights(std::integer_sequence<int32_t, M...>) {
    return {&RowWeights<M>...};
}
template <int32_t... M>
constexpr std::array<RowWeightsFadedFn, sizeof...(M)> MakeWeightsFaded(std::integer_sequence<int32_t, M...>) {
    return {&RowWeightsFaded<M>...};
}

using Slots = std::make_integer_sequence<int32_t, kApplyModeCount + 1>;
// Each table has kApplyModeCount + 1 entries, the last being the instance for kOtherMode, so a
// number from SlotOf can index any of them.
constexpr auto kRowFull = MakeFull(Slots{});
constexpr auto kRowOpacity = MakeOpacity(Slots{});
constexpr auto kRowWeights = MakeWeights(Slots{});
constexpr auto kRowWeightsFaded = MakeWeightsFaded(Slots{});

// The lowest byte is blue and the highest alpha: 0xFF804020 gives blue 0x20, green 0x40, red 0x80
// and alpha 0xFF, each then converted to the channel depth.
inline Pixel ColourPixel(uint32_t colour) {
    return Pixel{FromChannel8(uint8_t(colour)), FromChannel8(uint8_t(colour >> 8)),
                 FromChannel8(uint8_t(colour >> 16)), FromChannel8(uint8_t(colour >> 24))};
}

}  // namespace

bool DissolveTest(uint32_t* state, int32_t alpha) {
    *state = *state * 1103515245u + 12345u;
    // Takes 15 bits from the upper half, because the low bits of such a generator repeat after
    // short periods.
    const uint32_t r = (*state >> 16) & 0x7FFFu;
    if constexpr (kIs16Bit) {
        const float noise = float(r) * (32768.0f / 32767.0f);
        return double(noise + float(alpha)) >= 32768.0001;
    } else {
        // Spreads the number over 0 to about 255. Alpha 0 then never reaches the threshold, which
        // lies slightly above white, and alpha 128 passes about half the time.
        const float noise = float(r) * 0.00778222f;
        return double(noise + float(alpha)) >= 255.0001;
    }
}

namespace {

#if KIV_HAVE_AVX2_PATH && KIV_DEPTH != 16
// Hard Light on 32-bit lanes, a pixel a lane (V of 32 bytes: eight lanes,
// of 64: sixteen), from pixel x while a whole step fits; answers where it stopped.
// Both halves of BlendHardLight worked out and chosen by the front channel
// y, its divisions as shifts (the lower half's quotient is negative,
// truncated toward zero: a - ((a - ((a y) >> 8)) (128 - y) >> 7)) and, for
// the upper half's (s - a)(y - 128) / 127 of at most 255 x 127, a multiply
// by 33027 and a shift by 22, exact over that range.  The front's alpha is
// kept.  Inlined into each path's row, whose instruction set it takes.
typedef int32_t Ints8 __attribute__((vector_size(32)));
typedef uint32_t Words8 __attribute__((vector_size(32)));
typedef int32_t Ints16 __attribute__((vector_size(64)));
typedef uint32_t Words16 __attribute__((vector_size(64)));
template <class V, class U>
KIV_TARGET_AVX2 __attribute__((always_inline)) inline int32_t HardLightLanes(const Pixel* back, Pixel* front,
                                                                            int32_t x, int32_t count) {
    constexpr int32_t Bytes = int32_t(sizeof(V));
    constexpr int32_t kLanes = Bytes / 4;
    const V byte = V{} + 0xFF, white = V{} + 255, half = V{} + 128;
    for (; x + kLanes <= count; x += kLanes) {
        U fu, bu;
        std::memcpy(&fu, front + x, Bytes);
        std::memcpy(&bu, back + x, Bytes);
        U o = fu & 0xFF000000u;
        for (int32_t c = 0; c < 3; ++c) {
            const int32_t shift = 8 * c;
            const V a = V(bu >> shift) & byte, y = V(fu >> shift) & byte;
            // A back of 100 under a front of 64 gives 100 - (75 * 64 >> 7) = 63. At a front of 128
            // the product is 0 and the back stays as it is.
            const V lower = a - (((a - ((a * y) >> 8)) * (half - y)) >> 7);
            // The multiply and shift divide by 255, rounding down; the largest product, 65025 *
            // 32897, still fits in 32 bits. A back of 100 and a front of 200 give 255 - 33 = 222,
            // and the next line makes that 100 + 122 * 72 / 127 = 169.
            const V screen = white - V((U((white - a) * (white - y)) * 32897u) >> 23);
            const V upper = a + ((((screen - a) * (y - half)) * 33027) >> 22);
            o |= U((y <= half ? lower : upper) & byte) << shift;
        }
        std::memcpy(front + x, &o, Bytes);
    }
    return x;
}

KIV_TARGET_AVX2 void HardLightRowAVX2(const Pixel* back, Pixel* front, int32_t count) {
    const int32_t x = HardLightLanes<Ints8, Words8>(back, front, 0, count);
    // The plain tail is reached by a jump that leaves the vector registers'
    // upper halves set, which slows every SSE instruction after it.
    _mm256_zeroupper();
    // Hard Light draws no random numbers, so a null state will do.
    kRowFull[size_t(kApplyHardLight)](back + x, front + x, count - x, nullptr);
}

// "50 50 Mix" on 32-bit words, a pixel a lane (U of 32 bytes: eight, of
// 64: sixteen), from pixel x while a whole step fits; answers where it
// stopped.  Each colour byte is the floor of the mean, (x & y) + ((x ^ y)
// >> 1) within the byte (the mask drops the bit the shift brings in from the
// byte above); the front's alpha is kept.
template <class U>
KIV_TARGET_AVX2 __attribute__((always_inline)) inline int32_t HalfMixLanes(const Pixel* back, Pixel* front, int32_t x,
                                                                          int32_t count) {
    constexpr int32_t Bytes = int32_t(sizeof(U));
    constexpr int32_t kLanes = Bytes / 4;
    for (; x + kLanes <= count; x += kLanes) {
        U fu, bu;
        std::memcpy(&fu, front + x, Bytes);
        std::memcpy(&bu, back + x, Bytes);
        // For 5 and 8 this is 0 + (13 >> 1) = 6. No byte's sum can exceed 255, so nothing carries
        // into its neighbour.
        const U mean = (fu & bu) + (((fu ^ bu) >> 1) & 0x7F7F7F7Fu);
        const U o = (mean & 0x00FFFFFFu) | (fu & 0xFF000000u);
        std::memcpy(front + x, &o, Bytes);
    }
    return x;
}

KIV_TARGET_AVX2 void HalfMixRowAVX2(const Pixel* back, Pixel* front, int32_t count) {
    const int32_t x = HalfMixLanes<Words8>(back, front, 0, count);
    _mm256_zeroupper();
    kRowFull[size_t(kApply5050Mix)](back + x, front + x, count - x, nullptr);
}

KIV_BEGIN_AVX512_CODE
// Sixteen lanes a step, then eight, then the plain tail.
void HardLightRowAVX512(const Pixel* back, Pixel* front, int32_t count) {
    int32_t x = HardLightLanes<Ints16, Words16>(back, front, 0, count);
    // Carries on from the pixel where the wide loop stopped, which leaves at most seven for the
    // plain tail.
    x = HardLightLanes<Ints8, Words8>(back, front, x, count);
    _mm256_zeroupper();
    kRowFull[size_t(kApplyHardLight)](back + x, front + x, count - x, nullptr);
}

void HalfMixRowAVX512(const Pixel* back, Pixel* front, int32_t count) {
    int32_t x = HalfMixLanes<Words16>(back, front, 0, count);
    x = HalfMixLanes<Words8>(back, front, x, count);
    _mm256_zeroupper();
    kRowFull[size_t(kApply5050Mix)](back + x, front + x, count - x, nullptr);
}
KIV_END_TARGET_CODE
#endif

#if KIV_HAVE_AVX2_PATH
KIV_BEGIN_AVX2_CODE
// "Add" on whole vectors of pixels: each colour the sum of both channels,
// at most white (at 8 bits the saturating byte sum; at 16 bits the
// saturating word sum, which is at least white wherever the plain sum is),
// the front's alpha kept.
void AddRowAVX2(const Pixel* back, Pixel* front, int32_t count) {
    constexpr int32_t kPer = int32_t(32 / sizeof(Pixel));
    const __m256i alpha = kIs16Bit ? _mm256_set1_epi64x(int64_t(0xFFFF000000000000ull))
                                   : _mm256_set1_epi32(int32_t(0xFF000000u));
    const __m256i white = _mm256_set1_epi16(int16_t(uint16_t(kWhite)));
    int32_t x = 0;
    for (; x + kPer <= count; x += kPer) {
        const __m256i f = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(front + x));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(back + x));
        // At 16 bits, white plus white would wrap to 0 in a plain word sum. Saturation holds it at
        // 65535 and the minimum then brings it down to 32768.
        const __m256i sum = kIs16Bit ? _mm256_min_epu16(_mm256_adds_epu16(f, b), white) : _mm256_adds_epu8(f, b);
        // Takes f where the mask byte is set, which restores the front's alpha over the summed
        // one.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(front + x), _mm256_blendv_epi8(sum, f, alpha));
    }
    _mm256_zeroupper();
    kRowFull[size_t(kApplyAdd)](back + x, front + x, count - x, nullptr);
}
KIV_END_TARGET_CODE
#endif

}  // namespace

void ApplyModeRowOn(kivsimd::KernelPath path, const Pixel* back, Pixel* front, int32_t count, int32_t mode,
                    uint32_t* dissolveState) {
#if KIV_HAVE_AVX2_PATH && KIV_DEPTH != 16
    // A vector row runs just when the requested path uses AVX2 and is available; otherwise control
    // falls through to the table at the end, which covers every mode.
    if (mode == kApplyHardLight && kivsimd::UsesAVX2(path) && kivsimd::KernelPathAvailable(path)) {
        if (path >= kivsimd::KernelPath::kAVX512) HardLightRowAVX512(back, front, count);
        else HardLightRowAVX2(back, front, count);
        return;
    }
    if (mode == kApply5050Mix && kivsimd::UsesAVX2(path) && kivsimd::KernelPathAvailable(path)) {
        if (path >= kivsimd::KernelPath::kAVX512) HalfMixRowAVX512(back, front, count);
        else HalfMixRowAVX2(back, front, count);
        return;
    }
#endif
#if KIV_HAVE_AVX2_PATH
    // Add has a vector row at both depths, so this test stands outside the 8-bit block.
    if (mode == kApplyAdd && kivsimd::UsesAVX2(path) && kivsimd::KernelPathAvailable(path)) {
        AddRowAVX2(back, front, count);
        return;
    }
#endif
    (void)path;
    kRowFull[size_t(SlotOf(mode))](back, front, count, dissolveState);
}

void ApplyModeRow(const Pixel* back, Pixel* front, int32_t count, int32_t mode, uint32_t* dissolveState) {
    ApplyModeRowOn(kivsimd::ActiveKernelPath(), back, front, count, mode, dissolveState);
}

void ApplyModeRowWithOpacity(const Pixel* back, Pixel* front, int32_t count, int32_t opacity, int32_t mode,
                             uint32_t* dissolveState) {
    // At 256 a mix lands exactly on the mode's result, so the plain row gives the same pixels with
    // less work. The two modes named here go through the opacity table even then.
    if (opacity == 256 && mode != kApplyReverseSubtract && mode != kApplyClippedSubtract) {
        ApplyModeRow(back, front, count, mode, dissolveState);
        return;
    }
    kRowOpacity[size_t(SlotOf(mode))](back, front, count, opacity, dissolveState);
}

void ApplyModeRowWithAmount(const Pixel* back, Pixel* front, Pixel* scratch, int32_t count, int32_t mode,
                            int32_t amount, uint32_t* dissolveState) {
    // The scratch row must hold a copy of the front on entry, because the mode runs in place on
    // it; afterwards it holds the full-strength result.
    ApplyModeRow(back, scratch, count, mode, dissolveState);
    // The weight is reversed because scratch is the base: amount 256 gives the mode's colours and
    // amount 0 leaves the front as it was. The front's alpha stays either way.
    LerpRowColor(scratch, front, count, 256 - amount);
}

void LerpRowColor(const Pixel* base, Pixel* row, int32_t count, int32_t w) {
    for (int32_t i = 0; i < count; ++i) MixColourFrom(row[i], base[i], row[i], w);
}

void ScaleRowColor(Pixel* row, int32_t count, int32_t w) {
    // At 256 the scaling would change nothing; at other weights alpha is still left alone.
    if (w == 256) return;
    for (int32_t i = 0; i < count; ++i) {
        Pixel& p = row[i];
        if (w == 0) {
            p.b = p.g = p.r = 0;
        } else {
            p.b = Channel((w * int32_t(p.b)) >> 8);
            p.g = Channel((w * int32_t(p.g)) >> 8);
            p.r = Channel((w * int32_t(p.r)) >> 8);
        }
    }
}

void ApplyColorThroughWeights(Pixel* row, uint32_t colour, int32_t count, int32_t* weights, int32_t mode,
                              uint32_t* dissolveState) {
    kRowWeights[size_t(SlotOf(mode))](row, ColourPixel(colour), count, weights, dissolveState);
}

void ApplyColorThroughWeightsFaded(Pixel* row, uint32_t colour, int32_t count, int32_t* weights, int32_t mode,
                                   int32_t background, uint32_t* dissolveState) {
    // With a background of 256 or more nothing is faded, so the version without fading takes over.
    if (background >= 256) {
        ApplyColorThroughWeights(row, colour, count, weights, mode, dissolveState);
        return;
    }
    kRowWeightsFaded[size_t(SlotOf(mode))](row, ColourPixel(colour), count, weights, background, dissolveState);
}

// The first 21 popup entries equal their mode numbers. The last six skip the numbers in between,
// so 21 becomes 29 and 26 becomes 34.
int32_t MapApplyMode(int32_t index) { return index >= 21 && index <= 26 ? index + 8 : index; }

int32_t MapTransferModeIndex(int32_t index) {
    // Indexed by position in kTransferModePopup: entry 1, Add, gives mode 12. The last two values,
    // 47 and 48, lie beyond the popup's names and are reached by index alone.
    static constexpr int32_t kModes[35] = {0,  12, 43, 26, 5,  3,  44, 45, 46, 1,  2,  6,
                                           7,  4,  14, 15, 16, 35, 36, 17, 18, 19, 20, 8,
                                           9,  10, 11, 29, 30, 31, 32, 33, 34, 47, 48};
    return index >= 0 && index < 35 ? kModes[index] : 0;
}

// Modes above 22 fall back to 0. Negative numbers pass through, and SlotOf sends them to the last
// slot.
int32_t LimitApplyMode(int32_t mode) { return mode <= 22 ? mode : 0; }

KIV_END_DEPTH
