#include "effects/transitions/Twister.h"

#include <algorithm>
#include <cmath>

#include "BackEnd/Blend/BlendOps.h"
#include "BackEnd/Renderers/RendererBases.h"
#include "BackEnd/Sampling/WorldSampler.h"
#include "XPlatform/Classes/PixWorld.h"
#include "effects/distort/DistortFrame.h"
#include "effects/framework/RowRunner.h"
#include "overlays/ContainerOverlay.h"
#include "platform/KernelPath.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH
namespace TwisterFilterNS {

namespace {

constexpr float kPi = 3.14159265358979f;

// The face shading: the front darkens toward black by f, the back lightens
// toward white by g.
inline void Darken(Pixel& p, float f) {
    if (f >= 1.0f) return;
    if (f <= 0.0f) {
        p.r = p.g = p.b = 0;
        return;
    }
    p.r = Channel(int32_t(float(p.r) * f + 0.5f));
    p.g = Channel(int32_t(float(p.g) * f + 0.5f));
    p.b = Channel(int32_t(float(p.b) * f + 0.5f));
}

inline void Lighten(Pixel& p, float g) {
    if (g <= 0.0f) return;
    const int32_t white = int32_t(kWhite);
    if (g >= 1.0f) {
        p.r = p.g = p.b = Channel(white);
        return;
    }
    p.r = Channel(int32_t(p.r) + int32_t(float(white - int32_t(p.r)) * g + 0.5f));
    p.g = Channel(int32_t(p.g) + int32_t(float(white - int32_t(p.g)) * g + 0.5f));
    p.b = Channel(int32_t(p.b) + int32_t(float(white - int32_t(p.b)) * g + 0.5f));
}

}  // namespace

void RenderTwister(Host* host, const XGWorld& source, XGWorld& target, const TwisterSettings& t) {
    if (t.p < 0.00001f) {
        source.CopyTo(target);
        return;
    }
    const XGWorld* back = t.backside && t.backside->HasPixels() ? t.backside : nullptr;
    if (t.p > 0.99999f && back && back->GetWidth() == target.GetWidth() && back->GetHeight() == target.GetHeight()) {
        back->CopyTo(target);
        return;
    }
    const float ct = std::cos(t.theta), st = std::sin(t.theta);
    // The frame in full-resolution units and its extent across (s) and
    // along (q) the axis.
    const float W = float(int32_t(float(source.GetWidth()) / t.fx)), H = float(int32_t(float(source.GetHeight()) / t.fy));
    float sMin = 0, sMax = 0, qMin = 0, qMax = 0;
    bool first = true;
    for (const float x : {0.0f, W})
        for (const float y : {0.0f, H}) {
            const float dx = x - t.cx, dy = y - t.cy;
            const float s = dx * ct + dy * st, q = dy * ct - dx * st;
            sMin = first ? s : std::min(sMin, s);
            sMax = first ? s : std::max(sMax, s);
            qMin = first ? q : std::min(qMin, q);
            qMax = first ? q : std::max(qMax, q);
            first = false;
        }
    const float A = 2.0f / (sMax - sMin), K = qMax - qMin;
    float ox = 0.0f, oy = 0.0f;
    if (back) {
        ox = (float(back->GetWidth()) / t.fx - W) * 0.5f;
        oy = (float(back->GetHeight()) / t.fy - H) * 0.5f;
    }
    const WorldSampler frontSampler(source, 0);
    WorldSampler backSampler;
    if (back) backSampler = WorldSampler(*back, 0);
    std::unique_ptr<AreaResample> frontArea, backArea;
    if (t.highQuality) {
        frontArea = std::make_unique<AreaResample>(host, &source, true);
        if (back) backArea = std::make_unique<AreaResample>(host, back, true);
    }
    const float shift = K * (1.0f - 2.0f * t.p);
    const Pixel clear{0, 0, 0, 0};
    // Without high quality, on the vector paths, the bilinear reads go in
    // runs through the samplers' row form, a run for each face, and the
    // shading follows; the portable path reads them one by one.
    const bool inRuns = !t.highQuality && kivsimd::UsesAVX2(kivsimd::ActiveKernelPath());
    RunRows(host, source, target, [&](const Pixel* in, Pixel* out, int32_t width, int32_t i) {
        const float dy = float(i) / t.fy - t.cy;
        constexpr int32_t kRun = 64;
        struct Run {
            float x[kRun], y[kRun], shade[kRun];
            int32_t column[kRun];
            int32_t count = 0;
        } runs[2];
        Pixel sampled[kRun];
        const auto flush = [&](int32_t face) {
            Run& r = runs[face];
            (face == 0 ? frontSampler : backSampler).SampleBilinearRowF(r.x, r.y, r.count, sampled);
            for (int32_t n = 0; n < r.count; ++n) {
                Pixel q = sampled[n];
                if (t.shading) {
                    if (face == 0)
                        Darken(q, 1.0f - r.shade[n]);
                    else
                        Lighten(q, -r.shade[n]);
                }
                out[r.column[n]] = q;
            }
            r.count = 0;
        };
        for (int32_t j = 0; j < width; ++j) {
            const float dx = float(j) / t.fx - t.cx;
            const float s = dx * ct + dy * st, q = dy * ct - dx * st;
            const float r = q - qMin + shift;
            if (r >= K) {
                out[j] = in[j];
                continue;
            }
            float U = -1.0f;
            if (r > 0.0f) {
                const float c = std::cos(kPi * r / K);
                const float w = std::fabs(c) >= 0.001f ? -c : 0.001f;
                U = 1.0f / w;
                if (U == 1.0f) {
                    out[j] = in[j];
                    continue;
                }
            }
            const bool front = U > 0.0f;
            if (!front) {
                if (!back) {
                    out[j] = clear;
                    continue;
                }
                U = -U;
            }
            float X = t.cx - q * st + U * s * ct, Y = t.cy + q * ct + U * s * st;
            if (!front) {
                X += ox;
                Y += oy;
            }
            X *= t.fx;
            Y *= t.fy;
            if (inRuns) {
                Run& r = runs[front ? 0 : 1];
                r.x[r.count] = X;
                r.y[r.count] = Y;
                r.shade[r.count] = t.shading ? (1.0f - 1.0f / U) * s * A * 3.0f : 0.0f;
                r.column[r.count] = j;
                if (++r.count == kRun) flush(front ? 0 : 1);
                continue;
            }
            Pixel p;
            if (t.highQuality) {
                const float rx = std::min(std::fabs((1.0f - U) * ct) + 0.5f, 64.0f);
                const float ry = std::min(std::fabs((1.0f - U) * st) + 0.5f, 64.0f);
                (front ? frontArea : backArea)->SampleBox(X + 0.5f, Y + 0.5f, rx, ry, p);
            } else {
                p = (front ? frontSampler : backSampler).SampleBilinearF(X, Y);
            }
            if (t.shading) {
                const float shade = (1.0f - 1.0f / U) * s * A * 3.0f;
                if (front)
                    Darken(p, 1.0f - shade);
                else
                    Lighten(p, -shade);
            }
            out[j] = p;
        }
        for (int32_t face = 0; face < 2; ++face)
            if (runs[face].count > 0) flush(face);
    });
}

TwisterFilter::TwisterFilter() : WipeFilter(CatalogueRowOf(kTwisterFilterId)) { DescribeClassOnce(); }

const EffectParamTable& TwisterFilter::GetEffectTable() {
    using namespace kivparams;
    static const EffectParamTable kTable = [] {
        kivtrans::Decls rows = kivtrans::AnimationRows();
        // "Percent Done" holds a fraction here.
        rows.back() = kivdistort::SliderVariant(kPercentDoneId, "Percent Done", {0, 1}, {0, 1}, 0.0f, 2);
        rows.back().row.flags = kRowHostFlag800;
        kivparams::ParamDecl backside = kivtrans::RevealRow(kBacksideId);
        backside.row.name = "Backside";
        const kivtrans::Decls own = {backside,
                                     Checkbox(kShadingId, "Shading", "", true),
                                     kivdistort::Point(kCenterId, "Center", 0.5f, 0.5f),
                                     kivdistort::Angle(kAxisId, "Axis", -120.0f),
                                     Checkbox(kUseBackgroundId, "Use Colored Background", "", true),
                                     Colour(kBackgroundColorId, "Background Color", 0xFF7F7F7Fu)},
                              shadow = kivtrans::DropShadowRows();
        return kivtrans::WipeTable(CatalogueRowOf(kTwisterFilterId).effectName, {&rows, &own, &shadow});
    }();
    return kTable;
}

const int32_t* TwisterFilter::GetCompactViewParamIds() {
    static const int32_t kIds[] = {kAnimationModeId, kPercentDoneId, kBacksideId, kShadingId, kCenterId, kAxisId,
                                   kAnimationTuningId, kHoldInId, kHoldOutId, kEaseInId, kEaseOutId, kViewEaseCurveId,
                                   kAnimationTuningEndId, kDropShadowOnId, kDropShadowGroupId, kDropShadowColorId,
                                   kDropShadowStrengthId, kDropShadowDirectionId, kDropShadowDistanceId,
                                   kDropShadowSoftnessId, kDropShadowGroupEndId, -1};
    return kIds;
}

int32_t TwisterFilter::HandleUserChangedSupervisorParameter() {
    if (const int32_t error = PrepareParamUpdate(); error != 0) return error;
    const bool pctDone = GetPopup(kAnimationModeId) == 1;
    SetParamEnabled(kPercentDoneId, "Percent Done", pctDone, true);
    SetParamEnabled(kBackgroundColorId, "Background Color", GetCheckbox(kUseBackgroundId), false);
    fWipe.AutoAnimationHelper::EnableControls(!pctDone, false);
    fWipe.DropShadowHelper::EnableControls(GetCheckbox(kDropShadowOnId));
    SetParamEnabled(kBacksideId, "Layer to Reveal", !HasTwoInputs(), true);
    return 0;
}

void TwisterFilter::AddWipeHandles(ContainerOverlay& overlay) {
    if (GetPopup(kAnimationModeId) == 1)
        overlay.AddSliderHandle(kPercentDoneId, kivtrans::kHandleRed, 0.0f, -1, kFrameCentre);
    overlay.AddRotationHandle(kAxisId, 0.0f, kivtrans::kHandleBlue, 0, -1);
}

int32_t TwisterFilter::RenderEffect(PixWorld* source, PixWorld* output) {
    if (HostWantsStop()) return kShellErrCancelled;
    ComputeWipePercentDone(true, false, true, false, true);
    const RevealScope scope{*this};
    TwisterSettings t;
    Host* host = GetCurrentHost();
    const BaseGenericXYParams scales = host ? BaseGenericXYParams(*host) : BaseGenericXYParams();
    t.fx = scales.fScaleX > 0.0f ? scales.fScaleX : 1.0f;
    t.fy = scales.fScaleY > 0.0f ? scales.fScaleY : 1.0f;
    t.shading = GetParamValue(kShadingId) != 0;
    t.cx = ReadParamFloat(kCenterId) * float(output->GetWidth()) / t.fx;
    t.cy = ReadParamFloat(kCenterId + 1) * float(output->GetHeight()) / t.fy;
    t.theta = (ReadParamFloat(kAxisId) + 180.0f) * kPi / 180.0f;
    t.p = 1.0f - ReadParamFloat(kPercentDoneId) * 0.01f;
    t.highQuality = host && host->GetQuality() == 2;
    // The backside: the incoming clip, or the "Backside" layer at the
    // source's size.
    t.backside = ObtainReveal(*source);
    fWipe.PrepareTarget(*output);
    RenderTwister(host, *source, *fWipe.GetTarget(), t);
    if (ShellStatus() != 0) return ShellStatus();
    fWipe.RenderShadow();
    if (HostWantsStop()) return kShellErrCancelled;
    if (GetParamValue(kUseBackgroundId) != 0) FlattenOnColor(*output, GetParamValue(kBackgroundColorId));
    if (GetParamValue(kAnimationModeId) == 0) fWipe.DrawEaseCurve(*output);
    return ShellStatus();
}

KIV_REGISTER_EFFECT(TwisterFilter, kTwisterFilterId);

}  // namespace TwisterFilterNS
KIV_END_DEPTH
