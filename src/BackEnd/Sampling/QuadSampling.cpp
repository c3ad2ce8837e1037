// Alpha coverage and quad sampling of the resampler base.
#include <algorithm>
#include <cstdlib>

#include "XPlatform/Classes/XGWorld.h"
#include "BackEnd/Sampling/BaseResample.h"
#include "BackEnd/Sampling/QuadSampling.h"

KIV_BEGIN_DEPTH

namespace {

inline uint32_t Alpha8(const Pixel& p) { return ToChannel8(p.a); }

// Coverage counts 1/65536 of a pixel, weighted by the pixel's alpha (at 16
// bits on its own 16-bit alpha, so fine alphas are not cut to 8 bits).
//
// A pixel with weight (0..256) in one direction and whole in the other.
inline uint64_t WeightedCoverage(const Pixel& p, uint32_t weight) {
    if constexpr (kIs16Bit) {
        const uint32_t a = std::min<uint32_t>(p.a, uint32_t(kWhite));
        return (uint64_t(a) * weight) >> 7;
    } else {
        const uint32_t a = Alpha8(p);
        return a == 255 ? uint64_t(weight) * 256u : (uint64_t(a) * weight * 65794u) >> 16;
    }
}

// A whole opaque pixel must come out as exactly 65536, the unit the full values are built from. At
// 8 bits, 255 x 65794 = 16777470, and >> 8 drops the surplus to leave 65536.
inline uint64_t WholeCoverage(const Pixel& p) {
    if constexpr (kIs16Bit) return uint64_t(std::min<uint32_t>(p.a, uint32_t(kWhite))) * 2u;
    return (uint64_t(Alpha8(p)) * 65794u) >> 8;
}

// A pixel weighted in both directions.
inline uint64_t CornerCoverage(const Pixel& p, uint32_t rowWeight, uint32_t columnWeight) {
    if constexpr (kIs16Bit) {
        return (uint64_t(rowWeight) * columnWeight * std::min<uint32_t>(p.a, uint32_t(kWhite))) >> 15;
    } else {
        if (Alpha8(p) == 255) return uint64_t(rowWeight) * columnWeight;
        return (uint64_t(rowWeight) * columnWeight * Alpha8(p) * 257u) >> 16;
    }
}

// The alpha of a measured sum n against its full value T: 0..255, or at 16
// bits 0..0x8000 by shifted divisions ((n << 10) / (T >> 2)) << 3, or
// (n / (T >> 10)) << 5 for large footprints.
Channel CoverageResult(uint64_t sum, uint64_t full) {
    if (sum == 0 || full == 0) return 0;
    if (sum >= full) return Channel(kWhite);
    if constexpr (kIs16Bit) {
        // Example with full 65536 and sum 32768: quarter is 16384, (32768 << 10) / 16384 = 2048,
        // and << 3 gives 16384, half of white. The shifts leave results in steps of 8, or of 32 on
        // the large path, which starts above 32 whole pixels.
        const uint64_t quarter = full >> 2;
        uint64_t r;
        // A full value below 4 has no quarter to divide by, so it is divided directly. A quarter
        // that lost its remainder can push the quotient past white (sum 6 of full 7), which is why
        // the result is clamped.
        if (quarter == 0)
            r = (sum * uint64_t(kWhite)) / full;
        else if (quarter > 0x80000)
            r = (sum / (quarter >> 8)) << 5;
        else
            r = ((sum << 10) / quarter) << 3;
        return Channel(std::min<uint64_t>(r, uint64_t(kWhite)));
    } else {
        uint64_t r;
        // Above this limit the full value is divided by 255 first. That divisor is rounded down,
        // so the quotient is never below the one direct division would give.
        if (float(sum) > 8388607.0f)
            r = full / 255 ? sum / (full / 255) : 255;
        else
            r = sum * 255 / full;
        return uint8_t(std::min<uint64_t>(r, 255));
    }
}

// Weights of the cells of [a0, a1) along one axis: first, whole, last.
struct AxisWeights {
    int32_t first, last;     // cells
    uint32_t firstWeight, lastWeight;
};

// Splits a 24.8 interval into cells. For [100, 700) the cells are 0 to 2 with weights 156, 256 and
// 188, together 600, the length. If a1 falls on a cell border, last is the cell after the interval
// with weight 0, and callers have to skip it before reading a pixel. An interval within one cell
// puts its whole length in firstWeight, so callers must test for first before last.
AxisWeights Axis(int32_t a0, int32_t a1) {
    AxisWeights w;
    w.first = a0 >> 8;
    w.last = a1 >> 8;
    if (w.first == w.last) {
        w.firstWeight = uint32_t(a1 - a0);
        w.lastWeight = 0;
    } else {
        w.firstWeight = 256u - uint32_t(a0 & 255);
        w.lastWeight = uint32_t(a1 & 255);
    }
    return w;
}

}  // namespace

// ---------------------------------------------------------------- averages

void GetQuadAverage(const AreaAccumulator& acc, Pixel& out) {
    if constexpr (kIs16Bit) {
        acc.GetAverage(out);
    } else {
        uint32_t area = acc.coverage;
        uint32_t weight = acc.alphaWeight;
        if (weight == 0 || area == 0) {
            out = Pixel{};
            return;
        }
        // Rounding up recovers what the accumulating shifts cut off. One whole opaque pixel with
        // blue 100 adds 25700 at weight 65536; 25700 x 255 / 65536 is 99.998, which truncation
        // would turn into 99 and this turns into 100.
        auto ceilScaled = [&](uint32_t sum) {
            return uint8_t(std::min<uint64_t>((uint64_t(sum) * 255u + weight - 1) / weight, 255));
        };
        // Reached from 256 whole pixels of area on, since 256 x 65536 = 16777216. The factor 255
        // then moves from the sums into the divisors. The weight has its own test, because a large
        // but mostly transparent box can still have a small weight, and dividing that by 255 would
        // lose precision.
        if (float(area) > 16777215.0f) {
            area /= 255;
            if (area == 0) area = 1;
            if (float(weight) > 16777215.0f) {
                weight /= 255;
                auto ceilPlain = [&](uint32_t sum) {
                    return uint8_t(std::min<uint64_t>((uint64_t(sum) + weight - 1) / weight, 255));
                };
                out.b = ceilPlain(acc.blue);
                out.g = ceilPlain(acc.green);
                out.r = ceilPlain(acc.red);
            } else {
                out.b = ceilScaled(acc.blue);
                out.g = ceilScaled(acc.green);
                out.r = ceilScaled(acc.red);
            }
            out.a = uint8_t(std::min<uint32_t>(acc.weightedAlpha / area, 255));
            return;
        }
        out.b = ceilScaled(acc.blue);
        out.g = ceilScaled(acc.green);
        out.r = ceilScaled(acc.red);
        out.a = uint8_t(std::min<uint64_t>(uint64_t(acc.weightedAlpha) * 255u / area, 255));
    }
}

// Same colour arithmetic as GetQuadAverage, but the alpha is forced to white, so coverage serves
// merely to choose the scaling. SampleBox uses this for boxes that lie inside the source and are
// read as opaque.
void GetOpaqueAverage(const AreaAccumulator& acc, Pixel& out) {
    if (acc.alphaWeight == 0) {
        out = Pixel{};
        return;
    }
    if constexpr (kIs16Bit) {
        acc.GetAverage(out);
        out.a = Channel(kWhite);
    } else {
        uint32_t weight = acc.alphaWeight;
        if (float(acc.coverage) > 16777215.0f && float(weight) > 16777215.0f) {
            weight /= 255;
            auto ceilPlain = [&](uint32_t sum) {
                return uint8_t(std::min<uint64_t>((uint64_t(sum) + weight - 1) / weight, 255));
            };
            out.b = ceilPlain(acc.blue);
            out.g = ceilPlain(acc.green);
            out.r = ceilPlain(acc.red);
        } else {
            auto ceilScaled = [&](uint32_t sum) {
                return uint8_t(std::min<uint64_t>((uint64_t(sum) * 255u + weight - 1) / weight, 255));
            };
            out.b = ceilScaled(acc.blue);
            out.g = ceilScaled(acc.green);
            out.r = ceilScaled(acc.red);
        }
        out.a = 255;
    }
}

// ---------------------------------------------------------------- coverage

void BaseResample::AddCoverage(int32_t x0, int32_t x1, int32_t y0, int32_t y1, uint64_t& sum) const {
    const AxisWeights rows = Axis(y0, y1);
    const AxisWeights columns = Axis(x0, x1);
    auto rowWeight = [&](int32_t r) { return r == rows.first ? rows.firstWeight : r == rows.last ? rows.lastWeight : 256u; };
    auto columnWeight = [&](int32_t c) {
        return c == columns.first ? columns.firstWeight : c == columns.last ? columns.lastWeight : 256u;
    };
    for (int32_t r = std::max(rows.first, 0); r <= std::min(rows.last, fHeight - 1); ++r) {
        const uint32_t rw = rowWeight(r);
        if (rw == 0) continue;
        const Pixel* row = fRows[size_t(r)];
        for (int32_t c = std::max(columns.first, 0); c <= std::min(columns.last, fWidth - 1); ++c) {
            const uint32_t cw = columnWeight(c);
            if (cw == 0) continue;
            const Pixel& p = row[c];
            // A weight of 256 means whole in that direction, even for a first row or column, so an
            // edge that falls on a pixel border takes the cheaper formulas too.
            if (rw == 256 && cw == 256)
                sum += WholeCoverage(p);
            else if (rw == 256)
                sum += WeightedCoverage(p, cw);
            else if (cw == 256)
                sum += WeightedCoverage(p, rw);
            else
                sum += CornerCoverage(p, rw, cw);
        }
    }
}

// For tall boxes: reads every n-th row and counts it as whole, with exact weights across the
// columns. The x0 to y1 box is what is read; the ux0 to uy1 box is the unclipped one and sets the
// full value, so a clipped part lowers the alpha.
Channel BaseResample::CoverageStepY(int32_t x0, int32_t x1, int32_t, int32_t y0, int32_t y1, int32_t h,
                                    int32_t ux0, int32_t ux1, int32_t uy0, int32_t uy1) const {
    // n is h / fT rounded up. With fT 1024 and h 2560 it is 3, and a box over rows 0 to 10 is read
    // at rows 1, 4 and 7, starting half a stride in.
    const int32_t n = (h + fT - 1) / fT;
    const AxisWeights columns = Axis(x0, x1);
    uint64_t sum = 0;
    for (int32_t r = (y0 >> 8) + n / 2; r < (y1 >> 8); r += n) {
        if (r < 0 || r >= fHeight) continue;
        const Pixel* row = fRows[size_t(r)];
        if (columns.first == columns.last) {
            if (columns.first >= 0 && columns.first < fWidth) sum += WeightedCoverage(row[columns.first], columns.firstWeight);
            continue;
        }
        for (int32_t c = std::max(columns.first, 0); c <= std::min(columns.last, fWidth - 1); ++c) {
            if (c == columns.first)
                sum += WeightedCoverage(row[c], columns.firstWeight);
            else if (c == columns.last)
                sum += WeightedCoverage(row[c], columns.lastWeight);
            else
                sum += WholeCoverage(row[c]);
        }
    }
    // Counts the rows the same stride visits in the unclipped box: (10 - 0 - 1 + 2) / 3 = 3 for
    // the example above. It has to follow the loop's start and stride, or a fully opaque box would
    // no longer reach white. A count of 0 makes the full value 0, and the result is 0.
    const int64_t rows = ((uy1 >> 8) - (uy0 >> 8) - n / 2 + n - 1) / n;
    return CoverageResult(sum, uint64_t(std::max<int64_t>(rows, 0)) * uint64_t(ux1 - ux0) * 256u);
}

// CoverageStepY with the axes exchanged: every m-th column counts as whole and the rows keep their
// exact weights.
Channel BaseResample::CoverageStepX(int32_t x0, int32_t x1, int32_t w, int32_t y0, int32_t y1, int32_t,
                                    int32_t ux0, int32_t ux1, int32_t uy0, int32_t uy1) const {
    const int32_t m = (w + fT - 1) / fT;
    const AxisWeights rows = Axis(y0, y1);
    uint64_t sum = 0;
    for (int32_t c = (x0 >> 8) + m / 2; c < (x1 >> 8); c += m) {
        if (c < 0 || c >= fWidth) continue;
        for (int32_t r = std::max(rows.first, 0); r <= std::min(rows.last, fHeight - 1); ++r) {
            const Pixel& p = fRows[size_t(r)][c];
            if (r == rows.first)
                sum += WeightedCoverage(p, rows.firstWeight);
            else if (r == rows.last)
                sum += WeightedCoverage(p, rows.lastWeight);
            else
                sum += WholeCoverage(p);
        }
    }
    const int64_t columns = ((ux1 >> 8) - (ux0 >> 8) - m / 2 + m - 1) / m;
    return CoverageResult(sum, uint64_t(std::max<int64_t>(columns, 0)) * uint64_t(uy1 - uy0) * 256u);
}

// With both sides long, a grid of single pixels is read. Fractions at the edges are dropped in
// both directions, so each grid point is worth a whole 65536 in the full value.
Channel BaseResample::CoverageStepXY(int32_t x0, int32_t x1, int32_t w, int32_t y0, int32_t y1, int32_t h,
                                     int32_t ux0, int32_t ux1, int32_t uy0, int32_t uy1) const {
    const int32_t n = (h + fT - 1) / fT;
    const int32_t m = (w + fT - 1) / fT;
    uint64_t sum = 0;
    for (int32_t r = (y0 >> 8) + n / 2; r < (y1 >> 8); r += n) {
        if (r < 0 || r >= fHeight) continue;
        const Pixel* row = fRows[size_t(r)];
        for (int32_t c = (x0 >> 8) + m / 2; c < (x1 >> 8); c += m)
            if (c >= 0 && c < fWidth) sum += WholeCoverage(row[c]);
    }
    const int64_t rows = ((uy1 >> 8) - (uy0 >> 8) - n / 2 + n - 1) / n;
    const int64_t columns = ((ux1 >> 8) - (ux0 >> 8) - m / 2 + m - 1) / m;
    return CoverageResult(sum, uint64_t(std::max<int64_t>(rows, 0)) * uint64_t(std::max<int64_t>(columns, 0)) * 65536u);
}

Channel BaseResample::Coverage(int32_t x0, int32_t x1, int32_t w, int32_t y0, int32_t y1, int32_t h, int32_t ux0,
                               int32_t ux1, int32_t uy0, int32_t uy1) const {
    // Without a threshold (no destination width) every box is measured
    // exactly.
    const bool tallStep = fT > 0 && h > fT;
    const bool wideStep = fT > 0 && w > fT;
    if (tallStep && wideStep) return CoverageStepXY(x0, x1, w, y0, y1, h, ux0, ux1, uy0, uy1);
    if (tallStep) return CoverageStepY(x0, x1, w, y0, y1, h, ux0, ux1, uy0, uy1);
    if (wideStep) return CoverageStepX(x0, x1, w, y0, y1, h, ux0, ux1, uy0, uy1);
    uint64_t sum = 0;
    AddCoverage(x0, x1, y0, y1, sum);
    // w and h are the unclipped 24.8 sides, so their product is in 1/65536 of a pixel, the same
    // unit as the sum.
    return CoverageResult(sum, uint64_t(uint32_t(w)) * uint32_t(h));
}

Channel BaseResample::BoxCoverage(int32_t x0, int32_t x1, int32_t w, int32_t y0, int32_t y1, int32_t h) const {
    return Coverage(x0, x1, w, y0, y1, h, x0, x1, y0, y1);
}

Channel BaseResample::ClippedBoxCoverage(int32_t x0, int32_t x1, int32_t w, int32_t y0, int32_t y1,
                                         int32_t h) const {
    // The end is held at least one unit below fMaxY and fMaxX, matching the strict upper limit
    // SampleRect sets for an inside box. If nothing is left, the coverage is 0.
    const int32_t cy0 = std::max(y0, fMinY), cy1 = std::min(y1, fMaxY - 1);
    if (cy0 >= cy1) return 0;
    const int32_t cx0 = std::max(x0, fMinX), cx1 = std::min(x1, fMaxX - 1);
    if (cx0 >= cx1) return 0;
    // With an opaque source the coverage is plain geometry, and no pixel is read. A box of 512 x
    // 512 clipped to 256 x 512 gives 131072 x 255 / 262144 = 127.5, stored as 127.
    if (fOpaqueSource) {
        if constexpr (kIs16Bit)
            return CoverageResult(uint64_t(cy1 - cy0) * uint64_t(cx1 - cx0), uint64_t(uint32_t(w)) * uint32_t(h));
        const float area = float(cy1 - cy0) * float(cx1 - cx0) * 255.0f;
        return uint8_t(std::min(area / (float(w) * float(h)), 255.0f));
    }
    return Coverage(cx0, cx1, w, cy0, cy1, h, x0, x1, y0, y1);
}

// Uses QuadBox and therefore moves the running span, even when the quad is outside. It belongs to
// the same left-to-right walk as SampleQuad and needs StartQuadRow before the first quad.
Channel BaseResample::QuadCoverage(MappedPoint p00, MappedPoint p10, MappedPoint p01, MappedPoint p11) {
    int32_t bx0, bx1, by0, by1;
    const int32_t kind = QuadBox(p00, p10, p01, p11, bx0, bx1, by0, by1);
    if (kind == kBoxOutside) return 0;
    const int32_t w = bx1 - bx0, h = by1 - by0;
    return kind == kBoxPartial ? ClippedBoxCoverage(bx0, bx1, w, by0, by1, h) : BoxCoverage(bx0, bx1, w, by0, by1, h);
}

// ---------------------------------------------------------------- quads

void BaseResample::StartQuadRow(MappedPoint upper, MappedPoint lower) {
    fSpanTop = std::min(upper.y, lower.y);
    fSpanBottom = std::max(upper.y, lower.y);
}

// Builds the bounding box of the quad and hands the right edge's y range on as the next quad's
// left edge. The y of p00 and p01 is never read; the span must already hold it. So call this
// exactly once per quad, from left to right, without skipping any.
int32_t BaseResample::QuadBox(MappedPoint p00, MappedPoint p10, MappedPoint p01, MappedPoint p11, int32_t& bx0,
                              int32_t& bx1, int32_t& by0, int32_t& by1) {
    bx0 = std::min({p00.x, p10.x, p01.x, p11.x});
    bx1 = std::max({p00.x, p10.x, p01.x, p11.x});
    by0 = std::min({fSpanTop, p10.y, p11.y});
    by1 = std::max({fSpanBottom, p10.y, p11.y});
    fSpanTop = std::min(p10.y, p11.y);
    fSpanBottom = std::max(p10.y, p11.y);
    return ClassifyBox(bx0, bx1, by0, by1);
}

// Has no bounds checks: the box must lie inside the source, because row and column cells index the
// pixels directly. Setting opaque replaces the alpha in a local copy and leaves the source pixel
// as it is.
void BaseResample::AddInsideBox(int32_t bx0, int32_t bx1, int32_t by0, int32_t by1, ColorAccumulator& acc,
                                bool opaque) const {
    // The first and last row and column of the box are weighted pixels
    // (even at weight 256); the ones between are whole in that direction.
    const AxisWeights rows = Axis(by0, by1);
    const AxisWeights columns = Axis(bx0, bx1);
    for (int32_t r = rows.first; r <= rows.last; ++r) {
        const bool rowWhole = r != rows.first && r != rows.last;
        const uint32_t wy = r == rows.first ? rows.firstWeight : r == rows.last ? rows.lastWeight : 256u;
        // Needed for more than speed: a box ending on a pixel border has a last row of weight 0,
        // which may lie past the final row of the source.
        if (wy == 0) continue;
        const Pixel* row = fRows[size_t(r)];
        for (int32_t c = columns.first; c <= columns.last; ++c) {
            const bool columnWhole = c != columns.first && c != columns.last;
            const uint32_t wx = c == columns.first ? columns.firstWeight : c == columns.last ? columns.lastWeight : 256u;
            if (wx == 0) continue;
            Pixel p = row[c];
            if (opaque) p.a = Channel(kWhite);
            if constexpr (!kIs16Bit) {
                if (rowWhole || columnWhole) {
                    const uint32_t a = p.a;
                    const uint32_t w = wx * wy;
                    // Coverage is added before the test for alpha 0, so transparent pixels count
                    // towards the area that divides the alpha but not towards the colour.
                    acc.coverage += w;
                    if (a == 0) continue;
                    if (rowWhole && columnWhole) {
                        acc.weightedAlpha += (a * 65794u) >> 8;
                        if (a == 255) {
                            acc.alphaWeight += 65536;
                            acc.blue += (uint32_t(p.b) * 65794u) >> 8;
                            acc.green += (uint32_t(p.g) * 65794u) >> 8;
                            acc.red += (uint32_t(p.r) * 65794u) >> 8;
                        } else {
                            acc.alphaWeight += a << 8;
                            // 65792 is 257 x 256, so the colour sums become colour x (a << 8) /
                            // 255, matching the alphaWeight just added. The largest product, 255 x
                            // 254 x 65792, still fits in 32 bits.
                            const uint32_t k = a * 65792u;
                            acc.blue += (uint32_t(p.b) * k) >> 16;
                            acc.green += (uint32_t(p.g) * k) >> 16;
                            acc.red += (uint32_t(p.r) * k) >> 16;
                        }
                        continue;
                    }
                    // Whole in one direction: part is the other weight.
                    const uint32_t part = rowWhole ? wx : wy;
                    // Example with alpha 128, part 64 and blue 200: w is 16384, cw is 8192 and
                    // blue grows by 6425. Averaging gives 6425 x 255 / 8192 = 199.997, rounded up
                    // to 200. An opaque pixel takes w itself, since 255 x part would fall short of
                    // 256 x part.
                    const uint32_t cw = a == 255 ? w : a * part;
                    acc.weightedAlpha += a == 255 ? w : uint32_t((uint64_t(a) * part * 65794u) >> 16);
                    acc.alphaWeight += cw;
                    acc.blue += uint32_t((uint64_t(cw) * p.b * 257u) >> 16);
                    acc.green += uint32_t((uint64_t(cw) * p.g * 257u) >> 16);
                    acc.red += uint32_t((uint64_t(cw) * p.r * 257u) >> 16);
                    continue;
                }
            }
            // Reached by the four corner pixels of the box at 8 bits, and by all its pixels at 16
            // bits.
            acc.AddPixelWeighted(p, wx * wy);
        }
    }
}

// Common end of the quad and rectangle samplers: accumulate the box, then average. The clipped
// adders take a start and a size, AddInsideBox takes both ends. A partial box is averaged by
// GetQuadAverage even when opaque is set, so its alpha is computed and not forced to white.
void BaseResample::SampleBox(int32_t kind, int32_t bx0, int32_t bx1, int32_t by0, int32_t by1, bool opaque,
                             Pixel& out) const {
    if (kind == kBoxOutside) {
        out = Pixel{};
        return;
    }
    AreaAccumulator acc;
    if (kind == kBoxPartial) {
        if (opaque)
            AddClippedOpaqueBox(bx0, bx1 - bx0, by0, by1 - by0, acc);
        else
            AddClippedBox(bx0, bx1 - bx0, by0, by1 - by0, acc);
        GetQuadAverage(acc, out);
        return;
    }
    AddInsideBox(bx0, bx1, by0, by1, acc, opaque);
    if (opaque)
        GetOpaqueAverage(acc, out);
    else
        GetQuadAverage(acc, out);
}

void BaseResample::SampleQuad(MappedPoint p00, MappedPoint p10, MappedPoint p01, MappedPoint p11, Pixel& out) {
    int32_t bx0, bx1, by0, by1;
    const int32_t kind = QuadBox(p00, p10, p01, p11, bx0, bx1, by0, by1);
    SampleBox(kind, bx0, bx1, by0, by1, false, out);
}

// Takes the y range from all four points and neither reads nor moves the running span. It can be
// called for single quads in any order, and it is const for that reason, unlike SampleQuad.
void BaseResample::SampleQuadFull(MappedPoint p00, MappedPoint p10, MappedPoint p01, MappedPoint p11,
                                  Pixel& out) const {
    int32_t bx0 = std::min({p00.x, p10.x, p01.x, p11.x});
    int32_t bx1 = std::max({p00.x, p10.x, p01.x, p11.x});
    int32_t by0 = std::min({p00.y, p10.y, p01.y, p11.y});
    int32_t by1 = std::max({p00.y, p10.y, p01.y, p11.y});
    const int32_t kind = ClassifyBox(bx0, bx1, by0, by1);
    SampleBox(kind, bx0, bx1, by0, by1, false, out);
}

void BaseResample::SampleOpaqueQuad(MappedPoint p00, MappedPoint p10, MappedPoint p01, MappedPoint p11,
                                    Pixel& out) {
    // The box is worked out here without QuadBox because the size has to be known first, and
    // QuadBox would already replace the span. Whichever way is taken, QuadBox then runs once. A
    // box longer than fQ on either side is sampled with its alpha.
    const int32_t bx0 = std::min({p00.x, p10.x, p01.x, p11.x});
    const int32_t bx1 = std::max({p00.x, p10.x, p01.x, p11.x});
    const int32_t by0 = std::min({fSpanTop, p10.y, p11.y});
    const int32_t by1 = std::max({fSpanBottom, p10.y, p11.y});
    if (bx1 - bx0 > fQ || by1 - by0 > fQ) {
        SampleQuad(p00, p10, p01, p11, out);
        return;
    }
    int32_t x0, x1, y0, y1;
    const int32_t kind = QuadBox(p00, p10, p01, p11, x0, x1, y0, y1);
    SampleBox(kind, x0, x1, y0, y1, true, out);
}

// Note the order of the arguments, y before x. Empty, reversed and outside rectangles give a
// cleared pixel. One that ends exactly on fMaxX or fMaxY is not inside and takes the clipped path.
void BaseResample::SampleRect(Pixel& out, int32_t y0, int32_t y1, int32_t x0, int32_t x1) const {
    if (x1 < fMinX || x0 >= fMaxX || y1 < fMinY || y0 >= fMaxY || x1 <= x0 || y1 <= y0) {
        out = Pixel{};
        return;
    }
    const bool inside = x1 < fMaxX && x0 >= fMinX && y1 < fMaxY && y0 >= fMinY;
    SampleBox(inside ? kBoxInside : kBoxPartial, x0, x1, y0, y1, false, out);
}

// The quad is reduced to one pixel first and that pixel is added, so each quad counts as one
// pixel, whatever its size in the source. Transparent results add nothing.
void BaseResample::AccumulateQuad(MappedPoint p00, MappedPoint p10, MappedPoint p01, MappedPoint p11,
                                  ColorAccumulator& acc) {
    Pixel p;
    SampleQuad(p00, p10, p01, p11, p);
    if (p.a != 0) acc.AddPixel(p);
}

// Unlike SampleOpaqueQuad this does not test the size against fQ, so large quads inside the source
// are read as opaque too.
void BaseResample::AccumulateOpaqueQuad(MappedPoint p00, MappedPoint p10, MappedPoint p01, MappedPoint p11,
                                        ColorAccumulator& acc) {
    int32_t bx0, bx1, by0, by1;
    const int32_t kind = QuadBox(p00, p10, p01, p11, bx0, bx1, by0, by1);
    Pixel p;
    if (kind == kBoxPartial) {
        SampleBox(kind, bx0, bx1, by0, by1, false, p);  // the clipped path stays alpha-weighted
    } else {
        SampleBox(kind, bx0, bx1, by0, by1, true, p);
    }
    if (p.a != 0) acc.AddPixel(p);
}

// ---------------------------------------------------------------- motion-blur line

MotionBlurPixelLine::MotionBlurPixelLine(int32_t count) : fSums(size_t(std::max(count, 0))) {}

MotionBlurPixelLine::~MotionBlurPixelLine() = default;

// The ToPixels methods leave the sums in place, so a line that is reused has to be cleared before
// the next row is summed.
void MotionBlurPixelLine::Clear() { std::fill(fSums.begin(), fSums.end(), ColorAccumulator()); }

namespace {

// Divides the colour by the alpha weight of what was seen, but the alpha by the fixed
// alphaDivisor, 65536 per sub-frame. With four sub-frames and an alpha sum of 3 x 65536, an 8-bit
// alpha becomes 196608 x 255 / 262144 = 191. The output needs room for one pixel per accumulator.
void LineToPixels(const std::vector<ColorAccumulator>& sums, Pixel* out, uint64_t alphaDivisor) {
    for (size_t i = 0; i < sums.size(); ++i) {
        const ColorAccumulator& a = sums[i];
        if (a.alphaWeight == 0) {
            out[i] = Pixel{};
            continue;
        }
        Pixel p;
        if constexpr (kIs16Bit) {
            a.GetAverage(p);
        } else {
            auto colour = [&](uint32_t sum) {
                return uint8_t(std::min<uint64_t>((uint64_t(sum) * 255u + a.alphaWeight - 1) / a.alphaWeight, 255));
            };
            p.b = colour(a.blue);
            p.g = colour(a.green);
            p.r = colour(a.red);
        }
        // Comes after GetAverage on purpose: at 16 bits it replaces the alpha found there with the
        // one taken over all sub-frames.
        p.a = Channel(std::min<uint64_t>(uint64_t(a.weightedAlpha) * uint64_t(kWhite) / alphaDivisor, uint64_t(kWhite)));
        out[i] = p;
    }
}

}  // namespace

void MotionBlurPixelLine::ToPixels(Pixel* out, int32_t shift) const {
    LineToPixels(fSums, out, uint64_t(1) << (shift + 16));
}

void MotionBlurPixelLine::ToPixelsScaled(Pixel* out, int32_t n) const {
    // A count below 1 is treated as 1, which keeps the divisor above zero.
    LineToPixels(fSums, out, uint64_t(std::max(n, 1)) << 16);
}

KIV_END_DEPTH
