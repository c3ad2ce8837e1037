/*
 * Renders a tear by working backwards: each output pixel finds how far along and how far beside
 * the segment it lies, then either falls into the transparent gap or reads the source from nearer
 * the line. The filter builds one SplitRenderer per frame, whose constructor reduces the
 * parameters to a direction, a length and a strength that RenderLine then only reads. The
 * constructor also sets the flag by which Render chooses between a plain copy and the row loop.
 */
#include "effects/distort/Split.h"

#include <algorithm>
#include <cmath>

#include "overlays/ContainerOverlay.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH

namespace SplitFilterNS {

namespace {

const kivparams::ParamDecl kOwnParams[] = {
    kivdistort::Point(kPointAId, "Point A", 0.5f, 0.75f),
    kivdistort::Point(kPointBId, "Point B", 0.5f, 0.25f),
    kivparams::Slider(kSplitId, "Split", {0, 200}, {0, 200}, 50.0f, 1),
    kivdistort::Undistort(10000.0f),
};

kivdistort::DistortTraits Traits() {
    kivdistort::DistortTraits t;
    t.outFlags = kivdistort::kOutFlagAudio;
    // The ids stand in the order of the menu entries, with 0 where an entry has no point of this
    // effect.
    t.tracker = {"None|PixelChooser|Point A|Point B", 4, {0, 0, kPointAId, kPointBId}};
    // Written before the chooser's pre-pass.
    static const int32_t kTargets[] = {0, kSplitId, kPointAId, kPointAId + 1, kPointBId, kPointBId + 1};
    // kTargets runs parallel to the Reactor menu in GetEffectTable, so a new entry changes both
    // lists and the count.
    t.reactor = {kTargets, 6, true};
    t.fieldModeDefault = 1;
    t.fieldModeChoices = 2;
    return t;
}

}  // namespace

SplitRenderer::SplitRenderer(Host* host, KeyFrame* keyFrame, XGWorld* source, XGWorld* destination,
                             ChannelProcessMap* map)
    : DistortRenderer(host, keyFrame, source, destination, map) {
    float bx = 0, by = 0;
    GetPointParam(kPointAId, fAx, fAy, false);
    GetPointParam(kPointBId, bx, by, false);
    fL = std::sqrt((bx - fAx) * (bx - fAx) + (by - fAy) * (by - fAy));
    // A Split of 200 gives 1, a largest shift of one segment length; 50 gives 0.25.
    fG = Value(kSplitId) * 0.005f;
    // Leaving here also keeps the divisions by fL below from a zero length when the points
    // coincide.
    if (fL < 0.001f || fG == 0.0f) {
        fNoOp = true;
        return;
    }
    fUx = (bx - fAx) / fL;
    fUy = (by - fAy) / fL;
    fAbsUyG = std::fabs(fUy * fG);
    fAbsUxG = std::fabs(fUx * fG);
}

void SplitRenderer::Render() {
    fUndistort = Param(kUndistortId) * 0.01f;
    if (fNoOp)
        CopySource();
    else
        RenderAll();
}

void SplitRenderer::RenderLine(int32_t r, int32_t arg) {
    (void)arg;
    Pixel* out = OutRow(r);
    const bool rowInSource = r < fSourceHeight;
    const Pixel* in = rowInSource ? InRow(r) : nullptr;
    const int32_t* mapRow = MapRow(r);
    const float y = float(r);
    for (int32_t c = 0; c < fDestWidth; ++c) {
        const float x = float(c);
        out[c] = rowInSource && c < fSourceWidth ? in[c] : Pixel{0, 0, 0, 0};
        const float t = (fUx * (x - fAx) + fUy * (y - fAy)) / fL;
        if (!(t > 0.0f && t < 1.0f)) continue;
        // Signed distance from the line in segment lengths: the sign tells the two sides apart,
        // and from h = 1 outwards the shift is 0.
        const float s = (fUx * (y - fAy) - fUy * (x - fAx)) / fL;
        const float h = std::fabs(s);
        float p = 2.0f * t;
        if (p > 1.0f) p = 2.0f - p;
        const float a = SmoothStep(p);
        const double hd = 1.0 - double(h);
        const double o = hd <= 0.0 ? 0.0 : hd >= 1.0 ? 1.0 : (3.0 - 2.0 * hd) * hd * hd;
        const float rr = float(double(a) * o);
        // The shift in segment lengths. With fG 0.25 and a = 1, a pixel at h = 0.1 gets w = 0.243
        // and lies in the gap, while one at h = 0.3 gets w = 0.196 and reads the source at h =
        // 0.104.
        const float w = rr * fG;
        float f = 1.0f;
        if (w >= h) {
            // How deep the pixel lies in the gap, in pixels. High quality fades the first 1.6 of
            // them, as 1.6 * 0.625 = 1: a depth of 0.8 keeps half the alpha.
            const double gap = double(fL * w) - double(fL * h);
            if (!fHighQuality || gap >= 1.6) {
                out[c].a = 0;
                continue;
            }
            f = float(1.0 - gap * 0.625);
        }
        float v = rr * fL * fG;
        if (s < 0.0f) v = -v;
        float xs = x + v * fUy, ys = y - v * fUx;
        DistortMix mix;
        if (fDistorting) {
            mix = MixAt(mapRow, c);
            MixPosition(mix, x, y, xs, ys);
        }
        Pixel px;
        if (fHighQuality) {
            // The box is widest at rr = 0.5, where the shift changes fastest, and returns to half
            // a pixel where rr is 0 or 1.
            const float rp = std::min(rr, 1.0f - rr);
            float rx = 2.0f * rp * fAbsUyG + 0.5f, ry = 2.0f * rp * fAbsUxG + 0.5f;
            if (fDistorting) MixRadii(mix, rx, ry);
            SampleArea(xs, ys, rx, ry, px);
        } else {
            SamplePixel(xs, ys, px);
        }
        if (f < 1.0f) px.a = Channel(std::clamp(int32_t(float(px.a) * f), 0, int32_t(kWhite)));
        out[c] = px;
    }
}

SplitFilter::SplitFilter() : KIVDistortFilter(CatalogueRowOf(kSplitFilterId), Traits()) { DescribeClassOnce(); }

const EffectParamTable& SplitFilter::GetEffectTable() {
    static const EffectParamTable kTable =
        kivdistort::DistortTableBuilder(CatalogueRowOf(kSplitFilterId).effectName)
            .Add(kOwnParams)
            .Tracker()
            .Chooser(false)
            .Reactor("Unused|Split|Point A X|Point A Y|Point B X|Point B Y")
            .Build();
    return kTable;
}

int32_t SplitFilter::Render(EffectFrame& frame) {
    SplitRenderer renderer(frame.host, frame.keyFrame, &frame.source, &frame.output, ChooserMap());
    renderer.Render();
    return 0;
}

void SplitFilter::AddHandles(EventExtra*, void* overlay) {
    if (overlay)
        static_cast<ContainerOverlay*>(overlay)->AddSliderHandle(kSplitId, kivdistort::kHandleRed, 0.0f,
                                                                 kivdistort::kNoAnchor, kFrameCentre);
}

KIV_REGISTER_EFFECT(SplitFilter, kSplitFilterId);

}  // namespace SplitFilterNS

KIV_END_DEPTH
