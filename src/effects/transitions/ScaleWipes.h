// The scale wipes.
//
// "KIV Radial Scale Wipe" opens a round hole around "Center" and folds the
// picture around it into a ring squeezed toward the hole's edge, as if an
// expanding ring pushed it outward; "KIV Rectangular Scale Wipe" is the still
// form of the same fold with a rectangle-to-circle "Shape", a rotation, a
// distortion width and a soft edge, and a tracker that can drive "Center".
// Both share RadialScaleWipeRenderer.
//
// "KIV Scale Wipe" stretches the half of the picture on one side of a line
// through "Scale Center" away from the line: a pixel at distance w shows the
// source at w / (A w + 1).
#pragma once
#include <cstdint>

#include "BackEnd/Renderers/KIVRenderer.h"
#include "effects/transitions/WipeFrame.h"

KIV_BEGIN_DEPTH

class ChannelProcessMap;

namespace RadialScaleWipeFilterNS {

inline constexpr int32_t kRadialScaleWipeFilterId = 178;
inline constexpr int32_t kRadiusId = 0x710003;
inline constexpr int32_t kStretchId = 0x710005;
inline constexpr int32_t kFoldId = 0x71008C;
inline constexpr int32_t kInvertId = 0x71003A;  // "Reverse Transition", "Invert Shape"
inline constexpr int32_t kShapeId = 0x7100E3;
inline constexpr int32_t kBandDivisorId = 0x7100E4;
inline constexpr int32_t kDistortionWidthId = 0x7100E6;
inline constexpr int32_t kEdgeSoftnessId = 0x7100E7;
inline constexpr int32_t kRadiusFactorId = 0x7100E8;
inline constexpr int32_t kRotateShapeId = 0x7100E9;

// "Animation" items of the scale wipes.
enum : int32_t { kManual = 0, kAuto = 1, kPctDone = 2 };

// The fold: outside the outer radius the source, inside the inner radius
// nothing, between them the picture squeezed into the ring (or, inverted,
// the inside kept and the outside cleared).
class RadialScaleWipeRenderer final : public BaseKIVRenderer {
public:
    RadialScaleWipeRenderer(Host* host, KeyFrame* keyFrame, XGWorld* source, XGWorld* target, bool rectangular);
    void Render();
    void RenderLine(int32_t line, int32_t arg) override;

    float InnerSquared() const { return fInner2; }
    float OuterSquared() const { return fOuter2; }

private:
    float fCx = 0, fCy = 0, fOuter2 = 0, fInner2 = 0, fFadeBound = 0, fFadeScale = 0, fFoldScale = 0, fP = 0;
    int32_t fInverted = 0;
    float fXFactor = 1, fYFactor = 1, fXUnfactor = 1, fYUnfactor = 1, fXSampleScale = 1;
    bool fStretchX = false, fStretchY = false;
    float fUndistort = 0;
    bool fRectangular = false;
    float fShape = 1, fBandDivisor = 1, fShapeAngle = 0;
    bool fRotated = false;
    float fCos = 1, fSin = 0, fAspect = 1;
};

class RadialScaleWipeFilter final : public kivtrans::WipeFilter {
public:
    RadialScaleWipeFilter();
    const EffectParamTable& GetEffectTable() override;
    const int32_t* GetCompactViewParamIds() override;
    bool ClearsOutput() override { return true; }
    bool UsesHostDropShadow() override { return true; }
    int32_t HandleUserChangedSupervisorParameter() override;
    int32_t RenderEffect(PixWorld* source, PixWorld* output) override;

protected:
    void AddWipeHandles(ContainerOverlay& overlay) override;
};

}  // namespace RadialScaleWipeFilterNS

namespace RectangularScaleWipeFilterNS {

inline constexpr int32_t kRectangularScaleWipeFilterId = 371;

class RectangularScaleWipeFilter final : public kivtrans::WipeFilter {
public:
    RectangularScaleWipeFilter();
    const EffectParamTable& GetEffectTable() override;
    const int32_t* GetCompactViewParamIds() override;
    bool ClearsOutput() override { return true; }
    bool UsesHostDropShadow() override { return true; }
    // Its tracker can drive "Center".
    bool SupportsTracking() override { return true; }
    int32_t GetTrackerParamId(int32_t track) override;
    int32_t HandleUserChangedSupervisorParameter() override;
    int32_t RenderEffect(PixWorld* source, PixWorld* output) override;

protected:
    void AddWipeHandles(ContainerOverlay& overlay) override;
};

}  // namespace RectangularScaleWipeFilterNS

namespace ScaleWipeFilterNS {

inline constexpr int32_t kScaleWipeFilterId = 298;
inline constexpr int32_t kScaleAmountId = 0x71009F;
inline constexpr int32_t kScaleCenterId = 0x7100A0;  // y 0x7100A1
inline constexpr int32_t kDirectionId = 0x7100A2;

struct ScaleWipeSettings {
    float amount = 0.0f;   // "Scale Amount"
    float cx = 0.0f;       // "Scale Center" in full-resolution units
    float cy = 0.0f;
    float theta = 0.0f;    // ("Direction" - 90) in radians
    float fx = 1.0f;       // render pixels per full-resolution unit
    float fy = 1.0f;
    const ChannelProcessMap* map = nullptr;  // the chooser's weights, or none
};

// The stretch of source into target (same size), in bands.
void RenderScaleWipe(Host* host, const XGWorld& source, XGWorld& target, const ScaleWipeSettings& settings);

class ScaleWipeFilter final : public KIVEffectFilter {
public:
    ScaleWipeFilter();
    const EffectParamTable& GetEffectTable() override;
    const int32_t* GetCompactViewParamIds() override;
    uint32_t GetOutFlags() override { return 0; }
    bool SupportsCompareMode() override { return false; }
    const char* GetTransitionCategory() override { return "KIV Transition"; }
    bool UsesHostDropShadow() override { return false; }
    int32_t GetPopupText(std::string& text) override {
        text = "None|PixelChooser|Scale Center";
        return 3;
    }
    // No tracker rows: nothing is tracked.
    bool SupportsTracking() override;
    int32_t GetTrackerParamId(int32_t track) override;
    int32_t Render(EffectFrame& frame) override;
    void AddHandles(EventExtra* event, void* overlay) override;

protected:
    // The chooser's map stays for the render: it weighs the stretch.
    bool RunPixelChooser(PixWorld* source, PixWorld* output) override;
    // "Mix with Original" alone, blended premultiplied (the chooser's
    // weights act inside the stretch).
    void MixWithOriginal(const XGWorld& source, XGWorld& output) override;
};

}  // namespace ScaleWipeFilterNS

KIV_END_DEPTH
