/*
 * Prepares a source world for resampling and sums the colour, alpha and area of fractional boxes
 * over it. The constructor fixes the size, bounds and row table that the other methods read
 * without changing. A box passes from AddClippedBoxWalk, which splits it into rows, through
 * AddRowWeighted, which scales a row by its height share, to AddRowSpanWalk, which splits the row
 * into columns. The opaque and alpha-weighted entry points share these walks and differ in one
 * flag. Results are added to the caller's accumulator, which is not cleared first.
 */
#include "BackEnd/Sampling/BaseResample.h"

#include <algorithm>

#include "XPlatform/Classes/XGWorld.h"

KIV_BEGIN_DEPTH

BaseResample::BaseResample(Host* host, const XGWorld* source) : BaseResample(host, source, nullptr, true, 0) {}

BaseResample::BaseResample(Host* host, const XGWorld* source, const XGWorld* destination, bool ownRows,
                           int32_t destinationWidth)
    : HostDependent(host),
      fDestination(destination),
      fOwnRows(ownRows),
      fDestinationWidth(destinationWidth),
      fSource(source) {
    // Both limits use the argument, before a destination replaces the width below: 100 gives 3200
    // and 1600 whatever the destination measures.
    fQ = 32 * destinationWidth;
    fT = 16 * destinationWidth;
    if (destination) {
        const bool has = destination->HasPixels();
        fDestinationWidth = has ? destination->GetWidth() : 0;
        fDestinationHeight = has ? destination->GetHeight() : 0;
    }
    if (source && source->HasPixels()) {
        fWidth = source->GetWidth();
        fHeight = source->GetHeight();
    }
    fMaxX = int32_t(double(fWidth) * 256.0);
    fMaxY = int32_t(double(fHeight) * 256.0);
    // Without source pixels the size stays 0 and both last indices are -1, so no column or row
    // passes the range tests.
    fLastColumn = fWidth - 1;
    fLastRow = fHeight - 1;
    fRows.resize(size_t(fHeight));
    // A world's rows lie one step apart (GetRow's own formula): stepped
    // from the top row, without asking the image for its layout once a row.
    if (fHeight > 0) {
        const PixelRowRef top = source->GetRow(0);
        for (int32_t r = 0; r < fHeight; ++r) fRows[size_t(r)] = top.Below(r);
    }
    if (ownRows) fTransparency = std::make_unique<FilterUtil>(source, kFilterSampleBilinear);
}

BaseResample::~BaseResample() = default;

int32_t BaseResample::ClassifyBox(int32_t& x0, int32_t& x1, int32_t& y0, int32_t& y1) const {
    if (x1 < fMinX || x0 >= fMaxX || y1 < fMinY || y0 >= fMaxY) return kBoxOutside;
    // The strict upper tests keep column x1 >> 8 and row y1 >> 8 inside the source, so a box
    // ending exactly on the right or bottom edge is partial.
    int32_t result = (x1 < fMaxX && x0 >= fMinX && y1 < fMaxY && y0 >= fMinY) ? kBoxInside : kBoxPartial;
    // As unsigned, a negative width becomes huge and is not widened.
    const uint32_t width = uint32_t(x1 - x0);
    if (width < 256) {
        // Half the missing width, rounded up, goes on each side: width 100 gives v = 78 and a box
        // of 256, width 101 gives 78 and 257.
        const int32_t v = int32_t((257 - width) >> 1);
        if (x0 < fMinX + v) result = kBoxPartial;
        x0 -= v;
        x1 += v;
        if (x1 >= fMaxX) result = kBoxPartial;
    }
    const uint32_t height = uint32_t(y1 - y0);
    if (height < 256) {
        const int32_t v = int32_t((257 - height) >> 1);
        if (y0 < fMinY + v) result = kBoxPartial;
        y0 -= v;
        y1 += v;
        if (y1 >= fMaxY) result = kBoxPartial;
    }
    return result;
}

namespace {

// Pixel p counted opaque.
inline Pixel Opaque(Pixel p) {
    // The colour stays as stored, so even a clear pixel contributes its hidden colour at full
    // weight.
    p.a = Channel(kWhite);
    return p;
}

}  // namespace

void BaseResample::AddOpaqueRowSpan(int32_t row, int32_t x0, int32_t w, ColorAccumulator& acc) const {
    AddRowSpanWalk(row, x0, w, acc, true);
}

void BaseResample::AddRowSpan(int32_t row, int32_t x0, int32_t w, ColorAccumulator& acc) const {
    AddRowSpanWalk(row, x0, w, acc, false);
}

void BaseResample::AddRowSpanWalk(int32_t row, int32_t x0, int32_t w, ColorAccumulator& acc, bool opaque) const {
    const Pixel* p = fRows[size_t(row)];
    auto at = [&](int32_t c) { return opaque ? Opaque(p[c]) : p[c]; };
    const int32_t x1 = x0 + w;
    const int32_t c0 = x0 >> 8;
    const int32_t c1 = x1 >> 8;
    const uint32_t f1 = uint32_t(x1 & 255);
    // A pixel outside the columns only covers area.
    auto addPart = [&](int32_t c, uint32_t weight) {
        if (c < fFirstColumn || c > fLastColumn)
            acc.coverage += weight;
        else
            acc.AddPixelWeighted(at(c), weight);
    };
    // Both ends lie in one column: x0 = 300 and w = 100 give column 1 and weight 144 - 44 = 100.
    if (c0 == c1) {
        addPart(c0, f1 - uint32_t(x0 & 255));
        return;
    }
    const uint32_t f0 = 256u - uint32_t(x0 & 255);
    int32_t next;
    if (c0 < fFirstColumn) {
        acc.coverage += f0 + uint32_t(std::min<int64_t>(int64_t(fFirstColumn - c0 - 1) * 256, 65536));
        next = fFirstColumn;
    } else {
        addPart(c0, f0);
        next = c0 + 1;
    }
    if (c1 > fLastColumn) {
        for (; next <= fLastColumn; ++next) acc.AddSpanPixel(at(next));
        // With 10 columns, x0 = 2048 and w = 1024, columns 8 and 9 are read, next ends at 10 and
        // (12 - 10) x 256 = 512 is added as bare area.
        acc.coverage += f1 + uint32_t(std::min<int64_t>(int64_t(c1 - next) * 256, 65536));
        return;
    }
    for (; next < c1; ++next) acc.AddSpanPixel(at(next));
    if (f1 != 0) acc.AddPixelWeighted(at(c1), f1);
}

void BaseResample::AddRowWeighted(int32_t row, int32_t x0, int32_t w, uint32_t weight, ColorAccumulator& acc,
                                  bool opaque) const {
    if (row < fFirstRow || row > fLastRow) {
        acc.coverage += ColorAccumulator::Sum((uint64_t(uint32_t(w)) * weight) >> 8);
        return;
    }
    // The row is summed on its own first, so its height share scales colour, alpha and area alike.
    ColorAccumulator line;
    if (opaque)
        AddOpaqueRowSpan(row, x0, w, line);
    else
        AddRowSpan(row, x0, w, line);
    if (weight == 256)
        acc.Add(line);
    else
        acc.AddScaled(line, weight);
}

void BaseResample::AddClippedBox(int32_t x0, int32_t w, int32_t y0, int32_t h, ColorAccumulator& acc) const {
    AddClippedBoxWalk(x0, w, y0, h, acc, false);
}

void BaseResample::AddClippedOpaqueBox(int32_t x0, int32_t w, int32_t y0, int32_t h, ColorAccumulator& acc) const {
    AddClippedBoxWalk(x0, w, y0, h, acc, true);
}

void BaseResample::AddClippedBoxWalk(int32_t x0, int32_t w, int32_t y0, int32_t h, ColorAccumulator& acc,
                                     bool opaque) const {
    if (w > 0x640000 || h > 0x640000 || w < 0 || h < 0 || fHeight <= 0) return;
    // The cut keeps the top left corner and holds products such as f0 x w to 2^24, within 32 bits.
    w = std::min(w, 65536);
    h = std::min(h, 65536);
    const int32_t r0 = y0 >> 8;
    const int32_t r1 = (y0 + h) >> 8;
    const uint32_t f1 = uint32_t((y0 + h) & 255);
    if (r0 == r1) {
        AddRowWeighted(r0, x0, w, f1 - uint32_t(y0 & 255), acc, opaque);
        return;
    }
    const uint32_t f0 = 256u - uint32_t(y0 & 255);
    int32_t next;
    if (r0 < fFirstRow) {
        acc.coverage += ((f0 * uint32_t(w)) >> 8) +
                        uint32_t(std::min<int64_t>(int64_t(fFirstRow - r0 - 1) * w, 65536));
        next = fFirstRow;
    } else {
        AddRowWeighted(r0, x0, w, f0, acc, opaque);
        next = r0 + 1;
    }
    if (r1 > fLastRow) {
        for (; next <= fLastRow; ++next) AddRowWeighted(next, x0, w, 256, acc, opaque);
        acc.coverage += ((uint32_t(w) * f1) >> 8) + uint32_t(std::min<int64_t>(int64_t(r1 - next) * w, 65536));
        return;
    }
    for (; next < r1; ++next) AddRowWeighted(next, x0, w, 256, acc, opaque);
    // For w = 512, y0 = 0 and h = 384, row 0 adds area 512 and row 1, at weight 128, adds 256:
    // together w x h / 256 = 768.
    if (f1 != 0) AddRowWeighted(r1, x0, w, f1, acc, opaque);
}


KIV_END_DEPTH
