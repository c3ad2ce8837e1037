/*
 * Turns a disc of the picture by converting each output pixel inside the circle to polar form,
 * taking an angle that shrinks with distance from its direction, and sampling the source there.
 * The constructor prepares the angle, radius and centre, which RenderLine reads without changing.
 * Pixels outside the circle are written directly, while those inside go through an AreaRow that is
 * flushed once at the end of each row.
 */
#include "effects/distort/Twirl.h"

#include <cmath>

#include "overlays/ContainerOverlay.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH
namespace KIVTwirlFilterNS {

namespace {

const kivparams::ParamDecl kOwnParams[] = {
    kivdistort::Angle(kAngleId, "Angle", 90.0f),
    kivparams::Slider(kRadiusId, "Twirl Radius", {0, 1000}, {0, 200}, 30.0f, 1),
    kivdistort::Point(kCenterId, "Twirl Center", 0.5f, 0.5f),
    kivdistort::Undistort(),
};

const EffectParamTable& Table() {
    static const EffectParamTable kTable = kivdistort::DistortTableBuilder(CatalogueRowOf(kTwirlFilterId).effectName)
                                               .Add(kOwnParams)
                                               .Tracker()
                                               .Chooser(true)
                                               .Build();
    return kTable;
}

kivdistort::DistortTraits Traits() {
    kivdistort::DistortTraits t;
    t.chooserOptions = kivdistort::kChooserOptionsCentre;
    t.tracker = {"None|PixelChooser|Twirl Center", 3, {0, 0, kCenterId}};
    t.centrePointId = kCenterId;
    return t;
}

}  // namespace

KIVTwirlRenderer::KIVTwirlRenderer(Host* host, KeyFrame* keyFrame, XGWorld* source, XGWorld* destination,
                                   ChannelProcessMap* map)
    : DistortRenderer(host, keyFrame, source, destination, map) {
    // Degrees to radians.
    fTheta = Value(kAngleId) * 0.017453294f;
    // The radius follows the sum of frame width and height: with both inverse scales at 1, a 1920
    // by 1080 frame and a setting of 30 give 3000 * 0.1875 = 562.5.
    fR = (fH * fInvY + fW * fInvX) * (Value(kRadiusId) * 0.00625f);
    fHalf = fR * 0.5f;
    GetPointParam(kCenterId, fCx, fCy, false);
}

void KIVTwirlRenderer::RenderLine(int32_t r, int32_t arg) {
    (void)arg;
    Pixel* out = OutRow(r);
    const bool rowInSource = r < fSourceHeight;
    const Pixel* in = rowInSource ? InRow(r) : nullptr;
    const int32_t* mapRow = MapRow(r);
    // Offsets are multiplied by the inverse scales before the distance is taken, and the sampled
    // position is scaled back by fXScale and fYScale.
    const float dy = (float(r) - fCy) * fInvY;
    const float fall = 3.0f / (5.0f * fHalf);
    AreaRow<> samples(*this, out);
    for (int32_t c = 0; c < fDestWidth; ++c) {
        const float dx = (float(c) - fCx) * fInvX;
        const float d = std::sqrt(dx * dx + dy * dy);
        // With a radius of 0 this holds for every pixel, so the row is a plain copy and the
        // infinite fall above is not used.
        if (!(d < fR)) {
            out[c] = rowInSource && c < fSourceWidth ? in[c] : Pixel{0, 0, 0, 0};
            continue;
        }
        const float phi = std::atan2(dy, dx);
        const float q = (d - fHalf) / fHalf;
        // With 1.1 added, the factor is 1 at the centre (-0.1 + 1.1), 0.5 at half the radius (-0.6
        // + 1.1) and 0 at the rim (0.1 - 1.2 + 1.1), so the disc joins the untouched picture
        // without a step.
        const float part = 0.1f * q * q * q - fall * d;
        const double factor = double(part) + 1.1;
        // Subtracted because this is the source direction: reading from a smaller angle turns the
        // picture towards larger ones.
        const float phis = float(double(phi) - factor * double(fTheta));
        float xs = std::cos(phis) * d * fXScale + fCx;
        float ys = std::sin(phis) * d * fYScale + fCy;
        if (fDistorting) MixPosition(MixAt(mapRow, c), float(c), float(r), xs, ys);
        samples.Point(c, xs, ys);
    }
    samples.Flush();
}

KIVTwirlFilter::KIVTwirlFilter() : KIVDistortFilter(CatalogueRowOf(kTwirlFilterId), Traits()) { DescribeClassOnce(); }

const EffectParamTable& KIVTwirlFilter::GetEffectTable() { return Table(); }

int32_t KIVTwirlFilter::Render(EffectFrame& frame) {
    KIVTwirlRenderer renderer(frame.host, frame.keyFrame, &frame.source, &frame.output, ChooserMap());
    renderer.Render();
    return 0;
}

void KIVTwirlFilter::AddHandles(EventExtra*, void* overlay) {
    if (!overlay) return;
    ContainerOverlay& c = *static_cast<ContainerOverlay*>(overlay);
    c.AddRotationHandle(kAngleId, 0.0f, kivdistort::kHandleRed, 0, kCenterId);
    c.AddSliderHandle(kRadiusId, kivdistort::kHandleBlue, 0.0f, kCenterId, kFrameCentre);
}

KIV_REGISTER_EFFECT(KIVTwirlFilter, kTwirlFilterId);

}  // namespace KIVTwirlFilterNS
KIV_END_DEPTH
