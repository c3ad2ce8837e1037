/*
 * Drives a plug-in through its life: exports are resolved or checked on construction, Register
 * runs the calls that fill the host's registry, CreateComponent makes objects on demand, and
 * Shutdown ends the plug-in. The plug-in and the host's DefinitionRegistry meet in Register: a
 * definition the plug-in answers is resolved back to the host's own object before it is stored.
 * Refused registration of the plug-in itself or a failed startup throws PluginError, while trouble
 * with a single component goes to the tracker as a fault and the loop goes on or ends. fStarted
 * pairs a successful startup with one shutdown.
 */
#include "hostemu/Plugin.h"

#include "acf/ACF.h"
#include "hostemu/DefinitionRegistry.h"
#include "hostemu/Host.h"
#include "hostemu/PluginLibrary.h"

namespace ruv2host {

namespace {

// Proc is not checked against the symbol: the caller must pair each name with its own function
// type, since the cast accepts any address.
template <class Proc>
Proc Lookup(const PluginLibrary& library, const char* name) {
    void* symbol = library.Symbol(name);
    if (!symbol) throw std::runtime_error("plug-in \"" + library.Path() + "\" does not export " + name);
    return reinterpret_cast<Proc>(symbol);
}

// Takes an untyped pointer so that one check serves all six function types; the callers cast only
// for this test.
void RequireExport(const void* proc, const char* name) {
    if (!proc) throw std::runtime_error(std::string("plug-in export ") + name + " is missing");
}

}  // namespace

PluginExports PluginExports::Resolve(const PluginLibrary& library) {
    PluginExports e;
    e.registerPlugin = Lookup<acf::ACFRegisterPluginProc>(library, acf::kACFRegisterPluginName);
    e.registerComponent = Lookup<acf::ACFRegisterComponentProc>(library, acf::kACFRegisterComponentName);
    e.getClassFactory = Lookup<acf::ACFGetClassFactoryProc>(library, acf::kACFGetClassFactoryName);
    e.canUnloadNow = Lookup<acf::ACFCanUnloadNowProc>(library, acf::kACFCanUnloadNowName);
    e.startup = Lookup<acf::ACFStartupProc>(library, acf::kACFStartupName);
    e.shutdown = Lookup<acf::ACFShutdownProc>(library, acf::kACFShutdownName);
    return e;
}

// If an export is missing, Resolve throws out of the constructor. The destructor then does not
// run, but the already built fLibrary is destroyed and closes the module.
LoadedPlugin::LoadedPlugin(Host& host, const std::string& path)
    : fHost(host), fLibrary(std::make_unique<PluginLibrary>(path)), fPath(path) {
    fExports = PluginExports::Resolve(*fLibrary);
}

// No module is loaded here, so fLibrary stays null and Path() is empty. The first null export, in
// the order below, is the one named in the exception.
LoadedPlugin::LoadedPlugin(Host& host, const PluginExports& exports) : fHost(host), fExports(exports) {
    RequireExport(reinterpret_cast<const void*>(exports.registerPlugin), acf::kACFRegisterPluginName);
    RequireExport(reinterpret_cast<const void*>(exports.registerComponent), acf::kACFRegisterComponentName);
    RequireExport(reinterpret_cast<const void*>(exports.getClassFactory), acf::kACFGetClassFactoryName);
    RequireExport(reinterpret_cast<const void*>(exports.canUnloadNow), acf::kACFCanUnloadNowName);
    RequireExport(reinterpret_cast<const void*>(exports.startup), acf::kACFStartupName);
    RequireExport(reinterpret_cast<const void*>(exports.shutdown), acf::kACFShutdownName);
}

// The order matters: shutdown still needs the plug-in's code, and clearing the registry may run it
// too. Both happen in the body because fLibrary, which unloads the module, is destroyed after the
// body ends.
LoadedPlugin::~LoadedPlugin() {
    if (fStarted) Shutdown();
    // The registry holds the plug-in's definitions; they go before the module.
    fHost.Registry().Clear();
}

void LoadedPlugin::Register() {
    if (fRegistered) return;
    DefinitionRegistry& registry = fHost.Registry();
    acf::IACFUnknown* host = fHost.Unknown();

    acf::IACFPluginDefinition* pluginDefinition = nullptr;
    acf::Result r = fExports.registerPlugin(host, &pluginDefinition);
    if (acf::Failed(r)) {
        if (pluginDefinition) fHost.Tracker()->NoteFault("ACFRegisterPlugin failed and still answered a definition");
        throw PluginError("ACFRegisterPlugin failed: " + ResultText(r), r);
    }
    // A count of -1 stands for "no plug-in definition" and switches the component loop below to
    // probing.
    int32_t count = -1;
    if (pluginDefinition) {
        // The definition must be the host's own, initialised.
        PluginDefinition* mine = registry.ResolvePlugin(pluginDefinition);
        if (!mine)
            throw PluginError("ACFRegisterPlugin answered an object that is not a host plug-in definition",
                              acf::kEFail);
        // The reference handed over by the plug-in is adopted before the next check, so a throw
        // there still lets go of it.
        auto adopted = HostRef<PluginDefinition>::Adopt(mine);
        if (!mine->IsInitialized())
            throw PluginError("ACFRegisterPlugin answered a plug-in definition that was not initialised",
                              acf::kEFail);
        count = mine->Record().componentCount;
        registry.SetPlugin(std::move(adopted));
    }

    r = fExports.startup(host);
    if (acf::Failed(r)) throw PluginError("ACFStartup failed: " + ResultText(r), r);
    // Set before any component is registered: should something below throw, the destructor still
    // shuts the started plug-in down.
    fStarted = true;

    // With a count of 3 the indices 0, 1 and 2 are asked, and with 0 none. With -1 the first
    // condition stays true, so only a break inside ends the loop.
    for (int32_t index = 0; count < 0 || index < count; ++index) {
        acf::IACFComponentDefinition* definition = nullptr;
        r = fExports.registerComponent(host, uint32_t(index), &definition);
        if (acf::Failed(r)) {
            fHost.Tracker()->NoteFault("ACFRegisterComponent(" + std::to_string(index) + ") failed: " + ResultText(r));
            // While probing, a failure has to end the loop, as there is no upper bound that would
            // stop it; with a known count the remaining indices are still tried.
            if (count < 0) break;
            continue;
        }
        if (!definition) {
            if (count < 0) break;  // the end of the components
            fHost.Tracker()->NoteFault("ACFRegisterComponent(" + std::to_string(index) + ") answered no definition");
            continue;
        }
        RefCounted* object = nullptr;
        ComponentDefinitionData* data = registry.ResolveComponent(definition, &object);
        if (!data) {
            fHost.Tracker()->NoteFault("ACFRegisterComponent(" + std::to_string(index) +
                                       ") answered an object that is not a host component definition");
            continue;  // not the host's: nothing of it is touched
        }
        // Adopted before the initialised check, so a refused definition is released when this
        // round of the loop ends.
        HostRef<RefCounted> held = HostRef<RefCounted>::Adopt(object);
        if (!data->IsInitialized()) {
            fHost.Tracker()->NoteFault("ACFRegisterComponent(" + std::to_string(index) +
                                       ") answered a definition that was not initialised");
            continue;
        }
        // The plug-in's own index is stored, not a running number: if index 1 of 3 is refused, the
        // registry gets 0 and 2.
        registry.AddComponent(index, std::move(held), data);
    }
    fRegistered = true;
}

acf::Result LoadedPlugin::CreateComponent(const acf::UID& classUid, const acf::UID& iid, void** out) {
    if (!out) return acf::kEInvalidArg;
    *out = nullptr;
    void* factoryPointer = nullptr;
    acf::Result r = fExports.getClassFactory(fHost.Unknown(), classUid, acf::kIID_IACFClassFactory, &factoryPointer);
    if (acf::Failed(r)) return r;
    if (!factoryPointer) {
        fHost.Tracker()->NoteFault("ACFGetClassFactory succeeded without a factory for " + acf::ToString(classUid));
        return acf::kEUnexpected;
    }
    auto* factory = static_cast<acf::IACFClassFactory*>(factoryPointer);
    r = factory->CreateInstance(fHost.Unknown(), nullptr, iid, out);
    // A failed creation must not leak a pointer to the caller, so the out value is cleared and the
    // stray object is left alone.
    if (acf::Failed(r) && *out) {
        fHost.Tracker()->NoteFault("CreateInstance failed and still answered an object");
        *out = nullptr;
    }
    // Release answers the remaining count, which is how a reference kept elsewhere shows up. The
    // created object does not depend on this reference.
    const uint32_t left = factory->Release();
    if (left != 0)
        fHost.Tracker()->NoteFault("class factory of " + acf::ToString(classUid) + " still has " +
                                   std::to_string(left) + " references after the host released it");
    return r;
}

acf::Result LoadedPlugin::CanUnloadNow() { return fExports.canUnloadNow(fHost.Unknown()); }

acf::Result LoadedPlugin::Shutdown() {
    if (!fStarted) return acf::kOk;
    // Cleared before the call, so a shutdown that fails is reported once and not repeated by the
    // destructor.
    fStarted = false;
    return fExports.shutdown(fHost.Unknown());
}

}  // namespace ruv2host
