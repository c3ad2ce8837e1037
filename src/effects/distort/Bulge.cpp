/*
 * Moves each pixel's sampling position along its line from the centre point, by a factor read from
 * a radial table. The renderer's constructor derives the sizes and fills the table before the rows
 * run, and RenderLine only reads it. An ellipse is treated as a circle by dividing x by fK before
 * the lookup and multiplying it back afterwards. The filter class creates one renderer per frame
 * and ties the Width control to the "Width Follows Height" checkbox.
 */
#include "effects/distort/Bulge.h"

#include <cmath>

#include "overlays/ContainerOverlay.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH
namespace KIVBulgeFilterNS {

namespace {

const kivparams::ParamDecl kOwnParams[] = {
    kivdistort::Point(kCenterId, "Center", 0.5f, 0.5f),
    kivparams::Checkbox(kWidthFollowsHeightId, "Width Follows Height", "", true),
    kivparams::Slider(kHeightId, "Height", {0, 10000}, {0, 500}, 50.0f, 2),
    kivparams::Slider(kWidthId, "Width", {0, 10000}, {0, 500}, 50.0f, 2),
    kivparams::Slider(kDepthId, "Depth", {-100, 100}, {-100, 100}, 50.0f, 2),
};

const EffectParamTable& Table() {
    static const EffectParamTable kTable = kivdistort::DistortTableBuilder(CatalogueRowOf(kBulgeFilterId).effectName)
                                               .Add(kOwnParams)
                                               .Tracker()
                                               .Chooser(true)
                                               .Reactor("Unused|Height|Depth|Center X|Center Y")
                                               .Build();
    return kTable;
}

// Tracker item 1 has no point here, so GetTrackerParamId answers the chooser's "Point 1" for it.
// The reactor targets pair by position with the item names in Table.
kivdistort::DistortTraits Traits() {
    kivdistort::DistortTraits t;
    t.chooserOptions = kivdistort::kChooserOptionsCentre;
    t.outFlags = kivdistort::kOutFlagAudio;
    t.tracker = {"None|PixelChooser|Center", 3, {0, 0, kCenterId}};
    t.centrePointId = kCenterId;
    static const int32_t kTargets[] = {0, kHeightId, kDepthId, kCenterId, kCenterId + 1};
    t.reactor = {kTargets, 5};
    return t;
}

// Keeps a size of 0 from reaching the divisions below, where it would give 0 / 0.
inline float NonZero(float v) { return v == 0.0f ? 1e-7f : v; }

}  // namespace

KIVBulgeRenderer::KIVBulgeRenderer(Host* host, KeyFrame* keyFrame, XGWorld* source, XGWorld* destination,
                                   ChannelProcessMap* map)
    : DistortRenderer(host, keyFrame, source, destination, map) {
    fDepth = NonZero(Value(kDepthId) * 0.01f);
    // A quarter of the region's vertical radius: with 1080 rows at scale 1 and Height 50 %, fRh is
    // 135 and fRmax 540.
    fRh = NonZero(Value(kHeightId) * 0.01f) * fH * fInvY * 0.25f;
    fK = 1.0f;
    // Width acts only through the ratio of the two radii. At 1920 x 1080 with both sliders at 50
    // %, fK is 240 / 135, about 1.78; with the lock on it stays 1.
    if (IntValue(kWidthFollowsHeightId) == 0) {
        const float rw = NonZero(Value(kWidthId) * 0.01f) * fW * fInvX * 0.25f;
        if (fRh > 1e-7f) fK = rw / fRh;
    }
    float cx = 0.0f, cy = 0.0f;
    GetPointParam(kCenterId, cx, cy, false);
    fCx = (cx - fW * 0.5f) * fInvX;
    fCy = (cy - fH * 0.5f) * fInvY;
    fRmax = 4.0f * fRh;
    fStep = 0.002f * fRmax;

    // The table from the curve t -> (u(t), s(t)): output radius u, source
    // radius s; each crossing of the next table radius writes one entry.
    for (float& v : fTable) v = 1.0f;
    // The curve is a Gaussian-weighted offset d over t, turned by 45 degrees, so u and s differ by
    // the offset and meet again far out. The factor sqrt(2) makes t = 4 l land on u = fRmax. Near
    // the centre, depth 0.5 gives u : s = 1.5 : 0.5, a ratio of 1/3 and so a threefold
    // magnification.
    const float l = fRh * std::sqrt(2.0f);
    const float n = 1500.0f * std::sqrt(2.0f);
    const float dt = 4.0f * l / n;
    int32_t j = 1;
    float f = fStep, g = 0.0f, h = 0.0f;
    for (int32_t i = 1; float(i) <= n && j < 500; ++i) {
        const float t = float(i) * dt;
        const float e = std::exp(-(t * t) / (2.0f * l * l));
        const float d = fDepth * t * e;
        const float u = (t + d) * 0.70710677f;
        const float s = (t - d) * 0.70710677f;
        // With a depth within -1..1, one curve step moves u by less than half a table step, so at
        // most one table radius is crossed at a time.
        if (u > f) {
            // The source radius at f is interpolated between the curve point of the previous
            // crossing and this one.
            fTable[j] = ((f - g) * s + (u - f) * h) / (u - g) / u;
            ++j;
            f += fStep;
            g = u;
            h = s;
        }
    }
    fTable[0] = 0.0f;
    // A ratio of 1 at the rim makes the region join the untouched picture. Entry 501 exists for
    // the i + 1 lookup at i = 500.
    fTable[500] = 1.0f;
    fTable[501] = 1.0f;
}

void KIVBulgeRenderer::RenderLine(int32_t r, int32_t arg) {
    (void)arg;
    Pixel* out = OutRow(r);
    const bool rowInSource = r < fSourceHeight;
    const Pixel* in = rowInSource ? InRow(r) : nullptr;
    const int32_t* mapRow = MapRow(r);
    const float halfW = fW * 0.5f, halfH = fH * 0.5f;
    const float y = (float(r) - halfH) * fInvY - fCy;
    const float stepInv = 1.0f / (fStep + 1e-6f);
    AreaRow<> samples(*this, out);
    for (int32_t c = 0; c < fDestWidth; ++c) {
        const float x = ((float(c) - halfW) * fInvX - fCx) / fK;
        const float dist = std::sqrt(x * x + y * y);
        // Outside the region the source pixel is copied unsampled, or left clear where the source
        // has none. A not-a-number distance also ends up here.
        if (!(dist <= fRmax)) {
            out[c] = rowInSource && c < fSourceWidth ? in[c] : Pixel{0, 0, 0, 0};
            continue;
        }
        const float e = dist * stepInv;
        // Rounds to the nearest entry, so a runs from -0.5 to 0.5: e = 10.7 gives i = 11 and a =
        // -0.3, hence 1.3 x entry 11 - 0.3 x entry 12.
        int32_t i = int32_t(std::floor(e + 0.5f));
        if (i > 500) i = 500;
        const float a = e - float(i);
        const float scale = (1.0f - a) * fTable[i] + a * fTable[i + 1];
        float xs = (scale * x * fK + fCx) * fXScale + halfW;
        float ys = (scale * y + fCy) * fYScale + halfH;
        // The mix comes after the conversion to buffer pixels, because it pulls toward the pixel's
        // own column and row.
        if (fDistorting) MixPosition(MixAt(mapRow, c), float(c), float(r), xs, ys);
        samples.Point(c, xs, ys);
    }
    samples.Flush();
}

KIVBulgeFilter::KIVBulgeFilter() : KIVDistortFilter(CatalogueRowOf(kBulgeFilterId), Traits()) { DescribeClassOnce(); }

const EffectParamTable& KIVBulgeFilter::GetEffectTable() { return Table(); }

void KIVBulgeFilter::BuildControls() {
    KIVDistortFilter::BuildControls();
    // Supervision makes a change of the checkbox reach the handler below.
    SuperviseParam(kWidthFollowsHeightId);
}

int32_t KIVBulgeFilter::HandleUserChangedSupervisorParameter() {
    KIVDistortFilter::HandleUserChangedSupervisorParameter();
    // Without a way to update the controls, the Width state is left as it is and no error is
    // reported.
    if (!GetParamUtilsSuite() && PrepareParamUpdate() != 0) return 0;
    SetParamEnabled(kWidthId, "Width", !GetCheckbox(kWidthFollowsHeightId), true);
    return 0;
}

int32_t KIVBulgeFilter::Render(EffectFrame& frame) {
    KIVBulgeRenderer renderer(frame.host, frame.keyFrame, &frame.source, &frame.output, ChooserMap());
    renderer.Render();
    return 0;
}

void KIVBulgeFilter::AddHandles(EventExtra*, void* overlay) {
    if (!overlay) return;
    ContainerOverlay& c = *static_cast<ContainerOverlay*>(overlay);
    c.AddSliderHandle(kDepthId, kivdistort::kHandleRed, 15.0f, kCenterId, kFrameCentre);
    // The lock decides between a single Height handle and an oval that drags Width and Height
    // separately.
    kivdistort::AddLockedSizeHandle(c, GetCheckbox(kWidthFollowsHeightId), kHeightId, kWidthId, kHeightId,
                                    kivdistort::kHandleBlue, -15.0f, kCenterId);
}

KIV_REGISTER_EFFECT(KIVBulgeFilter, kBulgeFilterId);

}  // namespace KIVBulgeFilterNS
KIV_END_DEPTH
