/*
 * Lists the parameters of one effect entry as a table or as a JSON document. The entry is resolved
 * from the loaded plug-in's registry, and a temporary instance with the safe-levels setting
 * applied supplies the current values, collected in a map keyed by the text of each uid. The
 * effect's own parameters are gathered first and the others are appended on request, so both
 * output forms walk the same ordered list. Rows point into the full parameter vector, which must
 * therefore stay unchanged until printing ends.
 */
#include "tools/kiv/ParamsCommand.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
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

std::string Number(double x) { return ruv2host::ValueText(ruv2host::TypedValue::OfDouble(x)); }

// The slider's ends, and the valid range after them where it differs.
std::string RangeText(const ruv2host::ParameterInfo& p) {
    // With neither slider end recorded the cell stays blank, even if a valid range exists. With
    // one end missing, that side is left empty, as in "0 .. ".
    if (!p.minimum && !p.maximum) return "";
    std::string text =
        (p.minimum ? ruv2host::ValueText(*p.minimum) : "") + " .. " + (p.maximum ? ruv2host::ValueText(*p.maximum) : "");
    if (const auto valid = ValidRange(p)) text += " (valid " + Number(valid->first) + " .. " + Number(valid->second) + ")";
    return text;
}

std::string ItemsText(const std::vector<std::string>& items) {
    std::string text;
    for (const auto& item : items) text += (text.empty() ? "" : " | ") + item;
    return text;
}

// An absent value becomes JSON null, so the key stays in the object and readers can rely on a
// fixed set of keys.
nlohmann::json OptionalJson(const std::optional<ruv2host::TypedValue>& v) {
    return v ? ValueJson(*v) : nlohmann::json();
}

// A part of a point ("Center (X Point)", host name "..._x"): its value is in
// thousandths of the frame from the centre, y down.
bool IsPointPart(const ruv2host::ParameterInfo& p) {
    // The length test comes first because s.size() - n would wrap around for a string shorter than
    // the tail.
    const auto endsWith = [](const std::string& s, const char* tail) {
        const size_t n = std::strlen(tail);
        return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
    };
    // Both names must agree, since a host name may end in "_x" without being a coordinate. The
    // second display form accepts a number after the bracket, so "Center (X Point) #2" counts as
    // well as "Center (X Point)".
    return (endsWith(p.hostName, "_x") || endsWith(p.hostName, "_y")) &&
           (endsWith(p.displayName, " Point)") || p.displayName.find(" Point) #") != std::string::npos);
}
constexpr const char* kPointUnit = "thousandths of the frame from the centre, y down";

// A point part's value for people: to a hundredth of a thousandth (well
// below a pixel at any frame size), without the float's noise.
std::string PointText(const ruv2host::TypedValue& v) {
    // Values that do not convert to a double, and infinities or NaN, take the general text form,
    // as rounding and trimming only make sense for finite numbers.
    const std::optional<double> d = v.Double();
    if (!d || !std::isfinite(*d)) return ruv2host::ValueText(v);
    // For example 12.3456 gives 1234.56, rounds to 1235 and becomes 12.35, while -0.004 rounds to
    // negative zero.
    double rounded = std::round(*d * 100.0) / 100.0;
    // Negative zero compares equal to 0.0, so this assignment replaces it with the positive zero
    // and drops the sign.
    if (rounded == 0.0) rounded = 0.0;  // no "-0"
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", rounded);
    // Trailing zeros go first, then a bare point: "12.50" becomes "12.5" and "100.00" becomes
    // "100". The point that "%.2f" writes stops the loop before it can eat the zeros of the whole
    // part.
    std::string out(text);
    while (out.back() == '0') out.pop_back();
    if (out.back() == '.') out.pop_back();
    return out;
}

nlohmann::json ParameterJson(const ruv2host::ParameterInfo& p, const std::optional<ruv2host::TypedValue>& value,
                             const std::string& name) {
    // Fields that do not apply are null instead of left out: an empty host name, a missing id, the
    // layout of a hidden parameter, or the unit of anything but a point part.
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
            {"valid_minimum", ValidRange(p) ? nlohmann::json(ValidRange(p)->first) : nlohmann::json()},
            {"valid_maximum", ValidRange(p) ? nlohmann::json(ValidRange(p)->second) : nlohmann::json()},
            {"increment", OptionalJson(p.increment)},
            {"default", ValueJson(p.defaultValue)},
            {"value", OptionalJson(value)},
            {"own", IsOwnParameter(p)},
            {"qualified_name", name},
            {"popup_items", p.popupItems},
            {"unit", IsPointPart(p) ? nlohmann::json(kPointUnit) : nlohmann::json()}};
}

}  // namespace

int RunParams(const HostOptions& host, const ParamsOptions& options) {
    PluginSession session(host);
    const std::vector<ruv2host::EffectEntry> entries = ruv2host::ListEffectEntries(session.Host().Registry());
    // The entry is a reference resolved from the entries vector, so that vector is kept as a named
    // local for the whole function.
    const ruv2host::EffectEntry& entry = ResolveEffect(entries, options.effect);
    const std::vector<ruv2host::ParameterInfo> all = ruv2host::ListParameters(entry);

    // The values a render starts from: a new instance's, with kiv's settings.
    std::map<std::string, ruv2host::TypedValue> values;
    // Entries without a component cannot be instantiated here. They leave the map empty and are
    // still listed with their recorded ranges and defaults.
    if (entry.component) {
        try {
            ruv2host::EffectContextSettings settings;
            ruv2host::EffectInstance instance(session.Host(), session.Plugin(), entry, settings);
            const std::string label = entry.ComponentNameText().empty() ? entry.displayName : entry.ComponentNameText();
            // The two empty lists mean no parameter settings and no keys, so only the safe-levels
            // choice can move a value away from what the new instance holds.
            ApplySettings(instance, all, InstanceSettings{options.safeLevels, {}, {}}, label);
            // Values are copied out while the instance lives, because it is destroyed at the end
            // of the try block and printing comes later. Parameters without a slot are skipped.
            for (const auto& p : all)
                if (auto slot = instance.Parameters().Find(p.uid)) values.emplace(acf::ToString(p.uid), slot->StaticValue());
        } catch (const ruv2host::PluginError& e) {
            std::fprintf(stderr, "kiv: warning: the plug-in refused to create the effect (%s); values are the defaults\n",
                         ruv2host::ResultText(e.Result()).c_str());
        }
    }
    // A parameter missing from the map answers nullopt, which prints as null in JSON and as a
    // blank VALUE cell in the table.
    auto valueOf = [&](const ruv2host::ParameterInfo& p) -> std::optional<ruv2host::TypedValue> {
        const auto it = values.find(acf::ToString(p.uid));
        if (it == values.end()) return std::nullopt;
        return it->second;
    };

    // The effect's own parameters first; the rest only with --all.
    std::vector<const ruv2host::ParameterInfo*> params;
    for (const auto& p : all)
        if (IsOwnParameter(p)) params.push_back(&p);
    // Counted before the others are appended, since params.size() no longer gives this number with
    // --all. With 12 own parameters out of 40, the heading says 12 and the hint offers the other
    // 28.
    const size_t own = params.size();
    if (options.all)
        for (const auto& p : all)
            if (!IsOwnParameter(p)) params.push_back(&p);

    if (options.json) {
        nlohmann::json list = nlohmann::json::array();
        // Names are made unique against the full list and not just the rows shown, so a parameter
        // gets the same name with and without --all.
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

    // The line is left open here; one of the two branches below finishes it with the total or with
    // the hint about --all.
    std::printf("%s, entry %d, %s, %zu parameter%s of its own", EntryLabel(entry).c_str(), entry.index,
                entry.Variant().c_str(), own, own == 1 ? "" : "s");
    if (options.all) std::printf(", %zu in all\n", all.size());
    else std::printf(" (--all shows the %zu of the framework and of groups)\n", all.size() - own);
    TextTable table({"NAME", "HOST NAME", "TYPE", "VALUE", "RANGE", "DEFAULT", "INCREMENT", "LAYOUT", "ITEMS"});
    // Remembers whether at least one printed row is a point part, so the note on units after the
    // table appears only when it is needed.
    bool points = false;
    for (const auto* p : params) {
        const auto value = valueOf(*p);
        const bool point = IsPointPart(*p);
        points = points || point;
        // An empty host name is shown as "?" here, where the JSON form gives null.
        table.AddRow({UniqueName(all, *p), p->hostName.empty() ? "?" : p->hostName, ruv2host::ValueTypeName(p->valueType),
                      value ? (point ? PointText(*value) : ValueForPeople(*p, *value)) : "", RangeText(*p),
                      point ? PointText(p->defaultValue) : ruv2host::ValueText(p->defaultValue),
                      p->increment ? ruv2host::ValueText(*p->increment) : "", p->hidden ? "hidden" : p->layoutKind,
                      ItemsText(p->popupItems)});
    }
    table.Print(stdout);
    if (points) std::printf("Points (X Point, Y Point) are in %s.\n", kPointUnit);
    return 0;
}

}  // namespace kiv
