// The variable-radius blur of Gradient Blur and Spot Blur: every pixel is
// blurred with a radius of its own (full-resolution pixels, up to B), read
// from the summed-area tables of a VariablePWBlur, and the matte and key
// compositings write the relative radius l / B into the alpha.
//
// An effect gives the radius as a band-state factory: Band() answers a
// callable radius(i, j, b) for that band (so per-band set-up, an ease cubic
// say, is made once per band), chosen at compile time; it may also answer a
// row of radii at once.
#pragma once
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#if defined(__SSE4_1__)
#include <smmintrin.h>
#endif

#include "BackEnd/Blend/BlendOps.h"
#include "BackEnd/Blur/BlurKernels.h"
#include "BackEnd/Blur/VariableBlur.h"
#include "BackEnd/Renderers/RendererBases.h"
#include "XPlatform/Classes/XGWorld.h"
#include "effects/edges/EdgeEffect.h"

KIV_BEGIN_DEPTH
namespace kivedges {

// What a pass of the variable blur does with its radius.
struct VariableBlurStep {
    const VariablePWBlur* blur = nullptr;  // null: the alpha-only step
    VariablePWBlur::RowWindows* windows = nullptr;  // the bands read these (else blur's tables)
    float passScale = 1.0f;                // radius factor of this pass
    bool modulate = false;                 // writes the matte or key alpha
    bool matte = false;                    // matte (l / B) or key (1 - l / B)
    bool blurAlpha = true;                 // false: the input's alpha stays
    float maximum = 0.0f;                  // B
};

// The blur-amount alpha of the matte (l / B) and key (1 - l / B) modes.
inline Channel ModulatedAlpha(int32_t alpha, float l, float inverseB, bool matte) {
    const float f = matte ? l * inverseB : 1.0f - l * inverseB;
    return ClampChannel(int32_t(float(alpha) * f + 0.5f));
}

// The blurred colours o over the input's alpha a: premultiplied by their
// own alpha, limited to a and divided by it (a = 0: all zero).
inline Pixel KeepInputAlpha(const Pixel& o, int32_t a) {
    if (a <= 0) return Pixel{0, 0, 0, 0};
    auto channel = [&](int32_t c) {
        const int32_t premultiplied = std::min(pixel_detail::MulWhiteRounded(c, o.a), a);
        return blend_detail::DivideByAlpha(premultiplied, a);
    };
    return Pixel{channel(o.b), channel(o.g), channel(o.r), Channel(a)};
}

// The pixels of a row to blur (radius above 0.001), in order: their columns
// and 16.16 radii (the radius times sx and sy, truncated); answers how
// many.  xs, rx16 and ry16 hold width entries.  (from, count: the pixels
// before from are done, count of them kept.)
inline int32_t CollectBlurredPlain(const float* radii, int32_t width, float sx, float sy, int32_t* xs, int32_t* rx16,
                                   int32_t* ry16, int32_t from = 0, int32_t count = 0) {
    // Without a branch a pixel: each pixel is written at the next place,
    // which only a blurred one keeps.
    for (int32_t j = from; j < width; ++j) {
        const float l = radii[j];
        const bool blurs = l > 0.001f;
        const float kept = blurs ? l : 0.0f;  // (a radius not taken is not converted)
        xs[count] = j;
        rx16[count] = int32_t(kept * sx);
        ry16[count] = int32_t(kept * sy);
        count += blurs ? 1 : 0;
    }
    return count;
}

#if defined(__SSE4_1__)
namespace collect_detail {
// For each mask of four lanes, the byte shuffle that moves the lanes set
// to the front in order.
constexpr std::array<std::array<uint8_t, 16>, 16> MakeCompactions() {
    std::array<std::array<uint8_t, 16>, 16> table{};
    for (int mask = 0; mask < 16; ++mask) {
        int to = 0;
        for (int lane = 0; lane < 4; ++lane)
            if (mask & (1 << lane)) {
                for (int b = 0; b < 4; ++b) table[size_t(mask)][size_t(4 * to + b)] = uint8_t(4 * lane + b);
                ++to;
            }
        for (; to < 4; ++to)
            for (int b = 0; b < 4; ++b) table[size_t(mask)][size_t(4 * to + b)] = 0x80;
    }
    return table;
}
inline constexpr std::array<std::array<uint8_t, 16>, 16> kCompactions = MakeCompactions();
}  // namespace collect_detail
#endif

// CollectBlurredPlain, four pixels at a time where the build has SSE4.1
// (the same compare, product and truncation on each lane).
inline int32_t CollectBlurred(const float* radii, int32_t width, float sx, float sy, int32_t* xs, int32_t* rx16,
                              int32_t* ry16) {
    int32_t count = 0, j = 0;
#if defined(__SSE4_1__)
    const __m128 threshold = _mm_set1_ps(0.001f), scaleX = _mm_set1_ps(sx), scaleY = _mm_set1_ps(sy);
    const __m128i lanes = _mm_setr_epi32(0, 1, 2, 3);
    for (; j + 4 <= width; j += 4) {
        const __m128 l = _mm_loadu_ps(radii + j);
        const __m128 blurs = _mm_cmpgt_ps(l, threshold);
        const int mask = _mm_movemask_ps(blurs);
        if (mask == 0) continue;
        const __m128 kept = _mm_and_ps(l, blurs);
        __m128i x = _mm_add_epi32(_mm_set1_epi32(j), lanes);
        __m128i rx = _mm_cvttps_epi32(_mm_mul_ps(kept, scaleX));
        __m128i ry = _mm_cvttps_epi32(_mm_mul_ps(kept, scaleY));
        if (mask != 0xF) {
            const __m128i shuffle =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(collect_detail::kCompactions[size_t(mask)].data()));
            x = _mm_shuffle_epi8(x, shuffle);
            rx = _mm_shuffle_epi8(rx, shuffle);
            ry = _mm_shuffle_epi8(ry, shuffle);
        }
        // count <= j: the four places are inside the arrays.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(xs + count), x);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rx16 + count), rx);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(ry16 + count), ry);
        count += std::popcount(unsigned(mask));
    }
#endif
    return CollectBlurredPlain(radii, width, sx, sy, xs, rx16, ry16, j, count);
}

template <class RadiusSource>
class VariableRadiusPass final : public BaseGenericXYPass {
public:
    VariableRadiusPass(Host* host, const BaseGenericXYParams& params, const RadiusSource& radius, const XGWorld& from,
                       XGWorld& to, const VariableBlurStep& step)
        : BaseGenericXYPass(host, &params, &to), fRadius(radius), fFrom(from), fTo(to), fStep(step) {}

    void RenderRect(const Rect& rect, int32_t) override {
        const int32_t top = std::max<int32_t>(rect.top, 0);
        const int32_t bottom = std::min<int32_t>({int32_t(rect.bottom), fTo.GetHeight(), fFrom.GetHeight()});
        const auto radiusAt = fRadius.Band();
        // A band radius may answer a whole row at once (Row(i, left, right,
        // b, out)), with the values it gives pixel by pixel.
        constexpr bool kRows = requires(float* o) { radiusAt.Row(0, 0, 0, 1.0f, o); };
        const float b = std::max(fStep.maximum, 1.1920929e-7f);
        const float inverseB = 1.0f / b;
        const int32_t width = std::min(fTo.GetWidth(), fFrom.GetWidth());
        const float sx = fParams->fScaleX * fStep.passScale * 65536.0f;
        const float sy = fParams->fScaleY * fStep.passScale * 65536.0f;
        const bool matte = fStep.matte;
        // A row's radii first, then the blurred pixels of the row in one
        // call: the tables answer many pixels at a time.
        const size_t n = size_t(std::max(width, 0));
        std::vector<float> radii(n);
        std::vector<int32_t> xs(n), rx16(n), ry16(n);
        std::vector<Pixel> blurred(fStep.blur ? n : 0);
        std::optional<VariablePWBlur::RowWindows::Lease> window;
        if (fStep.windows) window.emplace(*fStep.windows);
        const auto sampleRow = [&](Pixel* into, int32_t i, int32_t count) {
            if (window) (*window)->SampleRow(into, i, xs.data(), rx16.data(), ry16.data(), count);
            else fStep.blur->SampleRow(into, i, xs.data(), rx16.data(), ry16.data(), count);
        };
        for (int32_t i = top; i < bottom; ++i) {
            if (i % 16 == 0 && AskedToStop(fHost)) return;
            const Pixel* in = fFrom.GetRow(i).row;
            Pixel* out = fTo.GetRow(i).row;
            if constexpr (kRows) radiusAt.Row(i, 0, width, b, radii.data());
            else
                for (int32_t j = 0; j < width; ++j) radii[size_t(j)] = radiusAt(i, j, b);
            if (!fStep.blur) {
                for (int32_t j = 0; j < width; ++j) {
                    const Pixel p = in[j];
                    out[j] = p;
                    out[j].a = ModulatedAlpha(p.a, radii[size_t(j)], inverseB, matte);
                }
                continue;
            }
            const int32_t count = CollectBlurred(radii.data(), width, sx, sy, xs.data(), rx16.data(), ry16.data());
            if (fStep.blurAlpha && !fStep.modulate) {
                // The blurred pixels as they are: straight into the row
                // (the tables hold what the pass reads; the others are the
                // input's).
                if (count == width) {
                    sampleRow(out, i, count);
                    continue;
                }
                if (out != in) std::copy(in, in + width, out);
                sampleRow(blurred.data(), i, count);
                for (int32_t k = 0; k < count; ++k) out[xs[size_t(k)]] = blurred[size_t(k)];
                continue;
            }
            sampleRow(blurred.data(), i, count);
            int32_t next = 0;
            for (int32_t j = 0; j < width; ++j) {
                const float l = radii[size_t(j)];
                const Pixel p = in[j];
                Pixel o = p;
                if (next < count && xs[size_t(next)] == j) {
                    o = blurred[size_t(next++)];
                    if (!fStep.blurAlpha) o = KeepInputAlpha(o, p.a);
                }
                if (fStep.modulate) o.a = ModulatedAlpha(o.a, l, inverseB, matte);
                out[j] = o;
            }
        }
    }

private:
    const RadiusSource& fRadius;
    const XGWorld& fFrom;
    XGWorld& fTo;
    VariableBlurStep fStep;
};

// A frame of pixels for the result of one pass that the next one reads (so
// that neither works in place, see RunVariableRadiusPass), in memory from
// the blurs' cache: the next frame of the same size finds its pages mapped.
// Its pixels are what the pass before wrote.
class ScratchFrame final : public XIImage {
public:
    ScratchFrame(int32_t width, int32_t height)
        : fWidth(std::max(width, 0)), fHeight(std::max(height, 0)), fRowBytes(fWidth * int32_t(sizeof(Pixel))),
          fBytes(size_t(fRowBytes) * size_t(fHeight)), fMemory(blur::TakeBlurMemory(fBytes)) {
        if (!fMemory) throw int32_t(-108);
    }
    ScratchFrame(const ScratchFrame&) = delete;
    ScratchFrame& operator=(const ScratchFrame&) = delete;
    ~ScratchFrame() override { blur::GiveBlurMemory(std::move(fMemory), fBytes); }
    bool IsReadOnly() const override { return false; }
    int32_t GetWidth() const override { return fWidth; }
    int32_t GetHeight() const override { return fHeight; }
    int32_t GetRowBytes() const override { return fRowBytes; }
    void* GetBaseAddress() const override { return fMemory.get(); }
    int32_t GetColorSpace() const override { return kColorSpaceBGRA; }
    int32_t GetBitDepth() const override { return kWorldBitDepth; }
    int32_t GetWhiteLevel() const override { return kWhite; }
    bool IsBottomUp() const override { return false; }
    void* GetNative() const override { return nullptr; }

private:
    int32_t fWidth, fHeight, fRowBytes;
    size_t fBytes;
    std::unique_ptr<uint8_t[]> fMemory;
};

// One pass from `from` into `to` (which may be the same world: each pixel is
// read before it is written, and the tables come from `from` before the
// pass): the blur tables of whole radii (rx, ry) in render pixels, then the
// pass in bands (or the pass in bands, each working out the rows of the
// tables it reads).  With `step.blur` cleared by the caller's choice of
// alphaOnly, no tables are built.  False when the host asked to stop.
template <class Blur, class RadiusSource>
bool RunVariableRadiusPass(Host* host, const BaseGenericXYParams& params, const RadiusSource& radius,
                           const XGWorld& from, XGWorld& to, VariableBlurStep step, float rx, float ry,
                           bool transparentOutside, int32_t bandCount) {
    Blur blur(nullptr, from, int32_t(std::ceil(rx)), int32_t(std::ceil(ry)), transparentOutside);
    blur.SetHost(host);
    // Packed tables are worked out by the bands as they go (see RowWindow),
    // unless the pass writes over its source: a band would then read rows
    // another band has written.
    const bool inPlace =
        &from == &to || (from.HasPixels() && to.HasPixels() && from.GetRow(0).row == to.GetRow(0).row);
    std::optional<VariablePWBlur::RowWindows> windows;
    if (blur.IsPacked() && !inPlace) windows.emplace(blur, RenderThreadsForBands() + 1);
    else blur.Build();
    if (AskedToStop(host)) return false;
    step.blur = &blur;
    step.windows = windows ? &*windows : nullptr;
    // Each band's window first works out the 2 padY rows above its own
    // first: in windows, one band a thread, more only where the bands stay
    // at least four windows tall.
    int32_t bands = BandsOrEveryThread(bandCount);
    if (windows && bandCount <= 0)
        bands = std::min(bands, std::max(RenderThreadsForBands(), to.GetHeight() / std::max(8 * blur.GetPadY(), 1)));
    VariableRadiusPass<RadiusSource> pass(host, params, radius, from, to, step);
    GenericXYProcess process(host, &params, &to, false, bands);
    process.Process(&pass, kXYRowRects);
    return !process.IsAborted() && !AskedToStop(host);
}

// The alpha-only pass: the input's colours with the matte or key alpha.
template <class RadiusSource>
bool RunAlphaOnlyPass(Host* host, const BaseGenericXYParams& params, const RadiusSource& radius, const XGWorld& from,
                      XGWorld& to, VariableBlurStep step, int32_t bandCount) {
    step.blur = nullptr;
    VariableRadiusPass<RadiusSource> pass(host, params, radius, from, to, step);
    GenericXYProcess process(host, &params, &to, false, BandsOrEveryThread(bandCount));
    process.Process(&pass, kXYRowRects);
    return !process.IsAborted() && !AskedToStop(host);
}

}  // namespace kivedges
KIV_END_DEPTH
