// Integer rectangle of the pixel worlds: top, left, bottom, right as signed
// 16-bit values; bottom and right are exclusive.  The same at both depths.
#pragma once
#include <algorithm>
#include <cstdint>

struct Rect {
    int16_t top = 0;
    int16_t left = 0;
    int16_t bottom = 0;
    int16_t right = 0;

    constexpr int32_t Width() const { return int32_t(right) - int32_t(left); }
    constexpr int32_t Height() const { return int32_t(bottom) - int32_t(top); }
    constexpr bool IsEmpty() const { return bottom <= top || right <= left; }

    // out = the overlap of this rectangle and other (larger tops and lefts,
    // smaller bottoms and rights); true when the overlap is not empty.  out may
    // be this rectangle or other.
    constexpr bool Intersect(const Rect& other, Rect& out) const {
        Rect r;
        r.top = std::max(top, other.top);
        r.left = std::max(left, other.left);
        r.bottom = std::min(bottom, other.bottom);
        r.right = std::min(right, other.right);
        out = r;
        return !r.IsEmpty();
    }

    friend constexpr bool operator==(const Rect& a, const Rect& b) {
        return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
    }
};
static_assert(sizeof(Rect) == 8);

// A rectangle from its four edges.
constexpr Rect MakeRect(int16_t top, int16_t left, int16_t bottom, int16_t right) {
    Rect r;
    r.top = top;
    r.left = left;
    r.bottom = bottom;
    r.right = right;
    return r;
}
