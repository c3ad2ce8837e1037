#include "tools/kiv/Cleanup.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

namespace kiv {

namespace {

std::mutex gLock;
std::shared_mutex gWrites;
std::vector<std::string>& Listed() {
    static std::vector<std::string> paths;
    return paths;
}

sigset_t StopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

}  // namespace

void StartSignalCleanup() {
    const sigset_t set = StopSignals();
    if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return;
    std::thread([set] {
        int signal = 0;
        while (sigwait(&set, &signal) != 0) {
        }
        // Both locks are held to the end: no output is being written, and
        // nothing is listed or unlisted after.
        gWrites.lock();
        gLock.lock();
        std::error_code ec;
        for (const std::string& path : Listed()) std::filesystem::remove_all(path, ec);
        _exit(128 + signal);
    }).detach();
}

RemovedOnSignal::RemovedOnSignal(std::string path) : fPath(std::move(path)) {
    std::lock_guard<std::mutex> guard(gLock);
    Listed().push_back(fPath);
}

RemovedOnSignal::~RemovedOnSignal() {
    std::lock_guard<std::mutex> guard(gLock);
    std::vector<std::string>& paths = Listed();
    const auto it = std::find(paths.begin(), paths.end(), fPath);
    if (it != paths.end()) paths.erase(it);
}

OutputWrite::OutputWrite() { gWrites.lock_shared(); }

OutputWrite::~OutputWrite() { gWrites.unlock_shared(); }

}  // namespace kiv
