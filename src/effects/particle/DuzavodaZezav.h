// "KIV Duzavoda Zezav": a 3-D particle system seen through a perspective
// camera.  A producer (an ellipsoid with a position and three radii in world
// units) emits particles every frame; they live for "Longevity (secs)", move
// under one of twelve animation systems, change size and colour over their
// life, fade by an opacity curve, may meet a floor, and are drawn as one of
// twenty objects, with motion blur and depth cue where asked.  Guides (grid,
// horizon, the producer's position and path, an axis box) are drawn into the
// frame after the particles.
//
// The effect keeps nothing between frames: it reads one generation per frame
// of the life window, each with the parameters of its birth time (a
// parameter without keys is read once), and hands them to the renderer
// (DuzavodaZezavRenderer.h), which generates the particles again from their
// seeds.  No chooser, tracker or compare layer.
#pragma once
#include <cstdint>

#include "effects/framework/StylizeFrame.h"
#include "effects/particle/DuzavodaZezavGuides.h"
#include "effects/particle/DuzavodaZezavRenderer.h"

KIV_BEGIN_DEPTH
namespace DuzavodaZezavFilterNS {

inline constexpr int32_t kDuzavodaFilterId = 281;
inline constexpr int32_t kProducerGroupId = 0x7B0072;
inline constexpr int32_t kProducerXId = 0x7B0004;
inline constexpr int32_t kProducerYId = 0x7B0005;
inline constexpr int32_t kProducerZId = 0x7B0025;
inline constexpr int32_t kRadiusXId = 0x7B0001;
inline constexpr int32_t kRadiusYId = 0x7B0002;
inline constexpr int32_t kRadiusZId = 0x7B0024;
inline constexpr int32_t kRadiusScaleId = 0x7B0003;
inline constexpr int32_t kAnimationGroupId = 0x7B0060;
inline constexpr int32_t kAnimationId = 0x7B000D;
inline constexpr int32_t kBirthRateId = 0x7B0008;
inline constexpr int32_t kLongevityId = 0x7B0009;
inline constexpr int32_t kPrestartId = 0x7B0015;
inline constexpr int32_t kVelocityId = 0x7B0007;
inline constexpr int32_t kGravityId = 0x7B000A;
inline constexpr int32_t kExtraId = 0x7B000C;
inline constexpr int32_t kExtraAngleId = 0x7B0026;
inline constexpr int32_t kObjectId = 0x7B002B;
inline constexpr int32_t kBirthSizeId = 0x7B0010;
inline constexpr int32_t kDeathSizeId = 0x7B0011;
inline constexpr int32_t kSizeRandomizationId = 0x7B008A;
inline constexpr int32_t kUseCustomColorsId = 0x7B0034;
inline constexpr int32_t kColorMapId = 0x7B0028;
inline constexpr int32_t kBirthColorId = 0x7B0029;
inline constexpr int32_t kDeathColorId = 0x7B002A;
inline constexpr int32_t kCustomColor1Id = 0x7B0035;  // .. 0x7B0039
inline constexpr int32_t kOpacityMapId = 0x7B0071;
inline constexpr int32_t kMaxOpacityId = 0x7B0027;
inline constexpr int32_t kRenderParticlesId = 0x7B0048;
inline constexpr int32_t kRenderAnimationId = 0x7B0049;
inline constexpr int32_t kDepthCueId = 0x7B004A;
inline constexpr int32_t kDepthId = 0x7B004C;
inline constexpr int32_t kFogColorId = 0x7B004B;
inline constexpr int32_t kFloorInteractionId = 0x7B004D;
inline constexpr int32_t kFloorId = 0x7B0032;
inline constexpr int32_t kBounceAmountId = 0x7B004E;
inline constexpr int32_t kBounceRandomId = 0x7B004F;
inline constexpr int32_t kBounceSpreadId = 0x7B0050;
inline constexpr int32_t kReleaseDelayId = 0x7B0051;
inline constexpr int32_t kCompositeId = 0x7B0052;
inline constexpr int32_t kMotionBlurId = 0x7B001E;
inline constexpr int32_t kShutterAngleId = 0x7A0070;
inline constexpr int32_t kDistanceId = 0x7B002C;
inline constexpr int32_t kXRotationId = 0x7B002D;
inline constexpr int32_t kYRotationId = 0x7B002E;
inline constexpr int32_t kZRotationId = 0x7B002F;
inline constexpr int32_t kLensAngleId = 0x7B0030;
inline constexpr int32_t kGridModeId = 0x7B0031;
inline constexpr int32_t kGridGroupId = 0x7B0064;
inline constexpr int32_t kHorizonOnId = 0x7B003B;
inline constexpr int32_t kHorizonColorId = 0x7B003F;
inline constexpr int32_t kPositionOnId = 0x7B003C;
inline constexpr int32_t kPositionColorId = 0x7B0040;
inline constexpr int32_t kPathOnId = 0x7B003D;
inline constexpr int32_t kPathColorId = 0x7B0041;
inline constexpr int32_t kPathFramesId = 0x7B0043;
inline constexpr int32_t kGridOnId = 0x7B003E;
inline constexpr int32_t kGridColorId = 0x7B0042;
inline constexpr int32_t kDivisionsId = 0x7B0045;
inline constexpr int32_t kGridSizeId = 0x7B0046;
inline constexpr int32_t kViewAxisId = 0x7B0044;
inline constexpr int32_t kAxisBoxOnId = 0x7B0047;
inline constexpr int32_t kGridGroupEndId = 0x7B0065;
inline constexpr int32_t kGravityXId = 0x7B0054;
inline constexpr int32_t kAxisDirectionXId = 0x7B0057;
inline constexpr int32_t kLightXId = 0x7B005A;
inline constexpr int32_t kRotXDistributionId = 0x7B005D;
inline constexpr int32_t kSeedId = 0x84001B;

// The opacity curve of an "Opacity Map" item (a stored 9 reads as item 2).
void FillOpacityCurve(float curve[257], int32_t item);

// The unit direction of three sliders from `first`: v / |v|, (sqrt 3, sqrt 3,
// sqrt 3) for a zero vector.
Point3D NormalisedDirection(double x, double y, double z);

// The two unit vectors across the axis direction a.
void AxisBasis(const Point3D& a, Point3D& u, Point3D& v);

// The camera at a time from the camera rows.
ParticleCamera MakeParticleCamera(double xRotation, double yRotation, double zRotation, double lensAngle,
                                  double distance);

class DuzavodaZezavFilter final : public KIVStylizeFilter {
public:
    DuzavodaZezavFilter();
    const EffectParamTable& GetEffectTable() override;
    const int32_t* GetCompactViewParamIds() override;
    bool DescribeParams(ParamDescriptionTable& table) override;
    void BuildControls() override;
    void AddHandles(EventExtra* event, void* overlay) override;
    int32_t HandleUserChangedSupervisorParameter() override;
    int32_t Render(EffectFrame& frame) override;

    // The frame's generations, cameras and settings; false when the host
    // stopped the render (or memory ran out: status set).  drawn tells
    // whether the renderer has generations to walk.
    // "Composite with Original" copies the source into the output here.
    bool Setup(KeyFrame& values, const XGWorld& source, XGWorld& output, DuzavodaZezavParams& p,
               GuideSettings& guides, bool& drawn);
};

}  // namespace DuzavodaZezavFilterNS
KIV_END_DEPTH
