/*
 * Renders a layer as a lit plane in space by casting one ray for each output pixel. The filter's
 * Render turns parameter values into one plane, or into 4 to 32 planes spread over the shutter
 * time, decides which side faces the camera, picks the source and runs the renderer. The renderer
 * works row by row: with one plane it computes the geometry of 64 pixels at a time and then
 * samples and lights them; with several it sums the lit samples of the planes at each pixel. Rows
 * share only data fixed in the constructor, so they can run on several threads.
 */
#include "effects/threed/Advanced3D.h"

#include <algorithm>
#include <cmath>

#include "BackEnd/Blend/BlendModes.h"
#include "BackEnd/KeyFrames/KeyFrame.h"
#include "BackEnd/Sampling/WorldSampler.h"
#include "XPlatform/Toolbox/HostKinds.h"
#include "effects/distort/DistortFrame.h"
#include "helpers/ParticleGeometry.h"
#include "helpers/PixelColorHelpers.h"
#include "overlays/ContainerOverlay.h"
#include "shell/AEHost.h"
#include "shell/LayerCheckout.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH
namespace Advanced3DFilterNS {

namespace {

using kivparams::Range;

const kivparams::ParamDecl kOwnParams[] = {
    kivdistort::Point(kAnchorId, "Anchor Point", 0.5f, 0.5f),
    kivparams::Slider(kAnchorZId, "Anchor Point Z", {-10000, 10000}, {-5, 5}, 0.0f, 2),
    kivparams::Slider(kPositionXId, "Position X", {-10000, 10000}, {-5, 5}, 0.0f, 2),
    kivparams::Slider(kPositionYId, "Position Y", {-10000, 10000}, {-5, 5}, 0.0f, 2),
    kivparams::Slider(kPositionZId, "Position Z", {-10000, 10000}, {0, 10}, 0.0f, 2),
    kivdistort::Point(kOffsetId, "Offset", 0.5f, 0.5f),
    kivdistort::Angle(kXRotId, "X Rot", 0.0f),
    kivdistort::Angle(kYRotId, "Y Rot", 0.0f),
    kivdistort::Angle(kZRotId, "Z Rot", 0.0f),
    kivparams::Checkbox(kAlternateRotationId, "Alternate Rotation", "", false),
    kivparams::Slider(kLensAngleId, "Camera Lens Angle", {0, 179}, {0, 179}, 45.0f, 2),
    kivparams::Popup(kRenderId, "Render", "Full|Front|Back", kFull),
    kivparams::Layer(kBackFaceId, "Alternate Back Face", 0),
    kivdistort::Angle(kLightDirectionId, "Light Direction", -45.0f),
    kivparams::Slider(kLightDepthId, "Light Depth", {-1, 1}, {-1, 1}, 0.0f, 3),
    kivparams::Slider(kAmbientId, "Ambient", {0, 0.5f}, {0, 0.5f}, 0.5f, 3),
    kivparams::Slider(kDiffuseId, "Diffuse", {0, 1}, {0, 1}, 0.0f, 3),
    kivparams::Slider(kSpecularId, "Specular", {0, 1}, {0, 1}, 0.5f, 3),
    kivparams::Slider(kRoughnessId, "Roughness", {0, 0.5f}, {0, 0.5f}, 0.01f, 3),
    // The default item depends on the host: described in DescribeParams.
    kivparams::Popup(kMotionBlurId, "Motion Blur", "On|Off", kBlurOff),
    kivparams::Slider(kShutterAngleId, "Shutter Angle", {0, 720}, {0, 720}, 180.0f, 1),
    kivparams::Popup(kBlurQualityId, "Motion Blur Quality", "Low|Good|High|Extreme", 2),
};

// Ends with -1 because callers get only the pointer. Alternate Rotation is the one parameter of
// kOwnParams that is not listed here.
const int32_t kCompactView[] = {kAnchorId,      kAnchorZId,   kPositionXId,   kPositionYId,      kPositionZId,
                                kOffsetId,      kXRotId,      kYRotId,        kZRotId,           kLensAngleId,
                                kRenderId,      kBackFaceId,  kLightDirectionId, kLightDepthId, kAmbientId,
                                kDiffuseId,     kSpecularId,  kRoughnessId,   kMotionBlurId,     kShutterAngleId,
                                kBlurQualityId, -1};

kivstylize::StylizeTraits Traits() {
    kivstylize::StylizeTraits t;
    t.shape = kivstylize::Shape::kShellDirect;
    t.outFlags = 0x80002;
    t.geometrics = false;
    t.acceptsVersion1Data = false;
    return t;
}

constexpr double kPi = 3.14159265358979323846;

inline double Dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Rotation and focal length at a time.
struct Lens {
    // Nine values, row by row: element (i, j) is r[i * 3 + j]. PlaneAt takes the three columns as
    // the plane's U axis, V axis and normal.
    RotationMatrix r;
    double f;
};

}  // namespace

// ---------------------------------------------------------------- shading

double Shade(const double n0[3], const double l[3], const double v[3], double ambient, double diffuse,
             double specular, double exponent) {
    // Worked on as a copy because the normal may be flipped. v runs from the eye into the scene,
    // so a positive N . V means that the normal points away from the viewer; turning it round
    // lights both sides of the plane alike.
    double n[3] = {n0[0], n0[1], n0[2]};
    double nv = Dot(n, v);
    if (nv > 0) {
        n[0] = -n[0], n[1] = -n[1], n[2] = -n[2];
        nv = -nv;
    }
    const double d = std::max(Dot(n, l), 0.0);
    double s = 0;
    if (specular != 0) {
        const double r[3] = {2 * nv * n[0] - v[0], 2 * nv * n[1] - v[1], 2 * nv * n[2] - v[2]};
        // -R is the view ray mirrored at the plane, so lr is the cosine between the light and the
        // mirrored ray. With v = (0, 0, 1), the normal turned to (0, 0, -1) and the light at (0,
        // 0, -1), R is (0, 0, 1) and lr is 1, the full highlight. A negative lr is cut to 0, since
        // pow of a negative base with a fractional exponent is not a number.
        const double lr = -Dot(l, r);
        s = lr >= 0 ? std::pow(lr, exponent) : 0.0;
    }
    return specular * s + diffuse * d + ambient;
}

namespace {
// ApplyLight, inlined into the row loops.
[[gnu::always_inline]] inline Pixel LitPixel(const Pixel& p, float intensity) {
    // An intensity of 0.75 gives h = 128, half of the 256 reached at 1. The cap at 4096 keeps the
    // conversion to int32_t in range for huge or infinite values. If h is not a number both tests
    // fail and the pixel comes back unchanged.
    const float h = intensity * 512.0f - 256.0f;
    if (h > 0.0f) return FadePixelToWhite(p, int32_t(std::min(h, 4096.0f)));
    if (h < 0.0f) return FadePixelToBlack(p, int32_t(std::min(-h, 4096.0f)));
    return p;
}
}  // namespace

Pixel ApplyLight(const Pixel& p, float intensity) { return LitPixel(p, intensity); }

// ---------------------------------------------------------------- renderer

Advanced3DRenderer::Advanced3DRenderer(Host* host, KeyFrame* keyFrame, XGWorld* source, XGWorld* output,
                                       const Advanced3DPlane* planes, int32_t n, float w, float h)
    : BaseKIVDistortionRenderer(host, keyFrame, source, output, nullptr),
      fW(w),
      fHalfW(w * 0.5f),
      fH(h),
      fHalfH(h * 0.5f),
      fCount(std::clamp(n, 1, kMaxPlanes)),
      fPlane0(planes[0]),
      fPlanes(planes) {
    fScaleX = float(fDestWidth) / w;
    fScaleY = float(fDestHeight) / h;
    fStepX = w / float(fDestWidth);
    fRowFactor = fInvScaleY;
    // The base 2 logarithm of the plane count: 4, 8, 16 and 32 give 2, 3, 4 and 5. Only MultiPixel
    // uses it, so a new sample count in the filter's Render needs an entry here as well.
    fAlphaShift = fCount == 4 ? 2 : fCount == 8 ? 3 : fCount == 16 ? 4 : fCount == 32 ? 5 : 0;
    // The length is rounded up to a multiple of 16, so a width of 1921 gets 1936 entries. As
    // kChunk is itself a multiple of 16, the tail left from any chunk start keeps the padding that
    // the geometry functions are promised.
    fColumnX.assign(size_t(std::max(fDestWidth, 0) + 15) / 16 * 16, 0.0);
    float x = 0.0f;
    // x is summed in float exactly as in the several-plane loop of RenderLine, so both paths cast
    // their rays from the same columns. Writing c * fStepX instead would round differently.
    for (int32_t c = 0; c < fDestWidth; ++c, x += fStepX) fColumnX[size_t(c)] = double(x - fHalfW);
    // Chosen once for each renderer; the plain form stays in place where no vector path is built
    // in or active.
    fGeometry = GeometryPlain;
#if KIV_HAVE_AVX2_PATH
    const kivsimd::KernelPath path = kivsimd::ActiveKernelPath();
    if (path >= kivsimd::KernelPath::kAVX512) fGeometry = GeometryAVX512;
    else if (kivsimd::UsesAVX2(path)) fGeometry = GeometryAVX2;
#endif
    // One table can serve the planes only if they share the exponent. When roughness changes
    // during the shutter the table stays empty, and MultiPixel falls back to Shade with its pow
    // for each plane. A single plane gets no table either.
    bool shared = fCount > 1;
    for (int32_t i = 1; i < fCount && shared; ++i) shared = planes[i].exponent == fPlane0.exponent;
    if (shared) {
        // Entry i holds (i / 16384) to the power of the exponent, so entry 16384 stands for a
        // cosine of 1. The few entries beyond it take up cosines that rounding pushes slightly
        // above 1.
        fPowTable.resize(16388);
        float x = 0.0f;
        for (float& e : fPowTable) {
            e = std::pow(x, fPlane0.exponent);
            x += 1.0f / 16384.0f;
        }
    }
}

Advanced3DRenderer::~Advanced3DRenderer() = default;

void Advanced3DRenderer::Render() {
    if (fDestWidth <= 0 || fDestHeight <= 0) return;
    // Rows are independent: three bands for each thread that runs them.
    KIVRenderProcess process(fHost, this, false, RenderBandsForEveryThread());
    process.Run();
}

namespace {
// The ray-plane hit, inlined into the pixel loops: the three rays of a pixel
// share their row's terms.
[[gnu::always_inline]] inline bool HitPlane(const Advanced3DPlane& p, const double d[3], const double o[3],
                                            PlaneHit& hit) {
    // A ray parallel to the plane has dn = 0 and never meets it; leaving here also avoids the
    // division below. The float roundings of dn and t are part of the result: the vector forms
    // have to match these bits, so a change here must be made there too.
    const float dn = float(Dot(d, p.normal));
    if (dn == 0.0f) return false;
    const double rel[3] = {p.origin[0] - o[0], p.origin[1] - o[1], p.origin[2] - o[2]};
    const float t = float(Dot(p.normal, rel) * (1.0 / double(dn)));
    // Depth is counted from the eye at z = 0, while the ray starts on the image plane at z = f. A
    // negative t is therefore still a hit as long as the point lies in front of the eye. The
    // negated test also turns away a depth that is not a number.
    const double depth = o[2] + d[2] * double(t);
    if (!(depth > 0)) return false;
    const double delta[3] = {o[0] + double(t) * d[0] - p.origin[0], o[1] + double(t) * d[1] - p.origin[1],
                             depth - p.origin[2]};
    // Measures the hit from the anchor along the plane's axes, then adds the anchor's own place to
    // get coordinates from the layer centre. For an unturned plane with origin (0, 0, f) and
    // anchor 0, a ray starting at (100, 50, f) has t = 0 and yields u = 100, v = 50, so the pixel
    // shows itself.
    hit.u = float(Dot(p.axisU, delta) + double(p.anchorU));
    hit.v = float(Dot(p.axisV, delta) + double(p.anchorV));
    hit.depth = float(depth);
    return true;
}
}  // namespace

bool Advanced3DRenderer::Intersect(const Advanced3DPlane& p, const double d[3], const double o[3], PlaneHit& hit) {
    return HitPlane(p, d, o, hit);
}

// Writes only the pixels whose ray hits a plane; the others keep what the output already held. It
// changes no member, which lets bands of rows run side by side.
void Advanced3DRenderer::RenderLine(int32_t line, int32_t arg) {
    (void)arg;
    Pixel* out = fDestination->GetRow(line).row;
    const float y = float(line) * fRowFactor;
    if (fCount > 1) {
        float x = 0.0f;
        for (int32_t c = 0; c < fDestWidth; ++c, x += fStepX) MultiPixel(x, y, out[c]);
        return;
    }
    const double oy = double(y - fHalfH);
    const FrameTerms frame{fHalfW, fHalfH, fScaleX, fScaleY};
    RowGeometry g;
    // Null without high quality or without a resampler; each hit is then sampled singly through
    // SampleArea instead of in a batch.
    const AreaResample* area = IsHighQuality() ? GetSourceResample() : nullptr;
    for (int32_t c0 = 0; c0 < fDestWidth; c0 += kChunk) {
        const int32_t n = std::min(kChunk, fDestWidth - c0);
        fGeometry(fPlane0, fColumnX.data() + c0, n, oy, frame, g);
        if (!area) {
            for (int32_t i = 0; i < n; ++i) {
                if (!g.hit[i]) continue;
                Pixel p;
                SampleArea(g.sx[i], g.sy[i], g.rx[i], g.ry[i], p);
                out[c0 + i] = ApplyLight(p, g.light[i]);
            }
            continue;
        }
        // The boxes of the pixels that hit, sampled as one row (SampleArea's
        // box about the pixel centre).
        if (g.hits == n) {
            // Every ray hits (the common case: the plane is unbounded): no
            // gaps to close, the pixels sampled and lit in place.
            Pixel* row = out + c0;
            area->SampleBoxes(g.bx, g.by, g.rx, g.ry, n, row);
            // A count of 0 means that no light in the chunk would change a pixel, so the lighting
            // pass can be skipped without altering the result.
            if (g.shaded > 0)
                for (int32_t i = 0; i < n; ++i) row[i] = LitPixel(row[i], g.light[i]);
            continue;
        }
        // Packs the hits together so that the sampler gets a row without gaps, while column
        // remembers where each one belongs. Hits at i = 2 and 5 land in slots 0 and 1 with column
        // = {2, 5}, and their samples go back to c0 + 2 and c0 + 5.
        float x[kChunk], y[kChunk], rx[kChunk], ry[kChunk];
        int32_t column[kChunk];
        int32_t m = 0;
        for (int32_t i = 0; i < n; ++i) {
            if (!g.hit[i]) continue;
            x[m] = g.bx[i];
            y[m] = g.by[i];
            rx[m] = g.rx[i];
            ry[m] = g.ry[i];
            column[m++] = i;
        }
        Pixel sampled[kChunk];
        area->SampleBoxes(x, y, rx, ry, m, sampled);
        for (int32_t k = 0; k < m; ++k) out[c0 + column[k]] = LitPixel(sampled[k], g.light[column[k]]);
    }
}

void Advanced3DRenderer::GeometryPlain(const Advanced3DPlane& plane, const double* ox, int32_t n, double oy,
                                       const FrameTerms& frame, RowGeometry& g) {
    const double f = plane.focalLength;
    // The same RowGeometry is reused for chunk after chunk, so the counts start afresh. For a miss
    // only hit[i] is written and the other arrays keep old values; readers have to check hit[i]
    // first.
    g.hits = g.shaded = 0;
    for (int32_t i = 0; i < n; ++i) {
        g.hit[i] = 0;
        const double o[3] = {ox[i], oy, f};
        const float k = float(1.0 / std::sqrt(o[0] * o[0] + o[1] * o[1] + o[2] * o[2]));
        const double d[3] = {k * o[0], k * o[1], k * o[2]};
        PlaneHit hit;
        if (!HitPlane(plane, d, o, hit)) continue;
        // Stays at 64 when a neighbouring ray misses the plane, as happens near its horizon, where
        // no difference can be taken.
        float rx = 64.0f, ry = 64.0f;
        const double oRight[3] = {o[0] + 1.0, o[1], f};
        // k is reused rather than computed again for the neighbours. Their directions are then not
        // quite of unit length, but t grows as the direction shrinks, so the hit point stays the
        // same apart from rounding.
        const double dRight[3] = {k * oRight[0], k * oRight[1], k * oRight[2]};
        PlaneHit right, below;
        if (HitPlane(plane, dRight, oRight, right)) {
            const double oBelow[3] = {o[0], o[1] + 1.0, f};
            const double dBelow[3] = {k * oBelow[0], k * oBelow[1], k * oBelow[2]};
            if (HitPlane(plane, dBelow, oBelow, below)) {
                // The radius follows how far the hit moves in the layer when the ray moves one
                // frame pixel right or down, taking the larger step on each axis. A plane receding
                // from the eye thus gets wider boxes and is smoothed rather than left to flicker.
                rx = std::max(std::fabs(below.u - hit.u), std::fabs(right.u - hit.u));
                ry = std::max(std::fabs(right.v - hit.v), std::fabs(below.v - hit.v));
            }
        }
        g.hit[i] = 1;
        // An unmoved plane steps by 1 and gets a radius of 0.519. The clamp keeps radii between
        // about 0.498 and 41.52, and the fallback of 64 gives about 33.2.
        g.rx[i] = std::clamp(rx, 0.96f, 80.0f) * 0.519f;
        g.ry[i] = std::clamp(ry, 0.96f, 80.0f) * 0.519f;
        g.sx[i] = (frame.halfW + hit.u) * frame.scaleX;
        g.sy[i] = (frame.halfH + hit.v) * frame.scaleY;
        g.bx[i] = g.sx[i] + 0.5f;
        g.by[i] = g.sy[i] + 0.5f;
        g.light[i] = float(Shade(plane.normal, plane.light, d, plane.ambient, plane.diffuse, plane.specular,
                                 plane.exponent));
        ++g.hits;
        g.shaded += ChangesPixel(g.light[i]);
    }
}

// Shade in float, with the power read from fPowTable. Call it only when HasPowTable is true, and
// only for planes with fPlane0's exponent, since the table holds no other.
float Advanced3DRenderer::ShadeFromTable(const Advanced3DPlane& p, const double v[3]) const {
    float n[3] = {float(p.normal[0]), float(p.normal[1]), float(p.normal[2])};
    const float l[3] = {float(p.light[0]), float(p.light[1]), float(p.light[2])};
    const float vf[3] = {float(v[0]), float(v[1]), float(v[2])};
    float nv = n[0] * vf[0] + n[1] * vf[1] + n[2] * vf[2];
    if (nv > 0.0f) {
        n[0] = -n[0], n[1] = -n[1], n[2] = -n[2];
        nv = -nv;
    }
    const float d = std::max(n[0] * l[0] + n[1] * l[1] + n[2] * l[2], 0.0f);
    float s = 0.0f;
    if (p.specular != 0.0f) {
        const float r[3] = {2 * nv * n[0] - vf[0], 2 * nv * n[1] - vf[1], 2 * nv * n[2] - vf[2]};
        // The sign is the reverse of lr in Shade, so the highlight lies at lr <= 0.
        const float lr = l[0] * r[0] + l[1] * r[1] + l[2] * r[2];
        if (lr <= 0.0f) {
            // Interpolates between two neighbouring entries. lr = -0.5 gives t = 8192 and reads
            // that entry alone; lr = -1 reads entry 16384, which is 1. The cap at 16386 keeps both
            // reads inside the table when rounding takes lr past -1.
            const float t = -lr * 16384.0f;
            const int32_t i = int32_t(t);
            const float fr = t - float(i);
            s = (1.0f - fr) * fPowTable[size_t(std::min(i, 16386))] + fr * fPowTable[size_t(std::min(i + 1, 16386))];
        }
    }
    return p.specular * s + p.diffuse * d + p.ambient;
}

// Casts one ray, built with plane 0's focal length, at each of the planes and sums their lit
// samples into a single pixel.
void Advanced3DRenderer::MultiPixel(float x, float y, Pixel& out) const {
    const double f = fPlane0.focalLength;
    const double o[3] = {double(x - fHalfW), double(y - fHalfH), f};
    const float k = float(1.0 / std::sqrt(o[0] * o[0] + o[1] * o[1] + o[2] * o[2]));
    const double d[3] = {k * o[0], k * o[1], k * o[2]};
    PlaneHit hits[kMaxPlanes];
    bool hit[kMaxPlanes];
    // -1 marks that nothing was hit, which no real hit can produce because HitPlane accepts only
    // depths above 0. Otherwise the value ends up as the depth of the last plane hit in time
    // order.
    float lastDepth = -1.0f;
    for (int32_t i = 0; i < fCount; ++i) {
        hit[i] = HitPlane(fPlanes[i], d, o, hits[i]);
        if (hit[i]) lastDepth = hits[i].depth;
    }
    if (lastDepth < 0.0f) return;
    // One radius serves all planes, taken from depth / f instead of from neighbouring rays: a hit
    // at depth f gives 0.519, one at 2f gives 1.038. It needs planes made with blurred = true,
    // since an inverse focal length of 0 would pin the radius to its minimum.
    const float radius = std::clamp(lastDepth * fPlane0.invFocalLength, 0.96f, 80.0f) * 0.519f;
    AlphaWeightedSum sum;
    for (int32_t i = 0; i < fCount; ++i) {
        if (!hit[i]) continue;
        const Advanced3DPlane& p = fPlanes[i];
        Pixel s;
        SampleArea((fHalfW + hits[i].u) * fScaleX, (fHalfH + hits[i].v) * fScaleY, radius, radius, s);
        const float intensity =
            HasPowTable() ? ShadeFromTable(p, d)
                          : float(Shade(p.normal, p.light, d, p.ambient, p.diffuse, p.specular, p.exponent));
        sum.AddPixel(ApplyLight(s, intensity));
    }
    // The shift stands for the full number of planes, not for the hits: a pixel met by 4 of 16
    // planes is still shifted by 4.
    sum.ToPixel(out, fAlphaShift);
}

// ---------------------------------------------------------------- the effect

Advanced3DFilter::Advanced3DFilter() : KIVStylizeFilter(CatalogueRowOf(kAdvanced3DFilterId), Traits()) {
    DescribeClassOnce();
}

const EffectParamTable& Advanced3DFilter::GetEffectTable() {
    static const EffectParamTable kTable =
        kivstylize::TableBuilder(CatalogueRowOf(kAdvanced3DFilterId).effectName, false).Add(kOwnParams).Build();
    return kTable;
}

const int32_t* Advanced3DFilter::GetCompactViewParamIds() { return kCompactView; }

bool Advanced3DFilter::DescribeParams(ParamDescriptionTable& table) {
    // "Use Host Settings" is the default where the host offers it.
    table.GetDescription(kMotionBlurId) =
        InitPopupDescription(IsAdobeOrCombustionHost() ? kBlurHost : kBlurOff, kKindPopup, 1);
    return KIVStylizeFilter::DescribeParams(table);
}

void Advanced3DFilter::BuildControls() {
    KIVStylizeFilter::BuildControls();
    // The item order has to follow the MotionBlur enum, as Render compares the chosen index with
    // kBlurOn and kBlurHost.
    SetPopupItems(kMotionBlurId, IsAdobeOrCombustionHost() ? "On|Off|Use Host Settings" : "On|Off");
}

int32_t Advanced3DFilter::HandleUserChangedSupervisorParameter() {
    // Without the parameter suite the update has to be prepared first; if that fails, the control
    // is left as it is and 0 is still returned.
    if (!GetParamUtilsSuite() && PrepareParamUpdate() != 0) return 0;
    SetParamEnabled(kShutterAngleId, "Shutter Angle", GetPopup(kMotionBlurId) == kBlurOn, true);
    return 0;
}

void Advanced3DFilter::AddHandles(EventExtra*, void* overlay) {
    if (!overlay) return;
    ContainerOverlay* container = static_cast<ContainerOverlay*>(overlay);
    container->AddRotationHandle(kXRotId, 0.0f, 0xFF2020E6u, 1, -1);
    container->AddRotationHandle(kYRotId, 0.0f, 0xFF20C020u, 2, -1);
    container->AddRotationHandle(kZRotId, 0.0f, 0xFFE62020u, 3, -1);
    container->AddSliderHandle(kPositionXId, 0xFFE6E620u, 15.0f, -1, kFrameCentre);
    container->AddSliderHandle(kPositionYId, 0xFFE620E6u, -15.0f, -1, kFrameCentre);
    container->AddSliderHandle(kPositionZId, 0xFF20E6E6u, 45.0f, -1, kFrameCentre);
}

// Builds the plane from one of two sources: the key frame's ready values when now is true, or
// lookups at the given time. Without a key frame it falls back to the lookups, so the value lambda
// never follows a null pointer. A point's y sits at id + 1 in both cases.
Advanced3DPlane Advanced3DFilter::PlaneAt(int32_t time, bool now, float w, float h, bool blurred) {
    KeyFrame* keyFrame = GetKeyFrame();
    if (!keyFrame) now = false;
    auto value = [&](int32_t id) { return double(keyFrame->GetFloat(uint32_t(id))); };
    auto slider = [&](int32_t id) { return now ? value(id) : GetSliderValueAt(id, time); };
    auto angle = [&](int32_t id) { return now ? value(id) : GetAngleValueAt(id, time); };
    auto point = [&](int32_t id, double& x, double& y) {
        if (now) {
            x = value(id);
            y = value(id + 1);
        } else {
            x = GetPointXAt(id, time);
            y = GetPointYAt(id + 1, time);
        }
    };
    Lens lens;
    RotationMatrixFromAngles(lens.r, -angle(kXRotId), -angle(kYRotId), -angle(kZRotId));
    // Half the lens angle in radians is degrees * pi / 360. The added 0.0001 keeps the tangent off
    // 0 at an angle of 0, where k becomes about 5000. At 45 degrees k is about 1.207, so a frame
    // 1920 wide has f of about 2317.
    const double k = 1.0 / (2.0 * std::tan(slider(kLensAngleId) * kPi / 360.0 + 0.0001));
    lens.f = k * double(w);
    if (now ? keyFrame->GetInt(kAlternateRotationId) != 0 : GetCheckbox(kAlternateRotationId)) {
        // Swapping the three pairs transposes the matrix, which for a rotation gives its inverse.
        // The checkbox lookup takes no time, unlike those of the sliders and angles.
        std::swap(lens.r[1], lens.r[3]);
        std::swap(lens.r[2], lens.r[6]);
        std::swap(lens.r[5], lens.r[7]);
    }
    double anchorX, anchorY, offsetX, offsetY;
    point(kAnchorId, anchorX, anchorY);
    point(kOffsetId, offsetX, offsetY);
    const double hw = double(w) * 0.5;
    // Turns the anchor from a fraction of the frame into pixels from its centre: 0.25 of a width
    // of 1920 becomes -480.
    const double ax = anchorX * w - hw, ay = anchorY * h - double(h) * 0.5;
    const double anchorZ = slider(kAnchorZId);
    Advanced3DPlane p;
    // The offset is neutral at 0.5 and adds to the position sliders. All three axes use half the
    // width as their unit, so at a width of 1920 a Position Y of 1 moves the plane by 960 pixels
    // whatever the height.
    const double position[3] = {ax + (slider(kPositionXId) + offsetX - 0.5) * hw,
                                ay + (slider(kPositionYId) + offsetY - 0.5) * hw,
                                lens.f + (anchorZ + slider(kPositionZId)) * hw};
    for (int i = 0; i < 3; ++i) {
        p.axisU[i] = lens.r[i * 3 + 0];
        p.axisV[i] = lens.r[i * 3 + 1];
        p.normal[i] = lens.r[i * 3 + 2];
        // Steps back from the pivot along the turned normal. Unturned, this cancels the anchor
        // depth added to position z, and the plane stays at f; the anchor depth shows only once
        // the plane turns about a pivot lying off its surface.
        p.origin[i] = position[i] - anchorZ * hw * p.normal[i];
    }
    p.anchorU = float(ax);
    p.anchorV = float(ay);
    p.focalLength = float(lens.f);
    p.invFocalLength = blurred ? float(1.0 / lens.f) : 0.0f;
    // Subtracting 90 makes a direction of 0 point towards row 0; the default of -45 points to the
    // upper left.
    const double a = (angle(kLightDirectionId) - 90.0) * kPi / 180.0, depth = slider(kLightDepthId);
    // Depth trades the sideways part for z: at 1 the light is (0, 0, -1), on the eye's side of the
    // plane, and at 0 it lies in the plane of the frame. The vector is brought to unit length
    // below because values in between come out shorter.
    double l[3] = {std::cos(a) * (1 - std::fabs(depth)), std::sin(a) * (1 - std::fabs(depth)), -depth};
    const double len = std::sqrt(Dot(l, l));
    for (int i = 0; i < 3; ++i) p.light[i] = len != 0 ? l[i] / len : l[i];
    p.ambient = float(slider(kAmbientId));
    p.diffuse = float(slider(kDiffuseId));
    p.specular = float(slider(kSpecularId));
    // The small addend avoids a division by 0: a roughness of 0 gives an exponent of 10000, and
    // 0.5 gives about 2.
    p.exponent = float(1.0 / (slider(kRoughnessId) + 0.0001));
    return p;
}

// Compares only the two ends of the step, and only values that move the plane: a change of light,
// roughness or Alternate Rotation alone does not count. A step of 0 compares each value with
// itself and gives false.
bool Advanced3DFilter::Moves(int32_t now, int32_t step) {
    const int32_t later = now + step;
    auto moved = [](double a, double b) { return std::fabs(float(a) - float(b)) >= 0.0001f; };
    auto pointMoved = [&](int32_t id, double base, int32_t component) {
        const double a = component == 0 ? GetPointXAt(id, now) : GetPointYAt(id + 1, now);
        const double b = component == 0 ? GetPointXAt(id, later) : GetPointYAt(id + 1, later);
        return moved(a + base, b + base);
    };
    auto sliderMoved = [&](int32_t id) { return moved(GetSliderValueAt(id, now), GetSliderValueAt(id, later)); };
    auto angleMoved = [&](int32_t id) { return moved(GetAngleValueAt(id, now), GetAngleValueAt(id, later)); };
    // Slider and offset are compared as a sum, as PlaneAt adds them; changes that cancel out leave
    // the plane in place and are no movement.
    const bool positionX = moved(GetSliderValueAt(kPositionXId, now) + GetPointXAt(kOffsetId, now) - 0.5,
                                 GetSliderValueAt(kPositionXId, later) + GetPointXAt(kOffsetId, later) - 0.5);
    const bool positionY = moved(GetSliderValueAt(kPositionYId, now) + GetPointYAt(kOffsetId + 1, now) - 0.5,
                                 GetSliderValueAt(kPositionYId, later) + GetPointYAt(kOffsetId + 1, later) - 0.5);
    return positionX || positionY || sliderMoved(kPositionZId) || pointMoved(kAnchorId, 0, 0) ||
           pointMoved(kAnchorId, 0, 1) || sliderMoved(kAnchorZId) || angleMoved(kXRotId) || angleMoved(kYRotId) ||
           angleMoved(kZRotId) || sliderMoved(kLensAngleId);
}

int32_t Advanced3DFilter::Render(EffectFrame& frame) {
    XGWorld& output = frame.output;
    const int32_t outW = output.GetWidth(), outH = output.GetHeight();
    if (outW <= 0 || outH <= 0) return 0;
    const BaseGenericXYParams scales = frame.host ? BaseGenericXYParams(*frame.host) : BaseGenericXYParams();
    // Undoes the render scale and the pixel aspect to get the logical frame: an output 960 wide at
    // a scale of 0.5 with an aspect of 1 gives w = 1920. An inverse aspect of 0 is treated as 1.
    const float w = float(outW) / (scales.fScaleX * (scales.fInvPixelAspect != 0 ? 1.0f / scales.fInvPixelAspect : 1.0f));
    const float h = float(outH) / scales.fScaleY;
    const int32_t now = fInData ? fInData->currentTime : 0;
    Advanced3DPlane planes[kMaxPlanes];
    planes[0] = PlaneAt(now, true, w, h, false);
    const Advanced3DPlane& p0 = planes[0];

    // Which side of the layer faces the camera.
    const double hw = double(w);
    const double anchorX = frame.Float(kAnchorId), anchorY = frame.Float(kAnchorId + 1);
    const double corners[4][2] = {{-anchorX * hw, -anchorY * h},
                                  {(1 - anchorX) * hw, -anchorY * h},
                                  {(1 - anchorX) * hw, (1 - anchorY) * h},
                                  {-anchorX * hw, (1 - anchorY) * h}};
    bool inFront = true;
    for (const auto& c : corners) {
        // Depth of the corner after turning and moving the plane; all four must reach at least 1
        // for the anchor to be projected below.
        const double z = p0.axisU[2] * c[0] + p0.axisV[2] * c[1] + p0.origin[2];
        inFront = inFront && z >= 1.0;
    }
    const double f = p0.focalLength;
    double q[2] = {p0.origin[0], p0.origin[1]};
    // Projects the anchor onto the image plane. With the corners all at z >= 1, an anchor inside
    // the layer is at least that deep too, so the division is well behaved; otherwise the anchor's
    // x and y are used unprojected.
    if (inFront) {
        q[0] = p0.origin[0] * f / p0.origin[2];
        q[1] = p0.origin[1] * f / p0.origin[2];
    }
    double v[3] = {q[0], q[1], f};
    const double vl = std::sqrt(Dot(v, v));
    for (double& c : v) c /= vl;
    // Positive when the normal points away from the eye, as for an unturned plane, which shows its
    // front; negative shows the back. At exactly 0 both the Front and the Back setting draw. The
    // side is settled once, at the current time, and holds for every blur sample.
    const double s = Dot(v, p0.normal);
    const int32_t faces = frame.Int(kRenderId);
    const bool draw = !((faces == kFront && s < 0) || (faces == kBack && s > 0));

    // Motion blur.
    const int32_t blurMode = frame.Int(kMotionBlurId);
    double shutter = 0;
    bool blur = false;
    if (blurMode == kBlurOn) {
        // A shutter angle of 180 becomes 0.5, half a time step.
        shutter = frame.Float(kShutterAngleId) / 360.0;
        blur = true;
    } else if (blurMode == kBlurHost) {
        // No host shutter reaches this shell: "Use Host Settings" renders
        // without blur.
        blur = false;
    }
    const int32_t step = std::abs(GetLocalTimeStep(true));
    if (step != 0) shutter = std::fabs(shutter);
    int32_t n = 1;
    // A plane that does not move keeps n = 1 and takes the faster single-plane path even with blur
    // switched on.
    if (blur && Moves(now, step)) {
        static const int32_t kSamples[4] = {4, 8, 16, 32};
        n = GetQuality() != 0 ? kSamples[std::clamp(frame.Int(kBlurQualityId), 0, 3)] : 4;
    }
    if (n > 1) {
        for (int32_t i = 0; i < n; ++i) {
            // Samples run forward from now and stop short of the shutter's end. With now = 0, step
            // = 100, shutter = 0.5 and n = 4, the times are 0, 12, 25 and 37. Sample 0 reuses the
            // key frame values and differs from the plane made above only in carrying 1 / f.
            const int32_t t = int32_t(double(now) + double(i) * shutter / double(n) * double(step));
            planes[i] = PlaneAt(t, i == 0, w, h, true);
        }
    }
    // A hidden side leaves the output untouched.
    if (!draw) return 0;

    XGWorld* source = &frame.source;
    // Declared outside the if so that the checkout lasts until the renderer is done with the
    // layer. Where the back layer can't be had, the back shows the same source as the front.
    std::unique_ptr<LayerCheckout> back;
    if (s < 0)
        if (XGWorld* layer = CheckOutLayer(back, kBackFaceId, frame.source)) source = layer;
    // The renderer keeps a pointer to planes, so the array has to outlive it; both are locals of
    // this call.
    Advanced3DRenderer renderer(frame.host, frame.keyFrame, source, &output, planes, n, w, h);
    renderer.Render();
    return 0;
}

KIV_REGISTER_EFFECT(Advanced3DFilter, kAdvanced3DFilterId);

}  // namespace Advanced3DFilterNS
KIV_END_DEPTH
