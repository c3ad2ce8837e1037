/*
 * Renders a straight strip of the picture as a circular arc by working backwards from the output.
 * The renderer's constructor turns Start, End and Bend into a unit direction, a length and a
 * signed radius. RenderLine then expresses each pixel as a distance s along the strip and n across
 * it, and Bent unrolls that pair into a source position. Pixels that get no colour are skipped
 * rather than written, so Render has to clear the output before the rows run.
 */
#include "effects/distort/BendIt.h"

#include <algorithm>
#include <cmath>

#include "BackEnd/Sampling/WorldSampler.h"
#include "overlays/ContainerOverlay.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH
namespace BendItFilterNS {

namespace {

constexpr float kPi = 3.1415927f;

const kivparams::ParamDecl kOwnParams[] = {
    kivdistort::Point(kStartId, "Start", 0.5f, 0.5f),
    kivdistort::Point(kEndId, "End", 1.0f, 0.5f),
    kivparams::Slider(kBendId, "Bend", {-100, 100}, {-100, 100}, 0.0f, 2),
    kivparams::Popup(kPrestartId, "Render Prestart", "None|Static|Bend|Mirror", 2),
    kivparams::Popup(kDistortId, "Distort", "Legal|Extended", 0),
};

// Entry i of the tracker points and of the reactor targets is what popup item i drives; a point's
// id + 1 is its y. The target array is static because the traits keep only a pointer to it.
kivdistort::DistortTraits Traits() {
    kivdistort::DistortTraits t;
    t.chooserOptions = 0;
    t.outFlags = kivdistort::kOutFlagAudio;
    t.tracker = {"None|Start|End", 3, {0, kStartId, kEndId}};
    t.hasChooser = false;
    static const int32_t kTargets[] = {0, kBendId, kStartId, kStartId + 1, kEndId, kEndId + 1};
    t.reactor = {kTargets, 6};
    return t;
}

// Scales alpha alone and leaves the colour channels as they are; the clamp turns a negative
// product into 0.
inline void Fade(Pixel& p, float f) {
    if (f < 1.0f) p.a = Channel(std::clamp(int32_t(float(p.a) * f), 0, int32_t(kWhite)));
}

}  // namespace

BendItRenderer::BendItRenderer(Host* host, KeyFrame* keyFrame, XGWorld* source, XGWorld* destination)
    : DistortRenderer(host, keyFrame, source, destination, nullptr) {
    // "Undistort" does not apply to this effect.
    fDistorting = false;
    fBend = Value(kBendId) * 0.01f;
    // A bend of 0 would make the radius infinite, so tiny bends of either sign become +0.0001, a
    // radius of about 3183 strip lengths.
    if (std::fabs(fBend) <= 0.0001f) fBend = 0.0001f;
    fSx = fW * fInvX * Value(kStartId);
    fSy = fH * fInvY * Value(kStartId + 1);
    const float ex = fW * fInvX * Value(kEndId), ey = fH * fInvY * Value(kEndId + 1);
    fL = std::sqrt((ex - fSx) * (ex - fSx) + (ey - fSy) * (ey - fSy));
    fPrestart = IntValue(kPrestartId);
    fExtended = IntValue(kDistortId) == 1;
    // Without a length there is no direction to derive; Render then stops after clearing.
    if (fL < 0.0001f) {
        fEmpty = true;
        return;
    }
    fUx = (ex - fSx) / fL;
    fUy = (ey - fSy) / fL;
    // The radius keeps the sign of the bend. A length of 314.16 gives radius 100 at bend 1 and 200
    // at bend 0.5, where the strip spans a quarter turn.
    fR = fL / (kPi * fBend);
    fAbsR = std::fabs(fR);
    fHalfWidth = fL / kPi;
}

void BendItRenderer::Render() {
    for (int32_t r = 0; r < fDestHeight; ++r) std::fill(OutRow(r), OutRow(r) + fDestWidth, Pixel{0, 0, 0, 0});
    if (!fEmpty) RenderAll();
}

// The arc's centre lies at n = -fR on the normal through Start, and g is the pixel's distance from
// it. The angle phi times the radius gives the distance along the strip (arc), and g compared with
// the radius gives the distance across it (rho). A false answer leaves out untouched.
bool BendItRenderer::Bent(float s, float n, Pixel& out) const {
    float phi, arc, rho;
    if (fBend >= 0.0f) {
        const float np = n + fR;
        const float g = std::sqrt(np * np + s * s);
        // At bends of 0.1 and below, np / g is close to 1 for the strip's pixels, where acos loses
        // precision, so the sine supplies the angle.
        phi = 1.0f / fBend < 10.0f ? std::acos(np / g) : std::fabs(std::asin(s / g));
        rho = g - fR;
        arc = phi * fR;
    } else {
        const float np = -fR - n;
        const float g = std::sqrt(np * np + s * s);
        phi = 1.0f / fBend <= -10.0f ? std::fabs(std::asin(s / g)) : std::acos(np / g);
        arc = -(phi * fR);
        rho = -g - fR;
    }
    // The negated range tests also reject a not-a-number.
    if (!(rho > -fHalfWidth && rho < fHalfWidth)) return false;
    if (!fExtended && !(arc > -fL && arc < fL)) return false;
    // Up to here arc is 0 or more on both sides of Start. Flipping it continues the strip before
    // Start; Mirror leaves it, so the part after Start shows again.
    if (fPrestart == 2 && s < 0.0f) arc = -arc;
    const float xs = fSx + fUx * arc + fUy * rho;
    const float ys = fSy + fUy * arc - fUx * rho;
    if (fHighQuality) {
        // Source units covered by one output unit along the arc. With radius 100 and rho = -50
        // this is 100 / 51, about 1.96, so the squeezed inner side averages a wider box.
        const float w = fBend >= 0.0f ? fAbsR / (fAbsR + rho + 1.0f) : fAbsR / (fAbsR - rho + 1.0f);
        const float rx = std::clamp(std::fabs(w * fUx), 1.0f, 127.0f) * 0.5f * fXScale;
        const float ry = std::clamp(std::fabs(w * fUy), 1.0f, 127.0f) * 0.5f * fYScale;
        fSourceResample->SampleBox(xs * fXScale + 0.5f, ys * fYScale + 0.5f, rx, ry, out);
        float f = 1.0f;
        // Alpha fades over the last 1.5 units before the long edges: 0.75 units inside, f is 0.5.
        // Legal mode fades the strip's end the same way.
        const float G = std::fabs(rho) - fHalfWidth + 1.5f;
        if (G > 0.0f) f = (1.5f - G) * 0.6666667f;
        if (!fExtended && fL - std::fabs(arc) < 1.5f) f *= (fL - std::fabs(arc)) * 0.6666667f;
        Fade(out, f);
        return true;
    }
    const float fx = xs * fXScale + 0.5f, fy = ys * fYScale + 0.5f;
    // Tested before the conversion, because truncation would turn -0.3 into column 0.
    if (!(fx >= 0.0f && fy >= 0.0f)) return false;
    const int32_t xi = int32_t(fx), yi = int32_t(fy);
    if (xi >= std::min(fDestWidth, fSourceWidth) || yi >= std::min(fDestHeight, fSourceHeight)) return false;
    out = InRow(yi)[xi];
    return true;
}

void BendItRenderer::RenderLine(int32_t r, int32_t arg) {
    (void)arg;
    Pixel* out = OutRow(r);
    const bool rowInSource = r < fSourceHeight;
    const Pixel* in = rowInSource ? InRow(r) : nullptr;
    const float Y = float(r) * fInvY;
    for (int32_t c = 0; c < fDestWidth; ++c) {
        const float X = float(c) * fInvX;
        const float s = fUx * (X - fSx) + fUy * (Y - fSy);
        const float n = fUy * (X - fSx) - fUx * (Y - fSy);
        if (s > 0.0f || fPrestart == 2 || fPrestart == 3) {
            Pixel p;
            if (Bent(s, n, p)) out[c] = p;
            continue;
        }
        // Before Start, with prestart None or Static.
        if (!(std::fabs(n) < fHalfWidth) || !rowInSource || c >= fSourceWidth) continue;
        const float side = (fHalfWidth - std::fabs(n)) * 0.6666667f;
        if (fPrestart == 1) {
            Pixel p = in[c];
            if (fHighQuality) Fade(p, side);
            out[c] = p;
        } else if (fHighQuality && s > -1.5f) {
            // Prestart None softens the cut at Start: alpha falls from full at s = 0 to nothing at
            // s = -1.5.
            Pixel p = in[c];
            Fade(p, (s + 1.5f) * 0.6666667f);
            Fade(p, side);
            out[c] = p;
        }
    }
}

BendItFilter::BendItFilter() : KIVDistortFilter(CatalogueRowOf(kBendItFilterId), Traits()) { DescribeClassOnce(); }

// The reactor items must stay in the order of the target array in Traits.
const EffectParamTable& BendItFilter::GetEffectTable() {
    static const EffectParamTable kTable = kivdistort::DistortTableBuilder(CatalogueRowOf(kBendItFilterId).effectName)
                                               .Add(kOwnParams)
                                               .Tracker()
                                               .Reactor("Unused|Bend|Start X|Start Y|End X|End Y")
                                               .Build();
    return kTable;
}

int32_t BendItFilter::Render(EffectFrame& frame) {
    BendItRenderer renderer(frame.host, frame.keyFrame, &frame.source, &frame.output);
    renderer.Render();
    return 0;
}

void BendItFilter::AddHandles(EventExtra*, void* overlay) {
    if (overlay)
        static_cast<ContainerOverlay*>(overlay)->AddSliderHandle(kBendId, kivdistort::kHandleRed, 0.0f,
                                                                 kivdistort::kNoAnchor, kFrameCentre);
}

KIV_REGISTER_EFFECT(BendItFilter, kBendItFilterId);

}  // namespace BendItFilterNS
KIV_END_DEPTH
