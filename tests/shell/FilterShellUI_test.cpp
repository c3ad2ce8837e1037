// Parameter UI updates, user changes and event routing of the shell.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "shell/controls/AEControl.h"
#include "shell/FilterShellParamsFixture.h"
#include "XPlatform/Toolbox/HostKinds.h"

KIV_BEGIN_DEPTH

namespace FilterShellUITests {
namespace {

// A copy of one update as it reached the suite. The record is only passed by pointer, so its
// fields are taken over during the call.
struct SentUpdate {
    int32_t hostIndex;
    int32_t uiFlags;
    std::string name;
};
// The suite callback is a plain function and gets no reference to the test host, so it finds the
// list through this pointer. It is null while no UIHost exists.
std::vector<SentUpdate>* gSent = nullptr;

int32_t RecordUpdate(void*, int32_t hostIndex, const ParamDef* record) {
    if (gSent) gSent->push_back({hostIndex, record->uiFlags, record->name});
    return 0;
}

const FilterShell::ParamUtilsSuite kSuite{&RecordUpdate};

// Gives out the suite only for the exact name and version 1. Otherwise it returns an error and
// leaves the output pointer untouched.
int32_t AcquireSuite(void*, const char* name, int32_t version, const void** suite) {
    if (std::strcmp(name, FilterShell::kParamUtilsSuiteName) != 0 || version != 1) return 1;
    *suite = &kSuite;
    return 0;
}

// An effect whose supervisor hook runs a scripted list of UI changes.
class UIEffect : public ParamsTestEffect {
public:
    // The update has to be prepared before the script may queue changes. An error there returns
    // before the counter moves, so supervisorCalls counts only the calls that reached the script.
    int32_t HandleUserChangedSupervisorParameter() override {
        if (int32_t e = PrepareParamUpdate()) return e;
        ++supervisorCalls;
        if (script) script(*this);
        return 0;
    }
    void BeforeUserChange() override { ++beforeUserChanges; }
    std::function<void(UIEffect&)> script;
    int32_t supervisorCalls = 0;
    int32_t beforeUserChanges = 0;
};

// A test host that offers the recording suite. Because gSent points at the list of one instance,
// only one such host may be alive at a time.
struct UIHost : ParamsTestHost {
    UIHost() {
        suites.acquire = &AcquireSuite;
        in.suites = &suites;
        gSent = &sent;
    }
    ~UIHost() { gSent = nullptr; }
    SuiteAcquire suites;
    std::vector<SentUpdate> sent;
};

// Brings effect and host to the state after parameter setup, then empties the list so that the
// tests count only their own updates.
void Ready(UIEffect& effect, UIHost& host) {
    host.Run(effect, kCmdParamsSetup);
    host.BindRecords(effect);
    host.sent.clear();
}

// Ids of controls 2 and 3. Both come before the hidden row 5, so their control and host indices
// are equal.
const int32_t kSliderId = 0x5A0002;
const int32_t kAngleId = 0x5A0003;

TEST(FilterShellUI, DisableThenEnableInOneUpdateSendsOneEnable) {
    UIEffect effect;
    UIHost host;
    Ready(effect, host);
    // Both calls concern the same parameter, so the later one replaces the earlier in the queue
    // and a single update goes out.
    effect.script = [](UIEffect& e) {
        e.SetParamEnabled(kSliderId, nullptr, false, false);
        e.SetParamEnabled(kSliderId, nullptr, true, false);
    };
    // Bit 0x20 marks a disabled parameter. Setting it first gives the enable something to change.
    host.RecordOf(effect, 2).uiFlags = 0x20;  // greyed before the update
    host.Run(effect, kCmdUpdateParamsUI);
    ASSERT_EQ(host.sent.size(), 1u);
    EXPECT_EQ(host.sent[0].hostIndex, 2);
    EXPECT_EQ(host.sent[0].uiFlags & 0x20, 0);
    EXPECT_EQ(host.RecordOf(effect, 2).uiFlags & 0x20, 0);  // the host's record follows
    EXPECT_TRUE(effect.GetPendingUIChanges().empty());
}

TEST(FilterShellUI, RenameIsCutTo31AndIndexZeroCannotBeDisabled) {
    UIEffect effect;
    UIHost host;
    Ready(effect, host);
    // Two requests, one update: the rename with disable goes out for host index 3, and the request
    // to disable index 0 is dropped.
    effect.script = [](UIEffect& e) {
        e.SetParamEnabled(kAngleId, "A rename of exactly forty characters..!", false, true);
        e.SetParamEnabledAt(0, nullptr, false, false);
    };
    host.Run(effect, kCmdUpdateParamsUI);
    ASSERT_EQ(host.sent.size(), 1u);
    EXPECT_EQ(host.sent[0].hostIndex, 3);
    EXPECT_NE(host.sent[0].uiFlags & 0x20, 0);
    EXPECT_EQ(host.sent[0].name, "A rename of exactly forty chara");
    // Enabling index 0 is sent.
    effect.script = [](UIEffect& e) { e.SetParamEnabledAt(0, nullptr, true, false); };
    // The list still holds the rename, so it is emptied before the second update is counted.
    host.sent.clear();
    host.Run(effect, kCmdUpdateParamsUI);
    ASSERT_EQ(host.sent.size(), 1u);
    EXPECT_EQ(host.sent[0].hostIndex, 0);
}

TEST(FilterShellUI, ChangesDuringAnEventAndForUnknownIdsAreNotSent) {
    UIEffect effect;
    UIHost host;
    Ready(effect, host);
    // Of these three requests only the first can be queued, as the other two have no host
    // parameter to update.
    effect.script = [](UIEffect& e) {
        e.SetParamEnabled(kSliderId, nullptr, false, false);
        e.SetParamEnabled(0x123456, nullptr, false, false);   // no such id
        e.SetParamEnabled(0x5A0005, nullptr, false, false);   // the host does not see it
    };
    // Prepare opens the call as an event and UpdateParamsUI is called directly, so the queue can
    // be examined before another command runs.
    host.Prepare(effect, kCmdEvent);
    effect.UpdateParamsUI();
    EXPECT_TRUE(host.sent.empty());
    EXPECT_EQ(host.RecordOf(effect, 2).uiFlags & 0x20, 0);
    EXPECT_EQ(effect.GetPendingUIChanges().size(), 1u);  // queued, never flushed
    // The script runs again in this update and asks for the same change, yet the slider is sent
    // once, not twice.
    host.Run(effect, kCmdUpdateParamsUI);
    EXPECT_EQ(host.sent.size(), 1u);
}

TEST(FilterShellUI, WithoutTheSuiteTheUpdateFailsAndTheEffectIsNotAsked) {
    UIEffect effect;
    UIHost host;
    // Removed before Ready, so the suite is missing from the first command on.
    host.in.suites = nullptr;
    Ready(effect, host);
    host.Prepare(effect, kCmdUpdateParamsUI);
    // Called directly to see its error code. The script would have been reached only after the
    // suite was found.
    EXPECT_EQ(effect.UpdateParamsUI(), kShellErrInternal);
    EXPECT_EQ(effect.supervisorCalls, 0);
    // Enabling without the suite does nothing.
    effect.SetParamEnabled(kSliderId, nullptr, false, false);
    EXPECT_TRUE(effect.GetPendingUIChanges().empty());
}

TEST(FilterShellUI, AfterEffectsHostsSkipUpdatesWithoutRelevantChanges) {
    // Change detection is checked on the records directly: the first four
    // updates pass, later ones only for layer, checkbox, popup or path.
    UIEffect effect;
    UIHost host;
    Ready(effect, host);
    host.Run(effect, kCmdSequenceSetup);
    // The host code is global, not part of the host object, so it has to be set back before the
    // test ends.
    UpdateHostCode(HostAppId("FXTC"), 13, 0, true);
    for (int i = 0; i < 4; ++i) {
        host.Prepare(effect, kCmdUpdateParamsUI);
        EXPECT_TRUE(effect.ParamsChangedSinceLastUpdate()) << i;
        effect.FinishCall();
    }
    host.Prepare(effect, kCmdUpdateParamsUI);
    // The four free updates are used up by now, and a changed slider value does not count as
    // relevant.
    host.RecordOf(effect, 2).u.slider.value += 65536;  // a slider alone
    EXPECT_FALSE(effect.ParamsChangedSinceLastUpdate());
    host.RecordOf(effect, 6).u.popup.value = 2;         // a popup
    EXPECT_TRUE(effect.ParamsChangedSinceLastUpdate());
    // Asking also stores the current values for the next comparison, so the same popup change is
    // reported only once.
    EXPECT_FALSE(effect.ParamsChangedSinceLastUpdate());
    effect.FinishCall();
    UseAvxHostCode();
    // Under this host code the answer is true although nothing has changed since the last
    // question.
    EXPECT_TRUE(effect.ParamsChangedSinceLastUpdate());
    // The host that set the sequence up sets it down, which frees its data.
    EXPECT_EQ(host.Run(effect, kCmdSequenceSetdown), 0);
}

TEST(FilterShellUI, ClickOnALoadButtonRunsItsLoadAction) {
    // Control 4 reports id 3234 here, which makes a click on it count as a load button. Other
    // indices keep their ids.
    struct LoadEffect : UIEffect {
        int32_t ParamIdOfIndex(int32_t index) override { return index == 4 ? 3234 : UIEffect::ParamIdOfIndex(index); }
    } effect;
    UIHost host;
    Ready(effect, host);
    // Static, so that the lambda below can set it without a capture.
    static int32_t ranKind = 0;
    FilterShell::UIFactories factories;
    factories.runLoadAction = [](FilterShell*, int32_t kind) {
        ranKind = kind;
        return true;
    };
    FilterShell::SetUIFactories(factories);
    FilterShell::UserChangedParamExtra extra;
    extra.paramIndex = 4;
    host.out.outFlags = 0;
    host.Run(effect, kCmdUserChangedParam, &extra);
    // The kind handed to the action is derived from the id: 3234 gives 3. The action returned
    // true, so a new render is requested.
    EXPECT_EQ(ranKind, 3);
    EXPECT_NE(host.out.outFlags & kOutFlagForceRerender, 0u);
    ranKind = 0;
    extra.paramIndex = 2;
    host.out.outFlags = 0;
    // Parameter 2 is no load button. The handler is called directly because its false result is
    // what matters here.
    host.Prepare(effect, kCmdUserChangedParam, &extra);
    EXPECT_FALSE(effect.HandleUserChangedParam());
    EXPECT_EQ(ranKind, 0);
    // The factories are shared by all shells, so the empty set is put back for the tests that
    // follow.
    FilterShell::SetUIFactories(FilterShell::UIFactories{});
}

// ---------------------------------------------------------------- events

struct CountingControl : AEControl {
    CountingControl(FilterShell* shell, int32_t index) : AEControl(shell, index, "c", -1) {
        fParamDef.paramType = kParamTypeNoData;
    }
    // Notes the event and returns the scripted answer, so a test can tell both that the control
    // was reached and that its result was passed on.
    int32_t HandleEvent(EventExtra* event) override {
        ++events;
        lastKind = event->kind;
        return answer;
    }
    int32_t events = 0, lastKind = -1, answer = 0;
};

TEST(FilterShellUI, EventRouting) {
    UIEffect effect;
    // Without the table rows no controls appear on their own: GetControls stays null until the
    // test adds some.
    effect.buildRows = false;
    UIHost host;
    EventContext context;
    EventExtra event;
    event.context = &context;

    // Layer window: nothing runs.
    context.windowKind = kWindowLayer;
    event.kind = kEventClick;
    EXPECT_EQ(host.Run(effect, kCmdEvent, &event), 0);
    EXPECT_EQ(effect.GetControls(), nullptr);

    // Quiet kinds of the composition window build nothing.
    context.windowKind = kWindowComp;
    for (int32_t kind : {kEventNewContext, kEventActivate, kEventDeactivate, kEventCloseContext}) {
        event.kind = kind;
        host.Run(effect, kCmdEvent, &event);
        EXPECT_EQ(effect.GetControls(), nullptr) << kind;
        EXPECT_EQ(effect.keyFramesCreated, 0);
    }
    // A double click is handled as a drag; a click is announced as a user
    // change first, other kinds are not.
    const int32_t announced = effect.beforeUserChanges;
    event.kind = kEventClick;
    event.data.doubleClick = 1;
    host.Run(effect, kCmdEvent, &event);
    EXPECT_EQ(event.kind, kEventDrag);
    EXPECT_EQ(effect.keyFramesCreated, 1);
    EXPECT_EQ(effect.beforeUserChanges, announced + 1);
    // The event object still carries the drag kind written by the previous run, so this one is a
    // drag and is not announced.
    host.Run(effect, kCmdEvent, &event);
    EXPECT_EQ(effect.beforeUserChanges, announced + 1);
    // Idle not marked handled leaves the out flags alone; handled refreshes.
    event.kind = kEventIdle;
    host.out.outFlags = 0;
    host.Run(effect, kCmdEvent, &event);
    EXPECT_EQ(host.out.outFlags & kOutFlagRefreshUI, 0u);
    event.outFlags = kEventOutFlagHandled;
    host.Run(effect, kCmdEvent, &event);
    EXPECT_NE(host.out.outFlags & kOutFlagRefreshUI, 0u);
    EXPECT_EQ(effect.DoCompWindowEvent(nullptr), kShellErrInternal);

    // Effect-controls window: the control under the event answers.
    event.outFlags = 0;
    // The event object is reused, so the leftover double click and handled flag are cleared before
    // the next window is tried.
    event.data.doubleClick = 0;
    context.windowKind = kWindowEffect;
    auto* control = new CountingControl(&effect, 1);
    // Controls must be added with consecutive indices, so the input layer goes in first at 0. The
    // effect keeps the controls it accepts; the raw pointer serves only to read the counters.
    effect.AddControl(0, new AEInputLayerControl(&effect, 0));
    effect.AddControl(1, control);
    event.kind = kEventClick;
    event.paramIndex = 1;
    control->answer = 7;
    EXPECT_EQ(host.Run(effect, kCmdEvent, &event), 7);
    EXPECT_EQ(control->events, 1);
    EXPECT_EQ(effect.GetEventParamIndex(), 1);
    // The question is true only during an event command and for the parameter under the event. The
    // same event under the update command below gives false.
    host.Prepare(effect, kCmdEvent, &event);
    EXPECT_TRUE(effect.IsEffectWindowEvent(1));
    EXPECT_FALSE(effect.IsEffectWindowEvent(2));
    host.Prepare(effect, kCmdUpdateParamsUI, &event);
    EXPECT_FALSE(effect.IsEffectWindowEvent(1));
    // Index 0 touches no control.
    event.paramIndex = 0;
    EXPECT_EQ(host.Run(effect, kCmdEvent, &event), 0);
    EXPECT_EQ(control->events, 1);
}

}  // namespace

}  // namespace FilterShellUITests
KIV_END_DEPTH
