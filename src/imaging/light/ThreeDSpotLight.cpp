/*
 * Computes how strongly a light in space lights a flat picture placed in that space. The
 * constructor brings light, target, eye and surface into common coordinates. ClipRowToCone then
 * intersects the line of a picture row with the light's cones and stores the row's outer and inner
 * spans. ComputeRowValues reads those spans, so it comes second; it maps each column's source
 * position into space and takes its value from the strip, cone or point formula.
 */
#include "imaging/light/ThreeDSpotLight.h"

#include <algorithm>
#include <cmath>

#include "BackEnd/HostServices/Host.h"

KIV_BEGIN_DEPTH

namespace {

constexpr float kPi = 3.1415927f;

Vec3 Sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 Add(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3 Scale(const Vec3& a, float s) { return {a[0] * s, a[1] * s, a[2] * s}; }
float Dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
float Length(const Vec3& a) { return std::sqrt(Dot(a, a)); }
// A zero vector comes back unchanged instead of being divided by zero, so a caller may receive a
// vector that is not of unit length.
Vec3 Normalised(const Vec3& a) {
    const float l = Length(a);
    return l > 0.0f ? Scale(a, 1.0f / l) : a;
}

// The next integer above a positive x with a fraction; x truncated otherwise.
int32_t Up(float x) { return x > 0.0f && x != std::floor(x) ? int32_t(x) + 1 : int32_t(x); }

}  // namespace

// Takes row before column. The source is flat, so two direction rows and the offset row3 are
// enough.
Vec3 LightTransform::Map(float r, float c) const {
    const float x = c + originX;
    const float y = (r + originY) * verticalFactor;
    return Add(Add(Scale(row0, x), Scale(row1, y)), row3);
}

// ---------------------------------------------------------------- planes

SurfacePlane SurfacePlane::FromRay(const Vec3& p, const Vec3& q) {
    SurfacePlane s;
    s.point = p;
    // The plane stands square to the ray at p, with its normal pointing towards q.
    s.normal = Normalised(Sub(q, p));
    return s;
}

// The normal is the cross product (b - a) x (d - a) written out: corners (1,0,0), (1,1,0) and
// (0,1,0) give (0,0,1). Its sign follows the corner order, which neither Distance nor the
// reflection in PointValue depends on.
SurfacePlane SurfacePlane::FromCorners(const Vec3 c[4]) {
    SurfacePlane s;
    s.point = c[0];
    const Vec3 &a = c[1], &b = c[2], &d = c[3];
    Vec3 n{(b[2] - d[2]) * a[1] - (b[1] - d[1]) * a[2] + (b[1] * d[2] - b[2] * d[1]),
           (b[0] - d[0]) * a[2] - (b[2] - d[2]) * a[0] + (b[2] * d[0] - b[0] * d[2]),
           (b[1] - d[1]) * a[0] - (b[0] - d[0]) * a[1] + (b[0] * d[1] - b[1] * d[0])};
    if (n[0] == 0.0f && n[1] == 0.0f && n[2] == 0.0f) {
        // Collinear corners: perpendicular to the first differing corner in x-y.
        for (int i = 1; i <= 3; ++i) {
            if (std::fabs(c[i][0] - c[0][0]) > 0.0001f || std::fabs(c[i][1] - c[0][1]) > 0.0001f) {
                // An offset of (3, 4) gives (-4, 3, 0). If no corner differs, the normal stays
                // zero and every Distance is 0.
                n = {-(c[i][1] - c[0][1]), c[i][0] - c[0][0], 0.0f};
                break;
            }
        }
    }
    s.normal = Normalised(n);
    return s;
}

SurfacePlane SurfacePlane::FromTransform(const LightTransform& t, const float corners[4][2]) {
    Vec3 c[4];
    for (int i = 0; i < 4; ++i) c[i] = t.Map(corners[i][0], corners[i][1]);
    return FromCorners(c);
}

float SurfacePlane::Distance(const Vec3& p) const { return std::fabs(Dot(Sub(point, p), normal)); }

// Intersects the whole line through p and q, not just the piece between them. It may move p and q,
// so pass copies if they are needed later.
bool SurfacePlane::IntersectSegment(Vec3& p, Vec3& q, Vec3& out) const {
    if (p == q) {
        out = p;
        return false;
    }
    for (int k = 0; k < 3; ++k) {
        float e = 0.0001f;
        // Separates equal coordinates, since dx is a divisor below. The step doubles because a
        // small one can vanish in the rounding of a large float.
        while (p[k] == q[k]) {
            p[k] += e;
            q[k] -= e;
            e *= 2.0f;
        }
    }
    // The line per axis against x, solved with the plane equation.
    const double dx = double(q[0]) - p[0];
    const double sy = (double(q[1]) - p[1]) / dx, sz = (double(q[2]) - p[2]) / dx;
    const double a = normal[0], b = normal[1], c = normal[2];
    double denominator = a + b * sy + c * sz;
    // For a line parallel to the plane this gives a far-off point instead of a division by zero.
    if (denominator == 0.0) denominator = 0.0001;
    const double x = (a * point[0] + b * point[1] + c * point[2] - b * (p[1] - sy * p[0]) - c * (p[2] - sz * p[0])) /
                     denominator;
    out = {float(x), float(p[1] + (x - p[0]) * sy), float(p[2] + (x - p[0]) * sz)};
    return true;
}

// The points lie on opposite sides when the intersection falls between them. On one axis, 0 and 10
// with a crossing at 4 give -24, so true; a crossing at 12 gives 24, so false. A zero product
// leaves the decision to the next axis.
bool SurfacePlane::SeparatesPoints(Vec3 p, Vec3 q) const {
    Vec3 x;
    if (!IntersectSegment(p, q, x)) return false;
    for (int k = 0; k < 3; ++k) {
        const float product = (p[k] - x[k]) * (q[k] - x[k]);
        if (product != 0.0f) return product < 0.0f;
    }
    return false;
}

// ---------------------------------------------------------------- the light

ThreeDSpotLight::ThreeDSpotLight(Host* host, int32_t width, int32_t height, SpotLightParams& spot,
                                 const LightApplyParams& apply, const LightTransform& transform, const Vec3& target,
                                 const float corners[4][2])
    : SpotLight(host, width, height, spot, apply), fTransform(transform) {
    fKind = spot.kind;
    const bool fields = IsFieldRendering();
    fEye = {spot.eyeX, spot.eyeY * (fields ? 2.0f : 1.0f), -spot.eyeZ};
    fIntensity = int32_t(apply.intensity);
    fSpecular = int32_t(apply.specular);
    const float aspect = host ? host->GetPixelAspect() : 1.0f;
    fLight = {aspect * GetConeLightX(), GetConeLightY(), -GetConeHeight()};
    // Points from the target back to the light, so a point in front of the light has a positive
    // product with its own direction to the light.
    fAxis = Normalised(Sub(fLight, target));
    fToTarget = Sub(target, fLight);
    fStripAngle = spot.stripAngle * kPi / 180.0f;
    if (fKind == 2) {
        // Half the strip's width seen from the light: width 1000, stripWidth 0.2 and a distance of
        // 100 give atan(100 / 100), or 45 degrees.
        const float beam = std::atan2(float(width) * spot.stripWidth * 0.5f, Length(fToTarget));
        SetConeHalfAngle(beam);
        fRay = SurfacePlane::FromRay(fLight, target);
        const Vec3 s0{std::cos(fStripAngle), std::sin(fStripAngle), 0.0f};
        // Removing the part along the ray makes the strip direction perpendicular to the beam, as
        // StripValue expects.
        fStrip = Normalised(Sub(s0, Scale(fRay.normal, Dot(s0, fRay.normal))));
    }
    if (fSpecular != 0) {
        fSpecularTable = std::make_unique<int32_t[]>(kSpecularTableSize);
        BuildSpecularTable(fSpecularTable.get(), apply.specularPower);
    }
    fFunctor = MakeLightApply(apply);

    fClipToCone = spot.clipToCone != 0;
    fSurface = SurfacePlane::FromTransform(transform, corners);
    if (fKind == 2 && spot.stripInSource) {
        // Takes the strip angle in the source picture instead: a point one unit along it is mapped
        // into space and replaces the direction set above. It needs fRay, and its sign does not
        // matter to StripValue.
        const Vec3 q = transform.Map(spot.targetY + std::sin(fStripAngle), spot.targetX + std::cos(fStripAngle));
        const Vec3 along = Sub(target, q);
        fStrip = Normalised(Sub(along, Scale(fRay.normal, Dot(along, fRay.normal))));
    }
    fPlaneDistance = fSurface.Distance(fLight);
    // True when the surface stands between light and eye; ClipRowToCone then leaves every row
    // unlit.
    fLightBehind = fSurface.SeparatesPoints(fLight, fEye);
}

ThreeDSpotLight::~ThreeDSpotLight() = default;

namespace {

// The light values are on the weight scale of this build (kLightFull full
// light): the 8-bit build's value times 128 at 16 bits, with the finer
// fraction kept.  kValueScale scales the intensity, whose 256 is 100 percent.
constexpr float kValueScale = float(1 << kLightDimShift);

// (falloff x v) >> 16 in the 8-bit build's unsigned 32-bit arithmetic;
// 64-bit at 16 bits, where v is 128 times larger.
inline uint32_t FalloffTimes(int32_t falloff, int32_t v) {
    if constexpr (kIs16Bit) return uint32_t((uint64_t(uint32_t(falloff)) * uint64_t(uint32_t(v))) >> 16);
    else return (uint32_t(falloff) * uint32_t(v)) >> 16;
}

}  // namespace

uint32_t ThreeDSpotLight::SpotValue(const Vec3& p) const {
    const Vec3 v = Sub(fLight, p);
    const float inverse = 1.0f / Length(v);
    const float k = Dot(v, fAxis) * inverse;
    // Also refuses the NaN that arises when p is the light itself.
    if (!(k > 0.0f)) return 0;
    const int32_t f = k >= 1.0f ? 65536 : ConeFalloff(k);
    if (f == 0 || fIntensity == 0) return 0;
    // Plane distance over pixel distance is the cosine of incidence. With 50 and 100, intensity
    // 256 gives 128, and a falloff of 32768 leaves 64, before kValueScale.
    return FalloffTimes(f, int32_t(inverse * fPlaneDistance * float(fIntensity) * kValueScale));
}

uint32_t ThreeDSpotLight::StripValue(const Vec3& p) const {
    Vec3 v = Sub(fLight, p);
    const float d = Length(v);
    if (d > 0.0f) v = Scale(v, 1.0f / d);
    // Dropping the part along the strip gives points in line with it the same falloff, while the
    // brightness below still uses the true distance d.
    const Vec3 across = Normalised(Sub(v, Scale(fStrip, Dot(v, fStrip))));
    const float k = Dot(across, fAxis);
    // With d zero the vector is zero and k is 0, so this returns before the division by d.
    if (!(k > 0.0f)) return 0;
    const int32_t f = k >= 1.0f ? 65536 : ConeFalloff(k);
    if (f == 0 || fIntensity == 0) return 0;
    return FalloffTimes(f, int32_t(fPlaneDistance / d * float(fIntensity) * kValueScale));
}

// Light without cone falloff, and the one formula with a highlight.
uint32_t ThreeDSpotLight::PointValue(const Vec3& p) const {
    const Vec3 v = Sub(fLight, p);
    const float d = Length(v);
    const int32_t diffuse = fIntensity == 0 ? 0 : int32_t(fPlaneDistance / d * float(fIntensity) * kValueScale);
    if (fSpecular == 0 || !fSpecularTable) return uint32_t(diffuse);
    const Vec3 l = Scale(v, 1.0f / d);
    const Vec3& n = fSurface.normal;
    const Vec3 r = Sub(Scale(n, 2.0f * Dot(l, n)), l);
    // Runs from the eye to the point, so an eye exactly in the mirror direction gives a product of
    // -1.
    const Vec3 view = Normalised(Sub(p, fEye));
    // The smaller shift at 16 bits puts the highlight on the diffuse scale: a product of 2^24
    // gives 256 at 8 bits and 32768 at 16.
    const int32_t highlight = int32_t((int64_t(fSpecular) * LookupSpecular(fSpecularTable.get(), Dot(r, view))) >>
                                      (16 - kLightDimShift));
    // The sum is kept to 16 bits on the 8-bit scale (23 bits at 16 bits).
    return uint32_t(diffuse + highlight) & ((1u << (16 + kLightDimShift)) - 1u);
}

void ThreeDSpotLight::ComputeRowValues(const float* sourceRows, const float* sourceColumns, int32_t row,
                                       uint32_t* values) const {
    if (!IsRowLit(row)) return;
    const int32_t first = std::max(GetRowFirst(row), 0);
    const int32_t last = std::min(GetRowLast(row), GetWidth());
    auto at = [&](int32_t x) { return fTransform.Map(sourceRows[x], sourceColumns[x]); };
    if (fKind == 2) {
        for (int32_t x = first; x < last; ++x) values[x] = StripValue(at(x));
        return;
    }
    if (HasInnerSpan(row)) {
        // The clamps make the three loops meet without gap or overlap: a span of 10 to 90 with an
        // inner span of 30 to 60 takes SpotValue for 10 to 29, PointValue for 30 to 59 and
        // SpotValue for 60 to 89.
        const int32_t innerFirst = std::clamp(GetInnerFirst(row), first, last);
        const int32_t innerLast = std::clamp(GetInnerLast(row), innerFirst, last);
        for (int32_t x = first; x < innerFirst; ++x) values[x] = SpotValue(at(x));
        for (int32_t x = innerFirst; x < innerLast; ++x) values[x] = PointValue(at(x));
        for (int32_t x = innerLast; x < last; ++x) values[x] = SpotValue(at(x));
        return;
    }
    for (int32_t x = first; x < last; ++x) values[x] = SpotValue(at(x));
}

// Solves (v . axis)^2 = k^2 |v|^2 along p0 + t d, with v measured from the light. Returns the
// number of picture columns found, unsorted, or -1 when no answer can be relied on. For a light 10
// above the line and a 45 degree half-angle, a is 0.5 and disc 100, so t is 10 and -10.
int32_t ThreeDSpotLight::IntersectCone(float k, const Vec3& p0, const Vec3& d, float& x0, float& x1) const {
    const Vec3 rel = Sub(p0, fLight);
    const float w = Dot(rel, fAxis), s = Dot(d, fAxis);
    const float k2 = k * k;
    const float dd = Dot(d, d);
    const float a = k2 * dd - s * s;
    // A line (nearly) parallel to the cone's surface: no stable roots.
    if (std::fabs(a) <= 1e-6f * (k2 * dd + s * s)) return -1;
    const float b = 2.0f * k2 * Dot(rel, d) - 2.0f * w * s;
    const float disc = b * b - 4.0f * a * (k2 * Dot(rel, rel) - w * w);
    if (disc < 0.0f) return 0;
    const float root = std::sqrt(disc);
    float columns[2];
    int32_t count = 0;
    for (float t : {(root - b) / (2.0f * a), (-root - b) / (2.0f * a)}) {
        const Vec3 p = Add(p0, Scale(d, t));
        // The squared equation also describes the mirrored cone behind the light; fAxis points
        // backwards, so real hits have a negative product.
        if (!(Dot(Sub(p, fLight), fAxis) < 0.0f)) continue;  // the far side of the apex
        if (p[2] <= -fTransform.focalDistance) return -1;      // behind the eye
        float row = 0.0f, column = 0.0f;
        if (fTransform.project) fTransform.project(p, row, column);
        columns[count++] = column;
    }
    if (count > 0) x0 = columns[0];
    if (count > 1) x1 = columns[1];
    return count;
}

void ThreeDSpotLight::ClipRowToCone(int32_t row, const Vec3& p0, const Vec3& p1) {
    if (fLightBehind || (fIntensity == 0 && fSpecular == 0)) {
        SetRowSpan(row, 0, -1);
        return;
    }
    if (fKind != 1) {
        // Other kinds have no outline to intersect. The full inner span sends a point light
        // through PointValue; kind 2 ignores it.
        SetInnerSpan(row, 0, GetWidth());
        return;
    }
    if (!fClipToCone) {
        SetInnerSpan(row, 0, -1);
        return;
    }
    const Vec3 d = Sub(p1, p0);
    float x0 = 0.0f, x1 = 0.0f;
    const int32_t outer = IntersectCone(std::cos(GetConeAngle() * kPi / 180.0f * 0.5f), p0, d, x0, x1);
    if (outer < 0) {
        // Undecided: the row keeps its span and SpotValue tests each column.
        SetInnerSpan(row, 0, -1);
        return;
    }
    if (outer == 0) {
        SetRowSpan(row, 0, -1);
        return;
    }
    // Rounds outwards so partly covered columns are kept: 12.3 and 40.2 give 12 to 41,
    // end-exclusive.
    if (outer == 2) ClipRowSpan(row, int32_t(std::min(x0, x1)), Up(std::max(x0, x1)));
    if (GetInnerAngle() == 0.0f) {
        SetInnerSpan(row, 0, -1);
        return;
    }
    const int32_t inner = IntersectCone(GetCosInner(), p0, d, x0, x1);
    if (inner < 0) return;
    // Rounds inwards, as PointValue skips the falloff: 20.4 and 30.7 give 21 to 30, so columns 21
    // to 29.
    if (inner < 2) SetInnerSpan(row, 0, -1);
    else SetInnerSpan(row, Up(std::min(x0, x1)), int32_t(std::max(x0, x1)));
}

KIV_END_DEPTH
