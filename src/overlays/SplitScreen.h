// Split-screen compare: after an effect has rendered, shows its result beside
// or across the untouched source (or another layer of the host), to judge
// the effect while adjusting it.
//
// The compare group of the effect's parameters drives it:
//   "Compare Mode"  0 Off, 1 Side By Side, 2 Compare (a vertical wipe line),
//                   3 Compare with Layer (the wipe against "Host Layer")
//   "Wipe/Slide"    0..100: where the wipe line stands, or which part of the
//                   two images the side-by-side view shows
//   "Right Offset"  -100..100: moves the effect half of the side-by-side view
//
// A filter lives for one render or one UI update; in mode 3 it keeps the
// layer checked out until it is destroyed.
#pragma once
#include <cstdint>
#include <memory>

#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

class FilterShell;
class LayerCheckout;
class XGWorld;

enum : int32_t {
    kCompareOff = 0,
    kCompareSideBySide = 1,
    kCompareWipe = 2,
    kCompareWithLayer = 3,
};

// Control index used for "Host Layer" when the effect has no such control.
inline constexpr int32_t kCompareDefaultLayerIndex = 6;

class SplitScreenFilter {
public:
    SplitScreenFilter(FilterShell* shell, int32_t flags);
    virtual ~SplitScreenFilter();
    virtual void ReservedHook1() {}
    virtual void ReservedHook2() {}
    SplitScreenFilter(const SplitScreenFilter&) = delete;
    SplitScreenFilter& operator=(const SplitScreenFilter&) = delete;

    // Enables and renames the group's controls for the current mode.
    void UpdateCompareUI();
    // Combines source (or the host layer) and the effect's result into the
    // output by the mode of the active key frame; an unknown mode leaves the
    // output as it is.  The three worlds have the same size (a larger world
    // is only read over the common part).
    void Compose(const XGWorld& source, const XGWorld& effectResult, XGWorld& output);

    // Left half: the source from the column the slide chooses; right half:
    // the effect moved by the offset, opaque black where it runs out.
    void SideBySide(const XGWorld& source, const XGWorld& effectResult, XGWorld& output);
    // Columns left of the wipe line from `before`, the rest from the effect.
    void Wipe(const XGWorld& before, const XGWorld& effectResult, XGWorld& output);

    int32_t GetFlags() const { return fFlags; }
    LayerCheckout* GetLayerCheckout() const { return fCheckout.get(); }

private:
    FilterShell* fShell;
    int32_t fFlags;
    std::unique_ptr<LayerCheckout> fCheckout;
};

KIV_END_DEPTH
