#include "effects/edges/GradientBlur.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "BackEnd/Blend/BlendOps.h"
#include "BackEnd/Blur/VariableBlur.h"
#include "BackEnd/HostServices/Host.h"
#include "BackEnd/KeyFrames/KeyFrame.h"
#include "BackEnd/Maps/ProcessMap.h"
#include "XPlatform/Classes/PixWorld.h"
#include "XPlatform/Classes/XGWorld.h"
#include "imaging/world/Composite.h"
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

// The blur-amount alpha of the matte (l / B) and key (1 - l / B) modes.
inline Channel ModulatedAlpha(int32_t alpha, float l, float inverseB, bool matte) {
    const float f = matte ? l * inverseB : 1.0f - l * inverseB;
    return ClampChannel(int32_t(float(alpha) * f + 0.5f));
}

enum : int32_t { kModeBlur = 0, kModeAlphaOnly = 3 };

class GradientBlurPass final : public BaseGenericXYPass {
public:
    GradientBlurPass(Host* host, const GradientBlurParams& params, const XGWorld& from, XGWorld& to,
                     const VariablePWBlur* blur, float passScale, bool modulate, int32_t mode)
        : BaseGenericXYPass(host, &params, &to), fP(params), fFrom(from), fTo(to), fBlur(blur),
          fPassScale(passScale), fModulate(modulate), fMode(mode) {}

    void RenderRect(const Rect& rect, int32_t) override {
        const int32_t top = std::max<int32_t>(rect.top, 0);
        const int32_t bottom = std::min<int32_t>({int32_t(rect.bottom), fTo.GetHeight(), fFrom.GetHeight()});
        const EaseCubic ease = MakeEaseCubic(fP.ease, fP.ease);
        const float b = std::max(fP.maximumRadius, kRampEpsilon);
        const float inverseB = 1.0f / b;
        const int32_t width = std::min(fTo.GetWidth(), fFrom.GetWidth());
        const float sx = fP.fScaleX * fPassScale * 65536.0f;
        const float sy = fP.fScaleY * fPassScale * 65536.0f;
        const bool matte = fP.matte;
        for (int32_t i = top; i < bottom; ++i) {
            if (i % 16 == 0 && AskedToStop(fHost)) return;
            const Pixel* in = fFrom.GetRow(i).row;
            Pixel* out = fTo.GetRow(i).row;
            for (int32_t j = 0; j < width; ++j) {
                const float l = Radius(ease, b, i, j);
                const Pixel p = in[j];
                if (fMode == kModeAlphaOnly) {
                    out[j] = p;
                    out[j].a = ModulatedAlpha(p.a, l, inverseB, matte);
                    continue;
                }
                Pixel o = p;
                if (l > 0.001f) {
                    fBlur->Sample(o, j, i, int32_t(l * sx), int32_t(l * sy));
                    if (!fP.blurAlpha) o = KeepAlpha(o, p.a);
                }
                if (fModulate) o.a = ModulatedAlpha(o.a, l, inverseB, matte);
                out[j] = o;
            }
        }
    }

private:
    float Radius(const EaseCubic& ease, float b, int32_t i, int32_t j) const {
        float c;
        if (fP.replaceGeometry) {
            const bool inside = i < fP.map->GetHeight() && j < fP.map->GetWidth();
            c = inside ? float(fP.map->GetRow(i)[j]) * fP.cycle.span / 1024.0f : 0.0f;
        } else {
            const float x = float(j) * fP.fInvScaleX - fP.originX;
            const float y = float(i) * fP.fInvScaleY - fP.originY;
            c = fP.geometry == 1 ? x * x + y * y : y * fP.sine + x * fP.cosine;
        }
        float l = fP.RadiusAtPosition(ease, fP.cycle.Map(c));
        if (fP.inverse) l = b - l;
        if (fP.multiplyAmount) {
            const bool inside = i < fP.map->GetHeight() && j < fP.map->GetWidth();
            l = l * float(inside ? fP.map->GetRow(i)[j] : 0) / 1024.0f;
        }
        return l;
    }

    // The blurred colours over the input's alpha a: premultiplied by their
    // own alpha, limited to a and divided by it.
    static Pixel KeepAlpha(const Pixel& o, int32_t a) {
        if (a <= 0) return Pixel{0, 0, 0, 0};
        auto channel = [&](int32_t c) {
            const int32_t premultiplied = std::min(pixel_detail::MulWhiteRounded(c, o.a), a);
            return blend_detail::DivideByAlpha(premultiplied, a);
        };
        return Pixel{channel(o.b), channel(o.g), channel(o.r), Channel(a)};
    }

    const GradientBlurParams& fP;
    const XGWorld& fFrom;
    XGWorld& fTo;
    const VariablePWBlur* fBlur;
    float fPassScale;
    bool fModulate;
    int32_t fMode;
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
    const bool alpha = fParams.matte || fParams.key;
    if (!(m > 0.01f)) {
        if (!alpha) {
            fInput.CopyTo(fOutput);
            return true;
        }
        return RunAlphaOnly();
    }
    const float rx = m * fParams.fScaleX, ry = m * fParams.fScaleY;
    switch (fParams.quality) {
    case kQualityFast: return RunPass(fInput, 1.0f, alpha, rx, ry);
    case kQualityBest:
        if (!RunPass(fInput, 1.15f, false, 1.15f * rx, 1.15f * ry)) return false;
        if (!RunPass(fOutput, 0.85f, false, 0.85f * rx, 0.85f * ry)) return false;
        return RunPass(fOutput, 1.0f, alpha, rx, ry);
    default:
        if (!RunPass(fInput, 1.15f, false, 1.15f * rx, 1.15f * ry)) return false;
        return RunPass(fOutput, 0.85f, alpha, 0.85f * rx, 0.85f * ry);
    }
}

bool GradientBlurRenderer::RunPass(const XGWorld& from, float passScale, bool modulate, float rx, float ry) {
    VariablePWBoxBlur blur(nullptr, from, int32_t(std::ceil(rx)), int32_t(std::ceil(ry)), fParams.layerEdge == 1);
    blur.Build();
    if (AskedToStop(GetHost())) return false;
    GradientBlurPass pass(GetHost(), fParams, from, fOutput, &blur, passScale, modulate, kModeBlur);
    GenericXYProcess process(GetHost(), &fParams, &fOutput, false, fBandCount);
    process.Process(&pass, kXYRowRects);
    return !process.IsAborted() && !AskedToStop(GetHost());
}

bool GradientBlurRenderer::RunAlphaOnly() {
    GradientBlurPass pass(GetHost(), fParams, fInput, fOutput, nullptr, 1.0f, true, kModeAlphaOnly);
    GenericXYProcess process(GetHost(), &fParams, &fOutput, false, fBandCount);
    process.Process(&pass, kXYRowRects);
    return !process.IsAborted() && !AskedToStop(GetHost());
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
    if (HostWantsStop()) return kShellErrCancelled;
    if (ApplyPixelChooser(source, output, true)) return ShellStatus();
    if (HostWantsStop()) return kShellErrCancelled;
    const int32_t a = GetPopup(kivedges::kApplyChooserId);
    ChannelProcessMap* map = GetChooserMixMap();
    const bool pre = map && (a == kPreEffect || a == kPreAndPost);
    const bool post = map && (a == kPostEffect || a == kPreAndPost);

    // Only the chosen pixels take part in the blur.
    std::unique_ptr<PixWorld> preWorld;
    if (pre) {
        preWorld = std::make_unique<PixWorld>(source->GetWidth(), source->GetHeight());
        if (!preWorld->HasPixels()) throw int32_t(4);
        CopyThroughProcessMap(map, *source, *preWorld);
    }
    GradientBlurValues values;
    if (KeyFrame* k = GetKeyFrame()) values.Read(*k);
    Host* host = GetCurrentHost();
    GradientBlurParams params = host ? GradientBlurParams(*host) : GradientBlurParams();
    params.Derive(values, output->GetWidth(), output->GetHeight());
    if (map && a == kReplaceGeometry) {
        params.map = map;
        params.replaceGeometry = true;
    } else if (map && a == kMultiplyAmount) {
        params.map = map;
        params.multiplyAmount = true;
    }
    GradientBlurRenderer renderer(host, GetKeyFrame(), pre ? *preWorld : *source, *output, params);
    renderer.Render();
    if (HostWantsStop()) return kShellErrCancelled;

    MixOriginal(*source, *output, post);
    if (pre) {
        // The blurred chosen pixels laid over the source.
        output->CopyTo(*preWorld);
        CompositeOver(*source, *output, *preWorld, host);
    }
    return ShellStatus();
}

KIV_REGISTER_EFFECT(GradientBlurFilter, kGradientBlurFilterId);

}  // namespace GradientBlurFilterNS
KIV_END_DEPTH
