// The host application's information: its name, version and the host switch,
// as the application-information interface of the host object answers them.
#pragma once
#include <memory>
#include <mutex>
#include <string>

#include "acf/ACFDefinitions.h"
#include "hostemu/Attributes.h"
#include "hostemu/HostObject.h"

namespace ruv2host {

struct AppInfoSettings {
    std::string name = "Media Composer";
    int32_t majorVersion = 8;
    int32_t minorVersion = 0;
    // The boolean host switch property (answered as 0 or 1).
    bool hostSwitch = false;
    // Whether the host's frames carry the footage's own alpha (read from
    // its files), so the plug-in keeps it as it is.
    bool framesCarryAlpha = false;
};

// A host whose application name contains "SICORE" or "Sicore" is the DS host.
bool IsDSHostName(const std::string& name);

// The settings shared by the host and every application-information object it
// handed out; a change is seen by the next read.
class AppInfo {
public:
    explicit AppInfo(AppInfoSettings settings = {});
    AppInfoSettings Settings() const;
    void SetSettings(const AppInfoSettings& settings);
    bool IsDSHost() const;
    // The properties as typed attributes (built when the settings are set,
    // not on every read; the list stays valid while the caller holds it).
    std::shared_ptr<const AttributeList> Properties() const;

private:
    static std::shared_ptr<const AttributeList> MakeProperties(const AppInfoSettings& s);

    mutable std::mutex fMutex;
    AppInfoSettings fSettings;
    std::shared_ptr<const AttributeList> fProperties;
};

class ApplicationInfoObject final : public acf::IAVXApplicationInfo, public RefCounted {
public:
    ApplicationInfoObject(std::shared_ptr<ObjectTracker> tracker, std::shared_ptr<AppInfo> info);
    RUV2HOST_UNKNOWN_OPERATIONS
    acf::Result Reserved3() override { return acf::kENotImplemented; }
    acf::Result GetAttributeInfo(const acf::UID& key, acf::UID* outType, uint32_t* outSize) override;
    acf::Result GetAttribute(const acf::UID& key, const acf::UID& type, void* buffer, uint32_t size) override;

private:
    acf::Result QueryInterfaceImpl(const acf::UID& iid, void** out);
    std::shared_ptr<AppInfo> fInfo;
};

}  // namespace ruv2host
