// What the image and light effects share beyond the effect kit.
#pragma once
#include <cstdint>

#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

class FilterShell;
class KIVEffectFilter;
class XGWorld;

namespace kivimage {

// "Mix with Original" with the alpha-weighted blend: through the pixel
// chooser's map of this frame when there is one (amount trunc(m x 256)),
// else, when the slider of mixId is not 0, the source blended into the
// output premultiplied.
void MixPremultipliedWithOriginal(KIVEffectFilter& effect, int32_t mixId, const XGWorld& source, XGWorld& output);

// Whether the host can check a layer parameter out at all (a host without
// the check-out service offers no layer to choose).
bool OffersLayerCheckout(const FilterShell& shell);

}  // namespace kivimage
KIV_END_DEPTH
