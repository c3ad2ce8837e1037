/*
 * Combines and transforms integer rectangles (Region) and floating-point boxes (Region3d). An
 * invalid operand acts as the empty set: a union returns the other operand, an intersection gives
 * an invalid result, and the transforms hand it back unchanged. Rectangles are half-open, with the
 * end edge outside, while boxes include their maximum. Most rectangle results are worked out as
 * edges in 64 bits and turned back into origin and size by FromEdges.
 */
#include "gl/Region.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>

namespace OGL_KIV7_AVX {

namespace {

// A region of the given edges; valid when both sizes are non-zero.
Region FromEdges(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    // The edges must be in order, as a negative difference would wrap to a huge unsigned size.
    return Region(static_cast<int>(x0), static_cast<int>(y0), static_cast<unsigned>(x1 - x0),
                  static_cast<unsigned>(y1 - y0));
}

}  // namespace

Region Region::operator&(const Region& b) const {
    if (!valid || !b.valid) return Region();
    int64_t x0 = x > b.x ? x : b.x;
    // Widened before adding: 2000000000 + 1000000000 does not fit in an int.
    int64_t x1 = std::min<int64_t>(int64_t(x) + width, int64_t(b.x) + b.width);
    // Rectangles that merely touch share nothing: 0 to 10 and 10 to 20 give x0 = x1 = 10.
    if (x0 >= x1) return Region();
    int64_t y0 = y > b.y ? y : b.y;
    int64_t y1 = std::min<int64_t>(int64_t(y) + height, int64_t(b.y) + b.height);
    if (y0 >= y1) return Region();
    return FromEdges(x0, y0, x1, y1);
}

Region Region::operator|(const Region& b) const {
    if (!b.valid) return *this;
    if (!valid) return b;
    int64_t x0 = x < b.x ? x : b.x;
    int64_t y0 = y < b.y ? y : b.y;
    int64_t x1 = std::max<int64_t>(int64_t(x) + width, int64_t(b.x) + b.width);
    int64_t y1 = std::max<int64_t>(int64_t(y) + height, int64_t(b.y) + b.height);
    Region r = FromEdges(x0, y0, x1, y1);
    // Set by hand because uniting regions of zero size, such as those begun from a point, can give
    // zero size again, which FromEdges would leave invalid.
    r.valid = true;
    return r;
}

// Grows a bounding rectangle point by point. The first point fixes the origin and makes the region
// valid despite its lack of size; (2, 3) followed by (7, 9) gives origin 2,3 and size 5,6.
Region Region::operator|(const p2f& p) const {
    Region r;
    if (!valid) {
        r.x = static_cast<int>(p.x);
        r.y = static_cast<int>(p.y);
        r.valid = true;
        return r;
    }
    float mx = float(x) < p.x ? float(x) : p.x;
    float my = float(y) < p.y ? float(y) : p.y;
    float ex = float(XEnd()) > p.x ? float(XEnd()) : p.x;
    float ey = float(YEnd()) > p.y ? float(YEnd()) : p.y;
    r.x = static_cast<int>(mx);
    r.y = static_cast<int>(my);
    r.width = static_cast<unsigned>(ex - mx);
    r.height = static_cast<unsigned>(ey - my);
    r.valid = true;
    return r;
}

bool Region::IsInRange(const p2f& p) const {
    if (!valid) return false;
    // The end edges are excluded, so a point on the border of two adjoining regions belongs to one
    // of them. Coordinates that are not numbers fail the comparisons.
    return float(x) <= p.x && p.x < float(XEnd()) && float(y) <= p.y && p.y < float(YEnd());
}

Region Region::Grow(int dx, int dy) const {
    if (!valid) return *this;
    // Both sides move, hence twice dx. Shrinking stops at 0: width 10 with dx = -6 would give -2,
    // which the cast would turn into a huge size.
    int64_t w = int64_t(width) + 2 * int64_t(dx);
    int64_t h = int64_t(height) + 2 * int64_t(dy);
    return Region(x - dx, y - dy, static_cast<unsigned>(w > 0 ? w : 0), static_cast<unsigned>(h > 0 ? h : 0));
}

Region Region::Flip(int h) const {
    if (!valid) return *this;
    // Mirrors within a height of h: y = 10, height 20 and h = 100 give 70, and a second flip gives
    // 10 again.
    return Region(x, h - y - static_cast<int>(height), width, height);
}

Region Region::Offset(int dx, int dy) const {
    if (!valid) return *this;
    return Region(x + dx, y + dy, width, height);
}

Region Region::Scale(float sx, float sy) const {
    if (!valid) return *this;
    // Edges are scaled instead of sizes, so adjoining regions still adjoin: 0 to 3 and 3 to 6 at
    // 0.5 become 0 to 1 and 1 to 3.
    int64_t x0 = static_cast<int64_t>(std::floor(float(x) * sx));
    int64_t y0 = static_cast<int64_t>(std::floor(float(y) * sy));
    int64_t x1 = static_cast<int64_t>(std::floor(float(XEnd()) * sx));
    int64_t y1 = static_cast<int64_t>(std::floor(float(YEnd()) * sy));
    return FromEdges(x0, y0, x1, y1);
}

Region3d Region3d::operator&(const Region3d& b) const {
    if (!fValid || !b.fValid) return Region3d();
    p3f lo = fMinimum.maximum(b.fMinimum);
    p3f hi = fMaximum.minimum(b.fMaximum);
    // Equality passes, so boxes that touch give a box of zero thickness, unlike rectangles.
    if (lo.x > hi.x || lo.y > hi.y || lo.z > hi.z) return Region3d();
    return Region3d(lo, hi);
}

Region3d Region3d::operator|(const p3f& p) const {
    if (!fValid) return Region3d(p, p);
    return Region3d(fMinimum.minimum(p), fMaximum.maximum(p));
}

Region3d Region3d::operator|(const Region3d& b) const {
    if (!fValid) return b;
    if (!b.fValid) return *this;
    return Region3d(fMinimum.minimum(b.fMinimum), fMaximum.maximum(b.fMaximum));
}

Region3d Region3d::Grow(const p3f& d) const {
    if (!fValid) return *this;
    // Adding and subtracting d makes its sign irrelevant: 0 to 10 with -2 becomes -2 to 12, so
    // this cannot shrink a box as Region::Grow can.
    return *this | (fMinimum + d) | (fMinimum - d) | (fMaximum + d) | (fMaximum - d);
}

Region3d::operator Region() const {
    if (!fValid) return Region();
    // Rounds outwards so the rectangle covers the box: 0.2 to 2.5 becomes 0 to 3. The z range is
    // dropped.
    int64_t x0 = static_cast<int64_t>(std::floor(fMinimum.x));
    int64_t y0 = static_cast<int64_t>(std::floor(fMinimum.y));
    int64_t x1 = static_cast<int64_t>(std::ceil(fMaximum.x));
    int64_t y1 = static_cast<int64_t>(std::ceil(fMaximum.y));
    return FromEdges(x0, y0, x1, y1);
}

std::ostream& operator<<(std::ostream& os, const Region& r) {
    return os << r.x << "," << r.y << " " << r.width << "," << r.height;
}

std::ostream& operator<<(std::ostream& os, const Region3d& r) {
    const p3f& a = r.GetMinimum();
    const p3f& b = r.GetMaximum();
    // The trailing 1 or 0 is the validity, which the Region output above leaves out.
    return os << "(" << a.x << "," << a.y << "," << a.z << ")" << " " << "(" << b.x << "," << b.y << "," << b.z
              << ")" << " " << (r.IsValid() ? 1 : 0);
}

}  // namespace OGL_KIV7_AVX
