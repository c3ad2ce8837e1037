// The distortion wipes: "KIV Zozudore Wipe", "KIV Lens Wipe", "KIV Pin
// Wipe", "KIV Slant Wipe" and "KIV Spherize Wipe".  Each animates a few
// settings of one distortion renderer from the progress of the wipe, so that
// the wiped layer grows out of the distortion and settles on the plain
// picture (DistortionWipe, WipeFrame.h).
#pragma once
#include <cstdint>

#include "effects/transitions/WipeFrame.h"

KIV_BEGIN_DEPTH

class KeyFrame;

// Each member's settings for the phases, written into the renderer's key
// frame over the user's values.

namespace ZozudoreWipeFilterNS {
inline constexpr int32_t kZozudoreWipeFilterId = 310;
void AnimateZozudore(KeyFrame& keyFrame, const kivtrans::WipePhases& phases);
class ZozudoreWipeFilter final : public kivtrans::DistortionWipe {
public:
    ZozudoreWipeFilter();
    const EffectParamTable& GetEffectTable() override;
    const int32_t* GetCompactViewParamIds() override;

protected:
    void AddWipeHandles(ContainerOverlay& overlay) override;
    void Animate(const kivtrans::WipePhases& phases) override;
    bool RunRenderer(XGWorld& layer, XGWorld& target, OutputRowFinisher* rows) override;
};
}  // namespace ZozudoreWipeFilterNS

namespace LensWipeFilterNS {
inline constexpr int32_t kLensWipeFilterId = 309;
void AnimateLens(KeyFrame& keyFrame, const kivtrans::WipePhases& phases);
class LensWipeFilter final : public kivtrans::DistortionWipe {
public:
    LensWipeFilter();
    const EffectParamTable& GetEffectTable() override;
    const int32_t* GetCompactViewParamIds() override;

protected:
    void AddWipeHandles(ContainerOverlay& overlay) override;
    void Animate(const kivtrans::WipePhases& phases) override;
    bool RunRenderer(XGWorld& layer, XGWorld& target, OutputRowFinisher* rows) override;
};
}  // namespace LensWipeFilterNS

namespace PinWipeFilterNS {
inline constexpr int32_t kPinWipeFilterId = 316;
inline constexpr int32_t kFadeId = 0x7100B3;  // "Fade %": the share of the growth phase that shrinks
// The corners' centroid (fractions of the frame) and the progress below
// which the pinned picture shrinks to it.
struct PinCollapse {
    float cx = 0.5f, cy = 0.5f, t0 = 0.0f;
};
PinCollapse AnimatePin(KeyFrame& keyFrame, const kivtrans::WipePhases& phases);
class PinWipeFilter final : public kivtrans::DistortionWipe {
public:
    PinWipeFilter();
    const EffectParamTable& GetEffectTable() override;
    const int32_t* GetCompactViewParamIds() override;
    bool ClearsOutput() override { return true; }

protected:
    void AddWipeHandles(ContainerOverlay& overlay) override;
    void BeforeProgress() override;
    void Animate(const kivtrans::WipePhases& phases) override;
    bool RunRenderer(XGWorld& layer, XGWorld& target, OutputRowFinisher* rows) override;
    void AfterRenderer(XGWorld& target, const kivtrans::WipePhases& phases) override;

private:
    PinCollapse fCollapse;
    bool fCollapses = false;  // the frame lies below the fade point (AfterRenderer collapses it)
};
// Draws picture into target scaled by scale about (px, py) (pixels); what
// the scaled picture leaves uncovered is clear.
void ScaleAboutPoint(Host* host, const XGWorld& picture, XGWorld& target, float px, float py, float scale);
}  // namespace PinWipeFilterNS

namespace SlantWipeFilterNS {
inline constexpr int32_t kSlantWipeFilterId = 312;
inline constexpr int32_t kWipeFloorId = 0x7100B2;
void AnimateSlant(KeyFrame& keyFrame, const kivtrans::WipePhases& phases);
class SlantWipeFilter final : public kivtrans::DistortionWipe {
public:
    SlantWipeFilter();
    const EffectParamTable& GetEffectTable() override;
    const int32_t* GetCompactViewParamIds() override;

protected:
    void AddWipeHandles(ContainerOverlay& overlay) override;
    void Animate(const kivtrans::WipePhases& phases) override;
    bool RunRenderer(XGWorld& layer, XGWorld& target, OutputRowFinisher* rows) override;
};
}  // namespace SlantWipeFilterNS

namespace SpherizeWipeFilterNS {
inline constexpr int32_t kSpherizeWipeFilterId = 311;
void AnimateSpherize(KeyFrame& keyFrame, const kivtrans::WipePhases& phases);
class SpherizeWipeFilter final : public kivtrans::DistortionWipe {
public:
    SpherizeWipeFilter();
    const EffectParamTable& GetEffectTable() override;
    const int32_t* GetCompactViewParamIds() override;

protected:
    void AddWipeHandles(ContainerOverlay& overlay) override;
    void Animate(const kivtrans::WipePhases& phases) override;
    bool RunRenderer(XGWorld& layer, XGWorld& target, OutputRowFinisher* rows) override;
};
}  // namespace SpherizeWipeFilterNS

KIV_END_DEPTH
