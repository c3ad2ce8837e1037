// kiv params: the parameters of one effect entry as the host recorded them.
#pragma once
#include <string>

namespace kiv {

struct HostOptions;

struct ParamsOptions {
    std::string effect;  // component name, display name or effect id
    bool json = false;
    bool all = false;         // also the framework's, grouped and hidden parameters
    bool safeLevels = false;  // as kiv render --safe-levels
};

// Prints the parameters to standard output, the effect's own first, with the
// values a render uses (a new instance's values, "Safe Levels" as kiv render
// sets it); answers the exit status.  Throws CommandError for an unknown or
// ambiguous effect and when the plug-in cannot be loaded or registered.
int RunParams(const HostOptions& host, const ParamsOptions& options);

}  // namespace kiv
