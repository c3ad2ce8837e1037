// One-dimensional convolution of pixel worlds and weight maps along rows or
// columns, with exact normalisation at the borders: the taps that fall
// outside the line are dropped and the result is divided by the sum of the
// taps that remain.
//
// OneDConvolution evaluates its kernel tap by tap.  SteppedConvolution, the
// one the blurs run, cuts the kernel into nested centred boxes (one per
// distinct weight) and evaluates each output as the height-weighted sum of
// the box sums, so its cost follows the number of distinct weights, not the
// kernel's width.  A kernel of more than 50 boxes is refused by the stepped
// drivers; its tap-by-tap form (ConvolveRowsDirect ...) gives the same
// pixels.
//
// Image passes are alpha-weighted (alpha mode 1: colours weighted by alpha,
// un-premultiplied at the end) or opaque (output alpha white).  Map passes
// sum the 32-bit values of a ProcessMap.
//
// The drivers (ConvolveRows ...) run the passes over a whole image or map in
// bands (see FilterProcess); each band job calls RowPass / ColumnPass for its
// lines.
#pragma once
#include <cstdint>
#include <vector>

#include "BackEnd/HostServices/HostDependent.h"
#include "XPlatform/Classes/PixelDepth.h"
#include "XPlatform/Classes/Rect.h"
#include "imaging/convolution/ConvolutionKernel.h"
#include "imaging/convolution/ConvolutionSums.h"
#include "imaging/process/FilterProcess.h"

KIV_BEGIN_DEPTH

class Host;
class ProcessMap;
class XGWorld;

constexpr int32_t kMaxConvolutionBoxes = 50;
// Columns that a column band job convolves together.
constexpr int32_t kColumnTile = 16;

// Division by the kernel sum as a multiplication and a shift where that is
// exact enough, else a division.
struct ConvolutionNormaliser {
    uint32_t multiplier = 0;
    uint32_t divisor = 1;
    bool useMultiplier = true;
    uint32_t rounding = 0;
    bool allPositive = true;
    int32_t shift = 0;

    // shift = 31 - bits for an all-positive kernel, else 16; multiplier =
    // 2^shift / divisor; the rounding term is the remainder times 255 (shift
    // 8) or 2^bits; a rounding term that does not fit below 2^shift turns
    // the multiplier off.  Answers 2^shift - 1.
    uint32_t Prepare(int32_t bits);
};

class Convolution {};

class OneDConvolution : public Convolution, public HostDependent {
public:
    // area: the rows (top..bottom-1) a row pass writes, the columns
    // (left..right-1) a column pass writes, and along each line the positions
    // it writes.  The kernel is borrowed and must outlive the convolution.
    OneDConvolution(Host* host, ConvolutionKernel* kernel, const Rect& area);
    ~OneDConvolution() override;
    OneDConvolution(const OneDConvolution&) = delete;
    OneDConvolution& operator=(const OneDConvolution&) = delete;

    // One row / one column, tap by tap.  columnBuffer holds at least the
    // image height in pixels.
    virtual void RowPass(const XGWorld& source, XGWorld& destination, int32_t row);
    virtual void ColumnPass(const XGWorld& source, XGWorld& destination, int32_t column, Pixel* columnBuffer);

    // Columns firstColumn..firstColumn+count-1 (count at most kColumnTile)
    // through two scratch tiles of kColumnTile x image height pixels: the
    // pixels of ColumnPass for each (tap by tap with direct).
    void ColumnTile(const XGWorld& source, XGWorld& destination, int32_t firstColumn, int32_t count, Pixel* inTile,
                    Pixel* outTile, bool direct) const;

    // Whole-image drivers in up to 16 bands; true when a band aborted.
    bool ConvolveRows(const XGWorld& source, XGWorld& destination);
    bool ConvolveColumns(const XGWorld& source, XGWorld& destination);

    const Rect& GetArea() const { return fArea; }
    int32_t GetAlphaMode() const { return fAlphaMode; }
    void SetAlphaMode(int32_t mode) { fAlphaMode = mode; }
    const ConvolutionKernel* GetKernel() const { return fKernel; }
    const ConvolutionNormaliser& GetNormaliser() const { return fNormaliser; }
    // Border divisors, one per distance from the border (the zone size).
    int32_t GetEdgeCount() const { return fLeftCount; }
    uint32_t GetEdgeDivisor(int32_t distance) const { return fLeftPartial[size_t(distance)]; }

protected:
    // How one line is summed: tap by tap, or by boxes.
    enum class LineSum { kTaps, kBoxes };
    bool RunProcess(const XGWorld& source, XGWorld& destination, bool columns, bool direct);
    void ImageLine(const Pixel* in, int32_t inStride, int32_t length, Pixel* out, int32_t outStepBytes, int32_t from,
                   int32_t to, LineSum how) const;
    virtual LineSum DefaultSum() const { return LineSum::kTaps; }
    virtual bool PassesStopped() const { return false; }
    void MapLine(const int32_t* in, int32_t inStep, int32_t length, int32_t* out, int32_t outStep, int32_t from,
                 int32_t to, LineSum how) const;

    ConvolutionNormaliser fNormaliser;
    TwoDNormaliserEntry fTenBitInterior;  // 16-bit build: the normaliser of 10-bit sums
    int32_t fAlphaMode = 1;
    ConvolutionKernel* fKernel;
    bool fValid = true;
    int32_t fLeftCount = 0;   // L
    int32_t fRightCount = 0;  // R
    Rect fArea;
    std::vector<uint32_t> fLeftPartial;
    std::vector<uint32_t> fRightPartial;
    int32_t fMapShift = 0;

    // Boxes (stepped form): heights, first and last taps.
    std::vector<int32_t> fBoxHeight;
    std::vector<int32_t> fBoxFirst;
    std::vector<int32_t> fBoxLast;
};

class SteppedConvolution : public OneDConvolution {
public:
    // mode 0 in every caller; stopSource (none in every caller) stops both
    // image passes; mapPassSwitch not 0 stops both map passes; a contrast
    // other than 0 builds the response table and stops the map row pass.
    SteppedConvolution(Host* host, ConvolutionKernel* kernel, const Rect& area, int32_t alphaMode, int32_t mode,
                       const void* stopSource, int32_t mapPassSwitch, float contrast, int32_t contrastCentre);
    ~SteppedConvolution() override;

    void RowPass(const XGWorld& source, XGWorld& destination, int32_t row) override;
    void ColumnPass(const XGWorld& source, XGWorld& destination, int32_t column, Pixel* columnBuffer) override;
    void MapRowPass(const ProcessMap& source, ProcessMap& destination, int32_t row);
    void MapColumnPass(const ProcessMap& source, ProcessMap& destination, int32_t column);

    // Image drivers: true (rows) when a band aborted or the kernel has more
    // than 50 boxes (refused before anything is written); the column driver
    // writes nothing for a refused kernel.
    bool ConvolveRows(const XGWorld& source, XGWorld& destination, const void* stopValue);
    void ConvolveColumns(const XGWorld& source, XGWorld& destination, const void* stopValue);
    bool ConvolveColumnsChecked(const XGWorld& source, XGWorld& destination, const void* stopValue);
    // The same passes tap by tap, for any number of boxes: the same pixels
    // as the box form.  True when a band aborted.
    bool ConvolveRowsDirect(const XGWorld& source, XGWorld& destination);
    bool ConvolveColumnsDirect(const XGWorld& source, XGWorld& destination);

    // Map drivers (bits: the precision of the map's values); an area given
    // as last indices is widened to end-exclusive.  True when aborted or
    // refused.
    bool ConvolveMapRows(const ProcessMap& source, ProcessMap& destination, const void* stopValue, int32_t bits);
    bool ConvolveMapColumns(const ProcessMap& source, ProcessMap& destination, const void* stopValue, int32_t bits);

    bool IsRunnable() const { return fBoxCount <= kMaxConvolutionBoxes; }
    int32_t GetBoxCount() const { return fBoxCount; }
    int32_t GetBoxHeight(int32_t k) const { return fBoxHeight[size_t(k)]; }
    int32_t GetBoxFirst(int32_t k) const { return fBoxFirst[size_t(k)]; }
    int32_t GetBoxLast(int32_t k) const { return fBoxLast[size_t(k)]; }
    int32_t GetPeakWeight() const { return fPeakWeight; }
    bool HasResponse() const { return fHasResponse; }
    const int32_t* GetResponse() const { return fResponse; }

private:
    bool RunMapProcess(const ProcessMap& source, ProcessMap& destination, bool columns, int32_t bits);
    LineSum DefaultSum() const override { return LineSum::kBoxes; }
    bool PassesStopped() const override { return ImagePassesStopped(); }
    bool ImagePassesStopped() const { return fStopSource != nullptr || (fModeFlag && fStopValue != nullptr); }

    int32_t fBoxCount = 0;
    int32_t fPeakWeight = 0;
    int32_t fMode;
    bool fModeFlag;
    const void* fStopSource;
    const void* fStopValue = nullptr;
    int32_t fMapPassSwitch;
    int32_t fResponse[257] = {};
    bool fHasResponse = false;
};

// ---- processes ----

class OneDConvolutionLineSequence : public FilterLineSequence {
public:
    void Run() override;

    OneDConvolution* fConvolution = nullptr;
    const XGWorld* fSourceWorld = nullptr;
    XGWorld* fDestinationWorld = nullptr;
    bool fColumns = false;
    bool fDirect = false;  // stepped convolutions: tap by tap
};

class OneDConvolutionProcess : public FilterProcess {
public:
    // Bands: min(processors, requestedBands); the convolution's area gives
    // the rows (or columns) to run.
    OneDConvolutionProcess(Host* host, XGWorld* destination, const XGWorld* source, OneDConvolution* convolution,
                           int32_t requestedBands, bool columns, bool direct = false);
    void Run() override;
    bool IsAborted() const { return fAborted; }

private:
    OneDConvolution* fConvolution;
    bool fAborted = false;
    bool fColumns;
    bool fDirect;
};

class OneDConvolutionProcessMapLineSequence : public BandJob {
public:
    void Run() override;

    SteppedConvolution* fConvolution = nullptr;
    const ProcessMap* fSourceMap = nullptr;
    ProcessMap* fDestinationMap = nullptr;
    bool fColumns = false;
};

class OneDConvolutionProcessMapProcess : public LineGroup, public HostDependent {
public:
    // Lines first..end-1; as many bands as processors with a pool, else 1.
    OneDConvolutionProcessMapProcess(Host* host, ProcessMap* destination, const ProcessMap* source,
                                     SteppedConvolution* convolution, bool columns, int32_t first, int32_t end);
    void Run();
    bool IsAborted() const { return fAborted; }

private:
    SteppedConvolution* fConvolution;
    bool fAborted = false;
    bool fColumns;
    ProcessMap* fDestinationMap;
    const ProcessMap* fSourceMap;
    bool fRunInPool;
};

KIV_END_DEPTH
