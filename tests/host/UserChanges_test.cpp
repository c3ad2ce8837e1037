// User changes through the update-params component, against the emulated
// host's parameter store and layout context: the repeat filter, the
// commands a change sends to the effect, the copy of every value, the
// parameter views, and the values the effect writes back.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

#include "acf/ACF.h"
#include "host/ComponentFactory.h"
#include "host/EffectInstanceFixture.h"
#include "host/HostAdapterTestSupport.h"
#include "shell/ParamHelper.h"
#include "host/RUV2NUXInterface.h"
#include "hostemu/Layouts.h"
#include "hostemu/Parameters.h"
#include "hostemu/Render.h"
#include "shell/controls/AEControl.h"
#include "platform/UiServices.h"
#include "shell/FilterShell.h"

// Drives two small test effects through the emulated host and checks what reaches the effect and
// what comes back. A test puts values in the host's store, then calls the update-params component,
// the modal component or the event driver. ChangeEffect logs the commands that arrive in the
// global gSeen, while EventEffect writes new values into its records for the driver to carry back
// to the store. The repeat filter's state, the render lock, gSeen and EventEffect::handled live
// outside the fixtures, so they have to be reset or released by hand between steps.
KIV_BEGIN_DEPTH

namespace UserChangesTests {
namespace {

using ruv2host::HostRef;

struct Seen {
    int32_t command;
    int32_t slider;  // the slider's record (id 3) when the command arrived
    // Stays -1 unless the command is kCmdUserChangedParam and came with its extra record.
    int32_t changedIndex;
};
// Global because the component creates the effect through the registered lambda and the tests hold
// no pointer to it. SetUp empties it, and a test that sends several changes clears it between
// them.
std::vector<Seen> gSeen;

// Parameter ids, ended by -1.
const int32_t kEzList[] = {3, -1};

// An effect with a checkbox (1), a popup (2) and a slider (3); its EZ Mode
// list holds the slider only.  It records the change commands it receives.
class ChangeEffect : public TestEffect {
public:
    ChangeEffect() {
        // This number prefixes the host's parameter names: id 3 is "207_3" in Notify and Set.
        effectId = 207;
        paramCount = 4;
    }
    const char* GetCategory() override { return "KIV Test"; }
    // Index and id are the same here, so GetParams()[3] is the slider with id 3 and changedIndex
    // can be compared with an id.
    int32_t ParamIdOfIndex(int32_t index) override { return index; }
    const int32_t* GetCompactViewIdList() override { return kEzList; }
    void BuildControls() override {
        AddControl(0, new AEInputLayerControl(this, 0));
        AddControl(1, new AECheckboxControl(this, 1, "Invert", "On", false, 1));
        AddControl(2, new AEPopupControl(this, 2, "Mode", "A|B", 2, 2, 2));
        AddControl(3, new AEFixSliderControl(this, 3, "Amount", 3));
    }
    // Logs before passing the command on, so the entry shows the record as it arrived, before
    // FilterShell can change it.
    void DoCommand() override {
        const int32_t c = GetCommand();
        if (c == kCmdUserChangedParam || c == kCmdUpdateParamsUI || c == kCmdDoDialog) {
            Seen s{c, 0, -1};
            // Without parameter records the logged slider value stays 0.
            if (GetParams() && GetParams()[3]) s.slider = GetParams()[3]->u.slider.value;
            if (c == kCmdUserChangedParam && GetExtra())
                s.changedIndex = static_cast<const UserChangedParamExtra*>(GetExtra())->paramIndex;
            gSeen.push_back(s);
        }
        FilterShell::DoCommand();
    }
};

std::vector<int32_t> Commands() {
    std::vector<int32_t> c;
    for (const Seen& s : gSeen) c.push_back(s.command);
    return c;
}

struct ChangeFixture : EffectInstanceFixture {
    // Builds the update component the way a host does: resolve the definition, get a class
    // factory, create the instance. The ASSERTs end SetUp at the first failure, which leaves
    // updater null.
    void SetUp() override {
        RegisterInstance([] { return new ChangeEffect(); }, u"KIV Test Effect");
        component = host.Registry().ResolveComponent(definition, nullptr);
        acf::IACFClassFactory* factory = nullptr;
        ASSERT_EQ(CreateClassFactory(GetComponentCreator(kComponentUpdateParams), acf::kIID_IACFClassFactory,
                                     TestHostRegistry::ClassId(0, kComponentUpdateParams),
                                     reinterpret_cast<void**>(&factory)),
                  acf::kOk);
        ASSERT_EQ(factory->CreateInstance(host.Unknown(), nullptr, acf::kIID_IAVXUpdateParams,
                                          reinterpret_cast<void**>(&updater)),
                  acf::kOk);
        // The instance holds its own reference, so the factory can go as soon as it has been used.
        factory->Release();
        // Puts the repeat filter in its after-a-render state. The state belongs to no instance, so
        // without this a change sent by an earlier test could make the first one here count as a
        // repeat.
        SetChangeRepeatState(3);
        gSeen.clear();
    }
    void TearDown() override {
        // Null if SetUp stopped early. The component is released before the base fixture takes the
        // host down.
        if (updater) updater->Release();
        EffectInstanceFixture::TearDown();
    }

    // The host reports a change of parameter `name` ("207_1"), or of every
    // parameter with an empty name.
    acf::Result Notify(const std::string& name, int32_t width = 64, int32_t height = 32) {
        ruv2host::EffectContextSettings settings;
        settings.frameWidth = width;
        settings.frameHeight = height;
        // Owns the contexts passed below, so it has to live until ParamChanged returns.
        ruv2host::RenderCall call =
            ruv2host::MakeRenderCall(host.Tracker(), settings, store.get(), {}, HostRef<ruv2host::HostImage>(), 0, 0);
        // A new layout context is made for every call, but it works on the fixture's shared state,
        // so hidden flags carry over from one Notify to the next.
        auto layouts = ruv2host::MakeHostObject<ruv2host::LayoutContextObject>(host.Tracker(), *component, state);
        const acf::UID uid = name.empty() ? acf::kAllParamsUID : NameUid(name);
        return updater->ParamChanged(call.effectContext.Get(), call.framePosition.Get(), call.renderContext.Get(),
                                     layouts.Get(), &uid);
    }
    // The size is in bytes and has to match the type: 8 for a double, 4 for an integer or a
    // boolean, which is passed as an int32_t. A failed ASSERT leaves this helper, not the calling
    // test.
    void Set(int32_t id, const acf::UID& type, const void* value, uint32_t size) {
        auto slot = store->Find(NameUid("207_" + std::to_string(id)));
        ASSERT_TRUE(slot) << id;
        ASSERT_EQ(slot->SetValue(type, value, size), acf::kOk) << id;
    }
    // Visibility is kept under the layout's name, which is the parameter's name plus "_layout".
    bool Hidden(int32_t id) { return state->IsHidden(NameUid("207_" + std::to_string(id) + "_layout")); }

    const ruv2host::ComponentDefinitionData* component = nullptr;
    acf::IAVXUpdateParams* updater = nullptr;
    std::shared_ptr<ruv2host::LayoutState> state = std::make_shared<ruv2host::LayoutState>();
};

using KIV_SUITE(Ruv2UserChanges) = ChangeFixture;

TEST_F(KIV_SUITE(Ruv2UserChanges), ARepeatedChangeIsDroppedOnceUntilARenderRuns) {
    ASSERT_EQ(Notify("207_3"), acf::kOk);
    EXPECT_EQ(Commands(), (std::vector<int32_t>{kCmdUpdateParamsUI}));
    gSeen.clear();
    ASSERT_EQ(Notify("207_3"), acf::kOk);
    EXPECT_TRUE(gSeen.empty()) << "the repeat is dropped";
    // Dropping the repeat also ends the filter's hold, so the third identical change is handled
    // like the first.
    ASSERT_EQ(Notify("207_3"), acf::kOk);
    EXPECT_EQ(Commands(), (std::vector<int32_t>{kCmdUpdateParamsUI}));
    // After a render the same change is handled again.
    gSeen.clear();
    // Without this reset the fourth change would be dropped, just as the second was.
    SetChangeRepeatState(3);
    ASSERT_EQ(Notify("207_3"), acf::kOk);
    EXPECT_EQ(Commands().size(), 1u);
}

TEST_F(KIV_SUITE(Ruv2UserChanges), ACheckboxSendsUpdateChangeUpdateAndASliderOnlyAnUpdate) {
    ASSERT_EQ(Notify("207_1"), acf::kOk);
    EXPECT_EQ(Commands(), (std::vector<int32_t>{kCmdUpdateParamsUI, kCmdUserChangedParam, kCmdUpdateParamsUI}));
    ASSERT_EQ(gSeen.size(), 3u);
    EXPECT_EQ(gSeen[1].changedIndex, 1);
    gSeen.clear();
    // No filter reset is needed here, since a change of a different parameter is not a repeat.
    ASSERT_EQ(Notify("207_2"), acf::kOk);  // a popup refreshes like a checkbox
    EXPECT_EQ(Commands(), (std::vector<int32_t>{kCmdUpdateParamsUI, kCmdUserChangedParam, kCmdUpdateParamsUI}));
    gSeen.clear();
    ASSERT_EQ(Notify("207_3"), acf::kOk);
    EXPECT_EQ(Commands(), (std::vector<int32_t>{kCmdUpdateParamsUI}));
}

TEST_F(KIV_SUITE(Ruv2UserChanges), EveryParameterCopiesAllValuesAndSendsNoUserChange) {
    const double amount = 2.5;
    Set(3, acf::kType_Double, &amount, 8);
    ASSERT_EQ(Notify(""), acf::kOk);
    EXPECT_EQ(Commands(), (std::vector<int32_t>{kCmdUpdateParamsUI, kCmdUpdateParamsUI}));
    ASSERT_FALSE(gSeen.empty());
    // The slider record is 16.16 fixed point: 2.5 x 65536 = 163840. Checking the first entry shows
    // that the values were copied before any command went out.
    EXPECT_EQ(gSeen[0].slider, int32_t(2.5 * 65536.0));
}

TEST_F(KIV_SUITE(Ruv2UserChanges), SizesOfZeroFromTheHostDivideNothing) {
    // The ratios of the change keep their previous values; the commands run.
    ASSERT_EQ(Notify("207_1", 0, 0), acf::kOk);
    EXPECT_EQ(Commands(), (std::vector<int32_t>{kCmdUpdateParamsUI, kCmdUserChangedParam, kCmdUpdateParamsUI}));
}

TEST_F(KIV_SUITE(Ruv2UserChanges), NullContextsAreRefusedAndNothingRuns) {
    const acf::UID uid = NameUid("207_3");
    EXPECT_EQ(updater->ParamChanged(nullptr, nullptr, nullptr, nullptr, &uid), acf::kENullPointer);
    EXPECT_TRUE(gSeen.empty());
}

TEST_F(KIV_SUITE(Ruv2UserChanges), AChangeWaitingTooLongForTheRenderLockIsDropped) {
    // A render on another thread holds the lock.
    std::promise<void> held, done;
    std::thread render([&] {
        std::lock_guard<std::timed_mutex> lock(GetRenderLock());
        held.set_value();
        done.get_future().wait();
    });
    // Waits until the other thread owns the lock. Otherwise Notify could take it first and the
    // change would be handled.
    held.get_future().wait();
    const auto start = std::chrono::steady_clock::now();
    // A dropped change still reports success to the host. The lock is held throughout this call,
    // so its return shows that the wait gave up by itself.
    EXPECT_EQ(Notify("207_1"), acf::kOk);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
    // Lets the render thread go; join would wait forever without it.
    done.set_value();
    render.join();
    EXPECT_TRUE(gSeen.empty());
}

TEST_F(KIV_SUITE(Ruv2UserChanges), EzModeShowsTheEffectsListAndApplyToTitleMatteOnly) {
    const int32_t ez = 3;
    // Mode 3 applies the list from GetCompactViewIdList, which names the slider alone, so 1 and 2
    // are hidden and 3 stays.
    Set(28500, acf::kType_Integer, &ez, 4);
    ASSERT_EQ(Notify("207_28500"), acf::kOk);
    EXPECT_TRUE(Hidden(1));
    EXPECT_TRUE(Hidden(2));
    EXPECT_FALSE(Hidden(3));
    for (int32_t id : {903, 941, 907, 908, 909, 910, 931, 918, 937, 911, 938}) EXPECT_TRUE(Hidden(id)) << id;
    EXPECT_FALSE(Hidden(906));
    // Back to All: everything shows again, the Drop Shadow members stay
    // hidden while it is off; only changes reach the host.
    const int32_t all = 0;
    Set(28500, acf::kType_Integer, &all, 4);
    // Forgets the calls of the first change, so that the loop at the end sees just those of the
    // second.
    state->ClearCalls();
    // The same parameter is reported twice in a row, so the filter would drop the second report.
    SetChangeRepeatState(3);
    ASSERT_EQ(Notify("207_28500"), acf::kOk);
    for (int32_t id : {1, 2, 3, 903, 941, 906, 918, 911}) EXPECT_FALSE(Hidden(id)) << id;
    EXPECT_TRUE(Hidden(938));
    EXPECT_TRUE(Hidden(912));
    // The slider showed in both modes, so its layout must not be sent again.
    for (const auto& call : state->Calls()) EXPECT_NE(call.layout, NameUid("207_3_layout")) << "unchanged state sent";
}

TEST_F(KIV_SUITE(Ruv2UserChanges), EditedModeHidesParametersAtTheirDefaults) {
    const int32_t edited = 1;
    Set(28500, acf::kType_Integer, &edited, 4);
    const int32_t on = 1;
    // The checkbox defaults to off, so turning it on makes it edited. The popup and slider keep
    // their defaults and are hidden.
    Set(1, acf::kType_Boolean, &on, 4);
    ASSERT_EQ(Notify("207_28500"), acf::kOk);
    EXPECT_FALSE(Hidden(1));
    EXPECT_TRUE(Hidden(2));
    EXPECT_TRUE(Hidden(3));
    EXPECT_TRUE(Hidden(937));
}

TEST_F(KIV_SUITE(Ruv2UserChanges), LockScaleCopiesScaleXAndMultiFilterMidTurnsItsNeighboursOff) {
    const int32_t on = 1;
    Set(920, acf::kType_Boolean, &on, 4);
    const double x = 150.0;
    Set(921, acf::kType_Double, &x, 8);
    ASSERT_EQ(Notify("207_921"), acf::kOk);
    // Starts at a value other than 150, so a copy that never happened shows up.
    double y = 0.0;
    ASSERT_EQ(store->Find(NameUid("207_922"))->GetValue(acf::kType_Double, &y, 8), acf::kOk);
    EXPECT_EQ(y, 150.0);
    for (int32_t id : {906, 908, 910, 909}) Set(id, acf::kType_Boolean, &on, 4);
    SetChangeRepeatState(3);
    ASSERT_EQ(Notify("207_909"), acf::kOk);
    for (int32_t id : {906, 908, 910}) {
        // Starts at -1, so a value that was never read is not mistaken for off.
        int32_t v = -1;
        ASSERT_EQ(store->Find(NameUid("207_" + std::to_string(id)))->GetValue(acf::kType_Boolean, &v, 4), acf::kOk);
        EXPECT_EQ(v, 0) << id;
    }
}

struct DialogUi : kivplat::UiServices {
    std::vector<int> dialogs;
    // Records the dialog and answers with its default item at once, so the test never waits for a
    // user.
    int RunModalDialog(int dialogId, int defaultItem) override {
        dialogs.push_back(dialogId);
        return defaultItem;
    }
};

TEST_F(KIV_SUITE(Ruv2UserChanges), TheModalComponentRunsTheEffectsDialogWithTheHostsValues) {
    acf::IACFClassFactory* factory = nullptr;
    ASSERT_EQ(CreateClassFactory(GetComponentCreator(kComponentModalUI), acf::kIID_IACFClassFactory,
                                 TestHostRegistry::ClassId(0, kComponentModalUI), reinterpret_cast<void**>(&factory)),
              acf::kOk);
    acf::IAVXModalUI* modal = nullptr;
    ASSERT_EQ(factory->CreateInstance(host.Unknown(), nullptr, acf::kIID_IAVXModalUI, reinterpret_cast<void**>(&modal)),
              acf::kOk);
    factory->Release();
    const double amount = 7.0;
    Set(3, acf::kType_Double, &amount, 8);
    DialogUi ui;
    // Declared after ui, so it is destroyed first and never outlives the object it refers to.
    kivplat::ScopedUiServices installed(ui);
    ruv2host::EffectContextSettings settings;
    ruv2host::RenderCall call =
        ruv2host::MakeRenderCall(host.Tracker(), settings, store.get(), {}, HostRef<ruv2host::HostImage>(), 0, 0);
    EXPECT_EQ(modal->RunModal(call.effectContext.Get(), call.framePosition.Get(), call.renderContext.Get()), acf::kOk);
    modal->Release();
    EXPECT_EQ(ui.dialogs, (std::vector<int>{108}));
    ASSERT_EQ(Commands(), (std::vector<int32_t>{kCmdDoDialog}));
    // The modal component copies the host's values before it sends the command: 7.0 arrives as
    // 458752.
    EXPECT_EQ(gSeen[0].slider, 7 * 65536);
}

// An effect that changes its values while it handles an event: the popup to
// its first item, the slider to 3.5, the colour to alpha 0x80, red 0xFF,
// green 0, blue 0x80, the checkbox on.  It marks the event handled.
class EventEffect : public TestEffect {
public:
    EventEffect() {
        effectId = 207;
        paramCount = 6;
    }
    const char* GetCategory() override { return "KIV Test"; }
    int32_t ParamIdOfIndex(int32_t index) override { return index; }
    void BuildControls() override {
        AddControl(0, new AEInputLayerControl(this, 0));
        AddControl(1, new AECheckboxControl(this, 1, "Header", "", false, 1));
        AddControl(2, new AEPopupControl(this, 2, "Mode", "A|B", 2, 2, 2));
        AddControl(3, new AEFixSliderControl(this, 3, "Amount", 3));
        AddControl(4, new AEColorControl(this, 4, "Colour", 4));
        AddControl(5, new AECheckboxControl(this, 5, "Invert", "On", false, 5));
    }
    void DoCommand() override {
        // Other commands go to the shell; the event is dealt with here and not passed on.
        if (GetCommand() != kCmdEvent) return FilterShell::DoCommand();
        ParamDef** p = GetParams();
        p[2]->u.popup.value = 1;
        // 3.5 in 16.16 fixed point: 7 x 32768 = 229376 = 3.5 x 65536.
        p[3]->u.slider.value = 7 << 15;
        p[4]->u.color.alpha = 0x80;
        p[4]->u.color.red = 0xFF;
        p[4]->u.color.green = 0;
        p[4]->u.color.blue = 0x80;
        p[5]->u.value = 1;
        // With handled at 0 the values are still changed but the flag is not set, which is how the
        // unhandled case is made.
        static_cast<EventExtra*>(GetExtra())->outFlags |= handled;
    }
    // Static, so a test can switch it without a pointer to the instance. It has to be put back to
    // 1 afterwards, or later tests would send unhandled events.
    static inline int32_t handled = 1;
};

struct EventFixture : EffectInstanceFixture {
    void SetUp() override { RegisterInstance([] { return new EventEffect(); }, u"KIV Test Effect"); }
    // Takes a suffix rather than an id because the host keeps a colour as separate parameters,
    // such as "4_red".
    ruv2host::TypedValue Value(const std::string& suffix) {
        return store->Find(NameUid("207_" + suffix))->StaticValue();
    }
    void SendEvent(int32_t kind) {
        RUV2NUX_Interface driver(TestHostRegistry::ClassId(0, kComponentEffect), host.Unknown());
        ruv2host::EffectContextSettings settings;
        settings.frameWidth = 64;
        settings.frameHeight = 32;
        ruv2host::RenderCall call =
            ruv2host::MakeRenderCall(host.Tracker(), settings, store.get(), {}, HostRef<ruv2host::HostImage>(), 0, 0);
        EventExtra event;
        event.kind = kind;
        driver.SendEvent(&event, 0.0, call.effectContext.Get(), call.renderContext.Get(), host.Unknown());
    }
};

using KIV_SUITE(Ruv2EventCommand) = EventFixture;

TEST_F(KIV_SUITE(Ruv2EventCommand), AHandledDragWritesTheEffectsValuesBackInHostUnits) {
    SendEvent(kEventDrag);
    EXPECT_EQ(Value("2").Int32(), 0) << "effect menus count from 1, host menus from 0";
    EXPECT_EQ(Value("3").Double(), 3.5);
    EXPECT_EQ(Value("4_red").Double(), 255.0);
    EXPECT_EQ(Value("4_green").Double(), 0.0);
    // Dereferenced because EXPECT_NEAR needs a plain double. The byte 0x80 comes back as 128 on a
    // 0 to 255 scale, with room for rounding.
    EXPECT_NEAR(*Value("4_blue").Double(), 128.0, 1e-9);
    EXPECT_EQ(Value("5").Bool(), true);
}

TEST_F(KIV_SUITE(Ruv2EventCommand), ADrawOrAnUnhandledClickWritesNothing) {
    // Handled is still 1 here, so it is the kind of event that prevents the write. The click below
    // is the reverse: a kind not excluded as a draw is, but left unmarked.
    SendEvent(kEventDraw);
    EventEffect::handled = 0;
    SendEvent(kEventClick);
    EventEffect::handled = 1;
    // The second item, counted from 0: the popup's default. A write-back would have made it 0.
    EXPECT_EQ(Value("2").Int32(), 1);
    EXPECT_EQ(Value("3").Double(), 100.0);  // its default
    EXPECT_EQ(Value("5").Bool(), false);
}

}  // namespace

}  // namespace UserChangesTests
KIV_END_DEPTH
