// "KIV Probe": the smallest effect written on the effect frame, for the
// frame's own tests and the conformance suite.  It has a popup, a slider, a
// checkbox and a point of its own and mixes with the original through a slider
// of its own id (0x950004, not the usual 116).
//
// "Mode" (default "Invert Red"): "Copy" copies the source, "Invert Red" turns red into white minus
// red, "Gain Green" multiplies green by "Gain" percent (clamped); every other
// item copies.  "Keep Alpha" off makes alpha opaque.
#pragma once
#include <cstdint>

#include "effects/framework/EffectFrame.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH
namespace ProbeEffectNS {

inline constexpr int32_t kProbeFilterId = 150;  // a free slot of the description tables
inline constexpr int32_t kProbeEffectId = 140;
inline constexpr int32_t kProbeModeId = 0x950001;
inline constexpr int32_t kProbeGainId = 0x950002;
inline constexpr int32_t kProbeKeepAlphaId = 0x950003;
inline constexpr int32_t kProbeMixId = 0x950004;
inline constexpr int32_t kProbeCentreId = 0x950005;

enum ProbeMode : int32_t { kProbeCopy = 0, kProbeInvertRed = 1, kProbeGainGreen = 2 };

// The probe's catalogue row (it stands in no shipped catalogue).
extern const CatalogueRow kProbeCatalogueRow;

class ProbeEffect final : public KIVEffectFilter {
public:
    ProbeEffect();
    const EffectParamTable& GetEffectTable() override;
    bool LeavesAlpha(const EffectFrame& frame) override;
    int32_t Render(EffectFrame& frame) override;

    int32_t renders = 0;  // calls of Render
};

// An effect that overrides none of the render hooks: its render must fail
// rather than pass the frame through unrendered.
class HooklessProbeEffect final : public KIVEffectFilter {
public:
    HooklessProbeEffect();
    const EffectParamTable& GetEffectTable() override;
};

}  // namespace ProbeEffectNS
KIV_END_DEPTH
