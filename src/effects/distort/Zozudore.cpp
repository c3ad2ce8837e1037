/*
 * Finds for each output pixel the tile it lies in, maps its offset from the tile's centre back
 * into the source and samples there. The renderer's constructor chooses between clearing, copying
 * and tiling and prepares the inverse transform, the tile borders and the sampling radii. Render
 * acts on that mode; for tiles it runs RenderLine over the rows and may then lay the result over
 * the source. With cut tiles, RenderLine also looks at one neighbour whose copy may reach across
 * the border. The filter class keeps the scale controls in step with the lock and mixes the result
 * with the input.
 */
#include "effects/distort/Zozudore.h"

#include <algorithm>
#include <cmath>

#include "BackEnd/Maps/ProcessMap.h"
#include "BackEnd/Blend/BlendOps.h"
#include "effects/framework/RowRunner.h"
#include "BackEnd/Blend/BlendModes.h"
#include "params/FrameworkIds.h"
#include "overlays/ContainerOverlay.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH
namespace ZozudoreFilterNS {

namespace {

constexpr float kDegree = 0.017453294f;

const kivparams::ParamDecl kOwnParams[] = {
    kivparams::Slider(kHorizontalScaleId, "Horizontal Scale", {-2000, 2000}, {-300, 300}, 75.0f, 1),
    kivparams::Slider(kVerticalScaleId, "Vertical Scale", {-2000, 2000}, {-300, 300}, 75.0f, 1),
    kivparams::Checkbox(kLockScaleId, "Lock Scale", "", false),
    kivparams::Slider(kTileSizeId, "Tile Size", {1, 200}, {1, 200}, 10.0f, 1),
    kivdistort::Angle(kRotationId, "Rotation", 0.0f, 2),
    kivparams::Checkbox(kCutTilesId, "Cut Tiles", "", true),
    kivdistort::Undistort(),
    kivparams::Checkbox(kCompositeId, "Composite Over Source", "", false),
};

kivdistort::DistortTraits Traits() {
    kivdistort::DistortTraits t;
    t.chooserOptions = 0;
    return t;
}

// The tile of one axis: the offset from the tile's centre and the centre.
inline void Locate(float v, float mid, float T, float half, float& offset, float& centre) {
    // With mid = 50, T = 20 and half = 10, v = 63 gives p = 23 and m = 1, so offset -7 from centre
    // 70. The floor also serves positions before the middle: v = 35 gives m = -1, offset 5 and
    // centre 30.
    const float p = v - mid + half;
    const float m = std::floor(p / T);
    offset = p - m * T - half;
    centre = m * T + mid;
}

inline bool Outside(float K, float L, float lx, float ly) { return std::fabs(K) > lx || std::fabs(L) > ly; }

inline void FadeAlpha(Pixel& p, float f) {
    // Only alpha is scaled. Factors of 1 or more, which the edge formulas give when an output
    // pixel covers little of the source, leave the pixel as it is.
    if (f < 1.0f) p.a = Channel(std::clamp(int32_t(float(p.a) * f), 0, int32_t(kWhite)));
}

}  // namespace

ZozudoreRenderer::ZozudoreRenderer(Host* host, KeyFrame* keyFrame, XGWorld* source, XGWorld* destination,
                                   ChannelProcessMap* map)
    : DistortRenderer(host, keyFrame, source, destination, map) {
    const float wf = (fW - 1.0f) * fInvX, hf = (fH - 1.0f) * fInvY;
    fWf2 = wf / 2.0f;
    fHf2 = hf / 2.0f;
    const float sx = Value(kHorizontalScaleId) * 0.01f;
    const float sy = IntValue(kLockScaleId) != 0 ? sx : Value(kVerticalScaleId) * 0.01f;
    const float theta = Value(kRotationId) * kDegree;
    fMode = kTiles;
    if (sx == 0.0f || sy == 0.0f) fMode = kClear;
    // At full scale without rotation each tile would show its own part of the picture in place, so
    // the tile size does not matter.
    if (sx == 1.0f && sy == 1.0f && theta == 0.0f) fMode = kCopy;
    // A percentage of half the frame's diagonal: 10 in an 800 by 600 frame gives 0.1 * 1000 * 0.5
    // = 50. The minimum of 2 keeps the divisor in Locate above zero.
    fT = std::max(2.0f, Value(kTileSizeId) * 0.01f * std::sqrt(hf * hf + wf * wf) * 0.5f);
    fHalf = fT / 2.0f;
    fCut = IntValue(kCutTilesId) != 0;
    // A scaled tile's corner lies fHalf * sqrt(sx * sx + sy * sy) from its centre. Below a factor
    // of 1 it stays inside its own cell at any rotation, so neighbours need no check.
    fOverlap = fCut && std::sqrt(sx * sx + sy * sy) >= 1.0f;
    fComposite = IntValue(kCompositeId) != 0;
    // Must come before the divisions below, since a scale is 0 in this mode.
    if (fMode == kClear) return;
    // The source distance covered by one output pixel: a scale of 0.25 gives 4. It sets the width
    // of the soft border and, halved and capped at 128, the sampling radius.
    fIx = 1.0f / std::fabs(sx);
    fIy = 1.0f / std::fabs(sy);
    fLx = fHalf + fIx;
    fLy = fHalf + fIy;
    fRx = std::min(128.0f, 0.5f * fIx);
    fRy = std::min(128.0f, 0.5f * fIy);
    // The inverse of the tile transform: the offset is rotated back by theta and divided by the
    // scales. Without rotation a scale of 0.5 turns lx = 10 into K = 20; a negative scale mirrors
    // the copy.
    const float q = theta - 90.0f * kDegree;
    fA = std::cos(theta) / sx;
    fB = -std::sin(theta) / sy;
    fC = std::cos(q) / sx;
    fD = -std::sin(q) / sy;
}

void ZozudoreRenderer::Render() {
    if (fMode == kClear) {
        for (int32_t r = 0; r < fDestHeight; ++r) std::fill(OutRow(r), OutRow(r) + fDestWidth, Pixel{0, 0, 0, 0});
        return;
    }
    if (fMode == kCopy) {
        CopySource();
        return;
    }
    // The composite over the source follows every row: no row is final
    // before it, so no step rides on the rows.
    if (fComposite) SetRowFinisher(nullptr);
    RenderAll();
    // CompositeOverInto takes the lower pixel first and the upper one second, so the tiles lie
    // over the source. The result replaces the tile pixel in place.
    if (fComposite)
        RunRows(fHost, *fSource, *fDestination, [](const Pixel* in, Pixel* out, int32_t n) {
            for (int32_t x = 0; x < n; ++x) CompositeOverInto(in[x], out[x], out[x]);
        });
}

void ZozudoreRenderer::Sample(const Tile& t, const DistortMix& mix, float c, float r, Pixel& out) const {
    float xs = (t.K + t.cx) * fXScale, ys = (t.L + t.cy) * fYScale;
    if (fDistorting) MixPosition(mix, c, r, xs, ys);
    SampleArea(xs, ys, fRx, fRy, out);
}

void ZozudoreRenderer::RenderLine(int32_t r, int32_t arg) {
    (void)arg;
    Pixel* out = OutRow(r);
    const int32_t* mapRow = MapRow(r);
    const float Y = float(r) * fInvY;
    float ly = 0.0f, cy = 0.0f;
    Locate(Y, fHf2, fT, fHalf, ly, cy);
    // Pixels within half of fHalf from the centre skip the neighbour check and its second
    // sampling.
    const float quarter2 = (fHalf / 2.0f) * (fHalf / 2.0f);
    for (int32_t c = 0; c < fDestWidth; ++c) {
        const float X = float(c) * fInvX;
        float lx = 0.0f, cx = 0.0f;
        Locate(X, fWf2, fT, fHalf, lx, cx);
        Tile own{lx * fA + ly * fC, lx * fB + ly * fD, cx, cy};
        const DistortMix mix = fDistorting ? MixAt(mapRow, c) : DistortMix{};
        // Without cutting, the pixel's own tile alone decides, so the copies meet at the grid
        // lines.
        if (!fCut) {
            Sample(own, mix, float(c), float(r), out[c]);
            continue;
        }
        // The quadrant toward the neighbour whose copy may reach this pixel.
        enum { kNone, kRight, kBottom, kLeft, kTop } code = kNone;
        // The two diagonals split the tile into four parts: lx = 8, ly = 3 looks right, and lx =
        // -3, ly = -8 looks up. Only that one neighbour is tried.
        if (fOverlap && lx * lx + ly * ly > quarter2) {
            if (lx + ly > 0.0f)
                code = lx >= ly ? kRight : kBottom;
            else
                code = lx >= ly ? kTop : kLeft;
        }
        Pixel first{0, 0, 0, 0};
        if (!Outside(own.K, own.L, fLx, fLy)) {
            Sample(own, mix, float(c), float(r), first);
            float f = 1.0f;
            // Fades over one output pixel beyond the border: with fHalf = 25 and fIx = 2, K = 25
            // gives 0.889, 26 gives 0.444 and 27 gives 0. The L factor multiplies in, so corners
            // fade twice.
            if (std::fabs(own.K) + 0.222f > fHalf) f = (1.0f - (std::fabs(own.K) - fHalf) / fIx) * 0.8888f;
            if (std::fabs(own.L) + 0.222f > fHalf) f *= (1.0f - (std::fabs(own.L) - fHalf) / fIy) * 0.8888f;
            FadeAlpha(first, f);
        }
        if (code == kNone) {
            out[c] = first;
            continue;
        }
        // The same pixel seen from the neighbour: its offset differs by one tile size along one
        // axis, and the transform is linear, so K and L shift by a fixed step.
        Tile next = own;
        switch (code) {
        case kRight: next = {own.K - fT * fA, own.L - fT * fB, cx + fT, cy}; break;
        case kBottom: next = {own.K - fT * fC, own.L - fT * fD, cx, cy + fT}; break;
        case kLeft: next = {own.K + fT * fA, own.L + fT * fB, cx - fT, cy}; break;
        default: next = {own.K + fT * fC, own.L + fT * fD, cx, cy - fT}; break;
        }
        if (Outside(next.K, next.L, fLx, fLy)) {
            out[c] = first;
            continue;
        }
        Pixel second;
        Sample(next, mix, float(c), float(r), second);
        float f = 1.0f;
        // The neighbour's fade begins 1.5 inside its border: with fIx = 0.75 the factor is 1
        // there, 0.333 on the border and 0 at 0.75 beyond it.
        if (fHalf < std::fabs(next.K) + 1.5f) f = (1.0f - (std::fabs(next.K) - fHalf) / fIx) * 0.33333f;
        if (fHalf < std::fabs(next.L) + 1.5f) f *= (1.0f - (std::fabs(next.L) - fHalf) / fIy) * 0.33333f;
        FadeAlpha(second, f);
        // Tiles further left and further up lie on top.
        if (code == kRight || code == kBottom)
            CompositeOverInto(second, first, out[c]);
        else
            CompositeOverInto(first, second, out[c]);
    }
}

ZozudoreFilter::ZozudoreFilter() : KIVDistortFilter(CatalogueRowOf(kZozudoreFilterId), Traits()) {
    DescribeClassOnce();
}

const EffectParamTable& ZozudoreFilter::GetEffectTable() {
    static const EffectParamTable kTable =
        kivdistort::DistortTableBuilder(CatalogueRowOf(kZozudoreFilterId).effectName)
            .Add(kOwnParams)
            .Tracker()
            .Chooser(false)
            .Describe(kMixWithOriginalId, SliderDescription(0, 100, 0, 100, 0))
            .Build();
    return kTable;
}

void ZozudoreFilter::BuildControls() {
    KIVDistortFilter::BuildControls();
    SuperviseParam(kLockScaleId);
}

int32_t ZozudoreFilter::HandleUserChangedSupervisorParameter() {
    KIVDistortFilter::HandleUserChangedSupervisorParameter();
    if (!GetParamUtilsSuite() && PrepareParamUpdate() != 0) return 0;
    const bool locked = GetCheckbox(kLockScaleId);
    // The renderer uses the horizontal scale for both axes while the lock is on, so the vertical
    // slider is disabled and the other one is renamed.
    SetParamEnabled(kVerticalScaleId, "Vertical Scale", !locked, true);
    SetParamEnabled(kHorizontalScaleId, locked ? "Scale" : "Horizontal Scale", true, true);
    return 0;
}

int32_t ZozudoreFilter::Render(EffectFrame& frame) {
    ZozudoreRenderer renderer(frame.host, frame.keyFrame, &frame.source, &frame.output, ChooserMap());
    renderer.Render();
    return 0;
}

void ZozudoreFilter::MixWithOriginal(const XGWorld& source, XGWorld& output) {
    const float v = GetFloat(kMixWithOriginalId) * 0.01f;
    const float w = v * 256.0f;
    // With a chooser map the mix always goes through the map, even at 0. The weight is out of 256:
    // 50 percent gives 128.
    if (ChannelProcessMap* map = ChooserMap()) {
        map->ApplyMixMP(source, output, int32_t(w));
        return;
    }
    // At 0 the output stays as rendered. NaN needs its own test because it compares unequal to 0.
    if (v == 0.0f || std::isnan(v)) return;
    BlendInto(source, output, w);
}

void ZozudoreFilter::AddHandles(EventExtra*, void* overlay) {
    if (!overlay) return;
    // The cast is unchecked: a non-null overlay must point to a ContainerOverlay.
    ContainerOverlay& c = *static_cast<ContainerOverlay*>(overlay);
    c.AddRotationHandle(kRotationId, 0.0f, kivdistort::kHandleRed, 0, kivdistort::kNoAnchor);
    c.AddSliderHandle(kTileSizeId, kivdistort::kHandleGreen, 15.0f, kivdistort::kNoAnchor, kFrameCentre);
    kivdistort::AddLockedSizeHandle(c, GetCheckbox(kLockScaleId), kHorizontalScaleId, kHorizontalScaleId,
                                    kVerticalScaleId, kivdistort::kHandleBlue, -15.0f, kivdistort::kNoAnchor);
}

KIV_REGISTER_EFFECT(ZozudoreFilter, kZozudoreFilterId);

}  // namespace ZozudoreFilterNS
KIV_END_DEPTH
