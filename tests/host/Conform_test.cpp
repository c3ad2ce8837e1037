// The conform component: an old project's values of an effect, read through
// the effect's conform file, become the new effect's host values and key
// frames.
#include <gtest/gtest.h>

#include <cstdarg>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "acf/ACF.h"
#include "host/ComponentFactory.h"
#include "host/Conform.h"
#include "host/EffectInstanceFixture.h"
#include "hostemu/Parameters.h"
#include "hostemu/Render.h"
#include "shell/controls/AEControl.h"
#include "platform/UiServices.h"
#include "shell/registry/FilterManager.h"
#include "shell/tables/TempEnvironment.h"

// Runs the conform component as a host would: BeginConform with an effect context and an old
// effect name, ConformValue for the old values, then EndConform. The fixture makes the component
// through the class factory and points the settings at a temporary folder, where the tests write
// the conform file that maps old names to new parameter ids. Results are read from the parameter
// store behind the effect context, which the tests and the component share. The last test leaves
// the component out and feeds the line reader from a string.
KIV_BEGIN_DEPTH

namespace ConformTests {
namespace {

// Parameter ids equal control indices, so id 3 in a conform file is the Amount slider and its host
// name is 207_3.
class ConformEffect : public TestEffect {
public:
    ConformEffect() {
        effectId = 207;
        paramCount = 4;
    }
    const char* GetCategory() override { return "KIV Test"; }
    int32_t ParamIdOfIndex(int32_t index) override { return index; }
    void BuildControls() override {
        AddControl(0, new AEInputLayerControl(this, 0));
        AddControl(1, new AECheckboxControl(this, 1, "Invert", "On", false, 1));
        AddControl(2, new AEPopupControl(this, 2, "Mode", "A|B", 2, 2, 2));
        AddControl(3, new AEFixSliderControl(this, 3, "Amount", 3));
    }
};

struct MessageUi : kivplat::UiServices {
    std::vector<std::string> texts;
    kivplat::MessageAnswer ShowMessageBox(const kivplat::MessageBoxRequest& r) override {
        texts.emplace_back(r.text);
        return r.defaultAnswer;
    }
};

struct ConformFixture : EffectInstanceFixture {
    // RegisterInstance comes first because it creates the store that the render call is built
    // over. The component name read from the driver becomes the conform file's name, and the
    // settings file must exist before the component looks for its base directory.
    void SetUp() override {
        RegisterInstance([] { return new ConformEffect(); }, u"KIV Test Effect");
        RUV2NUX_Interface driver(TestHostRegistry::ClassId(0, kComponentEffect), host.Unknown());
        driver.CreateShell(true);
        driver.GetComponentName(name);
        kivtest::WriteFileBytes(settings, "[Software\\Qorvane, Inc.\\Kivara AVX 7.3]\nBaseDirectory = " + base.Path() +
                                              "\n");
        acf::IACFClassFactory* factory = nullptr;
        ASSERT_EQ(CreateClassFactory(GetComponentCreator(kComponentConform), acf::kIID_IACFClassFactory,
                                     TestHostRegistry::ClassId(0, kComponentConform),
                                     reinterpret_cast<void**>(&factory)),
                  acf::kOk);
        ASSERT_EQ(factory->CreateInstance(host.Unknown(), nullptr, acf::kIID_IAVXConformAVX1,
                                          reinterpret_cast<void**>(&conform)),
                  acf::kOk);
        factory->Release();
        // The tests use just the effect context of this call, so it has no clips and an empty
        // output image.
        call = ruv2host::MakeRenderCall(host.Tracker(), ruv2host::EffectContextSettings{}, store.get(), {},
                                        ruv2host::HostRef<ruv2host::HostImage>(), 0, 0);
    }
    // The component and the render call must let go of their host objects before the base
    // TearDown, which drops the store and then checks the host's leak report.
    void TearDown() override {
        if (conform) conform->Release();
        call = {};
        EffectInstanceFixture::TearDown();
    }
    void WriteConformFile(const std::string& text) {
        const std::string folder = base.Path() + "/NUX Conform Files/NUX AVX 4.0";
        std::filesystem::create_directories(folder);
        kivtest::WriteFileBytes(folder + "/" + name + ".txt", text);
    }
    // The old project's name for the effect, derived from the current component name so that
    // BeginConform can find its way back to the file.
    std::string OldId() {
        std::string id;
        LegacyEffectName(name.c_str(), id, 1);
        return id;
    }
    acf::Result Value(const char* oldName, const void* value, uint32_t size, double time) {
        return conform->ConformValue(oldName, value, size, time);
    }
    std::shared_ptr<ruv2host::ParameterSlot> Slot(int32_t id) {
        return store->Find(NameUid("207_" + std::to_string(id)));
    }

    // Declaration order matters: the settings path is built from the folder, and the environment
    // variable from the path. They go in reverse, so the variable is restored before the folder is
    // removed.
    kivtest::TempFolder base;
    std::string settings = base.Path() + "/settings.ini";
    kivtest::ScopedEnv env{"KIV_SETTINGS", settings};
    std::string name;
    acf::IAVXConformAVX1* conform = nullptr;
    ruv2host::RenderCall call;
};

using KIV_SUITE(Ruv2Conform) = ConformFixture;

TEST_F(KIV_SUITE(Ruv2Conform), OldValuesBecomeHostValuesThroughTheConformFile) {
    WriteConformFile(
        "0 4 ignore\n"
        "3 905 uint Field Rendering\n"
        "1 3 double Amount\n"
        "2 1 bool Invert\n"
        "-1 2 uint Mode\n");
    ASSERT_EQ(conform->BeginConform(call.effectContext.Get(), OldId().c_str(), nullptr, 0), acf::kOk);
    const int32_t field = 2;
    EXPECT_EQ(Value("3", &field, 4, 0.0), acf::kOk);
    // Amount at three times on a straight line: the middle key goes.
    const double amounts[] = {10.0, 20.0, 30.0};
    const double times[] = {0.0, 0.5, 1.0};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Value("1", &amounts[i], 8, times[i]), acf::kOk);
    const uint8_t on = 1;
    EXPECT_EQ(Value("2", &on, 1, 0.0), acf::kOk);
    // Old parameter 2 is a bool of one byte, so eight bytes do not fit; the call still answers kOk
    // and the value 1 set before stays.
    EXPECT_EQ(Value("2", &amounts[0], 8, 0.0), acf::kOk) << "a value of the wrong size is ignored";
    const int32_t mode = 1;
    EXPECT_EQ(Value("-1", &mode, 4, 0.0), acf::kOk) << "after numbered values: the trailing list";
    EXPECT_EQ(Value("Not a number", &mode, 4, 0.0), acf::kOk);
    EXPECT_EQ(conform->EndConform(), acf::kOk);

    EXPECT_EQ(Slot(905)->StaticValue().Int32(), 2);
    EXPECT_EQ(Slot(905)->ValueType(), acf::kType_Integer);
    const std::vector<ruv2host::KeyFrame> keys = Slot(3)->Keys();
    // Halfway between 10 and 30 a straight line already gives 20, so the middle key adds nothing
    // and two remain.
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].time, 0.0);
    EXPECT_EQ(keys[1].time, 30.0);  // a fraction of the 30-frame duration
    EXPECT_EQ(keys[1].value.Double(), 30.0);
    EXPECT_EQ(Slot(1)->StaticValue().Bool(), true);
    EXPECT_EQ(Slot(2)->StaticValue().Int32(), 1);
}

TEST_F(KIV_SUITE(Ruv2Conform), TwoEqualKeysBecomeAStaticValue) {
    WriteConformFile("0 1 ignore\n1 3 double Amount\n");
    ASSERT_EQ(conform->BeginConform(call.effectContext.Get(), OldId().c_str(), nullptr, 0), acf::kOk);
    const double v = 42.0;
    EXPECT_EQ(Value("1", &v, 8, 0.0), acf::kOk);
    EXPECT_EQ(Value("1", &v, 8, 1.0), acf::kOk);
    EXPECT_EQ(conform->EndConform(), acf::kOk);
    // Two keys of the same value describe no change, so they are dropped and 42 is stored as the
    // static value.
    EXPECT_TRUE(Slot(3)->Keys().empty());
    EXPECT_EQ(Slot(3)->StaticValue().Double(), 42.0);
}

// The failed begin still counts as begun: values and EndConform answer kOk until the end, and just
// the value after it is refused.
TEST_F(KIV_SUITE(Ruv2Conform), WithoutAConformFileTheUserIsToldAndValuesAreRefused) {
    MessageUi ui;
    kivplat::ScopedUiServices installed(ui);
    EXPECT_EQ(conform->BeginConform(call.effectContext.Get(), "EFF_AVX_Somebody else_$", nullptr, 0),
              acf::Result(0x80000008u));
    ASSERT_EQ(ui.texts.size(), 1u);
    // rfind with position 0 tests for a prefix. The message names the effect the component was
    // made for, not the old name passed in.
    EXPECT_EQ(ui.texts[0].rfind("Unable to find conform file for: " + name + "\n", 0), 0u);
    const double v = 1.0;
    EXPECT_EQ(Value("1", &v, 8, 0.0), acf::kOk) << "lists are empty: nothing changes";
    EXPECT_EQ(conform->EndConform(), acf::kOk);
    EXPECT_EQ(conform->ConformValue("1", &v, 8, 0.0), acf::Result(0x80000008u)) << "no conform begun";
}

TEST(KIV_SUITE(Ruv2ConformFile), LinesFillTheirListsAndLongRestsAreCut) {
    ConformLists lists;
    std::istringstream in("0 3 size\n1 905 uint " + std::string(300, 'x') + "\n7 9 double outside\n-2 11 bool\n" +
                          "-1 12 sint\ngarbage\n3 10 point Centre\n");
    ReadConformLines(in, lists);
    ASSERT_EQ(lists.numbered.size(), 4u);
    EXPECT_EQ(lists.numbered[1].id, 905);
    EXPECT_EQ(lists.numbered[1].type, "uint");
    EXPECT_EQ(lists.numbered[1].rest.size(), 255u);
    // No line filled entry 2, so it keeps the id -1 of an unused entry.
    EXPECT_EQ(lists.numbered[2].id, -1);
    EXPECT_EQ(lists.numbered[3].rest, "Centre");
    ASSERT_EQ(lists.leading.size(), 1u);
    EXPECT_EQ(lists.leading[0].id, 11);
    ASSERT_EQ(lists.trailing.size(), 1u);
    EXPECT_EQ(lists.trailing[0].type, "sint");
}

}  // namespace

}  // namespace ConformTests
KIV_END_DEPTH
