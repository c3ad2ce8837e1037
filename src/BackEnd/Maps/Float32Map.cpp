/*
 * Turns a world's pixels into rows of floats, one chosen measure per pixel, and smooths, copies,
 * clips or thins those rows. Each map owns one packed plane plus a table of row pointers, and
 * every operation goes through that pair, so whatever changes the width has to rebuild the table.
 * Readings pick their measure once through WithMeasure and then run either on the calling thread
 * or as bands of a render process. The blurs wrap the same plane as blur planes, often as source
 * and destination at once, and can take a preparation that reads the pixels group by group while
 * the blur runs. Methods returning bool report whether the banded route was used; after false the
 * caller has to take another route.
 */
#include "BackEnd/Maps/Float32Map.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "BackEnd/Blur/BlurKernels.h"
#include "BackEnd/Blur/ChannelBlur.h"
#include "BackEnd/Maps/ProcessMap.h"
#include "XPlatform/Classes/XGWorld.h"
#include "XPlatform/Toolbox/LException.h"
#include "XPlatform/Classes/HLSColor.h"
#include "BackEnd/HostServices/Host.h"
#include "platform/KernelPath.h"

#if KIV_HAVE_AVX2_PATH && KIV_DEPTH == 8
#include <immintrin.h>
#endif

KIV_BEGIN_DEPTH

namespace {

constexpr float kInv255 = 0.003921569f;
// Thrown for negative sizes, for two maps whose sizes differ where they must agree, and for a bad
// list of kept columns.
constexpr int32_t kBadSizeErr = -50;

// A horizontal blur radius over the host's pixel aspect.
float BlurRadius(float radius, Host* host) { return radius / (host ? host->GetPixelAspect() : 1.0f); }

// v x alpha >> 8, v itself when opaque.
inline int32_t TimesAlpha(int32_t v, int32_t a) { return a == 255 ? v : (v * a) >> 8; }
// The weights add up to 256, so white gives (256 * 255) >> 8 = 255 and the result stays within
// 0..255.
inline int32_t Luma8(const Pixel32& p) { return (77 * p.r + 150 * p.g + 29 * p.b) >> 8; }

// Calls body(measure) with the measure of a channel code as an inlinable
// callable on one 8-bit pixel; false for a code without a measure.
// unitLuma: code 10 takes the luma weights of the unit reading.
// The scale of a code's unit reading.
inline float UnitFactor(int32_t code) { return code == kFloatMapPremulLuminance ? 1.0185892e-5f : kInv255; }

// Every case passes body a lambda of its own type, so a pixel loop inside body is compiled
// separately for each measure and the switch runs once per call, not once per pixel. For a code
// without a measure body is never called, which leaves the caller's rows as they were.
template <class Body>
bool WithMeasure(int32_t code, bool unitLuma, Body body) {
    switch (code) {
        case kFloatMapRed: body([](const Pixel32& p) { return int32_t(p.r); }); return true;
        case kFloatMapGreen: body([](const Pixel32& p) { return int32_t(p.g); }); return true;
        case kFloatMapBlue: body([](const Pixel32& p) { return int32_t(p.b); }); return true;
        case kFloatMapAlpha: body([](const Pixel32& p) { return int32_t(p.a); }); return true;
        case kFloatMapLuma: body([](const Pixel32& p) { return Luma8(p); }); return true;
        case kFloatMapSaturation: body([](const Pixel32& p) { return GetPixelSaturation(p); }); return true;
        case kFloatMapHue: body([](const Pixel32& p) { return GetPixelHue255(p); }); return true;
        case kFloatMapPremulRed: body([](const Pixel32& p) { return TimesAlpha(p.r, p.a); }); return true;
        case kFloatMapPremulGreen: body([](const Pixel32& p) { return TimesAlpha(p.g, p.a); }); return true;
        case kFloatMapPremulBlue: body([](const Pixel32& p) { return TimesAlpha(p.b, p.a); }); return true;
        // Both weight sets add up to 256 but differ in green and blue: opaque pure green reads 149
        // with 150 as its weight and 153 with 154. The two must stay apart, or byte and unit
        // readings change.
        case kFloatMapPremulLuma:
            if (unitLuma)
                body([](const Pixel32& p) { return TimesAlpha((77 * p.r + 154 * p.g + 25 * p.b) >> 8, p.a); });
            else
                body([](const Pixel32& p) { return TimesAlpha(Luma8(p), p.a); });
            return true;
        case kFloatMapPremulAverage:
            // 85, 86 and 85 add up to 256, a division by three done as a shift; equal channels of
            // 255 still give 255.
            body([](const Pixel32& p) { return TimesAlpha(((p.r + p.b) * 85 + p.g * 86) >> 8, p.a); });
            return true;
        case kFloatMapPremulLightness:
            body([](const Pixel32& p) {
                // The smallest and largest channel are added as int, so 255 + 255 does not wrap
                // before the halving.
                return TimesAlpha((std::min({p.r, p.g, p.b}) + std::max({p.r, p.g, p.b})) >> 1, p.a);
            });
            return true;
        case kFloatMapPremulLuminance:
            // There is no shift here, so white reads 385 * 255 = 98175 rather than 255.
            // UnitFactor's special scale brings that back to about 1, and the product with alpha
            // still fits 32 bits.
            body([](const Pixel32& p) { return TimesAlpha(117 * p.r + 204 * p.g + 64 * p.b, p.a); });
            return true;
        default: return false;
    }
}

// Rows and columns a world reading covers.
inline int32_t ReadRows(const Float32Map& map, const XGWorld& world) {
    // A world without pixels counts as zero rows, which keeps the reading loops from asking it for
    // a row pointer. The column count has no such test, so a loop must be bounded by the rows
    // first.
    return world.HasPixels() ? std::min(map.GetRows(), world.GetHeight()) : 0;
}
inline int32_t ReadColumns(const Float32Map& map, const XGWorld& world) {
    return std::min(map.GetColumns(), world.GetWidth());
}

}  // namespace

// Translates a zero-based item into a channel code; the order of the items is not that of the
// codes. Any item outside 0..7, negative ones included, falls to the plain luma.
int32_t Float32MapChannelOfItem(int32_t item) {
    switch (item) {
        case 0: return kFloatMapRed;
        case 1: return kFloatMapGreen;
        case 2: return kFloatMapBlue;
        case 3: return kFloatMapAlpha;
        case 4: return kFloatMapPremulLuma;
        case 5: return kFloatMapPremulAverage;
        case 6: return kFloatMapHue;
        case 7: return kFloatMapSaturation;
        default: return kFloatMapLuma;
    }
}

// ---------------------------------------------------------------- construction

Float32Map::Float32Map(int32_t rows, int32_t columns) { AllocatePlane(rows, columns); }

Float32Map::Float32Map(Host* host, int32_t rows, int32_t columns) : Float32Map(host, rows, columns, true) {}

// With cleared false the values are unset, and the caller must write each one before reading it.
// When memory runs out the host is told first and the exception still leaves, so no half-made map
// is ever seen.
Float32Map::Float32Map(Host* host, int32_t rows, int32_t columns, bool cleared) {
    try {
        AllocatePlane(rows, columns, cleared);
    } catch (const std::bad_alloc&) {
        if (host) host->SetOutOfMemory();
        throw;
    }
}

Float32Map::Float32Map(const ProcessMap& map) {
    // The plane takes the process map's own size, so the reading that follows covers every value.
    AllocatePlane(map.GetHeight(), map.GetWidth());
    ReadProcessMap(map);
}

// A threshold takes precedence over serial. Without one, serial selects the unit reading on this
// thread and its absence the byte reading through a render process. The plane is cleared
// beforehand, so a code that the chosen reading refuses leaves a map of zeros.
Float32Map::Float32Map(const XGWorld& world, int32_t channel, bool thresholded, uint8_t threshold, bool serial) {
    AllocatePlane(world.GetHeight(), world.GetWidth());
    if (thresholded) ReadChannelThresholded(world, channel, threshold);
    else if (!serial) ReadChannelBytes(world, channel);
    else ReadChannelUnit(world, channel);
}

Float32Map::Float32Map(Host* host, const XGWorld& world, int32_t rows, int32_t columns, int32_t channel,
                       bool unit) {
    try {
        // Clearing is skipped because the reading below writes every value, zeros included where
        // the world does not reach.
        AllocatePlane(rows, columns, false);
    } catch (const std::bad_alloc&) {
        if (host) host->SetOutOfMemory();
        throw;
    }
    ReadChannelEveryValue(host, world, channel, unit);
}

// Here the renderer is told to write every value, so the old contents of the plane never survive,
// whether the world is smaller than the map or the code has no reading.
void Float32Map::ReadChannelEveryValue(Host* host, const XGWorld& world, int32_t channel, bool unit) {
    fHost = host;
    Float32MapMPRenderer renderer(*this, world, channel, host, true, unit);
    SimpleRenderProcess process(host, &renderer, true, false, 1, false);
    process.Run(5, kRenderRects);
}

Float32Map::~Float32Map() = default;

// Replaces the plane and its row table. Rows lie one after another without padding: in a map of 3
// rows by 5 columns, row 2 starts at float 10. Fill and the blur planes rely on that packing.
void Float32Map::AllocatePlane(int32_t rows, int32_t columns, bool cleared) {
    // Tested before anything is replaced, so a refused size leaves the map as it was.
    if (rows < 0 || columns < 0) ThrowLException(kBadSizeErr);
    // Widened before multiplying, since 50000 by 50000 values would overflow 32 bits.
    const size_t count = size_t(rows) * size_t(columns);
    // An empty map still gets one float, so its plane pointer is not null and can be told from a
    // freed plane.
    const size_t floats = count > 0 ? count : 1;
    // The plane starts on a 64-byte boundary, which lets bands of 16 floats match cache lines.
    // Memory from the aligned form of new must go back through the aligned form of delete, so the
    // owner's deleter has to match.
    fPlane.reset(static_cast<float*>(::operator new[](floats * sizeof(float), std::align_val_t(64))));
    if (cleared) std::fill(fPlane.get(), fPlane.get() + floats, 0.0f);
    fRowTable.reset(new float*[rows > 0 ? size_t(rows) : 1]);
    fRows = rows;
    fColumns = columns;
    for (int32_t r = 0; r < rows; ++r) fRowTable[r] = fPlane.get() + size_t(r) * size_t(columns);
    fAllocated = true;
}

// Setting the sizes to zero along with the pointers matters: the loops then run no rows and
// GetRowClamped returns null instead of reading the released table.
void Float32Map::FreePlane() {
    fPlane.reset();
    fRowTable.reset();
    fAllocated = false;
    fRows = 0;
    fColumns = 0;
}

// Rows outside the map repeat the nearest edge row: with 4 rows, r = -1 gives row 0 and r = 9
// gives row 3. The result is null only when the map has no rows, so callers must allow for that.
float* Float32Map::GetRowClamped(int32_t r) const {
    if (fRows <= 0) return nullptr;
    return fRowTable[std::clamp(r, 0, fRows - 1)];
}

// ---------------------------------------------------------------- plane operations

void Float32Map::ReadProcessMap(const ProcessMap& map) {
    // Only the area shared by both maps is written; values outside it stay as they are.
    const int32_t rows = std::min(fRows, map.GetHeight());
    const int32_t columns = std::min(fColumns, map.GetWidth());
    for (int32_t r = 0; r < rows; ++r) {
        const int32_t* w = map.GetRow(r);
        float* out = fRowTable[r];
        // A weight of 1024 becomes 1.0 and 512 becomes 0.5. The factor is a power of two, so the
        // scaling itself adds no rounding.
        for (int32_t c = 0; c < columns; ++c) out[c] = float(w[c]) * (1.0f / 1024.0f);
    }
}

// Scales by the same 1/1024 weights in place. Values beyond the process map are left alone, as if
// their weight were 1; a value of 0.5 under a weight of 512 becomes 0.25.
void Float32Map::MultiplyByProcessMap(const ProcessMap& map) {
    const int32_t rows = std::min(fRows, map.GetHeight());
    const int32_t columns = std::min(fColumns, map.GetWidth());
    for (int32_t r = 0; r < rows; ++r) {
        const int32_t* w = map.GetRow(r);
        float* out = fRowTable[r];
        for (int32_t c = 0; c < columns; ++c) out[c] = float(w[c]) * out[c] * (1.0f / 1024.0f);
    }
}

// One run over rows times columns is enough because the rows are packed, and they remain so after
// columns have been dropped. A freed map is left alone.
void Float32Map::Fill(float x) {
    if (!fPlane) return;
    std::fill(fPlane.get(), fPlane.get() + size_t(fRows) * size_t(fColumns), x);
}

// Copies the shared top left area and never resizes the other map. Rows are copied one at a time
// since the two widths may differ, and a copy onto itself returns early because memcpy must not be
// given overlapping memory.
void Float32Map::CopyTo(Float32Map& other) const {
    if (&other == this) return;
    const int32_t rows = std::min(fRows, other.fRows);
    const int32_t columns = std::min(fColumns, other.fColumns);
    for (int32_t r = 0; r < rows; ++r)
        std::memcpy(other.fRowTable[r], fRowTable[r], size_t(columns) * sizeof(float));
}

// ---------------------------------------------------------------- world readings

void Float32Map::ReadChannelUnit(const XGWorld& world, int32_t channel) {
    if (channel == kFloatMapPremulLightness) return;  // no unit form: the rows keep their values
    const int32_t rows = ReadRows(*this, world);
    const int32_t columns = ReadColumns(*this, world);
    const float factor = UnitFactor(channel);
    // Runs on the calling thread and writes just the area shared with the world. Byte measures
    // come out in 0..1, so a byte of 51 becomes about 0.2.
    WithMeasure(channel, true, [&](auto measure) {
        for (int32_t r = 0; r < rows; ++r) {
            const Pixel* src = world.GetRow(r).row;
            float* out = fRowTable[r];
            for (int32_t c = 0; c < columns; ++c) out[c] = float(measure(NarrowPixel(src[c]))) * factor;
        }
    });
}

void Float32Map::ReadChannelBytes(const XGWorld& world, int32_t channel) {
    // The premultiplied luminance is turned away because its measure runs far past 255 and only
    // makes sense with its unit scale. A refused call leaves the map's values unchanged.
    if (channel < 0 || channel >= kFloatMapPremulLuminance || !world.HasPixels()) return;
    Float32MapMPRenderer renderer(*this, world, channel);
    SimpleRenderProcess process(nullptr, &renderer, true, false, 1, false);
    process.Run(5, kRenderRects);
}

namespace {

#if KIV_HAVE_AVX2_PATH && KIV_DEPTH == 8
// TimesAlpha((kr r + kg g + kb b) >> Shift, p.a) of eight pixels (the same
// integer operations in 32-bit lanes, none of which leaves 31 bits).
template <int32_t Kr, int32_t Kg, int32_t Kb, int32_t Shift>
KIV_TARGET_AVX2 inline __m256i PremulWeightedLanes(const Pixel* src) {
    // Each 32-bit lane holds one pixel, blue in the lowest byte, then green, red and alpha.
    const __m256i byte = _mm256_set1_epi32(255);
    const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src));
    const __m256i b = _mm256_and_si256(p, byte);
    const __m256i g = _mm256_and_si256(_mm256_srli_epi32(p, 8), byte);
    const __m256i r = _mm256_and_si256(_mm256_srli_epi32(p, 16), byte);
    const __m256i a = _mm256_srli_epi32(p, 24);
    const __m256i luma = _mm256_srli_epi32(
        _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(r, _mm256_set1_epi32(Kr)),
                                          _mm256_mullo_epi32(g, _mm256_set1_epi32(Kg))),
                         _mm256_mullo_epi32(b, _mm256_set1_epi32(Kb))),
        Shift);
    const __m256i scaled = _mm256_srli_epi32(_mm256_mullo_epi32(luma, a), 8);
    // Opaque lanes take the unscaled value, as TimesAlpha does. Without this choice an opaque 255
    // would become (255 * 255) >> 8 = 254 and differ from the plain loop.
    return _mm256_blendv_epi8(scaled, luma, _mm256_cmpeq_epi32(a, byte));
}

// 1 where that reading (shift 8) reaches threshold, else 0, of a row's pixels
// eight at a time; returns the columns done.  Weights 77, 150, 29 are the
// premultiplied luma's, 85, 86, 85 the premultiplied average's.
template <int32_t Kr, int32_t Kg, int32_t Kb>
KIV_TARGET_AVX2 int32_t PremulWeightedThresholdRowAVX2(const Pixel* src, float* out, int32_t columns,
                                                       int32_t threshold) {
    // AVX2 compares signed integers with greater-than only, so reaching t is tested as exceeding t
    // - 1. A threshold of 0 compares against -1, which every reading exceeds.
    const __m256i below = _mm256_set1_epi32(threshold - 1);
    const __m256 one = _mm256_set1_ps(1.0f);
    int32_t c = 0;
    // Only whole groups of eight are done: of 20 columns 16 are finished, and the caller's plain
    // loop takes the last 4 from the returned index.
    for (; c + 8 <= columns; c += 8) {
        const __m256i reached = _mm256_cmpgt_epi32(PremulWeightedLanes<Kr, Kg, Kb, 8>(src + c), below);
        // The comparison leaves all bits set or none, so masking the bits of 1.0f yields exactly
        // 1.0 or 0.0 without a conversion.
        _mm256_storeu_ps(out + c, _mm256_and_ps(_mm256_castsi256_ps(reached), one));
    }
    // Clears the upper register halves, which spares the SSE code that may follow a slow
    // transition.
    _mm256_zeroupper();
    return c;
}
#endif

// ReadChannelThresholded's rows in bands on the shared pool.
class ThresholdBands final : public SimpleMPRenderer {
public:
    // Keeps references, so the map and the world must outlive this object. The readable extent is
    // measured here once; the map must not change size while the object is in use.
    ThresholdBands(Float32Map& map, const XGWorld& world, int32_t channel, uint8_t threshold)
        : SimpleMPRenderer(map.GetColumns(), map.GetRows(), nullptr, false, nullptr, nullptr),
          fMap(map),
          fSource(world),
          fChannel(channel),
          fThreshold(threshold),
          fRows(ReadRows(map, world)),
          fColumns(ReadColumns(map, world)) {}

    // A band is always treated as whole rows; the rectangle's left and right are not consulted.
    void RenderRect(const BandRect& rect, int32_t, SimpleRenderLineSequence*) override {
        ThresholdRows(rect.top, rect.bottom, nullptr);
    }
    // Rows top <= r < bottom (those the world reaches) into rows[r - top],
    // or the map's own rows without them.
    void ThresholdRows(int32_t top, int32_t bottom, float* const* rows) const {
        // The loop is cut to rows that exist, yet rows is still indexed from the top that was
        // asked for: with top 8, row 10 goes to rows[2]. Entries for rows past the world are not
        // written.
        const int32_t first = std::max<int32_t>(top, 0), end = std::min<int32_t>(bottom, fRows);
        const int32_t t = fThreshold;
        // The lanes' readings: the premultiplied luma and average.
        [[maybe_unused]] const bool lanes = Lanes();
        WithMeasure(fChannel, false, [&](auto measure) {
            for (int32_t r = first; r < end; ++r) {
                const Pixel* src = fSource.GetRow(r).row;
                float* out = rows ? rows[r - top] : fMap.GetRow(r);
                int32_t c = 0;
#if KIV_HAVE_AVX2_PATH && KIV_DEPTH == 8
                if (lanes && fChannel == kFloatMapPremulLuma)
                    c = PremulWeightedThresholdRowAVX2<77, 150, 29>(src, out, fColumns, t);
                else if (lanes)
                    c = PremulWeightedThresholdRowAVX2<85, 86, 85>(src, out, fColumns, t);
#endif
                // Starts where the lanes stopped, or at 0 without them. Both forms compare the
                // same integers, so the result does not depend on the kernel path; at a threshold
                // of 128, a reading of 128 gives 1 and 127 gives 0.
                for (; c < fColumns; ++c) out[c] = measure(NarrowPixel(src[c])) >= t ? 1.0f : 0.0f;
            }
        });
    }

private:
    // True only for the two measures that have a lane form, and only when the active kernel path
    // allows AVX2; ThresholdRows depends on this to treat anything but the luma as the average.
    bool Lanes() const {
#if KIV_HAVE_AVX2_PATH && KIV_DEPTH == 8
        return (fChannel == kFloatMapPremulLuma || fChannel == kFloatMapPremulAverage) &&
               kivsimd::UsesAVX2(kivsimd::ActiveKernelPath());
#else
        return false;
#endif
    }

    Float32Map& fMap;
    const XGWorld& fSource;
    int32_t fChannel;
    uint8_t fThreshold;
    int32_t fRows, fColumns;
};

}  // namespace

void Float32Map::ReadChannelThresholded(const XGWorld& world, int32_t channel, uint8_t threshold) {
    // The premultiplied luminance is skipped because its readings do not share the 0..255 range of
    // the threshold. When nothing overlaps, no process is started.
    if (channel == kFloatMapPremulLuminance || ReadRows(*this, world) <= 0 || ReadColumns(*this, world) <= 0) return;
    ThresholdBands renderer(*this, world, channel, threshold);
    SimpleRenderProcess process(nullptr, &renderer, true, false, 1, false);
    process.Run(5, kRenderRects);
}

// The common loop of the single-measure readings: each value becomes measure * scale / 255, so a
// byte of 255 with a scale of 2 gives about 2.0. It runs on the calling thread, and values outside
// the clip or the world are kept.
template <class Measure>
void Float32Map::ReadScaled(const XGWorld& world, float scale, const Rect* clip, Measure measure) {
    int32_t top = 0, left = 0, bottom = ReadRows(*this, world), right = ReadColumns(*this, world);
    // The clip can only shrink the area. Its bottom and right are exclusive, a left of -5 becomes
    // 0, and a clip wholly outside leaves the loops with nothing to do.
    if (clip) {
        top = std::max<int32_t>(clip->top, 0);
        left = std::max<int32_t>(clip->left, 0);
        bottom = std::min<int32_t>(clip->bottom, bottom);
        right = std::min<int32_t>(clip->right, right);
    }
    for (int32_t r = top; r < bottom; ++r) {
        const Pixel* src = world.GetRow(r).row;
        float* out = fRowTable[r];
        for (int32_t c = left; c < right; ++c) out[c] = float(measure(NarrowPixel(src[c]))) * scale * kInv255;
    }
}

// Alpha plays no part here: a transparent pixel reads by its stored colour, unlike the
// premultiplied luma.
void Float32Map::ReadLuma(const XGWorld& world, float scale, const Rect* clip) {
    ReadScaled(world, scale, clip, [](const Pixel32& p) { return Luma8(p); });
}
void Float32Map::ReadSaturation(const XGWorld& world, float scale, const Rect* clip) {
    ReadScaled(world, scale, clip, [](const Pixel32& p) { return GetPixelSaturation(p); });
}
void Float32Map::ReadRed(const XGWorld& world, float scale, const Rect* clip) {
    ReadScaled(world, scale, clip, [](const Pixel32& p) { return int32_t(p.r); });
}
void Float32Map::ReadGreen(const XGWorld& world, float scale, const Rect* clip) {
    ReadScaled(world, scale, clip, [](const Pixel32& p) { return int32_t(p.g); });
}
void Float32Map::ReadBlue(const XGWorld& world, float scale, const Rect* clip) {
    ReadScaled(world, scale, clip, [](const Pixel32& p) { return int32_t(p.b); });
}

// Turns values of 0..1 into opaque grey pixels over the shared area; world pixels beyond the map
// are not touched.
void Float32Map::WriteGrey(XGWorld& world) const {
    const int32_t rows = ReadRows(*this, world);
    const int32_t columns = ReadColumns(*this, world);
    for (int32_t r = 0; r < rows; ++r) {
        Pixel* out = world.GetRow(r).row;
        const float* in = fRowTable[r];
        for (int32_t c = 0; c < columns; ++c) {
            const float v = in[c] * 255.0f;
            // Written as not greater than zero so that NaN also becomes 0; converting NaN or an
            // out-of-range float to an integer is undefined. The fraction is cut: 0.5 gives 127.5
            // and then 127.
            const int32_t g = !(v > 0.0f) ? 0 : v >= 255.0f ? 255 : int32_t(v);
            const Channel k = FromChannel8(uint8_t(g));
            out[c] = Pixel{k, k, k, Channel(kWhite)};
        }
    }
}

// ---------------------------------------------------------------- smoothing and copies

void Float32Map::BlurBinomial(Float32Map& destination) const {
    if (destination.fRows != fRows || destination.fColumns != fColumns) ThrowLException(kBadSizeErr);
    // The row 1 4 6 4 1 over 16, which adds up to 1, so a flat area away from the edges keeps its
    // value.
    static constexpr float kW[5] = {0.0625f, 0.25f, 0.375f, 0.25f, 0.0625f};
    const int32_t rows = fRows, columns = fColumns;
    if (rows == 0 || columns == 0) return;
    // The row pass goes into separate memory and finishes before anything is written to the
    // destination, so the destination may be this very map.
    std::unique_ptr<float[]> temp(new float[size_t(rows) * size_t(columns)]());
    for (int32_t r = 0; r < rows; ++r) {
        const float* src = fRowTable[r];
        float* out = temp.get() + size_t(r) * size_t(columns);
        for (int32_t c = 0; c < columns; ++c) {
            float sum = 0.0f;
            for (int32_t k = 0; k < 5; ++k) {
                const int32_t x = c + k - 2;
                // Taps beyond the edge are dropped and the remaining weights are not scaled up, so
                // borders fade: on a map of ones the row pass gives 0.375 + 0.25 + 0.0625 = 0.6875
                // in column 0.
                if (x >= 0 && x < columns) sum += kW[k] * src[x];
            }
            out[c] = sum;
        }
    }
    // The column pass works on the row pass's results and treats the top and bottom edges in the
    // same way.
    for (int32_t r = 0; r < rows; ++r) {
        float* out = destination.fRowTable[r];
        for (int32_t c = 0; c < columns; ++c) {
            float sum = 0.0f;
            for (int32_t k = 0; k < 5; ++k) {
                const int32_t y = r + k - 2;
                if (y >= 0 && y < rows) sum += kW[k] * temp[size_t(y) * size_t(columns) + size_t(c)];
            }
            out[c] = sum;
        }
    }
}

void Float32Map::CopyRegionClamped(const Float32Map& source, const Rect& rect) {
    if (&source == this) return;
    // A rectangle wholly off the source, or an empty source, gives zeros rather than repeated
    // edges. Past this test the source has at least one row and column, which the clamping below
    // needs. The rectangle's bottom and right serve only this test; the map's own size decides how
    // much is filled.
    if (rect.bottom <= 0 || rect.right <= 0 || rect.left >= source.fColumns || rect.top >= source.fRows ||
        source.fRows == 0 || source.fColumns == 0) {
        Fill(0.0f);
        return;
    }
    // Destination (d, p) reads source (top + d, left + p), the source's edges
    // repeated beyond it.
    const int32_t lastRow = source.fRows - 1;
    const int32_t lastColumn = source.fColumns - 1;
    for (int32_t d = 0; d < fRows; ++d) {
        const float* src = source.fRowTable[std::clamp(int32_t(rect.top) + d, 0, lastRow)];
        float* out = fRowTable[d];
        // Counts the columns left of the source. With left = -3, 10 source columns and a map 15
        // wide, 3 values repeat the first source column, the next 10 are copied and the last 2
        // repeat the final column. The clamp stops a far negative left from running past the row.
        const int32_t before = std::clamp(-int32_t(rect.left), 0, fColumns);
        std::fill(out, out + before, src[0]);
        int32_t p = before;
        for (; p < fColumns && rect.left + p <= lastColumn; ++p) out[p] = src[rect.left + p];
        std::fill(out + p, out + fColumns, src[lastColumn]);
    }
}

// With no preparation the plane must already hold the values to blur. The destination may be this
// map itself.
void Float32Map::Blur(float radiusX, float radiusY, Host* host, Float32Map& destination, float maximum, bool box) {
    BlurWith(radiusX, radiusY, host, destination, maximum, box, nullptr);
}

namespace {

// A blur's source preparation that reads each group of rows (alongside, when
// given, called first).
ChannelBlur<float>::Preparation ReadingEachGroup(Float32MapMPRenderer& reader, const std::function<void()>* alongside) {
    // The reader is captured by reference and alongside as a pointer, so both must outlive the
    // blur that holds this callable.
    return [&reader, alongside](int32_t top, int32_t bottom, float* const* rows) {
        if (alongside) (*alongside)();
        reader.ReadChannelBand(top, bottom, rows);
    };
}

// use(source, destination) on two maps' planes (columns x rows floats each)
// as blur planes of values up to maximum; the blur's error codes leave as
// the maps' exceptions.
template <class Use>
auto OnBlurPlanes(float* source, float* destination, int32_t columns, int32_t rows, float maximum, Use&& use) {
    // A row takes columns * 4 bytes, which states the packed layout that AllocatePlane sets up.
    BlurPlane<float> src(columns, rows, source, columns * 4);
    BlurPlane<float> dst(columns, rows, destination, columns * 4);
    // The maximum is passed on as a whole number, its fraction cut.
    src.SetMaxValue(int32_t(maximum));
    dst.SetMaxValue(int32_t(maximum));
    try {
        return use(src, dst);
    } catch (int32_t error) {
        ThrowLException(error);
    }
}

}  // namespace

void Float32Map::ReadChannelEveryValueBlurred(Host* host, const XGWorld& world, int32_t channel, bool unit,
                                              float radiusX, float radiusY, float maximum,
                                              const std::function<void()>* alongside) {
    // This case cannot be left to BlurWith: for two zero radii it just copies the plane and never
    // calls the preparation, so the pixels would not be read. Nor is alongside called on this
    // path.
    if (radiusX == 0.0f && radiusY == 0.0f) {
        ReadChannelEveryValue(host, world, channel, unit);
        return;
    }
    fHost = host;
    Float32MapMPRenderer reader(*this, world, channel, host, true, unit);
    const ChannelBlur<float>::Preparation prepare = ReadingEachGroup(reader, alongside);
    // The plane is both source and destination. What it held before does not matter, since the
    // reader writes every value of the rows it is given.
    BlurWith(radiusX, radiusY, host, *this, maximum, false, &prepare);
}

// Reads and blurs twice in one banded sweep. A false return means the map's values cannot be
// relied on as the result, and the caller has to read and blur by another route.
bool Float32Map::ReadChannelEveryValueBlurredTwice(Host* host, const XGWorld& world, int32_t channel, bool unit,
                                                   float radiusX, float radiusY, float maximum,
                                                   const std::function<void()>* alongside,
                                                   const std::function<void(int32_t, int32_t)>* finishRows,
                                                   bool withoutPool) {
    return ReadIntoBothBlursInBands(host, world, channel, unit, radiusX, radiusY, maximum, alongside, finishRows,
                                    nullptr, withoutPool);
}

// The same sweep with the finished rows handed to take; there is no work alongside and no
// finishRows call in this form.
bool Float32Map::ReadChannelBlurredTwiceTaking(Host* host, const XGWorld& world, int32_t channel, bool unit,
                                               float radiusX, float radiusY, float maximum,
                                               const TakeRows& take, bool withoutPool) {
    return ReadIntoBothBlursInBands(host, world, channel, unit, radiusX, radiusY, maximum, nullptr, nullptr, &take,
                                    withoutPool);
}

bool Float32Map::ReadIntoBothBlursInBands(Host* host, const XGWorld& world, int32_t channel, bool unit,
                                          float radiusX, float radiusY, float maximum,
                                          const std::function<void()>* alongside,
                                          const std::function<void(int32_t, int32_t)>* finishRows,
                                          const TakeRows* take, bool withoutPool) {
    // Without a pool there are no bands: nothing is made or taken unless
    // one sweep on this thread is asked for.
    if (radiusX == 0.0f || radiusY == 0.0f || fRows == 0 || fColumns == 0) return false;
    // Refused before the map is touched, so this false costs nothing. With withoutPool the
    // question of a pool is not asked.
    if (!withoutPool && !blur::BlurUsesPool(host)) return false;
    fHost = host;
    Float32MapMPRenderer reader(*this, world, channel, host, true, unit);
    const ChannelBlur<float>::Preparation prepare = ReadingEachGroup(reader, alongside);
    // Only the horizontal radius is divided by the pixel aspect: a radius of 10 with an aspect of
    // 2 gives 15.4 / 2 = 7.7 across and 15.4 down.
    const float h = BlurRadius(radiusX * 1.54f, host), v = radiusY * 1.54f;
    BlurPlane<float> plane(fColumns, fRows, fPlane.get(), fColumns * 4);
    plane.SetMaxValue(int32_t(maximum));
    try {
        // The take callback is handed straight to the blur, so the map's callback type and the
        // blur's have to be one and the same.
        static_assert(std::is_same_v<TakeRows, ChannelTriangleBlur<float>::TakeRows>);
        ChannelTriangleBlur<float> blur(&plane, &plane, nullptr, host, kChannelBlurMirror);
        blur.SetSourcePreparation(&prepare);
        return take ? blur.BlurTwiceInBandsTaking(h, v, *take, withoutPool)
                    : blur.BlurTwiceInBands(h, v, finishRows, withoutPool);
    } catch (int32_t error) {
        ThrowLException(error);
    }
    return false;
}

// Blurs values already in this map twice and puts the result into another map of equal size.
// Unequal sizes throw, while an unsuitable case returns false with the destination untouched.
bool Float32Map::BlurTwiceInto(float radiusX, float radiusY, Host* host, Float32Map& destination, float maximum,
                               const std::function<void(int32_t, int32_t)>* finishRows, bool withoutPool) {
    if (destination.fRows != fRows || destination.fColumns != fColumns) ThrowLException(kBadSizeErr);
    // The same map as destination is refused here, unlike in Blur, and so is a zero in either
    // radius, not just in both.
    if (&destination == this || radiusX == 0.0f || radiusY == 0.0f || fRows == 0 || fColumns == 0) return false;
    if (!withoutPool && !blur::BlurUsesPool(host)) return false;
    // A null host leaves the remembered one in place, whereas the methods that read a world store
    // whatever host they are given.
    if (host) fHost = host;
    const float h = BlurRadius(radiusX * 1.54f, host), v = radiusY * 1.54f;
    return OnBlurPlanes(fPlane.get(), destination.fPlane.get(), fColumns, fRows, maximum,
                        [&](BlurPlane<float>& src, BlurPlane<float>& dst) {
                            ChannelTriangleBlur<float> blur(&src, &dst, nullptr, host, kChannelBlurMirror);
                            return blur.BlurTwiceInBands(h, v, finishRows, withoutPool);
                        });
}

void Float32Map::ReadChannelThresholdedBlurred(Host* host, const XGWorld& world, int32_t channel, uint8_t threshold,
                                               float radiusX, float radiusY, float maximum) {
    // The threshold leaves the values it does not reach (and every value for
    // the code it has no measure of) as they were: those the blur's kept rows
    // would not hold.
    const bool everyValue = channel >= 0 && channel < kFloatMapPremulLuminance &&
                            ReadRows(*this, world) == fRows && ReadColumns(*this, world) == fColumns;
    // Thresholding first and blurring afterwards lets values the threshold leaves alone take part
    // in the blur. Zero radii come here too, because BlurWith would return without calling the
    // preparation and the threshold would be lost.
    if (!everyValue || (radiusX == 0.0f && radiusY == 0.0f)) {
        ReadChannelThresholded(world, channel, threshold);
        Blur(radiusX, radiusY, host, *this, maximum, false);
        return;
    }
    // Used directly as a row reader, not run as a render process: the blur asks for groups of
    // rows, and the thresholded values go straight into the rows it supplies.
    const ThresholdBands reader(*this, world, channel, threshold);
    const ChannelBlur<float>::Preparation prepare = [&reader](int32_t top, int32_t bottom, float* const* rows) {
        reader.ThresholdRows(top, bottom, rows);
    };
    BlurWith(radiusX, radiusY, host, *this, maximum, false, &prepare);
}

// The shared end of the single blurs. A null prepare means the source plane is already filled;
// otherwise the blur calls it to obtain its source rows, so the plane need not hold them yet.
void Float32Map::BlurWith(float radiusX, float radiusY, Host* host, Float32Map& destination, float maximum, bool box,
                          const ChannelBlur<float>::Preparation* prepare) {
    if (destination.fRows != fRows || destination.fColumns != fColumns) ThrowLException(kBadSizeErr);
    // With both radii zero the map is copied, which does nothing when it is its own destination.
    // Callers that pass a preparation must deal with this case themselves, since it is not called
    // here.
    if (radiusX == 0.0f && radiusY == 0.0f) {
        CopyTo(destination);
        return;
    }
    if (host) fHost = host;
    if (fRows == 0 || fColumns == 0) return;
    const float h = BlurRadius(radiusX * 1.54f, host), v = radiusY * 1.54f;
    OnBlurPlanes(fPlane.get(), destination.fPlane.get(), fColumns, fRows, maximum,
                 [&](BlurPlane<float>& src, BlurPlane<float>& dst) {
                     // Box and triangle are separate types with the same set-up; the preparation
                     // has to be attached before Blur runs.
                     if (box) {
                         ChannelBoxBlur<float> blur(&src, &dst, nullptr, host, kChannelBlurMirror);
                         blur.SetSourcePreparation(prepare);
                         blur.Blur(h, v);
                     } else {
                         ChannelTriangleBlur<float> blur(&src, &dst, nullptr, host, kChannelBlurMirror);
                         blur.SetSourcePreparation(prepare);
                         blur.Blur(h, v);
                     }
                 });
}

// The list must be strictly ascending and inside the map: with 8 columns, 1 4 7 passes while 1 1,
// 4 1 and 8 throw. Ascending order ensures that columns[k] is at least k, which KeepColumns needs
// to work in place. An empty list passes.
void Float32Map::CheckKeptColumns(const std::vector<int32_t>& columns) const {
    for (size_t k = 0; k < columns.size(); ++k)
        if (columns[k] < 0 || columns[k] >= fColumns || (k > 0 && columns[k] <= columns[k - 1]))
            ThrowLException(kBadSizeErr);
}

// Does the vertical pass on lines that each hold one kept column, and writes the results back as
// rows of kept values at the start of the plane. The plane's former contents are overwritten, so
// the row pass must be completely done with them.
void Float32Map::BlurKeptLines(ChannelTriangleBlur<float>& blur, BlurPlane<float>& lines, float v, Host* host,
                               float maximum, int32_t kept) {
    using Plane = BlurPlane<float>;
    float* const plane = fPlane.get();
    const int32_t rows = fRows;
    // RowBytesFor(kept) has to come to kept * 4, as the row table rebuilt at the end steps by kept
    // floats.
    Plane out(kept, rows, plane, Plane::RowBytesFor(kept));
    out.SetMaxValue(int32_t(maximum));
    // A band's lines go into the columns of the plane: bands of whole cache
    // lines of those columns (16 floats), so that no two threads write one
    // line.
    constexpr int32_t kUnit = 16;
    if (!blur.IsMultiProcessing()) {
        blur.BlurRows(out, lines, v, 0, kept);
    } else {
        blur::BlurPassProcess process(host);
        // The count of units is rounded up and the last one cut short: 40 kept columns make 3
        // units, the third covering columns 32 to 39.
        process.Run((kept + kUnit - 1) / kUnit, [&](int32_t first, int32_t end) {
            blur.BlurRows(out, lines, v, first * kUnit, std::min(end * kUnit, kept));
        });
    }
    // The map becomes narrower without a new allocation. Its row table must follow at once, and
    // row pointers taken earlier are no longer valid: with 3 kept columns, row 2 now starts at
    // float 6.
    fColumns = kept;
    for (int32_t r = 0; r < rows; ++r) fRowTable[r] = plane + size_t(r) * size_t(kept);
}

void Float32Map::BlurKeepingColumns(float radiusX, float radiusY, Host* host, float maximum,
                                    const std::vector<int32_t>& columns) {
    // Checked ahead of any change, so a bad list throws with the map intact.
    CheckKeptColumns(columns);
    if (host) fHost = host;
    const int32_t rows = fRows, width = fColumns, kept = int32_t(columns.size());
    // With nothing to blur the columns are simply picked out. One radius of zero alone still goes
    // through both passes.
    if (rows == 0 || kept == 0 || (radiusX == 0.0f && radiusY == 0.0f)) {
        KeepColumns(columns);
        return;
    }
    const float h = BlurRadius(radiusX * 1.54f, host), v = radiusY * 1.54f;
    using Plane = BlurPlane<float>;
    Plane src(width, rows, fPlane.get(), Plane::RowBytesFor(width));
    src.SetMaxValue(int32_t(maximum));
    try {
        ChannelTriangleBlur<float> blur(&src, &src, nullptr, host, kChannelBlurMirror);
        // The row pass makes only the kept columns' values, each column as a
        // line; the lines are then blurred into the start of the map's plane,
        // which the row pass has finished reading.  The row pass writes a
        // band's rows into the columns of the lines: bands of whole cache
        // lines of those columns, so that no two threads write one line.
        // Line k, in the blur's intermediate memory (which holds a whole
        // plane), holds column columns[k] of every row.
        Plane lines(rows, kept, blur.GetIntermediate().GetData(), Plane::RowBytesFor(rows));
        lines.SetMaxValue(int32_t(maximum));
        constexpr int32_t kUnit = 16;
        if (!blur.IsMultiProcessing()) {
            blur.BlurRowsAtColumns(lines, src, h, 0, rows, columns.data(), kept);
        } else {
            blur::BlurPassProcess process(host);
            // Bands are counted in units of 16 rows: 100 rows make 7 units, and the last is cut to
            // rows 96 to 99.
            process.Run((rows + kUnit - 1) / kUnit, [&](int32_t first, int32_t end) {
                blur.BlurRowsAtColumns(lines, src, h, first * kUnit, std::min(end * kUnit, rows), columns.data(),
                                       kept);
            });
        }
        BlurKeptLines(blur, lines, v, host, maximum, kept);
    } catch (int32_t error) {
        ThrowLException(error);
    }
}

// Leaves the byte reading blurred twice and reduced to the listed columns. The banded route joins
// the reading and both blurs; where it cannot be used, the plain route must arrive at the same
// kind of result.
void Float32Map::ReadBytesBlurredKeepingColumns(Host* host, const XGWorld& world, int32_t channel, float radiusX,
                                                float radiusY, float maximum, const std::vector<int32_t>& columns) {
    CheckKeptColumns(columns);
    const int32_t rows = fRows, width = fColumns, kept = int32_t(columns.size());
    // The first call reads and blurs the full width, the second blurs again and drops the columns.
    // It overwrites every value, so it can also start over after a failed banded attempt.
    const auto plainly = [&] {
        ReadChannelEveryValueBlurred(host, world, channel, false, radiusX, radiusY, maximum);
        BlurKeepingColumns(radiusX, radiusY, host, maximum, columns);
    };
    // Stricter than BlurKeepingColumns: a single zero radius is enough to take the plain route, as
    // is a host whose blur does not use the pool.
    if (rows == 0 || kept == 0 || radiusX == 0.0f || radiusY == 0.0f || !blur::BlurUsesPool(host))
        return plainly();
    fHost = host;
    const float h = BlurRadius(radiusX * 1.54f, host), v = radiusY * 1.54f;
    using Plane = BlurPlane<float>;
    Plane plane(width, rows, fPlane.get(), Plane::RowBytesFor(width));
    plane.SetMaxValue(int32_t(maximum));
    bool taken = false;
    try {
        Float32MapMPRenderer reader(*this, world, channel, host, true, false);
        const ChannelBlur<float>::Preparation prepare = ReadingEachGroup(reader, nullptr);
        ChannelTriangleBlur<float> blur(&plane, &plane, nullptr, host, kChannelBlurMirror);
        blur.SetSourcePreparation(&prepare);
        // Line k, in the blur's intermediate memory (which holds a whole
        // plane), holds column columns[k] of every row.
        Plane lines(rows, kept, blur.GetIntermediate().GetData(), Plane::RowBytesFor(rows));
        lines.SetMaxValue(int32_t(maximum));
        taken = blur.BlurInBands(h, v, &lines, columns.data(), kept);
        // Must happen inside this block, because the lines lie in the blur's intermediate memory
        // and end with it.
        if (taken) BlurKeptLines(blur, lines, v, host, maximum, kept);
    } catch (int32_t error) {
        ThrowLException(error);
    }
    // Not exact in bands: the map's values are unset, and are read again.
    if (!taken) plainly();
}

// Does no checking of its own; the list must already have passed CheckKeptColumns.
void Float32Map::KeepColumns(const std::vector<int32_t>& columns) {
    // Each value moves to an index no later than its own, and the values it
    // passes over are read before: in place, row by row from the top.
    const size_t kept = columns.size();
    float* const plane = fPlane.get();
    for (int32_t r = 0; r < fRows; ++r) {
        const float* const row = fRowTable[r];
        // With 5 columns and a list of 1 and 4, row 1 reads floats 6 and 9 and writes floats 2 and
        // 3, behind everything still to be read.
        float* const out = plane + size_t(r) * kept;
        for (size_t k = 0; k < kept; ++k) out[k] = row[columns[k]];
        fRowTable[r] = out;
    }
    fColumns = int32_t(kept);
}

// ---------------------------------------------------------------- band renderer

Float32MapMPRenderer::Float32MapMPRenderer(Float32Map& map, const XGWorld& world, int32_t channel, Host* host,
                                           bool writesEveryValue, bool unit)
    : SimpleMPRenderer(map.GetColumns(), map.GetRows(), host, false, nullptr, nullptr),
      fMap(map),
      fSource(world),
      fChannel(channel),
      fWritesEveryValue(writesEveryValue),
      fUnit(unit) {}

void Float32MapMPRenderer::RenderRect(const BandRect& rect, int32_t, SimpleRenderLineSequence*) {
    ReadChannelBand(rect.top, rect.bottom);
}

namespace {

#if KIV_HAVE_AVX2_PATH && KIV_DEPTH == 8
// The lanes' readings of a row's pixels eight at a time, as floats, with
// Scaled each multiplied by factor as the plain form multiplies it; returns
// the columns done.  Weights 77, 150, 29 and shift 8 are the premultiplied
// luma's bytes, 117, 204, 64 and no shift the premultiplied luminance's unit
// reading.
template <int32_t Kr, int32_t Kg, int32_t Kb, int32_t Shift, bool Scaled>
KIV_TARGET_AVX2 int32_t PremulWeightedRowAVX2(const Pixel* src, float* out, int32_t columns, float factor,
                                              const Pixel* ahead) {
    const __m256 scale = _mm256_set1_ps(factor);
    int32_t c = 0;
    for (; c + 8 <= columns; c += 8) {
        // Sixteen pixels of four bytes fill one 64-byte cache line, so one request per sixteen
        // columns is enough.
        if (ahead && (c & 15) == 0) _mm_prefetch(reinterpret_cast<const char*>(ahead + c), _MM_HINT_T0);
        const __m256 v = _mm256_cvtepi32_ps(PremulWeightedLanes<Kr, Kg, Kb, Shift>(src + c));
        _mm256_storeu_ps(out + c, Scaled ? _mm256_mul_ps(v, scale) : v);
    }
    _mm256_zeroupper();
    return c;
}

// One byte of each pixel (shift 0 blue, 8 green, 16 red, 24 alpha) the same
// way, eight at a time.
template <bool Scaled>
KIV_TARGET_AVX2 int32_t ByteRowAVX2(const Pixel* src, float* out, int32_t columns, int32_t shift, float factor,
                                    const Pixel* ahead) {
    const __m256 scale = _mm256_set1_ps(factor);
    // The shift is known only at run time, so it is passed in a register instead of as a constant
    // of the instruction.
    const __m128i count = _mm_cvtsi32_si128(shift);
    const __m256i byte = _mm256_set1_epi32(0xFF);
    int32_t c = 0;
    for (; c + 8 <= columns; c += 8) {
        if (ahead && (c & 15) == 0) _mm_prefetch(reinterpret_cast<const char*>(ahead + c), _MM_HINT_T0);
        const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + c));
        const __m256 v = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srl_epi32(p, count), byte));
        _mm256_storeu_ps(out + c, Scaled ? _mm256_mul_ps(v, scale) : v);
    }
    _mm256_zeroupper();
    return c;
}

// The shift of a byte channel's byte in a pixel's word, or -1.
constexpr int32_t ByteShift(int32_t channel) {
    return channel == kFloatMapBlue    ? 0
           : channel == kFloatMapGreen ? 8
           : channel == kFloatMapRed   ? 16
           : channel == kFloatMapAlpha ? 24
                                       : -1;
}
#endif

}  // namespace

// How many rows below the one they read the lanes' readings ask for the
// source's pixels: each row is a run of its own (a band reads its rows a
// group at a time), which the processor's prefetchers pick up late.
constexpr int32_t kReadAhead = 8;

// Fills rows top to bottom - 1, into rows[r - top] when buffers are given and into the map
// otherwise. It first reads what the world covers and then, if asked to write every value, zeroes
// the rest. Top must not be negative, and each buffer must hold a full map row.
void Float32MapMPRenderer::ReadChannelBand(int32_t top, int32_t bottom, float* const* rows) {
    // The bytes have no form of code 13, the unit reading none of code 12.
    const bool reads = fChannel >= 0 && fChannel <= kFloatMapPremulLuminance &&
                       fChannel != (fUnit ? kFloatMapPremulLightness : kFloatMapPremulLuminance);
    // Never less than top, so a band below the world reads nothing and is zeroed as a whole. With
    // 100 world rows, the band 96..112 reads 96 to 99 and the band 112..128 reads none.
    const int32_t readBottom = reads ? std::max(std::min(bottom, ReadRows(fMap, fSource)), top) : top;
    const int32_t columns = reads ? std::max(ReadColumns(fMap, fSource), 0) : 0;
    if (readBottom > top) {
        const float factor = UnitFactor(fChannel);
        // The lanes' readings: the bytes of the premultiplied luma, the unit
        // reading of the premultiplied luminance.
        // And one byte of each pixel, either reading.
        [[maybe_unused]] bool lanes = false;
        [[maybe_unused]] int32_t shift = -1;
#if KIV_HAVE_AVX2_PATH && KIV_DEPTH == 8
        const bool avx2 = kivsimd::UsesAVX2(kivsimd::ActiveKernelPath());
        shift = avx2 ? ByteShift(fChannel) : -1;
        // The weighted lanes serve a different code in each reading, and a byte channel qualifies
        // in both. Any other code leaves lanes false and goes through the plain loop alone.
        lanes = (fChannel == (fUnit ? kFloatMapPremulLuminance : kFloatMapPremulLuma) && avx2) || shift >= 0;
#endif
        const int32_t readEnd = ReadRows(fMap, fSource);
        WithMeasure(fChannel, fUnit, [&](auto measure) {
            for (int32_t r = top; r < readBottom; ++r) {
                const Pixel* src = fSource.GetRow(r).row;
                float* out = rows ? rows[r - top] : fMap.GetRow(r);
                int32_t c = 0;
                // Null for the last eight readable rows, so the source is not asked for a row
                // beyond its reach.
                [[maybe_unused]] const Pixel* ahead =
                    lanes && r + kReadAhead < readEnd ? fSource.GetRow(r + kReadAhead).row : nullptr;
                if (fUnit) {
#if KIV_HAVE_AVX2_PATH && KIV_DEPTH == 8
                    if (shift >= 0) c = ByteRowAVX2<true>(src, out, columns, shift, factor, ahead);
                    else if (lanes) c = PremulWeightedRowAVX2<117, 204, 64, 0, true>(src, out, columns, factor, ahead);
#endif
                    // Finishes the columns the lanes left over, with the same conversion and
                    // multiplication, so a value does not depend on which form made it.
                    for (; c < columns; ++c) out[c] = float(measure(NarrowPixel(src[c]))) * factor;
                } else {
#if KIV_HAVE_AVX2_PATH && KIV_DEPTH == 8
                    if (shift >= 0) c = ByteRowAVX2<false>(src, out, columns, shift, 1.0f, ahead);
                    else if (lanes) c = PremulWeightedRowAVX2<77, 150, 29, 8, false>(src, out, columns, 1.0f, ahead);
#endif
                    for (; c < columns; ++c) out[c] = float(measure(NarrowPixel(src[c])));
                }
            }
        });
    }
    // Without this request, values beyond the world keep what they held, which callers with a
    // cleared or partly filled map may want.
    if (!fWritesEveryValue) return;
    const int32_t mapColumns = fMap.GetColumns();
    for (int32_t r = top; r < std::min(bottom, fMap.GetRows()); ++r) {
        float* out = rows ? rows[r - top] : fMap.GetRow(r);
        // A row that was read is zeroed from the first column past the world, any other row from
        // column 0: with a map 10 wide and a world 6 wide, columns 6 to 9. A code without a
        // reading therefore yields all zeros.
        std::fill(out + (r < readBottom ? columns : 0), out + mapColumns, 0.0f);
    }
}

KIV_END_DEPTH
