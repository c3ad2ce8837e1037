// kiv render --preset FILE: a preset file (static or animated) loaded into
// the effect before --set and --key, through the plug-in's own preset menu as
// a user in a host loads one.
#pragma once
#include <memory>
#include <string>
#include <vector>

namespace ruv2host {
class Host;
class EffectInstance;
struct EffectEntry;
struct ParameterInfo;
}  // namespace ruv2host

namespace kiv {

class PresetSandbox;

class RenderPreset {
public:
    // Before the plug-in is loaded: checks the file (a regular file named
    // .qsp, .qap or .qcp) and prepares the private preset folder.  Throws
    // CommandError naming the problem.
    explicit RenderPreset(const std::string& file);
    ~RenderPreset();

    // Places the file as the effect's custom default preset and chooses
    // "Reset To Custom Default Preset": the plug-in reads it, applies it and
    // writes the values (and key frames) to the host.  A file the plug-in
    // cannot read or apply (damaged, of another effect, of a newer version)
    // throws CommandError with the plug-in's message; nothing is rendered.
    void Apply(ruv2host::Host& host, ruv2host::EffectInstance& effect, const ruv2host::EffectEntry& entry,
               const std::vector<ruv2host::ParameterInfo>& params, const std::string& label);

private:
    std::string fFile;
    std::string fExtension;
    std::unique_ptr<PresetSandbox> fSandbox;
};

}  // namespace kiv
