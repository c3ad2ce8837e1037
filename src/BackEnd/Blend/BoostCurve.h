// Boost curves: the five "boost" apply modes, each combining two channel
// values into one that leans toward the brighter (or, for the negative equal
// power, the darker) of the two:
//   kind 0 exponential: a soft maximum, trunc(log(e^(k x) + e^(k y)) / k)
//          through a table of e^(k i) (k 0.2 for "Boost Expo 1", 0.03 for
//          "Boost Expo 2");
//   kind 1 equal power positive: the root mean square, through a table of
//          integer square roots;
//   kind 2 equal power negative: the same on the inverted values;
//   kind 3 bias: a mean weighted by each value's distance to a centre.
// A Boost offers the per-pixel operation (on the colour channels, alpha
// untouched; equal channels are left as they are) and a whole-world pass
// that composites two worlds into a third row by row.
//
// The 16-bit build keeps the 8-bit curves' steps where they show: the
// exponential table has one entry per 8 levels (4097) and its results are
// whole 8-bit steps (multiples of 128, the offset added before the
// truncation); the positive equal power reads a table of the 8-bit roots
// scaled to 16 bits (trunc(sqrt(i)) x 257 >> 1, white from 255 up) at
// (x^2 + y^2) >> 15; the negative one takes a single-precision root; the
// bias weights are divided by 16 (at least 1).
#pragma once
#include <cstdint>
#include <memory>
#include <type_traits>

#include "XPlatform/Classes/PixelDepth.h"
#include "BackEnd/HostServices/HostDependent.h"

KIV_BEGIN_DEPTH

class XGWorld;

// The apply-mode codes of the boost modes.
enum : int32_t {
    kBoostExpo1Code = 29,
    kBoostExpo2Code = 30,
    kBoostEqPowerPlusCode = 31,
    kBoostEqPowerMinusCode = 32,
    kBoostBiasCode = 33,
};

// The kinds of a Boost.
enum : int32_t {
    kBoostExponential = 0,
    kBoostEqualPowerPositive = 1,
    kBoostEqualPowerNegative = 2,
    kBoostBias = 3,
};

// For count pixels: out.c = first.c + ((t x (second.c - first.c)) >> 8) for
// the colour channels; out's alpha is not written.  out may be first or
// second.
void LerpRowRGB(const Pixel* first, const Pixel* second, Pixel* out, int32_t count, int32_t t);

class Boost : public HostDependent {
public:
    // The fields a Boost copies from a settings record.
    struct Settings {
        int32_t strength = 0;
        int32_t kind = kBoostExponential;
        float k = 0.0f;
        int32_t offset = 0;
        int32_t biasWidth = 0;
        int32_t opacity = 256;
    };

    // code 29..33 (other codes make a bias boost); strength = trunc(256 -
    // amount), offset 0, opacity 256, no tables yet.
    Boost(int32_t code, float amount);
    explicit Boost(const Settings& settings);
    ~Boost() override;

    // Composites first and second into destination with this kind: a
    // transparent second pixel copies the first whole, a transparent first
    // pixel copies the second, otherwise the alpha is the screen of both and
    // each colour channel the kind's formula; then the opacity and the
    // strength lerps.  Rows: the first world's height; width: the
    // destination's.  Asks the host (when there is one) for a cancel after
    // each row; true when it answered yes (the rest is not written).
    bool ApplyToWorlds(const XGWorld& first, const XGWorld& second, XGWorld& destination);

    // Builds the kind's table when it is missing (kinds 0..2) or takes the
    // bias centre and width from the settings (kind 3).  The per-pixel
    // operations need it; the constructors of the derived classes call it.
    void PrepareTables();

    // The kind's per-pixel operation on x against y (tables prepared).
    void ApplyPixel(Pixel& x, const Pixel& y) const;
    // The bias formula with the current centre c and width w:
    // (y (|y - c| + w) + x (|x - c| + w)) / (|x - c| + |y - c| + 2w).
    void ApplyBias(Pixel& x, const Pixel& y) const;

    int32_t GetStrength() const { return fStrength; }
    int32_t GetKind() const { return fKind; }
    float GetSteepness() const { return fK; }
    int32_t GetOpacity() const { return fOpacity; }
    void SetOpacity(int32_t opacity) { fOpacity = opacity; }
    // Entry i of the exponential table (built), and of the square-root
    // table (built): 8-bit roots, or at 16 bits those roots on the 16-bit
    // scale.
    double ExponentialEntry(int32_t i) const { return fExpTable[i]; }
    int32_t SquareRootEntry(int32_t i) const { return fSqrtTable[i]; }
    bool HasExponentialTable() const { return fExpTable != nullptr; }
    bool HasSquareRootTable() const { return fSqrtTable != nullptr; }

protected:
    void BuildExponentialTable();
    void BuildSquareRootTable();

    // Channel formulas of the kinds (x != y).
    int32_t ExponentialChannel(int32_t x, int32_t y) const;
    int32_t EqualPowerChannel(int32_t x, int32_t y) const;
    int32_t BiasChannel(int32_t x, int32_t y) const;

    template <int32_t kKind>
    void ApplyRow(const Pixel* a, const Pixel* b, Pixel* d, int32_t width) const;

    int32_t fStrength = 0;
    int32_t fKind = kBoostExponential;
    float fK = 0.0f;
    int32_t fOffset = 0;
    int32_t fBiasWidthSetting = 0;
    int32_t fOpacity = 256;
    std::unique_ptr<double[]> fExpTable;
    std::unique_ptr<std::conditional_t<kIs16Bit, uint16_t, uint8_t>[]> fSqrtTable;
    int16_t fRowWidth = 0;
    std::unique_ptr<Pixel[]> fScratch;
    int32_t fBiasCentre = 0;
    int32_t fBiasWidth = 0;
};

// Exponential boost of code 29 or 30 at strength 0, table built.
class BoostExponential : public Boost {
public:
    explicit BoostExponential(int32_t code);
    void Apply(Pixel& x, const Pixel& y) const;
};

// Equal power positive at strength 0, table built.
class BoostEqualPowerPositive : public Boost {
public:
    BoostEqualPowerPositive();
    void Apply(Pixel& x, const Pixel& y) const;
};

// Equal power negative at strength 0, table built.
class BoostEqualPowerNegative : public Boost {
public:
    BoostEqualPowerNegative();
    void Apply(Pixel& x, const Pixel& y) const;
};

KIV_END_DEPTH
