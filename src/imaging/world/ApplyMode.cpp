#include <cmath>

#include "XPlatform/Classes/ApplyModeCompositor.h"
#include "XPlatform/Classes/ApplyModeOptions.h"
#include "BackEnd/Blend/BlendOps.h"
#include "imaging/world/ChannelMixer.h"
#include "imaging/world/Composite.h"
#include "XPlatform/Toolbox/LException.h"
#include "BackEnd/Blend/TransferModes.h"

KIV_BEGIN_DEPTH

void InitApplyModeLevels(ApplyModeLevels& levels) {
    levels.amountR = levels.amountG = levels.amountB = 0;
    levels.mode = 0;
    levels.mode2 = 0;
    levels.modeWeight = 256;
    levels.finalAmount = 0;
    levels.opacity = 256;
    levels.levelsOn = 0;
    levels.inBlack = 0.0f;
    levels.inWhite = 0.0f;
    levels.gamma = 1.0f;
    levels.channel = 1;
    levels.overVariant = 0;
}

void ApplyModeOptions::Set(int32_t listIndex, float opacityPercent, int32_t channelArg) {
    amount = std::trunc(opacityPercent * 2.565f);
    fade = 0.0f;
    // The dissolves of the transfer list run on the apply-only path.
    channel = listIndex == 17 || listIndex == 18 ? 3 : channelArg;
    levels.mode = MapTransferModeIndex(listIndex);
    levels.mode2 = MapApplyMode(0);
    levels.modeWeight = 256;
    levels.finalAmount = 0;
    levels.levelsOn = 0;
    levels.inBlack = 0.0f;
    levels.inWhite = 255.0f;
    levels.outBlack = 16.0f;
    levels.outWhite = 235.0f;
    levels.gamma = 1.0f;
    levels.overVariant = 1;
}

ApplyModeCompositor::ApplyModeCompositor(XGWorld& a, XGWorld& b, XGWorld& destination,
                                         const ApplyModeOptions& options, int32_t chooserCount,
                                         PixelChooser* const* choosers)
    : fA(&a),
      fB(&b),
      fDestination(destination),
      fOptions(options),
      fChooserCount(choosers ? chooserCount : 0),
      fChoosers(choosers) {
    ApplyModeLevels& l = fOptions.levels;
    if (l.mode == 0 && l.mode2 != 0) {
        l.mode = l.mode2;
        l.mode2 = 0;
        l.modeWeight = 256 - l.modeWeight;
    }
    if (l.mode == l.mode2) {
        l.modeWeight = 256;
        l.mode2 = 0;
    }
    if (l.modeWeight == 256) l.mode2 = l.mode;
    l.opacity = int32_t(fOptions.amount);
    fFinalAmount = l.finalAmount != 0;
    fTwoModes = l.mode != 0 && l.mode2 != 0 && l.modeWeight != 0 && l.modeWeight != 256;

    if (fTwoModes && (&destination == fA || &destination == fB)) {
        fTemp = std::make_unique<PixWorld>();
        Rect bounds = destination.GetBounds();
        fTemp->Allocate(bounds, true);
        destination.CopyTo(*fTemp);
        if (&destination == fA) fA = fTemp.get();
        else fB = fTemp.get();
    }
}

ApplyModeCompositor::~ApplyModeCompositor() = default;

void ApplyModeCompositor::Render(const XGWorld* mask) {
    XGWorld* front = fA;
    PixWorld faded;
    if (fOptions.fade != 0.0f) {
        Rect bounds = fDestination.GetBounds();
        if (!faded.Allocate(bounds, false)) ThrowLException(kAssertErr);
        fB->CopyTo(faded);
        ScaleAlpha(faded, fOptions.fade * 0.390625f);
        CompositeWorlds(*fA, faded, nullptr, 256.0f, false);
        front = &faded;
    }
    ApplyModeLevels levels = fOptions.levels;
    levels.amountR = levels.amountG = levels.amountB = levels.amountA = int32_t(fOptions.amount);
    if (fOptions.channel >= 0 && fOptions.channel <= 3) levels.channel = fOptions.channel;
    fMixer = std::make_unique<RGBMix>(*fA, *front, *fB, fDestination, levels, fChooserCount, fChoosers);
    fMixer->SetDissolveSeed(fDissolveSeed);
    fMixer->Run(mask);
    fMixer.reset();
    // An input that is the destination itself would copy its alpha onto
    // itself: nothing to do, and a whole-frame walk saved.
    if (fOptions.channel == 0) {
        if (fA != &fDestination) CopyAlphaTo(*fA, fDestination);
    } else if (fOptions.channel == 2) {
        if (fB != &fDestination) CopyAlphaTo(*fB, fDestination);
    }
}

KIV_END_DEPTH
