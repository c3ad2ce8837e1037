#include "vector/VectorShape.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

KIV_BEGIN_DEPTH

namespace {

// Flattening tolerance in pixels.
constexpr double kFlatness = 1.0 / 256.0;
constexpr int32_t kMaxPieces = 4096;

void Compose(VectorMapping& m, const VectorMapping& o) {
    VectorMapping r;
    r.a = o.a * m.a + o.c * m.b;
    r.b = o.b * m.a + o.d * m.b;
    r.c = o.a * m.c + o.c * m.d;
    r.d = o.b * m.c + o.d * m.d;
    r.tx = o.a * m.tx + o.c * m.ty + o.tx;
    r.ty = o.b * m.tx + o.d * m.ty + o.ty;
    m = r;
}

void FlattenCubic(const VectorPoint& p0, const VectorPoint& p1, const VectorPoint& p2, const VectorPoint& p3,
                  std::vector<VectorLine>& out) {
    // The second difference bounds how far a chord of 1/n of the curve
    // strays from it: at most 3/4 x L / n^2.
    const double l1 = std::hypot(p0.x - 2.0 * p1.x + p2.x, p0.y - 2.0 * p1.y + p2.y);
    const double l2 = std::hypot(p1.x - 2.0 * p2.x + p3.x, p1.y - 2.0 * p2.y + p3.y);
    const double lmax = std::max(l1, l2);
    int32_t n = 1;
    if (lmax > 0.0 && std::isfinite(lmax))
        n = int32_t(std::min<double>(kMaxPieces, std::max(1.0, std::ceil(std::sqrt(0.75 * lmax / kFlatness)))));
    VectorPoint prev = p0;
    for (int32_t i = 1; i <= n; ++i) {
        VectorPoint q;
        if (i == n) {
            q = p3;
        } else {
            const double t = double(i) / n;
            const double u = 1.0 - t;
            const double b0 = u * u * u, b1 = 3.0 * u * u * t, b2 = 3.0 * u * t * t, b3 = t * t * t;
            q = {b0 * p0.x + b1 * p1.x + b2 * p2.x + b3 * p3.x, b0 * p0.y + b1 * p1.y + b2 * p2.y + b3 * p3.y};
        }
        out.push_back({prev.x, prev.y, q.x, q.y});
        prev = q;
    }
}

// Adds the signed area of a line piece lying within one row and within
// columns 0..width to the cells (cell x at acc[x]; acc holds width + 2).
void DepositPiece(double* acc, double xs, double xe, double d) {
    const double x0 = std::min(xs, xe);
    const double x1 = std::max(xs, xe);
    const double x0floor = std::floor(x0);
    const int32_t x0i = int32_t(x0floor);
    const double x1ceil = std::ceil(x1);
    const int32_t x1i = int32_t(x1ceil);
    if (x1i <= x0i + 1) {
        const double xmf = 0.5 * (xs + xe) - x0floor;
        acc[x0i] += d - d * xmf;
        acc[x0i + 1] += d * xmf;
        return;
    }
    const double s = 1.0 / (x1 - x0);
    const double x0f = x0 - x0floor;
    const double a0 = 0.5 * s * (1.0 - x0f) * (1.0 - x0f);
    const double x1f = x1 - x1ceil + 1.0;
    const double am = 0.5 * s * x1f * x1f;
    acc[x0i] += d * a0;
    if (x1i == x0i + 2) {
        acc[x0i + 1] += d * (1.0 - a0 - am);
    } else {
        const double a1 = s * (1.5 - x0f);
        acc[x0i + 1] += d * (a1 - a0);
        for (int32_t xi = x0i + 2; xi < x1i - 1; ++xi) acc[xi] += d * s;
        const double a2 = a1 + double(x1i - x0i - 3) * s;
        acc[x1i - 1] += d * (1.0 - a2 - am);
    }
    acc[x1i] += d * am;
}

void AccumulateLine(double* acc, int32_t width, int32_t y, const VectorLine& l) {
    if (l.y0 == l.y1) return;
    const bool down = l.y0 < l.y1;
    const double dir = down ? 1.0 : -1.0;
    const double ya = down ? l.y0 : l.y1, yb = down ? l.y1 : l.y0;
    const double xa = down ? l.x0 : l.x1, xb = down ? l.x1 : l.x0;
    const double top = std::max(ya, double(y));
    const double bottom = std::min(yb, double(y) + 1.0);
    if (top >= bottom) return;
    const double slope = (xb - xa) / (yb - ya);
    const double xt = xa + (top - ya) * slope;
    const double xbt = xa + (bottom - ya) * slope;
    // Split at the columns 0 and width: area left of the row goes to cell 0,
    // area right of it is not needed.
    double ts[4] = {0.0, 1.0, 1.0, 1.0};
    int32_t n = 1;
    const double w = double(width);
    if (xt != xbt) {
        for (const double edge : {0.0, w}) {
            const double t = (edge - xt) / (xbt - xt);
            if (t > 0.0 && t < 1.0) ts[n++] = t;
        }
    }
    if (n == 3 && ts[1] > ts[2]) std::swap(ts[1], ts[2]);
    ts[n] = 1.0;
    const double dy = bottom - top;
    for (int32_t i = 0; i < n; ++i) {
        const double t0 = ts[i], t1 = ts[i + 1];
        if (t1 <= t0) continue;
        const double d = dir * dy * (t1 - t0);
        const double xs = xt + (xbt - xt) * t0;
        const double xe = xt + (xbt - xt) * t1;
        const double xm = 0.5 * (xs + xe);
        if (xm <= 0.0) acc[0] += d;
        else if (xm < w) DepositPiece(acc, std::clamp(xs, 0.0, w), std::clamp(xe, 0.0, w), d);
    }
}

double SegmentDistanceSquared(const VectorLine& l, double x, double y) {
    const double dx = l.x1 - l.x0, dy = l.y1 - l.y0;
    const double len2 = dx * dx + dy * dy;
    double t = len2 > 0.0 ? ((x - l.x0) * dx + (y - l.y0) * dy) / len2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    const double ex = l.x0 + t * dx - x, ey = l.y0 + t * dy - y;
    return ex * ex + ey * ey;
}

}  // namespace

VFixed DoubleToFixed(double v) {
    const double f = std::floor(v * 65536.0 + 0.5);
    return VFixed(std::clamp(f, double(INT32_MIN), double(INT32_MAX)));
}

void ResetMapping(VectorMapping& m) { m = VectorMapping{}; }

void MoveMapping(VectorMapping& m, double dx, double dy) {
    m.tx += dx;
    m.ty += dy;
}

void ScaleMappingAbout(VectorMapping& m, double sx, double sy, double cx, double cy) {
    Compose(m, VectorMapping{sx, 0.0, 0.0, sy, cx - sx * cx, cy - sy * cy});
}

void RotateMappingAbout(VectorMapping& m, VFixed angle, double cx, double cy) {
    const double r = FixedToDouble(angle) * 3.14159265358979323846 / 180.0;
    const double c = std::cos(r), s = std::sin(r);
    Compose(m, VectorMapping{c, s, -s, c, cx - c * cx + s * cy, cy - s * cx - c * cy});
}

void PathContour::CubicTo(VFixed c1x, VFixed c1y, VFixed c2x, VFixed c2y, VFixed ex, VFixed ey) {
    points.push_back({FixedToDouble(c1x), FixedToDouble(c1y)});
    points.push_back({FixedToDouble(c2x), FixedToDouble(c2y)});
    points.push_back({FixedToDouble(ex), FixedToDouble(ey)});
}

PathContour& VectorPath::MoveTo(VFixed x, VFixed y, bool flag) {
    (void)flag;
    fContours.emplace_back();
    fContours.back().start = {FixedToDouble(x), FixedToDouble(y)};
    return fContours.back();
}

std::unique_ptr<VectorShape> NewShapeFromPath(const VectorPath& path) {
    auto data = std::make_shared<ContourData>();
    data->contours = path.Contours();
    return std::make_unique<VectorShape>(std::move(data));
}

void VectorShape::Transform(const VectorMapping& m) {
    if (!fData) return;
    if (fData.use_count() > 1) fData = std::make_shared<ContourData>(*fData);
    for (PathContour& c : fData->contours) {
        c.start = m.Apply(c.start);
        for (VectorPoint& p : c.points) p = m.Apply(p);
    }
}

VectorBounds VectorShape::Bounds() const {
    VectorBounds b;
    if (!fData) return b;
    bool any = false;
    auto add = [&](const VectorPoint& p) {
        if (!any) {
            b = {p.x, p.y, p.x, p.y};
            any = true;
            return;
        }
        b.left = std::min(b.left, p.x);
        b.right = std::max(b.right, p.x);
        b.top = std::min(b.top, p.y);
        b.bottom = std::max(b.bottom, p.y);
    };
    for (const PathContour& c : fData->contours) {
        add(c.start);
        for (const VectorPoint& p : c.points) add(p);
    }
    return b;
}

std::vector<VectorLine> VectorShape::Flatten() const {
    std::vector<VectorLine> out;
    if (!fData) return out;
    for (const PathContour& c : fData->contours) {
        VectorPoint prev = c.start;
        for (size_t i = 0; i + 2 < c.points.size(); i += 3) {
            FlattenCubic(prev, c.points[i], c.points[i + 1], c.points[i + 2], out);
            prev = c.points[i + 2];
        }
        // Every contour is filled closed.
        if (prev.x != c.start.x || prev.y != c.start.y) out.push_back({prev.x, prev.y, c.start.x, c.start.y});
    }
    return out;
}

void RenderCoverageRow(const std::vector<VectorLine>& lines, int32_t fillType, int32_t y, int32_t count,
                       int32_t* coverage, std::vector<double>& acc) {
    if (count <= 0) return;
    acc.assign(size_t(count) + 2, 0.0);
    for (const VectorLine& l : lines) AccumulateLine(acc.data(), count, y, l);
    ResolveCoverage(acc, fillType, count, coverage);
}

void ResolveCoverage(const std::vector<double>& acc, int32_t fillType, int32_t count, int32_t* coverage) {
    double sum = 0.0;
    for (int32_t x = 0; x < count; ++x) {
        sum += acc[size_t(x)];
        double v = std::fabs(sum);
        if (fillType == 1) {
            v = std::fmod(v, 2.0);
            if (v > 1.0) v = 2.0 - v;
        } else {
            v = std::min(v, 1.0);
        }
        coverage[x] = int32_t(std::floor(v * 65536.0 + 0.5));
    }
}

EdgeList::EdgeList(const ContourData& data, const VectorMapping* mapping, int32_t mode) : fMode(mode) {
    VectorShape shape(std::make_shared<ContourData>(data));
    if (mapping && !mapping->IsIdentity()) shape.Transform(*mapping);
    fLines = shape.Flatten();
    if (fLines.empty()) return;
    double top = fLines[0].y0, bottom = top, left = fLines[0].x0, right = left;
    for (const VectorLine& l : fLines) {
        top = std::min({top, l.y0, l.y1});
        bottom = std::max({bottom, l.y0, l.y1});
        left = std::min({left, l.x0, l.x1});
        right = std::max({right, l.x0, l.x1});
    }
    fBounds = {std::floor(left), std::floor(top), std::ceil(right), std::ceil(bottom)};
    // Rows are indexed within a sane range; lines beyond it still count for
    // coverage and distance through the first and last row.
    constexpr double kLimit = 1 << 24;
    fTop = int32_t(std::clamp(fBounds.top, -kLimit, kLimit));
    const int32_t last = int32_t(std::clamp(fBounds.bottom, -kLimit, kLimit));
    const int32_t rows = std::min(last - fTop + 1, 1 << 16);
    std::vector<int32_t> counts(size_t(rows) + 1, 0);
    auto span = [&](const VectorLine& l, int32_t& r0, int32_t& r1) {
        const double ymin = std::min(l.y0, l.y1), ymax = std::max(l.y0, l.y1);
        r0 = std::clamp(int32_t(std::clamp(std::floor(ymin), -kLimit, kLimit)) - fTop, 0, rows - 1);
        r1 = std::clamp(int32_t(std::clamp(std::floor(ymax), -kLimit, kLimit)) - fTop, r0, rows - 1);
    };
    for (const VectorLine& l : fLines) {
        int32_t r0, r1;
        span(l, r0, r1);
        for (int32_t r = r0; r <= r1; ++r) ++counts[size_t(r) + 1];
    }
    for (int32_t r = 0; r < rows; ++r) counts[size_t(r) + 1] += counts[size_t(r)];
    fRowStart = counts;
    fRowLines.resize(size_t(counts[size_t(rows)]));
    fLineRow.resize(fLines.size());
    for (int32_t i = 0; i < int32_t(fLines.size()); ++i) {
        int32_t r0, r1;
        span(fLines[size_t(i)], r0, r1);
        fLineRow[size_t(i)] = r0;
        for (int32_t r = r0; r <= r1; ++r) fRowLines[size_t(counts[size_t(r)]++)] = i;
    }
}

int32_t EdgeList::GetBounds(VectorBounds& bounds) const {
    bounds = fBounds;
    return fLines.empty() ? 0 : 1;
}

void EdgeList::LinesNear(double y, double reach, std::vector<int32_t>& out) const {
    out.clear();
    if (fLines.empty()) return;
    const int32_t rows = int32_t(fRowStart.size()) - 1;
    const int32_t r0 = int32_t(std::clamp(std::floor(y - reach) - fTop, 0.0, double(rows - 1)));
    const int32_t r1 = int32_t(std::clamp(std::floor(y + reach) - fTop, 0.0, double(rows - 1)));
    for (int32_t r = r0; r <= r1; ++r) {
        for (int32_t k = fRowStart[size_t(r)]; k < fRowStart[size_t(r) + 1]; ++k) {
            const int32_t i = fRowLines[size_t(k)];
            // A line is listed in every row it touches: take it once.
            if (r == r0 || fLineRow[size_t(i)] == r) out.push_back(i);
        }
    }
}

double EdgeList::DistanceWithin(double x, double y, double limit, const std::vector<int32_t>& lines) const {
    if (!(limit > 0.0)) return limit;
    double best2 = limit * limit;
    for (const int32_t i : lines) {
        const VectorLine& l = fLines[size_t(i)];
        // Skip lines whose box is farther than the best so far.
        const double bx = std::max({std::min(l.x0, l.x1) - x, x - std::max(l.x0, l.x1), 0.0});
        const double by = std::max({std::min(l.y0, l.y1) - y, y - std::max(l.y0, l.y1), 0.0});
        if (bx * bx + by * by >= best2) continue;
        best2 = std::min(best2, SegmentDistanceSquared(l, x, y));
    }
    return std::sqrt(best2);
}

double EdgeList::DistanceWithin(double x, double y, double limit) const {
    std::vector<int32_t> lines;
    LinesNear(y, limit, lines);
    return DistanceWithin(x, y, limit, lines);
}

VFixed EdgeList::Distance(VFixed x, VFixed y) const {
    if (fLines.empty()) return INT32_MAX;
    const double px = FixedToDouble(x), py = FixedToDouble(y);
    double best2 = INFINITY;
    for (const VectorLine& l : fLines) best2 = std::min(best2, SegmentDistanceSquared(l, px, py));
    return DoubleToFixed(std::sqrt(best2));
}

void EdgeList::CoverageRow(int32_t y, int32_t count, int32_t* coverage, std::vector<double>& acc) const {
    if (fLines.empty()) {
        std::fill(coverage, coverage + std::max(count, 0), 0);
        return;
    }
    const int32_t rows = int32_t(fRowStart.size()) - 1;
    const int32_t r = y - fTop;
    if (r < 0 || count <= 0) {
        std::fill(coverage, coverage + std::max(count, 0), 0);
        return;
    }
    if (r >= rows - 1) {
        // The last indexed row also holds what lies beyond it.
        RenderCoverageRow(fLines, fMode, y, count, coverage, acc);
        return;
    }
    acc.assign(size_t(count) + 2, 0.0);
    for (int32_t k = fRowStart[size_t(r)]; k < fRowStart[size_t(r) + 1]; ++k)
        AccumulateLine(acc.data(), count, y, fLines[size_t(fRowLines[size_t(k)])]);
    ResolveCoverage(acc, fMode, count, coverage);
}

KIV_END_DEPTH
