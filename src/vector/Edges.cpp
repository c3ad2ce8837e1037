#include "vector/Edges.h"

#include <algorithm>
#include <climits>
#include <new>

#include "vector/EdgeList.h"
#include "vector/Quadratic.h"

KIV_BEGIN_DEPTH

namespace {

inline int32_t Frac(Fixed v) { return v & 0xFFFF; }
inline int32_t Col(Fixed v) { return v >> 16; }

constexpr size_t kBlock = std::max({sizeof(LineEdge), sizeof(CurveEdge), sizeof(NullEdge), sizeof(DoubleEdge)});
constexpr size_t kBlocksPerChunk = 256;

// The height below y at which a segment of slope (dy, dx) starting at x
// reaches the side s, capped at d.
inline int32_t SideHeight(Fixed s, Fixed x, Fixed slopeY, Fixed slopeX, Fixed d) {
    const int32_t h = WideDivide(WideMultiply(s - x, slopeY), slopeX);
    return std::min(h, d);
}

// Scales an area computed for a full-height band to the height d.
inline int32_t ScaleByHeight(int32_t avg, Fixed d) {
    return d == 0x10000 ? avg : int32_t((int64_t(avg) * d + 0x8000) >> 16);
}

// Where a column stands against the part of an edge inside the band: the
// part's height d and bottom x f, the top and bottom x within their pixels
// (a, b: a whole pixel where the part leaves a column through its side),
// and whether the column holds the part's top or bottom.
struct ColumnPart {
    Fixed d, f;
    int32_t a, b;
    bool topIn, bottomIn;
    int32_t column;
};

// The frame both kinds of sloped edge share: columns wholly left of the
// part (area d) or right of it (0), the column the part passes through
// (pass(part)), and below the edge's bottom point the straight drop.  The
// areas of columns column .. column + n - 1 go to out (the part's frame
// is worked out once for them).
// The part of a sloped edge inside a band of height h: its height d, its
// bottom x f and the columns first .. last it passes through (the frame
// PartCoverageRun works out in line, where the compiler keeps it in
// registers across the column loop).
struct PartColumns {
    Fixed d, f;
    int32_t first, last;
};

template <typename Edge>
inline PartColumns FindPartColumns(Edge& e, Fixed h) {
    const Fixed x = e.x;
    const Fixed d = (h > e.endY - e.y) ? e.endY - e.y : h;
    const Fixed f = e.XAt(d);
    const Fixed lo = std::min(x, f), hi = std::max(x, f);
    return {d, f, Col(lo), Col(hi) - ((Frac(hi) == 0 && x != f) ? 1 : 0)};
}

template <typename Edge, typename Pass>
inline void PartCoverageRun(Edge& e, Fixed h, int32_t column, int32_t n, int32_t* out, const Pass& pass) {
    const Fixed x = e.x;
    const Fixed d = (h > e.endY - e.y) ? e.endY - e.y : h;
    const Fixed f = e.XAt(d);
    const Fixed lo = std::min(x, f), hi = std::max(x, f);
    const int32_t first = Col(lo);
    const int32_t last = Col(hi) - ((Frac(hi) == 0 && x != f) ? 1 : 0);
    ColumnPart p;
    p.d = d;
    p.f = f;
    p.a = (Frac(x) == 0 && f < x) ? 0x10000 : Frac(x);
    p.b = (Frac(f) == 0 && x < f) ? 0x10000 : Frac(f);
    for (int32_t i = 0; i < n; ++i) {
        const int32_t c = column + i;
        int32_t r;
        if (c < first) {
            r = d;
        } else if (c > last) {
            r = 0;
        } else {
            p.column = c;
            p.topIn = c == Col(x) || (f < x && Frac(x) == 0 && c == Col(x) - 1);
            p.bottomIn = c == Col(f) || (x < f && Frac(f) == 0 && c == Col(f) - 1);
            r = pass(p);
        }
        if (h > d) {
            if (c < Col(e.endX)) r += h - d;
            else if (c == Col(e.endX)) r += int32_t((int64_t(h - d) * Frac(e.endX) + 0x8000) >> 16);
        }
        out[i] = r;
    }
}

}  // namespace

// ---------------------------------------------------------------- dispatch

void BaseEdge::EvaluateX(Fixed dy) {
    switch (kind) {
    case EdgeKind::kLine: static_cast<LineEdge*>(this)->EvaluateX(dy); break;
    case EdgeKind::kCurve: static_cast<CurveEdge*>(this)->EvaluateX(dy); break;
    case EdgeKind::kNull: break;
    case EdgeKind::kDouble: {
        DoubleEdge* e = static_cast<DoubleEdge*>(this);
        if (e->yCur + dy < e->ySplit) {
            bandX = e->first->XAt(dy);
        } else {
            const Fixed d2 = e->yCur + dy - e->ySplit;
            // From the split on, a horizontal piece stands at its far end
            // (where the outline goes on below it).
            if (d2 >= 1) bandX = e->second->XAt(d2);
            else bandX = e->second->kind == EdgeKind::kNull ? e->second->endX : e->second->x;
        }
        break;
    }
    }
}

int32_t BaseEdge::Coverage(Fixed h, int32_t column) {
    switch (kind) {
    case EdgeKind::kLine:
    case EdgeKind::kCurve: {
        int32_t r;
        if (kind == EdgeKind::kLine) static_cast<LineEdge*>(this)->CoverageRun(h, column, 1, &r);
        else static_cast<CurveEdge*>(this)->CoverageRun(h, column, 1, &r);
        return r;
    }
    case EdgeKind::kNull: return static_cast<NullEdge*>(this)->Coverage(h, column);
    case EdgeKind::kDouble: {
        DoubleEdge* e = static_cast<DoubleEdge*>(this);
        const Fixed d = e->ySplit < e->yCur + h ? e->ySplit - e->yCur : h;
        const int32_t r = d >= 1 ? e->first->Coverage(d, column) : 0;
        if (e->ySplit >= e->yCur + h) return r;
        return r + e->second->Coverage(h - d, column);
    }
    }
    return 0;
}

namespace {
// Up to this many columns a part is worked out over the whole run (finding
// its own columns first costs more than it saves).
constexpr int32_t kWholeRunColumns = 4;

// Adds the edge's areas of columns column .. column + n - 1 to out: a
// joined edge adds its parts' runs, each part's frame worked out once for
// the run (not once a column and part).
void AddCoverageRun(BaseEdge* e, Fixed h, int32_t column, int32_t n, int32_t* out) {
    switch (e->kind) {
    case EdgeKind::kLine:
    case EdgeKind::kCurve: {
        // Columns left of the part hold it over the whole height h (below
        // its end it goes on straight down, no farther left than its
        // bottom), columns right of it hold nothing: only the columns it
        // passes through are worked out (a row's chain of many short
        // pieces would otherwise work out every piece over the chain's
        // columns).
        int32_t lead = 0, end = n;
        if (n > kWholeRunColumns) {
            const PartColumns pc = FindPartColumns(*e, h);
            lead = std::clamp(pc.first - column, 0, n);
            for (int32_t i = 0; i < lead; ++i) out[i] += h;
            end = std::clamp(pc.last + 1 - column, lead, n);
        }
        int32_t part[64];
        for (int32_t at = lead; at < end; at += 64) {
            const int32_t k = std::min(end - at, 64);
            if (e->kind == EdgeKind::kLine) static_cast<LineEdge*>(e)->CoverageRun(h, column + at, k, part);
            else static_cast<CurveEdge*>(e)->CoverageRun(h, column + at, k, part);
            for (int32_t i = 0; i < k; ++i) out[at + i] += part[i];
        }
        return;
    }
    case EdgeKind::kNull:
        for (int32_t i = 0; i < n; ++i) out[i] += static_cast<NullEdge*>(e)->Coverage(h, column + i);
        return;
    case EdgeKind::kDouble: {
        DoubleEdge* d = static_cast<DoubleEdge*>(e);
        const Fixed top = d->ySplit < d->yCur + h ? d->ySplit - d->yCur : h;
        if (top >= 1) AddCoverageRun(d->first, top, column, n, out);
        if (d->ySplit < d->yCur + h) AddCoverageRun(d->second, h - top, column, n, out);
        return;
    }
    }
}
}  // namespace

void BaseEdge::CoverageRun(Fixed h, int32_t column, int32_t n, int32_t* out) {
    switch (kind) {
    case EdgeKind::kLine: static_cast<LineEdge*>(this)->CoverageRun(h, column, n, out); return;
    case EdgeKind::kCurve: static_cast<CurveEdge*>(this)->CoverageRun(h, column, n, out); return;
    case EdgeKind::kNull:
        for (int32_t i = 0; i < n; ++i) out[i] = Coverage(h, column + i);
        return;
    case EdgeKind::kDouble:
        for (int32_t i = 0; i < n; ++i) out[i] = 0;
        AddCoverageRun(this, h, column, n, out);
        return;
    }
}

void BaseEdge::SetSpan(Fixed h) {
    if (kind == EdgeKind::kDouble) {
        DoubleEdge* e = static_cast<DoubleEdge*>(this);
        if (e->yCur + h < e->ySplit) {
            e->first->SetSpan(h);
            spanLeft = e->first->spanLeft;
            spanRight = e->first->spanRight;
        } else {
            e->first->SetSpan(e->ySplit - e->yCur);
            e->second->SetSpan(e->yCur + h - e->ySplit);
            spanLeft = std::min(e->first->spanLeft, e->second->spanLeft);
            spanRight = std::max(e->first->spanRight, e->second->spanRight);
        }
        return;
    }
    const Fixed b = XAt(h);
    const Fixed lo = std::min(x, b), hi = std::max(x, b);
    spanLeft = Col(lo);
    spanRight = (Frac(hi) != 0 || Col(lo) == Col(hi)) ? Col(hi) + 1 : Col(hi);
}

BaseEdge* BaseEdge::Advance(Fixed dy, EdgePool& pool) {
    switch (kind) {
    case EdgeKind::kLine:
    case EdgeKind::kCurve:
        x = XAt(dy);
        y = (dy > endY - y) ? endY : y + dy;
        cachedDy = 0;
        if (kind == EdgeKind::kCurve) {
            CurveEdge* c = static_cast<CurveEdge*>(this);
            c->tTop = c->tBottom;
        }
        return this;
    case EdgeKind::kNull:
        y += dy;
        cachedDy = 0;
        return this;
    case EdgeKind::kDouble: {
        DoubleEdge* e = static_cast<DoubleEdge*>(this);
        const Fixed d = e->yCur + dy;
        if (d >= endY) {
            x = endX;
            y = endY;
            return this;
        }
        if (d >= e->ySplit) {
            pool.Free(e->first);
            e->first = nullptr;
            BaseEdge* s = e->second;
            if (d - e->ySplit >= 1) {
                BaseEdge* s2 = s->Advance(d - e->ySplit, pool);
                if (s2 != s) pool.Free(s);
                s = s2;
            }
            e->second = nullptr;
            return s;
        }
        BaseEdge* f2 = e->first->Advance(dy, pool);
        if (f2 != e->first) {
            pool.Free(e->first);
            e->first = f2;
        }
        e->yCur += dy;
        y = d;
        x = e->first->x;
        cachedDy = 0;
        bandX = x;
        return this;
    }
    }
    return this;
}

// ---------------------------------------------------------------- lines

void LineEdge::Init(Fixed ax, Fixed ay, Fixed bx, Fixed by) {
    kind = EdgeKind::kLine;
    x0 = x = bandX = ax;
    y0 = y = ay;
    endX = bx;
    endY = by;
}

void LineEdge::EvaluateX(Fixed dy) {
    if (y + dy < endY) bandX = x0 + WideDivide(WideMultiply(endX - x0, y + dy - y0), endY - y0);
    else bandX = endX;
}

void LineEdge::CoverageRun(Fixed h, int32_t column, int32_t n, int32_t* out) {
    PartCoverageRun(*this, h, column, n, out, [&](const ColumnPart& p) {
        const int32_t column = p.column;
        const Fixed d = p.d, f = p.f;
        if (x == f || (p.topIn && p.bottomIn)) return ScaleByHeight((p.a + p.b + 1) >> 1, d);
        const bool rightward = x < f;
        const Fixed left = IntToFixed(column), right = IntToFixed(column + 1);
        const Fixed sideIn = rightward ? left : right, sideOut = rightward ? right : left;
        int32_t yIn = 0, aIn = p.a, yOut = d, bOut = p.b;
        if (!p.topIn) {
            yIn = SideHeight(sideIn, x, endY - y0, endX - x0, d);
            aIn = rightward ? 0 : 0x10000;
        }
        if (!p.bottomIn) {
            yOut = SideHeight(sideOut, x, endY - y0, endX - x0, d);
            bOut = rightward ? 0x10000 : 0;
        }
        int32_t r = int32_t((int64_t((aIn + bOut) >> 1) * (yOut - yIn) + 0x8000) >> 16);
        if (!rightward && !p.topIn) r += yIn;
        if (rightward && !p.bottomIn) r += d - yOut;
        return r;
    });
}

// ---------------------------------------------------------------- curves

void CurveEdge::Init(Fixed ax, Fixed ay, Fixed cx, Fixed cy, Fixed bx, Fixed by) {
    kind = EdgeKind::kCurve;
    x0 = x = bandX = ax;
    y0 = y = ay;
    x1 = cx;
    y1 = cy;
    endX = bx;
    endY = by;
    tTop = tBottom = 0;
    sidesKnown = 0;
    midKnown = false;
    nextKnown = false;
    // The crossings of x are set up when a side is first asked (a piece
    // that stays inside one column of every row it crosses never asks).
    crossXReady = false;
    crossY.Init(ay, cy, by);
}

Fract CurveEdge::FindSideParam(Fixed side) {
    if (!crossXReady) {
        crossX.Init(x0, x1, endX);
        crossXReady = true;
    }
    // The next side the piece crosses is found with this one: a column's
    // way out is the next column's way in, and its way out comes next.
    const Fixed next = x0 < endX ? side + 0x10000 : side - 0x10000;
    if (int64_t(next) > std::min(x0, endX) && int64_t(next) < std::max(x0, endX) &&
        int64_t(side) > std::min(x0, endX) && int64_t(side) < std::max(x0, endX)) {
        crossX.ParamPair(side, next, sideT[0], sideT[1]);
        sideX[0] = side;
        sideX[1] = next;
        sidesKnown = 2;
        return sideT[0];
    }
    const Fract t = crossX.ParamAt(side);
    sidesKnown = std::min(sidesKnown + 1, 2);
    sideX[1] = sideX[0];
    sideT[1] = sideT[0];
    sideX[0] = side;
    sideT[0] = t;
    return t;
}

namespace {
// The x at y + dy and its parameter (in line in the scanner's row step).
[[gnu::always_inline]] inline void EvaluateCurveX(CurveEdge& e, Fixed dy) {
    const Fixed v = e.y + dy;
    if (v < e.endY) {
        const Fract t = e.nextKnown && v == e.nextY ? e.nextT : e.crossY.ParamAt(v);
        e.tBottom = t;
        e.bandX = EvalQuadratic1D(t, e.x0, e.x1, e.endX);
    } else {
        e.tBottom = kFractOne;
        e.bandX = e.endX;
    }
}
}  // namespace

void CurveEdge::EvaluateX(Fixed dy) { EvaluateCurveX(*this, dy); }

namespace {
// Simpson's rule over a column's stretch of a curve: the ends p, q within
// the pixel and the middle m where it lies between them.
inline int32_t SimpsonAverage(int32_t m, int32_t p, int32_t q) {
    // m, p and q lie in 0 .. 0x10000: the quotients are taken unsigned
    // (the same values, without the sign fix-ups).
    if ((m >= p && m <= q) || (m >= q && m <= p)) return int32_t(uint32_t(p + q) / 6u + 2u * (uint32_t(m) / 3u));
    return (p + q + 1) >> 1;
}
}  // namespace

namespace {
// A column whose area takes Simpson's rule: its middle height, the x within
// the pixel at its ends (p, q) and what the average is scaled by: the
// part's height d or the stretch E - D of the row (rounded alike: at a
// whole row's height, as ScaleByHeight, the average itself).
struct Middle {
    int32_t i;
    Fixed yMid;
    int32_t p, q;
    int32_t scale;
};

// Adds the Simpson areas of the gathered middles to out.  Their parameters
// are found after the columns, two at a time, so that their square roots
// overlap instead of each waiting on the column before; the last one found
// is kept (a several-edges pixel asks one height more than once).  Each
// column's area is the same sum of the same integers as when it is worked
// out alone.  In line in both column loops (their run's values stay in
// registers instead of going through a call).
[[gnu::always_inline]] inline void FinishMiddles(CurveEdge& e, Fixed h, const Middle* mids, int32_t count,
                                                 int32_t* out) {
    if (count == 0) return;
    Fract t[64];
    int32_t k = 0;
    if (e.midKnown && mids[0].yMid == e.midY) t[k++] = e.midT;
    for (; k + 1 < count; k += 2) e.crossY.ParamPair(mids[k].yMid, mids[k + 1].yMid, t[k], t[k + 1]);
    if (k < count) {
        if (e.midKnown && mids[k].yMid == e.midY) {
            t[k] = e.midT;
        } else {
            // A middle left over takes the next row's bottom with it (the
            // height the next row's step asks first) when the piece goes
            // on below it.
            const int64_t rowEnd = int64_t(e.y) + h, next = rowEnd + 0x10000;
            if ((rowEnd & 0xFFFF) == 0 && rowEnd <= e.endY && next < e.endY) {
                e.crossY.ParamPair(mids[k].yMid, Fixed(next), t[k], e.nextT);
                e.nextY = Fixed(next);
                e.nextKnown = true;
            } else {
                t[k] = e.crossY.ParamAt(mids[k].yMid);
            }
        }
    }
    e.midY = mids[count - 1].yMid;
    e.midT = t[count - 1];
    e.midKnown = true;
    for (int32_t j = 0; j < count; ++j) {
        const Middle& m = mids[j];
        const int32_t avg = SimpsonAverage(Frac(EvalQuadratic1D(t[j], e.x0, e.x1, e.endX)), m.p, m.q);
        out[m.i] += int32_t((int64_t(avg) * m.scale + 0x8000) >> 16);
    }
}
}  // namespace

namespace {
// WholePartRun for a part that goes right (x < f) or left: the column loop
// without the direction's tests.
template <bool rightward>
[[gnu::always_inline]] inline void WholePartRunTowards(CurveEdge& e, Fixed h, Fixed d, Fixed f, int32_t first,
                                                       int32_t last, int32_t column, int32_t n, int32_t* out) {
    const Fixed x = e.x, y = e.y, y0 = e.y0, y1 = e.y1, endY = e.endY, endX = e.endX;
    const int32_t v = Frac(y);
    const int32_t m = last - first;
    const Fract tLo = std::min(e.tTop, e.tBottom), tHi = std::max(e.tTop, e.tBottom);
    // pos[j]: the place in the row (0 .. 0x10000 from its top) where the
    // part crosses the side between columns first + j - 1 and first + j.
    int32_t pos[66];
    auto place = [&](int32_t j) {
        const Fract t = std::clamp(e.SideParam(IntToFixed(first + j)), tLo, tHi);
        const Fixed Y = std::clamp(EvalQuadratic1D(t, y0, y1, endY), y, y + d);
        pos[j] = Frac(Y) != 0 ? Frac(Y) : Y == y ? 0 : 0x10000;
    };
    if constexpr (rightward) {
        for (int32_t j = 1; j <= m; ++j) place(j);
    } else {
        for (int32_t j = m; j >= 1; --j) place(j);
    }
    int32_t endE = Frac(y + d);
    if (endE == 0) endE = 0x10000;
    // The ends of the part within their pixels.
    const int32_t a = (Frac(x) == 0 && f < x) ? 0x10000 : Frac(x);
    const int32_t b = (Frac(f) == 0 && x < f) ? 0x10000 : Frac(f);
    // Columns wholly left of the part hold its height, right of it nothing.
    for (int32_t c = column; c < first; ++c) out[c - column] = d;
    for (int32_t c = last + 1; c < column + n; ++c) out[c - column] = 0;
    Middle mids[66];
    int32_t count = 0;
    for (int32_t j = 0; j <= m; ++j) {
        int32_t D, E, aIn, bOut;
        const bool top = rightward ? j == 0 : j == m;
        const bool bottom = rightward ? j == m : j == 0;
        if constexpr (rightward) {
            D = top ? v : pos[j];
            E = bottom ? endE : pos[j + 1];
            aIn = top ? a : 0;
            bOut = bottom ? b : 0x10000;
        } else {
            D = top ? v : pos[j + 1];
            E = bottom ? endE : pos[j];
            aIn = top ? a : 0x10000;
            bOut = bottom ? b : 0;
        }
        int32_t r = 0;
        if (std::abs(aIn - bOut) > 10) {
            mids[count++] = {first + j - column, ((D + E + 1) >> 1) + (y - v), aIn, bOut, E - D};
        } else {
            r = int32_t((int64_t((aIn + bOut + 1) >> 1) * (E - D) + 0x8000) >> 16);
        }
        if constexpr (rightward) r += (v + d) - E;
        else if (!top) r += D - v;
        out[first + j - column] = r;
    }
    // Below its end the part goes on straight down.
    if (h > d) {
        const int32_t endCol = Col(endX);
        const int32_t drop = int32_t((int64_t(h - d) * Frac(endX) + 0x8000) >> 16);
        for (int32_t i = 0; i < n; ++i) {
            const int32_t c = column + i;
            if (c < endCol) out[i] += h - d;
            else if (c == endCol) out[i] += drop;
        }
    }
    FinishMiddles(e, h, mids, count, out);
}
}  // namespace

// The columns first .. last (first < last) of a part that passes through
// several, all inside the run: the sides between them, where the part goes
// from one column to the next, have their places in the row found once
// each, in the order the piece reaches them (so that the kept pair of side
// parameters serves the next row's run), and each column is worked out as
// the general loop below works it out.
void CurveEdge::WholePartRun(Fixed h, Fixed d, Fixed f, int32_t first, int32_t last, int32_t column, int32_t n,
                             int32_t* out) {
    if (x < f) WholePartRunTowards<true>(*this, h, d, f, first, last, column, n, out);
    else WholePartRunTowards<false>(*this, h, d, f, first, last, column, n, out);
}

void CurveEdge::CoverageRun(Fixed h, int32_t column, int32_t n, int32_t* out) {
    constexpr int32_t kChunk = 64;
    for (int32_t at = kChunk; at < n; at += kChunk)
        CoverageRun(h, column + at, std::min(kChunk, n - at), out + at);
    n = std::min(n, kChunk);
    const PartColumns pc = FindPartColumns(*this, h);
    if (pc.first == pc.last) {
        // The part inside one column (the common case of a steep piece):
        // the columns before it hold its height, those after it nothing,
        // its own column the average of its ends or Simpson's rule, as in
        // the general loop below.
        const Fixed d = pc.d, f = pc.f;
        const int32_t a = (Frac(x) == 0 && f < x) ? 0x10000 : Frac(x);
        const int32_t b = (Frac(f) == 0 && x < f) ? 0x10000 : Frac(f);
        const int32_t endCol = Col(endX);
        const int32_t drop = h > d ? int32_t((int64_t(h - d) * Frac(endX) + 0x8000) >> 16) : 0;
        Middle mid;
        int32_t count = 0;
        for (int32_t i = 0; i < n; ++i) {
            const int32_t c = column + i;
            int32_t r = 0;
            if (c < pc.first) {
                r = d;
            } else if (c == pc.first) {
                if (std::abs(a - b) > 10) {
                    mid = {i, y + ((d + 1) >> 1), a, b, d};
                    count = 1;
                } else {
                    r = ScaleByHeight((a + b + 1) >> 1, d);
                }
            }
            if (h > d) {
                if (c < endCol) r += h - d;
                else if (c == endCol) r += drop;
            }
            out[i] = r;
        }
        FinishMiddles(*this, h, &mid, count, out);
        return;
    }
    if (n > 1 && pc.first < pc.last && column <= pc.first && pc.last < column + n) {
        WholePartRun(h, pc.d, pc.f, pc.first, pc.last, column, n, out);
        return;
    }
    Middle mids[kChunk];
    int32_t count = 0;
    const int32_t runStart = column;
    // The last side's place in the row (the same in every column of the
    // run: one part, one height).
    bool haveOut = false;
    Fixed lastOut = 0;
    int32_t lastOutPosition = 0;
    PartCoverageRun(*this, h, column, n, out, [&](const ColumnPart& p) {
        const int32_t column = p.column;
        const Fixed d = p.d, f = p.f;
        if (x == f || (p.topIn && p.bottomIn)) {
            if (std::abs(p.a - p.b) > 10) {
                mids[count++] = {column - runStart, y + ((d + 1) >> 1), p.a, p.b, d};
                return 0;
            }
            return ScaleByHeight((p.a + p.b + 1) >> 1, d);
        }
        const bool rightward = x < f;
        const int32_t v = Frac(y);
        const Fixed left = IntToFixed(column), right = IntToFixed(column + 1);
        const Fixed sideIn = rightward ? left : right, sideOut = rightward ? right : left;
        const Fract tLo = std::min(tTop, tBottom), tHi = std::max(tTop, tBottom);
        auto rowPosition = [&](Fixed s) {
            const Fract t = std::clamp(SideParam(s), tLo, tHi);
            const Fixed Y = std::clamp(EvalQuadratic1D(t, y0, y1, endY), y, y + d);
            if (Frac(Y) != 0) return Frac(Y);
            return Y == y ? 0 : 0x10000;
        };
        int32_t D = v, aIn = p.a, E, bOut = p.b;
        if (!p.topIn) {
            // A column's way in is the way out of the column before it.
            D = haveOut && sideIn == lastOut ? lastOutPosition : rowPosition(sideIn);
            aIn = rightward ? 0 : 0x10000;
        }
        haveOut = false;
        if (!p.bottomIn) {
            E = rowPosition(sideOut);
            haveOut = true;
            lastOut = sideOut;
            lastOutPosition = E;
            bOut = rightward ? 0x10000 : 0;
        } else {
            E = Frac(y + d);
            if (E == 0) E = 0x10000;
        }
        const Fixed yMid = ((D + E + 1) >> 1) + (y - v);
        int32_t r = 0;
        if (std::abs(aIn - bOut) > 10) mids[count++] = {column - runStart, yMid, aIn, bOut, E - D};
        else r = int32_t((int64_t((aIn + bOut + 1) >> 1) * (E - D) + 0x8000) >> 16);
        if (rightward && (!p.bottomIn || !p.topIn)) r += (v + d) - E;
        if (!rightward && !p.topIn) r += D - v;
        return r;
    });
    FinishMiddles(*this, h, mids, count, out);
}

// ---------------------------------------------------------------- null edges

void NullEdge::Init(Fixed ax, Fixed ay, Fixed bx, Fixed by) {
    kind = EdgeKind::kNull;
    x0 = x = ax;
    y0 = y = ay;
    bandX = endX = bx;
    endY = by;
}

int32_t NullEdge::Coverage(Fixed h, int32_t column) const {
    if (x0 == endX) {
        if (column < Col(x0)) return h;
        if (column == Col(x0)) return Frac(x0) == 0 ? 0 : int32_t((int64_t(h) * Frac(x0) + 0x8000) >> 16);
        return 0;
    }
    if (column > Col(endX)) return 0;
    const int32_t k = std::min(h, 0x10000 - Frac(y0));
    if (column == Col(endX)) return int32_t((int64_t(Frac(endX)) * k + 0x8000) >> 16);
    return k;
}

void DoubleEdge::Init(Fixed yCurrent, BaseEdge* a, Fixed split, BaseEdge* b) {
    kind = EdgeKind::kDouble;
    yCur = yCurrent;
    ySplit = split;
    first = a;
    second = b;
    winding = a->winding;
    x = bandX = a->x;
    y = a->y;
    endX = b->endX;
    endY = b->endY;
}

// ---------------------------------------------------------------- pool

EdgePool::~EdgePool() {
    for (void* c : fChunks) ::operator delete(c);
}

void* EdgePool::Take() {
    if (!fFree) {
        char* chunk = static_cast<char*>(::operator new(kBlock * kBlocksPerChunk));
        fChunks.push_back(chunk);
        for (size_t i = kBlocksPerChunk; i-- > 0;) {
            FreeNode* n = reinterpret_cast<FreeNode*>(chunk + i * kBlock);
            n->next = fFree;
            fFree = n;
        }
    }
    FreeNode* n = fFree;
    fFree = n->next;
    return n;
}

LineEdge* EdgePool::NewLine(Fixed ax, Fixed ay, Fixed bx, Fixed by) {
    LineEdge* e = new (Take()) LineEdge;
    e->Init(ax, ay, bx, by);
    return e;
}

CurveEdge* EdgePool::NewCurve(Fixed ax, Fixed ay, Fixed cx, Fixed cy, Fixed bx, Fixed by) {
    CurveEdge* e = new (Take()) CurveEdge;
    e->Init(ax, ay, cx, cy, bx, by);
    return e;
}

NullEdge* EdgePool::NewNull(Fixed ax, Fixed ay, Fixed bx, Fixed by) {
    NullEdge* e = new (Take()) NullEdge;
    e->Init(ax, ay, bx, by);
    return e;
}

DoubleEdge* EdgePool::NewDouble(Fixed yCurrent, BaseEdge* a, Fixed split, BaseEdge* b) {
    DoubleEdge* e = new (Take()) DoubleEdge;
    e->Init(yCurrent, a, split, b);
    return e;
}

void EdgePool::Free(BaseEdge* e) {
    if (!e) return;
    if (e->kind == EdgeKind::kDouble) {
        DoubleEdge* d = static_cast<DoubleEdge*>(e);
        Free(d->first);
        Free(d->second);
    }
    FreeNode* n = reinterpret_cast<FreeNode*>(e);
    n->next = fFree;
    fFree = n;
}

// ---------------------------------------------------------------- scanner

EdgeScanner::EdgeScanner(const EdgeList& list) : fList(list) { fActive.reserve(8); }

EdgeScanner::~EdgeScanner() { Clear(); }

void EdgeScanner::Clear() {
    for (BaseEdge* e : fActive) fPool.Free(e);
    fActive.clear();
    fNext = 0;
}

BaseEdge* EdgeScanner::WrapPartialEdge(BaseEdge* edge, Fixed y) {
    if (Frac(edge->y) == 0 || edge->y <= y) return edge;
    NullEdge* filler = fPool.NewNull(edge->x, y, edge->x, edge->y);
    if (edge->winding < 0) filler->winding = -1;
    DoubleEdge* d = fPool.NewDouble(y, filler, edge->y, edge);
    d->SetSpan(std::min<Fixed>(0x10000, edge->endY - y));
    return d;
}

void EdgeScanner::Activate(Fixed y, Fixed top, Fixed bottom, uint32_t d) {
    BaseEdge* edge = fList.CreateEdge(d, fPool);
    const bool startsInside = y < top;
    if (startsInside) {
        edge->SetSpan(std::min(bottom, y + 0x10000) - top);
    } else {
        if (top < y) {
            BaseEdge* e2 = edge->Advance(y - top, fPool);
            if (e2 != edge) {
                fPool.Free(edge);
                edge = e2;
            }
        }
        edge->SetSpan(bottom < y + 0x10000 ? bottom - y : 0x10000);
    }
    if (fActive.empty()) {
        fActive.push_back(WrapPartialEdge(edge, y));
        return;
    }
    if (startsInside) {
        const int32_t c = Col(edge->x);
        for (BaseEdge*& e2 : fActive) {
            if (e2->spanLeft <= c && c <= e2->spanRight && e2->endX == edge->x && e2->endY == top &&
                e2->winding == edge->winding) {
                DoubleEdge* joined = fPool.NewDouble(y, e2, top, edge);
                // Both parts' columns are already set for this row: e2's
                // from the row's top down past its end (where it meets the
                // new edge), the new edge's from its top down.  The joined
                // edge touches the columns of either, as SetSpan would
                // find by setting both parts again (which, for a chain of
                // many short pieces joined in one row, walked the whole
                // chain once a piece).
                joined->spanLeft = std::min(e2->spanLeft, edge->spanLeft);
                joined->spanRight = std::max(e2->spanRight, edge->spanRight);
                e2 = joined;
                return;
            }
        }
    }
    BaseEdge* w = WrapPartialEdge(edge, y);
    auto at = fActive.begin();
    for (; at != fActive.end(); ++at)
        if ((*at)->spanLeft > w->spanLeft || ((*at)->spanLeft == w->spanLeft && (*at)->spanRight > w->spanRight))
            break;
    fActive.insert(at, w);
}

namespace {
// A curve edge moved down by dy and its columns set for the row below
// (Advance, then SetSpan over a whole row), in line: the scanner's step of
// every row without the calls and kind dispatches.
inline void StepCurve(CurveEdge& e, Fixed dy) {
    if (dy != e.cachedDy) e.EvaluateX(dy);
    e.x = e.bandX;
    e.y = (dy > e.endY - e.y) ? e.endY : e.y + dy;
    e.tTop = e.tBottom;
    EvaluateCurveX(e, 0x10000);
    e.cachedDy = 0x10000;
    const Fixed b = e.bandX;
    const Fixed lo = std::min(e.x, b), hi = std::max(e.x, b);
    e.spanLeft = Col(lo);
    e.spanRight = (Frac(hi) != 0 || Col(lo) == Col(hi)) ? Col(hi) + 1 : Col(hi);
}
}  // namespace

int32_t EdgeScanner::AdvanceTo(int32_t row) {
    const Fixed y = IntToFixed(row);
    size_t keep = 0;
    for (size_t i = 0; i < fActive.size(); ++i) {
        BaseEdge* e = fActive[i];
        if (y < e->endY) {
            if (e->kind == EdgeKind::kCurve) {
                StepCurve(*static_cast<CurveEdge*>(e), y - e->y);
                fActive[keep++] = e;
                continue;
            }
            BaseEdge* e2 = e->Advance(y - e->y, fPool);
            if (e2 != e) {
                fPool.Free(e);
                e = e2;
            }
            e->SetSpan(0x10000);
            fActive[keep++] = e;
        } else {
            fPool.Free(e);
        }
    }
    fActive.resize(keep);
    const std::vector<uint32_t>& desc = fList.Descriptors();
    const int32_t count = int32_t(desc.size());
    int32_t i = fNext;
    for (; i < count; ++i) {
        const uint32_t d = desc[size_t(i)];
        const Fixed top = fList.TopOf(d).y;
        if (int64_t(top) >= int64_t(y) + 0x10000) break;
        const Fixed bottom = fList.BottomOf(d).y;
        if (y < bottom) Activate(y, top, bottom, d);
    }
    fNext = i;
    SortActive();
    return NextEventLine();
}

void EdgeScanner::StepTo(int32_t row) {
    const Fixed y = IntToFixed(row);
    for (BaseEdge*& e : fActive) {
        if (e->kind == EdgeKind::kCurve) {
            StepCurve(*static_cast<CurveEdge*>(e), y - e->y);
            continue;
        }
        BaseEdge* e2 = e->Advance(y - e->y, fPool);
        e2->SetSpan(0x10000);
        if (e2 != e) {
            fPool.Free(e);
            e = e2;
        }
    }
    // Two edges (most rows of a simple outline) in order need no sort.
    if (fActive.size() == 2) {
        const BaseEdge* l = fActive[0];
        const BaseEdge* r = fActive[1];
        if (l->spanLeft < r->spanLeft || (l->spanLeft == r->spanLeft && l->spanRight <= r->spanRight)) return;
    }
    SortActive();
}

int32_t EdgeScanner::NextEventLine() const {
    const std::vector<uint32_t>& desc = fList.Descriptors();
    const int64_t a = fNext < int32_t(desc.size()) ? fList.TopOf(desc[size_t(fNext)]).y : INT32_MAX;
    if (fActive.empty()) return int32_t(a >> 16);
    int64_t b = INT32_MAX;
    for (const BaseEdge* e : fActive) b = std::min<int64_t>(b, e->endY);
    if (a >= b + 0xFFFF) return int32_t((b + 0xFFFF) >> 16);
    return int32_t(a >> 16);
}

bool EdgeScanner::OrderFollowsFromRow() const {
    for (size_t i = 1; i < fActive.size(); ++i)
        if (fActive[i - 1]->spanLeft == fActive[i]->spanLeft && fActive[i - 1]->spanRight == fActive[i]->spanRight)
            return false;
    return true;
}

void EdgeScanner::SortActive() {
    size_t n = fActive.size();
    bool swapped = true;
    while (swapped && n > 1) {
        swapped = false;
        for (size_t i = 1; i < n; ++i) {
            BaseEdge* l = fActive[i - 1];
            BaseEdge* r = fActive[i];
            if (l->spanLeft > r->spanLeft || (l->spanLeft == r->spanLeft && l->spanRight > r->spanRight)) {
                fActive[i - 1] = r;
                fActive[i] = l;
                swapped = true;
            }
        }
        --n;
    }
}

KIV_END_DEPTH
