/*
 * Turns the registered component definitions into readable lists of effects and their parameters.
 * The definitions carry UIDs made from names, so names are recovered by making the UIDs of
 * candidate names and comparing them. ListEffectEntries comes first; FindEffectEntries then
 * searches its result, and ListParameters describes one of its entries, using the entry's effect
 * id to rebuild parameter names. The results keep plain pointers into the registry's definitions
 * and into the entry vector, so both must outlive them.
 */
#include "hostemu/QueryRegistry.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>
#include <mutex>

#include "acf/ACFIds.h"
#include "hostemu/DefinitionRegistry.h"
#include "hostemu/Definitions.h"
#include "hostemu/NameUid.h"

namespace ruv2host {

using acf::UID;

namespace {

UID NameUid(const std::string& name) { return MakeNameUID(acf::kUIDNameSpace, name); }

// Position k belongs to ComponentKind(k + 1), as ListEffectEntries casts it, so the order here
// must follow the enum. The effect itself comes first and has no suffix.
const char* const kKindSuffix[kComponentKindCount] = {"", "_UpdateParams", "_Overlay", "_Conform", "_UI"};

// The effect component names "KIV_<id>_Filter", "KIV_<id>_Trans" and both
// with "_RT", by their UIDs.  Ids are covered in ranges as they are needed:
// the usual ones first, the rest of the 16-bit range only when a component
// is not found among them.  One index serves the whole process.
class EffectNameIndex {
public:
    struct Name {
        int32_t effectId;
        bool transition;
        bool realTimeSuffix;
    };

    // The first miss widens the index to all 16-bit ids and looks again; later misses cost one
    // look-up. This changes fNames and fWide without a lock of its own, so the caller has to hold
    // one.
    std::optional<Name> Find(const UID& uid) {
        if (auto hit = Lookup(uid)) return hit;
        if (!fWide) {
            fWide = true;
            Cover(-32768, 0);
            Cover(kUsualEnd, 32768);
            return Lookup(uid);
        }
        return std::nullopt;
    }

    // Four names for each of the 1024 usual ids make 4096 entries at the start; after widening,
    // 65536 ids make 262144.
    EffectNameIndex() { Cover(0, kUsualEnd); }

private:
    static constexpr int32_t kUsualEnd = 1024;

    std::optional<Name> Lookup(const UID& uid) const {
        auto it = fNames.find(uid);
        if (it == fNames.end()) return std::nullopt;
        return it->second;
    }
    // The range is half open: Cover(-32768, 0) ends at -1 and Cover(0, 1024) at 1023, so the three
    // ranges meet without overlap.
    void Cover(int32_t from, int32_t to) {
        for (int32_t id = from; id < to; ++id) {
            const std::string base = "KIV_" + std::to_string(id);
            for (bool transition : {false, true})
                for (bool rt : {false, true})
                    fNames.emplace(NameUid(base + (transition ? "_Trans" : "_Filter") + (rt ? "_RT" : "")),
                                   Name{id, transition, rt});
        }
    }

    std::map<UID, Name> fNames;
    bool fWide = false;
};

// An attribute that is missing and one that is not text both give an empty string.
std::string Text16Attribute(const AttributeList& list, const UID& attribute) {
    if (const TypedValue* v = list.Find(attribute))
        if (auto t = v->Text16()) return Utf16ToUtf8(*t);
    return {};
}

// An attribute that is missing or not a Boolean counts as false.
bool BoolAttribute(const AttributeList& list, const UID& attribute) {
    if (const TypedValue* v = list.Find(attribute))
        if (auto b = v->Bool()) return *b;
    return false;
}

// The lambda takes unsigned char because std::tolower is undefined for negative values, which the
// bytes of non-ASCII UTF-8 can be where char is signed.
std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// Where a parameter's layout sits in the component's layout tree.
struct Placement {
    const LayoutDefinition* layout = nullptr;
    std::vector<const LayoutDefinition*> ancestors;  // outermost first
};

// Walks the tree depth first, using one shared ancestor stack that is back to its old state on
// return. The placement is recorded before the layout is pushed, so a layout is not its own
// ancestor. emplace keeps the first placement of a parameter that several layouts show.
void Place(const LayoutDefinition* layout, std::vector<const LayoutDefinition*>& ancestors,
           std::map<const ParameterDefinition*, Placement>& placements) {
    if (const ParameterDefinition* p = layout->Parameter()) placements.emplace(p, Placement{layout, ancestors});
    ancestors.push_back(layout);
    for (const auto& child : layout->Children()) Place(child.Get(), ancestors, placements);
    ancestors.pop_back();
}

struct HostName {
    std::string name;
    std::string suffix;  // "_x", "_red", ... for a part of a point or colour
};

// Finds the name by trial. With effect id 12 and parameter id 3 it tries "12_3", "12_3_x",
// "12_3_y" and the colour parts, then "3_x" and "3_y". Without a parameter id, or when nothing
// matches, both strings stay empty.
HostName FindHostName(const ParameterDefinition& p, std::optional<int32_t> effectId) {
    const TypedValue* idValue = p.ParameterId();
    const std::optional<int32_t> id = idValue ? idValue->Int32() : std::nullopt;
    if (!id) return {};
    static const char* const kSuffixes[] = {"", "_x", "_y", "_red", "_green", "_blue"};
    const std::string i = std::to_string(*id);
    if (effectId) {
        const std::string base = std::to_string(*effectId) + "_" + i;
        for (const char* suffix : kSuffixes)
            if (NameUid(base + suffix) == p.Uid()) return {base + suffix, suffix};
    }
    // Points shared by every effect are named by their id alone.
    for (const char* suffix : {"_x", "_y"})
        if (NameUid(i + suffix) == p.Uid()) return {i + suffix, suffix};
    return {};
}

}  // namespace

const char* ComponentKindName(ComponentKind kind) {
    switch (kind) {
        case ComponentKind::Effect: return "effect";
        case ComponentKind::UpdateParams: return "update-params";
        case ComponentKind::Overlay: return "overlay";
        case ComponentKind::Conform: return "conform";
        case ComponentKind::ModalUI: return "modal-ui";
    }
    return "unknown";
}

// Two component types map to Conform, so the type cannot be recovered from the kind. An unknown
// type gives no value, which callers compare as unequal to every kind.
std::optional<ComponentKind> ComponentKindOfType(const UID& type) {
    if (type == acf::kComponentType_Effect) return ComponentKind::Effect;
    if (type == acf::kComponentType_UpdateParams) return ComponentKind::UpdateParams;
    if (type == acf::kComponentType_Overlay) return ComponentKind::Overlay;
    if (type == acf::kComponentType_Conform || type == acf::kComponentType_ConformFallback)
        return ComponentKind::Conform;
    if (type == acf::kComponentType_ModalUI) return ComponentKind::ModalUI;
    return std::nullopt;
}

std::string EffectEntry::ComponentNameText() const { return components.empty() ? std::string() : components[0].name; }

std::string EffectEntry::Variant() const {
    if (transition && realTime) return "transition real-time";
    if (transition) return "transition";
    if (realTime) return "real-time";
    return "plain";
}

// Effects whose UID is not among the known names are listed too, but without an effect id and with
// an empty component list.
std::vector<EffectEntry> ListEffectEntries(const DefinitionRegistry& registry) {
    std::vector<EffectEntry> entries;
    static std::mutex namesMutex;
    static EffectNameIndex names;
    // The name index is shared by the whole process and may grow during Find, so the lock is held
    // for the entire loop.
    std::lock_guard<std::mutex> lock(namesMutex);
    for (const auto& c : registry.Components()) {
        const ComponentDefinitionData* data = c.data;
        // The definition kind and the component type are separate properties, and an entry has to
        // be an effect by both.
        if (!data || data->DefinitionKind() != ComponentDefinitionKind::Effect) continue;
        if (ComponentKindOfType(data->ComponentType()) != ComponentKind::Effect) continue;
        EffectEntry e;
        e.index = c.index;
        e.component = data;
        e.displayName = Utf16ToUtf8(data->DisplayName());
        e.category = Text16Attribute(data->Attributes(), acf::kAttr_EffectCategory);
        e.inputs = int32_t(data->Inputs().size());
        // The real-time mark; a host of the DS kind gets none, and there a
        // real-time entry is the one that offers the single format (4, 1).
        e.realTime = BoolAttribute(data->Attributes(), acf::kAttr_RealTimeEffect) ||
                     (BoolAttribute(data->Attributes(), acf::kAttr_DSHostMark) && data->PixelFormats().size() == 1 &&
                      data->PixelFormats()[0] == std::pair<int32_t, int32_t>(4, 1));
        if (auto name = names.Find(data->ComponentUid())) {
            e.effectId = name->effectId;
            e.transition = name->transition;
            // The name can add the real-time mark but not take it away: an entry marked by its
            // attributes stays real-time without the suffix.
            e.realTime = e.realTime || name->realTimeSuffix;
            const std::string base = "KIV_" + std::to_string(name->effectId) +
                                     (name->transition ? "_Trans" : "_Filter") + (name->realTimeSuffix ? "_RT" : "");
            // For effect 7 as a real-time transition the names run from "KIV_7_Trans_RT" to
            // "KIV_7_Trans_RT_UI". All kinds are listed, whether or not the plug-in registered
            // them.
            for (int k = 0; k < kComponentKindCount; ++k) {
                ComponentName n;
                n.kind = ComponentKind(k + 1);
                n.name = base + kKindSuffix[k];
                n.uid = k == 0 ? data->ComponentUid() : NameUid(n.name);
                const ComponentDefinitionData* found = k == 0 ? data : registry.FindComponent(n.uid);
                // A component found under the expected UID must also have the expected type to
                // count as registered.
                n.registered = found && ComponentKindOfType(found->ComponentType()) == n.kind;
                e.components.push_back(std::move(n));
            }
        }
        entries.push_back(std::move(e));
    }
    return entries;
}

// Tries ever looser readings of the key and stops at the first that matches: component name in any
// case, exact display name, display name in any case, then effect id. Several entries can share a
// match, and all of them are returned in list order.
std::vector<const EffectEntry*> FindEffectEntries(const std::vector<EffectEntry>& entries, const std::string& key) {
    std::vector<const EffectEntry*> found;
    // Each reading starts with an empty result, because an earlier match has already returned; so
    // a non-empty result means this reading matched.
    auto collect = [&](auto&& match) {
        for (const auto& e : entries)
            if (match(e)) found.push_back(&e);
        return !found.empty();
    };
    if (key.empty()) return found;
    const std::string lower = Lower(key);
    if (collect([&](const EffectEntry& e) { return !e.components.empty() && Lower(e.ComponentNameText()) == lower; }))
        return found;
    if (collect([&](const EffectEntry& e) { return e.displayName == key; })) return found;
    if (collect([&](const EffectEntry& e) { return Lower(e.displayName) == lower; })) return found;
    // An effect id: decimal digits with an optional minus sign, nothing else.
    const size_t digitsFrom = key[0] == '-' ? 1 : 0;
    // At least one digit is required, so "-" alone fails. The limit of six digits keeps the value
    // within 999999 either way, so std::stoi cannot overflow and throw.
    if (key.size() > digitsFrom && key.size() <= digitsFrom + 6 &&
        std::all_of(key.begin() + digitsFrom, key.end(), [](unsigned char c) { return std::isdigit(c); })) {
        const int32_t id = std::stoi(key);
        // By its id an effect means its plain (or transition) entry; the
        // real-time variants sharing the id are named by component name.
        if (!collect([&](const EffectEntry& e) { return e.effectId && *e.effectId == id && !e.realTime; }))
            collect([&](const EffectEntry& e) { return e.effectId && *e.effectId == id; });
    }
    return found;
}

// Without a kind the UID is not looked at. A kind not known here is shown as its UID text, so it
// stays distinguishable.
std::string LayoutKindName(bool hasKind, const UID& kind) {
    if (!hasKind) return "group";
    if (kind == acf::kLayout_Slider) return "slider";
    if (kind == acf::kLayout_Angle) return "angle";
    if (kind == acf::kLayout_Checkbox) return "checkbox";
    if (kind == acf::kLayout_Popup) return "popup";
    if (kind == acf::kLayout_PopupItem) return "popup item";
    if (kind == acf::kLayout_ColorGroup) return "colour group";
    if (kind == acf::kLayout_ColorGroupSicore) return "colour group (DS)";
    return acf::ToString(kind);
}

// std::to_chars gives the shortest text that reads back as the same double, such as "0.1",
// whatever the locale. It writes no terminator, hence the end pointer; 64 characters are more than
// the shortest form of a double needs.
std::string ValueText(const TypedValue& value) {
    if (auto d = value.Double()) {
        char text[64];
        const auto done = std::to_chars(text, text + sizeof text, *d);
        return std::string(text, done.ptr);
    }
    return value.ToDisplay();
}

// First maps the parameters to their places in the layout tree, then goes through the component's
// full parameter list, so parameters without a layout are reported as well. An entry without a
// component gives an empty list.
std::vector<ParameterInfo> ListParameters(const EffectEntry& entry) {
    std::vector<ParameterInfo> list;
    if (!entry.component) return list;
    std::map<const ParameterDefinition*, Placement> placements;
    std::vector<const LayoutDefinition*> ancestors;
    for (const auto& layout : entry.component->Layouts()) Place(layout.Get(), ancestors, placements);

    for (const ParameterDefinition* p : entry.component->AllParameters()) {
        ParameterInfo info;
        info.definition = p;
        info.uid = p->Uid();
        if (const TypedValue* id = p->ParameterId()) info.parameterId = id->Int32();
        const HostName name = FindHostName(*p, entry.effectId);
        info.hostName = name.name;
        info.valueType = p->ValueType();
        info.animatable = p->Animatable();
        info.auxiliary = BoolAttribute(p->Attributes(), acf::kAttr_AuxiliaryMark);
        if (const TypedValue* v = p->Attributes().Find(acf::kAttr_Minimum)) info.minimum = *v;
        if (const TypedValue* v = p->Attributes().Find(acf::kAttr_Maximum)) info.maximum = *v;
        if (const TypedValue* v = p->Attributes().Find(acf::kAttr_Increment)) info.increment = *v;
        info.defaultValue = p->DefaultValue();

        auto placed = placements.find(p);
        // No layout shows this parameter, so it has no group, layout kind or popup items.
        if (placed == placements.end()) {
            info.hidden = true;
            info.displayName = Utf16ToUtf8(p->Name());  // data parameters carry their name
        } else {
            const Placement& where = placed->second;
            const LayoutDefinition* layout = where.layout;
            info.layoutKind = LayoutKindName(layout->HasKind(), layout->Kind());
            // Copied because the innermost group may be dropped below.
            std::vector<const LayoutDefinition*> groups = where.ancestors;
            info.displayName = Utf16ToUtf8(layout->Name());
            // For a "_x" parameter with layout "X" inside "Geometry" and "Center", the display
            // name becomes "Center (X)". "Center" is then removed from the path, which leaves
            // "Geometry" as the group.
            if (!name.suffix.empty() && !groups.empty()) {
                // A part of a point or colour: its group layout names the whole.
                info.displayName = Utf16ToUtf8(groups.back()->Name()) + " (" + info.displayName + ")";
                groups.pop_back();
            }
            // Outermost first, so nested groups read like "Geometry / Edges"; a parameter at the
            // top level keeps an empty group.
            for (const LayoutDefinition* g : groups) {
                if (!info.group.empty()) info.group += " / ";
                info.group += Utf16ToUtf8(g->Name());
            }
            // The items keep the order of the layout's children.
            if (layout->HasKind() && layout->Kind() == acf::kLayout_Popup)
                for (const auto& item : layout->Children()) info.popupItems.push_back(Utf16ToUtf8(item->Name()));
        }
        list.push_back(std::move(info));
    }
    return list;
}

}  // namespace ruv2host
