// Reading packed outlines as segments.  A PathIterator holds a packed path
// and a mapping and hands out one ContourIterator per contour; that one
// returns the contour as lines and quadratic pieces in device space,
// forward or backward, read as closed or open.
#pragma once
#include <cstdint>
#include <memory>

#include "vector/FixedMath.h"
#include "vector/Mapping.h"

KIV_BEGIN_DEPTH

// Kind 0: a line p0 -> p1; kind 2: start p0, control p1, end p2.
struct Segment {
    FixedPoint p0, p1, p2;
};
inline constexpr int32_t kSegmentLine = 0;
inline constexpr int32_t kSegmentQuadratic = 2;

class ContourIterator {
public:
    // contour: the packed contour's count word.
    ContourIterator(const uint32_t* contour, const Mapping& mapping, bool closed);
    FixedPoint Begin(bool reverse);
    int32_t Next(Segment& out);
    bool AtEnd() const;
    bool IsOffCurve(int32_t index) const;
    void MapPoint(FixedPoint& p) const;
    // 1-based, no wrapping; mapped unless the mapping is the identity.
    void GetPoints(int32_t first, int32_t count, FixedPoint* out) const;
    int32_t Count() const { return fCount; }
    int32_t RawCount() const { return fRawCount; }

private:
    FixedPoint Mapped(int32_t i) const {
        FixedPoint p = fPoints[i];
        MapPoint(p);
        return p;
    }
    Mapping fMapping;
    MappingType fType = 0;
    bool fClosed = false;
    const uint32_t* fBits = nullptr;
    const FixedPoint* fPoints = nullptr;
    FixedPoint fStart{}, fCurrent{};
    int32_t fCursor = 0;
    int32_t fCount = 0;
    int32_t fRawCount = 0;
    bool fReverse = false;
};

class PathIterator {
public:
    // packed: the packed path (contour count first); mapping may be null.
    PathIterator(const uint32_t* packed, const Mapping* mapping, bool closed);
    int32_t GetContourCount() const { return fPacked ? int32_t(fPacked[0]) : 0; }
    // 1-based; none for an index outside 1..the contour count.
    std::unique_ptr<ContourIterator> NewContourIterator(int32_t index) const;
    const Mapping& GetMapping() const { return fMapping; }

private:
    const uint32_t* fPacked;
    Mapping fMapping;
    bool fClosed;
};

// a := the midpoint of a and b, rounded up.
void MidPoint(FixedPoint& a, const FixedPoint& b);
// Maps every point of the packed path in place.
void MapPackedPath(uint32_t* packed, const Mapping& m);
// +1 when the outline runs clockwise on screen (y down), -1 against, 0 when
// undecided.
int32_t PackedPathOrientation(const uint32_t* packed);
// The number of 32-bit words of the packed contour at c.
inline int32_t PackedContourWords(const uint32_t* c) {
    const int32_t n = int32_t(c[0]);
    return n <= 0 ? 1 : 1 + ((n + 31) >> 5) + 2 * n;
}

KIV_END_DEPTH
