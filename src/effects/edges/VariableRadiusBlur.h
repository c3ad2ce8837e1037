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
// (first + the place in the row) and 16.16 radii (the radius times sx and
// sy, truncated); answers how many.  xs, rx16 and ry16 hold width entries.
// (from, count: the pixels before from are done, count of them kept.)
inline int32_t CollectBlurredPlain(const float* radii, int32_t width, float sx, float sy, int32_t* xs, int32_t* rx16,
                                   int32_t* ry16, int32_t from = 0, int32_t count = 0, int32_t first = 0) {
    // Without a branch a pixel: each pixel is written at the next place,
    // which only a blurred one keeps.
    for (int32_t j = from; j < width; ++j) {
        const float l = radii[j];
        const bool blurs = l > 0.001f;
        const float kept = blurs ? l : 0.0f;  // (a radius not taken is not converted)
        xs[count] = first + j;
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
                              int32_t* ry16, int32_t first = 0) {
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
        __m128i x = _mm_add_epi32(_mm_set1_epi32(first + j), lanes);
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
    return CollectBlurredPlain(radii, width, sx, sy, xs, rx16, ry16, j, count, first);
}

// How many column strips of a frame width wide a band's window takes: as
// few as keep the window's rows of a strip within kWindowBytes (half the
// processor's own cache), none narrower than four times the columns a
// pixel reads.
inline int32_t WindowStrips(const VariablePWBlur& blur, int32_t width) {
    constexpr double kWindowBytes = 512.0 * 1024.0;
    const double rowBytesEachColumn = 16.0 * double(2 * blur.GetPadY());
    const double reach = double(2 * blur.GetPadX());
    const double held = kWindowBytes / rowBytesEachColumn - reach;  // columns of output a strip may have
    const double narrowest = 4.0 * reach;
    if (!(held < double(width))) return 1;
    const double stripWidth = std::max(held, narrowest);
    return int32_t(std::clamp(std::ceil(double(width) / stripWidth), 1.0, 64.0));
}

// Whether the count columns xs (in order) make stretches of neighbours of
// at least `longest` columns on average.
inline bool Stretches(const int32_t* xs, int32_t count, int32_t longest) {
    int32_t breaks = 1;
    for (int32_t k = 1; k < count; ++k) breaks += xs[k] != xs[k - 1] + 1 ? 1 : 0;
    return int64_t(breaks) * longest <= int64_t(count);
}

template <class RadiusSource>
class VariableRadiusPass final : public BaseGenericXYPass {
public:
    VariableRadiusPass(Host* host, const BaseGenericXYParams& params, const RadiusSource& radius, const XGWorld& from,
                       XGWorld& to, const VariableBlurStep& step)
        : BaseGenericXYPass(host, &params, &to), fRadius(radius), fFrom(from), fTo(to), fStep(step) {}

    void RenderRect(const Rect& rect, int32_t) override {
        int32_t top = std::max<int32_t>(rect.top, 0);
        int32_t bottom = std::min<int32_t>({int32_t(rect.bottom), fTo.GetHeight(), fFrom.GetHeight()});
        if (!fBalanced.empty()) {
            top = fBalanced[size_t(top)];
            bottom = fBalanced[size_t(bottom)];
        }
        // A band radius may answer a whole row at once (Row(i, left, right,
        // b, out)), with the values it gives pixel by pixel.
        const auto radiusAt = fRadius.Band();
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
        // Pixels from .. from + count - 1 of those collected.  None: the
        // window works out no rows for them (a window asked for rows below
        // those it holds starts again there), so a strip's rows above and
        // below the pixels it blurs cost no table rows.
        const auto sampleRow = [&](Pixel* into, int32_t i, int32_t from, int32_t count) {
            if (count <= 0) return;
            const size_t f = size_t(from);
            if (window) (*window)->SampleRow(into, i, xs.data() + f, rx16.data() + f, ry16.data() + f, count);
            else fStep.blur->SampleRow(into, i, xs.data() + f, rx16.data() + f, ry16.data() + f, count);
        };
        // A band radius may tell the columns beyond which no pixel blurs
        // (BlurredColumns(width, first, end)): the windows then hold the
        // tables' columns of those only.  A pixel to blur outside them
        // widens its strip's window to the whole strip.
        int32_t x0 = 0, x1 = width;
        if constexpr (requires(int32_t& c) { radiusAt.BlurredColumns(0, c, c); })
            if (window && !(radiusAt.BlurredColumns(width, x0, x1) && x0 < x1)) x0 = 0, x1 = width;
        // In a window, columns of the frame one after the other, each down
        // the whole band, where the window's rows over the whole width would
        // not stay in the processor's own cache.  The first and last strips
        // take the columns before and after those that blur.
        const int32_t strips = window ? WindowStrips(*fStep.blur, x1 - x0) : 1;
        for (int32_t s = 0; s < strips; ++s) {
            const int32_t from = x0 + int32_t(int64_t(x1 - x0) * s / strips);
            const int32_t to = x0 + int32_t(int64_t(x1 - x0) * (s + 1) / strips);
            const int32_t left = s == 0 ? 0 : from, right = s == strips - 1 ? width : to;
            StripColumns columns{left, right, from, to};
            if (window && (strips > 1 || from > 0 || to < width)) (*window)->SetColumns(from, to);
            if (!RenderStrip(top, bottom, columns, radiusAt, b, inverseB, sx, sy, matte, radii, xs, rx16, ry16,
                             blurred, window ? &**window : nullptr, sampleRow))
                return;
        }
    }

    // Bands of equal work instead of equal height: a row costs its width
    // (radii, copies, its tables' row) and again its pixels to blur (the
    // queries), estimated from `samples` rows spread over the frame.  Each
    // band of rows the process makes then stands for the rows of the same
    // share of the work (a monotone map of the rows, so the bands still
    // cover every row once, however the process splits them).  The pixels
    // do not depend on the bands.
    void BalanceBands(int32_t samples) {
        const int32_t height = std::min(fTo.GetHeight(), fFrom.GetHeight());
        const int32_t width = std::min(fTo.GetWidth(), fFrom.GetWidth());
        if (height < 2 || width <= 0 || samples < 2 || !fStep.blur) return;
        samples = std::min(samples, height);
        const auto radiusAt = fRadius.Band();
        constexpr bool kRows = requires(float* o) { radiusAt.Row(0, 0, 0, 1.0f, o); };
        const float b = std::max(fStep.maximum, 1.1920929e-7f);
        std::vector<float> radii(static_cast<size_t>(width));
        std::vector<double> cost(static_cast<size_t>(samples));
        for (int32_t s = 0; s < samples; ++s) {
            const int32_t i = int32_t((2 * int64_t(s) + 1) * height / (2 * int64_t(samples)));
            if constexpr (kRows) radiusAt.Row(i, 0, width, b, radii.data());
            else
                for (int32_t j = 0; j < width; ++j) radii[size_t(j)] = radiusAt(i, j, b);
            int32_t blurred = 0;
            for (const float l : radii) blurred += l > 0.001f ? 1 : 0;
            cost[size_t(s)] = double(width) + double(blurred);
        }
        const auto rowCost = [&](int32_t i) { return cost[size_t(int64_t(i) * samples / height)]; };
        double total = 0.0;
        for (int32_t i = 0; i < height; ++i) total += rowCost(i);
        fBalanced.assign(size_t(height) + 1, height);
        fBalanced[0] = 0;
        // fBalanced[r]: the first row where the work before reaches r / height
        // of the whole.
        double done = 0.0;
        int32_t i = 0;
        for (int32_t r = 1; r < height; ++r) {
            const double want = total * double(r) / double(height);
            while (i < height && done < want) done += rowCost(i++);
            fBalanced[size_t(r)] = i;
        }
    }

private:
    // A strip's columns left .. right - 1, and those of them its window
    // holds the tables' columns of (held .. heldEnd - 1).
    struct StripColumns {
        int32_t left, right, held, heldEnd;
    };

    // Rows top .. bottom - 1 of a strip's columns (sampled through
    // rowWindow where not null): false when the host asked to stop.
    template <class BandRadius, class SampleRowFn>
    bool RenderStrip(int32_t top, int32_t bottom, StripColumns& columns, const BandRadius& radiusAt, float b,
                     float inverseB, float sx, float sy, bool matte, std::vector<float>& radii,
                     std::vector<int32_t>& xs, std::vector<int32_t>& rx16, std::vector<int32_t>& ry16,
                     std::vector<Pixel>& blurred, VariablePWBlur::RowWindow* rowWindow, const SampleRowFn& sampleRow) {
        const int32_t left = columns.left, right = columns.right;
        constexpr bool kRows = requires(float* o) { radiusAt.Row(0, 0, 0, 1.0f, o); };
        // A band radius may also tell rows of the same radii by a key
        // (RowKey(i), an optional word): the row before's radii and pixels
        // to blur then serve again.
        constexpr bool kKeys = requires { radiusAt.RowKey(0); };
        std::optional<uint32_t> lastKey;
        const int32_t width = right - left;
        int32_t count = 0;
        for (int32_t i = top; i < bottom; ++i) {
            if (i % 16 == 0 && AskedToStop(fHost)) return false;
            const Pixel* in = fFrom.GetRow(i).row + left;
            Pixel* out = fTo.GetRow(i).row + left;
            bool again = false;
            if constexpr (kKeys) {
                const std::optional<uint32_t> key = radiusAt.RowKey(i);
                again = key && lastKey && *key == *lastKey && i > top;
                lastKey = key;
            }
            if (!again) {
                if constexpr (kRows) radiusAt.Row(i, left, right, b, radii.data());
                else
                    for (int32_t j = 0; j < width; ++j) radii[size_t(j)] = radiusAt(i, left + j, b);
            }
            if (!fStep.blur) {
                for (int32_t j = 0; j < width; ++j) {
                    const Pixel p = in[j];
                    out[j] = p;
                    out[j].a = ModulatedAlpha(p.a, radii[size_t(j)], inverseB, matte);
                }
                continue;
            }
            if (!again) count = CollectBlurred(radii.data(), width, sx, sy, xs.data(), rx16.data(), ry16.data(), left);
            if (rowWindow && count > 0 && (xs[0] < columns.held || xs[size_t(count) - 1] >= columns.heldEnd)) {
                columns.held = left;
                columns.heldEnd = right;
                rowWindow->SetColumns(left, right);
            }
            // The same pixels to blur as the row before's: the window's
            // plans of them serve again.
            if constexpr (kKeys)
                if (rowWindow) rowWindow->StartRow(again);
            if (fStep.blurAlpha && !fStep.modulate) {
                // The blurred pixels as they are: straight into the row
                // (the tables hold what the pass reads; the others are the
                // input's), each stretch of neighbours in one call where
                // the stretches are long.
                if (count == width) {
                    sampleRow(out, i, 0, count);
                    continue;
                }
                if (Stretches(xs.data(), count, 64)) {
                    int32_t x = left;  // the input's up to here
                    for (int32_t k = 0; k < count;) {
                        int32_t e = k + 1;
                        while (e < count && xs[size_t(e)] == xs[size_t(e) - 1] + 1) ++e;
                        const int32_t from = xs[size_t(k)];
                        if (out != in) std::copy(in + (x - left), in + (from - left), out + (x - left));
                        sampleRow(out + (from - left), i, k, e - k);
                        x = from + (e - k);
                        k = e;
                    }
                    if (out != in) std::copy(in + (x - left), in + width, out + (x - left));
                    continue;
                }
                if (out != in) std::copy(in, in + width, out);
                sampleRow(blurred.data(), i, 0, count);
                for (int32_t k = 0; k < count; ++k) out[xs[size_t(k)] - left] = blurred[size_t(k)];
                continue;
            }
            sampleRow(blurred.data(), i, 0, count);
            int32_t next = 0;
            for (int32_t j = 0; j < width; ++j) {
                const float l = radii[size_t(j)];
                const Pixel p = in[j];
                Pixel o = p;
                if (next < count && xs[size_t(next)] == left + j) {
                    o = blurred[size_t(next++)];
                    if (!fStep.blurAlpha) o = KeepInputAlpha(o, p.a);
                }
                if (fStep.modulate) o.a = ModulatedAlpha(o.a, l, inverseB, matte);
                out[j] = o;
            }
        }
        return true;
    }

private:
    const RadiusSource& fRadius;
    const XGWorld& fFrom;
    XGWorld& fTo;
    VariableBlurStep fStep;
    std::vector<int32_t> fBalanced;  // rows of the equal split to rows of equal work (empty: as they are)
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
    // Radii that tell rows of the same radii by a key (RowKey) repeat rows
    // of pixels to blur, whose plans the windows then keep.
    constexpr bool kKeys = requires(const RadiusSource& r) { r.Band().RowKey(0); };
    std::optional<VariablePWBlur::RowWindows> windows;
    if (blur.IsPacked() && !inPlace) windows.emplace(blur, RenderThreadsForBands() + 1, kKeys);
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
    // With one band a thread (windows), the spot's or ramp's rows of
    // little blur would leave threads waiting.
    if (windows && process.UsesPool() && process.GetWantedBands() > 1) pass.BalanceBands(64);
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
