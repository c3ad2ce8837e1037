// "KIV Directional Blur": every pixel blurred along a straight line of a
// chosen direction and length.  "Blur" spreads it evenly over a line centred
// on it; "Smear" drags a streak to one side whose weight halves every
// "Falloff" part of the length.  The line is a cascade of short passes of 3,
// 4 or 5 taps (PlanBlurPasses), each sampling the previous pass's result at a
// finer spacing, so a pixel costs the sum of the tap counts, not their
// product.
#pragma once
#include <cstdint>

#include "BackEnd/HostServices/HostDependent.h"
#include "effects/blur/BlurEffectSupport.h"
#include "helpers/SupportsAudioReactor.h"

KIV_BEGIN_DEPTH

class XGWorld;

namespace DirectionalBlurFilterNS {

inline constexpr int32_t kDirectionalBlurFilterId = 219;
inline constexpr int32_t kKindId = kivblur::kKindId;
inline constexpr int32_t kDirectionId = 0x8F001C;
inline constexpr int32_t kLengthId = 0x8F001D;
inline constexpr int32_t kFalloffId = 0x8F0022;

enum : int32_t { kKindBlur = 0, kKindSmear = 1 };

// The values the renderer reads (the effect's key frame and descriptions).
struct DirectionalBlurInputs {
    int32_t kind = kKindBlur;
    float directionDegrees = 0.0f;
    float length = 0.0f;
    float falloff = 50.0f;
    int32_t sampling = 1;
};

struct DirectionalBlurParams {
    int32_t kind = kKindBlur;
    float angle = 0.0f;            // radians
    float length = 0.0f;           // frame pixels
    float falloffDistance = 0.0f;  // where a Smear tap weight halves; 0 for Blur
    float stepUnit = 0.5f;
    bool bilinear = false;
    float strength = 1.0f;
    bool jitter = false;
    float scaleX = 1.0f;  // frame pixels to buffer pixels
    float scaleY = 1.0f;
    // The pass being run.
    float offsets[10] = {};
    float weights[10] = {};
    int32_t tapCount = 0;
    float step = 0.0f;
    float gain = 1.0f;
};

// Fills params from the inputs (scales: frame to buffer pixels).
void ReadDirectionalParams(DirectionalBlurParams& params, const DirectionalBlurInputs& in, bool highQuality,
                           float scaleX, float scaleY);
// The weights of a pass of n taps at this step: even for Blur, falling off
// by 2^(-distance / falloffDistance) for Smear; they sum to about gain.
void DirectionalPassWeights(DirectionalBlurParams& p);

class DirectionalBlurRenderer : public HostDependent {
public:
    DirectionalBlurRenderer(Host* host, const DirectionalBlurInputs& inputs, DirectionalBlurParams& params);
    ~DirectionalBlurRenderer() override;
    // The blurred source lands in destination; the source's pixels are used
    // as the second buffer of the cascade and destroyed.
    void Render(XGWorld& source, XGWorld& destination);
    // Render of a copy of `original` made in `scratch` (the second buffer),
    // the copy stored premultiplied where the first pass reads it so.
    void Render(const XGWorld& original, XGWorld& scratch, XGWorld& destination);
    // One pass of the cascade; the source's pixels may be changed (premultiplied).
    void RunPass(XGWorld& source, XGWorld& destination, int32_t taps, float step, float gain);

private:
    // RunPass with a source premultiplied already (by the pass before) and
    // with the output stored premultiplied where it runs on the lanes: true
    // when it did.
    bool RunPass(XGWorld& source, XGWorld& destination, int32_t taps, float step, float gain,
                 bool premultipliedSource, bool premultiplyOut);
    // Whether a pass of `taps` taps at `step` from source to destination
    // runs on the lanes from a premultiplied source.
    bool RunsOnPremultipliedLanes(const XGWorld& source, const XGWorld& destination, int32_t taps, float step) const;
    // Render, with source copied from original first where there is one.
    void Render(const XGWorld* original, XGWorld& source, XGWorld& destination);

    DirectionalBlurParams& fParams;
};

// The audio reactor can drive "Blur Length".
class DirectionalBlurFilter final : public kivblur::BlurEffectFilter {
public:
    DirectionalBlurFilter();
    const EffectParamTable& GetEffectTable() override;
    // The on-screen handles (the container of the viewer event).
    void AddHandles(EventExtra* event, void* overlay) override;
    const int32_t* GetCompactViewParamIds() override;
    bool DescribeParams(ParamDescriptionTable& table) override;
    int32_t Render(EffectFrame& frame) override;
    SupportsAudioReactor* GetAudioReactor() override { return &fReactor; }
    const int32_t* GetReactorTargets(int32_t& count) override;

protected:
    int32_t GetSmearFalloffId() override { return kFalloffId; }

private:
    SupportsAudioReactor fReactor;
};

}  // namespace DirectionalBlurFilterNS
KIV_END_DEPTH
