// Per-user folders.  Preference files live in one application-data folder:
// $XDG_DATA_HOME/kiv when XDG_DATA_HOME is an absolute path, else
// $HOME/.local/share/kiv (HOME from the password database when unset).  It
// stands in both for the user's local application-data folder and for the
// system folder that older preference files were kept in.
#pragma once
#include <string>

namespace kivplat {

// The folder, without a trailing '/', created (mode 0700, parents as needed)
// when missing.  "" when no home can be determined or the folder cannot be
// created; FolderError() then tells why.
std::string LocalAppDataFolder();

// Where that folder is, without creating it; "" when no home can be
// determined.
std::string LocalAppDataFolderPath();

// The same folder, under the name the older preference code uses.
std::string WindowsFolder();

// Why the last LocalAppDataFolder() call of this thread answered "".
std::string FolderError();

// An XDG base folder, without a trailing '/': the variable's value when it is
// an absolute path (relative values are invalid and ignored), else the home
// folder + "/" + belowHome (".local/share", ".config"); "" when neither is known.
std::string XdgBaseFolder(const char* variable, const char* belowHome);

// The user's home folder: $HOME when set and not empty, else the password
// database entry of the current user; "" when neither is known.
std::string HomeFolder();

}  // namespace kivplat
