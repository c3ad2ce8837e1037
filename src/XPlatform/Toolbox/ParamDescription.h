// Parameter descriptions.
//
// Every parameter an effect shows, animates or keeps hidden is named by a
// 32-bit parameter id: a family code in bits 16-31 and an index in bits 0-15,
// whose bits 12-15 number the instance of a repeated group (instance n of a
// template id t is t + n * 4096).  A ParamDescription says what control the id
// becomes, its ranges, its default and its link.  Descriptions are kept per
// filter id (0..462) in a ParamDescriptionTable that every effect instance of
// that filter id shares; everything reaches a table through a
// ParamDescriptionOwner (table pointer + filter id).
//
// Life of a table: created on first use of its filter id, with the default
// descriptions unless SkipsDefaultDescriptions(filterId); completed once by
// the first effect constructed for the filter id (the describe step, see
// ParamDescriptionOwner::DescribeOnce); only read afterwards, without a lock.
//
// Errors: a filter id outside 0..462 (or outside the count given to
// AllocParamDescriptionTables) is refused with std::out_of_range; it is never
// used as an index.
#pragma once
#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <type_traits>
#include <vector>

#include "common/XSync.h"

// Number of filter-id slots: filter ids 0 to 462.
constexpr int kParamDescriptionTableCount = 463;

// Bits 12-15 of a parameter id: the instance number of a repeated group.
constexpr uint32_t kParamInstanceBits = 0xF000u;
constexpr uint32_t kParamInstanceStep = 0x1000u;

// The template id of an instance id (bits 12-15 cleared).
constexpr uint32_t ParamTemplateId(uint32_t id) { return id & ~kParamInstanceBits; }
// Instance n (0..15) of a template id.
constexpr uint32_t ParamInstanceId(uint32_t templateId, int n) {
    return templateId + static_cast<uint32_t>(n) * kParamInstanceStep;
}

struct ParamDescription {
    float validMin = 0.0f;       // lowest value the parameter may take
    float validMax = 0.0f;       // highest value
    float sliderMin = 0.0f;      // low end of the slider
    float sliderMax = 0.0f;      // high end of the slider
    int32_t link = 0;            // next id of a link ring (0: none); kind 20: the y id;
                                 // kinds 2 and 37: control index of the linked control
    int16_t auxWord = 2;
    uint8_t kind = 14;           // control kind
    uint8_t initialKeyState = 0; // state word of a key-frame entry bound to this description
    uint8_t flag = 0;
    uint8_t valueFlag = 1;
    int32_t auxInt = 4;
    int32_t extraUIFlags = 0;    // OR'ed into the host record's UI flags by slider/colour controls
    int32_t controlArg1 = -1;    // extra arguments of the kind-54 control
    int32_t controlArg2 = -1;
    uint8_t requiresHost6Plus = 0;
    int32_t hostMask = 0;        // host-availability mask of the control
    uint32_t defaultBits = 0;    // the default, read as the kind requires (float, colour, integer)
    uint8_t hasOldProjectValue = 0;
    int32_t oldProjectValue = 0; // checkbox on/off or popup item (0-based) for old projects
};

// Bit-exact float <-> default word.
inline uint32_t ParamFloatBits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}
inline float ParamBitsFloat(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Initialisers: each returns a complete description; fields it does not name
// keep the default-construction values above.
ParamDescription InitBareDescription(int defaultValue);
ParamDescription InitPopupDescription(int defaultValue, uint8_t kind, uint8_t valueFlag);
ParamDescription InitSliderDescription(float min, float max, float defaultValue, uint8_t kind,
                                       uint8_t flag);
// Kind 52 also sets extraUIFlags to 8.
ParamDescription InitRangedSliderDescription(float validMin, float validMax, float sliderMin,
                                             float sliderMax, float defaultValue, uint8_t kind,
                                             uint8_t flag);
ParamDescription InitPointDescription(float validMin, float validMax, float sliderMin,
                                      float sliderMax, float defaultValue, uint8_t kind,
                                      int32_t link, int32_t spare, uint8_t flag);
// Used for colours: kind 12 with a packed 0xAARRGGBB colour.
ParamDescription InitValueDescription(int defaultValue, uint8_t kind, uint8_t flag);
ParamDescription InitPointPairDescription(int32_t xId, int32_t yId);

// Control kinds of descriptions (ParamDescription::kind).
enum ParamKind : uint8_t {
    kKindSlider = 0,
    kKindAngle = 1,
    kKindPointX = 2,
    kKindPointY = 3,
    kKindColour = 12,
    kKindFixedSlider = 14,
    kKindCheckbox = 17,
    kKindPopup = 18,
    kKindLayer = 19,
    kKindPath = 22,
    kKindGroupStart = 23,
    kKindGroupEnd = 24,
    kKindSettingsPopup = 26,
    kKindCustom = 28,
    kKindTrackerPoint = 30,
    kKindButton = 31,
    kKindDynamicPopup = 32,
    kKindCurve = 41,
    kKindCurveGroupStart = 44,
    kKindCurveGroupEnd = 45,
    kKindCurveCheckbox = 46,
    kKindCurveSlider = 47,
};

// Shorthands the describe steps use: a slider with its valid and slider
// ranges, a choice (popup item, checkbox state, or a kind without a value),
// and a colour (packed 0xAARRGGBB).
inline ParamDescription SliderDescription(float validMin, float validMax, float sliderMin, float sliderMax,
                                          float value, uint8_t kind = kKindSlider) {
    return InitRangedSliderDescription(validMin, validMax, sliderMin, sliderMax, value, kind, 0);
}
inline ParamDescription ChoiceDescription(int value, uint8_t kind) { return InitPopupDescription(value, kind, 0); }
inline ParamDescription ColourDescription(uint32_t argb) { return InitValueDescription(int(argb), kKindColour, 0); }

using ParamDescriptionMap = std::map<uint32_t, ParamDescription>;

// The default descriptions every table receives at creation (unless its
// filter id skips them).  Built once; each table copies it.
const ParamDescriptionMap& DefaultParamDescriptions();

class ParamDescriptionTable {
public:
    explicit ParamDescriptionTable(bool withDefaults);
    ~ParamDescriptionTable();
    ParamDescriptionTable(const ParamDescriptionTable&) = delete;
    ParamDescriptionTable& operator=(const ParamDescriptionTable&) = delete;

    // True when the table holds exactly this id (no template fallback).
    bool HasDescription(uint32_t id) const { return fDescriptions.count(id) != 0; }
    // The description of exactly this id, default-constructed and inserted
    // when absent.  Only for the creation and describe steps.
    ParamDescription& GetDescription(uint32_t id) { return fDescriptions[id]; }

    // Default of exactly id; else of its template id; else 0.
    uint32_t GetDefaultBits(uint32_t id) const;

    // Fields of the template id (bits 12-15 cleared); 0 when not described.
    float GetValidMin(uint32_t id) const;
    float GetValidMax(uint32_t id) const;
    float GetSliderMin(uint32_t id) const;
    float GetSliderMax(uint32_t id) const;
    int32_t GetLink(uint32_t id) const;
    uint8_t GetKind(uint32_t id) const;
    uint8_t GetInitialKeyState(uint32_t id) const;
    int32_t GetExtraUIFlags(uint32_t id) const;
    int32_t GetControlArg1(uint32_t id) const;
    int32_t GetControlArg2(uint32_t id) const;
    int32_t GetHostMask(uint32_t id) const;
    uint8_t GetRequiresHost6Plus(uint32_t id) const;
    // Writes oldProjectValue and returns hasOldProjectValue for the template
    // id; returns 0 and leaves value untouched when not described.
    uint8_t GetOldProjectValue(uint32_t id, int32_t& value) const;

    // The description of the template id, or null.
    const ParamDescription* FindTemplate(uint32_t id) const;
    size_t GetDescriptionCount() const { return fDescriptions.size(); }
    const ParamDescriptionMap& GetDescriptions() const { return fDescriptions; }

    bool IsDescribed() const { return fDescribed.load(std::memory_order_acquire); }
    void SetDescribed(bool described) { fDescribed.store(described, std::memory_order_release); }
    bool GetDescribeMark() const { return fDescribeMark; }
    void SetDescribeMark(bool mark) { fDescribeMark = mark; }

    // Runs describe(*this) under the table's mutex unless the table is
    // already described, then marks it described.  Two threads that get here
    // at once describe once: the second waits and skips.  When describe
    // throws, the table stays not described (describing only adds missing
    // ids, so the next attempt completes it) and the exception propagates.
    // Returns true when this call ran describe.
    template <class Describe>
    bool DescribeOnce(Describe&& describe) {
        KIV7_AVX::StLock lock(fMutex, KIV7_AVX::kWaitForever);
        if (IsDescribed()) return false;
        describe(*this);
        SetDescribed(true);
        return true;
    }

    KIV7_AVX::XSyncMutex& GetMutex() { return fMutex; }

private:
    KIV7_AVX::XSyncMutex fMutex;
    ParamDescriptionMap fDescriptions;
    bool fDescribeMark = false;
    std::atomic<bool> fDescribed{false};
};

// Adds the description under id unless the table describes id already (an
// effect's own description wins over a shared group's).
inline void DescribeIfAbsent(ParamDescriptionTable& table, uint32_t id, const ParamDescription& description) {
    if (!table.HasDescription(id)) table.GetDescription(id) = description;
}

// Table array.  AllocParamDescriptionTables remembers the slot count (1..463;
// std::invalid_argument otherwise) and empties the slots; calling it again with
// the same count while allocated keeps the tables, another count throws
// std::logic_error.  GetParamDescriptionTable before any allocation (or after
// FreeParamDescriptionTables) allocates the full 463 slots itself.  It creates
// a slot's table on first call, once even when threads race for the same id;
// a filter id outside the slot range throws std::out_of_range.
void AllocParamDescriptionTables(int count);
ParamDescriptionTable& GetParamDescriptionTable(int filterId);
bool SkipsDefaultDescriptions(int filterId);
// Frees every table and forgets the array.  Owners attached before must not
// be used afterwards.
void FreeParamDescriptionTables();

// The handle through which effects, key frames, transforms and trackers reach
// the table of their filter id.
class ParamDescriptionOwner {
public:
    ParamDescriptionOwner() = default;
    explicit ParamDescriptionOwner(int filterId) { Attach(filterId); }

    // Binds to the table of filterId (created on first use).
    void Attach(int filterId);
    bool IsAttached() const { return fTable != nullptr; }
    ParamDescriptionTable* GetTable() const { return fTable; }
    int32_t GetFilterId() const { return fFilterId; }

    // An owner that is not attached reads as an empty table: false/0.
    bool IsDescribed() const { return fTable && fTable->IsDescribed(); }
    // std::logic_error when not attached.
    void SetDescribed(bool described);
    // The describe step (see ParamDescriptionTable::DescribeOnce);
    // std::logic_error when not attached.
    template <class Describe>
    bool DescribeOnce(Describe&& describe) {
        return RequireTable().DescribeOnce(static_cast<Describe&&>(describe));
    }

    uint32_t GetDefaultBits(uint32_t id) const { return fTable ? fTable->GetDefaultBits(id) : 0; }
    float GetDefaultFloat(uint32_t id) const { return ParamBitsFloat(GetDefaultBits(id)); }
    float GetValidMin(uint32_t id) const { return fTable ? fTable->GetValidMin(id) : 0.0f; }
    float GetValidMax(uint32_t id) const { return fTable ? fTable->GetValidMax(id) : 0.0f; }
    float GetSliderMin(uint32_t id) const { return fTable ? fTable->GetSliderMin(id) : 0.0f; }
    float GetSliderMax(uint32_t id) const { return fTable ? fTable->GetSliderMax(id) : 0.0f; }
    int32_t GetLink(uint32_t id) const { return fTable ? fTable->GetLink(id) : 0; }
    uint8_t GetKind(uint32_t id) const { return fTable ? fTable->GetKind(id) : 0; }
    uint8_t GetInitialKeyState(uint32_t id) const {
        return fTable ? fTable->GetInitialKeyState(id) : 0;
    }
    // The default link state of a key-frame entry: the initial key state.
    uint8_t GetLinkState(uint32_t id) const { return GetInitialKeyState(id); }
    int32_t GetExtraUIFlags(uint32_t id) const { return fTable ? fTable->GetExtraUIFlags(id) : 0; }
    int32_t GetControlArg1(uint32_t id) const { return fTable ? fTable->GetControlArg1(id) : 0; }
    int32_t GetControlArg2(uint32_t id) const { return fTable ? fTable->GetControlArg2(id) : 0; }
    int32_t GetHostMask(uint32_t id) const { return fTable ? fTable->GetHostMask(id) : 0; }
    uint8_t GetRequiresHost6Plus(uint32_t id) const {
        return fTable ? fTable->GetRequiresHost6Plus(id) : 0;
    }
    uint8_t GetOldProjectValue(uint32_t id, int32_t& value) const {
        return fTable ? fTable->GetOldProjectValue(id, value) : 0;
    }

    // Walks the link chain from start: calls visit(id) for each id reached by
    // following links, start excluded, and stops at link 0, on returning to
    // start, or on reaching an id it already visited (a chain may enter a
    // ring that does not hold start, e.g. 768 -> 9 -> 4 -> 9).  visit may
    // return bool; false ends the walk.
    template <class Visit>
    void ForEachLinkedId(uint32_t start, Visit&& visit) const;

private:
    ParamDescriptionTable& RequireTable() const;

    ParamDescriptionTable* fTable = nullptr;
    int32_t fFilterId = -1;
};

template <class Visit>
void ParamDescriptionOwner::ForEachLinkedId(uint32_t start, Visit&& visit) const {
    constexpr int kInline = 16;
    uint32_t seen[kInline];
    int seenCount = 0;
    std::vector<uint32_t> more;  // used only by chains longer than kInline
    auto wasSeen = [&](uint32_t id) {
        for (int i = 0; i < seenCount; ++i)
            if (seen[i] == id) return true;
        for (uint32_t other : more)
            if (other == id) return true;
        return false;
    };
    for (uint32_t id = static_cast<uint32_t>(GetLink(start)); id != 0 && id != start;
         id = static_cast<uint32_t>(GetLink(id))) {
        if (wasSeen(id)) return;
        if (seenCount < kInline)
            seen[seenCount++] = id;
        else
            more.push_back(id);
        if constexpr (std::is_same_v<decltype(visit(id)), bool>) {
            if (!visit(id)) return;
        } else {
            visit(id);
        }
    }
}

// The per-parameter record of a key-frame store.
struct KeyFrameEntry {
    ParamDescriptionOwner owner;
    uint32_t extra0 = 0;
    uint32_t extra1 = 0;
    uint32_t extra2 = 0;
    uint32_t extra3 = 0;
    uint32_t extra4 = 0;
    uint32_t extra5 = 0;
    int16_t flagsWord = 0;   // 0 means no entry; controls and hosts use 4
    int16_t stateWord = 0;   // link state: non-zero repeats writes along the link chain
    uint32_t paramId = 0;
    uint32_t valueBits = 0;  // raw value word

    // Unattached blank entry.
    KeyFrameEntry() = default;
    // Blank entry attached to filterId: extra0/extra1 the float bits of -0.2
    // and 0.2, everything else 0.
    explicit KeyFrameEntry(int filterId);
};

// Binds entry to the description of paramId in filterId's table: flags,
// paramId, value = GetDefaultBits(paramId), state = GetInitialKeyState(paramId),
// extra words 0, 0x80000000, then the float bits of 0.1, -0.1, 0.1, -0.1.
KeyFrameEntry& BindParamDescription(KeyFrameEntry& entry, int filterId, uint32_t paramId,
                                    int16_t flags);
