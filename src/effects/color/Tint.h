// "KIV Tint": every pixel takes the colour that its luminance (29 B + 150 G +
// 77 R) >> 8 selects on a straight ramp from "Map Black to" to "Map White
// to"; "Tint Amount" blends that colour over the source in 16.16 steps.
// Alpha is never changed and the alpha bytes of the two colours are not
// used.  The Toner Dissolve transition uses the tables with its own colours.
#pragma once
#include <cstdint>

#include "effects/color/ColorTables.h"
#include "effects/color/ColorEffectSupport.h"

KIV_BEGIN_DEPTH
namespace TintFilterNS {

inline constexpr int32_t kMapBlackId = 0x950001;
inline constexpr int32_t kMapWhiteId = 0x950002;
inline constexpr int32_t kTintAmountId = 0x950003;

struct TintTables {
    kivcolor::LevelTable red, green, blue;  // by luminance
};
// The ramp step of luminance i: trunc(i x 65536 x 0.003921569 + 0.5), 0..65536.
int32_t TintStep(int32_t i);
void BuildTintTables(TintTables& tables, const Pixel32& black, const Pixel32& white);

// The pass weight of the source for an amount 0..1: trunc((1 - amount) x
// 65536 + 0.5).
int32_t TintSourceWeight(float amount);
// Tinted colours only (the amount applied elsewhere).
void TintRow(const Pixel* source, Pixel* output, int32_t count, const TintTables& tables);
// Tinted colours blended toward the source by d / 65536.
void TintRowWithAmount(const Pixel* source, Pixel* output, int32_t count, const TintTables& tables, int32_t d);


inline constexpr int32_t kTintFilterId = 214;

// The flow differs from the common one: "Tint Amount" below 0.001 % copies
// the source, the amount is applied inside the pass (or through the pixel
// chooser's map when there is one), and there is no "Mix with Original".
class TintFilter final : public kivcolor::ColorEffectFilter {
public:
    TintFilter();
    const EffectParamTable& GetEffectTable() override;
    // The on-screen handles (the container of the viewer event).
    void AddHandles(EventExtra* event, void* overlay) override;
    const int32_t* GetCompactViewParamIds() override;
    int32_t RenderEffect(PixWorld* source, PixWorld* output) override;
};

}  // namespace TintFilterNS
KIV_END_DEPTH
