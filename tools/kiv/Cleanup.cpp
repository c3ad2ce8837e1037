/*
 * Deletes unfinished files when a stop signal arrives. Guard objects add their path or folder to
 * two shared lists and take it off again, while a detached thread waits for the signal and clears
 * what is still listed. gLock protects both lists; gWrites is held shared by each OutputWrite and
 * exclusively by the signal thread.
 */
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

#include "platform/TemporaryFiles.h"

namespace kiv {

namespace {

std::mutex gLock;
std::shared_mutex gWrites;
std::vector<std::string>& Listed() {
    static std::vector<std::string> paths;
    return paths;
}
std::vector<std::string>& Folders() {
    static std::vector<std::string> folders;
    return folders;
}

void Unlist(std::vector<std::string>& list, const std::string& item) {
    std::lock_guard<std::mutex> guard(gLock);
    // Erases one entry only, so two guards on the same folder each keep their own.
    const auto it = std::find(list.begin(), list.end(), item);
    if (it != list.end()) list.erase(it);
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
    // Threads inherit the mask of their creator, so blocking here covers those started later,
    // including the one below.
    if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return;
    std::thread([set] {
        int signal = 0;
        while (sigwait(&set, &signal) != 0) {
        }
        // Both locks are held to the end: no output is being written, and
        // nothing is listed or unlisted after.
        gWrites.lock();
        // Taken after gWrites: a writer holding gWrites still needs gLock to unlist its path, so
        // the reverse order could deadlock.
        gLock.lock();
        std::error_code ec;
        for (const std::string& path : Listed()) std::filesystem::remove_all(path, ec);
        for (const std::string& folder : Folders()) kivplat::RemoveTemporariesOf(folder, ::getpid());
        _exit(128 + signal);
    }).detach();
}

RemovedOnSignal::RemovedOnSignal(std::string path) : fPath(std::move(path)) {
    std::lock_guard<std::mutex> guard(gLock);
    Listed().push_back(fPath);
}

RemovedOnSignal::~RemovedOnSignal() { Unlist(Listed(), fPath); }

PluginTemporariesIn::PluginTemporariesIn(std::string folder) : fFolder(std::move(folder)) {
    std::lock_guard<std::mutex> guard(gLock);
    Folders().push_back(fFolder);
}

PluginTemporariesIn::~PluginTemporariesIn() { Unlist(Folders(), fFolder); }

OutputWrite::OutputWrite() { gWrites.lock_shared(); }

OutputWrite::~OutputWrite() { gWrites.unlock_shared(); }

}  // namespace kiv
