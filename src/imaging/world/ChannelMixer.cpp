#include "imaging/world/ChannelMixer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#if KIV_HAVE_AVX2_PATH
#include <immintrin.h>
#endif

#include "imaging/chooser/PixelChooser.h"
#include "BackEnd/Blend/BlendOps.h"
#include "imaging/world/Composite.h"
#include "imaging/world/PixmapApply.h"
#include "XPlatform/Classes/PixelWords.h"
#include "XPlatform/Toolbox/LException.h"
#include "BackEnd/Blend/BoostCurve.h"
#include "BackEnd/Blend/TransferModes.h"

KIV_BEGIN_DEPTH

using blendmode::FloorDivWhite;
using blendmode::kHalf;

namespace {
// Curve index (two fraction bits) of x + (y - x) x a / white, a on the alpha
// scale: 4 x.c + (((y.c - x.c) x a) >> 6) at 8 bits.
inline int32_t CurveIndex(int32_t x, int32_t y, int32_t a) {
    return int32_t(((int64_t(x) << kProductShift) + int64_t(y - x) * a) >> (2 * kProductShift - 10));
}

// Curve index of (x x o + y x d) / t through one reciprocal, as the 8-bit
// composites do it: r = 0x800000 / t, ((x o + y d) r + (0x800000 - t r) x
// 255) >> 21.
inline int32_t OverIndex(int32_t x, int32_t o, int32_t y, int32_t d, int32_t t) {
    if (t <= 0) return CurveIndex(x, x, 0);
    if constexpr (kIs16Bit) {
        return int32_t((int64_t(x * o + y * d) << 10) / (int64_t(t) << kProductShift));
    } else {
        const uint32_t r = 0x800000u / uint32_t(t);
        return int32_t((uint32_t(x * o + y * d) * r + (0x800000u - uint32_t(t) * r) * 255u) >> 21);
    }
}

inline int32_t Lerp(int32_t a, int32_t b, int32_t w, int32_t shift) { return a + (((b - a) * w) >> shift); }

// Every channel (alpha included) of out moves toward target by o / 256.
inline void MixAllToward(Pixel& out, const Pixel& target, int32_t o) {
    out.b = Channel(Lerp(out.b, target.b, o, 8));
    out.g = Channel(Lerp(out.g, target.g, o, 8));
    out.r = Channel(Lerp(out.r, target.r, o, 8));
    out.a = Channel(Lerp(out.a, target.a, o, 8));
}

inline Channel ScreenAlpha(int32_t a, int32_t b) { return Channel(kWhite - FloorDivWhite((kWhite - a) * (kWhite - b))); }
}  // namespace

RGBMix::RGBMix(const XGWorld& a, const XGWorld& front, XGWorld& layer, XGWorld& destination,
               const ApplyModeLevels& levels, int32_t chooserCount, PixelChooser* const* choosers)
    : SimpleMPRenderer(SharedAreaOf(front, layer, &destination).width, SharedAreaOf(front, layer, &destination).height,
                       nullptr, false, nullptr, &destination),
      fFront(&front),
      fLayer(&layer),
      fDestination(&destination),
      fLevels(levels) {
    (void)a;
    for (int32_t i = 0; i < std::min(chooserCount, 2) && choosers; ++i) fChoosers[i] = choosers[i];
    SetUp();
}

RGBMix::RGBMix(const ApplyModeLevels& levels)
    : SimpleMPRenderer(0, 0, nullptr, false, nullptr, nullptr), fLevels(levels) {
    SetUp();
}

void RGBMix::SetUp() {
    const ApplyModeLevels& l = fLevels;
    fCurvesActive = l.levelsOn != 0 && (l.gamma != 1.0f || l.inBlack != 0.0f || l.inWhite != 255.0f ||
                                         l.outBlack != 0.0f || l.outWhite != 255.0f);
    if (fCurvesActive) BuildCurve();
    fApplyActive = (l.modeWeight != 0 && l.mode != 0) || l.mode2 != 0;
    fSingleApply = !(l.mode2 != 0 && l.modeWeight != 256);
    fLayerFromFront = l.finalAmount < 0;
    fFinalMagnitude = std::abs(l.finalAmount);
    BuildBoosts();
}

RGBMix::~RGBMix() = default;

void RGBMix::BuildCurve() {
    fCurve.reset(new int32_t[kCurveEntries]);
    const ApplyModeLevels& l = fLevels;
    const float step = 255.0f / 1024.0f;
    const float invGamma = 1.0f / l.gamma;
    for (int32_t i = 0; i < kCurveEntries; ++i) {
        const float x = i < 512 ? step * float(i) : 255.0f - step * float(1024 - i);
        float v;
        if (x <= l.inBlack) {
            v = std::trunc(l.outBlack);
        } else if (x >= l.inWhite) {
            v = std::trunc(l.outWhite);
        } else {
            const float t = std::pow((x - l.inBlack) / (l.inWhite - l.inBlack), invGamma);
            v = std::trunc(t * (l.outWhite - l.outBlack) + l.outBlack + 0.5f);
        }
        int32_t e = int32_t(std::clamp(v, 0.0f, 255.0f));
        if constexpr (kIs16Bit) e = FromChannel8(uint8_t(e));
        fCurve[i] = e;
    }
}

void RGBMix::BuildBoosts() {
    for (int32_t mode : {fLevels.mode, fLevels.mode2}) {
        if (mode < kBoostExpo1Code || mode > kBoostBiasCode) continue;
        const int32_t slot = mode - kBoostExpo1Code;
        if (fBoostObjects[slot]) continue;
        switch (mode) {
            case kBoostExpo1Code:
            case kBoostExpo2Code:
                fBoostObjects[slot] = std::make_unique<BoostExponential>(mode);
                break;
            case kBoostEqPowerPlusCode:
                fBoostObjects[slot] = std::make_unique<BoostEqualPowerPositive>();
                break;
            case kBoostEqPowerMinusCode:
                fBoostObjects[slot] = std::make_unique<BoostEqualPowerNegative>();
                break;
            default:
                fBoostObjects[slot] = std::make_unique<Boost>(mode, 256.0f);
                fBoostObjects[slot]->PrepareTables();
                break;
        }
        fBoosts.slot[slot] = fBoostObjects[slot].get();
    }
}

// ---------------------------------------------------------------- world pass

void RGBMix::Run(const XGWorld* mask) {
    if (fWidth <= 0 || fHeight <= 0) return;
    if (mask && mask->HasPixels()) MultiplyAlpha(*mask, *fLayer);

    if (fSingleApply) {
        Apply(*fDestination, fLevels.mode, fLevels.modeWeight);
    } else {
        PixWorld second;
        Rect bounds = fDestination->GetBounds();
        if (!second.Allocate(bounds, false)) ThrowLException(kAssertErr);
        Apply(*fDestination, fLevels.mode, 256);
        Apply(second, fLevels.mode2, 256);
        BlendIntoByCount(second, *fDestination, uint32_t(256 - fLevels.modeWeight));
    }
    // Where a chooser's map is empty the front comes back.
    for (PixelChooser* chooser : fChoosers)
        if (chooser) chooser->MixWorldsFloat(*fFront, *fDestination, 0.0f);

    if (fLevels.finalAmount == 0) return;
    if (fLevels.finalAmount > 0) {
        PixWorld front;
        Rect bounds = fLayer->GetBounds();
        if (!front.Allocate(bounds, false)) ThrowLException(kAssertErr);
        fFront->CopyTo(front);
        CompositeWorlds(*fLayer, front, nullptr, float(fLevels.opacity), false);
        BlendIntoByCount(front, *fDestination, uint32_t(fLevels.finalAmount));
        return;
    }
    PixWorld saved;
    Rect bounds = fDestination->GetBounds();
    saved.Allocate(bounds, true);
    fDestination->CopyTo(saved);
    fFront->CopyTo(*fDestination);
    CompositeWorlds(saved, *fDestination, nullptr, float(256 - fFinalMagnitude), false);
}

void RGBMix::Apply(XGWorld& output, int32_t mode, int32_t weight) {
    if (!fApplyActive || mode == 0) {
        // Nothing applied: the rows read the layer itself, without a working
        // copy (each row reads a pixel before it writes it, so the output
        // may be the layer).
        fApplied = fLayer;
    } else {
        if (!fTemp.HasPixels()) fTemp.Allocate(fDestination->GetBounds(), true);
        fApplied = &fTemp;
        if (mode >= kBoostExpo1Code && mode <= kBoostBiasCode) {
            Boost boost(mode, float(weight));
            boost.ApplyToWorlds(*fFront, *fLayer, fTemp);
        } else {
            const int32_t opacity = fLevels.channel == 3 ? fLevels.amountR : 256;
            PixMapApply apply(*fFront, fTemp, *fLayer, mode, weight, opacity, fDissolveSeed);
            if (!apply.Apply(false)) ThrowLException(kMemFullErr);
        }
    }
    if (fLevels.channel == 3) {
        if (fApplied != &output) fApplied->CopyTo(output);
        return;
    }
    fOutput = &output;
    // Three bands a processor: the rows are independent, and a thread held
    // back then leaves a small share to the others.
    SimpleRenderProcess process(nullptr, this, false, false, 3, false);
    process.Run(0, kRenderLines);
    fOutput = nullptr;
}

void RGBMix::RenderLine(int32_t line, int32_t) {
    MixRow(fFront->GetRow(line).row, fLayer->GetRow(line).row, fApplied->GetRow(line).row,
           fOutput->GetRow(line).row, fWidth);
}

void RGBMix::MixRow(const Pixel* front, const Pixel* layer, const Pixel* applied, Pixel* out, int32_t width) const {
    if (fLevels.overVariant == 0) MixPlainRow(front, layer, applied, out, width);
    else if (fCurvesActive) MixCurvedOverRow(front, layer, applied, out, width);
    else MixOverRowOn(kivsimd::ActiveKernelPath(), front, layer, applied, out, width, fLevels.amountR);
}

void RGBMix::MixPlainRow(const Pixel* fr, const Pixel* lr, const Pixel* tr, Pixel* out, int32_t width) const {
    const int32_t amounts[4] = {fLevels.amountB, fLevels.amountG, fLevels.amountR, fLevels.amountA};
    MixPlainRowOn(kivsimd::ActiveKernelPath(), fr, lr, tr, out, width, amounts);
}

namespace {

void PlainRowFrom(const Pixel* fr, const Pixel* lr, const Pixel* tr, Pixel* out, int32_t from, int32_t width,
                  const int32_t amounts[4]) {
    const int32_t aB = amounts[0];
    const int32_t aG = amounts[1];
    const int32_t aR = amounts[2];
    const int32_t aA = amounts[3];
    for (int32_t i = from; i < width; ++i) {
        const Pixel f = fr[i];
        const Pixel l = lr[i];
        const Pixel t = tr[i];
        Pixel o;
        if (f.a == 0) {
            o.b = l.b, o.g = l.g, o.r = l.r;
        } else if (l.a == 0) {
            o.b = f.b, o.g = f.g, o.r = f.r;
        } else {
            auto channel = [&](int32_t fc, int32_t lc, int32_t tc, int32_t amount) {
                const int32_t w = Channel((amount * int32_t(l.a)) >> 8);
                const int32_t m = w == kWhite ? tc : fc + ((w * (tc - fc)) >> kProductShift);
                return Channel(f.a == kWhite ? m : lc + (((m - lc) * int32_t(f.a)) >> kProductShift));
            };
            o.b = channel(f.b, l.b, t.b, aB);
            o.g = channel(f.g, l.g, t.g, aG);
            o.r = channel(f.r, l.r, t.r, aR);
        }
        const int32_t s = ScreenAlpha(l.a, f.a);
        o.a = Channel(f.a + (((s - int32_t(f.a)) * aA) >> 8));
        out[i] = o;
    }
}

#if KIV_HAVE_AVX2_PATH && KIV_DEPTH != 16
// The plain row on eight 32-bit lanes, a pixel a lane, without branches:
// each case of the plain form worked out and chosen per lane; the Channel
// casts of the plain form are the masks to a byte.
typedef int32_t LaneInts __attribute__((vector_size(32)));
typedef uint32_t LaneWords __attribute__((vector_size(32)));

// Sixteen lanes, for the AVX-512 path's rows.
typedef int32_t WideLaneInts __attribute__((vector_size(64)));
typedef uint32_t WideLaneWords __attribute__((vector_size(64)));

// A lane's worth of pixels (eight, or sixteen) of the front, the layer and
// the applied row at x, as words, and the front's and the layer's alphas.
template <class V, class U>
struct RowWordsOf {
    U f, l, t;
    V fa, la;
};
using RowWords = RowWordsOf<LaneInts, LaneWords>;
template <class V, class U>
KIV_TARGET_AVX2 __attribute__((always_inline)) inline void LoadRowWords(const Pixel* fr, const Pixel* lr,
                                                                        const Pixel* tr, int32_t x,
                                                                        RowWordsOf<V, U>& w) {
    std::memcpy(&w.f, fr + x, sizeof(U));
    std::memcpy(&w.l, lr + x, sizeof(U));
    std::memcpy(&w.t, tr + x, sizeof(U));
    w.fa = V(w.f >> 24);
    w.la = V(w.l >> 24);
}

// The plain row's lanes from pixel x while a whole step fits; answers where
// it stopped.  Inlined into each path's row, whose instruction set it takes.
template <class V, class U>
KIV_TARGET_AVX2 __attribute__((always_inline)) inline int32_t PlainLanes(const Pixel* fr, const Pixel* lr,
                                                                         const Pixel* tr, Pixel* out, int32_t x,
                                                                         int32_t width, const int32_t amounts[4]) {
    constexpr int32_t kLanes = int32_t(sizeof(V) / 4);
    const V byte = V{} + 0xFF, white = V{} + 255;
    const V aA = V{} + amounts[3];
    const V channelAmounts[3] = {V{} + amounts[0], V{} + amounts[1], V{} + amounts[2]};
    for (; x + kLanes <= width; x += kLanes) {
        RowWordsOf<V, U> w;
        LoadRowWords(fr, lr, tr, x, w);
        const U fu = w.f, lu = w.l, tu = w.t;
        const V fa = w.fa, la = w.la;
        U o = U{};
        for (int32_t c = 0; c < 3; ++c) {
            const int32_t shift = 8 * c;
            const V fc = V(fu >> shift) & byte, lc = V(lu >> shift) & byte, tc = V(tu >> shift) & byte;
            const V w = ((channelAmounts[c] * la) >> 8) & byte;
            const V m = w == white ? tc : fc + ((w * (tc - fc)) >> 8);
            V v = (fa == white ? m : lc + (((m - lc) * fa) >> 8)) & byte;
            v = la == 0 ? fc : v;
            v = fa == 0 ? lc : v;
            o |= U(v) << shift;
        }
        // The screen of both alphas: 255 - floor((255 - la)(255 - fa) / 255).
        const U product = U((white - la) * (white - fa));
        const V s = white - V((product * 32897u) >> 23);
        const V alpha = (fa + (((s - fa) * aA) >> 8)) & byte;
        o |= U(alpha) << 24;
        std::memcpy(out + x, &o, sizeof(U));
    }
    return x;
}

KIV_TARGET_AVX2 void PlainRowAVX2(const Pixel* fr, const Pixel* lr, const Pixel* tr, Pixel* out, int32_t width,
                                  const int32_t amounts[4]) {
    const int32_t x = PlainLanes<LaneInts, LaneWords>(fr, lr, tr, out, 0, width, amounts);
    // The plain tail runs SSE code: the vector registers' upper halves are
    // cleared first, which would otherwise slow every instruction of it.
    _mm256_zeroupper();
    PlainRowFrom(fr, lr, tr, out, x, width, amounts);
}

KIV_BEGIN_AVX512_CODE
// Sixteen lanes a step, then eight, then the plain tail.
void PlainRowAVX512(const Pixel* fr, const Pixel* lr, const Pixel* tr, Pixel* out, int32_t width,
                    const int32_t amounts[4]) {
    int32_t x = PlainLanes<WideLaneInts, WideLaneWords>(fr, lr, tr, out, 0, width, amounts);
    x = PlainLanes<LaneInts, LaneWords>(fr, lr, tr, out, x, width, amounts);
    _mm256_zeroupper();
    PlainRowFrom(fr, lr, tr, out, x, width, amounts);
}
KIV_END_TARGET_CODE
#endif

}  // namespace

void MixPlainRowOn(kivsimd::KernelPath path, const Pixel* front, const Pixel* layer, const Pixel* applied,
                   Pixel* out, int32_t width, const int32_t amounts[4]) {
#if KIV_HAVE_AVX2_PATH && KIV_DEPTH != 16
    if (kivsimd::UsesAVX2(path) && kivsimd::KernelPathAvailable(path)) {
        if (path >= kivsimd::KernelPath::kAVX512) PlainRowAVX512(front, layer, applied, out, width, amounts);
        else PlainRowAVX2(front, layer, applied, out, width, amounts);
        return;
    }
#endif
    (void)path;
    PlainRowFrom(front, layer, applied, out, 0, width, amounts);
}

namespace {

#if KIV_HAVE_AVX2_PATH && KIV_DEPTH != 16
KIV_BEGIN_AVX2_CODE
// Four pixels as sixteen 16-bit words, B G R A each.
__attribute__((always_inline)) inline __m256i PixelWords(const Pixel* p) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// The words of four pixels of the front f and the layer l through Hard Light
// and the plain row.  Every product kept below is of a value of at most 256
// and one of at most 255, so the low 16 bits of each word product are exact,
// and each weighted sum (256 - w) x a + w x b of channels is at most 256 x 255
// as well (each half of Hard Light is worked out in every lane and kept only
// where it applies).
//   Hard Light of the back channel f decided by l (BlendHardLight(f, l)):
//   up to 128 f - ((f - ((f l) >> 8)) (128 - l) >> 7); above it f + (s - f)
//   (l - 128) / 127 with s the screen 255 - floor((255 - f)(255 - l) / 255),
//   both divisions as a high product and a shift (exact over their ranges:
//   (255 - f)(255 - l) <= 65025, (s - f)(l - 128) <= 255 x 127).
//   The mode amount k mixes it back toward the layer: (k t + (256 - k) l) >> 8
//   is the plain form's t + (((256 - k)(l - t)) >> 8).
//   The plain row: c + ((w (d - c)) >> 8) is ((256 - w) c + w d) >> 8.
struct HardLightPlainLanes {
    __m256i modeAmount, amounts, alphaWords, alphaLanes;
    bool partial;

    HardLightPlainLanes(int32_t k, const int32_t a[4])
        : modeAmount(_mm256_set1_epi16(int16_t(k))),
          amounts(_mm256_setr_epi16(int16_t(a[0]), int16_t(a[1]), int16_t(a[2]), int16_t(a[3]), int16_t(a[0]),
                                    int16_t(a[1]), int16_t(a[2]), int16_t(a[3]), int16_t(a[0]), int16_t(a[1]),
                                    int16_t(a[2]), int16_t(a[3]), int16_t(a[0]), int16_t(a[1]), int16_t(a[2]),
                                    int16_t(a[3]))),
          alphaWords(_mm256_setr_epi8(6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15, 6, 7, 6, 7, 6, 7, 6, 7,
                                      14, 15, 14, 15, 14, 15, 14, 15)),
          alphaLanes(_mm256_set1_epi64x(int64_t(0xFFFF000000000000ull))),
          partial(k != 256) {}

    static __attribute__((always_inline)) __m256i Mul(__m256i x, __m256i y) { return _mm256_mullo_epi16(x, y); }
    // ((256 - w) c + w d) >> 8.
    static __attribute__((always_inline)) __m256i Mix(__m256i c, __m256i d, __m256i w) {
        const __m256i rest = _mm256_sub_epi16(_mm256_set1_epi16(256), w);
        return _mm256_srli_epi16(_mm256_add_epi16(Mul(rest, c), Mul(w, d)), 8);
    }
    static __attribute__((always_inline)) __m256i Screen(__m256i x, __m256i y) {
        const __m256i c255 = _mm256_set1_epi16(255);
        const __m256i p = Mul(_mm256_sub_epi16(c255, x), _mm256_sub_epi16(c255, y));
        const __m256i by255 = _mm256_set1_epi16(int16_t(32897u));
        return _mm256_sub_epi16(c255, _mm256_srli_epi16(_mm256_mulhi_epu16(p, by255), 7));
    }
    // The applied words: Hard Light, mixed back by the mode amount.
    __attribute__((always_inline)) __m256i Applied(__m256i f, __m256i l) const {
        const __m256i c128 = _mm256_set1_epi16(128);
        const __m256i fl = _mm256_srli_epi16(Mul(f, l), 8);
        const __m256i lower =
            _mm256_sub_epi16(f, _mm256_srli_epi16(Mul(_mm256_sub_epi16(f, fl), _mm256_sub_epi16(c128, l)), 7));
        const __m256i q = Mul(_mm256_sub_epi16(Screen(f, l), f), _mm256_sub_epi16(l, c128));
        const __m256i by127 = _mm256_set1_epi16(int16_t(33027u));
        const __m256i upper = _mm256_add_epi16(f, _mm256_srli_epi16(_mm256_mulhi_epu16(q, by127), 6));
        const __m256i t = _mm256_blendv_epi8(lower, upper, _mm256_cmpgt_epi16(l, c128));
        return partial ? Mix(l, t, modeAmount) : t;
    }

    // Four pixels of an opaque layer, every amount 256: w is 255, so the
    // plain row's m is the applied colour, and alpha is the screen with
    // white, 255 (the layer is never clear, and where the front is the
    // weighted step gives the layer).
    __attribute__((always_inline)) __m256i OpaqueLayer(__m256i f, __m256i l) const {
        const __m256i t = Applied(f, l), c255 = _mm256_set1_epi16(255);
        const __m256i fa = _mm256_shuffle_epi8(f, alphaWords);
        const __m256i v = _mm256_blendv_epi8(Mix(l, t, fa), t, _mm256_cmpeq_epi16(fa, c255));
        return _mm256_blendv_epi8(v, c255, alphaLanes);
    }

    __attribute__((always_inline)) __m256i operator()(__m256i f, __m256i l) const {
        const __m256i zero = _mm256_setzero_si256(), c255 = _mm256_set1_epi16(255);
        const __m256i t = Applied(f, l);
        const __m256i la = _mm256_shuffle_epi8(l, alphaWords), fa = _mm256_shuffle_epi8(f, alphaWords);
        const __m256i w = _mm256_srli_epi16(Mul(amounts, la), 8);
        const __m256i m = _mm256_blendv_epi8(Mix(f, t, w), t, _mm256_cmpeq_epi16(w, c255));
        __m256i v = _mm256_blendv_epi8(Mix(l, m, fa), m, _mm256_cmpeq_epi16(fa, c255));
        v = _mm256_blendv_epi8(v, f, _mm256_cmpeq_epi16(la, zero));
        v = _mm256_blendv_epi8(v, l, _mm256_cmpeq_epi16(fa, zero));
        // Alpha: fa + (((s - fa) aA) >> 8), the screen s of both alphas at
        // least fa.
        const __m256i alpha =
            _mm256_add_epi16(fa, _mm256_srli_epi16(Mul(amounts, _mm256_sub_epi16(Screen(la, fa), fa)), 8));
        return _mm256_blendv_epi8(v, alpha, alphaLanes);
    }
};

// Eight pixels a step; answers where it stopped.  out may be the front or
// the layer: each step reads its pixels before it writes them.  The AVX-512
// path runs it too (its instruction sets have no 16-bit lanes wider than
// these).
int32_t HardLightPlainRowAVX2(const Pixel* fr, const Pixel* lr, Pixel* out, int32_t width, int32_t modeAmount,
                              const int32_t amounts[4]) {
    const HardLightPlainLanes lanes(modeAmount, amounts);
    const bool fullAmounts = std::all_of(amounts, amounts + 4, [](int32_t a) { return a == 256; });
    const __m256i opaqueBytes = _mm256_set1_epi32(int32_t(0xFF000000u));
    int32_t x = 0;
    for (; x + 8 <= width; x += 8) {
        __m256i lo, hi;
        const __m256i layerBytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lr + x));
        if (fullAmounts && _mm256_testc_si256(layerBytes, opaqueBytes)) {
            lo = lanes.OpaqueLayer(PixelWords(fr + x), PixelWords(lr + x));
            hi = lanes.OpaqueLayer(PixelWords(fr + x + 4), PixelWords(lr + x + 4));
        } else {
            lo = lanes(PixelWords(fr + x), PixelWords(lr + x));
            hi = lanes(PixelWords(fr + x + 4), PixelWords(lr + x + 4));
        }
        // The pack works within 128-bit halves: pixels 0 1 4 5 2 3 6 7.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(lo, hi), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), packed);
    }
    _mm256_zeroupper();
    return x;
}
KIV_END_TARGET_CODE
#endif

}  // namespace

bool MixPlainHardLightRowOn(kivsimd::KernelPath path, const Pixel* front, const Pixel* layer, Pixel* out,
                            int32_t width, int32_t modeAmount, const int32_t amounts[4]) {
#if KIV_HAVE_AVX2_PATH && KIV_DEPTH != 16
    const auto inRange = [](int32_t v) { return v >= 0 && v <= 256; };
    if (!kivsimd::UsesAVX2(path) || !kivsimd::KernelPathAvailable(path) || !inRange(modeAmount) ||
        !std::all_of(amounts, amounts + 4, inRange))
        return false;
    const int32_t x = HardLightPlainRowAVX2(front, layer, out, width, modeAmount, amounts);
    // The last pixels the plain way: the layer through the mode, mixed back
    // by the mode amount, then the plain row.
    Pixel applied[8], kept[8];
    const int32_t n = width - x;
    if (n <= 0) return true;
    std::memcpy(applied, layer + x, size_t(n) * sizeof(Pixel));
    ApplyModeRowOn(kivsimd::KernelPath::kPortable, front + x, applied, n, kApplyHardLight, nullptr);
    if (modeAmount != 256) {
        std::memcpy(kept, layer + x, size_t(n) * sizeof(Pixel));
        LerpRowColor(applied, kept, n, 256 - modeAmount);
        std::memcpy(applied, kept, size_t(n) * sizeof(Pixel));
    }
    PlainRowFrom(front + x, layer + x, applied, out + x, 0, n, amounts);
    return true;
#else
    (void)path, (void)front, (void)layer, (void)out, (void)width, (void)modeAmount, (void)amounts;
    return false;
#endif
}

namespace {

constexpr int32_t kOverFull = kWhite * 256;  // q from here on takes T whole
constexpr int32_t kOverCurveAll = kHalf * 256;  // q from here on uses the curve alone

// The over row at amount 0: q is 0 everywhere, so the front, or the layer
// made clear where the front is clear.
void OverRowAtZero(const Pixel* fr, const Pixel* lr, Pixel* out, int32_t width) {
    using namespace pixelwords;
    int32_t i = 0;
    for (; i + kPerLanes <= width; i += kPerLanes) {
        const Lanes f = Load(fr + i);
        const Lanes clear = ClearLanes(f);
        Store(out + i, (f & ~clear) | (Load(lr + i) & ~kAlphaBits & clear));
    }
    for (; i < width; ++i) {
        Pixel o = fr[i];
        if (o.a == 0) {
            o = lr[i];
            o.a = 0;
        }
        out[i] = o;
    }
}

// The over row from pixel from on: q = amount x the layer's alpha; where
// the front is clear the layer at alpha q / 256, below q = 256 the front; an
// opaque front moves toward the applied colour by q / 256 (through the
// curve when kCurved); elsewhere the applied colour at coverage q / 256
// over the front, moved toward the layer's own colour over the front where
// the front's alpha is below the coverage; alpha the screen of both.
template <bool kCurved>
void OverRowFrom(const Pixel* fr, const Pixel* lr, const Pixel* tr, Pixel* out, int32_t from, int32_t width,
                 int32_t amount, const int32_t* curve) {
    constexpr int32_t kFull = kOverFull;
    constexpr int32_t kCurveAll = kOverCurveAll;
    for (int32_t i = from; i < width; ++i) {
        const Pixel f = fr[i];
        const Pixel l = lr[i];
        const Pixel t = tr[i];
        const int32_t q = amount * int32_t(l.a);
        Pixel o;
        if (f.a == 0) {
            o = l;
            o.a = Channel((int32_t(l.a) * amount) >> 8);
        } else if (q <= 255) {
            o = f;
        } else if (f.a == kWhite) {
            const int32_t d = q >> 8;
            if constexpr (!kCurved) {
                if (q < kFull) {
                    o.b = Channel(Lerp(f.b, t.b, d, kProductShift));
                    o.g = Channel(Lerp(f.g, t.g, d, kProductShift));
                    o.r = Channel(Lerp(f.r, t.r, d, kProductShift));
                    o.a = Channel(kWhite);
                } else {
                    o = t;
                }
            } else {
                auto channel = [&](int32_t fc, int32_t tc) {
                    const int32_t k = curve[CurveIndex(fc, tc, d)];
                    if (q >= kCurveAll) return Channel(k);
                    const int32_t u = Lerp(fc, tc, d, kProductShift);
                    return Channel(u + ((d * (k - u)) >> (kProductShift - 1)));
                };
                o.b = channel(f.b, t.b);
                o.g = channel(f.g, t.g);
                o.r = channel(f.r, t.r);
                o.a = Channel(kWhite);
            }
        } else {
            const int32_t d = q >> 8;
            const int32_t fa = f.a;
            Pixel top = t;
            top.a = Channel(d);
            Pixel x;
            CompositeOverInto(f, top, x);
            const bool towardY = fa < d;
            Pixel y{};
            int32_t h = 0;
            if (towardY) {
                Pixel layerTop = l;
                layerTop.a = Channel(d);
                CompositeOverInto(f, layerTop, y);
                h = ((d - fa) << 8) / d;
            }
            if constexpr (!kCurved) {
                o = x;
                if (towardY) {
                    o.b = Channel(Lerp(x.b, y.b, h, 8));
                    o.g = Channel(Lerp(x.g, y.g, h, 8));
                    o.r = Channel(Lerp(x.r, y.r, h, 8));
                }
            } else {
                const int32_t ob = ((kWhite - d) * fa) >> kProductShift;
                const int32_t tt = d + ob;
                auto channel = [&](int32_t fc, int32_t tc, int32_t xc, int32_t yc) {
                    int32_t k = curve[OverIndex(fc, ob, tc, d, tt)];
                    int32_t xv = xc;
                    if (towardY) {
                        k = Lerp(k, yc, h, 8);
                        if (q < kCurveAll) xv = Lerp(xc, yc, h, 8);
                    }
                    if (q >= kCurveAll) return Channel(k);
                    return Channel(xv + (((k - xv) * 2 * d) >> kProductShift));
                };
                o.b = channel(f.b, t.b, x.b, y.b);
                o.g = channel(f.g, t.g, x.g, y.g);
                o.r = channel(f.r, t.r, x.r, y.r);
            }
            o.a = q >= kFull ? Channel(kWhite) : ScreenAlpha(fa, d);
        }
        out[i] = o;
    }
}

#if KIV_HAVE_AVX2_PATH && KIV_DEPTH != 16
// The over row without the curve on eight 32-bit lanes, a pixel a lane,
// without branches except for a block whose front is opaque throughout: each
// case of the plain form worked out and chosen per lane.  Both divisions of
// the plain form (65536 / n of the over, shared by its two overs, and the
// weight ((d - fa) << 8) / d) run in single precision: for a dividend below
// 2^24 a quotient that is not an integer lies at least 1 / divisor below the
// next integer, while rounding moves it by at most half a step (quotient x
// 2^-24, less than 1 / divisor), so truncation gives the integer quotient.
// amount: 1..256.
KIV_TARGET_AVX2 void OverRowAVX2(const Pixel* fr, const Pixel* lr, const Pixel* tr, Pixel* out, int32_t width,
                                 int32_t amount) {
    using V = LaneInts;
    using U = LaneWords;
    typedef float F __attribute__((vector_size(32)));
    const V byte = V{} + 0xFF, white = V{} + 255, zero = V{}, one = V{} + 1;
    const V amountV = V{} + amount, full = V{} + kOverFull;
    const F sixteen = F{} + 65536.0f;
    int32_t x = 0;
    for (; x + 8 <= width; x += 8) {
        RowWords w;
        LoadRowWords(fr, lr, tr, x, w);
        const U fu = w.f, lu = w.l, tu = w.t;
        const V fa = w.fa;
        const V q = amountV * w.la;
        const V d = q >> 8;
        const V frontOpaque = fa == white;
        const bool allOpaque = _mm256_movemask_epi8(__m256i(frontOpaque)) == -1;
        // An opaque front: each colour f + (((t - f) d) >> 8), alpha 255;
        // from q = 255 x 256 on the applied pixel whole.
        const V below = q < full;
        if (allOpaque && _mm256_movemask_epi8(__m256i(below)) == 0) {
            // Eight such pixels (an opaque layer at full amount over an
            // opaque front): the applied pixels as they are.
            std::memcpy(out + x, &tu, 32);
            continue;
        }
        U opaque = U{};
        for (int32_t c = 0; c < 3; ++c) {
            const int32_t shift = 8 * c;
            const V fc = V(fu >> shift) & byte, tc = V(tu >> shift) & byte;
            opaque |= U((fc + (((tc - fc) * d) >> 8)) & byte) << shift;
        }
        opaque |= U(white) << 24;
        U o = below ? opaque : tu;
        if (!allOpaque) {
            // The over of the applied colour (x) and of the layer's colour
            // (y) at coverage d onto the front: d = 255 takes the colour
            // whole; else rest = ((255 - d) fa) >> 8, n = d + rest, each
            // colour ((65536 / n) (rest f + d c)) >> 16.
            const V rest = ((white - d) * fa) >> 8;
            const V n = d + rest;
            const V k = __builtin_convertvector(sixteen / __builtin_convertvector(n < one ? one : n, F), V);
            const V dSafe = d < one ? one : d;
            const V towardY = fa < d;
            const V h = towardY ? __builtin_convertvector(__builtin_convertvector((d - fa) << 8, F) /
                                                              __builtin_convertvector(dSafe, F),
                                                          V)
                                : zero;
            const V whole = d == white;
            U general = U{};
            for (int32_t c = 0; c < 3; ++c) {
                const int32_t shift = 8 * c;
                const V fc = V(fu >> shift) & byte, lc = V(lu >> shift) & byte, tc = V(tu >> shift) & byte;
                const V base = rest * fc;
                const V xc = whole ? tc : V((U(k) * U(base + d * tc)) >> 16) & byte;
                const V yc = whole ? lc : V((U(k) * U(base + d * lc)) >> 16) & byte;
                general |= U((xc + (((yc - xc) * h) >> 8)) & byte) << shift;
            }
            // The screen of both alphas: 255 - floor((255 - fa)(255 - d) / 255).
            const U product = U((white - fa) * (white - d));
            general |= U(white - V((product * 32897u) >> 23)) << 24;
            o = frontOpaque ? o : general;
            // The front clear: the layer at alpha q / 256.
            const U layerFaded = (lu & 0x00FFFFFFu) | (U(d & byte) << 24);
            o = fa == zero ? layerFaded : (q <= white ? fu : o);
        } else {
            o = q <= white ? fu : o;
        }
        std::memcpy(out + x, &o, 32);
    }
    // The plain tail runs SSE code: the vector registers' upper halves are
    // cleared first, which would otherwise slow every instruction of it.
    _mm256_zeroupper();
    OverRowFrom<false>(fr, lr, tr, out, x, width, amount, nullptr);
}

// The over row through the levels curve on eight 32-bit lanes where a block
// of eight has an opaque front throughout (a transition between opaque
// clips): below q = 256 the front, else each colour the curve at the index
// of f + (t - f) d / 256, from q = 128 x 256 on that alone, below it moved
// from the straight mix toward it by 2d / 256; alpha 255.  The curve is read
// by one gather a colour.  A block with any other front pixel takes the
// plain form.  amount: 1..256.
KIV_TARGET_AVX2 void CurvedOverRowAVX2(const Pixel* fr, const Pixel* lr, const Pixel* tr, Pixel* out,
                                       int32_t width, int32_t amount, const int32_t* curve) {
    using V = LaneInts;
    using U = LaneWords;
    const V byte = V{} + 0xFF, white = V{} + 255;
    const V amountV = V{} + amount, curveAll = V{} + kOverCurveAll;
    int32_t x = 0;
    for (; x + 8 <= width; x += 8) {
        RowWords w;
        LoadRowWords(fr, lr, tr, x, w);
        if (_mm256_movemask_epi8(__m256i(w.fa == white)) != -1) {
            _mm256_zeroupper();
            OverRowFrom<true>(fr, lr, tr, out, x, x + 8, amount, curve);
            continue;
        }
        const V q = amountV * w.la;
        const V d = q >> 8;
        const V whole = q >= curveAll;
        U o = U{} + 0xFF000000u;
        for (int32_t c = 0; c < 3; ++c) {
            const int32_t shift = 8 * c;
            const V fc = V(w.f >> shift) & byte, tc = V(w.t >> shift) & byte;
            const V step = (tc - fc) * d;
            const V index = ((fc << 8) + step) >> 6;
            const V k = V(_mm256_i32gather_epi32(curve, __m256i(index), 4));
            const V u = fc + (step >> 8);
            const V v = whole ? k : u + ((d * (k - u)) >> 7);
            o |= U(v & byte) << shift;
        }
        o = q <= white ? w.f : o;
        std::memcpy(out + x, &o, 32);
    }
    _mm256_zeroupper();
    OverRowFrom<true>(fr, lr, tr, out, x, width, amount, curve);
}
#endif

#if KIV_HAVE_AVX2_PATH && KIV_DEPTH == 16
// The 16-bit over row without the curve on 32-bit lanes, two pixels (their
// four channels) to eight lanes, four pixels a step: each case of the plain
// form worked out and chosen per pixel (a clear front, q below 256, an
// opaque front); a step with any other front takes the plain form.  Every
// lane stays within 0..65535, so packing the lanes back is exact.  amount:
// 1..256.
KIV_BEGIN_AVX2_CODE
void OverRowAVX2(const Pixel* fr, const Pixel* lr, const Pixel* tr, Pixel* out, int32_t width, int32_t amount) {
    typedef int32_t V __attribute__((vector_size(32)));
    static_assert(sizeof(Pixel) == 8);
    const V alphaLane = V{0, 0, 0, -1, 0, 0, 0, -1};
    const V white = V{} + kWhite, zero = V{}, small = V{} + 255, full = V{} + kOverFull;
    const V amountV = V{} + amount;
    // [&]: a lambda without captures would also get a plain-function form,
    // made outside this target, that returns a 256-bit vector.
    const auto load = [&](const Pixel* p) { return V(_mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)))); };
    // Two pixels from x, or false where one of them needs the plain form.
    const auto two = [&](int32_t x, V& o) {
        const V f = load(fr + x), l = load(lr + x), t = load(tr + x);
        const V fa = __builtin_shufflevector(f, f, 3, 3, 3, 3, 7, 7, 7, 7);
        const V la = __builtin_shufflevector(l, l, 3, 3, 3, 3, 7, 7, 7, 7);
        const V q = amountV * la;
        const V d = q >> 8;
        const V clear = fa == zero, front = q <= small;
        // An opaque front: each colour f + (((t - f) d) >> 15), alpha white;
        // from q = white x 256 on the applied pixel whole.
        const V toward = alphaLane ? white : f + (((t - f) * d) >> kProductShift);
        const V opaque = q < full ? toward : t;
        // A clear front: the layer at alpha q / 256.
        const V faded = alphaLane ? d : l;
        o = clear ? faded : front ? f : opaque;
        return _mm256_movemask_epi8(__m256i(clear | front | (fa == white))) == -1;
    };
    int32_t x = 0;
    for (; x + 4 <= width; x += 4) {
        V low, high;
        const bool lanes = two(x, low);
        if (!(two(x + 2, high) && lanes)) {
            _mm256_zeroupper();
            OverRowFrom<false>(fr, lr, tr, out, x, x + 4, amount, nullptr);
            continue;
        }
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(__m256i(low), __m256i(high)), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), packed);
    }
    _mm256_zeroupper();
    OverRowFrom<false>(fr, lr, tr, out, x, width, amount, nullptr);
}
KIV_END_TARGET_CODE
#endif

}  // namespace

void MixOverRowOn(kivsimd::KernelPath path, const Pixel* front, const Pixel* layer, const Pixel* applied,
                  Pixel* out, int32_t width, int32_t amount) {
    if (amount == 0) {
        OverRowAtZero(front, layer, out, width);
        return;
    }
#if KIV_HAVE_AVX2_PATH
    if (amount > 0 && amount <= 256 && kivsimd::UsesAVX2(path) && kivsimd::KernelPathAvailable(path)) {
        OverRowAVX2(front, layer, applied, out, width, amount);
        return;
    }
#endif
    (void)path;
    OverRowFrom<false>(front, layer, applied, out, 0, width, amount, nullptr);
}

void MixCurvedOverRowOn(kivsimd::KernelPath path, const Pixel* front, const Pixel* layer, const Pixel* applied,
                        Pixel* out, int32_t width, int32_t amount, const int32_t* curve) {
    if (amount == 0) {
        OverRowAtZero(front, layer, out, width);
        return;
    }
#if KIV_HAVE_AVX2_PATH && KIV_DEPTH != 16
    if (amount > 0 && amount <= 256 && kivsimd::UsesAVX2(path) && kivsimd::KernelPathAvailable(path)) {
        CurvedOverRowAVX2(front, layer, applied, out, width, amount, curve);
        return;
    }
#endif
    (void)path;
    OverRowFrom<true>(front, layer, applied, out, 0, width, amount, curve);
}

void RGBMix::MixCurvedOverRow(const Pixel* fr, const Pixel* lr, const Pixel* tr, Pixel* out, int32_t width) const {
    MixCurvedOverRowOn(kivsimd::ActiveKernelPath(), fr, lr, tr, out, width, fLevels.amountR, fCurve.get());
}

// ---------------------------------------------------------------- per pixel

void RGBMix::TableLerp(const Pixel& x, const Pixel& y, Pixel& out, int32_t a) const {
    const int32_t* c = fCurve.get();
    out.r = Channel(c[CurveIndex(x.r, y.r, a)]);
    out.g = Channel(c[CurveIndex(x.g, y.g, a)]);
    out.b = Channel(c[CurveIndex(x.b, y.b, a)]);
}

void RGBMix::TableOver(const Pixel& x, const Pixel& y, Pixel& out, int32_t a, int32_t b) const {
    const int32_t* c = fCurve.get();
    const int32_t d = ((kWhite - a) * b) >> kProductShift;
    const int32_t n = a + d;
    out.r = Channel(c[OverIndex(x.r, d, y.r, a, n)]);
    out.g = Channel(c[OverIndex(x.g, d, y.g, a, n)]);
    out.b = Channel(c[OverIndex(x.b, d, y.b, a, n)]);
}

void RGBMix::CompositeModeResultThroughTables(Pixel& out, const Pixel& r, const Pixel& s, const Pixel& d) const {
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
    const int32_t* curve = fCurve.get();
    if (da == kWhite) {
        Pixel o;
        if (sa >= kHalf) {
            TableLerp(d, r, o, sa);
        } else {
            auto channel = [&](int32_t dc, int32_t rc) {
                const int32_t l = Lerp(dc, rc, sa, kProductShift);
                const int32_t t = curve[CurveIndex(dc, rc, sa)];
                return Channel(l + (((t - l) * 2 * sa) >> kProductShift));
            };
            o.b = channel(d.b, r.b);
            o.g = channel(d.g, r.g);
            o.r = channel(d.r, r.r);
        }
        o.a = Channel(kWhite);
        out = o;
        return;
    }
    Pixel t1{};
    if (sa < kHalf) {
        Pixel top = r;
        top.a = Channel(sa);
        CompositeOverInto(d, top, t1);
    }
    Pixel m;
    TableOver(d, r, m, sa, da);
    Pixel o;
    if (da < sa) {
        Pixel t2;
        CompositeOverInto(d, s, t2);
        const int32_t l = (std::abs(da - sa) * 256) / sa;
        auto channel = [&](int32_t mc, int32_t t1c, int32_t t2c) {
            const int32_t h = Lerp(mc, t2c, l, 8);
            if (sa >= kHalf) return Channel(h);
            const int32_t tc = t1c + ((l * (t2c - t1c)) >> 8);
            return Channel(tc + ((sa * (h - tc)) >> (kProductShift - 1)));
        };
        o.b = channel(m.b, t1.b, t2.b);
        o.g = channel(m.g, t1.g, t2.g);
        o.r = channel(m.r, t1.r, t2.r);
    } else {
        auto channel = [&](int32_t mc, int32_t t1c) {
            if (sa >= kHalf) return Channel(mc);
            return Channel(t1c + ((sa * (mc - t1c)) >> (kProductShift - 1)));
        };
        o.b = channel(m.b, t1.b);
        o.g = channel(m.g, t1.g);
        o.r = channel(m.r, t1.r);
    }
    o.a = sa == kWhite ? Channel(kWhite) : ScreenAlpha(da, sa);
    out = o;
}

void RGBMix::MixPixel(Pixel& out, const Pixel& s, const Pixel& d) const {
    const int32_t weight = fLevels.modeWeight;
    Pixel r;
    if (fSingleApply) {
        BlendPixelByMode(&fBoosts, r, s, d, fLevels.mode, weight == 256, weight);
    } else {
        Pixel r1, r2;
        BlendPixelByMode(&fBoosts, r1, s, d, fLevels.mode, true, 0);
        BlendPixelByMode(&fBoosts, r2, s, d, fLevels.mode2, true, 0);
        r = r2;
        MixAllToward(r, r1, weight);
    }
    Pixel o;
    if (fCurvesActive) CompositeModeResultThroughTables(o, r, s, d);
    else CompositeModeResult(o, r, s, d);
    const int32_t m = fFinalMagnitude;
    if (m != 0) {
        if (fLayerFromFront) {
            MixAllToward(o, d, m);
        } else {
            Pixel p;
            CompositeOverInto(d, s, p);
            MixAllToward(o, p, m);
        }
    }
    out = o;
}

KIV_END_DEPTH
