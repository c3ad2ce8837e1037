/*
 * Turns what the user typed into effects, parameters and typed values, and applies them to an
 * effect instance. Names are matched from the strictest form to the loosest, and a failed match
 * ends in a usage error that lists candidates or suggests near names. ApplySettings drives the
 * rest: it splits each assignment, finds the parameter, parses the value against its type and
 * range, stores it, and only after all values are stored notifies the plug-in. Parameters are
 * tracked by address, so the parameter list must stay unchanged while it is in use here.
 */
#include "tools/kiv/Names.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "acf/ACF.h"
#include "hostemu/Definitions.h"
#include "hostemu/FrameRenderer.h"
#include "hostemu/Host.h"
#include "hostemu/Parameters.h"
#include "shell/ParamValidRange.h"
#include "tools/kiv/Session.h"

namespace kiv {

namespace {

[[noreturn]] void Usage(const std::string& message) { throw CommandError(kExitUsage, message); }

std::string Lower(std::string s) {
    // The unsigned char parameter matters: tolower on a negative char, as bytes of UTF-8 text can
    // be, is undefined.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// Removes spaces only, not tabs. A string of nothing but spaces has no first character to start
// from and gives an empty one.
std::string Trim(const std::string& s) {
    const size_t a = s.find_first_not_of(' ');
    const size_t b = s.find_last_not_of(' ');
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// Counts the single-byte insertions, deletions and replacements that turn a into b, keeping one
// row of the usual table. Before row[j] is overwritten its old value is saved, as it is the
// diagonal neighbour of the next column. "cat" and "cut" give 1.
size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = up;
        }
    }
    return row[b.size()];
}

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

// `last` goes before the final name in place of the comma: with " or " three names read "A", "B"
// or "C". A single name gets no separator, since i == 0 is tested first.
std::string JoinQuoted(const std::vector<std::string>& names, const char* last) {
    std::string text;
    for (size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? last : ", ") + Quoted(names[i]);
    return text;
}

}  // namespace

std::vector<std::string> NearestNames(const std::string& typed, const std::vector<std::string>& candidates,
                                      size_t most) {
    const std::string want = Lower(typed);
    std::vector<std::pair<size_t, std::string>> scored;
    for (const std::string& c : candidates) {
        const std::string have = Lower(c);
        if (have.empty()) continue;
        size_t d = EditDistance(want, have);
        // A name that contains what was typed (or the other way round) is near.
        if (want.size() >= 3 && (have.find(want) != std::string::npos || want.find(have) != std::string::npos))
            d = std::min<size_t>(d, 1);
        // The distance allowed grows with the longer name, by one for each three bytes, but is at
        // least 2. "blurr" against "blur" has distance 1 with max(2, 5 / 3) = 2 allowed, so it is
        // suggested; a 12-byte name allows 4.
        const size_t allowed = std::max<size_t>(2, std::max(want.size(), have.size()) / 3);
        if (d <= allowed) scored.emplace_back(d, c);
    }
    // A stable sort keeps names of equal distance in the order of the candidates, so suggestions
    // do not vary between runs. Duplicates are dropped afterwards, when the nearest come first.
    std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> out;
    for (const auto& [d, name] : scored) {
        if (std::find(out.begin(), out.end(), name) != out.end()) continue;
        out.push_back(name);
        if (out.size() == most) break;
    }
    return out;
}

std::string DidYouMean(const std::string& typed, const std::vector<std::string>& candidates) {
    const std::vector<std::string> near = NearestNames(typed, candidates);
    return near.empty() ? std::string() : "; did you mean " + JoinQuoted(near, " or ") + "?";
}

std::string EntryLabel(const ruv2host::EffectEntry& e) {
    const std::string name = e.ComponentNameText();
    return (name.empty() ? "entry " + std::to_string(e.index) : name) + " (\"" + e.displayName + "\")";
}

const ruv2host::EffectEntry& ResolveEffect(const std::vector<ruv2host::EffectEntry>& entries, const std::string& key) {
    const auto found = ruv2host::FindEffectEntries(entries, key);
    // Both the display name and the component name are offered as suggestions, since the user may
    // have meant either.
    if (found.empty()) {
        std::vector<std::string> names;
        for (const auto& e : entries) {
            names.push_back(e.displayName);
            if (!e.ComponentNameText().empty()) names.push_back(e.ComponentNameText());
        }
        Usage("unknown effect \"" + key + "\"" + DidYouMean(key, names) + " (kiv list shows every effect)");
    }
    if (found.size() > 1) {
        std::string candidates;
        for (const auto* e : found) candidates += (candidates.empty() ? "" : ", ") + EntryLabel(*e);
        Usage("effect \"" + key + "\" is ambiguous: " + candidates + "; name one by its component name");
    }
    // Answers a reference, not a copy, so the caller must keep the entries alive while using it.
    return *found.front();
}

bool IsOwnParameter(const ruv2host::ParameterInfo& p) {
    if (p.hidden || !p.group.empty() || !p.parameterId) return false;
    // Ids of the parameters the framework gives every effect: the host
    // adapter's (900..999, 285xx), the audio reactor's (3000..3999 and
    // 0x9Axxxx), the motion tracker's (0x40xxxx), the pixel chooser's
    // (0x61xxxx) and the compare group's (0x9Bxxxx).
    const int32_t id = *p.parameterId;
    // The shift compares all bits above the low 16, so 0x610005 >> 16 gives 0x61 and counts as the
    // framework's. A new framework range must be added here, or FindParameter will treat its
    // parameters as the effect's own.
    const bool framework = (id >= 900 && id <= 999) || (id >= 3000 && id <= 3999) || (id >= 28500 && id <= 28599) ||
                           (id >> 16) == 0x40 || (id >> 16) == 0x61 || (id >> 16) == 0x9A || (id >> 16) == 0x9B;
    return !framework;
}

// Only the innermost group is used: group "Output / Levels" with display name "Gamma" gives
// "Levels/Gamma". Parameters in different outer groups can therefore share a qualified name, which
// UniqueName sorts out.
std::string QualifiedName(const ruv2host::ParameterInfo& p) {
    if (p.group.empty()) return p.displayName;
    const size_t last = p.group.rfind(" / ");
    return (last == std::string::npos ? p.group : p.group.substr(last + 3)) + "/" + p.displayName;
}

std::string UniqueName(const std::vector<ruv2host::ParameterInfo>& params, const ruv2host::ParameterInfo& p) {
    const std::string name = QualifiedName(p);
    if (p.hidden) return name;
    const std::string key = Lower(name);
    int32_t count = 0, at = 0;
    for (const auto& other : params) {
        if (other.hidden || Lower(QualifiedName(other)) != key) continue;
        ++count;
        // Compares addresses, so p must be an element of params. A copy would leave `at` at 0 and
        // get no number. With three visible parameters named "Amount", the second one becomes
        // "Amount #2"; case is ignored when counting, and hidden ones are skipped.
        if (&other == &p) at = count;
    }
    return count > 1 && at > 0 ? name + " #" + std::to_string(at) : name;
}

const ruv2host::ParameterInfo& FindParameter(const std::vector<ruv2host::ParameterInfo>& params,
                                             const std::string& name, const std::string& effect) {
    // The host's own name is tried first, exactly as typed and with case. It is the only form that
    // can reach a hidden parameter, and the ambiguity message below offers it as a sure way to
    // name one.
    for (const auto& p : params)
        if (!p.hostName.empty() && p.hostName == name) return p;
    // "Name #n": the n-th of the parameters that share a name.
    for (const auto& p : params) {
        if (p.hidden) continue;
        const std::string unique = UniqueName(params, p);
        // Only names that really carry a number are matched here. An unnumbered name goes on to
        // the looser steps, where the effect's own parameter can win.
        if (unique != QualifiedName(p) && Lower(unique) == Lower(Trim(name))) return p;
    }
    const std::string want = Lower(Trim(name));
    // "Group/Name": the group is the innermost group or the whole path.
    std::vector<const ruv2host::ParameterInfo*> matches;
    // Group paths and display names may contain slashes themselves, so each slash is tried as the
    // divider. For "Output / Levels/Gamma" the first split gives group "output" and name
    // "levels/gamma"; if that finds nothing, the second gives "output / levels" and "gamma", which
    // matches the whole path. The first split with a match wins.
    for (size_t slash = want.find('/'); slash != std::string::npos; slash = want.find('/', slash + 1)) {
        const std::string group = Trim(want.substr(0, slash));
        const std::string display = Trim(want.substr(slash + 1));
        for (const auto& p : params) {
            if (p.hidden || p.group.empty() || Lower(p.displayName) != display) continue;
            const std::string path = Lower(p.group);
            const size_t last = path.rfind(" / ");
            const std::string inner = last == std::string::npos ? path : path.substr(last + 3);
            if (path == group || inner == group) matches.push_back(&p);
        }
        if (!matches.empty()) break;
    }
    if (matches.empty()) {
        // The whole text is now compared with display names alone, which also finds parameters
        // inside groups.
        for (const auto& p : params)
            if (!p.hidden && Lower(p.displayName) == want) matches.push_back(&p);
        // The effect's own parameter wins over a group's of the same name.
        std::vector<const ruv2host::ParameterInfo*> own;
        for (const auto* p : matches)
            if (IsOwnParameter(*p)) own.push_back(p);
        // Exactly one own parameter settles the matter. With none or several, all matches stay in
        // play, so a name shared only between groups is reported as ambiguous instead of being
        // picked by order.
        if (own.size() == 1) return *own.front();
    }
    if (matches.size() == 1) return *matches.front();
    if (matches.size() > 1) {
        std::string list;
        for (const auto* p : matches) list += (list.empty() ? "" : ", ") + Quoted(UniqueName(params, *p)) + " (" + p->hostName + ")";
        Usage("parameter \"" + name + "\" of " + effect + " is ambiguous: it may be " + list +
              "; name it as one of those");
    }
    std::vector<std::string> names;
    for (const auto& p : params) {
        if (p.hidden) continue;
        names.push_back(UniqueName(params, p));
        // A grouped parameter is also offered by its bare display name, so a misspelt name typed
        // without its group still finds a suggestion.
        if (!p.group.empty()) names.push_back(p.displayName);
    }
    Usage("unknown parameter \"" + name + "\" for " + effect + DidYouMean(name, names) +
          " (kiv params lists them)");
}

std::optional<std::pair<double, double>> ValidRange(const ruv2host::ParameterInfo& p) {
    if (!p.definition) return std::nullopt;
    const ruv2host::TypedValue* lo = p.definition->Attributes().Find(kAttr_KivValidMinimum);
    const ruv2host::TypedValue* hi = p.definition->Attributes().Find(kAttr_KivValidMaximum);
    // The pair counts only when both ends are doubles and the lower is truly below the upper. The
    // negated comparison also turns down NaN ends; without a valid pair the slider's limits apply
    // in checkRange.
    if (!lo || !hi || !lo->Double() || !hi->Double() || !(*lo->Double() < *hi->Double())) return std::nullopt;
    return std::make_pair(*lo->Double(), *hi->Double());
}

ruv2host::TypedValue ParseValue(const ruv2host::ParameterInfo& p, const std::string& text) {
    const std::string label = "parameter \"" + QualifiedName(p) + "\" (" + p.hostName + ")";
    auto number = [&](double& out) {
        char* end = nullptr;
        out = std::strtod(text.c_str(), &end);
        // The whole text must be consumed, so "5px" is refused. Empty text needs its own test,
        // because strtod then stops at the terminator just as after a complete number.
        if (text.empty() || *end != '\0') Usage("value \"" + text + "\" of " + label + " is not a number");
        // strtod accepts "inf" and "nan" and answers infinity for "1e999"; none of them may reach
        // the range checks or the plug-in.
        if (!std::isfinite(out)) Usage("value \"" + text + "\" of " + label + " is not a finite number");
    };
    auto checkRange = [&](double v) {
        // A missing end becomes an infinity, which a finite value cannot violate. Integer limits
        // are widened to double so that one comparison serves both types.
        const auto bound = [](const std::optional<ruv2host::TypedValue>& t, double none) {
            if (t && t->Double()) return *t->Double();
            if (t && t->Int32()) return double(*t->Int32());
            return none;
        };
        const double lo = bound(p.minimum, -HUGE_VAL), hi = bound(p.maximum, HUGE_VAL);
        const std::string slider = p.minimum && p.maximum
                                       ? ruv2host::ValueText(*p.minimum) + " .. " + ruv2host::ValueText(*p.maximum)
                                       : "";
        // A valid range overrules the slider's limits, which then only cause a note. With a slider
        // of 0 .. 1 and a valid range of 0 .. 10, the value 5 is accepted with a note and 11 is
        // refused.
        if (const auto valid = ValidRange(p)) {
            const auto number = [](double x) { return ruv2host::ValueText(ruv2host::TypedValue::OfDouble(x)); };
            const std::string range = number(valid->first) + " .. " + number(valid->second);
            if (!(v >= valid->first && v <= valid->second))
                Usage("value " + text + " of " + label + " is outside its valid range " + range +
                      (p.minimum && p.maximum ? " (the slider runs " + slider + ")" : ""));
            if (!(v >= lo && v <= hi))
                std::fprintf(stderr, "kiv: note: value %s of %s lies beyond the slider's ends %s, inside its valid range %s\n",
                             text.c_str(), label.c_str(), slider.c_str(), range.c_str());
            return;
        }
        if (v >= lo && v <= hi) return;
        // If only one end exists, the other is infinite, so the value can only have failed at the
        // end that is named.
        const std::string range = p.minimum && p.maximum ? "out of range " + slider
                                  : p.minimum ? "below the minimum " + ruv2host::ValueText(*p.minimum)
                                              : "above the maximum " + ruv2host::ValueText(*p.maximum);
        Usage("value " + text + " of " + label + " is " + range);
    };
    // Whole numbers only, checked against the 32-bit range before converting.
    auto isInt32 = [](double v) { return v >= double(INT32_MIN) && v <= double(INT32_MAX) && v == std::trunc(v); };
    if (p.valueType == acf::kType_Boolean) {
        // Case is ignored but blanks are not trimmed, so " on" is refused.
        const std::string t = Lower(text);
        if (t == "1" || t == "on" || t == "true" || t == "yes") return ruv2host::TypedValue::OfBool(true);
        if (t == "0" || t == "off" || t == "false" || t == "no") return ruv2host::TypedValue::OfBool(false);
        Usage("value \"" + text + "\" of " + label + " is not a checkbox value (on/off, 1/0)");
    }
    if (p.valueType == acf::kType_Double) {
        double v;
        number(v);
        if (p.minimum || p.maximum) checkRange(v);
        return ruv2host::TypedValue::OfDouble(v);
    }
    if (p.valueType == acf::kType_Integer || p.valueType == acf::kType_AnimatedInteger) {
        if (!p.popupItems.empty()) {
            // An item by its text ("Channel: YIQ" or "YIQ"), else by its index.
            // The items without the host's "Name: " prefix, for the message;
            // a separator (dashes only) is no choice.
            std::vector<std::string> items;
            for (const std::string& item : p.popupItems) {
                const size_t colon = item.find(": ");
                // Cuts at the first ": " only, so "Mode: A: B" becomes "A: B". `items` stays
                // parallel to popupItems, which lets a chosen index be used on either.
                items.push_back(colon == std::string::npos ? item : item.substr(colon + 2));
            }
            // An empty item counts as a separator too, since it has no character other than a
            // dash.
            const auto separator = [&](size_t i) { return items[i].find_first_not_of('-') == std::string::npos; };
            std::string list;
            for (size_t i = 0; i < items.size(); ++i)
                if (!separator(i)) list += (list.empty() ? "" : ", ") + Quoted(items[i]);
            std::optional<int32_t> chosen = ruv2host::FindPopupItem(p, text);
            char* end = nullptr;
            const double v = std::strtod(text.c_str(), &end);
            // The text is tried as an item first, so an item whose text is itself a number wins
            // over the index. Indexes start at 0: with four items "3" picks the last, while "4"
            // and "1.5" are refused.
            if (!chosen && !text.empty() && *end == '\0' && v >= 0 && v < double(p.popupItems.size()) && isInt32(v))
                chosen = int32_t(v);
            if (chosen && separator(size_t(*chosen)))
                Usage("value \"" + text + "\" of " + label + " is item " + std::to_string(*chosen) +
                      ", a separator line, not a choice (items: " + list + ")");
            if (chosen) return ruv2host::TypedValue::OfInt32(p.valueType, *chosen);
            Usage("value \"" + text + "\" of " + label + " is neither an item nor an index 0.." +
                  std::to_string(p.popupItems.size() - 1) + DidYouMean(text, items) + " (items: " + list + ")");
        }
        double v;
        number(v);
        // Must come before the conversion below, as casting a double outside the int32_t range is
        // undefined. "3.0" passes and "3.5" does not.
        if (!isInt32(v)) Usage("value \"" + text + "\" of " + label + " is not a 32-bit integer");
        if (p.minimum || p.maximum) checkRange(v);
        return ruv2host::TypedValue::OfInt32(p.valueType, int32_t(v));
    }
    Usage(label + " of type " + ruv2host::ValueTypeName(p.valueType) + " cannot be set from the command line");
}

namespace {

// The framework's preset menu and its step buttons.
constexpr int32_t kPresetMenuId = 943;
constexpr int32_t kPreviousPresetId = 28502;
constexpr int32_t kNextPresetId = 28503;

std::pair<std::string, std::string> SplitAssignment(const std::string& text, const char* what) {
    // Splits at the first "=", so a value may contain more of them: "a=b=c" gives "a" and "b=c".
    // An empty value is let through for ParseValue to judge, but an empty name is refused.
    const size_t eq = text.find('=');
    if (eq == std::string::npos || eq == 0) Usage(std::string(what) + " \"" + text + "\" is not NAME=VALUE");
    return {text.substr(0, eq), text.substr(eq + 1)};
}

}  // namespace

void ApplySettings(ruv2host::EffectInstance& effect, const std::vector<ruv2host::ParameterInfo>& params,
                   const InstanceSettings& settings, const std::string& label) {
    ruv2host::ParameterStore& store = effect.Parameters();
    // Files get the full range: "Safe Levels" (the framework's checkbox 902)
    // is off unless asked for.
    for (const auto& p : params) {
        // The type is tested besides the id, so another effect's parameter numbered 902 is left
        // alone unless it is a checkbox. An effect without one is no error.
        if (!p.parameterId || *p.parameterId != 902 || p.valueType != acf::kType_Boolean) continue;
        const ruv2host::TypedValue v = ruv2host::TypedValue::OfBool(settings.safeLevels);
        if (auto slot = store.Find(p.uid)) (void)slot->SetValue(v.type, v.bytes.data(), uint32_t(v.bytes.size()));
    }
    // The user's edits reach the plug-in as a host reports them: each
    // parameter the user set or keyed is announced once, after all of them
    // are in place, through the instance's update-params component.
    std::vector<std::pair<const ruv2host::ParameterInfo*, int32_t>> changed;
    auto noteChange = [&](const ruv2host::ParameterInfo& p, int32_t frame) {
        // Compares addresses, which works because FindParameter answers references into params.
        // The first frame noted for a parameter stays: keys at 10 and 20 announce frame 10, and a
        // parameter that was also set announces frame 0.
        for (const auto& c : changed)
            if (c.first == &p) return;
        changed.emplace_back(&p, frame);
    };
    for (const std::string& s : settings.sets) {
        const auto [name, value] = SplitAssignment(s, "--set");
        const ruv2host::ParameterInfo& p = FindParameter(params, name, label);
        const ruv2host::TypedValue v = ParseValue(p, value);
        auto slot = store.Find(p.uid);
        if (!slot || acf::Failed(slot->SetValue(v.type, v.bytes.data(), uint32_t(v.bytes.size()))))
            Usage("the host refused value \"" + value + "\" for \"" + name + "\"");
        noteChange(p, 0);
    }
    for (const std::string& k : settings.keys) {
        const auto [target, value] = SplitAssignment(k, "--key");
        // The last "@" divides name and frame, so a name may contain one. "Amount@12=0.5" gives
        // the target "Amount@12", the name "Amount" and the time 12.
        const size_t at = target.rfind('@');
        char* end = nullptr;
        const double time = at == std::string::npos ? -1.0 : std::strtod(target.c_str() + at + 1, &end);
        // Each way of lacking a frame number is caught: no "@", nothing after it, or text left
        // over. The negated range test also refuses NaN, and its upper bound applies before the
        // time is converted to a frame for noteChange.
        if (at == std::string::npos || at + 1 == target.size() || !end || *end != '\0' ||
            !(time >= 0 && time <= kMaxFrame))
            Usage("--key \"" + k + "\" is not NAME@FRAME=VALUE with FRAME a frame number from 0");
        const ruv2host::ParameterInfo& p = FindParameter(params, target.substr(0, at), label);
        if (!p.animatable) Usage("parameter \"" + QualifiedName(p) + "\" cannot be animated");
        const ruv2host::TypedValue v = ParseValue(p, value);
        auto slot = store.Find(p.uid);
        if (!slot || acf::Failed(slot->AddKey(time, v.type, v.bytes.data(), uint32_t(v.bytes.size()))))
            Usage("the host refused key \"" + k + "\"");
        noteChange(p, int32_t(time));
    }
    // A parameter with key frames takes its value from them: a --set of it
    // would be lost without a word.
    for (const std::string& s : settings.sets) {
        const ruv2host::ParameterInfo& p = FindParameter(params, SplitAssignment(s, "--set").first, label);
        auto slot = store.Find(p.uid);
        if (slot && slot->KeyCount() > 0)
            std::fprintf(stderr, "kiv: warning: --set \"%s\" has no effect: \"%s\" has key frames (--key), which "
                                 "give its value at every frame\n",
                         s.c_str(), QualifiedName(p).c_str());
    }
    for (const auto& [p, frame] : changed) {
        // A preset chosen through the preset menu or its step buttons must
        // load as one given with --preset must: what the plug-in says about
        // it (a damaged or foreign file, a value out of range) fails the
        // command.  The host keeps those messages meanwhile.
        const bool presetChoice = p->parameterId && (*p->parameterId == kPresetMenuId ||
                                                     *p->parameterId == kPreviousPresetId ||
                                                     *p->parameterId == kNextPresetId);
        ruv2host::HostDialogState& dialogs = effect.OwnerHost().Dialogs();
        bool echo = true, defaults = false;
        if (presetChoice) {
            // Discards messages left from earlier, so that those collected below belong to this
            // change alone.
            dialogs.TakeMessages();
            echo = dialogs.SetEcho(false);
            defaults = dialogs.SetDefaultAnswers(true);
        }
        acf::Result r = acf::kOk;
        try {
            r = effect.NotifyParamChanged(p->uid, frame);
        } catch (...) {
            // Echo and default answers belong to the host, not to this call, so they must be put
            // back before the exception leaves; otherwise later dialogs would stay silent.
            if (presetChoice) {
                dialogs.SetDefaultAnswers(defaults);
                dialogs.SetEcho(echo);
            }
            throw;
        }
        if (presetChoice) {
            dialogs.SetDefaultAnswers(defaults);
            dialogs.SetEcho(echo);
            std::string messages;
            for (const auto& m : dialogs.TakeMessages()) messages += (messages.empty() ? "" : "\n") + m.text;
            // Tested before the result code, because the plug-in's own words tell the user more
            // than a bare failure and may come even when the call succeeds. This is a usage error,
            // whereas a refusal without messages ends in kExitFailure.
            if (!messages.empty())
                throw CommandError(kExitUsage, "the preset chosen with \"" + QualifiedName(*p) + "\" was not applied to " +
                                                   label + ": " + messages);
        }
        if (acf::Failed(r))
            throw CommandError(kExitFailure, label + " refused the change of \"" + QualifiedName(*p) +
                                                 "\": " + ruv2host::ResultText(r));
    }
}

// A value for people: a popup's item (without the host's "Name: " prefix).
std::string ValueForPeople(const ruv2host::ParameterInfo& p, const ruv2host::TypedValue& v) {
    // An index outside the items, or a parameter without items, falls through to the plain text of
    // the value, so nothing is read beyond the list.
    if (const auto index = v.Int32(); index && !p.popupItems.empty() && *index >= 0 &&
                                      size_t(*index) < p.popupItems.size()) {
        const std::string& item = p.popupItems[size_t(*index)];
        const size_t colon = item.find(": ");
        return colon == std::string::npos ? item : item.substr(colon + 2);
    }
    return ruv2host::ValueText(v);
}

}  // namespace kiv
