// A spot light in 3-D over a picture that a transform has moved into 3-D:
// point lights (no cone, a specular highlight), spot lights (cone fall-off)
// and strip lights (a beam of a given width, unbounded along an axis).  For
// each destination row the resampler that draws the moved picture asks the
// light to clip the row's span to the cone, to compute one value per pixel
// from the pixel's 3-D position, then to apply them (SpotLight):
//
//     light.SetRowSpan(y, first, last);
//     light.ClipRowToCone(y, p0, p1);
//     light.ComputeRowValues(sourceRows, sourceColumns, y, values);
//     light.ApplyLightToRow(src, dst, nullptr, values, y);
//
// The transform is read through LightTransform: the object matrix rows 0, 1
// and 3, the vertical factor, the focal distance, the origin offset and the
// projection to destination pixels.  A source pixel (r, c) lies at
// x row0 + y row1 + row3 with x = c + originX, y = (r + originY) x vertical.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "imaging/light/LightApply.h"
#include "imaging/light/SpotLight.h"

KIV_BEGIN_DEPTH

using Vec3 = std::array<float, 3>;

struct LightTransform {
    Vec3 row0{1, 0, 0}, row1{0, 1, 0}, row3{0, 0, 0};
    float verticalFactor = 1.0f;
    float focalDistance = 1.0e6f;
    float originY = 0.0f, originX = 0.0f;
    // The destination (row, column) of a 3-D point.
    std::function<void(const Vec3& point, float& row, float& column)> project;

    Vec3 Map(float r, float c) const;
};

// A plane (unit normal, point) or a ray (unit direction, origin).
struct SurfacePlane {
    Vec3 normal{0, 0, 0};
    Vec3 point{0, 0, 0};

    static SurfacePlane FromRay(const Vec3& p, const Vec3& q);
    static SurfacePlane FromCorners(const Vec3 corners[4]);
    // corners: four (row, column) source points.
    static SurfacePlane FromTransform(const LightTransform& transform, const float corners[4][2]);
    float Distance(const Vec3& p) const;
    // Where the line through p and q meets the plane; false (and p) when the
    // points coincide.  Coordinates in which p and q agree are pulled apart
    // in place first.
    bool IntersectSegment(Vec3& p, Vec3& q, Vec3& out) const;
    bool SeparatesPoints(Vec3 p, Vec3 q) const;
};

class ThreeDSpotLight : public SpotLight {
public:
    // target: the 3-D point the light aims at; corners: the source
    // rectangle's four (row, column) corners.
    ThreeDSpotLight(Host* host, int32_t width, int32_t height, SpotLightParams& spot, const LightApplyParams& apply,
                    const LightTransform& transform, const Vec3& target, const float corners[4][2]);
    ~ThreeDSpotLight() override;

    // p0, p1: the 3-D points of the first and last column of the row's span.
    void ClipRowToCone(int32_t row, const Vec3& p0, const Vec3& p1);
    // values[x] for the span's columns from the source position each shows.
    void ComputeRowValues(const float* sourceRows, const float* sourceColumns, int32_t row, uint32_t* values) const;

    uint32_t SpotValue(const Vec3& p) const;
    uint32_t StripValue(const Vec3& p) const;
    uint32_t PointValue(const Vec3& p) const;

    // 0, 1 or 2 roots (their columns in x0, x1), or -1: abandoned (a root
    // behind the eye, or a line nearly parallel to the cone's surface).
    int32_t IntersectCone(float cosine, const Vec3& p0, const Vec3& d, float& x0, float& x1) const;

    const Vec3& GetLightPosition() const { return fLight; }
    const Vec3& GetAxis() const { return fAxis; }
    const SurfacePlane& GetSurface() const { return fSurface; }
    float GetPlaneDistance() const { return fPlaneDistance; }
    bool IsLightBehind() const { return fLightBehind; }
    const LightApply* GetFunctor() const { return fFunctor.get(); }
    const int32_t* GetSpecularTable() const { return fSpecularTable.get(); }

private:
    std::unique_ptr<LightApply> fFunctor;
    std::unique_ptr<int32_t[]> fSpecularTable;
    Vec3 fEye;
    Vec3 fLight;
    int32_t fKind;
    Vec3 fAxis;
    Vec3 fToTarget;
    float fStripAngle;
    Vec3 fStrip{0, 0, 0};
    SurfacePlane fRay;
    int32_t fIntensity;
    int32_t fSpecular;
    const LightTransform& fTransform;
    SurfacePlane fSurface;
    float fPlaneDistance = 0.0f;
    bool fLightBehind = false;
    bool fClipToCone;
};

KIV_END_DEPTH
