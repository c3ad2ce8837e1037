// The transition helpers: the animation of "Percent Done" through an ease
// curve with holds, the split of a transition into two overlapping phases,
// the "Filter Acceleration" shaping, the Percent Done of the wipes with all
// their animation modes, and the drop shadow that transitions cast.
//
// The arithmetic is in free functions over plain values; the helper classes
// read the values from the effect's active key frame through the shell.
#pragma once
#include <cstdint>
#include <memory>

#include "XPlatform/Classes/PixelDepth.h"

class ParamDescriptionTable;
struct ParamDef;

KIV_BEGIN_DEPTH

class FilterShell;
class Host;
class XGWorld;
class PixWorld;

// Shared transition parameter ids.
enum : int32_t {
    kAnimationModeId = 0x710038,
    kPercentDoneId = 0x710039,
    kReverseTransitionId = 0x71003A,
    kLayerToRevealId = 0x71003F,
    kHoldInId = 0x7100AB,
    kHoldOutId = 0x7100AC,
    kEaseInId = 0x7100AD,
    kEaseOutId = 0x7100AE,
    kViewEaseCurveId = 0x7100AF,
    kAnimationTuningId = 0x7100B0,
    kAnimationTuningEndId = 0x7100B1,
    kTransitionMidpointId = 0x7100B7,
    kTransitionOverlapId = 0x7100B8,
    kFilterImageId = 0x7100BA,
    kFilterDelayId = 0x7100BB,
    kSecondAnimationModeId = 0x7100BE,
    kWipeReverseId = 0x7100AA,
    kFilterAccelerationId = 0x71010C,
    kWipeCenterId = 0x710001,
    kDropShadowOnId = 0x8E00AD,
    kDropShadowGroupId = 0x8E00AE,
    kDropShadowColorId = 0x8E008F,
    kDropShadowStrengthId = 0x8E0090,
    kDropShadowDirectionId = 0x8E0091,
    kDropShadowDistanceId = 0x8E0092,
    kDropShadowSoftnessId = 0x8E0093,
    kDropShadowGroupEndId = 0x8E00AF,
};

// ---- arithmetic ----
// The ease curve with holds, all four in percent: 0 up to holdIn, 100 from
// 100 - holdOut, the eased curve between.
float EvaluateEase(float percent, float holdIn, float holdOut, float easeIn, float easeOut);
// The end of the first phase and the start of the second from "Transition
// Midpoint" and "Transition Overlap" (percent).
void BlendBand(float midpointPercent, float overlapPercent, bool reversed, float& firstPhaseEnd,
               float& secondPhaseStart);
// "Filter Acceleration" (percent) applied to an amount, capped at limit.
float FilterAcceleration(float accelerationPercent, float amount, float limit);
// Above 100 gives 100; not above 0 (NaN too) gives 0.
float ClampPercentDone(float value);
// current x 100 / max(total, 1).
float ElapsedPercent(int32_t currentTime, int32_t totalTime);

// What the Percent Done of a wipe depends on.
struct WipeAnimationInputs {
    int32_t popup = 0;          // "Animation" item (0-based)
    int32_t secondPopup = 0;    // the two-input "Animation" item
    bool twoInputs = false;     // the host supplies two layers
    bool reverseEase = false;   // "Reverse Transition"
    float percentValue = 50.0f; // "Percent Done" as stored
    float elapsed = 0.0f;       // ElapsedPercent of the frame
};
struct WipeAnimationFlags {
    bool percentIsFraction = false;
    bool popupHasManual = false;
    bool reverseResult = true;
    bool twoLayerCapable = false;
    bool applyEase = true;
};
// The stored Percent Done of a wipe; ease is the curve of the frame.
float WipePercentDone(const WipeAnimationInputs& in, const WipeAnimationFlags& flags, float (*ease)(float, const void*),
                      const void* easeContext);
// Whether an automatic animation mode is active (the wipes call it with
// (false, true) before drawing the ease preview).
bool WipeAutomaticMode(int32_t popup, int32_t secondPopup, bool twoInputs, bool wantSecondItem, bool twoLayerAware);

// The angle the shadow renderer receives for a "Direction", and the shadow's
// offset in pixels (x, y) at a render scale.
float ShadowRendererAngle(float direction);
void ShadowOffset(float direction, float distance, float scale, float& dx, float& dy);

// How a drop shadow is drawn: its colour (0xAARRGGBB, alpha unused), its
// strength (0..256), its offset in whole pixels and its box radius.
struct DropShadowLook {
    uint32_t colour = 0xFF000000u;
    float strength = 0.0f;
    int32_t ox = 0, oy = 0;
    int32_t radius = 0;
};
// The shadow of `picture` (its alpha moved by the offset and box-blurred
// across and then down by the radius, held at the edges) over `out`, then
// the picture over that, on the rows both worlds have: in bands on the pool
// (host: the command's host, or null for the shared pool).
void CompositeDropShadow(Host* host, const XGWorld& picture, XGWorld& out, const DropShadowLook& look);
// The same on the calling thread, a pass at a time over the whole frame: the
// plain form the banded one must equal.
void CompositeDropShadowPlain(const XGWorld& picture, XGWorld& out, const DropShadowLook& look);

// ---- helpers over an effect's key frame ----
class AutoAnimationHelper {
public:
    explicit AutoAnimationHelper(FilterShell* shell) : fShell(shell) {}
    virtual ~AutoAnimationHelper() = default;
    // The group's and the shared transition parameters' descriptions, each
    // only where the table has none.
    virtual void DescribeParams(ParamDescriptionTable& table);
    // The ease curve of "Hold In" .. "Ease Out" at a percent.
    virtual float Evaluate(float percent);
    // The curve of the quadruple at baseId (hold in, hold out, ease in, ease
    // out), mirrored when reversed; x and the result in 0..1 when fractional.
    virtual float EvaluateCurveOf(float x, int32_t baseId, bool reversed, bool fractional);
    // Draws the preview of the curve over the darkened output when "View
    // Ease Curve" is on; answers whether it drew.
    virtual bool DrawEaseCurve(XGWorld& output);
    void GetBlendBand(bool reversed, float& firstPhaseEnd, float& secondPhaseStart);

    // For effects that build the tuning group by control index rather than
    // from a table.  BuildControls adds "Animation Tuning", "View Ease
    // Curve", "Hold In", "Hold Out", "Ease In", "Ease Out" and the group end
    // at index, index + 1, ... and advances index past them.
    virtual void BuildControls(uint32_t& index);
    // Copies the group's control values (the group start at groupIndex) into
    // the key frame: the custom sliders do not store themselves.
    virtual void CopyControlValues(int32_t groupIndex);
    // The ease curve at the frame's elapsed percent (held to 0..100 first).
    virtual float EvaluateAtCurrentTime();
    // Enables or disables the tuning rows by id; the group start stays
    // enabled while keepGroup is set.
    virtual void EnableControls(bool enabled, bool keepGroup);
    // The same for the seven controls from firstIndex on.
    virtual void EnableControlsByIndex(ParamDef** params, const void* utilities, bool enable, int32_t firstIndex);

protected:
    FilterShell* fShell;
};

class DropShadowHelper {
public:
    explicit DropShadowHelper(FilterShell* shell) : fShell(shell) {}
    virtual ~DropShadowHelper();
    virtual void DescribeParams(ParamDescriptionTable& table);
    // Chooses where the effect renders: a temporary world while "Drop Shadow
    // On", else the output.  Throws -108 when the world cannot be made.
    virtual void PrepareTarget(XGWorld& output);
    // Draws the shadow of the temporary world's picture, then the picture,
    // into the output.
    virtual void RenderShadow();
    // Enables or disables the group's rows ("Drop Shadow" .. the group end);
    // the effect passes the state of "Drop Shadow On".
    virtual void EnableControls(bool enabled);
    XGWorld* GetTarget() const { return fTarget; }
    bool IsShadowOn() const { return fShadowOn; }
    bool HasTemporaryWorld() const { return fTemporary != nullptr; }

protected:
    XGWorld* fTarget = nullptr;
    XGWorld* fOutput = nullptr;
    std::unique_ptr<PixWorld> fTemporary;
    bool fShadowOn = false;
    FilterShell* fShell;
};

class WipeHelper : public AutoAnimationHelper, public DropShadowHelper {
public:
    explicit WipeHelper(FilterShell* shell) : AutoAnimationHelper(shell), DropShadowHelper(shell), fWipeShell(shell) {}
    void DescribeParams(ParamDescriptionTable& table) override;
    // Percent Done of the plain dissolves: written back to the key frame.
    float ComputePercentDone();
    float ApplyFilterAcceleration(float amount, float limit);

    // The "Animation" popup ("Manual|Auto|Pct. Done"; popupKind 1 or 2, any
    // other kind builds none) at index, then the tuning group, then each
    // when asked: "Percent Done", "Reverse Effect" and "Incoming Layer".
    // defaultItem is 0-based; -1 gives "Auto" for kind 1 and "Manual" for
    // kind 2.
    virtual void BuildAnimationControls(uint32_t index, int32_t popupKind, bool withPercentDone, bool withReverse,
                                        bool withIncomingLayer, int32_t defaultItem);
    // "Animation" and "Percent Done" from the controls at popupIndex and
    // percentIndex into the key frame, then the tuning group after the popup.
    virtual void CopyAnimationControlValues(int32_t popupIndex, int32_t percentIndex);
    // The transitions' supervision of the animation rows: "Percent Done"
    // outside Auto, the tuning rows in Auto, "Layer to Reveal" unless the
    // effect is the transition entry.  Answers PrepareParamUpdate's error.
    virtual int32_t HandleUserChangedSupervisorParameter();
    // The index-based twin for controls built by BuildAnimationControls.
    virtual void EnableAnimationControlsByIndex(ParamDef** params, const void* utilities, int32_t popupIndex,
                                                int32_t percentIndex);

protected:
    FilterShell* fWipeShell;
};

KIV_END_DEPTH
