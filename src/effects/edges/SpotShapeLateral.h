// The spot outline of Zure Zorovo: the spot shape (without corner rounding
// and without the offset) grown outward by its border position, answering
// for any point a signed distance (positive inside) and two lateral values
// that run the tear pattern along the outline: how far along its nearest
// edge the point lies from the edge's start and from its end (for an
// ellipse both are the arc-length position around it).  Degenerate shapes
// never stop the build: coincident or straight corners are dropped, and a
// shape that collapses to a segment becomes a sliver 0.02 pixels wide.
#pragma once
#include <cstdint>

#include "XPlatform/Classes/PixelDepth.h"
#include "imaging/SpotShape.h"

KIV_BEGIN_DEPTH

struct LateralSample {
    float distance = 0.0f;
    float along = 0.0f;
    float toEnd = 0.0f;
};

class SpotShapeLateral {
public:
    enum Outline : int32_t { kTriangle = 0, kQuad = 1, kEllipse = 2 };

    // settings: the positions in full-resolution pixels, the border width in
    // pixels, the angle in radians (corner rounding is not used).
    explicit SpotShapeLateral(const SpotShapeSettings& settings);

    void BuildOutline();
    LateralSample Sample(float x, float y) const;

    int32_t GetOutline() const { return fOutline; }
    float GetBorderWidth() const { return fBorderWidth; }
    // The perimeter of an elliptical outline (0 for a polygon).
    float GetPerimeter() const { return fOutline == kEllipse ? fArc[100] : 0.0f; }
    // The corners (or centre and axis points) of the grown outline.
    SpotPoint GetPoint(int32_t i) const { return fV[i & 3]; }
    int32_t GetPointCount() const { return fCount; }
    float GetSemiMajor() const { return fA; }
    float GetSemiMinor() const { return fB; }
    // The arc-length table at k = -50..50.
    float ArcAt(int32_t k) const { return fArc[k + 50]; }

    struct EdgeLine {
        float nx = 0.0f, ny = 0.0f, tMin = 0.0f, tMax = 0.0f, c = 0.0f;
    };

private:
    void Collapse(SpotPoint a, SpotPoint b);
    void Regularize();
    void Rotate();
    void Grow(float d);
    void BuildSampling();

    int32_t fKind;
    SpotPoint fParam[4];
    float fBorderWidth;
    int32_t fBorderPosition;
    float fAngle;
    int32_t fRotateAbout;

    int32_t fOutline = kTriangle;
    int32_t fCount = 0;  // corners, or 3 for an ellipse (centre, two axis points)
    SpotPoint fV[4];
    int32_t fSubKind = 1;  // quadrilateral: 1 convex, 2 one reflex corner, 3 self-crossing
    EdgeLine fLines[6];
    float fSinPsi = 0.0f, fCosPsi = 1.0f, fA = 0.0f, fB = 0.0f;
    float fArc[101] = {};
    bool fBuilt = false;
};

KIV_END_DEPTH
