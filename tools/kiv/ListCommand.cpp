/*
 * Loads the plug-in in a host session, collects the effect entries from its registry and prints
 * them as one JSON document or as a text table. Both forms are built from the same entries, so a
 * field added to one usually belongs in the other. Results go to standard output and the note
 * about an empty plug-in to standard error, which keeps the JSON parseable.
 */
#include "tools/kiv/ListCommand.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "hostemu/DefinitionRegistry.h"
#include "hostemu/Definitions.h"
#include "hostemu/Host.h"
#include "hostemu/QueryRegistry.h"
#include "tools/kiv/Output.h"
#include "tools/kiv/Session.h"

namespace kiv {

namespace {

// "KIV_207_Filter{,_UpdateParams,_Overlay,_Conform,_UI}": the effect
// component and the suffixes of the other components the host holds.
std::string ComponentsText(const ruv2host::EffectEntry& e) {
    if (e.components.empty()) return "?";
    const std::string& base = e.components[0].name;
    std::string others;
    // Starts at 1 because component 0 supplies the base name. The others are cut at the length of
    // that name, so this relies on their names beginning with it; unregistered ones are left out.
    for (size_t k = 1; k < e.components.size(); ++k)
        if (e.components[k].registered) others += "," + e.components[k].name.substr(base.size());
    return others.empty() ? base : base + "{" + others + "}";
}

nlohmann::json EntryJson(const ruv2host::EffectEntry& e) {
    nlohmann::json components = nlohmann::json::array();
    for (const auto& c : e.components)
        components.push_back({{"kind", ruv2host::ComponentKindName(c.kind)},
                              {"name", c.name},
                              {"uid", acf::ToString(c.uid)},
                              {"registered", c.registered}});
    // A missing effect id becomes JSON null, where the table shows "?". e.component is
    // dereferenced unchecked, so an entry must have its component set.
    return {{"index", e.index},
            {"effect_id", e.effectId ? nlohmann::json(*e.effectId) : nlohmann::json()},
            {"display_name", e.displayName},
            {"category", e.category},
            {"variant", e.Variant()},
            {"transition", e.transition},
            {"real_time", e.realTime},
            {"inputs", e.inputs},
            {"component_uid", acf::ToString(e.component->ComponentUid())},
            {"class_uid", acf::ToString(e.component->ClassUid())},
            {"components", components}};
}

}  // namespace

int RunList(const HostOptions& host, const ListOptions& options) {
    PluginSession session(host);
    const ruv2host::DefinitionRegistry& registry = session.Host().Registry();
    const std::vector<ruv2host::EffectEntry> entries = ruv2host::ListEffectEntries(registry);
    // Not an error: the list is still printed, empty, and the exit status stays 0.
    if (entries.empty())
        std::fprintf(stderr, "kiv: plug-in \"%s\" registered no effects\n", session.Path().c_str());

    if (options.json) {
        nlohmann::json doc = {{"plugin", session.Path()}, {"host", session.HostName()}};
        // Without a plug-in definition the "product" key is left out altogether, so readers of the
        // JSON must not count on it.
        if (const ruv2host::PluginDefinition* plugin = registry.Plugin()) {
            const ruv2host::PluginRecord& r = plugin->Record();
            doc["product"] = {{"name", ruv2host::Utf16ToUtf8(r.productName)},
                              {"version", std::to_string(r.majorVersion) + "." + std::to_string(r.minorVersion)},
                              {"vendor", ruv2host::Utf16ToUtf8(r.vendorName)},
                              {"components", r.componentCount}};
        }
        nlohmann::json list = nlohmann::json::array();
        for (const auto& e : entries) list.push_back(EntryJson(e));
        doc["entries"] = std::move(list);
        PrintJson(stdout, doc);
        return 0;
    }

    TextTable table({"INDEX", "EFFECT", "DISPLAY NAME", "CATEGORY", "VARIANT", "INPUTS", "COMPONENTS"});
    for (const auto& e : entries)
        table.AddRow({std::to_string(e.index), e.effectId ? std::to_string(*e.effectId) : "?", e.displayName,
                      e.category, e.Variant(), std::to_string(e.inputs), ComponentsText(e)});
    table.Print(stdout);
    return 0;
}

}  // namespace kiv
