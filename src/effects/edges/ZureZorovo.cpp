/*
 * Renders a spot matte whose edge is torn by a repeating profile and tinted near that edge.
 * ZureZorovoParams::Read turns key-frame values into fractions and radians, then passes the spot
 * settings to Prepare, which builds the outline and loads the profile. RenderRect asks the outline
 * for each pixel's depth and position along the edge, compares that depth with TatterThreshold to
 * get coverage, and applies the coverage to alpha after compositing the colour. The pass reads the
 * parameters by const reference, so Prepare has to finish before rendering starts.
 */
#include "effects/edges/ZureZorovo.h"

#include <algorithm>
#include <cmath>

#include "BackEnd/Blend/BlendModes.h"
#include "BackEnd/HostServices/Host.h"
#include "BackEnd/KeyFrames/KeyFrame.h"
#include "XPlatform/Classes/XGWorld.h"
#include "effects/color/ColorTables.h"
#include "overlays/ContainerOverlay.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH
namespace ZureZorovoFilterNS {

namespace {

using kivedges::Slider;

// The parameter table and the filter's constructor both take their spot defaults from here, which
// keeps the declared controls and the base class on the same numbers.
SpotShapeDefaults ZureDefaults() {
    SpotShapeDefaults d;
    d.borderWidth = 25.0f;
    d.cornerRounding = 0.0f;
    return d;
}

// Popup values are positions in the name list, so reordering names changes what saved values mean:
// "Rugged" is the thirteenth name and kTatterRugged is 12. Stretch starts at 1, which keeps the
// divisor in RenderRect away from zero.
const kivparams::ParamDecl kOwnParams[] = {
    kivparams::Popup(kCompositeId, "Composite Options", "Matte Spot|Matte Inverse Spot", kMatteSpot),
    kivedges::Colour(kEdgeColorId, "Edge Color", 125, 90, 75),
    Slider(kEdgeColorAmpId, "Edge Color Amp", {0, 1000}, {0, 200}, 100.0f),
    kivparams::Popup(kTatterStyleId, "Tatter Style",
                     "Frame|Sawtooth|Scallop|InvScallop|Sinusoid|Brick|Frieze|JaggedEdge|Rip|Tear|Shred|Perforate|"
                     "Rugged|Curvy|Brushstroke|Noisy1|Noisy2",
                     kTatterRugged),
    Slider(kAmplitudeId, "Tatter Amplitude", {0, 1000}, {0, 1000}, 50.0f),
    Slider(kStretchId, "Tatter Stretch", {1, 1000}, {1, 500}, 100.0f),
    kivedges::Checkbox(kSnapId, "Snap to Cycle", false),
    kivedges::CycleAngle(kSkewId, "Tatter Skew", 0.0f),
    kivedges::CycleAngle(kPhaseId, "Tatter Phase", 0.0f),
    Slider(kAddOriginalId, "Add Original", {0, 100}, {0, 100}, 100.0f),
};

const EffectParamTable& Table() {
    static const EffectParamTable kTable =
        kivedges::EdgeTableBuilder(CatalogueRowOf(kZureZorovoFilterId).effectName, true)
            .Add(kivedges::SpotGroupDecls(ZureDefaults(), true, true, false))
            .Add(kOwnParams)
            .Mix()
            .Tracker()
            .Chooser(false)
            .Build();
    return kTable;
}

constexpr int32_t kCompactIds[] = {kCompositeId,      kEdgeColorId,     kEdgeColorAmpId,  kTatterStyleId,
                                   kAmplitudeId,      kStretchId,       kSnapId,          kSkewId,
                                   kPhaseId,          kAddOriginalId,   kMixWithOriginalId, kSpotGroupStartId,
                                   kSpotShapeId,      kSpotPosition1Id, kSpotPosition2Id, kSpotPosition3Id,
                                   kSpotPosition4Id,  kSpotOffsetId,    kSpotBorderWidthId, kSpotBorderPositionId,
                                   kSpotAngleId,      kSpotRotateAboutId, kSpotGroupEndId, -1};

KIVEdgeFilter::Traits ZureTraits() {
    KIVEdgeFilter::Traits t;
    t.compare = true;
    return t;
}

class ZureZorovoPass final : public BaseGenericXYPass {
public:
    ZureZorovoPass(Host* host, const ZureZorovoParams& params, const XGWorld& source, XGWorld& output)
        : BaseGenericXYPass(host, &params, &output), fP(params), fSource(source), fOutput(output) {}

    void RenderRect(const Rect& rect, int32_t) override {
        const int32_t top = std::max<int32_t>(rect.top, 0);
        // Rows are limited to what both worlds hold. The band's left and right are not consulted:
        // columns run from 0 to the smaller width.
        const int32_t bottom = std::min<int32_t>({int32_t(rect.bottom), fOutput.GetHeight(), fSource.GetHeight()});
        const int32_t width = std::min(fOutput.GetWidth(), fSource.GetWidth());
        static constexpr float kW = float(kWhite);
        const SpotShapeLateral& outline = *fP.outline;
        const float sx = fP.fInvScaleX, sy = fP.fInvScaleY;
        const float bw = outline.GetBorderWidth();
        // Depth is counted in units of border width plus one, which stays finite at width 0. With
        // a width of 24, a distance of 12.5 becomes a depth of 0.5.
        const float b = 1.0f / (bw + 1.0f);
        // Half the width of the soft step around the threshold, 0.6 of a pixel expressed in depth
        // units.
        const float r = b * sx * 0.6f, halfInvR = 0.5f / r;
        const int32_t n = std::max(fP.profile.count, 1);
        float maxStep = 0.0f;
        for (int32_t m = 0; m < fP.profile.count; ++m)
            maxStep = std::max(maxStep, std::fabs(fP.profile.samples[m + 1] - fP.profile.samples[m]));
        const float k = 1.0f / (fP.stretch + 1e-6f);
        const float steps = 0.2f * bw * fP.amplitude * maxStep * k;
        // A steeper or more compressed profile gets more samples, in even numbers because they are
        // taken in pairs. Width 25, amplitude 0.5, largest step 0.4 and stretch 1 give steps = 1,
        // hence 4 samples; from 4 steps upward it stays at 8.
        const int32_t w = steps < 4.0f ? std::min(2 * (1 + int32_t(steps)), 8) : 8;
        // 16.16 fixed point: 100% becomes 65536 and leaves a channel unchanged after the shift,
        // 50% becomes 32768 and halves it.
        const int64_t a16 = int64_t(fP.addOriginal * 65536.0f);
        const float sn = std::sin(fP.skew);
        const float kTint = bw / sx >= 2.0f ? 1.0f : 2.0f * bw / sx;
        const Pixel edge{FromChannel8(fP.edgeColor.b), FromChannel8(fP.edgeColor.g), FromChannel8(fP.edgeColor.r), 0};
        const bool matte = fP.compositeMode == kMatteSpot;
        for (int32_t i = top; i < bottom; ++i) {
            if (i % 16 == 0 && kivedges::AskedToStop(fHost)) return;
            const Pixel* in = fSource.GetRow(i).row;
            Pixel* out = fOutput.GetRow(i).row;
            for (int32_t j = 0; j < width; ++j) {
                const Pixel s = in[j];
                const LateralSample l = outline.Sample(float(j) * sx, float(i) * sy);
                float d = l.distance * b;
                // Flattens the tear near the ends of a straight side, so neighbouring sides meet
                // at the plain 0.5 threshold. With a width of 24 it is 0 up to 12 units from an
                // end and reaches 1 at 37. An ellipse has no corners to protect.
                const float h = fP.elliptical ? 1.0f : std::clamp((std::min(l.along, l.toEnd) - bw * 0.5f) * b, 0.0f, 1.0f);
                float cover = 0.0f;
                for (int32_t m = 0; m < w / 2; ++m) {
                    // The pairs spread evenly over one pixel to either side: 4 samples sit at 0.25
                    // and 0.75 of a pixel, before and after.
                    const float offset = float(2 * m + 1) * sx / float(w);
                    for (const float a : {l.along + offset, l.along - offset}) {
                        // Skew moves the profile along the edge in proportion to depth, so the
                        // teeth lean; dividing by the stretch turns outline units into profile
                        // samples.
                        const float u = (d * bw * sn + a - fP.phase) * k;
                        const float o = TatterThreshold(fP, u, h);
                        // Linear ramp from 0 at o - r to 1 at o + r, giving 0.5 exactly on the
                        // threshold.
                        cover += d > o + r ? 1.0f : d < o - r ? 0.0f : (d - o + r) * halfInvR;
                    }
                }
                cover /= float(w);
                (void)n;
                // Clamped only after the coverage loop, which needs the true depth outside the
                // band; the tint needs 0 to 1.
                d = std::clamp(d, 0.0f, 1.0f);
                const float e = matte ? 1.0f - d : d;
                Pixel tint = edge;
                tint.a = Channel(std::trunc(std::min(e * fP.edgeColorAmp * kTint, 1.0f) * kW + 0.5f));
                const Pixel base{Channel((int64_t(s.b) * a16) >> 16), Channel((int64_t(s.g) * a16) >> 16),
                                 Channel((int64_t(s.r) * a16) >> 16), Channel((int64_t(s.a) * a16) >> 16)};
                Pixel o;
                CompositeOverInto(base, tint, o);
                const float keep = matte ? cover : 1.0f - cover;
                // Coverage and the source's own alpha both scale the composite, so the tint cannot
                // show where the source is transparent.
                o.a = ClampChannel(int32_t(std::trunc(float(s.a) * (1.0f / kW) * float(o.a) * keep + 0.5f)));
                out[j] = o;
            }
        }
    }

private:
    const ZureZorovoParams& fP;
    const XGWorld& fSource;
    XGWorld& fOutput;
};

}  // namespace

float TatterThreshold(const ZureZorovoParams& p, float u, float h) {
    const TatterProfile& t = p.profile;
    const int32_t n = std::max(t.count, 1);
    // Wraps u into one period; the offset of a million keeps moderately negative positions
    // positive before the floor. With 100 samples, u = -1 lands on 99.
    const float wrapped = u - (float(n) * std::floor((u + 1e6f) * (1.0f / float(n))) - 1e6f);
    // At a period's boundary the single-precision floor can leave the
    // position just below 0 or at n: it stays on the table.
    int32_t q = std::isfinite(wrapped) ? int32_t(std::clamp(wrapped, 0.0f, float(n))) : 0;
    float f = std::isfinite(wrapped) ? wrapped - float(q) : 0.0f;
    // Position n is read as the far end of the last interval, so the table must hold count + 1
    // samples.
    if (q > n - 1) q = n - 1, f = 1.0f;
    f = std::clamp(f, 0.0f, 1.0f);
    // Low samples push the threshold deeper: with g = 0.5, sample 0 gives 0.75 and sample 1 gives
    // 0.25. At g = 0 the edge is a straight line at 0.5.
    const float g = p.amplitude * std::cos(p.skew) * h;
    return (1.0f - f) * (0.5f + (0.5f - t.samples[q]) * g) + f * (0.5f + (0.5f - t.samples[q + 1]) * g);
}

// Prepare comes last because it works on the phase, style, snap and stretch read here.
void ZureZorovoParams::Read(KeyFrame& k, int32_t width, int32_t height) {
    compositeMode = k.GetInt(kCompositeId);
    edgeColor = kivcolor::ColorFromWord(k.GetBits(kEdgeColorId));
    edgeColorAmp = k.GetFloat(kEdgeColorAmpId) * 0.01f;
    tatterStyle = k.GetInt(kTatterStyleId);
    amplitude = k.GetFloat(kAmplitudeId) * 0.01f;
    stretch = k.GetFloat(kStretchId) * 0.01f;
    snapToCycle = k.GetInt(kSnapId) != 0;
    skew = k.GetFloat(kSkewId) * kivedges::kRadiansPerDegree;
    phase = k.GetFloat(kPhaseId) * kivedges::kRadiansPerDegree;
    addOriginal = k.GetFloat(kAddOriginalId) * 0.01f;
    // The tear's outline does not follow the offset.
    Prepare(kivedges::ReadSpotShape(k, width, height, fInvScaleX, fInvScaleY, false), width, height);
}

void ZureZorovoParams::Prepare(SpotShapeSettings settings, int32_t width, int32_t height) {
    // Geometric mean of the full-size frame: 1920 x 1080 gives 1440, and so does 960 x 540 with
    // inverse scales of 2. Sizes derived from it therefore look alike at reduced resolution.
    const float g = std::sqrt(fInvScaleY * fInvScaleX * float(height) * float(width));
    // Scales the member in place, so a second Prepare without a new Read would scale the phase
    // twice.
    phase *= g * 0.05f;
    elliptical = settings.shape == kSpotEllipse || settings.shape == kSpotCircle;
    settings.borderWidth *= g * 0.00180422f;
    auto lateral = std::make_shared<SpotShapeLateral>(settings);
    lateral->BuildOutline();
    outline = lateral;
    LoadTatterProfile(tatterStyle, profile);
    // Needs the finished outline for its perimeter and the loaded profile for its sample count.
    if (snapToCycle) stretch = SnapStretchToCycle();
}

// Avoids a broken tooth where an ellipse closes on itself. Perimeter 1000 and 100 samples give d =
// 10; a stretch of 3 rounds to three periods and becomes 3.33. Other outlines keep their stretch,
// plus the tiny term that guards the division.
float ZureZorovoParams::SnapStretchToCycle() const {
    if (!outline || outline->GetOutline() != SpotShapeLateral::kEllipse || profile.count <= 0) return stretch + 1e-6f;
    const float d = outline->GetPerimeter() / float(profile.count);
    // At least one period round the perimeter.
    const float periods = std::max(std::trunc(d / (stretch + 1e-6f) + 0.5f), 1.0f);
    return d > 0.0f ? d / periods : stretch + 1e-6f;
}

ZureZorovoRenderer::ZureZorovoRenderer(Host* host, KeyFrame* keyFrame, const XGWorld& source, XGWorld& output,
                                       const ZureZorovoParams& params, int32_t bandCount)
    : BaseRenderer(host, keyFrame), fSource(source), fOutput(output), fParams(params), fBandCount(bandCount) {}

bool ZureZorovoRenderer::Render() {
    if (!fSource.HasPixels() || !fOutput.HasPixels() || !fParams.outline) return true;
    // The last three arguments match the pass constructor's parameters after the host.
    return kivedges::RunBandPass<ZureZorovoPass>(GetHost(), fParams, fOutput, fBandCount, fParams, fSource, fOutput);
}

// ---------------------------------------------------------------- the effect

ZureZorovoFilter::ZureZorovoFilter()
    : KIVSpotFilter(CatalogueRowOf(kZureZorovoFilterId), ZureTraits(), ZureDefaults()) {
    // Has to run in this constructor: the description step calls the virtual GetEffectTable, which
    // would not reach this class from a base constructor.
    DescribeClassOnce();
}

const EffectParamTable& ZureZorovoFilter::GetEffectTable() { return Table(); }

const int32_t* ZureZorovoFilter::GetCompactViewParamIds() { return kCompactIds; }

void ZureZorovoFilter::AddEffectHandles(ContainerOverlay& container, OverlayPoint centre) {
    container.AddSliderHandle(kAmplitudeId, 0xFF20C020u, -15.0f, -1, centre);
}

int32_t ZureZorovoFilter::HandleUserChangedSupervisorParameter() {
    const int32_t result = KIVSpotFilter::HandleUserChangedSupervisorParameter();
    // The base class goes first, and its failure or a host that cannot update controls ends the
    // call with its result unchanged.
    if (!CanUpdateControls() || result != 0) return result;
    const int32_t shape = GetPopup(kSpotShapeId);
    // Snapping changes the stretch only on an elliptical outline, so the checkbox is greyed for
    // other shapes.
    EnableParam(kSnapId, shape == kSpotEllipse || shape == kSpotCircle);
    return 0;
}

int32_t ZureZorovoFilter::Render(EffectFrame& frame) { return RenderSpot<ZureZorovoParams, ZureZorovoRenderer>(frame); }

KIV_REGISTER_EFFECT(ZureZorovoFilter, kZureZorovoFilterId);

}  // namespace ZureZorovoFilterNS
KIV_END_DEPTH
