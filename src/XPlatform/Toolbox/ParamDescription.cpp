// Parameter description tables: the per-filter-id array, the tables, their
// owners, the initialisers and key-frame entry binding.
#include "XPlatform/Toolbox/ParamDescription.h"

#include <mutex>
#include <stdexcept>
#include <string>

// ---------------------------------------------------------------- initialisers

ParamDescription InitPopupDescription(int defaultValue, uint8_t kind, uint8_t valueFlag) {
    // An integer default is stored as its 32-bit pattern, so -1 becomes 0xFFFFFFFF and a cast back
    // to int restores it. The four range fields keep 0.
    ParamDescription d;
    d.defaultBits = static_cast<uint32_t>(defaultValue);
    d.kind = kind;
    d.valueFlag = valueFlag;
    return d;
}

// Differs from a default-constructed description only in the default word and in valueFlag, which
// is 0 here instead of 1.
ParamDescription InitBareDescription(int defaultValue) {
    return InitPopupDescription(defaultValue, 14, 0);
}

// Builds on the popup form but sets valueFlag to 1. A packed colour such as 0xFF102030 arrives as
// a negative int and gets its exact bits back in defaultBits.
ParamDescription InitValueDescription(int defaultValue, uint8_t kind, uint8_t flag) {
    ParamDescription d = InitPopupDescription(defaultValue, kind, 1);
    d.flag = flag;
    return d;
}

// The one range serves both as the permitted values and as the slider's ends.
ParamDescription InitSliderDescription(float min, float max, float defaultValue, uint8_t kind,
                                       uint8_t flag) {
    return InitRangedSliderDescription(min, max, min, max, defaultValue, kind, flag);
}

ParamDescription InitRangedSliderDescription(float validMin, float validMax, float sliderMin,
                                             float sliderMax, float defaultValue, uint8_t kind,
                                             uint8_t flag) {
    ParamDescription d;
    d.validMin = validMin;
    d.validMax = validMax;
    d.sliderMin = sliderMin;
    d.sliderMax = sliderMax;
    d.defaultBits = ParamFloatBits(defaultValue);
    d.kind = kind;
    d.flag = flag;
    if (kind == 52) d.extraUIFlags = 8;
    return d;
}

ParamDescription InitPointDescription(float validMin, float validMax, float sliderMin,
                                      float sliderMax, float defaultValue, uint8_t kind,
                                      int32_t link, int32_t /*spare*/, uint8_t flag) {
    ParamDescription d = InitRangedSliderDescription(validMin, validMax, sliderMin, sliderMax,
                                                     defaultValue, kind, flag);
    d.extraUIFlags = 0;  // only ranged sliders mark kind 52
    d.link = link;
    return d;
}

// A pair has no value of its own: the word that normally holds the default carries the x id and
// link carries the y id. GetDefaultBits on such an id thus answers an id, and a link walk from it
// visits yId first.
ParamDescription InitPointPairDescription(int32_t xId, int32_t yId) {
    ParamDescription d;
    d.kind = 20;
    d.defaultBits = static_cast<uint32_t>(xId);
    d.link = yId;
    d.auxWord = 0;
    d.valueFlag = 0;
    return d;
}

// ---------------------------------------------------------------- table

ParamDescriptionTable::ParamDescriptionTable(bool withDefaults) {
    // The map is copied, so descriptions that one filter id adds or changes later do not reach the
    // tables of others.
    if (withDefaults) fDescriptions = DefaultParamDescriptions();
}

ParamDescriptionTable::~ParamDescriptionTable() = default;

// Looks up the template only: 0x00013005 is searched as 0x00010005, even when the instance id has
// an entry of its own. The pointer stays valid while descriptions are added, because std::map does
// not move its nodes, but ends with the table.
const ParamDescription* ParamDescriptionTable::FindTemplate(uint32_t id) const {
    auto it = fDescriptions.find(ParamTemplateId(id));
    return it == fDescriptions.end() ? nullptr : &it->second;
}

// The exact id wins, so an instance can have its own default. For 0x00012003 the entry of that id
// is tried first, then 0x00010003, then 0 is answered.
uint32_t ParamDescriptionTable::GetDefaultBits(uint32_t id) const {
    auto it = fDescriptions.find(id);
    if (it != fDescriptions.end()) return it->second.defaultBits;
    if ((id & kParamInstanceBits) == 0) return 0;  // the template is id itself
    const ParamDescription* d = FindTemplate(id);
    return d ? d->defaultBits : 0;
}

// These getters read the template alone, so an entry made for an instance id changes its default
// but none of these fields. A missing description reads as zero, which for GetKind equals
// kKindSlider; use FindTemplate where the two must be told apart.
#define KIV_TEMPLATE_FIELD(Type, Getter, field)        \
    Type ParamDescriptionTable::Getter(uint32_t id) const { \
        const ParamDescription* d = FindTemplate(id);  \
        return d ? d->field : Type{};                  \
    }
KIV_TEMPLATE_FIELD(float, GetValidMin, validMin)
KIV_TEMPLATE_FIELD(float, GetValidMax, validMax)
KIV_TEMPLATE_FIELD(float, GetSliderMin, sliderMin)
KIV_TEMPLATE_FIELD(float, GetSliderMax, sliderMax)
KIV_TEMPLATE_FIELD(int32_t, GetLink, link)
KIV_TEMPLATE_FIELD(uint8_t, GetKind, kind)
KIV_TEMPLATE_FIELD(uint8_t, GetInitialKeyState, initialKeyState)
KIV_TEMPLATE_FIELD(int32_t, GetExtraUIFlags, extraUIFlags)
KIV_TEMPLATE_FIELD(int32_t, GetControlArg1, controlArg1)
KIV_TEMPLATE_FIELD(int32_t, GetControlArg2, controlArg2)
KIV_TEMPLATE_FIELD(int32_t, GetHostMask, hostMask)
KIV_TEMPLATE_FIELD(uint8_t, GetRequiresHost6Plus, requiresHost6Plus)
#undef KIV_TEMPLATE_FIELD

uint8_t ParamDescriptionTable::GetOldProjectValue(uint32_t id, int32_t& value) const {
    // The value is written even when hasOldProjectValue is 0, so callers must test the result
    // before using it.
    const ParamDescription* d = FindTemplate(id);
    if (!d) return 0;
    value = d->oldProjectValue;
    return d->hasOldProjectValue;
}

// ---------------------------------------------------------------- table array
//
// The slots are a fixed array of atomic pointers, so a slot that holds a table
// is read without a lock; creating a table (and allocating or freeing the
// array) happens under sArrayMutex, which makes creation happen once per id.

namespace {

// Guards creation, allocation and freeing. Readers that find a filled slot do not take it.
std::mutex sArrayMutex;
std::atomic<ParamDescriptionTable*> sTables[kParamDescriptionTableCount];
std::atomic<int> sTableCount{0};  // 0: not allocated

[[noreturn]] void ThrowFilterIdOutOfRange(int filterId, int count) {
    throw std::out_of_range("parameter description table: filter id " + std::to_string(filterId) +
                            " is outside 0.." + std::to_string(count - 1));
}

}  // namespace

// The slots are static storage, so this only sets how many of them may be used. The count is
// checked before the lock is taken, and a refused call changes nothing.
void AllocParamDescriptionTables(int count) {
    if (count < 1 || count > kParamDescriptionTableCount) {
        throw std::invalid_argument("parameter description tables: slot count " +
                                    std::to_string(count) + " is outside 1.." +
                                    std::to_string(kParamDescriptionTableCount));
    }
    std::lock_guard<std::mutex> guard(sArrayMutex);
    int current = sTableCount.load(std::memory_order_relaxed);
    if (current == count) return;
    if (current != 0) {
        throw std::logic_error("parameter description tables: already allocated with " +
                               std::to_string(current) + " slots, asked for " +
                               std::to_string(count));
    }
    // Slots are emptied before the count is published; the release store pairs with the acquire
    // load in GetParamDescriptionTable, so a thread that sees the count also sees the emptied
    // slots.
    for (auto& slot : sTables) slot.store(nullptr, std::memory_order_relaxed);
    sTableCount.store(count, std::memory_order_release);
}

ParamDescriptionTable& GetParamDescriptionTable(int filterId) {
    int count = sTableCount.load(std::memory_order_acquire);
    if (count != 0) {
        if (filterId < 0 || filterId >= count) ThrowFilterIdOutOfRange(filterId, count);
        // Acquire pairs with the release store that fills the slot, so the table's contents are
        // visible along with its pointer.
        if (ParamDescriptionTable* table = sTables[filterId].load(std::memory_order_acquire))
            return *table;
    }
    std::lock_guard<std::mutex> guard(sArrayMutex);
    // The count and the slot are read again under the lock, since another thread may have
    // allocated the array or created this table in the meantime. The mutex gives the ordering, so
    // relaxed loads are enough.
    count = sTableCount.load(std::memory_order_relaxed);
    if (count == 0) {
        // First use without an explicit allocation: take every filter id.
        count = kParamDescriptionTableCount;
        for (auto& slot : sTables) slot.store(nullptr, std::memory_order_relaxed);
        sTableCount.store(count, std::memory_order_release);
    }
    if (filterId < 0 || filterId >= count) ThrowFilterIdOutOfRange(filterId, count);
    ParamDescriptionTable* table = sTables[filterId].load(std::memory_order_relaxed);
    if (!table) {
        // The slot is filled only with a complete table.
        table = new ParamDescriptionTable(!SkipsDefaultDescriptions(filterId));
        sTables[filterId].store(table, std::memory_order_release);
    }
    return *table;
}

// Ids listed here start with an empty table, and their describe step has to supply each id they
// use. The answer matters only when a table is created; existing tables are not affected.
bool SkipsDefaultDescriptions(int filterId) {
    switch (filterId) {
        case 182: case 183: case 184: case 192: case 193: case 199:
        case 208: case 209: case 210: case 211: case 212: case 213: case 214: case 215:
        case 229: case 300: case 303: case 304: case 306: case 307: case 310:
            return true;
        default:
            return false;
    }
}

// The mutex does not hold back lock-free readers, so no other thread may still be using a table.
// With the count back at 0, a later allocation may choose a different size.
void FreeParamDescriptionTables() {
    std::lock_guard<std::mutex> guard(sArrayMutex);
    int count = sTableCount.load(std::memory_order_relaxed);
    for (int i = 0; i < count; ++i) {
        delete sTables[i].exchange(nullptr, std::memory_order_acq_rel);
    }
    sTableCount.store(0, std::memory_order_release);
}

// ---------------------------------------------------------------- owner

void ParamDescriptionOwner::Attach(int filterId) {
    // The look-up comes first: if it throws for a bad filter id, the owner keeps its earlier table
    // and id.
    fTable = &GetParamDescriptionTable(filterId);
    fFilterId = filterId;
}

// Changing calls fail loudly here, whereas the read getters treat an unattached owner as an empty
// table.
ParamDescriptionTable& ParamDescriptionOwner::RequireTable() const {
    if (!fTable) {
        throw std::logic_error("parameter description owner is not attached to a filter id");
    }
    return *fTable;
}

void ParamDescriptionOwner::SetDescribed(bool described) {
    RequireTable().SetDescribed(described);
}

// ---------------------------------------------------------------- key-frame entries

KeyFrameEntry::KeyFrameEntry(int filterId) {
    owner.Attach(filterId);
    extra0 = ParamFloatBits(-0.2f);
    extra1 = ParamFloatBits(0.2f);
}

// Attaching comes first, so an out-of-range filter id throws before any field of the entry
// changes. Both extra words set by the KeyFrameEntry constructor are overwritten below.
KeyFrameEntry& BindParamDescription(KeyFrameEntry& entry, int filterId, uint32_t paramId,
                                    int16_t flags) {
    entry.owner.Attach(filterId);
    entry.flagsWord = flags;
    entry.paramId = paramId;
    if ((paramId & kParamInstanceBits) == 0) {
        // The id is its own template: one look-up gives both words.
        const ParamDescriptionTable* table = entry.owner.GetTable();
        const ParamDescription* d = table ? table->FindTemplate(paramId) : nullptr;
        entry.valueBits = d ? d->defaultBits : 0;
        entry.stateWord = d ? d->initialKeyState : 0;
    } else {
        // For an instance id the two words can come from different descriptions: the value prefers
        // the instance's own entry, while the state is always the template's.
        entry.valueBits = entry.owner.GetDefaultBits(paramId);
        entry.stateWord = entry.owner.GetInitialKeyState(paramId);
    }
    entry.extra0 = 0;
    entry.extra1 = 0x80000000u;
    entry.extra2 = ParamFloatBits(0.1f);
    entry.extra3 = ParamFloatBits(-0.1f);
    entry.extra4 = ParamFloatBits(0.1f);
    entry.extra5 = ParamFloatBits(-0.1f);
    return entry;
}
