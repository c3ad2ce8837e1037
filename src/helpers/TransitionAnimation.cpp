/*
 * Works out how far a transition has got, as an eased percentage of its time or a slider value,
 * and lays a soft drop shadow under a rendered picture. The free functions at the top do the
 * arithmetic; the helper classes read the settings through their shell and pass them on. For the
 * shadow, PrepareTarget must run before the effect draws and RenderShadow after it, because the
 * first chooses the world to draw into and the second composites that world over the output. The
 * code that builds, copies and enables controls by position relies on one layout, in which the
 * tuning group takes seven consecutive places.
 */
#include "helpers/TransitionAnimation.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "XPlatform/Classes/AERecords.h"
#include "BackEnd/Utilities/EaseCurve.h"
#include "XPlatform/Classes/PixWorld.h"
#include "XPlatform/Classes/XGWorld.h"
#include "XPlatform/Toolbox/ParamDescription.h"
#include "BackEnd/Renderers/RendererBases.h"
#include "shell/AEHost.h"
#include "shell/FilterShell.h"
#include "shell/controls/AEControl.h"

KIV_BEGIN_DEPTH

// ---------------------------------------------------------------- arithmetic

float EvaluateEase(float percent, float holdIn, float holdOut, float easeIn, float easeOut) {
    // The settings are percentages and the curve takes fractions, but percent itself is passed on
    // unscaled. SetWithHolds takes the eases before the holds, the reverse of this function's own
    // order; as all four are floats, a mix-up would compile silently.
    EaseCurve curve;
    curve.SetWithHolds(easeIn * 0.01f, easeOut * 0.01f, holdIn * 0.01f, holdOut * 0.01f);
    return curve.Evaluate(percent);
}

// Splits a transition into two phases that overlap around the midpoint. The overlap is a share of
// the shorter side, so for overlaps within -100 to 100 the band stays inside 0 to 1. Midpoint 30
// and overlap 50 give m = 0.3 and d = 0.15: the first phase ends at 0.45 and the second starts at
// 0.15. A negative overlap leaves a gap between the phases instead.
void BlendBand(float midpointPercent, float overlapPercent, bool reversed, float& firstPhaseEnd,
               float& secondPhaseStart) {
    float m = midpointPercent * 0.01f;
    if (reversed) m = 1.0f - m;
    const float d = overlapPercent * 0.01f * std::min(m, 1.0f - m);
    firstPhaseEnd = m + d;
    // Keeps the first phase longer than zero, as the limit below does for the second, so that
    // progress within a phase can be divided by its length. The negated test also catches a NaN.
    if (!(firstPhaseEnd > 0.0001f)) firstPhaseEnd = 0.0001f;
    secondPhaseStart = m - d;
    if (secondPhaseStart >= 0.9999f) secondPhaseStart = 0.9999f;
}

// Above 100 percent the amount is multiplied: 200 turns 0.5 into 1.0. Below 100 it is raised to
// the power 1 / k, which holds small amounts back: 50 turns 0.25 into 0.25 squared, 0.0625.
// Amounts of 1 or more are left alone there, since the power would enlarge them, and k of zero or
// less skips the division.
float FilterAcceleration(float accelerationPercent, float amount, float limit) {
    const float k = accelerationPercent * 0.01f;
    if (k >= 1.0f) amount *= k;
    else if (amount < 1.0f && k > 0.0f) amount = std::pow(amount, 1.0f / k);
    return std::min(amount, limit);
}

float ClampPercentDone(float value) {
    if (value > 100.0f) return 100.0f;
    // Written as a negated comparison so that a NaN ends up as 0 too.
    if (!(value > 0.0f)) return 0.0f;
    return value;
}

// Not clamped: a time before the start or past the end gives a value outside 0 to 100, which
// callers limit themselves. A total of zero counts as 1 to avoid dividing by zero, and the
// conversion to float comes before the multiplication so that large times do not overflow an
// integer.
float ElapsedPercent(int32_t currentTime, int32_t totalTime) {
    return float(currentTime) * 100.0f / float(std::max(totalTime, 1));
}

// First reduces the popups to h, where 1 follows the elapsed time and anything else reads the
// percent value, and g, where 1 runs the time backwards. Only the case of a two-layer effect with
// one input sets g; elsewhere it stays 3 and has no effect. For example, popup 1 there, elapsed 30
// and no easing give 70, and reverseResult turns that back into 30.
float WipePercentDone(const WipeAnimationInputs& in, const WipeAnimationFlags& flags, float (*ease)(float, const void*),
                      const void* easeContext) {
    int32_t h, g = 3;
    if (!flags.twoLayerCapable) {
        // With a manual item the popup value is used as it is, so item 1 is the timed one; without
        // it the items start one lower and item 0 is timed.
        h = flags.popupHasManual ? in.popup : in.popup + 1;
    } else if (in.twoInputs) {
        h = in.secondPopup == 1 ? 2 : 1;
    } else {
        g = in.popup;
        h = in.popup == 2 ? 2 : 1;
    }
    float m;
    if (h == 1) {
        m = in.elapsed;
        // The reversed form turns the curve end for end, so the easing of its start shapes the
        // finish. It is applied before the inversion for g below, which therefore flips a value
        // that is already eased.
        if (flags.applyEase && ease) m = in.reverseEase ? 100.0f - ease(100.0f - m, easeContext) : ease(m, easeContext);
        if (g == 1) m = 100.0f - m;
    } else {
        m = flags.percentIsFraction ? in.percentValue * 100.0f : in.percentValue;
    }
    if (flags.reverseResult) m = 100.0f - m;
    return ClampPercentDone(m);
}

// The wantSecondItem argument selects which popup item, 1 or 0, counts as automatic. It is ignored
// for a two-layer effect with a single input, where items 0 and 1 both follow time, as in
// WipePercentDone, and only other items do not.
bool WipeAutomaticMode(int32_t popup, int32_t secondPopup, bool twoInputs, bool wantSecondItem, bool twoLayerAware) {
    if (twoLayerAware && twoInputs) return wantSecondItem ? secondPopup == 1 : secondPopup == 0;
    if (twoLayerAware) return popup == 0 || popup == 1;
    return wantSecondItem ? popup == 1 : popup == 0;
}

float ShadowRendererAngle(float direction) { return direction - 90.0f; }

// Direction 90 gives a renderer angle of 0 and so a purely positive dy; direction 0 gives a purely
// negative dx. With direction 135, distance 20 and scale 1 the angle is 45 degrees, and dx and dy
// are both about 14.14.
void ShadowOffset(float direction, float distance, float scale, float& dx, float& dy) {
    const double a = double(ShadowRendererAngle(direction)) * 3.14159265358979323846 / 180.0;
    dx = float(std::sin(a) * double(distance) * double(scale));
    dy = float(std::cos(a) * double(distance) * double(scale));
}

// ---------------------------------------------------------------- animation helper

namespace {

// Without a shell every setting reads as zero, here and in KeyInt, so the helpers can still
// evaluate: no holds, no easing, shadow off.
float KeyFloat(FilterShell* shell, int32_t id) { return shell ? shell->ReadParamFloat(id) : 0.0f; }
int32_t KeyInt(FilterShell* shell, int32_t id) { return shell ? int32_t(shell->GetParamValue(id)) : 0; }

}  // namespace

void AutoAnimationHelper::DescribeParams(ParamDescriptionTable& table) {
    // Descriptions are only added where the table has none, so an effect that wants its own range
    // or default for one of these ids must describe it before this call.
    const auto d = [&table](uint32_t id, const ParamDescription& p) { DescribeIfAbsent(table, id, p); };
    d(kAnimationTuningId, ChoiceDescription(0, kKindGroupStart));
    d(kAnimationTuningEndId, ChoiceDescription(0, kKindGroupEnd));
    d(kViewEaseCurveId, ChoiceDescription(0, kKindCheckbox));
    d(kHoldInId, SliderDescription(0, 100, 0, 100, 0));
    d(kHoldOutId, SliderDescription(0, 100, 0, 100, 0));
    d(kEaseInId, SliderDescription(-100, 100, -100, 100, 0));
    d(kEaseOutId, SliderDescription(-100, 100, -100, 100, 0));
    d(kTransitionMidpointId, SliderDescription(0, 100, 0, 100, 50));
    d(kTransitionOverlapId, SliderDescription(-100, 100, -100, 100, 5));
    d(kLayerToRevealId, ChoiceDescription(-1, kKindLayer));
    d(kFilterImageId, InitPopupDescription(3, kKindPopup, 1));
    d(kPercentDoneId, SliderDescription(0, 100, 0, 100, 50));
    d(kFilterDelayId, SliderDescription(-100, 100, -100, 100, 0));
    // The default of 100 makes FilterAcceleration multiply by 1, and the minimum of 1 keeps its
    // exponent 1 / k finite.
    d(kFilterAccelerationId, SliderDescription(1, 10000, 25, 400, 100));
}

float AutoAnimationHelper::Evaluate(float percent) {
    return EvaluateEase(percent, KeyFloat(fShell, kHoldInId), KeyFloat(fShell, kHoldOutId), KeyFloat(fShell, kEaseInId),
                        KeyFloat(fShell, kEaseOutId));
}

// Reads another set of curve settings, which must sit at four consecutive ids from baseId: hold
// in, hold out, ease in, ease out. Reversing swaps the in and out values. With fractional set, x
// and the result run from 0 to 1: 0.25 is evaluated at 25 percent, and a result of 80 comes back
// as 0.8.
float AutoAnimationHelper::EvaluateCurveOf(float x, int32_t baseId, bool reversed, bool fractional) {
    float holdIn = KeyFloat(fShell, baseId), holdOut = KeyFloat(fShell, baseId + 1);
    float easeIn = KeyFloat(fShell, baseId + 2), easeOut = KeyFloat(fShell, baseId + 3);
    if (reversed) {
        std::swap(holdIn, holdOut);
        std::swap(easeIn, easeOut);
    }
    const float v = EvaluateEase(fractional ? x * 100.0f : x, holdIn, holdOut, easeIn, easeOut);
    return fractional ? v * 0.01f : v;
}

void AutoAnimationHelper::GetBlendBand(bool reversed, float& firstPhaseEnd, float& secondPhaseStart) {
    BlendBand(KeyFloat(fShell, kTransitionMidpointId), KeyFloat(fShell, kTransitionOverlapId), reversed, firstPhaseEnd,
              secondPhaseStart);
}

// Returns true only when the preview was drawn; with the checkbox off or no pixels the output is
// untouched. The curve goes over a darkened copy of what the output already holds, so the picture
// has to be there first.
bool AutoAnimationHelper::DrawEaseCurve(XGWorld& output) {
    if (KeyInt(fShell, kViewEaseCurveId) == 0 || !output.HasPixels()) return false;
    const int32_t width = output.GetWidth(), height = output.GetHeight();
    for (int32_t y = 0; y < height; ++y) {
        Pixel* row = output.GetRow(y).row;
        for (int32_t x = 0; x < width; ++x) {
            row[x].b = Channel(row[x].b / 2);
            row[x].g = Channel(row[x].g / 2);
            row[x].r = Channel(row[x].r / 2);
            // Averages the alpha with full opacity, rounding up, so that the preview shows even
            // over transparent areas. The sum is made in 32 bits because it can exceed what a
            // channel holds.
            row[x].a = Channel((int32_t(row[x].a) + kWhite + 1) / 2);
        }
    }
    if (FrameLabelDrawer draw = GetFrameLabelDrawer()) draw(output, "Preview Ease Curve", 16, 192, 5);
    for (int32_t i = 0; i < width; ++i) {
        const float v = Evaluate(float(i) / float(width) * 100.0f) * 0.01f;
        // The clamp keeps the row index valid should the curve leave the range 0 to 100.
        const int32_t y = std::clamp(int32_t(float(height - 1) * v + 0.5f), 0, height - 1);
        // Rows are counted from the other end so that 0 percent lies on the last row and 100
        // percent on row 0.
        output.GetRow(height - 1 - y).row[i] = Pixel{0, Channel(kWhite), 0, Channel(kWhite)};
    }
    return true;
}

namespace {

// The tuning group's ids in control order after the group start.
constexpr int32_t kTuningSliderIds[4] = {kHoldInId, kHoldOutId, kEaseInId, kEaseOutId};
// Parallel to kTuningSliderIds: the same position must name the same slider in both.
constexpr const char* kTuningSliderNames[4] = {"Hold In", "Hold Out", "Ease In", "Ease Out"};

}  // namespace

// Adds seven controls and moves index past them: group start, checkbox, four sliders, group end.
// CopyControlValues and EnableControlsByIndex count on this order and number, so a control added
// here must be added there as well. Without a shell index does not move.
void AutoAnimationHelper::BuildControls(uint32_t& index) {
    if (!fShell) return;
    fShell->SetCollapseFlag(true);
    auto* group = new AEGroupStartControl(fShell, int32_t(index), "Animation Tuning", false);
    group->SetParamId(kAnimationTuningId);
    fShell->AddControl(int32_t(index++), group);
    fShell->SetNextParamFlags(fShell->GetNextParamFlags() | 0x2);
    fShell->AddControl(int32_t(index),
                       new AECheckboxControl(fShell, int32_t(index), "View Ease Curve", "", false, kViewEaseCurveId));
    // Advanced in a statement of its own because the call above uses index twice among its
    // arguments, whose order of evaluation is not fixed.
    ++index;
    for (int32_t i = 0; i < 4; ++i) {
        auto* slider = new AECustomFixSliderControl(fShell, int32_t(index), kTuningSliderNames[i], kTuningSliderIds[i]);
        // The first two sliders are the holds, which cannot be negative; the eases run both ways.
        // The ranges repeat those in DescribeParams and should change with them.
        const float low = i < 2 ? 0.0f : -100.0f;
        slider->SetValidRange(low, 100.0f);
        slider->SetSliderRange(low, 100.0f);
        slider->SetDefault(0.0f);
        slider->SetPrecision(2);
        fShell->AddControl(int32_t(index++), slider);
    }
    // Clears every flag for the next parameter, not just the bit added above, before the group end
    // is created.
    fShell->SetNextParamFlags(0);
    auto* end = new AEGroupEndControl(fShell, int32_t(index));
    end->SetParamId(kAnimationTuningEndId);
    fShell->AddControl(int32_t(index++), end);
    fShell->SetCollapseFlag(true);
}

// Here groupIndex is the position of the group start, so the checkbox is one place after it and
// the sliders two to five places after it. A missing slider stores 0, its default, while a missing
// checkbox control counts as on.
void AutoAnimationHelper::CopyControlValues(int32_t groupIndex) {
    if (!fShell) return;
    AEControl* view = fShell->GetControl(groupIndex + 1);
    // A control that is not a checkbox counts as on.
    const bool on = !view || !dynamic_cast<AECheckboxControl*>(view) || view->GetBoolValue();
    fShell->SetParamValue(kViewEaseCurveId, on ? 1u : 0u);
    for (int32_t i = 0; i < 4; ++i) {
        AEControl* slider = fShell->GetControl(groupIndex + 2 + i);
        fShell->SetParamFloat(kTuningSliderIds[i], slider ? slider->GetFloatValue() : 0.0f);
    }
}

float AutoAnimationHelper::EvaluateAtCurrentTime() {
    const InData* in = fShell ? fShell->GetInData() : nullptr;
    const float elapsed = in ? ElapsedPercent(in->currentTime, in->totalTime) : 0.0f;
    // Limits the time before easing, so frames outside the clip hold the curve's value at its
    // nearer end. Without host data the curve is read at 0.
    return Evaluate(std::clamp(elapsed, 0.0f, 100.0f));
}

// With keepGroup the group's header stays enabled while its contents are disabled.
void AutoAnimationHelper::EnableControls(bool enabled, bool keepGroup) {
    if (!fShell) return;
    fShell->SetParamEnabled(kAnimationTuningId, "Animation Tuning", enabled || keepGroup, true);
    fShell->SetParamEnabled(kHoldInId, "Hold In", enabled, true);
    fShell->SetParamEnabled(kHoldOutId, "Hold Out", enabled, true);
    fShell->SetParamEnabled(kEaseInId, "Ease In", enabled, true);
    fShell->SetParamEnabled(kEaseOutId, "Ease Out", enabled, true);
    fShell->SetParamEnabled(kViewEaseCurveId, "View Ease Curve", enabled, true);
    fShell->SetParamEnabled(kAnimationTuningEndId, "", enabled, true);
}

// Does by position what EnableControls does by id. firstIndex must be the group start, as the
// seven places cover everything BuildControls adds.
void AutoAnimationHelper::EnableControlsByIndex(ParamDef** params, const void* utilities, bool enable,
                                                int32_t firstIndex) {
    if (!fShell) return;
    for (int32_t index = firstIndex; index < firstIndex + 7; ++index) {
        if (enable)
            fShell->EnableParamAt(index, params, utilities, nullptr);
        else
            fShell->DisableParamAt(index, params, utilities, false, nullptr);
    }
}

// ---------------------------------------------------------------- drop shadow

DropShadowHelper::~DropShadowHelper() = default;

// Leaves the checkbox that switches the shadow on out of the list, so disabling the group does not
// lock the switch itself.
void DropShadowHelper::EnableControls(bool enabled) {
    if (!fShell) return;
    fShell->SetParamEnabled(kDropShadowGroupId, "Drop Shadow", enabled, true);
    fShell->SetParamEnabled(kDropShadowColorId, "Color", enabled, true);
    fShell->SetParamEnabled(kDropShadowStrengthId, "Strength", enabled, true);
    fShell->SetParamEnabled(kDropShadowDirectionId, "Direction", enabled, true);
    fShell->SetParamEnabled(kDropShadowDistanceId, "Distance", enabled, true);
    fShell->SetParamEnabled(kDropShadowSoftnessId, "Softness", enabled, true);
    fShell->SetParamEnabled(kDropShadowGroupEndId, "", enabled, true);
}

void DropShadowHelper::DescribeParams(ParamDescriptionTable& table) {
    const auto d = [&table](uint32_t id, const ParamDescription& p) { DescribeIfAbsent(table, id, p); };
    d(kDropShadowDistanceId, SliderDescription(0, 4000, 0, 1000, 20));
    d(kDropShadowColorId, ColourDescription(0xFF000000u));
    d(kDropShadowStrengthId, SliderDescription(0, 100, 0, 100, 60));
    d(kDropShadowDirectionId, InitPointDescription(-35999, 35999, -360, 360, 135, kKindAngle, 0, 0, 0));
    d(kDropShadowSoftnessId, SliderDescription(0, 1000, 0, 50, 5));
    d(kDropShadowGroupId, ChoiceDescription(0, kKindGroupStart));
    d(kDropShadowGroupEndId, ChoiceDescription(0, kKindGroupEnd));
    d(kDropShadowOnId, ChoiceDescription(0, kKindCheckbox));
}

// Chooses where the effect draws. With the shadow on, that is a cleared temporary world of the
// output's size, whose alpha later gives the shadow its shape; otherwise it is the output itself.
// Only a pointer to output is kept, so it must live until RenderShadow has run.
void DropShadowHelper::PrepareTarget(XGWorld& output) {
    fShadowOn = KeyInt(fShell, kDropShadowOnId) != 0;
    if (fShadowOn) {
        auto world = std::make_unique<PixWorld>(output.GetWidth(), output.GetHeight());
        // Thrown as an int32_t before fTemporary and fOutput are replaced, so callers have to
        // catch that type.
        if (!world->HasPixels()) throw int32_t(-108);
        FillRowsInBands(fShell ? fShell->GetCurrentHost() : nullptr, *world, 0u);
        fTemporary = std::move(world);
        fOutput = &output;
    }
    fTarget = fShadowOn ? static_cast<XGWorld*>(fTemporary.get()) : &output;
}

void DropShadowHelper::RenderShadow() {
    // The flag is tested as well as the pointers because PrepareTarget does not release an earlier
    // temporary world when the shadow is off.
    if (!fShadowOn || !fTemporary || !fOutput) return;
    DropShadowLook look;
    look.colour = KeyInt(fShell, kDropShadowColorId);
    // Scales 0 to 100 percent to 0 to 256, which ShadowCompositeRow divides by 256 again: 60
    // becomes 153.6 and then 0.6.
    look.strength = std::clamp(KeyFloat(fShell, kDropShadowStrengthId), 0.0f, 100.0f) * 2.56f;
    float dx = 0.0f, dy = 0.0f;
    ShadowOffset(KeyFloat(fShell, kDropShadowDirectionId), KeyFloat(fShell, kDropShadowDistanceId), 1.0f, dx, dy);
    // Offset and softness are rounded to whole pixels, since the coverage is moved and blurred
    // without interpolation. An offset of 14.14 becomes 14, and a softness of 5 gives a window of
    // 11 pixels.
    look.ox = int32_t(std::lround(dx));
    look.oy = int32_t(std::lround(dy));
    look.radius = std::max(0, int32_t(std::lround(KeyFloat(fShell, kDropShadowSoftnessId))));
    CompositeDropShadow(fShell ? fShell->GetCurrentHost() : nullptr, *fTemporary, *fOutput, look);
}

namespace {

// The shadow's coverage at a row: the picture's alpha moved by the offset
// (0 where the moved picture does not reach).
void ShadowCoverRow(const XGWorld& picture, const DropShadowLook& look, int32_t width, int32_t height, int32_t y,
                    float* cover) {
    // Cleared before the early return because the buffer is a scratch row that still holds the
    // coverage of the row before it.
    std::fill(cover, cover + width, 0.0f);
    const int32_t sy = y - look.oy;
    if (sy < 0 || sy >= height) return;
    const Pixel* row = picture.GetRow(sy).row;
    for (int32_t x = 0; x < width; ++x) {
        const int32_t sx = x - look.ox;
        if (sx >= 0 && sx < width) cover[x] = float(row[sx].a) / float(kWhite);
    }
}

// The shadow (coverage `cover` of the row) over the output's row, then the
// picture's row over that.
void ShadowCompositeRow(const Pixel* src, Pixel* dst, const float* cover, const DropShadowLook& look, int32_t width) {
    const Channel sb = FromChannel8(uint8_t(look.colour)), sg = FromChannel8(uint8_t(look.colour >> 8)),
                  sr = FromChannel8(uint8_t(look.colour >> 16));
    for (int32_t x = 0; x < width; ++x) {
        const float s = cover[x] * look.strength / 256.0f;
        const float a = float(src[x].a) / float(kWhite);
        const auto mix = [&](Channel d, Channel shadow, Channel p) {
            const float under = float(d) + (float(shadow) - float(d)) * s;
            return Channel(std::clamp(int32_t(under + (float(p) - under) * a + 0.5f), 0, kWhite));
        };
        dst[x].b = mix(dst[x].b, sb, src[x].b);
        dst[x].g = mix(dst[x].g, sg, src[x].g);
        dst[x].r = mix(dst[x].r, sr, src[x].r);
        const float alpha = float(dst[x].a) / float(kWhite);
        // What stays uncovered is the product of the three uncovered shares, so alpha never drops.
        // A shadow of 0.6 over an empty output, with no picture there, gives alpha 0.6.
        const float covered = 1.0f - (1.0f - alpha) * (1.0f - s) * (1.0f - a);
        dst[x].a = Channel(std::clamp(int32_t(covered * float(kWhite) + 0.5f), 0, kWhite));
    }
}

// row(y, scratch) for rows 0 .. height - 1 of `out`, in slices of rows on
// the pool; each job keeps a scratch row of `width` floats for its rows.
template <class RowFn>
void ShadowRowsInBands(Host* host, XGWorld& out, int32_t height, int32_t width, RowFn&& row) {
    RunJobsOnRowSlices(host, nullptr, out, height, RenderThreadsForBands(), [&row, width](RowSlices& slices) {
        // One buffer serves all rows of a job and is not cleared between them, so the callback
        // must fill it before reading. Callbacks run on several threads and may write only what
        // belongs to row y.
        std::vector<float> scratch(static_cast<size_t>(width));
        slices.Run(false, [&](int32_t y) { row(y, scratch.data()); });
    });
}

}  // namespace

// The coverage is box-blurred across and then down; each blurred value is
// the sum of its window's values in the window's order, divided by the
// window's size, as CompositeDropShadowPlain makes it, so a row can be made
// on any thread once the rows its window reaches are.  Two cycles of rows:
// the coverage and its blur across, then the blur down and the composite.
void CompositeDropShadow(Host* host, const XGWorld& picture, XGWorld& out, const DropShadowLook& look) {
    if (!picture.HasPixels() || !out.HasPixels()) return;
    const int32_t width = std::min(picture.GetWidth(), out.GetWidth());
    const int32_t height = std::min(picture.GetHeight(), out.GetHeight());
    if (width <= 0 || height <= 0) return;
    const int32_t radius = std::max(look.radius, 0);
    // Without a blur a row needs no neighbouring rows of coverage, so one pass does it all and the
    // full-size buffer below is not allocated.
    if (radius == 0) {
        ShadowRowsInBands(host, out, height, width, [&](int32_t y, float* cover) {
            ShadowCoverRow(picture, look, width, height, y, cover);
            ShadowCompositeRow(picture.GetRow(y).row, out.GetRow(y).row, cover, look, width);
        });
        return;
    }
    const float n = float(2 * radius + 1);
    const size_t w = size_t(width);
    // Holds the whole blurred area, because the blur down reads rows that other jobs produced.
    std::vector<float> across(w * size_t(height));
    // This pass uses out only to divide the rows into slices; it writes nothing but row y of
    // across. The output must not change before the second pass composites over it.
    ShadowRowsInBands(host, out, height, width, [&](int32_t y, float* c) {
        ShadowCoverRow(picture, look, width, height, y, c);
        float* b = across.data() + size_t(y) * w;
        // Columns whose window lies inside the row add the window a column
        // of it at a time across the run of them (each sum still in its
        // window's order); the columns near the ends hold the window there.
        const int32_t from = std::min(radius, width), to = std::max(from, width - radius);
        // Beyond the ends the nearest column is repeated, so the sum always has 2 * radius + 1
        // terms and dividing by n is right at the edges too.
        const auto held = [&](int32_t i) {
            float s = 0.0f;
            for (int32_t k = -radius; k <= radius; ++k) s += c[std::clamp(i + k, 0, width - 1)];
            b[i] = s / n;
        };
        for (int32_t i = 0; i < from; ++i) held(i);
        std::fill(b + from, b + to, 0.0f);
        for (int32_t k = -radius; k <= radius; ++k)
            for (int32_t i = from; i < to; ++i) b[i] += c[i + k];
        for (int32_t i = from; i < to; ++i) b[i] /= n;
        for (int32_t i = to; i < width; ++i) held(i);
    });
    // The blur down of row y, once every row is blurred across.
    ShadowRowsInBands(host, out, height, width, [&](int32_t y, float* c) {
        std::fill(c, c + width, 0.0f);
        for (int32_t k = -radius; k <= radius; ++k) {
            // Rows past the top or bottom repeat the edge row, matching the blur across.
            const float* b = across.data() + size_t(std::clamp(y + k, 0, height - 1)) * w;
            for (int32_t x = 0; x < width; ++x) c[x] += b[x];
        }
        for (int32_t x = 0; x < width; ++x) c[x] /= n;
        ShadowCompositeRow(picture.GetRow(y).row, out.GetRow(y).row, c, look, width);
    });
}


// Makes the same result on one thread, with the whole coverage in memory. Window, edge handling
// and order of addition have to match CompositeDropShadow, since float sums depend on their order;
// change both together.
void CompositeDropShadowPlain(const XGWorld& picture, XGWorld& out, const DropShadowLook& look) {
    const int32_t width = std::min(picture.GetWidth(), out.GetWidth());
    const int32_t height = std::min(picture.GetHeight(), out.GetHeight());
    if (!picture.HasPixels() || !out.HasPixels()) return;
    const int32_t ox = look.ox, oy = look.oy;
    const int32_t radius = std::max(0, look.radius);
    // The shadow's coverage: the picture's alpha moved by the offset, then
    // box-blurred horizontally and vertically by the softness.
    std::vector<float> cover(size_t(width) * size_t(height), 0.0f), line;
    for (int32_t y = 0; y < height; ++y) {
        const int32_t sy = y - oy;
        if (sy < 0 || sy >= height) continue;
        const Pixel* row = picture.GetRow(sy).row;
        for (int32_t x = 0; x < width; ++x) {
            const int32_t sx = x - ox;
            if (sx >= 0 && sx < width) cover[size_t(y) * size_t(width) + size_t(x)] = float(row[sx].a) / float(kWhite);
        }
    }
    if (radius > 0) {
        const float n = float(2 * radius + 1);
        // One routine serves both directions: step is the distance between neighbours along a line
        // and lineStep the distance between lines. Each line is copied first because the results
        // overwrite the values that later windows still need.
        const auto blur = [&](int32_t count, int32_t lines, size_t step, size_t lineStep) {
            line.assign(size_t(count), 0.0f);
            for (int32_t l = 0; l < lines; ++l) {
                float* base = cover.data() + size_t(l) * lineStep;
                for (int32_t i = 0; i < count; ++i) line[size_t(i)] = base[size_t(i) * step];
                for (int32_t i = 0; i < count; ++i) {
                    float s = 0.0f;
                    for (int32_t k = -radius; k <= radius; ++k) s += line[size_t(std::clamp(i + k, 0, count - 1))];
                    base[size_t(i) * step] = s / n;
                }
            }
        };
        blur(width, height, 1, size_t(width));
        blur(height, width, size_t(width), 1);
    }
    for (int32_t y = 0; y < height; ++y)
        ShadowCompositeRow(picture.GetRow(y).row, out.GetRow(y).row, cover.data() + size_t(y) * size_t(width), look,
                           width);
}

// ---------------------------------------------------------------- wipe helper

void WipeHelper::DescribeParams(ParamDescriptionTable& table) {
    AutoAnimationHelper::DescribeParams(table);
    DropShadowHelper::DescribeParams(table);
}

// Mode 0 eases the elapsed time; other modes take the slider. The limited result is written back
// to the percent parameter, so whatever reads that parameter afterwards gets the value in use, and
// in mode 0 the slider's own value is replaced.
float WipeHelper::ComputePercentDone() {
    float value;
    if (KeyInt(fWipeShell, kAnimationModeId) == 0) {
        const InData* in = fWipeShell ? fWipeShell->GetInData() : nullptr;
        value = Evaluate(in ? ElapsedPercent(in->currentTime, in->totalTime) : 0.0f);
    } else {
        value = KeyFloat(fWipeShell, kPercentDoneId);
    }
    value = ClampPercentDone(value);
    if (fWipeShell) fWipeShell->SetParamFloat(kPercentDoneId, value);
    return value;
}

// Without a shell the acceleration reads as 0, which leaves the amount unchanged apart from the
// limit.
float WipeHelper::ApplyFilterAcceleration(float amount, float limit) {
    return FilterAcceleration(KeyFloat(fWipeShell, kFilterAccelerationId), amount, limit);
}

// Takes index by value, so the caller has to count the added controls itself: the popup if asked
// for, seven for the tuning group, then up to three more. With a popup at 1 the group fills 2 to 8
// and Percent Done is at 9.
void WipeHelper::BuildAnimationControls(uint32_t index, int32_t popupKind, bool withPercentDone, bool withReverse,
                                        bool withIncomingLayer, int32_t defaultItem) {
    if (!fWipeShell) return;
    if (popupKind == 1 || popupKind == 2) {
        // The popup's default counts from 1 while defaultItem counts from 0; -1 picks the default
        // that belongs to the kind.
        const int32_t oneBased = defaultItem == -1 ? (popupKind == 1 ? 2 : 1) : defaultItem + 1;
        fWipeShell->AddControl(int32_t(index), new AEPopupControl(fWipeShell, int32_t(index), "Animation",
                                                                  "Manual|Auto|Pct. Done", 3, oneBased,
                                                                  kAnimationModeId));
        ++index;
    }
    BuildControls(index);
    if (withPercentDone) {
        auto* slider = new AECustomFixSliderControl(fWipeShell, int32_t(index), "Percent Done", kPercentDoneId);
        slider->SetValidRange(0.0f, 100.0f);
        slider->SetSliderRange(0.0f, 100.0f);
        slider->SetDefault(50.0f);
        slider->SetPrecision(2);
        fWipeShell->AddControl(int32_t(index++), slider);
    }
    if (withReverse) {
        fWipeShell->AddControl(int32_t(index), new AECheckboxControl(fWipeShell, int32_t(index), "Reverse Effect", "",
                                                                     false, kReverseTransitionId));
        ++index;
    }
    if (withIncomingLayer) {
        auto* layer = new AELayerControl(fWipeShell, int32_t(index), "Incoming Layer", 0);
        layer->SetParamId(kLayerToRevealId);
        fWipeShell->AddControl(int32_t(index++), layer);
    }
}

// Expects the tuning group directly after the popup, as BuildAnimationControls places it. A
// control that is not a popup stores mode 0, and a missing percent control stores 0.
void WipeHelper::CopyAnimationControlValues(int32_t popupIndex, int32_t percentIndex) {
    if (!fWipeShell) return;
    AEControl* popup = fWipeShell->GetControl(popupIndex);
    AEControl* percent = fWipeShell->GetControl(percentIndex);
    auto* items = dynamic_cast<AEPopupControl*>(popup);
    fWipeShell->SetParamValue(kAnimationModeId, uint32_t(items ? items->GetItemIndex() : 0));
    fWipeShell->SetParamFloat(kPercentDoneId, percent ? percent->GetFloatValue() : 0.0f);
    CopyControlValues(popupIndex + 1);
}

// A non-zero error from PrepareParamUpdate is returned before any row changes. Otherwise the
// percent slider and the tuning group are enabled in turn, since only one of them drives the
// transition in a given mode.
int32_t WipeHelper::HandleUserChangedSupervisorParameter() {
    if (!fWipeShell) return 0;
    if (const int32_t error = fWipeShell->PrepareParamUpdate(); error != 0) return error;
    // Each row is enabled exactly in its state and disabled otherwise: a
    // row left disabled by the other state would never come back.
    const int32_t mode = fWipeShell->GetPopup(kAnimationModeId);
    fWipeShell->SetParamEnabled(kPercentDoneId, "Percent Done", mode != 0, true);
    AutoAnimationHelper::EnableControls(mode == 0, false);
    fWipeShell->SetParamEnabled(kLayerToRevealId, "Layer to Reveal", !fWipeShell->IsTransitionComponent(), true);
    return 0;
}

// Applies the same mode rule by position, reading the mode from the popup control rather than from
// the stored parameter. A control of another type counts as mode 0, which disables the percent
// slider and enables the tuning group.
void WipeHelper::EnableAnimationControlsByIndex(ParamDef** params, const void* utilities, int32_t popupIndex,
                                                int32_t percentIndex) {
    if (!fWipeShell) return;
    auto* popup = dynamic_cast<AEPopupControl*>(fWipeShell->GetControl(popupIndex));
    const int32_t mode = popup ? popup->GetItemIndex() : 0;
    if (mode != 0)
        fWipeShell->EnableParamAt(percentIndex, params, utilities, nullptr);
    else
        fWipeShell->DisableParamAt(percentIndex, params, utilities, false, nullptr);
    EnableControlsByIndex(params, utilities, mode == 0, popupIndex + 1);
}

KIV_END_DEPTH
