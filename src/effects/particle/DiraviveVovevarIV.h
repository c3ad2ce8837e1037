// "KIV Diravive Vovevar IV": particles born from a point or an elliptical
// area over time, moved by one of twelve animation systems and drawn with one
// of the particle objects.  The picture is replaced by the particles; "Mix
// with Original" brings it back.
//
// The effect keeps nothing between frames: it reads one cohort per frame of
// the longevity window, each with the parameters of its birth time (a
// parameter without keys is read once), and hands them to the renderer
// (DiraviveVovevarIVRenderer.h), which generates the particles again from
// their seeds.  A motion track can drive "Position".
#pragma once
#include <cstdint>

#include "effects/framework/StylizeFrame.h"
#include "effects/particle/DiraviveVovevarIVRenderer.h"

KIV_BEGIN_DEPTH
namespace KIVDiraviveVovevarIVFilterNS {

inline constexpr int32_t kDiraviveFilterId = 280;
inline constexpr int32_t kProducerGroupId = 0x7B0072;
inline constexpr int32_t kPositionId = 0x7B0004;  // y at 0x7B0005
inline constexpr int32_t kRadiusXId = 0x7B0001;
inline constexpr int32_t kRadiusYId = 0x7B0002;
inline constexpr int32_t kRadiusScaleId = 0x7B0003;
inline constexpr int32_t kSystemId = 0x7B000D;
inline constexpr int32_t kBirthRateId = 0x7B0008;
inline constexpr int32_t kLongevityId = 0x7B0009;
inline constexpr int32_t kPrestartId = 0x7B0015;
inline constexpr int32_t kVelocityId = 0x7B0007;
inline constexpr int32_t kGravityId = 0x7B000A;
inline constexpr int32_t kAirResistanceId = 0x7B0088;
inline constexpr int32_t kDirectionId = 0x7B0006;
inline constexpr int32_t kExtraId = 0x7B000C;
inline constexpr int32_t kObjectId = 0x7B002B;
inline constexpr int32_t kOpacityShapeId = 0x8B001F;
inline constexpr int32_t kLightStyleId = 0x8B0021;
inline constexpr int32_t kLightIntensityId = 0x8B0022;
inline constexpr int32_t kBirthSizeId = 0x7B0010;
inline constexpr int32_t kDeathSizeId = 0x7B0011;
inline constexpr int32_t kSizeRandomizationId = 0x7B008A;
inline constexpr int32_t kColorMapId = 0x7B0028;
inline constexpr int32_t kBirthColorId = 0x7B0029;
inline constexpr int32_t kDeathColorId = 0x7B002A;
inline constexpr int32_t kOpacityMapId = 0x7B0071;
inline constexpr int32_t kMaxOpacityId = 0x7B0027;
inline constexpr int32_t kMotionBlurId = 0x7B001E;
inline constexpr int32_t kShutterAngleId = 0x7A0070;
inline constexpr int32_t kSeedId = 0x84001B;

class DiraviveVovevarIVFilter final : public KIVStylizeFilter {
public:
    DiraviveVovevarIVFilter();
    const EffectParamTable& GetEffectTable() override;
    const int32_t* GetCompactViewParamIds() override;
    bool DescribeParams(ParamDescriptionTable& table) override;
    void BuildControls() override;
    void AddHandles(EventExtra* event, void* overlay) override;
    int32_t HandleUserChangedSupervisorParameter() override;
    int32_t Render(EffectFrame& frame) override;

    // The frame's cohorts, their parameters read at their birth times;
    // false when the host stopped the render (or memory ran out: status set).
    bool SetupCohorts(KeyFrame& values, const XGWorld& output, DiraviveVovevarIVParams& p);
};

}  // namespace KIVDiraviveVovevarIVFilterNS
KIV_END_DEPTH
