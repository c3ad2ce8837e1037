/*
 * Weighted sums over a pixel's nearest neighbours, written row by row into a destination that may
 * be the source itself. Each Apply function settles on a source that stays unchanged while the
 * destination is written, asks the process how many bands it wants, builds a pass with scratch
 * lines for that many, and runs it by rows. RenderRow refills the lines of its band from the
 * source for the row at hand, so no row depends on what an earlier one left behind. The band
 * number is what keeps rows rendered at the same time out of each other's scratch memory.
 */
#include "BackEnd/Blur/Convolution.h"

#include <algorithm>

#include "BackEnd/Blur/BlurKernels.h"
#include "BackEnd/Maps/Float32Map.h"
#include "XPlatform/Classes/PixWorld.h"
#include "XPlatform/Classes/LimitChange.h"
#include "XPlatform/Classes/PadRowEdges.h"

KIV_BEGIN_DEPTH

namespace {

// Thrown by value as an int32_t, so a handler has to catch that type.
constexpr int32_t kMemFull = -108;

// 1 / white for weighting colour by alpha.
constexpr float kAlphaScale = kIs16Bit ? 1.0f / float(kWhite) : 0.003921569f;

// trunc(s + 0.5) limited to 0..hi (NaN gives 0).
inline int32_t RoundedLevel(float s, int32_t hi) {
    const float t = s + 0.5f;
    // Negated so that NaN, which fails any comparison, lands here too.
    if (!(t >= 0.0f)) return 0;
    // Tested before the cast, because converting a float beyond the int range is undefined. With
    // hi = 255, s = 254.5 gives t = 255 and returns 255; s = 100.4 gives 100.
    if (t >= float(hi)) return hi;
    return int32_t(t);
}

using blur::DivideBack;

// Two worlds without pixels both answer null, which must not count as sharing.
bool SharePixels(const XGWorld& a, const XGWorld& b) {
    return a.GetBaseAddress() != nullptr && a.GetBaseAddress() == b.GetBaseAddress();
}

// The world a pass reads: the source itself, or a copy of it when the pass
// writes the same pixels.
const XGWorld* ReadableSource(const XGWorld& source, const XGWorld& destination, PixWorld& copy) {
    // The result may point at copy, so the caller has to keep copy alive for as long as the pass
    // reads.
    if (!SharePixels(source, destination)) return &source;
    if (!copy.AllocateSize(source.GetWidth(), source.GetHeight(), false)) throw int32_t(kMemFull);
    copy.CopyFrom(source);
    return &copy;
}

std::unique_ptr<Pixel[]> AllocateBuffers(int32_t bands, int32_t rowsPerBand, int32_t width) {
    // Widened to size_t before multiplying, so the product is not formed in 32 bits. Four bands of
    // three rows at width 100 take 4 * 3 * 102 = 1224 pixels.
    const size_t count = size_t(std::max(bands, 1)) * size_t(rowsPerBand) * size_t(width + 2);
    std::unique_ptr<Pixel[]> buffers(new (std::nothrow) Pixel[count]);
    if (!buffers) throw int32_t(kMemFull);
    return buffers;
}

}  // namespace

// fBuffers is sized from fBands and fWidth, so it must stay declared after them in the class:
// members are initialized in declaration order.
template <class Params, int kLines>
ConvolutionPassBase<Params, kLines>::ConvolutionPassBase(Host* host, const XGWorld* source, XGWorld* destination,
                                                         const Params* params, int32_t bandCount)
    : BaseGenericXYPass(host, nullptr, destination),
      fSource(source),
      fSettings(params),
      fWidth(std::min(source->GetWidth(), destination->GetWidth())),
      fHeight(std::min(source->GetHeight(), destination->GetHeight())),
      fBands(std::max(bandCount, 1)),
      fBuffers(AllocateBuffers(fBands, kLines, fWidth)) {}

// The constructor is defined in this file, not in the header, so a further pair of arguments used
// elsewhere needs its own line here. The line counts 1 and 3 must match the band offsets the two
// RenderRow methods compute.
template class ConvolutionPassBase<FivePointParams, 1>;
template class ConvolutionPassBase<NinePointParams, 3>;

// ---------------------------------------------------------------- five-point

FivePointConvolutionPass::FivePointConvolutionPass(Host* host, const XGWorld* source, XGWorld* destination,
                                                   const FivePointParams* params, int32_t bandCount)
    : ConvolutionPassBase(host, source, destination, params, bandCount) {}

FivePointConvolutionPass::~FivePointConvolutionPass() = default;

void FivePointConvolutionPass::RenderRow(int32_t y, int32_t band) {
    // Also keeps a band number past the allocated buffers from indexing outside them.
    if (y < 0 || y >= fHeight || band < 0 || band >= fBands || fWidth <= 0) return;
    const FivePointParams& s = *fSettings;
    Pixel* line = fBuffers.get() + size_t(band) * size_t(fWidth + 2);
    // The padding shifts the row by one: line[x + 1] is the pixel itself, line[x] its left and
    // line[x + 2] its right neighbour, with no edge test in the loop.
    PadRowEdges(fWidth, fSource->GetRow(y).row, 1, line, kPadReplicate, Pixel{});
    const Pixel* up = fSource->GetRow(y > 0 ? y - 1 : 0).row;
    // Bounded by the source's height, not fHeight: where the source is taller than the
    // destination, the last row still reads its real lower neighbour.
    const Pixel* down = fSource->GetRow(y + 1 < fSource->GetHeight() ? y + 1 : y).row;
    Pixel* out = fWorld->GetRow(y).row;
    const float w[5] = {s.weightUp, s.weightLeft, s.weightCentre, s.weightRight, s.weightDown};
    for (int32_t x = 0; x < fWidth; ++x) {
        const Pixel* p[5] = {&up[x], &line[x], &line[x + 1], &line[x + 2], &down[x]};
        const Pixel& centre = *p[2];
        Pixel result;
        if (s.alphaWeighted != 0) {
            float sa = 0.0f, sb = 0.0f, sg = 0.0f, sr = 0.0f;
            for (int i = 0; i < 5; ++i) {
                // Colour counts in proportion to its alpha, so hidden colours of transparent
                // neighbours do not bleed in. In 8 bits, weights of 0.2 with one opaque pixel of
                // blue 200 among four clear ones give sa = 51 and sb = 40, and dividing back gives
                // about 40 * 255 / 51 = 200.
                const float alpha = float(p[i]->a) * kAlphaScale;
                sa += w[i] * float(p[i]->a);
                sb += w[i] * float(p[i]->b) * alpha;
                sg += w[i] * float(p[i]->g) * alpha;
                sr += w[i] * float(p[i]->r) * alpha;
            }
            const int32_t a = RoundedLevel(sa, kWhite);
            // No alpha to divide by.
            if (a == 0) {
                result = Pixel{0, 0, 0, 0};
            } else {
                // A premultiplied colour cannot exceed its alpha, so the sums are limited to a,
                // not to white, before the division.
                result = Pixel{DivideBack(RoundedLevel(sb, a), a), DivideBack(RoundedLevel(sg, a), a),
                               DivideBack(RoundedLevel(sr, a), a), Channel(a)};
            }
        } else {
            float sa = 0.0f, sb = 0.0f, sg = 0.0f, sr = 0.0f;
            for (int i = 0; i < 5; ++i) {
                sa += w[i] * float(p[i]->a);
                sb += w[i] * float(p[i]->b);
                sg += w[i] * float(p[i]->g);
                sr += w[i] * float(p[i]->r);
            }
            result = Pixel{Channel(RoundedLevel(sb, kWhite)), Channel(RoundedLevel(sg, kWhite)),
                           Channel(RoundedLevel(sr, kWhite)), Channel(RoundedLevel(sa, kWhite))};
        }
        // Starts from the source pixel, so channels outside the chosen set keep the source's
        // values, not those the destination held.
        Pixel written = centre;
        switch (s.channels) {
            case kConvolveRGBA: written = result; break;
            case kConvolveRGB:
                written = result;
                written.a = centre.a;
                break;
            case kConvolveRed: written.r = result.r; break;
            case kConvolveGreen: written.g = result.g; break;
            case kConvolveBlue: written.b = result.b; break;
            case kConvolveAlpha: written.a = result.a; break;
            default: break;  // an unknown set changes nothing
        }
        out[x] = written;
    }
}

void ApplyFivePointConvolution(Host* host, const XGWorld& source, XGWorld& destination,
                               const FivePointParams& params) {
    if (!source.HasPixels() || !destination.HasPixels()) return;
    // Declared ahead of the pass because src may point to it, through the limit step as well.
    PixWorld copy;
    const XGWorld* src = ReadableSource(source, destination, copy);
    GenericXYProcess process(host, nullptr, &destination, false, 0);
    FivePointConvolutionPass pass(host, src, &destination, &params, process.GetWantedBands());
    process.Process(&pass, kXYRows);
    // An aborted run may have left rows unwritten, so the limit step is skipped.
    if (process.IsAborted()) return;
    // Compared against src, not source: in place, source already holds the convolved pixels.
    if (params.threshold != 0.0f || params.limit != 255.0f)
        LimitChange(*src, destination, params.threshold, params.limit);
}

// ---------------------------------------------------------------- five-point, float

FivePointFloatPass::FivePointFloatPass(Host* host, const Float32Map* source, Float32Map* destination,
                                       XGWorld* geometry, int32_t width, int32_t height,
                                       const FivePointParams* params, int32_t bandCount)
    : BaseGenericXYPass(host, nullptr, geometry),
      fSource(source),
      fDestination(destination),
      fSettings(params),
      fWidth(std::max(width, 0)),
      fHeight(std::max(height, 0)),
      fBands(std::max(bandCount, 1)) {
    fBuffers.reset(new (std::nothrow) float[size_t(fBands) * size_t(fWidth + 2)]);
    if (!fBuffers) throw int32_t(kMemFull);
}

FivePointFloatPass::~FivePointFloatPass() = default;

void FivePointFloatPass::RenderRow(int32_t y, int32_t band) {
    if (y < 0 || y >= fHeight || band < 0 || band >= fBands || fWidth <= 0) return;
    const FivePointParams& s = *fSettings;
    float* line = fBuffers.get() + size_t(band) * size_t(fWidth + 2);
    const float* row = fSource->GetRow(y);
    // Needs fWidth of at least 1, which the check at the top ensures; row[fWidth - 1] would
    // otherwise lie before the row.
    line[0] = row[0];
    std::copy(row, row + fWidth, line + 1);
    line[fWidth + 1] = row[fWidth - 1];
    const float* up = fSource->GetRow(y > 0 ? y - 1 : 0);
    // Clamped at fHeight, the rows both planes have, so a taller source plane's next row is not
    // read here, unlike in the pixel pass.
    const float* down = fSource->GetRow(y + 1 < fHeight ? y + 1 : y);
    float* out = fDestination->GetRow(y);
    for (int32_t x = 0; x < fWidth; ++x)
        out[x] = up[x] * s.weightUp + line[x] * s.weightLeft + line[x + 1] * s.weightCentre +
                 line[x + 2] * s.weightRight + down[x] * s.weightDown;
}

void ApplyFivePointConvolutionFloat(Host* host, const Float32Map& source, Float32Map& destination,
                                    const FivePointParams& params, const XGWorld& sourceWorld,
                                    XGWorld& destinationWorld) {
    if (!destinationWorld.HasPixels()) return;
    // The destination world's size does not enter here; RenderRow turns away rows at or past
    // height.
    const int32_t width = std::min({sourceWorld.GetWidth(), source.GetColumns(), destination.GetColumns()});
    const int32_t height = std::min({source.GetRows(), destination.GetRows()});
    if (width <= 0 || height <= 0) return;
    // In place, the rows above would already be rewritten: read a copy.
    std::unique_ptr<Float32Map> copy;
    const Float32Map* src = &source;
    if (&source == &destination) {
        copy = std::make_unique<Float32Map>(source.GetRows(), source.GetColumns());
        source.CopyTo(*copy);
        src = copy.get();
    }
    GenericXYProcess process(host, nullptr, &destinationWorld, false, 0);
    FivePointFloatPass pass(host, src, &destination, &destinationWorld, width, height, &params,
                            process.GetWantedBands());
    process.Process(&pass, kXYRows);
}

// ---------------------------------------------------------------- nine-point

NinePointConvolutionPass::NinePointConvolutionPass(Host* host, const XGWorld* source, XGWorld* destination,
                                                   const NinePointParams* params, int32_t bandCount)
    : ConvolutionPassBase(host, source, destination, params, bandCount),
      fAlpha(new (std::nothrow) int32_t[size_t(fBands) * 3 * size_t(fWidth + 2)]) {
    if (!fAlpha) throw int32_t(kMemFull);
}

NinePointConvolutionPass::~NinePointConvolutionPass() = default;

void NinePointConvolutionPass::RenderRow(int32_t y, int32_t band) {
    const NinePointParams& s = *fSettings;
    if (s.channels != kConvolveAlpha) return;
    if (y < 0 || y >= fHeight || band < 0 || band >= fBands || fWidth <= 0) return;
    const size_t stride = size_t(fWidth + 2);
    Pixel* lines = fBuffers.get() + size_t(band) * 3 * stride;
    const int32_t rows[3] = {y > 0 ? y - 1 : 0, y, y + 1 < fSource->GetHeight() ? y + 1 : y};
    for (int j = 0; j < 3; ++j)
        PadRowEdges(fWidth, fSource->GetRow(rows[j]).row, 1, lines + size_t(j) * stride, kPadReplicate, Pixel{});
    // Keeps the 64-bit shift below defined for any setting.
    const int32_t shift = std::clamp(s.shift, 0, 62);
    const Pixel* centre = fSource->GetRow(y).row;
    Pixel* out = fWorld->GetRow(y).row;
    // The largest magnitude a sum can reach per alpha level, widened before negating so that
    // INT32_MIN does not overflow. The default weights give 8 * 113 + 120 = 1024, and 1024 * 255 =
    // 261120 fits easily.
    int64_t reach = 0;
    for (const int32_t w : s.weights) reach += w < 0 ? -int64_t(w) : int64_t(w);
    // A 32-bit value may not be shifted by 32 or more, hence the second condition.
    if (reach * kWhite <= INT32_MAX && shift < 32) {
        // Every partial sum fits 32 bits: the same sums on alpha rows of
        // plain integers, which the compiler takes several at a time.
        int32_t* a = fAlpha.get() + size_t(band) * 3 * stride;
        for (size_t i = 0; i < 3 * stride; ++i) a[i] = lines[i].a;
        const int32_t* r0 = a;
        const int32_t* r1 = a + stride;
        const int32_t* r2 = a + 2 * stride;
        const int32_t* w = s.weights;
        for (int32_t x = 0; x < fWidth; ++x) {
            const int32_t sum = w[0] * r0[x] + w[1] * r0[x + 1] + w[2] * r0[x + 2] + w[3] * r1[x] +
                                w[4] * r1[x + 1] + w[5] * r1[x + 2] + w[6] * r2[x] + w[7] * r2[x + 1] +
                                w[8] * r2[x + 2];
            Pixel p = centre[x];
            // The shift drops the fraction. With the default weights a lone alpha of 255 among
            // zeros gives 120 * 255 = 30600, and 30600 >> 10 = 29; an even 200 stays 204800 >> 10
            // = 200. Negative sums become 0.
            p.a = ClampChannel(std::clamp(sum >> shift, 0, int32_t(kWhite)));
            out[x] = p;
        }
        return;
    }
    // The general form for large weights or shifts: nine products of a 32-bit weight and a channel
    // stay far inside 64 bits.
    for (int32_t x = 0; x < fWidth; ++x) {
        int64_t sum = 0;
        for (int j = 0; j < 3; ++j) {
            const Pixel* line = lines + size_t(j) * stride + x;
            for (int i = 0; i < 3; ++i) sum += int64_t(s.weights[3 * j + i]) * line[i].a;
        }
        Pixel p = centre[x];
        // Weights that do not add up to the shift's unit could carry the
        // result out of range; it is clamped instead of wrapping.
        p.a = ClampChannel(int32_t(std::clamp<int64_t>(sum >> shift, 0, kWhite)));
        out[x] = p;
    }
}

void ApplyNinePointConvolution(Host* host, const XGWorld& source, XGWorld& destination,
                               const NinePointParams& params) {
    // Other channel sets leave before the source is copied; RenderRow repeats the test for passes
    // built directly.
    if (!source.HasPixels() || !destination.HasPixels() || params.channels != kConvolveAlpha) return;
    PixWorld copy;
    const XGWorld* src = ReadableSource(source, destination, copy);
    GenericXYProcess process(host, nullptr, &destination, false, 0);
    NinePointConvolutionPass pass(host, src, &destination, &params, process.GetWantedBands());
    process.Process(&pass, kXYRows);
}

KIV_END_DEPTH
