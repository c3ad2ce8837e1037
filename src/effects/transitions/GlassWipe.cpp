/*
 * Renders one frame of a wipe in which a thresholded, blurred channel of a gradient image acts as
 * a height map that bends and lights the two clips. RenderEffect settles the progress, answers
 * both ends of the wipe with plain copies, and otherwise fills a settings struct for
 * GlassWipeRenderer. That renderer builds the height map in a kept buffer, sets up light, samplers
 * and shader, and passes them to GlassWipeShading, which writes the output rows on the pool. The
 * remaining methods declare the parameter rows and keep the panel and the overlay handles in step
 * with the animation mode.
 */
#include "effects/transitions/GlassWipe.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "BackEnd/Maps/Float32Map.h"
#include "BackEnd/Renderers/RendererBases.h"
#include "BackEnd/Sampling/WorldSampler.h"
#include "XPlatform/Classes/PixWorld.h"
#include "effects/distort/DistortFrame.h"
#include "helpers/HeightMapShading.h"
#include "helpers/LightPropertiesParams.h"
#include "overlays/ContainerOverlay.h"
#include "shell/LayerCheckout.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH
namespace GlassWipeFilterNS {

namespace {

const EffectParamTable& Table() {
    using namespace kivparams;
    static const EffectParamTable kTable = [] {
        // The animation rows with the wipe's own "Percent Done" after the
        // popup.
        kivtrans::Decls animation = kivtrans::AnimationRows(kivtrans::kAnimationItems);
        // Removes the last shared row before the insertion, so the wipe's own slider at index 1
        // does not shift which row is dropped.
        animation.pop_back();
        animation.insert(animation.begin() + 1, Slider(kGlassPercentDoneId, "Percent Done", {0, 100}, {0, 100}, 0, 2,
                                                       kRowHostFlag800));
        const kivtrans::Decls own = {
            kivtrans::RevealRow(kRevealLayerId),
            Layer(kGradientLayerId, "Gradient Layer", -1),
            Popup(kChannelId, "Channel", "Red|Green|Blue|Alpha|Luminance|Lightness|Hue|Saturation", 5),
            Slider(kSmoothnessId, "Smoothness", {2, 1000}, {2, 50}, 10, 1),
            Slider(kDisplacementId, "Displacement", {-1024, 1024}, {-200, 200}, 25, 1),
            kivtrans::GroupStart(0x840009, "Lighting"),
            kivdistort::Angle(lightids::kDirection, "Direction", -45.0f),
            Colour(lightids::kColor, "Color", 0xFFFFFFFFu),
            Slider(lightids::kSpecular, "Specular Intensity", {0, 100}, {0, 100}, 50, 1),
            Slider(lightids::kMetallic, "Metallic", {0, 100}, {0, 100}, 50, 1),
            kivtrans::GroupEnd(0x840012),
        };
        return kivtrans::WipeTable(CatalogueRowOf(kGlassWipeFilterId).effectName, {&animation, &own});
    }();
    return kTable;
}

// The light block's values where the glass differs from the standard ones.
LightPropertiesDefaults GlassLightDefaults() {
    LightPropertiesDefaults d;
    d.elevation = 65;
    d.specular = 50;
    d.specularSpread = 0.01f;
    return d;
}

// Without a host there is nobody to ask, so the render is never reported as aborted.
bool HostAborted(Host* host) { return host && host->ReportProgress(0, 0, false); }

// The shading of the rows.  Each band of the pass (the split the band
// process makes of the output) draws its own grain, seeded from the light's
// seed + 1000 x the band index and drawn once a lit pixel, rows top to
// bottom.  A row's grain therefore starts where the draws of the band's rows
// above it leave that seed; with those starts known, the rows are shared out
// in slices among the pool's jobs in any order, each from its own start.
class GlassWipeShading {
public:
    // Keeps references only, so everything passed in must outlive Run. Width and height are the
    // smallest of the four images, because the height map has the gradient's size and may be
    // smaller than the output; output pixels beyond that common area are not written.
    GlassWipeShading(Host* host, const XGWorld& source, const XGWorld& reveal, XGWorld& output,
                     const Float32Map& heights, const HeightMapTransitionShader& shader, const LightShader& light)
        : fHost(host),
          fSource(source),
          fReveal(reveal),
          fOutput(output),
          fHeights(heights),
          fShader(shader),
          fLight(light),
          fWidth(std::min({source.GetWidth(), reveal.GetWidth(), output.GetWidth(), heights.GetColumns()})),
          fHeight(std::min({source.GetHeight(), reveal.GetHeight(), output.GetHeight(), heights.GetRows()})) {}

    // Works in three steps: count the grain draws of each row in parallel, turn the counts into
    // start seeds serially, then shade in parallel. The middle step has to be serial because each
    // seed depends on the rows above it in the band.
    void Run() {
        if (fHeight <= 0) return;
        if (fHost && fHost->ReportProgress(0, 0, false)) return;
        const int32_t threads = RenderPoolFor(fHost) ? RenderThreadsForBands() : 1;
        // Holds two things in turn: first a row's number of draws, later the seed the row starts
        // from.
        std::vector<int32_t> starts(static_cast<size_t>(fHeight));
        // The draws of each row, then each band's rows' starts in order.
        RunJobsOnRowSlices(fHost, nullptr, fOutput, fHeight, threads, [&](RowSlices& slices) {
            // Each row writes only its own element, so the jobs need no lock.
            slices.Run(false, [&](int32_t y) { starts[size_t(y)] = fShader.GrainDraws(fHeights.GetRow(y), fWidth); });
        });
        // Leaves before any output pixel is written if the host stopped the render during the
        // count.
        if (fHost && fHost->ReportProgress(0, 0, false)) return;
        // Made only to ask how the lines split into bands; no pass is run through it. The split
        // uses the full output height, not fHeight, so cropping to a smaller image does not move
        // the band limits.
        GenericXYProcess bands(fHost, nullptr, &fOutput, false, 0);
        bands.SplitLines(fOutput.GetHeight(), bands.GetWantedBands(), 0, false);
        for (int32_t band = 0; band < bands.GetBandCount(); ++band) {
            // The sum is taken unsigned so that a large seed wraps instead of overflowing a signed
            // integer. With seed 7, band 2 starts from 2007.
            LightGrain grain{int32_t(uint32_t(fLight.Seed()) + uint32_t(band) * 1000u)};
            // GetLastLine is inclusive, hence the + 1. A band reaching past fHeight is cut there,
            // since starts has no entries beyond it.
            const int32_t end = std::min(bands.GetLastLine(band) + 1, fHeight);
            for (int32_t y = std::max(bands.GetFirstLine(band), 0); y < end; ++y) {
                // The count must be read before the seed overwrites it. If the first rows of a
                // band draw 3 and 5 times, row 0 starts at the band's seed, row 1 after 3 draws
                // and row 2 after 8.
                const int32_t draws = starts[size_t(y)];
                starts[size_t(y)] = grain.seed;
                grain.Skip(uint32_t(draws));
            }
        }
        RunJobsOnRowSlices(fHost, nullptr, fOutput, fHeight, threads, [&](RowSlices& slices) {
            // One scratch per job, reused from row to row and never shared between jobs.
            HeightMapRowScratch scratch;
            slices.Run(false, [&](int32_t y) {
                LightGrain grain{starts[size_t(y)]};
                const float* h = fHeights.GetRow(y);
                // Row 0 has no row above it and passes itself, so the two rows compare as equal
                // there.
                const float* above = fHeights.GetRow(y > 0 ? y - 1 : y);
                fShader.ShadeRow(h, above, y, fSource.GetRow(y).row, fReveal.GetRow(y).row, fOutput.GetRow(y).row,
                                 fWidth, 0.07f, grain, scratch);
            });
        });
    }

private:
    Host* fHost;
    const XGWorld& fSource;
    const XGWorld& fReveal;
    XGWorld& fOutput;
    const Float32Map& fHeights;
    const HeightMapTransitionShader& fShader;
    const LightShader& fLight;
    int32_t fWidth, fHeight;
};

}  // namespace

int32_t GlassChannelCode(int32_t item) { return Float32MapChannelOfItem(item); }

// Rounds to the nearest byte, so 0.5 gives 128. The clamp comes before the narrowing cast, so a
// progress slightly above 1 stays at 255 instead of wrapping to a small value.
uint8_t GlassThreshold(float x) { return uint8_t(std::clamp(int32_t(x * 255.0f + 0.5f), 0, 255)); }

float GlassDisplacementFade(float x) {
    // Written as a negated comparison so that a NaN also returns 0.
    if (!(x > 0.0f) || x >= 1.0f) return 0.0f;
    // The ramps meet the plateau without a jump, as 20 x 0.05 is 1. For example, 0.03 gives 0.6
    // and 0.98 gives 0.4.
    if (x <= 0.05f) return 20.0f * x;
    if (1.0f - x <= 0.05f) return 20.0f * (1.0f - x);
    return 1.0f;
}

// ---------------------------------------------------------------- renderer

GlassWipeRenderer::GlassWipeRenderer(Host* host, const XGWorld& source, XGWorld& output,
                                     const GlassWipeSettings& settings, KeptFloatMap* keep)
    : fHost(host), fKeep(keep), fSource(source), fOutput(output), fSettings(settings) {}

void GlassWipeRenderer::Render() {
    const GlassWipeSettings& s = fSettings;
    const XGWorld& gradient = s.gradient ? *s.gradient : fSource;
    const XGWorld& reveal = s.reveal ? *s.reveal : fSource;
    // Declared before the lease so that it is destroyed after it; the lease may point into this
    // map when no kept one was given.
    KeptFloatMap own;
    KeptFloatMap::Lease lease = (fKeep ? fKeep : &own)->Take(fHost, gradient.GetHeight(), gradient.GetWidth(), false);
    Float32Map& heights = lease.Map();
    // The threshold writes every value of a map of the gradient's size,
    // each band of rows just before the first blur takes it, except for the
    // one code it has no measure of (all zeros).
    const int32_t channel = GlassChannelCode(s.channelItem);
    // At full resolution a smoothness of 10 becomes 11.25 and gives a radius of about 7.92 both
    // ways. With a field scale of 0.5 the vertical radius halves to about 3.96, matching the
    // halved rows.
    const float smoothness = s.smoothness * 1.125f;
    const float rx = 0.7037037f * smoothness * s.downsampleX;
    const float ry = 0.7037037f * smoothness * s.downsampleY * s.fieldScale;
    // Fill overwrites the whole map, so no heights of an earlier frame survive in the kept buffer.
    // Both branches include the first blur; the call after them is the second.
    if (channel == kFloatMapPremulLuminance) {
        heights.Fill(0.0f);
        heights.Blur(rx, ry, fHost, heights, 255.0f, false);
    } else {
        heights.ReadChannelThresholdedBlurred(fHost, gradient, channel, GlassThreshold(s.x), rx, ry, 255.0f);
    }
    heights.Blur(rx, ry, fHost, heights, 255.0f, false);
    // The last exit before shading; up to here only the height map has been written.
    if (HostAborted(fHost)) return;

    const LightShader light(s.light);
    // Stay null unless high quality is on, and the shader is then given null samplers. They are
    // declared before the shader because it takes raw pointers to them.
    std::unique_ptr<AreaResample> sourceSampler, revealSampler;
    if (s.highQuality) {
        sourceSampler = std::make_unique<AreaResample>(fHost, &fSource, true);
        revealSampler = std::make_unique<AreaResample>(fHost, &reveal, true);
    }
    const float fx = s.downsampleX * s.invAspect, fy = s.downsampleY * s.fieldScale;
    // The displacement is faded here: 25 at progress 0.02 becomes 25 x 0.4 = 10. Near either end
    // the bending thus shrinks towards the plain copies RenderEffect makes there.
    const HeightMapTransitionShader shader(&fSource, &fOutput, &reveal, &light, sourceSampler.get(),
                                           revealSampler.get(), s.highQuality,
                                           s.displacement * GlassDisplacementFade(s.x), fx, fy);
    GlassWipeShading(fHost, fSource, reveal, fOutput, heights, shader, light).Run();
}

// ---------------------------------------------------------------- the effect

GlassWipeFilter::GlassWipeFilter() : WipeFilter(CatalogueRowOf(kGlassWipeFilterId)) { DescribeClassOnce(); }

const EffectParamTable& GlassWipeFilter::GetEffectTable() { return Table(); }

const int32_t* GlassWipeFilter::GetCompactViewParamIds() {
    // Static because the caller gets a pointer to it; -1 ends the list. 0x840009 and 0x840012 are
    // the start and end rows of the "Lighting" group in Table.
    static const int32_t kIds[] = {kAnimationModeId, kGlassPercentDoneId, kRevealLayerId, kGradientLayerId,
                                   kChannelId, kSmoothnessId, kDisplacementId, 0x840009, lightids::kDirection,
                                   lightids::kColor, lightids::kSpecular, 0x840012, kAnimationTuningId, kHoldInId,
                                   kHoldOutId, kEaseInId, kEaseOutId, kViewEaseCurveId, kAnimationTuningEndId, -1};
    return kIds;
}

bool GlassWipeFilter::DescribeParams(ParamDescriptionTable& table) {
    WipeFilter::DescribeParams(table);
    DescribeLightPropertiesParams(table, GlassLightDefaults());
    return true;
}

int32_t GlassWipeFilter::HandleUserChangedSupervisorParameter() {
    // A host without the parameter utilities gets no control changes.
    if (PrepareParamUpdate() != 0) return 0;
    // Mode 1 is driven by the effect's own slider, so that row is live and the automatic animation
    // controls are off; other modes have it the other way round.
    const bool pctDone = GetPopup(kAnimationModeId) == 1;
    SetParamEnabled(kRevealLayerId, "Layer to Reveal", !HasTwoInputs(), true);
    fWipe.AutoAnimationHelper::EnableControls(!pctDone, false);
    SetParamEnabled(kGlassPercentDoneId, "Percent Done", pctDone, false);
    // The light rows have no switch of their own: always live.
    UpdateLightPropertiesUI(*this, kLightUIForceOn);
    return 0;
}

void GlassWipeFilter::AddWipeHandles(ContainerOverlay& overlay) {
    // RenderEffect copies this slider only in mode 1, so its handle is offered only then.
    if (GetPopup(kAnimationModeId) == 1)
        overlay.AddSliderHandle(kGlassPercentDoneId, kivtrans::kHandleRed, 0.0f, -1, kFrameCentre);
    overlay.AddSliderHandle(kSmoothnessId, kivtrans::kHandleGreen, 30.0f, -1, kFrameCentre);
    overlay.AddSliderHandle(kDisplacementId, kivtrans::kHandleBlue, -30.0f, -1, kFrameCentre);
}

int32_t GlassWipeFilter::RenderEffect(PixWorld* source, PixWorld* output) {
    if (HostWantsStop()) return kShellErrCancelled;
    const bool automatic = GetParamValue(kAnimationModeId) == 0;
    // Copies the effect's own slider into the shared percent parameter. This has to precede
    // ComputeWipePercentDone, and the progress is read back from the shared parameter afterwards.
    if (GetParamValue(kAnimationModeId) == 1) SetParamFloat(kPercentDoneId, ReadParamFloat(kGlassPercentDoneId));
    ComputeWipePercentDone(false, false, true, false, true);
    const float x = ReadParamFloat(kPercentDoneId) * 0.01f;
    const RevealScope scope{*this};
    // Progress runs backwards to the reveal: 1 is the untouched source, 0 the incoming clip. At 40
    // percent x is 0.4 and the threshold byte 102. This end returns the source without fetching
    // the reveal layer at all.
    if (x > 0.99999f) {
        source->CopyTo(*output);
    } else {
        XGWorld* reveal = ObtainReveal(*source);
        if (x < 0.00001f) {
            (reveal ? *reveal : *source).CopyTo(*output);
        } else {
            Host* host = GetCurrentHost();
            const BaseGenericXYParams scales = host ? BaseGenericXYParams(*host) : BaseGenericXYParams();
            GlassWipeSettings s;
            s.invAspect = scales.fInvPixelAspect;
            s.fieldScale = scales.fFieldScale;
            s.downsampleX = scales.fDownsampleX;
            s.downsampleY = scales.fDownsampleY;
            s.highQuality = GetQuality() == 2;
            // Held until the end of this block, because the settings keep only a bare pointer to
            // its world while Render runs.
            const std::unique_ptr<LayerCheckout> gradient = CheckOutLayer(kGradientLayerId, *source);
            // A layer that is not set or has no pixels is replaced by the source, whose own
            // channel then shapes the wipe.
            s.gradient = gradient && gradient->GetWorld().HasPixels() ? &gradient->GetWorld() : source;
            s.reveal = reveal ? reveal : source;
            s.channelItem = int32_t(GetParamValue(kChannelId));
            s.smoothness = ReadParamFloat(kSmoothnessId);
            s.displacement = ReadParamFloat(kDisplacementId);
            s.x = x;
            s.light = EvaluateLightProperties(*this, *output, s.invAspect * s.downsampleX,
                                              s.fieldScale * s.downsampleY, false);
            s.light.specular *= 1.5f;
            // Passing the member map lets later frames reuse its storage.
            GlassWipeRenderer(host, *source, *output, s, &fHeights).Render();
        }
    }
    // Comes last so that the curve lies over the finished picture, including the frames that were
    // only copied.
    if (automatic) fWipe.DrawEaseCurve(*output);
    return ShellStatus();
}

KIV_REGISTER_EFFECT(GlassWipeFilter, kGlassWipeFilterId);

}  // namespace GlassWipeFilterNS
KIV_END_DEPTH
