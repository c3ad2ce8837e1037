// A test suite over the real plug-in library, loaded once per suite into an
// emulated host, with the effect entries it registered.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "hostemu/Host.h"
#include "hostemu/Plugin.h"
#include "hostemu/PluginLibrary.h"
#include "hostemu/QueryRegistry.h"

class LoadedPluginSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sHost = std::make_unique<ruv2host::Host>();
        sPlugin = std::make_unique<ruv2host::LoadedPlugin>(*sHost, ruv2host::PluginLibrary::DefaultPath());
        sPlugin->Register();
        sEntries = ruv2host::ListEffectEntries(sHost->Registry());
    }
    static void TearDownTestSuite() {
        sEntries.clear();
        sPlugin.reset();
        sHost.reset();
    }

    static inline std::unique_ptr<ruv2host::Host> sHost;
    static inline std::unique_ptr<ruv2host::LoadedPlugin> sPlugin;
    static inline std::vector<ruv2host::EffectEntry> sEntries;
};
