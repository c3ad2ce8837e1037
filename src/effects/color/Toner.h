// "KIV Toner": every pixel takes the colour that its luminance (43 B + 136 G
// + 77 R) >> 8 selects on a three-point ramp: "Shadows" at 0, "Midtones" in
// the middle, "Highlights" at 255.  Its own "Mix with Original" (0..1)
// blends the source back.  Alpha is never changed and the alpha bytes of the
// colours are not used.  The Toner Dissolve transition uses the tables with
// its own colours.
#pragma once
#include <cstdint>

#include "effects/color/ColorTables.h"
#include "effects/color/ColorEffectSupport.h"

KIV_BEGIN_DEPTH
namespace TonerFilterNS {

inline constexpr int32_t kHighlightsId = 0x950001;
inline constexpr int32_t kMidtonesId = 0x950002;
inline constexpr int32_t kShadowsId = 0x950003;
inline constexpr int32_t kTonerMixId = 0x950004;

struct TonerColors {
    Pixel32 highlight{255, 255, 255, 255};
    Pixel32 midtone{70, 100, 127, 255};
    Pixel32 shadow{0, 0, 0, 255};
};

struct TonerTables {
    kivcolor::LevelTable red, green, blue;  // by luminance
};
// The ramp step of luminance i within its half, 0..65536.
int32_t TonerStep(int32_t i);
void BuildTonerTables(TonerTables& tables, const TonerColors& colors);
void TonerRow(const Pixel* source, Pixel* output, int32_t count, const TonerTables& tables);


inline constexpr int32_t kTonerFilterId = 215;

// The flow differs from the common one in the mix: the effect's own "Mix
// with Original" runs 0..1, and through the pixel chooser's map it applies
// even at 0.
class TonerFilter final : public kivcolor::ColorEffectFilter {
public:
    TonerFilter();
    const EffectParamTable& GetEffectTable() override;
    // The on-screen handles (the container of the viewer event).
    void AddHandles(EventExtra* event, void* overlay) override;
    const int32_t* GetCompactViewParamIds() override;
    int32_t RenderEffect(PixWorld* source, PixWorld* output) override;
};

}  // namespace TonerFilterNS
KIV_END_DEPTH
