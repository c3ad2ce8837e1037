// What the blob and glass effects share: the light block with their
// defaults, the "Apply PixelChooser" group, the controls it governs, and the
// render that fills the renderer's settings (the layer checked out at the
// output's size, the light block of the frame, the chooser's map).
#pragma once
#include <cstdint>
#include <vector>

#include "effects/framework/StylizeFrame.h"
#include "effects/stylize/HeightFieldRenderer.h"

KIV_BEGIN_DEPTH
namespace kivheightfield {

inline constexpr int32_t kLayerId = 0x850001;
inline constexpr int32_t kChannelId = 0x850002;
inline constexpr int32_t kSmoothnessId = 0x850003;
inline constexpr int32_t kHeightId = 0x850004;
inline constexpr int32_t kDisplacementId = 0x850005;
inline constexpr int32_t kCutOffId = 0x850006;
inline constexpr int32_t kApplyGroupId = 0x840014;
inline constexpr int32_t kApplyGroupEndId = 0x840015;
inline constexpr int32_t kModifyHeightId = 0x840017;
inline constexpr int32_t kModifyLightingId = 0x840018;
inline constexpr int32_t kModifyDisplacementId = 0x840019;

inline constexpr const char* kChannelItems = "Red|Green|Blue|Alpha|Luminance|Lightness|Hue|Saturation";

// The light block's rows ("Light/Shadow On" first) with the family's
// defaults: ambient 50, diffuse 50, specular 100, spread 0.03, elevation 70.
std::vector<kivparams::ParamDecl> LightBlockRows();
// The "Apply PixelChooser" group; heightName names 0x840017.
std::vector<kivparams::ParamDecl> ApplyChooserRows(const char* heightName);

}  // namespace kivheightfield

class HeightFieldFilter : public KIVStylizeFilter {
public:
    HeightFieldFilter(const CatalogueRow& row, bool glass);
    int32_t HandleUserChangedSupervisorParameter() override;
    int32_t Render(EffectFrame& frame) override;

protected:
    // The chooser's map is kept for the modify checkboxes.
    bool RunPixelChooser(PixWorld* source, PixWorld* output) override;
    // "Mix with Original" without the chooser's map.
    void MixWithOriginal(const XGWorld& source, XGWorld& output) override;
    // The effect's own values into the settings.
    virtual void Derive(HeightFieldSettings& s, const EffectFrame& frame) = 0;

private:
    const char* fHeightName;
};

KIV_END_DEPTH
