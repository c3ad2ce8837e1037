// The apply-mode compositor: the way about two dozen effects finish their
// render.  The effect fills an ApplyModeOptions block (mode, opacity, levels,
// where the alpha comes from) and the compositor combines the effect's layer
// (world B) with the unprocessed frame (world A) into the destination through
// the channel mixer.
#pragma once
#include <cstdint>
#include <memory>

#include "XPlatform/Classes/ApplyModeOptions.h"
#include "XPlatform/Classes/PixWorld.h"

KIV_BEGIN_DEPTH

class Host;
class PixelChooser;
class RGBMix;

// A step that finishes each row of the destination right after the
// compositor's own steps, in the same band, while the row is at hand.
class ApplyModeRowFinish {
public:
    virtual ~ApplyModeRowFinish() = default;
    // Row y of the destination as the compositor left it; called from the
    // band's thread, for each row once.
    virtual void FinishRow(int32_t y, Pixel* row) = 0;
};

class ApplyModeCompositor {
public:
    // Normalises the modes of the copied options.  With two modes and a
    // destination that is A or B, Render works from a copy of that input
    // taken when it starts, so that the input stays intact while the
    // destination is written.
    // Up to two pixel choosers (pointers, may be null) keep A where their
    // maps are empty.
    ApplyModeCompositor(XGWorld& a, XGWorld& b, XGWorld& destination, const ApplyModeOptions& options,
                        int32_t chooserCount = 0, PixelChooser* const* choosers = nullptr);
    ~ApplyModeCompositor();
    ApplyModeCompositor(const ApplyModeCompositor&) = delete;
    ApplyModeCompositor& operator=(const ApplyModeCompositor&) = delete;

    // Produces the destination; with a mask, B's alpha is multiplied by the
    // mask's first.  Worlds of one size, without choosers and dissolve or
    // boost modes, are combined in one pass of row bands (every step of a
    // row done before the next row, no frame-sized working world); the rest
    // goes through the channel mixer's whole-world passes.  Both give the
    // same bytes.  A layer smaller than the destination counts as clear
    // beyond its edges (it is read through a copy of the destination's
    // size, so a mask then changes the copy, not the layer).  Throws 'asrt' when a working world cannot be allocated,
    // an LException (the last memory error, or -108) when the copy of an
    // input cannot.
    void Render(const XGWorld* mask);
    // The host whose pool runs the row bands (null: the shared pool) and
    // their count (0: the band renderer's default split).  The whole-world
    // passes keep the shared pool.
    void SetBands(Host* host, int32_t bands) {
        fHost = host;
        fBands = bands;
    }
    // Test hooks: false sends every render through the whole-world passes;
    // whether the last render ran in row bands.
    void SetRowBands(bool on) { fRowBands = on; }
    bool RenderedInRowBands() const { return fRenderedInRowBands; }
    // A step for every row after the compositor's (null: none; not owned).
    // Only the row bands run it: when RenderedInRowBands() is false after
    // Render, the rows are not finished and the caller does it.
    void SetRowFinish(ApplyModeRowFinish* finish) { fRowFinish = finish; }

    // For a caller that makes B a row at a time: the steps Render takes in
    // row bands, run on each row while it is at hand instead of in a pass of
    // their own.  PrepareRowSpans plans them once; false when Render would
    // not take the row bands (nothing planned: the caller renders the whole
    // worlds once B is made).  RowSpan then runs them on pixels x0 <= x < x1
    // of row y of the destination, reading A's and B's row there as Render
    // does (a mask changes B's alpha first); from any thread, on every span
    // of the destination once.  The row finish is not called.  The bytes are
    // Render's.
    bool PrepareRowSpans(const XGWorld* mask);
    void RowSpan(int32_t y, int32_t x0, int32_t x1) const;
    // RowSpan's steps on n pixels of rows the caller holds, read and written
    // in place of A's, B's and the destination's row y from x0 (a mask's
    // pixels are still those of its row y from x0; B's row takes the mask's
    // change of alpha): for a caller that makes A's and B's rows a row at a
    // time and needs them no longer.
    void RowSpanOf(int32_t y, int32_t x0, const Pixel* a, Pixel* b, Pixel* out, int32_t n) const;

    void SetDissolveSeed(int32_t seed) { fDissolveSeed = seed; }
    // The options as normalised by the constructor.
    const ApplyModeOptions& GetOptions() const { return fOptions; }
    bool HasTwoModes() const { return fTwoModes; }
    bool HasFinalAmount() const { return fFinalAmount; }

    struct RowSteps;  // the row steps of Render, planned once

private:
    XGWorld* fA;
    XGWorld* fB;
    XGWorld& fDestination;
    std::unique_ptr<PixWorld> fTemp;
    ApplyModeOptions fOptions;
    bool fTwoModes = false;
    bool fFinalAmount = false;
    std::unique_ptr<RGBMix> fMixer;
    int32_t fChooserCount = 0;
    PixelChooser* const* fChoosers = nullptr;
    int32_t fDissolveSeed = 0;
    // Two modes with the destination as A (or B): that input is copied.
    bool fCopyInput = false;
    Host* fHost = nullptr;
    int32_t fBands = 0;
    bool fRowBands = true;
    bool fRenderedInRowBands = false;
    ApplyModeRowFinish* fRowFinish = nullptr;
    std::unique_ptr<RowSteps> fRowSteps;  // planned by PrepareRowSpans

    bool CanRenderInRowBands(const XGWorld* mask, const RGBMix& mixer) const;
    // The levels the mixer of Render works with.
    ApplyModeLevels RenderLevels() const;
    // The row steps of Render over these worlds; null: Render takes the
    // whole-world passes.
    std::unique_ptr<RowSteps> PlanRowSteps(const XGWorld* mask) const;
    // The layer itself where it covers the destination, else copy, made of
    // the destination's size and clear beyond the layer.
    XGWorld* CoveringLayer(XGWorld& layer, PixWorld& copy) const;
};

KIV_END_DEPTH
