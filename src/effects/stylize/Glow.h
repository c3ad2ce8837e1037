// "KIV Glow": parts of the image glow.  The renderer (GlowRenderer.h) keeps
// what lies above a threshold, blurs it into a halo in the image's own
// colours or in an A-to-B gradient, and lays it over or under the image.  The
// pixel chooser can confine the threshold, the blur or the halo's intensity
// to the chosen pixels, or only blend; the audio reactor drives "Glow
// Threshold" and "Glow Intensity".
#pragma once
#include <cstdint>

#include "effects/framework/StylizeFrame.h"
#include "effects/stylize/GlowRenderer.h"
#include "helpers/SupportsAudioReactor.h"

KIV_BEGIN_DEPTH
namespace GlowFilterNS {

inline constexpr int32_t kGlowFilterId = 274;

class GlowFilter final : public KIVStylizeFilter {
public:
    GlowFilter();
    const EffectParamTable& GetEffectTable() override;
    const int32_t* GetCompactViewParamIds() override;
    void AddHandles(EventExtra* event, void* overlay) override;
    void BuildControls() override;
    int32_t HandleUserChangedSupervisorParameter() override;
    uint32_t GetOutFlags() override;
    SupportsAudioReactor* GetAudioReactor() override { return &fReactor; }
    const int32_t* GetReactorTargets(int32_t& count) override;
    int32_t Render(EffectFrame& frame) override;

protected:
    // "Blend with Original": through the chooser's map only for the "Blend"
    // chooser use, else a premultiplied blend of the input.
    void MixWithOriginal(const XGWorld& source, XGWorld& output) override;

private:
    SupportsAudioReactor fReactor;
};

}  // namespace GlowFilterNS
KIV_END_DEPTH
