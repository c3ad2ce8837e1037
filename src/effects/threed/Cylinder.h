// "KIV Cylinder": the layer wrapped once around a finite cylinder seen
// through a pinhole camera, moved, turned by three angles and lit by one
// distant light; the outside, the inside or both surfaces are drawn, the
// near one over the far one.
//
// Radius 1 makes the circumference the frame width; positions are in half
// frame widths, the axis vertical through the frame centre at rest, the
// layer's centre column facing +x and its edges meeting at the back.
#pragma once
#include <cstdint>

#include "BackEnd/Renderers/KIVRenderer.h"
#include "effects/framework/StylizeFrame.h"
#include "effects/threed/Advanced3D.h"

KIV_BEGIN_DEPTH
namespace KIVCylinderFilterNS {

inline constexpr int32_t kCylinderFilterId = 266;
inline constexpr int32_t kRadiusId = 0x8E008B;
// The ids it shares with Advanced 3D.
inline constexpr int32_t kPositionXId = Advanced3DFilterNS::kPositionXId;
inline constexpr int32_t kPositionYId = Advanced3DFilterNS::kPositionYId;
inline constexpr int32_t kPositionZId = Advanced3DFilterNS::kPositionZId;
inline constexpr int32_t kOffsetId = Advanced3DFilterNS::kOffsetId;  // y 0x8E008E
inline constexpr int32_t kRotationXId = Advanced3DFilterNS::kXRotId;
inline constexpr int32_t kRotationYId = Advanced3DFilterNS::kYRotId;
inline constexpr int32_t kRotationZId = Advanced3DFilterNS::kZRotId;
using Advanced3DFilterNS::kAmbientId, Advanced3DFilterNS::kDiffuseId, Advanced3DFilterNS::kLensAngleId,
    Advanced3DFilterNS::kLightDepthId, Advanced3DFilterNS::kLightDirectionId, Advanced3DFilterNS::kRenderId,
    Advanced3DFilterNS::kRoughnessId, Advanced3DFilterNS::kSpecularId;

enum CylinderFaces : int32_t { kFull = 0, kOutside = 1, kInside = 2 };

class KIVCylinderRenderer final : public BaseKIVDistortionRenderer {
public:
    KIVCylinderRenderer(Host* host, KeyFrame* keyFrame, XGWorld* source, XGWorld* destination, ChannelProcessMap* map);
    ~KIVCylinderRenderer() override;

    void Render();
    void RenderLine(int32_t line, int32_t arg) override;
    bool Skips() const { return fSkip; }
    float Radius() const { return fR; }

    struct Hits {
        double nearP[3], farP[3];
        float dist;
    };
    // A ray from o along unit d against the infinite cylinder.
    bool Intersect(const double o[3], const double d[3], Hits& hits) const;
    // (u in -1..1 around the axis, h along it) and the unit normal.
    void CylinderCoordinates(const double p[3], float& u, float& h, double normal[3]) const;

private:
    void RenderPixel(float x, float y, Pixel& p) const;
    void FootprintRadii(const double p1[3], const double p2[3], float xc, float h, float& rx, float& ry) const;
    // Samples, lights and fades one surface point.
    Pixel Surface(float u, float h, const double normal[3], const double d[3], float rx, float ry, float edge) const;

    bool fSkip = false;
    int32_t fMode = 0;
    float fWf = 0, fHf = 0, fHw = 0, fHh = 0, fEdgeWidth = 0, fF = 0;
    double fA[3] = {}, fB1[3] = {}, fB2[3] = {}, fC[3] = {};
    float fR = 0, fInvR = 0, fR2 = 0;
    double fL[3] = {};
    float fAmbient = 0, fDiffuse = 0, fSpecular = 0, fExponent = 1;
};

class KIVCylinderFilter final : public KIVStylizeFilter {
public:
    KIVCylinderFilter();
    const EffectParamTable& GetEffectTable() override;
    const int32_t* GetCompactViewParamIds() override;
    void AddHandles(EventExtra* event, void* overlay) override;
    int32_t Render(EffectFrame& frame) override;
};

}  // namespace KIVCylinderFilterNS
KIV_END_DEPTH
