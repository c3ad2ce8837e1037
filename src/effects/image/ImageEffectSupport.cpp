/*
 * Blends the source back into a finished output and tells whether layers can be checked out,
 * working from the effect or shell passed in and keeping no state of its own.
 */
#include "effects/image/ImageEffectSupport.h"

#include <cmath>

#include "BackEnd/Blend/BlendOps.h"
#include "BackEnd/Maps/ProcessMap.h"
#include "effects/framework/EffectFrame.h"

KIV_BEGIN_DEPTH
namespace kivimage {

void MixPremultipliedWithOriginal(KIVEffectFilter& effect, int32_t mixId, const XGWorld& source, XGWorld& output) {
    const float m = effect.GetFloat(mixId) * 0.01f;
    if (ChannelProcessMap* map = effect.GetChooserMixMap()) {
        // The map is applied even when the slider is at 0.
        map->ApplyMix(source, output, int32_t(m * 256.0f));
        return;
    }
    // A NaN amount counts as no mix. A slider of 25 gives 0.25 and a blend of 64 out of 256.
    if (m == 0.0f || std::isnan(m)) return;
    BlendIntoPremultiplied(source, output, m * 256.0f);
}

bool OffersLayerCheckout(const FilterShell& shell) {
    const HostServiceTable* services = shell.GetHostServices();
    // Either source is enough: the shell's service table is asked first, then the host's utility
    // callbacks.
    if (services && services->checkoutParam) return true;
    const InData* in = shell.GetInData();
    return in && in->utils && in->utils->checkoutParam;
}

}  // namespace kivimage
KIV_END_DEPTH
