// File dialogs through the UI services, with remembered folders.
//
// Two folders are remembered for the process: media files (kind 0) and
// settings files (kinds 1 to 3: presets, grain presets, tracker data).  The
// settings folder starts from the settings value DefaultSettingsPath of the
// key [HKEY_CLASSES_ROOT\Qorvane]; the plug-in does not write the settings
// file, so a folder chosen later is remembered for the process only.
#pragma once
#include <cstdint>
#include <string>

#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

class FilterShell;

struct FileDialogRequest {
    bool save = false;
    std::string filter;  // "Description|*.ext||"
    int32_t kind = 0;    // 0 media, 1 presets (qsp), 2 grain presets (qgs), 3 text (txt)
    // Runs the dialog.  A path given in `path` proposes its folder (which
    // becomes the remembered folder of the kind's group) and its file name;
    // a bare file name starts in the remembered folder.  True when the user
    // confirmed; path is then the chosen file and its folder is remembered.
    bool Run(std::string& path) const;
};

// The remembered folder of the kind's group ("" when none).
std::string RememberedFolder(int32_t kind);
// Forgets both folders (tests).
void ForgetRememberedFolders();

// The open dialog of the preset selector: every preset kind for effects that
// allow presets, else the static ones.
bool ShowOpenPresetDialog(FilterShell* shell, std::string& path);
// The save dialog of the preset selector, proposing path, for a combined
// (.qcp), animated (.qap) or static (.qsp) preset.
bool ShowSavePresetDialog(std::string& path, bool combined, bool animated);

KIV_END_DEPTH
