/*
 * Recolours a frame by luminance through three lookup tables, one per colour channel. A render
 * first lets the pixel chooser run, then leaves early with a plain copy if the amount is
 * practically zero. Otherwise it builds the tables once from the two colours, and the row
 * functions only read them. Without a chooser map the rows blend the source back in themselves;
 * with a map they write the full tint and the map mixes the source in afterwards, so the amount is
 * applied once on either path.
 */
#include "effects/color/Tint.h"

#include "BackEnd/Maps/ProcessMap.h"
#include "XPlatform/Classes/PixWorld.h"
#include "overlays/ContainerOverlay.h"
#include "shell/AEHost.h"
#include "effects/color/ColorEffectSupport.h"
#include "effects/framework/RowRunner.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH
namespace TintFilterNS {

// Adding 0.5 before truncation rounds to the nearest step. Level 0 gives 0, level 128 gives 32897
// and level 255 gives 65536, so both ends of the ramp are reached.
int32_t TintStep(int32_t i) { return kivcolor::TruncSaturated(float(i) * 65536.0f * 0.003921569f + 0.5f); }

void BuildTintTables(TintTables& tables, const Pixel32& black, const Pixel32& white) {
    if constexpr (kIs16Bit) {
        // The ramp between the colours widened, stepped by the 16-bit level
        // (v x 65536 / 0x8000).
        const auto fill = [](kivcolor::LevelTable& table, uint8_t low, uint8_t high) {
            // Level 0x4000 gives step 32768, halfway, and 0x8000 gives 65536, the white colour's
            // end.
            kivcolor::FillEveryLevel(table, [&](int32_t v) {
                return kivcolor::RampLevel(FromChannel8(low), FromChannel8(high), int64_t(v) * 2);
            });
        };
        fill(tables.red, black.r, white.r);
        fill(tables.green, black.g, white.g);
        fill(tables.blue, black.b, white.b);
        // Without this return the 8-bit fill below would run as well and overwrite the 16-bit
        // tables.
        return;
    }
    kivcolor::FillLevelTableFrom8(tables.red, [&](int32_t i) { return kivcolor::RampChannel(black.r, white.r, TintStep(i)); });
    kivcolor::FillLevelTableFrom8(tables.green,
                             [&](int32_t i) { return kivcolor::RampChannel(black.g, white.g, TintStep(i)); });
    kivcolor::FillLevelTableFrom8(tables.blue, [&](int32_t i) { return kivcolor::RampChannel(black.b, white.b, TintStep(i)); });
}

// An amount of 0.25 gives 49152, three quarters source; amount 1 gives 0 and amount 0 gives 65536.
int32_t TintSourceWeight(float amount) { return kivcolor::TruncSaturated((1.0f - amount) * 65536.0f + 0.5f); }

void TintRow(const Pixel* source, Pixel* output, int32_t count, const TintTables& t) {
    kivcolor::LuminanceLookUpRow<29, 150, 77>(source, output, count, t.red.data(), t.green.data(), t.blue.data());
}

// Each source pixel is copied before its output is written. The weights in the luminance sum to
// 256, so the level cannot exceed white and stays inside the tables.
void TintRowWithAmount(const Pixel* source, Pixel* output, int32_t count, const TintTables& t, int32_t d) {
    const Channel* r = t.red.data();
    const Channel* g = t.green.data();
    const Channel* b = t.blue.data();
    const int64_t w = d;
    // With w at 65536 the result is exactly the source, with 0 exactly the tint. Tint 200 over
    // source 100 at w 32768 gives 200 + (-100 x 32768 >> 16) = 150. The product is 64-bit because
    // a 16-bit channel difference of 0x8000 times 65536 no longer fits in 32 bits.
    const auto mix = [w](Channel tinted, Channel src) {
        return Channel(int64_t(tinted) + (((int64_t(src) - int64_t(tinted)) * w) >> 16));
    };
    for (int32_t x = 0; x < count; ++x) {
        const Pixel s = source[x];
        const int32_t l = kivcolor::WeightedLevel<29, 150, 77>(s);
        output[x] = Pixel{mix(b[l], s.b), mix(g[l], s.g), mix(r[l], s.r), s.a};
    }
}


namespace {
const kivparams::ParamDecl kOwnParams[] = {
    kivparams::Colour(kMapBlackId, "Map Black to", 0xFF000000u),
    kivparams::Colour(kMapWhiteId, "Map White to", 0xFFFFFFFFu),
    kivparams::Slider(kTintAmountId, "Tint Amount", {0, 100}, {0, 100}, 0, 1),
};
}  // namespace

TintFilter::TintFilter() : ColorEffectFilter(CatalogueRowOf(kTintFilterId)) { DescribeClassOnce(); }

const EffectParamTable& TintFilter::GetEffectTable() {
    static const EffectParamTable kTable = kivcolor::ColorParamTable(kTintFilterId, kOwnParams, false);
    return kTable;
}

// The list ends with -1 and is static because the caller receives a bare pointer to it.
const int32_t* TintFilter::GetCompactViewParamIds() {
    static const int32_t kIds[] = {kMapBlackId, kMapWhiteId, kTintAmountId, -1};
    return kIds;
}

int32_t TintFilter::RenderEffect(PixWorld* source, PixWorld* output) {
    if (HostWantsStop()) return kShellErrCancelled;
    // A true result ends the render here with the shell's status, and no tables are built.
    if (RunPixelChooser(source, output)) return ShellStatus();
    if (HostWantsStop()) return kShellErrCancelled;
    MarkAlphaUnchanged();
    const float amount = GetFloat(kTintAmountId) * 0.01f;
    const float sourceWeight = 1.0f - amount;
    if (double(sourceWeight) > 0.99999) {
        kivcolor::CopyFrame(GetCurrentHost(), *source, *output);
        return 0;
    }
    EffectFrame frame{*this, *source, *output, GetCurrentHost(), GetKeyFrame()};
    TintTables t;
    BuildTintTables(t, kivcolor::ColorFromWord(uint32_t(frame.Int(kMapBlackId))),
                    kivcolor::ColorFromWord(uint32_t(frame.Int(kMapWhiteId))));
    // The map decides who applies the amount. If the rows blended while a map was present, the
    // source would be mixed in twice.
    ChannelProcessMap* map = GetChooserMixMap();
    if (map) {
        RunRows(frame, [&t](const Pixel* in, Pixel* out, int32_t width) { TintRow(in, out, width, t); });
    } else {
        // The pass reads the amount of the key frame, as the controls do.
        const int32_t d = TintSourceWeight(frame.Float(kTintAmountId) * 0.01f);
        RunRows(frame, [&t, d](const Pixel* in, Pixel* out, int32_t width) { TintRowWithAmount(in, out, width, t, d); });
    }
    // Runs after the rows because it mixes the source into the finished tint. The weight is out of
    // 256 here, not 65536: an amount of 25 % gives 192. A stopped render skips it.
    if (!HostWantsStop() && map) map->ApplyMixMP(*source, *output, int32_t(sourceWeight * 256.0f));
    return ShellStatus();
}

KIV_REGISTER_EFFECT(TintFilter, kTintFilterId);

}  // namespace TintFilterNS
KIV_END_DEPTH

KIV_BEGIN_DEPTH
namespace TintFilterNS {

void TintFilter::AddHandles(EventExtra*, void* overlay) {
    if (overlay) static_cast<ContainerOverlay*>(overlay)->AddHandles({{HandleSpec::kSlider, kTintAmountId, 0xFFE62020u, 0.0f}});
}

}  // namespace TintFilterNS
KIV_END_DEPTH
