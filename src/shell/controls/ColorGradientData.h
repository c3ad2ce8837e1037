// Colour gradients: the value of the multi-colour gradient control and the
// growable stop list the audio reactor's graph samples.
//
// The control's value and its flat form are the same 644 bytes, native
// little-endian: int32 count of stops in use (at most 31), then 32 stops of
// float32 red, green, blue, alpha (0..1) and position (0..1).  Stops in use
// are kept by non-decreasing position.  A count read from outside is taken
// as 0..31 wherever it is used.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

struct GradientColor {
    float red = 0.0f, green = 0.0f, blue = 0.0f, alpha = 0.0f;
};

struct GradientStop {
    float red, green, blue, alpha, position;
};

struct ColorGradientValue {
    static constexpr int32_t kMaxStops = 31;
    int32_t count;
    GradientStop stops[kMaxStops + 1];
};
static_assert(sizeof(ColorGradientValue) == 644, "the gradient's stored form is 644 bytes");

inline constexpr uint32_t kColorGradientSize = 644;

// The count in use, 0..31.
int32_t StopCount(const ColorGradientValue& v);
GradientColor GradientColorAt(const ColorGradientValue& v, float x);
// A stop at x; with replaceEqual a stop already at x takes the colour.  A
// full gradient (31 stops) is left as it is.
void AddGradientStop(ColorGradientValue& v, const GradientColor& c, float x, bool replaceEqual);
// The stop's new index, -1 without stops.
int32_t MoveGradientStop(ColorGradientValue& v, int32_t index, float x);
void DeleteGradientStop(ColorGradientValue& v, int32_t index);
void ReverseGradient(ColorGradientValue& v);
void AdjustGradientBrightness(ColorGradientValue& v, float delta);
void IncreaseGradientContrast(ColorGradientValue& v, float amount);
// 2..7 evenly spaced opaque stops of random colours; seed is the generator's
// stored seed (advanced here).
void RandomizeGradient(ColorGradientValue& v, uint32_t& seed);
// Presets 0..5; other numbers change nothing.
void SetGradientPreset(ColorGradientValue& v, int32_t n);
// out starts as a copy of right (see the control's interpolation).
void InterpolateGradients(const ColorGradientValue& left, const ColorGradientValue& right, float t,
                          ColorGradientValue& out);
// 0 equal at every stop position of either, else 3.
int32_t CompareGradients(const ColorGradientValue& a, const ColorGradientValue& b);

std::vector<uint8_t> FlattenGradient(const ColorGradientValue& v);
// False (nothing written) for a size other than 644.
bool UnflattenGradient(const uint8_t* bytes, size_t size, ColorGradientValue& out);

namespace GEN2 {

// A sorted, growable list of colour stops.
class ColorGradient {
public:
    virtual ~ColorGradient() = default;
    void AddStop(const GradientColor& c, float x, bool replaceEqual);
    GradientColor ColorAt(float x) const;
    const std::vector<GradientStop>& Stops() const { return fStops; }

private:
    std::vector<GradientStop> fStops;
};

}  // namespace GEN2

KIV_END_DEPTH
