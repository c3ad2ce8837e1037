// The common base of the wipe transitions that bend, scale or shatter the
// outgoing picture while revealing the incoming one.
//
// A wipe is a tracker-layer shell with the transition helpers at hand
// (ease curve, blend band, drop shadow through GetWipeHelper()).  The base
// describes the parameters the wipes share, computes the Percent Done of the
// frame in every animation mode, tells whether an automatic mode is active,
// and lets a track drive the wipe's "Center".  A wipe's render:
//
//     const float remaining = ComputePercentDone(false, false, true, true, true);
//     GetWipeHelper().PrepareTarget(*output);
//     ... render into *GetWipeHelper().GetTarget() ...
//     GetWipeHelper().RenderShadow();
//     if (TestAnimationMode(false, true)) GetWipeHelper().DrawEaseCurve(*output);
//
// The helpers are a member rather than a second base: their DescribeParams
// and the shell's differ in their result.
#pragma once
#include <cstdint>
#include <string>

#include "XPlatform/Classes/PixelDepth.h"
#include "XPlatform/Classes/XGWorld.h"
#include "helpers/TransitionAnimation.h"
#include "tracking/AEMotionTrackerFilter.h"

KIV_BEGIN_DEPTH

// Parameter ids the wipes share besides those of the transition helpers.
enum : int32_t {
    kWipeCenterYId = 0x710002,
    kWipeSizeId = 0x710003,     // "Size" (Light Wipe), "Radius" (Radial Scale Wipe)
    kWipeStretchId = 0x710005,
};

// The wipe base's computations over any shell that has the wipe rows, for
// the wipes whose class stands on another frame.
// The shared wipe descriptions ("Center", "Size", "Stretch", the animation
// popups, "Percent Done", the reverse switches, "Layer to Reveal"), each only
// where the table has none.
void DescribeBaseWipeParams(ParamDescriptionTable& table);
// BaseWipeFilter::ComputePercentDone for the shell: answers the stored
// Percent Done and whether "Reverse Transition" (0x7100AA) is on.
// The flags are ComputePercentDone's.
float ComputeShellWipePercentDone(FilterShell& shell, WipeHelper& helper, bool percentIsFraction, bool popupHasManual,
                                  bool reverseResult, bool twoLayerCapable, bool applyEase, bool& reverseEase);
// BaseWipeFilter::TestAnimationMode for the shell.
bool ShellWipeAutomaticMode(FilterShell& shell, bool wantSecondItem, bool twoLayerAware);

class BaseWipeFilter : public AEMotionTrackerFilter {
public:
    // flag chooses the default offsets of the layered groups; every wipe
    // passes 0.
    BaseWipeFilter(int32_t filterId, uint8_t flag = 0);
    ~BaseWipeFilter() override;

    // The shared wipe descriptions (each only where the table has none), the
    // transition helpers' and, for wipes that track, the tracker group's;
    // then the shell's.
    bool DescribeParams(ParamDescriptionTable& table) override;
    // Wipes with a tracked "Center" (Light Wipe, Radial Scale Wipe,
    // Rectangular Scale Wipe) answer true; the others have no tracker.
    virtual bool UsesTrackerLayer() { return false; }
    bool SupportsTracking() override { return UsesTrackerLayer(); }
    // "Center" (0x710001) while the track's "Apply" popup is on item 1.
    int32_t GetTrackerParamId(int32_t track) override;
    // The "Apply" popup's items: "None|Center".
    int32_t GetPopupText(std::string& text) override {
        text = "None|Center";
        return 2;
    }
    // Without a tracker nothing moves; with one, the tracker layer blends the
    // "Center" pair towards its track by "Tracker Auto-Man".
    void ApplyTrackingToKeyFrame(KeyFrame* keyFrame) override;

    // Computes the Percent Done of the frame in the current key frame, writes
    // it back to "Percent Done" (0x710039) and answers it: manual and "Pct.
    // Done" read the slider (times 100 when percentIsFraction), the automatic
    // modes follow time through the ease curve ("Reverse Transition" 0x7100AA
    // mirrors the curve; "Auto Wipe In" runs backwards); reverseResult gives
    // the remaining part; the result is held to 0..100.
    float ComputePercentDone(bool percentIsFraction, bool popupHasManual, bool reverseResult, bool twoLayerCapable,
                             bool applyEase);
    // Whether an automatic animation mode is active.
    bool TestAnimationMode(bool wantSecondItem, bool twoLayerAware);
    // Enables or disables "Percent Done" (renaming allowed).
    void EnablePercentDone(bool on);
    // Whether the last ComputePercentDone found "Reverse Transition" on.
    bool ReversesEaseCurves() const { return fReverseEase; }
    // The layer the wipe reveals.  Without two inputs, the source.  With
    // them, the host's second input at the current time: used as it is when
    // its size is the source's, else resized into the base's own world of
    // the source's size (out of memory throws -108); when the host gives
    // none, the base's world as the last reveal left it.
    PixWorld& CheckoutRevealLayer(PixWorld& source, bool twoInputs);
    PixWorld& GetLayerToReveal(PixWorld& source) { return CheckoutRevealLayer(source, HasTwoInputs()); }

    WipeHelper& GetWipeHelper() { return fWipe; }
    uint8_t GetConstructionFlag() const { return fFlag; }

private:
    WipeHelper fWipe;
    uint8_t fFlag;
    bool fReverseEase = false;
    PixWorld fReveal;
};

KIV_END_DEPTH
