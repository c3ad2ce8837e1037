/*
 * Draws a layer turned back along a fold line like a page. The effect checks out an optional back
 * layer and hands it to a renderer, whose constructor turns the parameters into a fold point, a
 * unit normal and light terms. Each output row then takes a pixel's signed distance from the fold
 * and treats it as lifted away, curled or flat, in one routine when both faces show and another
 * when one does. Distances are in unscaled units and go back to pixels in Position. The back layer
 * must be set as the reflection map before the rows run.
 */
#include "effects/threed/PageTurn.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "BackEnd/Blend/BlendModes.h"
#include "BackEnd/KeyFrames/KeyFrame.h"
#include "BackEnd/Sampling/WorldSampler.h"
#include "effects/distort/DistortFrame.h"
#include "helpers/PixelColorHelpers.h"
#include "overlays/ContainerOverlay.h"
#include "shell/LayerCheckout.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH
namespace KIVPageTurnFilterNS {

namespace {

// The order of the "Render" items must match PageFaces, because the renderer compares the popup's
// number with that enum directly.
const kivparams::ParamDecl kOwnParams[] = {
    kivdistort::Point(kFoldEdgeId, "Fold Edge Position", 0.75f, 0.5f),
    kivdistort::Angle(kFoldDirectionId, "Fold Direction", -60.0f),
    kivparams::Slider(kFoldRadiusId, "Fold Radius", {4, 1000}, {4, 250}, 50.0f, 1),
    kivdistort::Angle(kLightDirectionId, "Light Direction", -60.0f),
    kivparams::Layer(kBackFaceId, "Back Face", -1),
    kivparams::Colour(kPaperColorId, "Paper Color", 0xFFC4C4B4u),
    kivparams::Popup(kRenderId, "Render", "Front and Back|Back Only|Front Only", kFrontAndBack),
    kivparams::Slider(kLightIntensityId, "Light Intensity", {0, 100}, {0, 100}, 100.0f, 1),
};

const int32_t kCompactView[] = {kFoldEdgeId, kFoldDirectionId, kFoldRadiusId,    kLightDirectionId, kBackFaceId,
                                kPaperColorId, kRenderId,      kLightIntensityId, -1};

kivstylize::StylizeTraits Traits() {
    kivstylize::StylizeTraits t;
    t.shape = kivstylize::Shape::kTrackerOnly;
    t.trackerItems = "None|Fold Edge Position";
    t.trackedPointId = kFoldEdgeId;
    return t;
}

constexpr float kPi = 3.1415927f;

}  // namespace

KIVPageTurnRenderer::KIVPageTurnRenderer(Host* host, KeyFrame* keyFrame, XGWorld* source, XGWorld* destination,
                                         ChannelProcessMap* map, XGWorld* backWorld)
    : BaseKIVDistortionRenderer(host, keyFrame, source, destination, map), fBackWorld(backWorld) {
    fPaper = PixelFromArgbWord(keyFrame ? uint32_t(keyFrame->GetInt(kPaperColorId)) : 0xFFC4C4B4u);
    fMode = keyFrame ? keyFrame->GetInt(kRenderId) : 0;
    fDrawFront = fMode != kBackOnly;
    fUseBack = fBackWorld && fMode != kFrontOnly;
    // Without a key frame the fold point falls back to the same values the parameter table
    // declares.
    float fx = 0.75f, fy = 0.5f;
    if (keyFrame) {
        fx = keyFrame->GetFloat(kFoldEdgeId);
        fy = keyFrame->GetFloat(kFoldEdgeId + 1);
    }
    // Positions are kept in unscaled units, so the radius keeps its proportion to the picture at
    // reduced resolution. With fInvScaleX = 2, output pixel 10 has x = 20.
    fFoldX = float(fDestWidth) * fInvScaleX * fx;
    fFoldY = float(fDestHeight) * fInvScaleY * fy;
    fIntensity = Param(kLightIntensityId) * 0.01f;
    fR = Param(kFoldRadiusId);
    fInvR = 1.0f / fR;
    fRPi = fR * kPi;
    fRPiHalf = fRPi * 0.5f;
    const float theta = Param(kFoldDirectionId) * (kPi / 180.0f);
    // Unit normal of the fold line, pointing to the flat side. At the default -60 degrees it is
    // about (-0.87, -0.5), so the part right of and below the fold is lifted.
    fNx = std::sin(theta);
    fNy = -std::cos(theta);
    const float phi = Param(kLightDirectionId) * (kPi / 180.0f);
    const float c = std::cos(phi) * std::cos(theta) + std::sin(phi) * std::sin(theta);
    // c is the cosine of the angle between light and fold directions. Multiplying by its absolute
    // value squares it but keeps the sign, which CurlLight uses to choose between highlight and
    // shade.
    fLightFactor = c * std::fabs(c);
}

KIVPageTurnRenderer::~KIVPageTurnRenderer() = default;

void KIVPageTurnRenderer::Render() {
    if (fDestWidth <= 0 || fDestHeight <= 0 || !(fR > 0.0f)) return;
    // Must come before Run, since the rows sample the back layer through the reflection map.
    if (fUseBack) SetReflectionMap(fBackWorld);
    KIVRenderProcess process(fHost, this, false);
    process.Run();
}

// Expects -r <= d < 0. With r = 50 and d = -25 the angle is 30 degrees, so a = 1/3, s1 = 26.18 -
// 25 = 1.18 and s2 = -50 + 157.08 - 1.18 = 105.9. Both offsets become equal at d = -r, where the
// lower and upper quarters meet. The min keeps rounding from pushing asin out of its domain. The
// sampling radii grow with the angle along the normal.
KIVPageTurnRenderer::Curl KIVPageTurnRenderer::CurlAt(float d) const {
    Curl c;
    c.d = d;
    c.a = std::asin(std::min(-d * fInvR, 1.0f)) * 0.63661975f;
    c.s1 = c.a * fRPiHalf + d;
    c.s2 = (2.0f * d + fRPi) - c.s1;
    if (fHighQuality) {
        const float t = float(double(c.a) * (3.14159265358979 * 0.5));
        c.rx = std::fabs(t * fNx) + 0.5f;
        c.ry = std::fabs(t * fNy) + 0.5f;
    } else {
        c.rx = c.ry = 0.0f;
    }
    return c;
}

// Moves a point back by s along the normal, then converts it to pixels. A point at distance d
// lands at distance d - s on the page.
void KIVPageTurnRenderer::Position(float x, float y, float s, float& px, float& py) const {
    px = (x - s * fNx) * fScaleX;
    py = (y - s * fNy) * fScaleY;
}

// Returns false and leaves back unset when the page does not reach this pixel, so callers must
// test the result before reading back. One pixel of margin is allowed at the left and top.
bool KIVPageTurnRenderer::FlatBack(float x, float y, float d, Pixel& back) const {
    float px, py;
    Position(x, y, 2.0f * d + fRPi, px, py);
    if (!(py >= -1.0f && py <= float(fDestHeight) && px >= -1.0f && px <= float(fDestWidth))) return false;
    if (fUseBack) {
        if (fHighQuality) {
            GetReflectionResample()->SampleBox(px + 0.5f, py + 0.5f, 0.5f, 0.5f, back);
        } else {
            // The cast truncates towards zero, so -0.5 would become column 0; the sign tests on px
            // and py keep such points transparent.
            const int32_t ix = int32_t(px), iy = int32_t(py);
            back = px >= 0.0f && py >= 0.0f && ix < fBackWorld->GetWidth() && iy < fBackWorld->GetHeight()
                       ? fBackWorld->GetRow(iy).row[ix]
                       : Pixel{0, 0, 0, 0};
        }
        return true;
    }
    Pixel s;
    SamplePixel(px, py, s);
    back = fPaper;
    back.a = s.a;
    return true;
}

Pixel KIVPageTurnRenderer::CurlBack(float x, float y, const Curl& c) const {
    float px, py;
    Position(x, y, c.s2, px, py);
    Pixel back;
    if (fUseBack) {
        SampleReflectionMap(px, py, c.rx, c.ry, back);
        return back;
    }
    Pixel s;
    SampleArea(px, py, c.rx, c.ry, s);
    back = fPaper;
    back.a = s.a;
    return back;
}

// A light on the positive side gives a highlight peaking at a = 0.4 and gone beyond about 0.21 to
// either side; at full strength the peak amount is 0.7 x 256 = 179. Otherwise the shade grows with
// the square of d/r, up to 128 at the curl's outer edge.
void KIVPageTurnRenderer::CurlLight(Pixel& p, const Curl& c) const {
    if (fLightFactor > 0.0f) {
        const double q = (double(c.a) - 0.4) * 4.0;
        const float k = float(0.7 - q * q);
        if (k > 0.0f) p = FadePixelToWhite(p, int32_t(k * fLightFactor * fIntensity * 256.0f));
    } else {
        const float dr = c.d * fInvR;
        p = FadePixelToBlack(p, int32_t(-(dr * dr) * fLightFactor * fIntensity * 128.0f));
    }
}

// Softens the curl's outline over its outermost three units: 1.5 units inside the edge, alpha is
// halved. Radii of 1 or less are left alone.
void KIVPageTurnRenderer::EdgeFade(Pixel& p, float d) const {
    if (p.a != 0 && d - 2.0f < 1.0f - fR && fR > 1.0f) p.a = Channel(float(p.a) * (fR + d) * 0.333334f);
}

void KIVPageTurnRenderer::BothSides(float x, float y, const Pixel& src, Pixel& p) const {
    const float d = (x - fFoldX) * fNx + (y - fFoldY) * fNy;
    // Nothing is written past the curl, so p keeps what the destination already held.
    if (d < -fR) return;
    if (d >= 0.0f) {
        p = src;
        Pixel back;
        if (FlatBack(x, y, d, back) && back.a != 0) CompositeOverInto(p, back, p);
        return;
    }
    const Curl c = CurlAt(d);
    float px, py;
    Position(x, y, c.s1, px, py);
    SampleArea(px, py, c.rx, c.ry, p);
    // Only the back is lit, so the light goes on before compositing; the edge fade comes last
    // because it applies to both faces together.
    Pixel back = CurlBack(x, y, c);
    if (back.a != 0) {
        CurlLight(back, c);
        CompositeOverInto(p, back, p);
    }
    EdgeFade(p, d);
}

// In back-only mode the flat side draws just the turned-over page, and pixels it misses stay
// unwritten. On the curl the front is neither lit nor covered by the back.
void KIVPageTurnRenderer::OneSide(float x, float y, const Pixel& src, Pixel& p) const {
    const float d = (x - fFoldX) * fNx + (y - fFoldY) * fNy;
    if (d < -fR) return;
    if (d >= 0.0f) {
        if (fDrawFront) {
            p = src;
            return;
        }
        Pixel back;
        if (FlatBack(x, y, d, back) && back.a != 0) CompositeOverInto(p, back, p);
        return;
    }
    const Curl c = CurlAt(d);
    if (fDrawFront) {
        float px, py;
        Position(x, y, c.s1, px, py);
        SampleArea(px, py, c.rx, c.ry, p);
        EdgeFade(p, d);
        return;
    }
    p = CurlBack(x, y, c);
    if (p.a != 0) {
        CurlLight(p, c);
        EdgeFade(p, d);
    }
}

void KIVPageTurnRenderer::RenderLine(int32_t line, int32_t arg) {
    (void)arg;
    Pixel* out = fDestination->GetRow(line).row;
    // The destination may be larger than the source; pixels beyond the source count as
    // transparent.
    const Pixel* in = line < fSourceHeight ? fSource->GetRow(line).row : nullptr;
    const float y = float(line) * fInvScaleY;
    float x = 0.0f;
    for (int32_t c = 0; c < fDestWidth; ++c, x += fInvScaleX) {
        const Pixel src = in && c < fSourceWidth ? in[c] : Pixel{0, 0, 0, 0};
        if (fMode == kFrontAndBack) BothSides(x, y, src, out[c]);
        else OneSide(x, y, src, out[c]);
    }
}

// ---------------------------------------------------------------- the effect

KIVPageTurnFilter::KIVPageTurnFilter() : KIVStylizeFilter(CatalogueRowOf(kPageTurnFilterId), Traits()) {
    DescribeClassOnce();
}

const EffectParamTable& KIVPageTurnFilter::GetEffectTable() {
    static const EffectParamTable kTable =
        kivstylize::TableBuilder(CatalogueRowOf(kPageTurnFilterId).effectName, false).Add(kOwnParams).Tracker().Build();
    return kTable;
}

const int32_t* KIVPageTurnFilter::GetCompactViewParamIds() { return kCompactView; }

void KIVPageTurnFilter::AddHandles(EventExtra*, void* overlay) {
    if (!overlay) return;
    ContainerOverlay& c = *static_cast<ContainerOverlay*>(overlay);
    c.AddRotationHandle(kFoldDirectionId, 0.0f, 0xFFE62020u, 0, -1);
    c.AddSliderHandle(kFoldRadiusId, 0xFF2020E6u, 0.0f, -1, kFrameCentre);
}

// The checkout is held until rendering has finished, because the renderer keeps only a plain
// pointer to the back layer. A null pointer selects the paper colour.
int32_t KIVPageTurnFilter::Render(EffectFrame& frame) {
    std::unique_ptr<LayerCheckout> back;
    XGWorld* backWorld = CheckOutLayer(back, kBackFaceId, frame.source);
    KIVPageTurnRenderer renderer(frame.host, frame.keyFrame, &frame.source, &frame.output, nullptr, backWorld);
    renderer.Render();
    return 0;
}

KIV_REGISTER_EFFECT(KIVPageTurnFilter, kPageTurnFilterId);

}  // namespace KIVPageTurnFilterNS
KIV_END_DEPTH
