// Clock-wipe sector geometry and the line frames of the pixel chooser.
#include "imaging/chooser/SectorGeometry.h"

#include <algorithm>
#include <cmath>

// Works out where the edges of a feathered circular sector cross the horizontal line at each row,
// and turns the crossings into runs of columns or into the covered area of one pixel. Prepare has
// to run first: it sorts the angles into a few classes, picks a segment pattern for the rows above
// and below the centre, and fills the row records. BuildRowSpans and EdgeCoverage then read
// records y and y + 1, the top and bottom edges of a pixel row. The line functions at the end
// share none of this state.
KIV_BEGIN_DEPTH

namespace {

constexpr double kPi = 3.14159265358979323846;
// Marks a crossing beyond the right end of the row or, negated, the left end; angles near 0 and
// 180 degrees run parallel to the row and give no finite crossing.
constexpr float kFar = 1e20f;

// The area of the unit square at (c, y) on the side of the line through
// (cx, cy) with direction (ux, uy) where the cross product is >= 0 (sign 1)
// or <= 0 (sign -1).
double HalfPlaneArea(double c, double y, double cx, double cy, double ux, double uy, double sign) {
    std::vector<std::pair<double, double>> poly{{c, y}, {c + 1, y}, {c + 1, y + 1}, {c, y + 1}};
    auto side = [&](const std::pair<double, double>& p) { return sign * (ux * (p.second - cy) - uy * (p.first - cx)); };
    std::vector<std::pair<double, double>> out;
    for (size_t i = 0; i < poly.size(); ++i) {
        const auto& a = poly[i];
        const auto& b = poly[(i + 1) % poly.size()];
        const double sa = side(a), sb = side(b);
        if (sa >= 0) out.push_back(a);
        // The ends lie on opposite sides here, so sa and sb differ and the division by sa - sb
        // cannot hit zero.
        if ((sa >= 0) != (sb >= 0)) {
            const double t = sa / (sa - sb);
            out.emplace_back(a.first + (b.first - a.first) * t, a.second + (b.second - a.second) * t);
        }
    }
    double area = 0.0;
    for (size_t i = 0; i < out.size(); ++i) {
        const auto& a = out[i];
        const auto& b = out[(i + 1) % out.size()];
        area += a.first * b.second - b.first * a.second;
    }
    // The shoelace sum is signed by winding order, hence fabs; a square clipped away completely
    // leaves no points and gives 0.
    return std::fabs(area) / 2.0;
}

}  // namespace

// Both -180 and 180 are left as they are, so the result range is closed at each end; 190 becomes
// -170.
float NormaliseAngle(float a) {
    while (a > 180.0f) a -= 360.0f;
    while (a < -180.0f) a += 360.0f;
    return a;
}

ClockWipeGeometry::ClockWipeGeometry(const Settings& settings) : fS(settings) {}

// Reads full, overlap and the four angles, so they must be set beforehand. A full circle has no
// outer edges, and feathers that meet leave no solid part, so those pairs are left out. Equal
// angles are both kept, as later code consumes them in pairs.
void ClockWipeGeometry::SortBoundaries() {
    float list[4];
    int32_t n = 0;
    if (!full) list[n++] = S, list[n++] = E;
    if (!overlap) list[n++] = SF, list[n++] = EF;
    // Repeated selection of the smallest value not yet taken.
    bool taken[4] = {};
    for (int32_t i = 0; i < n; ++i) {
        int32_t best = -1;
        for (int32_t j = 0; j < n; ++j)
            if (!taken[j] && (best < 0 || list[j] < list[best])) best = j;
        taken[best] = true;
        boundaries[i] = list[best];
    }
    boundaryCount = n;
}

void ClockWipeGeometry::Prepare() {
    const float s = fS.start, e = fS.end, f = fS.feather, w = e - s;
    const float m = NormaliseAngle((s + e) / 2.0f);
    S = NormaliseAngle(s);
    E = NormaliseAngle(e);
    SF = NormaliseAngle(s + f);
    EF = NormaliseAngle(e - f);
    fixedS = int32_t(S * 256.0f);
    fixedE = int32_t(E * 256.0f);
    full = w >= 360.0f;
    // The feather lies inside the sector at both ends; once two feathers exceed the width, no
    // fully solid part remains.
    overlap = w - 2.0f * f < 0.0f;
    SortBoundaries();

    // F490, F492 and F494 describe the half above the centre (negative angles), the other three
    // the half below. F490/F491 mean wholly outside, F492/F493 wholly solid, F494/F495 wholly
    // feathered. For start 100, end 410, feather 10, the gap 50..100 lies below the centre, so
    // F492 holds.
    F490 = S >= 0 && S + w < 180;
    F491 = E <= 0 && E - w > -180;
    F492 = S > 0 && SF > 0 && EF > 0 && E > 0 && SF > EF && e - s > f + 180;
    F493 = S < 0 && SF < 0 && E < 0 && EF < 0 && SF > EF && e - s > f + 180;
    if (full && overlap) {
        F494 = F495 = true;
    } else {
        F494 = F495 = false;
        if (!F490 && !F492) {
            if (overlap) F494 = S >= 0 && S + w > 360;
            else if (full) F494 = SF >= 0 && EF > 0;
            else F494 = m > 0 && SF > 0 && EF > 0 && S >= 0 && E > 0;
        }
        if (!F491 && !F493) {
            if (overlap) F495 = S <= 0 && S + w > 180;
            else if (full) F495 = SF <= 0 && EF < 0;
            else F495 = m <= 0 && SF < 0 && EF < 0 && S < 0 && E < 0;
        }
    }

    // What a row meets at its far left, the 180 degree direction: 0 solid, 1 outside, 2 feather.
    // crossingClass uses the same codes for the far right, the 0 degree direction.
    orderClass = (S < E && !full) ? 1 : (SF >= EF && !overlap) ? 0 : 2;
    if (E <= 0 && S <= 0 && S < E && !full) {
        crossingClass = 1;
    } else {
        const bool first = E < 0 || S < 0 || S >= E || full;
        const bool second = E > 0 || S < 0 || full;
        if (!(first && second)) {
            crossingClass = 1;
        } else if (EF >= 0 && (SF <= 0 || EF <= SF)) {
            crossingClass = 0;
        } else {
            crossingClass = 2;
            if (EF <= 0 && SF >= EF) crossingClass = SF > 0 ? 2 : 0;
        }
    }

    for (int32_t h = 0; h < 2; ++h) {
        Half& half = halves[h];
        half = Half{};
        const bool active = h == 0 ? !(F490 || F492 || F494) : !(F491 || F493 || F495);
        if (!active) continue;
        const bool K = (h == 1) == (S > 0), L = (h == 1) != (E > 0);
        const bool M = (h == 1) != (SF > 0), N = (h == 1) != (EF > 0);
        // Kinds name what lies left and right of a feathered stretch: 1 outside to solid, 2 solid
        // to outside, 3 outside to feather, 4 solid to feather, 5 feather to outside, 6 feather to
        // solid, 7 outside on both sides, 8 solid on both sides. NextSpan depends on this coding.
        auto set = [&half](std::initializer_list<int32_t> kinds) {
            half.segments = 0;
            for (int32_t k : kinds) half.kinds[half.segments++] = k;
        };
        const int32_t B = orderClass, C = crossingClass;
        if (B == 1 && C == 0) set({1});
        else if (B == 1 && C == 1) overlap ? set({7}) : set({1, 2});
        else if (B == 1 && C == 2) (overlap || M || N) ? set({3}) : set({1, 4});
        else if (B == 2 && C == 1) (overlap || M || N) ? set({5}) : set({6, 2});
        else if (B == 2 && C == 2) (overlap || K) ? set({5, 3}) : set({6, 4});
        else if (B == 2 && C == 0) (full || !K || L) ? set({6}) : set({5, 1});
        else if (B == 0 && C == 1) set({2});
        else if (B == 0 && C == 2) (full || !K || L) ? set({4}) : set({2, 3});
        else full ? set({8}) : set({2, 1});

        auto add = [&half](float a) {
            if (half.angleCount < 4) half.angles[half.angleCount++] = a;
        };
        // Angles are added in the order their crossings run from left to right: rising above the
        // centre, falling below it. A feather touching a row end gets 180 or 0 degrees as its
        // missing partner. Start -30, end 60, feather 10 gives kind 1 in both halves, with angles
        // -30, -20 above and 60, 50 below.
        if (B == 2) add(h == 0 ? -180.0f : 180.0f);
        if (h == 0) {
            for (int32_t i = 0; i < boundaryCount; ++i)
                if (boundaries[i] <= 0) add(boundaries[i]);
        } else {
            for (int32_t i = boundaryCount; i-- > 0;)
                if (boundaries[i] >= 0) add(boundaries[i]);
        }
        if (C == 2) add(0.0f);
    }

    rows.assign(size_t(std::max(fS.lastRow, 0) + 1), SectorRowRecord{});
    for (int32_t y = 0; y <= fS.lastRow; ++y) ComputeRowCrossings(y);
}

void ClockWipeGeometry::ComputeRowCrossings(int32_t y) {
    if (y < 0 || size_t(y) >= rows.size()) return;
    SectorRowRecord& r = rows[size_t(y)];
    // Rows count downwards and positive angles point down, so a row at or below the centre takes
    // half 1.
    const int32_t h = fS.cy <= float(y) ? 1 : 0;
    r.flagA = h == 0 ? F492 : F493;
    r.flagB = h == 0 ? F490 : F491;
    r.flagC = h == 0 ? F494 : F495;
    r.segments = halves[h].segments;
    if (r.flagA || r.flagB || r.flagC) return;
    float dy = float(y) - fS.cy;
    // With field doubling one row step counts as two units of height, so the slope is doubled to
    // match.
    if (fS.fieldDoubling) dy *= 2.0f;
    auto crossingX = [&](float a) {
        if (std::fabs(a) < 0.001f) return kFar;
        if (std::fabs(a) >= 179.999f) return -kFar;
        // With the centre at (100, 10), row 0 and angles -30 and -20 cross at about 117.3 and
        // 127.5: outside, then feather, then solid.
        return fS.cx + dy / float(std::tan(double(a) * kPi / 180.0));
    };
    int32_t next = 0;
    for (int32_t i = 0; i < r.segments; ++i) {
        r.crossing[i].kind = halves[h].kinds[i];
        r.crossing[i].x0 = next < halves[h].angleCount ? crossingX(halves[h].angles[next]) : kFar;
        ++next;
        r.crossing[i].x1 = next < halves[h].angleCount ? crossingX(halves[h].angles[next]) : kFar;
        ++next;
    }
}

// Looks just for edges against the outside: which is 1 where the sector begins going right, 2
// where it ends. Borders between feather and solid are not reported.
SectorCrossingFound ClockWipeGeometry::FindCrossingInColumn(const SectorRowRecord& record, int32_t column) const {
    auto in = [column](float x) { return x > float(column) && x <= float(column + 1); };
    for (int32_t i = 0; i < record.segments; ++i) {
        const SectorCrossing& c = record.crossing[i];
        if ((c.kind == 1 || c.kind == 3 || c.kind == 7) && in(c.x0)) return {1, c.x0};
        if ((c.kind == 2 || c.kind == 5 || c.kind == 7) && in(c.x1)) return {2, c.x1};
    }
    return {};
}

// Returns the state just right of the column and the truncated column where it ends: 0 solid, 1
// outside, 2 feather. Past the last crossing, the last segment's kind decides.
SectorSpan ClockWipeGeometry::NextSpan(const SectorRowRecord& record, int32_t column) const {
    const int32_t width = fS.width;
    if (record.segments == 0) return {record.flagA ? 0 : record.flagB ? 1 : 2, width};
    int32_t state = 2;
    for (int32_t i = 0; i < record.segments; ++i) {
        const SectorCrossing& c = record.crossing[i];
        if (c.x0 > float(column)) {
            if (c.kind == 1 || c.kind == 3 || c.kind == 7) state = 1;
            else if (c.kind == 2 || c.kind == 4 || c.kind == 8) state = 0;
            return {state, int32_t(std::min(c.x0, float(width)))};
        }
        if (c.x1 > float(column)) return {2, int32_t(std::min(c.x1, float(width)))};
    }
    switch (record.crossing[record.segments - 1].kind) {
    case 2:
    case 5:
    case 7: state = 1; break;
    case 3:
    case 4: state = 2; break;
    default: state = 0; break;
    }
    return {state, width};
}

// Clamping lets y + 1 past the final record reuse that record. The list must not be empty, which
// both callers check first.
const SectorRowRecord& ClockWipeGeometry::RecordAt(int32_t y) const {
    return rows[size_t(std::clamp(y, 0, int32_t(rows.size()) - 1))];
}

std::vector<SectorRun> ClockWipeGeometry::BuildRowSpans(int32_t y) const {
    std::vector<SectorRun> runs;
    const int32_t width = fS.width;
    if (rows.empty() || width <= 0) return runs;
    const SectorRowRecord& top = RecordAt(y);
    const SectorRowRecord& bottom = RecordAt(y + 1);
    if (top.flagA && bottom.flagA) return {{0, width}};
    if (top.flagB && bottom.flagB) return {{1, width}};
    if (top.flagC && bottom.flagC) return {{2, width}};
    int32_t column = 0;
    while (column < width) {
        // Samples the four corners of the pixel; the shortest span limits how far the common state
        // can be extended.
        const SectorSpan spans[4] = {NextSpan(top, column), NextSpan(top, column + 1), NextSpan(bottom, column),
                                     NextSpan(bottom, column + 1)};
        int32_t state = spans[0].state;
        bool same = true, anyOutside = false;
        int32_t end = width;
        for (const SectorSpan& s : spans) {
            same = same && s.state == spans[0].state;
            anyOutside = anyOutside || s.state == 1;
            end = std::min(end, s.end);
        }
        // Corners that disagree make a boundary pixel, 3, if one of them is outside, otherwise a
        // feather pixel.
        if (!same) state = anyOutside ? 3 : 2;
        // Truncation can return the current column itself, so this forces progress. An edge at
        // 10.4 ends the outside run at 10; column 10 becomes a run of its own ending at 11.
        end = std::max(end, column + 1);
        if (!runs.empty() && runs.back().state == state) {
            runs.back().end = end;
        } else {
            // The list holds at most seven runs, so its last end can fall short of the width.
            if (runs.size() == 7) break;
            runs.push_back({state, end});
        }
        column = end;
    }
    return runs;
}

int32_t ClockWipeGeometry::EdgeCoverage(int32_t y, int32_t column, bool endBoundary) const {
    if (!rows.empty()) {
        const SectorCrossingFound top = FindCrossingInColumn(RecordAt(y), column);
        const SectorCrossingFound bottom = FindCrossingInColumn(RecordAt(y + 1), column);
        if (top.which != 0 && top.which == bottom.which) {
            // The mean offset of both crossings in 1024ths is the area left of the edge. Crossings
            // at 10.25 and 10.5 in column 10 give 384, so a beginning edge covers 640 and an
            // ending edge 384.
            const int32_t r = int32_t((top.x + bottom.x - 2.0f * float(column)) * 512.0f);
            return std::clamp(top.which == 1 ? 1024 - r : r, 0, 1024);
        }
    }
    // When the edge leaves through the pixel's side or no records exist, the exact area is clipped
    // from the boundary line instead.
    double a = endBoundary ? fS.end : fS.start;
    a = std::fmod(a, 360.0);
    if (a < 0) a += 360.0;
    const double ux = std::cos(a * kPi / 180.0), uy = std::sin(a * kPi / 180.0);
    // The start boundary's inner side lies towards larger angles, the end
    // boundary's towards smaller ones.
    const double area = HalfPlaneArea(column, y, fS.cx, fS.cy, ux, uy, endBoundary ? -1.0 : 1.0);
    return std::clamp(int32_t(area * 1024.0 + 0.5), 0, 1024);
}

LineFrame MakeLineFrame(float x1, float y1, float x2, float y2) {
    LineFrame f;
    const float dx = x1 - x2, dy = y1 - y2;
    f.length = std::sqrt(dx * dx + dy * dy);
    // Coinciding points leave the direction at the LineFrame defaults and the length at 0.
    if (f.length > 0.0f) {
        f.dx = dx / f.length;
        f.dy = dy / f.length;
    }
    f.ox = x1;
    f.oy = y1;
    return f;
}

// The cross product with the unit direction measures to the endless line, not to the segment
// between the points.
float DistanceToLine(const LineFrame& f, float x, float y) {
    return std::fabs((x - f.ox) * f.dy - (y - f.oy) * f.dx);
}

int32_t LinearGradientWeight(const LineFrame& f, float x, float y) {
    // The direction points from the second point to the first, so t grows from 0 at the first
    // point to the length at the second. The two early returns also keep a zero length from
    // reaching the division. With points x = 10 and x = 0, x = 7.5 gives t = 2.5 and weight 256.
    const float t = (f.ox - x) * f.dx + (f.oy - y) * f.dy;
    if (t <= 0.0f) return 0;
    if (t > f.length) return 1024;
    return int32_t(std::floor(t / f.length * 1024.0f + 0.5f));
}

KIV_END_DEPTH
