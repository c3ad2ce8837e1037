// "KIV 3D Relief": one channel of the layer read as a height field and shown
// as a lit relief.  The gradient of the softened field picks a blend of four
// face colours by its direction and mixes in the front colour by its
// steepness; two spotlights add coloured highlights where the surface
// reflects them toward the viewer.  The height becomes the alpha, low areas
// are cut away (or the source added back) and the alpha edge is softened.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "BackEnd/MultiProcessing/SharedRanges.h"
#include "BackEnd/Renderers/KIVRenderer.h"
#include "effects/framework/StylizeFrame.h"

KIV_BEGIN_DEPTH

class Float32Map;

namespace ThreeDReliefFilterNS {

inline constexpr int32_t kThreeDReliefFilterId = 271;
inline constexpr int32_t kBevelWidthId = 0x7A0046;
inline constexpr int32_t kBlurTypeId = 0x7A0060;
inline constexpr int32_t kHeightFromId = 0x7A0047;
inline constexpr int32_t kAlphaPremultiplyId = 0x7A005F;
inline constexpr int32_t kScaleHeightId = 0x7A0048;
inline constexpr int32_t kSpotAId = 0x7A0049;  // y 0x7A004A
inline constexpr int32_t kSpotAColorId = 0x7A004B;
inline constexpr int32_t kSpotAIntensityId = 0x7A004C;
inline constexpr int32_t kSpotAFocusId = 0x7A004D;
inline constexpr int32_t kSpotAManualFocusId = 0x7A0066;
inline constexpr int32_t kSpotASizeId = 0x7A004E;
inline constexpr int32_t kSpotBId = 0x7A004F;  // y 0x7A0050
inline constexpr int32_t kSpotBColorId = 0x7A0051;
inline constexpr int32_t kSpotBIntensityId = 0x7A0052;
inline constexpr int32_t kSpotBFocusId = 0x7A0053;
inline constexpr int32_t kSpotBManualFocusId = 0x7A0067;
inline constexpr int32_t kSpotBSizeId = 0x7A0054;
inline constexpr int32_t kTopColorId = 0x7A0055;
inline constexpr int32_t kLeftColorId = 0x7A0056;
inline constexpr int32_t kFrontColorId = 0x7A0057;
inline constexpr int32_t kRightColorId = 0x7A0058;
inline constexpr int32_t kBottomColorId = 0x7A0059;
inline constexpr int32_t kReflectionsId = 0x7A005A;
inline constexpr int32_t kAddOriginalId = 0x7A005B;
inline constexpr int32_t kCutoffBelowId = 0x7A005C;
inline constexpr int32_t kViewDistanceId = 0x7A005D;  // no control
inline constexpr int32_t kBlurFactorId = 0x7A005E;    // no control
inline constexpr int32_t kSoftenAlphaId = 0x7A0064;
inline constexpr int32_t kApplyChooserId = 0x7A0065;
inline constexpr int32_t kShowHeightMapId = 0x84001C;  // no control

enum BlurType : int32_t { kBox = 0, kBoxSmooth, kPyramid, kPyramidSmooth, kNoBlur };
enum ChooserUse : int32_t { kScaleHeight = 0, kHeight, kSpotlights, kBlend, kNoChooser };
enum Focus : int32_t { kHardEdge = 0, kBroad, kNormal, kNarrow, kLaser, kManual };

// wrap(v): the fraction of v in 0..1 (1 - fmod(-v, 1) below 0).
float WrapUnit(float v);
// The slope angle of a gradient length (0..pi/2), the two-branch curve.
float SlopeAngle(float s);

class ThreeDReliefRenderer final : public BaseKIVDistortionRenderer {
public:
    ThreeDReliefRenderer(Host* host, KeyFrame* keyFrame, XGWorld* source, XGWorld* destination,
                         ChannelProcessMap* map);
    ~ThreeDReliefRenderer() override;

    void Render();
    // The shading pass, each row finished as it is shaded (RenderLine).
    void RenderLine(int32_t line, int32_t arg) override;
    // The shading pass on the pool, its bands sharing their rows.
    void RenderRect(const Rect& rect, int32_t arg, KIVRenderLineSequence* job) override;
    void ShadeRow(int32_t y);
    void FinishRow(int32_t y);
    void ShadeAndFinishRow(int32_t y);

    struct Spot {
        float red = 0, green = 0, blue = 0, size = 0, power = 1, azimuth = 0, elevation = 0, intensity = 0;
        float azimuthFraction = 0, elevationFraction = 0, tilt = 0, tiltCube = 0, tiltCap = 0, invSize = 0;
        std::array<float, 53> powers{};
        bool on = false;
    };
    const Spot& SpotA() const { return fSpots[0]; }
    const Spot& SpotB() const { return fSpots[1]; }
    int32_t ChannelCode() const { return fChannelCode; }

private:
    struct Rgb {
        float r = 0, g = 0, b = 0;
    };
    // The colour of one gradient sample (u, v), spotlights included.
    Rgb Sample(float u, float v, float weight) const;
    void ReadSpot(Spot& s, int32_t pointId, int32_t colorId, int32_t intensityId, int32_t focusId,
                  int32_t manualId, int32_t sizeId, float xh, float yh, float rMin, float rDiag);

    float fBevel = 0, fHeightScale = 0, fInvViewDistance = 0;
    int32_t fHeightFrom = 1, fSampleCount = 1, fBlurType = kBoxSmooth, fSoften = 1;
    float fInvSampleCount = 1;
    Spot fSpots[2];
    Rgb fTop, fBottom, fFront, fLeft, fRight;
    Rgb fFaces[6];
    float fAddOriginal = 0, fReflections = 1, fCutoff = 0;
    int32_t fAddOriginal1024 = 0;
    bool fAddOriginalOn = false;
    int32_t fChannelCode = 4;
    std::unique_ptr<Float32Map> fHeightMap, fSmoothMap;
    std::unique_ptr<PixWorld> fFinished;  // the finished frame, for the first softening
    Float32Map* fActiveMap = nullptr;
    float fSx = 1, fSy = 1, fInvSx = 1, fInvSy = 1;
    int32_t fApplyChooser = kNoChooser;
    bool fSpotsByChooser = false;
    // Rows a band shades at a time when the bands share their rows.
    static constexpr int32_t kShadePiece = 4;
    SharedRanges fShared;
    std::atomic<bool> fStopped{false};  // a band saw the host stop the render
};

class ThreeDReliefFilter final : public KIVStylizeFilter {
public:
    ThreeDReliefFilter();
    const EffectParamTable& GetEffectTable() override;
    const int32_t* GetCompactViewParamIds() override;
    void AddHandles(EventExtra* event, void* overlay) override;
    void BuildControls() override;
    int32_t HandleUserChangedSupervisorParameter() override;
    int32_t GetTrackerParamId(int32_t track) override;
    int32_t Render(EffectFrame& frame) override;

protected:
    // The chooser's map is kept even without a region (the height may come
    // from it).
    bool RunPixelChooser(PixWorld* source, PixWorld* output) override;
    void MixWithOriginal(const XGWorld& source, XGWorld& output) override;
};

}  // namespace ThreeDReliefFilterNS
KIV_END_DEPTH
