// "KIV Difference Wipe": the incoming clip replaces the outgoing one pixel
// by pixel in the order of how far the two differ.  "Incoming on Top" lets
// the alike pixels change first and the most different last; "Outgoing on
// Top" the other way round.  "Mix Back Slope" widens the threshold into a
// band in which the two are blended; the difference is measured per colour
// channel or summed over the three.
#pragma once
#include <cstdint>

#include "effects/transitions/TransitionFrame.h"

KIV_BEGIN_DEPTH
namespace BlendWipeFilterNS {

inline constexpr int32_t kDifferenceWipeFilterId = 454;

inline constexpr int32_t kMixBackSlopeId = 0x790036;
inline constexpr int32_t kBlendModeId = 0x790037;
inline constexpr int32_t kRevealLayerId = 0x790038;  // its own "Layer to Reveal"
inline constexpr int32_t kBlendOrderId = 0x790039;

// "Blend Mode" and "Blend Order" items.
enum : int32_t { kRGBIndependent = 0, kRGBCombined = 1 };
enum : int32_t { kIncomingOnTop = 0, kOutgoingOnTop = 1 };

class BlendWipeFilter final : public kivtrans::TransitionFilter {
public:
    BlendWipeFilter();
    const EffectParamTable& GetEffectTable() override;
    // Rendered "Speed Optimized" whatever the field menu shows.
    int32_t GetDefaultFieldMode() override { return 0; }
    int32_t GetFieldOptions() override { return 0; }
    void AddHandles(EventExtra* event, void* overlay) override;
    int32_t RenderEffect(PixWorld* source, PixWorld* output) override;

protected:
    int32_t RevealLayerId() override { return kRevealLayerId; }

private:
    // The bytes of MixPixMaps(against, top, output, ...): top's pixels
    // limited against the other clip's, written to output.
    static void LimitLayers(Host* host, const XGWorld& against, const XGWorld& top, XGWorld& output, float tolerance,
                            float slope, bool combined);
};

}  // namespace BlendWipeFilterNS
KIV_END_DEPTH
