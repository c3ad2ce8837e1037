/*
 * Builds the one object a plug-in gets from the emulated host and answers its interface queries.
 * The Host constructor makes the definition factory over the shared registry and the settings
 * object, then hands both to the host object. Queries for the factory or the settings reach the
 * same object each time, while application information and dialogs are made anew over shared
 * state. One tracker is passed to all these objects, and LeakReport and Faults read from it.
 */
#include "hostemu/Host.h"

#include <cstdio>

#include "acf/ACFIds.h"
#include "hostemu/DefinitionRegistry.h"
#include "hostemu/Parameters.h"

namespace ruv2host {

HostSettingsObject::HostSettingsObject(std::shared_ptr<ObjectTracker> tracker)
    : RefCounted(std::move(tracker), "host settings") {}

// Answer takes a plain void pointer and the object has two bases, so the cast picks the address of
// the IHostSettings part, through which the plug-in will call. Asked for the unknown, the object
// answers itself, not the host object.
acf::Result HostSettingsObject::QueryInterfaceImpl(const acf::UID& iid, void** out) {
    if (iid == acf::kIID_IACFUnknown || iid == acf::kIID_HostSettings)
        return Answer(static_cast<IHostSettings*>(this), out);
    return NoInterface(out);
}

HostUnknownObject::HostUnknownObject(std::shared_ptr<ObjectTracker> tracker, std::shared_ptr<AppInfo> info,
                                     HostRef<DefinitionFactory> factory, HostRef<HostSettingsObject> settings,
                                     std::shared_ptr<HostDialogState> dialogs)
    : RefCounted(std::move(tracker), "host object"),
      fInfo(std::move(info)),
      fFactory(std::move(factory)),
      fSettings(std::move(settings)),
      fDialogs(std::move(dialogs)) {}

HostUnknownObject::~HostUnknownObject() = default;

acf::Result HostUnknownObject::QueryInterfaceImpl(const acf::UID& iid, void** out) {
    // Checked before the branches, so no temporary object is made for a call that has nowhere to
    // store its answer.
    if (!out) return acf::kEInvalidArg;
    if (iid == acf::kIID_IACFUnknown) return Answer(static_cast<acf::IACFUnknown*>(this), out);
    if (iid == acf::kIID_IACFDefinitionFactory)
        return static_cast<acf::IACFDefinitionFactory*>(fFactory.Get())->QueryInterface(iid, out);
    if (iid == acf::kIID_HostSettings) return static_cast<IHostSettings*>(fSettings.Get())->QueryInterface(iid, out);
    if (iid == acf::kIID_KivHostDialogs) {
        // The new object starts with one host reference, and a successful query adds the
        // plug-in's, making two. When the local HostRef goes at return, one is left, and the
        // plug-in's last Release deletes the object.
        HostRef<HostDialogsObject> dialogs = MakeHostObject<HostDialogsObject>(TrackerPtr(), fDialogs);
        return static_cast<acf::IKivHostDialogs*>(dialogs.Get())->QueryInterface(iid, out);
    }
    if (iid == acf::kIID_IAVXApplicationInfo) {
        HostRef<ApplicationInfoObject> info = MakeHostObject<ApplicationInfoObject>(TrackerPtr(), fInfo);
        return static_cast<acf::IAVXApplicationInfo*>(info.Get())->QueryInterface(iid, out);
    }
    return NoInterface(out);
}

// ---------------------------------------------------------------- Host

Host::Host(AppInfoSettings settings)
    : fTracker(std::make_shared<ObjectTracker>()),
      fAppInfo(std::make_shared<AppInfo>(std::move(settings))),
      fRegistry(std::make_shared<DefinitionRegistry>()) {
    auto factory = MakeHostObject<DefinitionFactory>(fTracker, fRegistry);
    auto hostSettings = MakeHostObject<HostSettingsObject>(fTracker);
    fUnknown = MakeHostObject<HostUnknownObject>(fTracker, fAppInfo, std::move(factory), std::move(hostSettings),
                                                 fDialogs);
}

Host::~Host() {
    fRegistry->Clear();
    // Drops just the host's reference: if the plug-in still holds the host object, it lives on,
    // with the tracker, application information and dialog state kept by its shared pointers.
    fUnknown.Reset();
}

acf::IACFUnknown* Host::Unknown() const { return fUnknown.Get(); }

void Host::SetApplicationName(const std::string& name) {
    AppInfoSettings s = fAppInfo->Settings();
    s.name = name;
    fAppInfo->SetSettings(s);
}

std::unique_ptr<ParameterStore> Host::NewParameterStore(const ComponentDefinitionData& component) const {
    auto store = std::make_unique<ParameterStore>(fTracker);
    store->AddComponentParameters(component);
    return store;
}

std::string Host::LeakReport() const { return fTracker->LeakReport(); }

std::vector<std::string> Host::Faults() const { return fTracker->Faults(); }

std::string ResultText(acf::Result result) {
    // Room for 0x, eight digits and the terminator, 11 bytes. A code the switch does not know is
    // given as the number alone.
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(result));
    const char* meaning = nullptr;
    switch (result) {
        case acf::kOk: meaning = "success"; break;
        case acf::kENotImplemented: meaning = "not implemented"; break;
        case acf::kEOutOfMemory: meaning = "out of memory"; break;
        case acf::kEInvalidArg: meaning = "invalid argument"; break;
        case acf::kENoInterface: meaning = "no such interface"; break;
        case acf::kENullPointer: meaning = "null pointer"; break;
        case acf::kEFail: meaning = "failed"; break;
        case acf::kEUnexpected: meaning = "unexpected failure"; break;
        case acf::kEClassNotAvailable: meaning = "class not available"; break;
        case acf::kERenderFailed: meaning = "render failed"; break;
        default: break;
    }
    return meaning ? std::string(hex) + " (" + meaning + ")" : std::string(hex);
}

}  // namespace ruv2host
