// Read-only installation settings (in place of the machine-wide registry).
//
// The settings live in one INI-style text file:
//   - $KIV_SETTINGS when it is set and not empty,
//   - else $XDG_CONFIG_HOME/kiv/settings.ini when XDG_CONFIG_HOME is absolute,
//   - else $HOME/.config/kiv/settings.ini.
// A missing file means that no value is set.  Only a regular file of at most
// kMaxSettingsFileBytes is read; anything else (a FIFO, a device, a folder, a
// larger file) is refused with a problem and gives no values.
//
// Format.  A section header names a key by its path, as the code spells the
// registry key, and the lines below it are the key's values:
//
//   ; the product key
//   [Software\Qorvane, Inc.\Kivara AVX 7.3]
//   BaseDirectory = /opt/kiv
//   Presets = "/opt/kiv/Presets"
//   SomeNumber = 0x20
//
// - Key paths compare without regard to ASCII case; '/' and '\' are the same
//   separator, and leading, trailing and repeated separators are ignored.
// - Value names compare without regard to ASCII case; values keep their case.
// - Blanks around names and values are dropped; a value in double quotes
//   keeps everything between the quotes.  There are no escapes.
// - Lines that begin with ';' or '#' (after blanks) are comments; there are no
//   comments after a value, so values may contain ';' and '#'.
// - Values above the first section header belong to the root key "".
// - When a name occurs twice in one key the later line wins.
// - A malformed line (no '=', an empty name, an unterminated header) is
//   skipped and reported in Problems().
//
// The file is read on every call, so an edited file takes effect at once; the
// readers keep no state and any thread may call them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kivplat {

// The name of the value that holds the install folder.  When a key does not
// set it, reads answer the folder that holds the plug-in.
inline constexpr std::string_view kBaseDirectoryValue = "BaseDirectory";

// The largest settings file that is read (1 MiB).
inline constexpr std::size_t kMaxSettingsFileBytes = std::size_t(1) << 20;

// The settings file path, chosen as described above; "" when no home folder
// is known and no variable names a path.
std::string SettingsFilePath();

class SettingsFile {
public:
    // Parses settings text.
    static SettingsFile Parse(std::string_view text);
    // Reads and parses the file at path.  A missing file gives empty settings
    // without a problem; an unreadable one gives empty settings and a problem.
    static SettingsFile Load(const std::string& path);
    // Load(SettingsFilePath()).
    static SettingsFile LoadDefault();

    // True when the file has a section for the key or for a key below it; the
    // root key "" always exists.
    bool HasKey(std::string_view keyPath) const;
    // The value, or null when the key or the value is not set.
    const std::string* Find(std::string_view keyPath, std::string_view name) const;
    // One line per skipped line or unreadable file ("settings.ini:3: ...").
    const std::vector<std::string>& Problems() const { return fProblems; }
    // True when the file exists but was not read at all (see Load).
    bool Unreadable() const { return fUnreadable; }

    // A key path or value name in the form used for comparisons.
    static std::string NormalizeKeyPath(std::string_view keyPath);
    static std::string NormalizeName(std::string_view name);

private:
    std::map<std::string, std::map<std::string, std::string>> fKeys;  // normalised
    std::vector<std::string> fProblems;
    bool fUnreadable = false;
};

// Whether the key exists in the settings file.
bool SettingsKeyExists(std::string_view keyPath);

// Reads a text value into out and answers true; a missing value answers false
// and leaves out unchanged, except that "BaseDirectory" falls back to
// DefaultBaseDirectory() (when that is known).
bool ReadSettingString(std::string_view keyPath, std::string_view name, std::string& out);

// Reads a whole-number value (decimal, optionally signed, or 0x hexadecimal).
// A missing value, or one that is not such a number or does not fit 64 bits,
// answers false and leaves out unchanged.
bool ReadSettingInt(std::string_view keyPath, std::string_view name, std::int64_t& out);

// The folder, without a trailing '/', of the plug-in that contains this code.
// The 16-bit render library sits in "BitDepthSupport" beside the plug-in, so
// from there the parent folder is answered.  "" when it cannot be found.
std::string DefaultBaseDirectory();

}  // namespace kivplat
