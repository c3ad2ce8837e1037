// Field and premultiplication utilities of the pixel worlds: unpremultiplying,
// rebuilding and joining video fields, half-line shifts, field-line
// interpolation, the vertical anti-flicker filter and the opacity test.
#include <algorithm>
#include <cstring>

#include "BackEnd/MultiProcessing/SimpleMPRenderer.h"
#include "XPlatform/Classes/PixelOps.h"
#include "XPlatform/Classes/XGWorld.h"
#include "XPlatform/Toolbox/Handles.h"
#include "XPlatform/Toolbox/LException.h"

// Works row by row on pixel worlds: the XGWorld methods choose which source rows feed each output
// row, and the helpers in the unnamed namespace do the arithmetic across one row. Where a row has
// no neighbour above or below, the edge row is repeated or copied. The vertical filter alone runs
// through the band renderer, so it reads from a temporary copy while the bands write the world
// itself. The opacity test only reads, and stops at the first alpha that is not white.
KIV_BEGIN_DEPTH

namespace {

// Mean of two pixels, alpha included, rounded down: 255 and 254 give 509 >> 1 = 254. Widening to
// 32 bits before the addition keeps the carry that a Channel would lose.
inline Pixel Average(const Pixel& a, const Pixel& b) {
    Pixel p;
    p.b = Channel((uint32_t(a.b) + b.b) >> 1);
    p.g = Channel((uint32_t(a.g) + b.g) >> 1);
    p.r = Channel((uint32_t(a.r) + b.r) >> 1);
    p.a = Channel((uint32_t(a.a) + b.a) >> 1);
    return p;
}

// Copies width pixels. The plain copy is a memmove, so dst and src may overlap.
void CopyRow(Pixel* dst, const Pixel* src, int32_t width, bool unpremultiply) {
    if (!unpremultiply) {
        std::memmove(dst, src, size_t(width) * sizeof(Pixel));
        return;
    }
    for (int32_t x = 0; x < width; ++x) UnpremultiplyPixel(dst[x], src[x]);
}

// The mean is taken on the stored values and only then unpremultiplied. With premultiplied input
// each pixel's colour therefore counts in proportion to its alpha; dividing first would give a
// nearly transparent pixel the same say as an opaque one.
void AverageRows(Pixel* dst, const Pixel* a, const Pixel* b, int32_t width, bool unpremultiply) {
    for (int32_t x = 0; x < width; ++x) {
        const Pixel p = Average(a[x], b[x]);
        if (unpremultiply) UnpremultiplyPixel(dst[x], p);
        else dst[x] = p;
    }
}

// One line of the vertical three-line filter: above, centre, below.
void FilterRow(Pixel* dst, const Pixel* above, const Pixel* centre, const Pixel* below, int32_t width,
               int32_t kind) {
    // Each set of weights sums to its divisor (4, 64 and 64), so flat areas keep their value and
    // no result exceeds the largest input. A lone 255 line between zero lines becomes 510 >> 2 =
    // 127 for kind 1, 7140 >> 6 = 111 for kind 2 and 5610 >> 6 = 87 for kind 3, which takes the
    // default branch.
    auto f = [kind](uint32_t a, uint32_t c, uint32_t b) -> Channel {
        switch (kind) {
            case 1: return Channel((a + 2 * c + b) >> 2);
            case 2: return Channel((28 * c + 18 * a + 18 * b) >> 6);
            default: return Channel((21 * (a + b) + 22 * c) >> 6);
        }
    };
    for (int32_t x = 0; x < width; ++x) {
        dst[x].b = f(above[x].b, centre[x].b, below[x].b);
        dst[x].g = f(above[x].g, centre[x].g, below[x].g);
        dst[x].r = f(above[x].r, centre[x].r, below[x].r);
        dst[x].a = f(above[x].a, centre[x].a, below[x].a);
    }
}

// Runs the vertical filter from a copy of a world into the world, one band of
// rows per call.
class ImportExportUtilRenderer : public SimpleMPRenderer {
public:
    ImportExportUtilRenderer(const XGWorld& source, XGWorld* destination, int32_t kind)
        : SimpleMPRenderer(destination->GetWidth(), destination->GetHeight(), nullptr, false, nullptr,
                           destination),
          fSource(source),
          fKind(kind) {}

    void RenderRect(const BandRect& rect, int32_t arg, SimpleRenderLineSequence*) override {
        if (arg != 0) return;
        // Limits to the size both worlds share, so neither is read or written past its last row or
        // column.
        const int32_t height = std::min(fSource.GetHeight(), fWorld->GetHeight());
        const int32_t width = std::min(fSource.GetWidth(), fWorld->GetWidth());
        const int32_t bottom = std::min(rect.bottom, height);
        for (int32_t y = std::max(rect.top, 0); y < bottom; ++y) {
            // The first and last lines stand in for their missing neighbours. All three rows come
            // from fSource, which is not written here, so a band's result does not depend on which
            // bands have already run.
            const Pixel* above = fSource.GetRow(y > 0 ? y - 1 : 0).row;
            const Pixel* centre = fSource.GetRow(y).row;
            const Pixel* below = fSource.GetRow(y + 1 < height ? y + 1 : height - 1).row;
            FilterRow(fWorld->GetRow(y).row, above, centre, below, width, fKind);
        }
    }

private:
    XGWorld fSource;
    int32_t fKind;
};

// Opacity of one row: every alpha equals white.  Pixels up to a 16-byte
// boundary and after the last whole 16-byte group are tested one by one, the
// groups in between as two 64-bit words against an alpha mask.
bool RowIsOpaque(const Pixel* row, int32_t width, int alphaIndex, uint64_t mask, uint64_t expected) {
    auto alphaOf = [alphaIndex](const Pixel& p) -> uint32_t {
        return alphaIndex == 0 ? uint32_t(p.b) : uint32_t(p.a);
    };
    int32_t x = 0;
    // Also ends at width, so a row too short to reach a boundary is settled entirely by this loop.
    while (x < width && (reinterpret_cast<uintptr_t>(row + x) & 15) != 0) {
        if (alphaOf(row[x]) != uint32_t(kWhite)) return false;
        ++x;
    }
    // Four pixels at 8 bits a channel, two at 16; either way each 64-bit word holds whole pixels.
    constexpr int32_t kPerGroup = int32_t(16 / sizeof(Pixel));
    for (; x + kPerGroup <= width; x += kPerGroup) {
        uint64_t words[2];
        std::memcpy(words, row + x, 16);
        if ((words[0] & mask) != expected || (words[1] & mask) != expected) return false;
    }
    for (; x < width; ++x)
        if (alphaOf(row[x]) != uint32_t(kWhite)) return false;
    return true;
}

}  // namespace

void XGWorld::Unpremultiply() {
    if (!HasPixels()) return;
    for (int32_t y = 0; y < GetHeight(); ++y) {
        Pixel* p = GetRow(y).row;
        // At white alpha the premultiplied and straight colours are the same, so those pixels are
        // skipped.
        for (int32_t x = 0; x < GetWidth(); ++x)
            if (p[x].a != kWhite) UnpremultiplyPixel(p[x], p[x]);
    }
}

void XGWorld::UnpremultiplyWhite() {
    if (!HasPixels()) return;
    for (int32_t y = 0; y < GetHeight(); ++y) {
        Pixel* p = GetRow(y).row;
        for (int32_t x = 0; x < GetWidth(); ++x) UnpremultiplyWhitePixel(p[x], p[x]);
    }
}

void XGWorld::ExpandField(const XGWorld& field, bool parity, bool unpremultiply) {
    if (!HasPixels() || !field.HasPixels()) return;
    const int32_t height = GetHeight();
    const int32_t fieldLast = field.GetHeight() - 1;
    const int32_t width = std::min(GetWidth(), field.GetWidth());
    // Clamping lets a frame taller than twice the field repeat the last field row instead of
    // reading beyond it.
    auto fieldRow = [&](int32_t i) { return field.GetRow(std::clamp(i, 0, fieldLast)).row; };
    for (int32_t i = 0; i < height; ++i) {
        Pixel* out = GetRow(i).row;
        const bool even = (i & 1) == 0;
        // With parity true the even rows are interpolated, otherwise the odd ones. Row 0 is always
        // a copy because nothing lies above it.
        const bool interpolated = i > 0 && even == parity;
        if (!interpolated) {
            CopyRow(out, fieldRow(i / 2), width, unpremultiply);
        } else if (i == height - 1) {
            CopyRow(out, fieldRow(fieldLast), width, unpremultiply);
        } else {
            // Picks the field rows shown directly above and below row i. With parity true, row 4
            // averages field rows 1 and 2, which are copied to frame rows 3 and 5; with parity
            // false, row 3 averages the same two, copied to rows 2 and 4.
            const int32_t first = parity ? i / 2 - 1 : i / 2;
            AverageRows(out, fieldRow(first), fieldRow(first + 1), width, unpremultiply);
        }
    }
}

bool XGWorld::InterleaveFields(const XGWorld& second, XGWorld& frame) const {
    const int32_t fieldHeight = GetHeight();
    // The frame must be exactly twice as tall as both fields, which must match in height. On a
    // mismatch the frame is filled with one constant value and false is returned.
    if (!HasPixels() || !second.HasPixels() || !frame.HasPixels() || second.GetHeight() != fieldHeight ||
        frame.GetHeight() != 2 * fieldHeight) {
        frame.Fill(0xFFFF0000u);
        return false;
    }
    // Widths may differ: only the columns common to all three are written, and the rest of the
    // frame keeps its content.
    const int32_t width = std::min({GetWidth(), second.GetWidth(), frame.GetWidth()});
    for (int32_t j = 0; j < fieldHeight; ++j) {
        std::memmove(frame.GetRow(2 * j).row, GetRow(j).row, size_t(width) * sizeof(Pixel));
        std::memmove(frame.GetRow(2 * j + 1).row, second.GetRow(j).row, size_t(width) * sizeof(Pixel));
    }
    return true;
}

// Moves the picture by half a line by averaging adjacent rows: down gives row i the mean of rows i
// - 1 and i, up the mean of i and i + 1. The destination needs its own pixels, since the downward
// pass reads row i - 1 after output row i - 1 has been written.
void XGWorld::ShiftHalfLine(XGWorld& destination, bool down) const {
    if (!HasPixels() || !destination.HasPixels()) return;
    const int32_t width = std::min(GetWidth(), destination.GetWidth());
    const int32_t last = GetHeight() - 1;
    const int32_t rows = destination.GetHeight();
    auto row = [&](int32_t i) { return GetRow(std::clamp(i, 0, last)).row; };
    for (int32_t i = 0; i < rows; ++i) {
        Pixel* out = destination.GetRow(i).row;
        const bool copy = down ? i == 0 : i == rows - 1;
        if (copy) {
            std::memmove(out, row(down ? 0 : last), size_t(width) * sizeof(Pixel));
            continue;
        }
        const Pixel* a = down ? row(i - 1) : row(i);
        const Pixel* b = down ? row(i) : row(i + 1);
        for (int32_t x = 0; x < width; ++x) {
            out[x] = Average(a[x], b[x]);
            // Averaged rows are made opaque whatever the alpha of their sources.
            out[x].a = Channel(kWhite);
        }
    }
}

// Rebuilds the even rows when parity is true, otherwise the odd ones, in place. This works without
// a copy because both neighbours have the other parity and are never written during the call. The
// range limits only the rows written; a neighbour may be read from just outside it.
void XGWorld::InterpolateFieldLines(bool parity, const Rect* range) {
    if (!HasPixels()) return;
    const int32_t height = GetHeight();
    const int32_t width = GetWidth();
    if (height < 2) return;  // a single line has no neighbour to rebuild it from
    const int32_t top = range != nullptr ? std::max<int32_t>(range->top, 0) : 0;
    const int32_t bottom = range != nullptr ? std::min<int32_t>(range->bottom, height) : height;
    for (int32_t y = top; y < bottom; ++y) {
        if (((y & 1) == 0) != parity) continue;
        Pixel* out = GetRow(y).row;
        if (y == 0) std::memmove(out, GetRow(1).row, size_t(width) * sizeof(Pixel));
        else if (y == height - 1) std::memmove(out, GetRow(y - 1).row, size_t(width) * sizeof(Pixel));
        else AverageRows(out, GetRow(y - 1).row, GetRow(y + 1).row, width, false);
    }
}

void XGWorld::FilterLines(int32_t kind) {
    if (kind < 1 || kind > 3 || !HasPixels()) return;
    // The filter needs unmodified neighbours: run in place, row y would read row y - 1 already
    // filtered. If the copy gets no pixels, the error is thrown before the world has been touched.
    XGWorld copy(GetWidth(), GetHeight());
    if (!copy.HasPixels()) {
        const int16_t err = MemError();
        ThrowLException(err != 0 ? err : kMemFullErr);
    }
    copy.CopyFrom(*this);
    ImportExportUtilRenderer renderer(copy, this, kind);
    SimpleRenderProcess process(nullptr, &renderer, true, false, 1, false);
    process.Run(0, kRenderRects);
}

// A world without pixels and an empty row range both count as opaque.
bool XGWorld::IsOpaqueRows(int32_t top, int32_t, int32_t bottom, int32_t) const {
    if (!HasPixels()) return true;
    const int32_t space = GetImage()->GetColorSpace();
    // Position of alpha among the four channels in memory: first for the ARGB and RGBA spaces,
    // last otherwise.
    const int alphaIndex = (space == kColorSpaceARGB || space == kColorSpaceRGBA) ? 0 : 3;
    // Alpha mask and the expected opaque value for 16 bytes read as two words.
    uint64_t pixelMask;
    uint64_t pixelWhite;
    if constexpr (kIs16Bit) {
        pixelMask = uint64_t(0xFFFF) << (16 * alphaIndex);
        pixelWhite = uint64_t(kWhite) << (16 * alphaIndex);
    } else {
        const uint64_t m = uint64_t(0xFF) << (8 * alphaIndex);
        const uint64_t w = uint64_t(kWhite) << (8 * alphaIndex);
        // At 8 bits a word covers two pixels, so the mask is repeated in its upper half: alpha
        // index 3 gives 0xFF000000FF000000. At 16 bits a word is one pixel and needs a single
        // field.
        pixelMask = m | (m << 32);
        pixelWhite = w | (w << 32);
    }
    const int32_t width = GetWidth();
    const int32_t end = std::min(bottom, GetHeight());
    for (int32_t y = std::max(top, 0); y < end; ++y)
        if (!RowIsOpaque(GetRow(y).row, width, alphaIndex, pixelMask, pixelWhite)) return false;
    return true;
}

bool XGWorld::IsOpaque() const { return IsOpaqueRows(0, 0, GetHeight(), GetWidth()); }

KIV_END_DEPTH
