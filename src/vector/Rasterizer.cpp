#include "vector/Rasterizer.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstddef>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE4_1__)
#include <smmintrin.h>
#endif

#include "XPlatform/Classes/XIImage.h"
#include "vector/EdgeList.h"
#include "vector/Texture.h"

KIV_BEGIN_DEPTH

namespace {
inline int32_t Frac(Fixed v) { return v & 0xFFFF; }
}  // namespace

// ---------------------------------------------------------------- rasterizer

CRasterizer::CRasterizer(const EdgeList& edges, int32_t fillRule)
    : fBounds(edges.Bounds()), fMode(fillRule == 0 ? 1 : fillRule == 1 ? 2 : 0), fScanner(edges) {}

CRasterizer::~CRasterizer() { fScanner.Clear(); }

// The scanner goes down one row at a time (past rows without edges in one
// step): the order of edges that touch the same columns of a row is the
// order they came to have over the rows above, so a band or a field that
// started lower, or skipped rows, could meet them in another order and give
// other pixels than the whole frame.
void CRasterizer::ScanTo(int32_t row) {
    while (fRow < row) {
        fRow = fScanner.Active().empty() ? std::max(fRow + 1, std::min(fNextEventRow, row)) : fRow + 1;
        if (fRow < fNextEventRow) fScanner.StepTo(fRow);
        else fNextEventRow = std::min(fScanner.AdvanceTo(fRow), fBottom);
    }
}

// From the current row on, the first row of the scan that edges cross.
void CRasterizer::FindActiveRow() {
    while (fScanner.Active().empty() && fRow < fBottom) {
        int32_t next = std::max(fNextEventRow, fRow + 1);
        if (fRowStep == 2 && ((next ^ fRow) & 1)) next += 1;
        if (next >= fBottom) {
            fRow = next;
            break;
        }
        ScanTo(next);
    }
}

void CRasterizer::Begin(const Rect& clip, int32_t scanMode) {
    const Fixed l = fBounds.left, t = fBounds.top, r = fBounds.right, b = fBounds.bottom;
    const int32_t firstRow = t >> 16;
    const int32_t endRow = ((b >> 16) == firstRow || Frac(b) != 0 || fMode == 0) ? (b >> 16) + 1 : b >> 16;
    const int32_t firstCol = l >> 16;
    const int32_t endCol = ((r >> 16) == firstCol || Frac(r) != 0 || fMode == 0) ? (r >> 16) + 1 : r >> 16;
    bool empty = !(l < r && t < b && clip.left < clip.right && clip.top < clip.bottom && firstRow < clip.bottom &&
                   firstCol < clip.right && clip.top < endRow && clip.left < endCol);
    if (!empty) {
        fLeft = std::max<int32_t>(firstCol, clip.left);
        fRight = std::min<int32_t>(endCol, clip.right);
        fTop = std::max<int32_t>(firstRow, clip.top);
        fBottom = std::min<int32_t>(endRow, clip.bottom);
        fRowStep = 1;
        if (scanMode != 0) {
            fRowStep = 2;
            if ((fTop & 1) != ((scanMode - 1) & 1)) fTop += 1;
            empty = fTop >= fBottom;
        }
    }
    fScanner.Clear();
    fPixelState = 0;
    if (empty) {
        fLeft = clip.left;
        fRight = clip.left - 1;
        fTop = clip.top;
        fBottom = clip.top - 1;
        fRowStep = 0;
        fNextEventRow = clip.top - 1;
        fX = fRight;
        fRow = fBottom;
        return;
    }
    // Every band meets the edges as a scan from the outline's first row
    // does.  Where the edges of a row all touch different columns, their
    // order follows from that row alone: the scan starts at the clip's top
    // when that holds there, else at the nearest row above found to hold it
    // (looking twice as far each time), or at the outline's first row.
    for (int32_t back = 0;; back = back == 0 ? 1 : back * 2) {
        fScanner.Clear();
        fRow = std::max(firstRow, fTop - back);
        fNextEventRow = std::min(fScanner.AdvanceTo(fRow), fBottom);
        if (fRow == firstRow || fScanner.OrderFollowsFromRow()) break;
    }
    ScanTo(fTop);
    fWindingMask = fMode == 1 ? -1 : 1;
    FindActiveRow();
    fX = fScanner.Active().empty() ? fRight : fLeft;
}

int32_t CRasterizer::NextSpan(Span& out) { return Walk(out); }

int32_t CRasterizer::Walk(Span& out) {
    if (fRowStep == 0) return 0;
    for (;;) {
        while (fX < fRight) {
            if (fScanner.Active().empty()) {
                out.y = fRow;
                return 0;
            }
            const int32_t n = fMode == 0 ? OutlineWalk(out) : RowWalk(out);
            if (n > 0 && out.coverage != 0) {
                out.y = fRow;
                return n;
            }
        }
        if (fRow + fRowStep >= fBottom) {
            fRow += fRowStep;
            break;
        }
        ScanTo(fRow + fRowStep);
        FindActiveRow();
        if (fRow >= fBottom || fScanner.Active().empty()) break;
        fX = fLeft;
        fPixelState = 0;
    }
    fX = fRight;
    fRowStep = 0;
    out.y = fRow;
    return 0;
}

int32_t CRasterizer::OutlineWalk(Span& out) {
    const std::vector<BaseEdge*>& E = fScanner.Active();
    if (fX <= fLeft) fEdgeIndex = 0;
    while (fX < fRight) {
        const BaseEdge* p = E[size_t(fEdgeIndex)];
        if (fX < p->spanLeft) {
            fX = p->spanLeft;
        } else if (fX < p->spanRight) {
            const int32_t n = std::min(p->spanRight, fRight) - fX;
            out.x = fX;
            out.coverage = 0x10000;
            fX += n;
            return n;
        } else if (++fEdgeIndex == int32_t(E.size())) {
            fX = fRight;
            return 0;
        }
    }
    return 0;
}

int32_t CRasterizer::RowWalk(Span& out) {
    // A run of pixels that edges pass through, one pixel a span.
    auto run = [&]() -> int32_t { return PixelRun(out); };
    if (fPixelState != 0) return run();
    const std::vector<BaseEdge*>& E = fScanner.Active();
    const int32_t count = int32_t(E.size());
    if (fX <= fLeft) {
        fEdgeIndex = 0;
        fWinding = 0;
        fInside = false;
    }
    while (fX < fRight) {
        const BaseEdge* p = E[size_t(fEdgeIndex)];
        const int32_t L = p->spanLeft, R = p->spanRight;
        if (fX < L) {
            const int32_t e = std::min(L, fRight);
            if (fInside) {
                out.x = fX;
                out.coverage = 0x10000;
                const int32_t n = e - fX;
                fX = e;
                return n;
            }
            fX = e;
            continue;
        }
        const bool after = ((fWinding + p->winding) & fWindingMask) != 0;
        const bool last = fEdgeIndex + 1 == count;
        const int32_t L2 = last ? fRight : E[size_t(fEdgeIndex + 1)]->spanLeft;
        if (fX >= R) {
            ++fEdgeIndex;
            fWinding += p->winding;
            fInside = after;
            if (last) {
                fX = fRight;
                return 0;
            }
            continue;
        }
        if (fX >= L2) {
            fPixelState = 3;
            fRunLength = std::min(R, fRight) - fX;
            return run();
        }
        const int32_t e = R <= L2 ? std::min(R, fRight) : std::min(L2, fRight);
        if (fInside != after) {
            fPixelState = fInside ? 2 : 1;
            fRunLength = e - fX;
            return run();
        }
        if (fInside) {
            out.x = fX;
            out.coverage = 0x10000;
            const int32_t n = e - fX;
            fX = e;
            return n;
        }
        fX = e;
    }
    return 0;
}

// The coverage of a pixel of the current run: entering the shape across
// the current edge (state 1), leaving it (2), or several edges (3).
inline int32_t CRasterizer::RunCoverage(int32_t column) {
    BaseEdge* p = fScanner.Active()[size_t(fEdgeIndex)];
    if (fPixelState == 1) return 0x10000 - p->Coverage(0x10000, column);
    if (fPixelState == 2) return p->Coverage(0x10000, column);
    return SeveralEdgesCoverage(column);
}

int32_t CRasterizer::PixelRun(Span& out) {
    for (;;) {
        const int32_t cov = RunCoverage(fX);
        out.x = fX;
        ++fX;
        if (--fRunLength <= 0) {
            fPixelState = 0;
            out.coverage = cov;
            return 1;
        }
        if (cov != 0) {
            out.coverage = cov;
            return 1;
        }
    }
}

// The scan of Walk and RowWalk in one loop, with the walk's place in the
// row kept in locals instead of the members a resumed call reads back: the
// same spans in the same order, except that a run of edge pixels comes in
// pieces of at most kPixelBatch columns, each piece's coverage worked out
// at once (an edge's part frame once a piece).
template <typename Sink>
void CRasterizer::Scan(Sink& sink) {
    if (fRowStep == 0) return;
    if (fMode == 0) {
        Span s;
        int32_t n;
        while ((n = Walk(s)) > 0) sink(s.x, s.y, n, nullptr, false);
        return;
    }
    const std::vector<BaseEdge*>& E = fScanner.Active();
    int32_t cover[kPixelBatch];
    // A run of pixels the edges pass through from x: entering the shape
    // across edge i (state 1), leaving it (2), or several edges (3).
    auto run = [&](int32_t x, int32_t length, int32_t state, int32_t i, int32_t winding) {
        BaseEdge* p = E[size_t(i)];
        if (state == 3) {
            fEdgeIndex = i;
            fWinding = winding;
        }
        while (length > 0) {
            const int32_t n = std::min(length, kPixelBatch);
            if (state == 3) {
                for (int32_t k = 0; k < n; ++k) cover[k] = SeveralEdgesCoverage(x + k);
            } else if (p->kind == EdgeKind::kCurve) {
                static_cast<CurveEdge*>(p)->CoverageRun(0x10000, x, n, cover);
            } else {
                p->CoverageRun(0x10000, x, n, cover);
            }
            sink(x, fRow, n, static_cast<const int32_t*>(cover), state == 1);
            x += n;
            length -= n;
        }
    };
    if (fX < fRight) {
        for (;;) {
            if (E.empty()) return;
            const int32_t count = int32_t(E.size());
            int32_t x = fLeft, index = 0, winding = 0;
            bool inside = false;
            while (x < fRight) {
                const BaseEdge* p = E[size_t(index)];
                const int32_t L = p->spanLeft, R = p->spanRight;
                if (x < L) {
                    const int32_t e = std::min(L, fRight);
                    if (inside) sink(x, fRow, e - x, nullptr, false);
                    x = e;
                    continue;
                }
                const bool after = ((winding + p->winding) & fWindingMask) != 0;
                const bool last = index + 1 == count;
                const int32_t L2 = last ? fRight : E[size_t(index + 1)]->spanLeft;
                if (x >= R) {
                    ++index;
                    winding += p->winding;
                    inside = after;
                    if (last) break;
                    continue;
                }
                if (x >= L2) {
                    const int32_t e = std::min(R, fRight);
                    run(x, e - x, 3, index, winding);
                    x = e;
                    continue;
                }
                const int32_t e = R <= L2 ? std::min(R, fRight) : std::min(L2, fRight);
                if (inside != after) run(x, e - x, inside ? 2 : 1, index, winding);
                else if (inside) sink(x, fRow, e - x, nullptr, false);
                x = e;
            }
            if (fRow + fRowStep >= fBottom) {
                fRow += fRowStep;
                break;
            }
            ScanTo(fRow + fRowStep);
            FindActiveRow();
            if (fRow >= fBottom || E.empty()) break;
        }
    }
    fX = fRight;
    fRowStep = 0;
    fPixelState = 0;
}

namespace {
// The heights inside the row (from its top, 0 < h < 0x10000) at which an
// edge bends: where a joined edge passes from one part to the next, and
// where a part ends and the edge goes on straight down.
void AddBends(const BaseEdge* e, Fixed rowTop, std::vector<Fixed>& out) {
    auto add = [&](Fixed y) {
        // In 64 bits: an end far above or below the row is far from 0..1.
        const int64_t h = int64_t(y) - rowTop;
        if (h > 0 && h < 0x10000) out.push_back(Fixed(h));
    };
    if (e->kind == EdgeKind::kDouble) {
        const DoubleEdge* d = static_cast<const DoubleEdge*>(e);
        add(d->ySplit);
        if (d->first) AddBends(d->first, rowTop, out);
        if (d->second) AddBends(d->second, rowTop, out);
    } else if (e->kind != EdgeKind::kNull) {
        add(e->endY);
    }
}

bool HasCurve(const BaseEdge* e) {
    if (e->kind == EdgeKind::kDouble) {
        const DoubleEdge* d = static_cast<const DoubleEdge*>(e);
        return (d->first && HasCurve(d->first)) || (d->second && HasCurve(d->second));
    }
    return e->kind == EdgeKind::kCurve;
}

// The columns (Fixed, lo .. hi) an edge passes over in the row, whose x at
// the row's bottom (or where it ends inside the row) is bottomX: its parts
// are monotone, so their ends bound them.
void EdgeRange(const BaseEdge* e, Fixed bottomX, Fixed& lo, Fixed& hi) {
    if (e->kind == EdgeKind::kDouble) {
        const DoubleEdge* d = static_cast<const DoubleEdge*>(e);
        if (d->first) EdgeRange(d->first, d->first->endX, lo, hi);
        if (d->second) EdgeRange(d->second, bottomX, lo, hi);
        return;
    }
    const Fixed a = e->kind == EdgeKind::kNull ? static_cast<const NullEdge*>(e)->x0 : e->x;
    lo = std::min({lo, a, bottomX});
    hi = std::max({hi, a, bottomX});
}

// Where the edge stands at height dy of the row: its top x at the row's top
// (a horizontal side standing on the row's top at its far end, as its
// coverage has it).
inline Fixed PositionAt(BaseEdge* e, Fixed dy) { return dy == 0 && e->kind != EdgeKind::kNull ? e->x : e->XAt(dy); }

inline int32_t Sign(Fixed a, Fixed b) { return a < b ? -1 : a > b ? 1 : 0; }

// The most edges of one column whose crossings are looked for, and the most
// heights a pixel is cut at: beyond them the pixel is cut at the bends and
// the crossings found so far only.
constexpr size_t kMaxCrossingEdges = 16;
constexpr size_t kMaxCuts = 64;
}  // namespace

// The area of the pixel inside the shape when several edges share its
// column.  The edges that lie left of the column all through the row only
// add their windings.  Of those that pass through it, the row is cut at the
// heights where two cross, so that between two cuts every edge keeps its
// place among the others: there the edges, taken in the order of their
// areas left of them (the order of their places inside the column), bound
// the stretches whose windings the fill rule counts as inside, exactly.
// Crossings are looked for at the ends of the pieces between the edges'
// bends and, where a curve may cross another twice, at their eighths.
int32_t CRasterizer::SeveralEdgesCoverage(int32_t c) {
    std::vector<BaseEdge*>& E = fScanner.Active();
    const int32_t count = int32_t(E.size());
    int32_t end = fEdgeIndex + 1;
    while (end < count && E[size_t(end)]->spanLeft <= c) ++end;
    int32_t w0 = fWinding;
    std::vector<BaseEdge*>& T = fBandEdges;
    T.clear();
    for (int32_t i = fEdgeIndex; i < end; ++i) {
        BaseEdge* p = E[size_t(i)];
        if (p->spanRight > c) T.push_back(p);
        else w0 += p->winding;
    }
    const size_t n = T.size();
    const bool inside0 = (w0 & fWindingMask) != 0;
    if (n == 0) return inside0 ? 0x10000 : 0;
    if (n == 1) {
        const int32_t a = T[0]->Coverage(0x10000, c);
        int32_t sum = inside0 ? a : 0;
        if (((w0 + T[0]->winding) & fWindingMask) != 0) sum += 0x10000 - a;
        return std::clamp(sum, 0, 0x10000);
    }
    // Scratch: on the stack for the few edges a pixel usually has.
    int32_t prevLocal[kMaxCrossingEdges], areaLocal[kMaxCrossingEdges], orderLocal[kMaxCrossingEdges];
    int32_t* prev = prevLocal;
    int32_t* area = areaLocal;
    int32_t* order = orderLocal;
    if (n > kMaxCrossingEdges) {
        fBandPrev.resize(n);
        fBandKeys.resize(n);
        fBandOrder.resize(n);
        prev = fBandPrev.data();
        area = fBandKeys.data();
        order = fBandOrder.data();
    }
    // Two edges can only change places inside the column where both pass
    // over the same stretch of it.
    int32_t side[kMaxCrossingEdges * kMaxCrossingEdges];
    bool meet = false;
    // Straight segments through the whole row that stand the same way round
    // at its top and bottom do not cross inside it.
    bool straight = n <= kMaxCrossingEdges;
    if (straight) {
        const Fixed rowBottom = IntToFixed(fRow) + 0x10000;
        Fixed top[kMaxCrossingEdges], bottom[kMaxCrossingEdges];
        for (size_t i = 0; i < n && straight; ++i) {
            straight = T[i]->kind == EdgeKind::kLine && T[i]->endY >= rowBottom;
            top[i] = T[i]->x;
            bottom[i] = T[i]->XAt(0x10000);
        }
        for (size_t i = 0; i < n && straight; ++i)
            for (size_t j = i + 1; j < n && straight; ++j)
                straight = Sign(top[i], top[j]) * Sign(bottom[i], bottom[j]) >= 0;
    }
    if (straight) {
        // One band; in the list's order when their areas already follow it.
        int32_t a[kMaxCrossingEdges];
        bool ordered = true;
        for (size_t i = 0; i < n; ++i) {
            a[i] = T[i]->Coverage(0x10000, c);
            ordered = ordered && (i == 0 || a[i] >= a[i - 1]);
        }
        if (ordered) {
            int32_t sum = 0, w = w0, left = 0;
            for (size_t i = 0; i < n; ++i) {
                if ((w & fWindingMask) != 0) sum += a[i] - left;
                left = a[i];
                w += T[i]->winding;
            }
            if ((w & fWindingMask) != 0) sum += 0x10000 - left;
            return std::clamp(sum, 0, 0x10000);
        }
    }
    if (!straight && n <= kMaxCrossingEdges) {
        Fixed lo[kMaxCrossingEdges], hi[kMaxCrossingEdges];
        const Fixed colLeft = IntToFixed(c), colRight = colLeft + 0x10000;
        for (size_t i = 0; i < n; ++i) {
            Fixed a = INT32_MAX, b = INT32_MIN;
            EdgeRange(T[i], T[i]->XAt(0x10000), a, b);
            lo[i] = std::max(a, colLeft);
            hi[i] = std::min(b, colRight);
        }
        // 0: the pair is looked at; 2: it cannot cross inside the column.
        for (size_t i = 0; i < n; ++i) {
            for (size_t j = i + 1; j < n; ++j) {
                // Stretches that only touch at an end leave the two on
                // their sides, unless one of them is a single place (an
                // edge straight down) that the other reaches.
                const Fixed l = std::max(lo[i], lo[j]), h = std::min(hi[i], hi[j]);
                const bool overlap = l < h || (l == h && (lo[i] == hi[i] || lo[j] == hi[j]));
                meet = meet || overlap;
                side[i * n + j] = overlap ? 0 : 2;
            }
        }
    }
    std::vector<Fixed>& cuts = fBandCuts;
    cuts.clear();
    if (meet) {
        // The row is cut where two edges cross; the bends (where a joined
        // edge passes to its next part, or a part ends and the edge goes on
        // straight down) only choose where to look.
        std::vector<Fixed>& bends = fBandSamples;
        bends.clear();
        const Fixed rowTop = IntToFixed(fRow);
        bool curved = false;
        for (const BaseEdge* p : T) {
            AddBends(p, rowTop, bends);
            curved = curved || HasCurve(p);
        }
        if (bends.size() > 1) {
            std::sort(bends.begin(), bends.end());
            bends.erase(std::unique(bends.begin(), bends.end()), bends.end());
        }
        // For each pair the side it was last seen on (0: not yet), and where.
        Fixed seen[kMaxCrossingEdges * kMaxCrossingEdges];
        Fixed pos[kMaxCrossingEdges];
        auto look = [&](Fixed y) {
            for (size_t i = 0; i < n; ++i) pos[i] = PositionAt(T[i], y);
            for (size_t i = 0; i < n; ++i) {
                for (size_t j = i + 1; j < n; ++j) {
                    int32_t& last = side[i * n + j];
                    const int32_t s = Sign(pos[i], pos[j]);
                    if (s == 0 || last == 2) continue;
                    if (last == -s && cuts.size() < kMaxCuts) {
                        // They cross between the two heights: the first
                        // whole unit at which they stand the new way round.
                        Fixed lo = seen[i * n + j], hi = y;
                        while (hi - lo > 1) {
                            const Fixed mid = lo + ((hi - lo) >> 1);
                            if (Sign(T[i]->XAt(mid), T[j]->XAt(mid)) == last) lo = mid;
                            else hi = mid;
                        }
                        cuts.push_back(hi);
                    }
                    last = s;
                    seen[i * n + j] = y;
                }
            }
        };
        // Each piece between bends at its ends (its bottom just above the
        // bend, where a horizontal side has not jumped yet) and, where
        // curves may cross twice, at its eighths.
        Fixed a = 0;
        for (size_t k = 0; k <= bends.size(); ++k) {
            const Fixed b = k < bends.size() ? bends[k] : 0x10000;
            look(a);
            if (curved)
                for (int32_t m = 1; m < 8; ++m) look(a + Fixed((int64_t(b - a) * m) >> 3));
            look(k < bends.size() ? b - 1 : b);
            a = b;
        }
        if (cuts.size() > 1) {
            std::sort(cuts.begin(), cuts.end());
            cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
        }
    }
    cuts.push_back(0x10000);
    int32_t sum = 0;
    Fixed top = 0;
    for (const Fixed bottom : cuts) {
        if (bottom <= top) continue;
        for (size_t i = 0; i < n; ++i) {
            const int32_t cv = T[i]->Coverage(bottom, c);
            area[i] = top == 0 ? cv : cv - prev[i];
            prev[i] = cv;
            // In the order of the areas (stable: ties lie on one side).
            size_t at = i;
            while (at > 0 && area[size_t(order[at - 1])] > area[i]) {
                order[at] = order[at - 1];
                --at;
            }
            order[at] = int32_t(i);
        }
        int32_t s = 0, w = w0, left = 0;
        for (size_t k = 0; k < n; ++k) {
            const size_t i = size_t(order[k]);
            if ((w & fWindingMask) != 0) s += area[i] - left;
            left = area[i];
            w += T[i]->winding;
        }
        if ((w & fWindingMask) != 0) s += (bottom - top) - left;
        if (s > 0) sum += s;
        top = bottom;
    }
    return std::min(sum, 0x10000);
}

// ---------------------------------------------------------------- clipping

CClippingBlitter::CClippingBlitter(BaseBlitter* a, BaseBlitter* b, bool keepOutside)
    : fA(a), fB(b), fKeepOutside(keepOutside) {
    const FixedRect& ra = *a->GetBounds();
    const FixedRect& rb = *b->GetBounds();
    fBounds = ra;
    if (!keepOutside) {
        fBounds.left = std::max(ra.left, rb.left);
        fBounds.top = std::max(ra.top, rb.top);
        fBounds.right = std::min(ra.right, rb.right);
        fBounds.bottom = std::min(ra.bottom, rb.bottom);
    }
}

CClippingBlitter::~CClippingBlitter() {
    delete fA;
    delete fB;
}

void CClippingBlitter::Begin(const Rect& clip, int32_t scanMode) {
    fA->Begin(clip, scanMode);
    fB->Begin(clip, scanMode);
    fLenA = fA->NextSpan(fSpanA);
    fLenB = fB->NextSpan(fSpanB);
    fState = 0;
}

void CClippingBlitter::Consume(bool a, int32_t k) {
    int32_t& len = a ? fLenA : fLenB;
    Span& s = a ? fSpanA : fSpanB;
    if (k < len) {
        s.x += k;
        len -= k;
    } else {
        len = (a ? fA : fB)->NextSpan(s);
    }
}

int32_t CClippingBlitter::NextSpan(Span& out) {
    for (;;) {
        switch (fState) {
        case 0:
            if (fLenA != 0 && fLenB != 0) {
                if (fSpanA.y == fSpanB.y) fState = fSpanB.x < fSpanA.x ? 1 : fSpanB.x == fSpanA.x ? 3 : 2;
                else fState = fSpanB.y < fSpanA.y ? 1 : 2;
            } else if (fLenA != 0 && fKeepOutside) {
                fState = 4;
            } else {
                return 0;
            }
            break;
        case 1:
            if (fSpanB.y == fSpanA.y && fSpanB.x + fLenB > fSpanA.x) {
                fState = 3;
                const int32_t cut = fSpanA.x - fSpanB.x;
                fSpanB.x += cut;
                fLenB -= cut;
            } else {
                fState = 0;
                fLenB = fB->NextSpan(fSpanB);
            }
            break;
        case 2: {
            int32_t k;
            if (fSpanA.y == fSpanB.y && fSpanA.x + fLenA > fSpanB.x) {
                k = fSpanB.x - fSpanA.x;
                fState = 3;
            } else {
                k = fLenA;
                fState = 0;
            }
            if (fKeepOutside) {
                out = fSpanA;
                Consume(true, k);
                return k;
            }
            Consume(true, k);
            break;
        }
        case 3: {
            fState = 0;
            const int32_t k = std::min(fLenA, fLenB);
            bool produced = false;
            if (!fKeepOutside) {
                out = {fSpanA.x, fSpanA.y, std::min(fSpanA.coverage, fSpanB.coverage)};
                produced = true;
            } else if (fSpanB.coverage < 0x10000) {
                out = {fSpanA.x, fSpanA.y, std::min(fSpanA.coverage, 0x10000 - fSpanB.coverage)};
                produced = true;
            }
            Consume(true, k);
            Consume(false, k);
            if (produced) return k;
            break;
        }
        default: {
            out = fSpanA;
            const int32_t k = fLenA;
            fLenA = fA->NextSpan(fSpanA);
            if (k == 0) return 0;
            return k;
        }
        }
    }
}

// ---------------------------------------------------------------- transfer modes

uint64_t Pixel32To64(uint32_t c) {
    uint64_t r = 0;
    for (int i = 0; i < 4; ++i) r |= uint64_t(kivdepth::Widen8To16(uint8_t(c >> (8 * i)))) << (16 * i);
    return r;
}

namespace {

// Channels: 0 blue, 1 green, 2 red, 3 alpha.
inline uint32_t Ch32(uint32_t p, int i) { return (p >> (8 * i)) & 0xFF; }
inline uint32_t Make32(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return (a << 24) | (r << 16) | (g << 8) | b; }
inline uint64_t Ch64(uint64_t p, int i) { return (p >> (16 * i)) & 0xFFFF; }
inline uint64_t Make64(uint64_t a, uint64_t r, uint64_t g, uint64_t b) { return (a << 48) | (r << 32) | (g << 16) | b; }

template <int M>
uint32_t Transfer32(uint32_t cov, uint32_t S, uint32_t D) {
    const uint32_t Sa = Ch32(S, 3), Da = Ch32(D, 3);
    const uint32_t a = (cov * Sa + 0x8000) >> 16;
    if constexpr (M == 10) {
        if (cov > 0xFFFF) return S;
        uint32_t out = 0;
        for (int i = 0; i < 4; ++i) out |= ((Ch32(D, i) * (0x10000 - cov) + Ch32(S, i) * cov + 0x8000) >> 16) << (8 * i);
        return out;
    } else if constexpr (M == 0 || M == 5) {
        if (M == 0 && a >= 255) return S;
        if (Da == 0) return (S & 0xFFFFFF) | (a << 24);
        if (M == 5 && (D & 0xFFFFFF) == (S & 0xFFFFFF)) return (S & 0xFFFFFF) | (std::min(Da + a, 255u) << 24);
        const uint32_t P = a * Da * 257 + 0x8000;
        const uint32_t e = Da - (P >> 16), Ao = a + e;
        // Over an opaque pixel the sum is 255: the same quotients through
        // a constant divisor.
        const uint32_t ws = Ao == 255 ? (a << 16) / 255u : (a << 16) / Ao;
        const uint32_t wd = Ao == 255 ? (e << 16) / 255u : (e << 16) / Ao;
        uint32_t c[3];
        for (int i = 0; i < 3; ++i) c[i] = (wd * Ch32(D, i) + ws * Ch32(S, i) + 0x8000) >> 16;
        return Make32(Ao, c[2], c[1], c[0]);
    } else if constexpr (M == 1 || M == 2) {
        if (Da == 0) return M == 1 ? (S & 0xFFFFFF) | (a << 24) : a << 24;
        const uint32_t P = a * Da * 257 + 0x8000;
        const uint32_t e = Da - (P >> 16), Ao = a + e;
        const uint32_t wd = (Da << 16) / Ao, ws = (a << 16) / Ao;
        uint32_t c[3];
        for (int i = 0; i < 3; ++i) {
            if constexpr (M == 1) {
                c[i] = std::min<uint32_t>(255, (wd * Ch32(D, i) + ws * Ch32(S, i) + 0x8000) >> 16);
            } else {
                const int64_t v = int64_t(wd) * Ch32(D, i) - int64_t(ws) * Ch32(S, i) + 0x8000;
                c[i] = v < 0 ? 0 : uint32_t(std::min<int64_t>(v >> 16, 255));
            }
        }
        return Make32(Ao, c[2], c[1], c[0]);
    } else if constexpr (M == 3 || M == 4) {
        if (M == 4 && (Da == 0 || a == 0)) return 0;
        if (Da == 0) return (S & 0xFFFFFF) | (a << 24);
        auto pick = [](uint32_t u, uint32_t v) { return M == 3 ? std::max(u, v) : std::min(u, v); };
        uint32_t c[3], alpha;
        if (Da < a) {
            const uint32_t k = (Da << 16) / a;
            alpha = a;
            for (int i = 0; i < 3; ++i) c[i] = pick(Ch32(S, i), (k * Ch32(D, i) + 0x8000) >> 16);
        } else {
            const uint32_t k = (a << 16) / Da;
            alpha = Da;
            for (int i = 0; i < 3; ++i) c[i] = pick(Ch32(D, i), (k * Ch32(S, i) + 0x8000) >> 16);
        }
        return Make32(alpha, c[2], c[1], c[0]);
    } else {
        static_assert(M >= 7 && M <= 9);
        if (a == 0) return D;
        if (Da == 0) return (S & 0xFFFFFF) | (a << 24);
        const uint32_t P = a * Da * 257 + 0x8000;
        const uint32_t e = Da - (P >> 16), Ao = a + e;
        const uint32_t wb = ((P >> 16) << 16) / Ao, wd = (e << 16) / Ao, ws = 0x10000 - wb - wd;
        uint32_t c[3];
        for (int i = 0; i < 3; ++i) {
            const uint32_t s = Ch32(S, i), d = Ch32(D, i);
            uint32_t B;
            if constexpr (M == 7) B = (s * d * 257 + 0x8000) >> 16;
            else if constexpr (M == 8) B = 255 - (((255 - s) * (255 - d) * 257 + 0x8000) >> 16);
            else B = s > d ? s - d : d - s;
            c[i] = (ws * s + wb * B + wd * d + 0x8000) >> 16;
        }
        return Make32(Ao, c[2], c[1], c[0]);
    }
}

template <int M>
uint64_t Transfer64(uint32_t cov, uint64_t S, uint64_t D) {
    constexpr uint64_t kWhite = 0x8000;
    const uint64_t Sa = Ch64(S, 3), Da = Ch64(D, 3);
    const uint64_t a = (uint64_t(cov) * Sa + 0x8000) >> 16;
    if constexpr (M == 10) {
        if (cov > 0xFFFF) return S;
        uint64_t out = 0;
        for (int i = 0; i < 4; ++i)
            out |= ((Ch64(D, i) * (0x10000 - cov) + Ch64(S, i) * cov + 0x8000) >> 16) << (16 * i);
        return out;
    } else if constexpr (M == 0 || M == 5) {
        if (M == 0 && uint64_t(cov) * Sa + 0x8000 >= (uint64_t(1) << 31)) return S;
        if (Da == 0) return (S & 0xFFFFFFFFFFFFull) | (a << 48);
        if (M == 5 && (D & 0xFFFFFFFFFFFFull) == (S & 0xFFFFFFFFFFFFull))
            return (S & 0xFFFFFFFFFFFFull) | (std::min(Da + a, kWhite) << 48);
        const uint64_t e = Da - ((a * Da) >> 15), Ao = a + e;
        const float we = float(e) / float(Ao), wa = float(a) / float(Ao);
        uint64_t c[3];
        for (int i = 0; i < 3; ++i) c[i] = uint64_t(float(Ch64(D, i)) * we + float(Ch64(S, i)) * wa);
        return Make64(Ao, c[2], c[1], c[0]);
    } else if constexpr (M == 1 || M == 2) {
        if (Da == 0) return M == 1 ? (S & 0xFFFFFFFFFFFFull) | (a << 48) : a << 48;
        const uint64_t e = Da - ((a * Da) >> 15), Ao = a + e;
        const uint64_t wd = (Da << 16) / Ao, ws = (a << 16) / Ao;
        uint64_t c[3];
        for (int i = 0; i < 3; ++i) {
            if constexpr (M == 1) {
                c[i] = std::min<uint64_t>(kWhite, (wd * Ch64(D, i) + ws * Ch64(S, i) + 0x8000) >> 16);
            } else {
                const int64_t v = int64_t(wd * Ch64(D, i)) - int64_t(ws * Ch64(S, i));
                c[i] = v < 0 ? 0 : uint64_t(std::min<int64_t>(v / 65536, 0xFFFF));
            }
        }
        return Make64(Ao, c[2], c[1], c[0]);
    } else if constexpr (M == 3 || M == 4) {
        if (M == 4 && (Da == 0 || a == 0)) return 0;
        if (Da == 0) return (S & 0xFFFFFFFFFFFFull) | (a << 48);
        auto pick = [](uint64_t u, uint64_t v) { return M == 3 ? std::max(u, v) : std::min(u, v); };
        uint64_t c[3], alpha;
        if (Da < a) {
            const uint64_t k = (Da << 16) / a;
            alpha = a;
            for (int i = 0; i < 3; ++i) c[i] = pick(Ch64(S, i), (k * Ch64(D, i) + 0x8000) >> 16);
        } else {
            const uint64_t k = (a << 16) / Da;
            alpha = Da;
            for (int i = 0; i < 3; ++i) c[i] = pick(Ch64(D, i), (k * Ch64(S, i) + 0x8000) >> 16);
        }
        return Make64(alpha, c[2], c[1], c[0]);
    } else {
        static_assert(M >= 7 && M <= 9);
        if (a == 0) return D;
        if (Da == 0) return (S & 0xFFFFFFFFFFFFull) | (a << 48);
        const uint64_t blended = (a * Da) >> 15;
        const uint64_t e = Da - blended, Ao = a + e;
        const uint64_t wb = (blended << 16) / Ao, wd = (e << 16) / Ao, ws = 0x10000 - wb - wd;
        uint64_t c[3];
        for (int i = 0; i < 3; ++i) {
            const uint64_t s = Ch64(S, i), d = Ch64(D, i);
            uint64_t B;
            if constexpr (M == 7) B = (s * d) / kWhite;
            else if constexpr (M == 8) B = kWhite - ((kWhite - std::min(s, kWhite)) * (kWhite - std::min(d, kWhite))) / kWhite;
            else B = s > d ? s - d : d - s;
            c[i] = (ws * s + wb * B + wd * d + 0x8000) >> 16;
        }
        return Make64(Ao, c[2], c[1], c[0]);
    }
}

// The modes on float channels (white 1.0), as the 64-bit forms compute
// them; channels above 1.0 pass through where no mode limits them.
template <int M>
PixelFloat TransferFloat(uint32_t cov, const PixelFloat& S, const PixelFloat& D) {
    const float k = float(cov) * (1.0f / 65536.0f);
    const float a = k * S.a, Da = D.a;
    auto make = [](float alpha, float r, float g, float b) { return PixelFloat{b, g, r, alpha}; };
    auto withAlpha = [](PixelFloat c, float alpha) {
        c.a = alpha;
        return c;
    };
    if constexpr (M == 10) {
        if (cov > 0xFFFF) return S;
        const float j = 1.0f - k;
        return {D.b * j + S.b * k, D.g * j + S.g * k, D.r * j + S.r * k, D.a * j + S.a * k};
    } else if constexpr (M == 0 || M == 5) {
        if (M == 0 && a >= 1.0f) return S;
        if (Da <= 0.0f) return withAlpha(S, a);
        if (M == 5 && D.r == S.r && D.g == S.g && D.b == S.b) return withAlpha(S, std::min(Da + a, 1.0f));
        const float e = Da - a * Da, Ao = a + e, we = e / Ao, wa = a / Ao;
        return make(Ao, D.r * we + S.r * wa, D.g * we + S.g * wa, D.b * we + S.b * wa);
    } else if constexpr (M == 1 || M == 2) {
        if (Da <= 0.0f) return M == 1 ? withAlpha(S, a) : PixelFloat{0.0f, 0.0f, 0.0f, a};
        const float e = Da - a * Da, Ao = a + e, wd = Da / Ao, ws = a / Ao;
        auto f = [&](float d, float s2) {
            return M == 1 ? std::min(1.0f, wd * d + ws * s2) : std::max(0.0f, wd * d - ws * s2);
        };
        return make(Ao, f(D.r, S.r), f(D.g, S.g), f(D.b, S.b));
    } else if constexpr (M == 3 || M == 4) {
        if (M == 4 && (Da <= 0.0f || a <= 0.0f)) return PixelFloat{};
        if (Da <= 0.0f) return withAlpha(S, a);
        auto pick = [](float u, float v) { return M == 3 ? std::max(u, v) : std::min(u, v); };
        if (Da < a) {
            const float j = Da / a;
            return make(a, pick(S.r, j * D.r), pick(S.g, j * D.g), pick(S.b, j * D.b));
        }
        const float j = a / Da;
        return make(Da, pick(D.r, j * S.r), pick(D.g, j * S.g), pick(D.b, j * S.b));
    } else {
        static_assert(M >= 7 && M <= 9);
        if (a <= 0.0f) return D;
        if (Da <= 0.0f) return withAlpha(S, a);
        const float blended = a * Da, e = Da - blended, Ao = a + e;
        const float wb = blended / Ao, wd = e / Ao, ws = 1.0f - wb - wd;
        auto f = [&](float s2, float d) {
            float B;
            if constexpr (M == 7) B = s2 * d;
            else if constexpr (M == 8) B = 1.0f - (1.0f - std::min(s2, 1.0f)) * (1.0f - std::min(d, 1.0f));
            else B = std::abs(s2 - d);
            return ws * s2 + wb * B + wd * d;
        };
        return make(Ao, f(S.r, D.r), f(S.g, D.g), f(S.b, D.b));
    }
}

template <typename Pix, int M>
inline Pix TransferAny(uint32_t cov, const Pix& s, const Pix& d) {
    if constexpr (std::is_same_v<Pix, PixelFloat>) return TransferFloat<M>(cov, s, d);
    else if constexpr (sizeof(Pix) == 4) return Transfer32<M>(cov, s, d);
    else return Transfer64<M>(cov, s, d);
}

// Modes 6 and unknown numbers act as mode 0.
inline int32_t NormalMode(int32_t mode) { return (mode < 0 || mode > 10 || mode == 6) ? 0 : mode; }

template <typename Pix, int M>
void BlendSpan(Pix* p, int32_t n, int32_t cov, Pix s) {
    for (int32_t i = 0; i < n; ++i) p[i] = TransferAny<Pix, M>(uint32_t(cov), s, p[i]);
}

template <typename Pix>
void BlendSpanMode(int32_t mode, Pix* p, int32_t n, int32_t cov, Pix s) {
    switch (mode) {
    case 1: BlendSpan<Pix, 1>(p, n, cov, s); break;
    case 2: BlendSpan<Pix, 2>(p, n, cov, s); break;
    case 3: BlendSpan<Pix, 3>(p, n, cov, s); break;
    case 4: BlendSpan<Pix, 4>(p, n, cov, s); break;
    case 5: BlendSpan<Pix, 5>(p, n, cov, s); break;
    case 7: BlendSpan<Pix, 7>(p, n, cov, s); break;
    case 8: BlendSpan<Pix, 8>(p, n, cov, s); break;
    case 9: BlendSpan<Pix, 9>(p, n, cov, s); break;
    case 10: BlendSpan<Pix, 10>(p, n, cov, s); break;
    default: BlendSpan<Pix, 0>(p, n, cov, s); break;
    }
}

template <typename Pix, int M>
void BlendSamples(Pix* p, int32_t n, int32_t cov, const Pix* s) {
    for (int32_t i = 0; i < n; ++i) p[i] = TransferAny<Pix, M>(uint32_t(cov), s[i], p[i]);
}

template <typename Pix>
void BlendSamplesMode(int32_t mode, Pix* p, int32_t n, int32_t cov, const Pix* s) {
    switch (mode) {
    case 1: BlendSamples<Pix, 1>(p, n, cov, s); break;
    case 2: BlendSamples<Pix, 2>(p, n, cov, s); break;
    case 3: BlendSamples<Pix, 3>(p, n, cov, s); break;
    case 4: BlendSamples<Pix, 4>(p, n, cov, s); break;
    case 5: BlendSamples<Pix, 5>(p, n, cov, s); break;
    case 7: BlendSamples<Pix, 7>(p, n, cov, s); break;
    case 8: BlendSamples<Pix, 8>(p, n, cov, s); break;
    case 9: BlendSamples<Pix, 9>(p, n, cov, s); break;
    case 10: BlendSamples<Pix, 10>(p, n, cov, s); break;
    default: BlendSamples<Pix, 0>(p, n, cov, s); break;
    }
}

template <typename Pix>
Pix* PixelAt(const RasterTarget& t, int32_t x, int32_t y) {
    return reinterpret_cast<Pix*>(static_cast<uint8_t*>(t.base) + std::ptrdiff_t(y - t.bounds.top) * t.rowBytes +
                                  std::ptrdiff_t(x - t.bounds.left) * std::ptrdiff_t(sizeof(Pix)));
}

template <typename Pix>
inline void FillRun(Pix* p, int32_t n, const Pix& color) {
    if constexpr (std::is_same_v<Pix, PixelFloat>) std::fill(p, p + n, color);
    else FillPixels(p, n, color);
}

// Mode 0 of an opaque colour.  Over an opaque 32-bit pixel the mode's
// alphas sum to 255, so its two weights depend on the coverage alone and
// are worked out once a span; other pixels take the general form.
template <typename Pix>
void BlendOpaqueOver(Pix* p, int32_t n, int32_t cov, Pix s) {
    if constexpr (!std::is_same_v<Pix, uint32_t>) {
        BlendSpan<Pix, 0>(p, n, cov, s);
    } else {
        const uint32_t a = (uint32_t(cov) * 255 + 0x8000) >> 16;
        if (a >= 255) {
            FillPixels(p, n, s);
            return;
        }
        const uint32_t ws = (a << 16) / 255u, wd = ((255 - a) << 16) / 255u;
        const uint32_t sb = ws * Ch32(s, 0) + 0x8000, sg = ws * Ch32(s, 1) + 0x8000, sr = ws * Ch32(s, 2) + 0x8000;
        for (int32_t i = 0; i < n; ++i) {
            const uint32_t d = p[i];
            if ((d >> 24) != 255) {
                p[i] = Transfer32<0>(uint32_t(cov), s, d);
                continue;
            }
            p[i] = Make32(255, (wd * Ch32(d, 2) + sr) >> 16, (wd * Ch32(d, 1) + sg) >> 16, (wd * Ch32(d, 0) + sb) >> 16);
        }
    }
}

// A run of edge pixels of the same, each with its own coverage (taken from
// 0x10000 when Invert; a pixel of coverage 0 is left alone).
template <bool Invert>
[[gnu::always_inline]] inline void BlendOpaqueOverRun(uint32_t* p, int32_t n, const int32_t* cover, uint32_t s) {
#if defined(__SSE4_1__)
    const __m128i sv = _mm_cvtepu8_epi32(_mm_cvtsi32_si128(int32_t(s)));
#endif
    for (int32_t i = 0; i < n; ++i) {
        const int32_t cov = Invert ? 0x10000 - cover[i] : cover[i];
        if (cov == 0) continue;
        const uint32_t d = p[i], a = (uint32_t(cov) * 255 + 0x8000) >> 16;
        if (cov >= 0x10000 || a >= 255) {
            p[i] = s;
        } else if ((d >> 24) != 255) {
            p[i] = Transfer32<0>(uint32_t(cov), s, d);
        } else {
            const uint32_t ws = (a << 16) / 255u, wd = ((255 - a) << 16) / 255u;
#if defined(__SSE4_1__)
            // The three channels' sums as 32-bit lanes (the same integers;
            // the alpha lane's is replaced by 255).
            const __m128i dv = _mm_cvtepu8_epi32(_mm_cvtsi32_si128(int32_t(d)));
            __m128i v = _mm_add_epi32(_mm_mullo_epi32(dv, _mm_set1_epi32(int32_t(wd))),
                                      _mm_mullo_epi32(sv, _mm_set1_epi32(int32_t(ws))));
            v = _mm_srli_epi32(_mm_add_epi32(v, _mm_set1_epi32(0x8000)), 16);
            v = _mm_packus_epi16(_mm_packus_epi32(v, v), v);
            p[i] = uint32_t(_mm_cvtsi128_si32(v)) | 0xFF000000u;
#else
            p[i] = Make32(255, (wd * Ch32(d, 2) + ws * Ch32(s, 2) + 0x8000) >> 16,
                          (wd * Ch32(d, 1) + ws * Ch32(s, 1) + 0x8000) >> 16,
                          (wd * Ch32(d, 0) + ws * Ch32(s, 0) + 0x8000) >> 16);
#endif
        }
    }
}

// The blitter's own type when it is known (the rasterizer, final): its
// spans are then asked without a virtual call.  Mode 0 (over), the common
// one, blends without the switch over modes (Over true).
// The rasterizer hands runs of edge pixels over whole (Scan).
template <typename Pix, bool Over, typename Blitter>
void FillSolidSpans(Blitter& b, const RasterTarget& target, int32_t mode, Pix color, bool opaque) {
    const bool fast = opaque && mode == 0;
    auto put = [&](Pix* p, int32_t len, int32_t cov) {
        if (fast && cov >= 0x10000) FillRun(p, len, color);
        else if (fast) BlendOpaqueOver<Pix>(p, len, cov, color);
        else if constexpr (Over) BlendSpan<Pix, 0>(p, len, cov, color);
        else BlendSpanMode<Pix>(mode, p, len, cov, color);
    };
    if constexpr (std::is_same_v<Blitter, CRasterizer>) {
        auto sink = [&](int32_t x, int32_t y, int32_t n, const int32_t* cover, bool invert) {
            Pix* p = PixelAt<Pix>(target, x, y);
            if (!cover) {
                put(p, n, 0x10000);
                return;
            }
            if constexpr (std::is_same_v<Pix, uint32_t>) {
                if (fast) {
                    if (invert) BlendOpaqueOverRun<true>(p, n, cover, color);
                    else BlendOpaqueOverRun<false>(p, n, cover, color);
                    return;
                }
            }
            for (int32_t i = 0; i < n; ++i) {
                const int32_t cov = invert ? 0x10000 - cover[i] : cover[i];
                if (cov != 0) put(p + i, 1, cov);
            }
        };
        b.Scan(sink);
    } else {
        Span s;
        int32_t n;
        while ((n = b.NextSpan(s)) > 0) put(PixelAt<Pix>(target, s.x, s.y), n, s.coverage);
    }
}

template <typename Pix>
void FillSolidAny(BaseBlitter& b, const RasterTarget& target, int32_t mode, Pix color, bool opaque) {
    CRasterizer* r = dynamic_cast<CRasterizer*>(&b);
    if (r && mode == 0) FillSolidSpans<Pix, true>(*r, target, mode, color, opaque);
    else if (r) FillSolidSpans<Pix, false>(*r, target, mode, color, opaque);
    else FillSolidSpans<Pix, false>(b, target, mode, color, opaque);
}

}  // namespace

void FillPixels(uint32_t* p, int32_t n, uint32_t value) {
    int32_t i = 0;
#if defined(__SSE2__)
    const __m128i v = _mm_set1_epi32(int32_t(value));
    for (; i + 8 <= n; i += 8) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), v);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i + 4), v);
    }
    for (; i + 4 <= n; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), v);
#endif
    for (; i < n; ++i) p[i] = value;
}

void FillPixels(uint64_t* p, int32_t n, uint64_t value) {
    int32_t i = 0;
#if defined(__SSE2__)
    const __m128i v = _mm_set1_epi64x(int64_t(value));
    for (; i + 4 <= n; i += 4) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), v);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i + 2), v);
    }
    for (; i + 2 <= n; i += 2) _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), v);
#endif
    for (; i < n; ++i) p[i] = value;
}

uint32_t TransferPixel32(int32_t mode, int32_t cov, uint32_t s, uint32_t d) {
    uint32_t p = d;
    BlendSpanMode<uint32_t>(NormalMode(mode), &p, 1, cov, s);
    return p;
}

uint64_t TransferPixel64(int32_t mode, int32_t cov, uint64_t s, uint64_t d) {
    uint64_t p = d;
    BlendSpanMode<uint64_t>(NormalMode(mode), &p, 1, cov, s);
    return p;
}

PixelFloat TransferPixelFloat(int32_t mode, int32_t cov, const PixelFloat& s, const PixelFloat& d) {
    PixelFloat p = d;
    BlendSpanMode<PixelFloat>(NormalMode(mode), &p, 1, cov, s);
    return p;
}

// ---------------------------------------------------------------- fills

void BaseBlitter::FillCoverage(const RasterTarget& target, int32_t scanMode) {
    Begin(target.bounds, scanMode);
    Span s;
    int32_t n;
    if (CRasterizer* r = dynamic_cast<CRasterizer*>(this)) {
        auto sink = [&](int32_t x, int32_t y, int32_t count, const int32_t* cover, bool invert) {
            uint32_t* p = PixelAt<uint32_t>(target, x, y);
            if (!cover) {
                FillPixels(p, count, 0x10000u);
                return;
            }
            for (int32_t i = 0; i < count; ++i) {
                const int32_t cov = invert ? 0x10000 - cover[i] : cover[i];
                if (cov != 0) p[i] = uint32_t(cov);
            }
        };
        r->Scan(sink);
        return;
    }
    while ((n = NextSpan(s)) > 0) FillPixels(PixelAt<uint32_t>(target, s.x, s.y), n, uint32_t(s.coverage));
}

void BaseBlitter::FillSolid(const RasterTarget& target, int32_t scanMode, uint32_t color, int32_t transferMode,
                            int32_t transferParam) {
    (void)transferParam;  // no mode reads it
    Begin(target.bounds, scanMode);
    const int32_t mode = NormalMode(transferMode);
    const bool opaque = (color >> 24) == 255;
    if (target.depth == 3) FillSolidAny<PixelFloat>(*this, target, mode, Pixel32ToFloat(color), opaque);
    else if (target.depth == 2) FillSolidAny<uint64_t>(*this, target, mode, Pixel32To64(color), opaque);
    else FillSolidAny<uint32_t>(*this, target, mode, color, opaque);
}

void BaseBlitter::FillTexture(const RasterTarget& target, int32_t scanMode, BaseTexture& texture, int32_t transferMode,
                              int32_t transferParam) {
    (void)transferParam;  // no mode reads it
    Begin(target.bounds, scanMode);
    const int32_t mode = NormalMode(transferMode);
    // One row of samples, reused by every span.
    const size_t width = size_t(std::max(target.bounds.Width(), 1));
    Span s;
    int32_t n;
    if (target.depth == 3) {
        std::vector<PixelFloat> samples(width);
        while ((n = NextSpan(s)) > 0) {
            texture.SampleSpanFloat(s.x, s.y, n, samples.data());
            BlendSamplesMode<PixelFloat>(mode, PixelAt<PixelFloat>(target, s.x, s.y), n, s.coverage, samples.data());
        }
    } else if (target.depth == 2) {
        std::vector<uint64_t> samples(width);
        while ((n = NextSpan(s)) > 0) {
            texture.SampleSpan64(s.x, s.y, n, samples.data());
            BlendSamplesMode<uint64_t>(mode, PixelAt<uint64_t>(target, s.x, s.y), n, s.coverage, samples.data());
        }
    } else {
        std::vector<uint32_t> samples(width);
        while ((n = NextSpan(s)) > 0) {
            texture.SampleSpan(s.x, s.y, n, samples.data());
            BlendSamplesMode<uint32_t>(mode, PixelAt<uint32_t>(target, s.x, s.y), n, s.coverage, samples.data());
        }
    }
}

// ---------------------------------------------------------------- target operations

void RasterTarget::FillRect(const FixedRect& rect, uint32_t value) {
    const int32_t top = std::max<int32_t>(rect.top >> 16, bounds.top);
    const int32_t bottom = std::min<int32_t>(rect.bottom >> 16, bounds.bottom);
    const int32_t left = std::max<int32_t>(rect.left >> 16, bounds.left);
    const int32_t right = std::min<int32_t>(rect.right >> 16, bounds.right);
    if (left >= right) return;
    for (int32_t y = top; y < bottom; ++y) {
        uint32_t* p = PixelAt<uint32_t>(*this, left, y);
        std::fill(p, p + (right - left), value);
    }
}

void RasterTarget::MakeOpaque() {
    for (int32_t y = bounds.top; y < bounds.bottom; ++y) {
        uint32_t* p = PixelAt<uint32_t>(*this, bounds.left, y);
        for (int32_t x = 0; x < bounds.Width(); ++x)
            if ((p[x] >> 24) == 0 && (p[x] & 0xFFFFFF) != 0) p[x] |= 0xFF000000u;
    }
}

void RasterTarget::Premultiply() {
    for (int32_t y = bounds.top; y < bounds.bottom; ++y) {
        uint32_t* p = PixelAt<uint32_t>(*this, bounds.left, y);
        for (int32_t x = 0; x < bounds.Width(); ++x) {
            const uint32_t v = p[x], a = v >> 24;
            const uint32_t r = (((v >> 16) & 0xFF) * a + 255) >> 8;
            const uint32_t g = (((v >> 8) & 0xFF) * a + 255) >> 8;
            const uint32_t b = ((v & 0xFF) * a + 255) >> 8;
            p[x] = (r << 16) | (g << 8) | b;
        }
    }
}

void InitRasterTarget(RasterTarget& target, XIImage& image) {
    target.base = image.GetBaseAddress();
    target.rowBytes = image.GetRowBytes();
    target.bounds = MakeRect(0, 0, int16_t(image.GetHeight()), int16_t(image.GetWidth()));
}

void DrawPointHandle(Fixed x, Fixed y, bool selected, uint32_t color, const RasterTarget& target) {
    const int32_t X = (x + 0x8000) >> 16, Y = (y + 0x8000) >> 16;
    constexpr uint32_t kGrey = 0xFF808080u;
    auto put = [&](int32_t px, int32_t py, uint32_t v) {
        if (px < target.bounds.left || px >= target.bounds.right || py < target.bounds.top || py >= target.bounds.bottom)
            return;
        *PixelAt<uint32_t>(target, px, py) = v;
    };
    // A square outline from (X + lo, Y + lo) to (X + hi, Y + hi) inclusive.
    auto frame = [&](int32_t lo, int32_t hi, uint32_t v) {
        for (int32_t i = lo; i <= hi; ++i) {
            put(X + i, Y + lo, v);
            put(X + i, Y + hi, v);
        }
        for (int32_t j = lo + 1; j < hi; ++j) {
            put(X + lo, Y + j, v);
            put(X + hi, Y + j, v);
        }
    };
    if (!selected) {
        frame(-4, 3, color);
        frame(-3, 2, kGrey);
    } else {
        frame(-5, 4, kGrey);
        for (int32_t j = -4; j <= 3; ++j)
            for (int32_t i = -4; i <= 3; ++i) put(X + i, Y + j, color);
    }
}

KIV_END_DEPTH
