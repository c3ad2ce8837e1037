// The effect catalogue: the content of the effect registry, one row per
// effect class with the variants it is offered in.  A class contributes one
// registry entry per variant, in the order plain, transition, real time, and
// the rows follow each other in catalogue order, so the entry order is fixed
// by the table.  The full catalogue has 122 classes and 268 entries.
//
// Effect classes are built in their own files; each registers its class
// factory under its filter id with KIV_REGISTER_EFFECT.  The registry adds
// the entries of a row only when its class has registered a factory, so the
// entry count follows from what is built into the library.
#pragma once
#include <cstddef>
#include <cstdint>

#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

class FilterShell;
using EffectClassFactory = FilterShell* (*)();

// One class of the catalogue.
struct CatalogueRow {
    int32_t firstEntry;     // its entries in the full catalogue
    int32_t lastEntry;
    const char* className;
    int32_t effectId;       // what the class's GetEffectId answers
    int32_t filterId;       // what its constructor passes to its bases
    const char* variants;   // "P", "T", "R" in entry order
    const char* category;   // the class's GetCategory
    const char* effectName; // its entry in the effect-name table
    // The plain entry renders on one thread (its effect's multi-threading
    // byte stays 0, so its display name carries no " MT").
    bool plainSingleThreaded = false;
};

struct CatalogueView {
    const CatalogueRow* rows = nullptr;
    size_t count = 0;
};

inline constexpr size_t kCatalogueClassCount = 122;
inline constexpr int32_t kCatalogueEntryCount = 268;
extern const CatalogueRow kEffectCatalogue[kCatalogueClassCount];

// The full catalogue.
CatalogueView FullCatalogue();
// The catalogue the registry is filled from: the full one unless a module
// (a test build of the plug-in) chose another before the registry is filled.
CatalogueView ActiveCatalogue();
void UseCatalogue(const CatalogueView& catalogue);

// Whether a variant letter stands in a row, and the variant bits of a letter
// ('P' 0, 'T' 2, 'R' 4).
bool RowHasVariant(const CatalogueRow& row, char variant);
uint16_t VariantBitsOf(char variant);
// The row with that filter id or effect id, or null.
const CatalogueRow* FindCatalogueRowByFilterId(const CatalogueView& catalogue, int32_t filterId);
const CatalogueRow* FindCatalogueRowByEffectId(const CatalogueView& catalogue, int32_t effectId);
// The full catalogue's row of a filter id; std::logic_error naming the id
// when the catalogue has none (an effect class without a row is a fault of
// the build, found at its first construction).
const CatalogueRow& CatalogueRowOf(int32_t filterId);

// ---------------------------------------------------------------- class factories
// A class factory registered under a filter id.  Registrations are static
// objects of the effects' files, linked into a list that needs no
// construction of its own, so they may run in any order at load.  A second
// registration of the same filter id is ignored (the first one stays) and
// counted in DuplicateRegistrations.
class EffectClassRegistration {
public:
    EffectClassRegistration(int32_t filterId, EffectClassFactory factory) noexcept;
    EffectClassRegistration(const EffectClassRegistration&) = delete;
    EffectClassRegistration& operator=(const EffectClassRegistration&) = delete;

    // The factory registered for the filter id, or null.
    static EffectClassFactory Find(int32_t filterId);
    static int32_t DuplicateRegistrations();

private:
    int32_t fFilterId;
    EffectClassFactory fFactory;
    const EffectClassRegistration* fNext;
};

KIV_END_DEPTH

#define KIV_REGISTRATION_CAT2(a, b) a##b
#define KIV_REGISTRATION_CAT(a, b) KIV_REGISTRATION_CAT2(a, b)

// Registers Class (default-constructible, derived from FilterShell) under its
// filter id.  Use it inside the depth namespace, in the class's own file.
#define KIV_REGISTER_EFFECT(Class, filterId)                                                        \
    static ::KIV_DEPTH_NS::EffectClassRegistration KIV_REGISTRATION_CAT(sEffectRegistration_,      \
                                                                         __LINE__)(                \
        (filterId), []() -> ::KIV_DEPTH_NS::FilterShell* { return new Class(); })
