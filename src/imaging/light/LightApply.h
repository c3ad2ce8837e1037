// Light application modes: how a light lays its colour over a picture pixel
// with a weight w (0 unlit, kLightFull full light, more is over-bright
// light).  Full light is 256 at 8 bits and 0x8000 at 16 bits; the mode
// amount keeps its 0..256 scale at both depths and the 257-step dim table is
// read at w >> kLightDimShift.
//
// Modes 0..20 are the transfer operations of the same apply-mode code (the
// light colour L first, the blend pixel S second): 0 Normal, 1 Lighten, 2
// Darken, 3 Multiply, 4 Screen, 5 Difference, 6 Lighter, 7 Darker, 8 Scale
// Multiply, 9 Scale Screen, 10 Difference X 2, 11 Difference X 4, 12 Add, 13
// Subtract, 14 Overlay, 15 Soft Light, 16 Hard Light, 17 Hue, 18 Saturation,
// 19 Color, 20 Luminosity.  Mode 21 lowers and mode 22 raises the source's
// alpha by the weight; the spot light's row loops apply those two themselves.
//
// Two forms compute the same modes:
//   - LightApply functors, one object per light of the light's mode class,
//     holding the colour, the mode amount and one constant dim factor;
//   - per-pixel routines in five forms (plain, light, mapped, over, mapped
//     over) that read the light's colour, float mode amount and 257-entry dim
//     table, chosen once per row with SelectLightRoutine.
// After the mode operation the result is pulled toward the light colour by
// the mode amount (256 = the mode result alone, 0 = the plain colour), then
// laid over the dimmed source by the weight:
//
//     LightPixelState light{colour, 128.0f, dimTable};
//     LightPixelRoutine f = SelectLightRoutine(LightForm::kLight, mode);
//     for (x = first; x < last; ++x) f(light, dst[x], src[x], src[x], w[x], colour);
//
// Also the specular power table of the 3-D lights (101 entries, 16.16).
// Integer arithmetic throughout; at 16 bits the formulas run at white 0x8000.
#pragma once
#include <cstdint>
#include <memory>

#include "XPlatform/Classes/PixelDepth.h"
#include "imaging/light/LightParams.h"

KIV_BEGIN_DEPTH

// The light weight's scale at this build's depth.
constexpr uint32_t kLightFull = kIs16Bit ? 0x8000u : 256u;
constexpr int kLightShift = kIs16Bit ? 15 : 8;
constexpr int kLightDimShift = kLightShift - 8;

// Light modes.
enum : int32_t {
    kLightModeNormal = 0,
    kLightModeAdd = 12,
    kLightModeLuminosity = 20,
    kLightModeAlphaSubtract = 21,
    kLightModeAlphaAdd = 22,
};

// The light colour of a record at this build's depth (alpha white).
Pixel LightColourOf(const LightApplyParams& params);

// ---- functors ----

class LightApply {
public:
    LightApply(const Pixel& colour, int32_t mix, int32_t dim) : fColour(colour), fMix(mix), fDim(dim) {}
    virtual ~LightApply() = default;
    // out = the mode of this functor applied to source under the light,
    // combining the light colour with blend (the same pixel as source, or a
    // background pixel); w is clamped to kLightFull first (no brightening).
    // out may be source or blend.
    virtual void Apply(Pixel& out, const Pixel& source, const Pixel& blend, uint32_t w) const = 0;

    // The last step: out (holding the mode result) over the source dimmed
    // by the functor's dim factor (0..256), mixed by w (<= kLightFull);
    // alpha the source's.
    void Mix(Pixel& out, const Pixel& source, uint32_t w) const;

    const Pixel& GetColour() const { return fColour; }
    int32_t GetMix() const { return fMix; }
    int32_t GetDim() const { return fDim; }

protected:
    Pixel fColour;
    int32_t fMix;
    int32_t fDim;
};

// The functor of one mode 0..20.
template <int32_t Mode>
class LightApplyMode final : public LightApply {
public:
    using LightApply::LightApply;
    void Apply(Pixel& out, const Pixel& source, const Pixel& blend, uint32_t w) const override;
};

// Mode 21: out = source with alpha max(alpha - w, 0) when w (clamped to
// kLightFull) is not 0.
class LightApplyTransparency final : public LightApply {
public:
    using LightApply::LightApply;
    void Apply(Pixel& out, const Pixel& source, const Pixel& blend, uint32_t w) const override;
};

using LightApplyNormal = LightApplyMode<0>;
using LightApplyLighten = LightApplyMode<1>;
using LightApplyDarken = LightApplyMode<2>;
using LightApplyMultiply = LightApplyMode<3>;
using LightApplyScreen = LightApplyMode<4>;
using LightApplyDifference = LightApplyMode<5>;
using LightApplyLighter = LightApplyMode<6>;
using LightApplyDarker = LightApplyMode<7>;
using LightApplyScaleMultiply = LightApplyMode<8>;
using LightApplyScaleScreen = LightApplyMode<9>;
using LightApplyExpandDifference = LightApplyMode<10>;
using LightApplyExpandDifference2 = LightApplyMode<11>;
using LightApplyAdd = LightApplyMode<12>;
using LightApplySubtract = LightApplyMode<13>;
using LightApplyOverlay = LightApplyMode<14>;
using LightApplySoftLight = LightApplyMode<15>;
using LightApplyHardLight = LightApplyMode<16>;
using LightApplyHue = LightApplyMode<17>;
using LightApplySaturation = LightApplyMode<18>;
using LightApplyColor = LightApplyMode<19>;
using LightApplyLuminosity = LightApplyMode<20>;

// The functor of the record's mode (1..21; anything else, 22 included, is
// Normal) with its colour (alpha white), mix = trunc(modeAmount) and dim =
// trunc(trunc(dim percent) x 2.565), so 100 percent gives 256.
std::unique_ptr<LightApply> MakeLightApply(const LightApplyParams& params);

// out = its alpha set to C's when m >= 256, else C with each colour channel
// C.c + ((m x (out.c - C.c)) >> 8).
void MixWithLightColor(Pixel& out, const Pixel& colour, int32_t m);

// ---- per-pixel routines ----

// What the per-pixel routines read of a light.
struct LightPixelState {
    Pixel colour{};                      // the light colour, alpha white
    float modeAmount = 256.0f;           // the mode amount, truncated on use
    const uint32_t* dimTable = nullptr;  // 257 entries indexed by w >> kLightDimShift; > 255 leaves the source
};

// Where the colour comes from and whether a separate blend pixel is given.
enum class LightForm : int32_t {
    kPlain,       // the light's colour, the source is both; no mode amount, no dimming
    kLight,       // the light's colour; mode amount and dim table
    kMapped,      // a per-pixel colour (gel or edge light)
    kOver,        // the light's colour over a separate blend pixel
    kMappedOver,  // a per-pixel colour over a separate blend pixel
};

// out = the mode of the form applied to source with weight w.  blend is the
// pixel the mode combines with (the forms without a separate blend pixel
// ignore it and use source); colour is the per-pixel colour of the mapped
// forms (ignored by the others).  out may alias any input.
using LightPixelRoutine = void (*)(const LightPixelState& light, Pixel& out, Pixel blend, Pixel source, uint32_t w,
                                   Pixel colour);

// The routine of a form and mode 0..20; any other mode (21 and 22 included)
// gives mode 0's.
LightPixelRoutine SelectLightRoutine(LightForm form, int32_t mode);

// True when the form turns a weight above kLightFull into a brighter colour
// for this mode (OverdriveColour; w then counts as kLightFull).
bool LightFormBrightens(LightForm form, int32_t mode);

// The colour overdriven by a weight above full light, alpha kept: each
// colour channel min((w x c) >> 8, 255) at 8 bits, min((c x (w / 32)) >> 10,
// 0x8000) at 16 bits.
Pixel OverdriveColour(const Pixel& colour, uint32_t w);

// One-pixel conveniences over SelectLightRoutine.
void ApplyLightPlain(const LightPixelState& light, int32_t mode, Pixel& out, const Pixel& source, uint32_t w);
void ApplyLight(const LightPixelState& light, int32_t mode, Pixel& out, const Pixel& source, uint32_t w);
void ApplyLightMapped(const LightPixelState& light, int32_t mode, Pixel& out, const Pixel& source, uint32_t w,
                      const Pixel& colour);
void ApplyLightOver(const LightPixelState& light, int32_t mode, const Pixel& blend, Pixel& out, const Pixel& source,
                    uint32_t w);
void ApplyLightMappedOver(const LightPixelState& light, int32_t mode, const Pixel& blend, Pixel& out,
                          const Pixel& source, uint32_t w, const Pixel& colour);

// out = source with each colour channel D.c + ((w x (out.c - D.c)) >>
// kLightShift), D the source dimmed by the light's dim table at
// w >> kLightDimShift (w is limited to kLightFull first).
void MixLightWithSource(const LightPixelState& light, Pixel& out, const Pixel& source, uint32_t w);

// ---- specular table ----

constexpr int32_t kSpecularTableSize = 101;

// table[i] = trunc(65536 x min(powf(i x 0.01, power), 1) + 0.5), i = 0..100.
int32_t* BuildSpecularTable(int32_t* table, float power);
// The table interpolated in 16.16 at the cosine min(|x|, 1).
int32_t LookupSpecular(const int32_t* table, float x);

KIV_END_DEPTH
