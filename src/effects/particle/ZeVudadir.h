// "KIV Ze. Vudadir": liquid metal poured over the picture.  A producer
// ellipse at "Producer" emits blobs every frame; they fly by the chosen
// animation system, grow or shrink over their life and flow together into
// one surface that refracts and lights the picture (ZeVudadirRenderer.h).
// Where there is no liquid the output is clear; "Mix with Original" brings
// the picture back under it.  With the pixel chooser, the matte can lay a
// base pool and clip or unlight the liquid outside the chosen pixels.
//
// The effect reads one generation per earlier frame of the longevity, each
// with the parameters of its birth time (a parameter without keys is read
// once).  The producers can also come from the layer's masks (a hidden
// switch, off: this host has no layer masks).
#pragma once
#include <cstdint>
#include <memory>

#include "effects/framework/StylizeFrame.h"
#include "effects/particle/ZeVudadirRenderer.h"

KIV_BEGIN_DEPTH
namespace ZeVudadirFilterNS {

inline constexpr int32_t kZeVudadirFilterId = 186;
inline constexpr int32_t kRadiusXId = 0x7B0001;
inline constexpr int32_t kRadiusYId = 0x7B0002;
inline constexpr int32_t kRadiusScaleId = 0x7B0003;
inline constexpr int32_t kProducerId = 0x7B0004;  // y at 0x7B0005
inline constexpr int32_t kDirectionId = 0x7B0006;
inline constexpr int32_t kVelocityId = 0x7B0007;
inline constexpr int32_t kBirthRateId = 0x7B0008;
inline constexpr int32_t kLongevityId = 0x7B0009;
inline constexpr int32_t kPrestartId = 0x7B0015;
inline constexpr int32_t kGravityId = 0x7B000A;
inline constexpr int32_t kResistanceId = 0x7B000B;
inline constexpr int32_t kExtraId = 0x7B000C;
inline constexpr int32_t kSystemId = 0x7B000D;
inline constexpr int32_t kInfluenceId = 0x7B000E;
inline constexpr int32_t kDisplacementId = 0x7B0014;
inline constexpr int32_t kInfluenceMapId = 0x7B000F;
inline constexpr int32_t kBirthSizeId = 0x7B0010;
inline constexpr int32_t kDeathSizeId = 0x7B0011;
inline constexpr int32_t kGrowthRateId = 0x7B0016;
inline constexpr int32_t kBaseBlobHeightId = 0x84001A;
inline constexpr int32_t kClipHeightId = 0x840017;
inline constexpr int32_t kModifyLightingId = 0x840018;
inline constexpr int32_t kModifyDisplacementId = 0x840019;
// Hidden: producers from the layer's masks, and their settings.
inline constexpr int32_t kFromMasksId = 0x7A0117;
inline constexpr int32_t kMaskModeId = 0x7A0119;
inline constexpr int32_t kMaskPathId = 0x7A011A;
inline constexpr int32_t kMaskPhaseSwitchId = 0x7A011B;
inline constexpr int32_t kMaskPhaseId = 0x7A011C;
inline constexpr int32_t kMaskTravelId = 0x7A011D;
// Hidden: the height field in false colour; one band on the calling thread.
inline constexpr int32_t kHeightViewId = 0x7A0018;
inline constexpr int32_t kOneBandId = 0x7A0020;

class ZeVudadirFilter final : public KIVStylizeFilter {
public:
    ZeVudadirFilter();
    const EffectParamTable& GetEffectTable() override;
    const int32_t* GetCompactViewParamIds() override;
    bool DescribeParams(ParamDescriptionTable& table) override;
    int32_t GetTrackerParamId(int32_t track) override;
    void AddHandles(EventExtra* event, void* overlay) override;
    int32_t HandleUserChangedSupervisorParameter() override;
    int32_t Render(EffectFrame& frame) override;

    // The frame's settings and generations; false when nothing is drawn
    // (status holds an error of the mask provider, if any).
    bool Setup(EffectFrame& frame, ZeVudadirRenderParams& p, std::unique_ptr<Float32Map>& matte, int32_t& status);

protected:
    void MixWithOriginal(const XGWorld& source, XGWorld& output) override;
};

}  // namespace ZeVudadirFilterNS
KIV_END_DEPTH
