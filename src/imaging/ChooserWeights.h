// Pixel chooser weights: the per-row selection weights (0..1024, 1024 = fully
// chosen) that the pixel chooser computes from a colour measure of its source
// row ("Channel") or from the pixel's position ("Region"), through one of
// four range modes with soft edges; the colour distances its measures use;
// and small pixel mixes of the same library (intensity rows, opaque and
// alpha-weighted row mixes, a point-to-segment proximity test).
//
// The chooser fills a ChooserWeights record once when it prepares (all
// thresholds already scaled and rounded) and calls ComputeChannelWeights or
// ComputeRegionWeights per row from its bands; the record is read-only then.
// All weights are integer; divisions truncate.
#pragma once
#include <cstdint>

#include "XPlatform/Classes/PixelDepth.h"
#include "XPlatform/Classes/Rect.h"

KIV_BEGIN_DEPTH

class AlphaLookupTable;
class XGWorld;

// Range modes.
enum : int32_t {
    kChooserAbove = 0,
    kChooserBelow = 1,
    kChooserInside = 2,
    kChooserOutside = 3,
};

// Chooser kinds that have a weight computation here.
enum : int32_t {
    kChooserAll = 0,
    kChooserLuma = 1,
    kChooserRed = 2,
    kChooserGreen = 3,
    kChooserBlue = 4,
    kChooserAlpha = 5,
    kChooserSaturation = 6,
    kChooserHue = 7,
    kChooserLightness = 8,
    kChooserRGBDiff = 9,
    kChooserRadial = 11,
    kChooserBox = 12,
    kChooserEdgeDistance = 13,
    kChooserClock = 14,
    kChooserHSLDiff = 15,
    kChooserChromaDiff = 16,
    kChooserHueDiff = 17,
    kChooserLegacyHSLDiff = 18,
    kChooserLegacyChromaDiff = 19,
    kChooserLegacyHueDiff = 20,
    kChooserGradient = 21,
    kChooserLineDistance = 22,
    kChooserMatte = 23,
    kChooserNothing = 99,
};

// One set of range thresholds: low L, high H, mid M and the soft bounds.
struct ChooserRange {
    int32_t low = 0;
    int32_t high = 0;
    int32_t mid = 0;
    int32_t lowOuter = 0;   // L - softness
    int32_t lowInner = 0;   // L + softness
    int32_t highInner = 0;  // H - softness
    int32_t highOuter = 0;  // H + softness

    // The thresholds of L, H and softness S (mid = (L + H) / 2).
    static ChooserRange Make(int32_t low, int32_t high, int32_t softness);

    uint32_t Above(int32_t v) const;
    uint32_t Below(int32_t v) const;
    uint32_t Inside(int32_t v) const;
    uint32_t Outside(int32_t v) const;
    // The weight of v through range mode 0..3.
    uint32_t Weight(int32_t mode, int32_t v) const;
    // Box regions, m the vertical and d the horizontal distance.
    uint32_t Inside2(int32_t m, int32_t d) const;
    uint32_t Outside2(int32_t m, int32_t d) const;
};

// The chooser's reference colour in HLS terms, for the colour distances.
struct ChooserReference {
    Pixel32 colour{0, 0, 0, 255};
    float hue = 0.0f;         // degrees
    float saturation = 0.0f;  // 0..1
    float lightness = 0.0f;   // 0..255
    float chromaFactor = 0.0f;  // (0.5 - |L / 255 - 0.5|) x 2
    float chroma = 0.0f;        // chromaFactor x saturation

    // From a colour (RGBToHLS).
    void Set(const Pixel32& colour);
};

// Colour distances of a pixel to the reference.
// |dr| + |dg| + |db| / 3 (only the blue difference is divided).
int32_t RGBDistance(const Pixel32& p, const Pixel32& reference);
// Kinds 15 and 18.
int32_t HSLDistance(const Pixel32& p, const ChooserReference& reference, int32_t kind);
// Kinds 16 and 19.
int32_t ChromaDistance(const Pixel32& p, const ChooserReference& reference, int32_t kind);
// Kinds 17 and 20.
int32_t HueDistance(const Pixel32& p, const ChooserReference& reference, int32_t kind);

// Hue of a pixel in whole degrees 0..359.
int32_t HueOfPixel(const Pixel32& p);
// a x b / 65536 for a 16.16 factor b.
int32_t ScaleFixed16(int32_t a, int32_t b);
// floor(sqrt(v)) by the bitwise method.
uint32_t IntegerSquareRoot(uint64_t v);

struct ChooserWeights {
    int32_t kind = kChooserAll;
    int32_t rangeMode = kChooserInside;

    // Colour kinds: thresholds in the measure's scale (16 for luma, red,
    // green, blue, alpha and RGB difference, 4 for the others).
    ChooserRange channel;
    ChooserReference reference;
    // Hue kind: L, width W = H - L, M - L, highInner - L and S, in degrees.
    int32_t hueLow = 0;
    int32_t hueWidth = 0;
    int32_t hueMid = 0;
    int32_t hueInner = 0;
    int32_t hueSoftness = 0;

    // Region kinds: thresholds in 24.8 pixels, with the edge width U.
    ChooserRange region;
    int32_t edgeWidth = 0;
    // Kind 11: high^2 x 256 (inside and below) and ((H + U) >> 4)^2.
    int64_t radialInner = 0;
    int64_t radialOuter = 0;
    // Kind 12: (T, T + U, T - U) of the horizontal and vertical axes.
    int32_t boxHorizontal[3] = {0, 0, 0};
    int32_t boxVertical[3] = {0, 0, 0};
    // Geometry: trunc((centre - 0.5) x 256) of the row and column, the field
    // flag, the vertical divisor and the 16.16 stretch (applied to columns
    // or to rows).
    int32_t centreRow = 0;
    int32_t centreColumn = 0;
    bool fieldRendered = false;
    float verticalDivisor = 1.0f;
    int32_t stretch = 0x10000;
    bool stretchColumns = true;
    // The chooser's rectangle.
    int32_t width = 0;
    int32_t height = 0;

    // One weight per pixel of the chooser's source row (count pixels) for
    // the colour kinds; kind 99 clears the row; other kinds write nothing.
    // Rows of 16-bit pixels are measured on their 8-bit values.
    template <class PixelType>
    void ComputeChannelWeights(const PixelType* row, uint32_t* out, int32_t count) const;
    // One weight per column (width) of map row `row` for kinds 11, 12 and
    // 13.  The clock, gradient and line kinds take their per-pixel values
    // from the chooser's geometry objects (ClockWeight, GradientWeight,
    // LineDistanceWeight); this writes nothing for them or any other kind.
    void ComputeRegionWeights(int32_t row, uint32_t* out) const;

    // Hue ranges, hue in degrees.
    uint32_t HueInside(int32_t hue) const;
    uint32_t HueOutside(int32_t hue) const;
    // The per-row offset dy of the region kinds.
    int32_t RowOffset(int32_t row) const;
    // Distance to a line (kind 22), in pixels, through the region range.
    uint32_t LineDistanceWeight(float distance) const;
};

// Clock wipe: the weight of angle F (1/256 degree, relative to the start,
// 0..92159) for a span and softness in the same units.
uint32_t ClockWeight(int32_t angle, int32_t span, int32_t softness);
// Centred clock: E the angle's magnitude from the span's middle, core =
// span - 2 x softness, softness = 1 + trunc(softness degrees x 256).
uint32_t CentredClockWeight(int32_t magnitude, int32_t core, int32_t softness);
// Linear gradient: value, or 1024 - value reversed.
inline uint32_t GradientWeight(int32_t value, bool reverse) { return uint32_t(reverse ? 1024 - value : value); }

// ---- pixel mixes ----

// For each row of rect, second = first + ((1024 - intensity) x (second -
// first) >> 10) on every channel; nothing for intensity 0.
void MixIntensityRows(const XGWorld& first, XGWorld& second, const Rect& rect, int32_t intensity);
// out = second + (w x (first - second) >> 8) on the colour channels, opaque.
void LerpRowOpaque(const Pixel* first, const Pixel* second, Pixel* out, int32_t count, int32_t w);
// a = 0: second with alpha min(b, white); b = 0: first with alpha min(a,
// white); otherwise colour (a x first + b x second) / (a + b), alpha min(a +
// b, white).
void MixPixelsByAlpha(const Pixel& first, const Pixel& second, Pixel& out, int32_t a, int32_t b);
// Per pixel a = tableA[first alpha], b = tableB[second alpha], then
// MixPixelsByAlpha.
void MixRowsByAlpha(const Pixel* first, const Pixel* second, Pixel* out, int32_t count,
                    const AlphaLookupTable& tableA, const AlphaLookupTable& tableB);

struct ChooserPoint {
    float x;
    float y;
};
// True when p lies inside the segment's box widened by the tolerance and its
// distance to the line through a and b is below |tolerance|.
bool PointNearSegment(ChooserPoint p, ChooserPoint a, ChooserPoint b, ChooserPoint tolerance);

KIV_END_DEPTH
