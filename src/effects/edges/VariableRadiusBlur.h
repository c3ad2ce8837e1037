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
#include "BackEnd/MultiProcessing/SharedRanges.h"
#include "BackEnd/MultiProcessing/SimpleMPRenderer.h"
#include "BackEnd/Renderers/RendererBases.h"
#include "XPlatform/Classes/XGWorld.h"
#include "effects/edges/EdgeEffect.h"

KIV_BEGIN_DEPTH
namespace kivedges {

// Rows a band takes at once where they sample the same pixels (a band
// radius that tells rows of the same radii by a key): see
// VariablePWBlur::RowWindow::SampleRows.
constexpr int32_t kRowsAtOnce = 4;

// What a pass of the variable blur does with its radius.
struct VariableBlurStep {
    const VariablePWBlur* blur = nullptr;  // null: the alpha-only step
    VariablePWBlur::RowWindows* windows = nullptr;  // the bands read these (else blur's tables)
    float passScale = 1.0f;                // radius factor of this pass
    bool modulate = false;                 // writes the matte or key alpha
    bool matte = false;                    // matte (l / B) or key (1 - l / B)
    bool blurAlpha = true;                 // false: the input's alpha stays
    float maximum = 0.0f;                  // B
    // Every pixel's radius worked out even where the band radius promises
    // the pixels that may blur (the reference the promise is checked with).
    bool plainRows = false;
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

// The end of the stretch of neighbours that column xs[k] is in, of the
// count columns xs (rising): the first e > k with xs[e] != xs[e - 1] + 1,
// or count.  The columns rise by one at least, so xs[j] - j never falls
// and stays xs[k] - k just along the stretch: steps that double from k,
// then halving between the last inside and the first beyond.
inline int32_t StretchEnd(const int32_t* xs, int32_t k, int32_t count) {
    const int32_t key = xs[k] - k;
    int32_t inside = k, step = 1;
    while (step < count - inside && xs[inside + step] - (inside + step) == key) {
        inside += step;
        step *= 2;
    }
    int32_t beyond = step < count - inside ? inside + step : count;
    while (beyond - inside > 1) {
        const int32_t middle = inside + (beyond - inside) / 2;
        if (xs[middle] - middle == key) inside = middle;
        else beyond = middle;
    }
    return beyond;
}

// Whether the count columns xs (rising) make stretches of neighbours of at
// least `longest` columns on average (none: no).
inline bool Stretches(const int32_t* xs, int32_t count, int32_t longest) {
    int64_t stretches = 0;
    for (int32_t k = 0; k < count; k = StretchEnd(xs, k, count))
        if (++stretches * longest > int64_t(count)) return false;
    return count > 0 && stretches * longest <= int64_t(count);
}

template <class RadiusSource>
class VariableRadiusPass final : public BaseGenericXYPass {
public:
    VariableRadiusPass(Host* host, const BaseGenericXYParams& params, const RadiusSource& radius, const XGWorld& from,
                       XGWorld& to, const VariableBlurStep& step)
        : BaseGenericXYPass(host, &params, &to), fRadius(radius), fFrom(from), fTo(to), fStep(step) {}

    void RenderRect(const Rect& rect, int32_t band) override {
        const int32_t height = std::min(fTo.GetHeight(), fFrom.GetHeight());
        const int32_t bottom = std::clamp<int32_t>(rect.bottom, 0, std::max(height, 0));
        const int32_t top = std::clamp<int32_t>(rect.top, 0, bottom);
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
        // The same for rows i .. i + rows - 1 of the same pixels (a window's).
        const auto sampleRows = [&](Pixel* const* into, int32_t i, int32_t rows, int32_t from, int32_t count) {
            if (count <= 0) return;
            const size_t f = size_t(from);
            (*window)->SampleRows(into, i, rows, xs.data() + f, rx16.data() + f, ry16.data() + f, count);
        };
        const Strips strips = StripsOf(radiusAt, width);
        const Bounds bounds = BoundsOf(radiusAt, width, height);
        if (fShared.Count() > 0) {
            // Units of the strip sequence a piece at a time, first from the
            // band's own range: while the pieces go on down one strip, its
            // columns and window go on too.
            int32_t current = -1, first = 0, end = 0;
            StripColumns columns{};
            while (fShared.Next(band, kSharedPiece, first, end))
                for (int32_t s = first / height; s < strips.count && int64_t(s) * height < end; ++s) {
                    const int32_t from = std::max<int32_t>(first - s * height, 0);
                    const int32_t to = std::min<int32_t>(end - s * height, height);
                    if (from >= to) continue;
                    if (s != current) {
                        columns = strips.Columns(s, width);
                        if (window && (strips.count > 1 || columns.held > 0 || columns.heldEnd < width))
                            (*window)->SetColumns(columns.held, columns.heldEnd);
                        current = s;
                    }
                    if (!RenderStrip(from, to, columns, bounds, radiusAt, b, inverseB, sx, sy, matte, radii, xs, rx16,
                                     ry16, blurred, window ? &**window : nullptr, sampleRow, sampleRows))
                        return;
                }
            return;
        }
        for (int32_t s = 0; s < strips.count; ++s) {
            // The band's rows of this strip: all of them, or those of its
            // share of the strips' rows one strip after the other.
            int32_t from = top, to = bottom;
            if (!fBalanced.empty()) {
                const int64_t first = kStripSequence ? int64_t(s) * height : 0;
                from = int32_t(std::clamp<int64_t>(fBalanced[size_t(top)] - first, 0, height));
                to = int32_t(std::clamp<int64_t>(fBalanced[size_t(bottom)] - first, 0, height));
            }
            if (from >= to) continue;
            StripColumns columns = strips.Columns(s, width);
            if (window && (strips.count > 1 || columns.held > 0 || columns.heldEnd < width))
                (*window)->SetColumns(columns.held, columns.heldEnd);
            if (!RenderStrip(from, to, columns, bounds, radiusAt, b, inverseB, sx, sy, matte, radii, xs, rx16, ry16,
                             blurred, window ? &**window : nullptr, sampleRow, sampleRows))
                return;
        }
    }

    // Bands of equal work instead of equal height: each band of rows the
    // process makes stands for the same share of the work (a monotone map,
    // so the bands still cover every row once, however the process splits
    // them), estimated from `samples` rows spread over the frame.  Where the
    // band radius tells the columns that blur (a spot), the work is the rows
    // of each column strip, strip after strip (see StripsOf), and a strip's
    // row costs what its pixels, queries, runs of one radius and table row
    // take: a band may so take the last rows of one strip and the first of
    // the next, and only where it starts does a window work out the table
    // rows above its first, where bands of rows of every strip would each
    // work them out in every strip.  Otherwise (a ramp, whose strips cost
    // alike) a band takes its rows of every strip, and a row costs its width
    // and again its pixels to blur.  boundsOnly: where the band radius
    // promises the pixels that may blur, the strips' rows are costed from
    // that promise alone, without sampling radii.  The pixels do not depend
    // on the bands.
    void BalanceBands(int32_t samples, bool boundsOnly = false) {
        const int32_t height = std::min(fTo.GetHeight(), fFrom.GetHeight());
        const int32_t width = std::min(fTo.GetWidth(), fFrom.GetWidth());
        if (height < 2 || width <= 0 || samples < 2 || !fStep.blur) return;
        samples = std::min(samples, height);
        using BandRadius = decltype(fRadius.Band());
        constexpr bool kRows = requires(const BandRadius& r, float* o) { r.Row(0, 0, 0, 1.0f, o); };
        const float b = std::max(fStep.maximum, 1.1920929e-7f);
        const float sx = fParams->fScaleX * fStep.passScale, sy = fParams->fScaleY * fStep.passScale;
        const Strips strips = StripsOf(fRadius.Band(), width);
        // In strips: instructions a pixel (radius, collection, copy), a
        // query, a run of one whole radius (its set-up: a border band's runs
        // are a pixel or two long) and a table position, about as measured
        // on a frame; a window's start (its table rows above the first, from
        // a cold cache) counts three times.
        constexpr double kPixel = kStripSequence ? 20.0 : 1.0, kQuery = kStripSequence ? 50.0 : 1.0;
        constexpr double kRun = kStripSequence ? 150.0 : 0.0, kTablePosition = kStripSequence ? 15.0 : 0.0, kStart = 3.0;
        // Where the pixels that may blur are promised, those outside them
        // are copied: a pixel of those costs about one instruction.
        constexpr double kCopied = kStripSequence ? 1.0 : 0.05;
        const Bounds bounds = BoundsOf(fRadius.Band(), width, height);
        const int32_t reach = 2 * fStep.blur->GetPadX();
        std::vector<double> cost(size_t(samples) * size_t(strips.count));
        std::vector<uint8_t> blurs(cost.size());  // whether the sample row of a strip blurs
        // The sample rows in bands on the pool (on the calling thread they
        // would hold up every band of the pass), each with a band radius of
        // its own.  Columns before and after those the strips hold count as
        // pixels only.
        const int32_t x0 = strips.Columns(0, width).held, x1 = strips.Columns(strips.count - 1, width).heldEnd;
        // Or, where the band radius promises the pixels that may blur, every
        // pixel of those counted as blurred with a run of its own every
        // kModelRun of them: no pool cycle before the pass, whose bands then
        // take each other's rows (ShareUnits) where this guess is wrong.
        if (kStripSequence && boundsOnly && bounds.known) {
            constexpr int32_t kModelRun = 16;
            for (int32_t k = 0; k < samples; ++k) {
                const int32_t i = int32_t((2 * int64_t(k) + 1) * height / (2 * int64_t(samples)));
                const bool rows = i >= bounds.y0 && i < bounds.y1;
                for (int32_t s = 0; s < strips.count; ++s) {
                    const StripColumns c = strips.Columns(s, width);
                    const int32_t c0 = std::clamp(bounds.x0, c.left, c.right), c1 = std::clamp(bounds.x1, c0, c.right);
                    const int32_t blurred = rows ? std::max(std::min(c1, c.heldEnd) - std::max(c0, c.held), 0) : 0;
                    const double worked = rows ? double(c1 - c0) : 0.0;
                    const size_t at = size_t(s) * size_t(samples) + size_t(k);
                    const double table = blurred > 0 ? double(c.heldEnd - c.held + reach) : 0.0;
                    cost[at] = kPixel * worked + kCopied * (double(c.right - c.left) - worked) +
                               kQuery * double(blurred) + kRun * double((blurred + kModelRun - 1) / kModelRun) +
                               kTablePosition * table;
                    blurs[at] = blurred > 0 ? 1 : 0;
                }
            }
        } else {
            ForEachRowBand(fHost, samples, [&](int32_t first, int32_t end) {
                const auto radiusAt = fRadius.Band();
                std::vector<float> radii(size_t(std::max(x1 - x0, 0)));
                for (int32_t k = first; k < end; ++k) {
                    const int32_t i = int32_t((2 * int64_t(k) + 1) * height / (2 * int64_t(samples)));
                    if constexpr (kRows) radiusAt.Row(i, x0, x1, b, radii.data());
                    else
                        for (int32_t j = x0; j < x1; ++j) radii[size_t(j - x0)] = radiusAt(i, j, b);
                    for (int32_t s = 0; s < strips.count; ++s) {
                        const StripColumns c = strips.Columns(s, width);
                        int32_t blurred = 0, runs = 0, lastX = -1, lastY = -1;
                        for (int32_t j = c.held; j < c.heldEnd; ++j) {
                            const float l = radii[size_t(j - x0)];
                            const bool takes = l > 0.001f;
                            const int32_t x = takes ? int32_t(l * sx) : -1, y = takes ? int32_t(l * sy) : -1;
                            runs += takes && (x != lastX || y != lastY) ? 1 : 0;
                            blurred += takes ? 1 : 0;
                            lastX = x, lastY = y;
                        }
                        const size_t at = size_t(s) * size_t(samples) + size_t(k);
                        const double table = blurred > 0 ? double(c.heldEnd - c.held + reach) : 0.0;
                        double worked = double(c.right - c.left), copied = 0.0;
                        if (bounds.known) {
                            const bool rows = i >= bounds.y0 && i < bounds.y1;
                            const int32_t c0 = std::clamp(bounds.x0, c.left, c.right);
                            const int32_t c1 = std::clamp(bounds.x1, c0, c.right);
                            worked = rows ? double(c1 - c0) : 0.0;
                            copied = double(c.right - c.left) - worked;
                        }
                        cost[at] = kPixel * worked + kCopied * copied + kQuery * double(blurred) + kRun * double(runs) +
                                   kTablePosition * table;
                        blurs[at] = blurred > 0 ? 1 : 0;
                    }
                }
            });
        }
        // fBalanced[r]: the first unit (of count) where the work before
        // reaches r / height of the whole; unit u costs costOf(u), asked for
        // in order from 0 each time.
        const auto balance = [&](int64_t count, const auto& costOf) {
            double total = 0.0;
            for (int64_t u = 0; u < count; ++u) total += costOf(u);
            fBalanced.assign(size_t(height) + 1, int32_t(count));
            fBalanced[0] = 0;
            double done = 0.0;
            int64_t u = 0;
            for (int32_t r = 1; r < height; ++r) {
                const double want = total * double(r) / double(height);
                while (u < count && done < want) done += costOf(u++);
                fBalanced[size_t(r)] = int32_t(u);
            }
        };
        const auto sampleOf = [&](int64_t i) { return size_t(i * samples / height); };
        if constexpr (!kStripSequence) {
            balance(height, [&](int64_t i) {
                double c = 0.0;
                for (int32_t s = 0; s < strips.count; ++s) c += cost[size_t(s) * size_t(samples) + sampleOf(i)];
                return c;
            });
            return;
        }
        // Row i of strip s, the unit s * height + i of the sequence.  A band
        // that reaches the first row that blurs of a strip after the first
        // starts a second window there.
        struct Start {
            int64_t unit;
            double cost;
        };
        std::vector<Start> starts;
        for (int32_t s = 1; s < strips.count; ++s)
            for (int32_t k = 0; k < samples; ++k)
                if (blurs[size_t(s) * size_t(samples) + size_t(k)]) {
                    const StripColumns c = strips.Columns(s, width);
                    starts.push_back({int64_t(s) * height + (int64_t(k) * height + samples - 1) / samples,
                                      kStart * kTablePosition * 2.0 * double(fStep.blur->GetPadY()) *
                                          double(c.heldEnd - c.held + reach)});
                    break;
                }
        size_t nextStart = 0;
        balance(int64_t(strips.count) * height, [&](int64_t u) {
            if (u == 0) nextStart = 0;
            const int64_t s = u / height, i = u % height;
            double c = cost[size_t(s) * size_t(samples) + sampleOf(i)];
            if (nextStart < starts.size() && starts[nextStart].unit == u) c += starts[nextStart++].cost;
            return c;
        });
        // A band that would take only the first few rows of a strip's
        // blurred ones would start a window there for them, and the next
        // band its own one again: those rows go to the next band.
        const int64_t few = 2 * int64_t(fStep.blur->GetPadY());
        for (int32_t r = 1; r < height; ++r)
            for (const Start& st : starts)
                if (fBalanced[size_t(r)] > st.unit && fBalanced[size_t(r)] <= st.unit + few)
                    fBalanced[size_t(r)] = int32_t(std::max<int64_t>(st.unit, fBalanced[size_t(r) - 1]));
    }

    // For a process of bandCount bands (wanted) over `lines` rows on the
    // pool: the units of the strip sequence (strip s's row i: s * height +
    // i) become ranges that a band done early takes the back half of from
    // another (SharedRanges).  The ranges start as BalanceBands' shares
    // where the band radius tells the columns that blur (a spot), and a
    // band takes a half of kLeastTaken units or more: a spot's rows cost
    // unlike, so the shares end unevenly, and at the end of the pass the
    // last band's range is what the others wait for (a taker's window
    // warms up on the table rows above its half, still cheaper than
    // waiting: with halves of half a warm-up's height at least, the last
    // band ran up to a warm-up's rows alone, about a tenth of an 8-thread
    // frame).  Otherwise (a ramp) the ranges are equal shares of the
    // strips' rows one strip after the other, so that a band's window goes
    // on down one strip where bands of rows of every strip would start a
    // window in each, and a half is worth taking from half a window's
    // warm-up up (the table rows a window works out above its first row).
    // The pixels do not depend on which band renders a unit.
    void ShareUnits(int32_t lines, int32_t bandCount) {
        const int32_t height = std::min(fTo.GetHeight(), fFrom.GetHeight());
        const int32_t width = std::min(fTo.GetWidth(), fFrom.GetWidth());
        if (height < 2 || width <= 0 || bandCount < 2 || !fStep.blur) return;
        LineGroup split;
        split.SplitLines(lines, bandCount, 0, false);
        const int32_t count = split.GetBandCount();
        if (count < 2) return;
        std::vector<int32_t> starts(size_t(count) + 1);
        if constexpr (kStripSequence) {
            BalanceBands(64, true);
            if (fBalanced.empty()) return;
            const auto unitAt = [&](int32_t row) { return fBalanced[size_t(std::clamp(row, 0, height))]; };
            for (int32_t k = 0; k < count; ++k) starts[size_t(k)] = unitAt(split.GetFirstLine(k));
            starts[size_t(count)] = unitAt(split.GetLastLine(count - 1) + 1);
        } else {
            const int64_t units = int64_t(StripsOf(fRadius.Band(), width).count) * height;
            if (units > INT32_MAX) return;
            for (int32_t k = 0; k <= count; ++k) starts[size_t(k)] = int32_t(units * k / count);
        }
        fShared.Plan(starts.data(), count,
                     kStripSequence ? kLeastTaken : std::max(fStep.blur->GetPadY(), 2 * kSharedPiece));
    }

private:
    // The units a band takes from its shared range at a time, and the
    // fewest it takes from another's in the strip sequence (see ShareUnits).
    static constexpr int32_t kSharedPiece = 16;
    static constexpr int32_t kLeastTaken = kSharedPiece / 2;

    // Whether the bands are balanced over the strips one after the other
    // (see BalanceBands): for band radii that tell the columns that blur.
    static constexpr bool kStripSequence = requires(const RadiusSource& r, int32_t& c) {
        r.Band().BlurredColumns(0, c, c);
    };

    // A strip's columns left .. right - 1, and those of them its window
    // holds the tables' columns of (held .. heldEnd - 1).
    struct StripColumns {
        int32_t left, right, held, heldEnd;
    };

    // The column strips of the pass: columns x0 .. x1 - 1 (those a band
    // radius tells may blur, else the whole width) cut into count strips
    // of nearly equal width, the first and last also taking the columns
    // before and after them.
    struct Strips {
        int32_t x0, x1, count;
        StripColumns Columns(int32_t s, int32_t width) const {
            const int32_t from = x0 + int32_t(int64_t(x1 - x0) * s / count);
            const int32_t to = x0 + int32_t(int64_t(x1 - x0) * (s + 1) / count);
            return StripColumns{s == 0 ? 0 : from, s == count - 1 ? width : to, from, to};
        }
    };
    // With windows, columns of the frame one after the other, each down the
    // whole band, where the window's rows over the whole width would not
    // stay in the processor's own cache; and only the columns that blur
    // (BlurredColumns(width, first, end) of a band radius that tells them:
    // the windows then hold the tables' columns of those only; a pixel to
    // blur outside them widens its strip's window to the whole strip).
    // Without windows one strip of the whole width.
    template <class BandRadius>
    Strips StripsOf(const BandRadius& radiusAt, int32_t width) const {
        Strips s{0, width, 1};
        if (!fStep.windows) return s;
        if constexpr (requires(int32_t& c) { radiusAt.BlurredColumns(0, c, c); })
            if (!(radiusAt.BlurredColumns(width, s.x0, s.x1) && s.x0 < s.x1)) s.x0 = 0, s.x1 = width;
        s.count = WindowStrips(*fStep.blur, s.x1 - s.x0);
        return s;
    }

    // Where a band radius promises that no pixel outside columns x0 ..
    // x1 - 1 and rows y0 .. y1 - 1 has a radius (BlurredBounds(width,
    // height, x0, x1, y0, y1)), the pass that writes the blurred pixels as
    // they are (and the input's elsewhere) works out radii there only and
    // copies the rest of each row.  Otherwise (or where a radius of the
    // same key serves again, or the pass changes the alpha) known is false.
    struct Bounds {
        bool known = false;
        int32_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    };
    template <class BandRadius>
    Bounds BoundsOf(const BandRadius& radiusAt, int32_t width, int32_t height) const {
        Bounds o;
        constexpr bool kKeys = requires { radiusAt.RowKey(0); };
        if constexpr (!kKeys && requires(int32_t& c) { radiusAt.BlurredBounds(0, 0, c, c, c, c); })
            if (fStep.blur && fStep.blurAlpha && !fStep.modulate && !fStep.plainRows)
                o.known = radiusAt.BlurredBounds(width, height, o.x0, o.x1, o.y0, o.y1);
        return o;
    }

    // Rows top .. bottom - 1 of a strip's columns (sampled through
    // rowWindow where not null): false when the host asked to stop.
    template <class BandRadius, class SampleRowFn, class SampleRowsFn>
    bool RenderStrip(int32_t top, int32_t bottom, StripColumns& columns, const Bounds& bounds,
                     const BandRadius& radiusAt, float b,
                     float inverseB, float sx, float sy, bool matte, std::vector<float>& radii,
                     std::vector<int32_t>& xs, std::vector<int32_t>& rx16, std::vector<int32_t>& ry16,
                     std::vector<Pixel>& blurred, VariablePWBlur::RowWindow* rowWindow, const SampleRowFn& sampleRow,
                     const SampleRowsFn& sampleRows) {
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
            // Rows of the same key after this one (with a window, blurred
            // pixels as they are): up to RowsAtOnce() of them at once, where
            // the pixels make stretches (the window's rows of the group then
            // serve all of them while their lines are near).
            if constexpr (kKeys) {
                const int32_t most = rowWindow ? std::min(rowWindow->RowsAtOnce(), bottom - i) : 1;
                const std::optional<uint32_t> key =
                    most > 1 && fStep.blur && fStep.blurAlpha && !fStep.modulate ? radiusAt.RowKey(i) : std::nullopt;
                int32_t rows = key ? 1 : 0;
                while (key && rows < most && radiusAt.RowKey(i + rows) == key) ++rows;
                if (rows > 1) {
                    bool poll = false;
                    for (int32_t r = 0; r < rows; ++r) poll = poll || (i + r) % 16 == 0;
                    if (poll && AskedToStop(fHost)) return false;
                    const bool again = lastKey && *key == *lastKey && i > top;
                    lastKey = key;
                    if (!again) {
                        if constexpr (kRows) radiusAt.Row(i, left, right, b, radii.data());
                        else
                            for (int32_t j = 0; j < width; ++j) radii[size_t(j)] = radiusAt(i, left + j, b);
                        count = CollectBlurred(radii.data(), width, sx, sy, xs.data(), rx16.data(), ry16.data(), left);
                    }
                    if (StretchesOrWhole(xs, count, width)) {
                        if (count > 0 && (xs[0] < columns.held || xs[size_t(count) - 1] >= columns.heldEnd)) {
                            columns.held = left;
                            columns.heldEnd = right;
                            rowWindow->SetColumns(left, right);
                        }
                        if (i + rows < bottom && width > 0)
                            rowWindow->AskAlong(fTo.GetRow(i + rows).row + left, size_t(width) * sizeof(Pixel));
                        else
                            rowWindow->AskAlong(nullptr, 0);
                        rowWindow->StartRow(again);
                        WriteBlurredRows(i, rows, left, width, count, xs, sampleRows);
                        i += rows - 1;
                        continue;
                    }
                    // Otherwise row by row, below (this row's radii and
                    // pixels serve it: its key is the last one).
                }
            }
            if (i % 16 == 0 && AskedToStop(fHost)) return false;
            const Pixel* in = fFrom.GetRow(i).row + left;
            Pixel* out = fTo.GetRow(i).row + left;
            // The next row's pixels are asked for while this row's queries
            // run: its writes then find their lines in the cache.
            // (In place: a function of prefetches alone would be taken for
            // one without effects, and its calls dropped.)
            // With a window, its table row asks for them a share at a time
            // as it is worked out (a burst of them all at once would wait
            // for its lines with nothing else to do).
            if (i + 1 < bottom && width > 0) {
                const char* next = reinterpret_cast<const char*>(fTo.GetRow(i + 1).row + left);
                const size_t bytes = size_t(width) * sizeof(Pixel);
                if (rowWindow && fStep.blur) {
                    rowWindow->AskAlong(next, bytes);
                } else {
                    for (size_t at = 0; at < bytes; at += 64) __builtin_prefetch(next + at);
                    __builtin_prefetch(next + bytes - 1);
                }
            } else if (rowWindow) {
                rowWindow->AskAlong(nullptr, 0);
            }
            if (bounds.known) {
                // Radii between the promised columns only; a row outside the
                // promised rows (or a strip beside the columns) is a copy.
                const int32_t c0 = std::clamp(bounds.x0, left, right), c1 = std::clamp(bounds.x1, c0, right);
                int32_t n = 0;
                if (i >= bounds.y0 && i < bounds.y1 && c0 < c1) {
                    if constexpr (kRows) radiusAt.Row(i, c0, c1, b, radii.data());
                    else
                        for (int32_t j = c0; j < c1; ++j) radii[size_t(j - c0)] = radiusAt(i, j, b);
                    n = CollectBlurred(radii.data(), c1 - c0, sx, sy, xs.data(), rx16.data(), ry16.data(), c0);
                }
                if (rowWindow && n > 0 && (xs[0] < columns.held || xs[size_t(n) - 1] >= columns.heldEnd)) {
                    columns.held = left;
                    columns.heldEnd = right;
                    rowWindow->SetColumns(left, right);
                }
                WriteBlurredRow(in, out, i, left, width, n, xs, blurred, sampleRow);
                continue;
            }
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
                WriteBlurredRow(in, out, i, left, width, count, xs, blurred, sampleRow);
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

    // Whether WriteBlurredRow samples the count pixels of a row width wide
    // by stretches of neighbours (or all at once, or none).
    static bool StretchesOrWhole(const std::vector<int32_t>& xs, int32_t count, int32_t width) {
        return count == width || count == 0 || xs[size_t(count) - 1] - xs[0] == count - 1 ||
               Stretches(xs.data(), count, 64);
    }

    // WriteBlurredRow for rows i .. i + rows - 1 of the same pixels where
    // they make stretches (StretchesOrWhole), each stretch down all the
    // rows at once (sampleRows).
    template <class SampleRowsFn>
    void WriteBlurredRows(int32_t i, int32_t rows, int32_t left, int32_t width, int32_t count,
                          const std::vector<int32_t>& xs, const SampleRowsFn& sampleRows) {
        std::array<const Pixel*, kRowsAtOnce> in{};
        std::array<Pixel*, kRowsAtOnce> out{}, at{};
        for (int32_t r = 0; r < rows; ++r) {
            in[size_t(r)] = fFrom.GetRow(i + r).row + left;
            out[size_t(r)] = fTo.GetRow(i + r).row + left;
        }
        const auto copy = [&](int32_t from, int32_t to) {
            for (int32_t r = 0; r < rows; ++r)
                if (out[size_t(r)] != in[size_t(r)])
                    std::copy(in[size_t(r)] + from, in[size_t(r)] + to, out[size_t(r)] + from);
        };
        const auto sample = [&](int32_t offset, int32_t k, int32_t n) {
            for (int32_t r = 0; r < rows; ++r) at[size_t(r)] = out[size_t(r)] + offset;
            sampleRows(at.data(), i, rows, k, n);
        };
        if (count == width) {
            sample(0, 0, count);
            return;
        }
        const bool one = count > 0 && xs[size_t(count) - 1] - xs[0] == count - 1;
        int32_t x = left;  // the input's up to here
        for (int32_t k = 0; k < count;) {
            const int32_t e = one ? count : StretchEnd(xs.data(), k, count);
            const int32_t from = xs[size_t(k)];
            copy(x - left, from - left);
            sample(from - left, k, e - k);
            x = from + (e - k);
            k = e;
        }
        copy(x - left, width);
    }

    // The blurred pixels (count of them, at columns xs) as they are:
    // straight into row i (the tables hold what the pass reads; the others
    // are the input's), each stretch of neighbours in one call where the
    // stretches are long.  The row's columns are left .. left + width - 1.
    template <class SampleRowFn>
    static void WriteBlurredRow(const Pixel* in, Pixel* out, int32_t i, int32_t left, int32_t width, int32_t count,
                                const std::vector<int32_t>& xs, std::vector<Pixel>& blurred,
                                const SampleRowFn& sampleRow) {
        if (count == width) {
            sampleRow(out, i, 0, count);
            return;
        }
        // (The columns rise: the last is count - 1 past the first only
        // where they make one stretch.)
        const bool one = count > 0 && xs[size_t(count) - 1] - xs[0] == count - 1;
        if (count == 0 || one || Stretches(xs.data(), count, 64)) {
            int32_t x = left;  // the input's up to here
            for (int32_t k = 0; k < count;) {
                const int32_t e = one ? count : StretchEnd(xs.data(), k, count);
                const int32_t from = xs[size_t(k)];
                if (out != in) std::copy(in + (x - left), in + (from - left), out + (x - left));
                sampleRow(out + (from - left), i, k, e - k);
                x = from + (e - k);
                k = e;
            }
            if (out != in) std::copy(in + (x - left), in + width, out + (x - left));
            return;
        }
        if (out != in) std::copy(in, in + width, out);
        sampleRow(blurred.data(), i, 0, count);
        for (int32_t k = 0; k < count; ++k) out[xs[size_t(k)] - left] = blurred[size_t(k)];
    }

private:
    const RadiusSource& fRadius;
    const XGWorld& fFrom;
    XGWorld& fTo;
    VariableBlurStep fStep;
    // The rows of the equal split to rows of equal work (empty: as they
    // are), or with kStripSequence to units (strip s's row i: s * height +
    // i) of equal work.
    std::vector<int32_t> fBalanced;
    // The bands' shared ranges of units (none: each band its own rows).
    SharedRanges fShared;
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
    if (blur.IsPacked() && !inPlace)
        windows.emplace(blur, RenderThreadsForBands() + 1, kKeys, kKeys ? kRowsAtOnce : 1);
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
    // little blur would leave threads waiting: a band done early takes
    // over the back half of another's rows.
    if (windows && process.UsesPool() && process.GetWantedBands() > 1)
        pass.ShareUnits(to.GetHeight(), process.GetWantedBands());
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
