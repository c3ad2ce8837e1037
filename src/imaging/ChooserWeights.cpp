/*
 * Turns colours or positions into selection weights from 0 to 1024 and mixes pixel rows. For
 * colour kinds, a row goes pixel by pixel through a measure (a channel, a saturation, a hue or a
 * distance to the reference), and the integer it yields goes through the soft-edged thresholds of
 * the record. For region kinds, the vertical distance is worked out once per row, then combined
 * with a horizontal distance per column. Thresholds and reference must be filled in beforehand in
 * the same scale as the measure, since the row methods are const and derive none of them. The
 * pixel mixes at the end are independent of the record.
 */
#include "imaging/ChooserWeights.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "BackEnd/Maps/ProcessMap.h"
#include "imaging/world/Composite.h"
#include "XPlatform/Classes/XGWorld.h"
#include "XPlatform/Classes/HLSColor.h"

KIV_BEGIN_DEPTH

namespace {

// The literal 1024 in Ramp and HueOutside and the shift by 10 in Outside2 rest on this value, so
// it can't be changed alone.
constexpr uint32_t kFull = 1024;

// n x 1024 / d for the ramps; a ramp without width answers the full weight.
inline uint32_t Ramp(int64_t n, int64_t d) {
    if (d <= 0) return kFull;
    // The product is formed in 64 bits, so 24.8 distances can't overflow it. Ramp(48, 160) is
    // 49152 / 160 = 307.
    return uint32_t(std::clamp<int64_t>(n * 1024 / d, 0, 1024));
}

// Hue difference folded to 0..180 degrees.
inline float HueDelta(float a, float b) {
    // Hues 350 and 10 differ by 340, which folds to 20, the short way round the circle.
    float d = std::fmod(std::fabs(a - b), 360.0f);
    if (d > 180.0f) d = 360.0f - d;
    return d;
}

// Differences between a pixel and the reference, plus two values of the pixel itself that
// WeightedDistance needs to damp unreliable hues.
struct HLSDelta {
    float hue;
    float saturation;
    float lightness;
    float chromaFactor;  // t of the pixel
    float pixelSaturation;
};

HLSDelta DeltaTo(const Pixel32& p, const ChooserReference& ref) {
    HLSColor c;
    RGBToHLS(c, p);
    HLSDelta d;
    d.hue = HueDelta(c.hue, ref.hue);
    d.saturation = std::fabs(c.saturation - ref.saturation);
    d.lightness = std::fabs(c.lightness - ref.lightness);
    // Peaks at 1 for mid lightness and falls to 0 at black and white: lightness 51 gives (0.5 -
    // 0.3) x 2 = 0.4.
    d.chromaFactor = (0.5f - std::fabs(c.lightness / 255.0f - 0.5f)) * 2.0f;
    d.pixelSaturation = c.saturation;
    return d;
}

// The weighted HLS distance of the current colour-difference kinds.
int32_t WeightedDistance(const HLSDelta& d, const ChooserReference& ref, float a, float b, float c, float k) {
    // The smaller chroma of pixel and reference scales the hue term, so a grey on either side,
    // whose hue means nothing, adds no hue distance.
    const float hueTerm = d.hue * std::min(d.pixelSaturation * d.chromaFactor, ref.chroma) * 1.25f * a;
    const float saturationTerm = d.saturation * std::min(d.chromaFactor, ref.chromaFactor) * 1.25f * b;
    const float sum = hueTerm + saturationTerm + d.lightness * c;
    // The sum is truncated before k is applied as well as after. A sum of 1002 with k = 1.5 gives
    // 333, then 499; a single truncation would give 500 and shift the result against the
    // thresholds.
    return int32_t(float(int32_t(sum * 0.33333f)) * k);
}

// The weighted distance of the legacy kinds.
int32_t LegacyDistance(const HLSDelta& d, float a, float b, float c) {
    return int32_t((d.hue * a + d.saturation * b + d.lightness * c) * 0.33333f);
}

// The 8-bit values of a source pixel.
inline const Pixel32& To8(const Pixel32& p) { return p; }
// Narrowing 16-bit pixels first lets one set of thresholds and measures serve both depths.
inline Pixel32 To8(const Pixel64& p) {
    return Pixel32{kivdepth::Narrow16To8(p.b), kivdepth::Narrow16To8(p.g), kivdepth::Narrow16To8(p.r),
                   kivdepth::Narrow16To8(p.a)};
}

// Runs the range function of a mode over a row of measures.
template <class PixelType, class Measure>
void RangeRow(const ChooserRange& r, int32_t mode, const PixelType* row, uint32_t* out, int32_t n, Measure m) {
    // The mode is chosen once, outside the loops. An unknown mode leaves out untouched, whereas
    // ChooserRange::Weight treats it as outside.
    switch (mode) {
        case kChooserAbove:
            for (int32_t i = 0; i < n; ++i) out[i] = r.Above(m(To8(row[i])));
            break;
        case kChooserBelow:
            for (int32_t i = 0; i < n; ++i) out[i] = r.Below(m(To8(row[i])));
            break;
        case kChooserInside:
            for (int32_t i = 0; i < n; ++i) out[i] = r.Inside(m(To8(row[i])));
            break;
        case kChooserOutside:
            for (int32_t i = 0; i < n; ++i) out[i] = r.Outside(m(To8(row[i])));
            break;
        default: break;
    }
}

// Per-axis ramps of box regions with thresholds (T, T + U, T - U).
inline uint32_t AxisBelow(const int32_t* t, int32_t v) {
    // With T = 1024 and U = 256, t is {1024, 1280, 768}. The ramp lies inside the box edge: v =
    // 896 gives 128 / 256, a weight of 512.
    if (v <= t[2]) return kFull;
    if (v >= t[0]) return 0;
    return Ramp(int64_t(t[0]) - v, int64_t(t[0]) - t[2]);
}
inline uint32_t AxisAbove(const int32_t* t, int32_t v) {
    // Here the ramp lies outside the box edge, from T to T + U: with the same thresholds v = 1088
    // gives 64 / 256, a weight of 256.
    if (v > t[1]) return kFull;
    if (v <= t[0]) return 0;
    return Ramp(int64_t(v) - t[0], int64_t(t[1]) - t[0]);
}

// The factors add up to 256, so white stays at 255 after the shift.
inline int32_t Luma(const Pixel32& p) { return (150 * p.g + 77 * p.r + 29 * p.b) >> 8; }

}  // namespace

// ---------------------------------------------------------------- ranges

ChooserRange ChooserRange::Make(int32_t low, int32_t high, int32_t softness) {
    // Low 1600, high 2400 and softness 160 give mid 2000, outer bounds 1440 and 2560, inner bounds
    // 1760 and 2240. If softness exceeds half the width, the inner bounds cross and Inside has no
    // full plateau left; mid then decides which ramp applies.
    ChooserRange r;
    r.low = low;
    r.high = high;
    r.mid = int32_t((int64_t(low) + high) / 2);
    r.lowOuter = low - softness;
    r.lowInner = low + softness;
    r.highInner = high - softness;
    r.highOuter = high + softness;
    return r;
}

uint32_t ChooserRange::Above(int32_t v) const {
    // The ramp starts at high and reaches full weight beyond it: with high 2400 and softness 160,
    // v = 2448 gives 48 / 160, a weight of 307.
    if (v > highOuter) return kFull;
    if (v <= high) return 0;
    return Ramp(int64_t(v) - high, int64_t(highOuter) - high);
}

uint32_t ChooserRange::Below(int32_t v) const {
    // The ramp ends at high, so it takes its width from inside the range. This test must come
    // first: with softness 0, highInner equals high and v = high has to get the full weight.
    if (v <= highInner) return kFull;
    if (v >= high) return 0;
    return Ramp(int64_t(high) - v, int64_t(high) - highInner);
}

uint32_t ChooserRange::Inside(int32_t v) const {
    if (v < low || v > high) return 0;
    // Both ramps lie within low..high, so softness narrows the full part. For 1600..2400 with
    // softness 160, v = 1680 gives 80 / 160, a weight of 512.
    if (v >= lowInner && v <= highInner) return kFull;
    if (v < mid) return Ramp(int64_t(v) - low, int64_t(lowInner) - low);
    return Ramp(int64_t(high) - v, int64_t(high) - highInner);
}

uint32_t ChooserRange::Outside(int32_t v) const {
    if (v >= low && v <= high) return 0;
    // Both ramps lie outside low..high, the mirror of Inside: for 1600..2400 with softness 160, v
    // = 1520 gives 512. Past this test, comparing with mid just tells the two sides apart.
    if (v <= lowOuter || v >= highOuter) return kFull;
    if (v < mid) return Ramp(int64_t(low) - v, int64_t(low) - lowOuter);
    return Ramp(int64_t(v) - high, int64_t(highOuter) - high);
}

uint32_t ChooserRange::Weight(int32_t mode, int32_t v) const {
    switch (mode) {
        case kChooserAbove: return Above(v);
        case kChooserBelow: return Below(v);
        case kChooserInside: return Inside(v);
        default: return Outside(v);
    }
}

// The larger distance decides, which makes the lines of equal weight concentric squares rather
// than circles.
uint32_t ChooserRange::Inside2(int32_t m, int32_t d) const { return Inside(std::max(m, d)); }

uint32_t ChooserRange::Outside2(int32_t m, int32_t d) const {
    // The tests run from certain to mixed cases. A distance past the outer bound settles the
    // pixel, and so do two distances that both lie within the hole of the frame; the later tests
    // rely on these cases being gone.
    if (m >= highOuter || d >= highOuter) return kFull;
    if (m <= lowOuter && d <= lowOuter) return kFull;
    if (m <= lowOuter) return Outside(d);
    if (d <= lowOuter) return Outside(m);
    // Gives 0 at or below high. When one distance lies within low..high, the other can thus add
    // weight only by leaving the frame outwards, not by being near the centre.
    auto outerRamp = [this](int32_t v) { return v > high ? Ramp(int64_t(v) - high, int64_t(highOuter) - high) : 0u; };
    if (d >= low && d <= high) return outerRamp(m);
    if (m >= low && m <= high) return outerRamp(d);
    const uint32_t g = Outside(d);
    const uint32_t h = Outside(m);
    if (d < low && m > high) return h;
    if (m < low && d > high) return g;
    // Here both distances are below low or both are above high. In the hole the weights multiply,
    // so two halves give 512 x 512 >> 10 = 256; outside, the larger weight wins and two halves
    // stay 512.
    return m <= high ? (g * h) >> 10 : std::max(g, h);
}

// ---------------------------------------------------------------- measures

void ChooserReference::Set(const Pixel32& c) {
    // RGBDistance reads the colour and the other distances read the HLS fields, so changing the
    // colour without this method would leave the two out of step.
    colour = c;
    HLSColor hls;
    RGBToHLS(hls, c);
    hue = hls.hue;
    saturation = hls.saturation;
    lightness = hls.lightness;
    // Must stay the same formula as in DeltaTo, because WeightedDistance takes the minimum of the
    // two factors.
    chromaFactor = (0.5f - std::fabs(lightness / 255.0f - 0.5f)) * 2.0f;
    chroma = chromaFactor * saturation;
}

int32_t RGBDistance(const Pixel32& p, const Pixel32& reference) {
    return std::abs(int32_t(p.r) - reference.r) + std::abs(int32_t(p.g) - reference.g) +
           std::abs(int32_t(p.b) - reference.b) / 3;
}

int32_t HSLDistance(const Pixel32& p, const ChooserReference& reference, int32_t kind) {
    const HLSDelta d = DeltaTo(p, reference);
    // The factors bring each difference to a common scale: 180 degrees, saturation 1 and lightness
    // 255 each come to about 1024. Any kind other than the current one takes the legacy formula.
    if (kind == kChooserHSLDiff) return WeightedDistance(d, reference, 5.688889f, 1024.0f, 4.0156865f, 1.5f);
    return LegacyDistance(d, 5.688889f, 1024.0f, 4.0156865f);
}

int32_t ChromaDistance(const Pixel32& p, const ChooserReference& reference, int32_t kind) {
    const HLSDelta d = DeltaTo(p, reference);
    // Hue and saturation reach about 512 each but lightness only about 51, so brightness hardly
    // counts. The legacy form leaves lightness out and isn't divided by three.
    if (kind == kChooserChromaDiff) return WeightedDistance(d, reference, 2.8444445f, 512.0f, 0.20078431f, 2.505f);
    return int32_t(d.saturation * 512.0f + d.hue * 2.8444445f);
}

int32_t HueDistance(const Pixel32& p, const ChooserReference& reference, int32_t kind) {
    const HLSDelta d = DeltaTo(p, reference);
    // Saturation is cut to at most 25.6 before damping, leaving hue dominant; the legacy form uses
    // hue alone, with 180 degrees giving 1024.
    if (kind == kChooserHueDiff) return WeightedDistance(d, reference, 2.8444445f, 25.6f, 0.20078431f, 15.0f);
    return int32_t(d.hue * 5.688889f);
}

int32_t HueOfPixel(const Pixel32& p) {
    const int32_t r = p.r, g = p.g, b = p.b;
    const int32_t mx = std::max({r, g, b});
    const int32_t mn = std::min({r, g, b});
    // Greys have no hue and answer 0; this also keeps the divisions below from dividing by zero.
    if (mx == mn) return 0;
    const float diff = float(mx - mn);
    float h;
    if (r == mx) h = float(g - b) / diff * 60.0f;
    else if (g == mx) h = (float(b - r) / diff + 2.0f) * 60.0f;
    else h = (float(r - g) / diff + 4.0f) * 60.0f;
    // Truncation comes before the wrap. Red 255 with blue 128 gives -30.1, then -30, then 330,
    // while a hue of -0.2 becomes 0 and not 359.
    int32_t hue = int32_t(h);
    if (hue < 0) hue += 360;
    return hue;
}

int32_t ScaleFixed16(int32_t a, int32_t b) {
    // From 0x80000, which is 2048 pixels in 24.8, the product is taken in float. The integer path
    // below drops the factor's four lowest bits and its shift rounds downwards, so -3 x 0.5 gives
    // -2 there.
    if (std::abs(int64_t(a)) >= 0x80000) return int32_t(float(a) * (1.0f / 65536.0f) * float(b));
    return int32_t((int64_t(a) * (b >> 4)) >> 12);
}

uint32_t IntegerSquareRoot(uint64_t v) {
    uint64_t result = 0;
    // Starts at the highest power of four in 64 bits and drops to the largest one not above v. For
    // v = 0 it reaches 0 and the root is 0.
    uint64_t bit = uint64_t(1) << 62;
    while (bit > v) bit >>= 2;
    while (bit != 0) {
        // Settles one binary digit of the root per pass. For v = 10, bit 4 leaves 6 and result 4;
        // bit 1 then fits as 5, leaving 1 and result 3.
        if (v >= result + bit) {
            v -= result + bit;
            result = (result >> 1) + bit;
        } else {
            result >>= 1;
        }
        bit >>= 2;
    }
    return uint32_t(result);
}

// ---------------------------------------------------------------- hue ranges

namespace {
inline int32_t WrapDegrees(int32_t h) {
    // The % operator keeps the sign of its left side, so negatives are mirrored: -1 gives 359 and
    // -360 gives 0.
    if (h < 0) return 359 - ((-h - 1) % 360);
    return h % 360;
}
}  // namespace

uint32_t ChooserWeights::HueInside(int32_t hue) const {
    // Measuring from hueLow makes a range across 0 degrees continuous. With low 340 and width 40,
    // hue 15 becomes 35; with softness 10 and inner bound 30 it gets (40 - 35) / 10, a weight of
    // 512.
    const int32_t h = WrapDegrees(hue - hueLow);
    if (h > hueWidth) return 0;
    if (h < hueSoftness || h > hueInner) {
        if (h < hueMid) return Ramp(h, hueSoftness);
        return Ramp(int64_t(hueWidth) - h, int64_t(hueWidth) - hueInner);
    }
    return kFull;
}

uint32_t ChooserWeights::HueOutside(int32_t hue) const {
    const int32_t h = WrapDegrees(hue - hueLow);
    if (h <= hueWidth) return 0;
    // The ramps lie in the arc outside the range, one at each end, and the middle of that arc
    // picks the nearer end. With width 40 and softness 10, offsets 45 and 355 both weigh 512.
    // Softness 0 makes both tests false.
    if (h < hueWidth + hueSoftness || h > 360 - hueSoftness) {
        const int64_t n = h < (hueWidth + 360) / 2 ? int64_t(h - hueWidth) * 1024 : int64_t(360 - h) * 1024;
        if (hueSoftness <= 0) return kFull;
        return uint32_t(std::clamp<int64_t>(n / hueSoftness, 0, 1024));
    }
    return kFull;
}

// ---------------------------------------------------------------- rows

template <class PixelType>
void ChooserWeights::ComputeChannelWeights(const PixelType* row, uint32_t* out, int32_t n) const {
    const int32_t mode = rangeMode;
    const ChooserRange& r = channel;
    switch (kind) {
        // The shift by 4 must match the scale of the channel thresholds: 8-bit values become
        // 0..4080, which leaves room for finer thresholds.
        case kChooserLuma: RangeRow(r, mode, row, out, n, [](const Pixel32& p) { return Luma(p) << 4; }); break;
        case kChooserRed: RangeRow(r, mode, row, out, n, [](const Pixel32& p) { return int32_t(p.r) << 4; }); break;
        case kChooserGreen: RangeRow(r, mode, row, out, n, [](const Pixel32& p) { return int32_t(p.g) << 4; }); break;
        case kChooserBlue: RangeRow(r, mode, row, out, n, [](const Pixel32& p) { return int32_t(p.b) << 4; }); break;
        case kChooserAlpha: RangeRow(r, mode, row, out, n, [](const Pixel32& p) { return int32_t(p.a) << 4; }); break;
        case kChooserSaturation: RangeRow(r, mode, row, out, n, [](const Pixel32& p) { return GetPixelSaturation1024(p); }); break;
        case kChooserHue:
            // Hue uses the circular hue fields instead of the channel range. Modes above and below
            // have no meaning on a circle and leave the row unwritten.
            if (mode == kChooserInside)
                for (int32_t i = 0; i < n; ++i) out[i] = HueInside(HueOfPixel(To8(row[i])));
            else if (mode == kChooserOutside)
                for (int32_t i = 0; i < n; ++i) out[i] = HueOutside(HueOfPixel(To8(row[i])));
            break;
        case kChooserLightness:
            RangeRow(r, mode, row, out, n, [](const Pixel32& p) {
                // Twice the sum of the extremes is four times the 0..255 lightness, so the measure
                // runs from 0 to 1020.
                return (std::max({p.r, p.g, p.b}) + std::min({p.r, p.g, p.b})) * 2;
            });
            break;
        case kChooserRGBDiff: {
            const Pixel32 ref = reference.colour;
            RangeRow(r, mode, row, out, n, [ref](const Pixel32& p) { return RGBDistance(p, ref) << 4; });
            break;
        }
        case kChooserHSLDiff:
        case kChooserLegacyHSLDiff: {
            const int32_t k = kind;
            RangeRow(r, mode, row, out, n, [this, k](const Pixel32& p) { return HSLDistance(p, reference, k); });
            break;
        }
        case kChooserChromaDiff:
        case kChooserLegacyChromaDiff: {
            const int32_t k = kind;
            RangeRow(r, mode, row, out, n, [this, k](const Pixel32& p) { return ChromaDistance(p, reference, k); });
            break;
        }
        case kChooserHueDiff:
        case kChooserLegacyHueDiff: {
            const int32_t k = kind;
            RangeRow(r, mode, row, out, n, [this, k](const Pixel32& p) { return HueDistance(p, reference, k); });
            break;
        }
        case kChooserNothing: std::fill(out, out + n, 0u); break;
        default: break;
    }
}

// The template body lives in this source file, so other sources can link only to the pixel types
// instantiated here.
template void ChooserWeights::ComputeChannelWeights(const Pixel32*, uint32_t*, int32_t) const;
template void ChooserWeights::ComputeChannelWeights(const Pixel64*, uint32_t*, int32_t) const;

int32_t ChooserWeights::RowOffset(int32_t row) const {
    // The half pixel is already taken out of centreRow, so plain row x 256 measures between pixel
    // centres. A centre of 100.5 is stored as 25600 and row 102 gives 512, or 1024 when
    // fieldRendered doubles it.
    const int32_t dy = row * 256 - centreRow;
    return fieldRendered ? dy * 2 : dy;
}

uint32_t ChooserWeights::LineDistanceWeight(float distance) const {
    return region.Weight(rangeMode, int32_t(distance * 256.0f));
}

void ChooserWeights::ComputeRegionWeights(int32_t row, uint32_t* out) const {
    const int32_t mode = rangeMode;
    const float divisor = verticalDivisor != 0.0f ? verticalDivisor : 1.0f;
    switch (kind) {
        case kChooserRadial: {
            int32_t b = int32_t(float(RowOffset(row)) / divisor);
            if (!stretchColumns) b = ScaleFixed16(b, stretch);
            const int64_t absB = std::abs(int64_t(b));
            // Squares are taken in sixteenths of a pixel, hence the shift by 4 here and the factor
            // 16 after each root, which returns to 24.8.
            const uint64_t h = uint64_t(absB >> 4) * uint64_t(absB >> 4);
            const bool innerCircle = mode == kChooserBelow || mode == kChooserInside;
            // A row beyond the circle has one weight throughout: 0 for below and inside, full for
            // above and outside, whose ramps extend to highOuter.
            if (innerCircle ? absB > region.high : absB > region.highOuter) {
                std::fill(out, out + width, innerCircle ? 0u : kFull);
                return;
            }
            const int64_t radius = innerCircle ? radialInner : radialOuter;
            // Half the circle's width at this row. For a radius of 10 pixels (160 squared = 25600)
            // and a row 6 pixels off (96 squared = 9216), the root of 16384 is 128, so the chord
            // is 2048, or 8 pixels.
            int64_t chord = radius > int64_t(h) ? int64_t(IntegerSquareRoot(uint64_t(radius) - h)) * 16 : 0;
            // Column offsets are multiplied by stretch further down, so the chord is divided by it
            // to be compared with the unscaled dx.
            if (stretchColumns && stretch > 0) chord = chord * 65536 / stretch;
            const uint32_t beyond = innerCircle ? 0u : kFull;
            for (int32_t x = 0; x < width; ++x) {
                const int32_t dx = x * 256 - centreColumn;
                // Columns past the chord get their weight without a square root.
                if (dx < -chord || dx > chord) {
                    out[x] = beyond;
                    continue;
                }
                const int64_t dxs = std::abs(int64_t(stretchColumns ? ScaleFixed16(dx, stretch) : dx)) >> 4;
                const int32_t distance = int32_t(IntegerSquareRoot(h + uint64_t(dxs * dxs))) * 16;
                out[x] = region.Weight(mode, distance);
            }
            break;
        }
        case kChooserBox: {
            const int32_t m = std::abs(int32_t(float(RowOffset(row)) / divisor));
            if (mode == kChooserBelow) {
                if (m > boxVertical[0]) {
                    std::fill(out, out + width, 0u);
                    return;
                }
                // The row's share is fixed, so it is computed once. Taking the minimum with the
                // column's share means a pixel is chosen only as far as both axes allow.
                const uint32_t vertical = AxisBelow(boxVertical, m);
                for (int32_t x = 0; x < width; ++x) {
                    const int32_t d = std::abs(x * 256 - centreColumn);
                    out[x] = d > boxHorizontal[1] ? 0u : std::min(vertical, AxisBelow(boxHorizontal, d));
                }
            } else if (mode == kChooserAbove) {
                if (m > boxVertical[1]) {
                    std::fill(out, out + width, kFull);
                    return;
                }
                // The maximum is used here, because leaving the box along one axis is enough to be
                // chosen.
                const uint32_t vertical = AxisAbove(boxVertical, m);
                for (int32_t x = 0; x < width; ++x) {
                    const int32_t d = std::abs(x * 256 - centreColumn);
                    out[x] = d > boxHorizontal[1] ? kFull : std::max(vertical, AxisAbove(boxHorizontal, d));
                }
            } else {
                // Inside and outside scale one axis so that the rectangle becomes a square and a
                // single range serves both distances; below and above use separate thresholds per
                // axis instead.
                const int32_t ms = stretchColumns ? m : ScaleFixed16(m, stretch);
                const bool inside = mode == kChooserInside;
                if (inside ? ms > region.high : ms > region.highOuter) {
                    std::fill(out, out + width, inside ? 0u : kFull);
                    return;
                }
                for (int32_t x = 0; x < width; ++x) {
                    const int32_t d = std::abs(x * 256 - centreColumn);
                    const int32_t ds = stretchColumns ? ScaleFixed16(d, stretch) : d;
                    out[x] = inside ? region.Inside2(ms, ds) : region.Outside2(ms, ds);
                }
            }
            break;
        }
        case kChooserEdgeDistance: {
            // The field doubling and the divisor apply to the row distance alone. The smaller of
            // the two distances then counts: row 3 and column 50, far from the other edges, give
            // 768.
            int32_t rowDistance = std::min(row, height - row) * 256;
            if (fieldRendered) rowDistance *= 2;
            rowDistance = int32_t(float(rowDistance) / divisor);
            for (int32_t x = 0; x < width; ++x) {
                const int32_t columnDistance = std::min(x, width - x) * 256;
                out[x] = region.Weight(mode, std::min(rowDistance, columnDistance));
            }
            break;
        }
        default: break;
    }
}

uint32_t ClockWeight(int32_t angle, int32_t span, int32_t softness) {
    if (angle > span) return 0;
    // The closing ramp is tested before the opening one, so it wins where a short span makes them
    // overlap. With span 23040 and softness 2560, angle 21760 gives 512 and angle 640 gives 256.
    if (softness > 0 && angle > span - softness) return Ramp(int64_t(span) - angle, softness);
    if (softness > 0 && angle < softness) return Ramp(angle, softness);
    return kFull;
}

uint32_t CentredClockWeight(int32_t magnitude, int32_t core, int32_t softness) {
    // The magnitude has no sign, so one ramp serves both ends of the span. With core 5120 and
    // softness 256, magnitude 5184 gives 192 / 256, a weight of 768.
    if (magnitude <= core) return kFull;
    if (softness > 0 && magnitude <= core + softness) return Ramp(int64_t(softness) + core - magnitude, softness);
    return 0;
}

// ---------------------------------------------------------------- pixel mixes

void MixIntensityRows(const XGWorld& first, XGWorld& second, const Rect& rect, int32_t intensity) {
    // Intensity 0 would mean a factor of 1024, which keeps second as it is, so the work is
    // skipped.
    if (intensity == 0 || !first.HasPixels() || !second.HasPixels()) return;
    const int32_t top = std::max<int32_t>(rect.top, 0);
    const int32_t left = std::max<int32_t>(rect.left, 0);
    // The same coordinates index both worlds, so the rectangle is clipped to the smaller extent of
    // the two.
    const int32_t bottom = std::min({int32_t(rect.bottom), first.GetHeight(), second.GetHeight()});
    const int32_t right = std::min({int32_t(rect.right), first.GetWidth(), second.GetWidth()});
    if (left >= right) return;
    for (int32_t y = top; y < bottom; ++y)
        LerpPixelRow(first.GetRow(y).row + left, second.GetRow(y).row + left, right - left, 1024 - intensity);
}

void LerpRowOpaque(const Pixel* first, const Pixel* second, Pixel* out, int32_t count, int32_t w) {
    for (int32_t i = 0; i < count; ++i) {
        // Working on copies lets out be the same row as first or second.
        const Pixel f = first[i];
        const Pixel s = second[i];
        // A w of 0 gives second and 256 gives first exactly. From 200 towards 100 with w = 128,
        // -12800 >> 8 is -50 and the result 150.
        out[i].b = Channel(s.b + ((w * (int32_t(f.b) - s.b)) >> 8));
        out[i].g = Channel(s.g + ((w * (int32_t(f.g) - s.g)) >> 8));
        out[i].r = Channel(s.r + ((w * (int32_t(f.r) - s.r)) >> 8));
        out[i].a = Channel(kWhite);
    }
}

void MixPixelsByAlpha(const Pixel& first, const Pixel& second, Pixel& out, int32_t a, int32_t b) {
    // With both weights 0 this branch answers second with alpha 0, which keeps the division by the
    // sum from meeting zero.
    if (a == 0) {
        out = second;
        out.a = Channel(std::min(b, kWhite));
        return;
    }
    if (b == 0) {
        out = first;
        out.a = Channel(std::min(a, kWhite));
        return;
    }
    const int64_t sum = int64_t(a) + b;
    const Pixel f = first;
    const Pixel s = second;
    // Dividing by the sum keeps the colour independent of total coverage: weights 64 and 192 on
    // values 200 and 100 give 32000 / 256 = 125.
    out.b = Channel((int64_t(a) * f.b + int64_t(b) * s.b) / sum);
    out.g = Channel((int64_t(a) * f.g + int64_t(b) * s.g) / sum);
    out.r = Channel((int64_t(a) * f.r + int64_t(b) * s.r) / sum);
    out.a = Channel(std::min<int64_t>(sum, kWhite));
}

void MixRowsByAlpha(const Pixel* first, const Pixel* second, Pixel* out, int32_t count,
                    const AlphaLookupTable& tableA, const AlphaLookupTable& tableB) {
    for (int32_t i = 0; i < count; ++i)
        MixPixelsByAlpha(first[i], second[i], out[i], tableA.Get(first[i].a), tableB.Get(second[i].a));
}

bool PointNearSegment(ChooserPoint p, ChooserPoint a, ChooserPoint b, ChooserPoint t) {
    // The widened box limits the test to the segment's stretch; the line distance alone would
    // accept points far beyond its ends.
    if (p.x < std::min(a.x, b.x) - t.x || p.x > std::max(a.x, b.x) + t.x) return false;
    if (p.y < std::min(a.y, b.y) - t.y || p.y > std::max(a.y, b.y) + t.y) return false;
    const float dx = b.x - a.x;
    const float dy = b.y - a.y;
    const float length = std::sqrt(dx * dx + dy * dy);
    // This is the distance to the line times the segment's length. For a (0, 0), b (10, 0) and p
    // (5, 2) it is 20, and 20 / 10 gives 2.
    const float cross = std::fabs(a.y * b.x - b.y * a.x + p.x * dy - p.y * dx);
    // Coinciding end points define no line, so the distance to the point itself is used and the
    // division by length is avoided.
    if (length == 0.0f) return std::sqrt((p.x - a.x) * (p.x - a.x) + (p.y - a.y) * (p.y - a.y)) <
                               std::sqrt(t.x * t.x + t.y * t.y);
    return cross / length < std::sqrt(t.x * t.x + t.y * t.y);
}

KIV_END_DEPTH
