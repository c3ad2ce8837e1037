// "KIV Threshold" and "KIV ThresholdRGB": the threshold pass over the
// frame, then an optional apply mode that recombines the result with the
// source, then "Mix with Original".
//
// Threshold thresholds one measure (luminance, lightness, saturation, a
// channel, the three channels alike, or alpha) with one threshold;
// ThresholdRGB thresholds red, green and blue with thresholds of their own,
// which "Lock Thresholds" ties to the red one, and inverts each channel on
// demand.  The beat-reactor group drives ThresholdRGB's thresholds from
// audio.
#pragma once
#include <cstdint>

#include "effects/color/ThresholdPass.h"
#include "effects/color/ColorEffectSupport.h"
#include "helpers/SupportsAudioReactor.h"

KIV_BEGIN_DEPTH
namespace ThresholdFilterNS {

inline constexpr int32_t kThresholdFilterId = 188;
inline constexpr int32_t kThresholdId = 0x7C0001;
inline constexpr int32_t kSoftnessId = 0x7C0006;
inline constexpr int32_t kClampSoftnessId = 0x7C0007;
inline constexpr int32_t kModeId = 0x7C0008;
inline constexpr int32_t kInvertId = 0x7C0009;

class ThresholdFilter final : public kivcolor::ColorEffectFilter {
public:
    ThresholdFilter();
    const EffectParamTable& GetEffectTable() override;
    // The on-screen handles (the container of the viewer event).
    void AddHandles(EventExtra* event, void* overlay) override;
    const int32_t* GetCompactViewParamIds() override;
    bool AcceptsIndexParamIds() override { return false; }
    // Alpha stays except in the two alpha modes.
    bool LeavesAlpha(const EffectFrame& frame) override;
    int32_t Render(EffectFrame& frame) override;
};

// The settings of the effect's values ("Threshold" and "Softness" in
// percent).
ThresholdSettings MakeThresholdSettings(int32_t mode, float threshold, float softness, bool clampSoftness,
                                        bool invert);

}  // namespace ThresholdFilterNS

namespace ThresholdRGBFilterNS {

inline constexpr int32_t kThresholdRGBFilterId = 189;
inline constexpr int32_t kLockThresholdsId = 0x7C0002;
inline constexpr int32_t kRedThresholdId = 0x7C0003;
inline constexpr int32_t kGreenThresholdId = 0x7C0004;
inline constexpr int32_t kBlueThresholdId = 0x7C0005;
// Both threshold effects share the softness rows.
using ThresholdFilterNS::kClampSoftnessId;
using ThresholdFilterNS::kSoftnessId;
inline constexpr int32_t kInvertRedId = 0x7C000A;
inline constexpr int32_t kInvertGreenId = 0x7C000B;
inline constexpr int32_t kInvertBlueId = 0x7C000C;

class ThresholdRGBFilter final : public kivcolor::ColorEffectFilter {
public:
    ThresholdRGBFilter();
    const EffectParamTable& GetEffectTable() override;
    // The on-screen handles (the container of the viewer event).
    void AddHandles(EventExtra* event, void* overlay) override;
    const int32_t* GetCompactViewParamIds() override;
    bool AcceptsIndexParamIds() override { return false; }
    // "Apply Mix" follows "Apply Mode"; "Lock Thresholds" disables the green
    // and blue thresholds.
    int32_t HandleUserChangedSupervisorParameter() override;
    int32_t Render(EffectFrame& frame) override;
    SupportsAudioReactor* GetAudioReactor() override { return &fReactor; }
    const int32_t* GetReactorTargets(int32_t& count) override;
    uint32_t GetOutFlags() override;

private:
    SupportsAudioReactor fReactor;
};

}  // namespace ThresholdRGBFilterNS
KIV_END_DEPTH
