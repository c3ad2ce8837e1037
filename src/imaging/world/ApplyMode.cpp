#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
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

// The compositor's steps for one row at a time.  Every step reads and writes
// only the row of its index in each world, and each pixel apart from its
// neighbours, so doing all the steps of a row (or of a span of it) before
// the next gives what the whole-world passes give, also when the
// destination is one of the inputs: each pixel goes through the same steps
// in the same order.  Per-thread row buffers stand in for the working
// worlds.
struct ApplyModeCompositor::RowSteps {
    const XGWorld* a = nullptr;
    XGWorld* b = nullptr;
    XGWorld* destination = nullptr;
    const XGWorld* mask = nullptr;  // null: none
    bool copyA = false;  // two modes with the destination as A: A's row is copied first
    bool copyB = false;
    // The fade of B behind A: alpha factor, and A laid over it.
    bool fade = false;
    int32_t fadeFactor = 0;
    int32_t fadeKind = 0;
    // The applies: one, or two mixed by the weight.
    bool twoApplies = false;
    int32_t secondWeight = 0;  // BlendInto weight of the second apply
    bool secondBlends = false;
    bool applyActive = false;
    int32_t modes[2] = {0, 0};
    PixMapApplyRows plans[2];
    // An apply that is Hard Light at full opacity into the plain mixer's
    // row: both in one pass where the kernel path has it (-1: never), at
    // this mode amount.
    int32_t hardLightAmount[2] = {-1, -1};
    int32_t mixAmounts[4] = {0, 0, 0, 0};
    bool applyOnly = false;  // channel 3: the apply's result is the output
    // The final amount: +1 toward B over the front, -1 toward the front.
    int32_t finalSign = 0;
    int32_t finalKind = 0;
    int32_t finalOpacity = 0;
    int32_t finalWeight = 0;
    bool finalBlends = false;
    // Alpha from A (0), B (2), or kept.
    int32_t alphaFrom = -1;
    std::unique_ptr<RGBMix> mixer;
    AlphaLookupTable fadeTable;
    AlphaLookupTable finalTable;

    // Pixels x0 <= x < x0 + n of row y of the destination.
    void Span(int32_t y, int32_t x0, int32_t n) const {
        SpanRows(y, x0, this->a->GetRow(y).row + x0, this->b->GetRow(y).row + x0, destination->GetRow(y).row + x0, n);
    }

    // The same on rows a, b and out of n pixels in place of A's, B's and the
    // destination's (the mask's row still row y from x0).
    void SpanRows(int32_t y, int32_t x0, const Pixel* a, Pixel* b, Pixel* out, int32_t n) const {
        // Row buffers: A or B copy, the faded B, the apply, its scratch, the
        // second apply, the final amount's working row; kept by the thread
        // (every pixel is written before it is read).
        thread_local std::vector<Pixel> buffers;
        if (buffers.size() < size_t(n) * 6) buffers.resize(size_t(n) * 6);
        Pixel* copy = buffers.data();
        Pixel* faded = copy + n;
        Pixel* applied = faded + n;
        Pixel* scratch = applied + n;
        Pixel* second = scratch + n;
        Pixel* work = second + n;
        const size_t bytes = size_t(n) * sizeof(Pixel);
        if (copyA) {
            std::memcpy(copy, a, bytes);
            a = copy;
        } else if (copyB) {
            std::memcpy(copy, b, bytes);
            b = copy;
        }
        // The fade takes B as it comes, the mask changes it after.
        const Pixel* front = a;
        if (fade) {
            CopyScaledAlphaRow(b, faded, n, fadeFactor);
            CompositeRowByKind(fadeKind, a, faded, nullptr, n, fadeTable, 256);
            front = faded;
        }
        if (mask) MultiplyAlphaRow(mask->GetRow(y).row + x0, b, n);
        Apply(0, front, b, out, applied, scratch, n);
        if (twoApplies) {
            Apply(1, front, b, second, applied, scratch, n);
            if (secondBlends) LerpPixelRow256(second, out, n, secondWeight);
        }
        if (finalSign > 0) {
            std::memcpy(work, front, bytes);
            CompositeRowByKind(finalKind, b, work, nullptr, n, finalTable, finalOpacity);
            if (finalBlends) LerpPixelRow256(work, out, n, finalWeight);
        } else if (finalSign < 0) {
            std::memcpy(work, out, bytes);
            std::memmove(out, front, bytes);
            CompositeRowByKind(finalKind, work, out, nullptr, n, finalTable, finalOpacity);
        }
        if (alphaFrom == 0 && a != out) CopyAlphaRow(a, out, n);
        else if (alphaFrom == 2 && b != out) CopyAlphaRow(b, out, n);
    }

    // One transfer-mode application into out, as the mixer's Apply makes
    // it: the mode's row of front and layer, then the mix (or, apply only,
    // the mode's row itself).
    void Apply(int32_t i, const Pixel* front, const Pixel* layer, Pixel* out, Pixel* applied, Pixel* scratch,
               int32_t n) const {
        if (hardLightAmount[i] >= 0 &&
            MixPlainHardLightRowOn(kivsimd::ActiveKernelPath(), front, layer, out, n, hardLightAmount[i], mixAmounts))
            return;
        const Pixel* result = layer;
        if (applyActive && modes[i] != 0) {
            const PixMapApplyRows& plan = plans[i];
            if (plan.kind == PixMapApplyRows::kCopySource) {
                result = front;
            } else if (plan.kind != PixMapApplyRows::kCopyFront) {
                plan.Row(front, applied, layer, scratch, n, nullptr);
                result = applied;
            }
        }
        if (applyOnly) {
            if (result != out) std::memmove(out, result, size_t(n) * sizeof(Pixel));
        } else {
            mixer->MixRow(front, layer, result, out, n);
        }
    }
};

ApplyModeCompositor::~ApplyModeCompositor() = default;

namespace {

// The compositor's row steps in row bands, each row finished after them.
class CompositorRowPass final : public BaseGenericXYPass {
public:
    CompositorRowPass(Host* host, const ApplyModeCompositor::RowSteps& steps, ApplyModeRowFinish* finish)
        : BaseGenericXYPass(host, nullptr, steps.destination), fSteps(steps), fFinish(finish) {
        SetRowsInAnyOrder();
    }

    // A band's rows; or, after SetThreads, slices of rows taken from a
    // counter the jobs share until none is left (as the row runner's jobs
    // take them), in memory order of the destination, so that a thread held
    // back leaves its rows to the others.  Every row is independent.
    void RenderRect(const Rect& rect, int32_t) override {
        if (!fSlices.Planned()) {
            for (int32_t y = rect.top; y < rect.bottom; ++y) Row(y);
            return;
        }
        fSlices.Run(fSteps.destination->GetRow(0).step < 0, [this](int32_t y) { Row(y); });
    }

    // Slices for `threads` threads.
    void SetThreads(int32_t threads) { fSlices.Plan(fSteps.destination->GetHeight(), threads); }

private:
    void Row(int32_t y) {
        fSteps.Span(y, 0, fSteps.destination->GetWidth());
        if (fFinish) fFinish->FinishRow(y, fSteps.destination->GetRow(y).row);
    }

    const ApplyModeCompositor::RowSteps& fSteps;
    ApplyModeRowFinish* fFinish;
    RowSlices fSlices;  // unplanned: the bands' own rows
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

ApplyModeLevels ApplyModeCompositor::RenderLevels() const {
    ApplyModeLevels levels = fOptions.levels;
    levels.amountR = levels.amountG = levels.amountB = levels.amountA = int32_t(fOptions.amount);
    if (fOptions.channel >= 0 && fOptions.channel <= 3) levels.channel = fOptions.channel;
    return levels;
}

std::unique_ptr<ApplyModeCompositor::RowSteps> ApplyModeCompositor::PlanRowSteps(const XGWorld* mask) const {
    const ApplyModeLevels levels = RenderLevels();
    auto mixer = std::make_unique<RGBMix>(levels);
    if (!CanRenderInRowBands(mask, *mixer)) return nullptr;
    auto steps = std::make_unique<RowSteps>();
    RowSteps& plan = *steps;
    plan.a = fA;
    plan.b = fB;
    plan.destination = &fDestination;
    plan.mask = mask && mask->HasPixels() ? mask : nullptr;
    plan.copyA = fCopyInput && &fDestination == fA;
    plan.copyB = fCopyInput && !plan.copyA;
    plan.fade = fOptions.fade != 0.0f;
    if (plan.fade) {
        plan.fadeFactor = AlphaScaleFactor(fOptions.fade * 0.390625f);
        plan.fadeKind = ChooseCompositeKind(256.0f, false, false);
        BuildCompositeTable(plan.fadeTable, plan.fadeKind, 256.0f);
    }
    plan.applyActive = mixer->IsApplyActive();
    plan.applyOnly = levels.channel == 3;
    plan.twoApplies = !mixer->IsSingleApply();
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
        BuildCompositeTable(plan.finalTable, plan.finalKind, float(levels.opacity));
        plan.finalBlends = BlendIntoWeight(float(uint32_t(levels.finalAmount)), plan.finalWeight);
    } else if (levels.finalAmount < 0) {
        plan.finalSign = -1;
        const float o = float(256 - std::abs(levels.finalAmount));
        plan.finalKind = ChooseCompositeKind(o, false, false, &plan.finalOpacity);
        BuildCompositeTable(plan.finalTable, plan.finalKind, o);
    }
    plan.alphaFrom = fOptions.channel == 0 ? 0 : fOptions.channel == 2 ? 2 : -1;
    const ApplyModeLevels& mixed = mixer->GetLevels();
    if (plan.applyActive && !plan.applyOnly && mixed.overVariant == 0) {
        plan.mixAmounts[0] = mixed.amountB;
        plan.mixAmounts[1] = mixed.amountG;
        plan.mixAmounts[2] = mixed.amountR;
        plan.mixAmounts[3] = mixed.amountA;
        for (int32_t i = 0; i < (plan.twoApplies ? 2 : 1); ++i) {
            const PixMapApplyRows& rows = plan.plans[i];
            if (plan.modes[i] != kApplyHardLight || rows.mode != kApplyHardLight || rows.opacity != 256 ||
                rows.alphaUnion)
                continue;
            if (rows.kind == PixMapApplyRows::kModeRows) plan.hardLightAmount[i] = 256;
            else if (rows.kind == PixMapApplyRows::kAmountRows) plan.hardLightAmount[i] = rows.amount;
        }
    }
    plan.mixer = std::move(mixer);
    return steps;
}

bool ApplyModeCompositor::PrepareRowSpans(const XGWorld* mask) {
    fRowSteps = PlanRowSteps(mask);
    return fRowSteps != nullptr;
}

void ApplyModeCompositor::RowSpan(int32_t y, int32_t x0, int32_t x1) const {
    if (fRowSteps && x0 < x1) fRowSteps->Span(y, x0, x1 - x0);
}

void ApplyModeCompositor::RowSpanOf(int32_t y, int32_t x0, const Pixel* a, Pixel* b, Pixel* out, int32_t n) const {
    if (fRowSteps && n > 0) fRowSteps->SpanRows(y, x0, a, b, out, n);
}

void ApplyModeCompositor::Render(const XGWorld* mask) {
    const ApplyModeLevels levels = RenderLevels();
    if (const std::unique_ptr<RowSteps> steps = PlanRowSteps(mask)) {
        fRenderedInRowBands = true;
        CompositorRowPass pass(fHost, *steps, fRowFinish);
        // Without a count set, a job for each thread that runs bands, each
        // taking slices of rows.
        int32_t bands = fBands;
        if (bands <= 0) {
            bands = RenderThreadsForBands();
            pass.SetThreads(bands);
        }
        GenericXYProcess process(fHost, nullptr, &fDestination, false, bands);
        process.Process(&pass, kXYRowRects);
        return;
    }
    fRenderedInRowBands = false;
    if (fCopyInput && !fTemp) {
        fTemp = std::make_unique<PixWorld>();
        Rect bounds = fDestination.GetBounds();
        fTemp->Allocate(bounds, true);
        fDestination.CopyTo(*fTemp);
        if (&fDestination == fA) fA = fTemp.get();
        else fB = fTemp.get();
    }
    // The passes below read both layers over the destination's rows and
    // width: a layer that falls short of it is read through a copy of the
    // destination's size, clear beyond the layer.
    PixWorld coverA, coverB;
    XGWorld* a = CoveringLayer(*fA, coverA);
    XGWorld* b = fB == fA ? a : CoveringLayer(*fB, coverB);
    XGWorld* front = a;
    PixWorld faded;
    if (fOptions.fade != 0.0f) {
        Rect bounds = fDestination.GetBounds();
        if (!faded.Allocate(bounds, false)) ThrowLException(kAssertErr);
        b->CopyTo(faded);
        ScaleAlpha(faded, fOptions.fade * 0.390625f);
        CompositeWorlds(*a, faded, nullptr, 256.0f, false);
        front = &faded;
    }
    fMixer = std::make_unique<RGBMix>(*a, *front, *b, fDestination, levels, fChooserCount, fChoosers);
    fMixer->SetDissolveSeed(fDissolveSeed);
    fMixer->Run(mask);
    fMixer.reset();
    // An input that is the destination itself would copy its alpha onto
    // itself: nothing to do, and a whole-frame walk saved.
    if (fOptions.channel == 0) {
        if (a != &fDestination) CopyAlphaTo(*a, fDestination);
    } else if (fOptions.channel == 2) {
        if (b != &fDestination) CopyAlphaTo(*b, fDestination);
    }
}

XGWorld* ApplyModeCompositor::CoveringLayer(XGWorld& layer, PixWorld& copy) const {
    if (&layer == &fDestination || !layer.HasPixels() || !fDestination.HasPixels()) return &layer;
    if (layer.GetWidth() >= fDestination.GetWidth() && layer.GetHeight() >= fDestination.GetHeight()) return &layer;
    Rect bounds = fDestination.GetBounds();
    if (!copy.Allocate(bounds, false)) ThrowLException(kAssertErr);
    layer.CopyTo(copy);
    return &copy;
}

KIV_END_DEPTH
