// File dialogs and remembered folders.
#include "shell/presets/FileDialogs.h"

#include <mutex>

#include "platform/Settings.h"
#include "platform/UiServices.h"
#include "shell/FilterShell.h"

// Turns a request for a preset or other file into a chosen path, starting from one of two
// process-wide folder strings. The preset functions pick a filter text and hand over to Run, which
// builds the start path, shows the dialog and stores the folder of the result. One mutex guards
// both folders, and Run holds it before and after the dialog but not while it is open, so other
// threads can still ask for a folder meanwhile.
KIV_BEGIN_DEPTH

namespace {

struct Remembered {
    std::mutex mutex;
    std::string media;
    std::string settings;
    bool settingsRead = false;
};

Remembered& Folders() {
    static Remembered* folders = new Remembered;  // lives for the process
    return *folders;
}

// The caller must hold r.mutex for as long as it uses the returned reference, which points into
// the shared state. Every kind other than 0 shares the settings folder.
std::string& GroupFolder(Remembered& r, int32_t kind) {
    if (kind == 0) return r.media;
    if (!r.settingsRead) {
        // Set before the lookup, so a missing or empty setting is not read again until
        // ForgetRememberedFolders clears the flag.
        r.settingsRead = true;
        std::string value;
        if (kivplat::ReadSettingString("HKEY_CLASSES_ROOT\\Qorvane", "DefaultSettingsPath", value) && !value.empty())
            r.settings = value.back() == '/' ? value : value + "/";
    }
    return r.settings;
}

}  // namespace

std::string RememberedFolder(int32_t kind) {
    Remembered& r = Folders();
    std::lock_guard<std::mutex> lock(r.mutex);
    return GroupFolder(r, kind);
}

void ForgetRememberedFolders() {
    Remembered& r = Folders();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.media.clear();
    r.settings.clear();
    r.settingsRead = false;
}

bool FileDialogRequest::Run(std::string& path) const {
    Remembered& r = Folders();
    std::string start;
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        std::string& folder = GroupFolder(r, kind);
        // "/a/b/x.qsp" makes "/a/b/" the folder and starts at "/a/b/x.qsp"; "/a/b/" gives an empty
        // name and starts in the folder itself; "x.qsp" keeps the remembered folder and is
        // appended to it. Stored folders keep their final slash for this join.
        if (!path.empty()) {
            const size_t slash = path.find_last_of('/');
            const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
            if (slash != std::string::npos) folder = path.substr(0, slash + 1);
            start = folder + name;
        } else {
            start = folder;
        }
    }
    kivplat::FileDialogRequest request;
    request.title = save ? "Save" : "Open";
    request.initialPath = start;
    request.filter = filter;
    const std::string chosen =
        save ? kivplat::GetUiServices().ChooseSaveFile(request) : kivplat::GetUiServices().ChooseOpenFile(request);
    if (chosen.empty()) return false;
    const size_t slash = chosen.find_last_of('/');
    if (slash != std::string::npos) {
        std::lock_guard<std::mutex> lock(r.mutex);
        GroupFolder(r, kind) = chosen.substr(0, slash + 1);
    }
    path = chosen;
    return true;
}

bool ShowOpenPresetDialog(FilterShell* shell, std::string& path) {
    FileDialogRequest request;
    request.kind = 1;
    request.filter =
        shell && shell->UsesBinaryPresets() ? "KIV Presets (*.qcp)|*.qcp|All Files (*.*)|*.*||"
        : !shell || shell->CanUsePresets()
            ? "All KIV Presets (*.qsp; *.qap; *.qcp)|*.qsp;*.qap;*.qcp|KIV Static Presets (*.qsp; *.qcp)|*.qsp;*.qcp|"
              "KIV Animated Presets (*.qap)|*.qap|All Files (*.*)|*.*||"
            : "KIV Static Presets (*.qsp; *.qcp)|*.qsp;*.qcp|All Files (*.*)|*.*||";
    return request.Run(path);
}

bool ShowSavePresetDialog(std::string& path, bool combined, bool animated) {
    FileDialogRequest request;
    request.save = true;
    request.kind = 1;
    request.filter = combined   ? "KIV Preset (*.qcp)|*.qcp||"
                     : animated ? "KIV Animated Preset (*.qap)|*.qap||"
                                : "KIV Static Preset (*.qsp)|*.qsp||";
    return request.Run(path);
}

KIV_END_DEPTH
