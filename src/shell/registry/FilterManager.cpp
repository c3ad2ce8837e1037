/*
 * Keeps two parallel process-wide lists, effect factories and filter ids, and answers questions
 * about an entry by building a temporary effect and reading its state. The name composed from such
 * an effect goes to the host's UID service, and the resulting class UIDs are stored by kind and
 * index so that a UID from the host leads back to its entry. The lists must be filled before the
 * maps are built, because the maps cover the entries present at that moment.
 * EnsureFilterRegistryReady runs both steps in that order under a lock.
 */
#include "shell/registry/FilterManager.h"

#include <mutex>
#include <vector>

#include "XPlatform/Toolbox/LString.h"
#include "shell/ParamHelper.h"
#include "XPlatform/Classes/AERecords.h"
#include "shell/FilterShell.h"
#include "shell/registry/EffectCatalogue.h"
#include "XPlatform/Toolbox/HostKinds.h"
#include "XPlatform/Toolbox/ParamDescription.h"

KIV_BEGIN_DEPTH

// The plug-in's identity; these values never change between versions.
// {5B1D7C42-9E3A-4F6B-A8D1-2C47E90B3F15}
const acf::UID kPluginUID{0x5B1D7C42, 0x9E3A, 0x4F6B, {0xA8, 0xD1, 0x2C, 0x47, 0xE9, 0x0B, 0x3F, 0x15}};
// {C83E0F61-47B2-4D95-9E07-6A1F3B58D2C4}
const acf::UID kVendorUID{0xC83E0F61, 0x47B2, 0x4D95, {0x9E, 0x07, 0x6A, 0x1F, 0x3B, 0x58, 0xD2, 0xC4}};

namespace {

// Constant-initialised, so they outlive every registry object built at load.
constinit std::vector<EffectFactory> sFactories;
// Runs parallel to sFactories: position i in both lists describes the same entry, so every
// AddFactory needs a matching AddFilterId. CreateFilter checks an index against the factory count
// alone before reading both.
constinit std::vector<int32_t> sFilterIds;

// Kinds count from 1 while fClassUIDs counts from 0, so this test must precede any use of kind -
// 1.
bool ValidKind(int32_t kind) { return kind >= 1 && kind <= kComponentKindCount; }

// Deletes the effect when the scope ends.
struct EffectHolder {
    // Takes ownership of the effect. Null is accepted, since deleting a null pointer does nothing.
    explicit EffectHolder(FilterShell* e) : effect(e) {}
    ~EffectHolder() { delete effect; }
    // A copied holder would delete the same effect twice.
    EffectHolder(const EffectHolder&) = delete;
    EffectHolder& operator=(const EffectHolder&) = delete;
    FilterShell* effect;
};

std::string DecimalText(int value) {
    std::string text;
    IntToString(value, text);
    return text;
}

}  // namespace

// ---------------------------------------------------------------- factories and lists

FilterShell* EffectFactory::operator()() const {
    if (!make) return nullptr;
    FilterShell* effect = make();
    if (!effect) return nullptr;
    // The entry's bits are added to those the constructor set, never replacing them: 1 from the
    // constructor and 4 from the entry give 5.
    if (variantFlags) effect->SetVariantFlags(uint16_t(effect->GetVariantFlags() | variantFlags));
    effect->SetMultiThreaded(multiThreaded);
    return effect;
}

// The answer is the count after the insertion, so the new entry's index is one less.
int32_t AddFactory(const EffectFactory& factory) {
    sFactories.push_back(factory);
    return int32_t(sFactories.size());
}

void AddFilterId(int32_t filterId) { sFilterIds.push_back(filterId); }

int32_t GetFilterCount() { return int32_t(sFactories.size()); }

// ---------------------------------------------------------------- names

const char* ComponentKindSuffix(int32_t kind) {
    // Kind 1 answers an empty string and an unknown kind answers null; ComponentName relies on
    // that difference to tell a valid kind from an invalid one.
    switch (kind) {
        case 1: return "";
        case 2: return "_UpdateParams";
        case 3: return "_Overlay";
        case 4: return "_Conform";
        case 5: return "_UI";
        default: return nullptr;
    }
}

// Effect id 12 with variant bits 6 (2 + 4), not real-time only, gives "KIV_12_Trans_RT_Overlay"
// for kind 3. UIDs are derived from this text, so changing its spelling changes the identity the
// host sees.
std::string ComponentName(FilterShell& effect, int32_t kind) {
    const char* suffix = ComponentKindSuffix(kind);
    if (!suffix) return std::string();
    const uint16_t variant = effect.GetVariantFlags();
    std::string name = "KIV_" + DecimalText(effect.GetEffectId()) + "_";
    name += (variant & kVariantTransition) ? "Trans" : "Filter";
    // A real-time-only effect has no other form to be told apart from, so its name omits the mark
    // even when the bit is set.
    if ((variant & kVariantRealTime) && !effect.IsRealTimeOnly()) name += "_RT";
    name += suffix;
    return name;
}

acf::Result LegacyEffectName(const char* displayName, std::string& out, int32_t version) {
    static const char* const kVersions[3] = {"3 AVX 1.5_", "4 AVX 1.5_", "5 AVX 1.5_"};
    // Checked before the table is indexed and before out is written. Version 1, for example, picks
    // "4 AVX 1.5_".
    if (!displayName || version < 0 || version > 2) return acf::kEFail;
    out = std::string("EFF_AVX_Qorvane, Inc. V") + kVersions[version] + displayName + "_$";
    return acf::kOk;
}

// ---------------------------------------------------------------- AVXFilterManager

AVXFilterManager::AVXFilterManager() = default;

AVXFilterManager::~AVXFilterManager() {
    // Only a registry that allocated the description tables frees them;
    // one that was never filled leaves other users' tables alone.
    if (fOwnsDescriptionTables) FreeParamDescriptionTables();
    for (auto& map : fClassUIDs) map.clear();
}

FilterShell* AVXFilterManager::CreateFilter(int32_t index, int32_t* filterId) {
    if (index < 0 || index >= ::KIV_DEPTH_NS::GetFilterCount()) return nullptr;
    // Written before the factory runs, so the id is delivered even if no effect results; a bad
    // index leaves it untouched.
    if (filterId) *filterId = sFilterIds[size_t(index)];
    return sFactories[size_t(index)]();
}

bool AVXFilterManager::IsRealTimeEntry(int32_t index) {
    EffectHolder holder(CreateFilter(index));
    // Reads the finished effect rather than the factory's variantFlags, so a bit set by the
    // constructor counts too.
    return holder.effect && (holder.effect->GetVariantFlags() & kVariantRealTime) != 0;
}

bool AVXFilterManager::IsPixelChooserEntry(int32_t index) {
    // An effect without the pixel-chooser layer answers false here.
    EffectHolder holder(CreateFilter(index));
    return holder.effect && holder.effect->UsesPixelChooser();
}

std::string AVXFilterManager::GetComponentName(int32_t index, int32_t kind) {
    EffectHolder holder(CreateFilter(index));
    return holder.effect ? ComponentName(*holder.effect, kind) : std::string();
}

bool AVXFilterManager::MakeComponentUIDs(int32_t index, acf::IACFUnknown* host, acf::UID* componentUID,
                                         acf::UID* classUID, int32_t kind) {
    if (!host || !ValidKind(kind)) return false;
    EffectHolder holder(CreateFilter(index));
    if (!holder.effect) return false;
    std::string name = ComponentName(*holder.effect, kind);
    // The component UID must be made before the class suffix is appended below, because both UIDs
    // grow from the same string. If the class UID then fails, the answer is false although
    // *componentUID has already been written.
    if (componentUID && MakeHostUID(name.c_str(), host, componentUID) != acf::kOk) return false;
    if (classUID) {
        name += kClassNameSuffix;
        if (MakeHostUID(name.c_str(), host, classUID) != acf::kOk) return false;
    }
    return true;
}

void AVXFilterManager::BuildUIDMaps(acf::IACFUnknown* host) {
    // Later calls return here, so the UIDs made with the first host stay in place and pointers
    // handed out by GetClassUID are not replaced.
    if (fMapsBuilt) return;
    // The shell's host code becomes the adapter's before any effect runs.
    InData in{};
    in.appId = kAvxAppId;
    UpdateHostCode(in.appId, in.versionMajor, in.versionMinor, false);
    const int32_t count = GetFilterCount();
    for (int32_t index = 0; index < count; ++index) {
        // Each pass builds and deletes one effect, so 10 entries cost 50 constructions.
        for (int32_t kind = 1; kind <= kComponentKindCount; ++kind) {
            auto uid = std::make_unique<acf::UID>(acf::kNilUID);
            // An entry whose class UID cannot be made keeps the nil UID and
            // then matches no class UID the host hands back.
            MakeComponentUIDs(index, host, nullptr, uid.get(), kind);
            fClassUIDs[kind - 1][index] = std::move(uid);
        }
    }
    fMapsBuilt = true;
    fReady = true;
}

// The map keeps ownership of the UID. Before BuildUIDMaps has run, every lookup answers null.
const acf::UID* AVXFilterManager::GetClassUID(int32_t index, int32_t kind) {
    if (!ValidKind(kind)) return nullptr;
    const auto& map = fClassUIDs[kind - 1];
    auto it = map.find(index);
    return it == map.end() ? nullptr : it->second.get();
}

int32_t AVXFilterManager::GetIndexOfUID(const acf::UID& classUID, int32_t kind) {
    // Entries whose UID could not be made hold the nil UID, so a nil query would otherwise match
    // the first of them.
    if (!ValidKind(kind) || acf::IsNil(classUID)) return -1;
    const int32_t count = GetFilterCount();
    for (int32_t index = 0; index < count; ++index) {
        const acf::UID* uid = GetClassUID(index, kind);
        if (uid && *uid == classUID) return index;
    }
    return -1;
}

int32_t AVXFilterManager::GetComponentKind(const acf::UID& classUID) {
    if (acf::IsNil(classUID)) return 0;
    const int32_t count = GetFilterCount();
    for (int32_t index = 0; index < count; ++index) {
        for (int32_t kind = 1; kind <= kComponentKindCount; ++kind) {
            const acf::UID* uid = GetClassUID(index, kind);
            if (uid && *uid == classUID) return kind;
        }
    }
    return 0;
}

FilterShell* AVXFilterManager::CreateFilterByUID(const acf::UID& classUID, int32_t kind, int32_t* filterId) {
    // An unknown UID becomes index -1, which CreateFilter rejects with null, leaving *filterId
    // unwritten.
    return CreateFilter(GetIndexOfUID(classUID, kind), filterId);
}

// ---------------------------------------------------------------- AVXKIVAllFiltersManager

void AVXKIVAllFiltersManager::RegisterFilters(bool hostIsSicore) {
    (void)hostIsSicore;
    // The lists are filled once per process; a second fill would repeat
    // every entry.
    if (GetFilterCount() == 0) {
        const CatalogueView catalogue = ActiveCatalogue();
        for (size_t i = 0; i < catalogue.count; ++i) {
            const CatalogueRow& row = catalogue.rows[i];
            // A class that is not built into this library offers no entries.
            const EffectClassFactory make = EffectClassRegistration::Find(row.filterId);
            if (!make) continue;
            // Each character makes one entry, so a row with three variants adds three consecutive
            // entries sharing one filter id. A null or empty string adds none.
            for (const char* v = row.variants; v && *v; ++v) {
                EffectFactory factory;
                factory.make = make;
                factory.variantFlags = VariantBitsOf(*v);
                // Only the 'P' variant of a row marked plainSingleThreaded loses multi-threading;
                // the row's other variants keep it.
                factory.multiThreaded = !(*v == 'P' && row.plainSingleThreaded);
                AddFactory(factory);
                AddFilterId(row.filterId);
            }
        }
    }
    AllocParamDescriptionTables(kRegistryDescriptionSlots);
    NoteDescriptionTablesAllocated();
}

acf::UID* AVXKIVAllFiltersManager::GetPluginUID(acf::UID* out) {
    if (out) *out = kPluginUID;
    return out;
}

void EnsureFilterRegistryReady(bool hostIsSicore, acf::IACFUnknown* host) {
    static std::mutex sFillMutex;
    std::lock_guard<std::mutex> lock(sFillMutex);
    // Tested under the lock, so a thread that waited for another's fill finds the registry ready
    // and leaves.
    if (gFilterManager->IsReady()) return;
    gFilterManager->RegisterFilters(hostIsSicore);
    // Must follow RegisterFilters: with empty lists the maps would be marked as built without
    // holding any UID.
    gFilterManager->BuildUIDMaps(host);
}

KIV_END_DEPTH
