// What a user types on the kiv command line, resolved against what the
// plug-in defined: effects by component name, display name or id, and
// parameters by display name, host name or "Group/Name"; values parsed and
// checked against each parameter's type and range.  A name that matches
// nothing is answered with the nearest valid names; an ambiguous one with
// every candidate.
#pragma once
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hostemu/QueryRegistry.h"

namespace ruv2host {
class EffectInstance;
}

namespace kiv {

// Up to `most` candidates nearest to `typed` (case-insensitive edit
// distance, a prefix or containment counting as near), nearest first; none
// when nothing is reasonably near.
std::vector<std::string> NearestNames(const std::string& typed, const std::vector<std::string>& candidates,
                                      size_t most = 3);
// "; did you mean \"A\" or \"B\"?" for the nearest names, or "".
std::string DidYouMean(const std::string& typed, const std::vector<std::string>& candidates);

// The entry named by key; throws CommandError (usage) naming the nearest
// effects, or every candidate when the key is ambiguous.
const ruv2host::EffectEntry& ResolveEffect(const std::vector<ruv2host::EffectEntry>& entries, const std::string& key);
// "KIV_207_Filter (\"KIV Blur MT\")".
std::string EntryLabel(const ruv2host::EffectEntry& entry);

// The effect's own parameters: those outside any group that the user sees,
// other than the ones the framework gives every effect (Bypass, the pixel
// chooser's switch, help buttons, ...).
bool IsOwnParameter(const ruv2host::ParameterInfo& p);
// A value for people: a popup's item (without the host's "Name: " prefix),
// else the value's text; what ParseValue reads back.
std::string ValueForPeople(const ruv2host::ParameterInfo& p, const ruv2host::TypedValue& v);
// "Group/Name" for a grouped parameter, else its display name.
std::string QualifiedName(const ruv2host::ParameterInfo& p);
// The qualified name, made unique among the visible parameters: when others
// share it (any case), " #n" follows, n counting them in definition order
// from 1 ("Threshold #2").  FindParameter takes it back.
std::string UniqueName(const std::vector<ruv2host::ParameterInfo>& params, const ruv2host::ParameterInfo& p);

// A parameter by host name, "Group/Name" (the innermost or the whole group
// path, any case) or display name (any case); for a display name that the
// effect's own parameter and a group's parameter share, the own one.
// Throws CommandError (usage) listing candidates or the nearest names.
const ruv2host::ParameterInfo& FindParameter(const std::vector<ruv2host::ParameterInfo>& params,
                                             const std::string& name, const std::string& effect);
// The range a slider's value may take when the plug-in says it is wider or
// narrower than the slider's ends (a preset or a typed value beyond them);
// none when the slider's ends are its range.
std::optional<std::pair<double, double>> ValidRange(const ruv2host::ParameterInfo& p);
// The value text as the parameter's type, checked against its valid range
// (else the slider's) and items; throws CommandError (usage) saying the range
// or items.  A value the plug-in takes beyond the slider's ends is noted on
// the standard error.
ruv2host::TypedValue ParseValue(const ruv2host::ParameterInfo& p, const std::string& text);

// How kiv sets up a new instance for rendering files: "Safe Levels" off
// unless asked for, then the user's values and key frames.
struct InstanceSettings {
    bool safeLevels = false;
    std::vector<std::string> sets;  // NAME=VALUE
    std::vector<std::string> keys;  // NAME@FRAME=VALUE
};
// The host numbers times in hundredths of a frame in 32 bits, with room for
// the second field; frames past this one would overflow inside the plug-in.
constexpr int32_t kMaxFrame = 21474835;
void ApplySettings(ruv2host::EffectInstance& effect, const std::vector<ruv2host::ParameterInfo>& params,
                   const InstanceSettings& settings, const std::string& effectLabel);

}  // namespace kiv
