/*
 * Keeps the host's table of definition objects and creates new ones by class id. The factory gives
 * each definition a weak link to the registry, through which the definition enters and removes
 * itself; a pointer from the plug-in is later turned back into the host's object by looking it up
 * in that table. Ownership runs one way: the registry holds references to parameters, components
 * and the plug-in definition, while they refer back weakly, so no cycle keeps them alive.
 */
#include "hostemu/DefinitionRegistry.h"

#include "acf/ACFIds.h"

namespace ruv2host {

DefinitionRegistry::~DefinitionRegistry() { Clear(); }

void DefinitionRegistry::AddObject(const void* p, const acf::UID& iid, RefCounted* object,
                                   ComponentDefinitionData* data) {
    std::lock_guard<std::mutex> lock(fMutex);
    fKnown[p] = Known{iid, object, data};
}

void DefinitionRegistry::RemoveObject(const void* p) {
    std::lock_guard<std::mutex> lock(fMutex);
    fKnown.erase(p);
}

// The pointer serves as a map key and is not dereferenced, so a foreign or stale one simply finds
// nothing. The interface id must match as well, because it is what makes the downcast from
// RefCounted to T valid.
template <class T>
T* DefinitionRegistry::Resolve(const void* p, const acf::UID& iid) const {
    std::lock_guard<std::mutex> lock(fMutex);
    auto it = fKnown.find(p);
    return it == fKnown.end() || it->second.iid != iid ? nullptr : static_cast<T*>(it->second.object);
}

ParameterDefinition* DefinitionRegistry::ResolveParameter(const acf::IAVXParameterDefinition* p) const {
    return Resolve<ParameterDefinition>(p, acf::kIID_IAVXParameterDefinition);
}

LayoutDefinition* DefinitionRegistry::ResolveLayout(const acf::IAVXLayoutDefinition* p) const {
    return Resolve<LayoutDefinition>(p, acf::kIID_IAVXLayoutDefinition);
}

ConformEntry* DefinitionRegistry::ResolveConformEntry(const acf::IAVXConformEntry* p) const {
    return Resolve<ConformEntry>(p, acf::kIID_IAVXConformEntry);
}

PluginDefinition* DefinitionRegistry::ResolvePlugin(const acf::IACFPluginDefinition* p) const {
    return Resolve<PluginDefinition>(p, acf::kIID_IACFPluginDefinition);
}

ComponentDefinitionData* DefinitionRegistry::ResolveComponent(const acf::IACFComponentDefinition* p,
                                                              RefCounted** object) const {
    std::lock_guard<std::mutex> lock(fMutex);
    auto it = fKnown.find(p);
    // Component data, not the interface id, marks an entry as a component, which lets one lookup
    // serve the plain, effect and conform kinds. On a null answer *object is left untouched.
    if (it == fKnown.end() || !it->second.componentData) return nullptr;
    if (object) *object = it->second.object;
    return it->second.componentData;
}

// Reads the UID from the parameter itself, so the caller must have stored it first. On a duplicate
// the first definition stays in the map and the newcomer is refused.
acf::Result DefinitionRegistry::RegisterParameterUid(ParameterDefinition* parameter) {
    std::lock_guard<std::mutex> lock(fMutex);
    if (fParametersByUid.count(parameter->Uid())) return acf::kEFail;
    fParametersByUid.emplace(parameter->Uid(), HostRef<ParameterDefinition>(parameter));
    return acf::kOk;
}

// The pointer is borrowed: no reference is added for the caller, and the registry's own reference
// keeps the parameter alive until Clear.
ParameterDefinition* DefinitionRegistry::FindParameter(const acf::UID& uid) const {
    std::lock_guard<std::mutex> lock(fMutex);
    auto it = fParametersByUid.find(uid);
    return it == fParametersByUid.end() ? nullptr : it->second.Get();
}

size_t DefinitionRegistry::ParameterCount() const {
    std::lock_guard<std::mutex> lock(fMutex);
    return fParametersByUid.size();
}

void DefinitionRegistry::SetPlugin(HostRef<PluginDefinition> plugin) { fPlugin = std::move(plugin); }

void DefinitionRegistry::AddComponent(int32_t index, HostRef<RefCounted> object, ComponentDefinitionData* data) {
    fComponents.push_back(ComponentEntry{index, std::move(object), data});
}

const ComponentDefinitionData* DefinitionRegistry::FindComponent(const acf::UID& componentUid) const {
    // Scans in the order of registration, so of two components with the same UID, nil included,
    // the one added first is found.
    for (const auto& c : fComponents)
        if (c.data->ComponentUid() == componentUid) return c.data;
    return nullptr;
}

const ComponentDefinitionData* DefinitionRegistry::FindComponentByClass(const acf::UID& classUid) const {
    for (const auto& c : fComponents)
        if (c.data->ClassUid() == classUid) return c.data;
    return nullptr;
}

void DefinitionRegistry::Clear() {
    // Released outside the lock: a destroyed object removes itself.
    std::vector<ComponentEntry> components;
    std::map<acf::UID, HostRef<ParameterDefinition>> parameters;
    HostRef<PluginDefinition> plugin;
    {
        // RemoveObject takes this same mutex, which is not recursive, so the lock may cover only
        // the swaps. They also leave the members empty, which makes a second Clear, such as the
        // one in the destructor, harmless. fKnown is not emptied: an object that the plug-in still
        // holds stays resolvable until it removes itself.
        std::lock_guard<std::mutex> lock(fMutex);
        components.swap(fComponents);
        parameters.swap(fParametersByUid);
        std::swap(plugin, fPlugin);
    }
    components.clear();
    parameters.clear();
    plugin.Reset();
}

// ---------------------------------------------------------------- factory

DefinitionFactory::DefinitionFactory(std::shared_ptr<ObjectTracker> tracker,
                                     std::shared_ptr<DefinitionRegistry> registry)
    : RefCounted(std::move(tracker), "definition factory"), fRegistry(std::move(registry)) {}

acf::Result DefinitionFactory::QueryInterfaceImpl(const acf::UID& iid, void** out) {
    if (iid == acf::kIID_IACFUnknown || iid == acf::kIID_IACFDefinitionFactory)
        return Answer(static_cast<acf::IACFDefinitionFactory*>(this), out);
    return NoInterface(out);
}

acf::Result DefinitionFactory::CreateInstance(const acf::UID& classId, acf::IACFUnknown* outer, const acf::UID& iid,
                                              void** out) {
    if (!out) return acf::kEInvalidArg;
    *out = nullptr;
    if (outer) {
        Tracker().NoteFault("definition factory: aggregation asked for class " + acf::ToString(classId));
        return acf::kEInvalidArg;
    }
    auto tracker = TrackerPtr();
    // Passed on weakly, since the registry holds references to definitions and a strong link back
    // would keep both alive.
    std::weak_ptr<DefinitionRegistry> registry = fRegistry;
    HostRef<RefCounted> made;
    acf::IACFUnknown* unknown = nullptr;
    // Records a new object twice while its concrete type is still known: as the owning reference
    // and as the one IACFUnknown base through which the interface is queried.
    auto take = [&](auto* object, acf::IACFUnknown* asUnknown) {
        made = HostRef<RefCounted>(object);
        unknown = asUnknown;
    };
    if (classId == acf::kCLSID_ParameterDefinition) {
        auto* o = new ParameterDefinition(tracker, registry);
        take(o, static_cast<acf::IAVXParameterDefinition*>(o));
    } else if (classId == acf::kCLSID_LayoutDefinition) {
        auto* o = new LayoutDefinition(tracker, registry);
        take(o, static_cast<acf::IAVXLayoutDefinition*>(o));
    } else if (classId == acf::kCLSID_PluginDefinition) {
        auto* o = new PluginDefinition(tracker, registry);
        take(o, static_cast<acf::IACFPluginDefinition*>(o));
    } else if (classId == acf::kCLSID_EffectDefinition) {
        auto* o = new EffectDefinition(tracker, registry);
        take(o, static_cast<acf::IAVXEffectDefinition*>(o));
    } else if (classId == acf::kCLSID_ComponentDefinition) {
        auto* o = new PlainComponentDefinition(tracker, registry);
        take(o, static_cast<acf::IACFComponentDefinition*>(o));
    } else if (classId == acf::kCLSID_ConformDefinition) {
        auto* o = new ConformDefinition(tracker, registry);
        take(o, static_cast<acf::IAVXConformDefinition*>(o));
    } else if (classId == acf::kCLSID_ConformEntry) {
        auto* o = new ConformEntry(tracker, registry);
        take(o, static_cast<acf::IAVXConformEntry*>(o));
    } else if (classId == acf::kCLSID_UIDGenerator) {
        // The generator gets no registry, as it is not a definition to be resolved later.
        auto* o = new UIDGenerator(tracker);
        take(o, static_cast<acf::IACFUIDGenerator*>(o));
    } else {
        return acf::kEClassNotAvailable;
    }
    // The creation reference goes when `made` does: a refused interface
    // destroys the new object.
    return unknown->QueryInterface(iid, out);
}

acf::Result DefinitionFactory::FindParameterDefinition(const acf::UID& parameterUid, const acf::UID& iid,
                                                       void** out) {
    if (!out) return acf::kEInvalidArg;
    *out = nullptr;
    // Borrowed from the registry; the reference the caller receives comes from QueryInterface.
    ParameterDefinition* found = fRegistry->FindParameter(parameterUid);
    if (!found) return acf::kEFail;
    return static_cast<acf::IAVXParameterDefinition*>(found)->QueryInterface(iid, out);
}

}  // namespace ruv2host
