/*
 * Rebuilds one field of a woven frame in stages: copy the kept rows, mark combed pixels in a byte
 * mask, clean and widen that mask, then interpolate the other rows where it is set. The mask and
 * interpolation functions make short-lived band renderers, whose public methods store the
 * parameters in members before starting their passes; RenderRect then hands a band to the worker
 * for the pass. The mask is what carries the result of one stage to the next. Cleaning and
 * dilation go through a transposed buffer, so their first pass must be complete before the second
 * reads it.
 */
#include "host/bridge/DeInterlace.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

KIV_BEGIN_DEPTH

namespace {

// The luma (150 G + 77 R + 29 B) >> 8 of a pixel on its own channel scale:
// the direction search of the interpolation compares these.
inline int32_t Luma(const Pixel& p) {
    // The weights add up to 256, so a grey keeps its value (200, 200, 200 gives 200), and 16-bit
    // white reaches only 32768 * 256 = 2^23 before the shift.
    return (77 * int32_t(p.r) + 150 * int32_t(p.g) + 29 * int32_t(p.b)) >> 8;
}

// The luma on the 8-bit scale, for the comb measure and its 8-bit threshold:
// at 16 bits (L - 1) >> 7 of the 16-bit luma L (white 32768 gives 255, 0
// gives 0).
inline int32_t CombLuma(const Pixel& p) {
    const int32_t l = Luma(p);
    if constexpr (kIs16Bit) return l > 0 ? (l - 1) >> 7 : 0;
    else return l;
}

// A colour channel moved from o toward the interpolated n by the mask value
// h (1..254): 8 bits (d h 257) >> 16; 16 bits by w = (h 257) >> 1 on the
// 32768 scale, (w d) >> 15; arithmetic shifts of the signed change d.
inline Channel BlendByMask(Channel o, Channel n, int32_t h) {
    // At 8 bits, o = 10, n = 110, h = 128 gives 100 * 128 * 257 >> 16 = 50, so 60. The shift
    // rounds down for negative d too: from 110 to 10 the change is -51, giving 59.
    const int32_t d = int32_t(n) - int32_t(o);
    if constexpr (kIs16Bit) return Channel(int32_t(o) + ((((h * 257) >> 1) * d) >> 15));
    else return Channel(int32_t(o) + ((d * h * 257) >> 16));
}

inline const Pixel* RowOf(const PixelRowRef& ref, int32_t y) { return ref.Below(y); }

// Positions past an end read the end value again, whereas MirrorRow reflects them.
inline int32_t ClampTo(int32_t v, int32_t hi) { return v < 0 ? 0 : v > hi ? hi : v; }

// Q16 weights of the dilation taps at -3 .. +3.
constexpr int32_t kDilateWeights[7] = {16384, 32768, 65536, 65536, 65536, 32768, 16384};

// The weighted maximum at position i of a line of n values.
inline uint8_t DilateAt(const uint8_t* line, int32_t i, int32_t n) {
    int32_t best = line[i];
    for (int32_t k = -3; k <= 3; ++k) {
        // No weight exceeds 1, so the result stays within a byte. A single 255 stays 255 at
        // distance 1, becomes 128 at distance 2 and 64 at distance 3, which gives the mask a soft
        // rim for BlendByMask.
        const int32_t v = (kDilateWeights[k + 3] * int32_t(line[ClampTo(i + k, n - 1)]) + 32768) >> 16;
        best = std::max(best, v);
    }
    return uint8_t(best);
}

// 0.9 in Q16: one direction must be at least 10 percent better to be tried.
constexpr int32_t kDirectionRatio = 58982;


}  // namespace

// Higher sensitivity lowers the threshold: 0 gives 253, while 1 gives 0.88, cut to 0, which every
// level reaches, so the whole mask is set.
int32_t CombThreshold(float sensitivity) {
    return int32_t((std::pow(100.0f, 1.0f - sensitivity) * 0.01f - 0.00654972f) * 255.0f);
}

// Two fields that differ by a steady D give a comb sum of radius * D, so the level is 2.5 D
// whatever the radius. Raising the radius to 1 also avoids a division by zero.
int32_t CombScale(int32_t radius) {
    const int32_t r = std::max(radius, 1);
    return int32_t(float(5.0 / (2.0 * r)) * 65536.0f + 0.5f);
}

int32_t MirrorRow(int32_t f, int32_t height) {
    if (height <= 1) return 0;
    // Reflection repeats every 2 * height - 2 rows: for height 5 the period is 8, so row 6 becomes
    // 2 and row 9 becomes 1. The period is even, so a mirrored row keeps its parity, which the
    // signs in CombColumns depend on. Height 1 would make the period 0, hence the early return.
    const int32_t period = 2 * height - 2;
    f = std::abs(f) % period;
    return f < height ? f : period - f;
}

// ---------------------------------------------------------------- renderer

DeInterlaceMPRenderer::DeInterlaceMPRenderer(int32_t width, int32_t height, MotionMask* mask)
    : SimpleMPRenderer(width, height, nullptr, false, nullptr, nullptr), fMask(mask) {}

void DeInterlaceMPRenderer::RunPass(int32_t pass, bool columns) {
    SimpleRenderProcess process(nullptr, this, true, columns, 1, false);
    if (pass == kCombColumns) {
        // One line buffer per band, made before any band runs.
        fBandCount = std::max(process.GetBandCount(), 1);
        // The count comes from the same process that runs the pass, so its band indices match the
        // buffers. Resizing the vector during the pass would move storage that bands are using.
        fLineBuffers.assign(size_t(fBandCount) * size_t(std::max(fHeight, 1)), 0);
    }
    process.Run(pass, kRenderRects);
}

void DeInterlaceMPRenderer::RenderRect(const BandRect& rect, int32_t pass, SimpleRenderLineSequence* job) {
    switch (pass) {
        // Only the comb pass needs the band index, to choose its line buffer; without a job it
        // uses buffer 0.
        case kCombColumns: CombColumns(rect, job ? job->GetBandIndex() : 0); break;
        case kDilateRowsToTemp: DilateRowsToTemp(rect); break;
        case kDilateTempToMask: DilateTempToMask(rect); break;
        case kCountRowsToTemp: CountRowsToTemp(rect); break;
        case kMajorityTempToMask: MajorityTempToMask(rect); break;
        case kInterpolateRows: InterpolateRows(rect); break;
        default: break;
    }
}

void DeInterlaceMPRenderer::DetectCombing(const PixelRowRef& source, int32_t radius, float sensitivity) {
    // The bands read these members while they run, so all of them are set before RunPass.
    fSource = source;
    fRadius = std::max(radius, 1);
    fThreshold = CombThreshold(sensitivity);
    fScale = CombScale(fRadius);
    RunPass(kCombColumns, true);
}

// temp must be transposed, with one row per mask column. The first pass only reads the mask and
// the second only reads temp, so the mask can be updated in place.
void DeInterlaceMPRenderer::CleanUp(MotionMask* temp) {
    fTemp = temp;
    RunPass(kCountRowsToTemp, false);
    RunPass(kMajorityTempToMask, true);
}

void DeInterlaceMPRenderer::Dilate(MotionMask* temp) {
    fTemp = temp;
    RunPass(kDilateRowsToTemp, false);
    RunPass(kDilateTempToMask, true);
}

void DeInterlaceMPRenderer::Interpolate(const PixelRowRef& source, const PixelRowRef& destination,
                                        int32_t searchRange, int32_t rebuiltParity) {
    fSource = source;
    fDestination = destination;
    fSearchRange = std::max(searchRange, 0);
    // Only the lowest bit counts, because InterpolateRows compares it with y & 1.
    fRebuiltParity = rebuiltParity & 1;
    RunPass(kInterpolateRows, false);
}

// For each column, a running sum over a window of 2 * radius rows, odd rows
// counted positive and even rows negative: large where the fields disagree.
void DeInterlaceMPRenderer::CombColumns(const BandRect& rect, int32_t band) {
    const int32_t height = fHeight;
    if (height <= 0 || band < 0 || band >= fBandCount) return;
    int32_t* line = fLineBuffers.data() + size_t(band) * size_t(height);
    const int32_t r = fRadius;
    for (int32_t x = rect.left; x < rect.right; ++x) {
        int32_t sum = 0;
        // The window for row j is j - r + 1 to j + r; with radius 4, row 10 sums rows 7 to 14. The
        // steps with j < 0 only add, filling the sum with rows -r to r - 1, so that from j = 0
        // each step can add one row and drop one.
        for (int32_t j = -2 * r; j < height; ++j) {
            const int32_t f = MirrorRow(j + r, height);
            int32_t v = CombLuma(RowOf(fSource, f)[x]);
            if ((f & 1) == 0) v = -v;
            line[f] = v;
            sum += v;
            if (j < 0) continue;
            // This row was added 2 * r steps earlier, so its signed luma for this column is
            // already in the buffer and nothing is left over from the previous column.
            sum -= line[MirrorRow(j - r, height)];
            // With radius 4 and threshold 23, a steady field difference of 9 sums to 36 and gives
            // level 23, which sets the pixel; a difference of 8 gives 20 and does not.
            const int64_t level = std::min<int64_t>((int64_t(std::abs(sum)) * fScale + 32768) >> 16, 255);
            fMask->GetRow(j)[x] = level >= fThreshold ? 255 : 0;
        }
    }
}

void DeInterlaceMPRenderer::CountRowsToTemp(const BandRect& rect) {
    const int32_t last = fWidth - 1;
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
        const uint8_t* m = fMask->GetRow(y);
        for (int32_t x = 0; x <= last; ++x) {
            // Clamping counts edge pixels twice. A lone set pixel inside the frame totals 1 and is
            // cleared later, but in a corner it totals 4 and stays.
            const int32_t n = (m[ClampTo(x - 1, last)] != 0) + (m[x] != 0) + (m[ClampTo(x + 1, last)] != 0);
            fTemp->GetRow(x)[y] = uint8_t(n);
        }
    }
}

void DeInterlaceMPRenderer::MajorityTempToMask(const BandRect& rect) {
    const int32_t last = fHeight - 1;
    for (int32_t x = rect.left; x < rect.right; ++x) {
        const uint8_t* t = fTemp->GetRow(x);
        for (int32_t y = 0; y <= last; ++y) {
            const int32_t s = t[ClampTo(y - 1, last)] + t[y] + t[ClampTo(y + 1, last)];
            // Totals of 3 to 6 write nothing, so the pixel keeps the value the comb pass gave it.
            if (s >= 7) fMask->GetRow(y)[x] = 255;
            else if (s <= 2) fMask->GetRow(y)[x] = 0;
        }
    }
}

void DeInterlaceMPRenderer::DilateRowsToTemp(const BandRect& rect) {
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
        const uint8_t* m = fMask->GetRow(y);
        // Writing rows of the mask as columns of temp lets the second pass run DilateAt along a
        // contiguous line again.
        for (int32_t x = 0; x < fWidth; ++x) fTemp->GetRow(x)[y] = DilateAt(m, x, fWidth);
    }
}

void DeInterlaceMPRenderer::DilateTempToMask(const BandRect& rect) {
    for (int32_t x = rect.left; x < rect.right; ++x) {
        const uint8_t* t = fTemp->GetRow(x);
        for (int32_t y = 0; y < fHeight; ++y) fMask->GetRow(y)[x] = DilateAt(t, y, fHeight);
    }
}

void DeInterlaceMPRenderer::InterpolateRows(const BandRect& rect) {
    const int32_t width = fWidth;
    const int32_t lastRow = fHeight - 1;
    const int32_t t = fSearchRange;
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
        // Rows of the kept parity are not written here; the destination must already hold them, as
        // CopyFieldRows provides.
        if ((y & 1) != fRebuiltParity) continue;
        // Both neighbours belong to the kept field, except at the top or bottom edge, where the
        // row itself stands in for the absent one.
        const Pixel* above = RowOf(fSource, std::max(y - 1, 0));
        const Pixel* below = RowOf(fSource, std::min(y + 1, lastRow));
        const Pixel* own = RowOf(fSource, y);
        Pixel* out = const_cast<Pixel*>(RowOf(fDestination, y));
        const uint8_t* m = fMask->GetRow(y);
        for (int32_t x = 0; x < width; ++x) {
            const int32_t h = m[x];
            const Pixel o = own[x];
            if (h == 0) {
                out[x] = o;
                continue;
            }
            // Which diagonal the edge through this pixel follows.
            int32_t v = 0, w = 0;
            // v sums the differences along the diagonal falling to the right, w along the one
            // falling to the left. With t = 1 these are the pairs starting at x - 1 and x; pairs
            // outside the row are left out.
            for (int32_t k = std::max(x - t, 0); k <= x + t - 1 && k + 1 < width; ++k) {
                v += std::abs(Luma(above[k]) - Luma(below[k + 1]));
                w += std::abs(Luma(above[k + 1]) - Luma(below[k]));
            }
            int32_t first = 0, last = 0;
            // 64-bit products: 16-bit luma sums times 0.9 in Q16 exceed 32 bits.
            if (v < ((int64_t(w) * kDirectionRatio + 32768) >> 16) ||
                w < ((int64_t(v) * kDirectionRatio + 32768) >> 16)) {
                if (v < w) first = -t;
                else if (v > w) last = t;
            }
            const int32_t lumaAbove = Luma(above[x]);
            const int32_t lumaBelow = Luma(below[x]);
            int32_t bestA = x, bestB = x, bestCost = 0;
            bool found = false;
            for (int32_t s = first; s <= last; ++s) {
                const int32_t a = ClampTo(x + s, width - 1);
                const int32_t b = ClampTo(x - s, width - 1);
                const int32_t la = Luma(above[a]);
                const int32_t lb = Luma(below[b]);
                int32_t cost = std::abs(la - lb);
                // A slanted pair must also resemble the pixel straight above or below. If both its
                // lumas are 100 and the vertical ones are 60 and 90, it costs 0 + min(40, 10) = 10
                // and beats the vertical cost of 30.
                if (s != 0) cost += std::min(std::abs(la - lumaAbove), std::abs(lb - lumaBelow));
                // On equal cost the pair tried first stays, in order of rising s.
                if (!found || cost < bestCost) {
                    found = true;
                    bestCost = cost;
                    bestA = a;
                    bestB = b;
                }
            }
            const Pixel& pa = above[bestA];
            const Pixel& pb = below[bestB];
            Pixel n;
            n.b = Channel((int32_t(pa.b) + int32_t(pb.b)) >> 1);
            n.g = Channel((int32_t(pa.g) + int32_t(pb.g)) >> 1);
            n.r = Channel((int32_t(pa.r) + int32_t(pb.r)) >> 1);
            n.a = Channel(kWhite);
            // Full mask values bypass the blend, which would fall short: a change of 100 at h =
            // 255 gives 100 * 65535 >> 16 = 99.
            if (h == 255) {
                out[x] = n;
                continue;
            }
            Pixel r;
            r.b = BlendByMask(o.b, n.b, h);
            r.g = BlendByMask(o.g, n.g, h);
            r.r = BlendByMask(o.r, n.r, h);
            // Blended pixels keep the woven pixel's alpha, while fully replaced ones take kWhite.
            r.a = o.a;
            out[x] = r;
        }
    }
}

// ---------------------------------------------------------------- operations

void CopyFieldRows(XGWorld& destination, const XGWorld& source, int32_t firstRow) {
    if (!destination.HasPixels() || !source.HasPixels()) return;
    const int32_t height = std::min(destination.GetHeight(), source.GetHeight());
    const int32_t width = std::min(destination.GetWidth(), source.GetWidth());
    if (width <= 0) return;
    // memmove allows source and destination rows to overlap, for example when both worlds are the
    // same.
    for (int32_t y = std::max(firstRow, 0); y < height; y += 2)
        std::memmove(destination.GetRow(y).row, source.GetRow(y).row, size_t(width) * sizeof(Pixel));
}

void BuildMotionMask(MotionMask& mask, const PixelRowRef& source, int32_t radius, float sensitivity, int32_t height,
                     int32_t width) {
    if (height <= 0 || width <= 0) return;
    DeInterlaceMPRenderer renderer(width, height, &mask);
    renderer.DetectCombing(source, radius, sensitivity);
    MotionMask temp(height, width);  // transposed
    if (temp.GetData() == nullptr) throw std::bad_alloc();
    // Cleaning comes before dilation so that isolated specks are removed rather than spread. Both
    // can share temp because the first pass of each rewrites it completely.
    CleanMotionMask(mask, temp, height, width);
    DilateMotionMask(mask, temp, height, width);
}

void CleanMotionMask(MotionMask& mask, MotionMask& temp, int32_t height, int32_t width) {
    if (height <= 0 || width <= 0) return;
    DeInterlaceMPRenderer renderer(width, height, &mask);
    renderer.CleanUp(&temp);
}

void DilateMotionMask(MotionMask& mask, MotionMask& temp, int32_t height, int32_t width) {
    if (height <= 0 || width <= 0) return;
    DeInterlaceMPRenderer renderer(width, height, &mask);
    renderer.Dilate(&temp);
}

// mask must cover width x height and be finished; zero leaves the woven pixel, 255 replaces it and
// values between blend the two.
void InterpolateMissingField(const PixelRowRef& destination, const PixelRowRef& source, MotionMask& mask,
                             int32_t searchRange, int32_t rebuiltParity, int32_t height, int32_t width) {
    if (height <= 0 || width <= 0) return;
    DeInterlaceMPRenderer renderer(width, height, &mask);
    renderer.Interpolate(source, destination, searchRange, rebuiltParity);
}

void DeInterlace(XGWorld& destination, const XGWorld& source, int32_t keptFirstRow) {
    if (!destination.HasPixels() || !source.HasPixels()) return;
    const int32_t height = std::min(destination.GetHeight(), source.GetHeight());
    const int32_t width = std::min(destination.GetWidth(), source.GetWidth());
    if (height <= 0 || width <= 0) return;
    const int32_t kept = keptFirstRow == 0 ? 0 : 1;
    // The kept rows are copied before the mask is allocated, so if an allocation throws, the
    // destination already holds them while the other rows are not yet rebuilt.
    CopyFieldRows(destination, source, kept);
    MotionMask mask(width, height);
    if (mask.GetData() == nullptr) throw std::bad_alloc();
    const PixelRowRef sourceRows = source.GetRow(0);
    BuildMotionMask(mask, sourceRows, 4, 0.5f, height, width);
    // The rebuilt parity is the opposite of the kept one, so the copy and this pass together write
    // each row of the common area once.
    InterpolateMissingField(destination.GetRow(0), sourceRows, mask, 1, kept == 0 ? 1 : 0, height, width);
}

KIV_END_DEPTH
