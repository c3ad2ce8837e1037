// The temporary files a writer makes beside the file it replaces: every
// writer of the package names them "<target>.kivtmp-<process id>-<n>", so a
// host that stops the process can find and remove what it left half-written.
#pragma once
#include <string>
#include <sys/types.h>

namespace kivplat {

inline constexpr char kTemporaryMark[] = ".kivtmp-";

// Creates a new empty file "<target>.kivtmp-<pid>-<n>" (O_CREAT | O_EXCL,
// close-on-exec, mode 0666 less the umask) with flags added (O_WRONLY or
// O_RDWR); answers its descriptor and its path, or -1 with errno set.
int CreateTemporaryBeside(const std::string& target, int flags, std::string& temporaryPath);

// Whether a file name is a temporary file that process pid made.
bool IsTemporaryOf(const std::string& fileName, pid_t pid);

// Removes the temporary files that process pid left in a folder; answers how
// many.  Other files are not touched.
int RemoveTemporariesOf(const std::string& folder, pid_t pid);

}  // namespace kivplat
