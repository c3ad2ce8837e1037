/*
 * Combines two channel values into one through one of four formulas, for single pixels or for
 * whole worlds. The constructor fixes the kind and its parameters; PrepareTables then sets up the
 * table or the bias values, which the channel formulas read without a check, so it has to run
 * first. ApplyToWorlds calls it itself, while ApplyPixel and ApplyBias rely on the caller. In the
 * world pass each row goes through ApplyRow, the opacity mix and the strength lerp, in that order.
 * The formulas expect unequal values, so their callers here pass equal channels through unchanged.
 */
#include "BackEnd/Blend/BoostCurve.h"

#include <algorithm>
#include <cmath>

#include "XPlatform/Classes/XGWorld.h"
#include "BackEnd/Blend/BlendModes.h"
#include "BackEnd/HostServices/Host.h"

KIV_BEGIN_DEPTH

namespace {
// Entries of the exponential table: one per channel value at 8 bits, one
// per 8 levels (0..4096) at 16 bits.
constexpr int32_t kExpEntries = kIs16Bit ? 4097 : kWhite + 1;
// Entries of the square-root table: 0..255 x 255 (the index of two white
// channels at 16 bits, 65536, lies past them and reads white).
constexpr int32_t kSqrtEntries = 65026;

inline int32_t ClampToChannel(int64_t v) { return v < 0 ? 0 : v > kWhite ? kWhite : int32_t(v); }
}  // namespace

// Nothing is clamped, so t has to stay in 0..256 for the result to lie between the two inputs. The
// shift rounds down: 9 and 10 at t = 128 give 9 in either order.
void LerpRowRGB(const Pixel* first, const Pixel* second, Pixel* out, int32_t count, int32_t t) {
    for (int32_t i = 0; i < count; ++i) {
        const Pixel f = first[i];
        const Pixel s = second[i];
        out[i].b = Channel(f.b + ((t * (int32_t(s.b) - int32_t(f.b))) >> 8));
        out[i].g = Channel(f.g + ((t * (int32_t(s.g) - int32_t(f.g))) >> 8));
        out[i].r = Channel(f.r + ((t * (int32_t(s.r) - int32_t(f.r))) >> 8));
    }
}

// Amount 256 gives strength 0, the pure boost. Smaller amounts give a positive strength that pulls
// towards the second world (0 gives 256, its colours entirely), larger ones a negative strength
// that pulls towards the first.
Boost::Boost(int32_t code, float amount) : fStrength(int32_t(256.0f - amount)) {
    switch (code) {
        case kBoostExpo1Code:
            fKind = kBoostExponential;
            fK = 0.2f;
            break;
        case kBoostExpo2Code:
            fKind = kBoostExponential;
            fK = 0.03f;
            break;
        case kBoostEqPowerPlusCode:
            fKind = kBoostEqualPowerPositive;
            break;
        case kBoostEqPowerMinusCode:
            fKind = kBoostEqualPowerNegative;
            break;
        default:
            fKind = kBoostBias;
            break;
    }
}

Boost::Boost(const Settings& settings)
    : fStrength(settings.strength),
      fKind(settings.kind),
      fK(settings.k),
      fOffset(settings.offset),
      fBiasWidthSetting(settings.biasWidth),
      fOpacity(settings.opacity) {}

Boost::~Boost() = default;

void Boost::BuildExponentialTable() {
    fExpTable.reset(new double[kExpEntries]);
    for (int32_t i = 0; i < kExpEntries; ++i) {
        // The table runs on the 8-bit scale of the formula at both depths:
        // at 16 bits entry i stands for the 8-bit level i / 16.
        float v;
        if constexpr (kIs16Bit) v = float(i - 16 * fOffset) * (fK * 0.0625f);
        else v = float(i - fOffset) * fK;
        // std::exp works in single precision here and would overflow to infinity a little above
        // 88, so the exponent stops at 80. The built-in k of 0.2 reaches only 51 at level 255 with
        // offset 0.
        fExpTable[i] = double(std::exp(std::min(v, 80.0f)));
    }
}

void Boost::BuildSquareRootTable() {
    using Entry = std::remove_extent_t<decltype(fSqrtTable)::element_type>;
    fSqrtTable.reset(new Entry[kSqrtEntries]);
    for (int32_t i = 0; i < kSqrtEntries; ++i) {
        const int32_t root = int32_t(std::sqrt(float(i)));
        // Root 254 scales to 32639, but 255 would give 32767, one short of white, hence the
        // special case.
        if constexpr (kIs16Bit) fSqrtTable[i] = Entry(root >= 255 ? kWhite : (root * 257) >> 1);
        else fSqrtTable[i] = Entry(root);
    }
}

// A table that exists is kept, so a change of fK or fOffset after the first call would not reach
// the exponential table.
void Boost::PrepareTables() {
    switch (fKind) {
        case kBoostExponential:
            if (!fExpTable) BuildExponentialTable();
            break;
        case kBoostEqualPowerPositive:
        case kBoostEqualPowerNegative:
            if (!fSqrtTable) BuildSquareRootTable();
            break;
        default:
            fBiasCentre = fOffset;
            fBiasWidth = fBiasWidthSetting;
            break;
    }
}

int32_t Boost::ExponentialChannel(int32_t x, int32_t y) const {
    if constexpr (kIs16Bit) {
        // Whole 8-bit steps: the offset joins before the truncation.
        const double v = std::log(fExpTable[x >> 3] + fExpTable[y >> 3]) / double(fK) + double(fOffset);
        return ClampToChannel(int64_t(v) * 128);
    } else {
        // With k = 0.03 and offset 0, 100 and 90 give 118. Equal inputs would come out ln 2 / k
        // higher (about 3.5 levels at k = 0.2), which is why callers skip them. k divides the
        // logarithm, so this kind needs a non-zero k.
        const double v = std::log(fExpTable[x] + fExpTable[y]) / double(fK);
        return ClampToChannel(int64_t(v) + fOffset);
    }
}

// At 16 bits the shift by 15 does two jobs: it halves the sum for the mean and divides by 128 x
// 128 to reach the 8-bit index of the table.
int32_t Boost::EqualPowerChannel(int32_t x, int32_t y) const {
    if constexpr (kIs16Bit) {
        if (fKind == kBoostEqualPowerNegative) {
            // The root mean square of the inverted values, in single precision.
            const int64_t u = kWhite - x, v = kWhite - y;
            return kWhite - int32_t(std::sqrt(float((u * u + v * v) >> 1)));
        }
        // Two channels near white index past the table: white.
        const int64_t i = (int64_t(x) * x + int64_t(y) * y) >> 15;
        return i < kSqrtEntries ? int32_t(fSqrtTable[i]) : kWhite;
    } else {
        // Root mean square of x and y (kind 1); of the inverted values (kind 2).
        if (fKind == kBoostEqualPowerNegative) {
            x = kWhite - x;
            y = kWhite - y;
        }
        // The largest index is 255 x 255 = 65025, the last entry. For 200 and 100 the positive
        // kind reads entry 25000 and gives 158; the negative kind reads entry 13525 for 55 and
        // 155, root 116, and gives 139.
        const int32_t root = fSqrtTable[(x * x + y * y) >> 1];
        return fKind == kBoostEqualPowerNegative ? kWhite - root : root;
    }
}

// The value farther from the centre weighs more, and a larger width evens the weights towards the
// plain mean. With centre and width 0 at 8 bits, 200 and 100 give 50000 / 300 = 166.
int32_t Boost::BiasChannel(int32_t x, int32_t y) const {
    const int64_t c = fBiasCentre;
    const int64_t w = fBiasWidth;
    int64_t wx = std::llabs(x - c) + w;
    int64_t wy = std::llabs(y - c) + w;
    if constexpr (kIs16Bit) {
        // The weights on a 16th of the scale, at least 1.
        wx = wx > 15 ? wx >> 4 : 1;
        wy = wy > 15 ? wy >> 4 : 1;
    }
    const uint64_t num = uint64_t(y * wy + x * wx);
    const uint64_t den = uint64_t(wx + wy);
    return den == 0 ? x : ClampToChannel(int64_t(num / den));
}

void Boost::ApplyPixel(Pixel& x, const Pixel& y) const {
    auto apply = [&](auto fn) {
        if (x.r != y.r) x.r = Channel(fn(int32_t(x.r), int32_t(y.r)));
        if (x.g != y.g) x.g = Channel(fn(int32_t(x.g), int32_t(y.g)));
        if (x.b != y.b) x.b = Channel(fn(int32_t(x.b), int32_t(y.b)));
    };
    switch (fKind) {
        case kBoostExponential:
            apply([this](int32_t a, int32_t b) { return ExponentialChannel(a, b); });
            break;
        case kBoostEqualPowerPositive:
        case kBoostEqualPowerNegative:
            apply([this](int32_t a, int32_t b) { return EqualPowerChannel(a, b); });
            break;
        default:
            apply([this](int32_t a, int32_t b) { return BiasChannel(a, b); });
            break;
    }
}

void Boost::ApplyBias(Pixel& x, const Pixel& y) const {
    if (x.r != y.r) x.r = Channel(BiasChannel(x.r, y.r));
    if (x.g != y.g) x.g = Channel(BiasChannel(x.g, y.g));
    if (x.b != y.b) x.b = Channel(BiasChannel(x.b, y.b));
}

// The kind is a template argument so that the choice of formula is made once per pass, not per
// channel. Both equal power kinds share one instance because EqualPowerChannel looks at fKind
// itself.
template <int32_t kKind>
void Boost::ApplyRow(const Pixel* a, const Pixel* b, Pixel* d, int32_t width) const {
    auto channel = [this](int32_t x, int32_t y) -> Channel {
        if (x == y) return Channel(x);
        if constexpr (kKind == kBoostExponential) return Channel(ExponentialChannel(x, y));
        else if constexpr (kKind == kBoostBias) return Channel(BiasChannel(x, y));
        else return Channel(EqualPowerChannel(x, y));
    };
    for (int32_t i = 0; i < width; ++i) {
        const Pixel pa = a[i];
        const Pixel pb = b[i];
        // When both pixels are transparent this test wins and the first pixel is copied.
        if (pb.a == 0) {
            d[i] = pa;
        } else if (pa.a == 0) {
            d[i] = pb;
        } else {
            Pixel o;
            // Screen of the alphas: at 8 bits, 128 and 128 give 255 - 63 = 192.
            o.a = Channel(kWhite - blendmode::FloorDivWhite((kWhite - pa.a) * (kWhite - pb.a)));
            o.r = channel(pa.r, pb.r);
            o.g = channel(pa.g, pb.g);
            o.b = channel(pa.b, pb.b);
            d[i] = o;
        }
    }
}

// Tables and scratch row belong to the object, so one Boost can run only one pass at a time. False
// also comes back when there was nothing to process.
bool Boost::ApplyToWorlds(const XGWorld& first, const XGWorld& second, XGWorld& destination) {
    const int32_t destWidth = destination.HasPixels() ? destination.GetWidth() : 0;
    fRowWidth = int16_t(destWidth);
    // The rows and columns all three worlds have.
    const int32_t width = std::min({destWidth, first.GetWidth(), second.GetWidth()});
    const int32_t rows = std::min({first.GetHeight(), second.GetHeight(), destination.GetHeight()});
    if (width <= 0 || rows <= 0 || !first.HasPixels() || !second.HasPixels()) return false;

    if (fOpacity != 256) {
        fScratch.reset(new Pixel[size_t(width)]);
        for (int32_t i = 0; i < width; ++i) fScratch[i] = Pixel{0, 0, 0, Channel(kWhite)};
    }
    PrepareTables();

    using RowFn = void (Boost::*)(const Pixel*, const Pixel*, Pixel*, int32_t) const;
    RowFn row = &Boost::ApplyRow<kBoostBias>;
    if (fKind == kBoostExponential) row = &Boost::ApplyRow<kBoostExponential>;
    else if (fKind == kBoostEqualPowerPositive || fKind == kBoostEqualPowerNegative)
        row = &Boost::ApplyRow<kBoostEqualPowerPositive>;

    for (int32_t y = 0; y < rows; ++y) {
        const Pixel* a = first.GetRow(y).row;
        const Pixel* b = second.GetRow(y).row;
        Pixel* d = destination.GetRow(y).row;
        (this->*row)(a, b, d, width);
        // Below full opacity the boosted colour is mixed with the even mix of both inputs, not
        // with one of them: inputs 200 and 100, boosted to 166, give 158 at opacity 128. This step
        // and the strength lerp read the inputs again after d is written, so the destination needs
        // pixels of its own unless opacity is 256 and strength 0.
        if (fOpacity != 256) {
            Pixel* s = fScratch.get();
            LerpRowRGB(a, b, s, width, 128);
            for (int32_t i = 0; i < width; ++i) {
                d[i].b = Channel(s[i].b + (((int32_t(d[i].b) - int32_t(s[i].b)) * fOpacity) >> 8));
                d[i].g = Channel(s[i].g + (((int32_t(d[i].g) - int32_t(s[i].g)) * fOpacity) >> 8));
                d[i].r = Channel(s[i].r + (((int32_t(d[i].r) - int32_t(s[i].r)) * fOpacity) >> 8));
            }
        }
        if (fStrength > 0) LerpRowRGB(d, b, d, width, fStrength);
        else if (fStrength < 0) LerpRowRGB(d, a, d, width, -fStrength);
        // The row just finished stays written, and a cancel answered after the last row still
        // returns true.
        if (fHost && fHost->ReportProgress(0, 0, false)) return true;
    }
    return false;
}

// The code has to be one of the two exponential ones; with another, no exponential table is built
// and Apply would read through a null pointer.
BoostExponential::BoostExponential(int32_t code) : Boost(code, 256.0f) { PrepareTables(); }

void BoostExponential::Apply(Pixel& x, const Pixel& y) const {
    blendmode::PerChannel(x, y, [this](int32_t a, int32_t b) { return a == b ? a : ExponentialChannel(a, b); });
}

BoostEqualPowerPositive::BoostEqualPowerPositive() : Boost(kBoostEqPowerPlusCode, 256.0f) { PrepareTables(); }

void BoostEqualPowerPositive::Apply(Pixel& x, const Pixel& y) const {
    blendmode::PerChannel(x, y, [this](int32_t a, int32_t b) { return a == b ? a : EqualPowerChannel(a, b); });
}

BoostEqualPowerNegative::BoostEqualPowerNegative() : Boost(kBoostEqPowerMinusCode, 256.0f) { PrepareTables(); }

// Same body as the positive class; the inversion comes from the kind that the constructor's code
// selected.
void BoostEqualPowerNegative::Apply(Pixel& x, const Pixel& y) const {
    blendmode::PerChannel(x, y, [this](int32_t a, int32_t b) { return a == b ? a : EqualPowerChannel(a, b); });
}

KIV_END_DEPTH
