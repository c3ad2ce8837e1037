/*
 * Turns destination rows into averaged samples of a source world, with mapped positions and boxes
 * held in 1/256 pixel units. The constructors settle the sub-frame and mapper counts first, then
 * Init fixes modes and the source rectangle, and BuildMappers comes last because it reads what
 * Init stored. RenderRow has the mappers map the row, then either shifts whole rows through
 * ShiftKernel or samples column by column. The per-column samplers read the row state left in the
 * mappers, so they are valid only after that mapping. Quad rows bypass the mappers and take their
 * points from the caller.
 */
#include "BackEnd/Sampling/MotionBlurResample.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <stdexcept>
#include <string>

#include "XPlatform/Classes/XGWorld.h"
#include "BackEnd/Sampling/ShiftKernel.h"
#include "BackEnd/HostServices/Host.h"

KIV_BEGIN_DEPTH

namespace {

constexpr Pixel kClear{};

// The average of n sub-frames of one unit of area each: colours from the
// samples that had alpha, alpha the mean over all n.
void SubFrameAverage(const AreaAccumulator& acc, int32_t n, Pixel& out) {
    // With no alpha gathered there is no colour to average, so the pixel is clear whatever n is.
    if (acc.alphaWeight == 0) {
        out = kClear;
        return;
    }
    acc.GetAverage(out);
    // GetAverage supplies the colours, but its alpha is replaced: dividing by n rather than by the
    // samples added lets skipped, clear sub-frames thin the result. At 8 bits a weightedAlpha of
    // 131072 with n = 4 gives 131072 x 255 / 262144 = 127.
    const uint64_t a = uint64_t(acc.weightedAlpha) * uint64_t(kWhite) / (uint64_t(n) * 65536u);
    out.a = Channel(std::min<uint64_t>(a, uint64_t(kWhite)));
}

// (s / v) through the reciprocal of v: r = floor(2^23 / v) with the
// correction term k = 255 x (2^23 - v x r); exact division once k reaches
// 2^23.  At most one above the exact quotient, never below its floor.
uint64_t ReciprocalQuotient(uint64_t s, uint64_t v) {
    // A zero divisor yields white instead of dividing. DivideChannel reaches this at 8 bits for
    // areas up to 64, where (area x 255) >> 14 is 0.
    if (v == 0) return uint64_t(kWhite);
    constexpr uint64_t kOne = uint64_t(1) << 23;
    const uint64_t r = kOne / v;
    const uint64_t k = 255u * (kOne - v * r);
    // For v = 1020, r is 8224 and the remainder 128, so k = 32640 and the shift replaces a
    // division. For v = 300000 the remainder is 288608, k exceeds 2^23 and the plain division is
    // used.
    if (k < kOne) return (r * s + k) >> 23;
    return s / v;
}

Channel DivideChannel(uint64_t sum, uint64_t area) {
    uint64_t q;
    if constexpr (kIs16Bit) {
        // Adding half the area before dividing rounds to nearest; an area of 0 gives white.
        q = area ? (sum + area / 2) / area : uint64_t(kWhite);
    } else if (area > 16777215u) {
        // From 256 whole pixels of area (16777216) upwards both terms lose more low bits before
        // dividing. The ratio is still sum x 256 / (area x 255), the same as in the branch below.
        const uint64_t v = ((area >> 8) * 255u) >> 8;
        q = v ? (sum >> 8) / v : uint64_t(kWhite);
    } else {
        // One whole pixel of value 200 has sum 13107200 and area 65536: 204800 over 1020, which
        // comes out as 200. The shifts by 6 and 14 differ by 8 bits, and that supplies the factor
        // 256.
        q = ReciprocalQuotient(sum >> 6, (area * 255u) >> 14);
    }
    return Channel(std::min<uint64_t>(q, uint64_t(kWhite)));
}

// The colour of an inside opaque box: the area's divisor for large areas is
// ((A >> 8) x 255) >> 6 with the same reciprocal quotient.
Channel DivideOpaqueChannel(uint64_t sum, uint64_t area) {
    if constexpr (!kIs16Bit) {
        if (area > 16777215u)
            return Channel(std::min<uint64_t>(ReciprocalQuotient(sum >> 6, ((area >> 8) * 255u) >> 6), 255u));
    }
    return DivideChannel(sum, area);
}

}  // namespace

void DivideSums(Pixel& out, const uint64_t sums[4], uint64_t area) {
    out.b = DivideChannel(sums[0], area);
    out.g = DivideChannel(sums[1], area);
    out.r = DivideChannel(sums[2], area);
    out.a = DivideChannel(sums[3], area);
}

// Takes 8 floats of rectangles for each mapper, counted after clamping: blur kind 1 with exponent
// 2 gives 4 sub-frames and 5 mappers, so 40 floats are read. The counts must be set before Init,
// which derives fMulti from them and checks mode 4 against them.
MotionBlurResample::MotionBlurResample(Host* host, const XGWorld* source, int32_t destinationHeight,
                                       int32_t destinationWidth, int32_t exponent, int32_t subFrameCount,
                                       int32_t blurKind, const float* rectangles, const kivgeom::QuadRect& sourceRect,
                                       int32_t samplingMode, const ResampleEdgeOptions* edges,
                                       const XGWorld* destination)
    : BaseResample(host, source, destination, true, destinationWidth) {
    fBlurKind = blurKind;
    if (blurKind == 3) {
        // Blur kind 3 takes any count from 1 to 16, not just powers of two, and the exponent has
        // no part in it.
        fMapperCount = fSubFrames = std::clamp(subFrameCount, 1, kMaxMappers);
        fExponent = std::max(exponent, 0);
    } else {
        // The extra mapper of blur kinds other than 0 counts against the 16.
        fExponent = std::clamp(exponent, 0, blurKind != 0 ? 3 : 4);
        // Exponent 3 with a non-zero blur kind gives 8 sub-frames and 9 mappers; exponent 4 would
        // need 17, one above kMaxMappers.
        fSubFrames = 1 << fExponent;
        fMapperCount = blurKind != 0 ? fSubFrames + 1 : fSubFrames;
    }
    Init(destination, destinationHeight, destinationWidth, sourceRect, samplingMode, edges);
    BuildMappers(rectangles, false);
}

// All mappers share one set of 8 floats here, and no extra mapper is added, so the exponent may
// reach 4 for any blur kind. Blur kind 3 also takes its count from the exponent in this form.
MotionBlurResample::MotionBlurResample(Host* host, const XGWorld* source, int32_t destinationHeight,
                                       int32_t destinationWidth, int32_t exponent, int32_t blurKind,
                                       const float corners[8], const kivgeom::QuadRect& sourceRect,
                                       int32_t samplingMode, const ResampleEdgeOptions* edges,
                                       const XGWorld* destination)
    : BaseResample(host, source, destination, true, destinationWidth) {
    fBlurKind = blurKind;
    fExponent = exponent;
    // Draft quality replaces blur kinds 1 and 2 by kind 0 with 8 sub-frames, whatever exponent was
    // passed. GetBlurKind and GetExponent then report the replaced values.
    if (host && host->GetQuality() == 1 && (blurKind == 1 || blurKind == 2)) {
        fBlurKind = 0;
        fExponent = 3;
    }
    fExponent = std::clamp(fExponent, 0, 4);
    fMapperCount = fSubFrames = 1 << fExponent;
    Init(destination, destinationHeight, destinationWidth, sourceRect, samplingMode, edges);
    BuildMappers(corners, true);
}

MotionBlurResample::MotionBlurResample(Host* host, const XGWorld* source, int32_t destinationWidth,
                                       int32_t exponent, int32_t blurKind, const kivgeom::QuadRect& sourceRect,
                                       int32_t samplingMode, const ResampleEdgeOptions* edges,
                                       const XGWorld* destination)
    : BaseResample(host, source, destination, true, destinationWidth) {
    // Init refuses mode 4 only when there are several mappings, so a single sub-frame would pass
    // it. The quad samplers have no straight-sum path, hence the separate test.
    if (samplingMode == 4)
        throw std::invalid_argument(
            "motion-blur resampler: straight sums (sampling mode 4) need a rectangle mapper; a distortion map is "
            "sampled in modes 0, 1 or 2");
    fBlurKind = blurKind;
    fExponent = std::clamp(exponent, 0, blurKind != 0 ? 3 : 4);
    // fMapperCount holds the sub-frame count although no mapper is built, because Init derives
    // fMulti from it. HasMappers, not GetMapperCount, tells whether GetMapper may be called.
    fMapperCount = fSubFrames = 1 << fExponent;
    // Must be set before Init, which otherwise allocates the scratch and accumulator rows. The
    // height of -1 passed next stands for no destination height.
    fDistortionForm = true;
    Init(destination, -1, destinationWidth, sourceRect, samplingMode, edges);
}

MotionBlurResample::~MotionBlurResample() = default;

// Exponent 0 with blur kind 0 makes 1 << 0 = 1 sub-frame, and the null edge options leave the edge
// mode at 0 and smoothing off.
MultiPlaneResample::MultiPlaneResample(Host* host, const XGWorld* source, int32_t destinationWidth,
                                       const kivgeom::QuadRect& sourceRect, int32_t samplingMode)
    : MotionBlurResample(host, source, destinationWidth, 0, 0, sourceRect, samplingMode, nullptr, nullptr) {}

MultiPlaneResample::~MultiPlaneResample() = default;

void MotionBlurResample::Init(const XGWorld* destination, int32_t destinationHeight, int32_t destinationWidth,
                              const kivgeom::QuadRect& sourceRect, int32_t samplingMode,
                              const ResampleEdgeOptions* edges) {
    (void)destination;
    // Straight sums (mode 4) need boxes the mapper keeps inside the source;
    // no caller builds them here.
    if (samplingMode < 0 || samplingMode == 3 || samplingMode > 4)
        throw std::invalid_argument("motion-blur resampler: sampling mode " + std::to_string(samplingMode) +
                                    " is not one of 0 (alpha-weighted), 1 (opaque), 2 (clear test) or 4 "
                                    "(straight sums)");
    // SampleSumBoxAt divides by mapper 0's area and has no sub-frame variant, so RenderRow relies
    // on mode 4 never arriving with several mappers.
    if (samplingMode == 4 && fMapperCount > 1)
        throw std::invalid_argument("motion-blur resampler: straight sums (sampling mode 4) sample one mapping; " +
                                    std::to_string(fMapperCount) + " sub-frame mappings were asked for");
    fDestinationWidth = std::max(destinationWidth, 0);
    fDestinationHeight = destinationHeight;
    fMulti = fMapperCount > 1;
    fSamplingMode = samplingMode;
    SetOpaqueSource(samplingMode == 1);
    fSourceRect = sourceRect;
    if (edges) {
        fMapperOption = edges->mapperOption;
        // mapperOption is taken over even when edge handling is off; smoothing, edge mode and
        // background are not, and keep their defaults. Smoothing is also dropped while the host
        // renders fields.
        if (edges->edgeHandling) {
            fSmoothing = edges->edgeSmoothing != 0 && !(fHost && fHost->IsRenderingFields());
            fEdgeMode = edges->fillBackground ? 1 : 3;
            if (fEdgeMode == 1) fBackground = edges->background;
        }
    }
    SetSourceRect();
    // The scratch and accumulator rows serve the mappers' translated rows;
    // the distortion-map form has none.
    if (!fDistortionForm) {
        fScratch.assign(size_t(fDestinationWidth), kClear);
        fAccumulators.assign(size_t(fDestinationWidth), AreaAccumulator{});
    }
}

// Runs once per resampler: it reads fWidth and fHeight as the world size and then overwrites them
// with the right and bottom ends of the rectangle. A second call would take the cropped size for
// the world. From here on fWidth and fHeight are exclusive limits in world coordinates, not the
// extent of the rectangle.
void MotionBlurResample::SetSourceRect() {
    const int32_t worldWidth = fWidth, worldHeight = fHeight;
    // The rectangle is kept inside the world: no sampler reads beyond it.
    const float left = std::clamp(fSourceRect.x0, 0.0f, float(worldWidth));
    const float right = std::clamp(fSourceRect.x1, 0.0f, float(worldWidth));
    const float top = std::clamp(fSourceRect.y0, 0.0f, float(worldHeight));
    const float bottom = std::clamp(fSourceRect.y1, 0.0f, float(worldHeight));
    const float minX = std::min(left, right), maxX = std::max(left, right);
    const float minY = std::min(top, bottom), maxY = std::max(top, bottom);
    // Tested on the rectangle as given, before clamping, so a negative left or top edge also
    // counts as partial, while one reaching past the right or bottom does not.
    fPartialRect = fSourceRect.x0 != 0.0f || fSourceRect.y0 != 0.0f || fSourceRect.x1 < float(worldWidth) ||
                   fSourceRect.y1 < float(worldHeight);
    // Whole-pixel limits round outwards and the 1/256 limits keep the fraction. For x from 10.5 to
    // 20.25 the columns are 10 to 20, fMinX is 2688 and fMaxX is 5184.
    fFirstColumn = int32_t(minX);
    fFirstRow = int32_t(minY);
    fWidth = int32_t(std::ceil(maxX));
    fHeight = int32_t(std::ceil(maxY));
    fLastColumn = fWidth - 1;
    fLastRow = fHeight - 1;
    fMinX = int32_t(minX * 256.0f);
    fMinY = int32_t(minY * 256.0f);
    fMaxX = int32_t(maxX * 256.0f);
    fMaxY = int32_t(maxY * 256.0f);
}

// Needs fSourceRect, fPartialRect and fMapperOption from Init, and a mapper count of at least 1,
// since the box size is read from mapper 0 at the end. Corner sampling is turned off in draft
// quality.
void MotionBlurResample::BuildMappers(const float* corners, bool sameCorners) {
    const bool cornerSampling = !(fHost && fHost->GetQuality() == 1);
    fMappers.reserve(size_t(fMapperCount));
    for (int32_t i = 0; i < fMapperCount; ++i) {
        const float* c = sameCorners ? corners : corners + 8 * i;
        fMappers.push_back(std::make_unique<RectangleMapper>(c, fSourceRect, std::max(fDestinationHeight, 0),
                                                             fDestinationWidth, cornerSampling, fMapperOption != 0,
                                                             fPartialRect));
    }
    // Mapper 0's box serves SampleBoxAt, SampleOpaqueBoxAt and the mode 4 divisor whichever mapper
    // index they get; AddSubFrameBox asks its own mapper instead.
    fMappers[0]->GetBoxSize(fBoxWidth0, fBoxHeight0, fBoxArea0);
}

// With several mappers the target is the scratch row, reused from one sub-frame to the next.
// Without the clearing, uncovered columns would carry the previous sub-frame's pixels into the
// average.
void MotionBlurResample::FillOutside(Pixel* out, int32_t first, int32_t end) const {
    if (first >= end) return;
    if (fEdgeMode == 1)
        std::fill(out + first, out + end, fBackground);
    else if (fMulti)
        std::fill(out + first, out + end, kClear);
}

void MotionBlurResample::FillTranslatedRow(const RectangleMapper& mapper, int32_t row, Pixel* out) const {
    const TranslationRecord& t = mapper.GetTranslation();
    const int32_t W = fDestinationWidth;
    const bool whole = t.kind == kWholePixels || t.kind == kHorizontalFraction;
    // With a vertical fraction the row is the upper one of a blended pair, so -1 is accepted: its
    // lower partner, row 0, is still inside. Whole-row kinds need the row itself inside.
    const int32_t sourceRow = row + (whole ? t.rowOffset : t.floorRowOffset);
    const bool rowInside = whole ? sourceRow >= 0 && sourceRow < fHeight : sourceRow >= -1 && sourceRow <= fHeight - 1;
    const bool pairColumns = t.kind == kHorizontalFraction || t.kind == kBothFractions;
    const int32_t c = pairColumns ? t.floorColumnOffset : t.columnOffset;
    // The first column follows the same rule. With c = -3 a whole-pixel shift starts at column 3,
    // which maps to source column 0; a blended pair starts at column 2, whose left partner is -1
    // and right partner 0.
    const int32_t first = pairColumns ? (c < -1 ? -c - 1 : 0) : (c < 0 ? -c : 0);
    // The last column filled maps to source column fWidth - 1. With fWidth 100, c = -3 and W =
    // 200, end is 103.
    const int32_t end = std::min(fWidth - c, W);
    if (!rowInside || first >= end) {
        FillOutside(out, 0, W);
        return;
    }
    // The kernel is initialised for one kind of shift, given the background when the edge mode
    // fills, and then run. Output starts at column first and source columns at first + c, so both
    // advance together over n pixels.
    ShiftKernel kernel;
    const int32_t n = end - first;
    switch (t.kind) {
        case kWholePixels:
            kernel.InitCopy(*fSource, fSamplingMode, fEdgeMode, fSmoothing);
            if (fEdgeMode == 1) kernel.SetBackground(fBackground);
            kernel.CopyRow(out + first, sourceRow, first + c, n);
            break;
        case kVerticalFraction:
            kernel.InitPair(t.rowWeight, *fSource, fSamplingMode, fEdgeMode, fSmoothing);
            if (fEdgeMode == 1) kernel.SetBackground(fBackground);
            kernel.BlendRows(out + first, sourceRow, first + c, n);
            break;
        case kHorizontalFraction:
            kernel.InitPair(t.columnWeight, *fSource, fSamplingMode, fEdgeMode, fSmoothing);
            if (fEdgeMode == 1) kernel.SetBackground(fBackground);
            kernel.BlendColumns(out + first, sourceRow, first + c, n);
            break;
        default:
            if (fSmoothing) {
                kernel.InitSmoothBilinear(t.columnWeight, t.rowWeight, *fSource, fSamplingMode, fEdgeMode);
                if (fEdgeMode == 1) kernel.SetBackground(fBackground);
                kernel.BlendBilinearSmoothed(out + first, sourceRow, first + c, n);
            } else {
                kernel.InitBilinear(t.topLeft, t.topRight, t.bottomLeft, t.bottomRight, *fSource, fSamplingMode,
                                    fEdgeMode);
                if (fEdgeMode == 1) kernel.SetBackground(fBackground);
                kernel.BlendBilinear(out + first, sourceRow, first + c, n);
            }
            break;
    }
    // The kernels clip to the world; columns of the world beyond the source
    // rectangle never map here because translations need the whole world.
    FillOutside(out, 0, first);
    FillOutside(out, end, W);
}

// Clears the accumulators, then fills the scratch row and adds it once per sub-frame. The loop
// stops at fSubFrames, so the extra mapper is not averaged. All destination columns are written,
// unlike on the per-pixel path.
void MotionBlurResample::AccumulateTranslatedRows(int32_t row, Pixel* out) {
    const int32_t W = fDestinationWidth;
    for (auto& acc : fAccumulators) acc.Clear();
    for (int32_t i = 0; i < fSubFrames; ++i) {
        FillTranslatedRow(*fMappers[size_t(i)], row, fScratch.data());
        for (int32_t c = 0; c < W; ++c) fAccumulators[size_t(c)].AddPixel(fScratch[size_t(c)]);
    }
    for (int32_t c = 0; c < W; ++c) SubFrameAverage(fAccumulators[size_t(c)], fSubFrames, out[c]);
}

// Mapping comes first for all mappers, because the choice of path and the column range depend on
// all of them. The range is the union of their spans, so a column inside it may still be missed by
// some sub-frames.
void MotionBlurResample::RenderRow(int32_t row, Pixel* out) {
    if (fMappers.empty())
        throw std::logic_error("motion-blur resampler: the distortion-map form renders through SampleQuadRow and "
                               "AccumulateQuadRow, not RenderRow");
    // Starting with an empty range, first at the width and last at 0, lets mappers with no span
    // leave the loop below with nothing to do.
    int32_t first = fDestinationWidth, last = 0;
    bool allTranslations = true;
    for (auto& m : fMappers) {
        m->MapRow(row, false);
        m->ComputeRowSpan(row);
        first = std::min(first, m->spanStart);
        last = std::max(last, m->spanEnd);
        allTranslations = allTranslations && m->GetTranslation().kind != kNoTranslation;
    }
    // One mapper that is not a translation sends the whole row to per-pixel sampling, even if the
    // others could be shifted.
    if (allTranslations) {
        if (fMulti)
            AccumulateTranslatedRows(row, out);
        else
            FillTranslatedRow(*fMappers[0], row, out);
        return;
    }
    const bool draft = fHost && fHost->GetQuality() == 1;
    if (fMulti && fBlurKind == 4 && !draft) return;  // no per-pixel path for several sub-frames
    for (int32_t c = first; c < last; ++c) {
        Pixel& p = out[c];
        // Draft quality takes nearest samples whatever the sampling mode is, so neither the clear
        // test nor the opaque path applies.
        if (draft) {
            if (fMulti)
                SampleNearestSubFrames(p, c);
            else
                SampleNearestAt(p, c, 0);
        } else if (!fMulti) {
            if (fSamplingMode == 1) {
                SampleOpaqueBoxAt(p, c, 0);
            } else if (fSamplingMode == 2) {
                int32_t x, y;
                // The clear test looks at the mapped start point alone, not the whole box, and
                // takes y before x. Without a transparency map mode 2 samples as mode 0 does.
                MappedPosition(c, 0, x, y);
                if (GetTransparencyMap() && GetTransparencyMap()->IsClearAt(y, x))
                    p = kClear;
                else
                    SampleBoxAt(p, c, 0);
            } else if (fSamplingMode == 4) {
                SampleSumBoxAt(p, c, 0);
            } else {
                SampleBoxAt(p, c, 0);
            }
        } else if (fSamplingMode == 1) {
            SampleOpaqueBoxSubFrames(p, c);
        } else {
            SampleBoxSubFrames(p, c, fSamplingMode == 2);
        }
    }
}

// A position is a per-column term plus a per-row offset. The offsets rowX and rowY belong to the
// row last given to MapRow, so a sampler called without it would use another row's position.
void MotionBlurResample::MappedPosition(int32_t c, int32_t mapper, int32_t& x, int32_t& y) const {
    const RectangleMapper& m = *fMappers[size_t(mapper)];
    x = m.ColumnX()[c] + m.rowX;
    y = m.ColumnY()[c] + m.rowY;
}

bool MotionBlurResample::InSpan(int32_t c, int32_t mapper) const {
    const RectangleMapper& m = *fMappers[size_t(mapper)];
    return c >= m.spanStart && c < m.spanEnd;
}

void MotionBlurResample::SampleNearestAt(Pixel& out, int32_t c, int32_t mapper) const {
    int32_t x, y;
    MappedPosition(c, mapper, x, y);
    // Dividing by 256 turns the position into a pixel index: x = 700 picks column 2. The limits
    // are whole pixels, so a partly covered border pixel of the source rectangle counts in full.
    const int32_t X = x / 256, Y = y / 256;
    if (X >= fFirstColumn && X <= fLastColumn && Y >= fFirstRow && Y <= fLastRow)
        out = SourceRow(Y)[X];
    else
        out = kClear;
}

void MotionBlurResample::SampleNearestSubFrames(Pixel& out, int32_t c) const {
    AreaAccumulator acc;
    for (int32_t i = 0; i < fSubFrames; ++i) {
        Pixel p;
        SampleNearestAt(p, c, i);
        // Clear samples are left out of the accumulator but still count in n, so they lower alpha
        // without darkening the colour.
        if (p.a != 0) acc.AddPixel(p);
    }
    SubFrameAverage(acc, fSubFrames, out);
}

void MotionBlurResample::SampleBoxAt(Pixel& out, int32_t c, int32_t mapper) const {
    int32_t x, y;
    MappedPosition(c, mapper, x, y);
    SampleRect(out, y, y + fBoxHeight0, x, x + fBoxWidth0);
}

void MotionBlurResample::SampleOpaqueBoxAt(Pixel& out, int32_t c, int32_t mapper) const {
    int32_t x, y;
    MappedPosition(c, mapper, x, y);
    const int32_t x1 = x + fBoxWidth0, y1 = y + fBoxHeight0;
    // Three cases follow: a box wholly outside is clear, one strictly inside is summed directly,
    // and the rest are clipped. A box ending exactly at fMaxX takes the clipped path.
    if (x1 < fMinX || x >= fMaxX || y1 < fMinY || y >= fMaxY) {
        out = kClear;
        return;
    }
    if (x1 < fMaxX && x >= fMinX && y1 < fMaxY && y >= fMinY) {
        // Colours straight over the box, divided once by mapper 0's area.
        uint64_t sums[4];
        SumBox(x, x1, y, y1, sums);
        const uint64_t area = uint64_t(fBoxArea0);
        out.b = DivideOpaqueChannel(sums[0], area);
        out.g = DivideOpaqueChannel(sums[1], area);
        out.r = DivideOpaqueChannel(sums[2], area);
        out.a = Channel(kWhite);
        return;
    }
    AreaAccumulator acc;
    AddClippedOpaqueBox(x, fBoxWidth0, y, fBoxHeight0, acc);
    acc.GetAverage(out);
}

// The box is half open and must lie inside the source, as there is no bounds check. An empty or
// inverted box gives zero sums.
void MotionBlurResample::SumBox(int32_t x0, int32_t x1, int32_t y0, int32_t y1, uint64_t sums[4]) const {
    sums[0] = sums[1] = sums[2] = sums[3] = 0;
    if (x1 <= x0 || y1 <= y0) return;
    // Subtracting 1 before the shift keeps a box that ends on a pixel boundary from reading the
    // next pixel. From x0 = 128 to x1 = 640 it covers columns 0 to 2 with weights 128, 256 and
    // 128.
    const int32_t c0 = x0 >> 8, c1 = (x1 - 1) >> 8, r0 = y0 >> 8, r1 = (y1 - 1) >> 8;
    for (int32_t r = r0; r <= r1; ++r) {
        const uint64_t wy = uint64_t(std::min(y1, (r + 1) * 256) - std::max(y0, r * 256));
        const Pixel* row = SourceRow(r);
        uint64_t b = 0, g = 0, red = 0, a = 0;
        for (int32_t c = c0; c <= c1; ++c) {
            const uint64_t wx = uint64_t(std::min(x1, (c + 1) * 256) - std::max(x0, c * 256));
            const Pixel& p = row[c];
            b += p.b * wx;
            g += p.g * wx;
            red += p.r * wx;
            a += p.a * wx;
        }
        // Columns are weighted first and each row total is scaled once by its height; a full pixel
        // therefore weighs 256 x 256 = 65536, the unit of the area divisor.
        sums[0] += b * wy;
        sums[1] += g * wy;
        sums[2] += red * wy;
        sums[3] += a * wy;
    }
}

void MotionBlurResample::SampleSumBoxAt(Pixel& out, int32_t c, int32_t mapper) const {
    const RectangleMapper& m = *fMappers[size_t(mapper)];
    int32_t x0, y0;
    MappedPosition(c, mapper, x0, y0);
    // The clamping mapper keeps per-column and per-row box ends inside the
    // source; without it the box is one destination pixel.
    const bool clamped = fMapperOption != 0;
    int32_t x1 = clamped ? m.ColumnXEnd()[c] + m.rowX : x0 + m.stepX;
    int32_t y1 = clamped ? m.rowYEnd + m.ColumnY()[c] : y0 + m.stepY;
    // The mapper's span keeps the box inside; a box that is not is clipped,
    // never read past the source rectangle.
    x0 = std::max(x0, fMinX);
    y0 = std::max(y0, fMinY);
    x1 = std::min(x1, fMaxX);
    y1 = std::min(y1, fMaxY);
    uint64_t sums[4];
    SumBox(x0, x1, y0, y1, sums);
    // The divisor stays mapper 0's full area however much was clipped, so the lost part counts as
    // zero. A box clipped to nothing gives zero sums.
    DivideSums(out, sums, uint64_t(fBoxArea0));
}

namespace {

// A node off every image (the polygon matrices mark nodes beyond the
// horizon so): its quads are clear.
inline bool OffImage(const MappedPoint& p) { return p.y == INT32_MIN || p.x == INT32_MIN; }
inline bool QuadOffImage(const MappedPoint* upper, const MappedPoint* lower, int32_t c) {
    return OffImage(upper[c]) || OffImage(upper[c + 1]) || OffImage(lower[c]) || OffImage(lower[c + 1]);
}

}  // namespace

// Both point rows are read at c + 1, so they need one point more than the last column drawn.
// StartQuadRow must see the left edge before the first quad of a run, because the quad samplers
// continue from the state it sets.
void MotionBlurResample::SampleQuadRow(int32_t row, Pixel* out, const MappedPoint* upper, const MappedPoint* lower,
                                       const FixedDistortionMap& map) {
    if (row < 0 || row >= map.GetRows() || !map.IsRowActive(row)) return;
    const int32_t first = std::max(map.GetFirst(row), 0);
    const int32_t end = std::min(map.GetLast(row), fDestinationWidth);
    if (first >= end || fSamplingMode < 0 || fSamplingMode > 2) return;
    const FilterUtil* clear = GetTransparencyMap();
    // The running span restarts after a quad off the image.
    bool started = false;
    for (int32_t c = first; c < end; ++c) {
        if (QuadOffImage(upper, lower, c)) {
            out[c] = kClear;
            started = false;
            continue;
        }
        if (!started) {
            StartQuadRow(upper[c], lower[c]);
            started = true;
        }
        if (fSamplingMode == 0) {
            SampleQuad(upper[c], upper[c + 1], lower[c], lower[c + 1], out[c]);
        } else if (fSamplingMode == 1) {
            SampleOpaqueQuad(upper[c], upper[c + 1], lower[c], lower[c + 1], out[c]);
        } else if (clear && clear->IsClearAt(upper[c].y, upper[c].x) &&
                   clear->IsClearAt(lower[c + 1].y, lower[c + 1].x)) {
            // Reached when the upper left and lower right nodes are both clear; one of them alone
            // is not enough, and the quad is then sampled in full.
            out[c] = kClear;
        } else {
            SampleQuadFull(upper[c], upper[c + 1], lower[c], lower[c + 1], out[c]);
        }
    }
}

void MotionBlurResample::AccumulateQuadRow(int32_t row, MotionBlurPixelLine& line, const MappedPoint* upper,
                                           const MappedPoint* lower, const FixedDistortionMap& map) {
    if (row < 0 || row >= map.GetRows() || !map.IsRowActive(row)) return;
    const int32_t first = std::max(map.GetFirst(row), 0);
    // The line may be shorter than the destination, so its own count also limits the columns.
    const int32_t end = std::min({map.GetLast(row), fDestinationWidth, line.GetCount()});
    bool started = false;
    for (int32_t c = first; c < end; ++c) {
        if (QuadOffImage(upper, lower, c)) {
            // A quad off the image adds nothing to its accumulator, yet LineToPixels still divides
            // by the full sub-frame count, so that sub-frame lowers the alpha. The running state
            // must restart at the next valid quad.
            started = false;
            continue;
        }
        if (!started) {
            StartQuadRow(upper[c], lower[c]);
            started = true;
        }
        // Mode 2 is accumulated like mode 0, with no transparency-map test.
        if (fSamplingMode == 1)
            AccumulateOpaqueQuad(upper[c], upper[c + 1], lower[c], lower[c + 1], line[c]);
        else
            AccumulateQuad(upper[c], upper[c + 1], lower[c], lower[c + 1], line[c]);
    }
}

// The divisor comes from the resampler, not from the line, so the caller must have accumulated
// exactly GetSubFrameCount() sub-frames. An arbitrary count such as 5 cannot be expressed as a
// shift, which is why blur kind 3 divides.
void MotionBlurResample::LineToPixels(const MotionBlurPixelLine& line, Pixel* out) const {
    if (fBlurKind == 3)
        line.ToPixelsScaled(out, fSubFrames);
    else
        line.ToPixels(out, fExponent);
}

void MotionBlurResample::AddSubFrameBox(AreaAccumulator& acc, int32_t i, int32_t x, int32_t y) const {
    int32_t bw, bh, area;
    fMappers[size_t(i)]->GetBoxSize(bw, bh, area);
    const int32_t x1 = x + bw, y1 = y + bh;
    if (x1 < fMinX || x >= fMaxX || y1 < fMinY || y >= fMaxY) {
        // A miss still adds one pixel's worth of coverage, so the sub-frame takes part in the
        // average as an empty one.
        acc.coverage += 65536;
        return;
    }
    Pixel p;
    if (x1 < fMaxX && x >= fMinX && y1 < fMaxY && y >= fMinY) {
        SampleBox(kBoxInside, x, x1, y, y1, false, p);
    } else {
        AreaAccumulator local;
        AddClippedBox(x, bw, y, bh, local);
        // A clipped box is reduced to one pixel before it joins acc. Added directly, its weight
        // would follow its area and sub-frames would not count equally.
        local.GetAverage(p);
    }
    acc.AddPixel(p);
}

void MotionBlurResample::SampleBoxSubFrames(Pixel& out, int32_t c, bool clearTest) const {
    AreaAccumulator acc;
    for (int32_t i = 0; i < fSubFrames; ++i) {
        // The column lies in the union of all spans, not necessarily in this mapper's. A sub-frame
        // outside its span counts as empty coverage, as does one found clear.
        if (!InSpan(c, i)) {
            acc.coverage += 65536;
            continue;
        }
        int32_t x, y;
        MappedPosition(c, i, x, y);
        if (clearTest && GetTransparencyMap() && GetTransparencyMap()->IsClearAt(y, x)) {
            acc.coverage += 65536;
            continue;
        }
        AddSubFrameBox(acc, i, x, y);
    }
    acc.GetAverage(out);
}

void MotionBlurResample::SampleOpaqueBoxSubFrames(Pixel& out, int32_t c) const {
    AreaAccumulator acc;
    for (int32_t i = 0; i < fSubFrames; ++i) {
        if (!InSpan(c, i)) continue;
        Pixel p;
        SampleOpaqueBoxAt(p, c, i);
        if (p.a != 0) acc.AddPixel(p);
    }
    // Replaces the coverage tallied so far with that of all n sub-frames, so the ones skipped
    // above still count. It must follow the loop, since AddPixel works on the same accumulator.
    acc.coverage = AreaAccumulator::Sum(fSubFrames) * 65536u;
    acc.GetAverage(out);
}

KIV_END_DEPTH
