// Non-separable two-dimensional convolution, row by row: for each output row
// every tap adds its weighted, shifted source row into per-column sums, which
// are then normalised by the sum of the taps that fall inside the image (so
// the borders are exact).  The rows run in bands (see FilterProcess).
//
// A TwoDKernel is made from a dense grid of weights and the grid cell that
// lies over the output pixel (its origin); zero weights are no taps.
#pragma once
#include <cstdint>
#include <vector>

#include "XPlatform/Classes/PixelDepth.h"
#include "XPlatform/Classes/Rect.h"
#include "imaging/convolution/ConvolutionSums.h"
#include "imaging/convolution/OneDConvolution.h"
#include "imaging/process/FilterProcess.h"

KIV_BEGIN_DEPTH

class Host;
class XGWorld;

// Alpha modes of a TwoDKernel.
enum : int32_t {
    kTwoDAlphaWeighted = 1,
    kTwoDOpaque = 2,
};

class TwoDKernel {
public:
    // grid: gridHeight rows of gridWidth weights; (originRow, originColumn)
    // the cell over the output pixel; image: the size of the worlds it will
    // run on; area: the rows and columns it writes (clipped to the image).
    TwoDKernel(const int32_t* grid, int32_t gridWidth, int32_t gridHeight, int32_t originRow, int32_t originColumn,
               int32_t imageWidth, int32_t imageHeight, const Rect& area, int32_t alphaMode);
    virtual ~TwoDKernel();

    // Convolves the area's rows of source into destination in bands; true
    // when a band aborted.  The worlds must have the kernel's image size.
    bool Run(Host* host, const XGWorld& source, XGWorld& destination) const;
    // One output row with the accumulators given (W x 4 sums).
    void ConvolveRow(const XGWorld& source, XGWorld& destination, int32_t y, int64_t* sums) const;

    int32_t GetTapCount() const { return int32_t(fWeights.size()); }
    const Rect& GetArea() const { return fArea; }
    int32_t GetImageWidth() const { return fW; }
    int32_t GetImageHeight() const { return fH; }

private:
    TwoDNormaliserEntry EntryFor(int64_t sum) const;
    // Sum of the grid weights whose source position falls inside the image
    // for output (y, x).
    int64_t InsideSum(int32_t y, int32_t x) const;

    ConvolutionNormaliser fNormaliser;
    TwoDNormaliserEntry fInterior;  // 16-bit build: the normaliser of 10-bit sums
    int32_t fAlphaMode;
    int32_t fW;
    int32_t fH;
    int32_t fGridWidth;
    int32_t fGridHeight;
    std::vector<int32_t> fGrid;
    int32_t fRowOffset;
    int32_t fColumnOffset;
    int32_t fTopRows;
    int32_t fBottomRows;
    int32_t fLeftColumns;
    int32_t fRightColumns;
    std::vector<TwoDNormaliserEntry> fLeftTable;
    std::vector<TwoDNormaliserEntry> fRightTable;
    std::vector<TwoDNormaliserEntry> fTopTable;
    std::vector<TwoDNormaliserEntry> fBottomTable;
    std::vector<int32_t> fTapRows;
    std::vector<int32_t> fTapColumns;
    std::vector<int32_t> fWeights;
    Rect fArea;
};

class TwoDConvolutionLineSequence : public FilterLineSequence {
public:
    void Run() override;

    const TwoDKernel* fKernel = nullptr;
    const XGWorld* fSourceWorld = nullptr;
    XGWorld* fDestinationWorld = nullptr;
    std::vector<int64_t> fSums;
};

class TwoDConvolutionProcess : public FilterProcess {
public:
    TwoDConvolutionProcess(Host* host, XGWorld* destination, const XGWorld* source, const TwoDKernel* kernel);
    void Run() override;
    bool IsAborted() const { return fAborted; }

private:
    const TwoDKernel* fKernel;
    bool fAborted = false;
};

KIV_END_DEPTH
