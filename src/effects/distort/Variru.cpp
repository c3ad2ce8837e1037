/*
 * Bends the picture along a line between two points by shifting each pixel at right angles to it.
 * The position t along the line, 0 at the first point and 1 at the second, goes through Style,
 * which returns the weight of the shift and a factor for the sampling box, or asks for a plain
 * copy. The constructor prepares everything that depends only on the settings, so RenderLine just
 * scales those vectors by the style's results. Render copies the source when the constructor found
 * nothing to bend.
 */
#include "effects/distort/Variru.h"

#include <algorithm>
#include <cmath>

#include "BackEnd/Sampling/WorldSampler.h"
#include "overlays/ContainerOverlay.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH
namespace VariruFilterNS {

namespace {

constexpr float kPi = 3.1415927f;

const kivparams::ParamDecl kOwnParams[] = {
    kivdistort::Point(kPointAId, "Point A", 0.5f, 0.75f),
    kivdistort::Point(kPointBId, "Point B", 0.5f, 0.25f),
    kivparams::Popup(kStyleId, "Bend Style",
                     "Bend|Curvy|Triangle|Smooth Shift|Sharp Shift|Pointed|Cupped|Sinuous|Zig Zag|Oscillator", 0),
    kivparams::Slider(kBendId, "Bend", {-250, 250}, {-250, 250}, 50.0f, 2),
    kivparams::Checkbox(kAbsoluteId, "Absolute Value", "", false),
};

kivdistort::DistortTraits Traits() {
    kivdistort::DistortTraits t;
    t.outFlags = kivdistort::kOutFlagAudio;
    t.tracker = {"None|PixelChooser|Point A|Point B", 4, {0, 0, kPointAId, kPointBId}};
    // Written before the chooser's pre-pass.
    static const int32_t kTargets[] = {0, kBendId, kPointAId, kPointAId + 1, kPointBId, kPointBId + 1};
    // The targets stand in the order of the Reactor menu in GetEffectTable; an id plus 1 is the
    // point's y.
    t.reactor = {kTargets, 6, true};
    return t;
}

// The folded 2t: 1 at the middle of the line.
inline float Fold(float t) {
    // Rises from 0 to 1 and falls back, so t = 0.25 and t = 0.75 both give 0.5.
    const float q = 2.0f * t;
    return q > 1.0f ? 2.0f - q : q;
}

// The weight g and the box factor k of a style at t; false: copy the pixel.
bool Style(int32_t style, float t, float& g, float& k) {
    switch (style) {
    case 1:
        if (t <= 0.0f || t >= 1.0f) return false;
        g = SmoothStep(Fold(t));
        k = 2.0f * std::min(g, 1.0f - g);
        return true;
    case 2:
        if (t <= 0.0f || t >= 1.0f) return false;
        g = Fold(t);
        k = 1.0f;
        return true;
    case 3:
        if (t <= 0.0f) return false;
        g = t >= 1.0f ? 1.0f : SmoothStep(t);
        // Largest at g = 0.5, the steepest part of the curve, and 0 once the shift is complete,
        // which leaves the half-pixel box.
        k = 2.0f * std::min(g, 1.0f - g);
        return true;
    case 4:
        if (t <= 0.0f) return false;
        g = std::min(t, 1.0f);
        k = -1.0f;  // fixed radii
        return true;
    case 5:
        if (t <= 0.0f || t >= 1.0f) return false;
        g = Fold(t) * Fold(t);
        k = float(2.0 * double(g));
        return true;
    case 6:
        if (t <= 0.0f || t >= 1.0f) return false;
        g = std::sin(kPi * t);
        k = float(1.5 * std::fabs(std::cos(double(kPi * t))));
        return true;
    case 7:
        if (t <= 0.0f || t >= 1.0f) return false;
        g = std::sin(2.0f * kPi * t);
        k = float(1.5 * std::fabs(std::cos(double(2.0f * kPi * t))));
        return true;
    case 8:
        if (t <= 0.0f || t >= 1.0f) return false;
        // Runs 0, 1, 0, -1, 0 at t = 0, 0.25, 0.5, 0.75 and 1, so the two halves of the line are
        // pushed to opposite sides.
        g = t < 0.25f ? 4.0f * t : t < 0.75f ? 1.0f - 4.0f * (t - 0.25f) : 4.0f * (t - 0.75f) - 1.0f;
        k = 1.5f;
        return true;
    case 9:
        if (t <= 0.0f) return false;
        g = t * std::sin(2.0f * kPi * t);
        k = 3.0f * t * std::fabs(std::cos(2.0f * kPi * t));
        return true;
    default:
        // Here t = 0 is not copied, but g is 0 there, so the pixel is sampled without a shift.
        if (t < 0.0f) return false;
        g = t * t;
        k = t;
        return true;
    }
}

}  // namespace

VariruRenderer::VariruRenderer(Host* host, KeyFrame* keyFrame, XGWorld* source, XGWorld* destination,
                               ChannelProcessMap* map)
    : DistortRenderer(host, keyFrame, source, destination, map) {
    fAx = fW * fInvX * Value(kPointAId);
    fAy = fH * fInvY * Value(kPointAId + 1);
    const float bx = fW * fInvX * Value(kPointBId), by = fH * fInvY * Value(kPointBId + 1);
    const float L = std::sqrt((bx - fAx) * (bx - fAx) + (by - fAy) * (by - fAy));
    const float bend = Value(kBendId) * 0.005f;
    fStyle = IntValue(kStyleId);
    // Returning also avoids dividing by a length near 0 below.
    if (L < 0.001f || std::fabs(bend) < 0.001f) {
        fNoOp = true;
        return;
    }
    const float halfDiag = 0.5f * std::sqrt((fH * fInvY) * (fH * fInvY) + (fW * fInvX) * (fW * fInvX));
    const bool absolute = IntValue(kAbsoluteId) != 0;
    const float amp = absolute ? halfDiag * bend : bend * L;
    // In absolute mode P takes the same ratio halfDiag / L by which amp differs, so the box widens
    // along with the shift.
    const float P = absolute ? halfDiag * 1.41f / L : 1.41f;
    // Dividing by the squared length makes the dot product in RenderLine run from 0 to 1 between
    // the points.
    fTy = (by - fAy) / (L * L);
    fTx = (bx - fAx) / (L * L);
    // The x part comes from the line's y extent and the y part from its x extent; RenderLine adds
    // one and subtracts the other, which puts the shift at right angles to the line.
    fDx = amp * (by - fAy) / L;
    fDy = amp * (bx - fAx) / L;
    fRx1 = P * std::fabs(bend * (by - fAy) / L);
    fRy1 = P * std::fabs(bend * (bx - fAx) / L);
}

void VariruRenderer::Render() {
    if (fNoOp)
        CopySource();
    else
        RenderAll();
}

void VariruRenderer::RenderLine(int32_t r, int32_t arg) {
    (void)arg;
    Pixel* out = OutRow(r);
    const bool rowInSource = r < fSourceHeight;
    const Pixel* in = rowInSource ? InRow(r) : nullptr;
    const int32_t* mapRow = MapRow(r);
    const float Y = float(r) * fInvY;
    for (int32_t c = 0; c < fDestWidth; ++c) {
        const float X = float(c) * fInvX;
        float t = (X - fAx) * fTx + (Y - fAy) * fTy;
        // The chooser map acts on t rather than on the position: a weight of 0 moves the pixel to
        // the start of the line, where no style shifts it, and with a ramp value of 0.25 a t of
        // 0.8 becomes 0.6. Columns beyond the map keep their t.
        if (mapRow && c < fProcessMap->GetWidth()) {
            const int32_t v = mapRow[c];
            if (v <= 0)
                t = 0.0f;
            else if (v < kMapWeightFull)
                t *= 1.0f - fRamp[v];
        }
        float g = 0.0f, k = 0.0f;
        if (!Style(fStyle, t, g, k)) {
            out[c] = rowInSource && c < fSourceWidth ? in[c] : Pixel{0, 0, 0, 0};
            continue;
        }
        // Back to source pixels, with 0.5 added to reach the pixel's centre; the cast in the fast
        // path below therefore picks the nearest pixel.
        const float fx = (X + g * fDx) * fXScale + 0.5f, fy = (Y - g * fDy) * fYScale + 0.5f;
        if (fHighQuality) {
            // A negative k is the mark for a fixed half-pixel box, not a size.
            const float rx = k < 0.0f ? 0.5f * fXScale : (k * fRx1 + 0.5f) * fXScale;
            const float ry = k < 0.0f ? 0.5f * fYScale : (k * fRy1 + 0.5f) * fYScale;
            fSourceResample->SampleBox(fx, fy, rx, ry, out[c]);
        } else if (fx >= 0.0f && fx < fWs && fy >= 0.0f && fy < fHs) {
            out[c] = InRow(int32_t(fy))[int32_t(fx)];
        } else {
            out[c] = Pixel{0, 0, 0, 0};
        }
    }
}

VariruFilter::VariruFilter() : KIVDistortFilter(CatalogueRowOf(kVariruFilterId), Traits()) { DescribeClassOnce(); }

const EffectParamTable& VariruFilter::GetEffectTable() {
    static const EffectParamTable kTable = kivdistort::DistortTableBuilder(CatalogueRowOf(kVariruFilterId).effectName)
                                               .Add(kOwnParams)
                                               .Tracker()
                                               .Chooser(false)
                                               .Reactor("Unused|Bend|Point A X|Point A Y|Point B X|Point B Y")
                                               .Build();
    return kTable;
}

int32_t VariruFilter::Render(EffectFrame& frame) {
    VariruRenderer renderer(frame.host, frame.keyFrame, &frame.source, &frame.output, ChooserMap());
    renderer.Render();
    return 0;
}

void VariruFilter::AddHandles(EventExtra*, void* overlay) {
    if (overlay)
        static_cast<ContainerOverlay*>(overlay)->AddSliderHandle(kBendId, kivdistort::kHandleRed, 0.0f,
                                                                 kivdistort::kNoAnchor, kFrameCentre);
}

KIV_REGISTER_EFFECT(VariruFilter, kVariruFilterId);

}  // namespace VariruFilterNS
KIV_END_DEPTH
