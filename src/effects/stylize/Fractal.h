// "KIV Fractal": the layer replaced by an escape-time fractal.  Every pixel
// is a point of the complex plane placed by "Center", "Zoom %" and "Aspect
// Ratio (W:H)"; one of six formulas runs from it until it escapes the circle
// of radius 2 or "Detail" steps pass, and the step count picks a colour of
// one of eight built-in palettes or of a palette sampled from the layer
// between "Sample A" and "Sample B" ("Loop" palettes).
#pragma once
#include <array>
#include <cstdint>

#include "BackEnd/Renderers/KIVRenderer.h"
#include "effects/framework/StylizeFrame.h"

KIV_BEGIN_DEPTH
namespace FractalFilterNS {

inline constexpr int32_t kFractalFilterId = 275;
inline constexpr int32_t kTypeId = 0x7A009F;
inline constexpr int32_t kCenterId = 0x7A00A0;  // y 0x7A00A1
inline constexpr int32_t kZoomId = 0x7A00A2;
inline constexpr int32_t kAspectId = 0x7A00A3;
inline constexpr int32_t kSeedAId = 0x7A00A4;
inline constexpr int32_t kSeedBId = 0x7A00A5;
inline constexpr int32_t kDetailId = 0x7A00A6;
inline constexpr int32_t kPaletteId = 0x7A00A7;
inline constexpr int32_t kRotateId = 0x7A00A8;
inline constexpr int32_t kSoftenId = 0x7A00AA;
inline constexpr int32_t kSampleAId = 0x7A0074;  // y 0x7A0075
inline constexpr int32_t kSampleBId = 0x7A0076;  // y 0x7A0077

enum Type : int32_t { kMandelbrot = 0, kMandelbrot4, kJulia, kJulia4, kBarnsley, kLambda };

// A built-in palette (items 0..7): its colours as 0x00RRGGBB words.
struct BuiltInPalette {
    const uint32_t* colours;
    int32_t count;
};
BuiltInPalette GetBuiltInPalette(int32_t item);

// The number of steps (plus one) the iteration of a type makes from point
// c with seed s before it escapes or reaches limit steps; m2 and m2prev: the
// squared magnitudes after the last two steps.
int32_t EscapeCount(int32_t type, float cr, float ci, float sr, float si, int32_t limit, float& m2, float& m2prev);

class FractalRenderer final : public BaseKIVDistortionRenderer {
public:
    FractalRenderer(Host* host, KeyFrame* keyFrame, XGWorld* source, XGWorld* destination, ChannelProcessMap* map);
    ~FractalRenderer() override;

    void Render();
    void RenderLine(int32_t line, int32_t arg) override;

    // The colour of a count (n: steps + 1) and the last two squared
    // magnitudes.
    Pixel LookUpColor(int32_t n, float m2, float m2prev) const;
    float PlaneLeft() const { return fX0; }
    float PlaneTop() const { return fY0; }
    float StepX() const { return fDx; }
    float StepY() const { return fDy; }
    const Pixel& PaletteEntry(int32_t i) const { return fPalette[size_t(i)]; }
    uint32_t PaletteLength() const { return fLength; }

private:
    void BuildSampledPalette(int32_t loopMode, float ax, float ay, float bx, float by);

    int32_t fType = 0, fLimit = 1;
    std::array<Pixel, 257> fSamples{};
    std::array<Pixel, 257> fPalette{};
    uint32_t fLength = 1;
    float fX0 = 0, fY0 = 0, fX1 = 0, fY1 = 0, fSeedRe = 0, fSeedIm = 0, fDx = 0, fDy = 0;
    bool fSoftenBorders = false, fSoften = false;
    float fRotationFraction = 0;
};

class FractalFilter final : public KIVStylizeFilter {
public:
    FractalFilter();
    const EffectParamTable& GetEffectTable() override;
    const int32_t* GetCompactViewParamIds() override;
    void AddHandles(EventExtra* event, void* overlay) override;
    void BuildControls() override;
    int32_t HandleUserChangedSupervisorParameter() override;
    int32_t GetCenterPointIndex() override { return GetParamIndex(kCenterId); }
    int32_t Render(EffectFrame& frame) override;
};

}  // namespace FractalFilterNS
KIV_END_DEPTH
