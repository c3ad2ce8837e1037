// What kiv leaves nowhere when it is stopped: temporary files and folders
// it is making (a partial output beside its target, a private preset
// folder, the copy of a piped image) are listed while they exist, and a
// SIGINT, SIGTERM or SIGHUP removes every listed path before kiv exits with
// 128 + the signal's number.
#pragma once
#include <string>

namespace kiv {

// In main, before any thread starts: blocks the three signals in every
// thread and waits for them on a thread of its own.
void StartSignalCleanup();

// Lists a path for removal on a signal while it lives.
class RemovedOnSignal {
public:
    explicit RemovedOnSignal(std::string path);
    ~RemovedOnSignal();
    RemovedOnSignal(const RemovedOnSignal&) = delete;
    RemovedOnSignal& operator=(const RemovedOnSignal&) = delete;

private:
    std::string fPath;
};

}  // namespace kiv
