/*
 * Prints the preset names found in an effect's preset popup, marked static or animated. It loads
 * the plug-in, resolves the effect and finds the popup by its parameter id, then splits the items
 * at the separator line. The names come from the recorded popup items alone, so no effect instance
 * is created.
 */
#include "tools/kiv/PresetCommand.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "hostemu/Host.h"
#include "hostemu/QueryRegistry.h"
#include "tools/kiv/Names.h"
#include "tools/kiv/Session.h"

namespace kiv {

namespace {

// The framework's preset menu: five actions and a separator, then the
// static presets, then "----- Animated -----" and the animated ones.
constexpr int32_t kPresetMenuId = 943;
// Items 0 to 5 are the fixed head of the menu, so a popup of six items or fewer yields no presets.
constexpr size_t kFirstPresetItem = 6;
const char kAnimatedSeparator[] = "----- Animated -----";

}  // namespace

int RunPresets(const HostOptions& host, const PresetsOptions& options) {
    PluginSession session(host);
    const std::vector<ruv2host::EffectEntry> entries = ruv2host::ListEffectEntries(session.Host().Registry());
    const ruv2host::EffectEntry& entry = ResolveEffect(entries, options.effect);
    const std::vector<ruv2host::ParameterInfo> params = ruv2host::ListParameters(entry);
    const ruv2host::ParameterInfo* menu = nullptr;
    for (const auto& p : params)
        if (p.parameterId && *p.parameterId == kPresetMenuId) menu = &p;
    // A missing menu is a failure, unlike a menu without presets, which ends with status 0 below.
    if (!menu) throw CommandError(kExitFailure, "the effect \"" + entry.displayName + "\" has no preset menu");

    std::vector<std::pair<std::string, bool>> presets;  // name, animated
    bool animated = false;
    // The separator only switches the kind and is not listed. With "Soft" at 6, the separator at 7
    // and "Pulse" at 8, the result is Soft as static and Pulse as animated.
    for (size_t i = kFirstPresetItem; i < menu->popupItems.size(); ++i) {
        if (menu->popupItems[i] == kAnimatedSeparator) {
            animated = true;
            continue;
        }
        presets.emplace_back(menu->popupItems[i], animated);
    }
    if (options.json) {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& [name, isAnimated] : presets)
            list.push_back({{"name", name}, {"kind", isAnimated ? "animated" : "static"}});
        const nlohmann::json doc = {{"effect", entry.displayName}, {"presets", list}};
        std::printf("%s\n", doc.dump(2).c_str());
        return 0;
    }
    // The note goes to standard error so that standard output holds nothing but preset lines. The
    // JSON form has already returned by now, with an empty list.
    if (presets.empty()) {
        std::fprintf(stderr, "kiv: %s has no presets in its preset folder\n", entry.displayName.c_str());
        return 0;
    }
    for (const auto& [name, isAnimated] : presets) std::printf("%-9s %s\n", isAnimated ? "animated" : "static", name.c_str());
    return 0;
}

}  // namespace kiv
