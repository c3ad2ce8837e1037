// The emulated editing host: the host object handed to every plug-in call,
// with the services it answers (definition factory, application information,
// the host settings interface), the record of what the plug-in defined, and
// the check that the plug-in released every host object it obtained.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "acf/ACFUnknown.h"
#include "hostemu/AppInfo.h"
#include "hostemu/HostDialogs.h"
#include "hostemu/HostObject.h"

namespace ruv2host {

class DefinitionRegistry;
class DefinitionFactory;
class ParameterStore;
class ComponentDefinitionData;

// The host settings interface (kIID_HostSettings) the effect component keeps.
// The plug-in only holds it; its own operations answer kENotImplemented.
class IHostSettings : public acf::IACFUnknown {
public:
    virtual acf::Result Reserved3() = 0;
    virtual acf::Result Reserved4() = 0;
    virtual acf::Result Reserved5() = 0;
    virtual acf::Result Reserved6() = 0;
    virtual acf::Result Reserved7() = 0;
    virtual acf::Result Reserved8() = 0;
    virtual acf::Result Reserved9() = 0;
    virtual acf::Result Reserved10() = 0;

protected:
    ~IHostSettings() = default;
};

class HostSettingsObject final : public IHostSettings, public RefCounted {
public:
    explicit HostSettingsObject(std::shared_ptr<ObjectTracker> tracker);
    RUV2HOST_UNKNOWN_OPERATIONS
    acf::Result Reserved3() override { return acf::kENotImplemented; }
    acf::Result Reserved4() override { return acf::kENotImplemented; }
    acf::Result Reserved5() override { return acf::kENotImplemented; }
    acf::Result Reserved6() override { return acf::kENotImplemented; }
    acf::Result Reserved7() override { return acf::kENotImplemented; }
    acf::Result Reserved8() override { return acf::kENotImplemented; }
    acf::Result Reserved9() override { return acf::kENotImplemented; }
    acf::Result Reserved10() override { return acf::kENotImplemented; }

private:
    acf::Result QueryInterfaceImpl(const acf::UID& iid, void** out);
};

// The host object.  Its QueryInterface answers the unknown (itself), the
// definition factory, a new application-information object, the host
// settings interface and a new dialogs object.
class HostUnknownObject final : public acf::IACFUnknown, public RefCounted {
public:
    HostUnknownObject(std::shared_ptr<ObjectTracker> tracker, std::shared_ptr<AppInfo> info,
                      HostRef<DefinitionFactory> factory, HostRef<HostSettingsObject> settings,
                      std::shared_ptr<HostDialogState> dialogs);
    ~HostUnknownObject() override;
    RUV2HOST_UNKNOWN_OPERATIONS

private:
    acf::Result QueryInterfaceImpl(const acf::UID& iid, void** out);
    std::shared_ptr<AppInfo> fInfo;
    HostRef<DefinitionFactory> fFactory;
    HostRef<HostSettingsObject> fSettings;
    std::shared_ptr<HostDialogState> fDialogs;
};

class Host {
public:
    explicit Host(AppInfoSettings settings = {});
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // The host object given to the plug-in's exports and components.
    acf::IACFUnknown* Unknown() const;

    AppInfoSettings AppSettings() const { return fAppInfo->Settings(); }
    void SetAppSettings(const AppInfoSettings& settings) { fAppInfo->SetSettings(settings); }
    void SetApplicationName(const std::string& name);
    bool IsDSHost() const { return fAppInfo->IsDSHost(); }
    // The answers of the host's file dialogs and the messages shown.
    HostDialogState& Dialogs() const { return *fDialogs; }

    DefinitionRegistry& Registry() const { return *fRegistry; }
    const std::shared_ptr<ObjectTracker>& Tracker() const { return fTracker; }

    // The parameter values of a new instance of an effect component, each at
    // its default.
    std::unique_ptr<ParameterStore> NewParameterStore(const ComponentDefinitionData& component) const;

    // Host objects the plug-in still holds, one line each; empty when none.
    std::string LeakReport() const;
    // Protocol faults the host noted (refused calls, over-releases).
    std::vector<std::string> Faults() const;

private:
    std::shared_ptr<ObjectTracker> fTracker;
    std::shared_ptr<AppInfo> fAppInfo;
    std::shared_ptr<DefinitionRegistry> fRegistry;
    std::shared_ptr<HostDialogState> fDialogs = std::make_shared<HostDialogState>();
    HostRef<HostUnknownObject> fUnknown;
};

// "0x80000008 (failed)": a result code in hex with its meaning when known.
std::string ResultText(acf::Result result);

}  // namespace ruv2host
