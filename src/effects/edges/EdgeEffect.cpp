/*
 * Holds what the edge effects share: builders for their parameter tables, copies of pixels and
 * alpha on the thread pool, blurred alpha maps, and the base filter that mixes the result with the
 * original. The map functions first apply the border option, then scale the radii to the render,
 * then blur, so that callers give radii in unscaled units. RenderWithChooserBeforeAndAfter puts
 * the filter's parts in order: pixel chooser, optional masking of the source, the effect's own
 * render, the mix, and the final composite.
 */
#include "effects/edges/EdgeEffect.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "BackEnd/Blend/BlendOps.h"
#include "BackEnd/Blur/BlurRadius.h"
#include "BackEnd/HostServices/Host.h"
#include "BackEnd/Maps/Float32Map.h"
#include "BackEnd/Maps/ProcessMap.h"
#include "BackEnd/MultiProcessing/SimpleMPRenderer.h"
#include "BackEnd/Renderers/RendererBases.h"
#include "XPlatform/Toolbox/ParamDescription.h"
#include "XPlatform/Classes/PixWorld.h"
#include "imaging/world/Composite.h"
#include "params/FrameworkIds.h"
#include "shell/AEHost.h"

KIV_BEGIN_DEPTH

namespace kivedges {

kivparams::ParamDecl Slider(int32_t id, const char* name, kivparams::Range valid, kivparams::Range shown,
                            float defaultValue, int32_t decimals) {
    return kivparams::Slider(id, name, valid, shown, defaultValue, decimals);
}

kivparams::ParamDecl Checkbox(int32_t id, const char* name, bool on) {
    kivparams::ParamDecl decl = kivparams::Checkbox(id, name, "", on);
    decl.row.count = 2;
    return decl;
}

kivparams::ParamDecl Colour(int32_t id, const char* name, int32_t red, int32_t green, int32_t blue) {
    // Packs an opaque colour: 255, 128, 0 becomes 0xFFFF8000. The parts must lie in 0..255, or
    // their bits would run into the neighbouring channel.
    const uint32_t argb = 0xFF000000u | uint32_t(red) << 16 | uint32_t(green) << 8 | uint32_t(blue);
    kivparams::ParamDecl decl = kivparams::Colour(id, name, argb);
    decl.row.count = 1;
    return decl;
}

kivparams::ParamDecl CycleAngle(int32_t id, const char* name, float degrees) {
    kivparams::ParamDecl decl = kivparams::Angle(id, name, degrees);
    // Replaces the plain angle's description, so that the value can run through nearly 100 turns
    // either way while the control shows one.
    decl.description = InitRangedSliderDescription(-35999.0f, 35999.0f, -360.0f, 360.0f, degrees, kKindAngle, 0);
    return decl;
}

kivparams::ParamDecl FramePoint(int32_t id, const char* name, float x, float y) {
    kivparams::ParamDecl decl = kivparams::Point(id, name, x, y);
    // A point has two descriptions, this one for x and the second for y; both coordinates are
    // limited to 0..1.
    decl.description = InitPointDescription(0.0f, 1.0f, 0.0f, 1.0f, x, kKindPointX, -1, 0, 0);
    decl.second = InitPointDescription(0.0f, 1.0f, 0.0f, 1.0f, y, kKindPointY, -1, 0, 0);
    return decl;
}

EdgeTableBuilder::EdgeTableBuilder(const char* headerName, bool compare) : fBuilder(headerName), fCompare(compare) {}

EdgeTableBuilder& EdgeTableBuilder::Chooser(bool withApply) {
    fBuilder.Chooser(withApply ? kivrows::ChooserRows::kWithApply : kivrows::ChooserRows::kPlain);
    return *this;
}

EffectParamTable EdgeTableBuilder::Build() {
    EffectParamTable table = fBuilder.Build();
    // The compare rows are cut out after the build, and are taken to sit right behind the first
    // two rows. If that order or the number of rows changes, this would remove others.
    if (!fCompare)
        table.rows.erase(table.rows.begin() + 2, table.rows.begin() + 2 + kivrows::kCompareRowCount);
    // The input layer and the preset header rows of the family.
    for (size_t i = 0; i < 2 && i < table.rows.size(); ++i) {
        table.rows[i].flags = kRowCollapsed;
        table.rows[i].count = 2;
    }
    // The buttons and checkboxes of the shared groups carry an empty label.
    for (ParamTableRow& row : table.rows) {
        switch (row.id) {
        case kTrkHelpId:
        case kTrkResetId:
        case kPCReverseId:
        case kPCShowWidgetId:
        case kPCInvertId:
        case kPCHelpId:
            // Fills in only a missing label, so a text set earlier is kept.
            if (!row.items) row.items = "";
            break;
        default: break;
        }
    }
    return table;
}

// Without a host nothing can ask for a stop, so the work runs to its end.
bool AskedToStop(Host* host) { return host && host->ReportProgress(0, 0, false); }

namespace {

template <class RowFn>
void ForCommonRows(Host* host, const XGWorld& from, XGWorld& to, const RowFn& fn) {
    if (!from.HasPixels() || !to.HasPixels()) return;
    // Worlds of different sizes share their top left part; whatever lies beyond it in the target
    // stays untouched.
    const int32_t width = std::min(from.GetWidth(), to.GetWidth());
    const int32_t height = std::min(from.GetHeight(), to.GetHeight());
    // The bands may run on several threads at once, so fn must confine itself to the row it is
    // handed.
    ForEachRowBand(host, height, [&](int32_t top, int32_t bottom) {
        for (int32_t y = top; y < bottom; ++y) fn(from.GetRow(y).row, to.GetRow(y).row, width);
    });
}

}  // namespace

void CopyPixelsOnPool(Host* host, const XGWorld& from, XGWorld& to) {
    ForCommonRows(host, from, to, [](const Pixel* in, Pixel* out, int32_t width) {
        // memcpy does not allow overlap, so the two worlds must not share pixel memory.
        std::memcpy(out, in, size_t(width) * sizeof(Pixel));
    });
}

void CopyAlphaOnPool(Host* host, const XGWorld& from, XGWorld& to) {
    ForCommonRows(host, from, to, [](const Pixel* in, Pixel* out, int32_t width) { CopyAlphaRow(in, out, width); });
}

namespace {

// The triangle radii that stand in for a Gaussian of rx, ry at the
// render's scales.
void MapBlurRadii(const BaseGenericXYParams& scales, float rx, float ry, float& gx, float& gy) {
    gx = GaussianBlurRadius(rx * scales.fDownsampleX);
    // The vertical radius also takes the field scale, so the two radii can differ even where rx
    // and ry are equal.
    gy = GaussianBlurRadius(scales.fFieldScale * scales.fDownsampleY * ry);
}

// The transparent and opaque border options: the map's outer rows and
// columns set to 0 or 255 (the others leave them).
void FillMapBorder(Float32Map& map, int32_t borderOption) {
    const int32_t rows = map.GetRows();
    const int32_t columns = map.GetColumns();
    // An empty map has no first or last row to write, hence the tests on its size.
    if ((borderOption == kBorderTransparent || borderOption == kBorderOpaque) && rows > 0 && columns > 0) {
        const float border = borderOption == kBorderOpaque ? 255.0f : 0.0f;
        std::fill(map.GetRow(0), map.GetRow(0) + columns, border);
        std::fill(map.GetRow(rows - 1), map.GetRow(rows - 1) + columns, border);
        // The corners are written a second time with the same value, which does no harm.
        for (int32_t y = 0; y < rows; ++y) {
            map.GetRow(y)[0] = border;
            map.GetRow(y)[columns - 1] = border;
        }
    }
}

// Two triangle passes of 19/27 the radius spread about as far as one.
void TwoPassRadii(float& gx, float& gy) {
    // The squares of the radii add up over the passes: 2 x 0.7037 x 0.7037 is about 0.99, close to
    // one pass at full radius. A radius of 10 becomes about 7.04 for each pass.
    gx *= 0.7037037f;
    gy *= 0.7037037f;
}

}  // namespace

// Blurs in place, with the map as source and target. False comes only from a stop between the two
// passes, and the map has then been blurred once; the single pass does not ask the host.
bool BlurAlphaMap(Float32Map& map, const BaseGenericXYParams& scales, int32_t borderOption, float rx, float ry,
                  bool twoPasses, Host* host) {
    FillMapBorder(map, borderOption);
    float gx, gy;
    MapBlurRadii(scales, rx, ry, gx, gy);
    if (!twoPasses) {
        map.Blur(gx, gy, host, map, 255.0f, false);
        return true;
    }
    TwoPassRadii(gx, gy);
    map.Blur(gx, gy, host, map, 255.0f, false);
    if (AskedToStop(host)) return false;
    map.Blur(gx, gy, host, map, 255.0f, false);
    return true;
}

bool BlurAlphaMapTwiceInto(Float32Map& map, Float32Map& into, const BaseGenericXYParams& scales, int32_t borderOption,
                           float rx, float ry, Host* host, const std::function<void(int32_t, int32_t)>* finishRows,
                           bool withoutPool) {
    // Filling the border twice gives the same map as filling it once, so after a false result the
    // caller can still pass this map to BlurAlphaMap.
    FillMapBorder(map, borderOption);
    float gx, gy;
    MapBlurRadii(scales, rx, ry, gx, gy);
    TwoPassRadii(gx, gy);
    return map.BlurTwiceInto(gx, gy, host, into, 255.0f, finishRows, withoutPool);
}

void ReadBlurredMap(Float32Map& map, Host* host, const XGWorld& world, int32_t channel,
                    const BaseGenericXYParams& scales, int32_t borderOption, float rx, float ry) {
    if (borderOption == kBorderTransparent || borderOption == kBorderOpaque) {
        // The border value goes in between the reading and the blur.
        map.ReadChannelEveryValue(host, world, channel, false);
        // The border must be set before the blur so that its value spreads inwards; set afterwards
        // it would be a hard frame one value wide.
        BlurAlphaMap(map, scales, borderOption, rx, ry, false, host);
        return;
    }
    float gx, gy;
    MapBlurRadii(scales, rx, ry, gx, gy);
    // With no border to insert, reading and blurring can be done in a single call.
    map.ReadChannelEveryValueBlurred(host, world, channel, false, gx, gy, 255.0f);
}

void ReadBlurredMapKeepingColumns(Float32Map& map, Host* host, const XGWorld& world, int32_t channel,
                                  const BaseGenericXYParams& scales, int32_t borderOption, float rx, float ry,
                                  const std::vector<int32_t>& columns) {
    map.ReadChannelEveryValue(host, world, channel, false);
    // Does nothing for the repeat and mirror options, so it needs no test here.
    FillMapBorder(map, borderOption);
    float gx, gy;
    MapBlurRadii(scales, rx, ry, gx, gy);
    map.BlurKeepingColumns(gx, gy, host, 255.0f, columns);
}

}  // namespace kivedges

KIVEdgeFilter::KIVEdgeFilter(const CatalogueRow& row, const Traits& traits) : KIVEffectFilter(row), fTraits(traits) {}

bool KIVEdgeFilter::DescribeParams(ParamDescriptionTable& table) {
    // Adds the hidden checkbox only where the table has none, so a description made earlier is
    // kept.
    DescribeIfAbsent(table, uint32_t(kivedges::kHiddenCheckboxId), InitPopupDescription(1, kKindCheckbox, 1));
    return false;
}

void KIVEdgeFilter::BlendWithoutMap(const XGWorld& source, XGWorld& output, float amount) {
    BlendIntoPremultiplied(source, output, amount);
}

bool KIVEdgeFilter::RunPixelChooser(PixWorld* source, PixWorld* output) {
    return ApplyPixelChooser(source, output, fTraits.keepChooserMap);
}

void KIVEdgeFilter::MixOriginal(const XGWorld& source, XGWorld& output, bool postMask) {
    // The percentage becomes a fraction and then a weight of up to 256: a mix of 50 gives 128.
    const float m = GetFloat(kMixWithOriginalId) * 0.01f;
    ChannelProcessMap* map = GetChooserMixMap();
    if (map && postMask) {
        map->ApplyMixMP(source, output, int32_t(m * 256.0f));
        return;
    }
    // A mix of 0 needs no blend, and NaN is kept away from it. This test covers only the plain
    // blend; with a map and postMask the call above is made at 0 as well.
    if (m != 0.0f && !std::isnan(m)) BlendWithoutMap(source, output, m * 256.0f);
}

int32_t KIVEdgeFilter::RenderWithChooserBeforeAndAfter(
    PixWorld* source, PixWorld* output, bool preAsked, bool postAsked,
    const std::function<void(const XGWorld&, XGWorld&, ChannelProcessMap*)>& render) {
    if (HostWantsStop()) return kShellErrCancelled;
    // A true result ends the render here, before the effect has run. The chooser must come first,
    // because the mix map is fetched after it.
    if (RunPixelChooser(source, output)) return ShellStatus();
    if (HostWantsStop()) return kShellErrCancelled;
    ChannelProcessMap* map = GetChooserMixMap();
    // Without a map there is nothing to mask by, so the request is dropped and the effect sees the
    // whole source.
    const bool pre = map && preAsked;
    // Only the chosen pixels take part in the effect.
    std::unique_ptr<PixWorld> preWorld;
    if (pre) {
        preWorld = std::make_unique<PixWorld>(source->GetWidth(), source->GetHeight());
        if (!preWorld->HasPixels()) throw int32_t(4);
        CopyThroughProcessMap(map, *source, *preWorld);
    }
    render(pre ? *preWorld : *source, *output, map);
    if (HostWantsStop()) return kShellErrCancelled;
    // Mixes with the untouched source, not with the masked copy that the effect was given.
    MixOriginal(*source, *output, postAsked);
    if (pre) {
        // The result over the untouched source.
        output->CopyTo(*preWorld);
        CompositeOver(*source, *output, *preWorld, GetCurrentHost());
    }
    return ShellStatus();
}

void KIVEdgeFilter::EnableParam(int32_t id, bool on) {
    if (on) SetParamEnabled(id, nullptr, true, false);
    else DisableParam(id, false);
}

// The second test runs only where the suite is missing, so the update is prepared only when it is
// needed.
bool KIVEdgeFilter::CanUpdateControls() { return GetParamUtilsSuite() || PrepareParamUpdate() == 0; }

KIV_END_DEPTH
