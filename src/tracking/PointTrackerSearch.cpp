// The match search of PointTracker: summed-area tables, the candidate list
// and its refinement, the sub-pixel grid, and the band renderer that
// evaluates the expensive parts in parallel.
#include <algorithm>
#include <cmath>

#include "BackEnd/Maps/Float32Map.h"
#include "BackEnd/MultiProcessing/SimpleMPRenderer.h"
#include "tracking/PointTracker.h"

// Finds how far a tracked pattern has moved between two frames. SetRegions stores the boxes and
// positions, PrepareSearch copies both boxes and measures the error of not moving, and RunSearch
// then works out the offset, so they must be called in that order. FindOffset narrows the choice
// in stages: whole-box sums give the size of the search window, 3x3 cell sums fill the candidate
// list, finer cells reorder it, and interpolated squared errors pick the final position. The
// stages share their state through the tracker's members, chiefly fCandidates, fZeroError,
// fBestError and the two base offsets. The band renderer reads that state while it runs, so the
// tracker must stay unchanged until the bands are done.
KIV_BEGIN_DEPTH

// ---------------------------------------------------------------- regions

void TrackRegion::SetBounds(int32_t topLeft, int32_t bottomRight) {
    fTop = float(CornerRow(topLeft));
    fLeft = float(CornerColumn(topLeft));
    fBottom = float(CornerRow(bottomRight));
    fRight = float(CornerColumn(bottomRight));
}

// Must run after SetBounds and before Allocate and Attach, which take their sizes and copy origin
// from here. Reversed bounds give a size of 0 instead of a negative one.
void TrackRegion::UpdateGeometry() {
    fW = std::max(0, int32_t(fRight - fLeft + 0.5f));
    fH = std::max(0, int32_t(fBottom - fTop + 0.5f));
    // The copy starts two cells before the box, so region row r lies at map row r + 2. Columns are
    // shifted in the same way.
    fCopyTop = int32_t(fTop - 2.0f);
    fCopyLeft = int32_t(fLeft - 2.0f);
}

void TrackRegion::Allocate() {
    const size_t size = size_t(fW + 7) * size_t(fH + 7);
    // A buffer of the right size is reused with its old contents. A new table clears fBuilt, so
    // box sums read as 0 until Attach has filled it.
    if (fSums.size() != size) {
        fSums.assign(size, 0.0f);
        fBuilt = false;
    }
    if (fMap.size() != size) fMap.assign(size, 0.0f);
}

void TrackRegion::Attach(const Float32Map* source) {
    // Without a source the region keeps whatever it held before.
    if (!source || fSums.empty()) return;
    const int32_t rows = source->GetRows();
    const int32_t columns = source->GetColumns();
    const int32_t stride = fW + 7;
    for (int32_t r = 0; r < fH + 7; ++r) {
        const float* from = source->GetRow(std::clamp(fCopyTop + r, 0, rows - 1));
        float* to = fMap.data() + size_t(r) * size_t(stride);
        for (int32_t c = 0; c < stride; ++c) to[c] = from[std::clamp(fCopyLeft + c, 0, columns - 1)];
    }
    // The table over the valid extent (H + 6) x (W + 6).
    float* S = fSums.data();
    const float* m = fMap.data();
    // Each entry holds the sum of all map cells above and to the left of it, itself included: own
    // value + left + up - upper left, since the last part is in both neighbours. The final row and
    // column of the buffer are not filled, and the bounds test in BoxSum keeps reads away from
    // them.
    for (int32_t r = 0; r < fH + 6; ++r) {
        float* row = S + size_t(r) * size_t(stride);
        const float* up = r > 0 ? row - stride : nullptr;
        const float* mr = m + size_t(r) * size_t(stride);
        for (int32_t c = 0; c < fW + 6; ++c) {
            float v = mr[c];
            if (c > 0) v += row[c - 1];
            if (up) v += up[c];
            if (c > 0 && up) v -= up[c - 1];
            row[c] = v;
        }
    }
    fBuilt = true;
}

float TrackRegion::BoxSum(int32_t r0, int32_t c0, int32_t r1, int32_t c1) const {
    // The corners are read at r0 + 1 and r1 + 2, so r0 may go down to -1 and r1 up to fH + 3. The
    // same holds for columns.
    if (r0 < -1 || c0 < -1 || r1 + 2 >= fH + 6 || c1 + 2 >= fW + 6 || !fBuilt) return 0.0f;
    // The table row just before the box is subtracted. For region rows 0 to 3 this is table row 5
    // minus table row 1, which leaves map rows 2 to 5, the same four rows after the margin shift.
    return Sum(r1 + 2, c1 + 2) - Sum(r0 + 1, c1 + 2) - Sum(r1 + 2, c0 + 1) + Sum(r0 + 1, c0 + 1);
}

float TrackRegion::BoxSumTruncated(int32_t r0, int32_t c0, int32_t r1, int32_t c1) const {
    if (r0 < -1 || c0 < -1 || r1 + 2 >= fH + 6 || c1 + 2 >= fW + 6 || !fBuilt) return 0.0f;
    // Three of the four table values lose their fraction before the sum and the result loses its
    // own at the end. With 10.9, 3.7, 2.2 and 1.5 this gives 10.9 - 3 - 2 + 1 = 6.9, returned as
    // 6.
    const float v = Sum(r1 + 2, c1 + 2) - std::trunc(Sum(r0 + 1, c1 + 2)) - std::trunc(Sum(r1 + 2, c0 + 1)) +
                    std::trunc(Sum(r0 + 1, c0 + 1));
    return std::trunc(v);
}

// ---------------------------------------------------------------- candidates

void MatchCandidateList::Clear() {
    count = 0;
    // Zeroing the entries matters as well as the count: callers read entries[0] even from an empty
    // list and then get offset 0.
    for (MatchCandidate& e : entries) e = MatchCandidate{};
}

// Keeps the list sorted by shifting worse entries down one place. Equal errors stay in order of
// arrival, so an offset tried earlier wins a tie.
void MatchCandidateList::Insert(float error, float row, float column) {
    int32_t at = 0;
    while (at < count && !(entries[at].error > error)) ++at;
    if (at >= kCapacity) return;
    // When the list is full, the shift overwrites entry 24, which drops the worst candidate.
    const int32_t last = std::min(count, kCapacity - 1);
    for (int32_t k = last; k > at; --k) entries[k] = entries[k - 1];
    entries[at] = MatchCandidate{error, row, column, 0};
    if (count < kCapacity) ++count;
}

// Makes one pass from the back, which can carry a better entry all the way to the front but does
// not fully sort the rest. A swap needs a gap above 0.5% of the leading error: with a lead of 10,
// an entry at 9.98 stays behind it and one at 9.9 passes.
void MatchCandidateList::BubblePass() {
    for (int32_t k = count - 2; k >= 0; --k)
        if (entries[k].error - entries[k + 1].error > 0.005f * entries[0].error) std::swap(entries[k], entries[k + 1]);
}

// The caller passes ten times the leading error, so the usual rule drops tail entries worse than
// twice the lead while more than 6 remain. It stops at the first tail entry that is good enough.
// Level 10 drops nothing, and from level 11 on at most 5 are kept.
void MatchCandidateList::Prune(float limit, int32_t level) {
    if (level == 10) return;
    if (level >= 11) {
        count = std::min(count, 5);
        return;
    }
    while (count > 6 && entries[count - 1].error > 0.2f * limit) --count;
}

// ---------------------------------------------------------------- band renderer

namespace {

// Evaluates either the sub-pixel grid (arg 0: bands over pattern rows) or
// the candidate cell errors (arg 1: bands over cell rows).  Each band writes
// the results of its own rows; the caller adds them up in row order, so the
// result does not depend on the band count.
class PointTrackerMPRenderer final : public SimpleMPRenderer {
public:
    PointTrackerMPRenderer(const PointTracker& tracker, int32_t width, int32_t height, bool serial)
        : SimpleMPRenderer(width, height, nullptr, serial, nullptr, nullptr), fTracker(tracker) {}

    // Grid: offsets and per-row errors (rows x offsets).
    std::vector<TrackPoint> grid;
    // Sized by the caller before the run. Bands write separate rows of it, so they need no lock.
    std::vector<double> rowErrors;
    // Cells.
    int32_t cellHeight = 0, cellWidth = 0, cellColumns = 0;
    // Borrowed from the caller, so the vector must outlive the run.
    const std::vector<float>* patternCells = nullptr;
    std::vector<float> cellErrors;  // cell rows x candidates

    void RenderRect(const BandRect& rect, int32_t arg, SimpleRenderLineSequence*) override {
        if (arg == 0) {
            const size_t n = grid.size();
            // Band row 0 stands for pattern row 1, the first row that RowsError samples.
            for (int32_t row = rect.top; row < rect.bottom; ++row)
                for (size_t g = 0; g < n; ++g)
                    rowErrors[size_t(row) * n + g] = fTracker.RowsError(grid[g].row, grid[g].column, row + 1, row + 1);
        } else {
            const PointTracker& t = fTracker;
            const TrackRegion& search = t.SearchRegion();
            // The cast only reaches the non-const accessor. The list is read here and its errors
            // are written back by EvaluateCandidates after the run.
            const MatchCandidateList& list = const_cast<PointTracker&>(t).Candidates();
            const int32_t ibr = int32_t(t.IntegerBase().row);
            const int32_t ibc = int32_t(t.IntegerBase().column);
            for (int32_t a = rect.top; a < rect.bottom; ++a) {
                for (int32_t k = 0; k < list.count; ++k) {
                    const int32_t orow = int32_t(list.entries[k].row);
                    const int32_t ocol = int32_t(list.entries[k].column);
                    float sum = 0.0f;
                    for (int32_t b = 0; b < cellColumns; ++b) {
                        const int32_t r0 = ibr + orow + a * cellHeight;
                        const int32_t c0 = ibc + ocol + b * cellWidth;
                        const float s = search.BoxSumTruncated(r0, c0, r0 + cellHeight - 1, c0 + cellWidth - 1);
                        sum += std::fabs(s - (*patternCells)[size_t(a) * size_t(cellColumns) + size_t(b)]);
                    }
                    // The row stride is the full list capacity, not the current count, and
                    // EvaluateCandidates must index the array the same way.
                    cellErrors[size_t(a) * MatchCandidateList::kCapacity + size_t(k)] = sum;
                }
            }
        }
    }

private:
    const PointTracker& fTracker;
};

// Callers read the renderer's result arrays as soon as this returns, so all bands must have
// finished by then.
void RunBands(PointTrackerMPRenderer& renderer, int32_t arg) {
    SimpleRenderProcess process(nullptr, &renderer, true, false, 1, renderer.IsNoMultiProcessing());
    process.Run(arg, kRenderRects);
}

}  // namespace

// ---------------------------------------------------------------- search

void PointTracker::SetPrecision(int32_t depth) {
    // Depth 4 gives a step of 1/16 pixel. Depth 0 gives a whole pixel, which makes FindOffset skip
    // the sub-pixel grid.
    fDepth = std::clamp(depth, 0, 8);
    fStep = 1.0f / float(1 << fDepth);
}

void PointTracker::SetRegions(int32_t searchTopLeft, int32_t searchBottomRight, int32_t patternTopLeft,
                              int32_t patternBottomRight, TrackPoint previous, TrackPoint reference) {
    fPrevious = previous;
    // The pattern comes from the reference frame, so this is the distance the point had already
    // moved by the previous frame. PrepareSearch adds it to the starting place of the search.
    fMotionSinceReference = {previous.row - reference.row, previous.column - reference.column};
    fSearch.SetBounds(searchTopLeft, searchBottomRight);
    fPattern.SetBounds(patternTopLeft, patternBottomRight);
}

// The geometry must be updated before the buffers are sized, the buffers before they are filled,
// and both bases set before the zero error is measured, because RowsError reads fSubBase.
void PointTracker::PrepareSearch(const Float32Map* searchSource, const Float32Map* patternSource, bool secondPass) {
    fSecondPass = secondPass;
    fSearch.UpdateGeometry();
    fPattern.UpdateGeometry();
    fRowPositions = fSearch.Rows() - fPattern.Rows() + 1;
    fColumnPositions = fSearch.Columns() - fPattern.Columns() + 1;
    const float cornerRow = float(int32_t(fPattern.Top() - fSearch.Top()));
    const float cornerColumn = float(int32_t(fPattern.Left() - fSearch.Left()));
    // Offset 0 thus means that the point stayed at its previous position. With the pattern 10 rows
    // below the search top and a motion of -1.25 rows, fSubBase is 8.75 and fIntBase is 8. Floor,
    // unlike a cast, also rounds negative motion down.
    fSubBase = {cornerRow + fMotionSinceReference.row, cornerColumn + fMotionSinceReference.column};
    fIntBase = {cornerRow + std::floor(fMotionSinceReference.row), cornerColumn + std::floor(fMotionSinceReference.column)};
    fSearch.Allocate();
    fPattern.Allocate();
    fSearch.Attach(searchSource);
    fPattern.Attach(patternSource);
    // An empty box would make the means below divide by zero. The reference level and zero error
    // then keep their earlier values.
    if (fSearch.Rows() == 0 || fSearch.Columns() == 0 || fPattern.Rows() == 0 || fPattern.Columns() == 0) return;
    const float patternMean =
        fPattern.BoxSum(0, 0, fPattern.Rows() - 1, fPattern.Columns() - 1) / float(fPattern.Rows() * fPattern.Columns());
    const float searchMean =
        fSearch.BoxSum(0, 0, fSearch.Rows() - 1, fSearch.Columns() - 1) / float(fSearch.Rows() * fSearch.Columns());
    // If either box is almost black, with a mean below 0.5, there is nothing to match. A zero
    // error of 0 then makes FindOffset report no motion.
    if (int32_t(patternMean + 0.5f) != 0 && int32_t(searchMean + 0.5f) != 0) {
        // The added 1 keeps the level at 2 or more here. A mean of 99.6 gives 101, and the search
        // tolerances scale with it.
        fReferenceLevel = float(int32_t(patternMean + 0.5f) + 1);
        fZeroError = MeanSquaredError(0.0f, 0.0f);
    } else {
        fReferenceLevel = 1.0f;
        fZeroError = 0.0f;
    }
}

// Adds the offset to fPrevious in place, so a second call without SetRegions would start from the
// moved position. The best error is reset to a huge value so that an earlier search cannot block
// this one.
void PointTracker::RunSearch() {
    fBestError = 1e10f;
    fResult = FindOffset();
    fPrevious.row += fResult.row;
    fPrevious.column += fResult.column;
}

// Sums squared differences between pattern samples and the search map, interpolated at the shifted
// position. Both maps carry the same two-cell margin, so it cancels out and raw map indexes can be
// used for both.
double PointTracker::RowsError(float dr, float dc, int32_t first, int32_t last) const {
    const int32_t pH = fPattern.Rows();
    const int32_t pW = fPattern.Columns();
    if (pH < 4) return 0.0;
    const int32_t rows = fSearch.MapRows();
    const int32_t cols = fSearch.MapColumns();
    const float d = dc + fSubBase.column;
    const float fd = std::floor(d);
    const float fx = d - fd;
    // Limits the columns so that every sample lies inside the search map. With d = -3.25, j starts
    // at 4 and x at 4 - 4 = 0. With d = 12.5 and 20 columns, j ends at 6, so x is 18 and its right
    // neighbour 19.
    const int32_t j0 = std::max(1, int32_t(std::floor(-d)) + 1);
    const int32_t j1 = std::min(pW - 3, int32_t(std::floor(float(cols - 1) - d)));
    double sum = 0.0;
    first = std::max(first, 1);
    last = std::min(last, pH - 3);
    for (int32_t i = first; i <= last; ++i) {
        const float y = float(i) + fSubBase.row + dr;
        // Rows outside the search map are skipped and add no error. The upper limit leaves room
        // for row yi + 1.
        if (y < 0.0f || y >= float(rows - 1)) continue;
        const int32_t yi = int32_t(y);
        const float fy = y - float(yi);
        const float* s0 = fSearch.MapRow(yi);
        const float* s1 = fSearch.MapRow(yi + 1);
        const float* p = fPattern.MapRow(i);
        const float w00 = (1 - fy) * (1 - fx), w01 = (1 - fy) * fx, w10 = fy * (1 - fx), w11 = fy * fx;
        const int32_t base = int32_t(fd);
        for (int32_t j = j0; j <= j1; ++j) {
            const int32_t x = j + base;
            // The clamp takes effect only when d is a whole number and x is the last column. The
            // weight of the right neighbour is 0 then, so the repeated value does not count.
            const int32_t x1 = std::min(x + 1, cols - 1);
            const float v = w00 * s0[x] + w01 * s0[x1] + w10 * s1[x] + w11 * s1[x1];
            const double diff = double(v - p[j]);
            sum += diff * diff;
        }
    }
    // The divisor does not depend on first, last or skipped samples, which lets the band renderer
    // ask for single rows and add the results up to the full error.
    return sum / (double(pH - 2) * double(pW - 2));
}

// Covers the same pattern rows as the sub-pixel bands, so its values can be compared with their
// totals.
float PointTracker::MeanSquaredError(float dr, float dc) const {
    if (fPattern.Rows() < 4) return 0.0f;
    return float(RowsError(dr, dc, 1, fPattern.Rows() - 3));
}

TrackPoint PointTracker::FindOffset() {
    const float e0 = fZeroError;
    // An error this small counts as a point that has not moved, and the search is skipped. A best
    // error of 0 is treated as not set in these comparisons.
    if (e0 < 20.0f) {
        if (e0 < fBestError || fBestError == 0.0f) fBestError = e0;
        return {};
    }
    const int32_t pH = fPattern.Rows(), pW = fPattern.Columns();
    // About half the brightness sum of the pattern. A 20 x 30 pattern at level 101 gives 600 * 101
    // * 0.5 = 30300, and the cell tolerance is half of that.
    fWindowTolerance = float(pH) * float(pW) * fReferenceLevel * 0.5f;
    fCellTolerance = fWindowTolerance * 0.5f;

    int32_t lowRow, lowColumn, highRow, highColumn;
    FindWindowSpread(lowRow, lowColumn, highRow, highColumn);
    SeedCandidates(lowRow, lowColumn, highRow, highColumn);
    // Copied before the refinement, which reorders the list. An empty list gives offset 0.
    const TrackPoint leader{fCandidates.entries[0].row, fCandidates.entries[0].column};
    // The returned offset is not used. What counts is the order and the errors it leaves in
    // fCandidates for the averaging.
    RefineCandidates(3);
    TrackPoint result = AverageCandidates();
    const float e1 = MeanSquaredError(leader.row, leader.column);
    const float e2 = MeanSquaredError(result.row, result.column);
    float kept = e2;
    // Averaging can land between two good places and be worse than both, so the first leader is
    // kept if its error is lower.
    if (e1 < e2) {
        result = leader;
        kept = e1;
    }
    // Movement of less than one step is treated as none, separately for rows and columns. At a
    // step of 1/16, 0.05 becomes 0.
    if (result.row * result.row < fStep * fStep) result.row = 0.0f;
    if (result.column * result.column < fStep * fStep) result.column = 0.0f;
    if (fStep > 0.5f) {
        if (kept < fBestError || fBestError == 0.0f) fBestError = kept;
        return result;
    }
    // fBestError still holds its reset value here, so the first grid is not measured against the
    // whole-pixel result.
    return RefineSubPixel(0, result);
}

// Finds the extent of all placements whose total brightness is close to that of the pattern. Equal
// sums do not prove equal pictures, so this only sets the size of the window for SeedCandidates.
void PointTracker::FindWindowSpread(int32_t& lowRow, int32_t& lowColumn, int32_t& highRow, int32_t& highColumn) {
    const int32_t pH = fPattern.Rows(), pW = fPattern.Columns();
    const float total = fPattern.BoxSum(0, 0, pH - 1, pW - 1);
    float t = fWindowTolerance;
    // A small zero error narrows the tolerance to at most a tenth of the usual one, plus 10.
    if (fZeroError < 200.0f) t = std::min(0.1f * fWindowTolerance, float(pH) * float(pW) * fZeroError) + 10.0f;
    const int32_t cr = (fRowPositions - 1) / 2;
    const int32_t cc = (fColumnPositions - 1) / 2;
    // If no placement passes, low stays above high. The half extents in SeedCandidates then turn
    // negative and its loops do not run.
    lowRow = lowColumn = 10000;
    highRow = highColumn = -1;
    for (int32_t j = 0; j < cr; ++j) {
        for (int32_t m = 0; m < cc; ++m) {
            // Visits the four mirrored places around the centre. With 21 row positions the centre
            // is 10 and j runs to 9, so rows 1 to 19 are covered.
            const int32_t places[4][2] = {{cr + j, cc + m}, {cr - j, cc - m}, {cr - j, cc + m}, {cr + j, cc - m}};
            for (const auto& p : places) {
                const float s = fSearch.BoxSum(p[0], p[1], p[0] + pH - 1, p[1] + pW - 1);
                if (std::fabs(s - total) < t) {
                    lowRow = std::min(lowRow, p[0]);
                    lowColumn = std::min(lowColumn, p[1]);
                    highRow = std::max(highRow, p[0]);
                    highColumn = std::max(highColumn, p[1]);
                }
            }
        }
    }
}

void PointTracker::SeedCandidates(int32_t lowRow, int32_t lowColumn, int32_t highRow, int32_t highColumn) {
    // Whole-number cells leave out the remainder: of 20 rows, 3 * 6 = 18 are compared.
    const int32_t h = fPattern.Rows() / 3, w = fPattern.Columns() / 3;
    float P[3][3];
    for (int32_t a = 0; a < 3; ++a)
        for (int32_t b = 0; b < 3; ++b) P[a][b] = fPattern.BoxSum(a * h, b * w, a * h + h - 1, b * w + w - 1);
    fCandidates.Clear();
    float g = fCellTolerance;
    if (fZeroError < 200.0f) {
        g = std::min(0.1f * fWindowTolerance, float(h) * float(w) * fZeroError) + 10.0f;
        // When staying put is already fairly good, offset 0 enters at the top with error 0 and one
        // hit. The real test of offset 0 below may add it a second time, behind this entry.
        fCandidates.Insert(0.0f, 0.0f, 0.0f);
        fCandidates.entries[0].hits = 1;
    }
    const int32_t ibr = int32_t(fIntBase.row), ibc = int32_t(fIntBase.column);
    const auto tryOffset = [&](int32_t orow, int32_t ocol) {
        float cost = 0.0f;
        for (int32_t a = 0; a < 3; ++a)
            for (int32_t b = 0; b < 3; ++b) {
                const int32_t r0 = ibr + orow + a * h, c0 = ibc + ocol + b * w;
                cost += std::fabs(fSearch.BoxSum(r0, c0, r0 + h - 1, c0 + w - 1) - P[a][b]);
                // The cost can only grow, so an offset over the limit is dropped without summing
                // its other cells.
                if (cost > g) return;
            }
        // The cost is stored per pixel, the same scale that the later levels use.
        if (cost < g) fCandidates.Insert(cost / (9.0f * float(h) * float(w)), float(orow), float(ocol));
    };
    tryOffset(0, 0);
    // Only the size of the spread is used, and the offsets lie around 0. Rows 4 to 16 give hr = 6,
    // so row offsets run from 1 to 5 in both directions.
    const int32_t hr = (highRow - lowRow) >> 1;
    const int32_t hc = (highColumn - lowColumn) >> 1;
    for (int32_t a = 1; a <= hr - 1; ++a)
        for (int32_t sa : {-1, 1})
            for (int32_t b = 1; b <= hc - 1; ++b)
                for (int32_t tb : {-1, 1}) tryOffset(sa * a, tb * b);
}

void PointTracker::EvaluateCandidates(int32_t cellHeight, int32_t cellWidth, int32_t cellRows, int32_t cellColumns,
                                      const std::vector<float>& patternCells) {
    PointTrackerMPRenderer renderer(*this, cellColumns, cellRows, fSerial);
    renderer.cellHeight = cellHeight;
    renderer.cellWidth = cellWidth;
    renderer.cellColumns = cellColumns;
    renderer.patternCells = &patternCells;
    renderer.cellErrors.assign(size_t(cellRows) * MatchCandidateList::kCapacity, 0.0f);
    RunBands(renderer, 1);
    // Dividing by the number of compared pixels gives the same scale as the serial branch of
    // RefineCandidates, so thresholds hold for both.
    const float divisor = float(cellWidth) * float(cellHeight) * float(cellRows * cellColumns);
    for (int32_t k = 0; k < fCandidates.count; ++k) {
        float sum = 0.0f;
        for (int32_t a = 0; a < cellRows; ++a) sum += renderer.cellErrors[size_t(a) * MatchCandidateList::kCapacity + size_t(k)] / divisor;
        fCandidates.entries[k].error = sum;
    }
}

// Recalculates the errors on cells half the size at each level and calls itself until the leader
// is clear, good enough or the cells cannot shrink further. A 40-pixel side has cells of 5 at
// level 3, 2 at level 4 and 1 at level 5.
TrackPoint PointTracker::RefineCandidates(int32_t level) {
    MatchCandidateList& list = fCandidates;
    if (list.count <= 1) return {list.entries[0].row, list.entries[0].column};
    const int32_t pH = fPattern.Rows(), pW = fPattern.Columns();
    int32_t cw = level < 31 ? pW / (1 << level) : 0;
    int32_t ch = level < 31 ? pH / (1 << level) : 0;
    if (cw == 0 && ch == 0) return {list.entries[0].row, list.entries[0].column};
    // A long, narrow pattern runs out of cells on one side first. That side stays at one pixel
    // while the other goes on shrinking.
    cw = std::max(cw, 1);
    ch = std::max(ch, 1);
    const int32_t nc = pW / cw, nr = pH / ch;
    std::vector<float> cells(size_t(nr) * size_t(nc));
    for (int32_t a = 0; a < nr; ++a)
        for (int32_t b = 0; b < nc; ++b)
            cells[size_t(a) * size_t(nc) + size_t(b)] = fPattern.BoxSum(a * ch, b * cw, a * ch + ch - 1, b * cw + cw - 1);
    // The cell count grows about fourfold per level, so the finer levels go to the band renderer.
    // Level 6 still runs here if the list is short.
    if (level < 6 || (level == 6 && list.count <= 15)) {
        const int32_t ibr = int32_t(fIntBase.row), ibc = int32_t(fIntBase.column);
        const float divisor = float(nr * nc) * float(cw) * float(ch);
        for (int32_t k = 0; k < list.count; ++k) {
            const int32_t orow = int32_t(list.entries[k].row), ocol = int32_t(list.entries[k].column);
            float sum = 0.0f;
            for (int32_t a = 0; a < nr; ++a)
                for (int32_t b = 0; b < nc; ++b) {
                    const int32_t r0 = ibr + orow + a * ch, c0 = ibc + ocol + b * cw;
                    sum += std::fabs(fSearch.BoxSum(r0, c0, r0 + ch - 1, c0 + cw - 1) - cells[size_t(a) * size_t(nc) + size_t(b)]);
                }
            list.entries[k].error = sum / divisor;
        }
    } else {
        EvaluateCandidates(ch, cw, nr, nc, cells);
    }
    list.BubblePass();
    // Taken after the bubble pass, so these are the new first two entries. At least two exist,
    // because shorter lists returned above. Hits move along with their candidate in a swap.
    MatchCandidate& e0 = list.entries[0];
    MatchCandidate& e1 = list.entries[1];
    // A lead of at least 0.5% counts as a win, and a candidate ends the search once it has more
    // than 2 hits. Closer pairs both gain a hit and end it when they have more than 3 together,
    // for example after two ties from zero.
    if (e1.error - e0.error >= 0.005f * e0.error) {
        if (++e0.hits > 2) return {e0.row, e0.column};
    } else {
        ++e0.hits;
        ++e1.hits;
        if (e0.hits + e1.hits > 3) return {(e0.row + e1.row) * 0.5f, (e0.column + e1.column) * 0.5f};
    }
    list.Prune(10.0f * list.entries[0].error, level);
    // Good enough: at a reference level of 101 this means an error below 0.505 per pixel.
    if (list.entries[0].error < 0.005f * fReferenceLevel) return {list.entries[0].row, list.entries[0].column};
    if (level > 3 && MeanSquaredError(list.entries[0].row, list.entries[0].column) > fZeroError) return {};
    return RefineCandidates(level + 1);
}

TrackPoint PointTracker::AverageCandidates() {
    const MatchCandidateList& list = fCandidates;
    const MatchCandidate& lead = list.entries[0];
    const float e = lead.error;
    // A very good leader, or a list too short to average, is used as it is.
    if (e <= 1.0f || list.count < 4) return {lead.row, lead.column};
    if (e > 765.0f) return {};
    double wr = 0.0, wc = 0.0, wsum = 0.0;
    const int32_t n = std::min(list.count, 10);
    for (int32_t k = 0; k < n; ++k) {
        const MatchCandidate& c = list.entries[k];
        const float dr = c.row - lead.row, dc = c.column - lead.column;
        // Candidates more than 2 pixels from the leader probably belong to another match and would
        // pull the average away.
        if (dr * dr + dc * dc > 4.0f) continue;
        // The leader weighs 1, and a candidate whose error is 1 higher weighs about 0.37. Leader
        // row 3 and such a neighbour at row 4 average to about 3.27.
        const double w = std::exp(double(e) - double(c.error));
        wr += w * double(c.row);
        wc += w * double(c.column);
        wsum += w;
    }
    if (wsum <= 0.0) return {lead.row, lead.column};
    return {float(wr / wsum), float(wc / wsum)};
}

// Tries a square grid of offsets around the current best, moves there if the error drops, and
// repeats with half the spacing.
TrackPoint PointTracker::RefineSubPixel(int32_t level, TrackPoint offset) {
    for (int32_t k = level;; ++k) {
        const float t = std::ldexp(1.0f, -k);
        // The factor lets the pass whose spacing equals the step still run: a step of 1/16 gives
        // spacings 1, 1/2, 1/4, 1/8 and 1/16. Spacing never goes below 1/32, and an error of 0
        // cannot be improved.
        if (!(t >= 0.92f * fStep) || fBestError == 0.0f || k > 5) return offset;
        // Stops when the shifted pattern would reach the bottom or right end of the search box.
        if (!(float(fPattern.Rows()) + offset.row + fSubBase.row < float(fSearch.Rows()) &&
              float(fPattern.Columns()) + offset.column + fSubBase.column < float(fSearch.Columns())))
            return offset;
        // The side shrinks from 7 to 4 points as k grows. An even side is lopsided: 4 points lie
        // at +1, 0, -1 and -2 spacings. The current offset is always one of them.
        const int32_t n = std::max(4, 7 - k);
        const int32_t c = (n - 1) >> 1;
        PointTrackerMPRenderer renderer(*this, std::max(1, fPattern.Columns() - 3), std::max(1, fPattern.Rows() - 3), fSerial);
        for (int32_t a = 0; a < n; ++a)
            for (int32_t b = 0; b < n; ++b)
                renderer.grid.push_back({offset.row + float(c - a) * t, offset.column + float(c - b) * t});
        const size_t g = renderer.grid.size();
        const int32_t rows = renderer.GetHeight();
        renderer.rowErrors.assign(size_t(rows) * g, 0.0);
        RunBands(renderer, 0);
        // Starts from the best error so far and needs a strictly lower one, so a tie leaves the
        // offset where it is.
        float best = fBestError;
        int32_t found = -1;
        for (size_t q = 0; q < g; ++q) {
            double total = 0.0;
            for (int32_t r = 0; r < rows; ++r) total += renderer.rowErrors[size_t(r) * g + q];
            if (float(total) < best) {
                best = float(total);
                found = int32_t(q);
            }
        }
        if (found >= 0 && (best < fBestError || fBestError == 0.0f)) {
            fBestError = best;
            offset = renderer.grid[size_t(found)];
        }
    }
}

KIV_END_DEPTH
