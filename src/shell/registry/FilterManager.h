// The effect registry: the plug-in's list of everything it offers to the
// host, one entry per component family.  An entry makes one effect object
// (an effect class with its variant bits) and knows the class's filter id.
// The registry creates effects by entry index or by the class UID under which
// the host knows a component, and owns the names from which the host's UID
// service derives every component UID and class UID:
//
//   "KIV_" effect-id "_" ("Trans" | "Filter") ["_RT"] [kind suffix] ["_Class"]
//
// Component kinds: 1 effect, 2 update-params, 3 overlay, 4 conform, 5 modal
// UI.  Entry e is component e of every kind; with N entries the host numbers
// the components 0 .. 5N-1 as (kind - 1) * N + e.
//
// The registry is filled once per process (RegisterFilters, then
// BuildUIDMaps with a host, which makes it ready) before any component
// exists; afterwards it is only read and needs no lock.
//
// Everybody reaches the one registry of the library through gFilterManager.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "XPlatform/Classes/PixelDepth.h"
#include "acf/ACFTypes.h"
#include "shell/registry/AEUserPrefs.h"

namespace acf {
class IACFUnknown;
}

KIV_BEGIN_DEPTH

class FilterShell;
struct CatalogueView;

// Makes one object of an effect class (its constructor only).
using EffectClassFactory = FilterShell* (*)();

// The factory of one registry entry: the class's factory plus what the
// entry's variant sets on the new object.
struct EffectFactory {
    EffectClassFactory make = nullptr;
    uint16_t variantFlags = 0;  // 2 transition, 4 real time
    bool multiThreaded = true;
    // A new effect with its variant bits and multi-threading byte set; null
    // without a class factory.  The caller owns the object.
    FilterShell* operator()() const;
};

// Variant bits of an entry's effect.
inline constexpr uint16_t kVariantTransition = 2;
inline constexpr uint16_t kVariantRealTime = 4;

// Number of component kinds and the parameter-description slots the
// registry allocates (filter ids 0 .. 462).
inline constexpr int32_t kComponentKindCount = 5;
inline constexpr int32_t kRegistryDescriptionSlots = 463;

// ---------------------------------------------------------------- process-wide lists
// Both lists only grow; an entry's index is its position.  They live for the
// whole process and are not members of any registry object.
int32_t AddFactory(const EffectFactory& factory);  // answers the new count
void AddFilterId(int32_t filterId);
int32_t GetFilterCount();

// ---------------------------------------------------------------- names
// The component name of an effect as entry of that kind (1..5): its effect
// id, variant bits and IsRealTimeOnly decide it.  "" for a kind outside 1..5.
std::string ComponentName(FilterShell& effect, int32_t kind);
// The kind suffix ("" for 1, "_UpdateParams", "_Overlay", "_Conform", "_UI").
const char* ComponentKindSuffix(int32_t kind);
inline constexpr const char* kClassNameSuffix = "_Class";

// The name of an entry as an older release of the plug-in registered it,
// version 0..2: "EFF_AVX_Qorvane, Inc. V" + ("3"|"4"|"5") + " AVX 1.5_" +
// display name + "_$".  Answers 0, or 0x80000008 for a null name or a
// version above 2 (out then unchanged).
acf::Result LegacyEffectName(const char* displayName, std::string& out, int32_t version);

// Names become UIDs through the host's UID service (MakeHostUID, with the
// host parameter names, in host/ParamHelper.h).

// ---------------------------------------------------------------- the registry object

class AVXFilterManager {
public:
    AVXFilterManager();
    virtual ~AVXFilterManager();
    AVXFilterManager(const AVXFilterManager&) = delete;
    AVXFilterManager& operator=(const AVXFilterManager&) = delete;

    // Fills the process-wide lists from the catalogue.
    virtual void RegisterFilters(bool hostIsSicore) = 0;
    virtual bool IsReady() { return fReady; }
    virtual bool DefaultEnabled() { return true; }
    virtual bool DefaultGeometricsEnabled() { return true; }
    // Whether the entry's effect is a real-time entry; false for an invalid index.
    virtual bool IsRealTimeEntry(int32_t index);
    // The category of a component whose effect answers none.
    virtual const char* GetDefaultCategory() = 0;
    virtual const char* GetBundleIdentifier() = 0;
    // Whether the entry's effect has the pixel-chooser layer switched on.
    virtual bool IsPixelChooserEntry(int32_t index);
    virtual acf::UID* GetPluginUID(acf::UID* out) = 0;
    virtual const char16_t* GetProductName() = 0;
    virtual const char16_t* GetPluginDescription() = 0;
    // Builds the class UIDs of every (entry, kind) once; makes the registry ready.
    virtual void BuildUIDMaps(acf::IACFUnknown* host);
    // The stored class UID, or null for a kind outside 1..5 or an unknown index.
    virtual const acf::UID* GetClassUID(int32_t index, int32_t kind);
    virtual FilterShell* CreateFilterByUID(const acf::UID& classUID, int32_t kind, int32_t* filterId);
    // The component UID and/or class UID of (index, kind); false for a
    // missing host, an invalid index or a failing UID service.
    virtual bool MakeComponentUIDs(int32_t index, acf::IACFUnknown* host, acf::UID* componentUID,
                                   acf::UID* classUID, int32_t kind);
    // 1..5 for a class UID of the registry, 0 otherwise.
    virtual int32_t GetComponentKind(const acf::UID& classUID);
    // The first entry whose class UID of that kind equals classUID; -1 when
    // none or for a kind outside 1..5.
    virtual int32_t GetIndexOfUID(const acf::UID& classUID, int32_t kind);
    virtual const char* Get16BitLibraryName() = 0;
    virtual const char* GetFloatLibraryName() = 0;

    // Number of entries.
    int32_t GetFilterCount() const { return ::KIV_DEPTH_NS::GetFilterCount(); }
    // A new effect of the entry, null for an index outside the registry;
    // *filterId (when given) receives the entry's filter id.
    FilterShell* CreateFilter(int32_t index, int32_t* filterId = nullptr);
    // The component name of (index, kind); "" for an invalid index or kind.
    std::string GetComponentName(int32_t index, int32_t kind);

    // The same operations under the names the host adapter calls them by.
    void FillRegistry(bool hostIsSicore) { RegisterFilters(hostIsSicore); }
    void BuildClassIds(acf::IACFUnknown* host) { BuildUIDMaps(host); }
    const acf::UID* GetClassId(int32_t index, int32_t kind) { return GetClassUID(index, kind); }
    int32_t GetIndexOfClassId(const acf::UID& classUID, int32_t kind) { return GetIndexOfUID(classUID, kind); }
    int32_t GetKindOfClassId(const acf::UID& classUID) { return GetComponentKind(classUID); }
    FilterShell* CreateFilterByClassId(const acf::UID& classUID, int32_t kind, int32_t* filterId) {
        return CreateFilterByUID(classUID, kind, filterId);
    }
    bool GeometricsPreApplyByDefault() { return DefaultGeometricsEnabled(); }

    AEUserPrefs& GetPreferences() { return fPreferences; }

protected:
    // Remembers that this registry allocated the description tables, so that
    // its destructor frees them.
    void NoteDescriptionTablesAllocated() { fOwnsDescriptionTables = true; }

private:
    AEUserPrefs fPreferences;
    bool fReady = false;
    bool fMapsBuilt = false;
    std::map<int32_t, std::unique_ptr<acf::UID>> fClassUIDs[kComponentKindCount];
    bool fOwnsDescriptionTables = false;
};

// The plug-in's registry: its entries come from the effect catalogue (the
// rows whose effect class is built into the library).
class AVXKIVAllFiltersManager : public AVXFilterManager {
public:
    AVXKIVAllFiltersManager() = default;

    void RegisterFilters(bool hostIsSicore) override;
    const char* GetDefaultCategory() override { return "KIV Stylize"; }
    const char* GetBundleIdentifier() override { return "com.qorvane.kiv.ruv2"; }
    acf::UID* GetPluginUID(acf::UID* out) override;
    const char16_t* GetProductName() override { return u"Kivara"; }
    const char16_t* GetPluginDescription() override {
        return u"An KIV AVX plugin that encapsulates our combined filters";
    }
    const char* Get16BitLibraryName() override { return "KIV7_16bit.dll"; }
    const char* GetFloatLibraryName() override { return "KIV7_Float.dll"; }
};

// The plug-in's fixed identity: its UID and its vendor's.
extern const acf::UID kPluginUID;
extern const acf::UID kVendorUID;
inline constexpr const char16_t* kVendorName = u"Qorvane, Inc";

// The registry of this library; the pointer is constant-initialised, so it
// is valid from the start.
extern AVXFilterManager* const gFilterManager;

// Fills the registry and builds its UID maps once per process.  Every export
// that can come first calls it; concurrent first calls are serialised, so the
// registry is never filled twice.
void EnsureFilterRegistryReady(bool hostIsSicore, acf::IACFUnknown* host);

KIV_END_DEPTH
