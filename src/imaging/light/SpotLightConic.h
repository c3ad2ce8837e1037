// The cone of a spot light cut by the picture plane: an ellipse, or a
// hyperbola when the cone's far edge reaches past the horizon, and the lit
// column span of every row (rows 0..rows, spans end-exclusive, clipped to
// 0..columns).  Positions are (y, x) in pixels of the picture; the light
// stands height pixels above its foot.  With fields the light's and the
// target's rows are doubled and row i lies at 2i.  threeD keeps only the
// angles and leaves every row unlit (the 3-D light fills its own spans).
#pragma once
#include <cstdint>
#include <vector>

#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

// Sine of x degrees through the shared 16.16 table with linear
// interpolation on 1/256 of a degree.
float SineDegrees(float x);

class SpotLightConic {
public:
    struct Point {
        float y;
        float x;
    };
    SpotLightConic(int32_t rows, int32_t columns, bool fields, Point light, Point target, float height,
                   float coneAngle, bool skipSpans, bool openCone, bool threeD);
    virtual ~SpotLightConic() = default;

    int32_t Shape() const { return fShape; }  // 0 ellipse, 2 hyperbola
    float Phi() const { return fPhi; }
    float Tilt() const { return fTilt; }
    int32_t TiltFixed() const { return fTiltFixed; }
    float NearDistance() const { return fNear; }
    float FarDistance() const { return fFar; }
    Point Centre() const { return fCentre; }
    float SemiAxisA() const { return fA; }
    float SemiAxisB() const { return fB; }
    const float* Axis() const { return fAxis; }
    bool IsLit(int32_t row) const { return fLit[size_t(row)] != 0; }
    int32_t First(int32_t row) const { return fFirst[size_t(row)]; }
    int32_t Last(int32_t row) const { return fLast[size_t(row)]; }

private:
    void ComputeSpans();
    void BuildRowSpans();
    void SetSpan(int32_t row, double x1, double x2);

    int32_t fRows, fColumns, fRowStep;
    Point fLight, fTarget;
    float fHeight, fCone;
    float fPhi = 0.0f, fPhiDegrees = 0.0f, fTilt = 0.0f;
    int32_t fTiltFixed = 0;
    float fAxis[3] = {0.0f, 0.0f, 1.0f};
    float fH = 0.0f, fNear = 0.0f, fFar = 0.0f;
    int32_t fShape = 0;
    Point fCentre{0.0f, 0.0f};
    float fCentreOffset = 0.0f, fLength = 0.0f, fA = 0.0f, fB = 0.0f, fScale = 1.0f, fRatio = 0.0f;
    std::vector<int32_t> fFirst, fLast;
    std::vector<uint8_t> fLit;
};

KIV_END_DEPTH
