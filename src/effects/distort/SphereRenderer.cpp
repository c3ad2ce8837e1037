/*
 * Ray-traces a textured sphere pixel by pixel. The constructor reduces the parameters to a
 * rotation, a light vector, shading weights and squared radii, which the const methods below only
 * read. RenderLine hands each pixel to RenderPixel, which finds the ray's near and far hits and
 * has Shade colour them. Shade goes through ToTexture for the surface, the internal shadow and the
 * reflection, and falls back on SphereNoise when there is no reflection map.
 */
#include "effects/distort/SphereRenderer.h"

#include <algorithm>
#include <cmath>

#include "XPlatform/Classes/PixelOps.h"
#include "BackEnd/Blend/BlendModes.h"

KIV_BEGIN_DEPTH
namespace SphereFilterNS {

Matrix3& MakeRotationMatrix(Matrix3& out, double x, double y, double z) {
    constexpr double kRad = 0.017453292519943295;
    const double sx = std::sin(x * kRad), cx = std::cos(x * kRad);
    const double sy = std::sin(y * kRad), cy = std::cos(y * kRad);
    const double sz = std::sin(z * kRad), cz = std::cos(z * kRad);
    out[0][0] = cz * cy;
    out[0][1] = sz * cy;
    out[0][2] = -sy;
    out[1][0] = sy * sx * cz - sz * cx;
    out[1][1] = sy * sx * sz + cz * cx;
    out[1][2] = cy * sx;
    out[2][0] = sy * cx * cz + sz * sx;
    out[2][1] = sy * cx * sz - cz * sx;
    out[2][2] = cy * cx;
    return out;
}

SphereUV SphereToTexture(float x, float y, float z) {
    // The nudge avoids a division by zero; at x = 0 and z = 1 the arctangent is about a quarter
    // turn, so u is 0.5.
    if (x == 0.0f) x = 0.00001f;
    float u = float(std::atan(double(z) / double(x)) * 0.159154943092 + 0.25);
    // The arctangent covers only half a turn, 0 to 0.5 in u; the other half belongs to negative x.
    if (x < 0.0f) u += 0.5f;
    // Rounding can carry y a hair past the pole; acos is undefined there.
    const double yc = std::clamp(double(y), -1.0, 1.0);
    const float v = float(1.0 - std::acos(yc) * 0.318309886184);
    return {u, v};
}

namespace {

// 1 - h of a lattice point: h in 0..2 from an integer hash of its key.
inline float LatticeValue(int32_t x, int32_t y, int32_t z) {
    // Unsigned arithmetic lets the products wrap without undefined behaviour. The value depends on
    // the position alone, so neighbouring cells agree on the corners they share.
    uint32_t k = uint32_t(x) * 17u + uint32_t(y) * 23u + uint32_t(z) * 29u;
    k ^= k << 13;
    const uint32_t h = (k * (k * k * 15731u + 789221u) - 771171059u) & 0x7FFFFFFFu;
    return 1.0f - float(h) * (1.0f / 1073741824.0f);
}

}  // namespace

float SphereNoise(float px, float py, float pz) {
    const float p[3] = {px, py, pz};
    int32_t t[3], o[3];
    for (int i = 0; i < 3; ++i) {
        // Coordinates must stay within about 214,000 either way, or the scaled value no longer
        // fits an int32_t.
        t[i] = int32_t(p[i] * 10000.0f);
        o[i] = int32_t(std::floor(p[i]) * 10000.0f);
    }
    int32_t b = 10000;
    float v[8];
    // Bits 0, 1 and 2 of a corner index choose the far side in x, y and z.
    for (int i = 0; i < 8; ++i) v[i] = LatticeValue(o[0] + b * (i & 1), o[1] + b * ((i >> 1) & 1), o[2] + b * ((i >> 2) & 1));
    while (b > 1) {
        const int32_t a = b / 2;
        int c = 0;
        // Picks the half of the cell that holds the target on each axis. For a target of 3000 the
        // origin stays 0 at a = 5000, then moves to 2500 at a = 2500.
        for (int axis = 0; axis < 3; ++axis)
            if (o[axis] + a < t[axis]) c |= 1 << axis;
        for (int axis = 0; axis < 3; ++axis)
            if (c & (1 << axis)) o[axis] += a;
        float next[8];
        for (int j = 0; j < 8; ++j) {
            // The child corner c coincides with the parent's corner c, so it keeps its value. The
            // others average 2, 4 or 8 parent corners, as they lie on an edge, a face or in the
            // centre.
            if (j == c) {
                next[j] = v[c];
                continue;
            }
            // The parent corners around the new point: the kept corner's side
            // on the axes where j agrees with it, both sides elsewhere.
            const int differ = j ^ c;
            float sum = 0.0f;
            int count = 0;
            for (int i = 0; i < 8; ++i)
                if (((i ^ c) & ~differ) == 0) {
                    sum += v[i];
                    ++count;
                }
            const float noise = LatticeValue(o[0] + a * (j & 1), o[1] + a * ((j >> 1) & 1), o[2] + a * ((j >> 2) & 1));
            // The random part shrinks with the cell, from 0.5 of the lattice value at the first
            // split, so finer detail is fainter.
            next[j] = sum / float(count) + noise * float(a) * 0.0001f;
        }
        std::copy(next, next + 8, v);
        b = a;
    }
    float sum = 0.0f;
    for (float x : v) sum += x;
    return sum * 0.125f;
}

KIVSphereRenderer::KIVSphereRenderer(Host* host, KeyFrame* keyFrame, XGWorld* source, XGWorld* destination,
                                     ChannelProcessMap* map, XGWorld* reflectionMap)
    : DistortRenderer(host, keyFrame, source, destination, map) {
    fWi = int32_t(fW * fInvX);
    fHi = int32_t(fH * fInvY);
    fWm = float(fWi - 1);
    fHm = float(fHi - 1);
    fWf = fW * fInvX;
    fHf = fH * fInvY;
    fOx = double(fW * Value(kOffsetId) * fInvX);
    fOy = double(fH * Value(kOffsetId + 1) * fInvY);

    const float rx = Value(kRotationXId), ry = Value(kRotationYId), rz = Value(kRotationZId);
    // The half turn about y puts the middle of the texture in front: with all rotations 0 the
    // nearest point, (0, 0, -1), maps to u = 0.5, v = 0.5 instead of the seam at u = 0.
    MakeRotationMatrix(fM, rx, 180.0 - double(ry), rz);
    fNoiseX = rx * 0.016666668f;
    fNoiseY = (180.0f - ry) * 0.016666668f;
    fNoiseZ = rz * 0.016666668f;

    const double diag = 0.5 * std::sqrt(double(fWi) * fWi + double(fHi) * fHi);
    fR = diag * double(Value(kRadiusId));
    fInvR = 1.0 / fR;
    fR2 = fR * fR;
    // Squared radii of the disc's edge and of a circle one pixel further in, so coverage needs no
    // square root. With fR 200 they are 10000 and 9801, and a pixel 99.5 from the centre gets a
    // coverage of about 0.5.
    fROut2 = (fR * 0.5) * (fR * 0.5);
    fRIn2 = ((fR - 2.0) * 0.5) * ((fR - 2.0) * 0.5);
    fK = 1.0 / (fROut2 - fRIn2);
    fZ = 4.0 * diag;

    const float depth = Value(kLightDepthId);
    // Direction 0 points up, since y grows downward; a positive depth turns the light toward the
    // viewer, who is on the -z side.
    const double angle = double((Value(kLightDirectionId) - 90.0f) * 0.017453294f);
    const double flat = 1.0 - std::fabs(double(depth));
    fL[0] = std::cos(angle) * flat;
    fL[1] = std::sin(angle) * flat;
    fL[2] = -double(depth);
    const double len = std::sqrt(fL[0] * fL[0] + fL[1] * fL[1] + fL[2] * fL[2]);
    if (len != 0.0)
        for (double& c : fL) c /= len;

    const float reflective = Value(kReflectiveId);
    fA = Value(kAmbientId);
    fDw = double(Value(kDiffuseId)) * (1.0 - double(reflective));
    fS = Value(kSpecularId);
    const double sum = fA + fDw + fS;
    // Scales the weights down together so that full light does not exceed 1: 0.5, 1 and 0.5 become
    // 0.25, 0.5 and 0.25.
    if (sum > 1.0) {
        fA /= sum;
        fDw /= sum;
        fS /= sum;
    }
    // A smaller roughness gives a tighter highlight: 0.05 makes the exponent 20.
    fPower = 1.0 / double(Value(kRoughnessId));
    fRefl = reflective * 256.0f;
    // Stays below 256 so that a fully reflective sphere still takes 1/256 of its surface colour in
    // the final mix.
    if (fRefl >= 256.0f) fRefl = 255.0f;

    const int32_t faces = IntValue(kRenderId);
    fFront = faces != kBackOnly;
    fBack = faces != kFrontOnly;
    fShadows = IntValue(kInternalShadowsId) != 0;
    fFalloff = IntValue(kTransparencyFalloffId) != 0;
    if (reflectionMap && reflective != 0.0f) SetReflectionMap(reflectionMap);
    // Set after the base constructor has run, so this value is the one that stands.
    fNoOp = false;
}

KIVSphereRenderer::~KIVSphereRenderer() = default;

void KIVSphereRenderer::RenderLine(int32_t r, int32_t arg) {
    (void)arg;
    Pixel* out = OutRow(r);
    const float y = float(r) * fInvY;
    for (int32_t c = 0; c < fDestWidth; ++c) RenderPixel(float(c) * fInvX, y, out[c]);
}

void KIVSphereRenderer::ToTexture(const double n[3], SphereUV& uv, double m[3]) const {
    // Multiplies by the transpose, which for a rotation is the inverse, so a screen-space
    // direction turns back into the texture's frame.
    for (int j = 0; j < 3; ++j) m[j] = fM[0][j] * n[0] + fM[1][j] * n[1] + fM[2][j] * n[2];
    uv = SphereToTexture(float(m[0]), float(m[1]), float(m[2]));
}

void KIVSphereRenderer::RenderPixel(float x, float y, Pixel& out) const {
    // Offsets are taken from the sphere's own centre, so moving the sphere shifts its image
    // without changing the perspective.
    const double dx = double(x) - fOx, dy = double(y) - fOy;
    const double d2 = dx * dx + dy * dy;
    double cov = 1.0;
    if (d2 > fRIn2) {
        cov = (fROut2 - d2) * fK;
        // Written as a negated test so that a NaN coverage also leaves the pixel untouched.
        if (!(cov > 0.0 && cov <= 1.0)) return;
    }
    const double l = 1.0 / std::sqrt(d2 + fZ * fZ);
    const Ray d{dx * l, dy * l, fZ * l};
    // Half the linear term of the quadratic for a unit ray from the eye and a sphere centred at
    // depth 2 fZ; the roots are -B - root for the near hit and -B + root for the far one.
    const double B = -2.0 * fZ * d.dz;
    const double disc = B * B - (4.0 * fZ * fZ - fR2);
    if (!(disc > 0.0)) return;
    const double root = std::sqrt(disc);
    Pixel p = out;
    if (fFront) {
        const double t = -B - root;
        const double q[3] = {t * d.dx, t * d.dy, t * d.dz - 2.0 * fZ};
        p = Shade(q, d, false);
    }
    if (fBack && p.a < kWhite) {
        const double t = root - B;
        const double q[3] = {t * d.dx, t * d.dy, t * d.dz - 2.0 * fZ};
        Pixel back = Shade(q, d, true);
        CompositeOver(back, p);
        p = back;
    }
    p.a = Channel(double(p.a) * cov);
    out = p;
}

Pixel KIVSphereRenderer::Shade(const double q[3], const Ray& d, bool back) const {
    const double n[3] = {q[0] * fInvR, q[1] * fInvR, q[2] * fInvR};
    double m[3];
    SphereUV uv;
    ToTexture(n, uv, m);
    const float tx = fWm * uv.u, ty = fHm * uv.v;
    const double e = n[0] * n[0] + n[1] * n[1];
    // The footprint grows toward the texture's poles, where its columns crowd together, and toward
    // the disc's edge, where the surface turns away. For a 1920 x 1080 frame and Radius 1, hw is
    // about 0.44 at the centre of an unrotated sphere.
    const float hw = float(((m[1] * m[1] + e * e + 0.5) * double(fWi) * fInvR) * 0.5);
    // The limits on both ends keep the span inside the texture and at least 0.01 wide, so it does
    // not wrap around the seam.
    float right = std::min(tx + hw, fWm - 0.001f);
    if (right < 0.01f) right = 0.01f;
    float left = std::min(tx - hw, fWm - 0.011f);
    if (left < 0.0f) left = 0.0f;
    const float hh = float((e * e + 0.5) * double(fHi) * fInvR);
    Pixel colour;
    SampleArea((left + right) * 0.5f * fXScale, ty * fYScale, (right - left) * 0.5f, hh * 0.5f, colour);
    if (colour.a == 0) return colour;
    // Alpha stays as it is where the surface faces the viewer and nearly doubles toward the rim,
    // up to opaque.
    if (fFalloff && colour.a < kWhite)
        colour.a = Channel(std::clamp((2.0 - n[2] * n[2]) * double(colour.a), 0.0, double(kWhite)));

    // On the far wall the inner side is seen, so the normal is flipped for lighting.
    const double s = back ? -1.0 : 1.0;
    const double N[3] = {n[0] * s, n[1] * s, n[2] * s};
    double dd = std::max(0.0, fL[0] * N[0] + fL[1] * N[1] + fL[2] * N[2]);
    double sp = 0.0;
    double r[3] = {0, 0, 0};
    double nd = 0.0;
    if (fS > 0.0 || fRefl != 0.0f) {
        nd = N[0] * d.dx + N[1] * d.dy + N[2] * d.dz;
        // This is the bounced ray negated, hence the minus sign in lr. The clamp at 0 also keeps
        // pow away from negative bases.
        r[0] = 2.0 * nd * N[0] - d.dx;
        r[1] = 2.0 * nd * N[1] - d.dy;
        r[2] = 2.0 * nd * N[2] - d.dz;
        const double lr = -(fL[0] * r[0] + fL[1] * r[1] + fL[2] * r[2]);
        sp = lr >= 0.0 ? std::pow(lr, fPower) : 0.0;
    }
    if (back && fShadows) {
        // Follows the line from the far wall toward the light to where it leaves the sphere. The
        // surface alpha there blocks light: a transparent exit passes all of it, an opaque one 1 /
        // (kWhite + 1). Ambient light is not reduced.
        const double lq = fL[0] * q[0] + fL[1] * q[1] + fL[2] * q[2];
        const double arg = lq * lq - (q[0] * q[0] + q[1] * q[1] + q[2] * q[2] - fR2);
        if (arg > 0.0) {
            const double step = std::sqrt(arg) - lq;
            const double exit[3] = {(q[0] + step * fL[0]) * fInvR, (q[1] + step * fL[1]) * fInvR,
                                    (q[2] + step * fL[2]) * fInvR};
            double me[3];
            SphereUV ue;
            ToTexture(exit, ue, me);
            Pixel shadow;
            SamplePixel(fWm * ue.u * fXScale, fHm * ue.v * fYScale, shadow);
            const double lit = double(kWhite + 1 - shadow.a) / double(kWhite + 1);
            dd *= lit;
            sp *= lit;
        }
    }
    // A total light of 0.5 leaves the colour unchanged; 0.75 gives 128 toward white and 0.25 gives
    // 128 toward black.
    double b = (dd * fDw + sp * fS + fA) * 512.0 - 256.0;
    if (back && b > 511.0) b = 511.0;
    if (b > 0.0)
        colour = FadePixelToWhite(colour, int32_t(b));
    else if (b < 0.0)
        colour = FadePixelToBlack(colour, int32_t(-b));

    const int32_t j = int32_t(fRefl);
    if (j == 0) return colour;
    Pixel mirror;
    if (GetReflectionResample()) {
        double mr[3];
        SphereUV ur;
        ToTexture(r, ur, mr);
        // nd is about -1 where the surface faces the viewer and near 0 at the rim, so the blur
        // radius falls from 4.25 to about 2.25.
        const float hr = float(((1.0 - nd) * 4.0 + 0.5) * 0.5);
        float rr = std::min(fWf * ur.u + hr, fWm - 0.001f);
        if (rr < 0.01f) rr = 0.01f;
        float lr = std::min(fWf * ur.u - hr, fWm - 0.011f);
        if (lr < 0.0f) lr = 0.0f;
        // Because r is negated, its v is upside down, and 1 - v restores the row of the bounced
        // ray.
        SampleReflectionMap((lr + rr) * 0.5f * fXScale, (1.0f - ur.v) * fHf * fYScale, (rr - lr) * 0.5f, hr, mirror);
    } else {
        const float noise = SphereNoise(fNoiseX + 3.0f * float(r[0]), fNoiseY + 3.0f * float(r[1]),
                                        fNoiseZ + 3.0f * float(r[2]));
        const int32_t g8 = int32_t(std::clamp(noise * 128.0f + 127.0f, 0.0f, 255.0f));
        const Channel g = kIs16Bit ? Channel((g8 * kWhite) / 255) : Channel(g8);
        mirror = Pixel{g, g, g, Channel(kWhite)};
    }
    // The highlight is added to the reflection as well, or the mix below would dim it as
    // reflectivity rises.
    mirror = FadePixelToWhite(mirror, int32_t(sp * fS * 256.0));
    if (j >= 256) return Pixel{mirror.b, mirror.g, mirror.r, colour.a};
    if (j < 0) return colour;
    auto mix = [j](int32_t m, int32_t c) { return Channel((j * m + (256 - j) * c) >> 8); };
    return Pixel{mix(mirror.b, colour.b), mix(mirror.g, colour.g), mix(mirror.r, colour.r), colour.a};
}

}  // namespace SphereFilterNS
KIV_END_DEPTH
