// One test effect registered with the emulated host (its definition, its
// parameters and a value store) and the effect component made for it through
// the class factory: the set-up shared by the in-process render tests.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "acf/ACF.h"
#include "host/ComponentFactory.h"
#include "host/HostAdapterTestSupport.h"
#include "host/HostRegistry.h"
#include "shell/HostServices.h"
#include "host/ParamDefinition.h"
#include "host/RUV2NUXInterface.h"
#include "hostemu/DefinitionRegistry.h"
#include "hostemu/Host.h"
#include "hostemu/NameUid.h"
#include "hostemu/Parameters.h"

KIV_BEGIN_DEPTH

struct EffectInstanceFixture : ::testing::Test {
    // Registers the effect made by `make` as entry 0 under the display name
    // `name`, defines its parameters with the host and creates its component.
    void RegisterInstance(std::function<FilterShell*()> make, const char16_t* name) {
        ResetHostKindForTesting();
        ResetNaturalInputOrderForTesting();
        ClearGlobalDataMapForTesting();
        registry.factories.push_back(std::move(make));
        acf::IACFDefinitionFactory* f = nullptr;
        host.Unknown()->QueryInterface(acf::kIID_IACFDefinitionFactory, reinterpret_cast<void**>(&f));
        f->CreateInstance(acf::kCLSID_EffectDefinition, nullptr, acf::kIID_IAVXEffectDefinition,
                          reinterpret_cast<void**>(&definition));
        definition->InitializeComponent(NameUid("KIV_207_Filter"), acf::kComponentType_Effect, 7, 3,
                                        NameUid("KIV_207_Filter_Class"), name);
        const ruv2host::ComponentDefinitionData* data = host.Registry().ResolveComponent(definition, nullptr);
        {
            RegistrationDriver driver(0, host.Unknown());
            ASSERT_EQ(driver.DefineParams(host.Unknown(), definition, f), acf::kOk);
        }
        store = host.NewParameterStore(*data);
        f->Release();
        acf::IACFClassFactory* factory = nullptr;
        ASSERT_EQ(CreateClassFactory(GetComponentCreator(kComponentEffect), acf::kIID_IACFClassFactory,
                                     TestHostRegistry::ClassId(0, kComponentEffect),
                                     reinterpret_cast<void**>(&factory)),
                  acf::kOk);
        ASSERT_EQ(factory->CreateInstance(host.Unknown(), nullptr, acf::kIID_IAVXEffect,
                                          reinterpret_cast<void**>(&effect)),
                  acf::kOk);
        factory->Release();
    }
    void TearDown() override {
        if (effect) effect->Release();
        acf::ReleaseInterface(definition);
        store.reset();
        EXPECT_EQ(host.LeakReport(), "");
        ResetHostKindForTesting();
    }

    TestHostRegistry registry;
    ScopedHostRegistry installed{registry};
    ruv2host::Host host;
    acf::IAVXEffectDefinition* definition = nullptr;
    std::unique_ptr<ruv2host::ParameterStore> store;
    acf::IAVXEffect* effect = nullptr;
};

KIV_END_DEPTH
