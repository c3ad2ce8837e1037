// The host adapter against the emulated host: class factory and components,
// parameter names, the definition of an effect's parameters at registration,
// host parameter values, and the render libraries.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "acf/ACF.h"
#include "XPlatform/Toolbox/Handles.h"
#include "host/ComponentFactory.h"
#include "host/HostAdapterTestSupport.h"
#include "host/HostRegistry.h"
#include "shell/HostServices.h"
#include "host/ParamDefinition.h"
#include "shell/ParamHelper.h"
#include "host/RUV2NUXInterface.h"
#include "host/RenderLibraries.h"
#include "hostemu/DefinitionRegistry.h"
#include "hostemu/Host.h"
#include "hostemu/Parameters.h"
#include "shell/controls/AEControl.h"
#include "platform/UiServices.h"
#include "shell/FilterShell.h"

// Tests the layer between the plug-in host and the effects against an emulated host that records
// definitions, refused calls and leaks. Most tests follow one path: a registry of two test effects
// is installed, a driver or component is made for an entry, parameters are defined into a
// Registration, and a store built from the recorded data is read and written through ParamHelper.
// Names tie these steps together, since host UIDs are made from strings such as 207_904. Host
// kind, global data and the spline editing flag are process-wide, so tests reset them. References
// must be given back before ExpectCleanHost looks for leaks.
KIV_BEGIN_DEPTH

namespace HostAdapterTests {
namespace {

using ruv2host::Host;
using ruv2host::LayoutDefinition;
using ruv2host::ParameterDefinition;

// The expected names below spell this number out, as in 207_903, so the two must change together.
constexpr int32_t kEffectId = 207;

// Nothing leaked and no call the strict host refused.
void ExpectCleanHost(const Host& host) {
    // Needs the test's references to be released first. The faults are joined into one string so
    // that a failure prints them together.
    EXPECT_EQ(host.LeakReport(), "");
    std::string faults;
    for (const std::string& f : host.Faults()) faults += f + "\n";
    EXPECT_EQ(faults, "");
}

// A test effect with two inputs and a few parameters of its own: a checkbox
// (id 1), a popup (id 2) and a slider (id 3).
class TwoInputEffect : public TestEffect {
public:
    TwoInputEffect() {
        effectId = kEffectId;
        // The count includes the input layer at index 0, so the three controls of its own have
        // indices 1 to 3.
        paramCount = 4;
    }
    int32_t GetInputCount() override { return inputs; }
    // Ids equal indices, which lets the tests name the checkbox, popup and slider 207_1, 207_2 and
    // 207_3.
    int32_t ParamIdOfIndex(int32_t index) override { return index; }
    const char* GetCategory() override { return "KIV Test"; }
    void BuildControls() override {
        AddControl(0, new AEInputLayerControl(this, 0));
        AddControl(1, new AECheckboxControl(this, 1, "Invert", "On", false, 1));
        AddControl(2, new AEPopupControl(this, 2, "Mode", "A|B", 2, 2, 2));
        AddControl(3, new AEFixSliderControl(this, 3, "Amount", 3));
    }
    int32_t inputs = 2;
};

struct Fixture : ::testing::Test {
    // Host kind and global data outlive a test, so they are cleared before the registry is filled.
    // Entry 0 is the filter and entry 1 the transition variant of the same effect; tests choose
    // between them by index.
    void SetUp() override {
        ResetHostKindForTesting();
        ClearGlobalDataMapForTesting();
        registry.factories.push_back([] { return new TwoInputEffect(); });
        registry.factories.push_back([] {
            auto* e = new TwoInputEffect();
            e->SetVariantFlags(2);  // transition
            return e;
        });
    }
    void TearDown() override { ResetHostKindForTesting(); }

    TestHostRegistry registry;
    // Declared after the registry it refers to, so it is uninstalled before the registry is
    // destroyed.
    ScopedHostRegistry installed{registry};
};

// ---------------------------------------------------------------- class factory and components

using KIV_SUITE(Ruv2ComponentFactory) = Fixture;

TEST_F(KIV_SUITE(Ruv2ComponentFactory), FactoryCreatesEachServedKindWithItsInterfaceId) {
    Host host;
    const int32_t live = CountLiveComponents();
    // Pairs a component kind with the interface it must answer to. The same kind also goes into
    // the class id, from which the registry finds the effect again.
    const struct {
        int32_t kind;
        acf::UID iid;
    } kinds[] = {{kComponentEffect, acf::kIID_IAVXEffect},
                 {kComponentUpdateParams, acf::kIID_IAVXUpdateParams},
                 {kComponentConform, acf::kIID_IAVXConformAVX1},
                 {kComponentOverlay, acf::kIID_IAVXGraphicOverlay},
                 {kComponentModalUI, acf::kIID_IAVXModalUI}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.kind);
        acf::IACFClassFactory* factory = nullptr;
        ASSERT_EQ(CreateClassFactory(GetComponentCreator(k.kind), acf::kIID_IACFClassFactory,
                                     TestHostRegistry::ClassId(0, k.kind), reinterpret_cast<void**>(&factory)),
                  acf::kOk);
        ASSERT_NE(factory, nullptr);
        acf::IACFUnknown* component = nullptr;
        ASSERT_EQ(factory->CreateInstance(host.Unknown(), nullptr, k.iid, reinterpret_cast<void**>(&component)),
                  acf::kOk);
        ASSERT_NE(component, nullptr);
        // Another kind's interface, and the factory's, are refused with a null out pointer.
        void* other = reinterpret_cast<void*>(1);
        EXPECT_EQ(component->QueryInterface(acf::kIID_IACFClassFactory, &other), acf::kENoInterface);
        // The pointer started as a non-null dummy, so this proves that a refusal writes null and
        // does not just leave the variable alone.
        EXPECT_EQ(other, nullptr);
        acf::IACFUnknown* unknown = nullptr;
        EXPECT_EQ(component->QueryInterface(acf::kIID_IACFUnknown, reinterpret_cast<void**>(&unknown)), acf::kOk);
        ASSERT_NE(unknown, nullptr);
        unknown->Release();
        // One for the factory and one for the component. The extra unknown was another reference
        // to the same component and does not count.
        EXPECT_EQ(CountLiveComponents(), live + 2);
        component->Release();
        factory->Release();
        EXPECT_EQ(CountLiveComponents(), live);
    }
    // Kinds run from 1 to 5, so the numbers on either side have no creator.
    EXPECT_EQ(GetComponentCreator(0), nullptr);
    EXPECT_EQ(GetComponentCreator(6), nullptr);
    ExpectCleanHost(host);
}

// Goes through the argument errors of both creation steps and counts live objects after each step,
// so a half-made factory or component left behind by an early return would show.
TEST_F(KIV_SUITE(Ruv2ComponentFactory), RefusalsLeaveNothingAlive) {
    Host host;
    const int32_t live = CountLiveComponents();
    const acf::UID classId = TestHostRegistry::ClassId(0, 1);
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(CreateClassFactory(GetComponentCreator(1), acf::kIID_IAVXEffect, classId, &out), acf::kENoInterface);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(CreateClassFactory(nullptr, acf::kIID_IACFClassFactory, classId, &out), acf::kEInvalidArg);
    // With nowhere to put the result the call must refuse before it makes anything, as the
    // unchanged count below confirms.
    EXPECT_EQ(CreateClassFactory(GetComponentCreator(1), acf::kIID_IACFClassFactory, classId, nullptr),
              acf::kEInvalidArg);
    EXPECT_EQ(CountLiveComponents(), live);

    acf::IACFClassFactory* factory = nullptr;
    ASSERT_EQ(CreateClassFactory(GetComponentCreator(1), acf::kIID_IACFClassFactory, classId,
                                 reinterpret_cast<void**>(&factory)),
              acf::kOk);
    // Aggregation is allowed only for the unknown.
    acf::IACFUnknown* outer = host.Unknown();
    out = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->CreateInstance(host.Unknown(), outer, acf::kIID_IAVXEffect, &out), acf::kEInvalidArg);
    EXPECT_EQ(out, nullptr);
    // A component cannot be made without a host, even when the interface asked for is the right
    // one.
    EXPECT_EQ(factory->CreateInstance(nullptr, nullptr, acf::kIID_IAVXEffect, &out), acf::kEInvalidArg);
    // Just the factory is alive: neither refused CreateInstance left a component.
    EXPECT_EQ(CountLiveComponents(), live + 1);
    factory->Release();
    EXPECT_EQ(CountLiveComponents(), live);
}

// The host's unknown serves as both host and outer object. Asking the inner unknown reaches the
// component's real interfaces, while asking the effect interface goes to the outer object, so the
// two give different answers to the same question.
TEST_F(KIV_SUITE(Ruv2ComponentFactory), AggregatedComponentForwardsToItsOuterObject) {
    Host host;
    acf::IACFClassFactory* factory = nullptr;
    ASSERT_EQ(CreateClassFactory(GetComponentCreator(1), acf::kIID_IACFClassFactory, TestHostRegistry::ClassId(0, 1),
                                 reinterpret_cast<void**>(&factory)),
              acf::kOk);
    acf::IACFUnknown* inner = nullptr;
    // An aggregated component may hand out nothing but its unknown at creation, hence this
    // interface id; the effect interface is asked for afterwards through inner.
    ASSERT_EQ(factory->CreateInstance(host.Unknown(), host.Unknown(), acf::kIID_IACFUnknown,
                                      reinterpret_cast<void**>(&inner)),
              acf::kOk);
    acf::IAVXEffect* effect = nullptr;
    ASSERT_EQ(inner->QueryInterface(acf::kIID_IAVXEffect, reinterpret_cast<void**>(&effect)), acf::kOk);
    // The effect's own QueryInterface goes to the outer object (the host),
    // which has no effect interface.
    void* viaOuter = reinterpret_cast<void*>(1);
    EXPECT_EQ(effect->QueryInterface(acf::kIID_IAVXEffect, &viaOuter), acf::kENoInterface);
    EXPECT_EQ(viaOuter, nullptr);
    inner->Release();  // the reference QueryInterface added on the inner object
    inner->Release();
    factory->Release();
}

// ---------------------------------------------------------------- render libraries

// Message boxes shown during a test.
struct RecordingUi : kivplat::UiServices {
    // Answers at once and keeps title and text, so the test can count how often the user was told.
    kivplat::MessageAnswer ShowMessageBox(const kivplat::MessageBoxRequest& r) override {
        titles.emplace_back(r.title);
        texts.emplace_back(r.text);
        return kivplat::MessageAnswer::Ok;
    }
    void Beep() override {}
    std::vector<std::string> titles, texts;
};

// An output holder whose image reports a component type.
struct FakeLayout final : acf::IAVXLayoutDescriptor {
    // The render path goes by this: 3 sends the frame to the 16-bit library, and the test later
    // sets 1 for the in-process 8-bit path.
    int32_t type = 3;
    acf::Result QueryInterface(const acf::UID&, void** out) override { *out = nullptr; return acf::kENoInterface; }
    // The three fakes live on the test's stack and keep no count, so Release never deletes them.
    // They must outlive the effect that is handed their addresses.
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    int32_t GetColorModel() override { return 4; }
    int32_t GetComponentsPerPixel() override { return 4; }
    acf::Result Reserved5() override { return 0; }
    acf::Result Reserved6() override { return 0; }
    acf::Result Reserved7() override { return 0; }
    // Stays at 16 when the test changes type to 1, so the switch to the in-process path there
    // comes from the component type alone.
    int32_t GetBitsPerComponent(int32_t) override { return 16; }
    acf::Result Reserved9() override { return 0; }
    acf::Result Reserved10() override { return 0; }
    acf::Result Reserved11() override { return 0; }
    acf::Result Reserved12() override { return 0; }
    acf::Result Reserved13() override { return 0; }
    int32_t GetComponentType() override { return type; }
    int32_t GetLayoutCode() override { return 1; }
    acf::Result Reserved16() override { return 0; }
    int32_t GetWholeFrames() override { return 1; }
};
struct FakeImage final : acf::IAVXHostImage {
    // Set by the test before the first render; it is handed out without adding a reference.
    FakeLayout* layout = nullptr;
    acf::Result QueryInterface(const acf::UID&, void** out) override { *out = nullptr; return acf::kENoInterface; }
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    acf::Result Reserved3() override { return 0; }
    int32_t GetWidth() override { return 4; }
    int32_t GetHeight() override { return 4; }
    acf::Result Reserved6() override { return 0; }
    acf::Result Reserved7() override { return 0; }
    int32_t GetFieldLayout() override { return 0; }
    acf::Result Reserved9() override { return 0; }
    acf::Result GetLayoutDescriptor(acf::IAVXLayoutDescriptor** out) override {
        *out = layout;
        return acf::kOk;
    }
    acf::Result Reserved11() override { return 0; }
    int32_t GetDominantField() override { return 1; }
    // Four pixels of four components at two bytes each: 4 x 4 x 2 = 32.
    int32_t GetRowBytes(int32_t) override { return 32; }
    // There is no pixel memory, so the render paths tested with this image have to give up before
    // they touch a pixel.
    void* GetBaseAddress(int32_t, int32_t) override { return nullptr; }
};
struct FakeOutput final : acf::IAVXOutputHolder {
    FakeImage* image = nullptr;
    acf::Result QueryInterface(const acf::UID&, void** out) override { *out = nullptr; return acf::kENoInterface; }
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    acf::Result Reserved3() override { return 0; }
    // Hands out the one image for whatever index and interface is asked for.
    acf::Result GetImage(int32_t, const acf::UID&, const acf::UID&, void** out) override {
        *out = image;
        return acf::kOk;
    }
};

// Sets an environment variable for the life of the object, then puts the earlier value back, or
// removes the variable if there was none. An empty earlier value still counts as set, which is why
// fHad is kept beside fOld.
struct ScopedEnv {
    ScopedEnv(const char* name, const std::string& value) : fName(name) {
        // The old text is copied before setenv runs, because the pointer from getenv need not stay
        // valid after the variable changes.
        if (const char* old = std::getenv(name)) fOld = old, fHad = true;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (fHad) setenv(fName, fOld.c_str(), 1);
        else unsetenv(fName);
    }
    // Kept as a bare pointer and used again in the destructor, so the name must live as long as
    // the object; the test passes a literal.
    const char* fName;
    std::string fOld;
    bool fHad = false;
};

using KIV_SUITE(Ruv2RenderLibraries) = Fixture;

TEST_F(KIV_SUITE(Ruv2RenderLibraries), MissingSixteenBitLibraryIsReportedOnceAndFailsEveryFrame) {
    // Only the settings file is written into this folder, so the library looked for under
    // BitDepthSupport does not exist and loading has to fail.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "kiv_v2_renderlib";
    std::filesystem::create_directories(dir);
    const std::filesystem::path ini = dir / "settings.ini";
    {
        std::ofstream f(ini);
        f << "[Software\\Qorvane, Inc.\\Kivara AVX 7.3]\nBaseDirectory=" << dir.string() << "\n";
    }
    ScopedEnv settings("KIV_SETTINGS", ini.string());
    // The registry gives the name KIV7_16bit.dll; the path takes its stem with the ending .so,
    // below the base directory from the settings.
    EXPECT_EQ(RenderLibraryPath(false), dir.string() + "/BitDepthSupport/KIV7_16bit.so");

    RecordingUi ui;
    // Installed before the first render, since the one message appears during the first frame that
    // needs the library.
    kivplat::ScopedUiServices installedUi(ui);
    Host host;
    FakeLayout layout;
    FakeImage image;
    image.layout = &layout;
    FakeOutput output;
    output.image = &image;

    acf::IACFClassFactory* factory = nullptr;
    ASSERT_EQ(CreateClassFactory(GetComponentCreator(1), acf::kIID_IACFClassFactory, TestHostRegistry::ClassId(0, 1),
                                 reinterpret_cast<void**>(&factory)),
              acf::kOk);
    acf::IAVXEffect* effect = nullptr;
    ASSERT_EQ(factory->CreateInstance(host.Unknown(), nullptr, acf::kIID_IAVXEffect, reinterpret_cast<void**>(&effect)),
              acf::kOk);
    for (int frame = 0; frame < 3; ++frame)
        EXPECT_EQ(effect->Render(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &output), acf::kEFail);
    // Three failed frames, one message: the failed search is remembered, so a long render does not
    // show a box for each frame.
    ASSERT_EQ(ui.texts.size(), 1u);
    EXPECT_EQ(ui.texts[0], "Unable to find 16bit lib: " + dir.string() + "/BitDepthSupport/KIV7_16bit.so \n");
    EXPECT_EQ(Get16BitLibrary(), nullptr);
    // An 8-bit frame goes down the in-process path; with no render context it fails.
    layout.type = 1;
    // The result differs from the kEFail of the library path, which shows that this frame took the
    // other branch.
    EXPECT_EQ(effect->Render(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &output), acf::kEUnexpected);
    EXPECT_EQ(ui.texts.size(), 1u);
    effect->Release();
    factory->Release();
    ExpectCleanHost(host);
}

TEST_F(KIV_SUITE(Ruv2RenderLibraries), GlobalSetupRunsOnceUntilSetdown) {
    Host host;
    // Both calls need a host. The refusals leave the state at 0, which the assertion below
    // requires before the real set-up starts.
    EXPECT_EQ(GlobalSetupAll(nullptr, false), acf::kEInvalidArg);
    EXPECT_EQ(GlobalSetdownAll(nullptr), acf::kEInvalidArg);
    ASSERT_EQ(GetGlobalSetupState(), 0);
    EXPECT_EQ(GlobalSetupAll(host.Unknown(), false), acf::kOk);
    EXPECT_EQ(GetGlobalSetupState(), 1);
    EXPECT_EQ(registry.prepareCalls, 1);
    // Global data are kept by registry index, so both entries have theirs after one set-up call.
    EXPECT_TRUE(HasGlobalData(0));
    EXPECT_TRUE(HasGlobalData(1));
    {
        RegistrationDriver driver(0, host.Unknown());
        EXPECT_TRUE(driver.HasGlobalOutFlag4());  // the test effect's out flags are 4
    }
    // A second set-up (start-up after registration) finds set-up done.
    EXPECT_EQ(GlobalSetupAll(host.Unknown(), true), acf::kOk);
    EXPECT_EQ(GetGlobalSetupState(), 1);
    // Still 1: the second set-up returned kOk without preparing the registry again, although its
    // second argument differs.
    EXPECT_EQ(registry.prepareCalls, 1);
    EXPECT_EQ(GlobalSetdownAll(host.Unknown()), acf::kOk);
    EXPECT_EQ(GetGlobalSetupState(), 0);
    // Set-down drops the data as well as the state. Calling it again, as below, is harmless and
    // also answers kOk.
    EXPECT_FALSE(HasGlobalData(0));
    EXPECT_EQ(GlobalSetdownAll(host.Unknown()), acf::kOk);
    ExpectCleanHost(host);
}

// ---------------------------------------------------------------- names

using KIV_SUITE(Ruv2HostParamNames) = Fixture;

// A parameter's UIDs come from its effect id, its own id and an optional suffix, so these strings
// are a contract: a changed form would no longer match the UIDs made from the same names
// elsewhere.
TEST_F(KIV_SUITE(Ruv2HostParamNames), NamesBecomeTheHostsUids) {
    Host host;
    TwoInputEffect effect;
    acf::UID value{}, layout{};
    ASSERT_TRUE(MakeParamUIDs(&effect, host.Unknown(), 903, &value, &layout));
    EXPECT_EQ(value, NameUid("207_903"));
    EXPECT_EQ(layout, NameUid("207_903_layout"));
    // Null out pointers are skipped, so a caller can ask for the layout alone. A negative id goes
    // into the name as it is, sign included.
    ASSERT_TRUE(MakeParamUIDs(&effect, host.Unknown(), -1, nullptr, &layout));
    EXPECT_EQ(layout, NameUid("207_-1_layout"));
    {
        ParamHelper helper(&effect, host.Unknown(), static_cast<acf::IAVXEffectContext*>(nullptr));
        acf::UID item{};
        ASSERT_TRUE(helper.MakeItemUID(903, 2, &item));
        EXPECT_EQ(item, NameUid("207_903_2"));
        // With a single output there is nothing left to do when it is null, so this call fails
        // where the ones above skip.
        EXPECT_FALSE(helper.MakeItemUID(903, 2, nullptr));
    }
    acf::UID g{}, r{}, b{}, gr{}, rl{}, bl{}, gl{};
    // The first UID, with no suffix, is the colour as a whole; the channels and their layouts add
    // _red, _green or _blue, and then _layout.
    ASSERT_TRUE(MakeColorUIDs(&effect, host.Unknown(), 917, &g, &r, &b, &gr, &rl, &bl, &gl));
    EXPECT_EQ(g, NameUid("207_917"));
    EXPECT_EQ(b, NameUid("207_917_blue"));
    EXPECT_EQ(gl, NameUid("207_917_green_layout"));

    // While the flag is set, point names leave out the effect id, so different effects share them.
    // The value name checked further down keeps its 207_ even then. The flag is global and has to
    // be cleared again before the next ordinary name.
    SetSplineEditingFlag(true);
    acf::UID x{}, y{}, xl{};
    EXPECT_TRUE(MakePointUIDs(&effect, host.Unknown(), 65273857, nullptr, &x, &y, &xl, nullptr));
    EXPECT_TRUE(MakeParamUIDs(&effect, host.Unknown(), 65273857, &value, nullptr));
    SetSplineEditingFlag(false);
    EXPECT_EQ(x, NameUid("65273857_x"));
    EXPECT_EQ(y, NameUid("65273857_y"));
    EXPECT_EQ(xl, NameUid("65273857_x_layout"));
    EXPECT_EQ(value, NameUid("207_65273857"));
    ASSERT_TRUE(MakePointUIDs(&effect, host.Unknown(), 919, nullptr, &x, nullptr, nullptr, nullptr));
    // With the flag cleared, points carry the effect id again.
    EXPECT_EQ(x, NameUid("207_919_x"));

    // Without a shell there is no effect id and without a host no UID, so each of the two is
    // required.
    EXPECT_FALSE(MakeParamUIDs(nullptr, host.Unknown(), 903, &value, nullptr));
    EXPECT_FALSE(MakeParamUIDs(&effect, nullptr, 903, &value, nullptr));
}

TEST(KIV_SUITE(Ruv2KeyInterpolation), InterpolationOfKeyLists) {
    using K = KeyInterpolation;
    // Each key holds an in-coming type, an out-going type and a flag. The list must be reduced to
    // one host interpolation: a single 2 between linear keys makes the whole list a spline, 3 on
    // the out-going side makes it a hold, the unlisted 7 falls back to linear, and an empty list
    // is a spline.
    const struct {
        std::vector<K> keys;
        acf::UID expected;
    } cases[] = {
        {{}, acf::kInterp_Spline},
        {{K{3, 3, false}, K{1, 3, false}}, acf::kInterp_Hold},
        {{K{1, 1, false}, K{2, 1, false}, K{1, 1, false}}, acf::kInterp_Spline},
        {{K{1, 1, false}, K{1, 1, false}}, acf::kInterp_Linear},
        {{K{2, 2, true}}, acf::kInterp_Spline},
        {{K{7, 7, false}}, acf::kInterp_Linear},
        {{K{1, 3, false}}, acf::kInterp_Hold},  // the in-coming type of a hold key is not counted
    };
    for (const auto& c : cases) {
        acf::UID out{};
        EXPECT_EQ(InterpolationForKeys(c.keys.data(), int32_t(c.keys.size()), &out), c.expected);
        // The answer comes back twice, as return value and through the pointer, and both must
        // agree.
        EXPECT_EQ(out, c.expected);
    }
}

// ---------------------------------------------------------------- definition

// The recorded component definition of one registration.
struct Registration {
    // Asks the host's definition factory for an effect definition, names it, then resolves the
    // host's record of it. What a driver defines through definition and factory afterwards appears
    // in data, which the tests read directly.
    explicit Registration(Host& host) : fHost(host) {
        acf::IACFDefinitionFactory* f = nullptr;
        host.Unknown()->QueryInterface(acf::kIID_IACFDefinitionFactory, reinterpret_cast<void**>(&f));
        factory = f;
        f->CreateInstance(acf::kCLSID_EffectDefinition, nullptr, acf::kIID_IAVXEffectDefinition,
                          reinterpret_cast<void**>(&definition));
        definition->InitializeComponent(NameUid("KIV_207_Filter"), acf::kComponentType_Effect, 7, 3,
                                        NameUid("KIV_207_Filter_Class"), u"KIV Test Effect");
        ruv2host::RefCounted* object = nullptr;
        data = host.Registry().ResolveComponent(definition, &object);
    }
    // Tests call Release themselves before ExpectCleanHost, so this is often the second run and
    // must find nothing left to give back.
    ~Registration() { Release(); }
    // Drops the test's own references (the recorded data go with them).
    void Release() {
        acf::ReleaseInterface(definition);
        acf::ReleaseInterface(factory);
        data = nullptr;
    }
    // The top-level layout, or the one below a top-level group, of a name.
    const LayoutDefinition* FindLayout(const std::string& name) const {
        const acf::UID uid = NameUid(name);
        for (const auto& l : data->Layouts()) {
            if (l->Uid() == uid) return l.Get();
            for (const auto& c : l->Children())
                if (c->Uid() == uid) return c.Get();
        }
        return nullptr;
    }
    // A null layout gives an empty list, so a lookup that failed shows up as a mismatch of names
    // and not as a crash.
    std::vector<std::u16string> ChildNames(const LayoutDefinition* l) const {
        std::vector<std::u16string> names;
        if (l)
            for (const auto& c : l->Children()) names.push_back(c->Name());
        return names;
    }

    Host& fHost;
    acf::IACFDefinitionFactory* factory = nullptr;
    acf::IAVXEffectDefinition* definition = nullptr;
    // Belongs to the definition and is null after Release, so FindLayout may be used only before
    // that.
    ruv2host::ComponentDefinitionData* data = nullptr;
};

acf::UID Uid(const std::string& name) { return NameUid(name); }

using KIV_SUITE(Ruv2ParamDef) = Fixture;

TEST_F(KIV_SUITE(Ruv2ParamDef), TwoInputEffectOnNonDsHostGetsFrameworkThenOwnParameters) {
    Host host;  // not a DS host
    Registration reg(host);
    ASSERT_NE(reg.data, nullptr);
    {
        // The inner scope ends the driver, and with it its shell, before the recorded definition
        // is examined: the record must stand on its own.
        RegistrationDriver driver(0, host.Unknown());
        ASSERT_TRUE(driver.HasShell());
        EXPECT_EQ(driver.GetComponentName(), "KIV Blur");  // the effect-name table entry of id 207
        EXPECT_EQ(driver.GetCategoryName(), "KIV Test");
        ASSERT_EQ(driver.DefineParams(host.Unknown(), reg.definition, reg.factory), acf::kOk);
    }

    // Parameters without layout, in order: the four data blobs, the hidden
    // compatibility switch.
    std::vector<acf::UID> hidden;
    // Parameters listed here have a value but no control. The input layer, id 0, is neither in
    // this list nor among the layouts below.
    for (const auto& p : reg.data->Parameters()) hidden.push_back(p->Uid());
    const std::vector<acf::UID> expectedHidden = {Uid("207_944"), Uid("207_950"), Uid("207_28504"), Uid("207_28505"),
                                                  Uid("207_28506")};
    EXPECT_EQ(hidden, expectedHidden);

    // Top-level layouts in order: framework, the effect's own, the two groups.
    std::vector<acf::UID> top;
    // The order is what the user sees in the effect's panel, so it is compared as a whole and not
    // by lookup.
    for (const auto& l : reg.data->Layouts()) top.push_back(l->Uid());
    const std::vector<acf::UID> expectedTop = {
        Uid("207_901_layout"),   Uid("207_947_layout"), Uid("207_943_layout"), Uid("207_28502_layout"),
        Uid("207_28503_layout"), Uid("207_28500_layout"), Uid("207_933_layout"), Uid("207_1_layout"),
        Uid("207_2_layout"),     Uid("207_3_layout"),   Uid("207_934_layout"), Uid("207_935_layout")};
    EXPECT_EQ(top, expectedTop);

    // Data blob attributes.
    const ParameterDefinition* sequence = reg.data->Parameters()[0].Get();
    EXPECT_EQ(sequence->Name(), u"AE Sequence Data");
    EXPECT_EQ(sequence->ValueType(), acf::kType_Data);
    // The blobs start as four zero bytes, not empty, which is the size the value tests read back
    // for 944.
    EXPECT_EQ(sequence->DefaultValue().bytes, std::vector<uint8_t>(4, 0));
    EXPECT_EQ(sequence->ParameterId()->Int32(), 944);
    EXPECT_EQ(sequence->Attributes().Find(acf::kAttr_AuxiliaryMark), nullptr);
    // From the second blob on the auxiliary mark may be present; the sequence data in front of it
    // must not carry one.
    EXPECT_EQ(reg.data->Parameters()[1]->Attributes().Find(acf::kAttr_AuxiliaryMark)->Bool(), true);

    // Popups: items with the control's prefix, the separator without.
    const LayoutDefinition* view = reg.FindLayout("207_28500_layout");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->Kind(), acf::kLayout_Popup);
    EXPECT_EQ(reg.ChildNames(view), (std::vector<std::u16string>{u"View Params: All", u"View Params: Edited",
                                                                 u"View Params: Animated"}));
    // Popup items are numbered from 0, in the UID and in the value alike: the second item is
    // 207_28500_1 with the value 1.
    EXPECT_EQ(view->Children()[1]->Uid(), Uid("207_28500_1"));
    EXPECT_EQ(view->Children()[1]->Attributes().Find(acf::kAttr_DefaultValue)->Int32(), 1);
    EXPECT_EQ(view->Parameter()->Attributes().Find(acf::kAttr_AuxiliaryMark)->Bool(), true);
    const LayoutDefinition* presets = reg.FindLayout("207_943_layout");
    ASSERT_NE(presets, nullptr);
    EXPECT_EQ(reg.ChildNames(presets),
              (std::vector<std::u16string>{u"No Preset", u"Reset To Factory Defaults", u"Reset To Custom Default Preset",
                                           u"Load...", u"Save...", u"--------------------"}));

    // The General Controls group of a two-input filter.
    const LayoutDefinition* general = reg.FindLayout("207_933_layout");
    ASSERT_NE(general, nullptr);
    EXPECT_EQ(general->Attributes().Find(acf::kAttr_Expanded)->Bool(), false);
    std::vector<acf::UID> members;
    for (const auto& c : general->Children()) members.push_back(c->Uid());
    // The members keep the order in which they are defined, which is not the order of their ids:
    // 904 comes before 903.
    EXPECT_EQ(members, (std::vector<acf::UID>{Uid("207_900_layout"), Uid("207_902_layout"), Uid("207_904_layout"),
                                              Uid("207_903_layout"), Uid("207_905_layout"), Uid("207_941_layout")}));
    const LayoutDefinition* background = general->Children()[0].Get();
    EXPECT_EQ(reg.ChildNames(background), (std::vector<std::u16string>{u"Background: None", u"Background: Filter Layer",
                                                                       u"Background: 1st Below"}));
    // The default is a zero-based item number, so 2 is the third entry, 1st Below.
    EXPECT_EQ(background->Parameter()->DefaultValue().Int32(), 2);
    const LayoutDefinition* opacity = general->Children()[2].Get();
    EXPECT_EQ(opacity->Kind(), acf::kLayout_Slider);
    EXPECT_EQ(opacity->Attributes().Find(acf::kAttr_SliderLayoutMark)->Bool(), true);
    const ParameterDefinition* opacityValue = opacity->Parameter();
    // The animatable flag and the limits sit on the parameter, while the slider mark sits on the
    // layout that shows it.
    EXPECT_TRUE(opacityValue->Animatable());
    EXPECT_EQ(opacityValue->Attributes().Find(acf::kAttr_Maximum)->Double(), 100.0);
    EXPECT_EQ(opacityValue->Attributes().Find(acf::kAttr_Increment)->Double(), 0.1);
    EXPECT_EQ(opacityValue->DefaultValue().Double(), 100.0);
    EXPECT_EQ(reg.ChildNames(general->Children()[4].Get()),
              (std::vector<std::u16string>{u"Fields: Speed Optimized", u"Fields: Quality Optimized",
                                           u"Fields: Motion Detect", u"Fields: Progressive Input"}));
    EXPECT_EQ(reg.ChildNames(general->Children()[5].Get()),
              (std::vector<std::u16string>{u"Chan: All", u"Chan: Red", u"Chan: Green", u"Chan: Blue", u"Chan: Alpha"}));

    // The effect's own popup; the Geometrics group's Apply Order popup.
    EXPECT_EQ(reg.ChildNames(reg.FindLayout("207_2_layout")), (std::vector<std::u16string>{u"Mode: A", u"Mode: B"}));
    // This popup lies inside one of the two closing groups; FindLayout reaches it because it also
    // looks one level down.
    const LayoutDefinition* order = reg.FindLayout("207_28501_layout");
    ASSERT_NE(order, nullptr);
    EXPECT_EQ(reg.ChildNames(order),
              (std::vector<std::u16string>{u"Geometrics: Pre-Apply", u"Geometrics: Post-Apply"}));
    // 0 is Pre-Apply, in line with the test registry, whose GeometricsPreApplyByDefault answers
    // true.
    EXPECT_EQ(order->Parameter()->DefaultValue().Int32(), 0);
    // Colour and point groups are named without the _layout ending, unlike the layouts of single
    // parameters.
    const LayoutDefinition* shadowColour = reg.FindLayout("207_917");
    ASSERT_NE(shadowColour, nullptr);
    EXPECT_EQ(shadowColour->Kind(), acf::kLayout_ColorGroup);
    EXPECT_EQ(reg.ChildNames(shadowColour), (std::vector<std::u16string>{u"Red", u"Green", u"Blue"}));
    // Colour channels are stored on the host's scale of 0 to 255. ParamHelper divides by 255, so
    // the same default reads as 16 / 255 in the value tests.
    EXPECT_DOUBLE_EQ(*shadowColour->Children()[0]->Parameter()->DefaultValue().Double(), 16.0);
    const LayoutDefinition* position = reg.FindLayout("207_919");
    ASSERT_NE(position, nullptr);
    EXPECT_EQ(reg.ChildNames(position), (std::vector<std::u16string>{u"X Point", u"Y Point"}));
    EXPECT_EQ(position->Children()[0]->Parameter()->Attributes().Find(acf::kAttr_Minimum)->Double(), -999.0);
    // The recorded data go with this call, so the pointers taken from them above must not be used
    // after it.
    reg.Release();
    ExpectCleanHost(host);
}

TEST_F(KIV_SUITE(Ruv2ParamDef), DsHostGetsShortItemsAndShownCompatibilitySwitch) {
    ruv2host::AppInfoSettings app;
    Host host(app);
    // The name has to be set before anything asks for the host kind, because the first answer is
    // kept for the process.
    host.SetApplicationName("Rizu Sicore");
    Registration reg(host);
    {
        RegistrationDriver driver(1, host.Unknown());  // the transition entry
        // The registry's entry 1 differs from entry 0 by its variant flag alone, yet gets another
        // category and a name with an ending.
        EXPECT_EQ(driver.GetCategoryName(), "KIV Obsolete");
        EXPECT_EQ(driver.GetComponentName(), "KIV Blur TR OBS");
        ASSERT_EQ(driver.DefineParams(host.Unknown(), reg.definition, reg.factory), acf::kOk);
    }
    EXPECT_TRUE(IsSicoreHost(host.Unknown()));
    // The prefix View Params: is left out on this host; compare the same popup in the test above.
    EXPECT_EQ(reg.ChildNames(reg.FindLayout("207_28500_layout")),
              (std::vector<std::u16string>{u"All", u"Edited", u"Animated"}));
    // The same parameter is defined without a layout on the other host, where it appears in the
    // hidden list.
    EXPECT_NE(reg.FindLayout("207_28506_layout"), nullptr);
    // Preset steps are hidden on a DS host.
    EXPECT_EQ(reg.FindLayout("207_28502_layout"), nullptr);
    // A transition has no Background; its field menu offers two items.
    const LayoutDefinition* general = reg.FindLayout("207_933_layout");
    ASSERT_NE(general, nullptr);
    // The first place in the group belongs to Background for a filter; here it is taken by 902.
    EXPECT_EQ(general->Children()[0]->Uid(), Uid("207_902_layout"));
    EXPECT_EQ(reg.ChildNames(reg.FindLayout("207_905_layout")),
              (std::vector<std::u16string>{u"Speed Optimized", u"Quality Optimized"}));
    EXPECT_EQ(reg.FindLayout("207_917")->Kind(), acf::kLayout_ColorGroupSicore);
    reg.Release();
    ExpectCleanHost(host);
}

// Defines hand-made records on a registration driver.
struct RecordDefinition {
    // Sets up the driver by hand, as registration would, so that single records can be defined
    // without the framework's parameters around them. The three pointers are lent by host and reg.
    RecordDefinition(Host& h, int32_t index = 0) : host(h), reg(h), driver(index, h.Unknown()) {
        RUV2NUX_Interface& d = driver.Driver();
        d.mHost = host.Unknown();
        d.mParamDefiner = reg.definition;
        d.mParamDefList = reg.factory;
        FilterShell* shell = d.GetShell();
        // DefineEffectParam looks up each record's index by id. Only 100 to 103 are known here;
        // another id is answered with 512.
        for (int32_t i = 0; i < 4; ++i) shell->fParamIdToIndex.Add(100 + i, i);
    }
    ~RecordDefinition() {
        RUV2NUX_Interface& d = driver.Driver();
        // A test may end with a group still open, and that reference is the driver's to give back.
        // The lent pointers are cleared so that the driver does not go on using what belongs to
        // reg.
        acf::ReleaseInterface(d.mOpenGroup);
        d.mHost = nullptr;
        d.mParamDefiner = nullptr;
        d.mParamDefList = nullptr;
    }
    // Takes the record by value, so a test can change one field and define the same record again.
    int32_t Define(ParamDef record) { return driver.Driver().DefineEffectParam(&record); }

    Host& host;
    Registration reg;
    // Last member, so it is destroyed first, while the registration and the host it worked with
    // still exist.
    RegistrationDriver driver;
};

ParamDef Record(int32_t id, int32_t type, const char* name) {
    ParamDef r;
    r.paramId = id;
    r.paramType = type;
    // Names longer than the record's field are cut and still end in a zero.
    std::snprintf(r.name, sizeof r.name, "%s", name);
    return r;
}

TEST_F(KIV_SUITE(Ruv2ParamDef), RecordsBecomeHostDefinitionsWithExactValues) {
    Host host;
    RecordDefinition def(host);

    ParamDef point = Record(100, kParamTypePoint, "Centre");
    // Point defaults are percentages in 16.16 fixed point: 0 is the left edge and 100 x 65536 the
    // bottom edge, and the host counts from -500 to 500 around the centre.
    point.u.point.defaultX = 0;
    point.u.point.defaultY = 100 * 65536;
    ASSERT_EQ(def.Define(point), 0);
    const LayoutDefinition* centre = def.reg.FindLayout("207_100");
    ASSERT_NE(centre, nullptr);
    EXPECT_EQ(*centre->Children()[0]->Parameter()->DefaultValue().Double(), -500.0);
    // The value stops about 0.0000224 short of 500, and the 50 % case below is half of that short
    // of 0. The comparison is exact, so the conversion must keep its precise scale factor.
    EXPECT_EQ(*centre->Children()[1]->Parameter()->DefaultValue().Double(), 499.9999776482582);
    point.paramId = 101;
    point.u.point.defaultX = 50 * 65536;
    ASSERT_EQ(def.Define(point), 0);
    EXPECT_EQ(*def.reg.FindLayout("207_101")->Children()[0]->Parameter()->DefaultValue().Double(),
              -0.000011175870895385742);

    const struct {
        int16_t precision;
        double increment;
    } increments[] = {{0, 1.0}, {2, 0.01}, {5, 0.0}, {6, 0.00001}, {9, 0.0}};
    for (const auto& c : increments) {
        ParamDef slider = Record(102, kParamTypeFixSlider, "Amount");
        slider.u.slider.sliderMax = 10 << 16;
        // In 16.16 fixed point 3 << 15 is 98304, and 98304 / 65536 = 1.5; the maximum 10 << 16 is
        // 10.0.
        slider.u.slider.defaultValue = 3 << 15;
        slider.u.slider.precision = c.precision;
        // A host and definition of its own for each precision, so that id 102 is not defined
        // several times in one record.
        Host other;
        RecordDefinition d2(other);
        ASSERT_EQ(d2.Define(slider), 0);
        const LayoutDefinition* l = d2.reg.FindLayout("207_102_layout");
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(l->Parameter()->Attributes().Find(acf::kAttr_Increment)->Double(), c.increment) << c.precision;
        EXPECT_EQ(l->Parameter()->DefaultValue().Double(), 1.5);
        EXPECT_EQ(l->Parameter()->Attributes().Find(acf::kAttr_Maximum)->Double(), 10.0);
    }
    // An id without an index answers 512 and defines nothing.
    EXPECT_EQ(def.Define(Record(999, kParamTypeCheckbox, "Lost")), 512);
    EXPECT_EQ(def.reg.FindLayout("207_999_layout"), nullptr);
}

TEST_F(KIV_SUITE(Ruv2ParamDef), PopupAndLayerRecords) {
    // The announced count decides how the item text is split. With four items and a count of 3 the
    // last one takes the rest, C|D; with two items and a count of 3 the list ends after A. The
    // item (- becomes the dashed line and gets no prefix.
    const struct {
        const char* items;
        int16_t count;
        std::vector<std::u16string> expected;
    } cases[] = {
        {"A|(-|C", 3, {u"Mode: A", u"--------------------", u"Mode: C"}},
        {"A|B|C|D", 3, {u"Mode: A", u"Mode: B", u"Mode: C|D"}},
        {"A|B", 3, {u"Mode: A"}},  // no separator before the last announced item
    };
    for (const auto& c : cases) {
        Host host;
        RecordDefinition def(host);
        ParamDef popup = Record(100, kParamTypePopup, "Mode");
        popup.u.popup.items = c.items;
        popup.u.popup.itemCount = c.count;
        // Records count popup items from 1 and the host from 0, so default 2 is stored as 1. With
        // the item list of the third case that number is kept although one item was made.
        popup.u.popup.defaultItem = 2;
        ASSERT_EQ(def.Define(popup), 0);
        const LayoutDefinition* l = def.reg.FindLayout("207_100_layout");
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(def.reg.ChildNames(l), c.expected) << c.items;
        EXPECT_EQ(l->Parameter()->DefaultValue().Int32(), 1);
        EXPECT_FALSE(l->Parameter()->Animatable());
    }
    // A layer record with default -1 on a two-input transition.
    Host host;
    // Index 1 is the transition, whose two inputs are offered as Outgoing and Incoming in place of
    // layer names.
    RecordDefinition def(host, 1);
    ParamDef layer = Record(100, kParamTypeLayer, "Layer");
    layer.u.layer.defaultLayer = -1;
    ASSERT_EQ(def.Define(layer), 0);
    const LayoutDefinition* l = def.reg.FindLayout("207_100_layout");
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(def.reg.ChildNames(l),
              (std::vector<std::u16string>{u"Layer: None", u"Layer: Outgoing", u"Layer: Incoming"}));
    // The special default -1 resolves to item 1, the outgoing picture, not to None.
    EXPECT_EQ(l->Parameter()->DefaultValue().Int32(), 1);
}

TEST_F(KIV_SUITE(Ruv2ParamDef), ButtonsHiddenRecordsAndNestedGroups) {
    Host host;
    RecordDefinition def(host);
    ParamDef button = Record(100, kParamTypeButton, "Press");
    // Set on purpose to show that it is ignored: a button uses a checkbox layout but must start
    // unpressed.
    button.u.checkbox.defaultValue = 1;
    ASSERT_EQ(def.Define(button), 0);
    const LayoutDefinition* b = def.reg.FindLayout("207_100_layout");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->Kind(), acf::kLayout_Checkbox);
    EXPECT_EQ(b->Parameter()->DefaultValue().Bool(), false);

    ParamDef hidden = Record(101, kParamTypeCheckbox, "Hidden");
    // This flag keeps the value and drops the control: the parameter is added without a layout.
    hidden.uiFlags = 0x8;
    ASSERT_EQ(def.Define(hidden), 0);
    EXPECT_EQ(def.reg.FindLayout("207_101_layout"), nullptr);
    ASSERT_FALSE(def.reg.data->Parameters().empty());
    EXPECT_EQ(def.reg.data->Parameters().back()->Uid(), Uid("207_101"));

    // Start, start, end, end: one group, added once at the second end, with
    // the inner group's members in it.
    const size_t before = def.reg.data->Layouts().size();
    ASSERT_EQ(def.Define(Record(102, kParamTypeGroupStart, "Outer")), 0);
    // Nesting is only counted: the inner start makes no group of its own, and its name and id are
    // lost.
    ASSERT_EQ(def.Define(Record(103, kParamTypeGroupStart, "Inner")), 0);
    ParamDef member = Record(101, kParamTypeCheckbox, "Member");
    ASSERT_EQ(def.Define(member), 0);
    ASSERT_EQ(def.Define(Record(102, kParamTypeGroupEnd, "")), 0);
    // The first end closes the inner level, so nothing is added yet. A group is handed over just
    // when the count is back at zero.
    EXPECT_EQ(def.reg.data->Layouts().size(), before);
    ASSERT_EQ(def.Define(Record(102, kParamTypeGroupEnd, "")), 0);
    ASSERT_EQ(def.reg.data->Layouts().size(), before + 1);
    const LayoutDefinition* group = def.reg.data->Layouts().back().Get();
    EXPECT_EQ(group->Uid(), Uid("207_102_layout"));
    // The member defined after the inner start lands directly in the outer group.
    EXPECT_EQ(group->Children().size(), 1u);
    // An unmatched end does nothing.
    ASSERT_EQ(def.Define(Record(102, kParamTypeGroupEnd, "")), 0);
    EXPECT_EQ(def.reg.data->Layouts().size(), before + 1);
}

// A driver made from a class id, as for a running instance, builds a shell for a moment, takes its
// parameter records and lets it go. It must not define anything with the host.
TEST_F(KIV_SUITE(Ruv2ParamDef), InstanceDriverStoresRecordsAndDefinesNothing) {
    Host host;
    RUV2NUX_Interface driver(TestHostRegistry::ClassId(0, 1), host.Unknown());
    EXPECT_EQ(driver.GetShell(), nullptr);
    EXPECT_EQ(driver.mConstructKind, 2);
    ASSERT_EQ(driver.mParamCount, 4);
    std::string name;
    // Names come from what the driver itself keeps, since GetShell is null here. 920 exists as a
    // checkbox, yet has no name to give.
    EXPECT_TRUE(driver.GetParamName(919, name));
    EXPECT_EQ(name, "Position");
    EXPECT_FALSE(driver.GetParamName(920, name));
    // Parameter set-up filled the records of the visible controls.
    int stored = 0;
    for (int32_t i = 0; i < driver.mParamCount; ++i) stored += driver.mParams[i] != nullptr;
    // Checkbox, popup and slider give three records; the input layer may or may not add a fourth.
    EXPECT_GE(stored, 3);
    EXPECT_EQ(host.Registry().ParameterCount(), 0u);
    ExpectCleanHost(host);
}

// A driver made from a blueprint starts as a constructed driver of the same
// component does: the same variant, inputs and parameter records, no shell.
TEST_F(KIV_SUITE(Ruv2ParamDef), BlueprintDriverStartsAsAConstructedDriver) {
    Host host;
    for (int32_t index : {0, 1}) {  // the filter and the transition
        SCOPED_TRACE(index);
        const acf::UID classId = TestHostRegistry::ClassId(index, 1);
        RUV2NUX_Interface built(classId, host.Unknown());
        // The blueprint is taken from a driver that was built the long way, and the copy is then
        // made from it without that work.
        const auto blueprint = built.MakeBlueprint();
        ASSERT_NE(blueprint, nullptr);
        RUV2NUX_Interface copy(classId, host.Unknown(), *blueprint);
        RUV2NUX_Interface again(classId, host.Unknown());
        // again is a third driver built the long way. It shows that differences from built would
        // not simply be normal variation between two constructions.
        for (const RUV2NUX_Interface* d : {&copy, &again}) {
            EXPECT_EQ(d->GetShell(), nullptr);
            EXPECT_EQ(d->mConstructKind, 2);
            EXPECT_EQ(d->mFilterCode, built.mFilterCode);
            EXPECT_EQ(d->mIsRealTime, built.mIsRealTime);
            EXPECT_EQ(d->mIsStaticRealTime, built.mIsStaticRealTime);
            EXPECT_EQ(d->mHasTitleMatte, built.mHasTitleMatte);
            EXPECT_EQ(d->mHasLayerOpacity, built.mHasLayerOpacity);
            EXPECT_EQ(d->mHasBackground, built.mHasBackground);
            EXPECT_EQ(d->mHasFieldRendering, built.mHasFieldRendering);
            EXPECT_EQ(d->mSequenceData, nullptr);
            ASSERT_EQ(d->mParamCount, built.mParamCount);
            int32_t records = 0;
            for (int32_t i = 0; i < built.mParamCount; ++i) {
                // Unused slots must match too, because the records are found by index.
                ASSERT_EQ(d->mParams[i] != nullptr, built.mParams[i] != nullptr) << i;
                if (!built.mParams[i]) continue;
                ++records;
                // Label and item texts are the defining shell's (gone now).
                ParamDef a = *d->mParams[i];
                ParamDef b = *built.mParams[i];
                // The texts are pointers into a shell that no longer exists. They are cleared in
                // local copies before the comparison, as the addresses could differ and must not
                // be followed.
                ForgetRecordTexts(a);
                ForgetRecordTexts(b);
                EXPECT_EQ(a.paramId, b.paramId) << i;
                EXPECT_EQ(a.paramType, b.paramType) << i;
                EXPECT_EQ(a.flags, b.flags) << i;
                EXPECT_EQ(a.uiFlags, b.uiFlags) << i;
                EXPECT_EQ(std::memcmp(a.name, b.name, sizeof a.name), 0) << i;
                // Compares the union byte by byte, whichever member is in use, so unused bytes
                // must be equal as well. This needs records that start out in the same state.
                EXPECT_EQ(std::memcmp(&a.u, &b.u, sizeof a.u), 0) << i;
                // Each driver owns its records.
                EXPECT_NE(d->mParams[i], built.mParams[i]) << i;
            }
            EXPECT_GE(records, 3);
        }
        // The blueprint's driver of the transition is a transition's.
        EXPECT_EQ(copy.mHasBackground, index == 0);
    }
    // An index driver keeps its shell: it is no blueprint.
    RUV2NUX_Interface indexDriver(0, host.Unknown());
    // The other drivers answer null to GetShell; this one does not, and a driver with a live shell
    // gives no blueprint.
    EXPECT_EQ(indexDriver.MakeBlueprint(), nullptr);
    ExpectCleanHost(host);
}

TEST_F(KIV_SUITE(Ruv2ParamDef), SplinePointsAreSharedAcrossEffects) {
    Host host;
    Registration reg(host);
    RegistrationDriver driver(0, host.Unknown());
    {
        ParamHelper helper(driver.Driver().GetShell(), host.Unknown(), reg.definition, reg.factory);
        DefineSplineParams(&driver.Driver(), helper);
    }
    // DefineSplineParams needs the flag to make the short names and must clear it again, or later
    // names of ordinary points would lose their effect id.
    EXPECT_FALSE(GetSplineEditingFlag());
    const LayoutDefinition* group = reg.FindLayout("207_-1_layout");
    ASSERT_NE(group, nullptr);
    // 40 points with three entries each. Child 119 is 39 x 3 + 2, the last entry of point 39, and
    // its id is 234 = 39 x 6 above that of point 0, so ids advance by 6 per point.
    ASSERT_EQ(group->Children().size(), 120u);
    EXPECT_EQ(group->Children()[0]->Uid(), Uid("65273857"));
    EXPECT_EQ(group->Children()[0]->Name(), u"Custom Spline Point 0 Center");
    EXPECT_EQ(group->Children()[119]->Uid(), Uid(std::to_string(65273861 + 234)));
    EXPECT_EQ(group->Children()[119]->Name(), u"Custom Spline Point 39 Next");
    // The points are found under their bare ids, while the group around them still carries the
    // effect's 207.
    EXPECT_EQ(reg.FindLayout("207_65273857"), nullptr);
}

// ---------------------------------------------------------------- values

// An effect context over the emulated host's parameter store.
class StoreContext final : public acf::IAVXEffectContext {
public:
    // Keeps a reference to the store, so the store must outlive the context and the helpers that
    // use it.
    explicit StoreContext(ruv2host::ParameterStore& store) : fStore(store) {}
    acf::Result QueryInterface(const acf::UID&, void** out) override { *out = nullptr; return acf::kENoInterface; }
    uint32_t AddRef() override { return ++refs; }
    // Never deletes, because the tests keep the context on the stack. The count starts at 0 and
    // must be back there once the helpers are gone.
    uint32_t Release() override { return --refs; }
    acf::Result Reserved3() override { return 0; }
    int32_t GetImageWidth() override { return 720; }
    int32_t GetImageHeight() override { return 480; }
    int32_t GetFrameWidth() override { return 720; }
    int32_t GetFrameHeight() override { return 480; }
    double GetPictureAspect() override { return 1.0; }
    int32_t GetDuration() override { return 100; }
    acf::Result Reserved10() override { return 0; }
    int32_t GetInputCount() override { return 2; }
    // There are no pictures behind this context; the tests need its parameters only, so clips and
    // field format answer with a failure.
    acf::Result GetInputClip(int32_t, const acf::UID&, const acf::UID&, void** out) override {
        *out = nullptr;
        return acf::kEFail;
    }
    acf::Result Reserved13() override { return 0; }
    acf::Result Reserved14() override { return 0; }
    acf::Result Reserved15() override { return 0; }
    acf::Result Reserved16() override { return 0; }
    acf::Result GetFieldFormat(acf::IAVXFieldFormat** out) override {
        *out = nullptr;
        return acf::kEFail;
    }
    acf::Result GetParameter(const acf::UID& uid, const acf::UID& iid, void** out) override {
        return fStore.GetParameter(uid, iid, out);
    }
    acf::Result CopyParameter(const acf::UID& from, const acf::UID& to) override {
        return fStore.CopyParameter(from, to);
    }
    double GetFrameRate() override { return 29.97; }
    acf::Result Reserved21() override { return 0; }
    int32_t GetInputOrder() override { return 2; }
    int32_t ReportProgress(int32_t, int32_t, int32_t) override { return 0; }
    int refs = 0;

private:
    ruv2host::ParameterStore& fStore;
};

// The debug sink is a plain function without state of its own, so the texts go into this list,
// which the test clears before use.
std::vector<std::string> gDebugTexts;
void RecordDebug(const char* text) { gDebugTexts.emplace_back(text); }

using KIV_SUITE(Ruv2HostParamValues) = Fixture;

TEST_F(KIV_SUITE(Ruv2HostParamValues), ValuesInHostAndEffectUnits) {
    Host host;
    Registration reg(host);
    RegistrationDriver driver(0, host.Unknown());
    ASSERT_EQ(driver.DefineParams(host.Unknown(), reg.definition, reg.factory), acf::kOk);
    // A store is made from the definitions recorded up to this point, so the parameters have to be
    // defined first.
    std::unique_ptr<ruv2host::ParameterStore> store = host.NewParameterStore(*reg.data);
    StoreContext context(*store);
    FilterShell* shell = driver.Driver().GetShell();
    {
        ParamHelper h(shell, host.Unknown(), &context);
        // Defaults as the effect sees them.
        HostColor colour;
        h.GetColorValue(colour, 917, 0.0);
        EXPECT_DOUBLE_EQ(colour.red, 16.0 / 255.0);
        EXPECT_TRUE(h.IsCheckboxPressed(920));
        EXPECT_EQ(h.GetIntValue(943), 0);
        EXPECT_EQ(h.GetDoubleSliderValue(904, 3.0), 100.0);
        // Unknown names read as nothing, with the debug text.
        DebugSink previous = SetDebugSink(&RecordDebug);
        gDebugTexts.clear();
        EXPECT_FALSE(h.IsCheckboxPressed(12345));
        EXPECT_EQ(h.GetIntValue(12345), 0);
        // A negative time has no meaning for the read, so it falls back to time 0, says so in the
        // debug text and still returns the value.
        EXPECT_EQ(h.GetDoubleSliderValue(904, -1.0), 100.0);
        // Put back before the comparison, so that later output does not end up in the list.
        SetDebugSink(previous);
        EXPECT_EQ(gDebugTexts, (std::vector<std::string>{
                                   "AssertNotReached in IsCheckboxPressed\n", "AssertNotReached  Line 2794 ParamHelper\n",
                                   "**GetDoubleSliderValue  mRenderContext == NULL using time 0 "}));

        // Points: thousandths of the frame around its centre.
        HostPoint p{0.25, -0.125};
        EXPECT_EQ(h.SetPointValue(919, p, 0.0, false, false), acf::kOk);
        // SetPointValue converts the caller's own point in place: 0.25 of the frame becomes 250
        // host units. A caller that needs the fraction afterwards must keep a copy.
        EXPECT_EQ(p.x, 250.0);
        HostPoint read;
        h.GetPointValue(read, 919, 0.0);
        EXPECT_EQ(read.x, 0.25);
        EXPECT_EQ(read.y, -0.125);

        // Colours: a red change within 0.001 host units is not written.
        HostColor c{16.0005 / 255.0, 20.0 / 255.0, 16.0 / 255.0};
        EXPECT_EQ(h.SetColorValue(917, c), acf::kOk);
        HostColor back;
        h.GetColorValue(back, 917, 0.0);
        EXPECT_DOUBLE_EQ(back.red * 255.0, 16.0);
        // Each channel is judged by itself: red differs by 0.0005 and stays at 16, while green
        // moves from 16 to 20 in the same call.
        EXPECT_DOUBLE_EQ(back.green * 255.0, 20.0);

        EXPECT_EQ(h.SetCheckbox(902, true), acf::kOk);
        EXPECT_TRUE(h.IsCheckboxPressed(902));
        EXPECT_EQ(h.SetIntValue(941, 3), acf::kOk);
        EXPECT_EQ(h.GetIntValue(941), 3);

        // Blobs.
        EXPECT_EQ(h.GetArbitraryDataSize(944), 4u);
        const uint8_t bytes[6] = {1, 2, 3, 4, 5, 6};
        // The size follows the data: the blob grows from its default four bytes to six.
        EXPECT_EQ(h.SetArbitraryData(944, bytes, 6), acf::kOk);
        Handle blob = h.GetArbitraryData(944);
        ASSERT_NE(blob, nullptr);
        EXPECT_EQ(GetHandleSize(blob), 6);
        EXPECT_EQ(std::memcmp(blob->data, bytes, 6), 0);
        // GetArbitraryData hands over a handle that the caller has to dispose of.
        DisposeHandle(blob);
        // Writing a null handle does not leave the blob empty but returns it to four bytes.
        EXPECT_EQ(h.SetArbitraryDataHandle(944, nullptr), acf::kOk);
        EXPECT_EQ(h.GetArbitraryDataSize(944), 4u);

        // A write to an unknown id reports an error, unlike the reads above, which answer with
        // zero values.
        EXPECT_EQ(h.SetIntValue(12345, 1), acf::kEUnexpected);

        acf::UID type{};
        EXPECT_EQ(h.GetValueTypeID(type, 904), acf::kType_Double);
        // Colours and points have no single host value; the helper recognises them by the parts
        // they are made of and reports a type for the whole.
        EXPECT_EQ(h.GetValueTypeID(type, 917), acf::kType_Color);
        EXPECT_EQ(h.GetValueTypeID(type, 919), acf::kType_Point);
        EXPECT_FALSE(h.HasKeyframes(902, kParamTypeCheckbox));
        EXPECT_FALSE(h.HasKeyframes(904, kParamTypeFixSlider));
        // An unknown id is answered with true, so this call cannot be used to find out whether a
        // parameter exists.
        EXPECT_TRUE(h.HasKeyframes(12345, kParamTypeFixSlider));
    }
    // The helper in the closed scope has given back its references to the context.
    EXPECT_EQ(context.refs, 0);
    reg.Release();
    ExpectCleanHost(host);
}

TEST_F(KIV_SUITE(Ruv2HostParamValues), KeyFrameAwareWritesKeepTheParametersType) {
    Host host;
    Registration reg(host);
    RegistrationDriver driver(0, host.Unknown());
    FilterShell* shell = driver.Driver().GetShell();
    {
        ParamHelper def(shell, host.Unknown(), reg.definition, reg.factory);
        // Just these two parameters are defined, without the framework's, so the store holds one
        // integer and one double slider.
        ASSERT_EQ(def.DefineIntSlider(500, u"Count", 0, 0, 40, 3, nullptr), acf::kOk);
        ASSERT_EQ(def.DefineSlider(501, u"Level", 0, 0.0, 10.0, 0.1, 1.0, nullptr), acf::kOk);
    }
    std::unique_ptr<ruv2host::ParameterStore> store = host.NewParameterStore(*reg.data);
    StoreContext context(*store);
    ParamHelper h(shell, host.Unknown(), &context);
    // An integer slider written through the double setter takes the rounded
    // value as an integer.
    EXPECT_EQ(h.SetDoubleValueAtTime(500, 6.6, 0.0), acf::kOk);
    EXPECT_EQ(h.GetIntSliderValue(500, 0.0), 7);
    EXPECT_EQ(h.SetDoubleValue(500, 2.2), acf::kOk);
    EXPECT_EQ(h.GetIntSliderValue(500, 0.0), 2);
    EXPECT_EQ(h.SetIntSliderValue(500, 9), acf::kOk);
    // A static value is the same at any time, so frame 5 reads the 9 written without a time.
    EXPECT_EQ(h.GetIntSliderValue(500, 5.0), 9);

    // Keys: a write 0.05 frames from a key changes that key; 0.2 frames from
    // the nearest key of an animated parameter adds one.
    SetNaturalOrderSicore102Answer(0);
    acf::IAVXAnimateableParameter* raw = nullptr;
    ASSERT_TRUE(h.GetParameter(501, &raw));
    acf::IAVXKeyFrames* keys = nullptr;
    ASSERT_EQ(raw->QueryInterface(acf::kIID_IAVXKeyFrames, reinterpret_cast<void**>(&keys)), acf::kOk);
    double v = 2.0;
    // Added directly through the key frame interface, so the parameter is already animated when
    // the helper's timed writes begin.
    ASSERT_EQ(keys->AddKey(10.0, acf::kType_Double, &v, 8), acf::kOk);
    EXPECT_EQ(h.SetDoubleValueAtTime(501, 4.0, 10.05), acf::kOk);
    EXPECT_EQ(keys->GetKeyCount(), 1u);
    // The key keeps its own time: the value written at 10.05 is read back at 10.
    EXPECT_EQ(h.GetDoubleSliderValue(501, 10.0), 4.0);
    EXPECT_EQ(h.SetDoubleValueAtTime(501, 5.0, 10.2), acf::kOk);
    // 10.2 is too far from the key at 10 to count as the same frame, so a second key appears.
    EXPECT_EQ(keys->GetKeyCount(), 2u);
    EXPECT_EQ(h.HasKeyframes(501, kParamTypeFixSlider), true);
    // The static write clears the keys.
    EXPECT_EQ(h.SetDoubleValue(501, 7.0), acf::kOk);
    EXPECT_EQ(keys->GetKeyCount(), 0u);
    EXPECT_EQ(h.GetDoubleSliderValue(501, 3.0), 7.0);
    keys->Release();
    raw->Release();
    // The answer set above is process-wide; -1 takes it back so that later tests decide for
    // themselves.
    SetNaturalOrderSicore102Answer(-1);
}

// Whether the helper finds parameter `id`.
bool Finds(ParamHelper& helper, int32_t id) {
    acf::IAVXAnimateableParameter* p = nullptr;
    if (!helper.GetParameter(id, &p)) return false;
    // A successful GetParameter returns a counted reference, which would otherwise show up in the
    // leak report.
    p->Release();
    return true;
}

// Writes `value` into the store's parameter of the full name.
void Mark(ruv2host::ParameterStore& store, const std::string& name, double value) {
    auto slot = store.Find(NameUid(name));
    // A failed assertion in a helper ends the helper alone; the calling test goes on, and the name
    // in the message tells which write failed.
    ASSERT_TRUE(slot) << name;
    ASSERT_EQ(slot->SetValue(acf::kType_Double, &value, 8), acf::kOk) << name;
}

TEST_F(KIV_SUITE(Ruv2HostParamValues), KeptNameUidsAnswerWhatTheFullNamesAnswer) {
    Host host;
    Registration reg(host);
    RegistrationDriver driver(0, host.Unknown());
    FilterShell* shell = driver.Driver().GetShell();
    ASSERT_EQ(driver.DefineParams(host.Unknown(), reg.definition, reg.factory), acf::kOk);
    std::unique_ptr<ruv2host::ParameterStore> store = host.NewParameterStore(*reg.data);
    StoreContext context(*store);
    ParamHelper h(shell, host.Unknown(), &context);

    // Every suffix, first made and then kept: the same UID as the full name.
    const struct {
        int32_t id;
        const char* suffix;
        const char* name;
    } names[] = {{904, "", "207_904"},       {917, "_red", "207_917_red"}, {917, "_green", "207_917_green"},
                 {917, "_blue", "207_917_blue"}, {919, "_x", "207_919_x"},    {919, "_y", "207_919_y"},
                 {12345, "", "207_12345"}};
    // Defining the parameters has not filled this shell's table; names enter it when ParamNameUID
    // is asked for them.
    ASSERT_EQ(CachedParamNameUIDCount(shell), 0u);
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& n : names) {
            SCOPED_TRACE(n.name);
            acf::UID uid{};
            ASSERT_TRUE(ParamNameUID(shell, host.Unknown(), n.id, n.suffix, &uid));
            EXPECT_EQ(uid, Uid(n.name));
        }
        // The first pass makes seven entries and the second must find them, so the count stays.
        // The unknown 12345 is among them: a kept UID says nothing about whether the parameter
        // exists.
        EXPECT_EQ(CachedParamNameUIDCount(shell), std::size(names));
    }
    Mark(*store, "207_904", 42.5);
    EXPECT_EQ(h.GetDoubleSliderValue(904, 0.0), 42.5);
    // The UID is kept by now, but the lookup still goes to the store, which has no such parameter.
    EXPECT_FALSE(Finds(h, 12345));

    // The short point names of spline editing and back: each form keeps its
    // own UID, and the value read follows the switch.
    {
        SetSplineEditingFlag(true);
        double at[2] = {0.1, 0.2};
        ParamHelper def(shell, host.Unknown(), reg.definition, reg.factory);
        ASSERT_EQ(def.DefinePoint(600, u"Spline Point", 0, at, nullptr, false), acf::kOk);
        SetSplineEditingFlag(false);
    }
    // Point 600 was defined after the first store was made, so a new store is needed to hold it.
    std::unique_ptr<ruv2host::ParameterStore> second = host.NewParameterStore(*reg.data);
    StoreContext respecified(*second);
    ParamHelper after(shell, host.Unknown(), &respecified);
    // Four different marks, so a value read through the wrong name form would be recognised. Host
    // units are thousandths: 125 reads as 0.125.
    Mark(*second, "600_x", 125.0);
    Mark(*second, "600_y", -250.0);
    Mark(*second, "207_919_x", 375.0);
    Mark(*second, "207_919_y", 500.0);
    for (int pass = 0; pass < 2; ++pass) {
        // Goes to the short form and back, and does so twice, so the switch is tested with names
        // just made and with names already kept.
        for (bool spline : {false, true, false}) {
            SCOPED_TRACE(spline ? "short names" : "full names");
            SetSplineEditingFlag(spline);
            acf::UID x{}, y{}, value{};
            ASSERT_TRUE(ParamNameUID(shell, host.Unknown(), 600, "_x", &x));
            ASSERT_TRUE(ParamNameUID(shell, host.Unknown(), 919, "_y", &y));
            ASSERT_TRUE(ParamNameUID(shell, host.Unknown(), 600, "", &value));
            EXPECT_EQ(x, Uid(spline ? "600_x" : "207_600_x"));
            EXPECT_EQ(y, Uid(spline ? "919_y" : "207_919_y"));
            EXPECT_EQ(value, Uid("207_600"));  // only the coordinates take the short form
            // 600 has only short names, 919 only full ones; a point not
            // found reads as 0, 0.
            HostPoint p{-1.0, -1.0};
            after.GetPointValue(p, 600, 0.0);
            EXPECT_EQ(p.x, spline ? 0.125 : 0.0);
            EXPECT_EQ(p.y, spline ? -0.25 : 0.0);
            after.GetPointValue(p, 919, 0.0);
            EXPECT_EQ(p.x, spline ? 0.0 : 0.375);
            EXPECT_EQ(p.y, spline ? 0.0 : 0.5);
        }
    }
    SetSplineEditingFlag(false);

    // Redefined parameters: the kept UIDs find the new store's parameters,
    // and a name whose parameter did not exist is found once it is defined.
    EXPECT_FALSE(Finds(after, 501));
    {
        ParamHelper def(shell, host.Unknown(), reg.definition, reg.factory);
        ASSERT_EQ(def.DefineSlider(501, u"Level", 0, 0.0, 10.0, 0.1, 1.0, nullptr), acf::kOk);
    }
    // The earlier stores do not learn of the new slider; only one made after the definition
    // contains it.
    std::unique_ptr<ruv2host::ParameterStore> third = host.NewParameterStore(*reg.data);
    StoreContext redefined(*third);
    ParamHelper h3(shell, host.Unknown(), &redefined);
    EXPECT_EQ(h3.GetDoubleSliderValue(501, 0.0), 1.0);
    Mark(*third, "207_501", 4.0);
    Mark(*third, "207_904", 7.0);
    EXPECT_EQ(h3.GetDoubleSliderValue(501, 0.0), 4.0);
    EXPECT_EQ(h3.GetDoubleSliderValue(904, 0.0), 7.0);
    // The first helper still reads 42.5 from its own store: the shells share kept UIDs, never the
    // parameters or values found with them.
    EXPECT_EQ(h.GetDoubleSliderValue(904, 0.0), 42.5);
    EXPECT_FALSE(Finds(after, 501));

    // Per instance: another instance of another effect makes its own names
    // (its table starts empty), also from several threads at once, and an
    // instance's table goes with it.
    TwoInputEffect other;
    // Set before the first name is made, because the effect id is part of each name.
    other.effectId = 208;
    EXPECT_EQ(CachedParamNameUIDCount(&other), 0u);
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                // Thread and step together pick the instance. For the second one, even threads ask
                // for even ids and odd threads for odd ids, so two threads compete for each of its
                // names.
                FilterShell* s = (i + t) % 2 ? shell : static_cast<FilterShell*>(&other);
                const int32_t id = 900 + i % 20;
                acf::UID uid{};
                if (!ParamNameUID(s, host.Unknown(), id, "_red", &uid) ||
                    uid != Uid(std::to_string(s == shell ? 207 : 208) + "_" + std::to_string(id) + "_red"))
                    ++wrong;
            }
        });
    }
    for (auto& t : threads) t.join();
    // The threads only count mismatches; the check is made here, after they have been joined.
    EXPECT_EQ(wrong.load(), 0);
    // Ids 900 to 919 give 20 names, however often and from however many threads they were asked
    // for.
    EXPECT_EQ(CachedParamNameUIDCount(&other), 20u);
    {
        TwoInputEffect* gone = new TwoInputEffect;
        acf::UID uid{};
        ASSERT_TRUE(ParamNameUID(gone, host.Unknown(), 904, "", &uid));
        EXPECT_EQ(CachedParamNameUIDCount(gone), 1u);
        // The table is keyed by the instance's address: ask for that address
        // again once the instance is gone.
        const volatile std::uintptr_t address = reinterpret_cast<std::uintptr_t>(static_cast<FilterShell*>(gone));
        delete gone;
        // The address serves as a key and no object lives there any more, so the count must look
        // it up without reading through it. A table left behind could be taken over by a new
        // instance at the same address.
        EXPECT_EQ(CachedParamNameUIDCount(reinterpret_cast<const FilterShell*>(address)), 0u);
    }
}

// A table shared by the shells of one component: a UID made through one
// shell is found through the next one without being made again, and stays
// when the shell that made it goes; a shell given no table keeps its own.
TEST_F(KIV_SUITE(Ruv2HostParamValues), ASharedNameUidTableOutlivesItsShells) {
    Host host;
    std::shared_ptr<ParamNameUIDTable> table = NewParamNameUIDTable();
    acf::UID made{};
    {
        TwoInputEffect first;
        first.effectId = 208;
        // Shared before the first name is asked for, so the UID goes into the common table and not
        // into one of the shell's own.
        ShareParamNameUIDs(&first, table);
        ASSERT_TRUE(ParamNameUID(&first, host.Unknown(), 904, "_red", &made));
        EXPECT_EQ(made, Uid("208_904_red"));
        EXPECT_EQ(CachedParamNameUIDCount(&first), 1u);
    }
    TwoInputEffect second;
    second.effectId = 208;
    // Until it is given the table, the new shell has an empty one, although its effect id is the
    // same.
    EXPECT_EQ(CachedParamNameUIDCount(&second), 0u);
    ShareParamNameUIDs(&second, table);
    // The entry made by the first shell is still there after that shell's end, because the test's
    // shared pointer keeps the table alive.
    EXPECT_EQ(CachedParamNameUIDCount(&second), 1u);
    acf::UID again{};
    ASSERT_TRUE(ParamNameUID(&second, host.Unknown(), 904, "_red", &again));
    EXPECT_EQ(again, made);
    ASSERT_TRUE(ParamNameUID(&second, host.Unknown(), 905, "", &again));
    EXPECT_EQ(again, Uid("208_905"));
    EXPECT_EQ(CachedParamNameUIDCount(&second), 2u);
    // Another effect sharing the table keys its names by its own id.
    TwoInputEffect other;
    other.effectId = 209;
    ShareParamNameUIDs(&other, table);
    ASSERT_TRUE(ParamNameUID(&other, host.Unknown(), 904, "_red", &again));
    EXPECT_EQ(again, Uid("209_904_red"));
    // The entries are 904_red and 905 of effect 208 and 904_red of effect 209; the count is the
    // table's, whichever shell asks.
    EXPECT_EQ(CachedParamNameUIDCount(&second), 3u);
    ShareParamNameUIDs(&second, nullptr);
    // A null table detaches the shell and leaves it with an empty one of its own. The next name is
    // made anew there and gives the same UID, while the shared table keeps its three entries.
    EXPECT_EQ(CachedParamNameUIDCount(&second), 0u);
    ASSERT_TRUE(ParamNameUID(&second, host.Unknown(), 904, "_red", &again));
    EXPECT_EQ(again, made);
    EXPECT_EQ(CachedParamNameUIDCount(&second), 1u);
    EXPECT_EQ(CachedParamNameUIDCount(&other), 3u);
}

// ---------------------------------------------------------------- host kind

TEST(KIV_SUITE(Ruv2HostKind), ApplicationNameDecidesTheDsHost) {
    // Part of the name is enough and capitals are accepted, but the all-lower-case form is not, so
    // this is not a search that ignores case.
    const struct {
        const char* name;
        bool sicore;
    } cases[] = {{"Rizu Sicore", true}, {"RIZU SICORE 10", true}, {"rizu sicore", false}, {"Media Composer", false}};
    for (const auto& c : cases) {
        // Without the reset the first case's answer would be kept for the ones after it.
        ResetHostKindForTesting();
        Host host;
        host.SetApplicationName(c.name);
        EXPECT_EQ(IsSicoreHost(host.Unknown()), c.sicore) << c.name;
        // The state is 1 or 0 once decided and -1 before that.
        EXPECT_EQ(GetSicoreState(), c.sicore ? 1 : 0);
        // Decided once: another host does not change it.
        Host other;
        other.SetApplicationName(c.sicore ? "Media Composer" : "Sicore");
        EXPECT_EQ(IsSicoreHost(other.Unknown()), c.sicore);
    }
    ResetHostKindForTesting();
    // A null host is answered with false but decides nothing: the state stays at -1, so a real
    // host can still settle it later.
    EXPECT_FALSE(IsSicoreHost(nullptr));
    EXPECT_EQ(GetSicoreState(), -1);
    // The order of these three calls matters. The first duration is too large and nothing was
    // accepted before it, so 30 is returned; 900000 passes and is remembered; the next too large
    // one then gets 900000.
    EXPECT_EQ(GuardSicoreDuration(2000000), 30);
    EXPECT_EQ(GuardSicoreDuration(900000), 900000);
    EXPECT_EQ(GuardSicoreDuration(2000000), 900000);
    ResetHostKindForTesting();
}

}  // namespace

}  // namespace HostAdapterTests
KIV_END_DEPTH
