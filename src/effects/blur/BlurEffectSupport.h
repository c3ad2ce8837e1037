// What the blur effects share beyond their kernels: the render flow with the
// chooser's "Apply PixelChooser" choice and the alpha-weighted "Mix with
// Original", the "Link Vertical" switch of their vertical sliders, and the
// three blur kernels ("Box", "Fast", "Gaussian") on whole worlds.
//
// The effects with the audio-reactor group (Blur, Directional, Spiral and
// Vector Blur) carry it at the end of their table; the reactor writes its
// values into the key frame after the chooser's pre-pass and before the
// effect reads its parameters.
#pragma once
#include <cstdint>

#include "BackEnd/Renderers/RowSpanFunction.h"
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
// "Kind" of the line blurs: 0 Blur, 1 Smear.
inline constexpr int32_t kKindId = 0x8F001B;
inline constexpr const char* kKindItems = "Blur|Smear";
// The Smear falloff and the centre point of the line blurs.
inline constexpr int32_t kFalloffId = 0x8F0022;
inline constexpr int32_t kCenterId = 0x8F0020;  // y under 0x8F0021
// The checkbox that would switch on-screen handles; described, no row.
inline constexpr int32_t kHandlesSwitchId = 0x84002E;

// The reactor group of a blur effect's table: the items of its "Apply
// Parameter" popups ("Unused" first) and whether it has one popup (the
// 41-row form) or three (67 rows).  No items: no group.
struct BlurReactorRows {
    const char* items = nullptr;
    int32_t count = 0;
    bool oneTarget = false;
};

// The table of a blur effect: headed by its catalogue name, the compare
// group, its own parameters, "Mix with Original" when `mix`, the tracker,
// the chooser group in the given form and the reactor group when given.
EffectParamTable BlurParamTable(int32_t filterId, const kivparams::ParamDecl* own, size_t count,
                                kivrows::ChooserRows chooser, bool mix, BlurReactorRows reactor = {});
template <size_t N>
EffectParamTable BlurParamTable(int32_t filterId, const kivparams::ParamDecl (&own)[N], kivrows::ChooserRows chooser,
                                bool mix = true, BlurReactorRows reactor = {}) {
    return BlurParamTable(filterId, own, N, chooser, mix, reactor);
}

// The switches the zoom and spiral blurs read without rows of their own:
// sampling (1: bilinear in high quality), strength (the cascade's total
// gain) and strength x 4.  Describe gives their defaults (1, 1, off); Read
// answers the values of the shell's key frame, those defaults without one.
inline constexpr int32_t kSamplingId = 0x8F0023;
inline constexpr int32_t kStrengthId = 0x8F0024;
inline constexpr int32_t kStrengthX4Id = 0x8F0026;
struct LineBlurSwitches {
    int32_t sampling = 1;
    float strength = 1.0f;
    bool strengthX4 = false;
};
void DescribeLineBlurSwitches(ParamDescriptionTable& table, bool withStrength);
LineBlurSwitches ReadLineBlurSwitches(FilterShell& shell);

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
// BlurWorldByType with blurAlpha true, then finish(y, x0, x1) on every
// row y of the destination once its bytes are final, over spans
// x0 <= x < x1 that cover the row once, as PixWorldBlur::BlurThenFinishRows
// runs it: on the blur's threads, while the rows are in cache where the
// passes run band by band, and again for a row the blur writes anew when it
// starts over (finish must read only what the blur does not write, and its
// span of the row as the blur left it).  A stop between the two blurs skips
// the second and the finishing.  False for a type outside the list, with
// nothing written.
bool BlurWorldByTypeThenFinishRows(int32_t type, Host* host, ProgressCounter* progress, XGWorld& source,
                                   XGWorld& destination, float horizontal, float vertical,
                                   const RowSpanFunction& finish);

// The frame of the blur effects.  Its render flow: stop check, chooser
// pre-pass, stop check, the audio reactor (effects with the group); when
// the chooser is on and applies before the effect, the source masked
// through the chooser's map is what Render reads; Render; unless the host
// asks to stop, the mix (through the map when the chooser applies after the
// effect, else an alpha-weighted blend when the table's mix slider is not
// 0), and a masked render composited over the source; last the reactor's
// graph (also over a frame the chooser produced itself).
class BlurEffectFilter : public KIVEffectFilter {
public:
    using KIVEffectFilter::KIVEffectFilter;
    int32_t RenderEffect(PixWorld* source, PixWorld* output) override;
    // With the reactor group: the audio bit, cleared on the hosts that take
    // no audio from effects.
    uint32_t GetOutFlags() override;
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
    // The "Falloff" slider that only a Smear ("Kind" item 1) uses; 0: none.
    virtual int32_t GetSmearFalloffId() { return 0; }
    // The mix without a chooser map (alpha-weighted by default).
    virtual void MixUnmapped(const XGWorld& source, XGWorld& output, float amount);
};

// The blurs about a "Center" point (Zoom, Spiral, Spin): the point is also
// the pixel chooser's centre, the tracker's "Apply" popup can drive it
// ("None", "PixelChooser", "Center"), "Falloff" serves only a Smear, and the
// sampling and strength switches are described without rows.
class CentredBlurFilter : public BlurEffectFilter {
public:
    explicit CentredBlurFilter(const CatalogueRow& row);
    bool DescribeParams(ParamDescriptionTable& table) override;
    int32_t GetCenterPointIndex() override { return GetParamIndex(kCenterId); }
    int32_t GetCenterParamIndex() override { return GetParamIndex(kCenterId); }
    int32_t GetPopupText(std::string& text) override;
    int32_t GetTrackerParamId(int32_t track) override;

protected:
    int32_t GetSmearFalloffId() override { return kFalloffId; }
};

}  // namespace kivblur
KIV_END_DEPTH
