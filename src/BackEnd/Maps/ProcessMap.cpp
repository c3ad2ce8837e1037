/*
 * Holds a plane of integer weights, where 1024 is full, and uses it to steer how strongly a
 * rendered world shows over its source. ChannelProcessMap fills the plane from one measure of a
 * world's pixels; the weights can then be scaled, inverted, multiplied or blurred before they mix
 * two worlds or are written out as alpha or grey. Work in bands follows one path: the caller's
 * arguments are stored in members, RunPass starts a render process with a pass code, and
 * RenderRect hands each band to the method for that code. The stored arguments must therefore be
 * set before RunPass, and the bands share them.
 */
#include "BackEnd/Maps/ProcessMap.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "BackEnd/Blur/ChannelBlur.h"
#include "BackEnd/Blend/BlendOps.h"
#include "XPlatform/Classes/XGWorld.h"
#include "XPlatform/Toolbox/Handles.h"
#include "XPlatform/Toolbox/LException.h"
#include "BackEnd/Blend/BoostCurve.h"
#include "BackEnd/HostServices/Host.h"

KIV_BEGIN_DEPTH

namespace {

constexpr int32_t kBadSizeErr = -50;

[[noreturn]] void ThrowMemoryError() {
    // MemError can report 0 even though an allocation has just failed, so the code falls back to
    // kMemFullErr and the exception never carries a "no error" value.
    const int32_t error = MemError();
    ThrowLException(error != 0 ? error : kMemFullErr);
}

// Returns null on failure instead of throwing, so that Allocate can free its other arrays first. A
// count of 0 still yields one element, which keeps null meaning failure alone for an empty map.
// The elements are not initialised.
template <class T>
T* NewArray(size_t count) {
    return new (std::nothrow) T[count > 0 ? count : 1];
}

inline int32_t ClampWeight(int32_t w) { return std::clamp(w, 0, kMapWeightFull); }

// Straight blend of one channel on the 1024 scale, kept to the channel range.
inline Channel Lerp1024(int32_t base, int32_t target, int32_t w) {
    // The shift rounds towards minus infinity, also for a falling channel. From base 200 to target
    // 10 at weight 512: -190 * 512 >> 10 = -95, giving 105. Weights outside 0..1024 run past base
    // or target, which is why the sum is clamped.
    return ClampChannel(base + (((target - base) * w) >> 10));
}

inline void LerpPixel1024(Pixel& out, const Pixel& target, const Pixel& base, int32_t w) {
    out.b = Lerp1024(base.b, target.b, w);
    out.g = Lerp1024(base.g, target.g, w);
    out.r = Lerp1024(base.r, target.r, w);
    out.a = Lerp1024(base.a, target.a, w);
}

// Premultiplied channel for the measures: c when opaque, else (c x a) >> shift.
inline int32_t Premul(int32_t c, int32_t a) { return a >= kWhite ? c : (c * a) >> kProductShift; }

}  // namespace

// ---------------------------------------------------------------- pixel blends

void LerpPixelClamped(Pixel& out, const Pixel& target, const Pixel& base, int32_t w) {
    LerpPixel1024(out, target, base, w);
}

// Blends in place: target is both the second input and the output. Weight 0 leaves base and 1024
// leaves target.
void LerpPixelRow(const Pixel* base, Pixel* target, int32_t count, int32_t w) {
    if (w < 0 || w > kMapWeightFull) {
        for (int32_t i = 0; i < count; ++i) LerpPixelClamped(target[i], target[i], base[i], w);
        return;
    }
    // With w inside 0..1024 the result lies between the two channel values, so this loop needs no
    // clamp; the branch above takes the weights that can overshoot.
    for (int32_t i = 0; i < count; ++i) {
        Pixel& t = target[i];
        const Pixel& b = base[i];
        t.b = Channel(b.b + (((int32_t(t.b) - b.b) * w) >> 10));
        t.g = Channel(b.g + (((int32_t(t.g) - b.g) * w) >> 10));
        t.r = Channel(b.r + (((int32_t(t.r) - b.r) * w) >> 10));
        t.a = Channel(b.a + (((int32_t(t.a) - b.a) * w) >> 10));
    }
}

// Mixes the colours premultiplied by their alphas and divides by the mixed alpha afterwards, so a
// transparent pixel adds little of its colour. Alpha, the premultiplied mix and the final quotient
// are each limited, because w may lie outside 0..1024.
void LerpPixelPremultipliedClamped(Pixel& out, const Pixel& target, const Pixel& base, int32_t w) {
    const int32_t ba = base.a;
    const int32_t ta = target.a;
    const int32_t alpha = std::clamp(ba + (((ta - ba) * w) >> 10), 0, kWhite);
    // A zero alpha cannot be divided by, so only the alpha is written and the colours in out stay
    // as they were.
    if (alpha == 0) {
        out.a = 0;
        return;
    }
    auto mix = [&](int32_t bc, int32_t tc) -> Channel {
        const int32_t p0 = blend_detail::Premultiplied(bc, ba);
        const int32_t p1 = blend_detail::Premultiplied(tc, ta);
        // The product is taken in 64 bits because wide channels or overdriven weights could exceed
        // 32. Take 8 bits, a mixed alpha of 127 and premultiplied values 200 and 0 at weight 512:
        // v = 100, and 100 * 255 / 127 gives back 200.
        const int64_t v = std::clamp<int64_t>(p0 + ((int64_t(p1 - p0) * w) >> 10), 0, kWhite);
        return Channel(std::min<int64_t>(v * kWhite / alpha, kWhite));
    };
    blend_detail::MixColours(out, base, target, mix);
    out.a = Channel(alpha);
}

// ---------------------------------------------------------------- measures

int32_t GetPixelSaturation1024(const Pixel32& p) {
    const int32_t mx = std::max({p.r, p.g, p.b});
    const int32_t mn = std::min({p.r, p.g, p.b});
    // Greys leave here, which also protects both divisions below: the sum is 0 only for black and
    // 510 only for white.
    if (mx == mn) return 0;
    const float s = float(mx + mn);
    const float d = float(mx - mn);
    // The divisor depends on whether the lightness is above the middle. For 200, 100, 100 the sum
    // is 300, so 100 / 210 * 1024 rounds to 488; for 100, 50, 50 the sum is 150, so 50 / 150 *
    // 1024 rounds to 341.
    if (s * 0.5f > 127.5f) return int32_t(d / (510.0f - s) * 1024.0f + 0.5f);
    return int32_t(d / s * 1024.0f + 0.5f);
}

int32_t GetPixelHue255(const Pixel32& p) {
    const int32_t r = p.r, g = p.g, b = p.b;
    const int32_t mx = std::max({r, g, b});
    const int32_t mn = std::min({r, g, b});
    if (mx == mn) return 0;
    const float d = float(mx - mn);
    float h;
    // The largest channel picks the sector, with red tested first on a tie. Red gives -60..60
    // degrees, green is centred on 120 and blue on 240.
    if (r == mx) h = float(g - b) / d * 60.0f;
    else if (g == mx) h = (float(b - r) / d + 2.0f) * 60.0f;
    else h = (float(r - g) / d + 4.0f) * 60.0f;
    // The factor is 255 / 360, so green at 120 degrees becomes 85 and blue at 240 becomes 170.
    int32_t q = int32_t(double(h) * 0.70833333333 + 0.5);
    // Reds leaning to blue have a negative angle and wrap round: 255, 0, 128 gives about -30
    // degrees, then -20, then 235. The result stays inside 0..254, so it can index a 256-entry
    // table directly.
    if (q < 0) q += 255;
    return q;
}

// ---------------------------------------------------------------- ProcessMap

ProcessMap::ProcessMap(int32_t height, int32_t width, bool fieldRendered, bool allRows, int32_t kind)
    : SimpleMPRenderer(width, height, nullptr, false, nullptr, nullptr),
      fKind(kind),
      fFieldRendered(fieldRendered),
      fAllRows(allRows) {
    Allocate(height, width);
}

ProcessMap::~ProcessMap() { Free(); }

// Clears each pointer after deleting it, so it may run again: Allocate calls it first, and once
// more when an allocation fails, before the destructor does. The boosts go too and have to be made
// or set again.
void ProcessMap::Free() {
    for (auto& boost : fBoosts) boost.reset();
    delete[] fRows;
    delete[] fWeights;
    delete[] fRowStart;
    delete[] fRowEnd;
    delete[] fRowActive;
    fRows = nullptr;
    fWeights = nullptr;
    fRowStart = nullptr;
    fRowEnd = nullptr;
    fRowActive = nullptr;
    fValid = false;
}

// Replaces whatever the map held with zero weights. With fAllRows each row starts active with a
// full-width span; otherwise rows start inactive and empty until SetRowSpan opens them. Negative
// sizes throw after the old plane has been freed.
void ProcessMap::Allocate(int32_t height, int32_t width) {
    Free();
    if (height < 0 || width < 0) ThrowLException(kBadSizeErr);
    fMapHeight = height;
    fMapWidth = width;
    fHeight = height;
    fWidth = width;
    // The fields ending in 24 hold sizes and last positions with 8 fractional bits: a width of 100
    // is stored as 25600 and its last column as 25344.
    fHeight24 = int32_t(int64_t(height) << 8);
    fWidth24 = int32_t(int64_t(width) << 8);
    fLastRow24 = int32_t(int64_t(height - 1) << 8);
    fLastColumn24 = int32_t(int64_t(width - 1) << 8);
    const size_t rows = size_t(height);
    fWeights = NewArray<int32_t>(rows * size_t(width));
    fRowStart = NewArray<int32_t>(rows);
    fRowEnd = NewArray<int32_t>(rows);
    fRowActive = NewArray<uint8_t>(rows);
    fRows = NewArray<int32_t*>(rows);
    if (!fWeights || !fRowStart || !fRowEnd || !fRowActive || !fRows) {
        // The sizes are zeroed along with the arrays, so loops bounded by them do not touch the
        // null pointers if the object outlives the exception.
        Free();
        fMapHeight = fMapWidth = fHeight = fWidth = 0;
        ThrowMemoryError();
    }
    std::memset(fWeights, 0, rows * size_t(width) * sizeof(int32_t));
    std::memset(fRowStart, 0, rows * sizeof(int32_t));
    std::memset(fRowActive, 0, rows);
    for (int32_t y = 0; y < height; ++y) {
        // The rows lie back to back in one block without padding, which whole-plane loops such as
        // Invert and the blur's stride of fMapWidth * 4 bytes rely on.
        fRows[y] = fWeights + size_t(y) * size_t(width);
        fRowEnd[y] = fAllRows ? width : 0;
        if (fAllRows) fRowActive[y] = 1;
    }
    fValid = true;
}

// Keeps 0 <= start <= end <= width, so a span can be empty but never reversed: on a map 100 wide,
// 120..50 becomes 100..100. Rows outside the map are ignored.
void ProcessMap::SetRowSpan(int32_t y, int32_t start, int32_t end, bool active) {
    if (y < 0 || y >= fMapHeight) return;
    fRowStart[y] = std::clamp(start, 0, fMapWidth);
    fRowEnd[y] = std::clamp(end, fRowStart[y], fMapWidth);
    fRowActive[y] = active ? 1 : 0;
}

void ProcessMap::Fill(int32_t value) {
    const size_t n = size_t(fMapHeight) * size_t(fMapWidth);
    if (value == 0) std::memset(fWeights, 0, n * sizeof(int32_t));
    else std::fill(fWeights, fWeights + n, value);
}

void ProcessMap::FillRow(int32_t value, int32_t row) { FillRowRange(value, row, 0, fMapWidth); }

// The range is half open and clipped to the map; a row outside it or a reversed range writes
// nothing. The row's span and active flag are not consulted.
void ProcessMap::FillRowRange(int32_t value, int32_t row, int32_t from, int32_t to) {
    if (row < 0 || row >= fMapHeight) return;
    from = std::max(from, 0);
    to = std::min(to, fMapWidth);
    if (from < to) std::fill(fRows[row] + from, fRows[row] + to, value);
}

// Copies weights over the common area only; the other map keeps its own row spans, active flags
// and any weights beyond that area.
void ProcessMap::CopyTo(ProcessMap& other) const {
    if (&other == this) return;
    const int32_t rows = std::min(fMapHeight, other.fMapHeight);
    const int32_t columns = std::min(fMapWidth, other.fMapWidth);
    for (int32_t y = 0; y < rows; ++y) std::memcpy(other.fRows[y], fRows[y], size_t(columns) * sizeof(int32_t));
}

void ProcessMap::Invert() {
    const size_t n = size_t(fMapHeight) * size_t(fMapWidth);
    for (size_t i = 0; i < n; ++i) fWeights[i] = kMapWeightFull - fWeights[i];
}

// Full weight is neutral: 1024 * w >> 10 is w, and 512 times 512 gives 256. Maps of different
// sizes leave this one unchanged.
void ProcessMap::MultiplyBy(const ProcessMap& other) {
    if (other.fMapWidth != fMapWidth || other.fMapHeight != fMapHeight) return;
    const size_t n = size_t(fMapHeight) * size_t(fMapWidth);
    for (size_t i = 0; i < n; ++i) fWeights[i] = (other.fWeights[i] * fWeights[i]) >> 10;
}

// Scales how far the weights depart from full: x = 1 changes nothing, 0 makes every weight full,
// and a negative x works from the inverted map. Except at x = 0 and 1, weights are first clamped
// to 0..1024.
void ProcessMap::ApplyIntensity(float x, bool apply) {
    if (!apply || x == 1.0f) return;
    if (x == 0.0f) {
        Fill(kMapWeightFull);
        return;
    }
    // Puts |x| on the 1024 scale in steps of 4, so 0.5 becomes 512. A magnitude below 1/256
    // truncates to 0, which makes the weights full, as x = 0 does.
    const uint32_t k = 4u * uint32_t(std::abs(int32_t(256.0f * x)));
    const size_t n = size_t(fMapHeight) * size_t(fMapWidth);
    auto apply1 = [&](auto f) {
        for (size_t i = 0; i < n; ++i) fWeights[i] = f(uint32_t(ClampWeight(fWeights[i])));
    };
    if (x == -1.0f) {
        apply1([](uint32_t w) { return kMapWeightFull - int32_t(w); });
    } else if (x > 0.0f && x < 1.0f) {
        // The distance from full shrinks by x: at x = 0.5 a weight of 256 lies 768 below full,
        // which halves to 384 and gives 640.
        apply1([k](uint32_t w) { return kMapWeightFull - int32_t(((1024u - w) * k) >> 10); });
    } else if (x > 1.0f) {
        // Above 1 the distance grows and is capped at 1024 to keep the weight from going negative:
        // at x = 2 a weight of 768 becomes 512, while 256 becomes 0.
        apply1([k](uint32_t w) { return kMapWeightFull - int32_t(std::min(((1024u - w) * k) >> 10, 1024u)); });
    } else if (x > -1.0f) {
        // For -1 < x < 0 the weight itself is scaled and taken from full: at x = -0.5 a weight of
        // 256 gives 1024 - 128 = 896.
        apply1([k](uint32_t w) { return kMapWeightFull - int32_t((k * w) >> 10); });
    } else {
        apply1([k](uint32_t w) { return kMapWeightFull - int32_t(std::min((k * w) >> 10, 1024u)); });
    }
}

// ---------------------------------------------------------------- mixing

void ProcessMap::ApplyMixMP(const XGWorld& source, XGWorld& rendered, int32_t amount) {
    if (!source.HasPixels() || !rendered.HasPixels()) return;
    // The bands read the worlds through these pointers, so both worlds have to outlive the pass.
    fPass.mixSource = &source;
    fPass.mixRendered = &rendered;
    // Brings amount to the 1024 scale, so 256 stands for a complete return to the source.
    fPass.mixAmount = 4 * amount;
    RunPass(kMapPassApplyMix);
}

// Writes the mix into rendered in place: a full weight keeps the rendered pixel and weight 0 puts
// the source pixel back. Rows and columns are limited to what both worlds and the map share, and
// each band writes only its own rows.
void ProcessMap::MixBand(const BandRect& rect) {
    const XGWorld& source = *fPass.mixSource;
    XGWorld& rendered = *fPass.mixRendered;
    const int32_t a = fPass.mixAmount;
    const int32_t bottom = std::min({rect.bottom, source.GetHeight(), rendered.GetHeight(), fMapHeight});
    const int32_t n = std::min({fMapWidth, source.GetWidth(), rendered.GetWidth()});
    // A negative amount pushes past the rendered pixel. With amount -64, a is -256 and a full
    // weight becomes 1280, so source 100 and rendered 200 give 225.
    const bool overDriven = a < 0 || a > kMapWeightFull;
    for (int32_t y = rect.top; y < bottom; ++y) {
        const Pixel* s = source.GetRow(y).row;
        Pixel* r = rendered.GetRow(y).row;
        const int32_t* w = fRows[y];
        if (overDriven) {
            for (int32_t x = 0; x < n; ++x) LerpPixelClamped(r[x], r[x], s[x], ((kMapWeightFull - a) * w[x]) >> 10);
        } else if (a == 0) {
            for (int32_t x = 0; x < n; ++x) LerpPixel1024(r[x], r[x], s[x], w[x]);
        } else {
            // The amount lowers each weight in proportion: with amount 64, a is 256 and a weight
            // of 512 becomes 768 * 512 >> 10 = 384.
            for (int32_t x = 0; x < n; ++x) LerpPixel1024(r[x], r[x], s[x], ((kMapWeightFull - a) * w[x]) >> 10);
        }
    }
}

// ---------------------------------------------------------------- blur

void ProcessMap::BlurMap(float radius, Host* host, int32_t value) {
    if (radius == 0.0f) return;
    BlurMap(radius, radius, host, *this, value);
}

// Blurs into a map of the same size, which may be this one, as the single-radius form does. Two
// zero radii only copy the weights. value is the upper limit given to both planes, with 0 as the
// lower.
void ProcessMap::BlurMap(float horizontal, float vertical, Host* host, ProcessMap& destination, int32_t value) {
    if (destination.fMapWidth != fMapWidth || destination.fMapHeight != fMapHeight) ThrowLException(kBadSizeErr);
    if (horizontal == 0.0f && vertical == 0.0f) {
        CopyTo(destination);
        return;
    }
    if (host) fMapHost = host;
    if (fMapWidth == 0 || fMapHeight == 0) return;
    BlurPlane<int32_t> src(fMapWidth, fMapHeight, fWeights, fMapWidth * 4);
    BlurPlane<int32_t> dst(fMapWidth, fMapHeight, destination.fWeights, fMapWidth * 4);
    src.SetMaxValue(value);
    src.SetMinValue(0);
    dst.SetMaxValue(value);
    dst.SetMinValue(0);
    const float aspect = host ? host->GetPixelAspect() : 1.0f;
    // Only the horizontal radius is divided by the pixel aspect, taken as 1 without a host. Radii
    // of 10 at aspect 2 become 7.7 across and 15.4 down, the latter halved to 7.7 for a
    // field-rendered map.
    const float h = horizontal * 1.54f / aspect;
    float v = vertical * 1.54f;
    if (fFieldRendered) v *= 0.5f;
    try {
        ChannelTriangleBlur<int32_t> blur(&src, &dst, nullptr, host, kChannelBlurMirror);
        blur.Blur(h, v);
    } catch (int32_t error) {
        ThrowLException(error);
    }
}

// ---------------------------------------------------------------- passes

void ProcessMap::SetBiasBoost(std::unique_ptr<Boost> boost) { fBoosts[4] = std::move(boost); }

// Called by RunPass before the render process starts, so the boost is in place before any band
// runs. Modes outside the boost codes need none.
void ProcessMap::PrepareBoosts() {
    const int32_t mode = fPass.mode;
    if (mode < kBoostExpo1Code || mode > kBoostBiasCode) return;
    const int32_t slot = mode - kBoostExpo1Code;
    if (fBoosts[slot]) {
        // Boosts in the other slots are made once and kept until Free; the one supplied through
        // SetBiasBoost has its tables prepared again for each pass.
        if (slot == 4) fBoosts[slot]->PrepareTables();
        return;
    }
    switch (mode) {
        case kBoostExpo1Code:
        case kBoostExpo2Code: fBoosts[slot] = std::make_unique<BoostExponential>(mode); break;
        case kBoostEqPowerPlusCode: fBoosts[slot] = std::make_unique<BoostEqualPowerPositive>(); break;
        case kBoostEqPowerMinusCode: fBoosts[slot] = std::make_unique<BoostEqualPowerNegative>(); break;
        default: break;  // the bias boost comes from the caller
    }
}

// The type travels through Run and comes back as the arg of RenderRect, which selects the band
// method.
void ProcessMap::RunPass(int32_t type) {
    if (type == kMapPassColorThroughMap) PrepareBoosts();
    const bool columns = type == kMapPassReduceColumns;
    SimpleRenderProcess process(nullptr, this, true, columns, 1, false);
    process.Run(type, kRenderRects);
}

void ProcessMap::RenderRect(const BandRect& rect, int32_t arg, SimpleRenderLineSequence*) {
    switch (arg) {
        case kMapPassApplyMix: MixBand(rect); break;
        case kMapPassColorThroughMap: ColorThroughMap(rect); break;
        case kMapPassReduceRows: ReduceRows(rect); break;
        case kMapPassReduceColumns: ReduceColumns(rect); break;
        case kMapPassBuildFromWorld: BuildFromWorld(rect); break;
        default: break;
    }
}

// ---------------------------------------------------------------- ChannelProcessMap

ChannelProcessMap::ChannelProcessMap(int32_t height, int32_t width, bool fieldRendered, bool allRows)
    : ProcessMap(height, width, fieldRendered, allRows, 2) {
    // If one of these tables cannot be allocated, the throw still releases everything: the tables
    // already made belong to smart pointers, and the finished base class frees its plane in its
    // destructor.
    fToWeight.reset(new (std::nothrow) int32_t[256]);
    fToByte.reset(new (std::nothrow) int32_t[kMapWeightFull + 1]);
    fWeightRamp.reset(new (std::nothrow) float[kMapWeightFull + 1]);
    if (!fToWeight || !fToByte || !fWeightRamp) ThrowMemoryError();
    // Rounded i * 1024 / 255, so 128 becomes 514; the end is set by hand to make white exactly
    // full. The table below goes the other way and brings 514 back to 128.
    for (int32_t i = 0; i < 255; ++i) fToWeight[i] = int32_t(std::floor(float(i) * 4.0156865f + 0.5f));
    fToWeight[255] = kMapWeightFull;
    for (int32_t i = 0; i < kMapWeightFull; ++i)
        fToByte[i] = int32_t(std::floor(float(255 * i) * 0.0009765625f + 0.5f));
    fToByte[kMapWeightFull] = 255;
    for (int32_t i = 0; i <= kMapWeightFull; ++i) fWeightRamp[i] = 0.0f;
}

ChannelProcessMap::~ChannelProcessMap() = default;

// Entry 0 is from and entry 1024 is to, with even steps between: a ramp from 2 to 6 holds 4 at
// weight 512.
void ChannelProcessMap::SetWeightRamp(float from, float to) {
    const float span = to - from;
    for (int32_t i = 0; i <= kMapWeightFull; ++i) fWeightRamp[i] = float(i) * span * 0.0009765625f + from;
}

// At 16 bits the low five bits are dropped, so 1000 becomes weight 31 and returns from
// WeightToChannel as 992.
int32_t ChannelProcessMap::ChannelToWeight(int32_t c) const {
    if constexpr (kIs16Bit) return std::clamp(c, 0, kWhite) >> 5;
    else return fToWeight[std::clamp(c, 0, 255)];
}

Channel ChannelProcessMap::WeightToChannel(int32_t w) const {
    if constexpr (kIs16Bit) return Channel(ClampWeight(w) << 5);
    else return Channel(fToByte[ClampWeight(w)]);
}

void ChannelProcessMap::BuildFromChannel(const XGWorld& world, int32_t channelType, const Rect& insets) {
    if (!world.HasPixels()) return;
    fChannelWorld = &world;
    fChannelType = channelType;
    fInsets = insets;
    // One non-zero inset switches the whole build to inset placement, in which the row spans and
    // active flags are ignored.
    fHasInsets = insets.top != 0 || insets.left != 0 || insets.bottom != 0 || insets.right != 0;
    RunPass(kMapPassBuildFromChannel);
}

void ChannelProcessMap::BuildFromChannel(const XGWorld& world, int32_t channelType) {
    BuildFromChannel(world, channelType, Rect{});
}

namespace {
// Taking the measure as a template parameter lets MeasureRow choose the channel once per row
// rather than for each pixel.
template <class F>
inline void MeasureEach(const Pixel* row, int32_t* out, int32_t count, F f) {
    for (int32_t i = 0; i < count; ++i) out[i] = f(row[i]);
}
}  // namespace

void ChannelProcessMap::MeasureRow(const Pixel* row, int32_t* out, int32_t n) const {
    auto W = [this](int32_t c) { return ChannelToWeight(c); };
    // The factors of luma and of average each sum to 256, so a grey pixel keeps its value after
    // the shift.
    auto luma = [](const Pixel& p) { return (77 * int32_t(p.r) + 150 * int32_t(p.g) + 29 * int32_t(p.b)) >> 8; };
    auto average = [](const Pixel& p) { return (85 * int32_t(p.r) + 86 * int32_t(p.g) + 85 * int32_t(p.b)) >> 8; };
    switch (fChannelType) {
        case kMapChannelRed: MeasureEach(row, out, n, [&](const Pixel& p) { return W(p.r); }); break;
        case kMapChannelGreen: MeasureEach(row, out, n, [&](const Pixel& p) { return W(p.g); }); break;
        case kMapChannelBlue: MeasureEach(row, out, n, [&](const Pixel& p) { return W(p.b); }); break;
        case kMapChannelAlpha: MeasureEach(row, out, n, [&](const Pixel& p) { return W(p.a); }); break;
        case kMapChannelLuma: MeasureEach(row, out, n, [&](const Pixel& p) { return W(luma(p)); }); break;
        case kMapChannelSaturation:
            // Saturation is already on the 1024 scale and needs no conversion. The hue below uses
            // the byte table directly, because it is a byte value at both depths and
            // ChannelToWeight would shift it at 16 bits.
            MeasureEach(row, out, n, [&](const Pixel& p) { return GetPixelSaturation1024(NarrowPixel(p)); });
            break;
        case kMapChannelHue:
            MeasureEach(row, out, n, [&](const Pixel& p) { return fToWeight[GetPixelHue255(NarrowPixel(p))]; });
            break;
        case kMapChannelAverage: MeasureEach(row, out, n, [&](const Pixel& p) { return W(average(p)); }); break;
        case kMapChannelPremulRed: MeasureEach(row, out, n, [&](const Pixel& p) { return W(Premul(p.r, p.a)); }); break;
        case kMapChannelPremulGreen:
            MeasureEach(row, out, n, [&](const Pixel& p) { return W(Premul(p.g, p.a)); });
            break;
        case kMapChannelPremulBlue: MeasureEach(row, out, n, [&](const Pixel& p) { return W(Premul(p.b, p.a)); }); break;
        case kMapChannelPremulLuma:
            MeasureEach(row, out, n, [&](const Pixel& p) { return W(Premul(luma(p), p.a)); });
            break;
        case kMapChannelInversePremulLuma:
            MeasureEach(row, out, n, [&](const Pixel& p) { return kMapWeightFull - W(Premul(luma(p), p.a)); });
            break;
        case kMapChannelPremulAverage:
            MeasureEach(row, out, n, [&](const Pixel& p) { return W(Premul(average(p), p.a)); });
            break;
        case kMapChannelInverseAlpha: MeasureEach(row, out, n, [&](const Pixel& p) { return kMapWeightFull - W(p.a); }); break;
        // An unlisted channel type writes nothing, so the weights keep their earlier values.
        default: break;
    }
}

void ChannelProcessMap::BuildChannelBand(const BandRect& rect) {
    const XGWorld& world = *fChannelWorld;
    const int32_t worldWidth = world.GetWidth();
    const int32_t worldHeight = world.GetHeight();
    const int32_t bottomStart = fMapHeight - fInsets.bottom;
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
        // Without insets an inactive row keeps the weights it had; with insets each row of the
        // band is handled.
        if (!fHasInsets && !fRowActive[y]) continue;
        int32_t* out = fRows[y];
        if (y < fInsets.top || y >= bottomStart) {
            std::fill(out, out + fMapWidth, 0);
            continue;
        }
        if (fHasInsets) {
            const int32_t left = std::clamp<int32_t>(fInsets.left, 0, fMapWidth);
            // The world is placed left columns in, with zeros on both sides. On a map 120 wide,
            // insets of 10 and a world 100 wide measure columns 10..109 and clear 0..9 and
            // 110..119.
            const int32_t measuredEnd = std::min(left + worldWidth, fMapWidth);
            const int32_t clearedEnd = std::min(measuredEnd + std::max<int32_t>(fInsets.right, 0), fMapWidth);
            std::fill(out, out + left, 0);
            std::fill(out + measuredEnd, out + clearedEnd, 0);
            const int32_t sy = y - fInsets.top;
            if (sy < 0 || sy >= worldHeight || measuredEnd <= left) continue;
            MeasureRow(world.GetRow(sy).row, out + left, measuredEnd - left);
        } else {
            if (y >= worldHeight) continue;
            // Without insets, map and world coordinates coincide, and weights outside the row's
            // span are left untouched.
            const int32_t start = fRowStart[y];
            const int32_t end = std::min({fRowEnd[y], worldWidth, fMapWidth});
            if (start < end) MeasureRow(world.GetRow(y).row + start, out + start, end - start);
        }
    }
}

// Handles the one pass this class adds and leaves the other codes to the base class.
void ChannelProcessMap::RenderRect(const BandRect& rect, int32_t arg, SimpleRenderLineSequence* job) {
    if (arg == kMapPassBuildFromChannel) BuildChannelBand(rect);
    else ProcessMap::RenderRect(rect, arg, job);
}

// rect is in world coordinates, and a world pixel takes the weight at its own position plus
// offset. Only alpha is written; pixels that fall outside the map keep theirs.
void ChannelProcessMap::WriteToAlpha(XGWorld& world, const Rect& rect, const Rect& offset) const {
    if (!world.HasPixels()) return;
    Rect area;
    if (!rect.Intersect(world.GetBounds(), area)) return;
    for (int32_t y = area.top; y < area.bottom; ++y) {
        const int32_t my = y + offset.top;
        if (my < 0 || my >= fMapHeight) continue;
        Pixel* row = world.GetRow(y).row;
        const int32_t* weights = fRows[my];
        // Limits x so that x + offset.left stays inside the map: with offset.left = -20 and a map
        // 50 wide, x runs over 20..69.
        const int32_t from = std::max<int32_t>(area.left, -offset.left);
        const int32_t to = std::min<int32_t>(area.right, fMapWidth - offset.left);
        for (int32_t x = from; x < to; ++x) row[x].a = WeightToChannel(weights[x + offset.left]);
    }
}

void ChannelProcessMap::WriteToAlpha(XGWorld& world) const { WriteToAlpha(world, world.GetBounds(), Rect{}); }

void ChannelProcessMap::ShowAsGrey(XGWorld& world) const {
    if (!world.HasPixels()) return;
    const int32_t rows = std::min(fMapHeight, world.GetHeight());
    const int32_t columns = std::min(fMapWidth, world.GetWidth());
    for (int32_t y = 0; y < rows; ++y) {
        Pixel* row = world.GetRow(y).row;
        const int32_t* weights = fRows[y];
        for (int32_t x = 0; x < columns; ++x) {
            const Channel g = WeightToChannel(std::min(weights[x], kMapWeightFull));
            row[x] = Pixel{g, g, g, Channel(kWhite)};
        }
    }
}

// Does MixBand's job on the calling thread with alpha-aware blends in place of the straight one,
// so colours from pixels of different opacity mix by their coverage.
void ChannelProcessMap::ApplyMix(const XGWorld& source, XGWorld& rendered, int32_t amount) const {
    if (!source.HasPixels() || !rendered.HasPixels()) return;
    const int32_t a = 4 * amount;
    const int32_t rows = std::min({rendered.GetHeight(), source.GetHeight(), fMapHeight});
    const int32_t n = std::min({fMapWidth, source.GetWidth(), rendered.GetWidth()});
    for (int32_t y = 0; y < rows; ++y) {
        const Pixel* s = source.GetRow(y).row;
        Pixel* r = rendered.GetRow(y).row;
        const int32_t* w = fRows[y];
        // An amount from 0 to 256 can only lower the weights, so the ordinary blend serves; one
        // outside that range can overshoot and goes to the clamping blend.
        if (a == 0) {
            for (int32_t x = 0; x < n; ++x) LerpPixelAlphaWeighted(r[x], r[x], s[x], w[x]);
        } else if (a > 0 && a <= kMapWeightFull) {
            for (int32_t x = 0; x < n; ++x) LerpPixelAlphaWeighted(r[x], r[x], s[x], ((kMapWeightFull - a) * w[x]) >> 10);
        } else {
            for (int32_t x = 0; x < n; ++x)
                LerpPixelPremultipliedClamped(r[x], r[x], s[x], ((kMapWeightFull - a) * w[x]) >> 10);
        }
    }
}

// ---------------------------------------------------------------- free functions

void CopyThroughProcessMap(const ProcessMap* map, const XGWorld& source, XGWorld& destination) {
    if (map == nullptr) {
        source.CopyTo(destination);
        return;
    }
    if (!source.HasPixels() || !destination.HasPixels()) return;
    const int32_t rows = std::min({destination.GetHeight(), source.GetHeight(), map->GetHeight()});
    const int32_t n = std::min({destination.GetWidth(), source.GetWidth(), map->GetWidth()});
    for (int32_t y = 0; y < rows; ++y) {
        const Pixel* s = source.GetRow(y).row;
        Pixel* d = destination.GetRow(y).row;
        const int32_t* w = map->GetRow(y);
        for (int32_t x = 0; x < n; ++x) {
            Pixel p = s[x];
            p.a = ClampChannel((int32_t(p.a) * w[x]) >> 10);
            d[x] = p;
        }
    }
}

KIV_END_DEPTH
