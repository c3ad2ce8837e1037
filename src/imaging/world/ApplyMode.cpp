#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "XPlatform/Classes/ApplyModeCompositor.h"
#include "XPlatform/Classes/ApplyModeOptions.h"
#include "BackEnd/Blend/BlendOps.h"
#include "imaging/world/ChannelMixer.h"
#include "imaging/world/Composite.h"
#include "XPlatform/Toolbox/LException.h"
#include "BackEnd/Blend/TransferModes.h"
#include "BackEnd/Blend/BoostCurve.h"
#include "BackEnd/Renderers/RendererBases.h"
#include "imaging/world/PixmapApply.h"
#include "XPlatform/Classes/XGWorld.h"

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

    fCopyInput = fTwoModes && (&destination == fA || &destination == fB);
}

ApplyModeCompositor::~ApplyModeCompositor() = default;

namespace {

// The compositor's steps for one row at a time, in row bands.  Every step
// reads and writes only the row of its index in each world, so doing all
// the steps of a row before the next row gives what the whole-world passes
// give, also when the destination is one of the inputs: each row goes
// through the same steps in the same order.  Per-band row buffers stand in
// for the working worlds.
class CompositorRowPass final : public BaseGenericXYPass {
public:
    struct Plan {
        const XGWorld* a;
        XGWorld* b;
        XGWorld* destination;
        const XGWorld* mask;  // null: none
        int32_t width;
        bool copyA;  // two modes with the destination as A: A's row is copied first
        bool copyB;
        // The fade of B behind A: alpha factor, and A laid over it.
        bool fade;
        int32_t fadeFactor;
        int32_t fadeKind;
        // The applies: one, or two mixed by the weight.
        bool twoApplies;
        int32_t secondWeight;  // BlendInto weight of the second apply
        bool secondBlends;
        bool applyActive;
        int32_t modes[2];
        PixMapApplyRows plans[2];
        bool applyOnly;  // channel 3: the apply's result is the output
        // The final amount: +1 toward B over the front, -1 toward the front.
        int32_t finalSign;
        int32_t finalKind;
        int32_t finalOpacity;
        int32_t finalWeight;
        bool finalBlends;
        // Alpha from A (0), B (2), or kept.
        int32_t alphaFrom;
        ApplyModeRowFinish* finish;  // null: none
    };

    CompositorRowPass(Host* host, const Plan& plan, const RGBMix& mixer, const AlphaLookupTable& fadeTable,
                      const AlphaLookupTable& finalTable)
        : BaseGenericXYPass(host, nullptr, plan.destination),
          fPlan(plan),
          fMixer(mixer),
          fFadeTable(fadeTable),
          fFinalTable(finalTable) {
        SetRowsInAnyOrder();
    }

    void RenderRect(const Rect& rect, int32_t) override {
        const int32_t w = fPlan.width;
        // Row buffers: A or B copy, the faded B, the apply, its scratch, the
        // second apply, the final amount's working row; kept by the thread
        // (every pixel is written before it is read).
        thread_local std::vector<Pixel> buffers;
        if (buffers.size() < size_t(w) * 6) buffers.resize(size_t(w) * 6);
        Pixel* copy = buffers.data();
        Pixel* faded = copy + w;
        Pixel* applied = faded + w;
        Pixel* scratch = applied + w;
        Pixel* second = scratch + w;
        Pixel* work = second + w;
        const size_t bytes = size_t(w) * sizeof(Pixel);
        for (int32_t y = rect.top; y < rect.bottom; ++y) {
            const Pixel* a = fPlan.a->GetRow(y).row;
            Pixel* b = fPlan.b->GetRow(y).row;
            Pixel* out = fPlan.destination->GetRow(y).row;
            if (fPlan.copyA) {
                std::memcpy(copy, a, bytes);
                a = copy;
            } else if (fPlan.copyB) {
                std::memcpy(copy, b, bytes);
                b = copy;
            }
            // The fade takes B as it comes, the mask changes it after.
            const Pixel* front = a;
            if (fPlan.fade) {
                CopyScaledAlphaRow(b, faded, w, fPlan.fadeFactor);
                CompositeRowByKind(fPlan.fadeKind, a, faded, nullptr, w, fFadeTable, 256);
                front = faded;
            }
            if (fPlan.mask) MultiplyAlphaRow(fPlan.mask->GetRow(y).row, b, w);
            Apply(0, front, b, out, applied, scratch);
            if (fPlan.twoApplies) {
                Apply(1, front, b, second, applied, scratch);
                if (fPlan.secondBlends) LerpPixelRow256(second, out, w, fPlan.secondWeight);
            }
            if (fPlan.finalSign > 0) {
                std::memcpy(work, front, bytes);
                CompositeRowByKind(fPlan.finalKind, b, work, nullptr, w, fFinalTable, fPlan.finalOpacity);
                if (fPlan.finalBlends) LerpPixelRow256(work, out, w, fPlan.finalWeight);
            } else if (fPlan.finalSign < 0) {
                std::memcpy(work, out, bytes);
                std::memmove(out, front, bytes);
                CompositeRowByKind(fPlan.finalKind, work, out, nullptr, w, fFinalTable, fPlan.finalOpacity);
            }
            if (fPlan.alphaFrom == 0 && a != out) CopyAlphaRow(a, out, w);
            else if (fPlan.alphaFrom == 2 && b != out) CopyAlphaRow(b, out, w);
            if (fPlan.finish) fPlan.finish->FinishRow(y, out);
        }
    }

private:
    // One transfer-mode application into out, as the mixer's Apply makes
    // it: the mode's row of front and layer, then the mix (or, apply only,
    // the mode's row itself).
    void Apply(int32_t i, const Pixel* front, const Pixel* layer, Pixel* out, Pixel* applied, Pixel* scratch) const {
        const int32_t w = fPlan.width;
        const Pixel* result = layer;
        if (fPlan.applyActive && fPlan.modes[i] != 0) {
            const PixMapApplyRows& plan = fPlan.plans[i];
            if (plan.kind == PixMapApplyRows::kCopySource) {
                result = front;
            } else if (plan.kind != PixMapApplyRows::kCopyFront) {
                plan.Row(front, applied, layer, scratch, w, nullptr);
                result = applied;
            }
        }
        if (fPlan.applyOnly) {
            if (result != out) std::memmove(out, result, size_t(w) * sizeof(Pixel));
        } else {
            fMixer.MixRow(front, layer, result, out, w);
        }
    }

    const Plan& fPlan;
    const RGBMix& fMixer;
    const AlphaLookupTable& fFadeTable;
    const AlphaLookupTable& fFinalTable;
};

}  // namespace

bool ApplyModeCompositor::CanRenderInRowBands(const XGWorld* mask, const RGBMix& mixer) const {
    if (!fRowBands || fChooserCount > 0) return false;
    const XGWorld& d = fDestination;
    if (!fA->HasPixels() || !fB->HasPixels() || !d.HasPixels()) return false;
    const int32_t w = d.GetWidth();
    const int32_t h = d.GetHeight();
    if (w <= 0 || h <= 0) return false;
    auto sameSize = [w, h](const XGWorld& x) { return x.GetWidth() == w && x.GetHeight() == h; };
    if (!sameSize(*fA) || !sameSize(*fB)) return false;
    if (mask && mask->HasPixels() && !sameSize(*mask)) return false;
    if (!mixer.IsApplyActive()) return true;
    const ApplyModeLevels& l = mixer.GetLevels();
    for (int32_t i = 0; i < (mixer.IsSingleApply() ? 1 : 2); ++i) {
        const int32_t mode = i == 0 ? l.mode : l.mode2;
        if (mode == 0) continue;
        // The boosts and the dissolves keep their whole-world passes.
        if (mode >= kBoostExpo1Code && mode <= kBoostBiasCode) return false;
        if (IsDissolveMode(mode)) return false;
    }
    return true;
}

void ApplyModeCompositor::RenderInRowBands(const XGWorld* mask, const RGBMix& mixer, const ApplyModeLevels& levels) {
    CompositorRowPass::Plan plan{};
    plan.a = fA;
    plan.b = fB;
    plan.destination = &fDestination;
    plan.mask = mask && mask->HasPixels() ? mask : nullptr;
    plan.width = fDestination.GetWidth();
    plan.copyA = fCopyInput && &fDestination == fA;
    plan.copyB = fCopyInput && !plan.copyA;
    AlphaLookupTable fadeTable;
    AlphaLookupTable finalTable;
    plan.fade = fOptions.fade != 0.0f;
    if (plan.fade) {
        plan.fadeFactor = AlphaScaleFactor(fOptions.fade * 0.390625f);
        plan.fadeKind = ChooseCompositeKind(256.0f, false, false);
        BuildCompositeTable(fadeTable, plan.fadeKind, 256.0f);
    }
    plan.applyActive = mixer.IsApplyActive();
    plan.applyOnly = levels.channel == 3;
    plan.twoApplies = !mixer.IsSingleApply();
    plan.modes[0] = levels.mode;
    plan.modes[1] = levels.mode2;
    const int32_t opacity = levels.channel == 3 ? levels.amountR : 256;
    plan.plans[0] = PlanPixMapApplyRows(levels.mode, plan.twoApplies ? 256 : levels.modeWeight, opacity, false);
    plan.plans[1] = PlanPixMapApplyRows(levels.mode2, 256, opacity, false);
    if (plan.twoApplies)
        plan.secondBlends = BlendIntoWeight(float(uint32_t(256 - levels.modeWeight)), plan.secondWeight);
    if (levels.finalAmount > 0) {
        plan.finalSign = 1;
        plan.finalKind = ChooseCompositeKind(float(levels.opacity), false, false, &plan.finalOpacity);
        BuildCompositeTable(finalTable, plan.finalKind, float(levels.opacity));
        plan.finalBlends = BlendIntoWeight(float(uint32_t(levels.finalAmount)), plan.finalWeight);
    } else if (levels.finalAmount < 0) {
        plan.finalSign = -1;
        const float o = float(256 - std::abs(levels.finalAmount));
        plan.finalKind = ChooseCompositeKind(o, false, false, &plan.finalOpacity);
        BuildCompositeTable(finalTable, plan.finalKind, o);
    }
    plan.alphaFrom = fOptions.channel == 0 ? 0 : fOptions.channel == 2 ? 2 : -1;
    plan.finish = fRowFinish;
    CompositorRowPass pass(fHost, plan, mixer, fadeTable, finalTable);
    GenericXYProcess process(fHost, nullptr, &fDestination, false, fBands);
    process.Process(&pass, kXYRowRects);
}

void ApplyModeCompositor::Render(const XGWorld* mask) {
    ApplyModeLevels levels = fOptions.levels;
    levels.amountR = levels.amountG = levels.amountB = levels.amountA = int32_t(fOptions.amount);
    if (fOptions.channel >= 0 && fOptions.channel <= 3) levels.channel = fOptions.channel;
    {
        const RGBMix rows(levels);
        fRenderedInRowBands = CanRenderInRowBands(mask, rows);
        if (fRenderedInRowBands) {
            RenderInRowBands(mask, rows, levels);
            return;
        }
    }
    if (fCopyInput && !fTemp) {
        fTemp = std::make_unique<PixWorld>();
        Rect bounds = fDestination.GetBounds();
        fTemp->Allocate(bounds, true);
        fDestination.CopyTo(*fTemp);
        if (&fDestination == fA) fA = fTemp.get();
        else fB = fTemp.get();
    }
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
