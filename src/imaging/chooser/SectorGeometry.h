// Geometry of the pixel chooser's clock wipe, distance-to-line and linear
// gradient regions.
//
// The clock wipe is an angular sector about a centre from a start to an end
// angle with feather bands (degrees from +x, y down).  ClockWipeGeometry
// prepares it once per render: normalised angles, the half flags of the rows
// above and below the centre, per half the crossing segments and their
// boundary angles, and per row the crossings of the boundaries with the
// row's top edge.  From those a row becomes a list of runs of states
//   0 fully chosen, 1 not chosen, 2 weight by angle (feather),
//   3 a boundary passes through the run's pixels (EdgeCoverage)
// and a boundary pixel gets its exact covered area.
#pragma once
#include <cstdint>
#include <vector>

#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

struct SectorCrossing {
    int32_t kind = 0;
    float x0 = 0.0f;
    float x1 = 0.0f;
};

struct SectorRowRecord {
    uint8_t flagA = 0;  // the half lies wholly inside the sector
    uint8_t flagB = 0;  // wholly outside
    uint8_t flagC = 0;  // wholly in a feather band
    int32_t segments = 0;
    SectorCrossing crossing[2];
};

struct SectorRun {
    int32_t state = 0;
    int32_t end = 0;
    bool operator==(const SectorRun&) const = default;
};

struct SectorCrossingFound {
    int32_t which = 0;  // 0 none, 1 an x0, 2 an x1
    float x = 0.0f;
};

struct SectorSpan {
    int32_t state = 0;
    int32_t end = 0;
};

// a brought into [-180, 180] by steps of 360.
float NormaliseAngle(float a);

class ClockWipeGeometry {
public:
    struct Settings {
        float start = 0.0f;
        float end = 90.0f;
        float feather = 0.0f;
        float cx = 0.0f, cy = 0.0f;
        bool fieldDoubling = false;
        int32_t lastRow = 0;
        int32_t width = 0;
    };
    explicit ClockWipeGeometry(const Settings& settings);

    void Prepare();
    void SortBoundaries();
    void ComputeRowCrossings(int32_t y);
    SectorCrossingFound FindCrossingInColumn(const SectorRowRecord& record, int32_t column) const;
    SectorSpan NextSpan(const SectorRowRecord& record, int32_t column) const;
    // At most 7 runs.
    std::vector<SectorRun> BuildRowSpans(int32_t y) const;
    // The weight (0..1024) of pixel (column, y) on the inner side of the
    // start boundary (endBoundary false) or the end boundary.
    int32_t EdgeCoverage(int32_t y, int32_t column, bool endBoundary) const;

    // Results.
    float S = 0, E = 0, SF = 0, EF = 0;
    int32_t fixedS = 0, fixedE = 0;  // 24.8
    bool full = false, overlap = false;
    float boundaries[4] = {};
    int32_t boundaryCount = 0;
    bool F490 = false, F491 = false, F492 = false, F493 = false, F494 = false, F495 = false;
    int32_t orderClass = 0, crossingClass = 0;
    struct Half {
        int32_t segments = 0;
        int32_t kinds[2] = {};
        float angles[4] = {};
        int32_t angleCount = 0;
    } halves[2];
    std::vector<SectorRowRecord> rows;

private:
    const SectorRowRecord& RecordAt(int32_t y) const;
    Settings fS;
};

// The line through two points: unit direction p1 - p2 ((1, 0) when they are
// equal), origin p1 and the distance between them.
struct LineFrame {
    float dx = 1.0f, dy = 0.0f;
    float ox = 0.0f, oy = 0.0f;
    float length = 0.0f;
};
LineFrame MakeLineFrame(float x1, float y1, float x2, float y2);
float DistanceToLine(const LineFrame& frame, float x, float y);
// 0 at and behind the origin, 1024 past the far end, else the fraction of
// the length in 1024ths rounded half up.
int32_t LinearGradientWeight(const LineFrame& frame, float x, float y);

KIV_END_DEPTH
