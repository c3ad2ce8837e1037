/*
 * Blurs a frame by a radius that changes from pixel to pixel with the signed distance to a spot
 * shape. For each render the filter reads the key frame into SpotBlurParams, which holds the
 * largest radius, the compositing flags and the prepared shape. SpotBlurRenderer then picks the
 * blur kernel and number of passes for the quality, and SpotRadius turns distances into radii for
 * those passes. Radius and distances are in unscaled units and become pixels through the host's
 * scales, so the parameters must be read before rendering.
 */
#include "effects/edges/SpotBlur.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "BackEnd/HostServices/Host.h"
#include "BackEnd/KeyFrames/KeyFrame.h"
#include "XPlatform/Classes/XGWorld.h"
#include "effects/edges/VariableRadiusBlur.h"
#include "overlays/ContainerOverlay.h"
#include "shell/AEHost.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH
namespace SpotBlurFilterNS {

namespace {

using kivedges::Slider;

// The parameter table and the filter's constructor both take these values, so a change here
// reaches both.
SpotShapeDefaults BlurDefaults() {
    SpotShapeDefaults d;
    d.borderWidth = 30.0f;
    d.cornerRounding = 0.0f;
    return d;
}

// The order of the popup entries has to agree with the quality and composite constants that Read
// and Render compare against.
const kivparams::ParamDecl kOwnParams[] = {
    kivparams::Popup(kQualityId, "Blur Quality", "Fast|Standard|Best", kQualityStandard),
    Slider(kBlurAmountId, "Blur Amount", {0, 200}, {0, 100}, 20.0f),
    kivedges::Checkbox(kBlurAlphaId, "Blur Alpha", true),
    kivparams::Popup(kCompositeId, "Composite Options",
                     "Blur|Inverse Blur|Matte Blur|Matte Inverse Blur|Key Blur|Key Inverse Blur", kBlur),
};

const EffectParamTable& Table() {
    // Built on the first call and kept, so the returned reference stays valid between calls.
    static const EffectParamTable kTable =
        kivedges::EdgeTableBuilder(CatalogueRowOf(kSpotBlurFilterId).effectName, true)
            .Add(kivedges::SpotGroupDecls(BlurDefaults(), true))
            .Add(kOwnParams)
            .Mix()
            .Tracker()
            .Chooser(true)
            .Build();
    return kTable;
}

// The -1 ends the list.
constexpr int32_t kCompactIds[] = {kQualityId,       kBlurAmountId,         kCompositeId,     kMixWithOriginalId,
                                   kSpotGroupStartId, kSpotShapeId,         kSpotPosition1Id, kSpotPosition2Id,
                                   kSpotPosition3Id, kSpotPosition4Id,      kSpotOffsetId,    kSpotBorderWidthId,
                                   kSpotBorderPositionId, kSpotAngleId,     kSpotRotateAboutId, kSpotCornerRoundingId,
                                   kSpotGroupEndId,  -1};

KIVEdgeFilter::Traits BlurTraits() {
    KIVEdgeFilter::Traits t;
    t.compare = true;
    t.keepChooserMap = true;
    return t;
}

// The radius of Spot Blur at a pixel: the spot weight times B, inverted for
// the inverse compositings; and a row of them, the distances from the
// spot's row form.
struct SpotRadius {
    // A reference, so the parameters must outlive this object and the bands made from it.
    const SpotBlurParams& p;
    struct BandRadius {
        const SpotBlurParams& p;
        kivsimd::KernelPath path;
        // With b = 20 and a weight of 0.25 the radius is 5, or 15 when inverse.
        float FromDistance(float d, float b) const {
            const float l = p.Weight(d) * b;
            return p.inverse ? b - l : l;
        }
        float operator()(int32_t i, int32_t j, float b) const {
            return FromDistance(p.shape->SignedDistance(float(j) * p.fInvScaleX, float(i) * p.fInvScaleY), b);
        }
        // (The ramp compares a distance below its band's inner edge or
        // above its outer one with that edge only.)
        void Row(int32_t i, int32_t left, int32_t right, float b, float* out) const {
            // The row is worked in place: out first receives the distances of columns left to
            // right - 1, then RadiusRow overwrites them with radii.
            const SpotBlurParams::BorderRamp ramp = p.Ramp();
            p.shape->SignedDistanceRowBeyond(left, right, p.fInvScaleX, float(i) * p.fInvScaleY, out, path, ramp.e0,
                                             ramp.e1);
            ramp.RadiusRow(out, right - left, b, p.inverse);
        }
        // The columns that blur, and a promise of the pixels that may:
        // none outside columns x0 .. x1 - 1 and rows y0 .. y1 - 1.
        bool BlurredColumns(int32_t width, int32_t& first, int32_t& end) const {
            return p.BlurredSpan(false, width, first, end);
        }
        // False means that no bound is promised, not that nothing blurs; x0 and x1 may already be
        // written by then.
        bool BlurredBounds(int32_t width, int32_t height, int32_t& x0, int32_t& x1, int32_t& y0, int32_t& y1) const {
            return p.BlurredSpan(false, width, x0, x1) && p.BlurredSpan(true, height, y0, y1);
        }
    };
    BandRadius Band() const { return BandRadius{p, kivsimd::ActiveKernelPath()}; }
};

}  // namespace

void SpotBlurParams::SetRadius(float amount, int32_t width, int32_t height) {
    const float area = float(width) * float(height) * fInvScaleX * fInvScaleY * 3.1753289e-6f;
    radius = amount * 0.5f * std::sqrt(area);
    if (quality == kQualityStandard) radius *= 2.0f;
    else if (quality == kQualityBest) radius *= 0.869576f;
    else if (quality == kQualityFast) radius *= 1.3f;
    // Matte and key still need the spot weight when the amount is 0. A tiny positive maximum keeps
    // it as a proportion of the radius, where a maximum of 0 would make each radius 0.
    if ((matte || key) && radius < 0.0001f) radius = 0.00001f;
}

void SpotBlurParams::Read(KeyFrame& k, int32_t width, int32_t height) {
    const int32_t c = k.GetInt(kCompositeId);
    quality = k.GetInt(kQualityId);
    blurAlpha = k.GetInt(kBlurAlphaId) != 0;
    // Matte Inverse Blur, for example, sets both inverse and matte; plain Blur leaves all three
    // flags false.
    inverse = c == kInverseBlur || c == kMatteInverseBlur || c == kKeyInverseBlur;
    matte = c == kMatteBlur || c == kMatteInverseBlur;
    key = c == kKeyBlur || c == kKeyInverseBlur;
    // Must follow the lines above, since SetRadius uses quality, matte and key.
    SetRadius(k.GetFloat(kBlurAmountId), width, height);
    auto spot = std::make_shared<SpotShape>(kivedges::ReadSpotShape(k, width, height, fInvScaleX, fInvScaleY, true));
    spot->PrepareGeometry();
    shape = spot;
}

// The distances between which the weight changes. A width of 30 gives -30 to 0 for position 0, 0
// to 30 for position 2 and -15 to 15 otherwise; the 1e-9 keeps the slope finite at width 0.
SpotBlurParams::BorderRamp SpotBlurParams::Ramp() const {
    const float w = shape->GetBorderWidth();
    float e0 = -w * 0.5f, e1 = w * 0.5f;
    if (shape->GetBorderPosition() == 0) e0 = -w, e1 = 0.0f;
    else if (shape->GetBorderPosition() == 2) e0 = 0.0f, e1 = w;
    return BorderRamp{e0, e1, 1.0f / (w + 1e-9f)};
}

// Gives the half-open span of columns or rows that the spot and its outer border can touch.
// Inverse has no such span, because pixels far from the spot then get the full radius.
bool SpotBlurParams::BlurredSpan(bool vertical, int32_t size, int32_t& first, int32_t& end) const {
    float low = 0.0f, high = 0.0f;
    const float grow = std::max(Ramp().e1, 0.0f);
    if (inverse || !shape || !(vertical ? shape->VerticalReach(grow, low, high) : shape->HorizontalReach(grow, low, high)))
        return false;
    const float scale = vertical ? fScaleY : fScaleX;
    // The padding covers rounding: a reach of 100 to 200 at scale 0.5 gives 48 to 103, so 102 is
    // the last index.
    const float a = std::floor(low * scale) - 2.0f, z = std::ceil(high * scale) + 3.0f;
    // Written as a negated test so that NaN is refused too, before the conversion to int.
    if (!(a <= z) || !(scale > 0.0f)) return false;
    first = int32_t(std::clamp(a, 0.0f, float(size)));
    // Clamping from first keeps end from falling below it; a spot wholly off the frame yields an
    // empty span and still returns true.
    end = int32_t(std::clamp(z, float(first), float(size)));
    return true;
}

SpotBlurRenderer::SpotBlurRenderer(Host* host, KeyFrame* keyFrame, const XGWorld& source, XGWorld& output,
                                   const SpotBlurParams& params, int32_t bandCount)
    : BaseRenderer(host, keyFrame), fSource(source), fOutput(output), fParams(params), fBandCount(bandCount) {}

bool SpotBlurRenderer::Render() {
    if (!fSource.HasPixels() || !fOutput.HasPixels() || !fParams.shape) return true;
    const float r = fParams.radius;
    const bool alpha = fParams.matte || fParams.key;
    // A negligible or NaN radius becomes a plain copy, but matte and key must still run, as their
    // last pass modulates the frame.
    if (!(r > 0.01f) && !alpha) {
        fSource.CopyTo(fOutput);
        return true;
    }
    const SpotRadius radius{fParams};
    kivedges::VariableBlurStep step;
    step.matte = fParams.matte;
    step.blurAlpha = fParams.blurAlpha;
    step.maximum = r;
    step.plainRows = fPlainRows;
    const float rx = r * fParams.fScaleX, ry = r * fParams.fScaleY;
    // The first argument only carries the kernel type. Calls share and rewrite step, so they must
    // run one after another.
    auto pass = [&](auto blurKind, const XGWorld& from, XGWorld& to, float scale, bool modulate) {
        using Blur = typename decltype(blurKind)::type;
        step.passScale = scale;
        step.modulate = modulate;
        return kivedges::RunVariableRadiusPass<Blur>(GetHost(), fParams, radius, from, to, step, scale * rx,
                                                     scale * ry, false, fBandCount);
    };
    const std::type_identity<VariablePWBoxBlur> box;
    switch (fParams.quality) {
    case kQualityFast: return pass(box, fSource, fOutput, 1.0f, alpha);
    // Three box passes approximate a smoother kernel: a radius of 20 runs at 23, 17 and 20. Only
    // the last modulates, so matte or key is applied once, and a pass that returns false stops the
    // rest.
    case kQualityBest: {
        // With frames of one size the middle pass writes a frame of its
        // own, so that no pass works in place (each reads its tables' rows
        // as it goes).
        if (fSource.GetWidth() != fOutput.GetWidth() || fSource.GetHeight() != fOutput.GetHeight())
            return pass(box, fSource, fOutput, 1.15f, false) && pass(box, fOutput, fOutput, 0.85f, false) &&
                   pass(box, fOutput, fOutput, 1.0f, alpha);
        kivedges::ScratchFrame frame(fOutput.GetWidth(), fOutput.GetHeight());
        XGWorld scratch(&frame);
        return pass(box, fSource, fOutput, 1.15f, false) && pass(box, fOutput, scratch, 0.85f, false) &&
               pass(box, scratch, fOutput, 1.0f, alpha);
    }
    // Standard comes here, as would an unknown quality, whose radius SetRadius leaves without a
    // factor.
    default: return pass(std::type_identity<VariablePWTriangleBlur>(), fSource, fOutput, 1.0f, alpha);
    }
}

// ---------------------------------------------------------------- the effect

SpotBlurFilter::SpotBlurFilter() : KIVSpotFilter(CatalogueRowOf(kSpotBlurFilterId), BlurTraits(), BlurDefaults()) {
    DescribeClassOnce();
}

const EffectParamTable& SpotBlurFilter::GetEffectTable() { return Table(); }

const int32_t* SpotBlurFilter::GetCompactViewParamIds() { return kCompactIds; }

void SpotBlurFilter::AddEffectHandles(ContainerOverlay& container, OverlayPoint centre) {
    container.AddSliderHandle(kBlurAmountId, 0xFF20C020u, -15.0f, -1, centre);
}

int32_t SpotBlurFilter::RenderEffect(PixWorld* source, PixWorld* output) {
    const int32_t a = GetPopup(kApplyChooserId);
    // The two flags ask for the chooser before and after the blur; kBothEffect sets both, and a
    // value other than these three sets neither.
    return RenderWithChooserBeforeAndAfter(
        source, output, a == kPreEffect || a == kBothEffect, a == kPostEffect || a == kBothEffect,
        [this](const XGWorld& input, XGWorld& out, ChannelProcessMap*) {
            Host* host = GetCurrentHost();
            SpotBlurParams params = host ? SpotBlurParams(*host) : SpotBlurParams();
            // The size is that of the output, which the radius and the shape are scaled to;
            // without a key frame the parameters stay as constructed.
            if (KeyFrame* k = GetKeyFrame()) params.Read(*k, out.GetWidth(), out.GetHeight());
            SpotBlurRenderer(host, GetKeyFrame(), input, out, params).Render();
        });
}

KIV_REGISTER_EFFECT(SpotBlurFilter, kSpotBlurFilterId);

}  // namespace SpotBlurFilterNS
KIV_END_DEPTH
