#include "tools/kiv/ParamsCommand.h"

#include <cstdio>
#include <map>
#include <optional>
#include <nlohmann/json.hpp>

#include "hostemu/FrameRenderer.h"
#include "hostemu/Host.h"
#include "hostemu/Parameters.h"
#include "hostemu/Plugin.h"
#include "hostemu/QueryRegistry.h"
#include "tools/kiv/Names.h"
#include "tools/kiv/Output.h"
#include "tools/kiv/Session.h"

namespace kiv {

namespace {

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

nlohmann::json ParameterJson(const ruv2host::ParameterInfo& p, const std::optional<ruv2host::TypedValue>& value,
                             const std::string& name) {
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
            {"value", OptionalJson(value)},
            {"own", IsOwnParameter(p)},
            {"qualified_name", name},
            {"popup_items", p.popupItems}};
}

}  // namespace

int RunParams(const HostOptions& host, const ParamsOptions& options) {
    PluginSession session(host);
    const std::vector<ruv2host::EffectEntry> entries = ruv2host::ListEffectEntries(session.Host().Registry());
    const ruv2host::EffectEntry& entry = ResolveEffect(entries, options.effect);
    const std::vector<ruv2host::ParameterInfo> all = ruv2host::ListParameters(entry);

    // The values a render starts from: a new instance's, with kiv's settings.
    std::map<std::string, ruv2host::TypedValue> values;
    if (entry.component) {
        try {
            ruv2host::EffectContextSettings settings;
            ruv2host::EffectInstance instance(session.Host(), session.Plugin(), entry, settings);
            const std::string label = entry.ComponentNameText().empty() ? entry.displayName : entry.ComponentNameText();
            ApplySettings(instance, all, InstanceSettings{options.safeLevels, {}, {}}, label);
            for (const auto& p : all)
                if (auto slot = instance.Parameters().Find(p.uid)) values.emplace(acf::ToString(p.uid), slot->StaticValue());
        } catch (const ruv2host::PluginError& e) {
            std::fprintf(stderr, "kiv: warning: the plug-in refused to create the effect (%s); values are the defaults\n",
                         ruv2host::ResultText(e.Result()).c_str());
        }
    }
    auto valueOf = [&](const ruv2host::ParameterInfo& p) -> std::optional<ruv2host::TypedValue> {
        const auto it = values.find(acf::ToString(p.uid));
        if (it == values.end()) return std::nullopt;
        return it->second;
    };

    // The effect's own parameters first; the rest only with --all.
    std::vector<const ruv2host::ParameterInfo*> params;
    for (const auto& p : all)
        if (IsOwnParameter(p)) params.push_back(&p);
    const size_t own = params.size();
    if (options.all)
        for (const auto& p : all)
            if (!IsOwnParameter(p)) params.push_back(&p);

    if (options.json) {
        nlohmann::json list = nlohmann::json::array();
        for (const auto* p : params) list.push_back(ParameterJson(*p, valueOf(*p), UniqueName(all, *p)));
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

    std::printf("%s, entry %d, %s, %zu parameter%s of its own", EntryLabel(entry).c_str(), entry.index,
                entry.Variant().c_str(), own, own == 1 ? "" : "s");
    if (options.all) std::printf(", %zu in all\n", all.size());
    else std::printf(" (--all shows the %zu of the framework and of groups)\n", all.size() - own);
    TextTable table({"NAME", "HOST NAME", "TYPE", "VALUE", "RANGE", "DEFAULT", "INCREMENT", "LAYOUT", "ITEMS"});
    for (const auto* p : params) {
        const auto value = valueOf(*p);
        table.AddRow({UniqueName(all, *p), p->hostName.empty() ? "?" : p->hostName, ruv2host::ValueTypeName(p->valueType),
                      value ? ValueForPeople(*p, *value) : "", RangeText(*p), ruv2host::ValueText(p->defaultValue),
                      p->increment ? ruv2host::ValueText(*p->increment) : "", p->hidden ? "hidden" : p->layoutKind,
                      ItemsText(p->popupItems)});
    }
    table.Print(stdout);
    return 0;
}

}  // namespace kiv
