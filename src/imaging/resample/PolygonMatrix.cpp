/*
 * Maps destination pixels of one perspective quad back to source positions and finds which part of
 * each line the quad covers. Setup derives the inverse mapping, marks the corners behind the eye
 * and picks a horizon case; the span, pixel and node methods depend on that state. ScanQuad and
 * ClipSpansToHorizon narrow span arrays supplied by the caller, and BuildResampleSpans turns such
 * arrays into the map whose fill spans drive AccumulateLine, CopyLine and MapLine. The lit form
 * walks the same spans but also records source positions where spotlights reach the line, then has
 * the lights compute their values from them.
 */
#include "imaging/resample/PolygonMatrix.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "BackEnd/Utilities/Matrix4.h"
#include "imaging/light/ThreeDSpotLight.h"

KIV_BEGIN_DEPTH

namespace {

constexpr float kPositionLimit = 8388608.0f;

// A float column or line to an int without overflow.
int32_t ClampToInt(double v) { return int32_t(std::clamp(v, -1.0e9, 1.0e9)); }

// Rounds up only positive values with a fraction; others are truncated.
int32_t CeilPositive(double v) {
    // Truncation already moves a negative value up, so -2.7 gives -2, while 2.3 gives 3 and 2.0
    // stays 2.
    const double t = std::trunc(v);
    return ClampToInt(v > 0.0 && v != t ? t + 1.0 : t);
}

// A mapped coordinate to 24.8; the limits and beyond give the outside value.
int32_t ToFixed(float v) {
    // The limit times 256 is 2^31, one more than an int32 can hold, so values at the limit must be
    // caught before the conversion. MapPoint returns the limit itself for a point with no source
    // position, which therefore becomes the outside value. An ordinary 1.5 becomes 384.
    v = std::clamp(v, -kPositionLimit, kPositionLimit);
    if (std::fabs(v) >= kPositionLimit) return kPolygonOutside;
    return int32_t(std::trunc(v * 256.0f));
}

// A NaN fails both comparisons and so counts as not fitting.
bool FitsInt(float v) { return v > -2147483648.0f && v < 2147483648.0f; }

}  // namespace

PolygonMatrix::PolygonMatrix(const PolygonPoint* quad, const PolygonPoint* sourceRect, const Matrix4* view,
                             const void* owner, Host* host, const Rect& frameRect, bool skip)
    : fSkip(skip) {
    // Setup reads fSkip, so the initialiser list has to set it first.
    Setup(quad, sourceRect, view, owner, host, frameRect);
}

PolygonMatrix::~PolygonMatrix() = default;

// The quad and the view are kept as pointers and read again by ScanQuad, SourceDepth and the lit
// form, so the caller's objects must outlive their use here. The order matters: ClassifyHorizon
// needs the coefficients from ComputeMapping as well as the count of corners behind the eye.
void PolygonMatrix::Setup(const PolygonPoint* quad, const PolygonPoint* sourceRect, const Matrix4* view,
                          const void* owner, Host* host, const Rect& frameRect) {
    if (host) SetHost(host);
    fQuad = quad;
    fSourceRect = sourceRect;
    fOwner = owner;
    fView = view;
    ComputeMapping(sourceRect);
    fAnyBehind = false;
    fBehindCount = 0;
    std::fill(std::begin(fBehind), std::end(fBehind), uint8_t(0));
    // With the corner tests skipped no corner counts as behind, and case 0 makes
    // ClipSpansToHorizon leave the spans alone unless the mapping is invalid.
    if (fSkip) {
        fHorizonCase = 0;
        return;
    }
    if (view) {
        const Matrix4Data& m = view->GetMatrix(Matrix4::kObject);
        const float* origin = view->GetOriginOffset();
        const float vf = view->GetVerticalFactor();
        for (int i = 0; i < 4; ++i) {
            // Points hold the row first, so x comes from second. The origin is added before the
            // vertical factor scales y, and SourceDepth and the lit form must use the same order
            // to land in the same space.
            const float x = sourceRect[i].second + origin[1];
            const float y = (sourceRect[i].first + origin[0]) * vf;
            fViewPoints[i][0] = x * m[0][0] + y * m[1][0] + m[3][0];
            fViewPoints[i][1] = x * m[0][1] + y * m[1][1] + m[3][1];
            fViewPoints[i][2] = x * m[0][2] + y * m[1][2] + m[3][2];
            // The eye sits at depth -focal; a corner at or beyond it has no usable projection, so
            // its quad point cannot be used for scanning edges.
            if (fViewPoints[i][2] <= -view->GetFocal()) {
                fBehind[i] = 1;
                fAnyBehind = true;
                ++fBehindCount;
            }
        }
    }
    ClassifyHorizon(view, frameRect);
}

// Builds the projective map from the unit square to the quad, with u along the top edge and v down
// the left one, then inverts it. Corners 0, 1, 2 and 3 correspond to (u, v) = (0,0), (1,0), (1,1)
// and (0,1). The work is done in double; the float copy serves the per-pixel code, while the
// horizon code keeps using the doubles.
void PolygonMatrix::ComputeMapping(const PolygonPoint* sourceRect) {
    fInvalid = false;
    double r[4], c[4];
    for (int i = 0; i < 4; ++i) {
        r[i] = fQuad[i].first;
        c[i] = fQuad[i].second;
    }
    // Both sums are zero exactly when the quad is a parallelogram, and then the divisor is
    // constant and no perspective terms are needed.
    const double sr = r[0] - r[1] + r[2] - r[3];
    const double sc = c[0] - c[1] + c[2] - c[3];
    double a, b, e0, d, e, f, g, h;
    if (sr == 0.0 && sc == 0.0) {
        fAffine = true;
        g = h = 0.0;
        a = r[1] - r[0];
        b = r[2] - r[1];
        e0 = r[0];
        d = c[1] - c[0];
        e = c[2] - c[1];
        f = c[0];
    } else {
        fAffine = false;
        const double dr1 = r[1] - r[2], dr2 = r[3] - r[2], dc1 = c[1] - c[2], dc2 = c[3] - c[2];
        const double det = dr2 * dc1 - dr1 * dc2;
        fDeterminant = det;
        // The determinant is zero when corners 1, 2 and 3 lie on one line. The coefficients are
        // not updated in that case, so fInvalid is what tells ClipSpansToHorizon to empty the
        // lines.
        if (det == 0.0) {
            fInvalid = true;
            return;
        }
        // Example: the quad (0,0), (0,10), (10,8), (10,2) has sr = 0 and sc = -4, det = -60, and
        // so g = 0 and h = 2/3. Then b = 16.67 and h + 1 = 1.67, which puts (u, v) = (0,1) back on
        // row 10.
        g = (dr2 * sc - sr * dc2) / det;
        h = (sr * dc1 - dr1 * sc) / det;
        a = r[1] - r[0] + g * r[1];
        b = r[3] - r[0] + h * r[3];
        e0 = r[0];
        d = c[1] - c[0] + g * c[1];
        e = c[3] - c[0] + h * c[3];
        f = c[0];
    }
    // This is the adjugate of the forward matrix, the inverse up to a common factor that cancels
    // in the division by w. For row y and column x, entries 0, 2 and 4 give the numerator of u,
    // entries 1, 3 and 5 that of v, and 6, 7 and 8 the divisor w.
    fKd[0] = b - h * e0;
    fKd[1] = g * e0 - a;
    fKd[2] = h * f - e;
    fKd[3] = d - g * f;
    fKd[4] = e0 * e - b * f;
    fKd[5] = a * f - e0 * d;
    fKd[6] = h * a - g * b;
    fKd[7] = g * e - h * d;
    fKd[8] = b * d - a * e;
    for (int i = 0; i < 9; ++i) fK[i] = float(fKd[i]);
    fK78 = fK[6] + fK[7];

    fSourceWidth = sourceRect[2].second - sourceRect[0].second;
    fSourceHeight = sourceRect[2].first - sourceRect[0].first;
    fSourceLeft = sourceRect[0].second;
    fSourceTop = sourceRect[0].first;
    // A mirrored source rectangle has a negative width or height, hence min and max. MapPixel
    // tests against these half-open bounds before source pixels are indexed, so the rectangle must
    // itself lie inside the source.
    fBounds[0] = int32_t(std::min(fSourceLeft, fSourceLeft + fSourceWidth));
    fBounds[1] = int32_t(std::max(fSourceLeft, fSourceLeft + fSourceWidth));
    fBounds[2] = int32_t(std::min(fSourceTop, fSourceTop + fSourceHeight));
    fBounds[3] = int32_t(std::max(fSourceTop, fSourceTop + fSourceHeight));

    const float r0 = fQuad[0].first, c0 = fQuad[0].second;
    const float w0 = fK[7] * r0 + fK[6] * c0 + fK[8];
    // Corner 0 anchors the offsets below, so a zero divisor there makes the mapping unusable.
    if (w0 == 0.0f) {
        fQ0 = 0.0f;
        fInvalid = true;
        return;
    }
    fQ0 = 1.0f / w0;
    fQ0Row = r0 * fQ0;
    fQ0Column = c0 * fQ0;
    // In exact arithmetic the bracket is zero at corner 0 and the offset is simply the source's
    // left edge. Subtracting what the float coefficients really give there cancels their rounding
    // error, so corner 0 lands on the source corner.
    fColumnOffset = fSourceLeft - (fQ0Row * fK[2] + fQ0Column * fK[0] + fQ0 * fK[4]) * fSourceWidth;
    fRowOffset = fSourceTop - (fQ0Row * fK[3] + fQ0Column * fK[1] + fQ0 * fK[5]) * fSourceHeight;
}

// Depth of a source point in the space of fViewPoints, where larger values lie further in front of
// the eye. Without a view it is 0, so comparing two points tells nothing.
float PolygonMatrix::SourceDepth(float row, float column) const {
    if (!fView) return 0.0f;
    const Matrix4Data& m = fView->GetMatrix(Matrix4::kObject);
    const float* origin = fView->GetOriginOffset();
    const float x = column + origin[1];
    const float y = (row + origin[0]) * fView->GetVerticalFactor();
    return x * m[0][2] + y * m[1][2] + m[3][2];
}

// Takes a destination point and applies no half-pixel shift, unlike MapPixel. A point exactly on
// the horizon has w = 0 and gets the position limit in both coordinates.
void PolygonMatrix::MapPoint(float y, float x, float& row, float& column) const {
    const float w = y * fK[7] + x * fK[6] + fK[8];
    if (w == 0.0f) {
        row = column = kPositionLimit;
        return;
    }
    row = ((y * fK[3] + x * fK[1] + fK[5]) / w) * fSourceHeight + fRowOffset;
    column = ((y * fK[2] + x * fK[0] + fK[4]) / w) * fSourceWidth + fColumnOffset;
}

// Decides which side of the horizon, the line k7 * x + k8 * y + k9 = 0, is visible. Case 0 clips
// nothing and 1 hides everything; 2 keeps the columns to the right, 3 those to the left, 4 the
// lines below and 5 the lines above. The quad of the example in ComputeMapping has k7 = 0, k8 =
// -6.67 and k9 = 166.7, so its horizon is row 25, where its slanted sides would meet.
void PolygonMatrix::ClassifyHorizon(const Matrix4* view, const Rect& frameRect) {
    fView = view;
    // An affine quad has the same divisor everywhere and thus no horizon to cut along, so a single
    // corner behind hides it completely.
    if (fAffine) {
        fHorizonCase = fAnyBehind ? 1 : 0;
        return;
    }
    const double W = frameRect.Width(), H = frameRect.Height();
    const double k7 = fKd[6], k8 = fKd[7], k9 = fKd[8];
    if (view && !fInvalid) {
        float rowL, colL, rowR, colR;
        if (k7 != 0.0) {
            // The horizon's column on row 0, and below it the distance of its column on row H. In
            // a frame 640 wide both must exceed 6400 for the horizon to be ignored as far away.
            const double l = -k9 / k7;
            const double m = std::fabs((-k9 - H * k8) / k7);
            const bool far = 10.0 * W < std::fabs(l) && 10.0 * W < m;
            MapPoint(0.0f, float(l - 1000.0), rowL, colL);
            MapPoint(0.0f, float(l + 1000.0), rowR, colR);
            // One point on each side of the horizon is mapped back to the source, and the side
            // with the greater depth is the one in front. A difference of 1 or less is too small
            // to decide, and the fallback at the end applies.
            const float zL = SourceDepth(rowL, colL), zR = SourceDepth(rowR, colR);
            if (std::fabs(zL - zR) > 1.0f && !far) {
                fHorizonCase = zL < zR ? 2 : 3;
                return;
            }
        } else if (k8 != 0.0) {
            const double l = -k9 / k8;
            const double m = std::fabs((-k9 - W * k7) / k8);
            const bool far = 10.0 * H < std::fabs(l) && 10.0 * H < m;
            MapPoint(float(l - 10.0), 0.0f, rowL, colL);
            MapPoint(float(l + 10.0), 0.0f, rowR, colR);
            const float zL = SourceDepth(rowL, colL), zR = SourceDepth(rowR, colR);
            if (std::fabs(zL - zR) > 1.0f && !far) {
                fHorizonCase = zL >= zR ? 5 : 4;
                return;
            }
        }
    }
    // With no usable horizon the quad is hidden only if its four corners are behind. Without a
    // view the count is 0, so nothing is hidden.
    fHorizonCase = fBehindCount < 4 ? 0 : 1;
}

// Intersects the spans with the visible side of the horizon. An emptied line gets flag 0 and its
// first set to width, but its end is left as it was, so the flag must be tested before the end is
// used.
void PolygonMatrix::ClipSpansToHorizon(uint8_t* flags, int32_t* firsts, int32_t* ends, int32_t lineCount,
                                       int32_t width) const {
    auto empty = [&](int32_t i) {
        flags[i] = 0;
        firsts[i] = width;
    };
    if (fInvalid || fHorizonCase == 1) {
        for (int32_t i = 0; i < lineCount; ++i) empty(i);
        return;
    }
    if (fHorizonCase == 0) return;
    // Corners behind the eye give no usable edges and ScanQuad leaves such a quad alone, so each
    // line restarts at full width and the horizon alone limits it. Narrowing done earlier is lost.
    if (fAnyBehind) {
        for (int32_t i = 0; i < lineCount; ++i) {
            flags[i] = 1;
            firsts[i] = 0;
            ends[i] = width;
        }
    }
    const double k7 = fKd[6], k8 = fKd[7], k9 = fKd[8];
    if (fHorizonCase == 2 || fHorizonCase == 3) {
        // Crossings are taken at the top and bottom of each line, hence one more than there are
        // lines. With crossings at 40 and 42.5, case 2 starts at 43 and case 3 ends at 39, so the
        // kept pixels clear the horizon over the line's whole height. The 0.1 keeps a crossing on
        // a whole column from touching it.
        std::vector<float> p(size_t(lineCount) + 1);
        for (int32_t i = 0; i <= lineCount; ++i) p[size_t(i)] = float((-k9 - i * k8) / k7);
        for (int32_t i = 0; i < lineCount; ++i) {
            if (!flags[i]) continue;
            const double a = p[size_t(i)], b = p[size_t(i) + 1];
            if (fHorizonCase == 2)
                firsts[i] = std::max({firsts[i], CeilPositive(a + 0.1), CeilPositive(b + 0.1)});
            else
                ends[i] = std::min({ends[i], ClampToInt(std::trunc(a - 0.1)), ClampToInt(std::trunc(b - 0.1))});
            if (firsts[i] >= ends[i]) empty(i);
        }
        return;
    }
    if (k8 == 0.0) return;
    const double d = -k9 / k8;
    if (fHorizonCase == 4) {
        const int32_t last = std::min<int32_t>(lineCount - 1, ClampToInt(std::ceil(d)));
        for (int32_t i = 0; i <= last; ++i) empty(i);
    } else {
        for (int32_t i = std::max(ClampToInt(std::trunc(d)), 0); i < lineCount; ++i) empty(i);
    }
}

// Narrows the given spans to the quad's outline. Lines must come in flagged with a valid span,
// since an unflagged line is skipped and spans only shrink. Lines outside the quad's rows are left
// as they are, except for line B and when the quad misses the frame vertically.
void PolygonMatrix::ScanQuad(uint8_t* flags, int32_t* firsts, int32_t* ends, int32_t lineCount) const {
    if (fAnyBehind) return;
    float top = fQuad[0].first, bottom = top;
    for (int i = 1; i < 4; ++i) {
        top = std::min(top, fQuad[i].first);
        bottom = std::max(bottom, fQuad[i].first);
    }
    const int32_t B = ClampToInt(std::ceil(double(bottom)));
    if (top >= float(lineCount) || B < 0) {
        for (int32_t i = 0; i < lineCount; ++i) {
            flags[i] = 0;
            firsts[i] = kPolygonEmptyFirst;
        }
        return;
    }
    // B is the first line under the quad: a bottom of 9.5 gives 10. BoxSpans includes both ends of
    // the box, so this line can arrive flagged although the quad does not reach it.
    if (B >= 0 && B < lineCount) {
        flags[B] = 0;
        firsts[B] = kPolygonEmptyFirst;
    }
    // Each line's span covers the quad's columns over the whole height of
    // the line: the edges' columns where they cross the line's band, and the
    // corners inside it.
    const int32_t firstLine = std::max<int32_t>(0, ClampToInt(std::floor(double(top))));
    const int32_t lastLine = std::min<int32_t>(lineCount - 1, B - 1);
    for (int32_t line = firstLine; line <= lastLine; ++line) {
        if (!flags[line]) continue;
        const double y0 = std::max<double>(line, top), y1 = std::min<double>(line + 1.0, bottom);
        double lo = 1e30, hi = -1e30;
        for (int i = 0; i < 4; ++i) {
            const PolygonPoint& p = fQuad[i];
            const PolygonPoint& q = fQuad[(i + 1) % 4];
            const double pr = p.first, pc = p.second, qr = q.first, qc = q.second;
            const double rmin = std::min(pr, qr), rmax = std::max(pr, qr);
            if (rmax < y0 || rmin > y1) continue;
            // A horizontal edge would divide by zero below, so both its ends count directly.
            if (pr == qr) {
                lo = std::min({lo, pc, qc});
                hi = std::max({hi, pc, qc});
                continue;
            }
            const double ya = std::max(rmin, y0), yb = std::min(rmax, y1);
            const double ca = pc + (qc - pc) * (ya - pr) / (qr - pr);
            const double cb = pc + (qc - pc) * (yb - pr) / (qr - pr);
            lo = std::min({lo, ca, cb});
            hi = std::max({hi, ca, cb});
        }
        if (lo > hi) {
            flags[line] = 0;
            firsts[line] = kPolygonEmptyFirst;
            continue;
        }
        // Rounding outwards keeps partly covered pixels: columns 2.3 to 7.5 become the span [2,
        // 8).
        firsts[line] = std::max(firsts[line], ClampToInt(std::trunc(lo)));
        ends[line] = std::min(ends[line], ClampToInt(std::ceil(hi)));
        if (firsts[line] >= ends[line]) {
            flags[line] = 0;
            firsts[line] = kPolygonEmptyFirst;
        }
    }
}

void PolygonMatrix::BuildResampleSpans(const uint8_t* flags, const int32_t* firsts, const int32_t* ends,
                                       int32_t lines, FixedDistortionMap& map, const uint8_t* unionFlags,
                                       const int32_t* unionFirsts, const int32_t* unionEnds, bool useUnion) {
    const int32_t L = map.GetRows();
    auto has = [&](int32_t i) { return i >= 0 && i < lines && flags[i] != 0; };
    for (int32_t i = 0; i < L; ++i) {
        const bool last = i == L - 1;
        if (has(i) && !last) map.SetRowSpan(i, firsts[i], ends[i]);
        else map.ClearRow(i);
        bool present;
        int32_t first, end;
        if (i > 0 && (has(i - 1) || last)) {
            if (!last && has(i)) {
                present = true;
                first = std::min(firsts[i - 1], firsts[i]);
                end = std::max(ends[i - 1], ends[i]);
            } else {
                present = has(i - 1);
                first = i - 1 < lines ? firsts[i - 1] : 0;
                end = i - 1 < lines ? ends[i - 1] : 0;
            }
        } else {
            present = has(i);
            first = i < lines ? firsts[i] : 0;
            end = i < lines ? ends[i] : 0;
        }
        // The union span widens the fill span, or supplies it on a line this polygon misses. The
        // last row is left out.
        if (useUnion && unionFlags && i < L - 1 && i < lines && unionFlags[i]) {
            if (!present) {
                present = true;
                first = unionFirsts[i];
                end = unionEnds[i];
            } else {
                first = std::min(first, unionFirsts[i]);
                end = std::max(end, unionEnds[i]);
            }
        }
        if (present) map.SetFillSpan(i, first, end);
        else map.ClearFillSpan(i);
    }
}

// Returns whether the pixel falls inside the source rectangle. Row and column are written even
// when the answer is false, and MapRecorded stores them in either case.
bool PolygonMatrix::MapPixel(int32_t y, int32_t x, int32_t& row, int32_t& column) const {
    const float fy = float(y), fx = float(x);
    const float w = fy * fK[7] + fx * fK[6] + fK[8];
    const float q = w == 0.0f ? 100.0f : 1.0f / w;
    const float cy = fy + 0.5f, cx = fx + 0.5f;
    const float c = (cy * q * fK[2] + cx * q * fK[0] + q * fK[4]) * fSourceWidth + fColumnOffset;
    const float r = (cy * q * fK[3] + cx * q * fK[1] + q * fK[5]) * fSourceHeight + fRowOffset;
    // Converting a float outside the int range is undefined, so huge values and NaN must be turned
    // away before the casts.
    if (!FitsInt(c) || !FitsInt(r)) {
        row = column = INT32_MIN;
        return false;
    }
    column = int32_t(c);
    row = int32_t(r);
    return fBounds[0] <= column && column < fBounds[1] && fBounds[2] <= row && row < fBounds[3];
}

void PolygonMatrix::MapNodeAt(float y, float x, MapNode& node, float* rawRow, float* rawColumn) const {
    float r, c;
    MapPoint(y, x, r, c);
    if (rawRow) *rawRow = r;
    if (rawColumn) *rawColumn = c;
    node.y = ToFixed(r);
    node.x = ToFixed(c);
}

// Pixels that map outside the source add nothing to their accumulator. A fill span reaching the
// map's last column drops the whole line, whereas CopyLine shortens it.
void PolygonMatrix::AccumulateLine(int32_t line, const FixedDistortionMap& spans, const Pixel* const* sourceRows,
                                   ColorAccumulator* accumulators, const PolygonLineLights*) const {
    if (!spans.HasFillSpan(line)) return;
    const int32_t first = spans.GetFillFirst(line), end = spans.GetFillLast(line);
    if (end >= spans.GetColumns()) return;
    int32_t r, c;
    for (int32_t x = std::max(first, 0); x < end; ++x)
        if (MapPixel(line, x, r, c)) accumulators[x].AddPixel(sourceRows[r][c]);
}

void PolygonMatrix::CopyLine(int32_t line, Pixel* outRow, const FixedDistortionMap& spans,
                             const Pixel* const* sourceRows, const PolygonLineLights*) const {
    if (!spans.HasFillSpan(line)) return;
    const int32_t first = std::max(spans.GetFillFirst(line), 0);
    const int32_t end = std::min(spans.GetFillLast(line), spans.GetColumns() - 1);
    int32_t r, c;
    for (int32_t x = first; x < end; ++x)
        if (MapPixel(line, x, r, c)) outRow[x] = sourceRows[r][c];
}

// The end is included because pixel x lies between nodes x and x + 1: a span [4, 8) needs nodes 4
// to 8. The clamp to the last column keeps the writes within the map's columns.
void PolygonMatrix::MapLine(int32_t line, const FixedDistortionMap& spans, MapNode* positions,
                            const PolygonLineLights*) const {
    if (!spans.HasFillSpan(line)) return;
    const int32_t first = std::max(spans.GetFillFirst(line), 0);
    const int32_t end = std::min(spans.GetFillLast(line), spans.GetColumns() - 1);
    for (int32_t x = first; x <= end; ++x) MapNodeAt(float(line), float(x), positions[x], nullptr, nullptr);
}

// ---------------------------------------------------------------- lit form

PolygonLightMatrix::PolygonLightMatrix(const PolygonPoint* quad, const PolygonPoint* sourceRect, const Matrix4* view,
                                       const void* owner, Host* host, const Rect& frameRect)
    : PolygonMatrix(quad, sourceRect, view, owner, host, frameRect, false) {}

PolygonLightMatrix::~PolygonLightMatrix() = default;

// Maps the two end pixels of the span back into the scene and lets each light cut the segment
// between them with its cone. The result runs from the smallest first to the largest end, so it
// can include unlit gaps between lights. ClipRowToCone must run before the light's row range is
// read.
bool PolygonLightMatrix::FindLitSpan(int32_t line, int32_t first, int32_t end, const PolygonLineLights& lights,
                                     int32_t& litFirst, int32_t& litEnd) const {
    // These start values describe an empty range, so the min and max below work from the first
    // light that reaches the line.
    litFirst = lights.width;
    litEnd = -1;
    if (!fView) return false;
    auto scene = [&](float x) {
        float r, c;
        MapPoint(float(line), x, r, c);
        const Matrix4Data& m = fView->GetMatrix(Matrix4::kObject);
        const float* origin = fView->GetOriginOffset();
        const float sx = c + origin[1];
        const float sy = (r + origin[0]) * fView->GetVerticalFactor();
        return Vec3{sx * m[0][0] + sy * m[1][0] + m[3][0], sx * m[0][1] + sy * m[1][1] + m[3][1],
                    sx * m[0][2] + sy * m[1][2] + m[3][2]};
    };
    const Vec3 p0 = scene(float(first)), p1 = scene(float(end - 1));
    bool lit = false;
    for (int32_t i = 0; i < lights.count; ++i) {
        ThreeDSpotLight* light = lights.lights[i];
        if (!light) continue;
        light->ClipRowToCone(line, p0, p1);
        if (!light->IsRowLit(line) || light->GetRowFirst(line) >= light->GetRowLast(line)) continue;
        lit = true;
        litFirst = std::min(litFirst, light->GetRowFirst(line));
        litEnd = std::max(litEnd, light->GetRowLast(line));
    }
    return lit;
}

bool PolygonLightMatrix::MapRecorded(int32_t line, int32_t x, int32_t& r, int32_t& c,
                                     const PolygonLineLights* lights) const {
    // Positions are recorded for pixels outside the source too, so the light buffers have no holes
    // in the lit range. Only the upper limit of x is checked; callers clamp the lower one to 0.
    const bool inside = MapPixel(line, x, r, c);
    if (lights && x < lights->width) {
        lights->sourceColumns[x] = float(c);
        lights->sourceRows[x] = float(r);
    }
    return inside;
}

// op(from, to, record) handles the pixels (or nodes) [from, to); record: the
// source positions go to the light buffers.
template <class PixelOp>
void PolygonLightMatrix::RunLitLine(int32_t line, int32_t first, int32_t end, const PolygonLineLights* lights,
                                    PixelOp op) const {
    int32_t litFirst = 0, litEnd = 0;
    if (!FindLitSpan(line, first, end, *lights, litFirst, litEnd)) {
        op(first, end, false);
        return;
    }
    // A span [10, 50) lit over [20, 30) runs as 10 to 20, 20 to 30 with recording, and 30 to 50.
    // The min and max hold the outer runs within the span when the lit range overhangs it.
    litFirst = std::max(litFirst, 0);
    litEnd = std::min(litEnd, lights->width);
    op(first, std::min(litFirst, end), false);
    op(litFirst, litEnd, true);
    op(std::max(litEnd, first), end, false);
    // The lights read the recorded positions, so this must follow the lit run.
    for (int32_t i = 0; i < lights->count; ++i)
        if (lights->lights[i]) lights->lights[i]->ComputeRowValues(lights->sourceRows, lights->sourceColumns, line,
                                                                    lights->values[i]);
}

void PolygonLightMatrix::AccumulateLine(int32_t line, const FixedDistortionMap& spans, const Pixel* const* sourceRows,
                                        ColorAccumulator* accumulators, const PolygonLineLights* lights) const {
    if (!lights || lights->count <= 0) {
        PolygonMatrix::AccumulateLine(line, spans, sourceRows, accumulators, nullptr);
        return;
    }
    if (!spans.HasFillSpan(line)) return;
    const int32_t first = std::max(spans.GetFillFirst(line), 0), end = spans.GetFillLast(line);
    if (end >= spans.GetColumns()) return;
    RunLitLine(line, first, end, lights, [&](int32_t from, int32_t to, bool record) {
        int32_t r, c;
        for (int32_t x = from; x < to; ++x)
            if (MapRecorded(line, x, r, c, record ? lights : nullptr)) accumulators[x].AddPixel(sourceRows[r][c]);
    });
}

void PolygonLightMatrix::CopyLine(int32_t line, Pixel* outRow, const FixedDistortionMap& spans,
                                  const Pixel* const* sourceRows, const PolygonLineLights* lights) const {
    if (!lights || lights->count <= 0) {
        PolygonMatrix::CopyLine(line, outRow, spans, sourceRows, nullptr);
        return;
    }
    if (!spans.HasFillSpan(line)) return;
    const int32_t first = std::max(spans.GetFillFirst(line), 0);
    const int32_t end = std::min(spans.GetFillLast(line), spans.GetColumns() - 1);
    RunLitLine(line, first, end, lights, [&](int32_t from, int32_t to, bool record) {
        int32_t r, c;
        for (int32_t x = from; x < to; ++x)
            if (MapRecorded(line, x, r, c, record ? lights : nullptr)) outRow[x] = sourceRows[r][c];
    });
}

// Records the unrounded node positions, where the other two lit methods record whole source
// pixels. Without lights it falls back to the plain form.
void PolygonLightMatrix::MapLine(int32_t line, const FixedDistortionMap& spans, MapNode* positions,
                                 const PolygonLineLights* lights) const {
    if (!lights || lights->count <= 0) {
        PolygonMatrix::MapLine(line, spans, positions, nullptr);
        return;
    }
    if (!spans.HasFillSpan(line)) return;
    const int32_t columns = spans.GetColumns();
    int32_t first = std::max(spans.GetFillFirst(line), 0);
    int32_t end = std::min(spans.GetFillLast(line), columns - 1);
    int32_t litFirst = 0, litEnd = 0;
    const bool lit = FindLitSpan(line, first, end, *lights, litFirst, litEnd);
    auto run = [&](int32_t from, int32_t to, bool record) {
        for (int32_t x = std::max(from, 0); x < std::min(to, columns); ++x) {
            float r, c;
            MapNodeAt(float(line), float(x), positions[x], &r, &c);
            if (record && x < lights->width) {
                lights->sourceColumns[x] = c;
                lights->sourceRows[x] = r;
            }
        }
    };
    if (!lit) {
        run(first, end + 1, false);
        return;
    }
    litFirst = std::max(litFirst, 0);
    litEnd = std::min(litEnd, lights->width);
    // The node range grows to take in the lit range, so the three runs below meet without gaps or
    // repeats and the recorded nodes are mapped as well.
    first = std::min(first, litFirst);
    end = std::max(end, std::min(litEnd, columns - 1));
    run(first, litFirst, false);
    run(litFirst, litEnd, true);
    run(litEnd, end + 1, false);
    for (int32_t i = 0; i < lights->count; ++i)
        if (lights->lights[i]) lights->lights[i]->ComputeRowValues(lights->sourceRows, lights->sourceColumns, line,
                                                                    lights->values[i]);
}

KIV_END_DEPTH
