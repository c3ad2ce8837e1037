// Test support of the host adapter: a small effect registry of test effects
// and the emulated host's recorded definitions looked up by name.
#pragma once
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "acf/ACF.h"
#include "host/HostRegistry.h"
#include "hostemu/Definitions.h"
#include "hostemu/NameUid.h"
#include "shell/TestEffects.h"

KIV_BEGIN_DEPTH

// A registry over a list of effect factories; the class id of (index, kind)
// is made from the index and kind.
class TestHostRegistry : public HostRegistry {
public:
    std::vector<std::function<FilterShell*()>> factories;
    // Renders on several threads prepare the registry at once.
    std::atomic<int32_t> prepareCalls{0};

    static acf::UID ClassId(int32_t index, int32_t kind) {
        return acf::UID{0x7E570000u + uint32_t(index), uint16_t(kind), 0x4B49, {1, 2, 3, 4, 5, 6, 7, 8}};
    }
    void Prepare(bool, acf::IACFUnknown*) override { ++prepareCalls; }
    int32_t GetFilterCount() override { return int32_t(factories.size()); }
    FilterShell* CreateFilter(int32_t index, int32_t* filterCode) override {
        if (index < 0 || index >= GetFilterCount()) return nullptr;
        FilterShell* shell = factories[size_t(index)]();
        if (filterCode && shell) *filterCode = shell->GetFilterId();
        return shell;
    }
    FilterShell* CreateFilterByClassId(const acf::UID& classId, int32_t kind, int32_t* filterCode) override {
        return CreateFilter(GetIndexOfClassId(classId, kind), filterCode);
    }
    int32_t GetIndexOfClassId(const acf::UID& classId, int32_t kind) override {
        for (int32_t i = 0; i < GetFilterCount(); ++i)
            if (ClassId(i, kind) == classId) return i;
        return -1;
    }
    bool GetClassId(int32_t index, int32_t kind, acf::UID* out) override {
        if (index < 0 || index >= GetFilterCount() || kind < 1 || kind > 5) return false;
        *out = ClassId(index, kind);
        return true;
    }
    std::string GetDefaultCategory() override { return "KIV Stylize"; }
    bool GeometricsPreApplyByDefault() override { return true; }
    std::string Get16BitLibraryName() override { return "KIV7_16bit.dll"; }
    std::string GetFloatLibraryName() override { return "KIV7_Float.dll"; }
};

// The host's UID of a parameter or layout name.
inline acf::UID NameUid(const std::string& name) { return ruv2host::MakeNameUID(acf::kUIDNameSpace, name); }

KIV_END_DEPTH
