/*
 * Answers the host adapter's questions about the effects by passing them on to gFilterManager. The
 * adapter sees only the HostRegistry interface, and installing hands it the one forwarding object,
 * which is built on first use. The object keeps no state of its own. Apart from Prepare, its
 * methods use gFilterManager without a check, so the manager must exist before they are called.
 */
#include "host/PluginHostRegistry.h"

#include "host/HostRegistry.h"
#include "shell/registry/FilterManager.h"

KIV_BEGIN_DEPTH

namespace {

class FilterManagerHostRegistry final : public HostRegistry {
public:
    void Prepare(bool sicore, acf::IACFUnknown* host) override {
        EnsureFilterRegistryReady(sicore, host);
    }
    int32_t GetFilterCount() override { return gFilterManager->GetFilterCount(); }
    FilterShell* CreateFilter(int32_t index, int32_t* filterCode) override {
        return gFilterManager->CreateFilter(index, filterCode);
    }
    FilterShell* CreateFilterByClassId(const acf::UID& classId, int32_t kind, int32_t* filterCode) override {
        return gFilterManager->CreateFilterByUID(classId, kind, filterCode);
    }
    int32_t GetIndexOfClassId(const acf::UID& classId, int32_t kind) override {
        return gFilterManager->GetIndexOfUID(classId, kind);
    }
    // Copies the id into the caller's storage. On false, for an id the manager does not have or a
    // null out, nothing is written.
    bool GetClassId(int32_t index, int32_t kind, acf::UID* out) override {
        const acf::UID* uid = gFilterManager->GetClassUID(index, kind);
        if (!uid || !out) return false;
        *out = *uid;
        return true;
    }
    std::string GetDefaultCategory() override { return gFilterManager->GetDefaultCategory(); }
    bool GeometricsPreApplyByDefault() override { return gFilterManager->DefaultGeometricsEnabled(); }
    std::string Get16BitLibraryName() override { return gFilterManager->Get16BitLibraryName(); }
    std::string GetFloatLibraryName() override { return gFilterManager->GetFloatLibraryName(); }
};

}  // namespace

HostRegistry& PluginHostRegistry() {
    // Never destroyed: drivers may still ask it while the library unloads.
    static FilterManagerHostRegistry* const registry = new FilterManagerHostRegistry();
    return *registry;
}

void InstallPluginHostRegistry() { SetHostRegistry(&PluginHostRegistry()); }

KIV_END_DEPTH
