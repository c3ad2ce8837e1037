// kiv params: the parameters of one effect entry as the host recorded them.
#pragma once
#include <string>

namespace kiv {

struct HostOptions;

struct ParamsOptions {
    std::string effect;  // component name, display name or effect id
    bool json = false;
};

// Prints the parameters to standard output; answers the exit status.  Throws
// CommandError for an unknown or ambiguous effect and when the plug-in cannot
// be loaded or registered.
int RunParams(const HostOptions& host, const ParamsOptions& options);

}  // namespace kiv
