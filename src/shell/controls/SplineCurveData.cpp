// The spline curve's value operations.
#include "shell/controls/SplineCurveData.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

// Holds the editing, table building and storage of a spline curve kept as a sorted point list plus
// a 256-entry table. Inserting, deleting and moving points or handles changes only the points, so
// RebuildCurveTable has to run afterwards before the table matches them. The points fill the front
// of a fixed array in order of x, and loops stop at the first unused slot. The flat form carries
// the whole value, while the XML form carries only the table and an id.
KIV_BEGIN_DEPTH

namespace {

constexpr SplineCurvePoint kUnused{-1, -1, -1, -1, -1, -1};

bool Used(const SplineCurvePoint& p) { return p.x != -1; }

// A coordinate kept in the record's int16, whatever a stored value held.
int16_t Coordinate(double v) { return int16_t(std::clamp(v, -32768.0, 32767.0)); }

// (a - b) / (c - d) in single precision, 0 when the denominator is 0 (a
// vertical handle or two points at one x), so the table stays finite.
float Slope(float dy, float dx) { return dx == 0.0f ? 0.0f : dy / dx; }

}  // namespace

void SetCurveDefault(SplineCurveValue& v) {
    // Straight ramp, entry 128 being 0.5; RebuildCurveTable gives the same line from the two
    // points set below, so no rebuild is needed here.
    for (int32_t k = 0; k < SplineCurveValue::kTableSize; ++k) v.table[k] = float(k) / 256.0f;
    v.points[0] = SplineCurvePoint{0, 0, 21, 21, -21, -21};
    v.points[1] = SplineCurvePoint{256, 256, 277, 277, 234, 234};
    for (int32_t i = 2; i < SplineCurveValue::kPoints; ++i) v.points[i] = kUnused;
    v.tangentMode = 0;
}

void RebuildCurveTable(SplineCurveValue& v) {
    const SplineCurvePoint* p = v.points;
    // With no first point there is nothing to draw from, so the table keeps its former contents.
    if (!Used(p[0])) return;
    // Points can sit at column 256 or, after UnflattenCurve, anywhere in int16 range, so writes
    // outside the table are dropped here.
    auto put = [&v](int32_t k, float value) {
        if (k >= 0 && k < SplineCurveValue::kTableSize) v.table[k] = value;
    };
    // Columns left of the first point hold that point's height.
    for (int32_t k = 0; k < p[0].x && k < SplineCurveValue::kTableSize; ++k) put(k, float(p[0].y) / 256.0f);
    int32_t last = 0;
    for (int32_t i = 0; i < SplineCurveValue::kPoints; ++i) {
        if (!Used(p[i])) break;
        last = i;
        if (i + 1 >= SplineCurveValue::kPoints || !Used(p[i + 1])) break;
        const float xi = p[i].x, yi = p[i].y, xn = p[i + 1].x, yn = p[i + 1].y;
        // Two points in one column make a vertical step: there are no columns to fill, and going
        // on would divide by a zero width.
        if (p[i + 1].x <= p[i].x) continue;
        float m0 = 0.0f, m1 = 0.0f;
        if (v.tangentMode == 0) {
            // Automatic slopes run through the neighbours on both sides of a point; at either end
            // of the list the segment's own point stands in for the missing one. For (0,0),
            // (128,64), (256,256) the first segment gets m0 = 64/128 = 0.5 and m1 = 256/256 = 1.
            const SplineCurvePoint& prev = i > 0 ? p[i - 1] : p[i];
            const SplineCurvePoint& next =
                i + 2 < SplineCurveValue::kPoints && Used(p[i + 2]) ? p[i + 2] : p[i + 1];
            m0 = Slope(yn - float(prev.y), xn - float(prev.x));
            m1 = Slope(float(next.y) - yi, float(next.x) - xi);
        } else {
            // A segment leaves its left point along handle B and enters its right point along
            // handle A. Only the slope counts, not the handle's length.
            m0 = Slope(float(p[i].by) - yi, float(p[i].bx) - xi);
            m1 = Slope(float(p[i + 1].ay) - yn, float(p[i + 1].ax) - xn);
        }
        const float w = xn - xi;
        for (int32_t k = p[i].x; k < p[i + 1].x; ++k) {
            const float t = (float(k) - xi) / w, u = 1.0f - t;
            // Cubic Hermite blend of two heights and two slopes; the slopes are per column, so w
            // scales them to the 0..1 range of t. In the example above, column 64 has t = 0.5 and
            // gives 32 + (0.0625 - 0.125) * 128 = 24, stored as 0.09375. The result is not
            // clamped, so steep slopes can push entries below 0 or above 1.
            const float value = (2.0f * t + 1.0f) * u * u * yi + (3.0f - 2.0f * t) * t * t * yn +
                                (u * u * t * m0 + (t - 1.0f) * t * t * m1) * w;
            put(k, value / 256.0f);
        }
    }
    // Segments stop short of their right end, so this also fills the last point's own column. A
    // last point at 256 leaves nothing to fill.
    for (int32_t k = std::max<int32_t>(p[last].x, 0); k < SplineCurveValue::kTableSize; ++k)
        put(k, float(p[last].y) / 256.0f);
}

int32_t InsertCurvePoint(SplineCurveValue& v, int32_t x, int32_t y) {
    int32_t i = 0;
    while (i < SplineCurveValue::kPoints && Used(v.points[i])) ++i;
    if (i == SplineCurveValue::kPoints) return -1;
    // The record stores y before x. The handles start on a rising diagonal, cut to whole numbers:
    // y = 100 gives 78 and 121.
    v.points[i] = SplineCurvePoint{int16_t(y), int16_t(x), int16_t(float(y) - kCurveHandleOffset),
                                   int16_t(float(x) - kCurveHandleOffset), int16_t(float(y) + kCurveHandleOffset),
                                   int16_t(float(x) + kCurveHandleOffset)};
    // Sinks the new point down to its place by x. The strict comparison puts it after existing
    // points in the same column.
    while (i > 0 && v.points[i].x < v.points[i - 1].x) {
        std::swap(v.points[i], v.points[i - 1]);
        --i;
    }
    return i;
}

void DeleteCurvePoint(SplineCurveValue& v, int32_t index) {
    if (index < 0 || index >= SplineCurveValue::kPoints) return;
    int32_t i = index;
    // Closes the gap so the used points stay contiguous; points behind the deleted one drop by one
    // index.
    while (i + 1 < SplineCurveValue::kPoints && Used(v.points[i + 1])) {
        v.points[i] = v.points[i + 1];
        ++i;
    }
    v.points[i] = kUnused;
}

int32_t MoveCurvePoint(SplineCurveValue& v, int32_t x, int32_t y, int32_t index) {
    if (index < 0 || index >= SplineCurveValue::kPoints) return -1;
    // Copied before any swap, because the handle offsets below are taken from the old position.
    const SplineCurvePoint old = v.points[index];
    // A margin of 15 around the graph still counts as a drag along the edge: x = -10 is pulled to
    // 0, x = -16 deletes the point.
    if (x < -15 || x > 271 || y < -15 || y > 271) {
        DeleteCurvePoint(v, index);
        return -1;
    }
    x = std::clamp(x, 0, 256);
    y = std::clamp(y, 0, 256);
    int32_t i = index;
    if (i > 0 && x < v.points[i - 1].x) {
        std::swap(v.points[i], v.points[i - 1]);
        --i;
    } else if (i < SplineCurveValue::kPoints - 1 && Used(v.points[i + 1]) && x > v.points[i + 1].x) {
        std::swap(v.points[i], v.points[i + 1]);
        ++i;
    }
    // Both handles keep their offset from the point, so the tangent does not turn while the point
    // is dragged.
    v.points[i] = SplineCurvePoint{int16_t(y),
                                   int16_t(x),
                                   Coordinate(double(y) + old.ay - old.y),
                                   Coordinate(double(x) + old.ax - old.x),
                                   Coordinate(double(y) + old.by - old.y),
                                   Coordinate(double(x) + old.bx - old.x)};
    return i;
}

void MoveCurveHandle(SplineCurveValue& v, int32_t x, int32_t y, int32_t index, int32_t kind) {
    if (index < 0 || index >= SplineCurveValue::kPoints || (kind != 1 && kind != 2)) return;
    if (x < 0 || x > 256 || y < 0 || y > 256) return;
    SplineCurvePoint& p = v.points[index];
    double dx = x - p.x, dy = y - p.y;
    double length = std::sqrt(dx * dx + dy * dy);
    // A nearly vertical handle is held 2 columns off the point, on the side where it already lies,
    // which keeps the slope finite. 29.93326 is sqrt(30 * 30 - 2 * 2), so the length is 30, and
    // the division below never meets 0.
    if (dx >= -2.0 && dx <= 2.0) {
        const int32_t movedX = kind == 1 ? p.ax : p.bx;
        dx = movedX > p.x ? 2.0 : -2.0;
        dy = dy >= 0.0 ? 29.93326 : -29.93326;
        length = 30.0;
    }
    // The handle is set to length 30 and the other one mirrored through the point. For a point at
    // (100,100) and a target of (130,140), the length is 50 and the offset (18,24), giving handles
    // at (118,124) and (82,76).
    const double sx = dx * 30.0 / length, sy = dy * 30.0 / length;
    const int16_t mx = Coordinate(p.x + sx), my = Coordinate(p.y + sy);
    const int16_t ox = Coordinate(p.x - sx), oy = Coordinate(p.y - sy);
    if (kind == 1) {
        p.ax = mx, p.ay = my, p.bx = ox, p.by = oy;
    } else {
        p.bx = mx, p.by = my, p.ax = ox, p.ay = oy;
    }
}

CurveHit HitTestCurve(const SplineCurveValue& v, int32_t x, int32_t y) {
    auto near = [x, y](int32_t px, int32_t py) { return std::abs(x - px) <= 6 && std::abs(y - py) <= 6; };
    for (int32_t i = 0; i < SplineCurveValue::kPoints; ++i) {
        const SplineCurvePoint& p = v.points[i];
        // The point is tested before its handles and lower indexes first, so that order decides
        // when the 6-unit boxes overlap.
        if (near(p.x, p.y)) return CurveHit{i, -1};
        if (near(p.ax, p.ay)) return CurveHit{i, 1};
        if (near(p.bx, p.by)) return CurveHit{i, 2};
    }
    return CurveHit{};
}

int32_t ClipCurveSegment(int32_t p0[2], int32_t p1[2]) {
    auto inside = [](const int32_t p[2]) { return p[0] >= 0 && p[0] <= 256 && p[1] >= 0 && p[1] <= 256; };
    const bool in0 = inside(p0), in1 = inside(p1);
    if (in0 && in1) return 0;
    if (!in0 && !in1) return 3;
    // Just one end is outside here, and only that end is rewritten in the caller's array.
    int32_t* out = in0 ? p1 : p0;
    const int32_t* in = in0 ? p0 : p1;
    const double dx = double(out[0] - in[0]), dy = double(out[1] - in[1]);
    double nx = out[0], ny = out[1];
    if (out[0] < 0 || out[0] > 256) {
        const double edge = out[0] < 0 ? 0.0 : 256.0;
        nx = edge;
        // Follows the segment to the edge: from (100,100) to (300,200) it gives y = 100 + 100 *
        // 156 / 200 = 178 at x = 256. dx cannot be 0, as one end lies inside and the other beyond
        // this edge.
        ny = in[1] + dy * (edge - in[0]) / dx;
    }
    if (out[1] < 0 || out[1] > 256) {
        const double edge = out[1] < 0 ? 0.0 : 256.0;
        ny = edge;
        nx = dy != 0.0 ? in[0] + dx * (edge - in[1]) / dy : nx;
    }
    out[0] = int32_t(nx);
    out[1] = int32_t(ny);
    return in0 ? 2 : 1;
}

void InterpolateCurves(const SplineCurveValue& left, const SplineCurveValue& right, double t, SplineCurveValue& out) {
    for (int32_t k = 0; k < SplineCurveValue::kTableSize; ++k)
        out.table[k] = float(double(left.table[k]) + (double(right.table[k]) - double(left.table[k])) * t);
    // Views the points as a flat run of int16, which relies on SplineCurvePoint being six int16
    // without padding.
    const auto* l = reinterpret_cast<const int16_t*>(left.points);
    const auto* r = reinterpret_cast<const int16_t*>(right.points);
    auto* o = reinterpret_cast<int16_t*>(out.points);
    // The cast drops the fraction towards zero: 10 and 15 at t = 0.5 give 12.
    for (int32_t i = 0; i < SplineCurveValue::kPoints * 6; ++i)
        o[i] = int16_t(double(l[i]) + (double(r[i]) - double(l[i])) * t);
}

int32_t CompareCurves(const SplineCurveValue& a, const SplineCurveValue& b) {
    // Compares bits, not numbers, so 0.0 and -0.0 count as different. The padding bytes are left
    // out.
    if (std::memcmp(a.table, b.table, sizeof a.table) != 0) return 3;
    if (std::memcmp(a.points, b.points, sizeof a.points) != 0) return 3;
    return a.tangentMode != b.tangentMode ? 3 : 0;
}

std::vector<uint8_t> FlattenCurve(const SplineCurveValue& v) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&v);
    return std::vector<uint8_t>(bytes, bytes + kSplineCurveSize);
}

bool UnflattenCurve(const uint8_t* bytes, size_t size, SplineCurveValue& out) {
    if (!bytes || size != kSplineCurveSize) return false;
    std::memcpy(&out, bytes, kSplineCurveSize);
    return true;
}

std::string CurveToXml(const SplineCurveValue& v, int32_t paramId) {
    std::string s = "<custom><freehandCurve><version>1</version><ID>" + std::to_string(paramId) +
                    "</ID><numPoints>256</numPoints><points>";
    char number[64];
    for (int32_t k = 0; k < SplineCurveValue::kTableSize; ++k) {
        // Six significant digits do not always restore the same float: 255/256 is written as
        // 0.996094, so a curve read back can differ under CompareCurves.
        std::snprintf(number, sizeof number, "%.6g", double(v.table[k]));
        s += std::string("<pt><val>") + number + "</val></pt>";
    }
    return s + "</points></freehandCurve></custom>";
}

bool CurveFromXml(const std::string& xml, SplineCurveValue& out, int32_t& paramId) {
    const size_t start = xml.find("<freehandCurve>");
    if (start == std::string::npos) return false;
    const size_t end = xml.find("</freehandCurve>", start);
    const std::string body = xml.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // Defaults go in first, so a text with fewer than 256 values keeps the ramp for the rest. The
    // points are not in the text, and calling RebuildCurveTable afterwards would replace the table
    // read with the default ramp.
    SetCurveDefault(out);
    paramId = 0;
    if (const size_t id = body.find("<ID>"); id != std::string::npos) paramId = std::atoi(body.c_str() + id + 4);
    size_t at = 0;
    for (int32_t k = 0; k < SplineCurveValue::kTableSize; ++k) {
        at = body.find("<val>", at);
        if (at == std::string::npos) break;
        // Steps past the tag so that the next search finds the following value.
        at += 5;
        out.table[k] = std::strtof(body.c_str() + at, nullptr);
    }
    return true;
}

KIV_END_DEPTH
