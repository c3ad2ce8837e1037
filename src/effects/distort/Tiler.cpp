/*
 * Fills the output with repeated, shrunken copies of the source by mapping each output pixel back
 * to a position within one tile and scaling that up to the full frame. The constructor turns the
 * settings into inverse tile sizes, sampling radii and flags; RenderLine wraps the coordinates,
 * drops or turns alternate tiles, applies the chooser map and samples through SampleInside. Render
 * copies the source for settings that need no tiling, and otherwise blends the input in only after
 * all rows are done. The filter class supplies the controls and keeps the two scale sliders in
 * step with the lock.
 */
#include "effects/distort/Tiler.h"

#include <algorithm>
#include <cmath>

#include "BackEnd/Blend/BlendOps.h"
#include "overlays/ContainerOverlay.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH
namespace TilerFilterNS {

namespace {

// The constructor and RenderLine compare the popup values with fixed numbers, so the order of the
// Flip and Transparency entries must not change.
const kivparams::ParamDecl kOwnParams[] = {
    kivparams::Slider(kScaleXId, "Scale X", {0, 1}, {0, 1}, 1.0f, 2),
    kivparams::Slider(kScaleYId, "Scale Y", {0, 1}, {0, 1}, 1.0f, 2),
    kivparams::Checkbox(kLockScaleId, "Lock Scale", "", true),
    kivdistort::Point(kCenterId, "Center", 0.5f, 0.5f),
    kivparams::Slider(kSoftnessId, "Softness", {0, 10}, {0, 4}, 1.0f, 2),
    kivparams::Popup(kFlipId, "Flip", "Repeat|Checker Flip H|Checker Flip V|Unfold|Checker 180", 0),
    kivparams::Popup(kTransparencyId, "Transparency", "None|Odd Checkers|Even Checkers", 0),
    kivdistort::SliderVariant(kBlendId, "Blend with Original", {0, 1}, {0, 1}, 0.0f, 1),
    kivdistort::Undistort(),
};

kivdistort::DistortTraits Traits() {
    kivdistort::DistortTraits t;
    t.chooserOptions = kivdistort::kChooserOptionsCentre;
    t.outFlags = kivdistort::kOutFlagAudio;
    t.tracker = {"None|Center", 2, {0, kCenterId}};
    t.centrePointId = kCenterId;
    static const int32_t kTargets[] = {0, kScaleXId, kCenterId, kCenterId + 1, kivdistort::kUndistortParamId};
    t.reactor = {kTargets, 5};
    return t;
}

// Wraps negative values upwards so that tiles left of and above the centre run in the same
// direction as the others: -0.2 gives 0.8, where fmod alone would give -0.2.
inline float Frac(float v) { return v >= 0.0f ? std::fmod(v, 1.0f) : 1.0f - std::fmod(-v, 1.0f); }

}  // namespace

TilerRenderer::TilerRenderer(Host* host, KeyFrame* keyFrame, XGWorld* source, XGWorld* destination,
                             ChannelProcessMap* map)
    : DistortRenderer(host, keyFrame, source, destination, map) {
    fBlend = Value(kBlendId);
    const float sx = Value(kScaleXId);
    const float sy = IntValue(kLockScaleId) != 0 ? sx : Value(kScaleYId);
    GetPointParam(kCenterId, fCx, fCy, false);
    const float a = float(double(Value(kTileHeightId)) * 0.01);
    // Tile size in output pixels; a tile height setting of 100 leaves the height to the scale
    // alone.
    const float tw = fW * sx, th = fH * a * sy;
    // A scale of 0 leaves no tile to show: the output is clear.
    fEmpty = !(tw > 0.0f && th > 0.0f);
    fInvTw = fEmpty ? 0.0f : 1.0f / tw;
    fInvTh = fEmpty ? 0.0f : 1.0f / th;
    const float maxSoft = Value(kMaxSoftnessId);
    const float s = Value(kSoftnessId);
    if (!fEmpty) {
        // Softness 0 gives a radius of half a pixel and 1 gives the radius matching the reduction,
        // capped by the maximum. With a scale of 0.25 and a cap of 5, softness 1 gives 2 and
        // softness 2 gives 3.5. The division needs the check for a zero scale above.
        fRx = (std::min(maxSoft, 0.5f / sx) - 0.5f) * s + 0.5f;
        fRy = (std::min(maxSoft, 0.5f / sy) - 0.5f) * s + 0.5f;
    }
    const int32_t flip = IntValue(kFlipId);
    // Unfold (3) mirrors both ways, so it sets both flags.
    fMirrorX = flip == 1 || flip == 3;
    fMirrorY = flip == 2 || flip == 3;
    fRotate = flip == 4;
    fTransparency = IntValue(kTransparencyId);
    const float u = Param(kUndistortId) * 0.01f;
    const bool opaqueTiles = fTransparency == 0;
    // The last two cases require Transparency to be None, because dropped checkers must be cleared
    // even when nothing else is to be done. A full blend shows the input whatever the tiles are.
    fNoOp = fBlend == 1.0f || (sx == 1.0f && sy == 1.0f && fCx == 0.0f && fCy == 0.0f && opaqueTiles) ||
            (std::fabs(double(u) - 1.0) < 0.002 && opaqueTiles);
}

void TilerRenderer::Render() {
    if (fNoOp) {
        CopySource();
        return;
    }
    RenderAll();
    // Has to follow RenderAll, as it mixes the source into the finished tiles; the slider's 0..1
    // becomes 0..256.
    if (fBlend != 0.0f) BlendInto(*fSource, *fDestination, fBlend * 256.0f);
}

Pixel TilerRenderer::SampleInside(float x, float y, float rx, float ry) const {
    Pixel out{0, 0, 0, 0};
    if (fHighQuality) {
        // Adding 0.5 moves to the pixel's centre. The clamp keeps the box within the source, so
        // tile edges take in nothing from outside: with a width of 100 and rx 2, x = 99.5 is
        // sampled at 98. If the box is wider than the source, the outer max wins and the centre is
        // rx.
        const float bx = std::max(std::min(x + 0.5f, fWs - rx), rx);
        const float by = std::max(std::min(y + 0.5f, fHs - ry), ry);
        fSourceResample->SampleBox(bx, by, rx, ry, out);
    } else if (x >= 0.0f && x < fWs && y >= 0.0f && y < fHs) {
        out = InRow(int32_t(y))[int32_t(x)];
    }
    return out;
}

void TilerRenderer::RenderLine(int32_t r, int32_t arg) {
    (void)arg;
    Pixel* out = OutRow(r);
    // Handled by row rather than in Render, so that a partial blend still mixes the input into the
    // clear output.
    if (fEmpty) {
        std::fill(out, out + fDestWidth, Pixel{0, 0, 0, 0});
        return;
    }
    const int32_t* mapRow = MapRow(r);
    const float y = float(r);
    // The centre point is a corner where four tiles meet, since p and q are both 0 there. With a
    // tile width of 250 and the centre at 500, x = 625 gives p = 0.5 and x = 450 gives -0.2.
    const float q = (y - fCy) * fInvTh;
    const float fyBase = fMirrorY ? MirrorWrap(q, 1.0f) : Frac(q);
    const bool checkers = fRotate || fTransparency != 0;
    for (int32_t c = 0; c < fDestWidth; ++c) {
        const float x = float(c);
        const float p = (x - fCx) * fInvTw;
        float fx = fMirrorX ? MirrorWrap(p, 1.0f) : Frac(p);
        float fy = fyBase;
        if (checkers) {
            // Parity comes from the unwrapped p and q, as the wrapped ones no longer tell which
            // tile this is. A tile at column -1, row 0 sums to -1 and is odd; fabs drops the sign
            // before the bit test.
            const bool even = (int64_t(std::fabs(std::floor(p) + std::floor(q))) & 1) == 0;
            if ((fTransparency == 1 && !even) || (fTransparency == 2 && even)) {
                out[c] = Pixel{0, 0, 0, 0};
                continue;
            }
            if (fRotate && fTransparency != 1 && !even) {
                fx = 1.0f - fx;
                fy = 1.0f - fy;
            }
        }
        float xs = fW * fx, ys = fH * fy, rx = fRx, ry = fRy;
        if (fDistorting) {
            const DistortMix mix = MixAt(mapRow, c);
            MixRadii(mix, rx, ry);
            MixPosition(mix, x, y, xs, ys);
        }
        out[c] = SampleInside(xs, ys, rx, ry);
    }
}

TilerFilter::TilerFilter() : KIVDistortFilter(CatalogueRowOf(kTilerFilterId), Traits()) { DescribeClassOnce(); }

const EffectParamTable& TilerFilter::GetEffectTable() {
    // Tile height and maximum softness have no entry in kOwnParams, yet the renderer reads both,
    // so their ranges are described here.
    static const EffectParamTable kTable =
        kivdistort::DistortTableBuilder(CatalogueRowOf(kTilerFilterId).effectName)
            .Add(kOwnParams)
            .Tracker()
            .Chooser(true)
            .Reactor("Unused|Scale|Center X|Center Y|Undistort")
            .Describe(kTileHeightId, SliderDescription(1, 10000, 5, 2000, 100))
            .Describe(kMaxSoftnessId, SliderDescription(0.5f, 20, 0.5f, 10, 5))
            .Build();
    return kTable;
}

void TilerFilter::BuildControls() {
    KIVDistortFilter::BuildControls();
    // Toggling the lock has to reach HandleUserChangedSupervisorParameter, which relabels the
    // scale sliders.
    SuperviseParam(kLockScaleId);
}

int32_t TilerFilter::HandleUserChangedSupervisorParameter() {
    KIVDistortFilter::HandleUserChangedSupervisorParameter();
    if (!GetParamUtilsSuite() && PrepareParamUpdate() != 0) return 0;
    const bool locked = GetCheckbox(kLockScaleId);
    // While locked, the renderer uses the X scale for both directions, so the Y slider is disabled
    // and the X slider is named plain Scale.
    SetParamEnabled(kScaleYId, "Vertical Scale", !locked, true);
    SetParamEnabled(kScaleXId, locked ? "Scale" : "Horizontal Scale", true, true);
    return 0;
}

int32_t TilerFilter::Render(EffectFrame& frame) {
    TilerRenderer renderer(frame.host, frame.keyFrame, &frame.source, &frame.output, ChooserMap());
    renderer.Render();
    return 0;
}

void TilerFilter::AddHandles(EventExtra*, void* overlay) {
    if (!overlay) return;
    ContainerOverlay& c = *static_cast<ContainerOverlay*>(overlay);
    kivdistort::AddLockedSizeHandle(c, GetCheckbox(kLockScaleId), kScaleXId, kScaleXId, kScaleYId,
                                    kivdistort::kHandleRed, 15.0f, kCenterId);
    c.AddSliderHandle(kSoftnessId, kivdistort::kHandleBlue, -15.0f, kCenterId, kFrameCentre);
}

KIV_REGISTER_EFFECT(TilerFilter, kTilerFilterId);

}  // namespace TilerFilterNS
KIV_END_DEPTH
