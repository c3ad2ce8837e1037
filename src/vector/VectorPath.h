// Outlines as the engine builds and keeps them.
//
// A VectorPath is a list of PathContours, each a list of drawing commands
// with their points (Fixed pixels, y down).  Packed, an outline becomes the
// engine's one geometry format: per contour a point count, one control bit
// per point (1 = off-curve, most significant bit first) and the points, every
// curve as quadratic pieces with implied on-curve midpoints between two
// consecutive off-curve points.  The packed data lives in a reference
// counted ContourBlock that shapes share and copy on write.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "vector/FixedMath.h"
#include "vector/Mapping.h"

KIV_BEGIN_DEPTH

enum PathCommand : int32_t { kOnCurve = 0, kOffCurve = 1, kQuadratic = 2, kCubic = 3 };

// A block of packed outline data: size bytes (a whole number of 32-bit
// words) after a two-word header.
struct ContourBlock {
    int32_t size = 0;
    int32_t refCount = 0;
    uint32_t* Data() { return reinterpret_cast<uint32_t*>(this + 1); }
    const uint32_t* Data() const { return reinterpret_cast<const uint32_t*>(this + 1); }
    int32_t ContourCount() const { return size >= 4 ? int32_t(Data()[0]) : 0; }
};
static_assert(sizeof(ContourBlock) == 8);

// refCount 1; throws std::bad_alloc when memory runs out.
ContourBlock* NewContourBlock(int32_t len);
void RetainContourBlock(ContourBlock* block);
void ReleaseContourBlock(ContourBlock* block);

// The number of quadratic pieces a cubic packs into (0: its end point only).
int32_t CubicPieceCount(const FixedPoint& p0, const FixedPoint& p1, const FixedPoint& p2, const FixedPoint& p3);
// Writes n off-curve points whose implied midpoints follow the cubic.
void CubicToQuadratics(const FixedPoint& p0, const FixedPoint& p1, const FixedPoint& p2, const FixedPoint& p3,
                       int32_t n, FixedPoint* out);

class PathContour {
public:
    PathContour(Fixed x, Fixed y, bool startOffCurve);
    void LineTo(Fixed x, Fixed y);
    void OffCurveTo(Fixed x, Fixed y);
    void QuadTo(Fixed cx, Fixed cy, Fixed x, Fixed y);
    void CubicTo(Fixed c1x, Fixed c1y, Fixed c2x, Fixed c2y, Fixed x, Fixed y);
    // An arc about centre from the last point to (x, y); counter-clockwise
    // on screen when reverse is set.
    void ArcTo(Fixed x, Fixed y, const FixedPoint& centre, bool reverse);
    void SetFirstPoint(Fixed x, Fixed y);
    void SetLastPoint(Fixed x, Fixed y);
    // 1-based; a negative start counts from the end (-1 is the last point).
    void GetPoints(int32_t start, int32_t count, FixedPoint* out) const;
    void MapPointRange(int32_t start, int32_t count, const Mapping& m);
    // The packed byte size; with out, also writes the packed contour there.
    int32_t PackContour(uint32_t* out);

    int32_t PointCount() const { return int32_t(fPoints.size()); }
    const std::vector<int32_t>& Commands() const { return fCommands; }
    const std::vector<FixedPoint>& Points() const { return fPoints; }
    bool skipNextLine = false;

private:
    void Append(int32_t command, Fixed x, Fixed y);
    FixedPoint Last() const { return fPoints.back(); }
    std::vector<int32_t> fCommands;
    std::vector<FixedPoint> fPoints;
    int32_t fPackedSize = -1;
    int32_t fPackedCount = 0;
};

class VectorPath {
public:
    VectorPath() = default;
    VectorPath(const VectorPath&) = delete;
    VectorPath& operator=(const VectorPath&) = delete;
    // A new contour at (x, y), made current.
    PathContour& MoveTo(Fixed x, Fixed y, bool startOffCurve = false);
    PathContour* Current() { return fCurrent; }
    int32_t ContourCount() const { return int32_t(fContours.size()); }
    PathContour& Contour(int32_t i) { return *fContours[size_t(i)]; }
    // With out, writes the packed path; returns its byte size (0 without
    // contours when out is none).
    int32_t PackAll(uint32_t* out);
    // A block of its own (refCount 1); an empty block when there is nothing
    // to pack or the packed size does not fit.
    ContourBlock* Pack();
    int32_t CountPoints() const;
    void MapPointRange(int32_t first, int32_t count, const Mapping& m);
    void Clear();

private:
    std::vector<std::unique_ptr<PathContour>> fContours;
    PathContour* fCurrent = nullptr;
};

KIV_END_DEPTH
