#include "effects/distort/Spherize.h"

#include <algorithm>
#include <cmath>

#include "BackEnd/Blend/BlendModes.h"
#include "overlays/ContainerOverlay.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH
namespace SpherizeFilterNS {

namespace {

const kivparams::ParamDecl kOwnParams[] = {
    kivdistort::Point(kCenterId, "Center", 0.5f, 0.5f),
    kivparams::Checkbox(kWidthFollowsHeightId, "Width follows Height", "", true),
    kivparams::Checkbox(kClipId, "Clip to Sphere", "", false),
    kivparams::Slider(kHeightId, "Height", {0, 1000}, {0, 300}, 50.0f, 2),
    kivparams::Slider(kWidthId, "Width", {0, 1000}, {0, 300}, 50.0f, 2),
    kivparams::Slider(kDepthId, "Depth %", {-100, 100}, {-100, 100}, 100.0f, 1),
    kivdistort::Undistort(),
};

kivdistort::DistortTraits Traits() {
    kivdistort::DistortTraits t;
    t.chooserOptions = kivdistort::kChooserOptionsCentre;
    t.tracker = {"None|PixelChooser|Center", 3, {0, 0, kCenterId}};
    t.centrePointId = kCenterId;
    return t;
}

}  // namespace

SpherizeRenderer::SpherizeRenderer(Host* host, KeyFrame* keyFrame, XGWorld* source, XGWorld* destination,
                                   ChannelProcessMap* map, bool scaling)
    : DistortRenderer(host, keyFrame, source, destination, map) {
    fRx = float(double(fW) * double(fInvX) * double(Value(kWidthId)) * 0.005);
    fRy = float(double(fH) * double(fInvY) * double(Value(kHeightId)) * 0.005);
    if (IntValue(kWidthFollowsHeightId) != 0) fRx = fRy;
    float d = Value(kDepthId) * 0.01f;
    if (d < -0.98f) d = -0.98f;
    if (std::fabs(d) < 0.01f) d = d > 0.0f ? 0.01f : -0.01f;
    const float mag = std::pow(std::fabs(d), 0.15915458f);
    fD = d < 0.0f ? -mag : mag;
    fAbsD = mag;
    fAsinD = std::asin(std::min(mag, 1.0f));
    fClip = IntValue(kClipId) != 0;
    fHx = std::trunc(fW * 0.5f);
    fHy = std::trunc(fH * 0.5f);
    float px = 0.0f, py = 0.0f;
    GetPointParam(kCenterId, px, py, false);
    fCx = (px - fHx) * fInvX;
    fCy = (py - fHy) * fInvY;
    if (scaling && fUndistort != 0.0f) {
        fCx *= 1.0f - fUndistort;
        fCy *= 1.0f - fUndistort;
        if (fRx != 0.0f && fRy != 0.0f) {
            const float D = std::sqrt(fHx * fInvX * fHx * fInvX + fHy * fInvY * fHy * fInvY);
            const float k = std::max(D / fRx, D / fRy);
            fRx *= fUndistort * k + 1.0f - fUndistort;
            fRy *= fUndistort * k + 1.0f - fUndistort;
        }
    }
    fE1 = (fFs / fRy + (1.0f / fPar) / fRx) * 0.5f;
    fE2 = fE1 * 0.25f + 1.0f;
    const float divisor = fRx + 0.000001f;
    fSearchSpan = fInvX > 0.0f && std::isfinite(fInvX) && std::isfinite(fHx) && std::isfinite(fCx) &&
                  divisor > 0.0f && std::isfinite(divisor);
}

void SpherizeRenderer::RenderLine(int32_t r, int32_t arg) {
    (void)arg;
    RenderRow(r, false);
}

DistortRenderer::RowSpan SpherizeRenderer::RenderLineLeavingClear(int32_t line) { return RenderRow(line, fClip); }

DistortRenderer::RowSpan SpherizeRenderer::RenderRow(int32_t r, bool leaveClear) {
    Pixel* out = OutRow(r);
    const bool rowInSource = r < fSourceHeight;
    const Pixel* in = rowInSource ? InRow(r) : nullptr;
    const int32_t* mapRow = MapRow(r);
    const float ny = ((float(r) - fHy) * fInvY - fCy) / (fRy + 0.000001f);
    auto source = [&](int32_t c) { return rowInSource && c < fSourceWidth ? in[c] : Pixel{0, 0, 0, 0}; };
    auto normX = [&](int32_t c) { return ((float(c) - fHx) * fInvX - fCx) / (fRx + 0.000001f); };
    auto radius = [&](int32_t c) {
        const float nx = normX(c);
        return std::sqrt(nx * nx + ny * ny);
    };
    // The columns inside whose radius lies surely short of the rim's fade
    // (set below).
    RowSpan calm{0, 0};
    // The sphere's rim fades over the source.
    auto rim = [&](int32_t c, Pixel& p) {
        if (c >= calm.first && c < calm.last) return;
        const float t = fE2 - radius(c);
        if (t > 0.0f && t <= fE1 && std::isfinite(fE1)) {
            p.a = Channel(float(p.a) * t / fE1);
            if (!fClip) CompositeOverInto(source(c), p, p);
        }
    };
    RowSpan inside{0, fDestWidth};
    if (fSearchSpan && fDestWidth > 0)
        inside = ColumnsWithin(fDestWidth, normX, radius, [](float l) { return l <= 1.0f; });
    // The fade takes only the columns where fE2 - radius <= fE1 (and more
    // than 0): the ends of the run inside.  Short of them, where fE2 - radius
    // exceeds fE1, the radius need not be found again.
    if (fSearchSpan && inside.first < inside.last) {
        if (!std::isfinite(fE1)) calm = inside;
        else calm = ColumnsWithin(inside.first, inside.last, normX, radius, [this](float l) { return fE2 - l > fE1; });
    }
    // Outside the ellipse: clear with the clip, else the source.
    auto outside = [&](int32_t from, int32_t to) {
        int32_t copied = from;
        if (!fClip && rowInSource && from < to) {
            copied = std::clamp(fSourceWidth, from, to);
            std::copy(in + from, in + copied, out + from);
        }
        std::fill(out + copied, out + to, Pixel{0, 0, 0, 0});
    };
    if (!leaveClear) {
        outside(0, inside.first);
        outside(inside.last, fDestWidth);
    }
    AreaRow<decltype(rim)> samples(*this, out, rim);
    for (int32_t c = inside.first; c < inside.last; ++c) {
        const float nx = normX(c);
        const float l = std::sqrt(nx * nx + ny * ny);
        if (!(l <= 1.0f)) {
            out[c] = fClip ? Pixel{0, 0, 0, 0} : source(c);
            continue;
        }
        const float q = std::asin(fAbsD * l) / fAsinD;
        const float s = fD < 0.0f ? l / (q + 0.000001f) : q / (l + 0.000001f);
        float xs = (s * nx * fRx + fCx) * fXScale + fHx;
        float ys = (s * ny * fRy + fCy) * fYScale + fHy;
        if (fDistorting) MixPosition(MixAt(mapRow, c), float(c), float(r), xs, ys);
        samples.Point(c, xs, ys);
    }
    samples.Flush();
    return leaveClear ? inside : RowSpan{0, fDestWidth};
}

SpherizeFilter::SpherizeFilter() : KIVDistortFilter(CatalogueRowOf(kSpherizeFilterId), Traits()) {
    DescribeClassOnce();
}

const EffectParamTable& SpherizeFilter::GetEffectTable() {
    static const EffectParamTable kTable =
        kivdistort::DistortTableBuilder(CatalogueRowOf(kSpherizeFilterId).effectName)
            .Add(kOwnParams)
            .Tracker()
            .Chooser(true)
            .Build();
    return kTable;
}

int32_t SpherizeFilter::HandleUserChangedSupervisorParameter() {
    KIVDistortFilter::HandleUserChangedSupervisorParameter();
    if (!GetParamUtilsSuite() && PrepareParamUpdate() != 0) return 0;
    SetParamEnabled(kWidthId, "Width", !GetCheckbox(kWidthFollowsHeightId), false);
    return 0;
}

int32_t SpherizeFilter::Render(EffectFrame& frame) {
    SpherizeRenderer renderer(frame.host, frame.keyFrame, &frame.source, &frame.output, ChooserMap());
    renderer.Render();
    return 0;
}

void SpherizeFilter::AddHandles(EventExtra*, void* overlay) {
    if (!overlay) return;
    ContainerOverlay& c = *static_cast<ContainerOverlay*>(overlay);
    kivdistort::AddLockedSizeHandle(c, GetCheckbox(kWidthFollowsHeightId), kHeightId, kWidthId, kHeightId,
                                    kivdistort::kHandleRed, 15.0f, kCenterId);
    c.AddSliderHandle(kDepthId, kivdistort::kHandleBlue, -15.0f, kCenterId, kFrameCentre);
}

KIV_REGISTER_EFFECT(SpherizeFilter, kSpherizeFilterId);

}  // namespace SpherizeFilterNS
KIV_END_DEPTH
