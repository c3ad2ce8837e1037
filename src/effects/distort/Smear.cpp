/*
 * Warps a picture by reading, for each output pixel, the source at a position shifted along the
 * drag by a weight of 0 to 1. The renderer's constructor turns the parameters into a shift vector,
 * the point where the drag ends and an axis. Weight reads only these values, and RenderLine calls
 * it to place and size each sample. The filter class declares the parameters and handles, and
 * builds a new renderer in each Render call.
 */
#include "effects/distort/Smear.h"

#include <algorithm>
#include <cmath>

#include "overlays/ContainerOverlay.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH

namespace SmearFilterNS {

namespace {

const kivparams::ParamDecl kSmearParams[] = {
    kivdistort::Point(kFromId, "Smear From", 0.5f, 0.5f),
    kivdistort::Point(kToId, "Smear To", 0.75f, 0.25f),
    kivparams::Slider(kCompletionId, "Completion", {-4, 4}, {-4, 4}, -0.3f, 3),
    kivparams::Slider(kRadiusId, "Radius", {0, 4}, {0, 4}, 0.125f, 3),
    kivdistort::Undistort(10000.0f),
};

kivdistort::DistortTraits SmearTraits() {
    kivdistort::DistortTraits t;
    // The id list runs parallel to the menu items; None and PixelChooser have no point parameter,
    // so they hold 0.
    t.tracker = {"None|PixelChooser|Smear From|Smear To", 4, {0, 0, kFromId, kToId}};
    return t;
}

}  // namespace

SmearRenderer::SmearRenderer(Host* host, KeyFrame* keyFrame, XGWorld* source, XGWorld* destination,
                             ChannelProcessMap* map)
    : DistortRenderer(host, keyFrame, source, destination, map) {
    const float fromX = fW * Value(kFromId) * fInvX, fromY = fH * Value(kFromId + 1) * fInvY;
    const float toX = fW * Value(kToId) * fInvX, toY = fH * Value(kToId + 1) * fInvY;
    const double c = Value(kCompletionId);
    // The shift leads from the drag's end back to Smear From, so a pixel at (fPx, fPy) with weight
    // 1 shows the From pixel. With From x 960, To x 1440 and completion 0.5, fDx is -240 and fPx
    // 1200; a negative completion drags away from Smear To.
    fDx = float(double(fromX - toX) * c);
    fDy = float(double(fromY - toY) * c);
    fPx = fromX - fDx;
    fPy = fromY - fDy;
    fR = fW * fInvX * Value(kRadiusId);
    fL = std::sqrt(fDx * fDx + fDy * fDy);
    if (fL < 0.001f) {
        fNoOp = true;
        // The length is a divisor below and in the axis, so it must not stay 0 when From and To
        // coincide or completion is 0.
        fL = 0.001f;
    }
    fNx = -fDy / fL;
    fNy = -fDx / fL;
}

float SmearRenderer::Weight(float x, float y) const {
    // A radius of 0 smears nothing: every position keeps its pixel.
    if (!(fR > 0.0f)) return 0.0f;
    // Distance across the drag line; its sign does not matter, as the band is symmetric.
    const float g = fNx * (x - fPx) - fNy * (y - fPy);
    const float a = 1.0f - SmoothStep(std::fabs(g) / fR);
    if (a <= 0.0f) return 0.0f;
    const float l = fNy * (x - fPx) + fNx * (y - fPy);
    // Distance along the drag, positive ahead of its end. With fR 50 and fL 100 the front fades
    // out 50 ahead and the tail 150 behind, which is 50 beyond Smear From.
    const float b = l >= 0.0f ? 1.0f - SmoothStep(l / fR) : 1.0f - SmoothStep(-l / (fR + fL));
    if (b <= 0.0f) return 0.0f;
    return a * b;
}

void SmearRenderer::RenderLine(int32_t r, int32_t arg) {
    (void)arg;
    Pixel* out = OutRow(r);
    const bool rowInSource = r < fSourceHeight;
    const Pixel* in = rowInSource ? InRow(r) : nullptr;
    const int32_t* mapRow = MapRow(r);
    const float y = float(r) * fInvY;
    AreaRow<> samples(*this, out);
    for (int32_t c = 0; c < fDestWidth; ++c) {
        const float x = float(c) * fInvX;
        out[c] = rowInSource && c < fSourceWidth ? in[c] : Pixel{0, 0, 0, 0};
        const float o = Weight(x, y);
        if (o == 0.0f) continue;
        float xs = (x + o * fDx) * fXScale, ys = (y + o * fDy) * fYScale;
        float rx = 0.0f, ry = 0.0f;
        if (fHighQuality) {
            const float ox = Weight(x + 1.0f, y), oy = Weight(x, y + 1.0f);
            if (ox != 0.0f || oy != 0.0f) {
                // The weight's change toward the right and lower neighbours, times the shift,
                // tells how far apart their samples land. A change of 0.03 with fDx 100 gives 3,
                // so rx becomes 3.5 before any mix; without this, stretched sampling would skip
                // source pixels.
                rx = float(std::min(64.0, std::max(std::fabs(double(fDx) * (ox - o)), std::fabs(double(fDx) * (oy - o)))));
                ry = float(std::min(64.0, std::max(std::fabs(double(fDy) * (ox - o)), std::fabs(double(fDy) * (oy - o)))));
            }
        }
        rx += 0.5f;
        ry += 0.5f;
        if (fDistorting) {
            const DistortMix mix = MixAt(mapRow, c);
            MixPosition(mix, float(c), float(r), xs, ys);
            MixRadii(mix, rx, ry);
        }
        samples.Area(c, xs, ys, rx, ry);
    }
    samples.Flush();
}

SmearFilter::SmearFilter() : KIVDistortFilter(CatalogueRowOf(kSmearFilterId), SmearTraits()) { DescribeClassOnce(); }

const EffectParamTable& SmearFilter::GetEffectTable() {
    static const EffectParamTable kTable =
        kivdistort::DistortTableBuilder(CatalogueRowOf(kSmearFilterId).effectName)
            .Add(kSmearParams)
            .Tracker()
            .Chooser(false)
            .Build();
    return kTable;
}

bool SmearFilter::DescribeParams(ParamDescriptionTable& table) {
    // Only gaps are filled, so a description already in the table survives.
    for (uint32_t id : {0x84001Cu, 0x84001Du, 0x84001Eu})
        if (!table.HasDescription(id)) table.GetDescription(id) = InitPopupDescription(0, kKindCheckbox, 0);
    return KIVDistortFilter::DescribeParams(table);
}

int32_t SmearFilter::Render(EffectFrame& frame) {
    SmearRenderer renderer(frame.host, frame.keyFrame, &frame.source, &frame.output, ChooserMap());
    renderer.Render();
    return 0;
}

void SmearFilter::AddHandles(EventExtra*, void* overlay) {
    if (!overlay) return;
    // The cast is unchecked: a non-null overlay must really point to a ContainerOverlay.
    ContainerOverlay& c = *static_cast<ContainerOverlay*>(overlay);
    c.AddSliderHandle(kCompletionId, kivdistort::kHandleRed, 15.0f, kFromId, kFrameCentre);
    c.AddSliderHandle(kRadiusId, kivdistort::kHandleBlue, -15.0f, kFromId, kFrameCentre);
}

KIV_REGISTER_EFFECT(SmearFilter, kSmearFilterId);

}  // namespace SmearFilterNS

KIV_END_DEPTH
