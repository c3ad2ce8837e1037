// FixedDistortionMap: for every corner of every destination pixel, where it
// lies in the source (24.8 fixed point, row first; the identity position of
// node (r, c) is (256 r, 256 c)).  A map of a destination of W x H pixels
// has (H + 1) x (W + 1) nodes; pixel (r, c) is the quad of nodes (r, c),
// (r, c + 1), (r + 1, c), (r + 1, c + 1).  Per grid row it keeps the render
// span (first and last node column, inclusive, and an active byte), a fill
// span for two-pass producers, and a cancel flag every job shares.
//
// DistortionEdgePin: per-row and per-column weights (0xFFFF = full
// displacement, 0 = pinned) that fade a map's displacement towards chosen
// edges or the centre lines.
#pragma once
#include <atomic>
#include <cstdint>
#include <vector>

#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

// A source position of a node: 24.8 fixed point, row first.
struct MapNode {
    int32_t y = 0;
    int32_t x = 0;
};

class DistortionEdgePin {
public:
    // Types: 1 both ends of both directions, 2 the centre lines, 4 / 6 the
    // start / end of the columns, 5 / 7 of the rows, 9 both ends of the
    // columns, 10 of the rows; others pin nothing.  fraction: the ramp
    // length as a fraction of twice the size.
    DistortionEdgePin(int32_t type, int32_t height, int32_t width, float fraction);
    virtual ~DistortionEdgePin();

    std::vector<int32_t> rowWeights;     // height + 1
    std::vector<int32_t> columnWeights;  // width + 1
};

// Per-row 12-bit weights that remove a share of a map row's displacement
// (4096 removes it all); rows without presence are left alone.
struct RowAttenuation {
    std::vector<uint8_t> present;
    std::vector<std::vector<int32_t>> weights;
};

class FixedDistortionMap {
public:
    FixedDistortionMap(bool halveRows, int32_t columns, int32_t rows, bool ownGrid);
    virtual ~FixedDistortionMap();
    FixedDistortionMap(const FixedDistortionMap&) = delete;
    FixedDistortionMap& operator=(const FixedDistortionMap&) = delete;

    int32_t GetRows() const { return fRows; }
    int32_t GetColumns() const { return fColumns; }
    bool HasGrid() const { return !fNodes.empty(); }
    MapNode* Row(int32_t r) { return fNodes.data() + size_t(r) * size_t(fColumns); }
    const MapNode* Row(int32_t r) const { return fNodes.data() + size_t(r) * size_t(fColumns); }

    void SetRowSpan(int32_t row, int32_t first, int32_t last);
    void ClearRow(int32_t row);
    bool IsRowActive(int32_t row) const { return fActive[size_t(row)] != 0; }
    int32_t GetFirst(int32_t row) const { return fFirst[size_t(row)]; }
    int32_t GetLast(int32_t row) const { return fLast[size_t(row)]; }
    void SetFillSpan(int32_t row, int32_t first, int32_t last);
    void ClearFillSpan(int32_t row) { fFillPresent[size_t(row)] = 0; }
    bool HasFillSpan(int32_t row) const { return fFillPresent[size_t(row)] != 0; }
    int32_t GetFillFirst(int32_t row) const { return fFillFirst[size_t(row)]; }
    int32_t GetFillLast(int32_t row) const { return fFillLast[size_t(row)]; }

    bool GetHalveFlag() const { return fHalve; }
    bool IsCancelled() const { return fCancel.load(std::memory_order_relaxed) != 0; }
    void Cancel() { fCancel.store(1, std::memory_order_relaxed); }

    // Halves y of every node inside the render span of every active row,
    // when the halve flag is set (the flag keeps its value).
    void HalveRows();
    // Scales every active row's displacement by the pin's weights (halving
    // rows first when the flag is set), then clears the halve flag.  Stops
    // at a cancelled map or a span outside the grid.
    void ApplyEdgePins(const DistortionEdgePin& pin);
    // Pixel-chooser weights (0..1024, one extra column) of grid rows row
    // and row + 1 scale the row's displacement.
    void ApplyChooserWeights(int32_t row, const int32_t* weights, const int32_t* nextWeights);
    void ApplyRowAttenuation(int32_t row, const RowAttenuation& attenuation);

private:
    bool SpanInGrid(int32_t row) const;

    int32_t fRows, fColumns;
    std::vector<MapNode> fNodes;
    std::vector<int32_t> fFirst, fLast, fFillFirst, fFillLast;
    std::vector<uint8_t> fActive, fFillPresent;
    bool fHalve;
    // Any job may set it while others read it.
    std::atomic<uint8_t> fCancel{0};
};

KIV_END_DEPTH
