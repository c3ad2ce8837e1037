// What the light effects share beyond the effect kit: their tables (no
// compare group), the percent-display slider, the stop poll of their passes
// and the key frame's colour word as a pixel.
#pragma once
#include <cstddef>
#include <cstdint>

#include "XPlatform/Classes/PixelDepth.h"
#include "effects/framework/ParamDecls.h"
#include "effects/framework/ParamRowGroups.h"

KIV_BEGIN_DEPTH

class Host;

namespace kivlight {

// The table of a light effect: rows 0 and 1, its own rows, "Mix with
// Original", the rows that follow the mix (may be none), the tracker group
// and the chooser group in the given form.  No compare group.
EffectParamTable LightParamTable(int32_t filterId, const kivparams::ParamDecl* own, size_t ownCount,
                                 const kivparams::ParamDecl* afterMix, size_t afterCount,
                                 kivrows::ChooserRows chooser);
template <size_t N>
EffectParamTable LightParamTable(int32_t filterId, const kivparams::ParamDecl (&own)[N],
                                 kivrows::ChooserRows chooser) {
    return LightParamTable(filterId, own, N, nullptr, 0, chooser);
}

// A slider whose value the host shows as a percentage (0..1 stored).
kivparams::ParamDecl PercentSlider(int32_t id, const char* name, kivparams::Range valid, kivparams::Range shown,
                                   float defaultValue, int32_t decimals = 1);

// True when the host asks to stop (no host: never).
bool Stops(Host* host);

// A colour word 0xAARRGGBB as an opaque pixel of this depth (alpha white).
Pixel ColourPixel(uint32_t argb);

}  // namespace kivlight
KIV_END_DEPTH
