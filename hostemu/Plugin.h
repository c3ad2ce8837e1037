// A plug-in as the emulated host drives it: its six exports, registration of
// the plug-in and of every component, creation of components through their
// class factories, and unloading.
#pragma once
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "acf/ACFPlugin.h"

namespace ruv2host {

class Host;
class PluginLibrary;

struct PluginExports {
    acf::ACFRegisterPluginProc registerPlugin = nullptr;
    acf::ACFRegisterComponentProc registerComponent = nullptr;
    acf::ACFGetClassFactoryProc getClassFactory = nullptr;
    acf::ACFCanUnloadNowProc canUnloadNow = nullptr;
    acf::ACFStartupProc startup = nullptr;
    acf::ACFShutdownProc shutdown = nullptr;

    // Looks the six exports up by name; a missing one throws
    // std::runtime_error naming it and the module.
    static PluginExports Resolve(const PluginLibrary& library);
};

// A failing export or a refused registration, with the result code.
class PluginError : public std::runtime_error {
public:
    PluginError(const std::string& what, int32_t result) : std::runtime_error(what), fResult(result) {}
    int32_t Result() const { return fResult; }

private:
    int32_t fResult;
};

// The host must outlive the LoadedPlugin: the destructor shuts the plug-in
// down and drops the host's record of its definitions before the module goes.
class LoadedPlugin {
public:
    // Loads the module and resolves its exports (throws std::runtime_error).
    LoadedPlugin(Host& host, const std::string& path);
    // Drives exports given directly (a plug-in linked into the caller).
    LoadedPlugin(Host& host, const PluginExports& exports);
    ~LoadedPlugin();
    LoadedPlugin(const LoadedPlugin&) = delete;
    LoadedPlugin& operator=(const LoadedPlugin&) = delete;

    // Registers the plug-in the way the host does at start: ACFRegisterPlugin,
    // ACFStartup, then ACFRegisterComponent for every index of the plug-in
    // definition's component count.  Without a plug-in definition (the DS
    // host gets none) the indices are asked from 0 until one answers no
    // definition.  A failing export throws PluginError naming it and its
    // code; a component index that fails is noted as a fault and skipped.
    void Register();
    bool IsRegistered() const { return fRegistered; }

    // Creates one component: the class factory of the class (asked for the
    // class-factory interface), its CreateInstance with the host and no
    // outer object, then the factory released.  A factory that still has
    // references after the host's release is noted as a fault.
    acf::Result CreateComponent(const acf::UID& classUid, const acf::UID& iid, void** out);

    // ACFCanUnloadNow: 0 when no object of the plug-in is alive.
    acf::Result CanUnloadNow();
    // ACFShutdown (once; also run by the destructor after a registration).
    acf::Result Shutdown();

    const PluginExports& Exports() const { return fExports; }
    const std::string& Path() const { return fPath; }

private:
    Host& fHost;
    std::unique_ptr<PluginLibrary> fLibrary;
    std::string fPath;
    PluginExports fExports;
    bool fRegistered = false;
    bool fStarted = false;
};

}  // namespace ruv2host
