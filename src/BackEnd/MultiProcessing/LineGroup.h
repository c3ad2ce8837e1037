// The band split shared by every band process: the rows (or columns) of a
// pass are cut into at most 64 bands of consecutive lines.
#pragma once
#include <cstdint>

#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

constexpr int32_t kMaxBands = 64;

class LineGroup {
public:
    LineGroup();

    // Splits lineCount lines into at most wantedBands bands (1..64).
    // even: bands of lines / count lines, the first lines % count of them one
    //   line longer, starting at line 0 whatever firstLine is.
    // otherwise: bands of ceil(lines / count) lines but at least 4 (fewer only
    //   when fewer lines exist) starting at firstLine, the last one cut short;
    //   the band count shrinks to the bands actually made.
    // No lines give no band.
    void SplitLines(int32_t lineCount, int32_t wantedBands, int32_t firstLine, bool even);

    int32_t GetLineCount() const { return fLineCount; }
    int32_t GetBandCount() const { return fBandCount; }
    // First and last line (inclusive) of a band; the band must exist.
    int32_t GetFirstLine(int32_t band) const { return fFirstLine[band]; }
    int32_t GetLastLine(int32_t band) const { return fLastLine[band]; }
    bool IsSplitDone() const { return fSplitDone; }

protected:
    int32_t fLineCount = 0;
    int32_t fBandCount = 0;
    int32_t fFirstLine[kMaxBands];
    int32_t fLastLine[kMaxBands];
    bool fSplitDone = false;
};

// A job's band of lines, first to last inclusive.
class LineSequence {
public:
    LineSequence() = default;
    LineSequence(int32_t first, int32_t last) : fFirstLine(first), fLastLine(last) {}

    int32_t GetFirstLine() const { return fFirstLine; }
    int32_t GetLastLine() const { return fLastLine; }
    void SetLines(int32_t first, int32_t last) {
        fFirstLine = first;
        fLastLine = last;
    }

protected:
    int32_t fFirstLine = 0;
    int32_t fLastLine = -1;
};

KIV_END_DEPTH
