// The plug-in's exports end to end: the test plug-in (the real module built
// with a small catalogue, tests/plugin/) loaded and registered by the host
// emulator the way an editing host does.  Each scenario runs in a fresh
// process, because the plug-in fills its registry and decides the host kind
// once per process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "acf/ACF.h"
#include "hostemu/Attributes.h"
#include "hostemu/DefinitionRegistry.h"
#include "hostemu/Definitions.h"
#include "hostemu/Host.h"
#include "hostemu/NameUid.h"
#include "hostemu/Plugin.h"
#include "tests/plugin/TestPluginCatalogue.h"

using namespace ruv2host;

namespace TestPluginTests {
namespace {

const std::string kTestPluginPath = std::string(KIV_TEST_BUILD_DIR) + "/testplugin/KIV_TestPlugin.so";
// The number of effect entries in the test catalogue. Each entry is published as five components,
// one for each kind, so valid component indexes run from 0 to 5 * N - 1.
constexpr int32_t N = kTestPluginEntryCount;

acf::UID NameUID(const std::string& name) { return MakeNameUID(acf::kUIDNameSpace, name); }

// Runs body in a child process with a freshly loaded plug-in; the child
// exits 0 only when no expectation failed.
#define IN_FRESH_PROCESS(body)                                                                  \
    do {                                                                                        \
        GTEST_FLAG_SET(death_test_style, "threadsafe");                                         \
        ASSERT_TRUE(std::filesystem::exists(kTestPluginPath)) << "not built: " << kTestPluginPath; \
        EXPECT_EXIT(                                                                            \
            {                                                                                   \
                body;                                                                           \
                std::exit(::testing::Test::HasFailure() ? 1 : 0);                               \
            },                                                                                  \
            ::testing::ExitedWithCode(0), "");                                                  \
    } while (0)

std::string Narrow(const std::u16string& text) { return Utf16ToUtf8(text); }

// The order of the calls matters. The first registerComponent call with valid arguments has to
// come before any valid getClassFactory call, because that export fills the registry and the state
// before filling can't be reached again in this process.
void CheckArgumentsAndEmptyRegistry() {
    Host host;
    // Declared after the host, so it is destroyed first and the plug-in is let go while the host
    // still exists. The other scenarios keep the same order.
    LoadedPlugin plugin(host, kTestPluginPath);
    const PluginExports& x = plugin.Exports();
    acf::IACFPluginDefinition* pluginDefinition = nullptr;
    acf::IACFComponentDefinition* definition = nullptr;
    void* object = nullptr;
    EXPECT_EQ(x.registerPlugin(nullptr, &pluginDefinition), acf::kENullPointer);
    EXPECT_EQ(x.registerPlugin(host.Unknown(), nullptr), acf::kENullPointer);
    EXPECT_EQ(x.registerComponent(nullptr, 0, &definition), acf::kENullPointer);
    // This export and canUnloadNow answer bad pointers with kEInvalidArg, while the two register
    // exports answer with kENullPointer.
    EXPECT_EQ(x.getClassFactory(nullptr, acf::kNilUID, acf::kIID_IACFClassFactory, &object), acf::kEInvalidArg);
    EXPECT_EQ(x.getClassFactory(host.Unknown(), acf::kNilUID, acf::kIID_IACFClassFactory, nullptr),
              acf::kEInvalidArg);
    EXPECT_EQ(x.canUnloadNow(nullptr), acf::kEInvalidArg);
    // Before the registry is filled no index defines anything.
    EXPECT_EQ(x.registerComponent(host.Unknown(), 0, &definition), acf::kOk);
    // Success together with a null definition means that there is no component at this index. A
    // host that counts upward can use this as the end mark.
    EXPECT_EQ(definition, nullptr);
    // The class-factory export fills the registry; an unknown class, or a
    // component UID in place of a class UID, is not available.
    EXPECT_EQ(x.getClassFactory(host.Unknown(), NameUID("KIV_999_Filter_Class"), acf::kIID_IACFClassFactory, &object),
              acf::kEClassNotAvailable);
    // The name exists in the catalogue, but without _Class it gives the UID of the component,
    // which can't be used to create anything.
    EXPECT_EQ(x.getClassFactory(host.Unknown(), NameUID("KIV_207_Filter"), acf::kIID_IACFClassFactory, &object),
              acf::kEClassNotAvailable);
    EXPECT_EQ(object, nullptr);
    // The registry is filled by now, so this tests the first index past the end and not an empty
    // registry.
    EXPECT_EQ(x.registerComponent(host.Unknown(), 5 * N, &definition), acf::kOk);
    EXPECT_EQ(definition, nullptr);
    // Asked after all the failed calls and before the plug-in goes away, so a host reference kept
    // on one of the error paths would show up here.
    EXPECT_EQ(host.LeakReport(), "");
}

// Registers the way an AVX host does and checks all components of each entry in one pass.
// Components lie in five blocks of N, one block per kind: entry 0 has its effect at 0, update
// component at N, overlay at 2 * N, conform at 3 * N and UI at 4 * N.
void CheckRegistrationOnAnAvxHost() {
    Host host;
    LoadedPlugin plugin(host, kTestPluginPath);
    plugin.Register();
    const DefinitionRegistry& registry = host.Registry();
    ASSERT_NE(registry.Plugin(), nullptr);
    // The number announced in the plug-in definition has to equal the number of components that
    // were then registered, which the next assertion checks.
    EXPECT_EQ(registry.Plugin()->Record().componentCount, 5 * N);
    const auto& components = registry.Components();
    ASSERT_EQ(int32_t(components.size()), 5 * N);
    for (int32_t e = 0; e < N; ++e) {
        const TestPluginEntry& expect = kTestPluginEntries[e];
        const std::string name = expect.componentName;
        SCOPED_TRACE(name);
        // Index (kind - 1) * N + e is component e of that kind.
        const ComponentDefinitionData* effect = components[size_t(e)].data;
        EXPECT_EQ(effect->ComponentUid(), NameUID(name));
        EXPECT_EQ(effect->ClassUid(), NameUID(name + "_Class"));
        EXPECT_EQ(effect->ComponentType(), acf::kComponentType_Effect);
        EXPECT_EQ(Narrow(effect->DisplayName()), expect.displayName);
        const TypedValue* category = effect->Attributes().Find(acf::kAttr_EffectCategory);
        ASSERT_NE(category, nullptr);
        EXPECT_EQ(Narrow(*category->Text16()), expect.category);
        ASSERT_EQ(int32_t(effect->Inputs().size()), expect.inputs);
        for (int32_t i = 0; i < expect.inputs; ++i) {
            EXPECT_EQ(Narrow(effect->Inputs()[size_t(i)].name), "Layer" + std::to_string(i));
            EXPECT_TRUE(effect->Inputs()[size_t(i)].required);
        }
        // The effect names its companions by component UID, without _Class. Class UIDs are needed
        // only to create an object, so mixing up the two would leave the host with a link that
        // matches no definition.
        EXPECT_EQ(*effect->Attributes().Find(acf::kAttr_UpdateParamsComponent)->Uid(),
                  NameUID(name + "_UpdateParams"));
        EXPECT_EQ(*effect->Attributes().Find(acf::kAttr_OverlayComponent)->Uid(), NameUID(name + "_Overlay"));
        EXPECT_EQ(*effect->Attributes().Find(acf::kAttr_ConformComponent)->Uid(), NameUID(name + "_Conform"));
        // The effect itself carries only the V5 form of its legacy name; the V3 and V4 forms are
        // found in the conform component further down.
        EXPECT_EQ(*effect->Attributes().Find(acf::kAttr_LegacyEffectName)->Text8(),
                  std::string("EFF_AVX_Qorvane, Inc. V5 AVX 1.5_") + expect.displayName + "_$");
        EXPECT_EQ(effect->Attributes().Find(acf::kAttr_DSHostMark), nullptr);
        // Effects 272 and 273 are real-time only, so their real-time entries are named without _RT
        // and have to be listed here by their plain names.
        const bool realTime = name == "KIV_207_Filter_RT" || name == "KIV_285_Filter_RT" ||
                              name == "KIV_272_Filter" || name == "KIV_273_Filter";
        EXPECT_EQ(effect->Attributes().Find(acf::kAttr_RealTimeEffect) != nullptr, realTime);
        // Only the Wide Time stand-in has a modal UI and no 16-bit rendering.
        const bool wideTime = name == "KIV_284_Filter";
        EXPECT_EQ(effect->Attributes().Find(acf::kAttr_ModalUIComponent) != nullptr, wideTime);
        using Formats = std::vector<std::pair<int32_t, int32_t>>;
        const Formats expected = wideTime ? Formats{{4, 1}} : Formats{{4, 1}, {4, 3}};
        EXPECT_EQ(effect->PixelFormats(), expected);

        const ComponentDefinitionData* update = components[size_t(N + e)].data;
        EXPECT_EQ(update->ComponentUid(), NameUID(name + "_UpdateParams"));
        EXPECT_EQ(update->ClassUid(), NameUID(name + "_UpdateParams_Class"));
        EXPECT_EQ(Narrow(update->DisplayName()), "NUX AVX UpdateParams");
        EXPECT_EQ(update->MajorVersion(), 1);
        EXPECT_EQ(update->MinorVersion(), 0);

        const ComponentDefinitionData* overlay = components[size_t(2 * N + e)].data;
        EXPECT_EQ(overlay->ClassUid(), NameUID(name + "_Overlay_Class"));
        const TypedValue* first = overlay->Attributes().Find(acf::kAttr_OverlayOptions[0]);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(Narrow(*first->Text16()), "Standard UI Widgets");
        // The last option is always the one without widgets.
        ASSERT_FALSE(overlay->Attributes().Items().empty());
        // The last option is taken from the end of the attribute list, so the check holds for any
        // number of options. It relies on the options being set in order, with no other attribute
        // after them.
        const TypedValue* last = &overlay->Attributes().Items().back().second;
        EXPECT_EQ(Narrow(*last->Text16()), "No UI Widgets");

        const ComponentDefinitionData* conform = components[size_t(3 * N + e)].data;
        EXPECT_EQ(conform->ComponentType(), acf::kComponentType_Conform);
        EXPECT_EQ(Narrow(conform->DisplayName()), "NUX_C");
        ASSERT_EQ(conform->ConformEntries().size(), 3u);
        for (int v = 0; v < 3; ++v) {
            // The values 0, 1 and 2 of v give V3, V4 and V5. All three old names have to lead to
            // the same effect component, so that old projects of each generation resolve to it.
            EXPECT_EQ(conform->ConformEntries()[size_t(v)].legacyName,
                      "EFF_AVX_Qorvane, Inc. V" + std::to_string(3 + v) + " AVX 1.5_" + expect.displayName + "_$");
            EXPECT_EQ(conform->ConformEntries()[size_t(v)].effectComponentUid, NameUID(name));
        }

        const ComponentDefinitionData* modal = components[size_t(4 * N + e)].data;
        EXPECT_EQ(modal->ClassUid(), NameUID(name + "_UI_Class"));
        EXPECT_EQ(Narrow(modal->DisplayName()), wideTime ? "Open Wide Time" : "Launch UI");
    }
    // The streamed text is evaluated only when the check fails, so front() is never called on an
    // empty list.
    EXPECT_TRUE(host.Faults().empty()) << host.Faults().front();
}

// Follows one live component through the module's life: while it exists, both the unload question
// and the shut-down are refused, and releasing it makes unloading possible. The calls in between
// test refusals that must not change this.
void CheckLiveComponentsHoldTheModule() {
    Host host;
    LoadedPlugin plugin(host, kTestPluginPath);
    plugin.Register();
    void* component = nullptr;
    // Creation takes the class UID, here that of the update component, which is a different object
    // from the effect it serves.
    ASSERT_EQ(plugin.CreateComponent(NameUID("KIV_207_Filter_UpdateParams_Class"), acf::kIID_IAVXUpdateParams,
                                     &component),
              acf::kOk);
    ASSERT_NE(component, nullptr);
    EXPECT_EQ(plugin.CanUnloadNow(), acf::kEFail);
    // Through the loaded module: a foreign interface id gives no interface
    // and a null pointer; aggregation for anything but the unknown is refused.
    void* foreign = reinterpret_cast<void*>(1);
    EXPECT_EQ(static_cast<acf::IACFUnknown*>(component)->QueryInterface(acf::kIID_IAVXEffect, &foreign),
              acf::kENoInterface);
    // The pointer started as 1, so null here proves that the failed query wrote to it. A caller
    // that ignores the result code then holds null and not a stale address.
    EXPECT_EQ(foreign, nullptr);
    acf::IACFClassFactory* factory = nullptr;
    ASSERT_EQ(plugin.Exports().getClassFactory(host.Unknown(), NameUID("KIV_207_Filter_Class"),
                                               acf::kIID_IACFClassFactory, reinterpret_cast<void**>(&factory)),
              acf::kOk);
    void* aggregated = reinterpret_cast<void*>(1);
    // An outer object is passed together with an interface id other than the unknown's. COM-style
    // aggregation allows only the unknown in that case, because the outer object has to control
    // the identity of the inner one.
    EXPECT_EQ(factory->CreateInstance(host.Unknown(), host.Unknown(), acf::kIID_IAVXEffect, &aggregated),
              acf::kEInvalidArg);
    EXPECT_EQ(aggregated, nullptr);
    // The factory is given back before the shut-down is tried, so the component is the only object
    // of the test still holding the module.
    factory->Release();
    // Shut-down refuses to set the effects down under the live component too.
    EXPECT_EQ(plugin.Shutdown(), acf::kEFail);
    static_cast<acf::IACFUnknown*>(component)->Release();
    EXPECT_EQ(plugin.CanUnloadNow(), acf::kOk);
    // Asked a second time to show that the question itself changes nothing and the answer stays
    // the same.
    EXPECT_EQ(plugin.CanUnloadNow(), acf::kOk);
}

// Registers with a host that is taken for a DS host by its application name, which has to be set
// before the host is constructed. The component blocks are the same as on an AVX host; the effect
// attributes and inputs differ.
void CheckRegistrationOnADsHost() {
    AppInfoSettings settings;
    settings.name = "Rizu SICORE";
    Host host(settings);
    LoadedPlugin plugin(host, kTestPluginPath);
    plugin.Register();
    // No plug-in definition; the components are asked until one answers none.
    EXPECT_EQ(host.Registry().Plugin(), nullptr);
    const auto& components = host.Registry().Components();
    // With no plug-in definition there is no announced count, so the host has to find the end by
    // itself. Reaching 5 * N shows that conform components are still registered, even though no
    // effect refers to them below.
    ASSERT_EQ(int32_t(components.size()), 5 * N);
    for (int32_t e = 0; e < N; ++e) {
        const ComponentDefinitionData* effect = components[size_t(e)].data;
        SCOPED_TRACE(kTestPluginEntries[e].componentName);
        EXPECT_EQ(effect->Attributes().Find(acf::kAttr_ConformComponent), nullptr);
        EXPECT_EQ(effect->Attributes().Find(acf::kAttr_LegacyEffectName), nullptr);
        ASSERT_NE(effect->Attributes().Find(acf::kAttr_DSHostMark), nullptr);
        // An entry with two inputs gets the pair used by transitions. Any other entry gets three
        // inputs, whatever number its catalogue entry states, unlike on an AVX host, where that
        // number is used as it is.
        if (kTestPluginEntries[e].inputs == 2) {
            ASSERT_EQ(effect->Inputs().size(), 2u);
            EXPECT_EQ(Narrow(effect->Inputs()[0].name), "Incoming");
            EXPECT_EQ(Narrow(effect->Inputs()[1].name), "Outgoing");
            EXPECT_TRUE(effect->Inputs()[1].required);
        } else {
            // One required input; the names run Input 1, Input 3, Input 2.
            ASSERT_EQ(effect->Inputs().size(), 3u);
            EXPECT_EQ(Narrow(effect->Inputs()[0].name), "Input 1");
            EXPECT_EQ(Narrow(effect->Inputs()[1].name), "Input 3");
            EXPECT_EQ(Narrow(effect->Inputs()[2].name), "Input 2");
            EXPECT_TRUE(effect->Inputs()[0].required);
            EXPECT_FALSE(effect->Inputs()[1].required);
        }
    }
}

// The threadsafe style runs the test program anew for the child, so static state starts fresh as
// well. A failed ASSERT only leaves the check function; the exit code taken from HasFailure
// carries the failure to the parent, and the child's own output names the line.
TEST(TestPluginExports, ArgumentsAndTheEmptyRegistry) { IN_FRESH_PROCESS(CheckArgumentsAndEmptyRegistry()); }
TEST(TestPluginExports, RegistrationOnAnAvxHost) { IN_FRESH_PROCESS(CheckRegistrationOnAnAvxHost()); }
TEST(TestPluginExports, LiveComponentsHoldTheModule) { IN_FRESH_PROCESS(CheckLiveComponentsHoldTheModule()); }
TEST(TestPluginExports, RegistrationOnADsHost) { IN_FRESH_PROCESS(CheckRegistrationOnADsHost()); }

}  // namespace
}  // namespace TestPluginTests
