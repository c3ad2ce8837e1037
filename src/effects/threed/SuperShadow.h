// "KIV Super Shadow": the drop shadow of "KIV Simple Shadow" (same direction,
// distance, bloom, strength, blend, handles and output extent, same ids)
// coloured by a three-colour gradient laid along the line through three
// points.  "Fade on White" lets light colours fade out; "Composite" lays the
// shadow behind the layer or over it, built from the layer's alpha or from
// its inverse; the "Shadow Noise" group adds slowly crawling grain to the
// shadow.
#pragma once
#include <cstdint>

#include "effects/threed/SimpleShadow.h"
#include "helpers/PixelColorHelpers.h"

KIV_BEGIN_DEPTH
namespace SuperShadowFilterNS {

inline constexpr int32_t kSuperShadowFilterId = 269;
inline constexpr int32_t kColor1Id = 0x8E008F;
inline constexpr int32_t kColor2Id = 0x8E0097;
inline constexpr int32_t kColor3Id = 0x8E0098;
inline constexpr int32_t kPoint1Id = 0x8E0099;  // y 0x8E009A
inline constexpr int32_t kPoint2Id = 0x8E009B;  // y 0x8E009C
inline constexpr int32_t kPoint3Id = 0x8E009D;  // y 0x8E009E
inline constexpr int32_t kFadeOnWhiteId = 0x8E009F;
inline constexpr int32_t kCompositeId = 0x8E00A0;
inline constexpr int32_t kNoiseGroupStartId = 0x920017;
inline constexpr int32_t kNoiseGroupEndId = 0x920018;

// "Composite", 0-based.
enum Composite : int32_t {
    kShadowFront = 0,
    kShadowBack = 1,
    kInverseFront = 2,
    kInverseBack = 3,
};

class SuperShadowRenderer final : public SimpleShadowFilterNS::SimpleShadowRenderer {
public:
    SuperShadowRenderer(Host* host, KeyFrame* keyFrame, XGWorld* source, XGWorld* destination, int32_t inputWidth,
                        int32_t inputHeight);
    ~SuperShadowRenderer() override;

    // The frame number the grain moves with (current time / time step).
    void SetFrameNumber(float frame) { fFrame = frame; }
    bool Render() override;
    void RenderLineWithArg(int32_t line, int32_t arg) override;

    // The gradient's axis: length, split and the second length.
    float GetAxisLength() const { return fL; }
    float GetSplit() const { return fT; }
    float GetSecondLength() const { return fU; }

private:
    void GradientRow(int32_t row, Pixel* out) const;

    FloatARGB fColours[3];
    float fPx[3] = {}, fPy[3] = {};
    float fC = 1, fS = 0, fL = 0, fT = 0, fU = 0, fInvT = 0, fInvU = 0;
    bool fInverse = false, fBehind = true;
    float fFrame = 0;
    float fNoiseAmount = 0, fNoiseBlur = 0, fNoiseFrequency = 0;
    int32_t fNoiseChannel = 0;
};

class SuperShadowFilter final : public SimpleShadowFilterNS::KIVShadowFilter {
public:
    SuperShadowFilter();
    const EffectParamTable& GetEffectTable() override;
    const int32_t* GetCompactViewParamIds() override;
    int32_t Render(EffectFrame& frame) override;
};

}  // namespace SuperShadowFilterNS
KIV_END_DEPTH
