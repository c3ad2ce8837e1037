/*
 * Keeps the host's settings together with an attribute list built from them, and answers attribute
 * reads from that list. A change replaces settings and list under one lock; a published list is
 * not altered afterwards, so readers use it without the lock. The interface object holds no values
 * itself: each of its reads fetches the current list.
 */
#include "hostemu/AppInfo.h"

#include "acf/ACFIds.h"

namespace ruv2host {

bool IsDSHostName(const std::string& name) {
    return name.find("SICORE") != std::string::npos || name.find("Sicore") != std::string::npos;
}

// The list is built from the member, as the argument has been moved from by then; fSettings must
// stay declared before fProperties.
AppInfo::AppInfo(AppInfoSettings settings)
    : fSettings(std::move(settings)), fProperties(MakeProperties(fSettings)) {}

AppInfoSettings AppInfo::Settings() const {
    std::lock_guard<std::mutex> lock(fMutex);
    return fSettings;
}

void AppInfo::SetSettings(const AppInfoSettings& settings) {
    std::shared_ptr<const AttributeList> properties = MakeProperties(settings);
    // The list is ready before the lock is taken, so readers wait only for the two assignments.
    std::lock_guard<std::mutex> lock(fMutex);
    fSettings = settings;
    fProperties = std::move(properties);
}

bool AppInfo::IsDSHost() const { return IsDSHostName(Settings().name); }

std::shared_ptr<const AttributeList> AppInfo::Properties() const {
    std::lock_guard<std::mutex> lock(fMutex);
    return fProperties;
}

std::shared_ptr<const AttributeList> AppInfo::MakeProperties(const AppInfoSettings& s) {
    auto properties = std::make_shared<AttributeList>();
    AttributeList& list = *properties;
    list.Set(acf::kProp_ApplicationName, TypedValue::OfText16(Utf8ToUtf16(s.name)));
    list.Set(acf::kProp_MajorVersion, TypedValue::OfInt32(acf::kType_Integer, s.majorVersion));
    list.Set(acf::kProp_MinorVersion, TypedValue::OfInt32(acf::kType_Integer, s.minorVersion));
    list.Set(acf::kProp_HostSwitch, TypedValue::OfBool(s.hostSwitch));
    list.Set(acf::kProp_FramesCarryAlpha, TypedValue::OfBool(s.framesCarryAlpha));
    return properties;
}

ApplicationInfoObject::ApplicationInfoObject(std::shared_ptr<ObjectTracker> tracker, std::shared_ptr<AppInfo> info)
    : RefCounted(std::move(tracker), "application information"), fInfo(std::move(info)) {}

acf::Result ApplicationInfoObject::QueryInterfaceImpl(const acf::UID& iid, void** out) {
    if (iid == acf::kIID_IACFUnknown || iid == acf::kIID_IAVXApplicationInfo)
        return Answer(static_cast<acf::IAVXApplicationInfo*>(this), out);
    return NoInterface(out);
}

acf::Result ApplicationInfoObject::GetAttributeInfo(const acf::UID& key, acf::UID* outType, uint32_t* outSize) {
    // The temporary shared pointer keeps the list alive until the call returns, even if
    // SetSettings replaces it meanwhile.
    return AttributeInfoFrom(*fInfo->Properties(), key, outType, outSize);
}

acf::Result ApplicationInfoObject::GetAttribute(const acf::UID& key, const acf::UID& type, void* buffer,
                                                uint32_t size) {
    return AttributeReadFrom(*fInfo->Properties(), key, type, buffer, size);
}

}  // namespace ruv2host
