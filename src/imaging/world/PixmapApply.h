// The pixmap apply renderer: one transfer mode between two pixel worlds.
// The source world is the back layer (usually an effect's unprocessed
// input), the destination the front layer (usually the effect's output),
// and the result replaces the destination.  The amount mixes the mode's
// result with the front as it was, the opacity mixes that with the back.
// A three-world form takes the front from a third world; a sharpen form
// extrapolates the source away from a blurred copy held in the destination
// (mode 25) and then undoes small changes with a threshold.
//
// Every path except the dissolves runs as bands on the shared pool and gives
// the same bytes whatever the band count; the dissolve modes run row by row
// on the calling thread so that their pattern repeats.  Rows are processed
// over the width and height every world of the apply covers (the worlds are
// meant to be of one size; where they are not, nothing beyond the smallest
// is read or written).
#pragma once
#include <cstdint>
#include <vector>

#include "BackEnd/MultiProcessing/SimpleMPRenderer.h"
#include "XPlatform/Classes/PixWorld.h"

KIV_BEGIN_DEPTH

class PixelChooser;

// ---- threshold rows modulated by pixel maps (all four channels; U
// unprocessed, P processed, P replaced).  The plain threshold and limit rows
// are in imaging/LimitChange.h. ----

// ThresholdPixel with tau + (((1024 - m)^3) >> 22) for the map weight m
// (0..1024) of each pixel: a full map keeps tau, an empty one undoes every
// change.
void LimitChangeRowByMap(const Pixel* unprocessed, Pixel* processed, int32_t count, int32_t tau,
                         const int32_t* mapRow);
// The same with m = (m1 x m2) >> 10.
void LimitChangeRowByTwoMaps(const Pixel* unprocessed, Pixel* processed, int32_t count, int32_t tau,
                             const int32_t* mapRow1, const int32_t* mapRow2);
// The sharpening step with a strength modulated per pixel: d = (k x m x 3)
// >> 10 (m = (m1 x m2) >> 10 with a second map), then D = clamp(((256 + d)
// x S - d x D) >> 8) on all four channels.
void SharpenRowWithMaps(const Pixel* source, Pixel* destination, int32_t count, int32_t strength,
                        const int32_t* mapRow1, const int32_t* mapRow2);

// What an apply of the two- and three-world forms does, settled once for the
// whole world by the rules of PixMapApply::Apply, and its row step, for
// callers that run the rows inside passes of their own.
struct PixMapApplyRows {
    enum Kind : int32_t {
        kCopySource = 0,  // the destination becomes the source
        kCopyFront = 1,   // the destination becomes the front (stays itself without one)
        kBoostMix = 2,    // a boost mode: the channel mixer's whole-world pass, no row step
        kAmountRows = 3,  // the mode at full strength mixed back by the amount
        kModeRows = 4,    // the mode at the opacity
    };
    int32_t kind = kCopySource;
    int32_t mode = 0;  // the mode of the rows (over when the amount is 0)
    int32_t amount = 0;
    int32_t opacity = 0;
    bool alphaUnion = false;
    // The rows draw on the dissolve generator: they must run in order, each
    // with the state the row before left.
    bool dissolve = false;

    // One row (kinds kAmountRows and kModeRows): dst = the front row (dst as
    // it is when front is null) combined with the source row src.  scratch
    // (width pixels) is needed by kAmountRows only; state by the dissolves.
    void Row(const Pixel* src, Pixel* dst, const Pixel* front, Pixel* scratch, int32_t width, uint32_t* state) const;
};
PixMapApplyRows PlanPixMapApplyRows(int32_t mode, int32_t amount, int32_t opacity, bool alphaUnion);

// The width and height that every one of the worlds covers (a null third
// world counts for nothing).
struct SharedWorldArea {
    int32_t width;
    int32_t height;
};
SharedWorldArea SharedAreaOf(const XGWorld& a, const XGWorld& b, const XGWorld* c = nullptr);

class PixMapApply : public SimpleMPRenderer {
public:
    // Band callback arguments.
    enum : int32_t { kAmountRows = 0, kModeRows = 1, kSharpenRows = 2 };

    // Two-world form: destination = mode(destination, source).
    PixMapApply(const XGWorld& source, XGWorld& destination, int32_t mode, int32_t amount, int32_t opacity,
                int32_t seed);
    // Three-world form: destination = mode(frontWorld, source).
    PixMapApply(const XGWorld& source, XGWorld& destination, const XGWorld& frontWorld, int32_t mode,
                int32_t amount, int32_t opacity, int32_t seed);
    // Sharpen form: the destination holds a blurred copy of the source on
    // entry.  thresholdControl 0..255 (0: no sharpening), strength the
    // extrapolation; rect (may be null) limits the work to its rows and
    // columns on the calling thread.  The choosers (an array of count
    // objects, may be null) that do not pass everything modulate the
    // strength (mapUse 0 or 2) and the threshold (mapUse 1 or 2) per pixel;
    // their maps are built here, before any band runs, and must cover the
    // source.
    PixMapApply(const XGWorld& source, XGWorld& destination, int32_t thresholdControl, int32_t strength,
                int32_t mapUse, PixelChooser* choosers, int32_t chooserCount, const Rect* rect);
    ~PixMapApply() override;

    // Runs the two- and three-world forms.  False only when the scratch world
    // of the dissolve path cannot be allocated (the destination is then
    // untouched); the other amount path throws the memory error instead.
    bool Apply(bool alphaUnion);
    // Runs the sharpen form; always true.
    bool ApplySharpen();

    void RenderRect(const BandRect& rect, int32_t arg, SimpleRenderLineSequence* job) override;

    int32_t GetMode() const { return fMode; }
    uint32_t GetDissolveState() const { return fDissolveState; }

private:
    void RenderPlannedRow(int32_t row, Pixel* scratchRow, uint32_t* state);
    void RenderSharpenRow(int32_t row, int32_t firstColumn, int32_t endColumn);
    void RunBands(int32_t arg);

    const XGWorld& fSource;
    XGWorld& fDestination;
    const XGWorld* fFront = nullptr;
    PixWorld fScratch;
    int32_t fMode;
    int32_t fAmount;
    int32_t fOpacity;
    int32_t fThreshold = 0;
    const Rect* fRect = nullptr;
    // Sharpen form with choosers: the map rows of up to two of them (the
    // last active one alone, or the first two of the array), and constant
    // rows for choosers whose weights are the same everywhere.
    const int32_t* MapRow(int32_t slot, int32_t row) const;
    PixelChooser* fChoosers = nullptr;
    int32_t fActiveChoosers = 0;
    int32_t fMapSlots[2] = {-1, -1};
    std::vector<int32_t> fConstantRows[2];
    bool fMapsModulateStrength = false;
    bool fMapsModulateThreshold = false;
    bool fTwoWorld;
    bool fSharpen = false;
    uint32_t fDissolveState;
    PixMapApplyRows fPlan;
};

KIV_END_DEPTH
