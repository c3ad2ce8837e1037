// Copying a world mirrored (left-right, upside down, a half turn) or folded
// over a vertical or horizontal fold line with a shaded crease.
#pragma once
#include <cstdint>
#include <vector>

#include "BackEnd/HostServices/HostDependent.h"
#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

class XGWorld;

struct FlipperSettings {
    int32_t type = 0;      // 0 mirror, 1 upside down, 2 both, 3..6 folds
    float amount = 0.0f;   // crease width in pixels
    float offset = 0.0f;   // fold position as a fraction of the half size, 0 = centre
};

// Types 0..2 mirror; 3 and 4 fold over a vertical line (columns), 5 and 6
// over a horizontal line (rows).  Types 3 and 5 keep the side before the
// fold line and lay its mirror image over the other side; 4 and 6 are their
// mirror images (the offset negated, the other side kept).  The destination
// must be at least as large as the source.
class Flipper : public HostDependent {
public:
    Flipper(Host* host, const XGWorld& source, XGWorld& destination, const FlipperSettings& settings);
    ~Flipper() override;

    void Run();

    // One term of a fold: the source sample at i0, moved towards i1 by
    // w / 256 (indices outside the line give the clear pixel).
    struct Sample {
        int32_t i0 = -1, i1 = -1, w = 0;
    };
    // A destination pixel: a mixed towards b by t / 256.
    struct FoldOp {
        Sample a, b;
        int32_t t = 0;
    };

    // Derived fold values (types 3..6), for inspection.
    float FoldPosition() const { return fFoldPos; }
    int32_t MirrorSum() const { return fMirrorSum; }
    int32_t SubPixelWeight() const { return fSubWeight; }
    int32_t CreaseLength() const { return fCreaseLength; }
    int32_t CopyLength() const { return fCopyLength; }
    bool IsCentreFold() const { return fCentreFold; }
    const std::vector<int32_t>& CreaseTable() const { return fCreaseTable; }
    const std::vector<FoldOp>& FoldOps() const { return fOps; }

private:
    void MirrorRows();
    bool FlipRows();
    void BuildCreaseTable();
    void BuildFoldOps();
    void FoldHorizontal();
    void FoldVertical();

    const XGWorld& fSource;
    XGWorld& fDestination;
    int32_t fType;
    float fAmount;
    float fTwiceAmount;
    float fAmountFraction;
    int32_t fAmountCeil;
    float fFoldOffset = 0.0f;
    float fFoldPos = 0.0f;
    int32_t fMirrorSum = 0;
    int32_t fFoldPosCeil = 0;
    int32_t fSubWeight = 0;
    std::vector<int32_t> fCreaseTable;
    int32_t fCreaseLength = 0;
    int32_t fCopyLength = 0;
    int32_t fHalfSize = 0;
    bool fCentreFold = false;
    std::vector<FoldOp> fOps;  // one per destination position along the fold axis
};

KIV_END_DEPTH
