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
    // The 3-D distance from the light to its target.
    float Distance() const { return fDistance; }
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
    float fDistance = 0.0f;
    float fH = 0.0f, fNear = 0.0f, fFar = 0.0f;
    int32_t fShape = 0;
    Point fCentre{0.0f, 0.0f};
    float fCentreOffset = 0.0f, fLength = 0.0f, fA = 0.0f, fB = 0.0f, fScale = 1.0f, fRatio = 0.0f;
    std::vector<int32_t> fFirst, fLast;
    std::vector<uint8_t> fLit;
};

// ---- plane-mode light values ----
// The light's height in 8.8: height2 = max(1, (M >> 6)^2) and heightFixed =
// min(IntegerSquareRoot(height2) << 6, M), M = int(height x 256).
struct PlaneHeight {
    uint32_t height2;
    uint32_t heightFixed;
};
PlaneHeight PlaneHeightTerms(float height);
// The light of a plane pixel: d = int(dy^2 x 16), columnTerm = int(dx^2 x
// 16); the distance g = IntegerSquareRoot(d + height2 + columnTerm) << 6 in 8.8 gives
// the incidence heightFixed / g (16.16), value = (min((inc x intensity) >>
// 15, 65535) x min(factor, 65536)) >> 16.
uint32_t PlanePointLight(uint32_t d, uint32_t height2, uint32_t columnTerm, uint32_t heightFixed, int32_t intensity,
                         uint32_t factor);
// The light before the cone factor: min((inc x intensity) >> 15, 65535).
uint32_t PlaneIncidentLight(uint32_t d, uint32_t height2, uint32_t columnTerm, uint32_t heightFixed,
                            int32_t intensity);
// Values of the columns [first, last) of a lit row.  factor(col) is the
// cone factor (0..65536), value(col, factor) the light with it.  The span
// is walked from both ends to the first column of full factor; the columns
// between take value(col, 65536) without asking the cone.  With ring the
// walks stop at the first 0 factor after a lit column and the middle is 0.
template <class Factor, class Value>
void PlaneRowLight(uint32_t* values, int32_t first, int32_t last, bool ring, Factor&& factor, Value&& value) {
    if (first >= last) return;
    int32_t a = first, b = last - 1;
    bool lit = false;
    for (; a <= b; ++a) {
        const uint32_t f = factor(a);
        if (ring && lit && f == 0) break;
        values[a] = value(a, f);
        if (values[a] != 0) lit = true;
        if (!ring && f >= 65536u) {
            ++a;
            break;
        }
    }
    lit = false;
    for (; b >= a; --b) {
        const uint32_t f = factor(b);
        if (ring && lit && f == 0) break;
        values[b] = value(b, f);
        if (values[b] != 0) lit = true;
        if (!ring && f >= 65536u) {
            --b;
            break;
        }
    }
    for (int32_t x = a; x <= b; ++x) values[x] = ring ? 0u : value(x, 65536u);
}

KIV_END_DEPTH
