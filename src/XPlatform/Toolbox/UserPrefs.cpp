#include "XPlatform/Toolbox/UserPrefs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/Folders.h"
#include "platform/TemporaryFiles.h"

namespace {

// The template with its two tokens bounded to 127 characters, so that a
// hand-edited file can never overrun the token buffers.
constexpr char kBoundedTemplate[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<dict>\n\t<key> %127s </key>\n\t< %127s />\n</dict>";
constexpr size_t kTokenCapacity = 128;

// The file text: the template filled with key and value, plus a NUL byte.
std::string PreferenceText(const std::string& key, bool value) {
    const int length = std::snprintf(nullptr, 0, kXmlPreferenceTemplate, key.c_str(), value ? "YES" : "NO");
    std::string text(size_t(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), kXmlPreferenceTemplate, key.c_str(), value ? "YES" : "NO");
    return text;  // size() counts the trailing NUL
}

bool WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// Writes bytes to a temporary file beside path and then puts it in place:
// with replace, over any existing file; without, only when no file exists yet
// (so a preference written meanwhile by someone else is kept).  A reader
// never sees a half-written file.
bool PublishFile(const std::string& path, const std::string& bytes, bool replace) {
    std::string temp;
    const int fd = kivplat::CreateTemporaryBeside(path, O_WRONLY, temp);
    if (fd < 0) return false;
    bool ok = WriteAll(fd, bytes) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok && replace) {
        ok = ::rename(temp.c_str(), path.c_str()) == 0;
    } else if (ok) {
        ok = ::link(temp.c_str(), path.c_str()) == 0;
        // Some file systems have no hard links: fall back on a rename while
        // the file is still missing.
        struct stat st {};
        if (!ok && errno != EEXIST && ::stat(path.c_str(), &st) != 0 && ::rename(temp.c_str(), path.c_str()) == 0)
            return true;
    }
    if (!ok || !replace) ::unlink(temp.c_str());
    return ok;
}

// A preference file is a few lines; a larger one is not read.
constexpr off_t kMaxPreferenceFileBytes = 64 * 1024;

// Reads the whole file into a buffer one byte larger than its content and
// terminates it.  False when it cannot be read, is not a regular file (opened
// without blocking, so a FIFO cannot hold the reader up) or is too large.
bool ReadWholeFile(const std::string& path, std::vector<char>& text) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxPreferenceFileBytes;
    std::vector<char> buffer;
    if (ok) {
        buffer.resize(size_t(st.st_size) + 1);
        size_t done = 0;
        while (done + 1 < buffer.size()) {
            const ssize_t n = ::read(fd, buffer.data() + done, buffer.size() - 1 - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                ok = false;
                break;
            }
            if (n == 0) break;  // the file shrank
            done += size_t(n);
        }
        buffer.resize(done + 1);
        buffer[done] = '\0';
    }
    ::close(fd);
    if (ok) text = std::move(buffer);
    return ok;
}

}  // namespace

std::string XmlPreferenceFileName(const std::string& key) { return "KIV7Pref_" + key + ".xml"; }

std::string XmlPreferencePath(const std::string& key) {
    const std::string folder = kivplat::LocalAppDataFolder();
    if (folder.empty()) return {};
    return folder + "/" + XmlPreferenceFileName(key);
}

bool ReadXmlPreference(const std::string& key) {
    const std::string path = XmlPreferencePath(key);
    if (path.empty()) return true;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        // First use: store the default; a failure to store it is not reported.
        PublishFile(path, PreferenceText(key, true), /*replace=*/false);
        return true;
    }
    std::vector<char> text;
    if (!ReadWholeFile(path, text) || text.size() <= 1) return true;  // unreadable or empty
    char keyToken[kTokenCapacity] = {};
    char valueToken[kTokenCapacity] = {};
    const int matched = std::sscanf(text.data(), kBoundedTemplate, keyToken, valueToken);
    return matched == 2 && std::strcmp(valueToken, "YES") == 0;
}

bool WriteXmlPreference(const std::string& key, bool value) {
    const bool previous = ReadXmlPreference(key);
    const std::string path = XmlPreferencePath(key);
    if (!path.empty()) PublishFile(path, PreferenceText(key, value), /*replace=*/true);
    return previous;
}
