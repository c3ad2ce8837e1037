// PolygonLightBlur: the polygon blur with up to three 3-D spot lights.  It
// draws the picture into its projected quad like the plain blur, but with
// PolygonLightMatrix objects, so that while the resampler walks each
// destination line the lights compute their values from the mapped source
// positions; the resample process then lays the lights over each rendered
// row (see ResampleProcess).  Every light starts a render with the union of
// the lines any sub-frame covers.
//
// A blur with lights always takes the polygon path (a rectangle too), since
// only that path carries the lights.  With no acting light and the first
// light's dim at 100 or more it is exactly the plain polygon blur; a dim
// below 100 without an acting light still builds one light so that the
// picture is dimmed.
#pragma once
#include <array>
#include <cstdint>
#include <memory>

#include "imaging/resample/PolygonBlur.h"
#include "imaging/light/LightParams.h"
#include "imaging/light/ThreeDSpotLight.h"

KIV_BEGIN_DEPTH

class Matrix4;

// The light transform of a Matrix4: object matrix rows 0, 1 and 3, the
// vertical factor, the focal distance, the origin offset and its
// projection.  The matrix must outlive the result.
LightTransform MakeLightTransform(const Matrix4& matrix);

class PolygonLightBlur : public PolygonBlur {
public:
    static constexpr int32_t kMaxLights = 3;

    // spot, apply, edge: three records each, or null (no lights yet).
    // settings.lightCount is the number of active lights.
    PolygonLightBlur(int32_t descriptorId, Host* host, XGWorld& destination, const PolygonBlurSettings& settings,
                     const SpotLightParams* spot, const LightApplyParams* apply, const EdgeLightParams* edge);
    ~PolygonLightBlur() override;

    // Copies the records of the active lights and builds their lights;
    // indices (or null) give each light its index.
    void SetLights(const SpotLightParams* spot, const LightApplyParams* apply, const EdgeLightParams* edge,
                   const int32_t* indices);
    void UpdateLightTargets();
    // Hands the union spans to every light.
    void SetLightSpans(const uint8_t* flags, const int32_t* firsts, const int32_t* ends);

    int32_t GetLightCount() const { return fLightCount; }
    ThreeDSpotLight* GetLight(int32_t i) const { return fLights[size_t(i)].get(); }
    const SpotLightParams& GetWorkingParams(int32_t i) const { return fWorking[size_t(i)]; }
    const Vec3& GetTargetPoint(int32_t i) const { return fTargets[size_t(i)]; }

protected:
    std::unique_ptr<PolygonMatrix> MakeMatrix() const override;
    void SpansReady(const uint8_t* flags, const int32_t* firsts, const int32_t* ends) override;
    void PrepareResampler(PolygonResampleSettings& settings) override;

private:
    std::array<SpotLightParams, kMaxLights> fGiven{}, fWorking{};
    std::array<LightApplyParams, kMaxLights> fApply{};
    std::array<EdgeLightParams, kMaxLights> fEdge{};
    std::array<Vec3, kMaxLights> fTargets{};
    LightTransform fTransform;
    float fCorners[4][2] = {};
    std::array<std::unique_ptr<ThreeDSpotLight>, kMaxLights> fLights;
    std::array<ThreeDSpotLight*, kMaxLights> fLightPointers{};
    std::array<int32_t, kMaxLights> fIndices{};
};

KIV_END_DEPTH
