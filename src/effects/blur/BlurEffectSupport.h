// What the blur effects share beyond their kernels: the render flow with the
// chooser's "Apply PixelChooser" choice and the alpha-weighted "Mix with
// Original", the "Link Vertical" switch of their vertical sliders, and the
// three blur kernels ("Box", "Fast", "Gaussian") on whole worlds.
//
// Their audio-reactor group and on-screen handles are not part of these
// effects yet: both come with their own machinery.
#pragma once
#include <cstdint>

#include "XPlatform/Classes/PixelDepth.h"
#include "effects/framework/EffectFrame.h"
#include "effects/framework/ParamRowGroups.h"

KIV_BEGIN_DEPTH

class Host;
class ProgressCounter;
class XGWorld;

namespace kivblur {

// Items of "Blur Type".
enum : int32_t { kBlurBox = 0, kBlurFast = 1, kBlurGaussian = 2 };
inline constexpr const char* kBlurTypeItems = "Box|Fast|Gaussian";

inline constexpr int32_t kBlurTypeId = 0x8F0001;
inline constexpr int32_t kLinkVerticalId = 0x8F0003;
// The checkbox that would switch on-screen handles; described, no row.
inline constexpr int32_t kHandlesSwitchId = 0x84002E;

// The table of a blur effect: headed by its catalogue name, the compare
// group, its own parameters, "Mix with Original" when `mix`, the tracker and
// the chooser group in the given form.
EffectParamTable BlurParamTable(int32_t filterId, const kivparams::ParamDecl* own, size_t count,
                                kivrows::ChooserRows chooser, bool mix);
template <size_t N>
EffectParamTable BlurParamTable(int32_t filterId, const kivparams::ParamDecl (&own)[N], kivrows::ChooserRows chooser,
                                bool mix = true) {
    return BlurParamTable(filterId, own, N, chooser, mix);
}

// True when the host asks to stop (no host: never).
bool HostStops(Host* host);

// The amounts of a frame in pixels of the rendered frame: the vertical one
// takes the horizontal one when linked, is halved while a field renders, then
// each is scaled by the host's downsample factor of its direction.
struct RenderAmounts {
    float horizontal = 0.0f;
    float vertical = 0.0f;
};
RenderAmounts ScaleAmounts(Host* host, FilterShell& shell, float horizontal, float vertical, bool linked);

// The blur of one world pair by type, with mirrored edges: "Box" one box of
// 0.74478185 x amount (alpha blurred when blurAlpha); "Fast" a box of 0.43 x
// amount then a triangle of twice that; "Gaussian" two triangles of
// GaussianBlurRadius(amount) x 19/27.  "Fast" and "Gaussian" blur alpha and
// put the source's back when blurAlpha is false; a stop between their two
// blurs skips the second and the alpha restore.  Other types do nothing.
void BlurWorldByType(int32_t type, Host* host, ProgressCounter* progress, XGWorld& source, XGWorld& destination,
                     float horizontal, float vertical, bool blurAlpha);

// The frame of the blur effects.  Its render flow: stop check, chooser
// pre-pass, stop check; when the chooser is on and applies before the
// effect, the source masked through the chooser's map is what Render reads;
// Render; unless the host asks to stop, the mix (through the map when the
// chooser applies after the effect, else an alpha-weighted blend when the
// table's mix slider is not 0), and a masked render composited over the
// source.
class BlurEffectFilter : public KIVEffectFilter {
public:
    using KIVEffectFilter::KIVEffectFilter;
    int32_t RenderEffect(PixWorld* source, PixWorld* output) override;
    int32_t HandleUserChangedSupervisorParameter() override;
    bool DescribeParams(ParamDescriptionTable& table) override;

protected:
    // The vertical sliders that "Link Vertical" disables, ended by 0 with
    // their names; none by default.
    struct LinkedSlider {
        int32_t id;
        const char* name;
    };
    virtual const LinkedSlider* GetLinkedSliders() { return nullptr; }
    // The mix without a chooser map (alpha-weighted by default).
    virtual void MixUnmapped(const XGWorld& source, XGWorld& output, float amount);
};

}  // namespace kivblur
KIV_END_DEPTH
