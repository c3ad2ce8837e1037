// One tracked point: its per-frame records, the parameters it drives, its
// stream forms and the match search that finds it in the next frame.
//
// The match search works on single-channel float planes of 0..255 values.
// A reference pattern (the target box of the reference frame) is looked for
// inside a search box of the current frame: box sums from summed-area
// tables rank a short list of whole-pixel candidates on ever finer cell
// grids, the survivors are averaged, and a bilinear grid search refines the
// winner to the chosen sub-pixel step.  Positions and offsets are (row,
// column) in pixels here.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "XPlatform/Classes/PixelDepth.h"
#include "tracking/MotionTrackData.h"

KIV_BEGIN_DEPTH

class Float32Map;
class Stream;

// Corners are packed: row in bits 0-15, column in bits 16-31 (signed).
inline int32_t PackCorner(int32_t row, int32_t column) {
    return int32_t((uint32_t(uint16_t(int16_t(row)))) | (uint32_t(uint16_t(int16_t(column))) << 16));
}
inline int32_t CornerRow(int32_t packed) { return int16_t(uint32_t(packed) & 0xFFFF); }
inline int32_t CornerColumn(int32_t packed) { return int16_t(uint32_t(packed) >> 16); }

// A box of a frame copied with a margin (two cells before, more after) and
// its summed-area table.
class TrackRegion {
public:
    void SetBounds(int32_t topLeft, int32_t bottomRight);
    void UpdateGeometry();
    void Allocate();
    // Copies the box from the source (edge values repeated outside it) and
    // builds the table.
    void Attach(const Float32Map* source);
    // Sum of region pixels from the first corner to the second, inclusive, in
    // region coordinates; 0 outside the table.
    float BoxSum(int32_t r0, int32_t c0, int32_t r1, int32_t c1) const;
    float BoxSumTruncated(int32_t r0, int32_t c0, int32_t r1, int32_t c1) const;

    int32_t Rows() const { return fH; }
    int32_t Columns() const { return fW; }
    int32_t MapRows() const { return fH + 7; }
    int32_t MapColumns() const { return fW + 7; }
    const float* MapRow(int32_t r) const { return fMap.data() + size_t(r) * size_t(fW + 7); }
    float Top() const { return fTop; }
    float Left() const { return fLeft; }

private:
    float Sum(int32_t r, int32_t c) const { return fSums[size_t(r) * size_t(fW + 7) + size_t(c)]; }

    std::vector<float> fMap;
    std::vector<float> fSums;
    float fTop = 0, fLeft = 0, fBottom = 0, fRight = 0;
    int32_t fW = 0, fH = 0;
    int32_t fCopyTop = 0, fCopyLeft = 0;
    bool fBuilt = false;
};

struct MatchCandidate {
    float error = 0.0f;
    float row = 0.0f;
    float column = 0.0f;
    int32_t hits = 0;
};

// Up to 25 candidates in ascending error order.
struct MatchCandidateList {
    static constexpr int32_t kCapacity = 25;
    int32_t count = 0;
    MatchCandidate entries[kCapacity] = {};

    void Clear();
    void Insert(float error, float row, float column);
    void BubblePass();
    void Prune(float limit, int32_t level);
};

class PointTracker {
public:
    // frames: records for frames 0..frames are made lazily by the owner;
    // a new tracker holds 5 records.
    PointTracker(int32_t frames, int32_t trackIndex);
    virtual ~PointTracker();
    PointTracker(const PointTracker&) = delete;
    PointTracker& operator=(const PointTracker&) = delete;

    // ---- records ----
    int32_t RecordCount() const { return int32_t(fRecords.size()); }
    MotionTrackData* GetRecord(int32_t index) {
        return index >= 0 && index < RecordCount() ? &fRecords[size_t(index)] : nullptr;
    }
    void ResetRecord(int32_t index);
    void ResetAll();
    // n + 1 fresh records; a tracker holding fewer than that (but some)
    // loses all its data first.
    void EnsureRecords(int32_t n);
    // At least n records, keeping the data.
    void GrowRecords(int32_t n);
    void TruncateRecords(int32_t n);
    void FreeRecords() { fRecords.clear(); }
    // Keys a position (from a track file).  The record must exist.
    bool SetKeyPosition(int32_t frame, float x, float y, float trackedTime);
    void ResetForImport();

    // ---- driven parameters ----
    std::vector<std::pair<int32_t, int32_t>>& DrivenParams() { return fDriven; }

    bool NeedsTracking() const { return fNeedsTracking; }
    void SetNeedsTracking(bool on) { fNeedsTracking = on; }
    int32_t GetKind() const { return fKind; }
    int32_t GetTrackIndex() const { return fTrackIndex; }

    // ---- streams and text ----
    // Tracker form version 3; WriteRecords leaves out the parameter list.
    virtual int16_t Write(Stream& stream) const;
    virtual int16_t WriteRecords(Stream& stream) const;
    // Any tracker form; keeps what was read up to the first bad value.
    virtual int16_t Read(Stream& stream);
    // Record counts read from a stream are held to this many (the owner's
    // frame count + 1, and never above kMaxStoredRecords).
    void SetRecordLimit(int32_t limit);
    static constexpr int32_t kMaxStoredRecords = 1 << 20;
    // One "\t%i\t%f\t%f\n" line per tracked record at or after startFrame.
    virtual void WriteText(std::FILE* file, int32_t width, int32_t height, int32_t startFrame) const;

    // ---- match search ----
    void SetPrecision(int32_t depth);
    int32_t GetDepth() const { return fDepth; }
    float GetStep() const { return fStep; }
    // Runs the bands of the search on one thread (or on the pool).
    void SetSerial(bool serial) { fSerial = serial; }
    void SetRegions(int32_t searchTopLeft, int32_t searchBottomRight, int32_t patternTopLeft,
                    int32_t patternBottomRight, TrackPoint previous, TrackPoint reference);
    void PrepareSearch(const Float32Map* searchSource, const Float32Map* patternSource, bool secondPass);
    // Finds the offset and adds it to the previous position.
    void RunSearch();
    TrackPoint GetResult() const { return fResult; }
    TrackPoint GetPreviousPosition() const { return fPrevious; }
    float GetBestError() const { return fBestError; }
    float GetZeroError() const { return fZeroError; }
    float MeanSquaredError(float dr, float dc) const;
    // The error restricted to pattern rows first..last (each divides by the
    // full sample count).
    double RowsError(float dr, float dc, int32_t first, int32_t last) const;
    TrackPoint FindOffset();

    // Search internals, public for the band renderer and for tests.
    const TrackRegion& SearchRegion() const { return fSearch; }
    const TrackRegion& PatternRegion() const { return fPattern; }
    MatchCandidateList& Candidates() { return fCandidates; }
    TrackPoint SubPixelBase() const { return fSubBase; }
    TrackPoint IntegerBase() const { return fIntBase; }
    bool IsSerial() const { return fSerial; }
    float GetWindowTolerance() const { return fWindowTolerance; }
    float GetReferenceLevel() const { return fReferenceLevel; }

private:
    int16_t ReadLegacy(Stream& stream);
    int16_t WriteForm(Stream& stream, bool withParams) const;
    void FindWindowSpread(int32_t& lowRow, int32_t& lowColumn, int32_t& highRow, int32_t& highColumn);
    void SeedCandidates(int32_t lowRow, int32_t lowColumn, int32_t highRow, int32_t highColumn);
    TrackPoint RefineCandidates(int32_t level);
    TrackPoint AverageCandidates();
    TrackPoint RefineSubPixel(int32_t level, TrackPoint offset);
    void EvaluateCandidates(int32_t cellHeight, int32_t cellWidth, int32_t cellRows, int32_t cellColumns,
                            const std::vector<float>& patternCells);

    std::vector<MotionTrackData> fRecords;
    std::vector<std::pair<int32_t, int32_t>> fDriven;
    bool fNeedsTracking = true;
    int32_t fKind = 1;
    int32_t fTrackIndex = 0;
    bool fSecondPass = false;
    bool fSerial = false;
    int32_t fRecordLimit = kMaxStoredRecords;

    // Search state.
    float fStep = 0.5f;
    int32_t fDepth = 4;
    TrackRegion fSearch;
    TrackRegion fPattern;
    int32_t fRowPositions = 0;
    int32_t fColumnPositions = 0;
    TrackPoint fSubBase;
    TrackPoint fIntBase;
    TrackPoint fPrevious;
    TrackPoint fMotionSinceReference;
    TrackPoint fResult;
    float fReferenceLevel = 1.0f;
    float fBestError = 1e10f;
    float fWindowTolerance = 256.0f;
    float fCellTolerance = 128.0f;
    float fZeroError = 0.0f;
    MatchCandidateList fCandidates;
};

KIV_END_DEPTH
