/*
 * Filters an image with a grid of integer weights and divides exactly at the borders. The
 * constructor reduces the grid to its non-zero taps and works out once the normalisers for rows
 * and columns near an edge, so ConvolveRow can look them up instead of adding the weights again.
 * Run wraps the kernel in a process whose band jobs call ConvolveRow line by line. The jobs share
 * the kernel and both worlds, but each has its own accumulators; nothing in the kernel changes
 * after construction.
 */
#include "imaging/convolution/TwoDConvolution.h"

#include <algorithm>

#include "XPlatform/Classes/XGWorld.h"
#include "BackEnd/HostServices/Host.h"

KIV_BEGIN_DEPTH

TwoDKernel::TwoDKernel(const int32_t* grid, int32_t gridWidth, int32_t gridHeight, int32_t originRow,
                       int32_t originColumn, int32_t imageWidth, int32_t imageHeight, const Rect& area,
                       int32_t alphaMode)
    : fAlphaMode(alphaMode),
      fW(std::max(imageWidth, 0)),
      fH(std::max(imageHeight, 0)),
      fGridWidth(std::max(gridWidth, 0)),
      fGridHeight(std::max(gridHeight, 0)),
      fGrid(grid ? grid : nullptr, grid ? grid + size_t(fGridWidth) * size_t(fGridHeight) : nullptr),
      fRowOffset(-originRow),
      fColumnOffset(-originColumn),
      fTopRows(std::max(originRow, 0)),
      fBottomRows(std::max(gridHeight - 1 - originRow, 0)),
      fLeftColumns(std::max(originColumn, 0)),
      fRightColumns(std::max(gridWidth - 1 - originColumn, 0)) {
    int64_t total = 0;
    bool allPositive = true;
    for (int32_t r = 0; r < fGridHeight; ++r) {
        for (int32_t c = 0; c < fGridWidth; ++c) {
            const int32_t w = fGrid[size_t(r) * size_t(fGridWidth) + size_t(c)];
            if (w == 0) continue;
            fTapRows.push_back(r);
            fTapColumns.push_back(c);
            fWeights.push_back(w);
            total += w;
            if (w < 0) allPositive = false;
        }
    }
    fNormaliser.allPositive = allPositive;
    // A grid such as -1, 0, 1 can total zero or less. It goes in as 0, so a negative total cannot
    // wrap round to a huge unsigned divisor.
    fNormaliser.divisor = uint32_t(EnsureNonZeroSum(int32_t(std::max<int64_t>(total, 0))));
    // EntryFor reads fNormaliser.shift, so the normaliser has to be prepared before the edge
    // tables below are filled.
    fNormaliser.Prepare(8);
    if constexpr (kIs16Bit) fInterior = ComputeEdgeReciprocal(fNormaliser.divisor);
    fArea = MakeRect(int16_t(std::clamp<int32_t>(area.top, 0, fH)), int16_t(std::clamp<int32_t>(area.left, 0, fW)),
                     int16_t(std::clamp<int32_t>(area.bottom, 0, fH)), int16_t(std::clamp<int32_t>(area.right, 0, fW)));

    // Adds the weights whose row lies in the image and ignores columns, which is right for pixels
    // clear of the left and right edges. For a 3 x 3 grid of ones with its origin in the middle,
    // row 0 loses the taps at row -1 and gives 6 instead of 9.
    auto rowOnly = [&](int32_t y) {
        int64_t s = 0;
        for (size_t k = 0; k < fWeights.size(); ++k) {
            const int32_t r = y + fTapRows[k] + fRowOffset;
            if (r >= 0 && r < fH) s += fWeights[k];
        }
        return s;
    };
    auto columnOnly = [&](int32_t x) {
        int64_t s = 0;
        for (size_t k = 0; k < fWeights.size(); ++k) {
            const int32_t c = x + fTapColumns[k] + fColumnOffset;
            if (c >= 0 && c < fW) s += fWeights[k];
        }
        return s;
    };
    // The tables are indexed by distance from their own edge, so entry 0 of the bottom and right
    // tables is the last row or column. The std::min covers images smaller than the kernel's
    // reach; a row near both edges is still right, as rowOnly tests both.
    for (int32_t y = 0; y < std::min(fTopRows, fH); ++y) fTopTable.push_back(EntryFor(rowOnly(y)));
    for (int32_t j = 0; j < std::min(fBottomRows, fH); ++j) fBottomTable.push_back(EntryFor(rowOnly(fH - 1 - j)));
    for (int32_t x = 0; x < std::min(fLeftColumns, fW); ++x) fLeftTable.push_back(EntryFor(columnOnly(x)));
    for (int32_t j = 0; j < std::min(fRightColumns, fW); ++j) fRightTable.push_back(EntryFor(columnOnly(fW - 1 - j)));
}

TwoDKernel::~TwoDKernel() = default;

// Turns a divisor into a multiplication and a shift. The multiplier is rounded down, and the
// rounding term makes up the loss at full white: with shift 16 and divisor 6 the multiplier is
// 10922, the remainder 4 and the rounding 1020, so (1530 * 10922 + 1020) >> 16 is exactly 255,
// where 254 would come out without it. When the rounding would reach a whole output step,
// useMultiplier is false and normalise divides instead.
TwoDNormaliserEntry TwoDKernel::EntryFor(int64_t sum) const {
    const uint32_t divisor = uint32_t(EnsureNonZeroSum(int32_t(std::max<int64_t>(sum, 0))));
    if constexpr (kIs16Bit) return ComputeEdgeReciprocal(divisor);
    TwoDNormaliserEntry e;
    const uint64_t full = uint64_t(1) << fNormaliser.shift;
    e.divisor = divisor;
    e.multiplier = uint32_t(full / divisor);
    const uint64_t rounding = (full - uint64_t(e.multiplier) * divisor) * 255u;
    e.rounding = uint32_t(rounding);
    e.useMultiplier = rounding <= full - 1;
    return e;
}

// Tests row and column together, which corners need because row and column sums cannot be combined
// for an arbitrary grid. The 3 x 3 grid of ones gives 4 at pixel (0, 0).
int64_t TwoDKernel::InsideSum(int32_t y, int32_t x) const {
    int64_t s = 0;
    for (size_t k = 0; k < fWeights.size(); ++k) {
        const int32_t r = y + fTapRows[k] + fRowOffset;
        const int32_t c = x + fTapColumns[k] + fColumnOffset;
        if (r >= 0 && r < fH && c >= 0 && c < fW) s += fWeights[k];
    }
    return s;
}

// Accumulates tap by tap, then normalises pixel by pixel. The sums are indexed by absolute column,
// so the buffer needs four entries for each image column even when the area is narrow. Source and
// destination must be different worlds, because other output rows still read this source row.
void TwoDKernel::ConvolveRow(const XGWorld& source, XGWorld& destination, int32_t y, int64_t* sums) const {
    const int32_t left = fArea.left;
    const int32_t right = fArea.right;
    const bool opaque = fAlphaMode == kTwoDOpaque;
    // The 16-bit build sums 10-bit channels (kernels with negative weights
    // keep whole channels and their own clamped normalisation).
    const bool tenBit = kIs16Bit && fNormaliser.allPositive;
    std::fill(sums + size_t(left) * 4, sums + size_t(right) * 4, int64_t(0));
    for (size_t k = 0; k < fWeights.size(); ++k) {
        const int32_t r = y + fTapRows[k] + fRowOffset;
        if (r < 0 || r >= fH) continue;
        // The limits keep x + shift within the row, so the inner loop needs no test. With a width
        // of 640 and a shift of 2, the last column to receive this tap is 637.
        const int32_t shift = fTapColumns[k] + fColumnOffset;
        const int32_t x0 = std::max(left, -shift);
        const int32_t x1 = std::min(right, fW - shift);
        const Pixel* in = source.GetRow(r).row;
        const int64_t w = fWeights[k];
        for (int32_t x = x0; x < x1; ++x) {
            const Pixel& p = in[x + shift];
            int64_t* s = sums + size_t(x) * 4;
            if (tenBit) {
                if (opaque) {
                    s[0] += w * (p.b >> 5);
                    s[1] += w * (p.g >> 5);
                    s[2] += w * (p.r >> 5);
                    continue;
                }
                const uint32_t a = std::min<uint32_t>(p.a, uint32_t(kWhite));
                // d is the weight times the 10-bit alpha; the shift by 10 below takes the alpha's
                // scale out of the colour sums again. The unsigned cast relies on tenBit excluding
                // negative weights.
                const uint32_t d = uint32_t(w) * (a >> 5);
                s[3] += d;
                if (a == uint32_t(kWhite)) {
                    s[0] += w * (p.b >> 5);
                    s[1] += w * (p.g >> 5);
                    s[2] += w * (p.r >> 5);
                } else if (d != 0) {
                    s[0] += int64_t((uint64_t(d) * (p.b >> 5)) >> 10);
                    s[1] += int64_t((uint64_t(d) * (p.g >> 5)) >> 10);
                    s[2] += int64_t((uint64_t(d) * (p.r >> 5)) >> 10);
                }
                continue;
            }
            if (opaque) {
                s[0] += w * p.b;
                s[1] += w * p.g;
                s[2] += w * p.r;
                continue;
            }
            const int64_t a = std::min<int64_t>(p.a, kWhite);
            if (a == 0) continue;
            s[3] += w * a;
            // Full alpha takes its own branch to stay exact. In 8 bits the general formula would
            // turn a channel of 255 with weight 1 into (255 * 255 * 257) >> 16 = 254.
            if (a == kWhite) {
                s[0] += w * p.b;
                s[1] += w * p.g;
                s[2] += w * p.r;
            } else if constexpr (kIs16Bit) {
                s[0] += (w * a * p.b) >> 15;
                s[1] += (w * a * p.g) >> 15;
                s[2] += (w * a * p.r) >> 15;
            } else {
                s[0] += ((w * a) * p.b * 257) >> 16;
                s[1] += ((w * a) * p.g * 257) >> 16;
                s[2] += ((w * a) * p.r * 257) >> 16;
            }
        }
    }

    const Pixel* sourceRow = source.GetRow(y).row;
    Pixel* out = destination.GetRow(y).row;
    // Columns outside the area are copied from the source, so the row is complete from column 0 to
    // the image width.
    for (int32_t x = 0; x < left; ++x) out[x] = sourceRow[x];
    for (int32_t x = right; x < fW; ++x) out[x] = sourceRow[x];

    const bool topZone = y < fTopRows;
    const bool bottomZone = y >= fH - fBottomRows;
    const int32_t shift = fNormaliser.shift;
    for (int32_t x = left; x < right; ++x) {
        const bool leftZone = x < fLeftColumns;
        const bool rightZone = x >= fW - fRightColumns;
        TwoDNormaliserEntry e;
        bool interior = false;
        // Corners come first, since the edge tables assume that only one direction is cut off.
        // They walk through the taps again for each pixel, which the tables spare the other edge
        // pixels.
        if ((topZone || bottomZone) && (leftZone || rightZone))
            e = EntryFor(InsideSum(y, x));
        else if (topZone)
            e = fTopTable[size_t(y)];
        else if (bottomZone)
            e = fBottomTable[size_t(fH - 1 - y)];
        else if (leftZone)
            e = fLeftTable[size_t(x)];
        else if (rightZone)
            e = fRightTable[size_t(fW - 1 - x)];
        else
            interior = true;
        const int64_t* s = sums + size_t(x) * 4;
        Pixel& o = out[x];
        if (tenBit) {
            const uint64_t tenBitSums[4] = {uint64_t(s[0]), uint64_t(s[1]), uint64_t(s[2]), uint64_t(s[3])};
            o = TenBitSumsPixel(tenBitSums, interior ? fInterior : e, opaque, !interior);
            continue;
        }
        const uint32_t multiplier = interior ? fNormaliser.multiplier : e.multiplier;
        const uint32_t rounding = interior ? fNormaliser.rounding : e.rounding;
        const uint32_t divisor = interior ? fNormaliser.divisor : e.divisor;
        const bool useMultiplier = interior ? fNormaliser.useMultiplier : e.useMultiplier;
        auto normalise = [&](int64_t v) -> int64_t {
            if (v <= 0) return 0;
            return useMultiplier ? (v * int64_t(multiplier) + rounding) >> shift : v / int64_t(divisor);
        };
        if (opaque) {
            o.b = ClampChannel(int32_t(std::min<int64_t>(normalise(s[0]), kWhite)));
            o.g = ClampChannel(int32_t(std::min<int64_t>(normalise(s[1]), kWhite)));
            o.r = ClampChannel(int32_t(std::min<int64_t>(normalise(s[2]), kWhite)));
            o.a = Channel(kWhite);
            continue;
        }
        if (!fNormaliser.allPositive) {
            // Kernels with negative weights: clamped colours, opaque.
            auto colour = [&](int64_t v) -> Channel {
                // The range is tested in 64 bits before the cast to int32_t, as negative weights
                // can push the result below black or far above white. The sums already carry
                // alpha, so transparent source pixels count as black here.
                const int64_t r = int64_t(rounding) + int64_t(multiplier) * v;
                if (r < 0) return 0;
                if (r > (int64_t(kWhite) << 16) + 0xFFFF) return Channel(kWhite);
                return ClampChannel(int32_t(r >> 16));
            };
            o.b = colour(s[0]);
            o.g = colour(s[1]);
            o.r = colour(s[2]);
            o.a = Channel(kWhite);
            continue;
        }
        const int64_t vA = s[3];
        if (vA <= 0) {
            o = Pixel{};
            continue;
        }
        const int64_t A = std::min<int64_t>(normalise(vA), kWhite);
        // An alpha that rounds down to zero clears the colours too, so no colour is left behind a
        // transparent pixel.
        if (A == 0) {
            o = Pixel{};
            continue;
        }
        Channel ch[3];
        // Dividing by the alpha sum instead of the weights takes the alpha out of the colours
        // again. In 8 bits, an opaque 200 beside a transparent pixel, both with weight 1, gives
        // sums of 200 and 255: alpha becomes 127, but the colour stays 200 * 255 / 255 = 200. For
        // large 8-bit alpha sums both terms lose their low 8 bits, which keeps the ratio.
        for (int c = 0; c < 3; ++c) {
            int64_t v;
            if (A == kWhite)
                v = normalise(s[c]);
            else if (!kIs16Bit && vA > (int64_t(1) << 24) - 1)
                v = ((s[c] >> 8) * kWhite) / (vA >> 8);
            else
                v = (std::max<int64_t>(s[c], 0) * kWhite) / vA;
            ch[c] = ClampChannel(int32_t(std::min<int64_t>(v, kWhite)));
        }
        o.b = ch[0];
        o.g = ch[1];
        o.r = ch[2];
        o.a = Channel(A);
    }
}

// False means either that the rows ran without an abort or that a world was missing its pixels or
// too small and nothing was written. Larger worlds are accepted, but only the kernel's image size
// is used.
bool TwoDKernel::Run(Host* host, const XGWorld& source, XGWorld& destination) const {
    if (!source.HasPixels() || !destination.HasPixels() || source.GetWidth() < fW || source.GetHeight() < fH ||
        destination.GetWidth() < fW || destination.GetHeight() < fH)
        return false;
    TwoDConvolutionProcess process(host, &destination, &source, this);
    process.Run();
    return process.IsAborted();
}

void TwoDConvolutionLineSequence::Run() {
    for (int32_t y = fFirstLine; y <= fLastLine; ++y) {
        // Leaving here keeps the rows already written and leaves the rest of the band as it was.
        if (CheckAbortAt(y, 8)) return;
        fKernel->ConvolveRow(*fSourceWorld, *fDestinationWorld, y, fSums.data());
    }
}

// The area's height and top row go to the base class. The kernel is kept by pointer, so it must
// outlive the process.
TwoDConvolutionProcess::TwoDConvolutionProcess(Host* host, XGWorld* destination, const XGWorld* source,
                                               const TwoDKernel* kernel)
    : FilterProcess(host, destination, source, 0, kernel->GetArea().Height(), kernel->GetArea().top),
      fKernel(kernel) {}

void TwoDConvolutionProcess::Run() {
    fAborted = RunBandJobs<TwoDConvolutionLineSequence>(*this, GetPool(), fHost, [&](TwoDConvolutionLineSequence& job) {
        job.Bind(this);
        job.fKernel = fKernel;
        job.fSourceWorld = fSource;
        job.fDestinationWorld = fDestination;
        // ConvolveRow writes to the sums, so bands must not share them.
        job.fSums.assign(size_t(fKernel->GetImageWidth()) * 4, 0);
    });
}

KIV_END_DEPTH
