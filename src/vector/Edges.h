// The edges of the scan-line rasterizer and the table of active edges.
//
// An edge is one y-monotone piece of an outline while it is scanned: a
// straight segment (LineEdge), a quadratic piece (CurveEdge), a horizontal
// segment or vertical filler (NullEdge), or two of them joined at a point
// inside one pixel row (DoubleEdge).  Each answers which columns it touches
// in the current band and how much of a pixel of the band lies to its left
// (exact for lines, Simpson's rule for curves); below its bottom point an
// edge continues straight down.  The kind is a tag, so the per-pixel calls
// dispatch with a switch instead of a virtual call, and edges come from a
// pool owned by the scanner so that activating one does not allocate.
#pragma once
#include <cstdint>
#include <vector>

#include "vector/FixedMath.h"
#include "vector/Quadratic.h"

KIV_BEGIN_DEPTH

class EdgePool;

enum class EdgeKind : uint8_t { kLine, kCurve, kNull, kDouble };

struct BaseEdge {
    EdgeKind kind = EdgeKind::kLine;
    int16_t winding = 1;
    Fixed x = 0, y = 0;
    Fixed bandX = 0, cachedDy = 0;
    Fixed endX = 0, endY = 0;
    int32_t spanLeft = 0, spanRight = 0;

    // Moves the edge down by dy; returns the edge that continues it (this,
    // or a replacement, and then the caller frees this one).
    BaseEdge* Advance(Fixed dy, EdgePool& pool);
    void SetSpan(Fixed h);
    // Area (1/65536 pixel units) of [column, column + 1) x [y, y + h] left of
    // the edge.
    int32_t Coverage(Fixed h, int32_t column);
    // The same for columns column .. column + n - 1, into out.
    void CoverageRun(Fixed h, int32_t column, int32_t n, int32_t* out);
    void EvaluateX(Fixed dy);
    // The x at y + dy through the cache.
    Fixed XAt(Fixed dy) {
        if (dy != cachedDy) {
            EvaluateX(dy);
            cachedDy = dy;
        }
        return bandX;
    }
};

struct LineEdge : BaseEdge {
    Fixed x0 = 0, y0 = 0;
    void Init(Fixed ax, Fixed ay, Fixed bx, Fixed by);
    void EvaluateX(Fixed dy);
    void CoverageRun(Fixed h, int32_t column, int32_t n, int32_t* out);
};

struct CurveEdge : BaseEdge {
    Fract tTop = 0, tBottom = 0;
    Fixed x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // The parameters where the piece crosses the last two column sides
    // asked: a side between two pixels of a row is asked by both.
    Fixed sideX[2] = {0, 0};
    Fract sideT[2] = {0, 0};
    int32_t sidesKnown = 0;
    // The parameter at the last middle height Simpson's rule asked.
    Fixed midY = 0;
    Fract midT = 0;
    bool midKnown = false;
    // The parameter at the next row's bottom, found beside a middle.
    Fixed nextY = 0;
    Fract nextT = 0;
    bool nextKnown = false;
    // The crossings of the piece's x and y with a column side or a height
    // (crossX set up on the first side asked).
    QuadraticCrossing crossX, crossY;
    bool crossXReady = false;
    void Init(Fixed ax, Fixed ay, Fixed cx, Fixed cy, Fixed bx, Fixed by);
    void EvaluateX(Fixed dy);
    void CoverageRun(Fixed h, int32_t column, int32_t n, int32_t* out);
    Fract SideParam(Fixed side) {
        if (sidesKnown > 0 && side == sideX[0]) return sideT[0];
        if (sidesKnown > 1 && side == sideX[1]) return sideT[1];
        return FindSideParam(side);
    }
    // SideParam for a side not among the last two asked.
    Fract FindSideParam(Fixed side);
    // The run's columns when they hold the whole of a part that passes
    // through several of them (first < last; d, f its height and bottom x).
    void WholePartRun(Fixed h, Fixed d, Fixed f, int32_t first, int32_t last, int32_t column, int32_t n,
                      int32_t* out);
};

struct NullEdge : BaseEdge {
    Fixed x0 = 0, y0 = 0;
    void Init(Fixed ax, Fixed ay, Fixed bx, Fixed by);
    int32_t Coverage(Fixed h, int32_t column) const;
};

struct DoubleEdge : BaseEdge {
    Fixed yCur = 0, ySplit = 0;
    BaseEdge* first = nullptr;
    BaseEdge* second = nullptr;
    void Init(Fixed yCurrent, BaseEdge* a, Fixed split, BaseEdge* b);
};

// Fixed-size blocks for edges, reused through a free list.
class EdgePool {
public:
    EdgePool() = default;
    EdgePool(const EdgePool&) = delete;
    EdgePool& operator=(const EdgePool&) = delete;
    ~EdgePool();
    LineEdge* NewLine(Fixed ax, Fixed ay, Fixed bx, Fixed by);
    CurveEdge* NewCurve(Fixed ax, Fixed ay, Fixed cx, Fixed cy, Fixed bx, Fixed by);
    NullEdge* NewNull(Fixed ax, Fixed ay, Fixed bx, Fixed by);
    DoubleEdge* NewDouble(Fixed yCurrent, BaseEdge* a, Fixed split, BaseEdge* b);
    // Frees the edge and, for a DoubleEdge, the parts it still owns.
    void Free(BaseEdge* e);

private:
    void* Take();
    struct FreeNode {
        FreeNode* next;
    };
    FreeNode* fFree = nullptr;
    std::vector<void*> fChunks;
};

class EdgeList;

// The active-edge table of the rasterizer: activates the list's sorted
// segments as the rows reach them, steps the active edges down, drops those
// that end, keeps them in column order and tells the next row at which the
// set changes.
class EdgeScanner {
public:
    explicit EdgeScanner(const EdgeList& list);
    ~EdgeScanner();
    EdgeScanner(const EdgeScanner&) = delete;
    EdgeScanner& operator=(const EdgeScanner&) = delete;
    void Clear();
    int32_t AdvanceTo(int32_t row);
    void StepTo(int32_t row);
    int32_t NextEventLine() const;
    void SortActive();
    // Whether no two active edges touch the same columns of the row (their
    // order then does not hang on the rows scanned before).
    bool OrderFollowsFromRow() const;
    std::vector<BaseEdge*>& Active() { return fActive; }
    const std::vector<BaseEdge*>& Active() const { return fActive; }
    EdgePool& Pool() { return fPool; }

private:
    void Activate(Fixed y, Fixed top, Fixed bottom, uint32_t d);
    BaseEdge* WrapPartialEdge(BaseEdge* edge, Fixed y);
    const EdgeList& fList;
    std::vector<BaseEdge*> fActive;
    int32_t fNext = 0;
    EdgePool fPool;
};

KIV_END_DEPTH
