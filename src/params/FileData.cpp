/*
 * Reads whole files into handles and replaces whole files by way of a temporary file that is
 * renamed over the target. A writer's descriptor belongs to the temporary file, so the target
 * keeps its old content until Close commits. A failed write is remembered in the object and turns
 * that commit into a discard. The filereplace functions hold no state and pass the descriptor and
 * both paths between them, in the order resolve, create, write, then commit or discard.
 */
#include "params/FileData.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <exception>

#include "params/FileSpec.h"
#include "platform/TemporaryFiles.h"

KIV_BEGIN_DEPTH

namespace filereplace {

// A rename onto a symbolic link would replace the link and leave the file behind it as it was, so
// the link is followed first. When realpath fails, as for a link that points to nothing, the path
// is used as given.
std::string ResolveTarget(const std::string& path) {
    struct stat info;
    if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        if (char* real = ::realpath(path.c_str(), nullptr)) {
            std::string resolved(real);
            std::free(real);
            return resolved;
        }
    }
    return path;
}

int CreateTemporary(const std::string& target, int flags, std::string& temporaryPath) {
    struct stat info;
    const bool exists = ::stat(target.c_str(), &info) == 0;
    if (exists && S_ISDIR(info.st_mode)) {
        errno = EISDIR;
        return -1;
    }
    const int fd = kivplat::CreateTemporaryBeside(target, flags, temporaryPath);
    // Only the permission bits are copied: a target with mode 0100640 gives 0640. The result is
    // ignored, so a refused change of mode does not stop the write.
    if (fd >= 0 && exists) (void)::fchmod(fd, info.st_mode & 0777);
    return fd;
}

bool Commit(int fd, const std::string& temporaryPath, const std::string& target) {
    // The sync comes before the rename so that the target's name does not move to content that has
    // not reached the disk. The first error is kept, because close and unlink can overwrite errno.
    bool ok = ::fsync(fd) == 0;
    int error = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(temporaryPath.c_str());
        errno = error;
        return false;
    }
    return Rename(temporaryPath, target);
}

bool Rename(const std::string& temporaryPath, const std::string& target) {
    if (::rename(temporaryPath.c_str(), target.c_str()) == 0) return true;
    const int error = errno;
    ::unlink(temporaryPath.c_str());
    errno = error;
    return false;
}

// Takes -1 for the descriptor and an empty path, and skips the step that belongs to each.
void Discard(int fd, const std::string& temporaryPath) {
    if (fd >= 0) ::close(fd);
    if (!temporaryPath.empty()) ::unlink(temporaryPath.c_str());
}

}  // namespace filereplace

FileOpen::~FileOpen() = default;

FileData::FileData(const FileSpec& fileSpec, int32_t access, uint32_t fileType)
    : FileData(fileSpec, access, 0, fileType) {}

// Access 1 and 3 become 1; other values become 0, which reads. A constructor has no result, so
// callers learn from IsOpen whether the file opened.
FileData::FileData(const FileSpec& fileSpec, int32_t access, uint32_t creator, uint32_t fileType)
    : fAccess((access == 1 || access == 3) ? 1 : 0) {
    (void)creator;
    (void)fileType;
    if (fileSpec.IsSet()) Open(fileSpec.GetPath());
}

FileData::~FileData() {
    // The count is compared with the one at opening, not with 0, so a writer opened during an
    // unwind (1 then, 1 now) still commits, while one cut short by a new exception (0 then, 1 now)
    // is discarded.
    if (fFile >= 0 && !fTemporary.empty() && std::uncaught_exceptions() > fUncaughtAtOpen) {
        // Destroyed by an exception between writes: the content is not whole.
        filereplace::Discard(fFile, fTemporary);
        fFile = -1;
        return;
    }
    // The result of Close is lost here; a caller that must know whether the file was replaced
    // calls Close itself.
    Close();
}

bool FileData::Open(const std::string& path) {
    Close();
    fWriteFailed = false;
    fUncaughtAtOpen = std::uncaught_exceptions();
    if (path.empty()) return false;
    if (fAccess == 0) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        struct stat info;
        // Opening a folder with O_RDONLY succeeds, so folders have to be turned away after the
        // open.
        if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
            ::close(fd);
            return false;
        }
        fFile = fd;
    } else {
        fTarget = filereplace::ResolveTarget(path);
        const int fd = filereplace::CreateTemporary(fTarget, O_RDWR, fTemporary);
        if (fd < 0) {
            fTarget.clear();
            return false;
        }
        fFile = fd;
    }
    (void)::posix_fadvise(fFile, 0, 0, POSIX_FADV_SEQUENTIAL);
    return true;
}

int16_t FileData::Close() {
    if (fFile < 0) return 0;
    int16_t result = 0;
    // Only a writer has a temporary path, so an empty one marks a reader, which has nothing to put
    // in place.
    if (fTemporary.empty()) {
        ::close(fFile);
    } else if (fWriteFailed) {
        filereplace::Discard(fFile, fTemporary);
        result = kFileIOErr;
    } else if (!filereplace::Commit(fFile, fTemporary, fTarget)) {
        result = kFileIOErr;
    }
    fFile = -1;
    fTemporary.clear();
    fTarget.clear();
    return result;
}

// For a writer this reads the temporary file, that is, what has been written so far and not the
// old target. The size must fit the handle's 32-bit count, and a short read gives null, not a
// partial handle.
Handle FileData::ReadAll() {
    if (fFile < 0) return nullptr;
    struct stat info;
    if (::fstat(fFile, &info) != 0 || info.st_size <= 0 || info.st_size > INT32_MAX) return nullptr;
    const int32_t size = int32_t(info.st_size);
    Handle handle = NewHandle(size);
    if (!handle || !handle->data) {
        DisposeHandle(handle);
        return nullptr;
    }
    int32_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(fFile, handle->data + done, size_t(size - done), off_t(done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;  // an error, or the file shrank meanwhile
        done += int32_t(got);
    }
    if (done != size) {
        DisposeHandle(handle);
        return nullptr;
    }
    return handle;
}

int16_t FileData::WriteBytes(const void* data, int32_t count) {
    if (fFile < 0) return kFileNotOpenErr;
    if (count == 0) return 0;
    if (count < 0 || !data || fAccess == 0) {
        // A refused call on a writer counts as a failed write, so Close will keep the old file. A
        // reader has no content to spoil and is not marked.
        fWriteFailed = fAccess != 0;
        return kFileIOErr;
    }
    const char* bytes = static_cast<const char*>(data);
    int32_t done = 0;
    while (done < count) {
        // write may take fewer bytes than asked: if it takes 4 of 10, the next round offers the
        // remaining 6 from offset 4. An interrupted call is repeated.
        const ssize_t wrote = ::write(fFile, bytes + done, size_t(count - done));
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            fWriteFailed = true;
            return kFileIOErr;
        }
        done += int32_t(wrote);
    }
    return 0;
}

int16_t FileData::WriteHandle(Handle handle) {
    if (!handle) return 0;
    if (fFile < 0) return kFileNotOpenErr;
    return WriteBytes(handle->data, GetHandleSize(handle));
}

KIV_END_DEPTH
