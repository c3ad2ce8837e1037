// Spot shapes: the outline of a triangle, quadrilateral, ellipse, circle,
// rectangle or parallelogram built from up to four positions, turned by an
// angle about a chosen centre, with rounded corners; and, per pixel, the
// signed distance from that outline (negative inside, positive outside).
//
// A renderer makes one SpotShape, calls PrepareGeometry once and then asks
// distances from its band jobs (the queries are read-only).
#pragma once
#include <cstdint>

#include "XPlatform/Classes/PixelDepth.h"
#include "platform/KernelPath.h"

KIV_BEGIN_DEPTH

// "Spot Shape" values and the outline kinds PrepareGeometry makes of them.
enum SpotShapeKind : int32_t {
    kSpotTriangle = 0,
    kSpotQuadrilateral = 1,
    kSpotEllipse = 2,
    kSpotCircle = 3,
    kSpotRectangle = 4,
    kSpotParallelogram = 5,
    kSpotNone = 6,
    kSpotConvexQuad = 7,
    kSpotConcaveQuad = 8,
    kSpotCrossedQuad = 9,
    kSpotSegment = 10,
    kSpotPoint = 11,
};

struct SpotPoint {
    float x = 0.0f;
    float y = 0.0f;
};

// The group's values in render pixels.
struct SpotShapeSettings {
    int32_t shape = kSpotTriangle;
    SpotPoint positions[4];
    float borderWidth = 2.0f;   // raised to 2
    int32_t borderPosition = 0; // 0 Inside, 1 Centered, 2 Outside
    float angle = 0.0f;         // radians
    int32_t rotateAbout = 0;    // 0 Center, 1..4 Point1..Point4
    float cornerRounding = 0.0f;
};

// Position i of the group (fractions of the frame, plus the offset) in the
// render pixels of a W x H world at scales sx, sy.
SpotPoint SpotPositionToPixels(float fx, float fy, float offsetX, float offsetY, int32_t width, int32_t height,
                               float sx, float sy);

struct SpotDistance {
    float distance = 0.0f;
    float edge = 0.0f;  // index of the nearest edge or corner
    float dirX = 0.0f;  // outward normal, or the direction from a rounding centre
    float dirY = 0.0f;
};

class SpotShape {
public:
    explicit SpotShape(const SpotShapeSettings& settings);
    virtual ~SpotShape() = default;

    void PrepareGeometry();
    float SignedDistance(float x, float y) const;
    // SignedDistance(float(j) * scaleX, y) for j = left..right - 1 into
    // out[0..]: the same values, an ellipse's eight at a time on the AVX2
    // path.
    void SignedDistanceRow(int32_t left, int32_t right, float scaleX, float y, float* out,
                           kivsimd::KernelPath path) const;
    // SignedDistanceRow for a caller that only compares the distances below
    // `below` or above `above` with those bounds: a distance certainly
    // below (a pixel or more) may come as -infinity, one certainly above as
    // +infinity, the others as SignedDistanceRow gives them.  On the AVX2
    // path an ellipse's eight pixels that all lie so far are told by their
    // squared radial ratio alone (no root, no division).
    void SignedDistanceRowBeyond(int32_t left, int32_t right, float scaleX, float y, float* out,
                                 kivsimd::KernelPath path, float below, float above) const;
    // The columns x of the points whose signed distance may be grow (>= 0)
    // or less: left <= x <= right.  The outline's extent, grown by grow: the
    // distance of a polygon is the Euclidean one from its outline, an
    // ellipse's the radial one (so no more than its horizontal half-width
    // plus grow away from the centre).  False where no such range is known
    // (no outline: every point has a distance of its own).
    bool HorizontalReach(float grow, float& left, float& right) const;
    // The same for the rows y: top <= y <= bottom.
    bool VerticalReach(float grow, float& top, float& bottom) const;
    void DistanceWithCorners(float x, float y, SpotDistance& out) const;
    void DistanceAndNormal(float x, float y, SpotDistance& out) const;

    int32_t GetKind() const { return fKind; }
    float GetBorderWidth() const { return fBorderWidth; }
    int32_t GetBorderPosition() const { return fBorderPosition; }
    float GetRoundingRadius() const { return fRadius; }
    int32_t GetCornerCount() const { return fCount; }
    SpotPoint GetCorner(int32_t i) const { return fCorner[i & 3]; }
    float GetMinorRadius() const { return fMinor; }
    float GetMajorRadius() const { return fMajor; }

private:
    // HorizontalReach (vertical false) or VerticalReach.
    bool Reach(float grow, bool vertical, float& low, float& high) const;
    void ClassifyOutline();
    void BuildEdges();
    void AnalyseQuad();
    void BuildCorners();
    void DistanceToPolygon(float x, float y, SpotDistance& out) const;

    int32_t fKind;
    SpotPoint fP[4];
    float fBorderWidth;
    int32_t fBorderPosition;
    float fAngle;
    int32_t fRotateAbout;
    float fRounding;

    int32_t fCount = 0;  // corners of a polygon
    SpotPoint fCorner[4];
    SpotPoint fDir[4];     // unit direction of edge k (corner k to k + 1)
    float fLength[4] = {};
    bool fHasDir[4] = {};
    SpotPoint fNormal[4];  // outward
    SpotPoint fBisector[4];
    float fHalfAngle[4] = {};
    float fRadius = 0.0f;
    SpotPoint fRoundCentre[4];
    // Ellipse and circle.
    SpotPoint fCentre;
    SpotPoint fAxisPoint[2];
    float fAxisAngle = 0.0f, fAxisSin = 0.0f, fAxisCos = 1.0f;
    float fMajor = 0.0f, fMinor = 0.0f;
    // Concave: the reflex corner; crossed: the crossing point and the first
    // corner of the two connecting sides.
    int32_t fReflex = 0;
    SpotPoint fCross;
    int32_t fCrossCorner = 0;
    bool fPrepared = false;
};

KIV_END_DEPTH
