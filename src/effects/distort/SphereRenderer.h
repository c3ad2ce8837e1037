// The renderer of "KIV Sphere": the input layer wrapped around a lit,
// rotatable sphere seen in perspective, with optional transparency, back
// faces, internal shadows and reflections (of a reflection-map layer or of a
// procedural grey environment).
//
// The eye sits at the origin and looks along +z through the image plane at
// distance Z = 4 D (D: half the frame diagonal); the sphere of radius
// R = D x "Radius" lies at depth 2 Z behind its centre on screen, so it shows
// as a disc of radius R / 2 whose outermost pixel ring is anti-aliased.
// Every covered pixel shoots one ray, shades the front hit and, where the
// front is not opaque, the back hit, and lays the front over the back.
#pragma once
#include <cstdint>

#include "effects/distort/DistortFrame.h"

KIV_BEGIN_DEPTH
namespace SphereFilterNS {

inline constexpr int32_t kRenderId = 0x8E006F;
inline constexpr int32_t kLightDirectionId = 0x8E0070;
inline constexpr int32_t kLightDepthId = 0x8E0071;
inline constexpr int32_t kRoughnessId = 0x8E0072;
inline constexpr int32_t kRadiusId = 0x8E0079;
inline constexpr int32_t kReflectiveId = 0x8E007A;
inline constexpr int32_t kInternalShadowsId = 0x8E007C;
inline constexpr int32_t kTransparencyFalloffId = 0x8E007D;
inline constexpr int32_t kRotationXId = 0x8E007E;
inline constexpr int32_t kRotationYId = 0x8E007F;
inline constexpr int32_t kRotationZId = 0x8E0080;
inline constexpr int32_t kOffsetId = 0x8E0081;  // y 0x8E0082
inline constexpr int32_t kAmbientId = 0x84000C;
inline constexpr int32_t kDiffuseId = 0x84000D;
inline constexpr int32_t kSpecularId = 0x84000E;

// Items of "Render".
inline constexpr const char* kRenderItems = "Front & Back|Front Only|Back Only";
enum SphereFaces : int32_t { kFrontAndBack = 0, kFrontOnly = 1, kBackOnly = 2 };

// Rotation about x, then y, then z (degrees) as the rows of out:
// row 0 = (cz cy, sz cy, -sy); row 1 = (sy sx cz - sz cx, sy sx sz + cz cx,
// cy sx); row 2 = (sy cx cz + sz sx, sy cx sz - cz sx, cy cx).  Returns out.
using Matrix3 = double[3][3];
Matrix3& MakeRotationMatrix(Matrix3& out, double x, double y, double z);

// Texture coordinates of a unit direction: u runs 0..1 around the y axis
// (0.25 at +x, 0.75 at -x), v from 1 at y = +1 to 0 at y = -1.
struct SphereUV {
    float u;
    float v;
};
SphereUV SphereToTexture(float x, float y, float z);

// A procedural value in about -1..1: midpoint-displacement noise on an
// integer lattice of 1/10000 unit.
float SphereNoise(float x, float y, float z);

class KIVSphereRenderer final : public DistortRenderer {
public:
    // reflectionMap: the "Reflection Map" layer, or null (then a reflective
    // sphere mirrors the grey noise environment).
    KIVSphereRenderer(Host* host, KeyFrame* keyFrame, XGWorld* source, XGWorld* destination,
                      ChannelProcessMap* map, XGWorld* reflectionMap);
    ~KIVSphereRenderer() override;

    // A copy of the input when "Undistort" is 100 %, else every row through
    // the band renderer (inherited).
    using DistortRenderer::Render;
    void RenderLine(int32_t line, int32_t arg) override;

    // The pixel at (x, y) in full-frame units; out keeps its value where the
    // sphere does not cover the pixel.
    void RenderPixel(float x, float y, Pixel& out) const;

    const Matrix3& Matrix() const { return fM; }
    float SphereRadius() const { return float(fR); }

private:
    struct Ray {
        double dx, dy, dz;
    };
    // Shades the surface point q (relative to the centre) seen along ray d.
    Pixel Shade(const double q[3], const Ray& d, bool back) const;
    void ToTexture(const double n[3], SphereUV& uv, double m[3]) const;

    Matrix3 fM = {};
    double fR = 0, fInvR = 0, fR2 = 0, fZ = 0;
    double fOx = 0, fOy = 0;
    double fROut2 = 0, fRIn2 = 0, fK = 0;
    int32_t fWi = 0, fHi = 0;
    float fWm = 0, fHm = 0, fWf = 0, fHf = 0;
    double fL[3] = {0, 0, 0};
    double fA = 0, fDw = 0, fS = 0, fPower = 1;
    float fRefl = 0;
    float fNoiseX = 0, fNoiseY = 0, fNoiseZ = 0;
    bool fFront = true, fBack = true, fShadows = false, fFalloff = false;
};

}  // namespace SphereFilterNS
KIV_END_DEPTH
