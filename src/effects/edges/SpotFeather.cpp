/*
 * Replaces each pixel's alpha by one computed from its distance to a spot outline and copies the
 * colours through. RenderSpot fills a SpotFeatherParams from the key frame, where Read also
 * prepares the shape's geometry. The renderer then takes the signed distances of a whole row at
 * once, and FeatherAlpha turns each distance and source alpha into the new alpha, which is scaled
 * last by the "Add Original" factor. The slices share the params and the shape read-only, while
 * each slice has its own distance buffer.
 */
#include "effects/edges/SpotFeather.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include "BackEnd/HostServices/Host.h"
#include "BackEnd/KeyFrames/KeyFrame.h"
#include "XPlatform/Classes/XGWorld.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH
namespace SpotFeatherFilterNS {

namespace {

// Used for both the table rows and the constructor, so that the two descriptions of the spot start
// from the same values.
SpotShapeDefaults FeatherDefaults() {
    SpotShapeDefaults d;
    d.cornerRounding = 20.0f;
    return d;
}

const kivparams::ParamDecl kOwnParams[] = {
    kivparams::Popup(kCompositeId, "Composite Options", "Matte Spot|Matte Inverse Spot", kMatteSpot),
    kivedges::Slider(kAddOriginalId, "Add Original", {0, 100}, {0, 100}, 100.0f),
};

const EffectParamTable& Table() {
    static const EffectParamTable kTable =
        kivedges::EdgeTableBuilder(CatalogueRowOf(kSpotFeatherFilterId).effectName, true)
            .Add(kivedges::SpotGroupDecls(FeatherDefaults(), true))
            .Add(kOwnParams)
            .Mix()
            .Tracker()
            .Chooser(false)
            .Build();
    return kTable;
}

constexpr int32_t kCompactIds[] = {kCompositeId,     kAddOriginalId,   kMixWithOriginalId,    kSpotGroupStartId,
                                   kSpotShapeId,     kSpotPosition1Id, kSpotPosition2Id,      kSpotPosition3Id,
                                   kSpotPosition4Id, kSpotOffsetId,    kSpotBorderWidthId,    kSpotBorderPositionId,
                                   kSpotAngleId,     kSpotRotateAboutId, kSpotCornerRoundingId, kSpotGroupEndId,
                                   -1};

KIVEdgeFilter::Traits FeatherTraits() {
    KIVEdgeFilter::Traits t;
    t.compare = true;
    return t;
}

}  // namespace

void SpotFeatherParams::Read(KeyFrame& k, int32_t width, int32_t height) {
    compositeMode = k.GetInt(kCompositeId);
    addOriginal = k.GetFloat(kAddOriginalId) * 0.01f;
    auto spot = std::make_shared<SpotShape>(kivedges::ReadSpotShape(k, width, height, fInvScaleX, fInvScaleY, true));
    // The geometry is prepared through the local pointer, because the renderer sees the shape only
    // as const.
    spot->PrepareGeometry();
    shape = spot;
}

// The band runs from b to b + w, and e + c is the distance from its inner edge. With w = 20
// centred on the outline, c = 10 and b = -10, so e = 5 lies 15 / 20 = 0.75 of the way across: an
// alpha of 200 becomes 50 for the matte spot and 150 for the inverse one.
int32_t FeatherAlpha(const SpotFeatherParams& p, float e, int32_t a) {
    const float w = p.shape->GetBorderWidth();
    // The tiny addend keeps the quotient finite when the border width is 0.
    const float inv = 1.0f / (w + 1e-9f);
    float c = 0.0f, b = 0.0f;
    if (p.shape->GetBorderPosition() == 0) c = w, b = -w;
    else if (p.shape->GetBorderPosition() == 1) c = w * 0.5f, b = -w * 0.5f;
    const bool inverse = p.compositeMode != kMatteSpot;
    // A distance that is not a number counts as inside.
    if (!(e >= b)) return inverse ? 0 : a;
    float v;
    if (!inverse) v = (1.0f - std::fabs(e + c) * inv) * float(a);
    else if (e > w - c) v = float(a);
    else v = std::fabs(e + c) * float(a) * inv;
    return std::clamp(int32_t(v), 0, int32_t(kWhite));
}

SpotFeatherRenderer::SpotFeatherRenderer(Host* host, KeyFrame* keyFrame, const XGWorld& source, XGWorld& output,
                                         const SpotFeatherParams& params, int32_t bandCount)
    : BaseRenderer(host, keyFrame), fSource(source), fOutput(output), fParams(params), fBandCount(bandCount) {}

bool SpotFeatherRenderer::Render() {
    if (!fSource.HasPixels() || !fOutput.HasPixels() || !fParams.shape) return true;
    const SpotFeatherParams& p = fParams;
    // Only the area common to both worlds is written.
    const int32_t height = std::min(fOutput.GetHeight(), fSource.GetHeight());
    const int32_t width = std::min(fOutput.GetWidth(), fSource.GetWidth());
    const bool upwards = fOutput.IsBottomUp();
    Host* host = GetHost();
    kivedges::SharedStop stop(host, 32);
    return kivedges::RunRowSlices(host, p, fOutput, height, fBandCount, [&](RowSlices& slices) {
        const kivsimd::KernelPath path = kivsimd::ActiveKernelPath();
        std::vector<float> distances(size_t(std::max(width, 0)));
        slices.Run(upwards, [&](int32_t i) {
            // Once a stop is seen, the remaining rows are passed over without being written.
            if (stop.Stopped(i)) return;
            const Pixel* in = fSource.GetRow(i).row;
            Pixel* out = fOutput.GetRow(i).row;
            // The shape is held in full-resolution pixels, so row and column numbers are scaled up
            // before they are measured against it.
            const float y = float(i) * p.fInvScaleY;
            p.shape->SignedDistanceRow(0, width, p.fInvScaleX, y, distances.data(), path);
            for (int32_t j = 0; j < width; ++j) {
                const int32_t a = FeatherAlpha(p, distances[size_t(j)], in[j].a);
                out[j] = in[j];
                // Adding a half before the cut to an integer rounds to the nearest: 101 at a
                // factor of 0.5 gives 51.
                out[j].a = ClampChannel(int32_t(int64_t(float(a) * p.addOriginal + 0.5f)));
            }
        });
    });
}

// ---------------------------------------------------------------- the effect

SpotFeatherFilter::SpotFeatherFilter()
    : KIVSpotFilter(CatalogueRowOf(kSpotFeatherFilterId), FeatherTraits(), FeatherDefaults()) {
    DescribeClassOnce();
}

const EffectParamTable& SpotFeatherFilter::GetEffectTable() { return Table(); }

const int32_t* SpotFeatherFilter::GetCompactViewParamIds() { return kCompactIds; }

int32_t SpotFeatherFilter::Render(EffectFrame& frame) { return RenderSpot<SpotFeatherParams, SpotFeatherRenderer>(frame); }

KIV_REGISTER_EFFECT(SpotFeatherFilter, kSpotFeatherFilterId);

}  // namespace SpotFeatherFilterNS
KIV_END_DEPTH
