#include "tools/kiv/ParamsCommand.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "hostemu/Host.h"
#include "hostemu/QueryRegistry.h"
#include "tools/kiv/Output.h"
#include "tools/kiv/Session.h"

namespace kiv {

namespace {

// How the user can name the entry without ambiguity.
std::string EntryLabel(const ruv2host::EffectEntry& e) {
    const std::string name = e.ComponentNameText();
    return (name.empty() ? "entry " + std::to_string(e.index) : name) + " (\"" + e.displayName + "\")";
}

const ruv2host::EffectEntry& ResolveEffect(const std::vector<ruv2host::EffectEntry>& entries, const std::string& key,
                                           const std::string& pluginPath) {
    const auto found = ruv2host::FindEffectEntries(entries, key);
    if (found.empty())
        throw CommandError(kExitFailure, "unknown effect \"" + key + "\": plug-in \"" + pluginPath +
                                             "\" has no entry with that component name, display name or "
                                             "effect id (kiv list shows them)");
    if (found.size() > 1) {
        std::string candidates;
        for (const auto* e : found) candidates += (candidates.empty() ? "" : ", ") + EntryLabel(*e);
        throw CommandError(kExitFailure, "effect \"" + key + "\" is ambiguous: " + candidates +
                                             "; name one by its component name");
    }
    return *found.front();
}

std::string RangeText(const ruv2host::ParameterInfo& p) {
    if (!p.minimum && !p.maximum) return "";
    return (p.minimum ? ruv2host::ValueText(*p.minimum) : "") + " .. " + (p.maximum ? ruv2host::ValueText(*p.maximum) : "");
}

std::string ItemsText(const std::vector<std::string>& items) {
    std::string text;
    for (const auto& item : items) text += (text.empty() ? "" : " | ") + item;
    return text;
}

nlohmann::json OptionalJson(const std::optional<ruv2host::TypedValue>& v) {
    return v ? ValueJson(*v) : nlohmann::json();
}

nlohmann::json ParameterJson(const ruv2host::ParameterInfo& p) {
    return {{"host_name", p.hostName.empty() ? nlohmann::json() : nlohmann::json(p.hostName)},
            {"parameter_id", p.parameterId ? nlohmann::json(*p.parameterId) : nlohmann::json()},
            {"uid", acf::ToString(p.uid)},
            {"display_name", p.displayName},
            {"group", p.group},
            {"value_type", ruv2host::ValueTypeName(p.valueType)},
            {"animatable", p.animatable},
            {"hidden", p.hidden},
            {"auxiliary", p.auxiliary},
            {"layout_kind", p.hidden ? nlohmann::json() : nlohmann::json(p.layoutKind)},
            {"minimum", OptionalJson(p.minimum)},
            {"maximum", OptionalJson(p.maximum)},
            {"increment", OptionalJson(p.increment)},
            {"default", ValueJson(p.defaultValue)},
            {"popup_items", p.popupItems}};
}

}  // namespace

int RunParams(const HostOptions& host, const ParamsOptions& options) {
    PluginSession session(host);
    const std::vector<ruv2host::EffectEntry> entries = ruv2host::ListEffectEntries(session.Host().Registry());
    const ruv2host::EffectEntry& entry = ResolveEffect(entries, options.effect, session.Path());
    const std::vector<ruv2host::ParameterInfo> params = ruv2host::ListParameters(entry);

    if (options.json) {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& p : params) list.push_back(ParameterJson(p));
        const nlohmann::json doc = {
            {"plugin", session.Path()},
            {"host", session.HostName()},
            {"effect",
             {{"index", entry.index},
              {"effect_id", entry.effectId ? nlohmann::json(*entry.effectId) : nlohmann::json()},
              {"display_name", entry.displayName},
              {"component", entry.ComponentNameText().empty() ? nlohmann::json() : nlohmann::json(entry.ComponentNameText())},
              {"variant", entry.Variant()}}},
            {"parameters", list}};
        PrintJson(stdout, doc);
        return 0;
    }

    std::printf("%s, entry %d, %s, %zu parameter%s\n", EntryLabel(entry).c_str(), entry.index,
                entry.Variant().c_str(), params.size(), params.size() == 1 ? "" : "s");
    TextTable table({"HOST NAME", "DISPLAY NAME", "GROUP", "TYPE", "RANGE", "DEFAULT", "INCREMENT", "LAYOUT", "ITEMS"});
    for (const auto& p : params)
        table.AddRow({p.hostName.empty() ? "?" : p.hostName, p.displayName, p.group,
                      ruv2host::ValueTypeName(p.valueType), RangeText(p), ruv2host::ValueText(p.defaultValue),
                      p.increment ? ruv2host::ValueText(*p.increment) : "", p.hidden ? "hidden" : p.layoutKind,
                      ItemsText(p.popupItems)});
    table.Print(stdout);
    return 0;
}

}  // namespace kiv
