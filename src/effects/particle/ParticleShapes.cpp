#include "effects/particle/ParticleShapes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "XPlatform/Classes/PixelOps.h"
#include "XPlatform/Classes/XGWorld.h"
#include "helpers/ParticleGeometry.h"

KIV_BEGIN_DEPTH

namespace {

constexpr double kLineRange = 16777216.0;  // end points beyond +-2^24 draw nothing

// The integer error walk of the line drawers, in closed form, so a line is
// cut to the clip before it is stepped and still puts its pixels exactly
// where the full walk would.  A walk of `major` A and `minor` B (A >= B)
// takes one major step per pixel and a minor step before it whenever the
// error is >= 0; the error starts at e0, loses 2A on a minor step and gains
// 2B on every step.  MinorSteps(j) is the number of minor steps taken before
// pixel j (pixel 0 is where the walk starts).
class ErrorWalk {
public:
    ErrorWalk(int64_t major, int64_t minor, int64_t e0) : fA(major), fB(minor), fE0(e0) {
        // While the error sits at 2B or above, every step is a minor one and
        // the error falls by 2(A - B); from then on it stays in [2B - 2A, 2B).
        if (fA == fB && e0 >= 0) {
            fTransient = std::numeric_limits<int64_t>::max();  // a diagonal: a minor step with every step
            fSettled = e0;
        } else if (e0 >= 2 * fB && fA > fB) {
            fTransient = (e0 - 2 * fB) / (2 * (fA - fB)) + 1;
            fSettled = e0 - 2 * (fA - fB) * fTransient;
        } else {
            fTransient = 0;
            fSettled = e0;
        }
    }
    // The walk from pixel j on, one pixel at a time: Minor() the minor steps
    // before the current pixel, Next() moves to the following one.
    struct Cursor {
        int64_t minor, error, twoA, twoB;
        int64_t Minor() const { return minor; }
        void Next() {
            if (error >= 0) ++minor, error -= twoA;
            error += twoB;
        }
    };
    Cursor At(int64_t j) const {
        const int64_t m = MinorSteps(j);
        return Cursor{m, fE0 + 2 * fB * j - 2 * fA * m, 2 * fA, 2 * fB};
    }
    int64_t MinorSteps(int64_t j) const {
        if (j <= fTransient) return j;
        const int64_t k = j - fTransient;
        return fTransient + FloorDiv(fSettled + 2 * fB * k + 2 * fA - 2 * fB, 2 * fA);
    }

private:
    static int64_t FloorDiv(int64_t n, int64_t d) { return n >= 0 ? n / d : -((-n + d - 1) / d); }
    int64_t fA, fB, fE0, fTransient, fSettled;
};

// The clip held to the world's pixels: callers pass clips inside the world,
// and a larger one must not lead a walk past its rows.
Rect WorldClip(const Rect& clip, const XGWorld& target) {
    Rect r{0, 0, 0, 0};
    if (!target.HasPixels()) return r;
    clip.Intersect(target.GetBounds(), r);
    return r;
}

int32_t Sign(int64_t v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

bool IntLineInRange(const IntLine& l) {
    auto in = [](int32_t v) { return std::abs(int64_t(v)) <= int64_t(kLineRange); };
    return in(l.x0) && in(l.y0) && in(l.x1) && in(l.y1);
}

bool FloatLineInRange(const FloatLine& l) {
    auto in = [](double v) { return std::isfinite(v) && std::fabs(v) <= kLineRange; };
    return in(l.x0) && in(l.y0) && in(l.x1) && in(l.y1);
}

// The range of step indices j in [0, last] whose major coordinate start + j
// * step lies in [lo, hi); false when none does.
bool StepsInside(int64_t start, int32_t step, int64_t last, int64_t lo, int64_t hi, int64_t& first, int64_t& end) {
    if (step == 0) {
        if (start < lo || start >= hi) return false;
        first = 0, end = last;
        return true;
    }
    int64_t a, b;  // j range where lo <= start + j step <= hi - 1
    if (step > 0) {
        a = lo - start, b = hi - 1 - start;
    } else {
        a = start - (hi - 1), b = start - lo;
    }
    first = std::max<int64_t>(0, a);
    end = std::min<int64_t>(last, b);
    return first <= end;
}

// Narrows the steps [first, end] of an x-major walk to those whose minor
// coordinate start + MinorSteps(j) step lies in [lo, hi] (the minor steps
// never fall as j grows); false when none does.  Cuts a line that crosses
// many row bands to the rows of one band before it is stepped.
bool MinorInside(const ErrorWalk& walk, int64_t start, int32_t step, int64_t lo, int64_t hi, int64_t& first,
                 int64_t& end) {
    int64_t mLo, mHi;
    if (step > 0) {
        mLo = lo - start, mHi = hi - start;
    } else if (step < 0) {
        mLo = start - hi, mHi = start - lo;
    } else {
        return start >= lo && start <= hi && first <= end;
    }
    // A line whose steps stay inside the rows at either end (every one,
    // mostly) keeps that end without a search.
    int64_t a = first, b = end + 1;  // the first step at or past mLo
    if (first <= end && walk.MinorSteps(first) >= mLo) b = a;
    while (a < b) {
        const int64_t mid = a + (b - a) / 2;
        if (walk.MinorSteps(mid) >= mLo) b = mid;
        else a = mid + 1;
    }
    const int64_t f = a;
    a = first - 1, b = end;  // the last step at or before mHi
    if (first <= end && walk.MinorSteps(end) <= mHi) a = b;
    while (a < b) {
        const int64_t mid = b - (b - a) / 2;
        if (walk.MinorSteps(mid) <= mHi) a = mid;
        else b = mid - 1;
    }
    first = f, end = a;
    return first <= end;
}

Pixel WithAlpha(Pixel c, int32_t alpha) {
    c.a = Channel(alpha);
    return c;
}

void Under(Pixel& pixel, const Pixel& colour, bool fast) {
    Pixel c = colour;
    if (fast) {
        CompositeOverFast(c, pixel);
    } else {
        CompositeOver(c, pixel);
    }
    pixel = c;
}

// The fading walk: pixel j of the full line at (x0 + j sx, y0 + c(j) sy) for
// the x-major form (roles exchanged for the y-major), with k = n - j - c(j)
// Manhattan steps left; plot(x, y, k) for the pixels inside the clip.
template <class Plot>
void WalkFadingLine(const IntLine& l, const Rect& clip, Plot&& plot) {
    const int64_t dx = int64_t(l.x1) - l.x0, dy = int64_t(l.y1) - l.y0;
    const int32_t sx = Sign(dx), sy = Sign(dy);
    const int64_t ax = std::llabs(dx), ay = std::llabs(dy), n = ax + ay;
    const bool xMajor = 2 * ax > 2 * ay;
    const int64_t major = xMajor ? ax : ay, minor = xMajor ? ay : ax;
    const ErrorWalk walk(major, minor, 2 * minor - major);
    int64_t first, end;
    const bool inside = xMajor ? StepsInside(l.x0, sx, major, clip.left, clip.right, first, end) &&
                                     MinorInside(walk, l.y0, sy, clip.top, clip.bottom - 1, first, end)
                               : StepsInside(l.y0, sy, major, clip.top, clip.bottom, first, end);
    if (!inside) return;
    ErrorWalk::Cursor cursor = walk.At(first);
    for (int64_t j = first; j <= end; ++j, cursor.Next()) {
        const int64_t c = cursor.Minor();
        const int64_t x = xMajor ? l.x0 + j * sx : l.x0 + c * sx;
        const int64_t y = xMajor ? l.y0 + c * sy : l.y0 + j * sy;
        if (x < clip.left || x >= clip.right || y < clip.top || y >= clip.bottom) continue;
        plot(int32_t(x), int32_t(y), n - j - c);
    }
}

// The anti-aliased walk shared by the two smooth lines; put(pixel, colour)
// lays one covered pixel.
template <class Put>
bool WalkSmoothLine(const FloatLine& l, const XGWorld& target, const Rect& userClip, const Pixel& colour, Put&& put) {
    if (!FloatLineInRange(l) || !target.HasPixels()) return false;
    const Rect clip = WorldClip(userClip, target);
    float nx = float(l.y1 - l.y0), ny = float(l.x0 - l.x1);
    const float length = std::sqrt(nx * nx + ny * ny);
    const int32_t a = colour.a;
    if (length <= 0.1f) {
        if (l.x0 < 0 || l.y0 < 0) return false;
        const int32_t px = int32_t(l.x0 + 0.5), py = int32_t(l.y0 + 0.5);
        Pixel* p = PixelInRect(px, py, target, clip);
        if (!p) return false;
        const float ex = float(double(px) - l.x0), ey = float(double(py) - l.y0);
        put(*p, WithAlpha(colour, int32_t(float(a) * (1 - (ex * ex + ey * ey)))));
        return true;
    }
    nx /= length;
    ny /= length;
    const float c = float(-(double(nx) * l.x0 + double(ny) * l.y0));
    auto distance = [&](int64_t x, int64_t y) { return double(nx) * double(x) + double(ny) * double(y) + c; };
    const int64_t ix0 = int64_t(l.x0 + 0.5), iy0 = int64_t(l.y0 + 0.5);
    const int64_t ix1 = int64_t(l.x1 + 0.5), iy1 = int64_t(l.y1 + 0.5);
    const int64_t dx = ix1 - ix0, dy = iy1 - iy0;
    const int32_t sx = Sign(dx), sy = Sign(dy);
    const int64_t ax = std::llabs(dx), ay = std::llabs(dy);
    const bool xMajor = 2 * ax > 2 * ay;
    const int64_t major = xMajor ? ax : ay, minor = xMajor ? ay : ax;
    // Pixels j = 0 .. last, the walk starting one major step in (a line
    // whose rounded ends coincide draws its one pixel).
    const int64_t last = std::max<int64_t>(major, 1) - 1;
    const ErrorWalk walk(major, minor, 4 * minor - major);
    int64_t first, end;
    // An x-major pixel's neighbour lies a row above or below it.
    const bool inside = xMajor ? StepsInside(ix0 + sx, sx, last, clip.left, clip.right, first, end) &&
                                     MinorInside(walk, iy0, sy, clip.top - 1, clip.bottom, first, end)
                               : StepsInside(iy0 + sy, sy, last, clip.top, clip.bottom, first, end);
    if (!inside) return true;
    // Rows are reached from the top row's reference: no world call per pixel.
    const PixelRowRef top = target.GetRow(0);
    auto cover = [&](int64_t x, int64_t y, double e) {
        if (x < clip.left || x >= clip.right || y < clip.top || y >= clip.bottom) return;
        put(top.Below(int32_t(y))[x], WithAlpha(colour, int32_t(float(a) * float(1 - e))));
    };
    ErrorWalk::Cursor cursor = walk.At(first);
    for (int64_t j = first; j <= end; ++j, cursor.Next()) {
        const int64_t m = cursor.Minor();
        if (xMajor) {
            const int64_t x = ix0 + (j + 1) * sx, y = iy0 + m * sy;
            const double d = std::clamp(-distance(x, y), -1.0, 1.0);
            const int64_t yn = d > 0 ? y - sx : y + sx;
            cover(x, y, std::fabs(d));
            const double e = std::fabs(distance(x, yn));
            if (1 - e > 0) cover(x, yn, e);
        } else {
            const int64_t y = iy0 + (j + 1) * sy, x = ix0 + m * sx;
            const double d = std::clamp(distance(x, y), -1.0, 1.0);
            const int64_t xn = d > 0 ? x - sy : x + sy;
            cover(x, y, std::fabs(d));
            const double e = std::fabs(distance(xn, y));
            if (1 - e > 0) cover(xn, y, e);
        }
    }
    return true;
}

// The disc box: R = trunc(r + 1) around (cx, cy), each bound held into the
// clip; false when no row or column remains.
bool DiscBox(float r, float cx, float cy, const XGWorld& target, const Rect& userClip, int32_t& x0, int32_t& x1,
             int32_t& y0, int32_t& y1) {
    const Rect clip = WorldClip(userClip, target);
    if (clip.IsEmpty()) return false;
    if (!std::isfinite(cx) || !std::isfinite(cy) || !(std::fabs(r) < 1e6f)) return false;
    const double R = std::trunc(double(r) + 1);
    auto toInt = [](double v) { return int32_t(std::clamp(v, -1e9, 1e9)); };
    x0 = std::clamp<int32_t>(toInt(std::floor(cx - R)), clip.left, clip.right - 1);
    x1 = std::clamp<int32_t>(toInt(std::floor(cx + R) + 1), clip.left, clip.right - 1);
    y0 = std::clamp<int32_t>(toInt(std::floor(cy - R)), clip.top, clip.bottom - 1);
    y1 = std::clamp<int32_t>(toInt(std::floor(cy + R) + 1), clip.top, clip.bottom - 1);
    return y0 <= y1 && x0 <= x1;
}

void Lay(Pixel& pixel, const Pixel& colour, bool over) {
    if (over) {
        CompositeOver(pixel, colour);
    } else {
        Under(pixel, colour, false);
    }
}

// The darkening of the shaded discs: t <= 1 keeps the colour, above 255
// black, else each colour channel c (256 - t) >> 8; alpha kept.
Pixel DarkenBy(const Pixel& colour, int32_t t) {
    if (t <= 1) return colour;
    if (t > 255) return Pixel{0, 0, 0, colour.a};
    auto dark = [t](Channel c) { return Channel((int32_t(c) * (256 - t)) >> 8); };
    return Pixel{dark(colour.b), dark(colour.g), dark(colour.r), colour.a};
}

// Calls shade(pixel, d2) for every pixel of the disc box with d2 < r^2.
template <class Shade>
void ForDisc(float r, float cx, float cy, const XGWorld& target, const Rect& clip, Shade&& shade) {
    int32_t x0, x1, y0, y1;
    if (!DiscBox(r, cx, cy, target, clip, x0, x1, y0, y1)) return;
    const float r2 = r * r;
    for (int32_t y = y0; y <= y1; ++y) {
        Pixel* row = target.GetRow(y).row;
        const float ddy = cy - float(y);
        for (int32_t x = x0; x <= x1; ++x) {
            const float ddx = cx - float(x);
            const float d2 = ddx * ddx + ddy * ddy;
            if (d2 < r2) shade(row[x], d2);
        }
    }
}

}  // namespace

Pixel& LerpParticlePixel(Pixel& out, const Pixel& p, const Pixel& q, int32_t w) {
    kivparticle::LerpPixelClamped(out, p, q, w);
    return out;
}

Pixel* PixelInRect(int32_t x, int32_t y, const XGWorld& world, const Rect& clip) {
    if (x < clip.left || x >= clip.right || y < clip.top || y >= clip.bottom) return nullptr;
    return PixelInWorld(x, y, world);
}

bool PlotPixelInRect(int32_t x, int32_t y, const XGWorld& target, const Rect& clip, const Pixel& colour) {
    Pixel* p = PixelInRect(x, y, target, clip);
    if (!p) return false;
    Under(*p, colour, false);
    return true;
}

bool DrawFadingLine(const IntLine& l, const XGWorld& target, const Rect& clip, const Pixel& colour) {
    if (!IntLineInRange(l)) return false;
    const int64_t dx = int64_t(l.x1) - l.x0, dy = int64_t(l.y1) - l.y0;
    if (dy > 0 ? (l.y0 > clip.bottom || l.y1 < clip.top) : (l.y1 > clip.bottom || l.y0 < clip.top)) return false;
    if (dx > 0 ? (l.x0 > clip.right || l.x1 < clip.left) : (l.x1 > clip.right || l.x0 < clip.left)) return false;
    const int64_t n = std::llabs(dx) + std::llabs(dy);
    if (n == 0) return PlotPixelInRect(l.x0, l.y0, target, clip, colour);
    if (!target.HasPixels()) return true;
    const float inv = 1.0f / float(n);
    const int32_t a = colour.a;
    // The walk keeps to the clip and the world: rows from the top row's reference.
    const PixelRowRef top = target.GetRow(0);
    WalkFadingLine(l, WorldClip(clip, target), [&](int32_t x, int32_t y, int64_t k) {
        Under(top.Below(y)[x], WithAlpha(colour, int32_t(float(k) * inv * float(a))), false);
    });
    return true;
}

bool DrawFadingLineOver(const IntLine& l, const XGWorld& target, const Rect& clip, const Pixel& colour) {
    if (!IntLineInRange(l)) return false;
    const int64_t n = std::llabs(int64_t(l.x1) - l.x0) + std::llabs(int64_t(l.y1) - l.y0);
    if (n == 0) {
        Pixel* p = PixelInRect(l.x0, l.y0, target, clip);
        if (!p) return false;
        CompositeOverFast(*p, colour);
        return true;
    }
    if (!target.HasPixels()) return true;
    const float inv = 1.0f / float(n);
    const int32_t a = colour.a;
    const PixelRowRef top = target.GetRow(0);
    WalkFadingLine(l, WorldClip(clip, target), [&](int32_t x, int32_t y, int64_t k) {
        CompositeOverFast(top.Below(y)[x], WithAlpha(colour, int32_t(float(k) * inv * float(a))));
    });
    return true;
}

bool DrawSolidLine(const FloatLine& line, const XGWorld& target, const Rect& userClip, const Pixel& colour) {
    if (!FloatLineInRange(line) || !target.HasPixels()) return false;
    return DrawSolidLine(line, SolidLineTarget::Of(target, userClip), colour);
}

SolidLineTarget SolidLineTarget::Of(const XGWorld& target, const Rect& clip) {
    SolidLineTarget t;
    if (!target.HasPixels()) return t;
    t.top = target.GetRow(0);
    t.clip = WorldClip(clip, target);
    return t;
}

bool DrawSolidLine(const FloatLine& line, const SolidLineTarget& target, const Pixel& colour) {
    if (!FloatLineInRange(line) || !target.top.row) return false;
    const Rect& clip = target.clip;
    const int64_t x0 = int64_t(line.x0 + 0.5), y0 = int64_t(line.y0 + 0.5);
    const int64_t x1 = int64_t(line.x1 + 0.5), y1 = int64_t(line.y1 + 0.5);
    // Rows are reached from the top row's reference: no world call per pixel.
    const PixelRowRef& top = target.top;
    auto put = [&](int64_t x, int64_t y) {
        if (x < clip.left || x >= clip.right || y < clip.top || y >= clip.bottom) return;
        top.Below(int32_t(y))[x] = colour;
    };
    if (x0 == x1 && y0 == y1) {
        put(x0, y0);
        return true;
    }
    const int64_t dx = x1 - x0, dy = y1 - y0;
    const int32_t sx = Sign(dx), sy = Sign(dy);
    const int64_t ax = std::llabs(dx), ay = std::llabs(dy);
    const bool xMajor = ax > ay;
    const int64_t major = xMajor ? ax : ay, minor = xMajor ? ay : ax;
    // A minor step when the error is above 0: the walk's ">= 0" one unit lower.
    const ErrorWalk walk(major, minor, 2 * minor - major - 1);
    int64_t first, end;
    const bool inside = xMajor ? StepsInside(x0, sx, major, clip.left, clip.right, first, end)
                               : StepsInside(y0, sy, major, clip.top, clip.bottom, first, end);
    if (!inside) return true;
    for (int64_t j = first; j <= end; ++j) {
        const int64_t c = walk.MinorSteps(j);
        put(xMajor ? x0 + j * sx : x0 + c * sx, xMajor ? y0 + c * sy : y0 + j * sy);
    }
    return true;
}

bool DrawSmoothLine(const FloatLine& line, const XGWorld& target, const Rect& clip, const Pixel& colour) {
    return WalkSmoothLine(line, target, clip, colour, [](Pixel& p, const Pixel& c) { CompositeOver(p, c); });
}

bool DrawSmoothLineWorld(const FloatLine& line, const XGWorld& target, const Rect& clip, const Pixel& colour) {
    return WalkSmoothLine(line, target, clip, colour, [](Pixel& p, const Pixel& c) { Under(p, c, false); });
}

void FillTriangle(ScreenPoint& p0, ScreenPoint& p1, ScreenPoint& p2, const Pixel& colour, const XGWorld& target,
                  const Rect& clip, bool over) {
    if (!FillTurnsForward(p0, p1, p2)) std::swap(p1, p2);
    const ScreenPoint pts[3] = {p0, p1, p2};
    FillConvexEdges(pts, 3, colour, target, clip, over);
}

void DrawStar(float cx, float cy, float size, const Pixel& colour, const XGWorld& target, const Rect& clip,
              bool over) {
    if (!(size >= 0.1f)) return;
    const float h = size * 0.5f, inv = 1.0f / size;
    int32_t x0, x1, y0, y1;
    if (!DiscBox(size, cx, cy, target, clip, x0, x1, y0, y1)) return;
    const int32_t a = colour.a;
    for (int32_t y = y0; y <= y1; ++y) {
        Pixel* row = target.GetRow(y).row;
        const float v = std::fabs((cy - float(y)) * inv);
        for (int32_t x = x0; x <= x1; ++x) {
            const float u = std::fabs((cx - float(x)) * inv);
            const float d = 1 - u - v;
            if (d <= 0) continue;
            const float ex = std::max(0.0f, (1 - u * h) * d), ey = std::max(0.0f, (1 - v * h) * d);
            float w = (ex + ey) * 0.5f;
            if (w <= 0) continue;
            w = std::min(w, 1.0f);
            Lay(row[x], WithAlpha(colour, int32_t(float(a) * w + 0.5f)), over);
        }
    }
}

void DrawDrop(int32_t size256, int32_t x256, int32_t y256, int32_t tailX256, int32_t tailY256, bool streak,
              const Pixel& colour, const XGWorld& target, const Rect& userClip) {
    const Rect clip = WorldClip(userClip, target);
    if (clip.IsEmpty() || size256 < 0) return;
    const int32_t tx = int32_t(float(tailX256) * 0.00390625f), ty = int32_t(float(tailY256) * 0.00390625f);
    const int64_t square = int64_t(size256) * size256;
    const int64_t r2 = std::max<int64_t>(1, int64_t(float(square) * 0.0009765625f));
    const float invR2 = 1.0f / float(r2);
    const int64_t R = (size256 >> 9) + 2;
    const int32_t cxi = x256 / 256, cyi = y256 / 256;
    const int32_t fx = x256 - 256 * cxi, fy = y256 - 256 * cyi;
    int64_t i0 = -R, i1 = R, j0 = -R, j1 = R;
    if (!streak) {  // without streaks only pixels inside the clip can be written
        i0 = std::max<int64_t>(i0, int64_t(clip.left) - cxi), i1 = std::min<int64_t>(i1, int64_t(clip.right) - 1 - cxi);
        j0 = std::max<int64_t>(j0, int64_t(clip.top) - cyi), j1 = std::min<int64_t>(j1, int64_t(clip.bottom) - 1 - cyi);
    }
    const int32_t a = colour.a;
    for (int64_t i = i0; i <= i1; ++i) {
        for (int64_t j = j0; j <= j1; ++j) {
            const int64_t dX = 256 * i - fx, dY = 256 * j - fy;
            const int64_t d2 = int64_t(float(dX * dX + dY * dY) * 0.00390625f);
            if (d2 >= r2) continue;
            const float w = 1 - float(d2) * invR2;
            const Pixel c = WithAlpha(colour, int32_t(double(w) * a));
            const int64_t px = cxi + i, py = cyi + j;
            if (streak) {
                if (std::llabs(px) > int64_t(kLineRange) || std::llabs(py) > int64_t(kLineRange)) continue;
                DrawFadingLineOver(IntLine{int32_t(px), int32_t(py), tx, ty}, target, clip, c);
            } else if (Pixel* p = PixelInRect(int32_t(px), int32_t(py), target, clip)) {
                CompositeOverFast(*p, c);
            }
        }
    }
}

void DrawShadedSphere(float r, float cx, float cy, const Pixel& colour, const XGWorld& target, const Rect& clip,
                      bool over) {
    if (!(r >= 0.1f)) return;
    const float r2 = r * r;
    const float inner = (r - 1) * (r - 1) * (r < 1 ? -1.0f : 1.0f);
    const float k = 256.0f / r2, rim = 1.0f / (r2 - inner);
    const int32_t a = colour.a;
    ForDisc(r, cx, cy, target, clip, [&](Pixel& p, float d2) {
        Pixel c = DarkenBy(colour, int32_t(d2 * k));
        if (d2 > inner) c.a = Channel(int32_t((r2 - d2) * float(a) * rim));
        Lay(p, c, over);
    });
}

void DrawFadedSphere(float r, float cx, float cy, const Pixel& colour, const XGWorld& target, const Rect& clip,
                     bool over, bool sharper) {
    if (!(r >= 0.1f)) return;
    const float r2 = r * r;
    const int32_t a = colour.a;
    ForDisc(r, cx, cy, target, clip, [&](Pixel& p, float d2) {
        const float f = sharper ? 1 - 1.25f * d2 / (d2 + 0.25f * r2) : 1 - 2 * d2 / (d2 + r2);
        Lay(p, WithAlpha(colour, int32_t(f * float(a))), over);
    });
}

void DrawShadedFadedSphere(float r, float cx, float cy, const Pixel& colour, const XGWorld& target,
                           const Rect& clip, bool over, bool rational) {
    if (!(r >= 0.1f)) return;
    const float r2 = r * r;
    const float k = 256.0f / r2;
    const int32_t a = colour.a;
    const float perR2 = float(double(a) / double(r2));
    ForDisc(r, cx, cy, target, clip, [&](Pixel& p, float d2) {
        Pixel c = DarkenBy(colour, int32_t(d2 * k));
        c.a = rational ? Channel(int32_t(double(1 - 2 * d2 / (d2 + r2)) * a)) : Channel(int32_t((r2 - d2) * perR2));
        Lay(p, c, over);
    });
}

void DrawBubble(float r, float cx, float cy, const Pixel& colour, const XGWorld& target, const Rect& clip,
                bool over) {
    if (!(r >= 0.1f)) return;
    const float r2 = r * r;
    const float inner = (r - 1) * (r - 1) * (r < 1 ? -1.0f : 1.0f);
    const float rim = 1.0f / (r2 - inner);
    const float perR2 = float(double(colour.a) / double(r2));
    ForDisc(r, cx, cy, target, clip, [&](Pixel& p, float d2) {
        int32_t alpha = int32_t(d2 * perR2);
        if (d2 > inner) alpha = int32_t((r2 - d2) * float(alpha) * rim);
        Lay(p, WithAlpha(colour, alpha), over);
    });
}

namespace {

template <class Shade>
void ForStreak(float a, float l, float x0, float y0, float x1, float y1, const XGWorld& target,
               const Rect& userClip, Shade&& shade) {
    if (l == 0 || a == 0 || !(a >= 0.1f) || !std::isfinite(l) || !(a < 1e6f) || !(std::fabs(l) < 1e7f)) return;
    const Rect clip = WorldClip(userClip, target);
    if (clip.IsEmpty()) return;
    const float cx = (x0 + x1) * 0.5f, cy = (y0 + y1) * 0.5f;
    if (!std::isfinite(cx) || !std::isfinite(cy)) return;
    const float dx = x1 - x0, dy = y1 - y0;
    const float m = 1.0f / ((l / (3 * a) + 1) * l);
    const int32_t h = int32_t(0.5f * l + a + 1);
    auto toInt = [](double v) { return int32_t(std::clamp(v, -1e9, 1e9)); };
    const int32_t ix = toInt(cx), iy = toInt(cy);
    const int32_t xa = std::max<int32_t>(ix - h, clip.left), xb = std::min<int32_t>(ix + h, clip.right - 1);
    const int32_t ya = std::max<int32_t>(iy - h, clip.top), yb = std::min<int32_t>(iy + h, clip.bottom - 1);
    const float a2 = a * a, ux = -dy / l, uy = dx / l, wx = m * dx, wy = m * dy;
    for (int32_t i = ya; i <= yb; ++i) {
        Pixel* row = target.GetRow(i).row;
        const float vy = cy - float(i);
        for (int32_t j = xa; j <= xb; ++j) {
            const float vx = cx - float(j);
            const float u = vx * ux + vy * uy, w = vx * wx + vy * wy;
            const float e = u * u + w * w;
            if (e < a2) shade(row[j], e, a2);
        }
    }
}

}  // namespace

void DrawFadedSphereStreak(float a, float l, float x0, float y0, float x1, float y1, const Pixel& colour,
                           const XGWorld& target, const Rect& clip, bool over) {
    const int32_t alpha = colour.a;
    ForStreak(a, l, x0, y0, x1, y1, target, clip, [&](Pixel& p, float e, float a2) {
        Lay(p, WithAlpha(colour, int32_t((1 - 1.25f * e / (e + 0.25f * a2)) * float(alpha))), over);
    });
}

void DrawDarkFadedSphereStreak(float a, float l, float x0, float y0, float x1, float y1, const Pixel& colour,
                               const XGWorld& target, const Rect& clip, bool over) {
    ForStreak(a, l, x0, y0, x1, y1, target, clip, [&](Pixel& p, float e, float a2) {
        Pixel c = DarkenBy(colour, int32_t(256.0f / a2 * e));
        c.a = Channel(int32_t((1 - 2 * e / (e + a2)) * float(c.a)));
        Lay(p, c, over);
    });
}

void FillMotionPolygon(const FloatLine& s, float widthFactor, const Pixel& colour, const XGWorld& target,
                       const Rect& clip) {
    const double w = widthFactor;
    ScreenPoint head{s.x0, s.y0};
    ScreenPoint b{s.x1 + (s.y1 - s.y0) * w, s.y1 + (s.x0 - s.x1) * w};
    ScreenPoint c{s.x1 - (s.y1 - s.y0) * w, s.y1 - (s.x0 - s.x1) * w};
    FillTriangle(head, b, c, colour, target, clip, true);
}

KIV_END_DEPTH
