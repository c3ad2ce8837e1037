// kiv list: every effect entry of the plug-in as the host registered it.
#pragma once

namespace kiv {

struct HostOptions;

struct ListOptions {
    bool json = false;
};

// Prints the entries to standard output; answers the exit status.  Throws
// CommandError when the plug-in cannot be loaded or registered.
int RunList(const HostOptions& host, const ListOptions& options);

}  // namespace kiv
