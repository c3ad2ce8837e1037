#include "effects/edges/GradientBlur.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "BackEnd/Blend/BlendOps.h"
#include "BackEnd/HostServices/Host.h"
#include "BackEnd/KeyFrames/KeyFrame.h"
#include "BackEnd/Maps/ProcessMap.h"
#include "XPlatform/Classes/XGWorld.h"
#include "effects/edges/VariableRadiusBlur.h"
#include "overlays/ContainerOverlay.h"
#include "shell/AEHost.h"
#include "overlays/GradientWidget.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH
namespace GradientBlurFilterNS {

namespace {

using kivedges::AskedToStop;
using kivedges::FramePoint;
using kivedges::Slider;
using namespace PowerRampFilterNS;

const kivparams::ParamDecl kOwnParams[] = {
    kivparams::Popup(kQualityId, "Blur Quality", "Fast|Standard|Best", kQualityStandard),
    kivedges::Checkbox(kBlurAlphaId, "Blur Alpha", true),
    Slider(kBlurScaleId, "Blur Scale", {0, 1000}, {0, 400}, 100.0f),
    kivparams::Popup(kGeometryId, "Gradient Mode", "Linear|Radial", 0),
    kivparams::GroupStart(kCyclingGroupId, "Gradient Cycling"),
    Slider(kStretchId, "Gradient Stretch", {-100, 100}, {-100, 100}, 0.0f),
    kivparams::Popup(kCycleId, "Gradient Cycle", "None|Mirror|Repeat", 0),
    kivedges::CycleAngle(kPhaseId, "Cycle Phase", 0.0f),
    kivparams::GroupEnd(kCyclingGroupEndId),
    Slider(kivedges::kEaseId, "Gradient Ease", {-100, 100}, {-100, 100}, 0.0f),
    FramePoint(kPosition1Id, "Position 1", 0.3f, 0.5f),
    Slider(kAmount1Id, "Pos 1 Blur Amount", {0, 200}, {0, 200}, 20.0f),
    FramePoint(kPosition2Id, "Position 2", 0.45f, 0.5f),
    Slider(kAmount1Id + 1, "Pos 2 Blur Amount", {0, 200}, {0, 200}, 0.0f),
    FramePoint(kPosition3Id, "Position 3", 0.55f, 0.5f),
    Slider(kAmount1Id + 2, "Pos 3 Blur Amount", {0, 200}, {0, 200}, 0.0f),
    FramePoint(kPosition4Id, "Position 4", 0.7f, 0.5f),
    Slider(kAmount1Id + 3, "Pos 4 Blur Amount", {0, 200}, {0, 200}, 10.0f),
    FramePoint(kOffsetId, "Offset", 0.5f, 0.5f),
    kivparams::Popup(kLayerEdgeId, "Layer Edge", "Mirror|Transparent", 0),
    kivparams::Popup(kCompositingId, "Compositing",
                     "Blur|Inverse Blur|Matte Blur|Matte Inverse Blur|Key Blur|Key Inverse Blur", kBlur),
    kivparams::Popup(kivedges::kApplyChooserId, "Apply PixelChooser",
                     "Pre Effect|Post Effect|Pre and Post Effect|Multiply Blur Amount|Replace Geometry", kPreAndPost),
};

const EffectParamTable& Table() {
    static const EffectParamTable kTable =
        kivedges::EdgeTableBuilder(CatalogueRowOf(kGradientBlurFilterId).effectName, true)
            .Add(kOwnParams)
            .Mix()
            .Tracker()
            .Chooser(false)
            .Build();
    return kTable;
}

constexpr int32_t kCompactIds[] = {kQualityId,    kBlurScaleId,  kGeometryId,   kivedges::kEaseId, kPosition1Id,
                                   kAmount1Id,    kPosition2Id,  kAmount1Id + 1, kPosition3Id,    kAmount1Id + 2,
                                   kPosition4Id,  kAmount1Id + 3, kOffsetId,     kLayerEdgeId,    kCompositingId,
                                   kMixWithOriginalId, -1};

// The radius of Gradient Blur at a pixel: the ramp's radius, inverted and
// weighted by the chooser's map as the compositing and the chooser ask.
struct GradientRadius {
    const GradientBlurParams& p;
    auto Band() const {
        return [this, ease = MakeEaseCubic(p.ease, p.ease)](int32_t i, int32_t j, float b) {
            float c;
            if (p.replaceGeometry) {
                const bool inside = i < p.map->GetHeight() && j < p.map->GetWidth();
                c = inside ? float(p.map->GetRow(i)[j]) * p.cycle.span / 1024.0f : 0.0f;
            } else {
                const float x = float(j) * p.fInvScaleX - p.originX;
                const float y = float(i) * p.fInvScaleY - p.originY;
                c = p.geometry == 1 ? x * x + y * y : y * p.sine + x * p.cosine;
            }
            float l = p.RadiusAtPosition(ease, p.cycle.Map(c));
            if (p.inverse) l = b - l;
            if (p.multiplyAmount) {
                const bool inside = i < p.map->GetHeight() && j < p.map->GetWidth();
                l = l * float(inside ? p.map->GetRow(i)[j] : 0) / 1024.0f;
            }
            return l;
        };
    }
};

}  // namespace

GradientBlurValues::GradientBlurValues() {
    const float x[4] = {0.3f, 0.45f, 0.55f, 0.7f};
    for (int32_t k = 0; k < 4; ++k) points[k][0] = x[k];
}

void GradientBlurValues::Read(KeyFrame& k) {
    RampGeometryValues::Read(k);
    quality = k.GetInt(kQualityId);
    blurAlpha = k.GetInt(kBlurAlphaId) != 0;
    blurScale = k.GetFloat(kBlurScaleId);
    for (int32_t i = 0; i < 4; ++i) amounts[i] = k.GetFloat(uint32_t(kAmount1Id + i));
    layerEdge = k.GetInt(kLayerEdgeId);
    compositing = k.GetInt(kCompositingId);
}

void GradientBlurParams::Derive(const GradientBlurValues& v, int32_t width, int32_t height) {
    float x[4], y[4];
    RampStopPoints(v.points, v.offset, width, height, fInvScaleX, fInvScaleY, x, y);
    originX = x[0];
    originY = y[0];
    geometry = v.geometry;
    layerEdge = v.layerEdge;
    const int32_t c = v.compositing;
    inverse = c == kInverseBlur || c == kMatteInverseBlur || c == kKeyInverseBlur;
    matte = c == kMatteBlur || c == kMatteInverseBlur;
    key = c == kKeyBlur || c == kKeyInverseBlur;
    quality = v.quality;
    blurAlpha = v.blurAlpha;
    cycle = v.Cycle();
    ease = v.easePercent * 0.01f;

    // Radii are meant for a 648 x 486 frame and scale with the frame.
    const float w = float(width), h = float(height);
    const float base = 0.5f * std::sqrt(w * h * fInvScaleX * fInvScaleY * 3.1753289e-6f);
    float q = v.blurScale * 0.01f;
    if (quality == kQualityFast) q *= 1.3f;
    else if (quality == kQualityBest) q *= 0.869576f;
    if ((matte || key) && q < 0.0001f) q = 0.00001f;
    float r[4];
    for (int32_t k = 0; k < 4; ++k) r[k] = std::min(v.amounts[k] * base * q, std::min(w, h));
    if (cycle.mode == kCycleRepeat) r[3] = r[0];

    float p[4];
    RampPositions(x, y, geometry, true, p, sine, cosine);
    SortStops(p, r);
    maximumRadius = 0.0f;
    for (int32_t k = 0; k < 4; ++k) {
        positions[k] = p[k];
        radii[k] = r[k];
        maximumRadius = std::max(maximumRadius, r[k]);
    }
    cycle.span = positions[3] - positions[0];
    cycle.inverseSpan = cycle.span != 0.0f ? 1.0f / cycle.span : 0.0f;
    cycle.phase *= cycle.span;
    for (int32_t k = 0; k < 3; ++k) {
        const float l = positions[k + 1] - positions[k];
        inverseSegments[k] = l < kRampEpsilon ? kRampHuge : 1.0f / l;
    }
}

float GradientBlurParams::RadiusAtPosition(const EaseCubic& easeCubic, float d) const {
    if (!(d > positions[0])) return radii[0];
    int32_t k;
    if (d <= positions[1]) k = 0;
    else if (d <= positions[2]) k = 1;
    else if (d <= positions[3]) k = 2;
    else return radii[3];
    float e = easeCubic(1.0f - (positions[k + 1] - d) * inverseSegments[k]);
    e = e > 0.0f ? std::min(e, 1.0f) : 0.0f;
    return (1.0f - e) * radii[k] + e * radii[k + 1];
}

// ---------------------------------------------------------------- renderer

GradientBlurRenderer::GradientBlurRenderer(Host* host, KeyFrame* keyFrame, const XGWorld& input, XGWorld& output,
                                           const GradientBlurParams& params, int32_t bandCount)
    : BaseRenderer(host, keyFrame), fInput(input), fOutput(output), fParams(params), fBandCount(bandCount) {}

bool GradientBlurRenderer::Render() {
    if (!fInput.HasPixels() || !fOutput.HasPixels()) return true;
    const float m = fParams.maximumRadius;
    const GradientRadius radius{fParams};
    kivedges::VariableBlurStep step;
    step.matte = fParams.matte;
    step.blurAlpha = fParams.blurAlpha;
    step.maximum = m;
    const bool alpha = fParams.matte || fParams.key;
    if (!(m > 0.01f)) {
        if (!alpha) {
            fInput.CopyTo(fOutput);
            return true;
        }
        return kivedges::RunAlphaOnlyPass(GetHost(), fParams, radius, fInput, fOutput, step, fBandCount);
    }
    const bool transparent = fParams.layerEdge == 1;
    auto pass = [&](const XGWorld& from, float scale, bool modulate) {
        step.passScale = scale;
        step.modulate = modulate;
        return kivedges::RunVariableRadiusPass<VariablePWBoxBlur>(GetHost(), fParams, radius, from, fOutput, step,
                                                                  scale * m * fParams.fScaleX,
                                                                  scale * m * fParams.fScaleY, transparent, fBandCount);
    };
    switch (fParams.quality) {
    case kQualityFast: return pass(fInput, 1.0f, alpha);
    case kQualityBest: return pass(fInput, 1.15f, false) && pass(fOutput, 0.85f, false) && pass(fOutput, 1.0f, alpha);
    default: return pass(fInput, 1.15f, false) && pass(fOutput, 0.85f, alpha);
    }
}

// ---------------------------------------------------------------- the effect

GradientBlurFilter::GradientBlurFilter() : KIVRampFilter(CatalogueRowOf(kGradientBlurFilterId), 0) {
    DescribeClassOnce();
}

const EffectParamTable& GradientBlurFilter::GetEffectTable() { return Table(); }

const int32_t* GradientBlurFilter::GetCompactViewParamIds() { return kCompactIds; }

int32_t GradientBlurFilter::HandleUserChangedSupervisorParameter() {
    const int32_t result = KIVRampFilter::HandleUserChangedSupervisorParameter();
    if (!CanUpdateControls()) return result;
    if (result != 0) return result;
    const int32_t cycle = GetPopup(kCycleId);
    EnableParam(kPhaseId, cycle != kCycleNone);
    EnableParam(kAmount1Id + 3, cycle != kCycleRepeat);
    EnableParam(kivedges::kApplyChooserId, GetPopup(kPCModeId) != 0);
    return 0;
}

int32_t GradientBlurFilter::RenderEffect(PixWorld* source, PixWorld* output) {
    const int32_t a = GetPopup(kivedges::kApplyChooserId);
    return RenderWithChooserBeforeAndAfter(
        source, output, a == kPreEffect || a == kPreAndPost, a == kPostEffect || a == kPreAndPost,
        [this, a](const XGWorld& input, XGWorld& out, ChannelProcessMap* map) {
            GradientBlurValues values;
            if (KeyFrame* k = GetKeyFrame()) values.Read(*k);
            Host* host = GetCurrentHost();
            GradientBlurParams params = host ? GradientBlurParams(*host) : GradientBlurParams();
            params.Derive(values, out.GetWidth(), out.GetHeight());
            if (map && a == kReplaceGeometry) {
                params.map = map;
                params.replaceGeometry = true;
            } else if (map && a == kMultiplyAmount) {
                params.map = map;
                params.multiplyAmount = true;
            }
            GradientBlurRenderer(host, GetKeyFrame(), input, out, params).Render();
        });
}

KIV_REGISTER_EFFECT(GradientBlurFilter, kGradientBlurFilterId);

}  // namespace GradientBlurFilterNS
KIV_END_DEPTH
