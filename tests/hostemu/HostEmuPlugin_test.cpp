// The emulated host driving a plug-in: loading, export resolution,
// registration of the plug-in and its components, component creation and
// unloading.  A small plug-in written here stands in for the real one.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "acf/ACF.h"
#include "hostemu/DefinitionRegistry.h"
#include "hostemu/Host.h"
#include "hostemu/NameUid.h"
#include "hostemu/Plugin.h"
#include "hostemu/PluginLibrary.h"

namespace HostEmuPluginTests {
using acf::Result;
using acf::UID;
using namespace ruv2host;

namespace {

// Drives a tiny in-process plug-in through the host's whole cycle. Its six exported functions are
// gathered into a PluginExports table and handed to a LoadedPlugin, whose Register() collects the
// definitions and whose CreateComponent() goes through the plug-in's class factory. Plug-in and
// tests compute UIDs from the same texts, so a test can look up what the plug-in registered. They
// also share the global counters and a flag; the fixture resets these except the count of living
// effects, so a test has to release each component it creates.
UID Name(const char* name) { return MakeNameUID(acf::kUIDNameSpace, name); }

// ---------------------------------------------------------------- the small plug-in

std::atomic<int> gLive{0};
int gStartups = 0, gShutdowns = 0;
// Makes SmallRegisterPlugin answer success with a null definition, which the host must treat
// differently from a failure code.
bool gWithoutPluginDefinition = false;

// The reference taken by QueryInterface passes to the caller, so both registration functions
// release the factory before they return.
acf::IACFDefinitionFactory* FactoryOf(acf::IACFUnknown* host) {
    void* p = nullptr;
    if (acf::Failed(host->QueryInterface(acf::kIID_IACFDefinitionFactory, &p))) return nullptr;
    return static_cast<acf::IACFDefinitionFactory*>(p);
}

// Asks the host's own generator for the UID, while the tests compute theirs with Name(). Look-ups
// such as FindComponentByClass succeed only if both ways agree on the same text. The nil UID comes
// back when the host offers no generator.
UID HostUid(acf::IACFDefinitionFactory* f, const char* name) {
    void* p = nullptr;
    UID u = acf::kNilUID;
    if (acf::Succeeded(f->CreateInstance(acf::kCLSID_UIDGenerator, nullptr, acf::kIID_IACFUIDGenerator, &p))) {
        auto* gen = static_cast<acf::IACFUIDGenerator*>(p);
        gen->MakeUID(acf::kUIDNameSpace, name, &u);
        gen->Release();
    }
    return u;
}

// Keeps a reference on the host for its whole life and counts itself in gLive. One living effect
// therefore shows up both in the host's leak report and in SmallCanUnloadNow.
class SmallEffect final : public acf::IACFUnknown {
public:
    explicit SmallEffect(acf::IACFUnknown* host) : fHost(host) {
        fHost->AddRef();
        ++gLive;
    }
    Result QueryInterface(const UID& iid, void** out) override {
        if (!out) return acf::kEInvalidArg;
        // Only the base interface is answered. Asking for kIID_IAVXEffect clears the output and
        // fails, which the creation test uses to provoke a refusal.
        if (iid != acf::kIID_IACFUnknown) {
            *out = nullptr;
            return acf::kENoInterface;
        }
        AddRef();
        *out = this;
        return acf::kOk;
    }
    uint32_t AddRef() override { return ++fRefs; }
    uint32_t Release() override {
        // The remaining count is copied to a local because fRefs no longer exists after the
        // delete.
        const uint32_t left = --fRefs;
        if (!left) {
            fHost->Release();
            --gLive;
            delete this;
        }
        return left;
    }

private:
    acf::IACFUnknown* fHost;
    uint32_t fRefs = 0;
};

// Takes no host reference and is not counted in gLive, so a factory by itself never keeps the
// plug-in from unloading.
class SmallFactory final : public acf::IACFClassFactory {
public:
    Result QueryInterface(const UID& iid, void** out) override {
        if (!out) return acf::kEInvalidArg;
        if (iid != acf::kIID_IACFUnknown && iid != acf::kIID_IACFClassFactory) {
            *out = nullptr;
            return acf::kENoInterface;
        }
        AddRef();
        *out = this;
        return acf::kOk;
    }
    uint32_t AddRef() override { return ++fRefs; }
    uint32_t Release() override {
        const uint32_t left = --fRefs;
        if (!left) delete this;
        return left;
    }
    Result CreateInstance(acf::IACFUnknown* host, acf::IACFUnknown* outer, const UID& iid, void** out) override {
        // A non-null outer asks for aggregation, which this factory refuses along with a missing
        // host or output.
        if (!host || !out || outer) return acf::kEInvalidArg;
        auto* effect = new SmallEffect(host);
        // Objects start at zero references, so one is held during the query. On success the count
        // goes 1, 2, 1 and the last one belongs to the caller; on refusal it goes 1, 0 and the
        // Release destroys the effect.
        effect->AddRef();
        const Result r = effect->QueryInterface(iid, out);
        effect->Release();
        return r;
    }

private:
    uint32_t fRefs = 0;
};

// On success the new definition goes out with the reference CreateInstance gave it; only the
// factory is released here.
extern "C" Result SmallRegisterPlugin(acf::IACFUnknown* host, acf::IACFPluginDefinition** out) {
    if (!host || !out) return acf::kENullPointer;
    *out = nullptr;
    if (gWithoutPluginDefinition) return acf::kOk;
    acf::IACFDefinitionFactory* f = FactoryOf(host);
    void* p = nullptr;
    Result r = f->CreateInstance(acf::kCLSID_PluginDefinition, nullptr, acf::kIID_IACFPluginDefinition, &p);
    if (acf::Succeeded(r)) {
        auto* d = static_cast<acf::IACFPluginDefinition*>(p);
        d->InitializePlugin(Name("plug-in"), 7, 3, u"Small", Name("vendor"), u"Vendor", 2, 1);
        d->DefineAttribute(acf::kAttr_PluginDescription, acf::kType_Text16, u"A small plug-in", acf::kTextToTerminator);
        *out = d;
    }
    f->Release();
    return r;
}

// Answers index 0 with the effect and index 1 with the update-params component. From index 2 on it
// returns success with a null definition, which is how a host that was given no component count
// learns where the list ends.
extern "C" Result SmallRegisterComponent(acf::IACFUnknown* host, uint32_t index, acf::IACFComponentDefinition** out) {
    if (!host || !out) return acf::kENullPointer;
    *out = nullptr;
    if (index >= 2) return acf::kOk;
    acf::IACFDefinitionFactory* f = FactoryOf(host);
    void* p = nullptr;
    Result r;
    if (index == 0) {
        r = f->CreateInstance(acf::kCLSID_EffectDefinition, nullptr, acf::kIID_IAVXEffectDefinition, &p);
        if (acf::Succeeded(r)) {
            auto* d = static_cast<acf::IAVXEffectDefinition*>(p);
            // Component and class get separate UIDs: the first identifies the component in the
            // registry, the second is what CreateComponent and the class factory expect.
            d->InitializeComponent(HostUid(f, "KIV_1_Filter"), acf::kComponentType_Effect, 7, 3,
                                   HostUid(f, "KIV_1_Filter_Class"), u"Small Effect");
            void* q = nullptr;
            f->CreateInstance(acf::kCLSID_ParameterDefinition, nullptr, acf::kIID_IAVXParameterDefinition, &q);
            auto* param = static_cast<acf::IAVXParameterDefinition*>(q);
            param->Initialize(HostUid(f, "1_901"), u"", u"", acf::kType_Boolean, 0, 0, 0, nullptr);
            d->AddParameter(param);
            // Gives up only the local reference, after AddParameter; the registry still reaches
            // the parameter through its effect.
            param->Release();
            d->AddOutput(acf::kPin_Output, u"Output", 0);
            *out = d;
        }
    } else {
        r = f->CreateInstance(acf::kCLSID_ComponentDefinition, nullptr, acf::kIID_IACFComponentDefinition, &p);
        if (acf::Succeeded(r)) {
            auto* d = static_cast<acf::IACFComponentDefinition*>(p);
            d->InitializeComponent(HostUid(f, "KIV_1_Filter_UpdateParams"), acf::kComponentType_UpdateParams, 1, 0,
                                   HostUid(f, "KIV_1_Filter_UpdateParams_Class"), u"NUX AVX UpdateParams");
            *out = d;
        }
    }
    f->Release();
    return r;
}

extern "C" Result SmallGetClassFactory(acf::IACFUnknown* host, const UID& classId, const UID& iid, void** out) {
    if (!host || !out) return acf::kEInvalidArg;
    *out = nullptr;
    // Compares with the class UID, so passing the component's own UID, "KIV_1_Filter", is answered
    // with kEClassNotAvailable.
    if (classId != Name("KIV_1_Filter_Class")) return acf::kEClassNotAvailable;
    auto* factory = new SmallFactory;
    // Same hold, query and release pattern as in CreateInstance: a refused interface leaves no
    // factory behind.
    factory->AddRef();
    const Result r = factory->QueryInterface(iid, out);
    factory->Release();
    return r;
}

extern "C" Result SmallCanUnloadNow(acf::IACFUnknown* host) {
    if (!host) return acf::kEInvalidArg;
    // Unloading is refused as long as one effect lives, whoever holds it.
    return gLive == 0 ? acf::kOk : acf::kEFail;
}
extern "C" Result SmallStartup(acf::IACFUnknown*) {
    ++gStartups;
    return acf::kOk;
}
extern "C" Result SmallShutdown(acf::IACFUnknown*) {
    ++gShutdowns;
    return acf::kOk;
}

// Each call builds a fresh table, so a test can replace or clear one entry without affecting the
// others.
PluginExports SmallPlugin() {
    PluginExports e;
    e.registerPlugin = SmallRegisterPlugin;
    e.registerComponent = SmallRegisterComponent;
    e.getClassFactory = SmallGetClassFactory;
    e.canUnloadNow = SmallCanUnloadNow;
    e.startup = SmallStartup;
    e.shutdown = SmallShutdown;
    return e;
}

class Ruv2HostPlugin : public ::testing::Test {
protected:
    void SetUp() override {
        gStartups = gShutdowns = 0;
        gWithoutPluginDefinition = false;
    }
};

}  // namespace

TEST_F(Ruv2HostPlugin, RegistersThePluginAndEveryComponent) {
    Host host;
    {
        // The inner scope ends the plug-in's life while the host still exists, so the shutdown
        // count can be checked right after it.
        LoadedPlugin plugin(host, SmallPlugin());
        plugin.Register();
        EXPECT_EQ(gStartups, 1);
        const DefinitionRegistry& registry = host.Registry();
        ASSERT_NE(registry.Plugin(), nullptr);
        EXPECT_EQ(registry.Plugin()->Record().componentCount, 2);
        EXPECT_EQ(*registry.Plugin()->Attributes().Find(acf::kAttr_PluginDescription)->Text16(), u"A small plug-in");
        ASSERT_EQ(registry.Components().size(), 2u);
        // Components keep the index they were asked for, counted from 0, so the second one carries
        // 1.
        EXPECT_EQ(registry.Components()[1].index, 1);
        const ComponentDefinitionData* effect = registry.FindComponentByClass(Name("KIV_1_Filter_Class"));
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(effect->DefinitionKind(), ComponentDefinitionKind::Effect);
        EXPECT_EQ(effect->ComponentUid(), Name("KIV_1_Filter"));
        ASSERT_EQ(effect->Parameters().size(), 1u);
        EXPECT_EQ(effect->Parameters()[0]->Uid(), Name("1_901"));
        EXPECT_EQ(registry.FindComponent(Name("KIV_1_Filter_UpdateParams"))->ComponentType(),
                  acf::kComponentType_UpdateParams);
        // After registration no reference to a host object may remain, although the definitions
        // themselves stay in the registry.
        EXPECT_EQ(host.LeakReport(), "");
        EXPECT_TRUE(host.Faults().empty());
    }
    EXPECT_EQ(gShutdowns, 1);
}

TEST_F(Ruv2HostPlugin, CreatesComponentsAndReportsWhatIsStillAlive) {
    Host host;
    LoadedPlugin plugin(host, SmallPlugin());
    plugin.Register();
    void* component = nullptr;
    ASSERT_EQ(plugin.CreateComponent(Name("KIV_1_Filter_Class"), acf::kIID_IACFUnknown, &component), acf::kOk);
    ASSERT_NE(component, nullptr);
    // The component holds the host object; the plug-in cannot unload.
    EXPECT_NE(host.LeakReport().find("host object: 1 reference"), std::string::npos) << host.LeakReport();
    EXPECT_EQ(plugin.CanUnloadNow(), acf::kEFail);
    // Zero shows that the test held the last reference; the effect is gone and has given its host
    // reference back.
    EXPECT_EQ(static_cast<acf::IACFUnknown*>(component)->Release(), 0u);
    EXPECT_EQ(plugin.CanUnloadNow(), acf::kOk);
    EXPECT_EQ(host.LeakReport(), "");

    // Starts as a non-null pointer so that the null checks below prove that the failing calls
    // cleared it.
    void* none = &none;
    EXPECT_EQ(plugin.CreateComponent(Name("KIV_1_Filter"), acf::kIID_IACFUnknown, &none), acf::kEClassNotAvailable);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(plugin.CreateComponent(Name("KIV_1_Filter_Class"), acf::kIID_IAVXEffect, &none), acf::kENoInterface);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(plugin.CanUnloadNow(), acf::kOk) << "a refused component is destroyed";
    EXPECT_TRUE(host.Faults().empty());
}

// Without a plug-in definition there is no component count to go by, so the host asks for 0, 1 and
// 2 and stops at the null answer for 2, leaving two components.
TEST_F(Ruv2HostPlugin, WithoutAPluginDefinitionAsksComponentsUntilNoneIsAnswered) {
    gWithoutPluginDefinition = true;
    Host host;
    host.SetApplicationName("Sicore");
    LoadedPlugin plugin(host, SmallPlugin());
    plugin.Register();
    EXPECT_EQ(host.Registry().Plugin(), nullptr);
    EXPECT_EQ(host.Registry().Components().size(), 2u);
    EXPECT_TRUE(host.Faults().empty());
}

TEST_F(Ruv2HostPlugin, AFailingRegistrationNamesTheExportAndItsCode) {
    Host host;
    PluginExports e = SmallPlugin();
    // A lambda without captures converts to the plain function pointer the table holds.
    e.registerPlugin = [](acf::IACFUnknown*, acf::IACFPluginDefinition**) -> Result { return acf::kEUnexpected; };
    LoadedPlugin plugin(host, e);
    try {
        plugin.Register();
        FAIL() << "registration succeeded";
    } catch (const PluginError& error) {
        EXPECT_EQ(error.Result(), acf::kEUnexpected);
        EXPECT_STREQ(error.what(), "ACFRegisterPlugin failed: 0x8000FFFF (unexpected failure)");
    }
    EXPECT_FALSE(plugin.IsRegistered());
    // Start-up runs only after the plug-in has registered, so a failure in the first export leaves
    // the count at zero.
    EXPECT_EQ(gStartups, 0);
}

TEST_F(Ruv2HostPlugin, MissingExportsAreNamed) {
    Host host;
    PluginExports e = SmallPlugin();
    e.startup = nullptr;
    try {
        // The table is checked on construction, before any export is called, so Register() is
        // never reached.
        LoadedPlugin plugin(host, e);
        FAIL() << "accepted exports without ACFStartup";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("ACFStartup"), std::string::npos) << error.what();
    }

    // A module that exports none of the six: the first one looked up is named.
    const std::string common = std::string(KIV_TEST_BUILD_DIR) + "/plugin/KIV7_Common_AVX.so";
    // Guards the next check: with the file absent, loading would fail for another reason and the
    // message would not be about exports.
    ASSERT_TRUE(std::filesystem::exists(common)) << common;
    try {
        LoadedPlugin plugin(host, common);
        FAIL() << "loaded a module without the exports";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "plug-in \"" + common + "\" does not export ACFRegisterPlugin");
    }
    try {
        PluginLibrary missing("/nonexistent/KIV_RUV2.so");
        FAIL() << "loaded a module that does not exist";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("cannot load plug-in \"/nonexistent/KIV_RUV2.so\""),
                  std::string::npos)
            << error.what();
    }
}
}  // namespace HostEmuPluginTests
