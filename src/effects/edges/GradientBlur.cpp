/*
 * Blurs a frame with a radius that varies per pixel along a linear or radial gradient of four
 * stops. RenderEffect reads the controls into GradientBlurValues, Derive turns them into sorted
 * stops, radii and cycle data for one frame size, and GradientBlurRenderer runs one to three box
 * passes with them. The passes get their radii through GradientRadius, either pixel by pixel from
 * RadiusAt or a row at a time from a kernel chosen for the processor. Both forms have to agree, so
 * a change to the radius formula belongs in RadiusAt and in the AVX2 row alike. Derive has to run
 * before any radius is asked for; the chooser map is attached after it.
 */
#include "effects/edges/GradientBlur.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <optional>
#include <cmath>
#include <memory>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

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

// The four amount rows use consecutive ids from kAmount1Id, which Read relies on when it loops
// over them. The x defaults of the four positions are repeated in the constructor of
// GradientBlurValues, so change both together.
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

// The list ends at -1, which has to stay last.
constexpr int32_t kCompactIds[] = {kQualityId,    kBlurScaleId,  kGeometryId,   kivedges::kEaseId, kPosition1Id,
                                   kAmount1Id,    kPosition2Id,  kAmount1Id + 1, kPosition3Id,    kAmount1Id + 2,
                                   kPosition4Id,  kAmount1Id + 3, kOffsetId,     kLayerEdgeId,    kCompositingId,
                                   kMixWithOriginalId, -1};

// The radius of Gradient Blur at a pixel, and a row of them at once.
struct GradientRadius {
    // Only a reference is held, here and in BandRadius, so the parameters must outlive the pass
    // and stay unchanged while it runs.
    const GradientBlurParams& p;
    struct BandRadius {
        const GradientBlurParams& p;
        EaseCubic ease;
        GradientRadiusRowFunction row;
        float operator()(int32_t i, int32_t j, float b) const { return p.RadiusAt(ease, i, j, b); }
        void Row(int32_t i, int32_t left, int32_t right, float b, float* out) const { row(p, ease, i, left, right, b, out); }
        // A row's radii depend on the row through y sine alone (radial:
        // y^2), both as RadiusAt and the row forms work them out; with a
        // map, on the map's row.
        std::optional<uint32_t> RowKey(int32_t i) const {
            // With a map the radii vary with the map's own rows, so no key can stand for them.
            if (p.replaceGeometry || p.multiplyAmount) return std::nullopt;
            const float y = float(i) * p.fInvScaleY - p.originY;
            // Equal bits mean equal radii for the same columns and the same b. In radial mode,
            // rows at y = -3 and y = 3 both give 9 and share a key.
            return std::bit_cast<uint32_t>(p.geometry == 1 ? y * y : y * p.sine);
        }
    };
    // Builds the ease cubic and picks the row kernel once, so that neither is repeated for each
    // row or pixel.
    BandRadius Band() const {
        return BandRadius{p, MakeEaseCubic(p.ease, p.ease), FindGradientRadiusRow(kivsimd::ActiveKernelPath())};
    }
};

// The plain form, which handles every mode including the map ones. out[0] belongs to column left,
// so out needs room for right - left values.
void RadiusRow(const GradientBlurParams& p, const EaseCubic& ease, int32_t i, int32_t left, int32_t right, float b,
               float* out) {
    for (int32_t j = left; j < right; ++j) out[j - left] = p.RadiusAt(ease, i, j, b);
}

#if KIV_HAVE_AVX2_PATH
// RadiusAt eight pixels at a time: the same single-precision operations in
// the same order (no contraction), the branches as compares and blends.
KIV_TARGET_AVX2 void RadiusRowAVX2(const GradientBlurParams& p, const EaseCubic& ease, int32_t i, int32_t left,
                                   int32_t right, float b, float* out) {
    // The map modes read integers with a bounds test at each pixel, which the vector code has no
    // form for.
    if (p.replaceGeometry || p.multiplyAmount) {
        RadiusRow(p, ease, i, left, right, b, out);
        return;
    }
    // y is fixed along the row, so its share of the radial or linear coordinate is worked out
    // once.
    const float y = float(i) * p.fInvScaleY - p.originY;
    const __m256 invScaleX = _mm256_set1_ps(p.fInvScaleX), originX = _mm256_set1_ps(p.originX);
    const __m256 yy = _mm256_set1_ps(y * y), ys = _mm256_set1_ps(y * p.sine), cosine = _mm256_set1_ps(p.cosine);
    const RampCycle& cycle = p.cycle;
    const bool folds = cycle.mode == kCycleMirror || cycle.mode == kCycleRepeat;
    const bool spanZero = cycle.span == 0.0f;
    const __m256 stretch = _mm256_set1_ps(cycle.stretch), phase = _mm256_set1_ps(cycle.phase);
    const __m256 span = _mm256_set1_ps(cycle.span), inverseSpan = _mm256_set1_ps(cycle.inverseSpan);
    const __m256 infinity = _mm256_set1_ps(INFINITY);
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    const __m256 p0 = _mm256_set1_ps(p.positions[0]), p1 = _mm256_set1_ps(p.positions[1]);
    const __m256 p2 = _mm256_set1_ps(p.positions[2]), p3 = _mm256_set1_ps(p.positions[3]);
    const __m256 r0 = _mm256_set1_ps(p.radii[0]), r1 = _mm256_set1_ps(p.radii[1]);
    const __m256 r2 = _mm256_set1_ps(p.radii[2]), r3 = _mm256_set1_ps(p.radii[3]);
    const __m256 s0 = _mm256_set1_ps(p.inverseSegments[0]), s1 = _mm256_set1_ps(p.inverseSegments[1]);
    const __m256 s2 = _mm256_set1_ps(p.inverseSegments[2]);
    const __m256 k0 = _mm256_set1_ps(ease.k[0]), k1 = _mm256_set1_ps(ease.k[1]);
    const __m256 k2 = _mm256_set1_ps(ease.k[2]), k3 = _mm256_set1_ps(ease.k[3]);
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f), bb = _mm256_set1_ps(b);
    const __m256i step = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    int32_t j = left;
    for (; j + 8 <= right; j += 8) {
        const __m256 fj = _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(j), step));
        const __m256 x = _mm256_sub_ps(_mm256_mul_ps(fj, invScaleX), originX);
        const __m256 c = p.geometry == 1 ? _mm256_add_ps(_mm256_mul_ps(x, x), yy)
                                         : _mm256_add_ps(ys, _mm256_mul_ps(x, cosine));
        // RampCycle::Map.
        __m256 d;
        if (!folds) {
            d = _mm256_mul_ps(c, stretch);
        } else if (spanZero) {
            d = c;
        } else {
            // Folds the coordinate into one span. With span 10, phase 0 and stretch 1, c = 13
            // gives n = 1 and r = 3, and c = -3 gives n = -1 and r = 7. Mirror turns odd periods
            // round, so these become 7 and 3.
            const __m256 shifted = _mm256_mul_ps(_mm256_add_ps(c, phase), stretch);
            const __m256 q = _mm256_mul_ps(shifted, inverseSpan);
            const __m256 finite = _mm256_cmp_ps(_mm256_and_ps(q, absMask), infinity, _CMP_LT_OQ);
            const __m256 n = _mm256_floor_ps(q);
            __m256 r = _mm256_sub_ps(shifted, _mm256_mul_ps(n, span));
            if (cycle.mode == kCycleMirror) {
                // fmod(n, 2) == 0: n even.  A whole float of 2^24 or more is
                // even, and converts to an even word (or to 0x80000000).
                const __m256i odd = _mm256_and_si256(_mm256_cvttps_epi32(n), _mm256_set1_epi32(1));
                const __m256 isOdd = _mm256_castsi256_ps(_mm256_cmpeq_epi32(odd, _mm256_set1_epi32(1)));
                r = _mm256_blendv_ps(r, _mm256_sub_ps(span, r), isOdd);
            }
            // Where q is infinite or not a number the fold means nothing, and the unfolded
            // coordinate is kept.
            d = _mm256_blendv_ps(c, r, finite);
        }
        // RadiusAtPosition.
        const __m256 in1 = _mm256_cmp_ps(d, p1, _CMP_LE_OQ), in2 = _mm256_cmp_ps(d, p2, _CMP_LE_OQ);
        // The blend on in1 is applied last, so the first segment wins where both compares hold.
        // With stops at 0, 10, 20 and 30, d = 15 fails in1 and passes in2, which selects next = 20
        // and the radii r1 to r2, and t becomes 1 - 5 * 0.1 = 0.5.
        const __m256 next = _mm256_blendv_ps(_mm256_blendv_ps(p3, p2, in2), p1, in1);
        const __m256 inverseSegment = _mm256_blendv_ps(_mm256_blendv_ps(s2, s1, in2), s0, in1);
        const __m256 from = _mm256_blendv_ps(_mm256_blendv_ps(r2, r1, in2), r0, in1);
        const __m256 to = _mm256_blendv_ps(_mm256_blendv_ps(r3, r2, in2), r1, in1);
        const __m256 t = _mm256_sub_ps(one, _mm256_mul_ps(_mm256_sub_ps(next, d), inverseSegment));
        __m256 e = _mm256_add_ps(_mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(k3, t), k2), t), k1), t), k0);
        e = _mm256_blendv_ps(e, one, _mm256_cmp_ps(one, e, _CMP_LT_OQ));  // std::min(e, 1)
        e = _mm256_and_ps(e, _mm256_cmp_ps(e, zero, _CMP_GT_OQ));         // e > 0 ? e : 0
        __m256 l = _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(one, e), from), _mm256_mul_ps(e, to));
        // The end stops override the interpolation. The test against p0 comes last, so a d that is
        // not a number ends up with r0, as in RadiusAtPosition.
        l = _mm256_blendv_ps(r3, l, _mm256_cmp_ps(d, p3, _CMP_LE_OQ));
        l = _mm256_blendv_ps(r0, l, _mm256_cmp_ps(d, p0, _CMP_GT_OQ));
        if (p.inverse) l = _mm256_sub_ps(bb, l);
        _mm256_storeu_ps(out + (j - left), l);
    }
    // Clears the upper register halves before the scalar tail, which avoids the penalty for mixing
    // AVX and older SSE code.
    _mm256_zeroupper();
    // Finishes the last 0 to 7 pixels. For left = 3 and right = 22 the loop covers columns 3 to
    // 18, and this call writes 19 to 21 from out + 16.
    RadiusRow(p, ease, i, j, right, b, out + (j - left));
}
#endif

}  // namespace

// These values stand when RenderEffect has no key frame to read from. Only the x components are
// set here.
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

// Fills everything RadiusAt needs except the map and its two flags, which the caller sets. The
// order matters: radii are settled per control first, then sorted along with the positions, and
// only then are span, phase and segments taken from the sorted stops.
void GradientBlurParams::Derive(const GradientBlurValues& v, int32_t width, int32_t height) {
    float x[4], y[4];
    RampStopPoints(v.points, v.offset, width, height, fInvScaleX, fInvScaleY, x, y);
    // Position 1 is the origin from which coordinates are measured, whatever place it takes after
    // sorting.
    originX = x[0];
    originY = y[0];
    geometry = v.geometry;
    layerEdge = v.layerEdge;
    const int32_t c = v.compositing;
    // The six compositing choices split into independent flags: Matte Inverse Blur, for example,
    // sets inverse and matte, while plain Blur sets none.
    inverse = c == kInverseBlur || c == kMatteInverseBlur || c == kKeyInverseBlur;
    matte = c == kMatteBlur || c == kMatteInverseBlur;
    key = c == kKeyBlur || c == kKeyInverseBlur;
    quality = v.quality;
    blurAlpha = v.blurAlpha;
    cycle = v.Cycle();
    ease = v.easePercent * 0.01f;

    // Radii are meant for a 648 x 486 frame and scale with the frame.
    const float w = float(width), h = float(height);
    // The constant is 1 / (648 * 486). The inverse scales undo the render scale, so a 648 x 486
    // frame gives 0.5 at full size and also at half size (324 x 243 with inverse scales of 2);
    // 1296 x 972 gives 1.
    const float base = 0.5f * std::sqrt(w * h * fInvScaleX * fInvScaleY * 3.1753289e-6f);
    float q = v.blurScale * 0.01f;
    // Fast makes one pass, Standard two and Best three. Repeated passes widen the blur, so the
    // factor falls as their number rises.
    if (quality == kQualityFast) q *= 1.3f;
    else if (quality == kQualityBest) q *= 0.869576f;
    // Matte and key modes still need the radii's proportions when the blur scale is 0, so they are
    // kept tiny instead of zero. An amount of 200 on the reference frame gives 200 * 0.5 * 0.00001
    // = 0.001, below the 0.01 at which Render turns to the alpha-only pass.
    if ((matte || key) && q < 0.0001f) q = 0.00001f;
    float r[4];
    // No radius exceeds the shorter side of the frame.
    for (int32_t k = 0; k < 4; ++k) r[k] = std::min(v.amounts[k] * base * q, std::min(w, h));
    // A repeating gradient jumps from its last stop back to its first, and equal radii hide the
    // seam. This has to precede the sort, while r[3] still belongs to Position 4.
    if (cycle.mode == kCycleRepeat) r[3] = r[0];

    float p[4];
    RampPositions(x, y, geometry, true, p, sine, cosine);
    // The radius lookup tests the stops in order, so it needs ascending positions, each still
    // paired with its own radius.
    SortStops(p, r);
    maximumRadius = 0.0f;
    for (int32_t k = 0; k < 4; ++k) {
        positions[k] = p[k];
        radii[k] = r[k];
        maximumRadius = std::max(maximumRadius, r[k]);
    }
    cycle.span = positions[3] - positions[0];
    cycle.inverseSpan = cycle.span != 0.0f ? 1.0f / cycle.span : 0.0f;
    // The phase arrives as a fraction of a cycle and becomes a distance: 0.25 with a span of 200
    // gives 50. Hence the span must be final by now.
    cycle.phase *= cycle.span;
    for (int32_t k = 0; k < 3; ++k) {
        const float l = positions[k + 1] - positions[k];
        // Stops that coincide get a huge slope instead of a division by zero, so the clamp in
        // RadiusAtPosition turns the segment into a hard step.
        inverseSegments[k] = l < kRampEpsilon ? kRampHuge : 1.0f / l;
    }
}

// Radius at a gradient coordinate: the end radii hold outside the stops, and an eased blend runs
// between neighbours.
float GradientBlurParams::RadiusAtPosition(const EaseCubic& easeCubic, float d) const {
    // Written as a negation so that a d that is not a number also takes the first radius.
    if (!(d > positions[0])) return radii[0];
    int32_t k;
    if (d <= positions[1]) k = 0;
    else if (d <= positions[2]) k = 1;
    else if (d <= positions[3]) k = 2;
    else return radii[3];
    // Between stops at 100 and 200, d = 125 gives 1 - 75 * 0.01 = 0.25. If the ease leaves that as
    // it is, radii 20 and 0 blend to 15.
    float e = easeCubic(1.0f - (positions[k + 1] - d) * inverseSegments[k]);
    // The ease may overshoot, and the clamp keeps the result between the two radii.
    e = e > 0.0f ? std::min(e, 1.0f) : 0.0f;
    return (1.0f - e) * radii[k] + e * radii[k + 1];
}

// The reference for the radius formula. The inversion against b comes before the map's weight, so
// a weight of 0 gives radius 0 in the inverse modes too.
float GradientBlurParams::RadiusAt(const EaseCubic& easeCubic, int32_t i, int32_t j, float b) const {
    float c;
    if (replaceGeometry) {
        // The map can be smaller than the frame, and pixels beyond it count as 0. Only the upper
        // bounds are tested, so i and j must not be negative.
        const bool inside = i < map->GetHeight() && j < map->GetWidth();
        // A map value of 1024 stands for the whole span: 512 with a span of 300 gives the
        // coordinate 150.
        c = inside ? float(map->GetRow(i)[j]) * cycle.span / 1024.0f : 0.0f;
    } else {
        const float x = float(j) * fInvScaleX - originX;
        const float y = float(i) * fInvScaleY - originY;
        // Radial coordinates stay squared, which saves a square root; the stop positions they are
        // compared with must be squared as well.
        c = geometry == 1 ? x * x + y * y : y * sine + x * cosine;
    }
    float l = RadiusAtPosition(easeCubic, cycle.Map(c));
    if (inverse) l = b - l;
    if (multiplyAmount) {
        const bool inside = i < map->GetHeight() && j < map->GetWidth();
        l = l * float(inside ? map->GetRow(i)[j] : 0) / 1024.0f;
    }
    return l;
}

GradientRadiusRowFunction FindGradientRadiusRow(kivsimd::KernelPath path) {
#if KIV_HAVE_AVX2_PATH
    // Both tests must pass, since AVX2 instructions fault on a processor that lacks them.
    if (kivsimd::UsesAVX2(path) && kivsimd::KernelPathAvailable(path)) return &RadiusRowAVX2;
#endif
    (void)path;
    return &RadiusRow;
}

// ---------------------------------------------------------------- renderer

GradientBlurRenderer::GradientBlurRenderer(Host* host, KeyFrame* keyFrame, const XGWorld& input, XGWorld& output,
                                           const GradientBlurParams& params, int32_t bandCount)
    : BaseRenderer(host, keyFrame), fInput(input), fOutput(output), fParams(params), fBandCount(bandCount) {}

// Returns false once a pass reports a stop; the && chains then skip the remaining passes. Missing
// pixels count as done, not as a stop.
bool GradientBlurRenderer::Render() {
    if (!fInput.HasPixels() || !fOutput.HasPixels()) return true;
    const float m = fParams.maximumRadius;
    const GradientRadius radius{fParams};
    kivedges::VariableBlurStep step;
    step.matte = fParams.matte;
    step.blurAlpha = fParams.blurAlpha;
    step.maximum = m;
    const bool alpha = fParams.matte || fParams.key;
    // With practically no blur the frame is only copied, but matte and key modes still have to
    // change the alpha. The negated test also catches a maximum that is not a number.
    if (!(m > 0.01f)) {
        if (!alpha) {
            fInput.CopyTo(fOutput);
            return true;
        }
        return kivedges::RunAlphaOnlyPass(GetHost(), fParams, radius, fInput, fOutput, step, fBandCount);
    }
    const bool transparent = fParams.layerEdge == 1;
    // The passes share and overwrite step, so they must run one after another. Radii are in
    // unscaled pixels and are brought to render size here. Only the last pass gets modulate, so
    // that the matte or key is applied once.
    auto pass = [&](const XGWorld& from, XGWorld& to, float scale, bool modulate) {
        step.passScale = scale;
        step.modulate = modulate;
        return kivedges::RunVariableRadiusPass<VariablePWBoxBlur>(GetHost(), fParams, radius, from, to, step,
                                                                  scale * m * fParams.fScaleX,
                                                                  scale * m * fParams.fScaleY, transparent, fBandCount);
    };
    if (fParams.quality == kQualityFast) return pass(fInput, fOutput, 1.0f, alpha);
    // The passes after the first read the one before; with frames of one
    // size its result goes to a frame of its own, so that no pass works in
    // place (each reads its tables' rows as it goes).
    const bool sameSize = fInput.GetWidth() == fOutput.GetWidth() && fInput.GetHeight() == fOutput.GetHeight();
    if (!sameSize) {
        if (fParams.quality == kQualityBest)
            return pass(fInput, fOutput, 1.15f, false) && pass(fOutput, fOutput, 0.85f, false) &&
                   pass(fOutput, fOutput, 1.0f, alpha);
        return pass(fInput, fOutput, 1.15f, false) && pass(fOutput, fOutput, 0.85f, alpha);
    }
    // The frames alternate so that the last pass lands in fOutput: Best goes input, output,
    // scratch, output, and Standard goes input, scratch, output. With a maximum radius of 20 the
    // pass maxima are 23 and 17, and 20 for the third pass of Best.
    kivedges::ScratchFrame frame(fOutput.GetWidth(), fOutput.GetHeight());
    XGWorld scratch(&frame);
    if (fParams.quality == kQualityBest)
        return pass(fInput, fOutput, 1.15f, false) && pass(fOutput, scratch, 0.85f, false) &&
               pass(scratch, fOutput, 1.0f, alpha);
    return pass(fInput, scratch, 1.15f, false) && pass(scratch, fOutput, 0.85f, alpha);
}

// ---------------------------------------------------------------- the effect

GradientBlurFilter::GradientBlurFilter() : KIVRampFilter(CatalogueRowOf(kGradientBlurFilterId), 0) {
    DescribeClassOnce();
}

const EffectParamTable& GradientBlurFilter::GetEffectTable() { return Table(); }

const int32_t* GradientBlurFilter::GetCompactViewParamIds() { return kCompactIds; }

int32_t GradientBlurFilter::HandleUserChangedSupervisorParameter() {
    const int32_t result = KIVRampFilter::HandleUserChangedSupervisorParameter();
    // Asked after the base class has done its own handling, whose result is returned unchanged if
    // the controls can't be updated.
    if (!CanUpdateControls()) return result;
    if (result != 0) return result;
    const int32_t cycle = GetPopup(kCycleId);
    EnableParam(kPhaseId, cycle != kCycleNone);
    // Derive replaces the fourth amount with the first in Repeat mode, so this control would have
    // no effect there.
    EnableParam(kAmount1Id + 3, cycle != kCycleRepeat);
    EnableParam(kivedges::kApplyChooserId, GetPopup(kPCModeId) != 0);
    return 0;
}

// The chooser acts before the blur, after it, or both. For Multiply Blur Amount and Replace
// Geometry both flags are false, and the map shapes the radii inside the callback instead of
// weighting the mix.
int32_t GradientBlurFilter::RenderEffect(PixWorld* source, PixWorld* output) {
    const int32_t a = GetPopup(kivedges::kApplyChooserId);
    return RenderWithChooserBeforeAndAfter(
        source, output, a == kPreEffect || a == kPreAndPost, a == kPostEffect || a == kPreAndPost,
        [this, a](const XGWorld& input, XGWorld& out, ChannelProcessMap* map) {
            GradientBlurValues values;
            if (KeyFrame* k = GetKeyFrame()) values.Read(*k);
            Host* host = GetCurrentHost();
            GradientBlurParams params = host ? GradientBlurParams(*host) : GradientBlurParams();
            // Derived from the output's size, since the radii and stops are worked out for the
            // frame being written.
            params.Derive(values, out.GetWidth(), out.GetHeight());
            // Without a map both choices fall back to the plain gradient. RadiusAt reads the map
            // whenever either flag is set, so a flag must never be set without it.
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
