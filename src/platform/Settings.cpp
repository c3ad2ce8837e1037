/*
 * Finds, reads and parses the settings text into a two-level map of keys and their values, then
 * answers lookups from it. Parsing and lookup pass names through the same normalising functions,
 * which is what makes spelling variants meet. The free read functions load the file afresh for
 * each call and copy the result out before that parsed file is destroyed. Failures to read become
 * problem lines and an empty map, so a lookup sees them as values that are not set.
 */
#include "platform/Settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "platform/Folders.h"
#include "platform/Module.h"

namespace kivplat {

namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

std::string_view Trim(std::string_view s) {
    const char* blanks = " \t\r\v\f";
    const size_t first = s.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    const size_t last = s.find_last_not_of(blanks);
    return s.substr(first, last - first + 1);
}

// Takes the sign and the 0x prefix off first, because from_chars accepts neither for an unsigned
// number. The whole rest must be digits: "-0x10" gives -16, while "12 px", "0x" and "- 5" fail.
// out is written only on success.
bool ParseInt(std::string_view text, std::int64_t& out) {
    text = Trim(text);
    bool negative = false;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty()) return false;
    std::uint64_t magnitude = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    if (ec != std::errc() || end != text.data() + text.size()) return false;
    // The magnitude 2^63 is valid only with a minus sign, and it is answered as INT64_MIN directly
    // because its positive form does not fit in int64_t.
    if (negative) {
        if (magnitude > std::uint64_t(INT64_MAX) + 1) return false;
        out = magnitude == std::uint64_t(INT64_MAX) + 1 ? INT64_MIN : -std::int64_t(magnitude);
    } else {
        if (magnitude > std::uint64_t(INT64_MAX)) return false;
        out = std::int64_t(magnitude);
    }
    return true;
}

// Marks this library for FolderOfAddress.
void AnchorInThisLibrary() {}

}  // namespace

std::string SettingsFilePath() {
    if (const char* explicitPath = std::getenv("KIV_SETTINGS"); explicitPath && *explicitPath)
        return explicitPath;
    const std::string base = XdgBaseFolder("XDG_CONFIG_HOME", ".config");
    if (base.empty()) return {};
    // A base of "/" is dropped so that the path becomes "/kiv/settings.ini" and not
    // "//kiv/settings.ini".
    return (base == "/" ? std::string() : base) + "/kiv/settings.ini";
}

// A separator is only remembered when met and written once another character follows, so trailing
// ones vanish and runs collapse; leading ones are ignored because out is still empty.
// "/Software//Kiv/" becomes "software\kiv".
std::string SettingsFile::NormalizeKeyPath(std::string_view keyPath) {
    std::string out;
    bool pendingSeparator = false;
    for (char c : keyPath) {
        if (c == '/' || c == '\\') {
            pendingSeparator = !out.empty();
            continue;
        }
        if (pendingSeparator) out += '\\';
        pendingSeparator = false;
        out += LowerAscii(c);
    }
    return out;
}

std::string SettingsFile::NormalizeName(std::string_view name) {
    std::string out;
    for (char c : Trim(name)) out += LowerAscii(c);
    return out;
}

SettingsFile SettingsFile::Parse(std::string_view text) {
    SettingsFile result;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // UTF-8 byte-order mark
    std::string currentKey;
    bool inBadSection = false;
    int lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const size_t newline = text.find('\n');
        // With no newline left, substr takes the rest of the text as the last line. Trim also
        // removes the '\r' of a CRLF ending.
        std::string_view line = Trim(text.substr(0, newline));
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);

        const auto problem = [&](const std::string& what) {
            result.fProblems.push_back("line " + std::to_string(lineNumber) + ": " + what);
        };
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[') {
            if (line.back() != ']') {
                problem("section header without ']'; its values are skipped");
                // Without this, the values below the broken header would land in the section
                // before it. The next well-formed header ends the skipping.
                inBadSection = true;
                continue;
            }
            inBadSection = false;
            currentKey = NormalizeKeyPath(Trim(line.substr(1, line.size() - 2)));
            result.fKeys[currentKey];  // an empty section still makes the key exist
            continue;
        }
        if (inBadSection) continue;
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            problem("expected 'name = value'");
            continue;
        }
        const std::string name = NormalizeName(line.substr(0, equals));
        if (name.empty()) {
            problem("value without a name");
            continue;
        }
        std::string_view value = Trim(line.substr(equals + 1));
        // The size test keeps a lone quote character as the value; without it the same character
        // would count as both opening and closing quote. Blanks inside the quotes survive, as
        // trimming came first.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        result.fKeys[currentKey][name] = std::string(value);
    }
    return result;
}

// The descriptor is closed on each path before an answer is built. A missing file is not a
// problem, but other open failures, such as denied permission, mark the result unreadable.
SettingsFile SettingsFile::Load(const std::string& path) {
    if (path.empty()) return {};
    const auto unreadable = [&](const std::string& why) {
        SettingsFile result;
        result.fProblems.push_back(path + ": " + why);
        result.fUnreadable = true;
        return result;
    };
    // Opened without blocking, so a FIFO or a device named here cannot hold
    // the reader up; only a regular file of bounded size is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return {};
        return unreadable(std::string("cannot be read (") + std::strerror(errno) + ")");
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return unreadable("cannot be read");
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return unreadable(S_ISDIR(st.st_mode) ? "cannot be read (a folder)" : "is not a regular file; not read");
    }
    // The size is tested before reading to refuse a large file cheaply, and again in the loop
    // because the file may grow after fstat.
    if (st.st_size > off_t(kMaxSettingsFileBytes)) {
        ::close(fd);
        return unreadable("larger than " + std::to_string(kMaxSettingsFileBytes) + " bytes; not read");
    }
    std::string text;
    char chunk[8192];
    bool failed = false;
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failed = true;
        if (n <= 0) break;
        text.append(chunk, size_t(n));
        if (text.size() > kMaxSettingsFileBytes) break;  // grew while being read
    }
    ::close(fd);
    if (failed) return unreadable("read error");
    if (text.size() > kMaxSettingsFileBytes)
        return unreadable("larger than " + std::to_string(kMaxSettingsFileBytes) + " bytes; not read");
    SettingsFile result = Parse(text);
    for (std::string& p : result.fProblems) p = path + ": " + p;
    return result;
}

SettingsFile SettingsFile::LoadDefault() { return Load(SettingsFilePath()); }

// The scan cannot stop at the first sibling: for "a", the key "a b" sorts between "a" and "a\b",
// as a blank orders before a backslash. It ends once keys no longer begin with the prefix.
bool SettingsFile::HasKey(std::string_view keyPath) const {
    const std::string key = NormalizeKeyPath(keyPath);
    if (key.empty()) return true;
    // Keys that begin with key sort together from key on; one of them must be
    // key itself or a key below it ("a\b" for "a"), not a sibling ("ab").
    for (auto it = fKeys.lower_bound(key); it != fKeys.end() && it->first.compare(0, key.size(), key) == 0; ++it)
        if (it->first.size() == key.size() || it->first[key.size()] == '\\') return true;
    return false;
}

// The pointer refers into this object's map, so it must not be used after the SettingsFile is
// gone.
const std::string* SettingsFile::Find(std::string_view keyPath, std::string_view name) const {
    const auto key = fKeys.find(NormalizeKeyPath(keyPath));
    if (key == fKeys.end()) return nullptr;
    const auto value = key->second.find(NormalizeName(name));
    return value == key->second.end() ? nullptr : &value->second;
}

bool SettingsKeyExists(std::string_view keyPath) { return SettingsFile::LoadDefault().HasKey(keyPath); }

bool ReadSettingString(std::string_view keyPath, std::string_view name, std::string& out) {
    const SettingsFile settings = SettingsFile::LoadDefault();
    if (const std::string* value = settings.Find(keyPath, name)) {
        out = *value;
        return true;
    }
    // Reached for any key path, also when the file is missing or unreadable. A BaseDirectory set
    // to an empty value was found above and is answered as it stands.
    if (SettingsFile::NormalizeName(name) == SettingsFile::NormalizeName(kBaseDirectoryValue)) {
        std::string folder = DefaultBaseDirectory();
        if (!folder.empty()) {
            out = std::move(folder);
            return true;
        }
    }
    return false;
}

bool ReadSettingInt(std::string_view keyPath, std::string_view name, std::int64_t& out) {
    const SettingsFile settings = SettingsFile::LoadDefault();
    const std::string* value = settings.Find(keyPath, name);
    return value && ParseInt(*value, out);
}

// The address of a function in this library identifies the library's own folder, whichever host
// loaded it. "/opt/kiv/BitDepthSupport" becomes "/opt/kiv"; the suffix includes its slash, so
// "/opt/MyBitDepthSupport" is left alone.
std::string DefaultBaseDirectory() {
    std::string folder = FolderOfAddress(reinterpret_cast<const void*>(&AnchorInThisLibrary));
    constexpr std::string_view kRenderLibraryFolder = "/BitDepthSupport";
    if (folder.size() > kRenderLibraryFolder.size() &&
        folder.compare(folder.size() - kRenderLibraryFolder.size(), kRenderLibraryFolder.size(),
                       kRenderLibraryFolder) == 0)
        folder.resize(folder.size() - kRenderLibraryFolder.size());
    return folder;
}

}  // namespace kivplat
