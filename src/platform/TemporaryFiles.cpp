/*
 * Creates uniquely named files beside a target, and later recognises and deletes those of one
 * process by name alone. Creation and cleanup must therefore agree on the mark, process id and
 * number in the name.
 */
#include "platform/TemporaryFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace kivplat {

// The shared counter gives threads different names. A name left by an earlier process with the
// same id is skipped by trying the next number, up to 100 times; other errors end the search at
// once.
int CreateTemporaryBeside(const std::string& target, int flags, std::string& temporaryPath) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporaryPath = target + kTemporaryMark + std::to_string(::getpid()) + "-" +
                        std::to_string(counter.fetch_add(1, std::memory_order_relaxed));
        const int fd = ::open(temporaryPath.c_str(), flags | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return fd;
        if (errno != EEXIST) break;
    }
    temporaryPath.clear();
    return -1;
}

// The dash after the id keeps process 12 from matching files of process 123. "a.ini.kivtmp-12-7"
// matches, but a name with no target before the mark or no digits after it does not.
bool IsTemporaryOf(const std::string& fileName, pid_t pid) {
    const std::string mark = kTemporaryMark + std::to_string(pid) + "-";
    const size_t at = fileName.rfind(mark);
    if (at == std::string::npos || at == 0) return false;
    const size_t digits = at + mark.size();
    if (digits == fileName.size()) return false;
    for (size_t i = digits; i < fileName.size(); ++i)
        if (fileName[i] < '0' || fileName[i] > '9') return false;
    return true;
}

int RemoveTemporariesOf(const std::string& folder, pid_t pid) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return 0;
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (IsTemporaryOf(name, pid) && ::unlink((folder + "/" + name).c_str()) == 0) ++removed;
    }
    ::closedir(dir);
    return removed;
}

}  // namespace kivplat
