// The pattern wipes ("KIV Grid Wipe", "KIV Image Wipe", "KIV Razi"): the
// outgoing picture loses its alpha along a pattern while "Percent Done"
// grows; colour is copied unchanged.  On the transition entry the host lays
// the result over the incoming clip.
//
// They share one flow, which PatternWipeFilter runs:
//
//     stop check -> pixel chooser -> Percent Done of the frame (a stored
//     fraction 0..1) -> at 0 a copy -> drop-shadow target -> the wipe's own
//     pass (RenderWipe) -> status -> shadow -> mix with the original ->
//     ease-curve preview in Auto
//
// and the same supervision: "Percent Done" outside Auto, the tuning rows in
// Auto, the drop-shadow group while "Drop Shadow On".
#pragma once
#include <cstdint>

#include <algorithm>

#include "BackEnd/Renderers/RendererBases.h"
#include "effects/framework/RowRunner.h"
#include "effects/transitions/TransitionFrame.h"
#include "effects/transitions/WipeFrame.h"

KIV_BEGIN_DEPTH
namespace kivtrans {

// The checkbox every pattern wipe describes (on) without a row.
inline constexpr int32_t kPatternHiddenCheckboxId = 0x84002E;

// The pattern wipes' Percent Done of a frame from its inputs: in "Pct. Done"
// (animation != 0) the stored fraction x 100, in Auto the ease curve at the
// elapsed percent; held to 0..100 (not a number: 0) and answered as a
// fraction 0..1.
// The table of a pattern wipe whose chooser has a centre (Grid Wipe, Razi):
// the fraction animation rows, the wipe's own rows, the drop shadow, the mix
// and the chooser.
EffectParamTable CentredPatternWipeTable(int32_t filterId, const kivparams::ParamDecl* own, size_t count);

float PatternWipeFraction(int32_t animation, float storedFraction, float easedElapsed);

// alpha x k, truncated; a factor of at most zero clears.
inline Channel ScaleAlpha(Channel a, float k) { return Channel(std::max(0, int32_t(float(a) * k))); }

// The floor quotient of v / step (truncated, one less for a negative
// quotient with a fraction) and the position r in its slot, 0 <= r < step.
inline int32_t FloorSlot(float v, float step, float& r) {
    const float q = v / step;
    int32_t i = int32_t(q);
    if (q < 0.0f && float(i) != q) --i;
    r = v - float(i) * step;
    if (r < 0.0f) {
        --i;
        r += step;
    }
    return i;
}

class PatternWipeFilter : public TransitionFilter {
public:
    using TransitionFilter::TransitionFilter;

    bool DescribeParams(ParamDescriptionTable& table) override;
    int32_t RenderEffect(PixWorld* source, PixWorld* output) override;
    int32_t HandleUserChangedSupervisorParameter() override;
    bool UsesHostDropShadow() override { return false; }
    // With a "Center" (Grid Wipe, Razi): the tracker's targets "None",
    // "PixelChooser" and "Center", and the chooser's effect centre.
    int32_t GetPopupText(std::string& text) override;
    int32_t GetTrackerParamId(int32_t track) override;
    int32_t GetCenterPointIndex() override { return CenterId() != 0 ? GetParamIndex(CenterId()) : -1; }

protected:
    // Writes the frame's Percent Done (0..1) into the key frame and answers
    // it.
    float ComputeWipePercentDone();
    // The wipe's own pass of source into target (the output, or the
    // drop-shadow world) at p, 0 < p.
    virtual void RenderWipe(PixWorld& source, XGWorld& target, float p) = 0;
    // Grid Wipe stops with 517 when the host asks after the shadow; the
    // others only leave the mix out.
    virtual bool CancelsAfterShadow() { return true; }
    // Image Wipe: the mix through the chooser's map only while the chooser
    // applies to the mix.
    virtual void MixAfterWipe(const XGWorld& source, XGWorld& output) { MixWithOriginal(source, output); }
    // Image Wipe's own step before the pass (its gradient layer) and after
    // it.
    virtual void EndWipe() {}
    // The host's render scales.
    BaseGenericXYParams RenderScales();
    // The pass of a wipe with a row kernel: at the ends a copy of the
    // source (all revealed: with alpha 0), else row(in, out, width, y) over
    // every row.
    template <class RowFn>
    void RunWipeRows(const XGWorld& source, XGWorld& target, bool untouched, bool allRevealed, RowFn&& row) {
        if (untouched || allRevealed) {
            CopyWipeSource(source, target, allRevealed);
            return;
        }
        RunRows(GetCurrentHost(), source, target, row);
    }
    void CopyWipeSource(const XGWorld& source, XGWorld& target, bool clearAlpha);
    // The id of the wipe's "Center", 0 without one.
    virtual int32_t CenterId() { return 0; }
    // The mix with the original blends in premultiplied space.
    void BlendWithoutMap(const XGWorld& source, XGWorld& output, float amount) override;
};

}  // namespace kivtrans
KIV_END_DEPTH
