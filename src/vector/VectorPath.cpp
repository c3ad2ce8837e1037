/*
 * Collects drawing calls into contours and packs them into quadratic outline data. MoveTo opens a
 * contour, and its drawing calls add commands that own one, two or three consecutive points.
 * Cubics that are not straight stay as drawn until packing, when CubicPieceCount picks the number
 * of quadratics and CubicToQuadratics writes them. Packing measures first and writes second, and
 * each contour caches its size in fPackedSize, so code that changes a point or command must set
 * that field to -1.
 */
#include "vector/VectorPath.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <new>

#include "vector/Quadratic.h"

KIV_BEGIN_DEPTH

namespace {
constexpr size_t kGrowStep = 32;

// At least 32 more entries, and at least half again what the array holds,
// so that long contours are built in linear time.
template <typename T>
void GrowIfFull(std::vector<T>& v) {
    if (v.size() == v.capacity()) v.reserve(v.size() + std::max(kGrowStep, v.size() / 2));
}

// Eight bytes a point, one control word for each 32 points begun, and a word for the count: 33
// points take 264 + 8 + 4 = 276 bytes.
int64_t PackedBytes(int64_t count) { return count * 8 + ((count + 31) >> 5) * 4 + 4; }
}  // namespace

// Header and data share one allocation. The data is rounded up to whole words while size keeps len
// as given, so a len of 5 reserves 8 bytes. The data is not initialised; word 0 must be written
// before ContourCount is read.
ContourBlock* NewContourBlock(int32_t len) {
    const size_t bytes = sizeof(ContourBlock) + ((size_t(std::max(len, 0)) + 3) & ~size_t(3));
    void* mem = ::operator new(bytes);
    ContourBlock* b = new (mem) ContourBlock;
    b->size = len;
    b->refCount = 1;
    return b;
}

// The count is a plain integer without locking, so threads must not change it at the same time.
void RetainContourBlock(ContourBlock* block) {
    if (block) ++block->refCount;
}

void ReleaseContourBlock(ContourBlock* block) {
    if (block && --block->refCount == 0) ::operator delete(block);
}

// The tolerance e is a twentieth of half the control polygon's length, measured along the axes; d
// is the size of the cubic term. The count is the cube root of d / e, rounded up. For (0,0),
// (0,100), (100,100), (100,0) in pixels, e is 150 * 0.05 = 7.5 and d is 200, so 26.7 gives 3
// pieces.
int32_t CubicPieceCount(const FixedPoint& p0, const FixedPoint& p1, const FixedPoint& p2, const FixedPoint& p3) {
    const int64_t l = (std::llabs(int64_t(p0.x) - p1.x) + std::llabs(int64_t(p0.y) - p1.y) +
                       std::llabs(int64_t(p1.x) - p2.x) + std::llabs(int64_t(p1.y) - p2.y) +
                       std::llabs(int64_t(p2.x) - p3.x) + std::llabs(int64_t(p2.y) - p3.y)) >>
                      1;
    const double e = double(l) * (1.0 / 65536.0) * 0.05;
    // Four coinciding points give e = 0, which must not reach the division below.
    if (!(e > 0.0)) return 0;
    const double dx = (double(p3.x) - 3.0 * p2.x + 3.0 * p1.x - p0.x) / 65536.0;
    const double dy = (double(p3.y) - 3.0 * p2.y + 3.0 * p1.y - p0.y) / 65536.0;
    const double d = std::hypot(dx, dy);
    const double n = std::ceil(std::pow(d / e, 0.33333333));
    // A cubic that is really a quadratic or an even line has d = 0 but still needs one piece.
    return n < 1.0 ? 1 : n > 1e6 ? 1000000 : int32_t(n);
}

// Each control point averages two estimates, start + h/2 * slope and end - h/2 * slope, which
// comes to half of each position plus a quarter step of the slope difference. On one axis with n =
// 1, the values 0, 60, 80, 60 give b1 = 180, b2 = -120 and b3 = 0, so the result is 30 + 45 + 0 +
// 15 = 90.
void CubicToQuadratics(const FixedPoint& p0, const FixedPoint& p1, const FixedPoint& p2, const FixedPoint& p3,
                       int32_t n, FixedPoint* out) {
    if (n <= 0) return;
    const Fract h = FractDivide(1, n);
    struct Axis {
        int32_t p0, b1, b2, b3;
    };
    auto axis = [](int32_t a0, int32_t a1, int32_t a2, int32_t a3) {
        return Axis{a0, 3 * (a1 - a0), 3 * (a2 - 2 * a1 + a0), a3 - 3 * a2 + 3 * a1 - a0};
    };
    const Axis ax = axis(p0.x, p1.x, p2.x, p3.x), ay = axis(p0.y, p1.y, p2.y, p3.y);
    auto pos = [](const Axis& a, Fract t) {
        return a.p0 + FractMultiply(t, a.b1 + FractMultiply(t, a.b2 + FractMultiply(a.b3, t)));
    };
    auto der = [h](const Axis& a, Fract t) {
        return FractMultiply(h, a.b1 + FractMultiply(t, 2 * a.b2 + FractMultiply(3 * a.b3, t))) >> 2;
    };
    int32_t prevHalfX = p0.x >> 1, prevHalfY = p0.y >> 1;
    int32_t prevDx = FractMultiply(ax.b1, h) >> 2, prevDy = FractMultiply(ay.b1, h) >> 2;
    Fract t = h;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t halfX = pos(ax, t) >> 1, halfY = pos(ay, t) >> 1;
        const int32_t dx = der(ax, t), dy = der(ay, t);
        out[i] = {halfX + prevDx + prevHalfX - dx, halfY + prevDy + prevHalfY - dy};
        // The end of this piece starts the next one, so its values carry over.
        prevHalfX = halfX;
        prevHalfY = halfY;
        prevDx = dx;
        prevDy = dy;
        if (i + 1 < n) t += h;  // past the last step t would leave the 2.30 range
    }
}

// The start point is stored at once, so ArcTo can call Last() on a new contour.
PathContour::PathContour(Fixed x, Fixed y, bool startOffCurve) {
    fCommands.reserve(kGrowStep);
    fPoints.reserve(kGrowStep);
    fCommands.push_back(startOffCurve ? kOffCurve : kOnCurve);
    fPoints.push_back({x, y});
}

void PathContour::Append(int32_t command, Fixed x, Fixed y) {
    GrowIfFull(fCommands);
    GrowIfFull(fPoints);
    fCommands.push_back(command);
    fPoints.push_back({x, y});
    fPackedSize = -1;
}

// A set skipNextLine swallows one line, whatever its end point, and is cleared by it.
void PathContour::LineTo(Fixed x, Fixed y) {
    if (skipNextLine) {
        skipNextLine = false;
        return;
    }
    if (!fPoints.empty() && Last() == FixedPoint{x, y}) return;
    Append(kOnCurve, x, y);
}

void PathContour::OffCurveTo(Fixed x, Fixed y) {
    if (!fPoints.empty() && Last() == FixedPoint{x, y}) return;
    Append(kOffCurve, x, y);
    skipNextLine = false;
}

// A repeated point is kept here, since the packing loops expect two points for this command.
void PathContour::QuadTo(Fixed cx, Fixed cy, Fixed x, Fixed y) {
    GrowIfFull(fCommands);
    fCommands.push_back(kQuadratic);
    GrowIfFull(fPoints);
    fPoints.push_back({cx, cy});
    GrowIfFull(fPoints);
    fPoints.push_back({x, y});
    fPackedSize = -1;
    skipNextLine = false;
}

void PathContour::CubicTo(Fixed c1x, Fixed c1y, Fixed c2x, Fixed c2y, Fixed x, Fixed y) {
    const FixedPoint last = fPoints.empty() ? FixedPoint{x, y} : Last();
    Fract t;
    FixedPoint v1, v2;
    NearestOnSegment(last, {x, y}, {c1x, c1y}, t, v1);
    NearestOnSegment(last, {x, y}, {c2x, c2y}, t, v2);
    skipNextLine = false;
    // Two zero offsets from the chord mean a straight line. Append is used, not LineTo, so the end
    // point is stored even if it equals the last one.
    if (v1 == FixedPoint{0, 0} && v2 == FixedPoint{0, 0}) {
        Append(kOnCurve, x, y);
        return;
    }
    GrowIfFull(fCommands);
    fCommands.push_back(kCubic);
    for (const FixedPoint p : {FixedPoint{c1x, c1y}, FixedPoint{c2x, c2y}, FixedPoint{x, y}}) {
        GrowIfFull(fPoints);
        fPoints.push_back(p);
    }
    fPackedSize = -1;
}

// Covers the sweep with eighth-turn pieces, each with one off-curve point at its middle angle, so
// that the implied midpoints fall on the arc. Start and end may have different radii; the radius
// then changes evenly with the angle.
void PathContour::ArcTo(Fixed x, Fixed y, const FixedPoint& centre, bool reverse) {
    const FixedPoint last = Last();
    const PolarPoint a = PointToPolar({last.x - centre.x, last.y - centre.y});
    const PolarPoint b = PointToPolar({x - centre.x, y - centre.y});
    int32_t sweep = reverse ? a.angle - b.angle : b.angle - a.angle;
    if (sweep < 0) sweep += kAngleFullTurn;
    // Equal angles give a line, not a full turn, so a whole circle takes at least two arcs.
    if (sweep == 0) {
        LineTo(x, y);
        return;
    }
    constexpr Fract kInvCosEighth = 0x4545E9EF;  // 1 / cos(pi / 8)
    const int32_t r1 = a.radius, r2 = b.radius;
    // The tangents at both ends of an eighth turn meet at radius / cos(pi / 8), about 108.24 for a
    // radius of 100. dr below is the change of rc over a sixteenth turn.
    int32_t rc = FractMultiply(r1, kInvCosEighth);
    const int32_t k = WideDivide(WideMultiply(kInvCosEighth, kAngleSixteenthTurn), sweep);
    const int32_t dr = FractMultiply(r2 - r1, k);
    const int32_t step = reverse ? -kAngleSixteenthTurn : kAngleSixteenthTurn;
    FixedAngle angle = a.angle;
    int32_t rem = sweep;
    if (sweep > kAngleEighthTurn) {
        // Leaves a rest of at least one unit and at most an eighth: a quarter turn gives c = 1 and
        // rem = one eighth, not c = 2 and rem = 0.
        const uint32_t c = uint32_t(sweep - (kAngleEighthTurn + 1)) / uint32_t(kAngleEighthTurn) + 1;
        rem = sweep - int32_t(c) * kAngleEighthTurn;
        for (uint32_t i = 0; i < c; ++i) {
            rc += dr;
            angle += step;
            const FixedPoint p = PolarToPoint({rc, angle});
            const FixedPoint q{p.x + centre.x, p.y + centre.y};
            if (!(q == Last())) {
                Append(kOffCurve, q.x, q.y);
                skipNextLine = false;
            }
            angle += step;
            rc += dr;
        }
    }
    const int32_t bOffset = WideDivide(WideMultiply(r1 - r2, rem), sweep);
    // The rest may be shorter than an eighth, and then the implied midpoint would miss the arc, so
    // an explicit on-curve point joins the two parts. A rest of 15 units or less gets only the
    // closing line.
    if (std::abs(rem) > 15) {
        const FixedPoint on = PolarToPoint({r2 + bOffset, angle});
        LineTo(on.x + centre.x, on.y + centre.y);
        const int32_t half = rem >> 1;
        angle += reverse ? -half : half;
        const FixedPoint off = PolarToPoint({FractDivide((bOffset >> 1) + r2, FractCos(half)), angle});
        OffCurveTo(off.x + centre.x, off.y + centre.y);
    }
    LineTo(x, y);
}

void PathContour::SetFirstPoint(Fixed x, Fixed y) {
    if (fPoints.empty()) return;
    fPoints.front() = {x, y};
    fPackedSize = -1;
}

void PathContour::SetLastPoint(Fixed x, Fixed y) {
    if (fPoints.empty()) return;
    fPoints.back() = {x, y};
    fPackedSize = -1;
}

// Positions outside the contour leave their entry in out untouched. With 5 points, start -2 and
// count 3 fill out[0] and out[1] but not out[2].
void PathContour::GetPoints(int32_t start, int32_t count, FixedPoint* out) const {
    const int32_t n = PointCount();
    int32_t first = start < 0 ? n + start : start - 1;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t k = first + i;
        if (k >= 0 && k < n) out[i] = fPoints[size_t(k)];
    }
}

// Here start counts only from the front, and the range is cut to the contour: start 0 with count 3
// maps two points. Mapping can change a cubic's piece count, so the cached size is dropped.
void PathContour::MapPointRange(int32_t start, int32_t count, const Mapping& m) {
    const int32_t n = PointCount();
    const int32_t first = std::max(start - 1, 0);
    const int32_t last = std::min(start - 1 + count, n);
    if (last > first) MapPoints(m, fPoints.data() + first, last - first);
    fPackedSize = -1;
}

// Both passes must treat every command alike, because the buffer is sized by the first and filled
// by the second. last tracks the end of each command, as a cubic does not store its own start.
int32_t PathContour::PackContour(uint32_t* out) {
    if (fPackedSize < 0) {
        int64_t count = 0;
        FixedPoint last{};
        size_t pi = 0;
        for (const int32_t cmd : fCommands) {
            switch (cmd) {
            case kOnCurve:
            case kOffCurve:
                count += 1;
                last = fPoints[pi++];
                break;
            case kQuadratic:
                count += 2;
                last = fPoints[pi + 1];
                pi += 2;
                break;
            case kCubic:
                count += CubicPieceCount(last, fPoints[pi], fPoints[pi + 1], fPoints[pi + 2]) + 1;
                last = fPoints[pi + 2];
                pi += 3;
                break;
            default: break;
            }
        }
        const int64_t bytes = PackedBytes(count);
        fPackedCount = count > INT32_MAX ? INT32_MAX : int32_t(count);
        // A clamped size makes Pack return an empty block instead of writing.
        fPackedSize = bytes > INT32_MAX ? INT32_MAX : int32_t(bytes);
    }
    if (out) {
        const int32_t n = fPackedCount;
        out[0] = uint32_t(n);
        const int32_t words = (n + 31) >> 5;
        uint32_t* bits = out + 1;
        for (int32_t w = 0; w < words; ++w) bits[w] = 0;
        FixedPoint* pts = reinterpret_cast<FixedPoint*>(bits + words);
        int32_t i = 0;
        auto put = [&](const FixedPoint& p, bool offCurve) {
            // Index 33 sets 0x40000000 in the second word. Bits are only ever set, so the words
            // must be cleared first.
            if (offCurve) bits[i >> 5] |= 0x80000000u >> (i & 31);
            pts[i++] = p;
        };
        FixedPoint last{};
        size_t pi = 0;
        for (const int32_t cmd : fCommands) {
            switch (cmd) {
            case kOnCurve:
            case kOffCurve:
                put(fPoints[pi], cmd == kOffCurve);
                last = fPoints[pi++];
                break;
            case kQuadratic:
                put(fPoints[pi], true);
                put(fPoints[pi + 1], false);
                last = fPoints[pi + 1];
                pi += 2;
                break;
            case kCubic: {
                const int32_t k = CubicPieceCount(last, fPoints[pi], fPoints[pi + 1], fPoints[pi + 2]);
                // The pieces go straight into the point array, so the loop only sets their bits
                // and advances i. With k = 0 just the end point is written.
                CubicToQuadratics(last, fPoints[pi], fPoints[pi + 1], fPoints[pi + 2], k, pts + i);
                for (int32_t j = 0; j < k; ++j, ++i) bits[i >> 5] |= 0x80000000u >> (i & 31);
                put(fPoints[pi + 2], false);
                last = fPoints[pi + 2];
                pi += 3;
                break;
            }
            default: break;
            }
        }
    }
    return fPackedSize;
}

PathContour& VectorPath::MoveTo(Fixed x, Fixed y, bool startOffCurve) {
    GrowIfFull(fContours);
    fContours.push_back(std::make_unique<PathContour>(x, y, startOffCurve));
    // Contours are separate heap objects, so this pointer and the returned reference survive
    // growth of the list, until Clear.
    fCurrent = fContours.back().get();
    return *fCurrent;
}

int32_t VectorPath::PackAll(uint32_t* out) {
    if (fContours.empty()) {
        if (out) out[0] = 0;
        return out ? 4 : 0;
    }
    int64_t total = 4;
    uint32_t* at = out ? out + 1 : nullptr;
    for (auto& c : fContours) {
        const int32_t bytes = c->PackContour(at);
        total += bytes;
        if (at) at += bytes / 4;
    }
    if (out) out[0] = uint32_t(fContours.size());
    return total > INT32_MAX ? INT32_MAX : int32_t(total);
}

// Measuring fills each contour's cache, which PackAll then reuses. One contour of three plain
// points takes 24 + 4 + 4 = 32 bytes, and the contour count makes it 36.
ContourBlock* VectorPath::Pack() {
    int64_t total = 0;
    for (auto& c : fContours) total += c->PackContour(nullptr);
    if (total > 0 && total + 4 <= INT32_MAX) {
        ContourBlock* b = NewContourBlock(int32_t(total + 4));
        PackAll(b->Data());
        return b;
    }
    ContourBlock* b = NewContourBlock(4);
    b->Data()[0] = 0;
    return b;
}

// Counts points as stored: a cubic kept as a curve adds three, however many pieces it packs into.
int32_t VectorPath::CountPoints() const {
    int64_t n = 0;
    for (const auto& c : fContours) n += c->PointCount();
    return n > INT32_MAX ? INT32_MAX : int32_t(n);
}

// Points are numbered from 1 across all contours. With contours of 4 and 6 points, first 3 and
// count 4 map points 3 and 4 of the first contour and points 1 and 2 of the second.
void VectorPath::MapPointRange(int32_t first, int32_t count, const Mapping& m) {
    int64_t c = 1;
    const int64_t end = int64_t(first) + count;
    for (auto& contour : fContours) {
        const int64_t cEnd = c + contour->PointCount();
        const int64_t lo = std::max<int64_t>(first, c), hi = std::min<int64_t>(end, cEnd);
        if (hi > lo) contour->MapPointRange(int32_t(lo - c + 1), int32_t(hi - lo), m);
        c = cEnd;
    }
}

void VectorPath::Clear() {
    fContours.clear();
    fCurrent = nullptr;
}

KIV_END_DEPTH
