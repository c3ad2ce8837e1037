// Reshaping operations and band passes of process maps: combining two maps,
// levels and response curves, limiting, gap filling, growing, 2x enlargement,
// filling from a channel of a world, the 2:1 reduction pyramid and painting a
// colour through the map.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>

#include "BackEnd/Maps/ProcessMap.h"
#include "BackEnd/Utilities/ArrayRoutines.h"
#include "XPlatform/Classes/XGWorld.h"
#include "BackEnd/Blend/BoostCurve.h"
#include "BackEnd/Utilities/EaseCurve.h"  // BuildGammaRamp
#include "XPlatform/Classes/HLSColor.h"
#include "BackEnd/Blend/TransferModes.h"

// Integer arithmetic on map weights, done either on the calling thread or as band passes. Combine,
// ApplyLevels and ApplyCurve treat each weight on its own, the last two through a 1025-entry
// lookup table, while LimitTo, FillGaps, Grow and Upsample2x go row by row through the row tables.
// The band passes take their inputs from fPass and write only the rows of their own band, or the
// columns in ReduceColumns, so bands need no locking. ReduceRows has to finish over all rows
// before ReduceColumns starts, because the second map carries the half-width result between them.
// ColorThroughMap is the one pass that changes a world instead of a map.
KIV_BEGIN_DEPTH

namespace {

// The combination c of the other map's weight a with this map's weight b.
template <int32_t kMode>
inline int32_t CombineWeights(int32_t a, int32_t b) {
    // The mode is a template argument, so each instance compiles down to one formula. The formulas
    // expect both weights on 0..1024, where the products stay at or below 2^20 and fit in 32 bits.
    if constexpr (kMode == 5) {
        return std::min(a, b);
    } else if constexpr (kMode == 6) {
        return (a * b) >> 10;
    } else if constexpr (kMode == 7) {
        // Screen: the complements are multiplied, so two halves give 1024 - (512 * 512 >> 10) =
        // 768.
        return 1024 - (((1024 - a) * (1024 - b)) >> 10);
    } else if constexpr (kMode == 8) {
        return std::abs(a - b);
    } else if constexpr (kMode == 9) {
        // Four times the normal product, capped at full. The bound 262400 is 1025 * 256, the first
        // product whose shifted value would exceed 1024. For example 300 with 300 gives 90000 >> 8
        // = 351, and 512 with 512 already gives 1024.
        const uint32_t p = uint32_t(a) * uint32_t(b);
        return p >= 262400u ? 1024 : int32_t(p >> 8);
    } else if constexpr (kMode == 10) {
        // Twice the product of the complements is taken from full; the cap at 1024 keeps the
        // result from going below 0. Two weights of 512 give 1024 - 512 = 512, and two of 256 give
        // 0.
        const uint32_t p = uint32_t(1024 - a) * uint32_t(1024 - b);
        return 1024 - int32_t(std::min(p >> 9, 1024u));
    } else if constexpr (kMode == 11) {
        return std::min(a + b, 1024);
    } else if constexpr (kMode == 12) {
        // The other map's weight picks the branch: a doubled product in the lower half, a doubled
        // screen in the upper. The two meet in the middle, since a = 512 returns b exactly and a =
        // 511 returns nearly b.
        return uint32_t(a) > 511u ? 1024 - (((1024 - a) * (1024 - b)) >> 9) : (a * b) >> 9;
    } else if constexpr (kMode == 13) {
        return a;
    } else if constexpr (kMode == 14) {
        // Weight b bends a around the midpoint: b = 512 returns a unchanged, and with a = 512, b =
        // 256 the scaled value is 128, giving 512 - 384 * 256 / 512 = 320.
        const int32_t bb = std::min(b, 1024);
        const int32_t scaled = int32_t(uint32_t(a) * uint32_t(bb) / 1024u);
        const int32_t r = a + ((scaled - a) * (512 - bb)) / 512;
        return std::min(r, 1024);
    } else if constexpr (kMode == 18) {
        // The other map acts as a gate here: its smallest non-zero weight lets b through whole.
        return a != 0 ? b : 0;
    } else {
        // The larger weight wins. Combine sends every mode number without its own case here, under
        // tag 0.
        return std::max(a, b);
    }
}

// Mixes the combination with the old weight on a 256 scale and stores it in place. An amount of
// 256 stores c itself; an amount of 128 with c = 1024 and b = 0 stores 512.
template <int32_t kMode>
void CombineRows(int32_t* const* rows, int32_t* const* others, int32_t top, int32_t bottom, int32_t left,
                 int32_t right, int32_t amount) {
    for (int32_t y = top; y < bottom; ++y) {
        int32_t* b = rows[y];
        const int32_t* a = others[y];
        for (int32_t x = left; x < right; ++x) {
            const int32_t c = CombineWeights<kMode>(a[x], b[x]);
            b[x] = (c * amount + b[x] * (256 - amount)) >> 8;
        }
    }
}

// The 1, 4, 6, 4, 1 / 16 kernel at centre j of a line read through `at`.
template <class At>
inline int32_t Reduce5(At at, int32_t j) {
    // The outer taps weigh 1/16 each, the inner ones 4/16 and the centre 24576 / 65536 = 6/16,
    // each group rounded separately. A flat line of 1024 gives 512 + 128 + 384 = 1024, so constant
    // areas keep their weight. The 64-bit centre product leaves room for weights far above 1024,
    // which a left shift in BuildFromWorld can produce.
    return ((at(j - 1) + at(j + 1) + 2) >> 2) + ((at(j - 2) + at(j + 2) + 8) >> 4) +
           int32_t((int64_t(at(j)) * 24576 + 32768) >> 16);
}

// The factors add up to 256, so white 255 stays 255 and black stays 0.
inline int32_t Luma8(const Pixel32& p) { return (77 * p.r + 150 * p.g + 29 * p.b) >> 8; }
inline int32_t Average8(const Pixel32& p) { return (85 * p.r + 86 * p.g + 85 * p.b) >> 8; }
// Opaque pixels bypass the shift, because 255 * 255 >> 8 would turn full white into 254.
inline int32_t Premul8(int32_t c, int32_t a) { return a == 255 ? c : (c * a) >> 8; }

}  // namespace

// ---------------------------------------------------------------- combine, levels, curve

void ProcessMap::Combine(const ProcessMap& other, int32_t mode, int32_t amount, const Rect& rect) {
    if (mode == 0 || amount == 0) return;
    const int32_t top = std::max<int32_t>(rect.top, 0);
    const int32_t left = std::max<int32_t>(rect.left, 0);
    // Rows and columns are bounded by both maps as well as the rectangle, since both are indexed
    // with the same x and y.
    const int32_t bottom = std::min({int32_t(rect.bottom), fMapHeight, other.fMapHeight});
    const int32_t right = std::min({int32_t(rect.right), fMapWidth, other.fMapWidth});
    if (top >= bottom || left >= right) return;
    auto run = [&](auto modeTag) {
        CombineRows<decltype(modeTag)::value>(fRows, other.fRows, top, bottom, left, right, amount);
    };
    // The mode is resolved once per call, outside the pixel loops; the tag type carries it into
    // the matching CombineRows instance.
    switch (mode) {
        case 5: run(std::integral_constant<int32_t, 5>{}); break;
        case 6: run(std::integral_constant<int32_t, 6>{}); break;
        case 7: run(std::integral_constant<int32_t, 7>{}); break;
        case 8: run(std::integral_constant<int32_t, 8>{}); break;
        case 9: run(std::integral_constant<int32_t, 9>{}); break;
        case 10: run(std::integral_constant<int32_t, 10>{}); break;
        case 11: run(std::integral_constant<int32_t, 11>{}); break;
        case 12: run(std::integral_constant<int32_t, 12>{}); break;
        case 13: run(std::integral_constant<int32_t, 13>{}); break;
        case 14: run(std::integral_constant<int32_t, 14>{}); break;
        case 18: run(std::integral_constant<int32_t, 18>{}); break;
        default: run(std::integral_constant<int32_t, 0>{}); break;
    }
}

void ProcessMap::ApplyLevels(float black, float white, float gamma, const Rect& rect) {
    // Black is compared on the 0..255 scale, so 0.0255 there equals 0.0001 on 0..1. An identity
    // returns before the clamp further down, so weights outside 0..1024 survive it.
    if (std::fabs(gamma - 1.0f) < 0.0001f && std::fabs(black) < 0.0255f && std::fabs(white - 255.0f) < 0.0001f)
        return;
    int32_t table[kMapWeightFull + 1];
    BuildGammaRamp(gamma, black / 255.0f, white / 255.0f, table, kMapWeightFull + 1, -1);
    const int32_t top = std::max<int32_t>(rect.top, 0);
    const int32_t left = std::max<int32_t>(rect.left, 0);
    const int32_t bottom = std::min<int32_t>(rect.bottom, fMapHeight);
    const int32_t right = std::min<int32_t>(rect.right, fMapWidth);
    for (int32_t y = top; y < bottom; ++y) {
        int32_t* row = fRows[y];
        // The clamp keeps an out-of-range weight from indexing outside the table.
        for (int32_t x = left; x < right; ++x) row[x] = table[std::clamp(row[x], 0, kMapWeightFull)];
    }
}

void ProcessMap::ApplyCurve(const float* curve, int32_t count, float amount) {
    if (fMapHeight <= 0 || curve == nullptr || count <= 0) return;
    int32_t levels[kMapWeightFull + 1];
    for (int32_t i = 0; i <= kMapWeightFull; ++i) {
        // Sample k sits at input weight 1024 * k / count, with linear interpolation between
        // samples. With 256 samples, i = 2 gives e = 0.5, halfway between the first two; from i =
        // 1020 on, both indices stop at the last sample, which is held up to 1024.
        const float e = float(count) * float(i) / 1024.0f;
        const int32_t k = int32_t(e);
        const float c0 = curve[std::min(k, count - 1)];
        const float c1 = curve[std::min(k + 1, count - 1)];
        const float v = c0 + (c1 - c0) * (e - float(k));
        // An amount of 0 gives back i and 1 gives the curve alone. Values outside that range
        // extrapolate, which the clamp after rounding contains.
        const float level = (v * 1024.0f - float(i)) * amount + float(i);
        const float rounded = level >= 0.0f ? std::floor(level + 0.5f) : std::ceil(level - 0.5f);
        levels[i] = int32_t(std::clamp(rounded, 0.0f, 1024.0f));
    }
    // The weights are walked as one contiguous block without the row table; size_t keeps the count
    // from overflowing 32 bits.
    const size_t n = size_t(fMapHeight) * size_t(fMapWidth);
    for (size_t i = 0; i < n; ++i) fWeights[i] = levels[std::clamp(fWeights[i], 0, kMapWeightFull)];
}

// ---------------------------------------------------------------- neighbourhood operations

void ProcessMap::LimitTo(const ProcessMap& other, int32_t limit) {
    const int32_t rows = std::min(fMapHeight, other.fMapHeight);
    const int32_t columns = std::min(fMapWidth, other.fMapWidth);
    // The other map's row is the reference and this map's row is the one passed for change, over
    // the area both maps share.
    for (int32_t y = 0; y < rows; ++y) ClampToNeighbourhood(fRows[y], other.fRows[y], limit, columns);
}

void ProcessMap::FillGaps() {
    // The outermost rows and columns are skipped because the test needs a neighbour on both sides.
    for (int32_t y = 1; y < fMapHeight - 1; ++y) {
        int32_t* row = fRows[y];
        const int32_t* above = fRows[y - 1];
        const int32_t* below = fRows[y + 1];
        for (int32_t x = 1; x < fMapWidth - 1; ++x) {
            if (row[x] != 0) continue;
            // The map is changed in place, so a weight just set to 1 counts as a neighbour for
            // later pixels. In a row 5 0 0 7, if the first zero is filled through its vertical
            // neighbours, the second then lies between 1 and 7 and is filled too.
            if ((row[x - 1] != 0 && row[x + 1] != 0) || (above[x] != 0 && below[x] != 0)) row[x] = 1;
        }
    }
}

void ProcessMap::Grow(ProcessMap& destination, int32_t value) const {
    const int32_t h = fMapHeight, w = fMapWidth;
    // The mirrored indices 1 and h - 2 (or w - 2) must exist, and the destination is indexed with
    // this map's coordinates.
    if (h < 3 || w < 3 || destination.fMapHeight != h || destination.fMapWidth != w) return;
    auto mirrorRow = [h](int32_t y) { return y < 0 ? 1 : y >= h ? h - 2 : y; };
    auto mirrorColumn = [w](int32_t x) { return x < 0 ? 1 : x >= w ? w - 2 : x; };
    for (int32_t y = 0; y < h; ++y) {
        const int32_t* rows[3] = {fRows[mirrorRow(y - 1)], fRows[y], fRows[mirrorRow(y + 1)]};
        int32_t* out = destination.fRows[y];
        for (int32_t x = 0; x < w; ++x) {
            const int32_t v = rows[1][x];
            if (v != 0) {
                out[x] = v;
                continue;
            }
            const int32_t xl = mirrorColumn(x - 1), xr = mirrorColumn(x + 1);
            // The bitwise OR of the eight neighbours is non-zero as soon as one of them is.
            const bool touched = rows[0][xl] | rows[0][x] | rows[0][xr] | rows[1][xl] | rows[1][xr] | rows[2][xl] |
                                 rows[2][x] | rows[2][xr];
            // A zero weight with no non-zero neighbour is not written, so the destination keeps
            // what it held there; prepare it beforehand. Use a separate destination, since values
            // written in place would make later pixels grow again.
            if (touched) out[x] = value;
        }
    }
}

void ProcessMap::Upsample2x(ProcessMap& destination) const {
    const int32_t h = fMapHeight, w = fMapWidth;
    // Integer division accepts a destination slightly over twice the size, such as 201 columns for
    // 100; the surplus column is not written.
    if (h <= 0 || w <= 0 || destination.fMapWidth / w != 2 || destination.fMapHeight / h != 2) return;
    for (int32_t i = 0; i < h; ++i) {
        const int32_t* top = fRows[i];
        const int32_t* next = fRows[std::min(i + 1, h - 1)];
        int32_t* out0 = destination.fRows[2 * i];
        int32_t* out1 = destination.fRows[2 * i + 1];
        for (int32_t j = 0; j < w; ++j) {
            // At the right and bottom edges the last sample stands in for the missing neighbour,
            // so the final pair repeats its value.
            const int32_t j1 = std::min(j + 1, w - 1);
            const int32_t e = top[j], c = top[j1], b = next[j], d = next[j1];
            // Each source weight lands on the even position and the odd ones get averages, rounded
            // down: 100 next to 201 gives 100, 150.
            out0[2 * j] = e;
            out0[2 * j + 1] = (e + c) >> 1;
            out1[2 * j] = (e + b) >> 1;
            out1[2 * j + 1] = (c + d + b + e) >> 2;
        }
    }
}

// ---------------------------------------------------------------- band passes

void ProcessMap::BuildFromWorld(const BandRect& rect) {
    const XGWorld* world = fPass.source;
    if (world == nullptr || !world->HasPixels()) return;
    const int32_t channel = fPass.channel;
    if (channel < 0 || channel > 13) return;
    const int32_t shift = fPass.shift;
    // A shift takes precedence over inversion: with a non-zero shift the invert flag has no
    // effect.
    const bool invert = fPass.invert && shift == 0;
    if (invert && channel >= 8) return;  // inverted premultiplied channels leave the map as it was
    const int32_t worldWidth = world->GetWidth();
    const int32_t worldHeight = world->GetHeight();
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
        const int32_t sy = y - fPass.rowOffset;
        if (sy < 0 || sy >= worldHeight) continue;
        const Pixel* src = world->GetRow(sy).row;
        int32_t* out = fRows[y];
        // Map columns columnOffset + x must lie inside the map.
        const int32_t from = std::max(fRowStart[y], -fPass.columnOffset);
        // Here x is a world column and columnOffset + x the map column. With an offset of 10, a
        // map 100 wide and a world 200 wide, x ends at 89, which fills map column 99.
        const int32_t to = std::min({fRowEnd[y], worldWidth, fMapWidth - fPass.columnOffset});
        for (int32_t x = from; x < to; ++x) {
            const Pixel32 p = NarrowPixel(src[x]);
            int32_t v;
            switch (channel) {
                case 0: v = p.r; break;
                case 1: v = p.g; break;
                case 2: v = p.b; break;
                case 3: v = p.a; break;
                case 4: v = Luma8(p); break;
                case 5: v = GetPixelSaturation(p); break;
                case 6: v = GetPixelHue255(p); break;
                case 7: v = Average8(p); break;
                case 8: v = Premul8(p.r, p.a); break;
                case 9: v = Premul8(p.g, p.a); break;
                case 10: v = Premul8(p.b, p.a); break;
                case 11: v = Premul8(Luma8(p), p.a); break;
                case 12: v = p.a == 0 ? 0 : Premul8(255 - Luma8(p), p.a); break;
                default: v = Premul8(Average8(p), p.a); break;
            }
            // Without a shift the stored values stay on 0..255, not on the weight scale. A shift
            // of 2 takes 255 to 1020, just short of full weight.
            if (shift != 0) v <<= shift;
            else if (invert) v = 255 - v;
            out[fPass.columnOffset + x] = v;
        }
    }
}

void ProcessMap::ReduceRows(const BandRect& rect) {
    ProcessMap* first = fPass.reduceFirst;
    ProcessMap* second = fPass.reduceSecond;
    if (first == nullptr || second == nullptr) return;
    const int32_t start = fPass.layout == 1 ? 0 : std::max(fPass.border, 0);
    const int32_t end = first->fMapWidth;  // input positions [start, end)
    if (start >= end || second->fMapWidth <= 0) return;
    // The last centre position that has an input sample.
    const int32_t lastCentre = start + 2 * ((end - 1 - start) / 2);
    const int32_t bottom = std::min({rect.bottom, first->fMapHeight, second->fMapHeight});
    for (int32_t y = std::max(rect.top, 0); y < bottom; ++y) {
        const int32_t* in = first->fRows[y];
        int32_t* out = second->fRows[y];
        // Taps outside the input range repeat its edge sample, which also keeps border columns
        // before start out of the result.
        auto at = [in, start, end](int32_t j) { return in[std::clamp(j, start, end - 1)]; };
        for (int32_t o = 0; o < second->fMapWidth; ++o) out[o] = Reduce5(at, std::min(start + 2 * o, lastCentre));
    }
}

void ProcessMap::ReduceColumns(const BandRect& rect) {
    ProcessMap* first = fPass.reduceFirst;
    ProcessMap* second = fPass.reduceSecond;
    if (first == nullptr || second == nullptr || second->fMapHeight <= 0) return;
    const int32_t border = std::max(fPass.border, 0);
    // Layout 1 places the result below the full border, the other layouts below half of it, as the
    // border has shrunk with the picture.
    const int32_t startRow = std::min(fPass.layout == 1 ? border : border / 2, first->fMapHeight);
    const int32_t left = std::max(rect.left, border);
    const int32_t right = std::min({rect.right, first->fMapWidth - border, second->fMapWidth});
    const int32_t n = second->fMapHeight;
    const int32_t lastCentre = 2 * ((n - 1) / 2);
    // The second map is read and the first one written, so no input row is overwritten while a
    // column is still being filtered.
    int32_t* const* in = second->fRows;
    for (int32_t x = left; x < right; ++x) {
        auto at = [in, x, n](int32_t j) { return in[std::clamp(j, 0, n - 1)][x]; };
        // Rows above the result share one 1, 2, 1 smoothing of the top three input rows; a map
        // shorter than that repeats its last row.
        const int32_t edge = (at(0) + 2 * at(1) + at(2)) >> 2;
        for (int32_t y = 0; y < startRow; ++y) first->fRows[y][x] = edge;
        // A second map of 480 rows has its last centre at 478 and fills 240 rows. Rows of the
        // first map below those keep their previous contents.
        for (int32_t o = 0; startRow + o < first->fMapHeight && 2 * o <= lastCentre; ++o)
            first->fRows[startRow + o][x] = Reduce5(at, 2 * o);
    }
}

void ProcessMap::ColorThroughMap(const BandRect& rect) {
    XGWorld* world = fPass.world;
    if (world == nullptr || !world->HasPixels()) return;
    const int32_t mode = fPass.mode;
    const bool boostMode = mode >= kBoostExpo1Code && mode <= kBoostBiasCode;
    // A mode outside these ranges paints the plain colour, in which case opacity plays no part.
    const bool transfer = (mode >= 1 && mode <= 20) || (mode >= kBoostExpo1Code && mode <= 34);
    const Boost* boost = boostMode ? fBoosts[mode - kBoostExpo1Code].get() : nullptr;
    if (boostMode && boost == nullptr) return;  // the bias boost was never stored
    const Pixel colour = fPass.colour;
    const int32_t opacity = fPass.opacity;
    const int32_t strength = fPass.strength;
    const ProcessMap* second = fPass.secondMap;
    const int32_t bottom = std::min({rect.bottom, world->GetHeight(), fMapHeight});
    const int32_t n = std::min(world->GetWidth(), fMapWidth);
    // The second map is read at the same x and y as this one, so it has to cover the band's rows
    // and all n columns.
    if (second != nullptr && (second->fMapHeight < bottom || second->fMapWidth < n)) return;
    // The mode's result per pixel of a row (the band's own scratch row).
    std::unique_ptr<Pixel[]> results;
    if (transfer && !boostMode) {
        results.reset(new (std::nothrow) Pixel[size_t(std::max(n, 1))]);
        // An allocation failure leaves the band as a thrown int32_t, not as std::bad_alloc.
        if (!results) throw int32_t(-108);
    }
    uint32_t dissolveState = 0;
    for (int32_t y = rect.top; y < bottom; ++y) {
        Pixel* row = world->GetRow(y).row;
        const int32_t* weights = fRows[y];
        const int32_t* weights2 = second ? second->fRows[y] : nullptr;
        if (results) {
            // The scratch row is refilled for each row, because the mode call replaces the colour
            // in it with the result used as target below.
            std::fill(results.get(), results.get() + n, colour);
            ApplyModeRowWithOpacity(row, results.get(), n, std::min(opacity, 256), mode, &dissolveState);
        }
        for (int32_t x = 0; x < n; ++x) {
            int32_t w = weights[x];
            if (weights2) {
                const int32_t w2 = weights2[x];
                if (w == 0 || w2 == 0) continue;
                // The two maps multiply: 1024 with 512 gives 512. A second weight at or above full
                // leaves the first as it is.
                if (w2 < kMapWeightFull) w = (w * w2) >> 10;
            }
            if (w == 0) continue;
            // Strength scales the weight before the blend, so 2048 turns a weight of 512 into 256
            // and moves the pixel a quarter of the way.
            if (strength < 4096) w = (w * strength) >> 12;
            Pixel& p = row[x];
            Pixel target = colour;
            if (boost) {
                boost->ApplyPixel(target, p);
                // Opacity pulls the boosted result back towards the plain colour, not towards the
                // world's pixel. Values of 255 and above count as whole.
                if (opacity < 255) {
                    target.b = Channel(colour.b + ((opacity * (int32_t(target.b) - colour.b)) >> 8));
                    target.g = Channel(colour.g + ((opacity * (int32_t(target.g) - colour.g)) >> 8));
                    target.r = Channel(colour.r + ((opacity * (int32_t(target.r) - colour.r)) >> 8));
                }
            } else if (results) {
                target = results[size_t(x)];
            }
            if (w < kMapWeightFull) {
                // The arithmetic shift rounds negative differences down, so even a weight of 1
                // lowers a channel by one step: from 10 towards 0 gives 10 + (-10 >> 10) = 9.
                p.b = Channel(p.b + ((w * (int32_t(target.b) - p.b)) >> 10));
                p.g = Channel(p.g + ((w * (int32_t(target.g) - p.g)) >> 10));
                p.r = Channel(p.r + ((w * (int32_t(target.r) - p.r)) >> 10));
                p.a = Channel(p.a + ((w * (int32_t(target.a) - p.a)) >> 10));
            } else {
                // Full weight stores the target directly, alpha included.
                p = target;
            }
        }
    }
}

KIV_END_DEPTH
