/*
 * Draws the source picture wrapped round a cylinder by casting a ray through each output pixel.
 * The effect builds a renderer for a frame, whose constructor turns the parameters into a camera
 * at the origin, a cylinder (centre, axis, radius) and a light; drawing only reads these. For each
 * pixel of a row the ray is cut with the cylinder, and the near and far hits become picture
 * coordinates. Rays one unit to the right and below give the size of the area to sample. The near
 * wall is sampled and shaded first, and the far wall is composited with it unless the near one is
 * opaque.
 */
#include "effects/threed/Cylinder.h"

#include <algorithm>
#include <cmath>

#include "BackEnd/Blend/BlendModes.h"
#include "BackEnd/KeyFrames/KeyFrame.h"
#include "effects/distort/DistortFrame.h"
#include "effects/threed/Advanced3D.h"
#include "helpers/ParticleGeometry.h"
#include "overlays/ContainerOverlay.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH
namespace KIVCylinderFilterNS {

namespace {

// Radius and Position are relative to the frame's width and are scaled in the renderer's
// constructor. Ambient 0.5 with Diffuse 0 gives a light of 0.5 before any highlight, which Surface
// leaves unfaded.
const kivparams::ParamDecl kOwnParams[] = {
    kivparams::Slider(kRadiusId, "Radius", {0, 10000}, {0, 10}, 1.0f, 2),
    kivparams::Slider(kPositionXId, "Position X", {-10000, 10000}, {-5, 5}, 0.0f, 2),
    kivparams::Slider(kPositionYId, "Position Y", {-10000, 10000}, {-5, 5}, 0.0f, 2),
    kivparams::Slider(kPositionZId, "Position Z", {-10000, 10000}, {0, 10}, 0.0f, 2),
    kivdistort::Point(kOffsetId, "Offset", 0.5f, 0.5f),
    kivdistort::Angle(kRotationXId, "Rotation X", 0.0f),
    kivdistort::Angle(kRotationYId, "Rotation Y", 0.0f),
    kivdistort::Angle(kRotationZId, "Rotation Z", 0.0f),
    kivparams::Slider(kLensAngleId, "Camera Lens Angle", {0, 179}, {0, 179}, 45.0f, 2),
    kivparams::Popup(kRenderId, "Render", "Full|Outside|Inside", kFull),
    kivdistort::Angle(kLightDirectionId, "Light Direction", -45.0f),
    kivparams::Slider(kLightDepthId, "Light Depth", {-1, 1}, {-1, 1}, 0.0f, 3),
    kivparams::Slider(kAmbientId, "Ambient", {0, 0.5f}, {0, 0.5f}, 0.5f, 3),
    kivparams::Slider(kDiffuseId, "Diffuse", {0, 1}, {0, 1}, 0.0f, 3),
    kivparams::Slider(kSpecularId, "Specular", {0, 1}, {0, 1}, 0.5f, 3),
    kivparams::Slider(kRoughnessId, "Roughness", {0, 0.5f}, {0, 0.5f}, 0.075f, 3),
};

// The -1 ends the list.
const int32_t kCompactView[] = {kRadiusId,      kPositionXId,      kPositionYId,  kPositionZId, kOffsetId,
                                kRotationXId,   kRotationYId,      kRotationZId,  kLensAngleId, kRenderId,
                                kLightDirectionId, kLightDepthId, kAmbientId,    kDiffuseId,   kSpecularId,
                                kRoughnessId,   -1};

kivstylize::StylizeTraits Traits() {
    kivstylize::StylizeTraits t;
    t.shape = kivstylize::Shape::kTrackerOnly;
    t.trackerItems = "None|Offset";
    t.trackedPointId = kOffsetId;
    t.geometrics = false;
    return t;
}

constexpr double kPi = 3.14159265358979323846;
inline double Dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
// out must not be a or b: its first element is written before the inputs' first elements are read.
inline void Cross(const double a[3], const double b[3], double out[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}
constexpr float kBoxFactor = 0.518798828f;

}  // namespace

KIVCylinderRenderer::KIVCylinderRenderer(Host* host, KeyFrame* keyFrame, XGWorld* source, XGWorld* destination,
                                         ChannelProcessMap* map)
    : BaseKIVDistortionRenderer(host, keyFrame, source, destination, map) {
    fMode = keyFrame ? keyFrame->GetInt(kRenderId) : 0;
    // Geometry is in full-size units, not output pixels: 960 output pixels with fInvScaleX = 2
    // give fWf = 1920 and fHw = 960.
    fWf = std::trunc(float(fDestWidth) * fInvScaleX);
    fHf = std::trunc(float(fDestHeight) * fInvScaleY);
    fHw = float(fDestWidth) * 0.5f * fInvScaleX;
    fHh = float(fDestHeight) * 0.5f * fInvScaleY;
    fEdgeWidth = fHw - fInvScaleX * 0.5f;
    // Rows grow downwards, so taking 90 degrees off makes direction 0 point up. The default -45 at
    // depth 0 gives about (-0.71, -0.71, 0), up and to the left; a positive depth tilts the light
    // towards the camera.
    const double a = (double(Param(kLightDirectionId)) - 90.0) * kPi / 180.0, depth = Param(kLightDepthId);
    fL[0] = std::cos(a) * (1 - std::fabs(depth));
    fL[1] = std::sin(a) * (1 - std::fabs(depth));
    fL[2] = -depth;
    // Mixing in depth shortens the vector (at depth 0.5 it is about 0.71 long), so it is brought
    // back to unit length for shading.
    const double len = std::sqrt(Dot(fL, fL));
    if (len != 0)
        for (double& c : fL) c /= len;
    fAmbient = Param(kAmbientId);
    fDiffuse = Param(kDiffuseId);
    fSpecular = Param(kSpecularId);
    // The small term keeps roughness 0 finite, at an exponent of 10000; the default 0.075 gives
    // about 13.3.
    fExponent = float(1.0 / (double(Param(kRoughnessId)) + 0.0001));
    // Dividing by pi makes the circumference equal the frame's width at Radius 1, so the picture
    // goes round once: fHw = 960 gives a radius of about 305.6.
    fR = float((double(Param(kRadiusId)) + 0.0001) * double(fHw) * (1.0 / kPi));
    // Written as a negation so that NaN is caught too. Returning here leaves the camera, centre
    // and axis unset, which is why Render tests fSkip before anything else.
    if (!(fR > 0.0f)) {
        fSkip = true;
        return;
    }
    RotationMatrix m;
    RotationMatrixFromAngles(m, -Param(kRotationXId), -Param(kRotationYId), -Param(kRotationZId));
    // Half the lens angle in radians, nudged so that angle 0 does not divide by zero. At 45
    // degrees k is about 1.207, so a 1920 wide frame has a focal length of about 2317.
    const double k = 1.0 / (2.0 * std::tan(double(Param(kLensAngleId)) * kPi / 360.0 + 0.0001));
    fF = float(double(fWf) * k);
    float ox = 0.5f, oy = 0.5f;
    if (keyFrame) {
        ox = keyFrame->GetFloat(kOffsetId);
        oy = keyFrame->GetFloat(kOffsetId + 1);
    }
    // X and Y both scale by half the width, so a unit of Position is the same distance either way.
    // Adding fF to Z puts a cylinder at Position Z 0 on the image plane.
    fC[0] = (double(Param(kPositionXId)) + ox - 0.5) * fHw;
    fC[1] = (double(Param(kPositionYId)) + oy - 0.5) * fHw;
    fC[2] = double(Param(kPositionZId)) * fHw + fF;
    for (int i = 0; i < 3; ++i) {
        // Row 1 is the axis, and rows 0 and 2 span the cross-section from which the angle is
        // measured. Later code projects onto them without normalising, so they must stay
        // perpendicular unit vectors.
        fA[i] = m[3 + i];
        fB1[i] = m[i];
        fB2[i] = m[6 + i];
    }
    fInvR = 1.0f / fR;
    fR2 = fR * fR;
}

KIVCylinderRenderer::~KIVCylinderRenderer() = default;

void KIVCylinderRenderer::Render() {
    if (fSkip || fDestWidth <= 0 || fDestHeight <= 0) return;
    KIVRenderProcess process(fHost, this, false);
    process.Run();
}

// Cuts the line o + t * d with an endless cylinder: it finds the line's closest point to the axis,
// then steps half a chord either way. d need not be unit length, since both t and s divide by it.
// Hits may have negative t, so the caller must check their depth; on false, hits is left
// unwritten.
bool KIVCylinderRenderer::Intersect(const double o[3], const double d[3], Hits& hits) const {
    double n[3];
    Cross(d, fA, n);
    const float n2 = float(Dot(n, n));
    // A ray parallel to the axis never crosses the side wall.
    if (n2 == 0.0f) return false;
    const float nLen = std::sqrt(n2);
    const float invN = 1.0f / nLen;
    const double nh[3] = {n[0] * invN, n[1] * invN, n[2] * invN};
    const double co[3] = {fC[0] - o[0], fC[1] - o[1], fC[2] - o[2]};
    const float dist = float(std::fabs(Dot(nh, co)));
    // Rejects NaN and grazing rays as well as misses, which keeps the square root below positive.
    if (!(dist < fR)) return false;
    double p[3];
    Cross(nh, fA, p);
    const double p2 = Dot(p, p);
    if (!(p2 > 0)) return false;
    const double pl = 1.0 / std::sqrt(p2);
    const double ph[3] = {p[0] * pl, p[1] * pl, p[2] * pl};
    double coA[3];
    Cross(co, fA, coA);
    const double t = Dot(coA, nh) / double(nLen);
    // ph points against the ray, so s is negative and t + s is the nearer hit. With radius 5,
    // distance 3 and a unit ray square to the axis, the root is 4 and s is -4: the hits lie at t -
    // 4 and t + 4.
    const double s = std::sqrt(double(fR2) - double(dist) * double(dist)) / Dot(d, ph);
    for (int i = 0; i < 3; ++i) {
        hits.nearP[i] = o[i] + d[i] * (t + s);
        hits.farP[i] = o[i] + d[i] * (t - s);
    }
    hits.dist = dist;
    return true;
}

// Splits the offset from the centre into a part along the axis, h, and a radial part that divided
// by the radius is the outward unit normal. u is the angle over pi, from -1 to 1: a point lying
// towards fB2 has u = 0.5.
void KIVCylinderRenderer::CylinderCoordinates(const double p[3], float& u, float& h, double normal[3]) const {
    const double delta[3] = {p[0] - fC[0], p[1] - fC[1], p[2] - fC[2]};
    const double hd = Dot(fA, delta);
    for (int i = 0; i < 3; ++i) normal[i] = (delta[i] - hd * fA[i]) * double(fInvR);
    const double angle = std::atan2(Dot(fB2, normal), Dot(fB1, normal));
    u = float(angle * (1.0 / kPi));
    h = float(hd);
}

void KIVCylinderRenderer::FootprintRadii(const double p1[3], const double p2[3], float xc, float h, float& rx,
                                         float& ry) const {
    float u1, h1, u2, h2;
    double n[3];
    CylinderCoordinates(p1, u1, h1, n);
    CylinderCoordinates(p2, u2, h2, n);
    // u jumps between 1 and -1 at the seam, so the neighbours take the sign of xc. With fHw = 960,
    // xc = 959 and a neighbour at -0.999, the distance is about 0.04 instead of 1918.
    if (xc >= 0.0f) {
        u1 = std::fabs(u1);
        u2 = std::fabs(u2);
    } else {
        if (u1 > 0.0f) u1 = -u1;
        if (u2 > 0.0f) u2 = -u2;
    }
    rx = std::max(std::fabs(fHw * u2 - xc), std::fabs(fHw * u1 - xc));
    ry = std::max(std::fabs(h1 - h), std::fabs(h2 - h));
}

Pixel KIVCylinderRenderer::Surface(float u, float h, const double normal[3], const double d[3], float rx, float ry,
                                   float edge) const {
    Pixel p;
    // Taking rx off the half width keeps the sampled area inside the picture at the seam: at full
    // scale with fHw = 960 and rx = 0.5, u = 1 lands on 1919 of 1920.
    SampleArea(((fEdgeWidth - rx) * u + fHw) * fScaleX, (fHh + h) * fScaleY, rx * kBoxFactor, ry * kBoxFactor, p);
    const double intensity =
        Advanced3DFilterNS::Shade(normal, fL, d, fAmbient, fDiffuse, fSpecular, fExponent);
    // Light 0.5 is neutral: 0.75 gives 128, a fade towards white, and 0.25 gives -128, a fade
    // towards black.
    const float hl = std::clamp(float(intensity) * 512.0f - 256.0f, -256.0f, 256.0f);
    if (hl > 0.0f) p = FadePixelToWhite(p, int32_t(hl));
    else if (hl < 0.0f) p = FadePixelToBlack(p, int32_t(-hl));
    if (edge < 1.0f) p.a = Channel(float(p.a) * edge);
    return p;
}

// Leaves p as it was when the ray misses or no wall is drawn.
void KIVCylinderRenderer::RenderPixel(float x, float y, Pixel& p) const {
    const double f = fF;
    const double o[3] = {double(x - fHw), double(y - fHh), f};
    // The neighbouring rays below reuse this k, so they are not quite unit length; Intersect gives
    // the same points for any length.
    const float k = float(1.0 / std::sqrt(Dot(o, o)));
    const double d[3] = {k * o[0], k * o[1], k * o[2]};
    Hits hits;
    if (!Intersect(o, d, hits)) return;
    // Fades the silhouette over the outermost 1.5 units: a ray passing 0.75 inside the radius gets
    // about half the alpha.
    const float edge = (fR - hits.dist) * 0.666667f;
    float un, hn, uf, hf;
    double nn[3], nf[3];
    CylinderCoordinates(hits.nearP, un, hn, nn);
    CylinderCoordinates(hits.farP, uf, hf, nf);
    // Both hits must be past the same end. A ray that enters above the picture can still leave
    // through it, and then the far wall has to be drawn.
    if ((hn > fHh + 8.0f && hf > fHh + 8.0f) || (hn < -fHh - 8.0f && hf < -fHh - 8.0f)) return;
    const double o1[3] = {double(x + 1.0f - fHw), double(y - fHh), f};
    const double d1[3] = {k * o1[0], k * o1[1], k * o1[2]};
    Hits h1, h2;
    // If the first neighbour misses, the second is not tried and h2 stays unset; radii checks
    // footprint before anything reads either.
    bool footprint = Intersect(o1, d1, h1);
    if (footprint) {
        const double o2[3] = {double(x - fHw), double(y + 1.0f - fHh), f};
        const double d2[3] = {k * o2[0], k * o2[1], k * o2[2]};
        footprint = Intersect(o2, d2, h2);
    }
    auto drawn = [&](const double n[3]) {
        const double nd = Dot(n, d);
        // The normals point outwards, so a negative product means the ray meets the wall from
        // outside, and a positive one from inside.
        return fMode == kOutside ? nd <= 0 : fMode == kInside ? nd >= 0 : true;
    };
    auto radii = [&](const double* p1, const double* p2, float xc, float h, float& rx, float& ry) {
        if (!footprint) {
            rx = ry = 2.0f;
            return;
        }
        FootprintRadii(p1, p2, xc, h, rx, ry);
        rx = std::clamp(rx, 0.5f, 32.0f);
        ry = std::clamp(ry, 0.5f, 32.0f);
    };
    // The camera sits at z = 0, so this drops a hit behind it but keeps one between the camera and
    // the image plane.
    if (drawn(nn) && hits.nearP[2] > 0) {
        float rx, ry;
        radii(h1.nearP, h2.nearP, fHw * un, hn, rx, ry);
        p = Surface(un, hn, nn, d, rx, ry, edge);
        if (p.a == kWhite) return;
    }
    if (drawn(nf) && hits.farP[2] >= 0) {
        // If the near wall was not drawn, front is what the row already held, so p is an input
        // here as well as the result.
        const Pixel front = p;
        float rx, ry;
        radii(h1.farP, h2.farP, fHw * uf, hf, rx, ry);
        const Pixel back = Surface(uf, hf, nf, d, rx, ry, edge);
        CompositeOverInto(back, front, p);
    }
}

// Steps x and y in full-size units: with fInvScaleX = 2, column 3 is at x = 6.
void KIVCylinderRenderer::RenderLine(int32_t line, int32_t arg) {
    (void)arg;
    Pixel* out = fDestination->GetRow(line).row;
    const float y = float(line) * fInvScaleY;
    float x = 0.0f;
    for (int32_t c = 0; c < fDestWidth; ++c, x += fInvScaleX) RenderPixel(x, y, out[c]);
}

// ---------------------------------------------------------------- the effect

KIVCylinderFilter::KIVCylinderFilter() : KIVStylizeFilter(CatalogueRowOf(kCylinderFilterId), Traits()) {
    DescribeClassOnce();
}

const EffectParamTable& KIVCylinderFilter::GetEffectTable() {
    // Built on the first call and shared by later ones; the tracker's parameters follow the
    // effect's own.
    static const EffectParamTable kTable =
        kivstylize::TableBuilder(CatalogueRowOf(kCylinderFilterId).effectName, false).Add(kOwnParams).Tracker().Build();
    return kTable;
}

const int32_t* KIVCylinderFilter::GetCompactViewParamIds() { return kCompactView; }

void KIVCylinderFilter::AddHandles(EventExtra*, void* overlay) {
    if (!overlay) return;
    // The cast is unchecked: a non-null overlay must point to a ContainerOverlay.
    ContainerOverlay& c = *static_cast<ContainerOverlay*>(overlay);
    c.AddRotationHandle(kRotationXId, 0.0f, 0xFF2020E6u, 1, -1);
    c.AddRotationHandle(kRotationYId, 0.0f, 0xFF20C020u, 2, -1);
    c.AddRotationHandle(kRotationZId, 0.0f, 0xFFE62020u, 3, -1);
    c.AddSliderHandle(kPositionXId, 0xFFE6E620u, 15.0f, -1, kFrameCentre);
    c.AddSliderHandle(kPositionYId, 0xFFE620E6u, -15.0f, -1, kFrameCentre);
    c.AddSliderHandle(kPositionZId, 0xFF20E6E6u, 45.0f, -1, kFrameCentre);
}

int32_t KIVCylinderFilter::Render(EffectFrame& frame) {
    // Parameters are read once, in the constructor, so each frame needs its own renderer.
    KIVCylinderRenderer renderer(frame.host, frame.keyFrame, &frame.source, &frame.output, GetChooserMixMap());
    renderer.Render();
    return 0;
}

KIV_REGISTER_EFFECT(KIVCylinderFilter, kCylinderFilterId);

}  // namespace KIVCylinderFilterNS
KIV_END_DEPTH
