// "KIV Page Turn": the part of the layer beyond a fold line lifted, rolled
// over a cylinder of "Fold Radius" touching the layer along the line, and
// laid back face down over the rest; the back of the page is the paper
// colour (shaped by the layer's alpha) or the "Back Face" layer, and the
// curl is lit by a light taken relative to the fold.
//
// For a pixel at signed distance d from the fold line (d >= 0: the layer
// lies flat): d < -r is lifted away (transparent); -r <= d < 0 is the curl,
// whose lower quarter shows the page at offset s1 = a r pi/2 + d and upper
// quarter at s2 = 2d + r pi - s1 (a = asin(-d/r) x 2/pi); the flat side
// shows the turned-over page at s = 2d + r pi over the layer.
#pragma once
#include <cstdint>

#include "BackEnd/Renderers/KIVRenderer.h"
#include "effects/framework/StylizeFrame.h"

KIV_BEGIN_DEPTH
namespace KIVPageTurnFilterNS {

inline constexpr int32_t kPageTurnFilterId = 288;
inline constexpr int32_t kFoldEdgeId = 0x8E0083;  // y 0x8E0084
inline constexpr int32_t kFoldDirectionId = 0x8E0085;
inline constexpr int32_t kFoldRadiusId = 0x8E0086;
inline constexpr int32_t kLightDirectionId = 0x8E0087;
inline constexpr int32_t kBackFaceId = 0x8E0088;
inline constexpr int32_t kPaperColorId = 0x8E0089;
inline constexpr int32_t kRenderId = 0x8E006F;
inline constexpr int32_t kLightIntensityId = 0x8E008A;

enum PageFaces : int32_t { kFrontAndBack = 0, kBackOnly = 1, kFrontOnly = 2 };

class KIVPageTurnRenderer final : public BaseKIVDistortionRenderer {
public:
    // backWorld: the "Back Face" layer or null.
    KIVPageTurnRenderer(Host* host, KeyFrame* keyFrame, XGWorld* source, XGWorld* destination,
                        ChannelProcessMap* map, XGWorld* backWorld);
    ~KIVPageTurnRenderer() override;

    void Render();
    void RenderLine(int32_t line, int32_t arg) override;

private:
    struct Curl {
        float d, a, s1, s2, rx, ry;
    };
    Curl CurlAt(float d) const;
    void Position(float x, float y, float s, float& px, float& py) const;
    bool FlatBack(float x, float y, float d, Pixel& back) const;
    Pixel CurlBack(float x, float y, const Curl& c) const;
    void CurlLight(Pixel& p, const Curl& c) const;
    void EdgeFade(Pixel& p, float d) const;
    void BothSides(float x, float y, const Pixel& src, Pixel& p) const;
    void OneSide(float x, float y, const Pixel& src, Pixel& p) const;

    Pixel fPaper{};
    XGWorld* fBackWorld;
    int32_t fMode = 0;
    bool fDrawFront = true, fUseBack = false;
    float fFoldX = 0, fFoldY = 0, fIntensity = 1;
    float fR = 50, fInvR = 0.02f, fRPi = 0, fRPiHalf = 0;
    float fNx = 0, fNy = 0, fLightFactor = 0;
};

class KIVPageTurnFilter final : public KIVStylizeFilter {
public:
    KIVPageTurnFilter();
    const EffectParamTable& GetEffectTable() override;
    const int32_t* GetCompactViewParamIds() override;
    void AddHandles(EventExtra* event, void* overlay) override;
    int32_t Render(EffectFrame& frame) override;
};

}  // namespace KIVPageTurnFilterNS
KIV_END_DEPTH
