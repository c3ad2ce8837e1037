/*
 * Renders a round lens: pixels inside a circle sample a position displaced by the cube of their
 * distance from the centre, and the rest come out clear. The constructor derives radius and
 * strength once per frame. RenderRow serves both row entry points, which differ only in whether
 * clear columns are written or left alone. Within a row it narrows the work to the columns inside
 * the circle, then hands each source position to an AreaRow sampler together with the rim fade.
 */
#include "effects/distort/Lens.h"

#include <algorithm>
#include <cmath>

#include "overlays/ContainerOverlay.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH
namespace LensFilterNS {

namespace {

const kivparams::ParamDecl kOwnParams[] = {
    kivdistort::Point(kCenterId, "Center", 0.5f, 0.5f),
    kivparams::Slider(kSizeId, "Size", {0, 500}, {0, 300}, 50.0f, 1),
    kivparams::Slider(kConvergenceId, "Convergence", {-2000, 1000}, {-300, 300}, 100.0f, 1),
    kivdistort::Undistort(),
};

kivdistort::DistortTraits Traits() {
    kivdistort::DistortTraits t;
    t.chooserOptions = kivdistort::kChooserOptionsCentre;
    t.outFlags = kivdistort::kOutFlagAudio;
    t.tracker = {"None|PixelChooser|Center", 3, {0, 0, kCenterId}};
    t.centrePointId = kCenterId;
    // The point takes two entries, its own id for x and the next id for y, in the order of the
    // labels passed to Reactor.
    static const int32_t kTargets[] = {0, kCenterId, kCenterId + 1, kivdistort::kUndistortParamId};
    t.reactor = {kTargets, 4};
    t.fieldModeDefault = 1;
    t.fieldModeChoices = 2;
    return t;
}

}  // namespace

LensRenderer::LensRenderer(Host* host, KeyFrame* keyFrame, XGWorld* source, XGWorld* destination,
                           ChannelProcessMap* map)
    : DistortRenderer(host, keyFrame, source, destination, map) {
    fCx = fW * fPar * Value(kCenterId);
    fCy = fH * Value(kCenterId + 1);
    // The squares are summed in 64 bits, since a 32-bit square overflows from a side of 46341. An
    // 800 by 600 frame with fPar 1 has a diagonal of 1000, so size 50 gives a radius of 250.
    const int64_t w = int64_t(fW * fPar);
    const int64_t h = int64_t(fDestHeight);
    fR = std::sqrt(float(h * h + w * w)) * (Value(kSizeId) * 0.01f) * 0.5f;
    fR2 = fR * fR;
    // Size 0: no lens at all, the whole output is clear (no division by a
    // zero radius).
    fEmpty = !(fR > 0.0f);
    // The lines below divide by the radius. RenderRow must therefore test fEmpty before it uses fK
    // or fFourOverR, which keep their defaults here.
    if (fEmpty) return;
    fFourOverR = 4.0f / fR;
    // Dividing by fR2 makes the shift at the rim equal to convergence / 100 times the offset: 100
    // makes the rim sample the centre, -100 a point twice as far out. Halfway to the rim the
    // proportion is a quarter of that.
    fK = Value(kConvergenceId) * 0.01f / fR2;
    // Negative convergence reads from farther out and squeezes the picture, so it averages areas;
    // zero or positive values take point samples.
    fArea = !(fK >= 0.0f);
    // The column search needs a distance that grows steadily away from the centre column, which a
    // zero, negative or non-finite fPar or a non-finite centre would break.
    fSearchSpan = fPar > 0.0f && std::isfinite(fPar) && std::isfinite(fCx) && !std::isnan(fR2);
}

void LensRenderer::RenderLine(int32_t r, int32_t arg) {
    (void)arg;
    RenderRow(r, false);
}

DistortRenderer::RowSpan LensRenderer::RenderLineLeavingClear(int32_t line) { return RenderRow(line, true); }

DistortRenderer::RowSpan LensRenderer::RenderRow(int32_t r, bool leaveClear) {
    Pixel* out = OutRow(r);
    if (fEmpty) {
        if (leaveClear) return {0, 0};
        std::fill(out, out + fDestWidth, Pixel{0, 0, 0, 0});
        return {0, fDestWidth};
    }
    const int32_t* mapRow = MapRow(r);
    const float dy = float(r) - fCy;
    // High quality fades the rim: the alpha of the outer three pixels falls
    // to 0 at the lens's edge.
    auto rim = [this, dy](int32_t c, Pixel& p) {
        if (!fHighQuality || p.a == 0) return;
        const float dx = float(c) * fPar - fCx;
        const float d2 = dx * dx + dy * dy;
        // With fPar 1 the fade starts at fR - 3. For fR = 100, a pixel at distance 99 keeps (10000
        // - 9801) / (10000 - 9409), about 0.34 of its alpha. Exactly at the centre d2 is 0 and rin
        // is NaN, so the comparison fails and alpha stays.
        const float rin = fR - 3.0f * (dy * dy + dx * dx / fPar) / d2;
        if (d2 > rin * rin) {
            const float k = (fR2 - d2) / (fR2 - rin * rin);
            p.a = Channel(std::clamp(int32_t(k * float(p.a)), 0, int32_t(kWhite)));
        }
    };
    const auto offset = [this](int32_t c) { return float(c) * fPar - fCx; };
    const auto distance = [&](int32_t c) {
        const float dx = offset(c);
        return dx * dx + dy * dy;
    };
    // A half-open range. When the search is skipped it stays the whole row, and the distance test
    // in the loop clears the outside pixels instead.
    RowSpan inside{0, fDestWidth};
    if (fSearchSpan && std::isfinite(dy) && fDestWidth > 0)
        inside = ColumnsWithin(fDestWidth, offset, distance, [this](float d2) { return !(d2 > fR2); });
    // The loop does not visit columns outside the span, so they would keep old contents unless
    // cleared here.
    if (!leaveClear) {
        std::fill(out, out + inside.first, Pixel{0, 0, 0, 0});
        std::fill(out + inside.last, out + fDestWidth, Pixel{0, 0, 0, 0});
    }
    AreaRow<decltype(rim)> samples(*this, out, rim);
    for (int32_t c = inside.first; c < inside.last; ++c) {
        const float x = float(c) * fPar;
        const float dx = x - fCx;
        const float d2 = dx * dx + dy * dy;
        if (d2 > fR2) {
            out[c] = Pixel{0, 0, 0, 0};
            continue;
        }
        float gx = d2 * fK * dx, gy = d2 * fK * dy;
        if (fDistorting) {
            const DistortMix mix = MixAt(mapRow, c);
            // Full mix or an unchosen pixel cancels the shift, but the pixel is still subject to
            // the circle test above.
            const float keep = mix.unchosen || mix.m == 1.0f ? 0.0f : 1.0f - mix.m;
            gx *= keep;
            gy *= keep;
        }
        const float xs = (x - gx) / fPar, ys = float(r) - gy;
        // The area grows with the shift on each axis separately: at radius 250, gx = -250 gives 4
        // + 0.5 = 4.5, while gy = 0 gives 0.5.
        if (fArea)
            samples.Area(c, xs, ys, std::min(127.0f, fFourOverR * std::fabs(gx) + 0.5f),
                         std::min(127.0f, fFourOverR * std::fabs(gy) + 0.5f));
        else
            samples.Point(c, xs, ys);
    }
    samples.Flush();
    // A caller that asked to leave clear columns must treat everything outside this span as clear
    // but unwritten.
    return leaveClear ? inside : RowSpan{0, fDestWidth};
}

LensFilter::LensFilter() : KIVDistortFilter(CatalogueRowOf(kLensFilterId), Traits()) { DescribeClassOnce(); }

const EffectParamTable& LensFilter::GetEffectTable() {
    static const EffectParamTable kTable = kivdistort::DistortTableBuilder(CatalogueRowOf(kLensFilterId).effectName)
                                               .Add(kOwnParams)
                                               .Tracker()
                                               .Chooser(true)
                                               .Reactor("Unused|Center X|Center Y|Undistort")
                                               .Build();
    return kTable;
}

int32_t LensFilter::HandleUserChangedSupervisorParameter() {
    // Lens keeps the chooser group as it stands: no chooser handling here,
    // only the reactor's controls.
    if (PrepareParamUpdate() == 0) UpdateReactorControls();
    return 0;
}

int32_t LensFilter::Render(EffectFrame& frame) {
    LensRenderer renderer(frame.host, frame.keyFrame, &frame.source, &frame.output, ChooserMap());
    renderer.Render();
    return 0;
}

void LensFilter::AddHandles(EventExtra*, void* overlay) {
    if (!overlay) return;
    ContainerOverlay& c = *static_cast<ContainerOverlay*>(overlay);
    c.AddSliderHandle(kSizeId, kivdistort::kHandleRed, 15.0f, kCenterId, kFrameCentre);
    c.AddSliderHandle(kConvergenceId, kivdistort::kHandleBlue, -15.0f, kCenterId, kFrameCentre);
}

KIV_REGISTER_EFFECT(LensFilter, kLensFilterId);

}  // namespace LensFilterNS
KIV_END_DEPTH
