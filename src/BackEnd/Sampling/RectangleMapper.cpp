/*
 * Maps destination pixels back into a source rectangle that is drawn as a quad. The constructor
 * classifies the quad, derives the linear steps from destination to source, and tabulates the part
 * of each position that depends on the column. For each row, MapRow supplies the part that depends
 * on the row, and ComputeRowSpan the range of columns the quad touches. Positions and box steps
 * are kept in 24.8 units, with float copies of the positions. Upright or quarter-turned quads that
 * are merely shifted also get a translation record with offsets and weights.
 */
#include "BackEnd/Sampling/RectangleMapper.h"

#include <algorithm>
#include <cmath>
#include <cstring>

KIV_BEGIN_DEPTH

namespace {
inline float CY(const float* c, int i) { return c[2 * i]; }
inline float CX(const float* c, int i) { return c[2 * i + 1]; }

// Largest product of the two box steps: 120 source pixels of area in 24.8
// units squared.
constexpr int64_t kBoxCap = 7864320;

// Keeps the divisors below away from zero. Extents under one pixel, negative ones included, become
// +1.
float AtLeastOne(float extent) { return std::fabs(extent) < 1.0f ? 1.0f : extent; }
}  // namespace

// Truncates, then steps up if something was cut off: 7.2 gives 8 and 7.0 stays 7.
int32_t CeilPositive(float v) {
    const int32_t t = int32_t(v);
    return float(t) < v ? t + 1 : t;
}

RectangleMapper::RectangleMapper(const float corners[8], const kivgeom::QuadRect& sourceRect, int32_t height,
                                 int32_t width, bool cornerSampling, bool clamp, bool noTranslation)
    : fWidth(std::max(width, 0)),
      fHeight(std::max(height, 0)),
      fSource(sourceRect),
      fCornerSampling(cornerSampling),
      fClamp(clamp),
      fNoTranslation(noTranslation) {
    std::memcpy(fCorners, corners, sizeof fCorners);
    const float h = fSource.y1 - fSource.y0, w = fSource.x1 - fSource.x0;

    int32_t steps[2] = {256, 256};
    float offsets[2] = {0.0f, 0.0f};
    fScaleResult = kivgeom::QuadScale(fCorners, fSource, steps, offsets, cornerSampling);
    stepX = steps[0];
    stepY = steps[1];
    offX = offsets[0];
    offY = offsets[1];
    if (fClamp) offX = offY = 0.0f;
    fQuadClass = kivgeom::ClassifyQuad(fCorners, 1e-4f, 0.001f);

    // Both steps shrink by one factor, which keeps the shape of the box. Steps of 4096 x 4096
    // exceed the cap, f is about 0.685, and both become 2804. Neither step drops below 256, one
    // source pixel, even if the product then stays above the cap.
    if (int64_t(stepY) * stepX > kBoxCap) {
        const float f = std::sqrt(float(kBoxCap) / float(int64_t(stepY) * stepX));
        stepY = std::max(256, int32_t(float(stepY) * f));
        stepX = std::max(256, int32_t(float(stepX) * f));
    }

    // One entry more than there are columns, so that column k + 1 exists for the last pixel too.
    const size_t columns = size_t(fWidth) + 1;
    fXs.assign(columns, 0);
    fYs.assign(columns, 0);
    fXf.assign(columns, 0.0f);
    fYf.assign(columns, 0.0f);
    if (fClamp) fXEnd.assign(columns, 0);

    const float c0x = CX(fCorners, 0), c0y = CY(fCorners, 0);
    auto p = [&](int32_t k) { return fCornerSampling ? float(k) - c0x : float(k) + 0.5f - c0x; };
    // Upright quad: source x follows the column and source y the row. The extents keep their sign,
    // so a mirrored quad gets negative steps.
    if (fQuadClass == 0) {
        dYdr = h / AtLeastOne(CY(fCorners, 2) - c0y);
        dXdc = w / AtLeastOne(CX(fCorners, 2) - c0x);
    } else if (fQuadClass == 1) {
        dYdc = h / AtLeastOne(CX(fCorners, 2) - c0x);
        dXdr = w / AtLeastOne(CY(fCorners, 2) - c0y);
    } else if (fQuadClass == 2) {
        // Inverts the parallelogram spanned by u (corner 0 to 1, along source x) and v (corner 0
        // to 3, along source y). A determinant near zero, from a collapsed quad, is replaced by 2
        // to bound the steps.
        const float uy = CY(fCorners, 1) - c0y, ux = CX(fCorners, 1) - c0x;
        const float vy = CY(fCorners, 3) - c0y, vx = CX(fCorners, 3) - c0x;
        float det = vy * ux - uy * vx;
        if (std::fabs(det) < 2.0f) det = 2.0f;
        dYdr = ux * h / det;
        dYdc = -uy * h / det;
        dXdr = -vx * w / det;
        dXdc = vy * w / det;
        fGeneralForm = true;
    }
    if (fQuadClass <= 2) {
        // With clamping, a box start is held back so that start + stepX does not pass the source's
        // right edge.
        const int32_t xLimit = int32_t(256.0f * fSource.x1) - stepX;
        for (size_t k = 0; k < columns; ++k) {
            const float pk = p(int32_t(k));
            fXf[k] = pk * dXdc;
            fYf[k] = pk * dYdc;
            fXs[k] = int32_t(256.0f * fXf[k]);
            fYs[k] = int32_t(256.0f * fYf[k]);
            if (fClamp) {
                fXs[k] = std::min(fXs[k], xLimit);
                fXEnd[k] = fXs[k] + stepX;
            }
        }
    }
    if (fQuadClass == 0 || fQuadClass == 1) {
        ClassifyTranslation(c0x, c0y, CX(fCorners, 2), CY(fCorners, 2));
        const float c2x = CX(fCorners, 2), c2y = CY(fCorners, 2);
        colStart = int32_t(std::max(std::min(c0x, c2x), 0.0f));
        // Start is rounded down and end rounded up, so partly touched pixels are included: corners
        // at 2.3 and 7.2 give columns 2 up to, but not including, 8.
        colEnd = CeilPositive(std::min(std::max(c0x, c2x), float(fWidth)));
        rowStart = int32_t(std::max(std::min(c0y, c2y), 0.0f));
        rowEnd = CeilPositive(std::min(std::max(c0y, c2y), float(fHeight)));
    }
    spanStart = fWidth;
    spanEnd = 0;
}

RectangleMapper::~RectangleMapper() = default;

// Takes corner 0 as (a, b) and corner 2 as (c, d), x first. The record stays at its default if
// translation is switched off, QuadScale returned nonzero or the quad is mirrored. Fractions below
// 0.008 of a pixel count as none.
void RectangleMapper::ClassifyTranslation(float a, float b, float c, float d) {
    fTranslation = TranslationRecord{};
    if (fNoTranslation || fScaleResult != 0 || b > d || a > c) return;
    const float fx = std::fmod(a, 1.0f), fy = std::fmod(b, 1.0f);
    const bool hasX = std::fabs(fx) >= 0.008f, hasY = std::fabs(fy) >= 0.008f;
    TranslationRecord& t = fTranslation;
    // For v = 2.25, -v is -2.25, the floor is -3 and the rest 0.75, so the weight is 256 - 192 =
    // 64: the floor pixel gets a quarter.
    auto floorAndWeight = [](float v, int32_t& floorOffset, int32_t& weight) {
        const float f = std::floor(-v);
        floorOffset = int32_t(f);
        weight = 256 - int32_t(256.5f * (-v - f));
    };
    if (!hasX && !hasY) {
        t.kind = kWholePixels;
        t.rowOffset = int32_t(-b);
        t.columnOffset = int32_t(-a);
    } else if (hasY && !hasX) {
        t.kind = kVerticalFraction;
        floorAndWeight(b, t.floorRowOffset, t.rowWeight);
        t.columnOffset = int32_t(-a);
    } else if (hasX && !hasY) {
        t.kind = kHorizontalFraction;
        floorAndWeight(a, t.floorColumnOffset, t.columnWeight);
        t.rowOffset = int32_t(-b);
    } else {
        t.kind = kBothFractions;
        floorAndWeight(a, t.floorColumnOffset, t.columnWeight);
        floorAndWeight(b, t.floorRowOffset, t.rowWeight);
        const int32_t gx = t.columnWeight, gy = t.rowWeight;
        // The other three weights come from subtraction, so the four always add up to 256 despite
        // the shift. Weights 64 and 128 give 32, 96, 32 and 96.
        t.topLeft = (gx * gy) >> 8;
        t.topRight = gy - t.topLeft;
        t.bottomLeft = gx - t.topLeft;
        t.bottomRight = 256 - gx - gy + t.topLeft;
    }
}

// Row part of the mapping, to be combined with the column tables; the offsets are included here
// and not in the tables. Setting centred takes the middle of the row even when corners are
// sampled.
void RectangleMapper::MapRow(int32_t row, bool centred) {
    const double q = fCornerSampling && !centred ? double(row) - double(CY(fCorners, 0))
                                                 : double(row) + 0.5 - double(CY(fCorners, 0));
    rowYf = float(double(dYdr) * q + double(offY));
    rowXf = float(double(dXdr) * q + double(offX));
    rowY = int32_t(256.0f * rowYf);
    rowX = int32_t(256.0f * rowXf);
    if (fClamp) {
        rowY = std::min(rowY, int32_t(256.0f * fSource.y1) - stepY);
        rowYEnd = rowY + stepY;
    }
}

// Spans are half-open and empty when spanStart is not below spanEnd. Classes 0 and 1 use the
// limits from the constructor, class 2 is computed per row, and other classes keep the empty span.
void RectangleMapper::ComputeRowSpan(int32_t row) {
    spanStart = fWidth;
    spanEnd = 0;
    if (fQuadClass == 0 || fQuadClass == 1) {
        if (row >= rowStart && row < rowEnd) {
            spanStart = colStart;
            spanEnd = colEnd;
        }
        return;
    }
    if (fQuadClass != 2) return;
    kivgeom::RowSpanRecord record;
    for (int i = 0; i < 2; ++i) {
        record.a[i] = fCorners[i];
        record.b[i] = fCorners[2 + i];
        record.d[i] = fCorners[6 + i];
    }
    bool any = false;
    int32_t first = 0, last = 0;
    // A pixel row reaches from line row to line row + 1, so the spans on both lines are merged; on
    // a slanted edge either one may reach further.
    for (int32_t r : {row, row + 1}) {
        const auto span = kivgeom::RowSpanOfQuad(record, float(r));
        if (!span) continue;
        const int32_t s = int32_t(span->first), e = CeilPositive(span->second);
        first = any ? std::min(first, s) : s;
        last = any ? std::max(last, e) : e;
        any = true;
    }
    if (!any) return;
    spanStart = std::max(first, 0);
    spanEnd = std::min(last, fWidth);
}

// Returns the steps after the cap has been applied; area is their product, in 1/65536 of a source
// pixel.
void RectangleMapper::GetBoxSize(int32_t& outStepX, int32_t& outStepY, int32_t& area) const {
    outStepX = stepX;
    outStepY = stepY;
    area = stepX * stepY;
}

KIV_END_DEPTH
