// User changes: what the driver does when the host reports that the user
// edited a parameter (commands 14 and 13 to the effect, the framework's own
// reactions, the refresh of which parameters the host shows), and the
// writers through which values the effect changed reach the host.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>

#include "XPlatform/Toolbox/Handles.h"
#include "acf/ACFDefinitions.h"
#include "acf/ACFIds.h"
#include "acf/AVXHost.h"
#include "acf/AVXParameters.h"
#include "host/HostDialogServices.h"
#include "shell/HostServices.h"
#include "shell/ParamHelper.h"
#include "host/RUV2NUXInterface.h"
#include "host/SplineInterface.h"
#include "host/TrackerDataMenu.h"
#include "host/HostImageViews.h"
#include "params/FrameworkIds.h"
#include "shell/FilterShell.h"
#include "XPlatform/Toolbox/HostKinds.h"

KIV_BEGIN_DEPTH

namespace {

using acf::Held;

// Holds 1 after a change that was let through and 0 at the start or after one reported as a
// repeat. Together with the last UID it is shared by the whole process, not kept per effect
// instance.
std::atomic<int32_t> gChangeRepeatState{0};
acf::UID gLastChangedUid{};

// Framework parameters by id, with their AE types, for the visibility rules.
constexpr int32_t kBackground = 900, kBypass = 901, kSafeLevels = 902, kDraftMode = 903, kLayerOpacity = 904,
                  kFieldRendering = 905, kApplyToTitleMatte = 906, kInvertTitleMatte = 907, kMultiStart = 908,
                  kMultiMid = 909, kMultiEnd = 910, kEnableDropShadow = 911, kEnableGeometrics = 918,
                  kLockScale = 920, kScaleX = 921, kScaleY = 922, kAlphaType = 931, kResetGeometrics = 937,
                  kResetDropShadow = 938, kViewChannel = 941, kPresetMenu = 943, kFilterHelp = 947,
                  kParameterView = 28500, kApplyOrder = 28501, kPreviousPreset = 28502, kNextPreset = 28503,
                  kShowMcControls = 28506;

// An id without a case comes back as a checkbox, so 918 and 920 need no entry. A new framework
// parameter of another type needs its own case: the visibility code stores this type, and
// ApplyVisibility chooses the kind of UID by it.
int32_t FrameworkType(int32_t id) {
    switch (id) {
    case kBackground:
    case kFieldRendering:
    case kAlphaType:
    case kViewChannel:
    case kPresetMenu:
    case kParameterView:
    case kApplyOrder: return kParamTypePopup;
    case 904:
    case 912:
    case 913:
    case 914:
    case 915:
    case 921:
    case 922:
    case 926:
    case 927:
    case 928:
    case 929:
    case 930: return kParamTypeFixSlider;
    case 916:
    case 923:
    case 924:
    case 925: return kParamTypeAngle;
    case 917: return kParamTypeColor;
    case 919: return kParamTypePoint;
    default: return kParamTypeCheckbox;
    }
}

// Restores the spline-editing and parameter-write flags at every exit.
struct ChangeFlags {
    // The member initializers run before the constructor's body, so both fields hold the flags as
    // they were before this change touched them.
    bool spline = GetSplineEditingFlag();
    bool writing = GetWritingParamsFlag();
    ChangeFlags() {
        SetSplineEditingFlag(false);
        SetWritingParamsFlag(true);
    }
    ~ChangeFlags() {
        SetSplineEditingFlag(spline);
        SetWritingParamsFlag(writing);
    }
};

// Marks parameter writes as the driver's own for one scope. It puts back the saved value instead
// of false, so a use inside another writing scope doesn't end the outer one early.
struct WritingFlag {
    bool saved = GetWritingParamsFlag();
    WritingFlag() { SetWritingParamsFlag(true); }
    ~WritingFlag() { SetWritingParamsFlag(saved); }
};

// The list ends at -1, and a null list contains nothing. A list without the -1 would be read past
// its end.
bool InList(const int32_t* list, int32_t id) {
    if (!list) return false;
    for (; *list != -1; ++list)
        if (*list == id) return true;
    return false;
}

}  // namespace

int32_t GetChangeRepeatState() { return gChangeRepeatState; }
void SetChangeRepeatState(int32_t state) { gChangeRepeatState = state; }

// Reports every second of several equal changes in a row. Three changes with the same UID answer
// false, true, false, because a repeat sets the state back to 0. A change with another UID answers
// false and arms the filter for that UID.
bool FilterRepeatedChange(const acf::UID& uid) {
    const bool repeat = gChangeRepeatState.load() == 1 && uid == gLastChangedUid;
    gChangeRepeatState.store(repeat ? 0 : 1);
    gLastChangedUid = uid;
    return repeat;
}

// ---------------------------------------------------------------- one change

void RUV2NUX_Interface::OnParamChanged(acf::IAVXEffectContext* effectContext, acf::IAVXFramePosition* framePosition,
                                       acf::IAVXRenderContext* renderContext, acf::IAVXLayoutContext* changeContext,
                                       const acf::UID& uid, acf::IACFUnknown* host) {
    // Writing a parameter can make the host report a change again. While the flag is set, such a
    // report returns here, before any member of the outer call is overwritten.
    if (GetWritingParamsFlag()) return;
    // Must come after the test above, since its constructor sets the very flag that is tested
    // there.
    ChangeFlags flags;
    SetDSHostFlag(KIV_DEPTH_NS::IsSicoreHost(host) ? 1 : 0);
    mHost = host;
    mEffectContext = effectContext;
    mParamChangeContext = changeContext;
    mFrameIndexSource = framePosition;
    mRenderContext = renderContext;
    // The dialogs the effect opens while it handles the change are the
    // host's, when the host offers its own.
    ScopedHostDialogs hostDialogs(host);
    std::unique_ptr<ParamHelper> helper;
    // Undoes the setup in reverse. The raw pointer goes before the helper it points to, and the
    // helper goes before the shell it was built on. The host's objects are forgotten because they
    // were handed over for this call, and the visibility map is emptied so that the next change
    // starts without old entries.
    auto clear = [&] {
        mRenderParams = nullptr;
        helper.reset();
        ReleaseShell();
        mVisibility.clear();
        mEffectContext = nullptr;
        mFrameIndexSource = nullptr;
        mRenderContext = nullptr;
        mParamChangeContext = nullptr;
        mHost = nullptr;
    };
    try {
        // The id is -1 both for a change of all parameters and for a UID that can't be resolved,
        // so the two cases are told apart by this flag and not by the id.
        const bool all = uid == acf::kAllParamsUID;
        const int32_t id = all ? -1 : ParamIndexFromUID(uid);
        CreateShell(true);
        if (!mShell) {
            clear();
            return;
        }
        helper = std::make_unique<ParamHelper>(mShell, mHost, mEffectContext, mRenderContext);
        mRenderParams = helper.get();
        // Only checkboxes and popups can switch what is shown, so an edit of another kind skips
        // RefreshParamView, and with it the SendUserChangedParam call made there.
        const bool refresh = all || IsLayoutOfKind(*helper, id, acf::kLayout_Checkbox) ||
                             IsLayoutOfKind(*helper, id, acf::kLayout_Popup);
        if (refresh) mVisibility.clear();
        AttachShell();
        // The effect's sequence data is loaded before the first command and stored after the last
        // one. An exception in between skips the storing, so a failed change doesn't save a
        // half-updated state.
        LoadSequenceData(&mInData, &mOutData);
        mParamViewMode = GetParameterViewMode(*helper);
        mInstanceID = GetInstanceID(false);
        mShell->SetInstanceId(mInstanceID);
        // With no single parameter to follow, the effect's records are filled from the host as a
        // whole before the effect is called.
        if (all) {
            CopyParamsToEffect(false);
            WriteArbitraryParams();
        }
        // A non-zero answer from the effect is thrown by this call and ends the change: no
        // dispatch, no refresh and no stored sequence data.
        SendUpdateParamsUI(mParamViewMode);
        // Comes before the refresh because it may change the switches the refresh reads. Resetting
        // the geometrics, for example, turns their enable checkbox on, and the group has to be
        // shown according to that new value.
        DispatchUserChangedParam(uid, id);
        if (refresh) RefreshParamView(*helper, id, all);
        // Has to wait until the effect was told of the change in RefreshParamView. Set back
        // earlier, the popup would no longer hold the picked command.
        if (id == kTrkDataId) ResetTrackerDataMenu(*helper);
        StoreSequenceData(&mInData, &mOutData);
        // Arbitrary data goes back after the effect's commands, so that what they changed in it
        // reaches the host. A change can arrive without an effect context, hence the test of each
        // pointer.
        if (mHost && mEffectContext && mParams) {
            for (int32_t i = 0; i < mParamCount; ++i)
                if (mParams[i] && mParams[i]->paramType == kParamTypeArbitrary) WriteArbitraryParam(mParams[i]);
        }
        // In a static real-time variant an edited parameter makes the kept frame outdated, so it
        // is marked stale and freed. The pointer is cleared right away, so that nothing can use or
        // free the frame again.
        if (mIsStaticRealTime && !all) {
            SetFrameCacheStale(true);
            delete mCachedFrame;
            mCachedFrame = nullptr;
        }
    } catch (...) {
        // The change ends here; the host is not told.
    }
    clear();
}

// Returns the id stored in the parameter's definition, not a position in the record array;
// RefreshParamView turns it into an index with GetParamIndex. Each failure on the way, a thrown
// one included, gives -1.
int32_t RUV2NUX_Interface::ParamIndexFromUID(const acf::UID& uid) {
    if (!mEffectContext) return -1;
    try {
        Held<acf::IAVXAnimateableParameter> parameter;
        if (acf::Failed(mEffectContext->GetParameter(uid, acf::kIID_IAVXAnimateableParameter,
                                                     reinterpret_cast<void**>(&parameter.p))) ||
            !parameter.p)
            return -1;
        Held<acf::IAVXParameterDefinition> definition;
        if (acf::Failed(parameter.p->GetDefinition(&definition.p)) || !definition.p) return -1;
        int32_t id = -1;
        if (acf::Failed(definition.p->GetAttribute(acf::kAttr_ParameterId, acf::kType_AnimatedInteger, &id, 4)))
            return -1;
        return id;
    } catch (...) {
        return -1;
    }
}

// Finds the layout object of the id through the change context and compares its kind. A negative
// id, no context or a failed step all answer false, so a doubtful case doesn't start a refresh.
bool RUV2NUX_Interface::IsLayoutOfKind(ParamHelper& helper, int32_t id, const acf::UID& kind) {
    if (id < 0 || !mParamChangeContext) return false;
    try {
        acf::UID layoutUid{};
        if (!helper.MakeParamUIDs(id, nullptr, &layoutUid)) return false;
        Held<acf::IAVXLayoutObject> layout;
        if (acf::Failed(mParamChangeContext->FindLayout(layoutUid, &layout.p)) || !layout.p) return false;
        Held<acf::IAVXAttributeSet> attributes;
        if (acf::Failed(layout.p->GetAttributes(&attributes.p)) || !attributes.p) return false;
        acf::UID found{};
        if (acf::Failed(attributes.p->GetLayoutKind(&found))) return false;
        return found == kind;
    } catch (...) {
        return false;
    }
}

// ---------------------------------------------------------------- framework reactions

void RUV2NUX_Interface::SetPixelAspectFromContext(InData* inData) {
    // The pixel ratio is frame height times picture aspect, over frame width. A height of 500 with
    // an aspect of 1.5 and a width of 600 gives 750/600, so pixels 1.25 times as wide as high.
    // Without an effect context the pixels count as square, 100/100.
    if (!inData) return;
    if (!mEffectContext) {
        inData->pixelAspectRatio = AERatio{100, 100};
        return;
    }
    const int32_t width = mEffectContext->GetFrameWidth();
    // A frame width the host answers with 0 keeps the previous ratio.
    if (width == 0) return;
    inData->pixelAspectRatio.num =
        int32_t(float(mEffectContext->GetFrameHeight()) * float(mEffectContext->GetPictureAspect()));
    inData->pixelAspectRatio.den = uint32_t(width);
}

// Each write goes to the host in turn, and the first one that throws ends the list, so the
// parameters after it keep their values. The exception stays here and the rest of the change goes
// on.
void RUV2NUX_Interface::ResetGeometrics() {
    ParamHelper helper(mShell, mHost, mEffectContext);
    // The button itself goes off; the group returns to its defaults.
    try {
        helper.SetCheckbox(kResetGeometrics, false);
        helper.SetCheckbox(kEnableGeometrics, true);
        HostPoint centre;
        helper.SetPointValue(919, centre, -1.0, true, false);
        helper.SetCheckbox(kLockScale, true);
        helper.SetIntValue(kApplyOrder, 0);
        for (int32_t i : {kScaleX, kScaleY}) helper.SetDoubleValue(i, 100.0);
        // Covers three angles (923 to 925) and five sliders (926 to 930). Both kinds take a
        // double, so one loop can set them.
        for (int32_t i = 923; i <= 930; ++i) helper.SetDoubleValue(i, 0.0);
    } catch (...) {
    }
}

// Runs the reactions to one change in order. The buttons act first, so that the copy of the
// parameters made in UserChangedParam already contains what a reset wrote. The linked and
// exclusive parameters follow, whatever UserChangedParam answered.
void RUV2NUX_Interface::DispatchUserChangedParam(const acf::UID& uid, int32_t id) {
    SetupInDataTime(&mInData);
    SetPixelAspectFromContext(&mInData);
    mShell->SetFieldTimingKnown(mWholeFrames != 0);
    switch (id) {
    case kResetGeometrics: ResetGeometrics(); break;
    case kResetDropShadow: ResetDropShadow(); break;
    case kFilterHelp: ShowHelpForEffect(); break;
    case 0x400082: ShowHelpForGroup("KIV Motion Tracker", id); break;
    case 0x610029:
    case 994: ShowHelpForGroup("KIV PixelChooser Group", id); break;
    case 3237: ShowHelpForGroup("KIV Sonivo Integrated", id); break;
    default: break;
    }
    UserChangedParam(id, uid);
    PropagateLinkedParams(id);
    ApplyExclusiveChoices(id);
}

// True when the change was handled as a preset action. An id of -1 stands for all parameters or
// for an unresolved UID, and neither can be a preset control.
bool RUV2NUX_Interface::UserChangedParam(int32_t id, const acf::UID& uid) {
    if (id == -1) return false;
    ParamHelper helper(mShell, mHost, mEffectContext);
    Held<acf::IAVXAnimateableParameter> parameter;
    // The parameter is fetched only to learn whether the host knows it; its value is not read
    // here.
    if (!mEffectContext ||
        acf::Failed(mEffectContext->GetParameter(uid, acf::kIID_IAVXAnimateableParameter,
                                                 reinterpret_cast<void**>(&parameter.p))))
        return false;
    AttachShell();
    CopyParamsToEffect(false);
    AttachShell();
    // The preset menus and their step buttons (PresetMenus.cpp).
    return HandlePresetMenuChange(id);
}

// The help checkbox works as a button: pressed means the user asked for help, and it is turned off
// afterwards, so that the next click is a press again.
void RUV2NUX_Interface::ShowHelpForEffect() {
    ParamHelper helper(mShell, mHost, mEffectContext);
    if (helper.IsCheckboxPressed(kFilterHelp)) {
        std::string name = mShell->GetEffectName();
        // The static variant opens a topic of its own, the effect's name followed by " Static".
        if (mIsStaticRealTime) name += " Static";
        mShell->LaunchHelp(name);
    }
    helper.SetCheckbox(kFilterHelp, false);
}

void RUV2NUX_Interface::ShowHelpForGroup(const char* topic, int32_t id) {
    ParamHelper helper(mShell, mHost, mEffectContext);
    if (helper.IsCheckboxPressed(id)) {
        // A failing launch is swallowed here so that the button is still released below.
        try {
            mShell->LaunchHelp(topic);
        } catch (...) {
        }
    }
    helper.SetCheckbox(id, false);
}

// The copy runs in one direction, from X to Y, when X was edited or when the lock was just
// switched on. An edit of Y itself changes nothing here.
void RUV2NUX_Interface::PropagateLinkedParams(int32_t id) {
    if (IsSicoreHost()) return;
    ParamHelper helper(mShell, mHost, mEffectContext);
    // The Geometrics scale lock: "Scale X" sets both while "Lock Scale" is on.
    if ((id == kLockScale || id == kScaleX) && helper.IsCheckboxPressed(kLockScale)) helper.CopyValue(kScaleX, kScaleY);
}

// Turns off the choices that can't be on together with the one just switched on. Switching a
// choice off changes no other. These writes don't come back as user changes, because
// OnParamChanged holds the writing flag.
void RUV2NUX_Interface::ApplyExclusiveChoices(int32_t id) {
    ParamHelper helper(mShell, mHost, mEffectContext);
    if (helper.IsCheckboxPressed(kFilterHelp)) helper.SetCheckbox(kFilterHelp, false);
    // The ids below belong to the title matte group, which only some effects have.
    if (!mHasTitleMatte) return;
    auto off = [&](std::initializer_list<int32_t> ids) {
        for (int32_t i : ids) helper.SetCheckbox(i, false);
    };
    switch (id) {
    case kMultiStart:
        // The start choice and "apply to title matte" may be on together: neither turns the other
        // off. The mid and end choices exclude both of them and each other.
        if (helper.IsCheckboxPressed(id)) off({kMultiMid, kMultiEnd});
        break;
    case kMultiMid:
        if (helper.IsCheckboxPressed(id)) off({kApplyToTitleMatte, kMultiStart, kMultiEnd});
        break;
    case kMultiEnd:
        if (helper.IsCheckboxPressed(id)) off({kApplyToTitleMatte, kMultiStart, kMultiMid});
        break;
    case kApplyToTitleMatte:
        if (helper.IsCheckboxPressed(id)) off({kMultiMid, kMultiEnd});
        break;
    default: break;
    }
}

void RUV2NUX_Interface::ResetDropShadow() {
    try {
        ParamHelper helper(mShell, mHost, mEffectContext);
        helper.SetCheckbox(kResetDropShadow, false);
        // Unlike the geometrics reset, this one leaves its group switched off.
        helper.SetCheckbox(kEnableDropShadow, false);
        // The values go to consecutive ids: 912 gets 100, 913 gets 20, 914 gets 60, 915 gets 10,
        // and the angle 916 gets 135. A change in the order of the list would move a value to the
        // wrong parameter.
        const double values[] = {100.0, 20.0, 60.0, 10.0, 135.0};
        for (int32_t i = 0; i < 5; ++i) helper.SetDoubleValue(912 + i, values[i]);
        // Colour channels run from 0 to 1 at the host, so this is a dark grey of 16 on the 0..255
        // scale, about 0.063.
        HostColor shadow{double(16.0f / 255.0f), double(16.0f / 255.0f), double(16.0f / 255.0f)};
        helper.SetColorValue(917, shadow);
    } catch (...) {
    }
}

// Optional parameters are written only when the effect has them. One try block covers the whole
// list, so an exception leaves the parameters after it as they were.
void RUV2NUX_Interface::ResetFrameworkParams() {
    try {
        ParamHelper helper(mShell, mHost, mEffectContext);
        helper.SetCheckbox(kDraftMode, false);
        helper.SetCheckbox(kBypass, false);
        helper.SetIntValue(kPresetMenu, 0);
        helper.SetIntValue(kViewChannel, 0);
        // Popup values count from 0 at the host, as in WriteParamValue, so 2 picks the third item.
        if (mHasBackground) helper.SetIntValue(kBackground, 2);
        helper.SetCheckbox(kSafeLevels, true);
        if (mHasLayerOpacity) helper.SetDoubleValue(kLayerOpacity, 100.0);
        if (mHasTitleMatte) {
            helper.SetCheckbox(kApplyToTitleMatte, false);
            for (int32_t i : {kMultiStart, kMultiMid, kMultiEnd, kInvertTitleMatte}) helper.SetCheckbox(i, false);
            helper.SetIntValue(kAlphaType, 0);
        }
    } catch (...) {
    }
}

// ---------------------------------------------------------------- commands

void RUV2NUX_Interface::SendUpdateParamsUI(int32_t mode) {
    (void)mode;
    if (!mParams || mParamCount <= 0) throw int32_t(acf::kEUnexpected);
    // The effect gets the whole record array, and slot 0 may still be empty at this point. An
    // empty record keeps the effect from finding a null pointer there.
    if (!mParams[0]) mParams[0] = new ParamDef{};
    const int32_t r = CallEffect(kCmdUpdateParamsUI, &mInData, &mOutData, mParams, nullptr, nullptr);
    // The effect's error code is thrown as a plain int32_t. In OnParamChanged the catch-all takes
    // it and the change ends there.
    if (r != 0) throw r;
}

void RUV2NUX_Interface::SendUserChangedParam(int32_t index) {
    AttachShell();
    if (mEffectContext) {
        const int32_t w = mEffectContext->GetImageWidth();
        const int32_t h = mEffectContext->GetImageHeight();
        // Sizes the host answers with 0 keep the previous ratios.
        if (mFrameWidth > 0) {
            mInData.pixelAspectRatio.num =
                int32_t(float(mFrameHeight) * float(mEffectContext->GetPictureAspect()));
            mInData.pixelAspectRatio.den = uint32_t(mFrameWidth);
        }
        if (w > 0 && h > 0 && mFrameWidth > 0 && mFrameHeight > 0) {
            // Whole-number quotients that differ mean the image holds one field of the frame. A
            // 720x486 frame with a 720x243 image gives 1 and 2, so the rows count double, 486.
            // Equal quotients, as for 360x243, leave the height as it is.
            const int32_t hh = mFrameWidth / w != mFrameHeight / h ? 2 * h : h;
            const int32_t dx = mFrameWidth * 999 / w;
            const int32_t dy = mFrameHeight * 999 / hh;
            // Both numbers are divisors below. Integer division makes them 0 when the image is
            // more than 999 times as large as the frame.
            if (dx > 0 && dy > 0) {
                mInData.downsampleX = AERatio{999 / dx, 1};
                mInData.downsampleY = AERatio{999 / dy, 1};
            }
        }
    }
    // The time and size fields above are updated even when the index turns out to be outside the
    // shell's parameters. Only the command itself is left out then.
    if (index < 0 || !mShell || index >= mShell->GetParamCount()) return;
    FilterShell::UserChangedParamExtra extra;
    extra.paramIndex = index;
    const int32_t r = CallEffect(kCmdUserChangedParam, &mInData, &mOutData, mParams, nullptr, &extra);
    if (r != 0) throw r;
}

// ---------------------------------------------------------------- parameter views

void RUV2NUX_Interface::SetVisible(int32_t aeType, int32_t id, bool shown) {
    // Notes a wanted state without telling the host; ApplyVisibility sends it later. A second call
    // for the same id replaces the first, and RefreshParamView builds on that: it shows
    // everything, then hides step by step. Types outside this list are dropped.
    if ((aeType >= 0 && aeType <= 7) || aeType == 10 || aeType == 13 || aeType == 15)
        mVisibility[id] = {aeType, shown};
}

bool RUV2NUX_Interface::ShouldShow(ParamHelper& helper, int32_t id, int32_t aeType, int32_t mode) {
    return helper.ShouldShow(mParamChangeContext, id, aeType, mode);
}

void RUV2NUX_Interface::ApplyVisibility(ParamHelper& helper) {
    // Without a change context there are no layout objects to address, and the notes stay unsent.
    if (!mParamChangeContext) return;
    for (const auto& [id, entry] : mVisibility) {
        const auto [type, shown] = entry;
        // Type 13 passes SetVisible but is not sent from here.
        if (type == 8 || type == 9 || type == 12 || type == 13 || type == 14) continue;
        // The try block sits inside the loop, so a parameter that fails is skipped and the others
        // still get their state.
        try {
            // Colours and points are looked up by the parameter's own UID, the second argument of
            // MakeParamUIDs. The other types use the layout UID, its third argument.
            acf::UID uid{};
            bool made = false;
            if (type == kParamTypeColor || type == kParamTypePoint)
                made = helper.MakeParamUIDs(id, &uid, nullptr);
            else
                made = helper.MakeParamUIDs(id, nullptr, &uid);
            if (!made) continue;
            Held<acf::IAVXLayoutObject> layout;
            if (acf::Failed(mParamChangeContext->FindLayout(uid, &layout.p)) || !layout.p) continue;
            // Only a state that must change is sent.
            if ((layout.p->IsHidden() == 1) == shown) layout.p->SetShown(shown ? 1 : 0);
        } catch (...) {
        }
    }
}

// Makes each group follow its children: a hidden group with a shown child appears, and a shown
// group without one disappears. The states are read from the host, so the children's own states
// must have been sent before.
void RUV2NUX_Interface::UpdateGroupVisibility() {
    if (!mParamChangeContext) return;
    try {
        const int32_t items = mParamChangeContext->GetItemCount();
        for (int32_t i = 0; i < items; ++i) {
            Held<acf::IAVXLayoutObject> item;
            // An item that can't be fetched ends the whole pass. The groups before it keep their
            // new state, and the ones after it are not looked at.
            if (acf::Failed(mParamChangeContext->GetItem(i, &item.p)) || !item.p) return;
            const int32_t children = item.p->GetChildCount();
            // An item without children whose flag is set is not treated as a group and keeps its
            // state. Without the flag it counts as an empty group and is hidden below.
            if (children == 0) {
                Held<acf::IAVXAttributeSet> attributes;
                if (acf::Succeeded(item.p->GetAttributes(&attributes.p)) && attributes.p &&
                    attributes.p->GetItemFlag() != 0)
                    continue;
            }
            // The children's states are noted before the group is touched, because they are needed
            // again after it was shown. A negative count from the host is taken as 0.
            std::vector<bool> hidden(size_t(std::max(children, 0)));
            bool someShown = false;
            for (int32_t c = 0; c < children; ++c) {
                Held<acf::IAVXLayoutObject> child;
                if (acf::Failed(item.p->GetChild(c, &child.p)) || !child.p) return;
                hidden[size_t(c)] = child.p->IsHidden() == 1;
                someShown = someShown || !hidden[size_t(c)];
            }
            const bool itemHidden = item.p->IsHidden() == 1;
            if (itemHidden && someShown) {
                item.p->SetShown(1);
                // The children that were hidden before are hidden again, so that showing the group
                // doesn't bring them back with it.
                for (int32_t c = 0; c < children; ++c) {
                    if (!hidden[size_t(c)]) continue;
                    Held<acf::IAVXLayoutObject> child;
                    if (acf::Succeeded(item.p->GetChild(c, &child.p)) && child.p) child.p->SetShown(0);
                }
                // A group found in state 0 is sent 0 and then 1, so it ends in state 1. Groups in
                // another state are left alone.
                if (item.p->GetCollapsedState() == 0) {
                    item.p->SetCollapsedState(0);
                    item.p->SetCollapsedState(1);
                }
            } else if (!itemHidden && !someShown) {
                item.p->SetShown(0);
            }
        }
    } catch (...) {
    }
}

// Notes the state of the framework's general parameters for one view mode. Mode 0 shows them,
// modes 1 and 2 ask ShouldShow for each, and modes 3 and 4 hide them but for one title matte
// choice. Parameters the effect doesn't have get no entry.
void RUV2NUX_Interface::UpdateFrameworkVisibility(ParamHelper& helper, int32_t mode) {
    const bool sicore = IsSicoreHost();
    // A Sicore host hides these parameters until its own checkbox, "show MC controls", is on. On
    // other hosts this is false.
    const bool sicoreHiding = sicore && !helper.IsCheckboxPressed(kShowMcControls);
    // With the natural input order the background and title matte parameters are hidden in every
    // mode.
    const bool natural = GetNaturalInputOrder();
    auto set = [&](int32_t id, bool shown) { SetVisible(FrameworkType(id), id, shown); };
    auto byMode = [&](int32_t id) { return ShouldShow(helper, id, FrameworkType(id), mode); };
    const int32_t titleMatte[] = {kApplyToTitleMatte, kMultiStart, kMultiMid, kMultiEnd, kInvertTitleMatte, kAlphaType};
    // The bypass checkbox gets an entry only on Sicore hosts, and there it doesn't depend on the
    // view mode.
    if (sicore) set(kBypass, !sicoreHiding);
    if (mode == 0) {
        const bool show = !sicoreHiding;
        set(kDraftMode, show);
        set(kViewChannel, show);
        if (mHasBackground) set(kBackground, show && !natural);
        set(kSafeLevels, show);
        if (mHasFieldRendering) set(kFieldRendering, show);
        if (mHasLayerOpacity) set(kLayerOpacity, show);
        if (mHasTitleMatte)
            for (int32_t id : titleMatte) set(id, show && !natural);
    } else if (mode == 1 || mode == 2) {
        set(kDraftMode, byMode(kDraftMode));
        set(kViewChannel, !sicoreHiding && byMode(kViewChannel));
        if (mHasBackground) set(kBackground, !natural && byMode(kBackground));
        set(kSafeLevels, byMode(kSafeLevels));
        if (mHasFieldRendering) set(kFieldRendering, byMode(kFieldRendering));
        if (mHasLayerOpacity) set(kLayerOpacity, !sicoreHiding && byMode(kLayerOpacity));
        if (mHasTitleMatte)
            for (int32_t id : titleMatte) set(id, !sicoreHiding && !natural && byMode(id));
    } else if (mode == 3 || mode == 4) {
        set(kDraftMode, false);
        set(kViewChannel, false);
        if (mHasBackground) set(kBackground, false);
        set(kSafeLevels, false);
        if (mHasFieldRendering) set(kFieldRendering, false);
        if (mHasLayerOpacity) set(kLayerOpacity, false);
        // Only "apply to title matte" can stay visible here, in mode 3 and without the natural
        // input order. Mode 4 hides the whole group.
        if (mHasTitleMatte)
            for (int32_t id : titleMatte) set(id, mode == 3 && id == kApplyToTitleMatte && !natural);
    }
}

void RUV2NUX_Interface::UpdateGeometricsVisibility(ParamHelper& helper, int32_t mode) {
    try {
        const bool sicoreHiding = IsSicoreHost() && !helper.IsCheckboxPressed(kShowMcControls);
        // Both switches count as off while a Sicore host hides the controls, so everything that
        // depends on them is hidden too.
        const bool e = !sicoreHiding && helper.IsCheckboxPressed(kEnableGeometrics);
        const bool l = !sicoreHiding && helper.IsCheckboxPressed(kLockScale);
        auto set = [&](int32_t id, bool shown) { SetVisible(FrameworkType(id), id, shown); };
        std::vector<int32_t> members;
        // The members are 919 to 930 plus the apply order, whose id lies far outside that range
        // and is added by hand. The enable switch and the reset button have rules of their own.
        for (int32_t id = 919; id <= 930; ++id) members.push_back(id);
        members.push_back(kApplyOrder);
        if (mode == 0) {
            const bool show = !sicoreHiding;
            set(kEnableGeometrics, show);
            const bool d = e && show;
            set(kResetGeometrics, d);
            // While the scale is locked, Scale Y is hidden because it only follows Scale X. With
            // the group on and the lock on, 921 is shown and 922 is not; with the lock off both
            // are shown.
            for (int32_t id : members) set(id, id == kScaleY && e && l ? false : d);
        } else if (mode == 1 || mode == 2) {
            set(kResetGeometrics, false);
            set(kEnableGeometrics, !sicoreHiding && ShouldShow(helper, kEnableGeometrics, kParamTypeCheckbox, mode));
            // In these modes a member needs both the group's switch and its own reason to be
            // listed. ShouldShow alone decides on Scale Y here, without a look at the lock.
            for (int32_t id : members)
                set(id, e && !sicoreHiding && ShouldShow(helper, id, FrameworkType(id), mode));
        } else if (mode == 3 || mode == 4) {
            set(kResetGeometrics, false);
            set(kEnableGeometrics, false);
            for (int32_t id : members) set(id, false);
        }
    } catch (...) {
    }
}

void RUV2NUX_Interface::UpdateDropShadowVisibility(ParamHelper& helper, int32_t mode) {
    try {
        const bool sicoreHiding = IsSicoreHost() && !helper.IsCheckboxPressed(kShowMcControls);
        const bool e = !sicoreHiding && helper.IsCheckboxPressed(kEnableDropShadow);
        auto set = [&](int32_t id, bool shown) { SetVisible(FrameworkType(id), id, shown); };
        auto byMode = [&](int32_t id) { return ShouldShow(helper, id, FrameworkType(id), mode); };
        if (mode == 0) {
            set(kEnableDropShadow, !sicoreHiding);
            set(kResetDropShadow, e);
            // The six members follow the switch, so a group that is off shows only its enable
            // checkbox.
            for (int32_t id = 912; id <= 917; ++id) set(id, e);
        } else if (mode == 1 || mode == 2) {
            set(kResetDropShadow, byMode(kResetDropShadow));
            set(kEnableDropShadow, byMode(kEnableDropShadow));
            for (int32_t id = 912; id <= 917; ++id) set(id, e && byMode(id));
        } else if (mode == 3 || mode == 4) {
            set(kEnableDropShadow, false);
            set(kResetDropShadow, false);
            for (int32_t id = 912; id <= 917; ++id) set(id, false);
        }
    } catch (...) {
    }
}

// Notes the states of all framework groups for the mode. RefreshParamView calls it again after
// each step that hides records, so that the framework's own rules have the last word on its
// parameters.
void RUV2NUX_Interface::RefreshFrameworkVisibility(ParamHelper& helper, int32_t mode) {
    UpdateFrameworkVisibility(helper, mode);
    // An effect with exactly one input gets no entries for the drop shadow and geometrics groups.
    if (GetInputCount() != 1 && mShell->UsesHostDropShadow()) UpdateDropShadowVisibility(helper, mode);
    if (GetInputCount() != 1 && WantsGeometrics()) UpdateGeometricsVisibility(helper, mode);
    RefreshSplinePointVisibility(helper, mode);
}

void RUV2NUX_Interface::RefreshSplinePointVisibility(ParamHelper& helper, int32_t mode) {
    // The spline points belong to the pixel chooser, so effects without it have none to show or
    // hide. Sicore hosts are left out as well.
    if (IsSicoreHost() || !mShell || !mShell->UsesPixelChooser() || !mParamChangeContext) return;
    RUV2SplineInterface* spline = GetSplineInterface();
    if (!spline) return;
    // The interface keeps the helper only for this question.
    spline->SetParamHelper(&helper);
    const bool shown = spline->IsSplineMaskShown();
    // The helper belongs to the caller and is destroyed at the end of the change, so the interface
    // must not keep a pointer to it.
    spline->SetParamHelper(nullptr);
    SetSplinePointVisibility(*spline->GetMaskData(), helper, mParamChangeContext, mode, shown);
}

// Rebuilds what the host shows, as notes first and in one go at the end. The order of the steps
// carries the result, since a later note for the same id replaces an earlier one. Moving a hiding
// step before the step that shows everything would undo it.
void RUV2NUX_Interface::RefreshParamView(ParamHelper& helper, int32_t id, bool all) {
    const int32_t mode = mParamViewMode;
    // Slot 0 is left out, and empty slots are skipped.
    auto eachRecord = [&](auto&& fn) {
        for (int32_t i = 1; i < mParamCount; ++i)
            if (mParams[i]) fn(*mParams[i]);
    };
    // 1. Every record shown, then the framework groups for the mode.
    if (id == kParameterView || mode != 0 || all) {
        eachRecord([&](const ParamDef& r) { SetVisible(r.paramType, r.paramId, true); });
        RefreshFrameworkVisibility(helper, mode);
    }
    // 2, 3. The effect hears of the change, then updates its controls.
    const int32_t index = id >= 0 ? mShell->GetParamIndex(id) : -1;
    // An unknown id gives an index of -1, and slot 0 is no parameter the user can edit, so neither
    // is reported to the effect.
    if (index > 0) SendUserChangedParam(index);
    // Follows the report of the change, so that the effect updates its controls with the change
    // already handled. Notes made now replace the "shown" entries of the first step.
    SendUpdateParamsUI(mode);
    // 4. Edited and Animated show what differs.
    if (mode == 1 || mode == 2) {
        // This pass only hides. A parameter that was already noted as hidden isn't shown again
        // because it is edited or animated.
        eachRecord([&](const ParamDef& r) {
            if (!ShouldShow(helper, r.paramId, r.paramType, mode)) SetVisible(r.paramType, r.paramId, false);
        });
        RefreshFrameworkVisibility(helper, mode);
    }
    // 5. EZ Mode and Motion Tracking show their lists.
    if (mode == 3 || mode == 4) {
        // Mode 3 takes the compact list and mode 4 the tracker's. An effect without the list keeps
        // the states noted so far.
        const int32_t* list = mode == 3 ? mShell->GetCompactViewIdList() : mShell->GetTrackerIdList();
        if (list)
            eachRecord([&](const ParamDef& r) {
                if (!InList(list, r.paramId)) SetVisible(r.paramType, r.paramId, false);
            });
        RefreshFrameworkVisibility(helper, mode);
    }
    // Modes 3 and 4 hide both groups completely, so there is nothing to follow there.
    const bool groups = GetInputCount() != 1 && mode != 3 && mode != 4;
    // 6, 7. The Drop Shadow and Geometrics groups follow their switches.
    if (groups && mShell->UsesHostDropShadow() &&
        (id == kEnableDropShadow || id == kResetDropShadow || id == kPresetMenu || id == kPreviousPreset ||
         id == kNextPreset))
        UpdateDropShadowVisibility(helper, mode);
    if (groups && WantsGeometrics() &&
        (id == kEnableGeometrics || id == kResetGeometrics || id == kPresetMenu || id == kPreviousPreset ||
         id == kNextPreset || id == kLockScale))
        UpdateGeometricsVisibility(helper, mode);
    // The spline points follow the chooser's menus and the preset controls.
    if (mode != 3 && mode != 4 &&
        (all || id == kPresetMenu || id == kPreviousPreset || id == kNextPreset || id == 951 || id == 990 ||
         id == 991 || id == kPCSettingsId || id == kPCPreviousPresetId || id == kPCNextPresetId ||
         (id >= 0x6303E8 && id <= 0x6303EA) || id == kPCShapeId || id == kPCLegacyShapeId || id == kPCModeId ||
         id == kPCLegacyModeId))
        RefreshSplinePointVisibility(helper, mode);
    // 8. Sicore hosts show the tracker's parameters with the MC controls.
    if (IsSicoreHost() && (id == kShowMcControls || all)) {
        // Here the tracker's parameters are both shown and hidden by the switch, so this note
        // replaces what the view mode decided for them.
        if (const int32_t* list = mShell->GetTrackerIdList()) {
            const bool shown = helper.IsCheckboxPressed(kShowMcControls);
            eachRecord([&](const ParamDef& r) {
                if (InList(list, r.paramId)) SetVisible(r.paramType, r.paramId, shown);
            });
        }
    }
    // 10. Real-time variants cannot track.
    if (mShell->HasMotionTracker() && (mIsRealTime || mIsStaticRealTime)) {
        // Stands after the Sicore step on purpose: a real-time variant hides the tracker's
        // parameters even with the MC controls on.
        if (const int32_t* list = mShell->GetTrackerIdList())
            eachRecord([&](const ParamDef& r) {
                if (InList(list, r.paramId)) SetVisible(r.paramType, r.paramId, false);
            });
        RefreshFrameworkVisibility(helper, mode);
    }
    // 11, 12. The states reach the host; groups follow their children.
    ApplyVisibility(helper);
    // Has to follow ApplyVisibility, because the groups are judged by the children's states as the
    // host now reports them.
    if (!IsSicoreHost()) UpdateGroupVisibility();
}

// ---------------------------------------------------------------- events

int32_t RUV2NUX_Interface::SendEvent(EventExtra* event, double time, acf::IAVXEffectContext* effectContext,
                                     acf::IAVXRenderContext* renderContext, acf::IACFUnknown* host) {
    // Lets the effect handle one event of the host's viewer: the records are read at the event's
    // time, the effect is called, and edited values are written back. Any failure outside the
    // effect's own call answers 0.
    if (!event) return 0;
    // Host objects the driver does not hold are taken for this call only.
    const bool tookRender = !mRenderContext, tookContext = !mEffectContext, tookHost = !mHost;
    if (tookRender) mRenderContext = renderContext;
    if (tookContext) mEffectContext = effectContext;
    if (tookHost) mHost = host;
    int32_t result = 0;
    std::unique_ptr<ParamHelper> helper;
    try {
        CreateShell(true);
        if (mShell && mEffectContext) {
            helper = std::make_unique<ParamHelper>(mShell, mHost, mEffectContext, mRenderContext);
            mRenderParams = helper.get();
            LoadSequenceData(&mInData, &mOutData);
            const int32_t w = mEffectContext->GetImageWidth();
            const int32_t h = mEffectContext->GetImageHeight();
            const int32_t fw = mEffectContext->GetFrameWidth();
            int32_t fh = mEffectContext->GetFrameHeight();
            // A 486-line frame counts as 480 lines for these image heights. With an image height
            // of 240 the quotient is 2 either way, but the rows and the pixel ratio below are then
            // computed from 480.
            if (fw == 720 && fh == 486 && (h == 240 || h == 480 || h == 117)) fh = 480;
            // The same test for a single field as in SendUserChangedParam: a 720x480 frame with a
            // 720x240 image gives 1 and 2, so the rows become 480.
            const bool differs = w > 0 && h > 0 && fw / w != fh / h;
            AttachShell();
            mImageWidth = w;
            mImageHeight = h;
            mInData.width = fw;
            mInData.height = fh;
            // Sizes the host answers with 0 keep the previous ratios.
            if (fw > 0) {
                mInData.pixelAspectRatio.num = int32_t(float(fh) * float(mEffectContext->GetPictureAspect()));
                mInData.pixelAspectRatio.den = uint32_t(fw);
            }
            const int32_t rows = differs ? 2 * h : h;
            if (w > 0 && rows > 0 && fw * 999 / w > 0 && fh * 999 / rows > 0) {
                mInData.downsampleX = AERatio{999 / (fw * 999 / w), 1};
                mInData.downsampleY = AERatio{999 / (fh * 999 / rows), 1};
            }
            // Reading starts at record 2, and so does the writing below: the first two records are
            // neither refreshed nor sent back.
            for (int32_t i = 2; i < mParamCount; ++i)
                if (mParams[i]) ReadParamValue(*helper, mParams[i], time);
            // An exception from the effect is caught right here, so the sequence data is still
            // stored. Clearing the output flags keeps half-changed values from being written to
            // the host.
            try {
                result = CallEffect(kCmdEvent, &mInData, &mOutData, mParams, nullptr, event);
            } catch (...) {
                result = 0;
                event->outFlags = 0;
            }
            StoreSequenceData(&mInData, &mOutData);
            constexpr int32_t kEventKeyDown = 10;
            const bool edit = event->kind == kEventClick || event->kind == kEventDrag || event->kind == kEventKeyDown;
            // Values go back only when the effect succeeded, set bit 0 of its output flags, and
            // the event was a click, a drag or a key. Drawing events therefore never write
            // parameters.
            if (result == 0 && (event->outFlags & 1) && edit) {
                // What the effect changed while handling the event; the
                // notifications these writes cause are not changes of the user.
                WritingFlag writing;
                for (int32_t i = 2; i < mParamCount; ++i)
                    if (mParams[i]) WriteParamValue(mParams[i], *helper);
            }
        }
    } catch (...) {
        result = 0;
    }
    mRenderParams = nullptr;
    helper.reset();
    ReleaseShell();
    // Only what this call put in is taken out again. If an outer call such as OnParamChanged
    // already held the host objects, it finds them unchanged.
    if (tookRender) mRenderContext = nullptr;
    if (tookContext) mEffectContext = nullptr;
    if (tookHost) mHost = nullptr;
    return result;
}

// ---------------------------------------------------------------- the effect's dialog

int32_t RUV2NUX_Interface::DoModalDialog(acf::IACFUnknown* host, acf::IAVXEffectContext* effectContext,
                                         acf::IAVXFramePosition* framePosition, acf::IAVXRenderContext* renderContext) {
    // Runs the effect's own dialog with the host's current values. The host objects are held for
    // the length of the call, and the answer is 0 however the dialog ended.
    mHost = host;
    mEffectContext = effectContext;
    mFrameIndexSource = framePosition;
    mRenderContext = renderContext;
    std::unique_ptr<ParamHelper> helper;
    try {
        CreateShell(true);
        if (mShell) {
            SetupEmulation();
            AttachShell();
            mInData.width = mImageWidth;
            mInData.height = mImageHeight;
            helper = std::make_unique<ParamHelper>(mShell, mHost, mEffectContext, mRenderContext);
            mRenderParams = helper.get();
            // The effect's records must be filled before the dialog opens, since it starts from
            // them.
            CopyParamsToEffect(false);
            LoadSequenceData(&mInData, &mOutData);
            // Any other answer leaves the host untouched: neither the arbitrary data nor the
            // sequence data is written. After a success those two are what goes back; sliders and
            // the other plain values are not sent from here.
            if (CallEffect(kCmdDoDialog, &mInData, &mOutData, mParams, nullptr, nullptr) == 0) {
                // What the dialog changed goes back to the host.
                WriteArbitraryParams();
                StoreSequenceData(&mInData, &mOutData);
            }
        }
    } catch (...) {
        // The dialog ends; the host's values stay as they were.
    }
    mRenderParams = nullptr;
    helper.reset();
    ReleaseShell();
    mHost = nullptr;
    mEffectContext = nullptr;
    mFrameIndexSource = nullptr;
    mRenderContext = nullptr;
    return 0;
}

// ---------------------------------------------------------------- values back to the host

void RUV2NUX_Interface::WriteParamValue(ParamDef* record, ParamHelper& helper) {
    if (!record) return;
    const int32_t id = record->paramId;
    switch (record->paramType) {
    case kParamTypeLayer: helper.SetIntValue(id, record->u.layer.chosen); break;
    // An integer slider keeps the host's animated-integer type.
    case 1: helper.SetIntSliderValue(id, record->u.value); break;
    // The record holds a 16.16 number: 98304 becomes 1.5. Angles below are converted the same way.
    case kParamTypeFixSlider: helper.SetDoubleValue(id, double(float(record->u.slider.value) / 65536.0f)); break;
    case kParamTypeAngle: helper.SetDoubleValue(id, double(float(record->u.angle.value) / 65536.0f)); break;
    case kParamTypeCheckbox: helper.SetCheckbox(id, record->u.value != 0); break;
    case kParamTypeColor: {
        // Channels of 0..255 become 0..1, so 255 gives 1.0 and 51 gives 0.2.
        HostColor c{record->u.color.red / 255.0, record->u.color.green / 255.0, record->u.color.blue / 255.0};
        helper.SetColorValue(id, c);
        break;
    }
    case kParamTypePoint: {
        // The frame size is the divisor below. Without it the point can't be expressed for the
        // host, which then keeps its value.
        if (mFrameWidth <= 0 || mFrameHeight <= 0) break;
        // The record holds frame pixels in 16.16, the host a fraction of the frame counted from
        // its centre. In a frame 720 wide, x = 180 gives 0.25 - 0.5 = -0.25, and the middle gives
        // 0.
        HostPoint p{record->u.point.x / 65536.0 / mFrameWidth - 0.5, record->u.point.y / 65536.0 / mFrameHeight - 0.5};
        helper.SetPointValue(id, p, -1.0, true, false);
        break;
    }
    // Items count from 1; a value below the first item is no item the host
    // can show, and the host keeps what it has.
    case kParamTypePopup:
        if (record->u.popup.value >= 1) helper.SetIntValue(id, record->u.popup.value - 1);
        break;
    // Arbitrary data and the types without a value end here; arbitrary records travel through
    // WriteArbitraryParam.
    default: break;
    }
}

// True means that there was a record, not that a value was sent: a type without a case in
// WriteParamValue also answers true.
bool RUV2NUX_Interface::WriteOneParamToHost(ParamDef* record) {
    if (!record) return false;
    ParamHelper helper(mShell, mHost, mEffectContext);
    WriteParamValue(record, helper);
    return true;
}

// Works on the shell's own record array, from slot 1 on. A null predicate matches every record,
// and the answer is true even when none matched.
bool RUV2NUX_Interface::WriteMatchingParamsToHost(ParamPredicate predicate) {
    ParamDef** params = mShell ? mShell->GetParams() : nullptr;
    if (!params) return false;
    ParamHelper helper(mShell, mHost, mEffectContext);
    const int32_t count = mShell->GetParamCount();
    for (int32_t i = 1; i < count; ++i)
        if (params[i] && (!predicate || predicate(mShell, params[i]->paramId))) WriteParamValue(params[i], helper);
    return true;
}

void RUV2NUX_Interface::ReleaseMomentaryButtons() {
    if (!mShell) return;
    // This list ends at 0, unlike the -1 of the lists that InList reads. Only pressed buttons are
    // written, which spares the host needless changes.
    const int32_t* ids = mShell->GetAutoResetParamIds();
    if (!ids) return;
    ParamHelper helper(mShell, mHost, mEffectContext);
    for (; *ids != 0; ++ids)
        if (helper.IsCheckboxPressed(*ids)) helper.SetCheckbox(*ids, false);
}

// Searches by parameter id from record 2 on, so an id held only by the first two records answers
// false, as does an unknown one.
bool RUV2NUX_Interface::IsParamAnimated(int32_t id) {
    if (!mParams) return false;
    ParamHelper helper(mShell, mHost, mEffectContext, mRenderContext);
    for (int32_t i = 2; i < mParamCount; ++i)
        if (mParams[i] && mParams[i]->paramId == id) return helper.HasKeyframes(id, mParams[i]->paramType);
    return false;
}

// When the id isn't found the answer is false and the output keeps whatever the caller put in it.
bool RUV2NUX_Interface::ParamAnimationSignature(int32_t id, uint64_t& out) {
    if (!mParams) return false;
    ParamHelper helper(mShell, mHost, mEffectContext, mRenderContext);
    for (int32_t i = 2; i < mParamCount; ++i)
        if (mParams[i] && mParams[i]->paramId == id) return helper.AnimationSignature(id, out);
    return false;
}

// Looks at the effect's records, then the framework's parameters, then the spline mask's points,
// and stops at the first animated one. The predicate narrows all three; without one, each record
// counts.
bool RUV2NUX_Interface::AnyParamAnimated(ParamPredicate predicate) {
    if (mParams) {
        ParamHelper helper(mShell, mHost, mEffectContext, mRenderContext);
        for (int32_t i = 2; i < mParamCount; ++i) {
            const ParamDef* r = mParams[i];
            if (r && (!predicate || predicate(mShell, r->paramId)) && helper.HasKeyframes(r->paramId, r->paramType))
                return true;
        }
    }
    if (AnyFrameworkParamAnimated(predicate)) return true;
    // Then the spline mask's points, when the effect has one.
    if (!mShell || !mEffectContext || !mShell->UsesPixelChooser()) return false;
    RUV2SplineInterface* spline = GetSplineInterface();
    if (!spline) return false;
    ParamHelper helper(mShell, mHost, mEffectContext, mRenderContext);
    return AnySplinePointAnimated(*spline->GetMaskData(), helper, predicate);
}

// Records the state from a record's UI flags, where bit 0x20 means hidden. The host sees it only
// when ApplyVisibility runs. A null record is ignored, and the answer is 0 in both cases.
int32_t RUV2NUX_Interface::UpdateParamUI(int32_t index, const ParamDef* record) {
    (void)index;
    if (record) SetVisible(record->paramType, record->paramId, (record->uiFlags & 0x20) == 0);
    return 0;
}

// True asks the caller to stop. Without an effect context, or when the progress report throws, the
// answer is false, so the work goes on.
bool RUV2NUX_Interface::CheckAbort(int32_t done, int32_t total, int32_t flag) {
    if (!mEffectContext) return false;
    try {
        return mEffectContext->ReportProgress(done, total, flag) != 0;
    } catch (...) {
        return false;
    }
}

KIV_END_DEPTH
