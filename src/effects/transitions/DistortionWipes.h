// The distortion wipes: "KIV Zozudore Wipe", "KIV Lens Wipe", "KIV Pin
// Wipe", "KIV Slant Wipe" and "KIV Spherize Wipe".  Each animates a few
// settings of one distortion renderer from the progress of the wipe, so that
// the wiped layer grows out of the distortion and settles on the plain
// picture (DistortionWipe, WipeFrame.h).
#pragma once
#include <cstdint>

#include "effects/transitions/WipeFrame.h"

KIV_BEGIN_DEPTH

namespace ZozudoreWipeFilterNS {
inline constexpr int32_t kZozudoreWipeFilterId = 310;
class ZozudoreWipeFilter final : public kivtrans::DistortionWipe {
public:
    ZozudoreWipeFilter();
    const EffectParamTable& GetEffectTable() override;
    const int32_t* GetCompactViewParamIds() override;

protected:
    void AddWipeHandles(ContainerOverlay& overlay) override;
    void Animate(const kivtrans::WipePhases& phases) override;
    void RunRenderer(XGWorld& layer, XGWorld& target) override;
};
}  // namespace ZozudoreWipeFilterNS

namespace LensWipeFilterNS {
inline constexpr int32_t kLensWipeFilterId = 309;
class LensWipeFilter final : public kivtrans::DistortionWipe {
public:
    LensWipeFilter();
    const EffectParamTable& GetEffectTable() override;
    const int32_t* GetCompactViewParamIds() override;

protected:
    void AddWipeHandles(ContainerOverlay& overlay) override;
    void Animate(const kivtrans::WipePhases& phases) override;
    void RunRenderer(XGWorld& layer, XGWorld& target) override;
};
}  // namespace LensWipeFilterNS

namespace PinWipeFilterNS {
inline constexpr int32_t kPinWipeFilterId = 316;
inline constexpr int32_t kFadeId = 0x7100B3;  // "Fade %": the share of the growth phase that shrinks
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
    void RunRenderer(XGWorld& layer, XGWorld& target) override;
    void AfterRenderer(XGWorld& target, const kivtrans::WipePhases& phases) override;

private:
    float fCx = 0.5f, fCy = 0.5f, fT0 = 0.0f;
};
// Draws picture into target scaled by scale about (px, py) (pixels); what
// the scaled picture leaves uncovered is clear.
void ScaleAboutPoint(Host* host, const XGWorld& picture, XGWorld& target, float px, float py, float scale);
}  // namespace PinWipeFilterNS

namespace SlantWipeFilterNS {
inline constexpr int32_t kSlantWipeFilterId = 312;
inline constexpr int32_t kWipeFloorId = 0x7100B2;
class SlantWipeFilter final : public kivtrans::DistortionWipe {
public:
    SlantWipeFilter();
    const EffectParamTable& GetEffectTable() override;
    const int32_t* GetCompactViewParamIds() override;

protected:
    void AddWipeHandles(ContainerOverlay& overlay) override;
    void Animate(const kivtrans::WipePhases& phases) override;
    void RunRenderer(XGWorld& layer, XGWorld& target) override;
};
}  // namespace SlantWipeFilterNS

namespace SpherizeWipeFilterNS {
inline constexpr int32_t kSpherizeWipeFilterId = 311;
class SpherizeWipeFilter final : public kivtrans::DistortionWipe {
public:
    SpherizeWipeFilter();
    const EffectParamTable& GetEffectTable() override;
    const int32_t* GetCompactViewParamIds() override;

protected:
    void AddWipeHandles(ContainerOverlay& overlay) override;
    void Animate(const kivtrans::WipePhases& phases) override;
    void RunRenderer(XGWorld& layer, XGWorld& target) override;
};
}  // namespace SpherizeWipeFilterNS

KIV_END_DEPTH
