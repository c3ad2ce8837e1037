/*
 * Convolves lines of pixels or map values in three stages: a line is read into per-thread scratch,
 * each output position is summed over its kernel window, and the sum is divided by the weights
 * that fell inside the line. The constructors derive the border divisors and boxes from the
 * kernel, then a driver prepares the normaliser and starts a process that splits the area into
 * bands of lines. Band jobs share one convolution object and only read it while lines run, so the
 * normaliser, map shift, area and stop value must be set before the process starts. Rows go
 * through the virtual row pass, image columns through tiles, and both end in the same line
 * routine. An abort or a refused kernel comes back as true, except from the stepped column driver
 * that returns nothing.
 */
#include "imaging/convolution/OneDConvolution.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "BackEnd/Maps/ProcessMap.h"
#include "BackEnd/Renderers/RendererBases.h"
#include "XPlatform/Classes/XGWorld.h"
#include "imaging/convolution/ConvolutionSums.h"
#include "imaging/convolution/ConvolutionTaps.h"
#include "BackEnd/HostServices/Host.h"

KIV_BEGIN_DEPTH

// ---------------------------------------------------------------- normaliser

uint32_t ConvolutionNormaliser::Prepare(int32_t bits) {
    // With bits = 8 an all-positive kernel gets shift 23, which leaves room for an 8-bit result
    // above the fraction in 31 bits.
    shift = allPositive ? 31 - bits : 16;
    // Guards the division below; a divisor of 1 leaves sums unscaled.
    if (divisor == 0) divisor = 1;
    const uint64_t full = uint64_t(1) << shift;
    multiplier = uint32_t(full / divisor);
    const uint32_t remainder = uint32_t(full - uint64_t(multiplier) * divisor);
    // The rounding term makes up for the fraction lost in the multiplier. For divisor 3 and bits
    // 8, the multiplier is 2796202 with remainder 2, so the term is 512. A sum of 765 gives
    // 2139094530, which alone shifts down to 254; adding 512 gives 2139095042, which shifts down
    // to the exact 255.
    const uint64_t term = shift == 8 ? uint64_t(remainder) * 255u : uint64_t(remainder) << bits;
    rounding = uint32_t(term);
    // The flag is only ever cleared here, so once one call has chosen division, later calls on the
    // same normaliser keep it.
    if (term > full - 1) useMultiplier = false;
    return uint32_t(full - 1);
}

// ---------------------------------------------------------------- line kernels

namespace {

// Per-channel sums of one line position: blue, green, red, alpha.
struct alignas(16) Lane4 {
    // The four sums lie side by side so that a pointer to the first one can be handed to the
    // vector kernels as a plain run of 32-bit values.
    uint32_t c[4];
};

// Sums that hold a weighted line: 32 bits suffice for 8-bit channels.
using LineAcc = std::conditional_t<kIs16Bit, uint64_t, uint32_t>;

// What a pixel adds to the line's sums in the 16-bit build (8-bit lines
// take the contributions kernel of the active path).  tenBit (kernels of
// positive weights): channels enter as channel >> 5; a pixel adds its alpha
// a >> 5, its colours whole when opaque, weighted by that alpha (>> 10)
// when its alpha is at least 32, else nothing.
inline Lane4 Contribution(const Pixel& p, bool alphaWeighted, bool tenBit) {
    // A half-covered example: alpha 16384 gives a10 = 512, blue 20000 gives 625, and 512 * 625 >>
    // 10 stores 312 as the weighted blue.
    if (tenBit) {
        // The alpha lane can stay zero because opaque output writes white alpha without reading
        // it.
        if (!alphaWeighted) return Lane4{{uint32_t(p.b >> 5), uint32_t(p.g >> 5), uint32_t(p.r >> 5), 0u}};
        // Alpha above white is treated as white, so such a pixel takes the opaque branch instead
        // of being weighted by more than its full coverage.
        const uint32_t a = std::min<uint32_t>(p.a, uint32_t(kWhite));
        const uint32_t a10 = a >> 5;
        if (a == uint32_t(kWhite)) return Lane4{{uint32_t(p.b >> 5), uint32_t(p.g >> 5), uint32_t(p.r >> 5), a10}};
        // Below 32 the shifted alpha is already 0, so the pixel adds nothing at all, neither
        // colour nor coverage.
        if (a < 32) return Lane4{{0u, 0u, 0u, a10}};
        return Lane4{{(a10 * uint32_t(p.b >> 5)) >> 10, (a10 * uint32_t(p.g >> 5)) >> 10,
                      (a10 * uint32_t(p.r >> 5)) >> 10, a10}};
    }
    // Kernels with negative weights come here in the 16-bit build and keep the full channel
    // precision.
    if (!alphaWeighted) return Lane4{{uint32_t(p.b), uint32_t(p.g), uint32_t(p.r), 0u}};
    const uint32_t a = std::min<uint32_t>(p.a, uint32_t(kWhite));
    if (a == uint32_t(kWhite)) return Lane4{{uint32_t(p.b), uint32_t(p.g), uint32_t(p.r), a}};
    if (a == 0) return Lane4{{0u, 0u, 0u, 0u}};
    return Lane4{{(uint32_t(p.b) * a) >> 15, (uint32_t(p.g) * a) >> 15, (uint32_t(p.r) * a) >> 15, a}};
}

// Per-thread scratch of the line passes (grown, never shrunk).
thread_local std::vector<Lane4> tLineScratch;
// The scratch buffers must stay separate because they are in use together: window sums are written
// here while the padded line in tLineScratch is still being read.
thread_local std::vector<Lane4> tTapScratch;
// Map values are summed in 64 bits, so a prefix sum over a long line of 32-bit values does not
// wrap.
thread_local std::vector<uint64_t> tMapScratch;
// Holds a gathered map column and its result while MapLine works in tMapScratch.
thread_local std::vector<int32_t> tMapColumn;
// Holds the input and output tiles of a column band across the ImageLine calls that use the other
// buffers.
thread_local std::vector<Pixel> tColumnTiles;

// Divides a full-window sum by the kernel sum. The shift is passed in because image and map lines
// take it from different fields; it has to be the one the multiplier was built for.
inline uint64_t Interior(uint64_t v, const ConvolutionNormaliser& n, int32_t shift) {
    return n.useMultiplier ? (v * n.multiplier + n.rounding) >> shift : v / n.divisor;
}

}  // namespace

// ---------------------------------------------------------------- OneDConvolution

OneDConvolution::OneDConvolution(Host* host, ConvolutionKernel* kernel, const Rect& area)
    : HostDependent(host), fKernel(kernel), fArea(area) {
    fNormaliser.divisor = 1;
    fNormaliser.useMultiplier = true;
    if (!kernel || kernel->count <= 0) return;
    fNormaliser.divisor = uint32_t(EnsureNonZeroSum(kernel->sum));
    fNormaliser.allPositive = kernel->allPositive;
    fTenBitInterior = ComputeEdgeReciprocal(fNormaliser.divisor);
    // L is the number of positions at the start of a line whose window sticks out on the left.
    // Five taps with half = 3 and offset = 0 give L = 2.
    fLeftCount = kernel->half - kernel->offset - 1;
    fRightCount = kernel->half + kernel->offset - 1;
    const int32_t count = kernel->count;
    // One spare entry keeps the table from being empty and leaves room for the full-sum entry that
    // SteppedConvolution adds at index L.
    fLeftPartial.assign(size_t(std::max(fLeftCount, 0)) + 1, 0);
    fRightPartial.assign(size_t(std::max(fRightCount, 0)) + 1, 0);
    // Position i loses the first taps of the kernel, so the last ones are summed. Weights 1 2 3 2
    // 1 give 3 + 2 + 1 = 6 at i = 0 and 2 + 3 + 2 + 1 = 8 at i = 1, against a full sum of 9.
    for (int32_t i = 0; i < fLeftCount; ++i) {
        const int32_t taps = std::min(i + count - fLeftCount, count);
        int64_t s = 0;
        for (int32_t t = count - taps; t < count; ++t) s += kernel->weights[t];
        // These values are used as divisors, so a partial sum that cancels to zero has to be
        // replaced.
        fLeftPartial[size_t(i)] = uint32_t(EnsureNonZeroSum(int32_t(s)));
    }
    // The mirror case: j counts back from the last position, where the window loses its final
    // taps, so the first ones are summed.
    for (int32_t j = 0; j < fRightCount; ++j) {
        const int32_t taps = std::min(j + count - fRightCount, count);
        int64_t s = 0;
        for (int32_t t = 0; t < taps; ++t) s += kernel->weights[t];
        fRightPartial[size_t(j)] = uint32_t(EnsureNonZeroSum(int32_t(s)));
    }
}

OneDConvolution::~OneDConvolution() = default;

// Filters positions from..to-1 of one line. Strides let the same code serve rows, columns and
// tiles, and out points at position 0 of the line, not at position from. The whole input is read
// into scratch before the first output is written, so both may be the same line.
void OneDConvolution::ImageLine(const Pixel* in, int32_t inStride, int32_t length, Pixel* out, int32_t outStepBytes,
                                int32_t from, int32_t to, LineSum how) const {
    // Clipping to the line comes first because later indexing relies on 0 <= from < to <= length.
    from = std::max(from, 0);
    to = std::min(to, length);
    if (!fKernel || fKernel->count <= 0 || from >= to) return;
    const bool alphaWeighted = fAlphaMode == 1;
    const bool tenBit = kIs16Bit && fNormaliser.allPositive;
    const int32_t half = fKernel->half;
    const int32_t count = fKernel->count;

    // Contributions (taps) or their prefix sums (boxes), one entry more.
    // 8 bits: the line is padded with `lead` entries before it and `trail`
    // after it that add nothing (zero contributions, or prefix sums that stay
    // at their ends), so that every window, also one that reaches past the
    // ends of the line, is summed by the vector kernels: the sums of the
    // taps inside the line, as the per-position loops below form them.
    const int32_t lead = kIs16Bit ? 0 : std::max(half - 1, 0);
    const int32_t trail = kIs16Bit ? 0 : std::max(count - half, 0);
    std::vector<Lane4>& line = tLineScratch;
    const size_t lineSize = size_t(lead) + size_t(length) + size_t(trail) + 1;
    // The buffer may be longer than this line and hold values of an earlier one, so each entry the
    // windows can reach is written again below.
    if (line.size() < lineSize) line.resize(lineSize);
    if constexpr (!kIs16Bit) {
        const bool prefix = how == LineSum::kBoxes;
        Lane4* const start = line.data() + lead;
        kivconv::ActiveLineSumKernels().contributions(reinterpret_cast<const uint8_t*>(in),
                                                      inStride * int32_t(sizeof(Pixel)), length, alphaWeighted,
                                                      prefix, start[0].c);
        const Lane4 none{{0u, 0u, 0u, 0u}};
        // A window at position 0 starts half - 1 entries before the line, and those must add
        // nothing. For prefix sums zero is also the right start, since no pixel has been counted
        // yet.
        std::fill(line.data(), start, none);
        // Past the end, prefix sums repeat the line's total so that differences there are zero,
        // while plain contributions are zero themselves. In prefix form the fill starts one entry
        // later, because start[length] is the total.
        std::fill(start + length + (prefix ? 1 : 0), start + length + trail + 1, prefix ? start[length] : none);
    } else if (how == LineSum::kBoxes) {
        // Entry i holds the sum of the pixels before i, so pixels a..b sum to line[b + 1] -
        // line[a] whatever the box width.
        Lane4 run{{0u, 0u, 0u, 0u}};
        line[0] = run;
        for (int32_t i = 0; i < length; ++i) {
            const Lane4 c = Contribution(in[ptrdiff_t(i) * inStride], alphaWeighted, tenBit);
            for (int k = 0; k < 4; ++k) run.c[k] += c.c[k];
            line[size_t(i) + 1] = run;
        }
    } else {
        for (int32_t i = 0; i < length; ++i)
            line[size_t(i)] = Contribution(in[ptrdiff_t(i) * inStride], alphaWeighted, tenBit);
    }

    const int32_t boxes = int32_t(fBoxHeight.size());
    // Local copies: the pixel writes below may alias anything.
    const int32_t* weights = fKernel->weights;
    const int32_t* boxHeight = fBoxHeight.data();
    const int32_t* boxFirst = fBoxFirst.data();
    const int32_t* boxLast = fBoxLast.data();
    const Lane4* sums = line.data();
    const uint32_t* partial = fLeftPartial.data();
    const ConvolutionNormaliser normaliser = fNormaliser;
    const int32_t L = fLeftCount;
    // Positions from here to the end of the line have a window that may stick out on the right.
    // The value is also capped at to, which keeps the vector output inside the requested range.
    const int32_t interiorEnd = std::min(to, length - L);
    const int32_t shift = normaliser.shift;
    auto* outBytes = reinterpret_cast<uint8_t*>(out);

    // 8 bits: the sums of every position come from the vector kernels of
    // the active path, over the padded line.
    int32_t tapFirst = 0, tapEnd = 0;
    const Lane4* tapSums = nullptr;
    if constexpr (!kIs16Bit) {
        tapFirst = from;
        tapEnd = to;
        if (tapEnd > tapFirst) {
            std::vector<Lane4>& run = tTapScratch;
            if (run.size() < size_t(tapEnd - tapFirst)) run.resize(size_t(tapEnd - tapFirst));
            const kivconv::LineSumKernels& k = kivconv::ActiveLineSumKernels();
            // Points at the first tap of the window of position tapFirst. With half = 3 and lead =
            // 2, position 0 starts at index 0 of the padded line, two entries before the first
            // pixel.
            const uint32_t* first = line[size_t(tapFirst - (half - 1) + lead)].c;
            if (how == LineSum::kTaps) k.taps(first, weights, count, run[0].c, tapEnd - tapFirst);
            else k.boxes(first, boxHeight, boxFirst, boxLast, boxes, run[0].c, tapEnd - tapFirst);
            tapSums = run.data();
        }
    }
    // Outputs of the interior zone among them: the vector output kernels,
    // after the loop below.
    int32_t outFirst = 0, outEnd = 0;
    // Without the multiplier this range stays empty, and the loop below divides for every position
    // instead.
    if (tapSums && !tenBit && normaliser.useMultiplier) {
        outFirst = std::max(tapFirst, L);
        outEnd = std::min(tapEnd, interiorEnd);
    }

    for (int32_t p = from; p < to; ++p) {
        // Jumps over the range that the vector kernels write after the loop, then carries on with
        // the right border in the same iteration. An empty range never matches.
        if (p == outFirst && outEnd > outFirst) {
            p = outEnd;
            if (p >= to) break;
        }
        LineAcc v[4] = {0, 0, 0, 0};
        const int32_t base = p - (half - 1);
        // In the 16-bit build the range is 0..0, so this test fails for every position and the
        // sums are formed below.
        if (p >= tapFirst && p < tapEnd) {
            for (int c = 0; c < 4; ++c) v[c] = LineAcc(tapSums[p - tapFirst].c[c]);
        } else if (how == LineSum::kBoxes) {
            // The whole window lies inside the line, so the boxes need no clipping.
            if (base >= 0 && base + count <= length) {
                for (int32_t k = 0; k < boxes; ++k) {
                    const Lane4& hi = sums[base + boxLast[k] + 1];
                    const Lane4& lo = sums[base + boxFirst[k]];
                    const LineAcc h = LineAcc(boxHeight[k]);
                    // Subtracting in 32 bits first keeps the box sum right even if the running
                    // prefix sum has wrapped, provided the box sum itself fits.
                    for (int c = 0; c < 4; ++c) v[c] += h * LineAcc(hi.c[c] - lo.c[c]);
                }
            } else {
                for (int32_t k = 0; k < boxes; ++k) {
                    const int32_t lo = std::max(base + boxFirst[k], 0);
                    const int32_t hi = std::min(base + boxLast[k], length - 1);
                    // A narrow inner box can lie wholly outside the line while wider ones still
                    // overlap it.
                    if (lo > hi) continue;
                    const LineAcc h = LineAcc(boxHeight[k]);
                    for (int c = 0; c < 4; ++c) v[c] += h * LineAcc(sums[hi + 1].c[c] - sums[lo].c[c]);
                }
            }
        } else {
            // Keeps just the taps that land on the line. At p = 0 with half = 3, five taps and ten
            // pixels, base is -2, so taps 2 to 4 are summed, the same taps that make up the first
            // border divisor.
            const int32_t t0 = std::max(0, -base);
            const int32_t t1 = std::min(count, length - base);
            for (int32_t t = t0; t < t1; ++t) {
                const Lane4& q = sums[base + t];
                const LineAcc w = LineAcc(weights[t]);
                for (int c = 0; c < 4; ++c) v[c] += w * LineAcc(q.c[c]);
            }
        }

        // Normalise by zone.
        bool interior = false;
        uint64_t divisor = 0;
        // Selects the divisor by zone. The right border reads the left table by distance from the
        // last position, which fits kernels whose weights mirror around the centre. Since p is
        // below to, reaching the last branch means p >= length - L, so the index stays below L.
        if (p < L)
            divisor = partial[p];
        else if (p < interiorEnd)
            interior = true;
        else
            divisor = partial[std::max(length - 1 - p, 0)];
        auto normalise = [&](uint64_t x) -> uint64_t {
            return interior ? Interior(x, normaliser, shift) : x / divisor;
        };
        Pixel& o = *reinterpret_cast<Pixel*>(outBytes + ptrdiff_t(p) * outStepBytes);
        if (tenBit) {
            // Interior positions through the reciprocal of the kernel sum,
            // border positions divided by the sum of their taps.
            const uint64_t tenBitSums[4] = {uint64_t(v[0]), uint64_t(v[1]), uint64_t(v[2]), uint64_t(v[3])};
            const TwoDNormaliserEntry border{0, 0, uint32_t(divisor), false};
            o = TenBitSumsPixel(tenBitSums, interior ? fTenBitInterior : border, !alphaWeighted, !interior);
            continue;
        }
        if (!alphaWeighted) {
            o.b = Channel(std::min<uint64_t>(normalise(v[0]), uint64_t(kWhite)));
            o.g = Channel(std::min<uint64_t>(normalise(v[1]), uint64_t(kWhite)));
            o.r = Channel(std::min<uint64_t>(normalise(v[2]), uint64_t(kWhite)));
            o.a = Channel(kWhite);
            continue;
        }
        const uint64_t vA = v[3];
        // No coverage under the window gives an empty pixel; it also keeps vA from being a zero
        // divisor further down.
        if (vA == 0) {
            o = Pixel{};
            continue;
        }
        const uint64_t A = std::min<uint64_t>(normalise(vA), uint64_t(kWhite));
        // Coverage can be above zero and still round down to zero alpha; colour is dropped then
        // too.
        if (A == 0) {
            o = Pixel{};
            continue;
        }
        Channel ch[3];
        // At full alpha the colours are normalised like the alpha, by the weights. Otherwise they
        // are divided by the alpha sum, which undoes the weighting: with weights 1 2 1 and only
        // the centre opaque at colour 100, the colour sum is 200 and the alpha sum twice white, so
        // the result is 100 again.
        if (A == uint64_t(kWhite)) {
            for (int c = 0; c < 3; ++c) ch[c] = Channel(std::min<uint64_t>(normalise(v[c]), uint64_t(kWhite)));
        } else if constexpr (kIs16Bit) {
            for (int c = 0; c < 3; ++c)
                ch[c] = Channel(std::min<uint64_t>(uint64_t(v[c]) * uint64_t(kWhite) / vA, uint64_t(kWhite)));
        } else {
            // Works from the unrounded alpha sum rather than from A, so the rounding of alpha does
            // not carry over into the colours.
            const kivconv::StraightColours8 straight(vA);
            for (int c = 0; c < 3; ++c) ch[c] = straight(v[c]);
        }
        o.b = ch[0];
        o.g = ch[1];
        o.r = ch[2];
        o.a = Channel(A);
    }
    // Writes the interior positions that the loop jumped over. The window sums are still valid, as
    // nothing has touched the scratch since.
    if (outEnd > outFirst) {
        const kivconv::LineSumKernels& k = kivconv::ActiveLineSumKernels();
        (alphaWeighted ? k.alphaOut : k.opaqueOut)(tapSums[outFirst - tapFirst].c,
                                                   outBytes + ptrdiff_t(outFirst) * outStepBytes, outStepBytes,
                                                   outEnd - outFirst, normaliser.multiplier, normaliser.rounding,
                                                   shift);
    }
}

// The map counterpart of ImageLine: one 32-bit value per position, no alpha and no padding. Steps
// count values, not bytes, and the input is again read completely before any output is written.
void OneDConvolution::MapLine(const int32_t* in, int32_t inStep, int32_t length, int32_t* out, int32_t outStep,
                              int32_t from, int32_t to, LineSum how) const {
    from = std::max(from, 0);
    to = std::min(to, length);
    if (!fKernel || fKernel->count <= 0 || from >= to) return;
    const int32_t half = fKernel->half;
    const int32_t count = fKernel->count;
    std::vector<uint64_t>& line = tMapScratch;
    if (line.size() < size_t(length) + 1) line.resize(size_t(length) + 1);
    if (how == LineSum::kBoxes) {
        uint64_t run = 0;
        line[0] = 0;
        for (int32_t i = 0; i < length; ++i) {
            // Values are taken as unsigned, so one with the top bit set counts as a large weight.
            run += uint32_t(in[ptrdiff_t(i) * inStep]);
            line[size_t(i) + 1] = run;
        }
    } else {
        for (int32_t i = 0; i < length; ++i) line[size_t(i)] = uint32_t(in[ptrdiff_t(i) * inStep]);
    }
    const int32_t boxes = int32_t(fBoxHeight.size());
    const int32_t L = fLeftCount;
    const int32_t interiorEnd = std::min(to, length - L);
    for (int32_t p = from; p < to; ++p) {
        uint64_t v = 0;
        // The window starts here and may be negative or run past the end; both forms below clip it
        // for each position.
        const int32_t base = p - (half - 1);
        if (how == LineSum::kBoxes) {
            for (int32_t k = 0; k < boxes; ++k) {
                const int32_t lo = std::max(base + fBoxFirst[size_t(k)], 0);
                const int32_t hi = std::min(base + fBoxLast[size_t(k)], length - 1);
                if (lo <= hi) v += uint64_t(fBoxHeight[size_t(k)]) * (line[size_t(hi) + 1] - line[size_t(lo)]);
            }
        } else {
            const int32_t t0 = std::max(0, -base);
            const int32_t t1 = std::min(count, length - base);
            for (int32_t t = t0; t < t1; ++t) v += uint64_t(uint32_t(fKernel->weights[t])) * line[size_t(base + t)];
        }
        uint64_t r;
        // Uses the same three zones and the same border table as image lines. The interior needs
        // the shift that RunMapProcess stores together with the multiplier.
        if (p < L)
            r = v / fLeftPartial[size_t(p)];
        else if (p < interiorEnd)
            r = Interior(v, fNormaliser, fMapShift);
        else
            r = v / fLeftPartial[size_t(std::max(length - 1 - p, 0))];
        out[ptrdiff_t(p) * outStep] = int32_t(uint32_t(r));
    }
}

// The area's left and right limit the positions written along the row; the caller chooses rows
// within top and bottom.
void OneDConvolution::RowPass(const XGWorld& source, XGWorld& destination, int32_t row) {
    const PixelRowRef in = source.GetRow(row);
    const PixelRowRef out = destination.GetRow(row);
    ImageLine(in.row, 1, std::min(in.width, out.width), out.row, int32_t(sizeof(Pixel)), fArea.left, fArea.right,
              LineSum::kTaps);
}

namespace {

// Copies one source column (all rows) into the buffer; answers its length.
int32_t GatherColumn(const XGWorld& source, int32_t column, Pixel* buffer) {
    // The buffer must hold the full source height, even if the destination is shorter, because the
    // caller trims the length only afterwards.
    const int32_t height = source.GetHeight();
    const PixelRowRef top = source.GetRow(0);
    for (int32_t y = 0; y < height; ++y) buffer[y] = top.Below(y)[column];
    return height;
}

}  // namespace

void OneDConvolution::ColumnPass(const XGWorld& source, XGWorld& destination, int32_t column, Pixel* columnBuffer) {
    const int32_t length = std::min(GatherColumn(source, column, columnBuffer), destination.GetHeight());
    // Output starts at row 0 and advances by the row step in bytes, since ImageLine adds the
    // position itself.
    const PixelRowRef top = destination.GetRow(0);
    ImageLine(columnBuffer, 1, length, top.row + column, top.step, fArea.top, fArea.bottom, LineSum::kTaps);
}

// Transposes the access pattern: rows are copied into a tile, each tile column is filtered with a
// stride of kColumnTile, and the result is copied back row by row.
void OneDConvolution::ColumnTile(const XGWorld& source, XGWorld& destination, int32_t firstColumn, int32_t count,
                                 Pixel* inTile, Pixel* outTile, bool direct) const {
    // This method is not virtual, so a derived class stops it through PassesStopped instead of by
    // overriding.
    if (PassesStopped()) return;
    const int32_t length = std::min(source.GetHeight(), destination.GetHeight());
    const PixelRowRef in = source.GetRow(0);
    // Tile rows are kColumnTile pixels apart even when count is smaller, which keeps the stride
    // the same for the last, narrower tile.
    for (int32_t y = 0; y < length; ++y)
        std::copy_n(in.Below(y) + firstColumn, count, inTile + ptrdiff_t(y) * kColumnTile);
    // The virtual DefaultSum lets a stepped convolution use boxes here, while direct forces single
    // taps.
    const LineSum how = direct ? LineSum::kTaps : DefaultSum();
    for (int32_t j = 0; j < count; ++j)
        ImageLine(inTile + j, kColumnTile, length, outTile + j, int32_t(kColumnTile * sizeof(Pixel)), fArea.top,
                  fArea.bottom, how);
    const PixelRowRef out = destination.GetRow(0);
    const int32_t top = std::max<int32_t>(fArea.top, 0);
    const int32_t bottom = std::min<int32_t>(fArea.bottom, length);
    // Copies back just the rows that ImageLine wrote; the others in the tile still hold pixels of
    // an earlier tile.
    for (int32_t y = top; y < bottom; ++y)
        std::copy_n(outTile + ptrdiff_t(y) * kColumnTile, count, out.Below(y) + firstColumn);
}

// The common end of the image drivers. It prepares the normaliser for 8-bit results before any
// band starts, since the bands read it concurrently.
bool OneDConvolution::RunProcess(const XGWorld& source, XGWorld& destination, bool columns, bool direct) {
    fNormaliser.Prepare(8);
    // Sixteen-bit sums exceed what the multiplier form rounds exactly (for
    // kernels with negative weights; the others sum 10-bit channels).
    if constexpr (kIs16Bit) fNormaliser.useMultiplier = false;
    // Taken again after Prepare, which may have replaced a zero divisor.
    fTenBitInterior = ComputeEdgeReciprocal(fNormaliser.divisor);
    OneDConvolutionProcess process(fHost, &destination, &source, this, 16, columns, direct);
    process.Run();
    return process.IsAborted();
}

bool OneDConvolution::ConvolveRows(const XGWorld& source, XGWorld& destination) {
    return RunProcess(source, destination, false, false);
}

bool OneDConvolution::ConvolveColumns(const XGWorld& source, XGWorld& destination) {
    return RunProcess(source, destination, true, false);
}

// ---------------------------------------------------------------- SteppedConvolution

SteppedConvolution::SteppedConvolution(Host* host, ConvolutionKernel* kernel, const Rect& area, int32_t alphaMode,
                                       int32_t mode, const void* stopSource, int32_t mapPassSwitch, float contrast,
                                       int32_t contrastCentre)
    : OneDConvolution(host, kernel, area),
      fMode(mode),
      fModeFlag(mode != 0 && mode != 1 && mode != 5),
      fStopSource(stopSource),
      fMapPassSwitch(mapPassSwitch) {
    fAlphaMode = alphaMode;
    if (contrast != 0.0f) {
        const float c = contrast;
        // The curve is (c * x)^3 + c * x + 256, with x measured from the centre. For c = 0.0625, x
        // = 96 gives 216 + 6 + 256 = 478, x = -96 gives 34, and x = 128 gives 776, which is
        // clamped to 512.
        for (int32_t i = 0; i <= 256; ++i) {
            const auto x = static_cast<float>(i - contrastCentre);
            const float value = c * c * c * x * x * x + c * x + 256.0f;
            fResponse[i] = std::clamp(static_cast<int32_t>(value), 1, 512);
        }
        fHasResponse = true;
    }
    if (!kernel || kernel->count <= 0) return;
    fPeakWeight = kernel->weights[kernel->half - 1];
    int32_t previous = 0;
    // Only the first half is read and each box is mirrored, so the kernel must be symmetric.
    // Weights 1 2 3 2 1 become three boxes of height 1 over taps 0-4, 1-3 and 2-2, whose areas 5 +
    // 3 + 1 add up to the full sum of 9. Equal neighbours share a box, and a falling weight gives
    // a negative height.
    for (int32_t i = 0; i < kernel->half; ++i) {
        const int32_t w = kernel->weights[i];
        if (w == previous) continue;
        fBoxHeight.push_back(w - previous);
        fBoxFirst.push_back(i);
        fBoxLast.push_back(kernel->count - 1 - i);
        previous = w;
    }
    fBoxCount = int32_t(fBoxHeight.size());
    // At distance L from the border the full sum divides; the interior rule
    // starts one position further in.
    if (size_t(fLeftCount) >= fLeftPartial.size()) fLeftPartial.resize(size_t(fLeftCount) + 1);
    // For weights 1 2 3 2 1 the table is now 6, 8, 9, and L grows from 2 to 3. The base
    // constructor must have filled the partial sums before this.
    fLeftPartial[size_t(fLeftCount)] = fNormaliser.divisor;
    ++fLeftCount;
}

SteppedConvolution::~SteppedConvolution() = default;

void SteppedConvolution::RowPass(const XGWorld& source, XGWorld& destination, int32_t row) {
    // A stopped pass leaves the destination row as it was, and the driver does not report this as
    // an abort.
    if (ImagePassesStopped()) return;
    const PixelRowRef in = source.GetRow(row);
    const PixelRowRef out = destination.GetRow(row);
    ImageLine(in.row, 1, std::min(in.width, out.width), out.row, int32_t(sizeof(Pixel)), fArea.left, fArea.right,
              LineSum::kBoxes);
}

void SteppedConvolution::ColumnPass(const XGWorld& source, XGWorld& destination, int32_t column,
                                    Pixel* columnBuffer) {
    if (ImagePassesStopped()) return;
    const int32_t length = std::min(GatherColumn(source, column, columnBuffer), destination.GetHeight());
    const PixelRowRef top = destination.GetRow(0);
    ImageLine(columnBuffer, 1, length, top.row + column, top.step, fArea.top, fArea.bottom, LineSum::kBoxes);
}

void SteppedConvolution::MapRowPass(const ProcessMap& source, ProcessMap& destination, int32_t row) {
    // The response table stops only this pass; the column pass below does not look at it.
    if (fHasResponse || fStopSource || fMapPassSwitch != 0) return;
    const int32_t length = std::min(source.GetWidth(), destination.GetWidth());
    MapLine(source.GetRow(row), 1, length, destination.GetRow(row), 1, fArea.left, fArea.right, LineSum::kBoxes);
}

void SteppedConvolution::MapColumnPass(const ProcessMap& source, ProcessMap& destination, int32_t column) {
    if (fStopSource || fMapPassSwitch != 0) return;
    const int32_t length = std::min(source.GetHeight(), destination.GetHeight());
    std::vector<int32_t>& buffer = tMapColumn;
    // One buffer serves both directions: the gathered column fills the first half and the result
    // goes to the second.
    if (buffer.size() < size_t(length) * 2) buffer.resize(size_t(length) * 2);
    int32_t* in = buffer.data();
    int32_t* out = buffer.data() + length;
    for (int32_t y = 0; y < length; ++y) in[y] = source.GetRow(y)[column];
    const int32_t from = std::max<int32_t>(fArea.top, 0);
    const int32_t to = std::min<int32_t>(fArea.bottom, length);
    MapLine(in, 1, length, out, 1, from, to, LineSum::kBoxes);
    // Rows outside from..to were not computed and hold old scratch values, so they must not be
    // copied.
    for (int32_t y = from; y < to; ++y) destination.GetRow(y)[column] = out[y];
}

// The stop value is stored before the bands start because the passes read it, and it counts only
// when the mode flag is set. A kernel with too many boxes returns true, just as an abort does.
bool SteppedConvolution::ConvolveRows(const XGWorld& source, XGWorld& destination, const void* stopValue) {
    fNormaliser.Prepare(8);
    fStopValue = stopValue;
    if (!IsRunnable()) return true;
    return RunProcess(source, destination, false, false);
}

// Drops the result, so a caller that must notice an abort or a refusal needs the checked form.
void SteppedConvolution::ConvolveColumns(const XGWorld& source, XGWorld& destination, const void* stopValue) {
    ConvolveColumnsChecked(source, destination, stopValue);
}

bool SteppedConvolution::ConvolveColumnsChecked(const XGWorld& source, XGWorld& destination,
                                                const void* stopValue) {
    fNormaliser.Prepare(8);
    fStopValue = stopValue;
    if (!IsRunnable()) return true;
    return RunProcess(source, destination, true, false);
}

// Skips the box limit, since the tap form does not depend on the number of boxes.
bool SteppedConvolution::ConvolveRowsDirect(const XGWorld& source, XGWorld& destination) {
    return RunProcess(source, destination, false, true);
}

bool SteppedConvolution::ConvolveColumnsDirect(const XGWorld& source, XGWorld& destination) {
    return RunProcess(source, destination, true, true);
}

bool SteppedConvolution::RunMapProcess(const ProcessMap& source, ProcessMap& destination, bool columns,
                                       int32_t bits) {
    fNormaliser.Prepare(bits);
    fMapShift = 31 - bits;
    // Turns a last index into an end: a map of height 100 with bottom 99 gets bottom 100. The
    // change stays in fArea, and a repeated call with the same map finds nothing more to widen.
    if (source.GetHeight() == fArea.bottom + 1) fArea.bottom = int16_t(source.GetHeight());
    if (source.GetWidth() == fArea.right + 1) fArea.right = int16_t(source.GetWidth());
    if (!IsRunnable()) return true;
    // Lines run across the area: a column pass walks left to right, a row pass top to bottom.
    const int32_t first = columns ? fArea.left : fArea.top;
    const int32_t end = columns ? fArea.right : fArea.bottom;
    OneDConvolutionProcessMapProcess process(fHost, &destination, &source, this, columns, first, end);
    process.Run();
    // Asks the host once more after the bands have finished, so a cancel that no band picked up
    // still makes the result true.
    const bool cancelled = fHost && fHost->ReportProgress(0, 0, false);
    return process.IsAborted() || cancelled;
}

bool SteppedConvolution::ConvolveMapRows(const ProcessMap& source, ProcessMap& destination, const void* stopValue,
                                         int32_t bits) {
    fStopValue = stopValue;
    return RunMapProcess(source, destination, false, bits);
}

bool SteppedConvolution::ConvolveMapColumns(const ProcessMap& source, ProcessMap& destination,
                                            const void* stopValue, int32_t bits) {
    fStopValue = stopValue;
    return RunMapProcess(source, destination, true, bits);
}

// ---------------------------------------------------------------- processes

namespace {

// The lines of a pass that exist in both worlds.
void ClipLines(const XGWorld* a, const XGWorld* b, bool columns, int32_t& first, int32_t& end) {
    // A missing world or one without pixels leaves the limit at 0, so the pass ends up with no
    // lines.
    int32_t limit = 0;
    if (a && b && a->HasPixels() && b->HasPixels())
        limit = columns ? std::min(a->GetWidth(), b->GetWidth()) : std::min(a->GetHeight(), b->GetHeight());
    first = std::max(first, 0);
    end = std::min(end, limit);
}

// Area rows 10 to 50 on worlds 40 rows high give 30 lines. This is a free function because it runs
// while the process's base class is still being constructed.
int32_t PassLineCount(const OneDConvolution* c, const XGWorld* d, const XGWorld* s, bool columns) {
    const Rect& area = c->GetArea();
    int32_t first = columns ? area.left : area.top;
    int32_t end = columns ? area.right : area.bottom;
    ClipLines(d, s, columns, first, end);
    return std::max(end - first, 0);
}

int32_t PassFirstLine(const OneDConvolution* c, bool columns) {
    const Rect& area = c->GetArea();
    // Has to clip the start in the same way as ClipLines, or the line count would belong to a
    // different first line.
    return std::max<int32_t>(columns ? area.left : area.top, 0);
}

}  // namespace

void OneDConvolutionLineSequence::Run() {
    if (fColumns) {
        // Columns in tiles of up to kColumnTile: every source and destination
        // row is touched once per tile, not once per column.
        const size_t height = size_t(std::max(fSourceWorld->GetHeight(), fDestinationWorld->GetHeight()));
        std::vector<Pixel>& tiles = tColumnTiles;
        if (tiles.size() < height * kColumnTile * 2) tiles.resize(height * kColumnTile * 2);
        for (int32_t first = fFirstLine; first <= fLastLine; first += kColumnTile) {
            // fLastLine is inclusive, hence the + 1; a band of 20 columns runs as tiles of 16 and
            // 4.
            const int32_t count = std::min(kColumnTile, fLastLine + 1 - first);
            // Checks each column number of the tile, as the row loop does for rows, before any of
            // it is filtered. Tiles already finished stay in the destination.
            for (int32_t line = first; line < first + count; ++line)
                if (CheckAbortAt(line, 32)) return;
            fConvolution->ColumnTile(*fSourceWorld, *fDestinationWorld, first, count, tiles.data(),
                                     tiles.data() + height * kColumnTile, fDirect);
        }
        return;
    }
    for (int32_t line = fFirstLine; line <= fLastLine; ++line) {
        if (CheckAbortAt(line, 32)) return;
        if (fDirect) {
            // The qualified name bypasses virtual dispatch, so a stepped convolution runs the base
            // class's tap form here.
            fConvolution->OneDConvolution::RowPass(*fSourceWorld, *fDestinationWorld, line);
        } else {
            fConvolution->RowPass(*fSourceWorld, *fDestinationWorld, line);
        }
    }
}

// The band count is at least 1 even if no processors are reported, and never more than the
// processors or requestedBands allow beyond that.
OneDConvolutionProcess::OneDConvolutionProcess(Host* host, XGWorld* destination, const XGWorld* source,
                                               OneDConvolution* convolution, int32_t requestedBands, bool columns,
                                               bool direct)
    : FilterProcess(host, destination, source, std::min(std::max(GetProcessorCount(), 1), requestedBands),
                    PassLineCount(convolution, destination, source, columns), PassFirstLine(convolution, columns)),
      fConvolution(convolution),
      fColumns(columns),
      fDirect(direct) {}

void OneDConvolutionProcess::Run() {
    // Every job gets the same convolution and worlds; the bands differ only in their line ranges,
    // so no two of them write the same row or column.
    fAborted = RunBandJobs<OneDConvolutionLineSequence>(*this, GetPool(), fHost, [&](OneDConvolutionLineSequence& job) {
        job.Bind(this);
        job.fConvolution = fConvolution;
        job.fSourceWorld = fSource;
        job.fDestinationWorld = fDestination;
        job.fColumns = fColumns;
        job.fDirect = fDirect;
    });
}

void OneDConvolutionProcessMapLineSequence::Run() {
    // Map columns go one at a time through a gathered buffer rather than in tiles.
    for (int32_t line = fFirstLine; line <= fLastLine; ++line) {
        if (CheckAbortAt(line, 32)) return;
        if (fColumns)
            fConvolution->MapColumnPass(*fSourceMap, *fDestinationMap, line);
        else
            fConvolution->MapRowPass(*fSourceMap, *fDestinationMap, line);
    }
}

OneDConvolutionProcessMapProcess::OneDConvolutionProcessMapProcess(Host* host, ProcessMap* destination,
                                                                   const ProcessMap* source,
                                                                   SteppedConvolution* convolution, bool columns,
                                                                   int32_t first, int32_t end)
    : HostDependent(host),
      fConvolution(convolution),
      fColumns(columns),
      fDestinationMap(destination),
      fSourceMap(source) {
    // Decided once here because the number of bands depends on it: without a pool there is a
    // single band.
    fRunInPool = RenderPoolFor(host) != nullptr;
    const int32_t bands = fRunInPool ? std::max(GetProcessorCount(), 1) : 1;
    // Only lines that exist in both maps.
    const int32_t limit = columns ? std::min(source->GetWidth(), destination->GetWidth())
                                  : std::min(source->GetHeight(), destination->GetHeight());
    first = std::max(first, 0);
    end = std::min(end, limit);
    // An area outside the maps gives a negative difference, which is raised to 0 lines.
    SplitLines(std::max(end - first, 0), bands, first, false);
}

void OneDConvolutionProcessMapProcess::Run() {
    MultiProcessor* pool = fRunInPool ? RenderPoolFor(fHost) : nullptr;
    fAborted = RunBandJobs<OneDConvolutionProcessMapLineSequence>(
        *this, pool, fHost, [&](OneDConvolutionProcessMapLineSequence& job) {
            // The host is handed over field by field, as these jobs are not bound to a
            // FilterProcess.
            job.fHost = fHost;
            job.fConvolution = fConvolution;
            job.fSourceMap = fSourceMap;
            job.fDestinationMap = fDestinationMap;
            job.fColumns = fColumns;
        });
}

KIV_END_DEPTH
