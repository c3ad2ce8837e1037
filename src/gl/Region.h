// Pixel areas: Region, an integer rectangle with a validity flag, and
// Region3d, a float box with a validity flag that collects points.  The
// rectangle is half-open (x <= px < x + width).  A Region built from a size is
// valid exactly when both sizes are non-zero; an empty or unset area is
// carried by the flag, and no operation fails.
#pragma once
#include <iosfwd>

#include "common/KIV7_AVX.h"
#include "gl/Vector.h"

namespace OGL_KIV7_AVX {

class KIV7_AVX_API Region {
public:
    int x = 0;
    int y = 0;
    unsigned width = 0;
    unsigned height = 0;
    bool valid = false;

    Region() = default;
    Region(unsigned w, unsigned h) : width(w), height(h), valid(w != 0 && h != 0) {}
    Region(int x_, int y_, unsigned w, unsigned h) : x(x_), y(y_), width(w), height(h), valid(w != 0 && h != 0) {}

    int XOrigin() const { return x; }
    int YOrigin() const { return y; }
    unsigned Width() const { return width; }
    unsigned Height() const { return height; }
    bool IsValid() const { return valid; }
    int XEnd() const { return x + static_cast<int>(width); }
    int YEnd() const { return y + static_cast<int>(height); }

    unsigned char operator==(const Region& b) const {
        return x == b.x && y == b.y && width == b.width && height == b.height && valid == b.valid;
    }
    unsigned char operator!=(const Region& b) const { return !(*this == b); }

    Region operator&(const Region& b) const;
    Region operator|(const Region& b) const;
    Region operator|(const p2f& p) const;
    Region operator|=(const Region& b) { return *this = *this | b; }
    Region operator|=(const p2f& p) { return *this = *this | p; }
    Region operator&=(const Region& b) { return *this = *this & b; }

    bool IsInRange(const p2f& p) const;
    // Grows by dx, dy on each side; a shrink beyond half the size clamps the
    // size at 0 and leaves the region invalid.
    Region Grow(int dx, int dy) const;
    Region Flip(int h) const;
    Region Offset(int dx, int dy) const;
    Region Scale(float sx, float sy) const;
};

class KIV7_AVX_API Region3d {
public:
    Region3d() = default;
    Region3d(const p3f& min, const p3f& max) : fMinimum(min), fMaximum(max), fValid(true) {}

    const p3f& GetMinimum() const { return fMinimum; }
    const p3f& GetMaximum() const { return fMaximum; }
    bool IsValid() const { return fValid; }
    void Reset() { fValid = false; }

    Region3d operator&(const Region3d& b) const;
    Region3d operator|(const p3f& p) const;
    Region3d operator|(const Region3d& b) const;
    Region3d operator|=(const p3f& p) { return *this = *this | p; }
    Region3d operator|=(const Region3d& b) { return *this = *this | b; }
    Region3d Grow(const p3f& d) const;
    operator Region() const;

private:
    p3f fMinimum;
    p3f fMaximum;
    bool fValid = false;
};

KIV7_AVX_API std::ostream& operator<<(std::ostream& os, const Region& r);
KIV7_AVX_API std::ostream& operator<<(std::ostream& os, const Region3d& r);

}  // namespace OGL_KIV7_AVX
