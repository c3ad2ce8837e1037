// The frame of the wipes that bend, pin, scale or twist one layer away.
//
// A wipe works on one clip (what is wiped away becomes transparent) or, when
// the host gives two, between the outgoing clip and the incoming one.  Its
// table holds the wipe animation rows ("Animation" for one clip, a second
// "Animation" for two, the tuning group, "Percent Done", "Reverse
// Transition"), its own rows, the band rows ("Transition Midpoint",
// "Transition Overlap") and the drop-shadow rows.
//
// WipeFilter gives such a wipe its class answers, the Percent Done of the
// frame in every animation mode (the wipe base's computation), the manual
// test, the supervision of the animation and shadow rows, the reduced view
// and the layers of a frame.  DistortionWipe adds the render that turns a
// distortion effect's renderer into a wipe: the layer being wiped grows out
// of the distortion (or collapses into it) and settles on the plain picture.
//
//     class LensWipeFilter final : public DistortionWipe {
//         const EffectParamTable& GetEffectTable() override;
//         void Animate(const WipePhases& phases) override;        // writes the renderer's settings
//         bool RunRenderer(XGWorld& layer, XGWorld& target, OutputRowFinisher* rows) override;
//     };
#pragma once
#include <cstdint>

#include "XPlatform/Classes/PixelDepth.h"
#include "effects/distort/DistortFrame.h"
#include "effects/transitions/TransitionFrame.h"

KIV_BEGIN_DEPTH

class ContainerOverlay;

namespace kivtrans {

inline constexpr const char* kWipeAnimationItems = "Auto Wipe Out|Auto Wipe In|Pct. Done";
inline constexpr const char* kTwoLayerAnimationItems = "Auto|Pct. Done";

// The wipe animation rows: "Animation" (one clip), "Animation" (two clips),
// the tuning group, "Percent Done" and "Reverse Transition" (eleven rows).
Decls WipeAnimationRows();
// "Transition Midpoint" and "Transition Overlap".
Decls WipeBandRows();
// The eight drop-shadow rows.
Decls DropShadowRows();
// A table of the wipes: the head rows (row 1 named headerName), the rows
// given in order.
EffectParamTable WipeTable(const char* headerName, std::initializer_list<const Decls*> parts);

// The handle colours.
inline constexpr uint32_t kHandleRed = 0xFFE62020u;
inline constexpr uint32_t kHandleGreen = 0xFF20C020u;
inline constexpr uint32_t kHandleBlue = 0xFF2020E6u;

// The tail of the wipes' reduced views: the animation rows, the shadow rows
// and the band rows, ended by -1.
#define KIV_WIPE_VIEW_TAIL                                                                                        \
    kAnimationModeId, kSecondAnimationModeId, kPercentDoneId, kWipeReverseId, kAnimationTuningId, kHoldInId,     \
        kHoldOutId, kEaseInId, kEaseOutId, kViewEaseCurveId, kAnimationTuningEndId, kDropShadowOnId,             \
        kDropShadowGroupId, kDropShadowColorId, kDropShadowStrengthId, kDropShadowDirectionId,                   \
        kDropShadowDistanceId, kDropShadowSoftnessId, kDropShadowGroupEndId, kTransitionMidpointId,              \
        kTransitionOverlapId, -1

class WipeFilter : public TransitionFilter {
public:
    explicit WipeFilter(const CatalogueRow& row) : TransitionFilter(row) {}

    bool UsesHostDropShadow() override { return false; }
    // The field menu starts at "Quality Optimized" (Twister keeps the
    // shell's answers).
    int32_t GetDefaultFieldMode() override { return 1; }
    int32_t GetFieldOptions() override { return 2; }
    // The wipes have no pixel chooser.
    bool ChooserEnabled() override { return false; }
    bool SupervisesChooserRows() override { return false; }
    // The tracker's "Apply" items of the wipes.
    int32_t GetPopupText(std::string& text) override {
        text = "None|Center";
        return 2;
    }
    int32_t GetTrackerParamId(int32_t track) override {
        (void)track;
        return 0;
    }
    // The wipe base's descriptions, then the transition helpers'.
    bool DescribeParams(ParamDescriptionTable& table) override;
    // PrepareParamUpdate, then the animation rows by mode (the tuning group
    // in the automatic modes, "Percent Done" in the manual one, each
    // "Animation" in its layer mode) and the shadow rows by "Drop Shadow On".
    int32_t HandleUserChangedSupervisorParameter() override;
    void AddHandles(EventExtra* event, void* overlay) override;

protected:
    // The wipe's handles (the frame's handle call with a container).
    virtual void AddWipeHandles(ContainerOverlay& overlay) = 0;
    // The layers of a frame at p (0..1): on one clip the source is wiped
    // (a = p, or 1 - p reversed) over nothing; between two clips the
    // incoming one is wiped in over the source (a = 1 - p), or reversed the
    // source out over the incoming one (a = p).  The reveal lives until the
    // end of the render (RevealScope).
    struct WipeLayers {
        XGWorld* wiped = nullptr;  // D
        XGWorld* under = nullptr;  // U, or null
        float a = 0.0f;
    };
    WipeLayers ChooseLayers(PixWorld& source, float p, bool reverse);
    // Whether "Percent Done" drives the wipe: the two-layer "Animation" on
    // "Pct. Done", or the one-clip "Animation" on "Pct. Done".
    bool IsManual();
    // The wipe base's Percent Done of the frame, written into the key frame.
    float ComputeWipePercentDone(bool percentIsFraction, bool popupHasManual, bool reverseResult, bool twoLayerAware,
                                 bool applyEase);
    // Whether an automatic animation mode is active.
    bool TestAnimationMode(bool wantSecondItem, bool twoLayerAware);
    bool ReversesEaseCurve() const { return fReverseEase; }

private:
    bool fReverseEase = false;
};

// The two phases of a distortion wipe at progress a: the growth phase ends at
// G, the settle phase starts at S; g1 grows the renderer's extent from 0 to
// 1 over [0, G], g2 relaxes the distortion to the plain picture over [S, 1].
struct WipePhases {
    float a = 0.0f;
    float G = 0.0f;
    float S = 0.0f;
    float g1 = 0.0f;
    float g2 = 0.0f;
};
WipePhases ComputeWipePhases(float a, float growthEnd, float settleStart);

// output := output over under (same size), in bands; what is opaque stays.
void LayOver(Host* host, const XGWorld& under, XGWorld& output);
// LayOver row by row, as a renderer writes its rows (over the columns and
// rows both worlds have).  Where the renderer left clear columns unwritten,
// they take the clip below as it is (what a clear pixel laid over it gives).
class LayOverRows final : public ClearSpanRowFinisher {
public:
    explicit LayOverRows(const XGWorld& under) : fUnder(under) {}
    void FinishRow(Pixel* row, int32_t y, int32_t width) override;
    void FinishRowSpan(Pixel* row, int32_t y, int32_t width, int32_t first, int32_t last) override;

private:
    // Asks for the clip's row after y to be brought into the cache.
    void FetchNextRow(int32_t y, int32_t width) const;

    const XGWorld& fUnder;
};

class DistortionWipe : public WipeFilter {
public:
    using WipeFilter::WipeFilter;

    int32_t RenderEffect(PixWorld* source, PixWorld* output) override;

    // The layers and progress of a frame.
    struct Layers {
        XGWorld* distorted = nullptr;  // D
        XGWorld* under = nullptr;      // U, or null
        float a = 0.0f;
        bool bandMirror = false;
    };

protected:
    // Writes the renderer's settings for the phases into the key frame.
    virtual void Animate(const WipePhases& phases) = 0;
    // Runs the renderer on layer into target.  rows, when given, is a step
    // for each row of target as soon as the renderer has written it (the
    // composite over the other clip); answers whether every row took it.
    virtual bool RunRenderer(XGWorld& layer, XGWorld& target, OutputRowFinisher* rows) = 0;
    // Steps before the phases (Pin: "Perspective" as a fraction) and after
    // the renderer (Pin: the collapse).
    virtual void BeforeProgress() {}
    virtual void AfterRenderer(XGWorld& target, const WipePhases& phases) {
        (void)target;
        (void)phases;
    }
};

}  // namespace kivtrans
KIV_END_DEPTH
