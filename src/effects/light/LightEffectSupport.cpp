/*
 * Stateless helpers that the light effects build their parameter tables and colours from; a result
 * depends just on the arguments, the catalogue row and the host.
 */
#include "effects/light/LightEffectSupport.h"

#include "BackEnd/HostServices/Host.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH
namespace kivlight {

EffectParamTable LightParamTable(int32_t filterId, const kivparams::ParamDecl* own, size_t ownCount,
                                 const kivparams::ParamDecl* afterMix, size_t afterCount,
                                 kivrows::ChooserRows chooser) {
    kivrows::ParamTableBuilder b(CatalogueRowOf(filterId).effectName);
    b.Add(own, ownCount).Mix();
    // The array form without trailing rows passes null and 0 here, so nothing is added after the
    // mix.
    if (afterMix && afterCount > 0) b.Add(afterMix, afterCount);
    EffectParamTable t = b.Tracker().Chooser(chooser).Build();
    // The builder starts with the compare group: rows 2 to 7 go.
    t.rows.erase(t.rows.begin() + 2, t.rows.begin() + 2 + kivrows::kCompareRowCount);
    return t;
}

kivparams::ParamDecl PercentSlider(int32_t id, const char* name, kivparams::Range valid, kivparams::Range shown,
                                   float defaultValue, int32_t decimals) {
    kivparams::ParamDecl d = kivparams::Slider(id, name, valid, shown, defaultValue, decimals);
    d.description.kind = 39;
    return d;
}

bool Stops(Host* host) { return host && host->ReportProgress(0, 0, false); }

// Pixel is laid out blue, green, red, alpha, so the low byte goes first: 0xFFFFFF00 gives blue 0
// with green and red full.
Pixel ColourPixel(uint32_t w) {
    return Pixel{FromChannel8(uint8_t(w)), FromChannel8(uint8_t(w >> 8)), FromChannel8(uint8_t(w >> 16)),
                 Channel(kWhite)};
}

}  // namespace kivlight
KIV_END_DEPTH
