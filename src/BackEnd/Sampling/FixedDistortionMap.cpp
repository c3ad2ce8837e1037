/*
 * Builds ramp tables that fade a distortion towards chosen edges or centre lines, and scales the
 * displacements held in a grid of fixed-point node positions. A producer marks rows active with a
 * span and fills their nodes; the passes then work row by row inside that span. A displacement is
 * a node's position minus its identity, so the weighting passes subtract the identity, scale the
 * rest and add it back. HalveRows and ApplyEdgePins share the halve flag, and the cancel flag
 * stops ApplyEdgePins between rows.
 */
#include "BackEnd/Sampling/FixedDistortionMap.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

KIV_BEGIN_DEPTH

namespace {

enum Shape { kNone, kStart, kEnd, kBothEnds, kCentre };

// The ramp is a straight line up to d and a parabola from d to c, meeting with equal value and
// slope. With n = 100 and fraction 0.2, c = 10, d = 8 and e = 2: at t = 8 the line gives 8 x 2 /
// 18 = 0.889 and the parabola 1 - 4 / 36, the same.
void Ramp(std::vector<int32_t>& out, int32_t n, float fraction, Shape shape) {
    n = std::max(n, 0);
    out.assign(size_t(n) + 1, 0xFFFF);
    if (shape == kNone) return;
    const float c = float(n) * fraction * 0.5f;
    const float d = 0.8f * c, e = c - d;
    const float f = 2.0f / (2.0f * d + e);
    const float k = 1.0f / (2.0f * d * e + e * e);
    // At least one node is ramped, so the edge or centre node is pinned even when fraction is 0.
    const int32_t g = int32_t(std::max(c, 1.0f));
    auto value = [&](int32_t t) {
        const float tf = float(t);
        const float v = tf < d ? tf * f : 1.0f - (c - tf) * (c - tf) * k;
        const float r = 65536.0f * v + 0.5f;
        // The negated test also catches the NaN that t = 0 gives when c is 0 and k infinite.
        if (!(r > 0.0f)) return 0;
        return r >= 65535.0f ? 0xFFFF : int32_t(r);
    };
    switch (shape) {
        case kStart:
            for (int32_t t = 0; t <= n && t < g; ++t) out[size_t(t)] = value(t);
            break;
        case kEnd:
            for (int32_t j = std::max(n - g, 0); j <= n; ++j) out[size_t(j)] = value(n - j);
            break;
        case kBothEnds:
            for (int32_t j = 0; j <= n; ++j) {
                // Where the two ramps overlap, the start ramp wins because it is tested first.
                if (j < g)
                    out[size_t(j)] = value(j);
                else if (j < n - g)
                    out[size_t(j)] = 0xFFFF;
                else
                    out[size_t(j)] = value(n - j);
            }
            break;
        case kCentre: {
            const int32_t m = n / 2;
            for (int32_t j = 0; j <= n; ++j) {
                if (j < m - g)
                    out[size_t(j)] = 0xFFFF;
                else if (j < m)
                    out[size_t(j)] = value(m - j);
                else if (j < m + g)
                    out[size_t(j)] = value(j - m);
                else
                    out[size_t(j)] = 0xFFFF;
            }
            break;
        }
        default: break;
    }
}

// d x (4096 - a) / 4096 on |d|, d's sign kept.
int32_t Attenuate(int32_t d, int32_t a) {
    // Working on the magnitude rounds both signs towards zero, and the ranges keep the integer
    // products inside 32 bits. For a = 1024, d = -1000 gives 1000 x 3072 >> 12 = 750, so -750; d =
    // 2000 gives 125 x 3072 >> 8 = 1500.
    const int32_t m = std::abs(d), keep = 4096 - a;
    int32_t r;
    if (m < 1024)
        r = (m * keep) >> 12;
    else if (m < 16384)
        r = ((m >> 4) * keep) >> 8;
    else
        r = int32_t(float(m) * float(keep) * 0.000244140625f);
    return d < 0 ? -r : r;
}

}  // namespace

// ApplyEdgePins multiplies the two tables, so under type 1 a node is pinned when either its row or
// its column lies on an edge.
DistortionEdgePin::DistortionEdgePin(int32_t type, int32_t height, int32_t width, float fraction) {
    Shape columns = kNone, rows = kNone;
    switch (type) {
        case 1: columns = rows = kBothEnds; break;
        case 2: columns = rows = kCentre; break;
        case 4: columns = kStart; break;
        case 5: rows = kStart; break;
        case 6: columns = kEnd; break;
        case 7: rows = kEnd; break;
        case 9: columns = kBothEnds; break;
        case 10: rows = kBothEnds; break;
        default: break;
    }
    Ramp(columnWeights, width, fraction, columns);
    Ramp(rowWeights, height, fraction, rows);
}

DistortionEdgePin::~DistortionEdgePin() = default;

// Negative sizes become 0. Nodes start at (0, 0), which is not their identity, so a span's nodes
// need writing before a pass scales them. Without ownGrid the spans still work, but the passes
// here return at once.
FixedDistortionMap::FixedDistortionMap(bool halveRows, int32_t columns, int32_t rows, bool ownGrid)
    : fRows(std::max(rows, 0)), fColumns(std::max(columns, 0)), fHalve(halveRows) {
    const size_t n = size_t(fRows);
    fFirst.assign(n, 0);
    fLast.assign(n, 0);
    fFillFirst.assign(n, 0);
    fFillLast.assign(n, 0);
    fActive.assign(n, 0);
    fFillPresent.assign(n, 0);
    if (ownGrid) fNodes.assign(n * size_t(fColumns), MapNode{});
}

FixedDistortionMap::~FixedDistortionMap() = default;

// row is not checked and must lie in 0..fRows - 1. The span is stored as given; SpanInGrid tests
// it before a pass indexes nodes with it.
void FixedDistortionMap::SetRowSpan(int32_t row, int32_t first, int32_t last) {
    fFirst[size_t(row)] = first;
    fLast[size_t(row)] = last;
    fActive[size_t(row)] = 1;
}

void FixedDistortionMap::ClearRow(int32_t row) { fActive[size_t(row)] = 0; }

void FixedDistortionMap::SetFillSpan(int32_t row, int32_t first, int32_t last) {
    fFillFirst[size_t(row)] = first;
    fFillLast[size_t(row)] = last;
    fFillPresent[size_t(row)] = 1;
}

bool FixedDistortionMap::SpanInGrid(int32_t row) const {
    return fFirst[size_t(row)] >= 0 && fLast[size_t(row)] < fColumns;
}

// A second call halves again, and ApplyEdgePins does its own halving under the same flag, so use
// one or the other.
void FixedDistortionMap::HalveRows() {
    if (!fHalve || !HasGrid()) return;
    for (int32_t i = 0; i < fRows; ++i) {
        if (!IsRowActive(i) || !SpanInGrid(i)) continue;
        MapNode* row = Row(i);
        for (int32_t k = fFirst[size_t(i)]; k <= fLast[size_t(i)]; ++k) row[k].y >>= 1;
    }
}

void FixedDistortionMap::ApplyEdgePins(const DistortionEdgePin& pin) {
    if (IsCancelled() || !HasGrid()) return;
    for (int32_t i = 0; i < fRows; ++i) {
        if (IsCancelled()) return;
        if (!IsRowActive(i)) continue;
        if (!SpanInGrid(i)) return;
        MapNode* row = Row(i);
        const uint32_t rowWeight = i < int32_t(pin.rowWeights.size()) ? uint32_t(pin.rowWeights[size_t(i)]) : 0xFFFFu;
        for (int32_t k = fFirst[size_t(i)]; k <= fLast[size_t(i)]; ++k) {
            MapNode& node = row[k];
            // Halving comes first because the identity row 256 x i is measured on the halved
            // scale.
            if (fHalve) node.y >>= 1;
            const uint32_t columnWeight =
                k < int32_t(pin.columnWeights.size()) ? uint32_t(pin.columnWeights[size_t(k)]) : 0xFFFFu;
            // The product of two 16-bit weights needs the full unsigned 32 bits; the shift leaves
            // 12. Full weights give 4095, so a displacement of 256 becomes 16 x 4095 >> 8 = 255.
            const int32_t f = int32_t((columnWeight * rowWeight) >> 20);
            node.y = 256 * i + ((((node.y - 256 * i) >> 4) * f) >> 8);
            node.x = 256 * k + ((((node.x - 256 * k) >> 4) * f) >> 8);
        }
    }
    // Keeps a later HalveRows or ApplyEdgePins from halving these rows again.
    fHalve = false;
}

// A node's weight is the mean of entries c and c + 1 of both arrays: 1024, 512, 1024 and 0 give
// 640, which turns a displacement of 256 into 160.
void FixedDistortionMap::ApplyChooserWeights(int32_t row, const int32_t* weights, const int32_t* nextWeights) {
    if (!IsRowActive(row) || !HasGrid() || !SpanInGrid(row)) return;
    MapNode* nodes = Row(row);
    const int32_t first = fFirst[size_t(row)], last = fLast[size_t(row)];
    auto apply = [&](int32_t c, int32_t w) {
        MapNode& n = nodes[c];
        if (w == 1024) return;
        if (w == 0) {
            n.y = 256 * row;
            n.x = 256 * c;
            return;
        }
        n.y = 256 * row + (((n.y - 256 * row) * w) >> 10);
        n.x = 256 * c + (((n.x - 256 * c) * w) >> 10);
    };
    const bool lastIsFinal = last == fColumns - 1;
    // Entry c + 1 would be fColumns for the final column, so that column averages two entries
    // instead of four.
    const int32_t end = lastIsFinal ? last - 1 : last;
    for (int32_t c = first; c <= end; ++c)
        apply(c, (weights[c] + weights[c + 1] + nextWeights[c] + nextWeights[c + 1]) >> 2);
    if (lastIsFinal) apply(last, (weights[last] + nextWeights[last]) >> 1);
}

void FixedDistortionMap::ApplyRowAttenuation(int32_t row, const RowAttenuation& attenuation) {
    if (!IsRowActive(row) || !HasGrid() || !SpanInGrid(row)) return;
    if (size_t(row) >= attenuation.present.size() || !attenuation.present[size_t(row)]) return;
    if (size_t(row) >= attenuation.weights.size()) return;
    const std::vector<int32_t>& w = attenuation.weights[size_t(row)];
    MapNode* nodes = Row(row);
    for (int32_t k = fFirst[size_t(row)]; k <= fLast[size_t(row)]; ++k) {
        // Columns beyond the list count as 0, which removes nothing.
        const int32_t a = k < int32_t(w.size()) ? w[size_t(k)] : 0;
        if (a == 0) continue;
        nodes[k].y = 256 * row + Attenuate(nodes[k].y - 256 * row, a);
        nodes[k].x = 256 * k + Attenuate(nodes[k].x - 256 * k, a);
    }
}

KIV_END_DEPTH
