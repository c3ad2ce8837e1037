// "KIV Color Offset": turns each of red, green and blue around the 0..255
// value circle by an angle of its own (360 degrees move a channel by 256
// levels).  "Overflow Behavior" says what happens past 0 or 255: "Wrap"
// continues from the other end, "Solarize" reflects (a triangle wave of
// period 512), "Polarize" treats the level as a point on a sine and turns its
// phase.  Three 256-entry tables per frame; alpha is never changed.
#pragma once
#include <cstdint>

#include "effects/color/ColorTables.h"
#include "effects/color/ColorEffectSupport.h"
#include "helpers/SupportsAudioReactor.h"

KIV_BEGIN_DEPTH
namespace ColorOffsetFilterNS {

inline constexpr int32_t kRedOffsetId = 0x950001;
inline constexpr int32_t kGreenOffsetId = 0x950002;
inline constexpr int32_t kBlueOffsetId = 0x950003;
inline constexpr int32_t kOverflowId = 0x950004;

enum OverflowMode : int32_t { kOverflowWrap = 0, kOverflowSolarize = 1, kOverflowPolarize = 2 };

// Levels of an angle in degrees (x 0.7111111, the float nearest 256 / 360).
float OffsetLevels(float degrees);

// The output level of one 8-bit level under an offset in levels.  A mode
// outside 0..2 (only a stored value can hold one) is the identity.
int32_t ColorOffsetLevel(int32_t level, float offset, int32_t mode);
// The same for a 16-bit level (0..0x8000) under an offset in 16-bit levels,
// whose whole turn is 0x8001 levels.
int32_t ColorOffsetLevelDeep(int32_t level, double offset, int32_t mode);

struct ColorOffsetTables {
    kivcolor::LevelTable red, green, blue;
};
// From the three angles (degrees) and the overflow mode.
void BuildColorOffsetTables(ColorOffsetTables& tables, float red, float green, float blue, int32_t mode);


inline constexpr int32_t kColorOffsetFilterId = 212;

// The beat-reactor group drives the three offsets from audio.
class ColorOffsetFilter final : public kivcolor::ColorEffectFilter {
public:
    ColorOffsetFilter();
    const EffectParamTable& GetEffectTable() override;
    // The on-screen handles (the container of the viewer event).
    void AddHandles(EventExtra* event, void* overlay) override;
    const int32_t* GetCompactViewParamIds() override;
    int32_t Render(EffectFrame& frame) override;
    SupportsAudioReactor* GetAudioReactor() override { return &fReactor; }
    const int32_t* GetReactorTargets(int32_t& count) override;
    uint32_t GetOutFlags() override;

private:
    SupportsAudioReactor fReactor;
};

}  // namespace ColorOffsetFilterNS
KIV_END_DEPTH
