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

class PixelChooser;
class RGBMix;

class ApplyModeCompositor {
public:
    // Normalises the modes of the copied options.  With two modes and a
    // destination that is A or B, that input is replaced by a copy so that
    // it stays intact while the destination is written; throws an
    // LException (the last memory error, or -108) when the copy cannot be
    // allocated.
    // Up to two pixel choosers (pointers, may be null) keep A where their
    // maps are empty.
    ApplyModeCompositor(XGWorld& a, XGWorld& b, XGWorld& destination, const ApplyModeOptions& options,
                        int32_t chooserCount = 0, PixelChooser* const* choosers = nullptr);
    ~ApplyModeCompositor();
    ApplyModeCompositor(const ApplyModeCompositor&) = delete;
    ApplyModeCompositor& operator=(const ApplyModeCompositor&) = delete;

    // Produces the destination; with a mask, B's alpha is multiplied by the
    // mask's first.  Throws 'asrt' when a working world cannot be allocated.
    void Render(const XGWorld* mask);

    void SetDissolveSeed(int32_t seed) { fDissolveSeed = seed; }
    // The options as normalised by the constructor.
    const ApplyModeOptions& GetOptions() const { return fOptions; }
    bool HasTwoModes() const { return fTwoModes; }
    bool HasFinalAmount() const { return fFinalAmount; }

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
};

KIV_END_DEPTH
