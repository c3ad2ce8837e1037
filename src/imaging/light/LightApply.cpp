/*
 * Lays a light's colour over picture pixels by a weight, in two parallel ways: functor objects
 * from MakeLightApply, and stateless routines from SelectLightRoutine that read a LightPixelState.
 * In general the mode's transfer starts from the light colour, the mode amount pulls its result
 * back toward that colour, and the weight mixes it over the dimmed source. The plain routines
 * leave out mode amount and dimming, and Add has its own arithmetic in the routines. The specular
 * table is separate and must be built before it is looked up.
 */
#include "imaging/light/LightApply.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "BackEnd/Blend/BlendModes.h"

KIV_BEGIN_DEPTH

namespace {

// a + ((t x (b - a)) >> 8), arithmetic shift: the mode-amount mix.
inline int32_t Lerp(int32_t a, int32_t b, int32_t t) { return a + ((t * (b - a)) >> 8); }

// a + ((w x (b - a)) >> kLightShift): the mix by a light weight w <= kLightFull
// (64-bit products at 16 bits, where Add's b - a reaches 0x10000).
inline int32_t LerpW(int32_t a, int32_t b, uint32_t w) {
    if constexpr (kIs16Bit) return a + int32_t((int64_t(w) * int64_t(b - a)) >> kLightShift);
    else return a + ((int32_t(w) * (b - a)) >> kLightShift);
}

// Decides at compile time whether a weight above kLightFull brightens the colour or is simply cut
// to full. At 8 bits a weight of 300 in the kLight form acts as 256 for mode 1, while for mode 3
// it first scales the colour by 300/256.
constexpr bool Brightens(LightForm form, int32_t mode) {
    switch (mode) {
        case 0: return form == LightForm::kMapped || form == LightForm::kMappedOver;
        case 1: return form == LightForm::kMapped || form == LightForm::kOver;
        case 2:
        case 6:
        case 7: return form == LightForm::kMapped;
        default: return true;
    }
}

// The dimmed source channel: unchanged when t > 255, else (t x c) >> 8.
inline int32_t Dimmed(uint32_t t, int32_t c) { return t > 255u ? c : int32_t((t * uint32_t(c)) >> 8); }

// Adds the weighted light colour K' (or K' + S, clamped when the blend pixel
// is separate) to the dimmed source, then pulls toward the plain weighted
// colour K by the mode amount.  w <= kLightFull.
void AddWithDim(const LightPixelState& light, Pixel& out, const Pixel& blend, const Pixel& source, uint32_t w,
                const Pixel& k, const Pixel& kb, bool twoPixel) {
    // w is at most kLightFull, so the index ends at 256, the last of the 257 entries.
    const uint32_t t = light.dimTable[w >> kLightDimShift];
    const int32_t m = int32_t(light.modeAmount);
    const bool whole = light.modeAmount == 256.0f || m >= 256;
    auto channel = [&](int32_t b, int32_t s, int32_t kc, int32_t kbc) {
        const int32_t d = Dimmed(t, b);
        // With one pixel the sum may pass white before the weight is applied, which strengthens
        // the light. At 8 bits, with source, blend and light all 200, no dimming and weight 128,
        // that gives 200 + 100, cut to 255; the two-pixel clamp gives 200 + 27 = 227.
        const int32_t sum = twoPixel ? std::min(s + kbc, kWhite) : kbc + s;
        const int32_t r = std::min(LerpW(d, sum, w), kWhite);
        if (whole) return ClampChannel(r);
        const int32_t e = LerpW(d, kc, w);
        return ClampChannel(e + ((m * (r - e)) >> 8));
    };
    Pixel r = source;
    r.b = channel(source.b, blend.b, k.b, kb.b);
    r.g = channel(source.g, blend.g, k.g, kb.g);
    r.r = channel(source.r, blend.r, k.r, kb.r);
    out = r;
}

// The pixels come by value, so writing out cannot disturb an input that shares its storage. The
// transfer starts from the light colour carrying the source's alpha.
template <int32_t Mode>
void PlainRoutine(const LightPixelState& light, Pixel& out, Pixel, Pixel source, uint32_t w, Pixel) {
    constexpr bool kBrightens = Brightens(LightForm::kPlain, Mode);
    Pixel l = light.colour;
    if (kBrightens && w > kLightFull) {
        l = OverdriveColour(l, w);
        w = kLightFull;
    } else if (w > kLightFull) {
        w = kLightFull;
    }
    const Pixel& s = source;
    Pixel r = l;
    r.a = s.a;
    if constexpr (Mode == 0) {
        r.b = Channel(LerpW(s.b, l.b, w));
        r.g = Channel(LerpW(s.g, l.g, w));
        r.r = Channel(LerpW(s.r, l.r, w));
    } else if constexpr (Mode == kLightModeAdd) {
        auto add = [w](int32_t lc, int32_t sc) {
            return Channel(std::min(int32_t((w * uint32_t(lc)) >> kLightShift) + sc, kWhite));
        };
        r.b = add(l.b, s.b);
        r.g = add(l.g, s.g);
        r.r = add(l.r, s.r);
    } else {
        TransferByCode<Mode>(r, s);
        if (w < kLightFull) {
            r.b = Channel(LerpW(s.b, r.b, w));
            r.g = Channel(LerpW(s.g, r.g, w));
            r.r = Channel(LerpW(s.r, r.r, w));
        }
    }
    out = r;
}

// k stays the unbrightened colour and kb takes any overdrive, because the pull by the mode amount
// has to tell them apart. The final mix is over source even when the mode combined with blend.
template <LightForm Form, int32_t Mode>
void DimmedRoutine(const LightPixelState& light, Pixel& out, Pixel blend, Pixel source, uint32_t w, Pixel colour) {
    constexpr bool kMapped = Form == LightForm::kMapped || Form == LightForm::kMappedOver;
    constexpr bool kTwoPixel = Form == LightForm::kOver || Form == LightForm::kMappedOver;
    constexpr bool kBrightens = Brightens(Form, Mode);
    const Pixel k = kMapped ? colour : light.colour;
    Pixel kb = k;
    if (kBrightens && w > kLightFull) {
        kb = OverdriveColour(k, w);
        w = kLightFull;
    } else if (w > kLightFull) {
        w = kLightFull;
    }
    const Pixel& s = kTwoPixel ? blend : source;
    if constexpr (Mode == kLightModeAdd) {
        // The mode-amount fallback pulls toward the form's colour at 8 bits
        // and toward the stored light colour in every form at 16 bits.
        AddWithDim(light, out, s, source, w, kIs16Bit ? light.colour : k, kb, kTwoPixel);
        return;
    }
    Pixel r = kb;
    if constexpr (Mode != 0) {
        TransferByCode<Mode>(r, s);
        // The light forms pull toward the plain colour, the mapped forms
        // toward the brightened per-pixel colour.
        MixWithLightColor(r, kMapped ? kb : k, int32_t(light.modeAmount));
    }
    MixLightWithSource(light, r, source, w);
    out = r;
}

// Builds one static table per form, each lambda yielding the address of one instantiation. The
// lookup does not check mode, which must be 0..20; SelectLightRoutine sees to that.
template <LightForm Form, int32_t... Modes>
LightPixelRoutine RoutineOf(int32_t mode, std::integer_sequence<int32_t, Modes...>) {
    static const LightPixelRoutine table[] = {[] {
        if constexpr (Form == LightForm::kPlain) return &PlainRoutine<Modes>;
        else return &DimmedRoutine<Form, Modes>;
    }()...};
    return table[mode];
}

template <LightForm Form>
LightPixelRoutine RoutineOf(int32_t mode) {
    return RoutineOf<Form>(mode, std::make_integer_sequence<int32_t, 21>{});
}

}  // namespace

Pixel LightColourOf(const LightApplyParams& params) {
    return Pixel{FromChannel8(params.colour.b), FromChannel8(params.colour.g), FromChannel8(params.colour.r),
                 Channel(kWhite)};
}

// ---------------------------------------------------------------- functors

void LightApply::Mix(Pixel& out, const Pixel& source, uint32_t w) const {
    // out comes in holding the mode result and leaves holding the finished pixel. At 8 bits with
    // fDim 128, source 200 dims to 100, and a result of 40 at weight 64 gives 100 + ((64 x -60) >>
    // 8) = 85.
    auto mix = [&](int32_t sc, int32_t rc) {
        const int32_t d = fDim < 256 ? (fDim * sc) >> 8 : sc;
        return Channel(LerpW(d, rc, w));
    };
    Pixel r = source;
    r.b = mix(source.b, out.b);
    r.g = mix(source.g, out.g);
    r.r = mix(source.r, out.r);
    out = r;
}

template <int32_t Mode>
void LightApplyMode<Mode>::Apply(Pixel& out, const Pixel& source, const Pixel& blend, uint32_t w) const {
    if (w > kLightFull) w = kLightFull;
    const Pixel s = source;
    Pixel r = fColour;
    // Mode 0 skips both steps because its result is fColour itself.
    if constexpr (Mode != 0) {
        TransferByCode<Mode>(r, blend);
        MixWithLightColor(r, fColour, fMix);
    }
    Mix(r, s, w);
    out = r;
}

// Apply is defined in this source file and not in the header, so these instantiations supply its
// code to the rest of the program. A new mode needs its own line here.
template class LightApplyMode<0>;
template class LightApplyMode<1>;
template class LightApplyMode<2>;
template class LightApplyMode<3>;
template class LightApplyMode<4>;
template class LightApplyMode<5>;
template class LightApplyMode<6>;
template class LightApplyMode<7>;
template class LightApplyMode<8>;
template class LightApplyMode<9>;
template class LightApplyMode<10>;
template class LightApplyMode<11>;
template class LightApplyMode<12>;
template class LightApplyMode<13>;
template class LightApplyMode<14>;
template class LightApplyMode<15>;
template class LightApplyMode<16>;
template class LightApplyMode<17>;
template class LightApplyMode<18>;
template class LightApplyMode<19>;
template class LightApplyMode<20>;

void LightApplyTransparency::Apply(Pixel& out, const Pixel& source, const Pixel&, uint32_t w) const {
    if (w > kLightFull) w = kLightFull;
    Pixel r = source;
    // The subtraction is signed so that it can stop at 0: at 8 bits alpha 200 less weight 60 is
    // 140, and a weight of 256 clears any alpha.
    if (w != 0) r.a = Channel(std::max(int32_t(source.a) - int32_t(w), 0));
    out = r;
}

namespace {
template <int32_t... Modes>
std::unique_ptr<LightApply> MakeByMode(int32_t mode, const Pixel& c, int32_t mix, int32_t dim,
                                       std::integer_sequence<int32_t, Modes...>) {
    // Stays null when mode matches none of the listed values, so the caller has to check the range
    // first.
    std::unique_ptr<LightApply> made;
    ((mode == Modes ? (made = std::make_unique<LightApplyMode<Modes>>(c, mix, dim), 0) : 0), ...);
    return made;
}
}  // namespace

std::unique_ptr<LightApply> MakeLightApply(const LightApplyParams& params) {
    const Pixel c = LightColourOf(params);
    const int32_t mix = int32_t(params.modeAmount);
    // The percent is cut to a whole number first, so 50.9 counts as 50 and gives trunc(128.25) =
    // 128. From 100 percent up the factor is at least 256, which Mix takes as no dimming.
    const int32_t dim = int32_t(float(int32_t(params.dim)) * 2.565f);
    if (params.mode == kLightModeAlphaSubtract) return std::make_unique<LightApplyTransparency>(c, mix, dim);
    if (params.mode >= 1 && params.mode <= 20)
        return MakeByMode(params.mode, c, mix, dim, std::make_integer_sequence<int32_t, 21>{});
    return std::make_unique<LightApplyNormal>(c, mix, dim);
}

// The alpha ends up as the colour's on both paths. At 256 the mix would return out's own channels,
// so only alpha is written; at m = 128 a colour of 200 and a result of 100 give 150.
void MixWithLightColor(Pixel& out, const Pixel& colour, int32_t m) {
    if (m >= 256) {
        out.a = colour.a;
        return;
    }
    Pixel r = colour;
    r.b = Channel(Lerp(colour.b, out.b, m));
    r.g = Channel(Lerp(colour.g, out.g, m));
    r.r = Channel(Lerp(colour.r, out.r, m));
    out = r;
}

// ---------------------------------------------------------------- per-pixel routines

void MixLightWithSource(const LightPixelState& light, Pixel& out, const Pixel& source, uint32_t w) {
    // The cap keeps the table index within 256. At 8 bits a table entry of 128 turns source 200
    // into 100, and an out of 50 at weight 128 then gives 75.
    w = std::min(w, kLightFull);
    const uint32_t t = light.dimTable[w >> kLightDimShift];
    Pixel r = source;
    r.b = Channel(LerpW(Dimmed(t, source.b), out.b, w));
    r.g = Channel(LerpW(Dimmed(t, source.g), out.g, w));
    r.r = Channel(LerpW(Dimmed(t, source.r), out.r, w));
    out = r;
}

Pixel OverdriveColour(const Pixel& c, uint32_t w) {
    auto up = [w](int32_t v) {
        if constexpr (kIs16Bit) {
            // w >> 5 turns full light, 0x8000, into 1024, which the shift by 10 takes out again.
            // The bound 0x2000000 is white shifted up by 10, so larger products become white
            // before they are narrowed.
            const uint64_t p = uint64_t(v) * uint64_t(w >> 5);
            return p < 0x2000000u ? Channel(p >> 10) : Channel(kWhite);
        } else {
            // A weight of 384 lifts 100 to 150, while 200 would reach 300 and becomes 255.
            const uint64_t p = uint64_t(w) * uint64_t(v);
            return p < uint64_t(kWhite) * 256u ? Channel(p >> 8) : Channel(kWhite);
        }
    };
    return Pixel{up(c.b), up(c.g), up(c.r), c.a};
}

bool LightFormBrightens(LightForm form, int32_t mode) { return Brightens(form, mode); }

LightPixelRoutine SelectLightRoutine(LightForm form, int32_t mode) {
    // The routine tables have 21 entries and no range check of their own, so this must come before
    // the lookup.
    if (mode < 0 || mode > 20) mode = 0;
    switch (form) {
        case LightForm::kPlain: return RoutineOf<LightForm::kPlain>(mode);
        case LightForm::kLight: return RoutineOf<LightForm::kLight>(mode);
        case LightForm::kMapped: return RoutineOf<LightForm::kMapped>(mode);
        case LightForm::kOver: return RoutineOf<LightForm::kOver>(mode);
        case LightForm::kMappedOver: return RoutineOf<LightForm::kMappedOver>(mode);
    }
    return RoutineOf<LightForm::kPlain>(0);
}

// The source doubles as the blend pixel. The routine is looked up on each call, so a loop over a
// row does better to select it once.
void ApplyLightPlain(const LightPixelState& light, int32_t mode, Pixel& out, const Pixel& source, uint32_t w) {
    SelectLightRoutine(LightForm::kPlain, mode)(light, out, source, source, w, light.colour);
}
void ApplyLight(const LightPixelState& light, int32_t mode, Pixel& out, const Pixel& source, uint32_t w) {
    SelectLightRoutine(LightForm::kLight, mode)(light, out, source, source, w, light.colour);
}
void ApplyLightMapped(const LightPixelState& light, int32_t mode, Pixel& out, const Pixel& source, uint32_t w,
                      const Pixel& colour) {
    SelectLightRoutine(LightForm::kMapped, mode)(light, out, source, source, w, colour);
}
void ApplyLightOver(const LightPixelState& light, int32_t mode, const Pixel& blend, Pixel& out, const Pixel& source,
                    uint32_t w) {
    SelectLightRoutine(LightForm::kOver, mode)(light, out, blend, source, w, light.colour);
}
void ApplyLightMappedOver(const LightPixelState& light, int32_t mode, const Pixel& blend, Pixel& out,
                          const Pixel& source, uint32_t w, const Pixel& colour) {
    SelectLightRoutine(LightForm::kMappedOver, mode)(light, out, blend, source, w, colour);
}

// ---------------------------------------------------------------- specular table

int32_t* BuildSpecularTable(int32_t* table, float power) {
    for (int32_t i = 0; i < kSpecularTableSize; ++i) {
        // Entry i belongs to the cosine i/100. With power 2, entry 50 is 65536 x 0.25 = 16384. A
        // negative power takes values past 1, which the next line cuts.
        float a = powf(float(i) * 0.01f, power);
        if (a > 1.0f) a = 1.0f;
        table[i] = int32_t(65536.0f * a + 0.5f);
    }
    return table;
}

int32_t LookupSpecular(const int32_t* table, float x) {
    x = std::fabs(x);
    if (!(x <= 1.0f)) x = 1.0f;  // NaN counts as 1
    // Puts x on the table's scale of 100 steps, in 16.16. With the power 2 table, x = 0.505 gives
    // i = 50 and f = 128, so the result is 16384 + ((662 x 128) >> 8) = 16715.
    const int32_t p = int32_t(6553600.0f * x + 0.5f);
    const int32_t i = p >> 16;
    // At x = 1 there is no entry i + 1 to interpolate toward.
    if (i >= kSpecularTableSize - 1) return table[kSpecularTableSize - 1];
    const int32_t f = (p >> 8) & 255;
    return table[i] + (((table[i + 1] - table[i]) * f) >> 8);
}

KIV_END_DEPTH
