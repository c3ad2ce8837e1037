// The device-space form of one outline, ready for scan conversion and for
// distance queries: the mapped points, every segment a line or a quadratic
// piece monotone in x and y, and 32-bit segment descriptors kept sorted by
// where each segment starts.
//
// Descriptor bits 0-23: index of the segment's first point; 24-25: offset to
// its bottom point; 26-27: offset to its top point; 28: quadratic piece;
// 29: runs upwards (winding -1).
#pragma once
#include <cstdint>
#include <vector>

#include "vector/FixedMath.h"
#include "vector/Mapping.h"
#include "vector/Quadratic.h"

KIV_BEGIN_DEPTH

struct BaseEdge;
class EdgePool;

inline constexpr uint32_t kDescLineDown = 0x01000000;
inline constexpr uint32_t kDescLineUp = 0x24000000;
inline constexpr uint32_t kDescCurveDown = 0x12000000;
inline constexpr uint32_t kDescCurveUp = 0x38000000;
inline constexpr uint32_t kDescIndexMask = 0x00FFFFFF;
inline constexpr uint32_t kDescCurve = 0x10000000;
inline constexpr uint32_t kDescReversed = 0x20000000;
// The most points an edge list indexes (24 bits).
inline constexpr int32_t kMaxEdgePoints = 0xFFFFFF;

// The last answer of a distance query, reused by the next.
struct DistanceQuery {
    FixedPoint point{};
    Fixed dx = 0, dy = 0;
    Fixed distance = 0;  // negative inside
    Fract t = 0;
    int32_t segment = 0;
    // Whether distance carries its side (UnsignedDistance leaves it out).
    bool sided = true;
};

class EdgeList {
public:
    EdgeList() = default;
    // packed: a packed path; mapping may be null.  Fill mode 0 winding,
    // 1 even-odd, 2 open outline, 3 closed outline.  Throws std::bad_alloc
    // when memory runs out or the outline has more points than a descriptor
    // can index.
    EdgeList(const uint32_t* packed, const Mapping* mapping, int32_t fillMode);

    void Offset(Fixed dx, Fixed dy);
    BaseEdge* CreateEdge(uint32_t d, EdgePool& pool) const;
    const FixedRect& Bounds() const { return fBounds; }
    int32_t FillRule() const { return fFillRule; }
    const std::vector<FixedPoint>& Points() const { return fPoints; }
    const std::vector<uint32_t>& Descriptors() const { return fDescriptors; }
    const FixedPoint& TopOf(uint32_t d) const { return fPoints[(d & kDescIndexMask) + ((d >> 26) & 3)]; }
    const FixedPoint& BottomOf(uint32_t d) const { return fPoints[(d & kDescIndexMask) + ((d >> 24) & 3)]; }

    void InitQuery(DistanceQuery& q) const;
    // Signed distance (negative inside) from p to the outline.
    Fixed Distance(const FixedPoint& p, DistanceQuery& q) const;
    // The same without the side: the nearest point only, no inside test.
    Fixed UnsignedDistance(const FixedPoint& p, DistanceQuery& q) const;
    // The angle from the outline into the shape at the nearest point.
    FixedAngle NormalAngle(const FixedPoint& p, DistanceQuery& q) const;
    bool IsInside(const FixedPoint& p, DistanceQuery& q) const;

    // Building blocks, public for the stroker and for tests.
    void AddLine(const FixedPoint& p0, const FixedPoint& p1);
    // knownCurve: the caller has found IsCurve true of these very points.
    void AddCurve(const FixedPoint& p0, const FixedPoint& c, const FixedPoint& p2, bool knownCurve = false);
    void InsertSorted(uint32_t d);
    int32_t CompareDescriptors(uint32_t a, uint32_t b) const;

private:
    void AppendPoint(const FixedPoint& p);
    void AddDescriptor(uint32_t d);
    void SortDescriptors();
    void TestSegment(const FixedPoint& p, DistanceQuery& q, int32_t i) const;
    // The nearest point of the outline to p into q (distance >= 0); false
    // when the list has no segment to take a side from.
    bool Nearest(const FixedPoint& p, DistanceQuery& q) const;
    std::vector<FixedPoint> fPoints;
    std::vector<uint32_t> fDescriptors;
    FixedRect fBounds;
    int32_t fFillRule = 0;
    // While the constructor builds the list, descriptors are appended and
    // sorted once at the end (the order sorted insertion gives).
    bool fDeferSort = false;
};

// The control point of (p0, c, p2) makes a curve; may move c onto an end.
bool IsCurve(const FixedPoint& p0, FixedPoint& c, const FixedPoint& p2);
// Splits a piece into 1..3 pieces monotone in x and y; returns the count.
int32_t SplitMonotonic(const QuadPiece& q, QuadPiece out[3]);

KIV_END_DEPTH
