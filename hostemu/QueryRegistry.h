// Read-only views of what a registered plug-in defined with the host: its
// effect entries (one per effect component, with the names of the five
// components of the entry) and the parameters of an entry as the host
// recorded them.
//
// The host keeps only UIDs.  The names behind them are found again by
// building the plug-in's names and asking the UID service for them: a
// component "KIV_<effect id>_Filter|Trans[_RT]", a parameter "<effect id>_<id>"
// with the suffixes of points and colours.  A UID that no such name yields
// leaves its name empty (shown as unknown), it is never guessed.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "acf/ACFTypes.h"
#include "hostemu/Attributes.h"

namespace ruv2host {

class DefinitionRegistry;
class ComponentDefinitionData;
class ParameterDefinition;

enum class ComponentKind { Effect = 1, UpdateParams = 2, Overlay = 3, Conform = 4, ModalUI = 5 };
inline constexpr int kComponentKindCount = 5;

// "effect", "update-params", "overlay", "conform", "modal-ui".
const char* ComponentKindName(ComponentKind kind);
// The kind of a component type UID (the conform fallback type counts as
// conform); nullopt for any other UID.
std::optional<ComponentKind> ComponentKindOfType(const acf::UID& componentType);

// One of the five components of an entry.
struct ComponentName {
    ComponentKind kind = ComponentKind::Effect;
    std::string name;  // "KIV_207_Filter_RT_Overlay"
    acf::UID uid = acf::kNilUID;
    // The host holds a component of this kind under the UID of the name.
    bool registered = false;
};

struct EffectEntry {
    int32_t index = -1;  // registration index of the effect component = registry index
    const ComponentDefinitionData* component = nullptr;
    std::optional<int32_t> effectId;  // nullopt when no component name yields the UID
    std::string displayName;
    std::string category;
    bool transition = false;
    bool realTime = false;
    int32_t inputs = 0;
    // The five components in kind order; empty without an effect id.
    std::vector<ComponentName> components;

    // The effect component's name, or empty.
    std::string ComponentNameText() const;
    // "plain", "transition", "real-time" or "transition real-time".
    std::string Variant() const;
};

// Every effect component the host registered, in registration order.
std::vector<EffectEntry> ListEffectEntries(const DefinitionRegistry& registry);

// The entries a user's key names, by the first rule that matches any: the
// effect component name ("KIV_207_Filter_RT", any case), the display name
// exactly, the display name in any case, the effect id in decimal (its
// entries that are not real-time when there are any).  Empty
// when none matches; more than one when the key is ambiguous.
std::vector<const EffectEntry*> FindEffectEntries(const std::vector<EffectEntry>& entries, const std::string& key);

struct ParameterInfo {
    const ParameterDefinition* definition = nullptr;
    acf::UID uid = acf::kNilUID;
    std::optional<int32_t> parameterId;
    std::string hostName;     // "207_903", "207_919_x"; empty when unknown
    std::string displayName;  // "Amount"; "Position (X Point)" for a part of a point or colour
    std::string group;        // enclosing groups, outermost first, joined by " / "
    std::string layoutKind;   // kind of the parameter's layout; empty for a hidden parameter
    bool hidden = false;      // no layout: the user never sees it
    bool animatable = false;
    bool auxiliary = false;
    acf::UID valueType = acf::kNilUID;
    std::optional<TypedValue> minimum, maximum, increment;
    TypedValue defaultValue;
    std::vector<std::string> popupItems;  // the item layouts of a popup, in order
};

// The entry's parameters in definition order.
std::vector<ParameterInfo> ListParameters(const EffectEntry& entry);

// A typed value for listings: as TypedValue::ToDisplay, but a double in its
// shortest form that reads back the same ("100", "0.1", "1e-05").
std::string ValueText(const TypedValue& value);

// Readable name of a layout kind ("slider", "popup", "colour group", ...);
// "group" for a layout without kind.
std::string LayoutKindName(bool hasKind, const acf::UID& kind);

}  // namespace ruv2host
