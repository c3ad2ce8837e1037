/*
 * Supplies the bytes the XML code reads and takes the bytes it writes, from or to a file or
 * memory. File output goes to a temporary file beside the target, and only Close renames it over
 * the target, so until then the old contents stay in place. A failed write sets fFailed, after
 * which both Close and the destructor discard the temporary file instead of renaming it.
 */
#include "params/XmlStreams.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/TemporaryFiles.h"

KIV_BEGIN_DEPTH

namespace XML {

FileException::FileException(int systemError, const std::string& path)
    : fSystemError(systemError), fMessage("cannot access file \"" + path + "\": " + std::strerror(systemError)) {}

InputStream::~InputStream() = default;
OutputStream::~OutputStream() = default;

// ---------------------------------------------------------------- input

FileInputStream::FileInputStream(const std::string& path) : fFile(std::fopen(path.c_str(), "r")) {
    if (!fFile) throw FileException(errno, path);
}

FileInputStream::~FileInputStream() { std::fclose(fFile); }

int32_t FileInputStream::Read(void* buffer, int32_t size) {
    if (size <= 0) return 0;
    return int32_t(std::fread(buffer, 1, size_t(size), fFile));
}

// Hands out the block in pieces: with 10 bytes and a size of 4, successive calls answer 4, 4, 2
// and then 0.
int32_t MemoryInputStream::Read(void* buffer, int32_t size) {
    if (size <= 0 || fPosition >= fSize) return 0;
    const size_t count = std::min(size_t(size), fSize - fPosition);
    std::memcpy(buffer, fData + fPosition, count);
    fPosition += count;
    return int32_t(count);
}

// ---------------------------------------------------------------- output

namespace {

// The file the path names, through symbolic links, so that replacing it
// replaces the linked file rather than the link.
std::string ResolvedTarget(const std::string& path) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved)) return resolved;
    // realpath fails for a file that does not exist yet, so a new file keeps the path as given.
    return path;
}

}  // namespace

FileOutputStream::FileOutputStream(const std::string& path)
    : fPath(ResolvedTarget(path)), fFile(nullptr), fUncaughtAtOpen(std::uncaught_exceptions()) {
    // The later rename needs write permission on the directory, not on the file, so without this
    // check a read-only target would be replaced.
    if (::access(fPath.c_str(), F_OK) == 0 && ::access(fPath.c_str(), W_OK) != 0) throw FileException(errno, path);
    std::string temporary;
    const int descriptor = kivplat::CreateTemporaryBeside(fPath, O_WRONLY, temporary);
    if (descriptor < 0) throw FileException(errno, path);
    fTemporaryPath = temporary;
    fFile = ::fdopen(descriptor, "w");
    if (!fFile) {
        const int error = errno;
        ::close(descriptor);
        ::unlink(fTemporaryPath.c_str());
        throw FileException(error, path);
    }
}

FileOutputStream::~FileOutputStream() {
    if (!fFile) return;
    // Compared with the count at opening, not with zero: a stream opened while one exception is
    // already in flight still commits at 1 and discards at 2.
    if (std::uncaught_exceptions() > fUncaughtAtOpen || fFailed) {
        Discard();
        return;
    }
    // A destructor must not let an exception out, so a caller that needs to learn of a failure has
    // to call Close itself.
    try {
        Close();
    } catch (const FileException&) {
        // Close already removed the temporary file; the target is unchanged.
    }
}

void FileOutputStream::Write(const void* data, int32_t length) {
    if (length <= 0) return;
    if (!fFile || fFailed) throw FileException(EBADF, fPath);
    if (std::fwrite(data, 1, size_t(length), fFile) != size_t(length)) {
        const int error = errno != 0 ? errno : EIO;
        fFailed = true;
        throw FileException(error, fPath);
    }
}

void FileOutputStream::Close() {
    if (!fFile) return;
    if (fFailed) {
        Discard();
        throw FileException(EIO, fPath);
    }
    std::FILE* file = fFile;
    // Cleared first, so that after a throw below neither a second Close nor the destructor touches
    // the closed file.
    fFile = nullptr;
    // mkstemp makes the file 0600: keep the replaced file's permissions, or
    // give a new one the usual 0644.
    struct stat existing;
    ::fchmod(::fileno(file), ::stat(fPath.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : 0644);
    // fclose flushes the buffered bytes, so a full disk may show up only here; the rename must
    // wait for its success.
    if (std::fclose(file) != 0) {
        const int error = errno;
        ::unlink(fTemporaryPath.c_str());
        throw FileException(error, fPath);
    }
    if (std::rename(fTemporaryPath.c_str(), fPath.c_str()) != 0) {
        const int error = errno;
        ::unlink(fTemporaryPath.c_str());
        throw FileException(error, fPath);
    }
}

void FileOutputStream::Discard() {
    if (fFile) std::fclose(fFile);
    fFile = nullptr;
    ::unlink(fTemporaryPath.c_str());
}

void StringOutputStream::Write(const void* data, int32_t length) {
    if (length > 0) fText.append(static_cast<const char*>(data), size_t(length));
}

}  // namespace XML

KIV_END_DEPTH
