/*
 * Keeps one process-wide, non-owning registry pointer in an atomic; installing swaps it and
 * answers the previous one, and reading it while null throws.
 */
#include "host/HostRegistry.h"

#include <atomic>
#include <stdexcept>

KIV_BEGIN_DEPTH

namespace {
std::atomic<HostRegistry*> gInstalledRegistry{nullptr};
}  // namespace

HostRegistry& GetHostRegistry() {
    HostRegistry* registry = gInstalledRegistry.load();
    if (!registry) throw std::logic_error("host adapter: no effect registry is installed");
    return *registry;
}

HostRegistry* SetHostRegistry(HostRegistry* registry) { return gInstalledRegistry.exchange(registry); }

KIV_END_DEPTH
