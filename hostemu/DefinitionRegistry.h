// The host's record of everything the plug-in defined, and the definition
// factory through which the plug-in creates the definition objects.
//
// The registry knows every definition object it handed out (so a pointer the
// plug-in passes back is checked to be one of the host's own), finds
// parameter definitions by UID across all components, and keeps the plug-in
// definition and the component definitions that registration answered.
#pragma once
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "acf/ACFDefinitions.h"
#include "hostemu/Definitions.h"

namespace ruv2host {

class DefinitionRegistry {
public:
    struct ComponentEntry {
        int32_t index = -1;  // the registration index
        HostRef<RefCounted> object;
        ComponentDefinitionData* data = nullptr;
    };

    DefinitionRegistry() = default;
    DefinitionRegistry(const DefinitionRegistry&) = delete;
    DefinitionRegistry& operator=(const DefinitionRegistry&) = delete;
    ~DefinitionRegistry();

    // Objects handed out (called by the objects themselves), each under the
    // interface id of its kind; component definitions of any kind are
    // registered as component definitions, with their data.
    void AddObject(const void* interfacePointer, const acf::UID& iid, RefCounted* object,
                   ComponentDefinitionData* data = nullptr);
    void RemoveObject(const void* interfacePointer);

    // The host's object behind a pointer the plug-in passes back, or null.
    ParameterDefinition* ResolveParameter(const acf::IAVXParameterDefinition* p) const;
    LayoutDefinition* ResolveLayout(const acf::IAVXLayoutDefinition* p) const;
    ConformEntry* ResolveConformEntry(const acf::IAVXConformEntry* p) const;
    PluginDefinition* ResolvePlugin(const acf::IACFPluginDefinition* p) const;
    // A component definition of any kind; *object receives its reference-counted part.
    ComponentDefinitionData* ResolveComponent(const acf::IACFComponentDefinition* p, RefCounted** object) const;

    // Parameter definitions by UID.  kEFail when the UID is defined already.
    acf::Result RegisterParameterUid(ParameterDefinition* parameter);
    ParameterDefinition* FindParameter(const acf::UID& uid) const;
    size_t ParameterCount() const;

    // What registration answered.
    void SetPlugin(HostRef<PluginDefinition> plugin);
    const PluginDefinition* Plugin() const { return fPlugin.Get(); }
    void AddComponent(int32_t index, HostRef<RefCounted> object, ComponentDefinitionData* data);
    const std::vector<ComponentEntry>& Components() const { return fComponents; }
    const ComponentDefinitionData* FindComponent(const acf::UID& componentUid) const;
    const ComponentDefinitionData* FindComponentByClass(const acf::UID& classUid) const;

    // Drops every reference the registry holds.
    void Clear();

private:
    struct Known {
        acf::UID iid = acf::kNilUID;
        RefCounted* object = nullptr;
        ComponentDefinitionData* componentData = nullptr;
    };
    // The object behind p when it was registered under iid, else null.
    template <class T>
    T* Resolve(const void* p, const acf::UID& iid) const;
    mutable std::mutex fMutex;
    std::map<const void*, Known> fKnown;
    std::map<acf::UID, HostRef<ParameterDefinition>> fParametersByUid;
    HostRef<PluginDefinition> fPlugin;
    std::vector<ComponentEntry> fComponents;
};

// Reached through the host object with kIID_IACFDefinitionFactory.
class DefinitionFactory final : public acf::IACFDefinitionFactory, public RefCounted {
public:
    DefinitionFactory(std::shared_ptr<ObjectTracker> tracker, std::shared_ptr<DefinitionRegistry> registry);
    RUV2HOST_UNKNOWN_OPERATIONS
    // Classes: plug-in, effect, plain and conform component definitions,
    // conform entries, parameter and layout definitions, the UID generator.
    // Host objects cannot be aggregated: an outer object answers kEInvalidArg;
    // an unknown class kEClassNotAvailable.
    acf::Result CreateInstance(const acf::UID& classId, acf::IACFUnknown* outer, const acf::UID& iid,
                               void** out) override;
    acf::Result Reserved4() override { return acf::kENotImplemented; }
    acf::Result Reserved5() override { return acf::kENotImplemented; }
    // kEFail (and *out null) when no parameter was initialised with that UID.
    acf::Result FindParameterDefinition(const acf::UID& parameterUid, const acf::UID& iid, void** out) override;

private:
    acf::Result QueryInterfaceImpl(const acf::UID& iid, void** out);
    std::shared_ptr<DefinitionRegistry> fRegistry;
};

}  // namespace ruv2host
