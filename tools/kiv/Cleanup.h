// What kiv leaves nowhere when it is stopped: temporary files and folders
// it is making (a partial output beside its target, a private preset
// folder, the copy of a piped image) are listed while they exist, and a
// SIGINT, SIGTERM or SIGHUP removes every listed path, and the temporary
// files the plug-in was writing in the listed folders (named
// "<file>.kivtmp-<process id>-<n>"), before kiv exits with 128 + the
// signal's number.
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

// Lists a folder where the plug-in may be writing a file through a
// temporary file of its own (its preference folder, a chosen export folder).
class PluginTemporariesIn {
public:
    explicit PluginTemporariesIn(std::string folder);
    ~PluginTemporariesIn();
    PluginTemporariesIn(const PluginTemporariesIn&) = delete;
    PluginTemporariesIn& operator=(const PluginTemporariesIn&) = delete;

private:
    std::string fFolder;
};

// Held while a partial output is made and put in place: a stop signal waits
// for the write to end (an image writer reopens its file by name, so a
// partial file removed under it would come back) before it removes anything.
class OutputWrite {
public:
    OutputWrite();
    ~OutputWrite();
    OutputWrite(const OutputWrite&) = delete;
    OutputWrite& operator=(const OutputWrite&) = delete;
};

}  // namespace kiv
