#include "effects/transitions/ScaleWipes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "BackEnd/Blend/BlendOps.h"
#include "BackEnd/KeyFrames/KeyFrame.h"
#include "BackEnd/Maps/ProcessMap.h"
#include "BackEnd/Sampling/WorldSampler.h"
#include "XPlatform/Classes/PixWorld.h"
#include "effects/distort/DistortFrame.h"
#include "effects/framework/RowRunner.h"
#include "overlays/ContainerOverlay.h"
#include "params/FrameworkIds.h"
#include "platform/KernelPath.h"
#include "shell/registry/EffectCatalogue.h"

#if KIV_HAVE_AVX2_PATH
#include <immintrin.h>
#endif

KIV_BEGIN_DEPTH

namespace RadialScaleWipeFilterNS {

namespace {

constexpr float kPi = 3.14159265358979f;

// "Undistort" of the scale wipes: up to 60 %.
kivparams::ParamDecl ScaleUndistort() {
    return kivparams::Slider(kivdistort::kUndistortParamId, "Undistort", {-1000, 60}, {-500, 60}, 0, 1);
}

kivparams::ParamDecl Radius(float defaultValue) {
    return kivparams::Slider(kRadiusId, "Radius", {0, 10000}, {0, 300}, defaultValue, 1);
}

kivparams::ParamDecl Stretch() { return kivparams::Slider(kStretchId, "Stretch", {1, 10000}, {1, 500}, 100, 1); }

kivparams::ParamDecl Center() { return kivdistort::Point(kWipeCenterId, "Center", 0.5f, 0.5f); }

}  // namespace

// ---------------------------------------------------------------- renderer

RadialScaleWipeRenderer::RadialScaleWipeRenderer(Host* host, KeyFrame* keyFrame, XGWorld* source, XGWorld* target,
                                                 bool rectangular)
    : BaseKIVRenderer(host, keyFrame, source, target, false), fRectangular(rectangular) {
    fUndistort = Param(kivdistort::kUndistortParamId) * 0.01f;
    fShape = Param(kShapeId) * 0.01f;
    fShapeAngle = Param(kRotateShapeId) * kPi / 180.0f;
    fRotated = std::fabs(fShapeAngle) > 0.00001f;
    fCos = std::cos(fShapeAngle);
    fSin = std::sin(fShapeAngle);
    fBandDivisor = Param(kBandDivisorId) * 0.01f;
    fAspect = fPixelAspect > 0.0f ? fPixelAspect : 1.0f;
}

void RadialScaleWipeRenderer::Render() {
    fP = 1.0f - Param(kPercentDoneId) * 0.01f;
    fInverted = fKeyFrame && fKeyFrame->GetInt(kInvertId) != 0 ? 1 : 0;
    const float a = fAspect;
    const float width = float(fDestWidth), height = float(fDestHeight);
    fCx = width * a * Param(kWipeCenterId);
    fCy = height * Param(kWipeCenterId + 1);
    const float t = Param(kStretchId) * 0.01f;
    if (t > 1.001f) {
        fStretchX = true;
        fXFactor = 1.0f / t;
        fXUnfactor = t;
    } else if (t < 0.999f) {
        fStretchY = true;
        fYFactor = t;
        fYUnfactor = 1.0f / t;
    }
    fXSampleScale = fXUnfactor / a;
    const float W = width * a, H = height;
    const bool manual = !fKeyFrame || fKeyFrame->GetInt(kAnimationModeId) == kManual;
    if (!manual) {
        if (fP == 0.0f) {
            fSource->CopyTo(*fDestination);
            return;
        }
        if (fP == 1.0f) return;
    }
    if (fInverted) fP = 1.0f - fP;
    float m;
    if (!manual) {
        float far = 0.0f;
        for (const float cx : {0.0f, W})
            for (const float cy : {0.0f, H}) far = std::max(far, std::hypot(cx - fCx, cy - fCy));
        m = fP * far;
    } else {
        m = width * a * Param(kRadiusId) * 0.01f;
    }
    const float m2 = m * m;
    fInner2 = m2;
    const float v = Param(kFoldId) * 0.01f * 0.707107f;
    fOuter2 = (1.0f + v) * fInner2;
    fFoldScale = 1.0f / (m2 * v);
    if (fRectangular) {
        if (fInverted)
            fInner2 *= fBandDivisor;
        else
            fOuter2 /= fBandDivisor;
    }
    if (fInverted) {
        const float c = m - 1.5f;
        fFadeBound = 1.707107f * c * c;
        if (c < 0.0f) fFadeBound = -fFadeBound;
        fFadeScale = 1.0f / (fOuter2 - fFadeBound);
    } else if (fRectangular) {
        fFadeBound = fInner2;
        const float r = std::sqrt(v * m2) + 1.5f;
        fInner2 = r * r;
        fFadeScale = 1.0f / (fFadeBound - fInner2);
    } else {
        fFadeBound = (m + 1.5f) * (m + 1.5f);
        fFadeScale = 1.0f / (fFadeBound - fInner2);
    }
    if (fDestWidth <= 0 || fDestHeight <= 0) return;
    // The fold ring averages boxes of up to 17 x 17 pixels.  They are summed
    // pixel by pixel (on vector lanes where the kernel path has them): a
    // summed table of the whole frame costs more to build, serially, than it
    // saves on boxes of this size, and the averages are the same to the bit.
    // The rows differ widely in cost (a row through the ring's top or bottom
    // crosses it along its whole width, one through the hole only twice), so
    // the frame goes out in as many bands as the pool takes: the threads
    // even out the load by taking the next band as they finish.
    KIVRenderProcess process(fHost, this, false, kMaxBands);
    process.Run();
}

void RadialScaleWipeRenderer::RenderLine(int32_t line, int32_t) {
    if (line < 0 || line >= fDestHeight) return;
    Pixel* out = fDestination->GetRow(line).row;
    const Pixel* in = line < fSourceHeight ? fSource->GetRow(line).row : nullptr;
    const int32_t columns = fDestWidth;
    const float y = float(line);
    float g = y - fCy;
    if (fStretchY) g *= fYFactor;
    const Pixel clear{0, 0, 0, 0};
    for (int32_t x = 0; x < columns; ++x) {
        float f = float(x) * fAspect - fCx;
        if (fStretchX) f *= fXFactor;
        float d2;
        if (fRectangular) {
            float fr = f, gr = g;
            if (fRotated) {
                fr = fCos * f + fSin * g;
                gr = fCos * g - fSin * f;
            }
            const float t = 2.0f * std::max(fr * fr, gr * gr);
            d2 = (fr * fr + gr * gr - t) * fShape + t;
        } else {
            d2 = f * f + g * g;
        }
        const Pixel self = in && x < fSourceWidth ? in[x] : clear;
        if (!fInverted) {
            if (d2 >= fOuter2) {
                out[x] = self;
                continue;
            }
            if (d2 <= fInner2) {
                out[x] = clear;
                continue;
            }
        } else {
            if (d2 <= fInner2) {
                out[x] = self;
                continue;
            }
            if (d2 >= fOuter2) {
                out[x] = clear;
                continue;
            }
        }
        const float k = fRectangular ? (d2 - fInner2) / (fOuter2 - fInner2) : (d2 - fInner2) * fFoldScale;
        const float l = 1.0f - (1.0f - k) * (1.0f - k);
        float py = (fCy * fYFactor + l * g) * fYUnfactor;
        float px = (fCx * fXFactor + l * f) * fXSampleScale;
        if (fUndistort != 0.0f) {
            py += (y - py) * fUndistort;
            px += (float(x) - px) * fUndistort;
        }
        Pixel p;
        if (fHighQuality) {
            const float rx = std::min(std::fabs((1.0f - l) * f) * 0.04f + 0.5f, 32.0f);
            const float ry = std::min(std::fabs((1.0f - l) * g) * 0.04f + 0.5f, 32.0f);
            SampleArea(px, py, rx, ry, p);
            float alpha = 1.0f;
            if (!fInverted && d2 < fFadeBound)
                alpha = 1.0f - (fFadeBound - d2) * fFadeScale;
            else if (fInverted && d2 > fFadeBound)
                alpha = (fOuter2 - d2) * fFadeScale;
            if (alpha < 1.0f) p.a = Channel(std::clamp(float(p.a) * std::max(alpha, 0.0f), 0.0f, float(kWhite)));
        } else {
            SamplePixel(px, py, p);
        }
        out[x] = p;
    }
}

// ---------------------------------------------------------------- Radial Scale Wipe

RadialScaleWipeFilter::RadialScaleWipeFilter() : WipeFilter(CatalogueRowOf(kRadialScaleWipeFilterId)) {
    DescribeClassOnce();
}

const EffectParamTable& RadialScaleWipeFilter::GetEffectTable() {
    using namespace kivparams;
    static const EffectParamTable kTable = [] {
        kivtrans::Decls animation = kivtrans::AnimationRows("Manual|Auto|Pct. Done");
        animation.front() = Popup(kAnimationModeId, "Animation", "Manual|Auto|Pct. Done", kAuto);
        // "Percent Done" holds a fraction here.
        animation.back() = kivdistort::SliderVariant(kPercentDoneId, "Percent Done", {0, 1}, {0, 1}, 0.0f, 2);
        animation.back().row.flags = kRowHostFlag800;
        animation.push_back(Checkbox(kInvertId, "Reverse Transition", "", false));
        const kivtrans::Decls own = {Center(),
                                     Radius(35),
                                     Stretch(),
                                     Slider(kFoldId, "Fold", {1, 10000}, {1, 500}, 100, 1),
                                     ScaleUndistort()},
                              shadow = kivtrans::DropShadowRows();
        return kivtrans::WipeTable(CatalogueRowOf(kRadialScaleWipeFilterId).effectName, {&animation, &own, &shadow});
    }();
    return kTable;
}

// The reduced view of both scale wipes.
#define KIV_SCALE_WIPE_VIEW                                                                                          \
    kAnimationModeId, kPercentDoneId, kInvertId, kWipeCenterId, kRadiusId, kStretchId, kFoldId,                     \
        kivdistort::kUndistortParamId, kAnimationTuningId, kHoldInId, kHoldOutId, kEaseInId, kEaseOutId,            \
        kViewEaseCurveId, kAnimationTuningEndId, kDropShadowOnId, kDropShadowGroupId, kDropShadowColorId,           \
        kDropShadowStrengthId, kDropShadowDirectionId, kDropShadowDistanceId, kDropShadowSoftnessId,                \
        kDropShadowGroupEndId, -1

const int32_t* RadialScaleWipeFilter::GetCompactViewParamIds() {
    static const int32_t kIds[] = {KIV_SCALE_WIPE_VIEW};
    return kIds;
}

int32_t RadialScaleWipeFilter::HandleUserChangedSupervisorParameter() {
    if (const int32_t error = PrepareParamUpdate(); error != 0) return error;
    const int32_t mode = GetPopup(kAnimationModeId);
    SetParamEnabled(kPercentDoneId, "Percent Done", mode == kPctDone, true);
    SetParamEnabled(kRadiusId, "Radius", mode == kManual, true);
    fWipe.AutoAnimationHelper::EnableControls(mode == kAuto, false);
    fWipe.DropShadowHelper::EnableControls(GetCheckbox(kDropShadowOnId));
    return 0;
}

void RadialScaleWipeFilter::AddWipeHandles(ContainerOverlay& overlay) {
    const int32_t mode = GetPopup(kAnimationModeId);
    if (mode == kPctDone)
        overlay.AddSliderHandle(kPercentDoneId, kivtrans::kHandleRed, 15.0f, kWipeCenterId, kFrameCentre);
    if (mode == kManual) overlay.AddSliderHandle(kRadiusId, kivtrans::kHandleGreen, 15.0f, kWipeCenterId, kFrameCentre);
    overlay.AddSliderHandle(kStretchId, kivtrans::kHandleBlue, -15.0f, kWipeCenterId, kFrameCentre);
}

int32_t RadialScaleWipeFilter::RenderEffect(PixWorld* source, PixWorld* output) {
    if (HostWantsStop()) return kShellErrCancelled;
    ComputeWipePercentDone(true, true, true, false, true);
    fWipe.PrepareTarget(*output);
    RadialScaleWipeRenderer renderer(GetCurrentHost(), GetKeyFrame(), source, fWipe.GetTarget(), false);
    renderer.Render();
    if (ShellStatus() != 0) return ShellStatus();
    fWipe.RenderShadow();
    if (GetParamValue(kAnimationModeId) == uint32_t(kAuto)) fWipe.DrawEaseCurve(*output);
    return ShellStatus();
}

KIV_REGISTER_EFFECT(RadialScaleWipeFilter, kRadialScaleWipeFilterId);

}  // namespace RadialScaleWipeFilterNS

// ---------------------------------------------------------------- Rectangular Scale Wipe

namespace RectangularScaleWipeFilterNS {
using namespace RadialScaleWipeFilterNS;

RectangularScaleWipeFilter::RectangularScaleWipeFilter() : WipeFilter(CatalogueRowOf(kRectangularScaleWipeFilterId)) {
    DescribeClassOnce();
}

const EffectParamTable& RectangularScaleWipeFilter::GetEffectTable() {
    using namespace kivparams;
    static const EffectParamTable kTable = [] {
        const kivtrans::Decls own = {Checkbox(kInvertId, "Invert Shape", "", false),
                                     Center(),
                                     Radius(25),
                                     Stretch(),
                                     Slider(kShapeId, "Shape", {-1000, 1000}, {-300, 300}, 0, 1),
                                     kivdistort::Angle(kRotateShapeId, "Rotate Shape", 0.0f),
                                     Slider(kDistortionWidthId, "Distortion Width", {0, 100}, {0, 100}, 30, 1),
                                     Slider(kEdgeSoftnessId, "Edge Softness", {0, 100}, {0, 100}, 3, 1),
                                     ScaleUndistort()},
                              shadow = kivtrans::DropShadowRows();
        EffectParamTable table = kivrows::ParamTableBuilder(CatalogueRowOf(kRectangularScaleWipeFilterId).effectName, false)
                                     .Add(own.data(), own.size())
                                     .Add(shadow.data(), shadow.size())
                                     .Tracker()
                                     .Build();
        // Described without a row: the radius always comes from "Radius";
        // "Fold" and the band divisor are rewritten at every render.
        table.descriptions.push_back({uint32_t(kAnimationModeId), ChoiceDescription(kManual, kKindPopup)});
        table.descriptions.push_back({uint32_t(kFoldId), SliderDescription(1, 10000, 1, 500, 100)});
        table.descriptions.push_back({uint32_t(kBandDivisorId), SliderDescription(1, 200, 1, 200, 100)});
        table.descriptions.push_back({uint32_t(kRadiusFactorId), SliderDescription(100, 200, 100, 200, 130)});
        return table;
    }();
    return kTable;
}

const int32_t* RectangularScaleWipeFilter::GetCompactViewParamIds() {
    static const int32_t kIds[] = {KIV_SCALE_WIPE_VIEW};
    return kIds;
}

int32_t RectangularScaleWipeFilter::GetTrackerParamId(int32_t track) {
    if (track < 0 || track >= GetTrackerPointCount() || !HasParam(kTrkApplyId + track)) return 0;
    return GetPopup(kTrkApplyId + track) == 1 ? int32_t(kWipeCenterId) : 0;
}

int32_t RectangularScaleWipeFilter::HandleUserChangedSupervisorParameter() {
    if (const int32_t error = PrepareParamUpdate(); error != 0) return error;
    fWipe.DropShadowHelper::EnableControls(GetCheckbox(kDropShadowOnId));
    return 0;
}

void RectangularScaleWipeFilter::AddWipeHandles(ContainerOverlay& overlay) {
    overlay.AddRotationHandle(kRotateShapeId, 0.0f, kivtrans::kHandleRed, 0, kWipeCenterId);
    overlay.AddSliderHandle(kRadiusId, kivtrans::kHandleGreen, 15.0f, kWipeCenterId, kFrameCentre);
    overlay.AddSliderHandle(kDistortionWidthId, kivtrans::kHandleBlue, -15.0f, kWipeCenterId, kFrameCentre);
    overlay.AddSliderHandle(kShapeId, 0xFFE6E620u, 45.0f, kWipeCenterId, kFrameCentre);
}

int32_t RectangularScaleWipeFilter::RenderEffect(PixWorld* source, PixWorld* output) {
    if (HostWantsStop()) return kShellErrCancelled;
    ComputeWipePercentDone(true, true, true, false, true);
    fWipe.PrepareTarget(*output);
    const float softness = ReadParamFloat(kEdgeSoftnessId);
    if (GetParamValue(kInvertId) != 0) {
        SetParamFloat(kFoldId, softness + 100.0f);
    } else {
        SetParamFloat(kRadiusId, ReadParamFloat(kRadiusId) * (ReadParamFloat(kRadiusFactorId) * 0.01f));
        SetParamFloat(kFoldId, (101.0f - softness) * 1.35f);
    }
    SetParamFloat(kBandDivisorId, 100.0f - ReadParamFloat(kDistortionWidthId) * 0.99f);
    RadialScaleWipeRenderer renderer(GetCurrentHost(), GetKeyFrame(), source, fWipe.GetTarget(), true);
    renderer.Render();
    if (ShellStatus() != 0) return ShellStatus();
    fWipe.RenderShadow();
    if (GetParamValue(kAnimationModeId) == uint32_t(kAuto)) fWipe.DrawEaseCurve(*output);
    return ShellStatus();
}

KIV_REGISTER_EFFECT(RectangularScaleWipeFilter, kRectangularScaleWipeFilterId);

}  // namespace RectangularScaleWipeFilterNS

// ---------------------------------------------------------------- Scale Wipe

namespace ScaleWipeFilterNS {

namespace {

// The scale of the rows of a render, and for the vector rows the products
// dx c and dx sn of each column's offset dx from the centre (made once a
// frame by the plain loop's float steps, so the same values).
struct ScaleGeometry {
    float fx, fy, cx, cy, c, sn, k;
    bool positive;
    const float* dxc = nullptr;
    const float* dxs = nullptr;
};

#if KIV_HAVE_AVX2_PATH
// The read positions of the n columns (a multiple of 8) from j0 of the row
// at dy, eight at a time with the plain loop's float operations in its order,
// and which keep their own pixels (bit i of keep for column j0 + i, n at
// most 64); weights: the chooser's weights of
// those columns, or null.
KIV_TARGET_AVX2 void ScalePlacesAVX2(const ScaleGeometry& g, float dy, const int32_t* weights, int32_t j0, int32_t n,
                                     float* X, float* Y, uint64_t& keep) {
    const __m256 fx = _mm256_set1_ps(g.fx), fy = _mm256_set1_ps(g.fy), cx = _mm256_set1_ps(g.cx),
                 cy = _mm256_set1_ps(g.cy), c = _mm256_set1_ps(g.c), sn = _mm256_set1_ps(g.sn),
                 k = _mm256_set1_ps(g.k), one = _mm256_set1_ps(1.0f);
    const __m256 dys = _mm256_set1_ps(dy * g.sn), dyc = _mm256_set1_ps(dy * g.c);
    const __m256 zero = _mm256_setzero_ps();
    keep = 0;
    for (int32_t i = 0; i < n; i += 8) {
        const __m256 w = _mm256_add_ps(_mm256_loadu_ps(g.dxc + j0 + i), dys);
        const __m256 moved = g.positive ? _mm256_cmp_ps(w, zero, _CMP_GT_OQ) : _mm256_cmp_ps(w, zero, _CMP_LT_OQ);
        keep |= uint64_t(uint32_t(~_mm256_movemask_ps(moved)) & 0xFFu) << i;
        __m256 A = k;
        if (weights)
            A = _mm256_mul_ps(k, _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_loadu_si256(
                                                   reinterpret_cast<const __m256i*>(weights + i))),
                                               _mm256_set1_ps(1024.0f)));
        const __m256 q = _mm256_sub_ps(dyc, _mm256_loadu_ps(g.dxs + j0 + i));
        const __m256 B = _mm256_div_ps(w, _mm256_add_ps(_mm256_mul_ps(A, w), one));
        const __m256 x = _mm256_add_ps(_mm256_sub_ps(cx, _mm256_mul_ps(q, sn)), _mm256_mul_ps(B, c));
        const __m256 y = _mm256_add_ps(_mm256_add_ps(cy, _mm256_mul_ps(q, c)), _mm256_mul_ps(B, sn));
        _mm256_storeu_ps(X + i, _mm256_mul_ps(x, fx));
        _mm256_storeu_ps(Y + i, _mm256_mul_ps(y, fy));
    }
    _mm256_zeroupper();
}
#endif

}  // namespace

#if KIV_HAVE_AVX2_PATH
KIV_BEGIN_AVX512_CODE
#include "BackEnd/Sampling/BilinearLanes512.h"
namespace {

// ScalePlacesAVX2 sixteen columns a step (a last step of eight under a lane
// mask), every operation the same and in the same order.
void ScalePlacesAVX512(const ScaleGeometry& g, float dy, const int32_t* weights, int32_t j0, int32_t n, float* X,
                       float* Y, uint64_t& keep) {
    constexpr __mmask16 kAll = 0xFFFF;
    const __m512 fx = _mm512_set1_ps(g.fx), fy = _mm512_set1_ps(g.fy), cx = _mm512_set1_ps(g.cx),
                 cy = _mm512_set1_ps(g.cy), c = _mm512_set1_ps(g.c), sn = _mm512_set1_ps(g.sn),
                 k = _mm512_set1_ps(g.k), one = _mm512_set1_ps(1.0f);
    const __m512 dys = _mm512_set1_ps(dy * g.sn), dyc = _mm512_set1_ps(dy * g.c);
    const __m512 zero = _mm512_setzero_ps();
    keep = 0;
    for (int32_t i = 0; i < n; i += 16) {
        const __mmask16 m = n - i >= 16 ? kAll : __mmask16(0x00FF);
        const __m512 w = _mm512_add_ps(_mm512_maskz_loadu_ps(m, g.dxc + j0 + i), dys);
        const __mmask16 moved = g.positive ? _mm512_cmp_ps_mask(w, zero, _CMP_GT_OQ)
                                           : _mm512_cmp_ps_mask(w, zero, _CMP_LT_OQ);
        keep |= uint64_t(uint32_t(__mmask16(~moved & m))) << i;
        __m512 A = k;
        if (weights)
            A = _mm512_mul_ps(k, _mm512_div_ps(_mm512_maskz_cvtepi32_ps(kAll, _mm512_maskz_loadu_epi32(m, weights + i)),
                                               _mm512_set1_ps(1024.0f)));
        const __m512 q = _mm512_sub_ps(dyc, _mm512_maskz_loadu_ps(m, g.dxs + j0 + i));
        const __m512 B = _mm512_div_ps(w, _mm512_add_ps(_mm512_mul_ps(A, w), one));
        const __m512 x = _mm512_add_ps(_mm512_sub_ps(cx, _mm512_mul_ps(q, sn)), _mm512_mul_ps(B, c));
        const __m512 y = _mm512_add_ps(_mm512_add_ps(cy, _mm512_mul_ps(q, c)), _mm512_mul_ps(B, sn));
        _mm512_mask_storeu_ps(X + i, m, _mm512_mul_ps(x, fx));
        _mm512_mask_storeu_ps(Y + i, m, _mm512_mul_ps(y, fy));
    }
    _mm256_zeroupper();
}

#if KIV_DEPTH == 8
// Where a row's whole steps of sixteen pixels go.  When the output row is
// another row than the source's and starts on a 64-byte line, every step
// fills whole lines that nothing reads back while the rows are made: they
// go straight to memory past the caches (kept steps too, their own
// pixels), and Finish fences them so they are in memory before the row is
// reported done.  Otherwise each is stored as usual and kept steps go to
// the row's block copy.
class StepStores {
public:
    StepStores(const Pixel* in, Pixel* out)
        : fIn(in), fOut(out), fStreamed(in != out && (reinterpret_cast<uintptr_t>(out) & 63) == 0) {}
    void Put(int32_t j, __m512i v) const {
        if (fStreamed) _mm512_stream_si512(reinterpret_cast<__m512i*>(fOut + j), v);
        else _mm512_storeu_si512(fOut + j, v);
    }
    template <class Copy>
    void Keep(int32_t j, Copy&& copy) const {
        if (fStreamed) Put(j, _mm512_loadu_si512(fIn + j));
        else copy(j, 16);
    }
    void Finish() const {
        if (fStreamed) _mm_sfence();
    }

private:
    const Pixel* fIn;
    Pixel* fOut;
    bool fStreamed;
};

// The rows of a stretch across a vertical line (the line at Direction 90,
// no chooser's weights), for the AVX-512 path.  There c is 1 and sn 0
// exactly, so the plain loop's w is dx, x is (cx + B) fx and y is (cy + dy)
// fy to the bit in every row and column (the products with sn are zeros of
// either sign, which leave the sums as they are): whether a column keeps
// its pixel and where it reads across are the column's alone, the row it
// reads the row's alone.  The columns' reads are made once a frame; each
// row then reads its source rows along them.
struct SeparableStretch {
    int32_t width = 0;          // the columns of the tables, a whole number of steps
    std::vector<float> x;       // each column's read position across (0 for kept columns)
    std::vector<int32_t> xi;    // x x 256 truncated, for the steps inside the picture
    float movedDx = 0.0f, movedB = 0.0f;  // dx and B of a moved column (for the rows' y)
    bool anyMoved = false;
    // Steps of sixteen columns from column 0: all kept, all read with every
    // column and its right neighbour inside the picture (their columns
    // within 30 of the step's least: the offsets from it in `offsets`, the
    // least in `first`), or any other.
    enum Kind : uint8_t { kKept, kInside, kOther };
    std::vector<uint8_t> kinds;
    std::vector<int32_t> first;
    std::vector<int32_t> offsets;
    std::vector<uint16_t> kept;  // each step's kept columns (bit i for its column i)
};

// Columns j .. end - 1 (whole steps from a multiple of 16) of the row that
// reads at y.  Steps inside the picture whose neighbours in the row's one or
// two source rows are all opaque take the sampler's opaque sums in lanes;
// the others its row form, kept columns their own pixels (whole kept steps
// through `copy`).
template <class Copy>
void SeparableRowAVX512(const SeparableStretch& t, const WorldSampler& sampler, const uint8_t* row0, int32_t step,
                        float y, const Pixel* in, Pixel* out, int32_t j, int32_t end, Copy&& copy) {
    constexpr __mmask16 kAll = 0xFFFF;
    const int32_t width = sampler.GetWidth(), height = sampler.GetHeight();
    const bool rowNear = std::fabs(y) < 4.0e6f;
    const int32_t yi = rowNear ? int32_t(y * 256.0f) : 0;
    const int32_t Y = yi >> 8, fy = yi & 255;
    // Both source rows inside (or only the first, where the second weighs
    // nothing).
    const bool rowInside = rowNear && Y >= 0 && (fy == 0 ? Y < height : Y + 1 < height);
    const uint8_t* const upper = rowInside ? row0 + ptrdiff_t(Y) * step : nullptr;
    const uint8_t* const lower = rowInside && fy != 0 ? upper + step : upper;
    const __m512i one = _mm512_set1_epi32(1), byte = _mm512_set1_epi32(255);
    const __m512i fyv = _mm512_set1_epi32(fy), opaque = _mm512_set1_epi32(int32_t(0xFF000000u));
    const StepStores stores(in, out);
    alignas(64) float ys[16];
    std::fill(ys, ys + 16, y);
    for (; j < end; j += 16) {
        const int32_t g = j >> 4;
        const uint8_t kind = t.kinds[size_t(g)];
        if (kind == SeparableStretch::kKept) {
            stores.Keep(j, copy);
            continue;
        }
        if (kind == SeparableStretch::kInside && rowInside) {
            const int32_t x0 = t.first[size_t(g)];
            const int32_t room = width - x0;  // at least 2
            const __mmask16 low = room >= 16 ? kAll : __mmask16((1u << room) - 1u);
            const __mmask16 high = room >= 32 ? kAll : room > 16 ? __mmask16((1u << (room - 16)) - 1u) : 0;
            const __m512i column = _mm512_loadu_si512(t.offsets.data() + j);
            const __m512i right = _mm512_add_epi32(column, one);
            __m512i p[4];
            const auto pick = [&](const uint8_t* r, __m512i& left, __m512i& rightOne) {
                const auto* at = reinterpret_cast<const int32_t*>(r) + x0;
                const __m512i a = _mm512_maskz_loadu_epi32(low, at), b = _mm512_maskz_loadu_epi32(high, at + 16);
                left = _mm512_maskz_permutex2var_epi32(kAll, a, column, b);
                rightOne = _mm512_maskz_permutex2var_epi32(kAll, a, right, b);
            };
            pick(upper, p[0], p[1]);
            if (lower != upper) pick(lower, p[2], p[3]);
            else p[2] = p[0], p[3] = p[1];
            const __m512i all = _mm512_and_si512(_mm512_and_si512(p[0], p[1]), _mm512_and_si512(p[2], p[3]));
            if (_mm512_cmpge_epu32_mask(all, opaque) == kAll) {
                __m512i w[4];
                kivbilinear::BilinearWeights16(_mm512_and_si512(_mm512_loadu_si512(t.xi.data() + j), byte), fyv, w);
                stores.Put(j, kivbilinear::OpaqueBilinear16(p, w));
                continue;
            }
        }
        // Any other step: the sampler's own reads, kept columns their own
        // pixels.
        alignas(64) Pixel got[16];
        sampler.SampleBilinearRowF(t.x.data() + j, ys, 16, got);
        stores.Put(j, _mm512_mask_blend_epi32(__mmask16(t.kept[size_t(g)]), _mm512_load_si512(got),
                                              _mm512_loadu_si512(in + j)));
    }
    stores.Finish();
    _mm256_zeroupper();
}

// Columns j .. end - 1 (whole steps of sixteen) of the row at dy across any
// line, on the AVX-512 path: the read positions of each step made in lanes
// by ScalePlacesAVX512's float operations in its order (a chunk of steps
// at a time, kept in tables with their fetches' offsets).  A step whose columns all move, whose reads' four neighbours
// all lie inside the picture and are all opaque takes the sampler's opaque
// sums in lanes straight from the picture; a step whose reads all lie
// wholly outside it is clear; a step whose columns all keep keeps its
// pixels (through `copy` unless the row's steps are streamed, see
// StepStores); any other step takes the sampler's row form, its kept
// columns their own pixels.  row0 and step:
// the sampler's picture (rows at one step within 2^31 bytes, at least 2 x 2
// pixels and under 4,000,000 a side, so a read whose neighbours are all
// inside is near enough for the sampler to take).  weights: the chooser's
// weights of the row (at least `end` of them), or null.
template <class Copy>
void ScaleRowAVX512(const ScaleGeometry& g, const WorldSampler& sampler, const uint8_t* row0, int32_t step, float dy,
                    const int32_t* weights, const Pixel* in, Pixel* out, int32_t j, int32_t end, Copy&& copy) {
    constexpr __mmask16 kAll = 0xFFFF;
    const __m512 fx = _mm512_set1_ps(g.fx), fy = _mm512_set1_ps(g.fy), cx = _mm512_set1_ps(g.cx),
                 cy = _mm512_set1_ps(g.cy), c = _mm512_set1_ps(g.c), sn = _mm512_set1_ps(g.sn),
                 k = _mm512_set1_ps(g.k), one = _mm512_set1_ps(1.0f);
    const __m512 dys = _mm512_set1_ps(dy * g.sn), dyc = _mm512_set1_ps(dy * g.c);
    const __m512 zero = _mm512_setzero_ps(), scale = _mm512_set1_ps(256.0f);
    const __m512i byte = _mm512_set1_epi32(255), opaque = _mm512_set1_epi32(int32_t(0xFF000000u));
    const __m512i lastX = _mm512_set1_epi32(sampler.GetWidth() - 1), lastY = _mm512_set1_epi32(sampler.GetHeight() - 1);
    const __m512i rowStep = _mm512_set1_epi32(step);
    const __m512i even = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const __m512i odd = _mm512_add_epi32(even, _mm512_set1_epi32(1));
    // The steps go in chunks of kChunk: first every step's read positions,
    // its kind and, for a step to be fetched in lanes, the byte offsets of
    // its reads, all kept in the chunk's tables; then each step's work from
    // its tables.  The fetches load their offsets from tables written well
    // before, not from stores just made, so the next steps' fetches do not
    // wait on them.
    constexpr int32_t kChunk = 16;
    enum : uint8_t { kKeep, kClear, kFetch, kOther };
    alignas(64) float xs[kChunk][16], ys[kChunk][16];
    alignas(64) int32_t xis[kChunk][16], yis[kChunk][16], offsets[kChunk][16];
    uint8_t kinds[kChunk];
    const StepStores stores(in, out);
    __mmask16 moves[kChunk];
    while (j + 16 <= end) {
        const int32_t steps = std::min(kChunk, (end - j) / 16);
        for (int32_t t = 0; t < steps; ++t) {
            const int32_t at = j + 16 * t;
            const __m512 w = _mm512_add_ps(_mm512_loadu_ps(g.dxc + at), dys);
            const __mmask16 moved = g.positive ? _mm512_cmp_ps_mask(w, zero, _CMP_GT_OQ)
                                               : _mm512_cmp_ps_mask(w, zero, _CMP_LT_OQ);
            moves[t] = moved;
            if (moved == 0) {
                kinds[t] = kKeep;
                continue;
            }
            __m512 A = k;
            if (weights)
                A = _mm512_mul_ps(k, _mm512_div_ps(_mm512_maskz_cvtepi32_ps(kAll, _mm512_loadu_si512(weights + at)),
                                                   _mm512_set1_ps(1024.0f)));
            const __m512 q = _mm512_sub_ps(dyc, _mm512_loadu_ps(g.dxs + at));
            const __m512 B = _mm512_div_ps(w, _mm512_add_ps(_mm512_mul_ps(A, w), one));
            const __m512 x =
                _mm512_mul_ps(_mm512_add_ps(_mm512_sub_ps(cx, _mm512_mul_ps(q, sn)), _mm512_mul_ps(B, c)), fx);
            const __m512 y =
                _mm512_mul_ps(_mm512_add_ps(_mm512_add_ps(cy, _mm512_mul_ps(q, c)), _mm512_mul_ps(B, sn)), fy);
            _mm512_store_ps(xs[t], x);
            _mm512_store_ps(ys[t], y);
            kinds[t] = kOther;
            if (moved != kAll) continue;
            // The sampler's split of each read: 24.8 by truncation, whole
            // pixels and fractions.  A position not a number or too far for
            // 32 bits converts to INT32_MIN, outside like any far read.
            const __m512i xi = _mm512_maskz_cvttps_epi32(kAll, _mm512_mul_ps(x, scale));
            const __m512i yi = _mm512_maskz_cvttps_epi32(kAll, _mm512_mul_ps(y, scale));
            const __m512i X = _mm512_maskz_srai_epi32(kAll, xi, 8), Y = _mm512_maskz_srai_epi32(kAll, yi, 8);
            // Reads with none of their four neighbours inside the picture
            // (X + 1 below 0 or X past the last column, or the same of the
            // rows) are clear.
            const __m512i one32 = _mm512_set1_epi32(1);
            if ((_mm512_cmpgt_epu32_mask(_mm512_add_epi32(X, one32), _mm512_add_epi32(lastX, one32)) |
                 _mm512_cmpgt_epu32_mask(_mm512_add_epi32(Y, one32), _mm512_add_epi32(lastY, one32))) == kAll) {
                kinds[t] = kClear;
                continue;
            }
            if ((_mm512_cmplt_epu32_mask(X, lastX) & _mm512_cmplt_epu32_mask(Y, lastY)) == kAll) {
                kinds[t] = kFetch;
                _mm512_store_si512(xis[t], xi);
                _mm512_store_si512(yis[t], yi);
                _mm512_store_si512(offsets[t], _mm512_add_epi32(_mm512_mullo_epi32(Y, rowStep),
                                                                _mm512_maskz_slli_epi32(kAll, X, 2)));
            }
        }
        for (int32_t t = 0; t < steps; ++t, j += 16) {
            const uint8_t kind = kinds[t];
            if (kind == kKeep) {
                stores.Keep(j, copy);
                continue;
            }
            if (kind == kClear) {
                stores.Put(j, _mm512_setzero_si512());
                continue;
            }
            if (kind == kFetch) {
                // Each row's two neighbours of every read as one eight-byte
                // pair.
                __m512i p[4];
                const auto rowPairs = [&](const uint8_t* base, __m512i& left, __m512i& right) {
                    const __m512i low = kivbilinear::EightPairs(base, offsets[t]),
                                  high = kivbilinear::EightPairs(base, offsets[t] + 8);
                    left = _mm512_maskz_permutex2var_epi32(kAll, low, even, high);
                    right = _mm512_maskz_permutex2var_epi32(kAll, low, odd, high);
                };
                rowPairs(row0, p[0], p[1]);
                // The offsets again from the table for the lower row (the
                // compiler would keep them in vector registers, moved there
                // one by one).
                __asm__("" : "+m"(offsets[t]));
                rowPairs(row0 + step, p[2], p[3]);
                const __m512i all = _mm512_and_si512(_mm512_and_si512(p[0], p[1]), _mm512_and_si512(p[2], p[3]));
                if (_mm512_cmpge_epu32_mask(all, opaque) == kAll) {
                    __m512i wt[4];
                    kivbilinear::BilinearWeights16(_mm512_and_si512(_mm512_load_si512(xis[t]), byte),
                                                   _mm512_and_si512(_mm512_load_si512(yis[t]), byte), wt);
                    stores.Put(j, kivbilinear::OpaqueBilinear16(p, wt));
                    continue;
                }
            }
            alignas(64) Pixel got[16];
            sampler.SampleBilinearRowF(xs[t], ys[t], 16, got);
            stores.Put(j, _mm512_mask_blend_epi32(moves[t], _mm512_loadu_si512(in + j), _mm512_load_si512(got)));
        }
    }
    stores.Finish();
    _mm256_zeroupper();
}
#endif

}  // namespace
KIV_END_TARGET_CODE
#endif

void RenderScaleWipe(Host* host, const XGWorld& source, XGWorld& target, const ScaleWipeSettings& s) {
    if (std::fabs(s.amount) < 0.00001f) {
        source.CopyTo(target);
        return;
    }
    const float half = 0.5f * std::sqrt(float(std::pow(double(int32_t(float(source.GetHeight()) / s.fy)), 2.0) +
                                              std::pow(double(int32_t(float(source.GetWidth()) / s.fx)), 2.0)));
    const float k = s.amount / half;
    const float c = std::cos(s.theta), sn = std::sin(s.theta);
    const WorldSampler sampler(source, 0);
    const ChannelProcessMap* map = s.map;
    const bool positive = s.amount > 0.0f;
    // On the vector paths the reads go in runs through the sampler's row
    // form; the portable path reads them one by one.
    const kivsimd::KernelPath path = kivsimd::ActiveKernelPath();
    const bool inRuns = kivsimd::UsesAVX2(path);
    ScaleGeometry geometry{s.fx, s.fy, s.cx, s.cy, c, sn, k, positive};
    // The vector rows read each column's products from a table (two rows
    // of the frame's width).
    std::vector<float> columns;
    if (inRuns) {
        const int32_t width = std::max(0, std::min(source.GetWidth(), target.GetWidth()));
        columns.resize(2 * size_t(width));
        for (int32_t j = 0; j < width; ++j) {
            const float dx = float(j) / s.fx - s.cx;
            columns[size_t(j)] = dx * c;
            columns[size_t(width + j)] = dx * sn;
        }
        geometry.dxc = columns.data();
        geometry.dxs = columns.data() + width;
    }
#if KIV_HAVE_AVX2_PATH
    const auto places = path >= kivsimd::KernelPath::kAVX512 ? ScalePlacesAVX512 : ScalePlacesAVX2;
#if KIV_DEPTH == 8
    // Across a vertical line the AVX-512 rows read along columns made once
    // (pictures with rows at one step, within 2^31 bytes).
    const int32_t rowStep = source.GetHeight() > 0 ? source.GetRow(0).step : 0;
    const auto* const row0 = source.GetHeight() > 0 ? reinterpret_cast<const uint8_t*>(source.GetRow(0).row) : nullptr;
    SeparableStretch separable;
    const bool acrossColumns = path >= kivsimd::KernelPath::kAVX512 && !map && c == 1.0f && sn == 0.0f && row0 &&
                               std::abs(ptrdiff_t(rowStep)) * ptrdiff_t(source.GetHeight()) +
                                       ptrdiff_t(source.GetWidth()) * 4 < (ptrdiff_t(1) << 31);
    // Across any other line they make each step's reads in lanes and take
    // the opaque sums there.
    const bool inLanes = path >= kivsimd::KernelPath::kAVX512 && !acrossColumns && row0 &&
                         sampler.GetWidth() >= 2 && sampler.GetHeight() >= 2 && sampler.GetWidth() < 4000000 &&
                         sampler.GetHeight() < 4000000 &&
                         std::abs(ptrdiff_t(rowStep)) * ptrdiff_t(source.GetHeight()) +
                                 ptrdiff_t(source.GetWidth()) * 4 < (ptrdiff_t(1) << 31);
    if (acrossColumns) {
        SeparableStretch& t = separable;
        t.width = std::max(0, std::min(source.GetWidth(), target.GetWidth())) & ~15;
        const int32_t steps = t.width / 16;
        t.x.assign(size_t(t.width), 0.0f);
        t.xi.assign(size_t(t.width), 0);
        t.offsets.assign(size_t(t.width), 0);
        t.kinds.assign(size_t(steps), SeparableStretch::kOther);
        t.first.assign(size_t(steps), 0);
        t.kept.assign(size_t(steps), 0);
        // The plain loop's steps in its first row (every row gives the
        // same columns).
        const float dy = 0.0f / s.fy - s.cy;
        for (int32_t g = 0; g < steps; ++g) {
            bool inside = true;
            int32_t least = INT32_MAX, most = INT32_MIN;
            for (int32_t i = 0; i < 16; ++i) {
                const int32_t j = g * 16 + i;
                const float dx = float(j) / s.fx - s.cx;
                const float w = dx * c + dy * sn;
                if (positive ? !(w > 0.0f) : !(w < 0.0f)) {
                    t.kept[size_t(g)] = uint16_t(t.kept[size_t(g)] | (1u << i));
                    inside = false;
                    continue;
                }
                const float q = dy * c - dx * sn;
                const float B = w / (k * w + 1.0f);
                const float x = (s.cx - q * sn + B * c) * s.fx;
                if (!t.anyMoved) {
                    t.anyMoved = true;
                    t.movedDx = dx;
                    t.movedB = B;
                }
                t.x[size_t(j)] = x;
                if (!(std::fabs(x) < 4.0e6f)) {
                    inside = false;
                    continue;
                }
                t.xi[size_t(j)] = int32_t(x * 256.0f);
                const int32_t X = t.xi[size_t(j)] >> 8;
                inside = inside && X >= 0 && X + 1 < sampler.GetWidth();
                least = std::min(least, X);
                most = std::max(most, X);
            }
            if (t.kept[size_t(g)] == 0xFFFF) {
                t.kinds[size_t(g)] = SeparableStretch::kKept;
            } else if (inside && most - least <= 30) {
                t.kinds[size_t(g)] = SeparableStretch::kInside;
                t.first[size_t(g)] = least;
                for (int32_t i = 0; i < 16; ++i)
                    t.offsets[size_t(g * 16 + i)] = (t.xi[size_t(g * 16 + i)] >> 8) - least;
            }
        }
    }
#endif
#endif
    RunRows(host, source, target, [&](const Pixel* in, Pixel* out, int32_t width, int32_t i) {
        const float dy = float(i) / s.fy - s.cy;
        const int32_t* weights = map && i < map->GetHeight() ? map->GetRow(i) : nullptr;
        const int32_t mapWidth = weights ? map->GetWidth() : 0;
        constexpr int32_t kRun = 64;
        float xs[kRun], ys[kRun];
        int32_t columns[kRun];
        Pixel sampled[kRun];
        int32_t count = 0;
        const auto flush = [&] {
            sampler.SampleBilinearRowF(xs, ys, count, sampled);
            for (int32_t n = 0; n < count; ++n) out[columns[n]] = sampled[n];
            count = 0;
        };
        int32_t j = 0;
#if KIV_HAVE_AVX2_PATH
        if (inRuns) {
            // The places of the row in chunks (within the chooser's weights,
            // where there are any); each pixel kept or read in the run.
            float X[kRun], Y[kRun];
            uint64_t keep = 0;
            const int32_t end = weights ? std::min(width, mapWidth) : width;
            // The distance w across the line rises or falls steadily along
            // a row (each float step is monotonic in the column), so a
            // chunk whose first and last columns keep their pixels keeps
            // them all; elsewhere the kept and the moved columns come in
            // runs, copied as blocks and read straight into the row.
            const auto keeps = [&](int32_t column) {
                const float w = geometry.dxc[column] + dy * sn;
                return w == w && (positive ? !(w > 0.0f) : !(w < 0.0f));
            };
            // Kept columns gather into one block copy while they follow
            // each other.
            int32_t copyFrom = 0, copyEnd = 0;
            const auto flushCopy = [&] {
                if (in != out && copyEnd > copyFrom)
                    std::memcpy(out + copyFrom, in + copyFrom, size_t(copyEnd - copyFrom) * sizeof(Pixel));
                copyFrom = copyEnd;
            };
            const auto copy = [&](int32_t from, int32_t n) {
                if (from != copyEnd) {
                    flushCopy();
                    copyFrom = from;
                }
                copyEnd = from + n;
            };
#if KIV_DEPTH == 8
            if (acrossColumns) {
                // The row's y as the plain loop makes it for a moved column.
                const float q = dy * c - separable.movedDx * sn;
                const float y = (s.cy + q * c + separable.movedB * sn) * s.fy;
                const int32_t n = std::min(end, separable.width);
                SeparableRowAVX512(separable, sampler, row0, rowStep, y, in, out, 0, n, copy);
                j = n;
            } else if (inLanes) {
                const int32_t n = end & ~15;
                ScaleRowAVX512(geometry, sampler, row0, rowStep, dy, weights, in, out, 0, n, copy);
                j = n;
            }
#endif
            while (j + 8 <= end) {
                const int32_t n = std::min(kRun, (end - j) & ~7);
                if (keeps(j) && keeps(j + n - 1)) {
                    copy(j, n);
                    j += n;
                    continue;
                }
                places(geometry, dy, weights ? weights + j : nullptr, j, n, X, Y, keep);
                for (int32_t i = 0; i < n;) {
                    // The run of columns from i that all keep, or all move.
                    const bool kept = (keep >> i) & 1u;
                    const uint64_t rest = (kept ? ~keep : keep) >> i;
                    const int32_t e = rest == 0 ? n : std::min(n, i + __builtin_ctzll(rest));
                    if (kept) copy(j + i, e - i);
                    else sampler.SampleBilinearRowF(X + i, Y + i, e - i, out + j + i);
                    i = e;
                }
                j += n;
            }
            flushCopy();
        }
#endif
        for (; j < width; ++j) {
            const float dx = float(j) / s.fx - s.cx;
            const float w = dx * c + dy * sn;
            if (positive ? !(w > 0.0f) : !(w < 0.0f)) {
                out[j] = in[j];
                continue;
            }
            const float A = weights && j < mapWidth ? k * (float(weights[j]) / 1024.0f) : k;
            const float q = dy * c - dx * sn;
            const float B = w / (A * w + 1.0f);
            const float x = (s.cx - q * sn + B * c) * s.fx, y = (s.cy + q * c + B * sn) * s.fy;
            if (!inRuns) {
                out[j] = sampler.SampleBilinearF(x, y);
                continue;
            }
            xs[count] = x;
            ys[count] = y;
            columns[count] = j;
            if (++count == kRun) flush();
        }
        flush();
    });
}

ScaleWipeFilter::ScaleWipeFilter() : KIVEffectFilter(CatalogueRowOf(kScaleWipeFilterId), 0) { DescribeClassOnce(); }

bool ScaleWipeFilter::SupportsTracking() { return false; }

const EffectParamTable& ScaleWipeFilter::GetEffectTable() {
    using namespace kivparams;
    static const EffectParamTable kTable = [] {
        const ParamDecl own[] = {
            Slider(kScaleAmountId, "Scale Amount", {-100, 100}, {-10, 10}, 0, 2),
            kivdistort::Point(kScaleCenterId, "Scale Center", 0.5f, 0.5f),
            kivdistort::Angle(kDirectionId, "Direction", 50.0f),
        };
        return kivrows::ParamTableBuilder("KIV Scale Wipe (Obs.)", false)
            .Add(own)
            .Mix("Mix with Original")
            .Chooser(kivrows::ChooserRows::kPlain)
            .Build();
    }();
    return kTable;
}

const int32_t* ScaleWipeFilter::GetCompactViewParamIds() {
    static const int32_t kIds[] = {kScaleAmountId, kScaleCenterId, kDirectionId, kMixWithOriginalId,
                                   kDropShadowOnId, kDropShadowGroupId, kDropShadowColorId, kDropShadowStrengthId,
                                   kDropShadowDirectionId, kDropShadowDistanceId, kDropShadowSoftnessId,
                                   kDropShadowGroupEndId, -1};
    return kIds;
}

int32_t ScaleWipeFilter::GetTrackerParamId(int32_t track) {
    if (track < 0 || track >= GetTrackerPointCount() || !HasParam(kTrkApplyId + track)) return 0;
    switch (GetPopup(kTrkApplyId + track)) {
    case 1: return kPCPoint1Id;
    case 2: return kScaleCenterId;
    default: return 0;
    }
}

bool ScaleWipeFilter::RunPixelChooser(PixWorld* source, PixWorld* output) {
    return ApplyPixelChooser(source, output, true);
}

int32_t ScaleWipeFilter::Render(EffectFrame& frame) {
    ScaleWipeSettings s;
    const BaseGenericXYParams scales = frame.host ? BaseGenericXYParams(*frame.host) : BaseGenericXYParams();
    s.fx = scales.fScaleX > 0.0f ? scales.fScaleX : 1.0f;
    s.fy = scales.fScaleY > 0.0f ? scales.fScaleY : 1.0f;
    s.amount = frame.Float(kScaleAmountId);
    s.cx = frame.Float(kScaleCenterId) * float(frame.output.GetWidth()) / s.fx;
    s.cy = frame.Float(kScaleCenterId + 1) * float(frame.output.GetHeight()) / s.fy;
    s.theta = (frame.Float(kDirectionId) - 90.0f) * 3.14159265358979f / 180.0f;
    s.map = GetChooserMixMap();
    RenderScaleWipe(frame.host, frame.source, frame.output, s);
    return 0;
}

void ScaleWipeFilter::MixWithOriginal(const XGWorld& source, XGWorld& output) {
    const float m = GetFloat(kMixWithOriginalId) * 0.01f;
    if (m != 0.0f && !std::isnan(m)) BlendIntoPremultiplied(source, output, std::round(m * 256.0f));
}

void ScaleWipeFilter::AddHandles(EventExtra*, void* overlay) {
    if (!overlay) return;
    auto& container = *static_cast<ContainerOverlay*>(overlay);
    container.AddRotationHandle(kDirectionId, 0.0f, kivtrans::kHandleRed, 0, kScaleCenterId);
    container.AddSliderHandle(kScaleAmountId, kivtrans::kHandleBlue, 0.0f, kScaleCenterId, kFrameCentre);
}

KIV_REGISTER_EFFECT(ScaleWipeFilter, kScaleWipeFilterId);

}  // namespace ScaleWipeFilterNS

KIV_END_DEPTH
