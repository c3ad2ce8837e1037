/*
 * Recolours a frame by brightness along two joined colour ramps, shadow to midtone and midtone to
 * highlight. The render turns the three colour parameters into one lookup table per channel, runs
 * the rows through those tables, and only then mixes the original back in. That last step goes
 * through the pixel chooser's map when there is one and through a plain blend otherwise. The
 * tables are built before any row runs and are only read after that.
 */
#include "effects/color/Toner.h"

#include <cmath>

#include "BackEnd/Maps/ProcessMap.h"
#include "BackEnd/Blend/BlendOps.h"
#include "XPlatform/Classes/PixWorld.h"
#include "overlays/ContainerOverlay.h"
#include "shell/AEHost.h"
#include "effects/color/ColorEffectSupport.h"
#include "effects/framework/RowRunner.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH
namespace TonerFilterNS {

namespace {
constexpr double kTwoOver255 = 0.007843137718737125;  // the float nearest 2 / 255
}

// The step restarts for the upper half, so it means nothing without knowing which half i is in.
// Level 127 gives 65279 and level 128 gives 257: the midtone lies between the two, and neither
// lands on it exactly. Level 0 gives 0 and level 255 gives 65536, the outer ends of the two ramps.
int32_t TonerStep(int32_t i) {
    const float t = i > 127 ? float((double(i) - 127.5) * kTwoOver255) : float(double(i) * kTwoOver255);
    return kivcolor::TruncSaturated(t * 65536.0f + 0.5f);
}

void BuildTonerTables(TonerTables& tables, const TonerColors& c) {
    // The member pointer picks the colour channel, so one lambda serves red, green and blue. The
    // alpha of the three colours is not read.
    const auto channel = [&c](int32_t i, uint8_t Pixel32::*member) {
        // This split must match the one in TonerStep; otherwise a step counted for one ramp would
        // be applied to the other pair of colours.
        const bool upper = i > 127;
        const Pixel32& low = upper ? c.midtone : c.shadow;
        const Pixel32& high = upper ? c.highlight : c.midtone;
        return kivcolor::RampChannel(low.*member, high.*member, TonerStep(i));
    };
    if constexpr (kIs16Bit) {
        // Two ramps meeting at mid-grey 0x4000, each stepped by the 16-bit
        // level ((v - 0x4000) or v, x 65536 / 0x4000), between the colours
        // widened.
        const auto deep = [&c](int32_t v, uint8_t Pixel32::*member) {
            // Level 0x4000 belongs to the lower ramp and gets step 65536, its midtone end. The
            // next level, 0x4001, starts the upper ramp at step 4, and 0x8000 reaches 65536 again.
            const bool upper = v > 0x4000;
            const Pixel32& low = upper ? c.midtone : c.shadow;
            const Pixel32& high = upper ? c.highlight : c.midtone;
            return kivcolor::RampLevel(FromChannel8(low.*member), FromChannel8(high.*member),
                                       int64_t(upper ? v - 0x4000 : v) * 4);
        };
        kivcolor::FillEveryLevel(tables.red, [&](int32_t v) { return deep(v, &Pixel32::r); });
        kivcolor::FillEveryLevel(tables.green, [&](int32_t v) { return deep(v, &Pixel32::g); });
        kivcolor::FillEveryLevel(tables.blue, [&](int32_t v) { return deep(v, &Pixel32::b); });
        // Keeps the 8-bit fill below from overwriting these tables.
        return;
    }
    kivcolor::FillLevelTableFrom8(tables.red, [&](int32_t i) { return channel(i, &Pixel32::r); });
    kivcolor::FillLevelTableFrom8(tables.green, [&](int32_t i) { return channel(i, &Pixel32::g); });
    kivcolor::FillLevelTableFrom8(tables.blue, [&](int32_t i) { return channel(i, &Pixel32::b); });
}

// The weights sum to 256, so the level stays within the table. They differ from Tint's: blue 10,
// green 100, red 200 gives 29430 >> 8 = 114 here and 119 there, so the two effects' tables are not
// interchangeable by level.
void TonerRow(const Pixel* source, Pixel* output, int32_t count, const TonerTables& t) {
    kivcolor::LuminanceLookUpRow<43, 136, 77>(source, output, count, t.red.data(), t.green.data(), t.blue.data());
}


namespace {
// The mix slider runs 0..1 and is marked for the host as a percentage.
kivparams::ParamDecl PercentOfOne(int32_t id, const char* name) {
    kivparams::ParamDecl decl = kivparams::Slider(id, name, {0, 1}, {0, 1}, 0, 1);
    // Only the description is replaced. The value itself stays 0..1, which is why RenderEffect
    // scales it by 256 without dividing by 100 first.
    decl.description = InitRangedSliderDescription(0, 1, 0, 1, 0, 39, 0);
    return decl;
}

const kivparams::ParamDecl kOwnParams[] = {
    kivparams::Colour(kHighlightsId, "Highlights", 0xFFFFFFFFu),
    kivparams::Colour(kMidtonesId, "Midtones", 0xFF7F6446u),
    kivparams::Colour(kShadowsId, "Shadows", 0xFF000000u),
    PercentOfOne(kTonerMixId, "Mix with Original"),
};
}  // namespace

TonerFilter::TonerFilter() : ColorEffectFilter(CatalogueRowOf(kTonerFilterId)) { DescribeClassOnce(); }

const EffectParamTable& TonerFilter::GetEffectTable() {
    static const EffectParamTable kTable = kivcolor::ColorParamTable(kTonerFilterId, kOwnParams, false);
    return kTable;
}

const int32_t* TonerFilter::GetCompactViewParamIds() {
    static const int32_t kIds[] = {kHighlightsId, kMidtonesId, kShadowsId, kTonerMixId, -1};
    return kIds;
}

int32_t TonerFilter::RenderEffect(PixWorld* source, PixWorld* output) {
    if (HostWantsStop()) return kShellErrCancelled;
    // When this returns true the render is over, and the shell's status is the result.
    if (RunPixelChooser(source, output)) return ShellStatus();
    if (HostWantsStop()) return kShellErrCancelled;
    MarkAlphaUnchanged();
    EffectFrame frame{*this, *source, *output, GetCurrentHost(), GetKeyFrame()};
    TonerColors colors;
    colors.highlight = kivcolor::ColorFromWord(uint32_t(frame.Int(kHighlightsId)));
    colors.midtone = kivcolor::ColorFromWord(uint32_t(frame.Int(kMidtonesId)));
    colors.shadow = kivcolor::ColorFromWord(uint32_t(frame.Int(kShadowsId)));
    TonerTables t;
    BuildTonerTables(t, colors);
    RunRows(frame, [&t](const Pixel* in, Pixel* out, int32_t width) { TonerRow(in, out, width, t); });
    // The output must hold the finished toned frame before the original is mixed in, so this
    // follows the rows and is skipped once the host wants to stop.
    if (!HostWantsStop()) {
        const float m = GetFloat(kTonerMixId);
        // The map is tested first, so it is applied even at a mix of 0. It takes a whole weight
        // out of 256, so 0.5 becomes 128, while BlendInto below receives the unrounded float. The
        // explicit NaN test is needed because NaN != 0 is true and would otherwise reach the
        // blend.
        if (ChannelProcessMap* map = GetChooserMixMap())
            map->ApplyMixMP(*source, *output, int32_t(m * 256.0f));
        else if (m != 0.0f && !std::isnan(m))
            BlendInto(*source, *output, m * 256.0f);
    }
    return ShellStatus();
}

KIV_REGISTER_EFFECT(TonerFilter, kTonerFilterId);

}  // namespace TonerFilterNS
KIV_END_DEPTH

KIV_BEGIN_DEPTH
namespace TonerFilterNS {

void TonerFilter::AddHandles(EventExtra*, void* overlay) {
    // A null overlay adds no handles. The pointer is cast unchecked, so a non-null one must really
    // be a ContainerOverlay.
    if (overlay) static_cast<ContainerOverlay*>(overlay)->AddHandles({{HandleSpec::kSlider, kTonerMixId, 0xFFE62020u, 0.0f}});
}

}  // namespace TonerFilterNS
KIV_END_DEPTH
