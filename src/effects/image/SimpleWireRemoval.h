// "KIV Simple Wire Removal": hides a thin straight object between "Point A"
// and "Point B".  Pixels within "Thickness" of the segment are faded out
// through alpha ("Fade"), taken from another frame of the clip ("Frame
// Offset", "Frames to Offset" away), or rebuilt from the pixels beside the
// band ("Displace", across the wire, or "Displace Horizontal"), optionally
// blended with the sample mirrored across the wire ("Mirror Blending").
// "Slope" shapes the profile across the band; the band tapers over the last
// pixel and a half at each end.
#pragma once
#include <cstdint>

#include "BackEnd/HostServices/HostDependent.h"
#include "effects/framework/EffectFrame.h"

KIV_BEGIN_DEPTH

class BaseGenericXYParams;
class KeyFrame;

namespace SimpleWireRemovalFilterNS {

inline constexpr int32_t kSimpleWireRemovalFilterId = 255;
inline constexpr int32_t kPointAId = 0x7E0014;  // y under 0x7E0015
inline constexpr int32_t kPointBId = 0x7E0016;  // y under 0x7E0017
inline constexpr int32_t kRemovalStyleId = 0x7E0018;
inline constexpr int32_t kThicknessId = 0x7E0019;
inline constexpr int32_t kSlopeId = 0x7E001A;
inline constexpr int32_t kMirrorBlendingId = 0x7E001B;
inline constexpr int32_t kFramesToOffsetId = 0x7E001C;

enum : int32_t { kFade = 0, kFrameOffset = 1, kDisplace = 2, kDisplaceHorizontal = 3 };

struct SimpleWireRemovalParams {
    float ax = 0.0f, ay = 0.0f, bx = 0.0f, by = 0.0f;  // output pixels
    float thickness = 0.0f;
    int32_t style = kDisplace;
    float slope = 0.5f;
    float mirrorBlending = 0.5f;
    int32_t frameOffset = 2;
    float downsampleY = 1.0f;  // the vertical downsample ratio
};

// The settings for an output of width x height pixels.
SimpleWireRemovalParams ReadSimpleWireRemovalParams(KeyFrame& keyFrame, int32_t width, int32_t height,
                                                    const BaseGenericXYParams& scales);

class SimpleWireRemovalRenderer : public HostDependent {
public:
    // offset: the frame "Frame Offset" reads (the source for other styles).
    SimpleWireRemovalRenderer(Host* host, const XGWorld& source, const XGWorld& offset, XGWorld& destination,
                              const SimpleWireRemovalParams& params, int32_t bands = 0);
    ~SimpleWireRemovalRenderer() override;
    // A copy of the source when there is no band to work on (no thickness,
    // A on B, or an offset of 0 frames).
    void Render();

private:
    const XGWorld& fSource;
    const XGWorld& fOffset;
    XGWorld& fDestination;
    const SimpleWireRemovalParams fParams;
    int32_t fBands;
};

class SimpleWireRemovalFilter final : public KIVEffectFilter {
public:
    SimpleWireRemovalFilter();
    const EffectParamTable& GetEffectTable() override;
    const int32_t* GetCompactViewParamIds() override;
    int32_t GetDefaultFieldMode() override { return 1; }
    int32_t GetFieldOptions() override { return 2; }
    void AppliesGeometricsFirst(int32_t a, bool& first) override {
        (void)a;
        first = false;
    }
    int32_t GetTrackerParamId(int32_t track) override;
    int32_t GetPopupText(std::string& text) override;
    int32_t HandleUserChangedSupervisorParameter() override;
    int32_t Render(EffectFrame& frame) override;

protected:
    void MixWithOriginal(const XGWorld& source, XGWorld& output) override;
};

}  // namespace SimpleWireRemovalFilterNS
KIV_END_DEPTH
